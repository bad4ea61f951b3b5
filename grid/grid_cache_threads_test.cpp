// GridCache used by several threads at once: every hit hands out the right
// block, alive, while other threads add, evict and remove; the sizes add up
// afterwards; every block is let go in the end; threads beyond the reader
// slots are served too.  (Run under ThreadSanitizer by the tsan preset.)
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "grid/grid_cache.h"
#include "grid/short_lock.h"
#include "grid/testing/counted_block.h"

namespace {

using mapgrid::test::CountedBlock;
using mapgrid::test::CountedGrid;

// The bytes charged for grid `id` in these tests.
uint32_t SizeOf(uint32_t id) { return 50 + id % 100; }

// The current size is the sum of the entries' sizes.
std::string SizesAddUp(const GridCache& cache) {
  uint64_t sum = 0;
  for (uint32_t id : cache.IdsNewestFirst()) sum += SizeOf(id);
  return sum == cache.CurrentSize() ? ""
                                    : "size " + std::to_string(cache.CurrentSize()) + ", entries " + std::to_string(sum);
}

// Runs `body(t)` on `threads` threads started together.
template <typename Body>
void OnThreads(unsigned threads, Body body) {
  std::vector<std::thread> running;
  for (unsigned t = 0; t < threads; ++t) running.emplace_back(body, t);
  for (auto& th : running) th.join();
}

TEST(GridCacheThreads, EveryOperationOnEveryThread) {
  const int aliveBefore = CountedBlock::alive.load();
  std::atomic<int> wrong{0};
  {
    GridCache cache(64 * 100);  // about 64 entries, far fewer than the IDs used
    OnThreads(8, [&](unsigned t) {
      std::mt19937 random(t);
      std::vector<GridHeader> kept(3);
      for (int n = 0; n < 20000; ++n) {
        const uint32_t id = random() % 200;
        const unsigned op = random() % 100;
        if (op < 60) {
          GridHeader h;
          if (cache.Find(id, h) && (!h || h->Code() != id)) ++wrong;
          if (h && op % 7 == 0) kept[op % kept.size()] = h;  // some outlive their eviction
        } else if (op < 90) {
          cache.Add(id, CountedGrid(id), SizeOf(id));
        } else if (op < 96) {
          cache.Resize(SizeOf(id));
        } else if (op < 99) {
          cache.Delete(id);
        } else if (n % 50 == 0) {
          cache.Delete(0xFFFFFFFF);
        }
      }
      for (const GridHeader& h : kept)
        if (h && h->Code() >= 200) ++wrong;
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(SizesAddUp(cache), "");
    EXPECT_LE(cache.CurrentSize(), cache.MaximumSize() + 150u);
  }
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
}

// Readers hit a hot set without pause while a writer fills the cache with
// cold grids (each filling ends in an eviction burst) and empties it.
TEST(GridCacheThreads, HitsDuringEvictionBursts) {
  const int aliveBefore = CountedBlock::alive.load();
  std::atomic<int> wrong{0};
  std::atomic<long> hits{0};
  {
    GridCache cache(500 * 100);
    std::atomic<bool> done{false};
    auto addHot = [&] {
      for (uint32_t id = 0; id < 16; ++id) cache.Add(id, CountedGrid(id), SizeOf(id));
    };
    addHot();
    OnThreads(7, [&](unsigned t) {
      if (t == 0) {
        for (int round = 0; round < 40; ++round) {
          for (uint32_t id = 1000; id < 2000; ++id) cache.Add(id + 1000 * round, CountedGrid(id), SizeOf(id));
          if (round % 10 == 9) cache.Delete(0xFFFFFFFF);
          addHot();
        }
        done = true;
        return;
      }
      std::mt19937 random(t);
      GridHeader h;
      while (!done.load()) {
        const uint32_t id = random() % 16;
        if (!cache.Find(id, h)) continue;
        if (!h || h->Code() != id) ++wrong;
        ++hits;
      }
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(hits.load(), 0);
    EXPECT_EQ(SizesAddUp(cache), "");
  }
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
}

// Once shared, a cache still lets go of everything it took out: at once
// when an operation evicts or empties it and no Find is running.
TEST(GridCacheThreads, SharedCacheReleasesWhatLeft) {
  const int aliveBefore = CountedBlock::alive.load();
  GridCache cache(1000);
  cache.Add(1, CountedGrid(1), 100);
  std::thread([&] {
    GridHeader h;
    EXPECT_TRUE(cache.Find(1, h));  // a second thread: the cache is shared from now on
  }).join();
  for (uint32_t id = 2; id <= 5; ++id) cache.Add(id, CountedGrid(id), 100);
  cache.Delete(2);
  cache.Resize(800);  // 400 + 800: evicts 1, 3, 4 and 5 (700 is the low-water mark)
  EXPECT_EQ(cache.CurrentSize(), 0u);
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
  for (uint32_t id = 6; id <= 8; ++id) cache.Add(id, CountedGrid(id), 100);
  cache.Delete(6);
  EXPECT_TRUE(cache.Delete(0xFFFFFFFF));
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
}

// A thread that hit grids keeps a stock of counts on them; while it waits
// outside the cache, an eviction burst on another thread still lets the
// blocks go at once.
TEST(GridCacheThreads, IdleThreadsStockIsLetGo) {
  const int aliveBefore = CountedBlock::alive.load();
  GridCache cache(100000);
  for (uint32_t id = 0; id < 20; ++id) cache.Add(id, CountedGrid(id), 100);
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;  // 1: the reader has hit every grid; 2: it may end
  std::thread reader([&] {
    GridHeader h;
    for (int round = 0; round < 3; ++round)
      for (uint32_t id = 0; id < 20; ++id) EXPECT_TRUE(cache.Find(id, h));
    h = GridHeader();
    std::unique_lock<std::mutex> hold(m);
    stage = 1;
    cv.notify_all();
    cv.wait(hold, [&] { return stage == 2; });
  });
  {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return stage == 1; });
  }
  EXPECT_TRUE(cache.Delete(3));  // released with the next burst
  cache.Resize(100000);           // evicts everything
  EXPECT_EQ(cache.CurrentSize(), 0u);
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
  {
    std::lock_guard<std::mutex> hold(m);
    stage = 2;
  }
  cv.notify_all();
  reader.join();
}

// A thread busy hitting grids while another empties the cache: whatever its
// stock held on the removed grids is let go, by the emptying thread or by
// the hitting thread's own later Finds.
TEST(GridCacheThreads, BusyThreadsStockIsLetGo) {
  const int aliveBefore = CountedBlock::alive.load();
  GridCache cache(100000);
  for (uint32_t id = 0; id < 20; ++id) cache.Add(id, CountedGrid(id), 100);
  std::atomic<long> hits{0};
  std::atomic<int> stage{0};  // 1: emptied and grid 100 added; 2: the reader is done
  std::thread reader([&] {
    GridHeader h;
    for (uint32_t n = 0; stage.load() == 0; ++n)
      if (cache.Find(n % 20, h)) ++hits;
    for (int n = 0; n < 1000; ++n) EXPECT_TRUE(cache.Find(100, h));
    EXPECT_EQ(h->Code(), 100u);
    stage = 2;
  });
  while (hits.load() < 1000) std::this_thread::yield();
  EXPECT_TRUE(cache.Delete(0xFFFFFFFF));
  cache.Add(100, CountedGrid(100), 100);
  stage = 1;
  reader.join();
  // Anything a Find still saw when it left goes with this call.
  cache.Add(101, CountedGrid(101), 100);
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore + 2);
}

// A cache's one user hits grids on spare counts while a second thread
// makes its first call, which makes the cache shared: the spares go back
// with the user's hits still running, every hit hands out its grid, and
// once the cache is emptied every block is let go.  Each kind of first call.
TEST(GridCacheThreads, OneUsersSparesGoBackWhenShared) {
  struct Case {
    const char* name;
    void (*first)(GridCache&);
  };
  const Case cases[] = {
      {"Find", [](GridCache& c) {
         GridHeader h;
         EXPECT_TRUE(c.Find(3, h));
       }},
      {"Add", [](GridCache& c) { EXPECT_TRUE(c.Add(500, CountedGrid(500), SizeOf(500))); }},
      {"Delete", [](GridCache& c) { EXPECT_TRUE(c.Delete(4)); }},
      {"Resize", [](GridCache& c) { c.Resize(100000); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const int aliveBefore = CountedBlock::alive.load();
    for (int round = 0; round < 10; ++round) {
      GridCache cache(100000);
      std::atomic<long> hits{0};
      std::atomic<bool> joined{false};
      std::atomic<int> wrong{0};
      std::thread user([&] {
        for (uint32_t id = 0; id < 20; ++id) cache.Add(id, CountedGrid(id), SizeOf(id));
        GridHeader h;
        // Hits before, across and after the second thread's first call.
        long after = 0;
        for (uint32_t n = 0; after < 2000; ++n) {
          const uint32_t id = n % 20;
          if (cache.Find(id, h) && h->Code() != id) ++wrong;
          ++hits;
          if (joined.load()) ++after;
        }
      });
      while (hits.load() < 500) std::this_thread::yield();
      std::thread second([&] {
        test.first(cache);
        joined = true;
        GridHeader h;
        for (int n = 0; n < 2000; ++n)
          if (cache.Find(static_cast<uint32_t>(n % 20), h) && h->Code() != static_cast<uint32_t>(n % 20)) ++wrong;
      });
      user.join();
      second.join();
      EXPECT_EQ(wrong.load(), 0);
      EXPECT_EQ(SizesAddUp(cache), "");
      EXPECT_TRUE(cache.Delete(0xFFFFFFFF));
      EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
    }
  }
}

// More threads at once than there are reader slots: those without one are
// served under the lock, with the same results.
TEST(GridCacheThreads, MoreThreadsThanReaderSlots) {
  const int aliveBefore = CountedBlock::alive.load();
  std::atomic<int> wrong{0};
  {
    GridCache cache(100000);
    for (uint32_t id = 0; id < 100; ++id) cache.Add(id, CountedGrid(id), SizeOf(id));
    std::mutex m;
    std::condition_variable cv;
    unsigned arrived = 0;
    const unsigned threads = 150;
    OnThreads(threads, [&](unsigned t) {
      GridHeader h;
      if (!cache.Find(t % 100, h) || h->Code() != t % 100) ++wrong;  // every thread now holds a slot, or has none
      {
        std::unique_lock<std::mutex> hold(m);
        if (++arrived == threads) cv.notify_all();
        cv.wait(hold, [&] { return arrived == threads; });
      }
      for (uint32_t n = 0; n < 200; ++n) {
        const uint32_t id = (t + n) % 120;
        if (cache.Find(id, h) ? h->Code() != id : id < 100) ++wrong;
      }
      cache.Add(1000 + t, CountedGrid(1000 + t), 1);
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(cache.IdsNewestFirst().size(), 100u + threads);
  }
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
}

TEST(GridCacheThreads, ShortLockExcludes) {
  mapgrid::detail::ShortLock lock;
  long counter = 0;
  OnThreads(8, [&](unsigned) {
    for (int n = 0; n < 20000; ++n) {
      mapgrid::detail::ShortLockHold hold(lock);
      ++counter;
    }
  });
  EXPECT_EQ(counter, 8 * 20000);
}

}  // namespace
