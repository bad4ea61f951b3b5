// Loading a level's quad tree: on random trees, whole, cut short, with bytes
// after the tree and at the depth limit, a loaded level's node words and
// catalogue are those of the plain recursive reader, whichever call comes
// first; a tree filled in on first use is filled in once when many threads
// ask at the same time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "grid/grid.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/qd_reference.h"
#include "testsupport/test_files.h"

using mapgrid::test::Catalogue;
using mapgrid::test::LevelFile;
using mapgrid::test::NodeWords;
using mapgrid::test::QdBytes;
using mapgrid::test::ReadQuadTreeReference;
using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;
using ::testing::ElementsAreArray;

namespace {

constexpr uint32_t L = GRID_LEVEL_3;

// A random tree in pre-order: nodes at depth 14 are leaves or childless, and
// childless nodes and bits 4-7 turn up now and then.
void AppendRandomTree(std::string& out, std::mt19937& rng, int depth, double leafChance, size_t budget) {
  std::uniform_real_distribution<double> chance(0, 1);
  if (depth == GRID_MAX_DEPTH || out.size() >= budget || chance(rng) < leafChance) {
    out += chance(rng) < 0.05 ? static_cast<char>(0x10 << (rng() % 4)) : '\0';
    return;
  }
  const uint32_t mask = 1 + rng() % 15;
  out += static_cast<char>(mask | (chance(rng) < 0.1 ? (rng() % 16) << 4 : 0));
  for (int q = 0; q < 4; ++q)
    if (mask >> q & 1) AppendRandomTree(out, rng, depth + 1, leafChance, budget);
}

TEST(QuadTreeLoad, AgreesWithThePlainReaderOnRandomTrees) {
  std::mt19937 rng(19);
  enum Shape { kWhole, kTrailing, kCutShort, kDeepChain };
  int whole = 0;
  for (int round = 0; round < 240; ++round) {
    const Shape shape = static_cast<Shape>(round % 4);
    std::string qd;
    if (shape == kDeepChain) {
      // A chain down to depth 13 or 14, with a random subtree at its end.
      const int chain = 12 + round % 2;
      for (int d = 0; d < chain; ++d) qd += static_cast<char>(1 << (rng() % 4));
      AppendRandomTree(qd, rng, chain, 0.3, 400);
    } else {
      AppendRandomTree(qd, rng, 0, round % 8 < 4 ? 0.25 : 0.45, 2000);
    }
    if (shape == kTrailing) qd += QdBytes("0F 00 00 10 03");
    if (shape == kCutShort && qd.size() > 1) qd.resize(1 + rng() % (qd.size() - 1));
    const auto ref = ReadQuadTreeReference(reinterpret_cast<const unsigned char*>(qd.data()), qd.size(), L);
    ASSERT_FALSE(ref.tooDeep);
    whole += shape != kCutShort;

    TempDir dir;
    WriteFile(LevelFile(dir.path(), L, "qd"), qd);
    GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
    GridSystem& level = *manager.Level(L);
    // Either may be the first call that needs the tree.
    if (round % 2 == 0) {
      EXPECT_THAT(Catalogue(level), ElementsAreArray(ref.catalogue)) << "round " << round;
      EXPECT_THAT(NodeWords(level), ElementsAreArray(ref.nodes)) << "round " << round;
    } else {
      EXPECT_THAT(NodeWords(level), ElementsAreArray(ref.nodes)) << "round " << round;
      EXPECT_THAT(Catalogue(level), ElementsAreArray(ref.catalogue)) << "round " << round;
    }
  }
  EXPECT_GT(whole, 100);
}

// A whole tree followed by bytes that are not part of it, near and far past
// its last block: leaves, nodes whose children are leaves, and a lone node.
TEST(QuadTreeLoad, AWholeTreeIsReadAlikeWhateverFollowsIt) {
  const std::string trees[] = {mapgrid::test::QuadTreeWithGrids(17), mapgrid::test::QuadTreeWithGrids(1000)};
  const std::string tails[] = {std::string(70, '\0'), std::string(200, '\0'), std::string(63, '\0') + "\x0F",
                               QdBytes("07 00 00 00 0F 00 00 00 00 07 00 00 00 00")};
  for (const std::string& tree : trees)
    for (const std::string& tail : tails) {
      const std::string qd = tree + tail;
      const auto ref = ReadQuadTreeReference(reinterpret_cast<const unsigned char*>(qd.data()), qd.size(), L);
      TempDir dir;
      WriteFile(LevelFile(dir.path(), L, "qd"), qd);
      GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
      GridSystem& level = *manager.Level(L);
      EXPECT_THAT(Catalogue(level), ElementsAreArray(ref.catalogue)) << tree.size() << " + " << tail.size();
      EXPECT_THAT(NodeWords(level), ElementsAreArray(ref.nodes)) << tree.size() << " + " << tail.size();
    }
}

// Every member that reads the tree fills it in when it comes first.
TEST(QuadTreeLoad, AnyFirstCallFillsInTheTree) {
  const std::string qd = QdBytes("01 0F 00 00 00 00");
  struct Case {
    const char* first;
    std::function<void(GridSystem&, const std::string&)> check;
  } cases[] = {
      {"GetGrid", [](GridSystem& s, const std::string&) { EXPECT_EQ(s.GetGrid(-135000000, 1), L + 4); }},
      {"GetGridRect",
       [](GridSystem& s, const std::string&) {
         TGLongRect r;
         ASSERT_TRUE(s.GetGridRect(L + 4, r));
         EXPECT_EQ(r.A.x, -180000000);
         EXPECT_EQ(r.B.y, 45000000);
       }},
      {"GetGridsInRect",
       [](GridSystem& s, const std::string&) {
         GridVector grids;
         EXPECT_EQ(s.GetGridsInRect(-180000000, -90000000, 180000000, 90000000, grids), 4);
         EXPECT_EQ(grids[3], L + 12);
       }},
      {"GetFathomedGrids",
       [](GridSystem& s, const std::string&) { EXPECT_THAT(Catalogue(s), ElementsAreArray({L, L + 4, L + 8, L + 12})); }},
      {"NodeWord", [](GridSystem& s, const std::string&) { EXPECT_EQ(s.NodeWord(1), 0x0F000002u); }},
      {"HashCreateTable",
       [](GridSystem& s, const std::string& dir) {
         testing::internal::CaptureStdout();
         s.HashCreateTable(LevelFile(dir, L, "hsh").c_str());
         testing::internal::GetCapturedStdout();
         EXPECT_EQ(s.HashGetIndex(L + 8), 2);
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(LevelFile(dir.path(), L, "qd"), qd);
    GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
    GridSystem& level = *manager.Level(L);
    EXPECT_EQ(level.NodeCount(), 6u) << c.first;
    c.check(level, dir.path());
    EXPECT_THAT(NodeWords(level), ElementsAreArray({0x01000001u, 0x0F000002u, 0u, 0u, 0u, 0u})) << c.first;
  }
}

TEST(QuadTreeLoadThreads, ManyFirstCallsAtOnceFillInTheTreeOnce) {
  std::string qd;
  std::mt19937 rng(7);
  AppendRandomTree(qd, rng, 0, 0.2, 20000);
  const auto ref = ReadQuadTreeReference(reinterpret_cast<const unsigned char*>(qd.data()), qd.size(), L);
  ASSERT_GT(ref.catalogue.size(), 1000u);
  TempDir dir;
  WriteFile(LevelFile(dir.path(), L, "qd"), qd);
  for (int round = 0; round < 4; ++round) {
    GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
    const GridSystem& level = *manager.Level(L);
    constexpr int kThreads = 8;
    std::vector<std::vector<uint32_t>> found(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        GridVector grids;
        level.GetGridsInRect(-180000000, -90000000, 180000000, 90000000, grids);
        found[t].assign(grids.Items(), grids.Items() + grids.Count());
      });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_THAT(found[t], ElementsAreArray(ref.catalogue)) << "thread " << t;
  }
}

}  // namespace
