// CacheReaders: the grid cache's readers that take no lock, and how a writer
// learns when what it took out of the cache can no longer be seen by any of
// them.
//
// Reader slots.  A thread that uses a cache gets a small process-wide index,
// its reader slot, on its first call, and gives it back when it ends; while
// the thread lives the slot is nobody else's.  When every slot is taken a
// thread gets kNoReaderSlot, and caches serve it under their lock.
//
// Pins and epochs.  Each cache has an epoch counter (from 1) and one pin per
// reader slot.  A reader's read section stores the current epoch in its pin
// and 0 when it leaves.  A writer, under the cache's lock, tags whatever it
// takes out of the table (an old chain, the cache's count on a block) with
// the current epoch, and later starts a new epoch under the lock.  After that
// OldestReader() gives the lowest epoch still pinned: an item tagged below it
// cannot be reached by any reader, since every reader either left, or pinned
// a later epoch and so read the table after the item was taken out.
//
// Fences.  A reader's pin must be visible to a writer before the reader
// reads the table.  Where the system offers a process-wide memory barrier
// (Linux membarrier, private expedited), the writer's OldestReader() issues
// it, which acts as a full fence on every running thread of the process, and
// a reader only keeps the compiler from moving its reads before the pin;
// writers pay a few microseconds, readers nothing.  Elsewhere, or where that
// call is refused, readers and writers both use full fences.
#pragma once

#include <atomic>
#include <cstdint>

namespace mapgrid::detail {

inline constexpr uint32_t kReaderSlots = 128;
inline constexpr uint32_t kNoReaderSlot = kReaderSlots;

// The calling thread's slot + 1; 0 before its first call, kNoReaderSlot + 1
// when it has none (none was free, or the thread is ending).  Every Find
// reads it: where the compiler can, it is placed in the static TLS block,
// so that reading it takes no call (these 4 bytes fit in the room kept for
// libraries loaded later).
#if defined(__GNUC__) && defined(__ELF__)
#define MAPGRID_DETAIL_TLS_FAST __attribute__((tls_model("initial-exec")))
#else
#define MAPGRID_DETAIL_TLS_FAST
#endif
inline thread_local uint32_t tReaderSlotPlusOne MAPGRID_DETAIL_TLS_FAST = 0;

// Hands the calling thread a slot (kNoReaderSlot when none is free).
uint32_t AssignReaderSlot();

inline uint32_t ThisThreadReaderSlot() {
  const uint32_t plusOne = tReaderSlotPlusOne;
  return plusOne ? plusOne - 1 : AssignReaderSlot();
}

// One more than the highest slot handed out so far.
uint32_t ReaderSlotsInUse();

class CacheReaders {
 public:
  CacheReaders();
  CacheReaders(const CacheReaders&) = delete;
  CacheReaders& operator=(const CacheReaders&) = delete;

  // A read section of the thread of `slot` (< kReaderSlots).
  void Enter(uint32_t slot) {
    pins_[slot].epoch.store(epoch_.load(std::memory_order_acquire), std::memory_order_relaxed);
    if (light_) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
      std::atomic_thread_fence(std::memory_order_seq_cst);
    }
  }
  void Exit(uint32_t slot) { pins_[slot].epoch.store(0, std::memory_order_release); }

  // Claims.  A read section that changes what its thread keeps for the
  // cache (its stock of counts) enters with EnterClaimable, which waits
  // while a writer holds the slot's claim.  A writer claims a slot (false
  // when another writer holds it), and after the process-wide fence of
  // OldestReader() learns from Idle() whether the slot's thread is outside
  // its read sections: then, until Unclaim(), that thread cannot enter one
  // that changes what it keeps (the reader stores its pin before it reads
  // the claim, the writer its claim before it reads the pin, the fence
  // between them).
  void EnterClaimable(uint32_t slot) {
    for (;;) {
      Enter(slot);
      if (pins_[slot].claim.load(std::memory_order_acquire) == 0) return;
      Exit(slot);
      WaitUnclaimed(slot);
    }
  }
  bool Claim(uint32_t slot) {
    uint32_t free = 0;
    return pins_[slot].claim.compare_exchange_strong(free, 1, std::memory_order_acq_rel);
  }
  bool Idle(uint32_t slot) const { return pins_[slot].epoch.load(std::memory_order_acquire) == 0; }
  void Unclaim(uint32_t slot) { pins_[slot].claim.store(0, std::memory_order_release); }

  // Waits until the thread of `slot` is outside its read sections, after
  // the writer's side of the fence: a read section that the thread enters
  // afterwards sees whatever the caller stored before the call.
  void AwaitIdle(uint32_t slot) const;

  // Writers, under the cache's lock: the epoch to tag items with, and the
  // start of a new one.
  uint64_t Epoch() const { return epoch_.load(std::memory_order_relaxed); }
  void Advance() { epoch_.store(Epoch() + 1, std::memory_order_release); }
  // Writers, after Advance() (the lock need not be held): the lowest epoch a
  // reader is still in, UINT64_MAX when none is in a read section.
  uint64_t OldestReader() const;

 private:
  struct alignas(64) Pin {
    std::atomic<uint64_t> epoch{0};
    std::atomic<uint32_t> claim{0};  // 1 while a writer holds the slot
  };
  void WaitUnclaimed(uint32_t slot) const;

  alignas(64) std::atomic<uint64_t> epoch_{1};
  const bool light_;
  Pin pins_[kReaderSlots];
};

}  // namespace mapgrid::detail
