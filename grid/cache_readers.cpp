// Reader slots, pins and fences of the grid cache (see
// internal/cache_readers.h).
#include "grid/internal/cache_readers.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#if defined(__linux__) && defined(__has_include)
#if __has_include(<linux/membarrier.h>) && __has_include(<sys/syscall.h>)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(SYS_membarrier)
#define MAPGRID_HAVE_MEMBARRIER 1
#endif
#endif
#endif

namespace mapgrid::detail {

namespace {

std::mutex slotsGuard;
bool slotTaken[kReaderSlots];  // guarded by slotsGuard
std::atomic<uint32_t> slotsInUse{0};

// Gives the thread's slot back when the thread ends.  A call into a cache
// after that (from a later thread-exit destructor) gets no slot.
struct SlotRelease {
  uint32_t slot = kNoReaderSlot;
  ~SlotRelease() {
    if (slot < kReaderSlots) {
      std::lock_guard<std::mutex> hold(slotsGuard);
      slotTaken[slot] = false;
    }
    tReaderSlotPlusOne = kNoReaderSlot + 1;
  }
};

#if defined(MAPGRID_HAVE_MEMBARRIER)
long Membarrier(int command) { return syscall(SYS_membarrier, command, 0, 0); }
#endif

// Whether the process-wide barrier is there (asked once).
bool HaveProcessBarrier() {
#if defined(MAPGRID_HAVE_MEMBARRIER)
  static const bool have = Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
  return have;
#else
  return false;
#endif
}

// The writer's side of the fence pair (see the header).
void HeavyFence(bool light) {
#if defined(MAPGRID_HAVE_MEMBARRIER)
  if (light) {
    // Registered at start-up, so the call cannot be refused; if it ever were,
    // readers could be looking at freed entries: stop rather than go on.
    if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0) std::abort();
    return;
  }
#else
  (void)light;
#endif
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

}  // namespace

uint32_t AssignReaderSlot() {
  static thread_local SlotRelease release;
  std::lock_guard<std::mutex> hold(slotsGuard);
  for (uint32_t s = 0; s < kReaderSlots; ++s) {
    if (slotTaken[s]) continue;
    slotTaken[s] = true;
    if (slotsInUse.load(std::memory_order_relaxed) <= s) slotsInUse.store(s + 1, std::memory_order_release);
    release.slot = s;
    tReaderSlotPlusOne = s + 1;
    return s;
  }
  tReaderSlotPlusOne = kNoReaderSlot + 1;
  return kNoReaderSlot;
}

uint32_t ReaderSlotsInUse() { return slotsInUse.load(std::memory_order_acquire); }

CacheReaders::CacheReaders() : light_(HaveProcessBarrier()) {}

void CacheReaders::WaitUnclaimed(uint32_t slot) const {
  // A writer holds a claim for as long as it takes to empty a few entries.
  for (uint32_t spins = 0; pins_[slot].claim.load(std::memory_order_acquire) != 0; ++spins)
    if (spins > 64) std::this_thread::yield();
}

void CacheReaders::AwaitIdle(uint32_t slot) const {
  HeavyFence(light_);
  // A read section lasts one look-up; the thread may have been put aside
  // meanwhile, so the wait yields after a short spin.
  for (uint32_t spins = 0; pins_[slot].epoch.load(std::memory_order_acquire) != 0; ++spins)
    if (spins > 64) std::this_thread::yield();
}

uint64_t CacheReaders::OldestReader() const {
  HeavyFence(light_);
  uint64_t oldest = UINT64_MAX;
  const uint32_t slots = ReaderSlotsInUse();
  for (uint32_t s = 0; s < slots; ++s) {
    const uint64_t epoch = pins_[s].epoch.load(std::memory_order_acquire);
    if (epoch && epoch < oldest) oldest = epoch;
  }
  return oldest;
}

}  // namespace mapgrid::detail
