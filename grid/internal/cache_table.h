// CacheTable: the grid cache's hash table, searched without a lock.
//
// The table has a fixed number of buckets (see GridCache for the count) and
// a grid ID's bucket is the ID modulo that count.  A bucket holds one chain:
// an array of the bucket's entries in ascending order of grid ID, the IDs
// first (so that a search reads consecutive keys and stops at the first
// greater one), then the entries in the same order.
//
// A published chain is never changed, apart from the entries' use stamps
// and the writer's own leaving marks.  A writer (holding the cache's lock)
// builds a new chain, publishes it with a release store and hands the old one
// back to its caller, which frees it once no reader can still be looking at
// it (see CacheReaders).  A reader loads the bucket's chain with acquire and
// searches it; whatever it finds stays readable until it leaves its read
// section.  An empty bucket holds null.
#pragma once

#include <atomic>
#include <cstdint>

class GridHeaderData;

namespace mapgrid::detail {

// key % count for every 32-bit key and count > 0, without a division:
// `magic` = FastModMagic(count) = 2^64 / count rounded up; the low 64 bits
// of magic x key are the fraction key / count, and its product with count,
// shifted right by 64, is the remainder.
inline uint64_t FastModMagic(uint32_t count) { return UINT64_MAX / count + 1; }

// The portable form: the high half of the 64 x 32-bit product assembled
// from two 32 x 32-bit products.
inline uint32_t FastModPortable(uint64_t magic, uint32_t key, uint32_t count) {
  const uint64_t fraction = magic * key;
  const uint64_t low = (fraction & 0xFFFFFFFFu) * count;
  const uint64_t high = (fraction >> 32) * count;
  return static_cast<uint32_t>((high + (low >> 32)) >> 32);
}

inline uint32_t FastMod(uint64_t magic, uint32_t key, uint32_t count) {
#if defined(__SIZEOF_INT128__)
  return static_cast<uint32_t>((static_cast<unsigned __int128>(magic * key) * count) >> 64);
#else
  return FastModPortable(magic, key, count);
#endif
}

// One cached grid.  `data` carries one count that the cache holds;
// `stamp` is when the grid was last used (see GridCache); `leaving` is only
// read and written by a writer under the cache's lock.
struct CacheEntry {
  uint32_t size;
  uint32_t leaving;
  std::atomic<uint64_t> stamp;
  GridHeaderData* data;
};

// A chain: a header, `count` keys (padded to 8 bytes), `count` entries.
class CacheChain {
 public:
  CacheChain(const CacheChain&) = delete;
  CacheChain& operator=(const CacheChain&) = delete;

  // A chain of `count` keys and entries, the entries not yet set.
  static CacheChain* Make(uint32_t count);
  static void Free(CacheChain* chain);

  uint32_t Count() const { return count_; }
  const uint32_t* Keys() const { return reinterpret_cast<const uint32_t*>(this + 1); }
  uint32_t* Keys() { return reinterpret_cast<uint32_t*>(this + 1); }
  CacheEntry* Entries() const {
    char* keys = reinterpret_cast<char*>(const_cast<CacheChain*>(this) + 1);
    return reinterpret_cast<CacheEntry*>(keys + KeyBytes(count_));
  }

  // Position of the first key >= `key` (Count() when there is none).
  uint32_t LowerBound(uint32_t key) const {
    const uint32_t* keys = Keys();
    uint32_t i = 0;
    while (i < count_ && keys[i] < key) ++i;
    return i;
  }
  // The entry of `key`, or null.
  CacheEntry* Find(uint32_t key) const {
    const uint32_t i = LowerBound(key);
    return i < count_ && Keys()[i] == key ? Entries() + i : nullptr;
  }

 private:
  explicit CacheChain(uint32_t count) : count_(count) {}
  static uint32_t KeyBytes(uint32_t count) { return (count * 4u + 7u) & ~7u; }

  uint32_t count_;
  uint32_t unused_ = 0;
};

class CacheTable {
 public:
  explicit CacheTable(uint32_t buckets);
  // Frees the chains still published; the entries' counts are the owner's.
  ~CacheTable();
  CacheTable(const CacheTable&) = delete;
  CacheTable& operator=(const CacheTable&) = delete;

  uint32_t BucketCount() const { return bucketCount_; }
  uint32_t BucketOf(uint32_t key) const { return FastMod(magic_, key, bucketCount_); }

  // Readers, inside a read section: the entry of `key`, or null.
  CacheEntry* Find(uint32_t key) const {
    const CacheChain* chain = chains_[BucketOf(key)].load(std::memory_order_acquire);
    return chain ? chain->Find(key) : nullptr;
  }

  // Writers, under the owner's lock.  The chain of bucket `b` as published.
  CacheChain* Chain(uint32_t b) const { return chains_[b].load(std::memory_order_relaxed); }
  // Enters `key` with the given entry fields; false (nothing changed) when
  // it is present.  `replaced` receives the chain taken out of the table
  // (null when the bucket was empty).
  bool Insert(uint32_t key, uint32_t size, GridHeaderData* data, uint64_t stamp, CacheChain*& replaced);
  // Takes `key` out; false when absent.  `size` and `data` receive the
  // entry's fields, `replaced` the chain taken out of the table.
  bool Remove(uint32_t key, uint32_t& size, GridHeaderData*& data, CacheChain*& replaced);
  // Publishes bucket `b` without the entries marked leaving; the old chain.
  CacheChain* DropLeaving(uint32_t b);
  // Empties bucket `b`; the old chain (null when it was empty).
  CacheChain* Clear(uint32_t b) { return chains_[b].exchange(nullptr, std::memory_order_acq_rel); }

 private:
  void Publish(uint32_t b, CacheChain* chain) { chains_[b].store(chain, std::memory_order_release); }

  const uint32_t bucketCount_;
  const uint64_t magic_;
  std::atomic<CacheChain*>* const chains_;
};

}  // namespace mapgrid::detail
