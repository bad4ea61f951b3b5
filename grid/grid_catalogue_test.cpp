// Loading a level: the catalogue list and node words from .qd files, the
// hash table from .hsh files, HashCreateTable, and the manager's levels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "grid/catalogue_check.h"
#include "grid/grid.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/test_files.h"

using mapgrid::test::Catalogue;
using mapgrid::test::LevelFile;
using mapgrid::test::NodeWords;
using mapgrid::test::Literal;
using mapgrid::test::QdBytes;
using mapgrid::test::ReadFile;
using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;
using mapgrid::test::WriteGridLevel;
using ::testing::ElementsAreArray;

namespace {

constexpr uint32_t L = GRID_LEVEL_2;

std::string Slot(uint32_t key, int32_t index) {
  std::string s;
  for (uint32_t v : {key, static_cast<uint32_t>(index)})
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

TEST(GridIdentifier, LevelAndNumber) {
  EXPECT_EQ(GetGridLevel(0x4000001F), 4);
  EXPECT_EQ(GetGridNumber(0x4000001F), 0x1Fu);
  EXPECT_EQ(GetGridLevel(0xF0000000), 15);
  EXPECT_EQ(GetGridNumber(0xFFFFFFFF), 0x0FFFFFFFu);
}

TEST(GridSystem, ReadsTreeIntoNodeWordsAndCatalogue) {
  struct Case {
    const char* qd;
    std::vector<uint32_t> catalogue;
    std::vector<uint32_t> words;
  } cases[] = {
      {"00", {L}, {0}},
      {"0F 00 00 00 00", {L, L + 1, L + 2, L + 3}, {0x0F000001, 0, 0, 0, 0}},
      {"01 0F 00 00 00 00", {L, L + 4, L + 8, L + 12}, {0x01000001, 0x0F000002, 0, 0, 0, 0}},
      // Bits 4-7 ride along in the word; absent quadrants take no index.
      {"A6 00 00", {L + 1, L + 2}, {0xA6000001, 0, 0}},
      // A non-zero byte without children is a node that holds no grid (its
      // first-child index is the next free one, though it has no child).
      {"0A 10 00", {L + 3}, {0x0A000001, 0x10000003, 0}},
      // Indexes are handed out per parent, so they run ahead of the file
      // position: the grandchildren of the root sit after its four children.
      {"09 03 00 00 05 00 00", {L, L + 4, L + 3, L + 3 + 8}, {0x09000001, 0x03000003, 0x05000005, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(LevelFile(dir.path(), L, "qd"), QdBytes(c.qd));
    GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
    GridSystem& level = *manager.Level(L);
    EXPECT_THAT(Catalogue(level), ElementsAreArray(c.catalogue)) << c.qd;
    EXPECT_THAT(NodeWords(level), ElementsAreArray(c.words)) << c.qd;
    EXPECT_EQ(manager.Level(GRID_LEVEL_1)->NodeCount(), 0u) << "other levels have no files";
  }
}

TEST(GridSystem, DeepestTreeCarriesTheFullPath) {
  TempDir dir;
  // Quadrant 3 at every depth from 1 to 14.
  std::string qd(14, '\x08');
  qd += '\0';
  WriteFile(LevelFile(dir.path(), GRID_LEVEL_4, "qd"), qd);
  GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
  EXPECT_THAT(Catalogue(*manager.Level(GRID_LEVEL_4)), ElementsAreArray({0x4FFFFFFFu}));
}

TEST(GridSystemDeathTest, TreeDeeperThan14EndsWithAFailureStatus) {
  TempDir dir;
  std::string qd(15, '\x01');
  qd += '\0';
  WriteFile(LevelFile(dir.path(), L, "qd"), qd);
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the message goes to standard output
        GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
      },
      ::testing::ExitedWithCode(255), "^" + Literal("Too many depths!\n") + "$");
}

TEST(GridSystem, DamagedTreeFilesStayInsideTheNodeArray) {
  struct Case {
    const char* qd;
    std::vector<uint32_t> catalogue;
    std::vector<uint32_t> words;
    int32_t inWorld;  // grids a query of the whole world meets
  } cases[] = {
      // Ends before its tree: the children never read are 0 and not grids.
      {"0F 00", {L}, {0x0F000001, 0}, 4},
      // Declares children beyond its end: the grandchild of the root would
      // need index 5 of a five-word array, so the reading stops there.
      {"0F 0F 0F 0F 0F", {}, {0x0F000001, 0x0F000005, 0, 0, 0}, 7},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(LevelFile(dir.path(), L, "qd"), QdBytes(c.qd));
    GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
    GridSystem& level = *manager.Level(L);
    EXPECT_THAT(Catalogue(level), ElementsAreArray(c.catalogue)) << c.qd;
    EXPECT_THAT(NodeWords(level), ElementsAreArray(c.words)) << c.qd;
    // Queries that run into the missing children read them as leaves.
    GridVector all;
    EXPECT_EQ(level.GetGridsInRect(-180000000, -90000000, 180000000, 90000000, all), c.inWorld) << c.qd;
    EXPECT_NE(level.GetGrid(90000000, -45000000), GRID_NONE) << c.qd;
  }
}

// A complete tree of depth `depth` whose bottom nodes are childless nodes
// (no grid), except every `gridEvery`-th, which is a grid.
void AppendCompleteTree(std::string& out, int depth, uint32_t gridEvery, uint32_t& bottom) {
  if (depth == 0) {
    out += (bottom++ % gridEvery == 0) ? '\0' : '\x10';
    return;
  }
  out += '\x0F';
  for (int q = 0; q < 4; ++q) AppendCompleteTree(out, depth - 1, gridEvery, bottom);
}

TEST(GridSystem, TreeOfMoreThan16777216NodesIsReadUpToTheLimit) {
  TempDir dir;
  // Depth 12: 5.6 million internal nodes and 16.8 million bottom nodes.
  std::string qd;
  uint32_t bottom = 0;
  AppendCompleteTree(qd, 12, 4099, bottom);
  ASSERT_GT(qd.size(), 1u << 24);
  const int32_t allGrids = static_cast<int32_t>((bottom + 4098) / 4099);
  WriteFile(LevelFile(dir.path(), L, "qd"), qd);
  GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
  GridSystem& level = *manager.Level(L);
  EXPECT_EQ(level.NodeCount(), 1u << 24);
  GridVector list;
  const int32_t read = level.GetFathomedGrids(list);
  EXPECT_GT(read, 0);
  EXPECT_LT(read, allGrids);
  // What was read is a tree: every grid listed has its rectangle.
  TGLongRect rect;
  for (int i = 0; i < read; ++i) ASSERT_TRUE(level.GetGridRect(list[i], rect)) << i;
}

TEST(GridSystem, MissingFilesLeaveTheirPartEmpty) {
  TempDir dir;
  GridManager none((dir.path() + "/absent").c_str(), GRID_WORLD_RECT);
  GridVector grids;
  EXPECT_EQ(none.Level(L)->GetFathomedGrids(grids), 0);
  EXPECT_EQ(none.HashGetIndex(L), -1);

  // A tree without a hash file: the catalogue loads, lookups find nothing.
  WriteFile(LevelFile(dir.path(), L, "qd"), QdBytes("0F 00 00 00 00"));
  {
    GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
    EXPECT_EQ(Catalogue(*manager.Level(L)).size(), 4u);
    EXPECT_EQ(manager.HashGetIndex(L + 1), -1);
  }
  // A hash file without a tree still answers.
  WriteGridLevel(dir.path(), L, QdBytes("0F 00 00 00 00"));
  ASSERT_EQ(::unlink(LevelFile(dir.path(), L, "qd").c_str()), 0);
  GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
  EXPECT_TRUE(Catalogue(*manager.Level(L)).empty());
  EXPECT_EQ(manager.HashGetIndex(L + 2), 2);
}

TEST(GridSystem, HashCreateTableWrites2NPlus1SlotsAndReports) {
  TempDir dir;
  // Keys 0, 8 and 1 in 7 slots: 8 takes slot 1, so 1 collides once.
  WriteFile(LevelFile(dir.path(), L, "qd"), QdBytes("03 05 00 00 00"));
  GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
  GridSystem& level = *manager.Level(L);
  ASSERT_THAT(Catalogue(level), ElementsAreArray({L, L + 8, L + 1}));

  const std::string path = LevelFile(dir.path(), L, "hsh");
  ::testing::internal::CaptureStdout();
  level.HashCreateTable(path.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Hash table '" + path + "' created.  1 collisions.\n");
  const std::string empty = Slot(0xFFFFFFFF, -1);
  EXPECT_EQ(ReadFile(path), Slot(0, 0) + Slot(8, 1) + Slot(1, 2) + empty + empty + empty + empty);
  EXPECT_EQ(level.SlotCount(), 7u);
  EXPECT_EQ(level.HashGetIndex(L + 1), 2);
  // The same bytes built from the tree's bytes alone; none from a tree cut
  // short.
  const std::string qd = ReadFile(LevelFile(dir.path(), L, "qd"));
  const std::vector<unsigned char> tree(qd.begin(), qd.end());
  const std::vector<unsigned char> built = mapgrid::Grid_HashFileOfTree(tree, L);
  EXPECT_EQ(std::string(built.begin(), built.end()), ReadFile(path));
  EXPECT_TRUE(mapgrid::Grid_HashFileOfTree({tree.begin(), tree.end() - 1}, L).empty());

  // The table written is the one a new load reads.
  GridManager again(dir.path().c_str(), GRID_WORLD_RECT);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(again.HashGetIndex(Catalogue(level)[i]), i);

  // A level without grids gets one empty slot.
  const std::string none = LevelFile(dir.path(), GRID_LEVEL_1, "hsh");
  ::testing::internal::CaptureStdout();
  manager.Level(GRID_LEVEL_1)->HashCreateTable(none.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Hash table '" + none + "' created.  0 collisions.\n");
  EXPECT_EQ(ReadFile(none), empty);

  // A path that cannot be created: the table is still built and kept.
  const std::string bad = dir.path() + "/no/such/dir/x.hsh";
  ::testing::internal::CaptureStdout();
  level.HashCreateTable(bad.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Hash table '" + bad + "' created.  1 collisions.\n");
  EXPECT_EQ(level.HashGetIndex(L + 8), 1);
}

TEST(GridSystem, HashLookupProbesAndAlwaysEnds) {
  struct Case {
    std::string hsh;
    uint32_t id;
    int32_t index;
  } cases[] = {
      // Home slot of 2 is the last one; it wrapped to slot 0.
      {Slot(2, 5) + Slot(0xFFFFFFFF, -1) + Slot(5, 1), 2, 5},
      {Slot(2, 5) + Slot(0xFFFFFFFF, -1) + Slot(5, 1), 8, -1},
      {Slot(2, 5) + Slot(0xFFFFFFFF, -1) + Slot(5, 1), 0x40000005, 1},  // level nibble ignored
      // No empty slot anywhere: a missing key ends after one round.
      {Slot(0, 0) + Slot(1, 1), 4, -1},
      {Slot(0, 0) + Slot(1, 1), 1, 1},
      // 20 bytes: two slots, the last four bytes are ignored.
      {Slot(2, 7) + Slot(0xFFFFFFFF, -1) + std::string("\x03\x00\x00\x00", 4), 2, 7},
      // Shorter than one slot: no slots, no division by zero.
      {std::string("\x01\x00\x00\x00\x00", 5), 1, -1},
      // A slot that holds the key but an empty index is not an answer.
      {Slot(2, -3) + Slot(0xFFFFFFFF, -1), 2, -1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(LevelFile(dir.path(), L, "hsh"), c.hsh);
    GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
    EXPECT_EQ(manager.Level(L)->SlotCount(), c.hsh.size() / 8);
    EXPECT_EQ(manager.Level(L)->HashGetIndex(c.id), c.index) << std::hex << c.id << " in " << c.hsh.size();
  }
}

TEST(GridManager, LevelsByNibble) {
  TempDir dir;
  GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
  EXPECT_EQ(manager.Level(0x4000001F), manager.Level(GRID_LEVEL_4));
  EXPECT_EQ(manager.Level(0x0FFFFFFF), manager.Level(GRID_LEVEL_1));
  EXPECT_EQ(manager.Level(0x30000000), nullptr);
  EXPECT_EQ(manager.Level(0xF0000000), nullptr);
  const uint32_t ids[] = {GRID_LEVEL_1, GRID_LEVEL_2, GRID_LEVEL_3, GRID_LEVEL_4};
  for (uint32_t id : ids) {
    ASSERT_NE(manager.Level(id), nullptr);
    EXPECT_EQ(manager.Level(id)->Level(), id);
  }
  EXPECT_EQ(manager.HashGetIndex(0x30000000), -1);
  TGLongRect rect(1, 2, 3, 4);
  EXPECT_FALSE(manager.GetGridRect(0x50000000, rect));
  manager.GetBoundingRect(rect);
  EXPECT_EQ(rect, TGLongRect(-180000000, -90000000, 180000000, 90000000));
}

TEST(GridManager, CopiesShareLevelsAndOutliveTheOriginal) {
  TempDir one, two;
  WriteGridLevel(one.path(), L, QdBytes("0F 00 00 00 00"));
  WriteGridLevel(two.path(), L, QdBytes("00"));

  auto* original = new GridManager(one.path().c_str(), GRID_WORLD_RECT);
  GridManager copy(*original);
  GridManager assigned(two.path().c_str(), GRID_WORLD_RECT);
  assigned = *original;  // releases the levels of `two`
  GridSystem* level = original->Level(L);
  EXPECT_EQ(copy.Level(L), level);
  EXPECT_EQ(assigned.Level(L), level);
  EXPECT_EQ(level->AddRef(), 4u);
  EXPECT_EQ(level->Release(), 3u);
  GridManager& alias = assigned;
  assigned = alias;
  EXPECT_EQ(assigned.Level(L), level);

  delete original;
  // The levels keep their root rectangle after the manager that built them
  // is gone.
  EXPECT_EQ(copy.Level(L)->GetGrid(0, 0), L + 3);
  TGLongRect rect;
  EXPECT_TRUE(assigned.GetGridRect(L + 3, rect));
  EXPECT_EQ(rect, TGLongRect(0, -90000000, 180000000, 0));
}

}  // namespace
