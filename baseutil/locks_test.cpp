#include "baseutil/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "baseutil/static_data.h"

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <typename Pred>
bool Eventually(Pred done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

TEST(SingleWriterMultiReaderThreads, WaitingWriterGoesBeforeLaterReaders) {
  SingleWriterMultiReader lock;
  lock.WaitToRead();
  lock.WaitToRead();  // two read shares held
  EXPECT_EQ(lock.Active(), 2);

  std::atomic<bool> writerIn{false}, readerIn{false}, writerMayLeave{false};
  std::thread writer([&] {
    lock.WaitToWrite();
    writerIn = true;
    while (!writerMayLeave) std::this_thread::sleep_for(1ms);
    lock.Done();
  });
  ASSERT_TRUE(Eventually([&] { return lock.WaitingWriters() == 1; }));

  std::thread reader([&] {
    lock.WaitToRead();  // queues behind the waiting writer
    readerIn = true;
    lock.Done();
  });
  ASSERT_TRUE(Eventually([&] { return lock.WaitingReaders() == 1; }));

  lock.Done();
  EXPECT_FALSE(writerIn);
  lock.Done();
  ASSERT_TRUE(Eventually([&] { return writerIn.load(); }));
  EXPECT_EQ(lock.Active(), -1);
  EXPECT_FALSE(readerIn);
  EXPECT_EQ(lock.WaitingReaders(), 1);

  writerMayLeave = true;
  writer.join();
  reader.join();
  EXPECT_TRUE(readerIn);
  EXPECT_EQ(lock.Active(), 0);
}

TEST(SingleWriterMultiReaderThreads, QueuedReadersEnterTogether) {
  SingleWriterMultiReader lock;
  lock.WaitToWrite();
  std::atomic<int> inside{0};
  std::atomic<bool> leave{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      lock.WaitToRead();
      ++inside;
      while (!leave) std::this_thread::sleep_for(1ms);
      lock.Done();
    });
  ASSERT_TRUE(Eventually([&] { return lock.WaitingReaders() == 3; }));
  EXPECT_EQ(inside, 0);

  lock.Done();
  EXPECT_EQ(lock.Active(), 3);  // set by Done() for the readers it wakes
  EXPECT_EQ(lock.WaitingReaders(), 0);
  ASSERT_TRUE(Eventually([&] { return inside == 3; }));

  // A writer now waits for all three.
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    lock.WaitToWrite();
    writerIn = true;
    lock.Done();
  });
  ASSERT_TRUE(Eventually([&] { return lock.WaitingWriters() == 1; }));
  leave = true;
  for (auto& t : readers) t.join();
  writer.join();
  EXPECT_TRUE(writerIn);
  EXPECT_EQ(lock.Active(), 0);
}

TEST(SingleWriterMultiReaderThreads, ExclusiveUnderLoad) {
  SingleWriterMultiReader lock;
  int shared = 0;  // written by writers only, read by readers
  std::atomic<int> readersInside{0};
  std::atomic<bool> broken{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t % 4 == 0) {
          lock.WaitToWrite();
          if (readersInside != 0) broken = true;
          int v = shared;
          shared = v + 1;
          lock.Done();
        } else {
          lock.WaitToRead();
          ++readersInside;
          (void)shared;
          --readersInside;
          lock.Done();
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(broken);
  EXPECT_EQ(shared, 2 * 2000);
  EXPECT_EQ(lock.Active(), 0);
}

// Enters the lock twice on purpose, which the static lock analysis does not
// model for recursive locks.
void EnterTwiceThenExitTwice() MAPGRID_NO_TSA {
  critSec lock;
  lock.Enter();
  lock.Enter();
  std::atomic<bool> otherIn{false};
  std::thread other([&] {
    lock.Enter();
    otherIn = true;
    lock.Exit();
  });
  lock.Exit();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(otherIn) << "released after one Exit of two Enters";
  lock.Exit();
  other.join();
  EXPECT_TRUE(otherIn);
  {
    CritSecLock hold(lock);  // and the scoped form takes and gives it back
  }
  lock.Enter();
  lock.Exit();
}

TEST(CritSecThreads, RecursiveEntryNeedsAsManyExits) { EnterTwiceThenExitTwice(); }

class CountingHolder : public StaticDataHolder {
 public:
  explicit CountingHolder(int failures) : failuresLeft_(failures) {}
  ~CountingHolder() override = default;
  void Use() { Setup(); }
  bool Ready() const { return IsSetUp(); }
  std::atomic<int> runs{0};

 protected:
  bool InitStaticData() override {
    ++runs;
    std::this_thread::sleep_for(2ms);  // let the other threads pile up on the lock
    return failuresLeft_-- <= 0;
  }

 private:
  int failuresLeft_;
};

void UseFromManyThreads(CountingHolder& holder, int threads) {
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&] {
      while (!go) std::this_thread::yield();
      holder.Use();
    });
  go = true;
  for (auto& t : pool) t.join();
}

TEST(StaticDataHolderThreads, SuccessfulSetupRunsOnce) {
  CountingHolder holder(0);
  UseFromManyThreads(holder, 16);
  EXPECT_EQ(holder.runs, 1);
  EXPECT_TRUE(holder.Ready());
  holder.Use();
  EXPECT_EQ(holder.runs, 1);
}

TEST(StaticDataHolderThreads, FailedSetupRunsAgain) {
  CountingHolder holder(1);
  UseFromManyThreads(holder, 16);
  EXPECT_EQ(holder.runs, 2);
  EXPECT_TRUE(holder.Ready());

  CountingHolder failing(1);
  failing.Use();
  EXPECT_FALSE(failing.Ready());
  failing.Use();
  failing.Use();
  EXPECT_EQ(failing.runs, 2);
}

}  // namespace
