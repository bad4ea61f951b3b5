// CountReserves, a thread's stock of counts on a shared cache's blocks:
// the counts on every block stay exactly handles + stock, whatever the
// stock keeps, gives back or loses to a full set, and a block the stock
// holds last is deleted exactly once, when the stock lets it go.  The spare
// counts of a cache with one user: however hits take and give them, a
// block's count is exactly its handles once its entry has left, whichever
// way it leaves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "grid/grid_cache.h"

#include "grid/internal/cache_reserves.h"
#include "grid/testing/counted_block.h"

namespace {

using mapgrid::detail::CountReserves;
using mapgrid::test::CountedBlock;
using mapgrid::test::CountedGrid;

// The count on `block` (its Lock() tells, the Unlock() undoes it).
int32_t CountOf(const Lockable* block) {
  const int32_t n = block->Lock() - 1;
  block->Unlock();
  return n;
}

TEST(CountReserves, CountsStayExact) {
  const int aliveBefore = CountedBlock::alive.load();
  {
    // 64 places for 300 blocks: most sets overflow, entries are displaced.
    CountReserves stock(1);
    std::vector<GridHeader> grids;
    for (uint32_t id = 0; id < 300; ++id) grids.push_back(CountedGrid(id));
    // held[i]: the handles the stock has handed out on grid i.
    std::vector<int32_t> held(grids.size(), 0);
    for (int round = 0; round < 3; ++round)
      for (uint32_t i = 0; i < grids.size(); ++i) {
        const Lockable* block = grids[i].GetGridHeaderData();
        stock.Take(block, i);
        ++held[i];
        if (i % 3 == 0) {
          // A handle given back: kept by the stock, or released by the caller.
          if (!stock.Give(block)) block->Unlock();
          --held[i];
        }
      }
    // Each block: one count of its GridHeader, those handed out, and the
    // stock's own (between 0 and 2 batches).
    for (uint32_t i = 0; i < grids.size(); ++i) {
      const int32_t inStock = CountOf(grids[i].GetGridHeaderData()) - 1 - held[i];
      EXPECT_GE(inStock, 0) << "grid " << i;
      EXPECT_LT(inStock, 2 * CountReserves::kBatch) << "grid " << i;
    }
    stock.DropAll();
    for (uint32_t i = 0; i < grids.size(); ++i) {
      EXPECT_EQ(CountOf(grids[i].GetGridHeaderData()), 1 + held[i]) << "grid " << i;
      for (int32_t n = 0; n < held[i]; ++n) grids[i].GetGridHeaderData()->Unlock();
    }
  }
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
}

TEST(CountReserves, LastHolderDeletesOnce) {
  const int aliveBefore = CountedBlock::alive.load();
  CountReserves stock(64);
  const Lockable* block;
  {
    GridHeader grid = CountedGrid(7);
    block = grid.GetGridHeaderData();
    stock.Take(block, 7);
    EXPECT_TRUE(stock.Give(block));  // the handle's count, back in the stock
  }
  // Only the stock holds the block now.
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore + 1);
  stock.Drop(block);
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
  stock.Drop(block);  // nothing left on it: nothing happens
  EXPECT_FALSE(stock.Give(block));
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
}

// A thread's own check of its stock: entries on grids that the cache no
// longer holds (as the table tells) are put back, the others kept; a full
// round over the places checks every entry once.
TEST(CountReserves, CheckPutsBackWhatLeft) {
  const int aliveBefore = CountedBlock::alive.load();
  CountReserves stock(4);
  std::vector<const Lockable*> blocks;
  for (uint32_t id = 0; id < 6; ++id) {
    GridHeader grid = CountedGrid(id);
    blocks.push_back(grid.GetGridHeaderData());
    stock.Take(blocks.back(), id);
    EXPECT_TRUE(stock.Give(blocks.back()));  // only the stock holds it now
  }
  // Grids 1 and 4 are still cached as these blocks; the others left.
  std::vector<uint32_t> asked;
  const auto cached = [&](uint32_t id, const Lockable* block) {
    asked.push_back(id);
    return (id == 1 || id == 4) && block == blocks[id];
  };
  EXPECT_EQ(stock.Check(3, stock.Places(), cached), 3u);
  EXPECT_EQ(asked.size(), 6u);
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore + 2);
  asked.clear();
  stock.Check(0, stock.Places(), cached);
  EXPECT_EQ(asked.size(), 2u);  // only the kept entries are asked about again
  stock.DropAll();
  EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
}

// Hits of a cache with one user, in the ways a handle can come to a Find:
// the handle of the last hit (its count goes back to that entry's spares),
// the same grid again, copies (counts the spares never gave), a handle
// holding a grid of no entry; then the entries
// leave in each way there is, and every block's count is its handles.
TEST(GridCacheSpares, CountsAreExactOnceEntriesLeave) {
  struct Case {
    const char* name;
    std::function<void(std::unique_ptr<GridCache>&)> empty;
  };
  const Case cases[] = {
      {"deleted one by one",
       [](std::unique_ptr<GridCache>& c) {
         for (uint32_t id = 0; id < 12; ++id) EXPECT_TRUE(c->Delete(id));
       }},
      {"deleted all at once", [](std::unique_ptr<GridCache>& c) { EXPECT_TRUE(c->Delete(0xFFFFFFFF)); }},
      {"evicted", [](std::unique_ptr<GridCache>& c) { c->Resize(c->MaximumSize()); }},
      {"evicted by additions",
       [](std::unique_ptr<GridCache>& c) {
         for (uint32_t id = 100; id < 112; ++id) c->Add(id, GridHeader(), 1000);
       }},
      {"destroyed with the cache", [](std::unique_ptr<GridCache>& c) { c.reset(); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const int aliveBefore = CountedBlock::alive.load();
    auto cache = std::make_unique<GridCache>(12 * 1000);
    std::vector<GridHeader> grids;
    for (uint32_t id = 0; id < 12; ++id) {
      grids.push_back(CountedGrid(id));
      ASSERT_TRUE(cache->Add(id, grids.back(), 100));
    }
    std::vector<GridHeader> handles(4);
    for (int round = 0; round < 100; ++round)
      for (uint32_t id = 0; id < 12; ++id) EXPECT_TRUE(cache->Find(id, handles[id % 4]));
    for (int n = 0; n < 100; ++n) EXPECT_TRUE(cache->Find(5, handles[0]));
    // Each copy's count on grid 5, one the spares never gave, goes to grid
    // 5's spares.
    std::vector<GridHeader> copies;
    for (int n = 0; n < 300; ++n) {
      EXPECT_TRUE(cache->Find(5, handles[0]));
      copies.push_back(handles[0]);
      EXPECT_TRUE(cache->Find(6, copies.back()));
    }
    GridHeader stranger = CountedGrid(50);
    EXPECT_TRUE(cache->Find(7, stranger));
    EXPECT_EQ(CountedBlock::alive.load(), aliveBefore + 12);  // grid 50 went with the Find

    test.empty(cache);
    for (uint32_t id = 0; id < 12; ++id) {
      int32_t held = 1;  // grids[id]
      for (const GridHeader* h : {&handles[0], &handles[1], &handles[2], &handles[3], &stranger})
        held += h->GetGridHeaderData() == grids[id].GetGridHeaderData() ? 1 : 0;
      for (const GridHeader& copy : copies) held += copy.GetGridHeaderData() == grids[id].GetGridHeaderData() ? 1 : 0;
      EXPECT_EQ(CountOf(grids[id].GetGridHeaderData()), held) << "grid " << id;
    }
    grids.clear();
    copies.clear();
    handles.clear();
    stranger = GridHeader();
    EXPECT_EQ(CountedBlock::alive.load(), aliveBefore);
  }
}

}  // namespace
