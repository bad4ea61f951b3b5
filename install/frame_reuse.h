// Frames an install takes from the application's own stores instead of its
// source: the update of an application to a new data version copies every
// frame whose bytes did not change from the store it holds, and reads only
// the others from the source.
//
// ReuseLocalFrames wraps the source of the new version.  Its reader of a
// level's data file, for the planned ranges of the install, looks at each
// frame of them: a frame the caller names a local copy of (ReusableFrames::
// local) whose bytes in the application's store have the source's hash of
// the frame (ReusableFrames::hashes, the new version's .fsh) is served from
// that store; every other frame, and a local copy whose bytes do not match
// (a damaged store), is read from the source, which is asked only for those
// ranges.  The local copies are hashed when the reader is announced
// (WillOpenRanges: the source is told only of the ranges they leave, for
// every level at once) or else opened, under the install's lock and on
// worker threads, so the source's plan of ranges is known before anything
// is fetched and is the same for the same store: a resumed run asks the
// source for the same ranges.  Every other call goes
// to the source as it is (its waves, its reads by chunks, the application's
// copies it takes).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baseutil/export.h"
#include "baseutil/sha256.h"
#include "install/source.h"

namespace mapgrid::install {

// The local copies of one level's frames.
struct ReusableFrames {
  // The application's data file (.cgd) of the level, a local path.
  std::string store;
  // Per grid of the source's catalogue (N entries, catalogue order): the
  // bytes of the same frame in `store`; length 0 when there is none.
  std::vector<ByteRange> local;
  // The source's N frame hashes: a local copy is taken only when its bytes
  // have the hash of the frame it stands for (those of grids without a
  // local copy are not looked at).
  std::vector<Sha256Digest> hashes;
  // The source's N + 1 frame bounds in its data file, as the install's plan
  // found them (an index read by chunks gives those of the selected grids;
  // the frames of the others lie empty between them); empty: the source's
  // index is read whole for them.
  std::vector<uint32_t> bounds;
};

// What the readers did, for the summary and tests.  Counts only grow.
struct ReuseCounters {
  std::atomic<uint64_t> localFrames{0}, localBytes{0};    // served from the application's stores
  std::atomic<uint64_t> sourceFrames{0}, sourceBytes{0};  // asked of the source
  std::atomic<uint64_t> mismatchedFrames{0};              // local copies refused: read from the source
};

// `inner` with the local copies of `levels` (by level code); `counters` may
// be null.  `inner` must outlive the result.
MAPGRID_API std::unique_ptr<Source> ReuseLocalFrames(Source& inner, std::map<uint32_t, ReusableFrames> levels,
                                                     std::shared_ptr<ReuseCounters> counters);

}  // namespace mapgrid::install
