// The grid directory writers of the test support, which every later grid
// fixture is made with: what they write is what the file formats say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "baseutil/data_version.h"
#include "compress/compress.h"
#include "grid/grid.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/test_files.h"

using mapgrid::test::LevelFile;
using mapgrid::test::ReadFile;
using mapgrid::test::TempDir;

namespace {

constexpr uint32_t L = GRID_LEVEL_4;

std::vector<uint32_t> Words(const std::string& bytes) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
    words.push_back(v);
  }
  return words;
}

TEST(GridFixture, BalancedTreesHaveTheGridsAskedFor) {
  for (uint32_t n : {1u, 2u, 5u, 17u, 1000u}) {
    TempDir dir;
    std::vector<uint32_t> grids = mapgrid::test::WriteGridLevel(dir.path(), L, mapgrid::test::QuadTreeWithGrids(n));
    EXPECT_EQ(grids.size(), n);
    GridManager manager(dir.path().c_str(), GRID_WORLD_RECT);
    for (size_t i = 0; i < grids.size(); ++i) ASSERT_EQ(manager.HashGetIndex(grids[i]), static_cast<int32_t>(i));
  }
  EXPECT_EQ(mapgrid::test::QdBytes("01 0F 00"), std::string("\x01\x0F\x00", 3));
  EXPECT_EQ(LevelFile("/d", GRID_LEVEL_2, "cgd"), "/d/10000000.cgd");
}

TEST(GridFixture, StoresRegionsAndVersion) {
  TempDir dir;
  mapgrid::test::WriteAgdStore(dir.path(), L, {"abc", "", "defg"});
  EXPECT_EQ(ReadFile(LevelFile(dir.path(), L, "agd")), "abcdefg");
  EXPECT_THAT(Words(ReadFile(LevelFile(dir.path(), L, "aix"))), ::testing::ElementsAre(0, 3, 3, 7));

  std::string noise(5000, '\0');
  std::mt19937 rng(3);
  for (char& c : noise) c = static_cast<char>(rng());
  const std::vector<std::string> blocks = {std::string(3000, 'a'), "", noise};
  mapgrid::test::WriteCgdStore(dir.path(), L, blocks);
  const std::string cgd = ReadFile(LevelFile(dir.path(), L, "cgd"));
  const std::vector<uint32_t> cix = Words(ReadFile(LevelFile(dir.path(), L, "cix")));
  ASSERT_EQ(cix.size(), 2 * (blocks.size() + 1));
  EXPECT_EQ(cix[1], 3000u);
  EXPECT_EQ(cix[2], cix[4]) << "a grid left out has no frame";
  EXPECT_EQ(cix[3], 0u);
  EXPECT_EQ(cix[5], 5000u);
  EXPECT_EQ(cix[6], cgd.size()) << "the closing entry holds the data length";
  EXPECT_EQ(cix[7], 0u);
  for (size_t i : {0u, 2u}) {
    std::string out(blocks[i].size(), '\0');
    const uint32_t start = cix[2 * i], end = cix[2 * i + 2];
    ASSERT_EQ(Comp_UnCompress(out.data(), static_cast<uint32_t>(out.size()),
                              reinterpret_cast<const unsigned char*>(cgd.data()) + start, end - start, false),
              0);
    EXPECT_EQ(out, blocks[i]) << i;
  }

  mapgrid::test::WriteRegionFile(dir.path(), L, {1, 0x80000000, 0x10000000});
  EXPECT_THAT(Words(ReadFile(LevelFile(dir.path(), L, "rgn"))), ::testing::ElementsAre(1, 0x80000000, 0x10000000));

  mapgrid::test::WriteVersionFile(dir.path(), "2003.05", "Roads");
  char version[64];
  EXPECT_EQ(GetDataVersion(dir.path().c_str(), version, sizeof version), 1);
  EXPECT_STREQ(version, "2003.05");
}

}  // namespace
