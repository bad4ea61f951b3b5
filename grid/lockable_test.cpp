// Lockable and Locker: counted claims, deletion by the last holder.
#include "grid/lockable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Atomic because the last claim may be dropped on a worker thread; each test resets it before
// creating objects.
std::atomic<int> deletions{0};

class Counted : public Lockable {
 public:
  Counted() = default;

 protected:
  // Protected, so a test cannot delete the object directly or put it on the stack.
  ~Counted() override { ++deletions; }
};

TEST(Lockable, LastHolderDeletesOnce) {
  deletions = 0;
  { Locker none(nullptr); }
  EXPECT_EQ(deletions, 0);

  auto* object = new Counted;
  {
    Locker a(object);
    {
      Locker b(a);
      // a and b hold one claim each, so this manual one makes 3.
      EXPECT_EQ(object->Lock(), 3);
      EXPECT_EQ(object->Unlock(), 2);  // count 3 -> 2, the object lives on
    }
    EXPECT_EQ(deletions, 0);
    Locker& self = a;
    a = self;  // to itself: nothing changes
    a.SetLockable(object);  // the one holder re-targets the same object
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(object->Lock(), 2);
    // Gives back the manual claim, 2 -> 1; otherwise a's destructor would not be the last release.
    object->Unlock();
  }
  EXPECT_EQ(deletions, 1);
}

TEST(Lockable, SetLockableMovesTheClaim) {
  deletions = 0;
  auto* first = new Counted;
  auto* second = new Counted;
  Locker a(first), b(second);
  a = b;  // first loses its only holder
  EXPECT_EQ(deletions, 1);
  // second was held by both a and b, so dropping b leaves one claim.
  b.SetLockable(nullptr);
  EXPECT_EQ(deletions, 1);
  a.SetLockable(nullptr);
  EXPECT_EQ(deletions, 2);
}

TEST(LockableThreads, CopiesOnManyThreadsDeleteExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    deletions = 0;
    auto* object = new Counted;
    std::vector<std::thread> threads;
    {
      // origin may go while threads still run; their captured copies then keep the object alive.
      Locker origin(object);
      for (int t = 0; t < 4; ++t)
        threads.emplace_back([origin] {
          for (int i = 0; i < 1000; ++i) {
            Locker copy(origin);
            Locker other;
            other = copy;
          }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(deletions, 1);
  }
}

}  // namespace
