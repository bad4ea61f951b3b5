// The floor of a durable region install: the least work that puts the
// selected frames of the sample level, and their index, on the disk as a
// new CGD store replacing the old one (see install_benches.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "baseutil/status.h"
#include "bench/peers/sample_level.h"

namespace mapgrid::peers {

// A run of consecutive selected frames: one read and one write.
struct FrameRun {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct FloorPlan {
  std::vector<FrameRun> runs;
  std::vector<unsigned char> index;  // the new .cix, N + 1 entries
  uint64_t longestRun = 0;
};

// The runs and index of an install of `mask` (not timed: the plan is what
// any installer works out from the index and region words in memory).
FloorPlan PlanFloorInstall(const SampleLevel& level, uint32_t mask);

// Writes dir/<level>.cgd and .cix as .new files (the runs copied from the
// source .cgd through `buffer`, which holds the longest run), syncs them,
// renames them over the old pair and syncs the directory.
Status RunFloorInstall(const SampleLevel& level, const FloorPlan& plan, const std::string& dir,
                       std::vector<unsigned char>& buffer);

}  // namespace mapgrid::peers
