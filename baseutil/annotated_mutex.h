// A std::mutex that clang's lock analysis (-Wthread-safety) knows, and the
// scope that holds it: for the project's own short-lived locks (critSec and
// SingleWriterMultiReader keep their specified behaviour in locks.h).
// Header-only, so that every library and tool takes the same one.
#pragma once

#include <condition_variable>
#include <mutex>

#include "baseutil/thread_annotations.h"

namespace mapgrid {

class MAPGRID_CAPABILITY("mutex") Mutex {
 public:
  // BasicLockable, so that std::condition_variable_any can wait on it.
  void lock() MAPGRID_ACQUIRE() { mutex_.lock(); }
  void unlock() MAPGRID_RELEASE() { mutex_.unlock(); }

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

// Holds a Mutex for the life of a scope.
class MAPGRID_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) MAPGRID_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() MAPGRID_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace mapgrid
