// The floor of a durable region install: the least work that puts the
// selected frames of a level, and their index, on the disk as a new CGD
// store replacing the old one (see install_benches.h).
//
// The floor is measured as a program of its own (floor_install_main.cpp),
// as the region builder is: started afresh, it reads the level's index and
// region words, plans the runs and copies them.  The same copy with the
// plan made beforehand in the benchmark's process is measured beside it
// (the work without a process start or planning).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "baseutil/status.h"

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

// The runs and index of an install of `mask` from a level's N + 1 frame
// offsets, N block lengths and N region words.
FloorPlan PlanFloorInstall(const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& sizes,
                           const std::vector<uint32_t>& masks, uint32_t mask);

// How the floor hands its data to the disk: all at once by the fsync, or
// also every 2 MiB as it is written (sync_file_range, a start only), as the
// region builder does.
enum class WriteBack { kAtSync, kEarly };

// Writes dir/<level>.cgd and .cix as .new files (the runs copied from
// `sourceData` through `buffer`, grown to the longest run), syncs them,
// renames them over the old pair and syncs the directory.
Status RunFloorInstall(const std::string& sourceData, uint32_t levelCode, const FloorPlan& plan,
                       const std::string& dir, std::vector<unsigned char>& buffer,
                       WriteBack writeBack = WriteBack::kAtSync);

// The whole floor as the program does it: reads <level>.cix and .rgn of
// `sourceDir`, plans the install of `mask` and runs it into `dir`.
Status FloorInstallFromFiles(const std::string& sourceDir, uint32_t levelCode, uint32_t mask, const std::string& dir,
                             WriteBack writeBack);

}  // namespace mapgrid::peers
