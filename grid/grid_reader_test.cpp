// Readers, region filters and nets built over catalogues of their own (a
// GridManager of a fixture directory) with nothing of the grid module, and
// the default constructors that take those parts from the module.
//
// The tests of the explicit forms run in a fresh child whose configuration
// names no grid directory: anything that reached back to the module would
// set it up and end the child with "Unable to locate grid directory".
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "baseutil/memory.h"
#include "config/config.h"
#include "grid/grid.h"
#include "testsupport/fresh_process.h"
#include "testsupport/grid_block.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/grid_world.h"
#include "testsupport/test_files.h"

using mapgrid::test::GridWorld;
using mapgrid::test::InFreshProcess;
using mapgrid::test::TempDir;

namespace {

// Points the configuration at an empty directory: the module has no grid
// directory to set itself up on.
struct NoModule {
  TempDir config;
  NoModule() {
    SD_Config();
    SU_Config((config.path() + "/").c_str());
  }
};

// A second directory unlike the world: one first level of 7 grids, all in
// the AGD store and in region 1.
struct SmallWorld {
  std::vector<uint32_t> ids;
  std::vector<std::string> blocks;
  explicit SmallWorld(const std::string& dir) {
    ids = mapgrid::test::WriteGridLevel(dir, GRID_LEVEL_1, mapgrid::test::QuadTreeWithGrids(7));
    for (uint32_t id : ids) blocks.push_back(mapgrid::test::SampleGridBlock(0, GetGridNumber(id), 9, 700));
    mapgrid::test::WriteAgdStore(dir, GRID_LEVEL_1, blocks);
    mapgrid::test::WriteRegionFile(dir, GRID_LEVEL_1, std::vector<uint32_t>(ids.size(), 1));
  }
};

// What the reader gives for `id`: its block, or "-" for none.
std::string ReadThrough(GridReader& reader, uint32_t id) {
  uint32_t size = 0;
  void* block = reader.Get(id, size);
  if (!block) return "-";
  std::string bytes(static_cast<const char*>(block), size);
  custom_free(block);
  return bytes;
}

// Every grid of the world through `reader`, against the region words with
// the override off and every region AND open.
std::string CheckWorld(GridReader& reader, const GridWorld& world) {
  std::ostringstream why;
  for (const auto& level : world.levels)
    for (size_t i = 0; i < level.ids.size(); ++i) {
      const int l = static_cast<int>(&level - world.levels);
      const std::string& block = world.Block(l, i);
      const std::string want = world.Mask(l, i, 0) != 0 && !block.empty() ? block : "-";
      if (ReadThrough(reader, level.ids[i]) != want) why << "grid " << std::hex << level.ids[i] << std::dec << "\n";
      if (reader.GetGridSize(level.ids[i], true) != (want == "-" ? 0 : want.size()))
        why << "size of grid " << std::hex << level.ids[i] << std::dec << "\n";
    }
  return why.str();
}

TEST(GridReaderOwnCatalogue, TwoDirectoriesInOneProcessWithoutTheModule) {
  InFreshProcess([] {
    NoModule none;
    TempDir a, b;
    const GridWorld world = mapgrid::test::WriteGridWorld(a.path());
    const SmallWorld small(b.path());
    const GridManager catalogueA(a.path().c_str(), GRID_WORLD_RECT), catalogueB(b.path().c_str(), GRID_WORLD_RECT);
    GridReader readerA(&catalogueA, a.path().c_str()), readerB(&catalogueB, b.path().c_str());
    std::ostringstream why;
    why << CheckWorld(readerA, world);
    for (size_t i = 0; i < small.ids.size(); ++i)
      if (ReadThrough(readerB, small.ids[i]) != small.blocks[i]) why << "small world grid " << i << "\n";
    // Each reader finds grids in its own catalogue only.
    for (uint32_t id : world.levels[0].ids)
      if (std::find(small.ids.begin(), small.ids.end(), id) == small.ids.end() && ReadThrough(readerB, id) != "-")
        why << "the small world served a grid it lacks\n";
    // Without a catalogue no grid is found.
    GridReader blind(nullptr, a.path().c_str());
    if (ReadThrough(blind, world.levels[0].ids[0]) != "-" || blind.Locate(world.levels[0].ids[0]) != -1)
      why << "a reader without a catalogue found a grid\n";
    // A vector's rectangle asked of a catalogue: the first level's four
    // quadrants cover the world.
    GridVector firstLevel;
    for (uint32_t id : world.levels[0].ids) firstLevel.Add(id);
    if (firstLevel.UnionOf(&catalogueA) != TGLongRect(-180000000, -90000000, 180000000, 90000000))
      why << "UnionOf over the catalogue\n";
    if (firstLevel.UnionOf(nullptr) != TGLongRect()) why << "UnionOf without a catalogue\n";
    return why.str();
  });
}

// The first level's four grids are the world's quadrants: 0 north-west,
// 1 south-west, 2 north-east, 3 south-east; the fourth level has no region
// file.
TEST(GridReaderOwnCatalogue, MinorRegionFromTheFilterCatalogue) {
  InFreshProcess([] {
    NoModule none;
    TempDir a;
    const GridWorld world = mapgrid::test::WriteGridWorld(a.path());
    const GridManager catalogue(a.path().c_str(), GRID_WORLD_RECT);
    std::ostringstream why;
    RGNInfo filter(&catalogue, a.path().c_str());
    const TGLongRect south(-170000000, -80000000, 170000000, -10000000);
    filter.SetRegionMinor(south.A.x, south.A.y, south.B.x, south.B.y);
    for (int l = 0; l < 4; ++l) {
      const auto& level = world.levels[l];
      GridVector inside;
      catalogue.Level(level.code)->GetGridsInRect(south, inside);
      const uint8_t slot = static_cast<uint8_t>(level.code >> 28);
      for (size_t i = 0; i < level.ids.size(); ++i) {
        const bool want = std::find(inside.Items(), inside.Items() + inside.Count(), level.ids[i]) !=
                          inside.Items() + inside.Count();
        if (filter.GridIsValid(slot, static_cast<long>(i)) != want)
          why << "level " << std::hex << level.code << std::dec << " grid " << i << "\n";
      }
    }
    if (!filter.GridIsValid(0, 1) || !filter.GridIsValid(0, 3) || filter.GridIsValid(0, 0)) why << "first level\n";
    // Without a catalogue the minor region has no grids to take: nothing
    // changes.
    RGNInfo blind(nullptr, a.path().c_str());
    blind.SetRegionMinor(south.A.x, south.A.y, south.B.x, south.B.y);
    if (blind.GetRegion(0, 1) != 2 || blind.GetRegionAndMask(0) != 0xFFFFFFFF) why << "filter without a catalogue\n";
    return why.str();
  });
}

// The calls a net's hook saw, as "<grid index>:<fresh>" words.
std::string hookCalls;
const GridWorld* hookWorld = nullptr;

void RecordingHook(GridHeaderData* block, int fresh) {
  const auto& ids = hookWorld->levels[0].ids;
  const auto at = std::find(ids.begin(), ids.end(), block->Code()) - ids.begin();
  hookCalls += std::to_string(at) + ":" + std::to_string(fresh) + " ";
}

TEST(GridReaderOwnCatalogue, NetShowsBlocksToItsOwnHook) {
  InFreshProcess([] {
    NoModule none;
    TempDir a;
    const GridWorld world = mapgrid::test::WriteGridWorld(a.path());
    hookWorld = &world;
    const GridManager catalogue(a.path().c_str(), GRID_WORLD_RECT);
    GridNet net(1024, &catalogue, a.path().c_str(), &RecordingHook);
    const auto& ids = world.levels[0].ids;
    GridHeader h;
    net.GetGridHeader(ids[0], h, false);  // read: fresh
    net.GetGridHeader(ids[0], h, false);  // cached
    net.GetGridHeader(ids[1], h, true);   // uncached: not shown
    net.GetGridHeader(ids[2], h, false);  // region word 0: not read
    const std::string supplied = mapgrid::test::GridBlock(0, GetGridNumber(ids[3]), {{7, 4, "abcdefgh"}});
    net.SetGridData(ids[3], static_cast<uint32_t>(supplied.size()), supplied.data());
    std::string why;
    if (hookCalls != "0:1 0:0 3:1 ") why += "hook saw " + hookCalls + "\n";
    if (net.EditorHook() != &RecordingHook) why += "EditorHook\n";
    GridNet plain(1024, &catalogue, a.path().c_str(), nullptr);
    if (!plain.GetGridHeader(ids[0], h, false) || plain.EditorHook() != nullptr) why += "net without a hook\n";
    return why;
  });
}

// The default constructors take the module's manager, directory and hook
// (setting the module up): they read the module's grids.
TEST(GridReaderOwnCatalogue, DefaultConstructorsTakeTheModuleParts) {
  InFreshProcess([] {
    TempDir config, grids;
    const GridWorld world = mapgrid::test::WriteGridWorld(grids.path());
    mapgrid::test::ConfigureGridDirectory(config.path(), grids.path());
    GridReader reader;
    std::string why = CheckWorld(reader, world);
    RGNInfo filter;
    if (filter.GetRegion(1, 3) != mapgrid::test::WorldSecondLevelMask(3)) why += "filter's region file\n";
    filter.SetRegionMinor(-170000000, -80000000, 170000000, -10000000);
    if (!filter.GridIsValid(0, 1) || filter.GridIsValid(0, 0)) why += "filter's catalogue\n";
    GridNet net(64);
    GridHeader h;
    if (!net.GetGridHeader(world.levels[0].ids[0], h, false) || net.EditorHook() != Grid_GetNet()->EditorHook())
      why += "net\n";
    return why;
  });
}

}  // namespace
