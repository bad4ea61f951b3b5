// ShortLock: a mutual-exclusion lock for sections that are usually short,
// such as the grid cache's table updates.
//
// Taking it is one atomic exchange; giving it back is a plain release store,
// so an uncontended section costs one atomic instruction instead of the two
// of a system mutex.  A thread that finds it taken spins a little (the
// holder is about to leave), then yields its processor between tries, and
// once the holder has kept it for a while (an eviction burst of a large
// cache) sleeps between tries, so that a holder that was descheduled gets
// to run.  Not recursive.
//
// Only standard C++ here: the processor's spin-wait hint is used where the
// compiler names it, and left out elsewhere.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "baseutil/thread_annotations.h"

namespace mapgrid::detail {

// Tells the processor that the caller is spinning (lets a sibling hardware
// thread run, saves power); nothing where no such hint is known.
inline void CpuRelax() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __builtin_ia32_pause();
#elif defined(__GNUC__) && defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

class MAPGRID_CAPABILITY("mutex") ShortLock {
 public:
  ShortLock() = default;
  ShortLock(const ShortLock&) = delete;
  ShortLock& operator=(const ShortLock&) = delete;

  void Enter() MAPGRID_ACQUIRE() {
    if (!taken_.exchange(true, std::memory_order_acquire)) return;
    for (unsigned tries = 0;; ++tries) {
      if (!taken_.load(std::memory_order_relaxed) && !taken_.exchange(true, std::memory_order_acquire)) return;
      if (tries < kSpins) {
        CpuRelax();
      } else if (tries < kSpins + kYields) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
  }
  void Exit() MAPGRID_RELEASE() { taken_.store(false, std::memory_order_release); }

 private:
  // A table update takes well under a microsecond: 64 spins outlast it.
  // Past that the holder is in a longer section or was descheduled: yield
  // for about a millisecond, then sleep between tries.
  static constexpr unsigned kSpins = 64;
  static constexpr unsigned kYields = 1000;

  std::atomic<bool> taken_{false};
};

// Holds a ShortLock for a scope.
class MAPGRID_SCOPED_CAPABILITY ShortLockHold {
 public:
  explicit ShortLockHold(ShortLock& lock) MAPGRID_ACQUIRE(lock) : lock_(lock) { lock_.Enter(); }
  ~ShortLockHold() MAPGRID_RELEASE() { lock_.Exit(); }
  ShortLockHold(const ShortLockHold&) = delete;
  ShortLockHold& operator=(const ShortLockHold&) = delete;

 private:
  ShortLock& lock_;
};

}  // namespace mapgrid::detail
