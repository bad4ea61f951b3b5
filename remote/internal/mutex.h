// A mutual-exclusion lock that clang's lock analysis knows, with waits on a
// condition variable, for the remote source's reader and partial area.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "baseutil/thread_annotations.h"

namespace mapgrid::remote::detail {

class MAPGRID_CAPABILITY("mutex") Mutex {
 public:
  void Lock() MAPGRID_ACQUIRE() { mutex_.lock(); }
  void Unlock() MAPGRID_RELEASE() { mutex_.unlock(); }

  // One wait on `cv`, the lock held before and after (let go meanwhile).
  // Callers loop on their condition.
  void Wait(std::condition_variable& cv) MAPGRID_REQUIRES(this) {
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    cv.wait(lock);
    lock.release();
  }

 private:
  std::mutex mutex_;
};

class MAPGRID_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) MAPGRID_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() MAPGRID_RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace mapgrid::remote::detail
