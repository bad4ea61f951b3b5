// CountReserves: one thread's stock of counts on the blocks of a shared grid
// cache, so that a hit does not write the block's count.
//
// A hit hands its caller's handle one count on the block.  Written straight
// to the block, that count is a write to a cache line that every thread
// hitting the same block writes too, and the handle's release is another.
// A thread with a stock instead takes counts on a block in batches (one
// atomic add of kBatch), hands one to each handle its hits make, and takes
// back into the stock the count of the handle it releases in a hit.  The
// stock is counted in the block's count like any holder: the count is
// always exactly handles + cache entry + the stocks, so a block is deleted
// exactly once, when all of them are gone.
//
// The stock is a table of 4-way sets keyed by block address, sized from the
// cache's entries (4 places per entry, at most 64 Ki places); a block that
// finds its set full puts the set's next entry's counts back on its block.
// Each entry keeps at most 2 x kBatch counts, returning kBatch at a time.
//
// Only the thread of the stock's reader slot changes it, inside its read
// sections; a writer may empty entries of a thread that is outside them
// (see CacheReaders::Claim).  Entries on blocks that left the cache are put
// back by the writer that released them (threads outside a read section),
// else by the thread itself: when the cache's count of blocks taken out
// has moved, its next Finds check a few entries each against the table
// until all have been checked.
#pragma once

#include <algorithm>
#include <cstdint>

#include "baseutil/memory.h"
#include "grid/lockable.h"

namespace mapgrid::detail {

class CountReserves {
 public:
  static constexpr int32_t kBatch = 32;
  static constexpr uint32_t kWays = 4;

  // A stock with room for about `entries` blocks.
  explicit CountReserves(uint32_t entries);
  // Puts every count back.
  ~CountReserves();
  CountReserves(const CountReserves&) = delete;
  CountReserves& operator=(const CountReserves&) = delete;

  // The places of the table, and how many blocks it was made for.
  uint32_t Places() const { return sets_ * kWays; }
  uint32_t MadeFor() const { return madeFor_; }

  // One count on `block` (grid `id`, found in the cache) for a handle;
  // true when the block had no entry yet.
  bool Take(const Lockable* block, uint32_t id);
  // Keeps the count of a handle on `block` being released; false (the
  // caller releases it) when the stock holds nothing on `block`.
  bool Give(const Lockable* block);
  // Puts the stock's counts on `block` back (nothing when it has none).
  void Drop(const Lockable* block);
  // Puts every count back.
  void DropAll();

  // Checks places `from` .. `from + n - 1` (wrapping): an entry whose grid
  // `cached(id, block)` says is no longer that block in the cache is put
  // back.  The place after the last checked.
  template <typename Cached>
  uint32_t Check(uint32_t from, uint32_t n, Cached cached) {
    for (uint32_t k = 0; k < n; ++k, ++from) {
      Entry& e = entries_[from & (Places() - 1)];
      if (e.count > 0 && !cached(e.id, e.block)) Empty(e);
    }
    return from & (Places() - 1);
  }

  // The self-check state (see above), kept by the owning thread.
  uint64_t seenRetires = 0;
  uint32_t checkAt = 0;
  uint32_t checksLeft = 0;

 private:
  struct Entry {
    const Lockable* block;  // null, or a block (not alive when count is 0)
    uint32_t id;
    int32_t count;
  };
  static_assert(sizeof(Entry) == 16, "four entries to a cache line");

  // The way of `set` that holds `block`, kWays when none: compared in one
  // go, so that where it lies costs no mispredicted jump.
  static uint32_t WayOf(const Entry* set, const Lockable* block) {
    const uint32_t m = (set[0].block == block ? 1u : 0u) | (set[1].block == block ? 2u : 0u) |
                       (set[2].block == block ? 4u : 0u) | (set[3].block == block ? 8u : 0u);
    static_assert(kWays == 4, "four ways");
    // At most one bit is set.
    return m == 0 ? kWays : ((m >> 1) & 1u) + ((m >> 2) & 1u) * 2 + ((m >> 3) & 1u) * 3;
  }
  Entry* SetOf(const Lockable* block) const {
    const uint64_t h = (reinterpret_cast<uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15ull;
    return entries_ + (static_cast<uint32_t>(h >> 32) & (sets_ - 1)) * kWays;
  }
  // Puts the entry's counts back (which may delete its block) and clears it.
  static void Empty(Entry& e) {
    const Lockable* block = e.block;
    const int32_t n = e.count;
    e.block = nullptr;
    e.count = 0;
    if (n > 0) block->UnlockMany(n);
  }

  uint32_t sets_;
  uint32_t madeFor_;
  uint32_t victim_ = 0;
  void* memory_;
  Entry* entries_;
};

inline constexpr char kReservesLabel[] = "GridCacheReserves";

inline uint32_t ReserveSetsFor(uint32_t entries) {
  uint32_t sets = 16u;
  while (sets < entries && sets < 16384u) sets *= 2;
  return sets;
}

inline CountReserves::CountReserves(uint32_t entries)
    : sets_(ReserveSetsFor(entries)),
      madeFor_(entries),
      memory_(custom_malloc(sets_ * kWays * static_cast<unsigned>(sizeof(Entry)) + 64, kReservesLabel, false)),
      // Each set on a cache line of its own.
      entries_(reinterpret_cast<Entry*>((reinterpret_cast<uintptr_t>(memory_) + 63) & ~uintptr_t{63})) {
  std::fill(entries_, entries_ + Places(), Entry{nullptr, 0, 0});
}

inline CountReserves::~CountReserves() {
  DropAll();
  custom_free(memory_);
}

inline bool CountReserves::Take(const Lockable* block, uint32_t id) {
  Entry* set = SetOf(block);
  if (const uint32_t w = WayOf(set, block); w < kWays) {
    Entry& e = set[w];
    if (e.count == 0) {
      // Alive again (a block at the same address): a new batch.
      block->LockMany(kBatch);
      e.count = kBatch;
      e.id = id;
    }
    --e.count;
    return false;
  }
  Entry* free = nullptr;
  for (uint32_t w = 0; w < kWays && !free; ++w)
    if (set[w].count == 0) free = &set[w];
  if (!free) {
    free = &set[victim_++ % kWays];
    Empty(*free);
  }
  block->LockMany(kBatch);
  *free = Entry{block, id, kBatch - 1};
  return true;
}

inline bool CountReserves::Give(const Lockable* block) {
  Entry* set = SetOf(block);
  const uint32_t w = WayOf(set, block);
  if (w == kWays || set[w].count == 0) return false;
  Entry& e = set[w];
  if (++e.count >= 2 * kBatch) {
    // Still kBatch held: the block lives on.
    block->UnlockMany(kBatch);
    e.count -= kBatch;
  }
  return true;
}

inline void CountReserves::Drop(const Lockable* block) {
  Entry* set = SetOf(block);
  for (uint32_t w = 0; w < kWays; ++w)
    if (set[w].block == block) Empty(set[w]);
}

inline void CountReserves::DropAll() {
  for (uint32_t i = 0; i < Places(); ++i) Empty(entries_[i]);
}

}  // namespace mapgrid::detail
