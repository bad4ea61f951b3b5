// What the benchmarks that run the programs of the build tree share: the
// programs' directory, a child run with its time and peak memory, and the
// sample world they measure (made with `gridtool make-sample` unless given).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/test_files.h"

namespace mapgrid::bench {

// The directory of the running benchmark, where the tree's programs are.
std::string ProgramDirectory();

struct ChildRun {
  double seconds = 0;
  long maxRssKiB = 0;
  int status = -1;  // the exit status; -1 when it did not exit
};

// Runs argv (argv[0] looked up on PATH when it has no '/') in `dir`, with
// MAPGRID_REGISTRY set to `registry` when given and standard output to
// /dev/null: its wall time, peak resident set and exit status.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& dir, const std::string& registry = "");

struct BenchSample {
  std::unique_ptr<test::TempDir> made;  // the temporary directory of a sample made here
  std::string dir;                      // the sample; empty when it could not be made
};

// The sample named by the environment variable `variable` when it is set
// and not empty, else one made by `gridtool make-sample` (with --scale
// `scale` when it is not 0) in a temporary directory.
BenchSample TakeBenchSample(const char* variable, int scale);

// The region words of the finest level of the sample's source database
// (source/40000000.rgn), one per grid in catalogue order.
std::vector<uint32_t> SourceRegionWords(const std::string& sampleDir);

}  // namespace mapgrid::bench
