// The region builder on the sample world of gridtool: a few named regions
// on all levels, installed exactly as the data model says and read back by
// the grid library (gridtool verify).
#include <gtest/gtest.h>

#include <string>

#include "grid/grid_id.h"
#include "subsetter/testing/install_fixture.h"

namespace {

using mapgrid::test::RunProgramIn;
using mapgrid::test::RunResult;

TEST(SampleWorld, InstallNamedRegionsOnAllLevels) {
  mapgrid::test::TempDir scratch;
  const std::string dir = scratch.File("sample"), registry = dir + "/registry.cfg";
  RunResult run = RunProgramIn(scratch.path(), registry, scratch.path(), "gridtool", {"make-sample", dir});
  ASSERT_EQ(run.status, 0) << run.err;

  // Before: the application holds its older store, which verify accepts.
  run = RunProgramIn(dir, registry, scratch.path(), "gridtool", {"verify", dir + "/app/grids"});
  EXPECT_EQ(run.status, 0) << run.out;

  // France, Germany and Italy (bits 2, 5 and 8).
  const uint32_t region = 4 + 32 + 256;
  run = RunProgramIn(dir, registry, scratch.path(), "subsetter",
                     {"SOFTWARE\\Mapgrid\\StreetMaps", "all", std::to_string(region)});
  ASSERT_EQ(run.status, 0) << run.err;
  for (uint32_t level : GRID_LEVEL_IDS) {
    using mapgrid::test::LevelFile;
    using mapgrid::test::ReadFile;
    const std::string source = dir + "/source", grids = dir + "/app/grids";
    const mapgrid::test::Store expected = mapgrid::test::ExpectedStore(
        ReadFile(LevelFile(source, level, "cgd")), mapgrid::test::CixEntries(ReadFile(LevelFile(source, level, "cix"))),
        mapgrid::test::LE32Words(ReadFile(LevelFile(source, level, "rgn"))), region);
    const mapgrid::test::Store installed{ReadFile(LevelFile(grids, level, "cgd")),
                                         mapgrid::test::CixEntries(ReadFile(LevelFile(grids, level, "cix")))};
    EXPECT_TRUE(installed == expected) << std::hex << level;
    EXPECT_FALSE(expected.cgd.empty()) << "the regions have grids on every level";
  }

  // verify reads every installed grid through the grid library and compares
  // it with the store; the info lists the regions.
  run = RunProgramIn(dir, registry, scratch.path(), "gridtool", {"verify", dir + "/app/grids"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("no problems"), std::string::npos) << run.out;
  run = RunProgramIn(dir, registry, scratch.path(), "gridtool", {"info", dir + "/app/grids"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Germany"), std::string::npos) << run.out;
}

}  // namespace
