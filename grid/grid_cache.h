// GridCache: recently used grids, bounded by a total size in bytes.
//
// Invariants, all under the cache's lock:
// - Every entry is in the table (a hash table of `bucket count` chains, the
//   chains in ascending order of grid ID) and in the recency list (newest ..
//   oldest, linked through `newer` and `older`), and nothing else is in
//   either.  newest and oldest are both null exactly when the cache is empty.
// - current size is the sum of the entries' sizes.
// - Each entry holds one count on its grid's block (a GridHeader), so an
//   evicted grid lives on while a caller still holds a handle on it.
// Eviction runs from the oldest entry down to the low-water mark (70 % of
// the maximum) once the total reaches the maximum, so it comes in bursts.
// The bucket count, fixed at construction, is q + (q mod 2) + 1 with q = the
// maximum / 40960: odd, and one bucket per 40960 bytes of maximum.
//
// Every operation does its table and list work under the lock and nothing
// else: entries that leave the cache are destroyed (their blocks possibly
// freed) after the lock is released, on the calling thread.  The lock is
// a ShortLock (spins briefly, then sleeps), as nothing ever waits long on it
// and no operation enters it twice.
#pragma once

#include <cstdint>
#include <vector>

#include "baseutil/export.h"
#include "baseutil/thread_annotations.h"
#include "grid/grid_header.h"
#include "grid/short_lock.h"

struct GridCacheEntry {
  uint32_t id;
  GridHeader header;
  uint32_t size;  // bytes charged to the cache
  GridCacheEntry* newer;
  GridCacheEntry* older;
};

// The cache's hash table with separate chaining; see GridCache.  Not locked:
// the cache holds its lock around every call.
//
// A chain is kept as two parallel arrays per bucket, the keys in ascending
// order and their nodes, so that following a chain reads consecutive keys
// instead of one node after another; a search stops at the first greater
// key.  The arrays grow by doubling and never shrink.
class MAPGRID_API GridCacheTable {
 public:
  struct Node {
    uint32_t key;
    GridCacheEntry entry;
    Node* next;  // links nodes handed back by Remove and TakeAll
  };

  explicit GridCacheTable(uint32_t buckets);
  ~GridCacheTable();  // destroys every node still linked
  GridCacheTable(const GridCacheTable&) = delete;
  GridCacheTable& operator=(const GridCacheTable&) = delete;

  // A new node for `entry` (its handle copied), not yet linked.
  static Node* NewNode(const GridCacheEntry& entry);
  // Destroys `list` and every node chained after it through `next`.
  static void DestroyNodes(Node* list);

  GridCacheEntry* Find(uint32_t key) const;
  // Links `node` in before the first greater key; false (nothing linked)
  // when its key is present.
  bool Insert(Node* node);
  // Unlinks the node of `key` and hands it back; null when absent.
  Node* Remove(uint32_t key);
  // Unlinks every node; hands them back chained through `next`.
  Node* TakeAll();

  uint32_t BucketCount() const { return bucketCount_; }

 private:
  struct Chain {
    uint32_t count;
    uint32_t capacity;
    uint32_t* keys;
    Node** nodes;
  };
  // Position of the first key >= `key` in the chain.
  static uint32_t LowerBound(const Chain& chain, uint32_t key);

  // key % bucketCount_, without a division: fastMod_ = 2^64 / bucketCount_
  // rounded up, and the high half of the 128-bit product gives the
  // remainder exactly for every 32-bit key and count.
  uint32_t Bucket(uint32_t key) const {
    const uint64_t low = fastMod_ * key;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * bucketCount_) >> 64);
  }

  uint32_t bucketCount_;
  uint64_t fastMod_;
  Chain* chains_;
};

class MAPGRID_API GridCache {
 public:
  // An empty cache of at most `maximumSize` bytes.
  explicit GridCache(uint32_t maximumSize);
  // Destroys every entry (releasing its count on its block).
  ~GridCache();
  GridCache(const GridCache&) = delete;
  GridCache& operator=(const GridCache&) = delete;

  // On a hit `header` refers to the grid and the entry becomes the newest;
  // on a miss `header` is left as it was.
  bool Find(uint32_t id, GridHeader& header) MAPGRID_EXCLUDES(lock_);
  // Enters `header` as the newest entry, charged `size` bytes, then evicts
  // from the oldest down to the low-water mark when the maximum is reached
  // (never the entry just added).  false, nothing changed, when `id` is
  // already present.
  bool Add(uint32_t id, const GridHeader& header, uint32_t size) MAPGRID_EXCLUDES(lock_);
  // Makes room for `needed` more bytes: when current size + needed reaches
  // the maximum, evicts from the oldest down to the low-water mark (possibly
  // every entry).
  void Resize(uint32_t needed) MAPGRID_EXCLUDES(lock_);
  // Removes the entry of `id` (false when absent); 0xFFFFFFFF removes all
  // entries and gives true.
  bool Delete(uint32_t id) MAPGRID_EXCLUDES(lock_);

  uint32_t MaximumSize() const { return maximumSize_; }
  uint32_t LowWaterMark() const { return lowWaterMark_; }
  // Fixed at construction, so read without the lock.
  uint32_t BucketCount() const MAPGRID_NO_TSA { return table_.BucketCount(); }
  // Snapshots, for diagnostics and tests.
  uint32_t CurrentSize() const MAPGRID_EXCLUDES(lock_);
  std::vector<uint32_t> IdsNewestFirst() const MAPGRID_EXCLUDES(lock_);

 private:
  using Node = GridCacheTable::Node;

  // Unlinks `entry` from the recency list.
  void Unlink(GridCacheEntry* entry) MAPGRID_REQUIRES(lock_);
  void LinkNewest(GridCacheEntry* entry) MAPGRID_REQUIRES(lock_);
  // Evicts the oldest entry, subtracting its size, and chains its node onto
  // `evicted` for destruction outside the lock.
  void EvictOldest(Node*& evicted) MAPGRID_REQUIRES(lock_);

  mutable mapgrid::detail::ShortLock lock_;
  GridCacheEntry* newest_ MAPGRID_GUARDED_BY(lock_) = nullptr;
  GridCacheEntry* oldest_ MAPGRID_GUARDED_BY(lock_) = nullptr;
  const uint32_t maximumSize_;
  const uint32_t lowWaterMark_;
  uint32_t currentSize_ MAPGRID_GUARDED_BY(lock_) = 0;
  GridCacheTable table_ MAPGRID_GUARDED_BY(lock_);
};
