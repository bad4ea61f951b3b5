// StaticDataHolder: the base of a library's process-wide data.
//
// A derived class puts its one-time set-up in InitStaticData() and calls
// Setup() at the top of every accessor.  The set-up runs under the holder's
// lock, on whichever thread needs it first; a set-up that returns false runs
// again on the next Setup(), one that returns true never runs again.  After a
// successful set-up, Setup() is one atomic load.
#pragma once

#include <atomic>

#include "baseutil/export.h"
#include "baseutil/locks.h"

class MAPGRID_API StaticDataHolder {
 protected:
  StaticDataHolder();
  virtual ~StaticDataHolder();

  // Performs the derived class's one-time set-up; true when it succeeded.
  virtual bool InitStaticData() = 0;

  // Makes sure the set-up has run.
  void Setup();
  // The locked part of Setup().
  void SetupTS();

  bool IsSetUp() const { return setUp_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> setUp_{false};
  critSec lock_;
};
