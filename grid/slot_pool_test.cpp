// The slot pool: dense slots, chunks given back as slots go, slots given
// back on other threads, and grid objects that come from it and may outlive
// the program's static destructors.
#include "grid/internal/slot_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "grid/grid_header.h"

using mapgrid::detail::SlotPool;

namespace {

constexpr size_t kPerChunk = SlotPool::kChunkBytes / SlotPool::kSlotBytes - 1;  // a chunk's head takes a slot

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(SlotPool, SlotsAreDenseDistinctAndReused) {
  SlotPool pool;
  std::vector<void*> slots;
  for (size_t i = 0; i < 3 * kPerChunk; ++i) {
    void* s = pool.Take("test", false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Address(s) % 64, 0u);
    std::memset(s, 0xA5, SlotPool::kObjectBytes);  // the object bytes are the caller's
    slots.push_back(s);
  }
  EXPECT_EQ(pool.Chunks(), 3u);
  std::vector<void*> sorted = slots;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  // Slots taken one after the other lie side by side.
  EXPECT_EQ(Address(slots[1]) - Address(slots[0]), SlotPool::kSlotBytes);

  // A slot given back is the next one taken.
  pool.Give(slots[7]);
  EXPECT_EQ(pool.Take("test", false), slots[7]);

  // Chunks go back as their last slot does, one empty chunk kept.
  for (size_t i = 0; i < kPerChunk; ++i) pool.Give(slots[i]);
  EXPECT_EQ(pool.Chunks(), 3u);  // the first chunk is the reserve
  for (size_t i = kPerChunk; i < slots.size(); ++i) pool.Give(slots[i]);
  EXPECT_EQ(pool.Chunks(), 1u);
  pool.Give(nullptr);
}

TEST(SlotPoolThreads, SlotsGivenBackOnOtherThreads) {
  SlotPool pool;
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  constexpr size_t kBatch = 300;
  // Each thread takes a batch, hands it to the next thread through a mailbox
  // and gives back the batch it receives.
  std::mutex lock;
  std::vector<std::vector<void*>> mailbox(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        std::vector<void*> batch;
        for (size_t i = 0; i < kBatch; ++i) {
          void* s = pool.Take("test", false);
          *static_cast<int*>(s) = t;
          batch.push_back(s);
        }
        std::vector<void*> received;
        {
          std::lock_guard<std::mutex> hold(lock);
          std::swap(received, mailbox[t]);
          auto& next = mailbox[(t + 1) % kThreads];
          next.insert(next.end(), batch.begin(), batch.end());
        }
        for (void* s : received) pool.Give(s);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (auto& box : mailbox)
    for (void* s : box) pool.Give(s);
  EXPECT_EQ(pool.Chunks(), 1u);
}

TEST(GridObjectPool, GridsComeFromThePoolSideBySide) {
  std::vector<GridHeader> grids;
  for (uint32_t i = 0; i < 2048; ++i) grids.emplace_back(new GridHeaderData(0x20000000u + i, nullptr, 0));
  // Made one after the other, they share a few pages (free slots left by
  // earlier tests lie in the pool's chunks too), where grids at the start of
  // their blocks' allocations would take a page each.
  std::vector<uintptr_t> pages;
  for (const GridHeader& g : grids) pages.push_back(Address(g.GetGridHeaderData()) / 4096);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  EXPECT_LE(pages.size(), grids.size() / 8);

  // The nothrow form comes from the pool as well.
  GridHeader quiet(new (std::nothrow) GridHeaderData(0x20000100u, nullptr, 0));
  ASSERT_TRUE(quiet);
}

TEST(GridObjectPool, GridsReleasedByStaticDestructors) {
  // A static holder made before its grid is destroyed after anything static
  // that the grid's making set up; its grid still goes back to the pool.
  EXPECT_EXIT(
      {
        static GridHeader holder;
        holder = GridHeader(new GridHeaderData(0x20000200u, nullptr, 0));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
