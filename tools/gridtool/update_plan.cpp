// The comparison of a new version's selection with an application's frames
// (update_plan.h).
#include "tools/gridtool/update_plan.h"

#include <algorithm>
#include <unordered_map>

#include "grid/catalogue_check.h"
#include "grid/grid_format.h"
#include "grid/store_install.h"
#include "install/frame_hashes.h"
#include "tools/gridtool/catalogue.h"
#include "tools/gridtool/install_report.h"

namespace mapgrid::gridtool {

namespace {

// What the application holds on one level: its catalogue's grid IDs, its
// store's frame bounds and the frames' hashes.
struct Installed {
  std::vector<uint32_t> grids;
  std::vector<uint32_t> offsets;  // N + 1
  std::vector<Sha256Digest> hashes;
  bool held(uint32_t j) const { return offsets[j + 1] > offsets[j]; }
};

Status ReadInstalledLevel(const std::string& gridDir, uint32_t code, const install::AppRecordState& record,
                          Installed& installed) {
  std::unique_ptr<install::Source> app = install::OpenLocalSource(gridDir);
  std::vector<unsigned char> tree, hash, cix;
  if (!app->ReadWhole(CatalogueFileName(code, "qd"), tree).ok() ||
      !app->ReadWhole(CatalogueFileName(code, "hsh"), hash).ok())
    return Status::Ok();  // no catalogue: nothing held
  LevelCatalogue catalogue = Grid_CheckLevelCatalogue(tree, hash, code);
  if (catalogue.fault != CatalogueFault::kNone) return Status::Ok();
  const auto [cgdPath, cixPath] = Grid_StoreFiles(gridDir, code);
  if (!install::OpenLocalSource("")->ReadWhole(cixPath, cix).ok()) return Status::Ok();
  const uint32_t n = static_cast<uint32_t>(catalogue.grids.size());
  if (!install::FrameOffsets(cix, n, UINT64_MAX, cixPath, installed.offsets).ok()) {
    installed.offsets.clear();
    return Status::Ok();  // a damaged index: every frame is fetched
  }
  const install::RecordedStore* store =
      record.kind == install::AppRecordState::kCurrent ? record.record.FindStore(code) : nullptr;
  if (!(store && store->grids == n && install::ReadRecordedHashes(gridDir, *store, installed.hashes).ok()))
    if (Status status = install::ComputeFrameHashes(cixPath, cgdPath, n, 0, installed.hashes); !status.ok())
      return status;
  installed.grids = std::move(catalogue.grids);
  return Status::Ok();
}

// The source's N + 1 frame bounds as the plan has them.  An index read by
// chunks holds only the entries of the selected grids, of the grid after
// each and the last one: every other entry takes the next known bound, so
// that the frames of the grids not selected lie empty between them.
std::vector<uint32_t> SourceBounds(const install::LevelPlan& level) {
  const uint32_t n = level.gridCount;
  std::vector<uint32_t> bounds(uint64_t{n} + 1, 0);
  uint32_t next = format::DecodeCixEntry(level.sourceIndex.data(), n).offset;
  for (uint64_t i = n + 1; i-- > 0;) {
    const bool known = !level.partIndex || i == n || level.selected[i] || (i > 0 && level.selected[i - 1]);
    if (known) next = std::min(next, format::DecodeCixEntry(level.sourceIndex.data(), i).offset);
    bounds[i] = next;
  }
  return bounds;
}

// The ranges of the selected grids' entries in a level's .fsh.
std::vector<install::ByteRange> HashRanges(const std::vector<uint8_t>& selected) {
  std::vector<install::ByteRange> ranges;
  for (uint64_t i = 0; i < selected.size(); ++i) {
    if (!selected[i]) continue;
    const uint64_t at = i * install::kFrameHashSize;
    if (!ranges.empty() && ranges.back().offset + ranges.back().length == at)
      ranges.back().length += install::kFrameHashSize;
    else
      ranges.push_back({at, install::kFrameHashSize});
  }
  return ranges;
}

// The new version's frame hashes of the selected grids (the rest zero): by
// chunks where the plan read the level's index so, else the whole file (as
// the proof of the fetched frames reads it then: a source on a server keeps
// it, so that it is fetched once).
Status ReadSelectedHashes(install::Source& source, const install::LevelPlan& level, std::vector<Sha256Digest>& hashes) {
  const std::string name = install::FrameHashFileName(level.levelCode);
  if (!level.partIndex) {
    std::vector<unsigned char> file;
    if (Status status = source.ReadWhole(name, file); !status.ok()) return status;
    if (!install::DecodeFrameHashes(file, level.gridCount, hashes))
      return Status::Failure("Could not read '" + source.Describe() + name +
                             "': it does not hold one hash per grid of the catalogue");
    return Status::Ok();
  }
  const std::vector<install::ByteRange> ranges = HashRanges(level.selected);
  std::vector<unsigned char> file(uint64_t{level.gridCount} * install::kFrameHashSize, 0);
  if (!ranges.empty())
    if (Status status = source.ReadParts(name, ranges, file); !status.ok()) return status;
  if (!install::DecodeFrameHashes(file, level.gridCount, hashes))
    return Status::Failure("Could not read '" + source.Describe() + name +
                           "': it does not hold one hash per grid of the catalogue");
  return Status::Ok();
}

}  // namespace

void HashPrefetch::Start(uint32_t levelCode, const std::vector<uint8_t>& selected) {
  if (waited_ || std::find(started_.begin(), started_.end(), levelCode) != started_.end()) return;
  started_.push_back(levelCode);
  // Only where the plan reads the index by chunks (the comparison reads the
  // whole hash file otherwise, in the plan's first wave).
  if (!source_.Chunking(format::LevelFileName(levelCode, format::kCixExtension, format::HexCase::kLower))) return;
  std::vector<install::ByteRange> ranges = HashRanges(selected);
  if (ranges.empty()) return;
  fetches_.emplace_back([this, levelCode, ranges = std::move(ranges)] {
    std::vector<unsigned char> bytes;
    (void)source_.ReadParts(install::FrameHashFileName(levelCode), ranges, bytes);
  });
}

void HashPrefetch::Wait() {
  waited_ = true;
  for (std::thread& fetch : fetches_) fetch.join();
  fetches_.clear();
}

std::vector<Sha256Digest> NewStoreHashes(const install::LevelPlan& level, const install::ReusableFrames& reusable) {
  static const unsigned char kNothing = 0;
  const Sha256Digest empty = Sha256Of(&kNothing, 0);
  std::vector<Sha256Digest> hashes(level.gridCount, empty);
  if (reusable.hashes.size() != level.gridCount || reusable.bounds.size() != uint64_t{level.gridCount} + 1) return {};
  for (uint32_t i = 0; i < level.gridCount; ++i)
    if (level.selected[i] && reusable.bounds[i + 1] > reusable.bounds[i]) hashes[i] = reusable.hashes[i];
  return hashes;
}

Status CompareWithInstalled(const install::Plan& plan, install::Source& source, const std::string& gridDir,
                            const install::AppRecordState& record, UpdateComparison& comparison) {
  comparison = UpdateComparison();
  for (const install::LevelPlan& level : plan.levels) {
    if (level.skipped) continue;
    const uint32_t code = level.levelCode, n = level.gridCount;
    UpdateLevel counts;
    counts.levelCode = code;
    counts.grids = n;
    std::vector<Sha256Digest> hashes;
    if (Status status = ReadSelectedHashes(source, level, hashes); !status.ok()) return status;
    Installed installed;
    if (Status status = ReadInstalledLevel(gridDir, code, record, installed); !status.ok()) return status;
    std::unordered_map<uint32_t, uint32_t> oldIndex;
    for (uint32_t j = 0; j < installed.grids.size(); ++j) oldIndex.emplace(installed.grids[j], j);

    install::ReusableFrames reusable;
    reusable.store = Grid_StoreFiles(gridDir, code).first;
    reusable.local.assign(n, install::ByteRange{});
    reusable.bounds = SourceBounds(level);
    const std::vector<uint32_t>& bounds = reusable.bounds;
    std::unordered_map<uint32_t, bool> selectedIds;
    // Fetched frames one after the other in the source's data file make one
    // run; only the selected grids' bounds are looked at.
    uint64_t runEnd = UINT64_MAX;
    for (uint32_t i = 0; i < n; ++i) {
      if (!level.selected[i]) continue;
      const uint64_t start = bounds[i], size = uint64_t{bounds[i + 1]} - bounds[i];
      selectedIds.emplace(level.grids[i], true);
      counts.selected += 1;
      comparison.freshBytes += size;
      const auto found = oldIndex.find(level.grids[i]);
      const bool held = found != oldIndex.end() && installed.held(found->second);
      if (held && installed.hashes[found->second] == hashes[i] &&
          installed.offsets[found->second + 1] - installed.offsets[found->second] == size) {
        counts.kept += 1;
        counts.keptBytes += size;
        reusable.local[i] = {installed.offsets[found->second], size};
        continue;
      }
      (held ? counts.changed : counts.added) += 1;
      counts.fetchBytes += size;
      if (size == 0) continue;
      if (start != runEnd) counts.fetchRuns += 1;
      runEnd = start + size;
    }
    for (uint32_t j = 0; j < installed.grids.size(); ++j)
      if (installed.held(j) && !selectedIds.count(installed.grids[j])) counts.removed += 1;
    reusable.hashes = std::move(hashes);
    comparison.reusable.emplace(code, std::move(reusable));
    comparison.keptBytes += counts.keptBytes;
    comparison.fetchBytes += counts.fetchBytes;
    comparison.fetchRuns += counts.fetchRuns;
    comparison.levels.push_back(counts);
  }
  return Status::Ok();
}

}  // namespace mapgrid::gridtool
