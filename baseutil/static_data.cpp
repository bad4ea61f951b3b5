// StaticDataHolder: the once-only, locked set-up of a library's process-wide
// data.  The flag is written only under the lock; the unlocked read in
// Setup() pairs with that write (acquire/release), so a caller that sees it
// set also sees everything the set-up built.
#include "baseutil/static_data.h"

StaticDataHolder::StaticDataHolder() = default;
StaticDataHolder::~StaticDataHolder() = default;

void StaticDataHolder::Setup() {
  if (setUp_.load(std::memory_order_acquire)) return;
  SetupTS();
}

void StaticDataHolder::SetupTS() {
  CritSecLock hold(lock_);
  if (!setUp_.load(std::memory_order_relaxed))
    setUp_.store(InitStaticData(), std::memory_order_release);
}
