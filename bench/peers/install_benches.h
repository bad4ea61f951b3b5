// The region install measures of the peers benchmark: installing the grids
// of chosen regions of the sample's finest level, with equal durability
// (the new store on the disk, replacing the old one whole, when the install
// returns), at several shares of the level's grids, side by side
// (rounds.h):
//
//   mapgrid        the `subsetter` console program run on the sample (level
//                  4, the mask of the share), installing into the sample's
//                  application: new .cgd and .cix written, synced and put in
//                  place of the old pair;
//   SQLite FULL    the application's tile store replaced the fastest way
//                  SQLite allows at this durability: a new database file
//                  filled by INSERT ... SELECT from the source tile store in
//                  one transaction with synchronous=FULL, renamed over the
//                  old one, the directory synced;
//   SQLite in place  the same INSERT ... SELECT into the installed store,
//                  in one transaction that first deletes every tile,
//                  synchronous=FULL;
//   SQLite OFF     the new file with synchronous=OFF and no directory sync
//                  (not durable: SQLite's figure without its syncs);
//   floor          what such an install has to do at least, as a program
//                  started for each install as `subsetter` is
//                  (floor_install.h): the level's index and region words
//                  read and the runs planned, one pread and one write per
//                  run of selected frames, one write of the new index, an
//                  fsync of each file, two renames and an fsync of the
//                  directory.  Checked once to write the same bytes as
//                  mapgrid;
//   floor, early write-back  the same program handing its data to the disk
//                  every 2 MiB as it writes (sync_file_range), as mapgrid
//                  does, before the same fsyncs;
//   floor in process  the same copy, syncs and renames in the benchmark's
//                  own process with the plan made beforehand: the floor
//                  without a process start or planning.
//
// The disk size of each installed store is taken after an extra install of
// the share nearest one half into a new store, outside the timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/peers/rounds.h"
#include "bench/peers/sample_level.h"

namespace mapgrid::peers {

struct InstallOptions {
  size_t rounds = 5;
  // Wanted shares of the level's grids; 1 is the mask 0xFFFFFFFF (every
  // grid in any region).
  std::vector<double> shares{0.05, 0.25, 0.5, 0.75, 1.0};
  std::string binDir;  // where `subsetter` is
};

struct InstallPoint {
  double wanted = 0;
  uint32_t mask = 0;
  size_t grids = 0;         // selected
  double share = 0;         // grids / the level's grids
  uint64_t frameBytes = 0;  // of the selected grids
  std::vector<Series> installers;  // seconds; mapgrid first
};

struct InstalledSizes {
  double share = 0;
  uint64_t mapgridBytes = 0;  // .cgd + .cix
  uint64_t sqliteBytes = 0;   // the tile store file
};

struct InstallResults {
  std::vector<InstallPoint> points;
  InstalledSizes sizes;
};

// workDir: where the peers' stores are written; tilePath: the source tile
// store.
InstallResults RunInstalls(const SampleLevel& level, const std::string& workDir, const std::string& tilePath,
                           const InstallOptions& options);

// The region mask whose share of the level's grids is nearest `wanted`:
// regions taken in bit order, each when it brings the share closer.
uint32_t MaskForShare(const SampleLevel& level, double wanted);

// The file's length, or 0 when it is missing.
uint64_t FileBytes(const std::string& path);

}  // namespace mapgrid::peers
