// What gridtool update works out before it writes anything: per level the
// selected grids of the new version compared with the frames the
// application holds, by grid ID and frame hash.
//
//   kept     the application holds the grid with the new frame's hash: the
//            frame is copied from its own store (install/frame_reuse.h);
//   changed  it holds the grid with another frame: fetched;
//   added    it does not hold the grid (new in the version, split or
//            merged, or a region grown): fetched;
//   removed  it holds a grid that the new version does not select.
//
// The application's frame hashes are the record's (its .fsh files); without
// a current record they are hashed from its stores.  Of the new version only
// the selected grids are looked at: their index entries as the plan read
// them (by chunks from a published source on a server) and their frame
// hashes, read the same way.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "baseutil/status.h"
#include "install/app_record.h"
#include "install/frame_reuse.h"
#include "install/install.h"

namespace mapgrid::gridtool {

struct UpdateLevel {
  uint32_t levelCode = 0;
  uint32_t grids = 0, selected = 0;
  uint32_t kept = 0, changed = 0, added = 0, removed = 0;
  uint64_t keptBytes = 0, fetchBytes = 0;  // frame bytes copied locally, fetched
  uint64_t fetchRuns = 0;                  // runs of fetched frames
};

struct UpdateComparison {
  std::vector<UpdateLevel> levels;  // one per level of the plan not skipped
  std::map<uint32_t, install::ReusableFrames> reusable;
  uint64_t keptBytes = 0, fetchBytes = 0, fetchRuns = 0;
  uint64_t freshBytes = 0;  // the frame bytes a fresh install of the selection fetches
};

// The selected grids' frame hashes of the new version, fetched in the
// background while the plan goes on: a published source on a server reads
// them by chunks, and a level's selection is known before the plan reads the
// chunks of its index, so both are fetched at once.  CompareWithInstalled
// then finds them proven and kept.  Start and Wait are called from the
// plan's thread; a failure here is left for the comparison's own read to
// report.
class HashPrefetch {
 public:
  explicit HashPrefetch(install::Source& source) : source_(source) {}
  ~HashPrefetch() { Wait(); }
  HashPrefetch(const HashPrefetch&) = delete;
  HashPrefetch& operator=(const HashPrefetch&) = delete;

  // The hashes of the grids flagged in `selected` (N flags) of the level
  // `levelCode`, once per level and only before Wait.
  void Start(uint32_t levelCode, const std::vector<uint8_t>& selected);
  // Waits for every fetch started; Start does nothing afterwards.
  void Wait();

 private:
  install::Source& source_;
  std::vector<uint32_t> started_;
  std::vector<std::thread> fetches_;
  bool waited_ = false;
};

// The frame hashes of the new store that the install of `level` writes,
// one per grid: the new version's of a selected grid with a frame, that of
// no bytes for the others (as install::ComputeFrameHashes gives them).
std::vector<Sha256Digest> NewStoreHashes(const install::LevelPlan& level, const install::ReusableFrames& reusable);

// Compares `plan` (an install plan of the new version `source` into
// `gridDir`) with what `gridDir` holds; `record` is the directory's record
// state.  Reads the selected grids' frame hashes of the new version from
// `source` (checked by its manifest; by chunks where it reads so).
Status CompareWithInstalled(const install::Plan& plan, install::Source& source, const std::string& gridDir,
                            const install::AppRecordState& record, UpdateComparison& comparison);

}  // namespace mapgrid::gridtool
