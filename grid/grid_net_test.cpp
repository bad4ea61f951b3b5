// The grid net end to end on a four-level grid directory: every grid read
// byte for byte through Grid_GetNet(), the stores' choices, the region
// filter, uncached reads, supplied data, the editor hook, unreadable files
// and many reader threads.
//
// The grid module sets itself up once per process, so each test runs in a
// fresh child process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "baseutil/message_screen.h"
#include "grid/grid.h"
#include "testsupport/fresh_process.h"
#include "testsupport/grid_block.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/grid_world.h"
#include "testsupport/test_files.h"

using mapgrid::test::ConfigureGridDirectory;
using mapgrid::test::GridWorld;
using mapgrid::test::InFreshProcess;
using mapgrid::test::LevelFile;
using mapgrid::test::Literal;
using mapgrid::test::ModelSparseIndex;
using mapgrid::test::ModelTables;
using mapgrid::test::ReadFile;
using mapgrid::test::TempDir;
using mapgrid::test::WholeLine;
using mapgrid::test::WriteFile;

namespace {

// "" when the grid read through `header` is `expected` byte for byte with
// every table located where its descriptor says and every keyed table's
// sparse index right.
std::string CheckBlock(const GridHeader& header, const std::string& expected) {
  std::ostringstream why;
  const char* start = nullptr;
  const uint32_t used = header.GetAllGridData(start);
  if (std::string(start, used) != expected) {
    why << "grid " << std::hex << header->Code() << ": " << std::dec << used << " bytes differ from the "
        << expected.size() << " written\n";
    return why.str();
  }
  for (const auto& t : ModelTables(expected)) {
    const GridTableData* slot = header->GetTableData(static_cast<int>(t.id));
    void* records = nullptr;
    if (slot->GetData(&records) != t.count || static_cast<char*>(records) - start != t.offset)
      why << "grid " << std::hex << header->Code() << std::dec << " table " << t.id << " misplaced\n";
    if (!mapgrid::test::TableIsKeyed(t.id)) continue;
    const std::vector<int32_t> model = ModelSparseIndex(expected, t);
    if (slot->MaxIndex() != static_cast<int32_t>(model.size()) - 1)
      why << "table " << t.id << " max index " << slot->MaxIndex() << "\n";
    for (size_t k = 0; k <= model.size(); ++k)
      if (slot->GetSparseIndex(static_cast<uint16_t>(k)) != (k < model.size() ? model[k] : -1))
        why << "table " << t.id << " key " << k << "\n";
  }
  return why.str();
}

// Reads every grid of the world through the net and checks it against what
// the region filter should let through (`override` for levels without a
// region file, `ands` the region AND of each level).
std::string CheckWorld(GridNet* net, const GridWorld& world, uint32_t override, const uint32_t (&ands)[4]) {
  std::ostringstream why;
  for (int l = 0; l < 4; ++l) {
    const auto& level = world.levels[l];
    for (size_t i = 0; i < level.ids.size(); ++i) {
      const std::string& block = world.Block(l, i);
      const bool valid = (world.Mask(l, i, override) & ands[l]) != 0 && !block.empty();
      GridHeader h;
      const bool read = net->GetGridHeader(level.ids[i], h, false);
      if (read != valid) {
        why << "grid " << std::hex << level.ids[i] << std::dec << (valid ? " not read\n" : " read\n");
      } else if (read) {
        why << CheckBlock(h, block);
      } else if (h) {
        why << "a failed read left a handle\n";
      }
    }
  }
  return why.str();
}

struct WorldDir {
  TempDir config, grids;
  GridWorld world;
  WorldDir() : world(mapgrid::test::WriteGridWorld(grids.path())) { ConfigureGridDirectory(config.path(), grids.path()); }
};

constexpr uint32_t kAll[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

TEST(GridNet, ReadsEveryGridOfTheDirectory) {
  InFreshProcess([] {
    WorldDir s;
    GridNet* net = Grid_GetNet();
    if (!net || net != Grid_GetNet()) return std::string("no net, or two");
    std::string why = CheckWorld(net, s.world, 0, kAll);
    // Cached now: the same answers from the cache.
    why += CheckWorld(net, s.world, 0, kAll);
    // With the override on, the level without a region file is read too,
    // including the grid whose frame is longer than its block.
    net->SetRegionOverride(true);
    why += CheckWorld(net, s.world, 0xFFFFFFFF, kAll);
    if (net->Cache().MaximumSize() != 10240000) why += "default cache size\n";
    return why;
  });
}

TEST(GridNet, StoresChoicesAndSizes) {
  InFreshProcess([] {
    WorldDir s;
    GridNet* net = Grid_GetNet();
    std::ostringstream why;
    const auto& third = s.world.levels[2];
    for (size_t i = 0; i < third.ids.size(); ++i) {
      // AGD preferred where both hold the grid; an AGD length of 0 falls
      // through to the CGD store.
      const uint32_t stored = net->GetGridSize(third.ids[i]);
      const uint32_t full = net->Reader().GetGridSize(third.ids[i], true);
      const std::string& expected = i % 2 == 0 ? third.agd[i] : third.cgd[i];
      if (full != expected.size()) why << "third level grid " << i << " size " << full << "\n";
      if (i % 2 == 0 && stored != full) why << "AGD stored size " << stored << "\n";
      if (i % 2 == 1 && stored >= full) why << "CGD stored size is not the frame's: " << stored << "\n";
    }
    // The last grid of a level is bounded by the closing entry.
    const auto& second = s.world.levels[1];
    const auto& fourth = s.world.levels[3];
    GridHeader h;
    net->SetRegionOverride(true);
    if (!net->GetGridHeader(fourth.ids.back(), h, false) || !CheckBlock(h, fourth.cgd.back()).empty())
      why << "last grid of the fourth level\n";
    // Left out (size 0): no grid, no message, size 0.
    if (net->GetGridHeader(second.ids[4], h, false) || h || net->GetGridSize(second.ids[4]) != 0)
      why << "grid left out of the CGD store\n";
    // Not in any catalogue, and a level nibble that names no level.
    for (uint32_t id : {0x10FFFFFFu, 0x30000000u, 0x50000001u, 0xF0000000u}) {
      uint32_t size = 1234;
      if (net->Reader().Get(id, size) || size != 1234 || net->GetGridSize(id) != 0)
        why << "grid " << std::hex << id << " found\n";
    }
    return why.str();
  });
}

TEST(GridNet, RegionFilter) {
  InFreshProcess([] {
    WorldDir s;
    GridNet* net = Grid_GetNet();
    std::string why;
    const uint32_t second = GRID_LEVEL_2;
    // No grid of the level with its AND at 0 ...
    Grid_SetRegionAnd(second, 0);
    uint32_t ands[4] = {0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    why += CheckWorld(net, s.world, 0, ands);
    // ... then exactly those sharing a bit with what is added.
    Grid_AddRegionAnd(second + 5, 2);
    ands[1] = 2;
    net->InvalidateGrid(0xFFFFFFFF);
    why += CheckWorld(net, s.world, 0, ands);
    // SetRegionAnds sets the four levels and leaves slot 3 alone.
    Grid_SetRegionAnds(0x100);
    for (uint8_t l : {0, 1, 2, 4})
      if (net->Reader().Regions().GetRegionAndMask(l) != 0x100) why += "SetRegionAnds missed a level\n";
    if (net->Reader().Regions().GetRegionAndMask(3) != 0xFFFFFFFF) why += "SetRegionAnds changed slot 3\n";
    Grid_AddRegionAnds(1);
    if (net->Reader().Regions().GetRegionAndMask(4) != 0x101) why += "AddRegionAnds\n";
    // The mask words, and the override where there is no region file.
    for (uint32_t i = 0; i < 20; ++i)
      if (Grid_GetRegionAnd(second, i) != mapgrid::test::WorldSecondLevelMask(i)) why += "GetRegionAnd\n";
    if (Grid_GetRegionAnd(GRID_LEVEL_4, 3) != 0) why += "override off\n";
    Grid_SetRegionOverride(true);
    if (Grid_GetRegionAnd(GRID_LEVEL_4, 3) != 0xFFFFFFFF || Grid_GetRegionAnd(GRID_LEVEL_4, 999) != 0xFFFFFFFF)
      why += "override on\n";
    // A catalogue index beyond the region file has no word: the override.
    if (Grid_GetRegionAnd(second, 20) != 0xFFFFFFFF) why += "index beyond the region file\n";
    Grid_SetRegionOverride(false);
    if (Grid_GetRegionAnd(GRID_LEVEL_4, 3) != 0) why += "override off again\n";
    return why;
  });
}

// The first level's four grids are the world's quadrants: 0 north-west,
// 1 south-west, 2 north-east, 3 south-east.
TEST(GridNet, MinorRegion) {
  InFreshProcess([] {
    WorldDir s;
    GridNet* net = Grid_GetNet();
    std::ostringstream why;
    auto validFirstLevel = [&] {
      net->InvalidateGrid(0xFFFFFFFF);
      std::vector<size_t> valid;
      GridHeader h;
      for (size_t i = 0; i < 4; ++i)
        if (net->GetGridHeader(s.world.levels[0].ids[i], h, false)) valid.push_back(i);
      return valid;
    };
    using V = std::vector<size_t>;
    // One mile is 14483 millionths of a degree: a square around a point
    // 14482 west of the middle line reaches into the east, one 14483 west
    // only touches it.
    Grid_SetRegionMinor(-14482, 45000000, 1);
    if (validFirstLevel() != V{0, 2}) why << "14482 west\n";
    Grid_SetRegionMinor(-14483, 45000000, 1);
    if (validFirstLevel() != V{0}) why << "14483 west\n";
    // The words: the grid inside holds the minor bit alone; the others lost
    // bit 28 and keep the rest; every AND is the minor bit.
    const uint32_t want[4] = {GRID_REGION_MINOR, 2, 0, 3};
    for (uint32_t i = 0; i < 4; ++i)
      if (Grid_GetRegionAnd(GRID_LEVEL_1, i) != want[i]) why << "word " << i << "\n";
    for (uint8_t l : {0, 1, 2, 4})
      if (net->Reader().Regions().GetRegionAndMask(l) != GRID_REGION_MINOR) why << "AND of " << int{l} << "\n";
    // A rectangle over the south: its grids only; the earlier minor grid is
    // left with word 0.
    Grid_SetRegionMinor(-170000000, -80000000, 170000000, -10000000);
    if (validFirstLevel() != (V{1, 3})) why << "southern rectangle\n";
    if (Grid_GetRegionAnd(GRID_LEVEL_1, 0) != 0) why << "earlier minor grid\n";
    // The level without a region file takes part as well.
    const auto& fourth = s.world.levels[3];
    GridVector inRect;
    Grid_GetManager()->Level(GRID_LEVEL_4)->GetGridsInRect(-170000000, -80000000, 170000000, -10000000, inRect);
    GridHeader h;
    int read = 0;
    for (uint32_t id : fourth.ids) read += net->GetGridHeader(id, h, false) ? 1 : 0;
    if (read != inRect.Count() || read == 0 || read == static_cast<int>(fourth.ids.size()))
      why << "fourth level: " << read << " of " << inRect.Count() << "\n";
    return why.str();
  });
}

TEST(GridNet, UncachedReadsAndSuppliedData) {
  InFreshProcess([] {
    WorldDir s;
    GridNet* net = Grid_GetNet();
    std::ostringstream why;
    const uint32_t a = s.world.levels[0].ids[0], b = s.world.levels[0].ids[1];
    GridHeader h1, h2;
    // Uncached reads never enter the cache: each read gives a new block.
    net->GetGridHeader(a, h1, true);
    net->GetGridHeader(a, h2, true);
    if (h1.GetGridHeaderData() == h2.GetGridHeaderData()) why << "uncached read was cached\n";
    if (net->Cache().CurrentSize() != 0) why << "cache charged for an uncached read\n";
    // A cached grid is served from the cache, also to uncached reads.
    net->GetGridHeader(a, h1, false);
    net->GetGridHeader(a, h2, true);
    if (h1.GetGridHeaderData() != h2.GetGridHeaderData()) why << "cached grid not served\n";
    // Supplied data stands in for the stored grid until invalidated.
    std::string mine = mapgrid::test::GridBlock(0, 42, {{7, 4, "abcdefgh"}});
    {
      std::string copy = mine;
      net->SetGridData(b, static_cast<uint32_t>(copy.size()), copy.data());
      std::fill(copy.begin(), copy.end(), 'x');  // the net took a copy
    }
    if (!net->GetGridHeader(b, h1, false) || !CheckBlock(h1, mine).empty()) why << "supplied data\n";
    net->SetGridData(b, 0, nullptr);  // drops it: read from the store again
    if (!net->GetGridHeader(b, h1, false) || !CheckBlock(h1, s.world.levels[0].agd[1]).empty())
      why << "dropped supplied data\n";
    if (!net->InvalidateGrid(b) || net->InvalidateGrid(b)) why << "InvalidateGrid of one grid\n";
    if (!net->InvalidateGrid(0xFFFFFFFF) || !net->InvalidateGrid(0xFFFFFFFF)) why << "InvalidateGrid of all\n";
    // Table views: readable grid, missing grid.
    GridTableOf<5> t;
    if (!net->GetGridTable(a, t, false) || !t) why << "table of a readable grid\n";
    if (net->GetGridTable(s.world.levels[1].ids[4], t, false) || t) why << "table of a missing grid\n";
    return why.str();
  });
}

TEST(GridNet, CacheSizeFromTheConfiguration) {
  InFreshProcess([] {
    WorldDir s;
    WriteFile(s.config.File("Grid.cfg"), "[Cache]\n\"MaxCacheSizeKB\"=64\n");
    GridNet* net = Grid_GetNet();
    std::ostringstream why;
    if (net->Cache().MaximumSize() != 65536) why << "cache of " << net->Cache().MaximumSize() << "\n";
    // Reading every grid keeps the total below the maximum.
    net->SetRegionOverride(true);
    GridHeader h;
    for (int round = 0; round < 3; ++round)
      for (const auto& level : s.world.levels)
        for (uint32_t id : level.ids) {
          net->GetGridHeader(id, h, false);
          if (net->Cache().CurrentSize() > 65536) why << "cache over its maximum\n";
        }
    return why.str();
  });
}

// The editor hook: the test editor library records its calls.
struct HookCall {
  uint32_t code;
  int fresh;
  bool operator==(const HookCall& o) const { return code == o.code && fresh == o.fresh; }
};

std::vector<HookCall> HookCalls() {
  void* library = dlopen("libmapgrid-editor.so", RTLD_NOW | RTLD_NOLOAD);
  if (!library) return {{0, -1}};
  auto calls = reinterpret_cast<int (*)(const uint32_t**, const int**)>(dlsym(library, "EditorHook_Calls"));
  const uint32_t* codes;
  const int* fresh;
  const int n = calls(&codes, &fresh);
  std::vector<HookCall> out;
  for (int i = 0; i < n; ++i) out.push_back({codes[i], fresh[i]});
  dlclose(library);
  return out;
}

TEST(GridNet, EditorHookSeesFreshAndCachedBlocks) {
  setenv("LD_LIBRARY_PATH", MAPGRID_TEST_EDITOR_DIR, 1);  // read by the child at its start
  InFreshProcess([] {
    WorldDir s;
    GridNet* net = Grid_GetNet();
    std::ostringstream why;
    const uint32_t a = s.world.levels[0].ids[0], b = s.world.levels[0].ids[1], c = s.world.levels[0].ids[3];
    GridHeader h;
    net->GetGridHeader(a, h, false);  // read: 1
    net->GetGridHeader(a, h, false);  // cached: 0
    net->GetGridHeader(b, h, true);   // uncached read: no call
    net->GetGridHeader(a, h, true);   // cached, uncached: no call
    net->GetGridHeader(s.world.levels[0].ids[2], h, false);  // filtered out: no call
    const std::string mine = mapgrid::test::GridBlock(0, 9, {});
    net->SetGridData(c, static_cast<uint32_t>(mine.size()), mine.data());  // supplied: 1
    net->GetGridHeader(c, h, false);                                       // then cached: 0
    const std::vector<HookCall> want = {{a, 1}, {a, 0}, {c, 1}, {c, 0}};
    if (HookCalls() != want) why << "hook calls: " << HookCalls().size() << "\n";
    return why.str();
  });
  unsetenv("LD_LIBRARY_PATH");
}

TEST(GridNet, NoEditorLibraryNoHook) {
  InFreshProcess([] {
    WorldDir s;
    GridHeader h;
    Grid_GetNet()->GetGridHeader(s.world.levels[0].ids[0], h, false);
    return dlopen("libmapgrid-editor.so", RTLD_NOW | RTLD_NOLOAD) ? std::string("editor library loaded")
                                                                    : std::string();
  });
}

// Damaged indexes and frames.
TEST(GridNet, ShortIndexesHoldNoGridsBeyondTheirEnd) {
  InFreshProcess([] {
    WorldDir s;
    // The second level's .cix without its closing entry: the last grid is
    // not served; the first level's .aix cut after two grids likewise.
    const std::string cix = LevelFile(s.grids.path(), GRID_LEVEL_2, "cix");
    std::string bytes = ReadFile(cix);
    WriteFile(cix, bytes.substr(0, bytes.size() - 8));
    const std::string aix = LevelFile(s.grids.path(), GRID_LEVEL_1, "aix");
    WriteFile(aix, ReadFile(aix).substr(0, 12));
    GridNet* net = Grid_GetNet();
    std::ostringstream why;
    GridHeader h;
    if (net->GetGridHeader(s.world.levels[1].ids.back(), h, false)) why << "grid past the .cix\n";
    if (!net->GetGridHeader(s.world.levels[1].ids[0], h, false)) why << "first grid of the .cix\n";
    if (!net->GetGridHeader(s.world.levels[0].ids[1], h, false)) why << "second grid of the .aix\n";
    if (net->GetGridHeader(s.world.levels[0].ids[3], h, false)) why << "grid past the .aix\n";
    return why.str();
  });
}

TEST(GridNet, FrameShorterThanItsEntryLeavesZeros) {
  InFreshProcess([] {
    WorldDir s;
    // The first CGD grid of the second level claims 40 bytes more than its
    // frame decodes to.
    const std::string cix = LevelFile(s.grids.path(), GRID_LEVEL_2, "cix");
    std::string bytes = ReadFile(cix);
    const uint32_t size = static_cast<uint32_t>(s.world.levels[1].cgd[0].size()) + 40;
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(size >> (8 * i));
    WriteFile(cix, bytes);
    GridHeader h;
    if (!Grid_GetNet()->GetGridHeader(s.world.levels[1].ids[0], h, false)) return std::string("not read");
    std::string why = CheckBlock(h, s.world.levels[1].cgd[0]);
    const char* start;
    const uint32_t used = h.GetAllGridData(start);
    if (h->Size() != size) why += "capacity\n";
    for (uint32_t i = used; i < size; ++i)
      if (start[i] != 0) return why + "stale byte at " + std::to_string(i);
    return why;
  });
}

TEST(GridNetDeathTest, CorruptFramesAndIndexes) {
  struct Case {
    const char* what;
    void (*damage)(const std::string& dir);
    std::string message;
  } cases[] = {
      {"frame", [](const std::string& dir) {
         const std::string cgd = LevelFile(dir, GRID_LEVEL_2, "cgd");
         std::string bytes = ReadFile(cgd);
         bytes[0] = 5;  // an unknown method
         WriteFile(cgd, bytes);
       }, "Message: Error decompressing data: 2"},
      {"span", [](const std::string& dir) {
         const std::string cix = LevelFile(dir, GRID_LEVEL_2, "cix");
         std::string bytes = ReadFile(cix);
         bytes.replace(8, 4, bytes.substr(0, 4));  // grid 1 starts where grid 0 does
         WriteFile(cix, bytes);
       }, "Message: GetCGD: gridSize>0 but cgdsize=0 or s,e<0"},
  };
  for (const Case& c : cases) {
    WorldDir s;
    c.damage(s.grids.path());
    EXPECT_EXIT(
        {
          GridHeader h;
          Grid_GetNet()->GetGridHeader(s.world.levels[1].ids[0], h, false);
          std::exit(0);
        },
        ::testing::ExitedWithCode(255), WholeLine(c.message))
        << c.what;
  }
}

// Unreadable data: the file cut short while the module is open.
const char* gGridDir = nullptr;
std::string gAgd, gSaved, gPrompt;
int gPrompts = 0;

int RestoreAndRetry(const char* text, const char* caption, unsigned style) {
  ++gPrompts;
  gPrompt = std::string(caption) + "|" + std::to_string(style) + "|" + text;
  WriteFile(gAgd, gSaved);  // the medium is back
  return eMessageRetry;
}

TEST(GridNet, UnreadableFileRetriedAfterThePrompt) {
  InFreshProcess([] {
    WorldDir s;
    GridNet* net = Grid_GetNet();
    gGridDir = s.grids.path().c_str();
    gAgd = LevelFile(s.grids.path(), GRID_LEVEL_1, "agd");
    gSaved = ReadFile(gAgd);
    WriteFile(gAgd, "");  // cut short
    MessageScreen_SetHandler(RestoreAndRetry);
    GridHeader h;
    std::string why;
    if (!net->GetGridHeader(s.world.levels[0].ids[2 - 1], h, false)) why += "not read after Retry\n";
    else why += CheckBlock(h, s.world.levels[0].agd[1]);
    const std::string want = std::string("Message|53|Cannot find the data files at: ") + gGridDir +
                             ".  Please replace your data CD and retry, or cancel to quit";
    if (gPrompts != 1 || gPrompt != want) why += "prompt: " + gPrompt + "\n";
    return why;
  });
}

// A failed read reopens the file before it tries again: the open stream's
// file is cut short, and a whole copy has taken its name, so the second
// try succeeds on the reopened file without any prompt.
TEST(GridNet, FailedReadReopensTheFile) {
  InFreshProcess([] {
    WorldDir s;
    GridNet* net = Grid_GetNet();
    const std::string agd = LevelFile(s.grids.path(), GRID_LEVEL_1, "agd");
    const std::string whole = ReadFile(agd);
    WriteFile(agd + ".copy", whole);
    WriteFile(agd, "");  // the open stream's file is now empty
    if (std::rename((agd + ".copy").c_str(), agd.c_str()) != 0) return std::string("rename");
    // A prompt would mean no reopen: Cancel then ends the child with 255.
    MessageScreen_SetHandler([](const char*, const char*, unsigned) { return static_cast<int>(eMessageCancel); });
    GridHeader h;
    if (!net->GetGridHeader(s.world.levels[0].ids[3], h, false)) return std::string("not read");
    return CheckBlock(h, s.world.levels[0].agd[3]);
  });
}

TEST(GridNetDeathTest, CancelAtThePromptEndsTheProcess) {
  WorldDir s;
  const std::string agd = LevelFile(s.grids.path(), GRID_LEVEL_1, "agd");
  // (The child makes a directory of its own, so its name is not known here.)
  EXPECT_EXIT(
      {
        GridNet* net = Grid_GetNet();
        WriteFile(agd, "");
        GridHeader h;
        net->GetGridHeader(s.world.levels[0].ids[1], h, false);  // the default handler answers Cancel
        std::exit(0);
      },
      ::testing::ExitedWithCode(255),
      "(^|\n)Message: Cannot find the data files at: /[^\n]*" +
          Literal(".  Please replace your data CD and retry, or cancel to quit") + "\n");
}

// Eight readers of random grids through one net whose cache holds a small
// part of the data: every block read is right (and, under the thread
// sanitizer, no race is reported).
TEST(GridNetThreads, RandomReadersThroughOneNet) {
  InFreshProcess([] {
    WorldDir s;
    WriteFile(s.config.File("Grid.cfg"), "[Cache]\n\"MaxCacheSizeKB\"=8\n");
    GridNet* net = Grid_GetNet();
    net->SetRegionOverride(true);
    struct Item {
      uint32_t id;
      const std::string* block;
    };
    std::vector<Item> items;
    for (int l = 0; l < 4; ++l)
      for (size_t i = 0; i < s.world.levels[l].ids.size(); ++i) {
        const std::string& b = s.world.Block(l, i);
        if (!b.empty() && (s.world.Mask(l, i, 0xFFFFFFFF) != 0)) items.push_back({s.world.levels[l].ids[i], &b});
      }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        std::mt19937 random(t);
        GridHeader keep;
        for (int n = 0; n < 1500; ++n) {
          const Item& item = items[random() % items.size()];
          GridHeader h;
          if (!net->GetGridHeader(item.id, h, n % 7 == 0) || !CheckBlock(h, *item.block).empty()) ++wrong;
          if (n % 5 == 0) keep = h;  // some handles outlive their eviction
          if (n % 97 == 0) net->InvalidateGrid(item.id);
        }
      });
    for (auto& th : threads) th.join();
    net->InvalidateGrid(0xFFFFFFFF);
    return wrong ? std::to_string(wrong.load()) + " wrong reads" : std::string();
  });
}

}  // namespace
