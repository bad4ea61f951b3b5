// Locks shared by the libraries of mapgrid.
//
// critSec: a recursive mutual-exclusion lock.  The thread that holds it may
//   enter it again and exits once per entry.
//
// SingleWriterMultiReader: a reader/writer lock with writer preference.
//   `active_` is 0 when free, n > 0 while n readers hold it and -1 while one
//   writer holds it.  A reader queues (waitingReaders_) while a writer holds
//   the lock or waits for it; a writer queues (waitingWriters_) while anyone
//   holds it.  Done() hands the lock on: to one waiting writer first, else to
//   all waiting readers together, changing the counters on behalf of the
//   threads it wakes before it wakes them.  The guard is held only for the
//   counter updates, never while a thread waits.
#pragma once

#include <cstdint>
#include <mutex>

#include "baseutil/export.h"
#include "baseutil/thread_annotations.h"

class MAPGRID_CAPABILITY("mutex") MAPGRID_API critSec {
 public:
  critSec();
  ~critSec();  // must not be held
  critSec(const critSec&) = delete;
  critSec& operator=(const critSec&) = delete;

  void Enter() MAPGRID_ACQUIRE();
  void Exit() MAPGRID_RELEASE();

 private:
  std::recursive_mutex mutex_;
};

// Holds a critSec for the life of a scope.
class MAPGRID_SCOPED_CAPABILITY CritSecLock {
 public:
  explicit CritSecLock(critSec& lock) MAPGRID_ACQUIRE(lock) : lock_(lock) { lock_.Enter(); }
  ~CritSecLock() MAPGRID_RELEASE() { lock_.Exit(); }
  CritSecLock(const CritSecLock&) = delete;
  CritSecLock& operator=(const CritSecLock&) = delete;

 private:
  critSec& lock_;
};

namespace mapgrid::detail {
class Semaphore;
}

class MAPGRID_API SingleWriterMultiReader {
 public:
  SingleWriterMultiReader();
  // The lock must be free; destroying a held lock is a usage error that is
  // signalled (assertion) and leaves the guard and semaphores in place.
  ~SingleWriterMultiReader();
  SingleWriterMultiReader(const SingleWriterMultiReader&) = delete;
  SingleWriterMultiReader& operator=(const SingleWriterMultiReader&) = delete;

  // Returns when the caller holds a read share.
  void WaitToRead();
  // Returns when the caller holds the lock alone.
  void WaitToWrite();
  // Gives up the caller's read share or write ownership.
  void Done();

  // Counter snapshots, for tests and diagnostics.
  int32_t Active() const;
  int32_t WaitingReaders() const;
  int32_t WaitingWriters() const;

 private:
  mapgrid::detail::Semaphore* readers_;
  mapgrid::detail::Semaphore* writers_;
  mutable std::mutex* guard_;
  int32_t active_ = 0;
  int32_t waitingReaders_ = 0;
  int32_t waitingWriters_ = 0;
};
