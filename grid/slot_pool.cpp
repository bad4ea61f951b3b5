// SlotPool and the grid objects' pool (see grid/internal/slot_pool.h).
#include "grid/internal/slot_pool.h"

#include <new>

#include "baseutil/memory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAPGRID_SLOT_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MAPGRID_SLOT_POOL_ASAN 1
#endif
#if defined(MAPGRID_SLOT_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace mapgrid::detail {

namespace {

// A free slot's object bytes are off limits under AddressSanitizer, so that
// a grid used after its release is caught as it would be on the heap.
void Poison([[maybe_unused]] void* slot, [[maybe_unused]] size_t bytes) {
#if defined(MAPGRID_SLOT_POOL_ASAN)
  ASAN_POISON_MEMORY_REGION(slot, bytes);
#endif
}

void Unpoison([[maybe_unused]] void* slot, [[maybe_unused]] size_t bytes) {
#if defined(MAPGRID_SLOT_POOL_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(slot, bytes);
#endif
}

}  // namespace

// The head of a chunk, in its first bytes; the slots follow from the first
// 64-aligned address after it.
struct SlotPool::Chunk {
  Chunk* prev = nullptr;  // in open_
  Chunk* next = nullptr;
  void* free = nullptr;   // slots given back, linked through NextFree
  char* fresh = nullptr;  // the first slot never taken
  char* end = nullptr;    // past the last whole slot
  uint32_t taken = 0;
  bool open = false;      // in open_

  char* FirstSlot() {
    const uintptr_t at = (reinterpret_cast<uintptr_t>(this) + sizeof(Chunk) + 63) & ~uintptr_t{63};
    return reinterpret_cast<char*>(at);
  }
  bool Full() const { return !free && fresh == end; }
};

static_assert(SlotPool::kObjectBytes % 16 == 0, "slots keep objects 16-aligned");
static_assert(SlotPool::kChunkBytes / SlotPool::kSlotBytes >= 64, "a chunk holds many slots");

SlotPool::Chunk*& SlotPool::ChunkOf(void* slot) {
  return *reinterpret_cast<Chunk**>(static_cast<char*>(slot) + kSlotBytes - sizeof(void*));
}

void*& SlotPool::NextFree(void* slot) { return *reinterpret_cast<void**>(static_cast<char*>(slot) + kObjectBytes); }

SlotPool::~SlotPool() {
  MutexLock hold(mutex_);
  // Every chunk with a slot taken is lost track of only when its slots are
  // still in use, which the owner rules out; the open ones and the reserve
  // go back.
  while (open_) {
    Chunk* chunk = open_;
    Unlink(chunk);
    Unpoison(chunk, kChunkBytes);
    chunk->~Chunk();
    custom_free(chunk);
  }
  if (reserve_) {
    Unpoison(reserve_, kChunkBytes);
    reserve_->~Chunk();
    custom_free(reserve_);
    reserve_ = nullptr;
  }
}

void SlotPool::Unlink(Chunk* chunk) {
  if (chunk->prev) chunk->prev->next = chunk->next;
  else open_ = chunk->next;
  if (chunk->next) chunk->next->prev = chunk->prev;
  chunk->prev = chunk->next = nullptr;
  chunk->open = false;
}

void SlotPool::PushOpen(Chunk* chunk) {
  chunk->prev = nullptr;
  chunk->next = open_;
  if (open_) open_->prev = chunk;
  open_ = chunk;
  chunk->open = true;
}

void* SlotPool::Take(const char* label, bool quiet) {
  {
    MutexLock hold(mutex_);
    Chunk* chunk = open_;
    if (!chunk && reserve_) {
      chunk = reserve_;
      reserve_ = nullptr;
      PushOpen(chunk);
    }
    if (!chunk) {
      void* memory = custom_malloc(static_cast<unsigned>(kChunkBytes), label, true);
      if (memory) {
        chunk = new (memory) Chunk;
        chunk->fresh = chunk->FirstSlot();
        chunk->end = chunk->fresh + (static_cast<char*>(memory) + kChunkBytes - chunk->fresh) / kSlotBytes * kSlotBytes;
        ++chunks_;
        PushOpen(chunk);
      }
    }
    if (chunk) {
      void* slot;
      if (chunk->free) {
        slot = chunk->free;
        chunk->free = NextFree(slot);
        Unpoison(slot, kObjectBytes);
      } else {
        slot = chunk->fresh;
        chunk->fresh += kSlotBytes;
      }
      ++chunk->taken;
      if (chunk->Full()) Unlink(chunk);
      ChunkOf(slot) = chunk;
      return slot;
    }
  }
  // No chunk to be had: a slot of its own, failing as the object's own
  // allocation would.
  void* alone = custom_malloc(static_cast<unsigned>(kSlotBytes), label, quiet);
  if (alone) ChunkOf(alone) = nullptr;
  return alone;
}

void SlotPool::Give(void* slot) {
  if (!slot) return;
  Chunk* chunk = ChunkOf(slot);
  if (!chunk) {
    custom_free(slot);
    return;
  }
  void* release = nullptr;
  {
    MutexLock hold(mutex_);
    Poison(slot, kObjectBytes);
    NextFree(slot) = chunk->free;
    chunk->free = slot;
    if (!chunk->open) PushOpen(chunk);
    if (--chunk->taken == 0) {
      // Empty: kept as the reserve, or given back when there is one.
      Unlink(chunk);
      if (reserve_) {
        --chunks_;
        release = chunk;
      } else {
        reserve_ = chunk;
      }
    }
  }
  if (release) {
    Unpoison(release, kChunkBytes);
    static_cast<Chunk*>(release)->~Chunk();
    custom_free(release);
  }
}

size_t SlotPool::Chunks() const {
  MutexLock hold(mutex_);
  return chunks_;
}

SlotPool& GridObjectPool() {
  static SlotPool* const pool = new SlotPool;
  return *pool;
}

}  // namespace mapgrid::detail
