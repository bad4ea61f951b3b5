// GridCache used by one thread: sizes, bucket counts, recency order,
// eviction, and when the blocks it held are let go; the bucket arithmetic.
#include "grid/grid_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "baseutil/memory.h"
#include "grid/internal/cache_table.h"
#include "grid/testing/counted_block.h"

namespace {

using mapgrid::test::CountedBlock;
using mapgrid::test::CountedGrid;
using Ids = std::vector<uint32_t>;

GridHeader Block(uint32_t id) { return GridHeader(new GridHeaderData(id, nullptr, 0)); }

TEST(GridCache, LowWaterMarkAndBuckets) {
  struct {
    uint32_t maximum, lowWater, buckets;
  } cases[] = {
      {10240000, 7168000, 251}, {1000, 700, 1}, {90, 62, 1},   {40959, 28671, 1},
      {40960, 28672, 3},        {81920, 57344, 3}, {122880, 86016, 5}, {0, 0, 1},
  };
  for (auto c : cases) {
    GridCache cache(c.maximum);
    EXPECT_EQ(cache.LowWaterMark(), c.lowWater) << c.maximum;
    EXPECT_EQ(cache.BucketCount(), c.buckets) << c.maximum;
  }
}

TEST(GridCache, AddEvictsOldestDownToLowWater) {
  GridCache cache(1000);
  EXPECT_TRUE(cache.Add(1, Block(1), 400));
  EXPECT_TRUE(cache.Add(2, Block(2), 400));
  EXPECT_TRUE(cache.Add(3, Block(3), 400));  // 1200 >= 1000: 1 and 2 go (800, then 400 <= 700)
  EXPECT_EQ(cache.IdsNewestFirst(), Ids{3});
  EXPECT_EQ(cache.CurrentSize(), 400u);

  GridCache touched(1000);
  GridHeader h;
  touched.Add(1, Block(1), 400);
  touched.Add(2, Block(2), 400);
  EXPECT_TRUE(touched.Find(1, h));  // 1 becomes newer than 2
  EXPECT_EQ(touched.IdsNewestFirst(), (Ids{1, 2}));
  touched.Add(3, Block(3), 400);
  EXPECT_EQ(touched.IdsNewestFirst(), Ids{3});
  EXPECT_TRUE(h);  // the evicted block lives on in the caller's handle
  EXPECT_EQ(h->Code(), 1u);
}

TEST(GridCache, AddOfAPresentIdChangesNothing) {
  GridCache cache(1000);
  cache.Add(1, Block(1), 100);
  cache.Add(2, Block(2), 100);
  EXPECT_FALSE(cache.Add(1, Block(1), 300));
  EXPECT_EQ(cache.CurrentSize(), 200u);
  EXPECT_EQ(cache.IdsNewestFirst(), (Ids{2, 1}));
}

TEST(GridCache, NewEntryIsNeverEvictedByItsOwnAdd) {
  GridCache empty(1000);
  EXPECT_TRUE(empty.Add(9, Block(9), 5000));
  EXPECT_EQ(empty.IdsNewestFirst(), Ids{9});
  EXPECT_EQ(empty.CurrentSize(), 5000u);

  GridCache cache(1000);
  cache.Add(4, Block(4), 100);
  EXPECT_TRUE(cache.Add(9, Block(9), 5000));
  EXPECT_EQ(cache.IdsNewestFirst(), Ids{9});
  EXPECT_EQ(cache.CurrentSize(), 5000u);
  EXPECT_TRUE(cache.Add(10, Block(10), 10));  // 5010: 9 is now the oldest and goes
  EXPECT_EQ(cache.IdsNewestFirst(), Ids{10});
}

TEST(GridCache, ResizeMakesRoom) {
  GridCache cache(1000);
  cache.Add(1, Block(1), 300);
  cache.Add(2, Block(2), 300);
  cache.Resize(0);  // 600 < 1000: nothing
  EXPECT_EQ(cache.IdsNewestFirst(), (Ids{2, 1}));
  cache.Resize(450);  // 1050: evict 1 (750), then 2 (450 <= 700)
  EXPECT_EQ(cache.IdsNewestFirst(), Ids{});
  EXPECT_EQ(cache.CurrentSize(), 0u);

  cache.Add(1, Block(1), 500);
  cache.Add(2, Block(2), 400);  // 900 < 1000
  cache.Resize(100);            // 1000: evict 1, leaving 400 + 100 <= 700
  EXPECT_EQ(cache.IdsNewestFirst(), Ids{2});

  GridCache full(1000);
  full.Add(1, Block(1), 1000);
  full.Resize(0);  // at the maximum: down to the low-water mark, the newest included
  EXPECT_EQ(full.IdsNewestFirst(), Ids{});
}

TEST(GridCache, FindAndDelete) {
  GridCache cache(100000);
  for (uint32_t id : {7u, 3u, 5u}) cache.Add(id, Block(id), 10);
  GridHeader h;
  EXPECT_TRUE(cache.Find(5, h));  // the newest: order unchanged
  EXPECT_EQ(cache.IdsNewestFirst(), (Ids{5, 3, 7}));
  EXPECT_TRUE(cache.Find(7, h));  // the oldest becomes the newest
  EXPECT_EQ(cache.IdsNewestFirst(), (Ids{7, 5, 3}));
  EXPECT_EQ(h->Code(), 7u);
  EXPECT_FALSE(cache.Find(4, h));
  EXPECT_EQ(h->Code(), 7u);  // a miss leaves the handle alone

  EXPECT_TRUE(cache.Delete(5));
  EXPECT_FALSE(cache.Delete(5));
  EXPECT_EQ(cache.IdsNewestFirst(), (Ids{7, 3}));
  EXPECT_TRUE(cache.Delete(7));  // the newest
  EXPECT_TRUE(cache.Delete(3));  // the last
  EXPECT_EQ(cache.CurrentSize(), 0u);
  EXPECT_TRUE(cache.Delete(0xFFFFFFFF));  // on an empty cache too

  for (uint32_t id : {1u, 2u}) cache.Add(id, Block(id), 10);
  EXPECT_TRUE(cache.Delete(0xFFFFFFFF));
  EXPECT_EQ(cache.IdsNewestFirst(), Ids{});
  EXPECT_FALSE(cache.Find(1, h));
  EXPECT_TRUE(cache.Add(1, Block(1), 10));
}

// Keys that share a bucket: the chain stays ordered, so lookups, removals
// and insertions in any order find what they should.
TEST(GridCache, CollidingKeys) {
  GridCache cache(122880);  // 5 buckets
  const Ids keys = {20, 5, 15, 0, 10, 25, 0x80000005, 0xFFFFFFFA};
  for (uint32_t k : keys) EXPECT_TRUE(cache.Add(k, Block(k), 1));
  GridHeader h;
  for (uint32_t k : keys) {
    EXPECT_TRUE(cache.Find(k, h)) << k;
    EXPECT_EQ(h->Code(), k);
  }
  EXPECT_FALSE(cache.Find(30, h));
  EXPECT_TRUE(cache.Delete(15));
  EXPECT_FALSE(cache.Find(15, h));
  EXPECT_TRUE(cache.Find(20, h));
  EXPECT_FALSE(cache.Add(25, Block(25), 1));
}

// With one thread, a block the cache lets go of (eviction, removal, a
// refused Add, the cache's end) is released before the call returns, and a
// block still held by a caller lives on.
TEST(GridCache, BlocksAreReleasedWhenTheyLeave) {
  const int before = CountedBlock::alive.load();
  {
    GridCache cache(1000);
    cache.Add(1, CountedGrid(1), 400);
    cache.Add(2, CountedGrid(2), 400);
    GridHeader kept;
    EXPECT_TRUE(cache.Find(2, kept));
    EXPECT_EQ(CountedBlock::alive.load() - before, 2);
    cache.Add(3, CountedGrid(3), 400);  // evicts 1 and 2; 2 lives on in `kept`
    EXPECT_EQ(CountedBlock::alive.load() - before, 2);
    kept = GridHeader();
    EXPECT_EQ(CountedBlock::alive.load() - before, 1);

    EXPECT_FALSE(cache.Add(3, CountedGrid(3), 1));  // refused: the caller's block goes with its handle
    EXPECT_EQ(CountedBlock::alive.load() - before, 1);
    cache.Add(4, CountedGrid(4), 10);
    EXPECT_TRUE(cache.Delete(3));
    EXPECT_EQ(CountedBlock::alive.load() - before, 1);
    cache.Resize(1000);  // evicts everything
    EXPECT_EQ(CountedBlock::alive.load() - before, 0);
    cache.Add(5, CountedGrid(5), 10);
    cache.Add(6, CountedGrid(6), 10);
    EXPECT_TRUE(cache.Delete(0xFFFFFFFF));
    EXPECT_EQ(CountedBlock::alive.load() - before, 0);
    cache.Add(7, CountedGrid(7), 10);
  }
  EXPECT_EQ(CountedBlock::alive.load() - before, 0);  // the destructor releases the rest
}

// The bucket of a key: the remainder by multiplication, in both forms, for
// the extremes of keys and counts.
TEST(GridCacheTable, BucketArithmeticIsTheRemainder) {
  using mapgrid::detail::FastMod;
  using mapgrid::detail::FastModMagic;
  using mapgrid::detail::FastModPortable;
  std::mt19937 random(5);
  std::vector<uint32_t> counts = {1, 2, 3, 5, 251, 1639, 40961, 104857, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
  std::vector<uint32_t> keys = {0, 1, 2, 250, 251, 252, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  for (int i = 0; i < 20; ++i) counts.push_back(random() | 1);
  for (int i = 0; i < 2000; ++i) keys.push_back(static_cast<uint32_t>(random()));
  for (uint32_t count : counts) {
    const uint64_t magic = FastModMagic(count);
    for (uint32_t key : keys) {
      ASSERT_EQ(FastModPortable(magic, key, count), key % count) << key << " mod " << count;
      ASSERT_EQ(FastMod(magic, key, count), key % count) << key << " mod " << count;
    }
  }
}

// The short chain's key compare, in both forms: each of 4 keys equal or
// not, the extremes and repeats included.
TEST(GridCacheTable, FourKeysComparedAtOnce) {
  using mapgrid::detail::EqualKeys4;
  using mapgrid::detail::EqualKeys4Portable;
  const uint32_t values[] = {0, 1, 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  for (uint32_t pattern = 0; pattern < 16; ++pattern)
    for (uint32_t key : values)
      for (uint32_t other : values) {
        if (other == key) continue;
        uint32_t keys[4];
        for (uint32_t i = 0; i < 4; ++i) keys[i] = pattern >> i & 1 ? key : other;
        ASSERT_EQ(EqualKeys4Portable(keys, key), pattern) << key << " among " << other;
        ASSERT_EQ(EqualKeys4(keys, key), pattern) << key << " among " << other;
      }
}

}  // namespace
