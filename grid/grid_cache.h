// GridCache: recently used grids, bounded by a total size in bytes.
//
// What it holds.  One entry per cached grid: the grid ID, the bytes charged
// for it, a use stamp, and one count on the grid's block (a GridHeaderData),
// so that an evicted grid lives on while a caller still holds a handle on it,
// and, in a cache with one user, the entry's spare counts on the block (see
// One thread).
// The entries live in a hash table of `bucket count` chains, each an array
// of its bucket's entries in ascending order of grid ID.  The bucket count,
// fixed at construction, is q + (q mod 2) + 1 with q = the maximum / 40960:
// odd, one bucket per 40960 bytes of maximum.
//
// Invariants, under the cache's lock between operations:
// - Every entry is in exactly one chain, the one of bucket (ID mod bucket
//   count), and no ID is in the table twice.
// - current size is the sum of the entries' sizes.
// - The recency order is the order of the use stamps, the newest entry
//   having the highest.  An entry is stamped with the next value of the
//   cache's clock when it is added, and each time it is found (see Threads
//   for a cache that several threads use).
// - Every count on a block that the cache holds belongs to an entry (its own
//   and its spares), to a thread's stock (Threads), or to the retired list,
//   which also holds the chains taken out of the table,
//   each item tagged with the epoch in which it left the table.  A retired
//   block is no entry and is not charged to the current size; retired items
//   are freed once no reader can still see them.
//
// Eviction runs from the oldest entry down to the low-water mark (70 % of the
// maximum) once the total reaches the maximum, so it comes in bursts: a burst
// orders the oldest entries by stamp, takes them out and rewrites each
// changed chain once.  Add never evicts the entry it has just added.
//
// One thread.  While one thread uses a cache (the first thread to call
// Find, Add, Resize or Delete, for as long as no other thread has called
// them), every Find stamps its entry with the next clock value, so eviction
// follows the order of use exactly, chains are changed in place, and what
// an operation takes out of the cache is released before it returns, on
// the calling thread, outside the lock.
// - Spare counts.  A hit writes no block's count.  Each entry keeps up to
//   64 spare counts on its block beyond its own (taken 32 at a time with
//   one atomic add when it has none left) and hands one to the handle of
//   each hit.  The count of the grid that the handle held before goes back
//   to the spares of its entry when that grid is the one of the cache's
//   last hit and the table has not changed since (as when one handle reads
//   grid after grid); any other is released on its block as before.  So a
//   block's count is always exactly its handles + its entry's own count
//   and spares + the threads' stocks, and the block is deleted exactly
//   once.  An entry's spares go back, with one atomic subtraction, when it
//   leaves the table (under the lock; its own count still keeps the block
//   alive until it is released), and all of them when the cache is
//   destroyed.  Only the one user's Finds and writers holding the lock
//   change spares, never at once: while the cache has one user, every
//   writer runs on the user's thread.
// - Becoming shared.  The first call of a second thread, under the lock,
//   takes the one user's place away (its later Finds go the shared way),
//   waits for the Find the user may be inside to end (a process-wide fence,
//   then a wait on the user's reader pin: one look-up, longer only when
//   the user's thread is put aside meanwhile), then gives back every
//   entry's spares, one pass over the table, before any other thread reads
//   the table unlocked.  A shared cache's entries have no spares.
//
// Limits of the spare counts.  A cached block's count may read up to 64
// above its holders (nothing reads it but Lockable itself).  A
// handle that last held a grid other than the last hit's, or one released
// anywhere but in a hit (its destructor, a copy over it), still counts on
// the block: one atomic subtraction.
//
// Threads.  From the first such call of a second thread on, the cache is
// shared, for good:
// - Find takes no lock and, on most calls, writes nothing that other threads
//   read: it marks its thread's pin, searches the published chain, counts
//   the block and leaves.  It stamps the entry only when the entry's stamp is
//   older than the cache's tick (a copy of the clock that moves on each time
//   a further 1/64 of the entries has been added), so entries used within
//   one tick are not ordered among themselves.  Eviction order is then
//   approximately least recently used: an entry may go up to one tick's
//   worth of additions earlier, or later, than exact order would have it.
// - Add, Resize and Delete change the table under the lock; a published
//   chain is replaced, never changed.  Add builds its new chain before
//   taking the lock; Resize takes it only when an eviction is due.  What they
//   take out is released once no reader can still see it: at the end of the
//   call when an eviction ran or enough has gathered (16 blocks, or 256
//   items), otherwise by a later call, possibly on another thread.
// - Counts without shared writes.  A Find of a shared cache hands its
//   handle a count from its thread's stock of counts on that block (taken
//   32 at a time with one atomic add), and takes the count of the grid the
//   handle held before back into the stock, so that threads hitting the
//   same blocks do not write the blocks' count words on every hit (see
//   internal/cache_reserves.h).  A block's count is always exactly its
//   handles + its entry + the stocks, so it is deleted exactly once.  Each
//   thread that used the shared cache has a stock of about 4 places of 16
//   bytes per cache entry (made for the entries of its first use, made
//   anew when the cache has grown to more than twice that; at most 64 Ki
//   places), each place up to 64 counts on one block.
//   Its counts on a block that left the cache are put back when the
//   operation that releases the block finds the stock's thread outside the
//   cache, or else by that thread's later Finds (each checks 8 stock
//   entries against the table until all are checked); until then such a
//   block lives on.  A thread's stock stays with its reader slot when the
//   thread ends, for the slot's next thread, and goes with the cache.
//   Releasing a handle anywhere else (its destructor, a copy over it) takes
//   its count from the block as before.  A cache with one user uses its
//   entries' spares instead: found with the entry, they cost a single
//   thread less than the stock's lookup.
// - A thread that finds no free reader slot (more than 128 threads at once)
//   has its Finds served under the lock.
// Finds, additions and removals may run on any threads at once; the cache
// must not be destroyed while any of them runs.
#pragma once

#include <cstdint>
#include <vector>

#include "baseutil/export.h"
#include "grid/grid_header.h"

namespace mapgrid::detail {
class CacheState;
}

class MAPGRID_API GridCache {
 public:
  // An empty cache of at most `maximumSize` bytes.
  explicit GridCache(uint32_t maximumSize);
  // Destroys every entry (releasing its count on its block).
  ~GridCache();
  GridCache(const GridCache&) = delete;
  GridCache& operator=(const GridCache&) = delete;

  // On a hit `header` refers to the grid and the entry becomes the newest
  // (under threads: see above); on a miss `header` is left as it was.
  bool Find(uint32_t id, GridHeader& header);
  // Enters `header` as the newest entry, charged `size` bytes, then evicts
  // from the oldest down to the low-water mark when the maximum is reached
  // (never the entry just added).  false, nothing changed, when `id` is
  // already present.
  bool Add(uint32_t id, const GridHeader& header, uint32_t size);
  // Makes room for `needed` more bytes: when current size + needed reaches
  // the maximum, evicts from the oldest down to the low-water mark (possibly
  // every entry).
  void Resize(uint32_t needed);
  // Removes the entry of `id` (false when absent); 0xFFFFFFFF removes all
  // entries and gives true.
  bool Delete(uint32_t id);

  uint32_t MaximumSize() const { return maximumSize_; }
  uint32_t LowWaterMark() const { return lowWaterMark_; }
  uint32_t BucketCount() const { return bucketCount_; }
  // Snapshots, for diagnostics and tests.  Neither counts as a use.
  uint32_t CurrentSize() const;
  std::vector<uint32_t> IdsNewestFirst() const;

 private:
  // A Find under the lock: the first of a thread that is not the cache's
  // one user yet, and those of a thread without a reader slot.
  bool FindLocked(uint32_t id, GridHeader& header, uint32_t slot);
  // A Find of a shared cache by a thread with a reader slot.
  bool FindShared(uint32_t id, GridHeader& header, uint32_t slot);
  // A Find by any thread but the cache's one user.
  bool FindOther(uint32_t id, GridHeader& header);

  const uint32_t maximumSize_;
  const uint32_t lowWaterMark_;
  const uint32_t bucketCount_;
  mapgrid::detail::CacheState* const state_;
};
