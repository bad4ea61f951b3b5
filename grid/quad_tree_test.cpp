// The quad-tree queries: GetGrid, GetGridRect and GetGridsInRect on the
// example trees, and against brute force on random trees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/test_files.h"

using mapgrid::test::QdBytes;
using mapgrid::test::TempDir;
using mapgrid::test::WriteGridLevel;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::ostream& operator<<(std::ostream& os, const TGLongRect& r) {
  return os << "(" << r.A.x << ", " << r.A.y << ", " << r.B.x << ", " << r.B.y << ")";
}

namespace {

constexpr uint32_t L = GRID_LEVEL_2;
constexpr int32_t W = 180000000;  // half the world's width
constexpr int32_t H = 90000000;   // half its height

// One level of a fresh grid directory, loaded.
struct Level {
  explicit Level(const std::string& qd, uint32_t id = L) {
    catalogue = WriteGridLevel(dir.path(), id, qd);
    manager = std::make_unique<GridManager>(dir.path().c_str(), GRID_WORLD_RECT);
    system = manager->Level(id);
  }
  TempDir dir;
  std::vector<uint32_t> catalogue;
  std::unique_ptr<GridManager> manager;
  GridSystem* system;
};

std::vector<uint32_t> InRect(const GridSystem& level, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  GridVector grids;
  int32_t n = level.GetGridsInRect(x1, y1, x2, y2, grids);
  EXPECT_EQ(n, grids.Count());
  return std::vector<uint32_t>(grids.Items(), grids.Items() + grids.Count());
}

TEST(QuadTree, SingleGridCoversTheWorld) {
  Level one(QdBytes("00"));
  EXPECT_THAT(one.catalogue, ElementsAre(L));
  for (auto [x, y] : {std::pair{0, 0}, {-W, H}, {W - 1, -H + 1}, {12345, -6789}}) EXPECT_EQ(one.system->GetGrid(x, y), L);
  TGLongRect rect;
  ASSERT_TRUE(one.system->GetGridRect(L, rect));
  EXPECT_EQ(rect, TGLongRect(-W, -H, W, H));
  EXPECT_THAT(InRect(*one.system, -5, -5, 5, 5), ElementsAre(L));
  EXPECT_THAT(InRect(*one.system, W - 1, 0, W + 100, 7), ElementsAre(L));
}

TEST(QuadTree, PointsOnEdgesAndMiddleLines) {
  Level four(QdBytes("0F 00 00 00 00"));
  struct Case {
    int32_t x, y;
    uint32_t grid;
  } cases[] = {
      {-90000000, 45000000, L},      // north-west
      {0, 0, L + 3},                 // on both middle lines: south-east
      {-1, 0, L + 1},                // on the horizontal one: south
      {0, 1, L + 2},                 // on the vertical one: east
      {-W, H, L},                    // the north-west corner belongs to the world
      {-W, -H + 1, L + 1},
      {W - 1, -H + 1, L + 3},
      {W, 0, GRID_NONE},             // the east edge does not
      {0, -H, GRID_NONE},            // nor the south edge
      {-W - 1, 0, GRID_NONE},
      {0, H + 1, GRID_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(four.system->GetGrid(c.x, c.y), c.grid) << c.x << ", " << c.y;
}

TEST(QuadTree, GridRectangles) {
  Level tree(QdBytes("01 0F 00 00 00 00"));
  ASSERT_THAT(tree.catalogue, ElementsAre(L, L + 4, L + 8, L + 12));
  struct Case {
    uint32_t id;
    bool found;
    TGLongRect rect;
  } cases[] = {
      {L, true, {-W, 45000000, -90000000, H}},
      {L + 4, true, {-W, 0, -90000000, 45000000}},
      {L + 8, true, {-90000000, 45000000, 0, H}},
      {L + 12, true, {-90000000, 0, 0, 45000000}},
      {0x40000004, true, {-W, 0, -90000000, 45000000}},  // the level nibble is not examined
      {L + 1, false, {}},     // quadrant 1 of the root is absent
      {L + 0x40, false, {}},  // bit 6 lies beyond the depth of the leaf the path reaches
  };
  for (const Case& c : cases) {
    TGLongRect rect(1, 2, 3, 4);
    EXPECT_EQ(tree.system->GetGridRect(c.id, rect), c.found) << std::hex << c.id;
    EXPECT_EQ(rect, c.found ? c.rect : TGLongRect(1, 2, 3, 4)) << std::hex << c.id;
  }
  // A point in the quadrant that the root lacks is in no grid.
  EXPECT_EQ(tree.system->GetGrid(-90000000, -45000000), GRID_NONE);
  EXPECT_EQ(tree.system->GetGrid(-90000000, 45000000), L + 12);

  // A node without children holds no grid either.
  Level childless(QdBytes("0A 10 00"));
  EXPECT_EQ(childless.system->GetGrid(-90000000, -45000000), GRID_NONE);
  TGLongRect rect;
  EXPECT_FALSE(childless.system->GetGridRect(L + 1, rect));
}

TEST(QuadTree, RectangleQueries) {
  Level four(QdBytes("0F 00 00 00 00"));
  const GridSystem& level = *four.system;
  // Overlaps the north-east quadrant, merely touches the other three.
  EXPECT_THAT(InRect(level, 0, 0, 10, 10), ElementsAre(L + 2));
  EXPECT_THAT(InRect(level, 10, 10, 0, 0), ElementsAre(L + 2));
  EXPECT_THAT(InRect(level, 10, 0, 0, 10), ElementsAre(L + 2));
  EXPECT_THAT(InRect(level, -1, -1, 1, 1), ElementsAre(L, L + 1, L + 2, L + 3));
  EXPECT_THAT(InRect(level, -W, -H, W, H), ElementsAreArray(four.catalogue));
  EXPECT_THAT(InRect(level, -2 * W, -2 * H, 2 * W, 2 * H), ElementsAreArray(four.catalogue));
  // Touching the world from outside meets nothing; so does a line along the
  // middle, while a line through the eastern grids meets them.
  EXPECT_THAT(InRect(level, W, -H, W + 10, H), ElementsAre());
  EXPECT_THAT(InRect(level, 0, -H, 0, H), ElementsAre());
  EXPECT_THAT(InRect(level, 5, -H, 5, H), ElementsAre(L + 2, L + 3));

  GridVector grids;
  EXPECT_EQ(level.GetGridsInRect(TGLongRect(-10, 10, -20, 20), grids), 1);
  EXPECT_EQ(grids[0], L);

  // A vector that shows a level's list is emptied, not written into.
  Level other(QdBytes("01 0F 00 00 00 00"));
  GridVector view;
  other.system->GetFathomedGrids(view);
  EXPECT_EQ(level.GetGridsInRect(1, 1, 2, 2, view), 1);
  EXPECT_TRUE(view.Owns());
  GridVector list;
  other.system->GetFathomedGrids(list);
  EXPECT_EQ(list[0], L);
  EXPECT_EQ(list[1], L + 4);
}

TEST(QuadTree, LevelWithoutTreeFindsNothing) {
  TempDir dir;
  GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
  const GridSystem& level = *manager.Level(L);
  EXPECT_EQ(level.GetGrid(0, 0), GRID_NONE);
  TGLongRect rect;
  EXPECT_FALSE(level.GetGridRect(L, rect));
  GridVector grids;
  grids.Add(7);
  EXPECT_EQ(level.GetGridsInRect(-W, -H, W, H, grids), 0);
  EXPECT_EQ(grids.Count(), 0);
}

// --- Random trees against brute force ---------------------------------------

// Appends a random subtree at `depth`.  Leaves are more likely the deeper the
// node; some nodes lack quadrants, some hold no grid, and bits 4-7 vary.
void GrowRandomTree(std::string& out, int depth, std::mt19937& rng, int& budget, int& deepest) {
  if (depth > deepest) deepest = depth;
  std::uniform_int_distribution<int> percent(0, 99);
  if (depth == GRID_MAX_DEPTH || budget <= 0 || percent(rng) < 15 + 2 * depth) {
    out += '\0';
    return;
  }
  const int high = percent(rng) < 20 ? (percent(rng) % 16) << 4 : 0;
  if (percent(rng) < 5) {
    out += static_cast<char>(0x10 | high);  // a node without children
    return;
  }
  const int mask = percent(rng) < 60 ? 0x0F : 1 + percent(rng) % 15;
  out += static_cast<char>(mask | high);
  budget -= __builtin_popcount(mask);
  for (int q = 0; q < 4; ++q)
    if (mask & (1 << q)) GrowRandomTree(out, depth + 1, rng, budget, deepest);
}

bool HoldsPoint(const TGLongRect& r, int32_t x, int32_t y) {
  return r.A.x <= x && x < r.B.x && r.A.y < y && y <= r.B.y;
}

bool Overlap(const TGLongRect& query, const TGLongRect& r) {
  return query.A.x < r.B.x && r.A.x < query.B.x && r.A.y < query.B.y && query.A.y < r.B.y;
}

TEST(QuadTreeProperty, QueriesAgreeWithBruteForceOnRandomTrees) {
  std::mt19937 rng(20240517);
  int deepestSeen = 0;
  for (int tree = 0; tree < 24; ++tree) {
    std::string qd;
    int budget = 1500;
    int deepest = 0;
    GrowRandomTree(qd, 0, rng, budget, deepest);
    deepestSeen = std::max(deepestSeen, deepest);
    const uint32_t id = GRID_LEVEL_IDS[tree % 4];
    Level level(qd, id);
    const GridSystem& system = *level.system;
    SCOPED_TRACE("tree " + std::to_string(tree) + ", " + std::to_string(level.catalogue.size()) + " grids");

    std::vector<TGLongRect> rects;
    for (size_t i = 0; i < level.catalogue.size(); ++i) {
      ASSERT_EQ(system.HashGetIndex(level.catalogue[i]), static_cast<int32_t>(i));
      TGLongRect r;
      ASSERT_TRUE(system.GetGridRect(level.catalogue[i], r)) << std::hex << level.catalogue[i];
      rects.push_back(r);
    }

    // Coordinates: anywhere (also outside the world), or on a grid's edges.
    auto coordinate = [&](bool x) {
      std::uniform_int_distribution<int32_t> any(x ? -W - 1000 : -H - 1000, x ? W + 1000 : H + 1000);
      if (rects.empty() || rng() % 2) return any(rng);
      const TGLongRect& r = rects[rng() % rects.size()];
      return x ? (rng() % 2 ? r.A.x : r.B.x) : (rng() % 2 ? r.A.y : r.B.y);
    };

    for (int p = 0; p < 1000; ++p) {
      const int32_t x = coordinate(true), y = coordinate(false);
      uint32_t expected = GRID_NONE;
      for (size_t i = 0; i < rects.size(); ++i)
        if (HoldsPoint(rects[i], x, y)) expected = level.catalogue[i];
      ASSERT_EQ(system.GetGrid(x, y), expected) << x << ", " << y;
    }

    for (int q = 0; q < 300; ++q) {
      const TGLongRect query(coordinate(true), coordinate(false), coordinate(true), coordinate(false));
      std::vector<uint32_t> expected;
      for (size_t i = 0; i < rects.size(); ++i)
        if (Overlap(query.Normalized(), rects[i])) expected.push_back(level.catalogue[i]);
      GridVector found;
      system.GetGridsInRect(query, found);
      ASSERT_THAT(std::vector<uint32_t>(found.Items(), found.Items() + found.Count()), ElementsAreArray(expected))
          << query;
    }
  }
  EXPECT_EQ(deepestSeen, GRID_MAX_DEPTH) << "the trees should reach the deepest level";
}

}  // namespace
