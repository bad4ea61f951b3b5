// CacheTable and CacheChain: the grid cache's hash table (see
// internal/cache_table.h).  Every change builds a new chain and publishes
// it; the chain it replaces goes back to the caller.
#include <cstring>
#include <new>

#include "baseutil/memory.h"
#include "grid/internal/cache_table.h"

namespace mapgrid::detail {

namespace {

const char kLabel[] = "GridCacheTable";

// Copies entry `from` into the not yet constructed entry `to`.
void CopyEntry(const CacheEntry& from, CacheEntry* to) {
  new (to) CacheEntry{from.size, 0, {from.stamp.load(std::memory_order_relaxed)}, from.data};
}

}  // namespace

CacheChain* CacheChain::Make(uint32_t count) {
  static_assert(sizeof(CacheChain) % alignof(CacheEntry) == 0, "entries follow the chain header aligned");
  const size_t bytes = sizeof(CacheChain) + KeyBytes(count) + size_t{count} * sizeof(CacheEntry);
  void* memory = custom_malloc(static_cast<unsigned>(bytes), kLabel, false);
  return new (memory) CacheChain(count);
}

void CacheChain::Free(CacheChain* chain) {
  // Entries and keys are trivially destructible.
  custom_free(chain);
}

CacheTable::CacheTable(uint32_t buckets)
    : bucketCount_(buckets ? buckets : 1),
      magic_(FastModMagic(bucketCount_)),
      chains_(static_cast<std::atomic<CacheChain*>*>(
          custom_malloc(bucketCount_ * static_cast<unsigned>(sizeof(std::atomic<CacheChain*>)), kLabel, false))) {
  for (uint32_t b = 0; b < bucketCount_; ++b) new (&chains_[b]) std::atomic<CacheChain*>(nullptr);
}

CacheTable::~CacheTable() {
  for (uint32_t b = 0; b < bucketCount_; ++b) CacheChain::Free(Chain(b));
  custom_free(chains_);
}

bool CacheTable::Insert(uint32_t key, uint32_t size, GridHeaderData* data, uint64_t stamp, CacheChain*& replaced) {
  const uint32_t b = BucketOf(key);
  CacheChain* old = Chain(b);
  const uint32_t count = old ? old->Count() : 0;
  const uint32_t at = old ? old->LowerBound(key) : 0;
  if (at < count && old->Keys()[at] == key) return false;
  CacheChain* chain = CacheChain::Make(count + 1);
  uint32_t* keys = chain->Keys();
  CacheEntry* entries = chain->Entries();
  for (uint32_t i = 0, j = 0; i <= count; ++i) {
    if (i == at) {
      keys[i] = key;
      new (&entries[i]) CacheEntry{size, 0, {stamp}, data};
    } else {
      keys[i] = old->Keys()[j];
      CopyEntry(old->Entries()[j], &entries[i]);
      ++j;
    }
  }
  Publish(b, chain);
  replaced = old;
  return true;
}

bool CacheTable::Remove(uint32_t key, uint32_t& size, GridHeaderData*& data, CacheChain*& replaced) {
  const uint32_t b = BucketOf(key);
  CacheChain* old = Chain(b);
  CacheEntry* entry = old ? old->Find(key) : nullptr;
  if (!entry) return false;
  size = entry->size;
  data = entry->data;
  entry->leaving = 1;
  replaced = DropLeaving(b);
  return true;
}

CacheChain* CacheTable::DropLeaving(uint32_t b) {
  CacheChain* old = Chain(b);
  const uint32_t count = old->Count();
  uint32_t staying = 0;
  for (uint32_t i = 0; i < count; ++i) staying += old->Entries()[i].leaving ? 0 : 1;
  CacheChain* chain = nullptr;
  if (staying) {
    chain = CacheChain::Make(staying);
    for (uint32_t i = 0, j = 0; i < count; ++i) {
      if (old->Entries()[i].leaving) continue;
      chain->Keys()[j] = old->Keys()[i];
      CopyEntry(old->Entries()[i], &chain->Entries()[j]);
      ++j;
    }
  }
  Publish(b, chain);
  return old;
}

}  // namespace mapgrid::detail
