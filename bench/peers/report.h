// The results of a peers run as tables of medians and ratios (Markdown, for
// the terminal and the README) and as a JSON file that plot.py draws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "baseutil/status.h"
#include "bench/peers/install_benches.h"
#include "bench/peers/machine_info.h"
#include "bench/peers/read_benches.h"
#include "bench/peers/sample_level.h"

namespace mapgrid::peers {

struct SourceSizes {
  uint64_t cgd = 0, cix = 0, rgn = 0;  // the CGD store and region file
  uint64_t tiles = 0;                  // the SQLite tile store
};

struct Report {
  std::string label;  // what was measured (for example a commit)
  MachineInfo machine;
  std::string sampleDir;
  size_t grids = 0, readable = 0;
  uint64_t frameBytes = 0, blockBytes = 0;
  ReadOptions readOptions;
  InstallOptions installOptions;
  SourceSizes sizes;
  bool ranReads = false, ranInstalls = false;
  ReadResults reads;
  InstallResults installs;
};

void PrintReport(const Report& report, std::FILE* out);
Status WriteJson(const Report& report, const std::string& path);

}  // namespace mapgrid::peers
