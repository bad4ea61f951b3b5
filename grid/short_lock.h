// ShortLock: a mutual-exclusion lock for sections of a few dozen
// instructions, such as the grid cache's table and list updates.
//
// It spins briefly before it sleeps (the system's adaptive mutex), so a
// thread that finds the lock taken by another running thread usually gets
// it without a trip through the kernel, while a holder that is descheduled
// does not keep the waiters spinning.  Not recursive.
#pragma once

#include <pthread.h>
#include <sys/single_threaded.h>

#include "baseutil/thread_annotations.h"

namespace mapgrid::detail {

class MAPGRID_CAPABILITY("mutex") ShortLock {
 public:
  ShortLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~ShortLock() { pthread_mutex_destroy(&mutex_); }
  ShortLock(const ShortLock&) = delete;
  ShortLock& operator=(const ShortLock&) = delete;

  void Enter() MAPGRID_ACQUIRE() { pthread_mutex_lock(&mutex_); }
  void Exit() MAPGRID_RELEASE() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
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
