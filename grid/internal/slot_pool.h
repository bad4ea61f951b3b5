// A pool of fixed-size slots for small objects that are hot and many (the
// grid objects whose counts every cache hit changes): slots lie side by side
// in chunks of 64 KiB, so that thousands of such objects share a few dozen
// pages instead of one page each.
//
// Any thread may take or give back a slot (one short lock).  A chunk goes
// back to the heap once its last slot does, except for one empty chunk kept
// in reserve, so the memory held stays within one chunk of what the live
// slots need.  Chunks come from custom_malloc; when a chunk cannot be had,
// the slot is a heap block of its own under the caller's label (quiet or
// not, as asked), so failures read as any allocation of the object would.
//
// Each slot ends with a word naming its chunk (null for a slot on its own),
// so that Free needs no search; objects use the first kObjectBytes bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "baseutil/annotated_mutex.h"
#include "baseutil/export.h"

namespace mapgrid::detail {

// Exported only so that the grid tests can make pools of their own.
class MAPGRID_API SlotPool {
 public:
  static constexpr size_t kSlotBytes = 128;  // two cache lines, 64-aligned in a chunk
  static constexpr size_t kObjectBytes = kSlotBytes - 2 * sizeof(void*);
  static constexpr size_t kChunkBytes = 64 * 1024;

  SlotPool() = default;
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;
  // Gives every chunk back; slots still taken must not be used afterwards.
  ~SlotPool();

  // A slot of kObjectBytes bytes, 16-aligned; null only for a quiet request
  // that the heap cannot meet (a request that is not quiet and fails ends
  // the process, reported under `label`).
  void* Take(const char* label, bool quiet);
  // Gives back a slot from Take; null does nothing.
  void Give(void* slot);

  // Chunks held, the reserve included (for tests).
  size_t Chunks() const;

 private:
  struct Chunk;
  // In a taken slot the last word names the chunk; in a free one the word
  // before it links the chunk's free slots.
  static Chunk*& ChunkOf(void* slot);
  static void*& NextFree(void* slot);

  void Unlink(Chunk* chunk) MAPGRID_REQUIRES(mutex_);
  void PushOpen(Chunk* chunk) MAPGRID_REQUIRES(mutex_);

  mutable Mutex mutex_;
  Chunk* open_ MAPGRID_GUARDED_BY(mutex_) = nullptr;     // chunks with a free slot, most recently opened first
  Chunk* reserve_ MAPGRID_GUARDED_BY(mutex_) = nullptr;  // one empty chunk, or null
  size_t chunks_ MAPGRID_GUARDED_BY(mutex_) = 0;
};

// The pool of the grid objects (GridHeaderData).  Made on first use and
// never destroyed, so that grids released by static destructors still find
// it.
SlotPool& GridObjectPool();

}  // namespace mapgrid::detail
