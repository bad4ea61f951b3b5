// gridtool info DIR: what a grid directory holds, per level.
#include <cstdio>
#include <string>

#include "tools/gridtool/gridtool.h"
#include "tools/gridtool/level_files.h"
#include "tools/gridtool/sample_world.h"

namespace mapgrid::gridtool {

int Info(const std::string& dir) {
  if (!FileDoesDirExist(dir.c_str())) {
    std::fprintf(stderr, "gridtool: %s is not a directory\n", dir.c_str());
    return 1;
  }
  GridManager manager(dir.c_str(), GRID_WORLD_RECT);
  std::string names[32];
  ReadRegionNames(dir, names);

  std::printf("Grid directory %s\n\n", dir.c_str());
  std::printf("%-9s %10s %12s %14s %12s %14s %12s\n", "level", "grids", "CGD grids", "CGD bytes", "AGD grids",
              "AGD bytes", "in a region");
  // Per level and bit: grids carrying the bit, and those of them in a store.
  uint32_t perRegion[4][32] = {}, stored[4][32] = {};
  for (int l = 0; l < 4; ++l) {
    const LevelFiles files = ReadLevelFiles(dir, manager, GRID_LEVEL_IDS[l]);
    uint32_t cgdGrids = 0, agdGrids = 0, inRegion = 0;
    for (uint32_t i = 0; i < files.Grids(); ++i) {
      if (files.CgdSize(i)) ++cgdGrids;
      if (files.AgdLength(i)) ++agdGrids;
      const uint32_t mask = files.Mask(i);
      if (mask) ++inRegion;
      const bool inStore = files.CgdSize(i) || files.AgdLength(i);
      for (int bit = 0; bit < 32; ++bit)
        if (mask & (1u << bit)) {
          ++perRegion[l][bit];
          if (inStore) ++stored[l][bit];
        }
    }
    auto count = [](bool present, uint32_t n) { return present ? std::to_string(n) : std::string("-"); };
    auto bytes = [](bool present, uint64_t n) { return present ? std::to_string(n) : std::string("-"); };
    std::printf("%08X  %10u %12s %14s %12s %14s %12s\n", files.code, files.Grids(),
                count(files.hasCix, cgdGrids).c_str(), bytes(files.hasCgd, files.cgdBytes).c_str(),
                count(files.hasAix, agdGrids).c_str(), bytes(files.hasAgd, files.agdBytes).c_str(),
                count(files.hasRgn, inRegion).c_str());
  }

  std::printf("\nGrids per region (mask word bit) and level: in a store / carrying the bit\n");
  std::printf("%-4s %-11s %-16s %13s %13s %13s %13s\n", "bit", "mask", "region", "00000000", "10000000", "20000000",
              "40000000");
  for (int bit = 0; bit < 32; ++bit) {
    if (!perRegion[0][bit] && !perRegion[1][bit] && !perRegion[2][bit] && !perRegion[3][bit]) continue;
    std::printf("%-4d %-11lu %-16s", bit, 1ul << bit, names[bit].c_str());
    for (int l = 0; l < 4; ++l)
      std::printf(" %13s", (std::to_string(stored[l][bit]) + " / " + std::to_string(perRegion[l][bit])).c_str());
    std::printf("\n");
  }
  return 0;
}

}  // namespace mapgrid::gridtool
