// critSec and SingleWriterMultiReader.
#include "baseutil/locks.h"

#include <cassert>

#include "baseutil/internal/semaphore.h"

using mapgrid::detail::Semaphore;

critSec::critSec() = default;
critSec::~critSec() = default;
void critSec::Enter() { mutex_.lock(); }
void critSec::Exit() { mutex_.unlock(); }

SingleWriterMultiReader::SingleWriterMultiReader()
    : readers_(new Semaphore), writers_(new Semaphore), guard_(new std::mutex) {}

SingleWriterMultiReader::~SingleWriterMultiReader() {
  if (active_ != 0) {
    // Destroyed while held: a usage error.  The guard and the semaphores are
    // left in place for the threads that may still use them.
    assert(!"SingleWriterMultiReader destroyed while held");
    return;
  }
  delete guard_;
  delete readers_;
  delete writers_;
}

void SingleWriterMultiReader::WaitToRead() {
  bool pending;
  {
    std::lock_guard<std::mutex> lock(*guard_);
    pending = active_ == -1 || waitingWriters_ != 0;
    if (pending)
      ++waitingReaders_;
    else
      ++active_;
  }
  if (pending) readers_->Acquire();
}

void SingleWriterMultiReader::WaitToWrite() {
  bool owned;
  {
    std::lock_guard<std::mutex> lock(*guard_);
    owned = active_ != 0;
    if (owned)
      ++waitingWriters_;
    else
      active_ = -1;
  }
  if (owned) writers_->Acquire();
}

void SingleWriterMultiReader::Done() {
  Semaphore* wake = nullptr;
  int32_t count = 0;
  {
    std::lock_guard<std::mutex> lock(*guard_);
    if (active_ > 0)
      --active_;
    else if (active_ == -1)
      active_ = 0;
    else
      assert(!"SingleWriterMultiReader::Done without holding the lock");

    if (active_ == 0) {
      if (waitingWriters_ > 0) {
        active_ = -1;
        --waitingWriters_;
        wake = writers_;
        count = 1;
      } else if (waitingReaders_ > 0) {
        active_ = waitingReaders_;
        waitingReaders_ = 0;
        wake = readers_;
        count = active_;
      }
    }
  }
  if (wake) wake->Release(count);
}

int32_t SingleWriterMultiReader::Active() const {
  std::lock_guard<std::mutex> lock(*guard_);
  return active_;
}

int32_t SingleWriterMultiReader::WaitingReaders() const {
  std::lock_guard<std::mutex> lock(*guard_);
  return waitingReaders_;
}

int32_t SingleWriterMultiReader::WaitingWriters() const {
  std::lock_guard<std::mutex> lock(*guard_);
  return waitingWriters_;
}
