// A thread's stock of counts on a shared grid cache's blocks (see
// internal/cache_reserves.h).
#include "grid/internal/cache_reserves.h"

#include <algorithm>

#include "baseutil/memory.h"

namespace mapgrid::detail {

namespace {

const char kLabel[] = "GridCacheReserves";

constexpr uint32_t kLeastSets = 16;
constexpr uint32_t kMostSets = 16384;

uint32_t SetsFor(uint32_t entries) {
  uint32_t sets = kLeastSets;
  while (sets < entries && sets < kMostSets) sets *= 2;
  return sets;
}

}  // namespace

CountReserves::CountReserves(uint32_t entries)
    : sets_(SetsFor(entries)),
      madeFor_(entries),
      entries_(static_cast<Entry*>(custom_malloc(sets_ * kWays * static_cast<unsigned>(sizeof(Entry)), kLabel, false))) {
  std::fill(entries_, entries_ + Places(), Entry{nullptr, 0, 0});
}

CountReserves::~CountReserves() {
  DropAll();
  custom_free(entries_);
}

bool CountReserves::Take(const Lockable* block, uint32_t id) {
  Entry* set = SetOf(block);
  Entry* free = nullptr;
  for (uint32_t w = 0; w < kWays; ++w) {
    Entry& e = set[w];
    if (e.block == block) {
      if (e.count == 0) {
        // Alive again (a block at the same address): a new batch.
        block->LockMany(kBatch);
        e.count = kBatch;
        e.id = id;
      }
      --e.count;
      return false;
    }
    if (!free && e.count == 0) free = &e;
  }
  if (!free) {
    free = &set[victim_++ % kWays];
    Empty(*free);
  }
  block->LockMany(kBatch);
  *free = Entry{block, id, kBatch - 1};
  return true;
}

bool CountReserves::Give(const Lockable* block) {
  Entry* set = SetOf(block);
  for (uint32_t w = 0; w < kWays; ++w) {
    Entry& e = set[w];
    if (e.block != block || e.count == 0) continue;
    if (++e.count >= 2 * kBatch) {
      // Still kBatch held: the block lives on.
      block->UnlockMany(kBatch);
      e.count -= kBatch;
    }
    return true;
  }
  return false;
}

void CountReserves::Drop(const Lockable* block) {
  Entry* set = SetOf(block);
  for (uint32_t w = 0; w < kWays; ++w)
    if (set[w].block == block) Empty(set[w]);
}

void CountReserves::DropAll() {
  for (uint32_t i = 0; i < Places(); ++i) Empty(entries_[i]);
}

}  // namespace mapgrid::detail
