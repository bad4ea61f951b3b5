// ShortLock: a mutual-exclusion lock for sections of a few dozen
// instructions, such as the grid cache's table and list updates.
//
// Taking it is one atomic exchange; giving it back is a plain release store,
// so an uncontended section costs one atomic instruction instead of the two
// of a system mutex.  A thread that finds it taken spins a little (the
// holder is about to leave), then yields its processor between tries, so a
// holder that was descheduled gets to run.  Not recursive.
#pragma once

#include <sched.h>
#include <sys/single_threaded.h>

#include <atomic>

#include "baseutil/thread_annotations.h"

namespace mapgrid::detail {

class MAPGRID_CAPABILITY("mutex") ShortLock {
 public:
  ShortLock() = default;
  ShortLock(const ShortLock&) = delete;
  ShortLock& operator=(const ShortLock&) = delete;

  void Enter() MAPGRID_ACQUIRE() {
    if (!taken_.exchange(true, std::memory_order_acquire)) return;
    for (int spins = 0;; ++spins) {
      if (!taken_.load(std::memory_order_relaxed) && !taken_.exchange(true, std::memory_order_acquire)) return;
      if (spins < 64) {
        __builtin_ia32_pause();
      } else {
        sched_yield();
      }
    }
  }
  void Exit() MAPGRID_RELEASE() { taken_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> taken_{false};
};

// Holds a ShortLock for a scope.  While the process has a single thread
// there is nobody to exclude, and no thread can be started from inside the
// short sections this guards, so the lock is then left alone.
class MAPGRID_SCOPED_CAPABILITY ShortLockHold {
 public:
  explicit ShortLockHold(ShortLock& lock) MAPGRID_ACQUIRE(lock) MAPGRID_NO_TSA
      : lock_(lock), taken_(!__libc_single_threaded) {
    if (taken_) lock_.Enter();
  }
  ~ShortLockHold() MAPGRID_RELEASE() MAPGRID_NO_TSA {
    if (taken_) lock_.Exit();
  }
  ShortLockHold(const ShortLockHold&) = delete;
  ShortLockHold& operator=(const ShortLockHold&) = delete;

 private:
  ShortLock& lock_;
  const bool taken_;
};

}  // namespace mapgrid::detail
