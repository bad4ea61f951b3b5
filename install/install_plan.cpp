// Planning an install: every chosen level's source files read and checked
// against the catalogue, the selection made, the runs to copy and the bytes
// to write worked out, and what the application holds now read; nothing is
// written (install/install.h).
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <string>

#include "grid/catalogue_check.h"
#include "grid/grid_format.h"
#include "grid/store_install.h"
#include "install/install.h"
#include "install/manifest.h"
#include "install/internal/install_files.h"
#include "install/internal/level_scan.h"

namespace mapgrid::install {

namespace {

// Records the runs of a scan without a cancel; a run whose end lies before
// its start marks the index as damaged.
struct PlanSink {
  std::vector<ByteRange>* runs;
  bool damaged = false;
  void Entry(uint32_t, uint32_t) {}
  void Progress(uint32_t) {}
  bool Cancelled() { return false; }
  void CopyRun(uint32_t start, int32_t span) {
    if (span < 0) damaged = true;
    if (span > 0) runs->push_back({start, static_cast<uint64_t>(span)});
  }
};

// What the application's store of the level holds now.
Status ReadInstalled(const std::string& exportDir, LevelPlan& level) {
  const auto [data, index] = Grid_StoreFiles(exportDir, level.levelCode);
  std::unique_ptr<Source> app = OpenLocalSource("");
  std::vector<unsigned char> cix;
  bool exists = false;
  uint64_t dataLength = 0, indexLength = 0;
  if (Status status = app->Stat(data, exists, dataLength); !status.ok()) return status;
  level.hadStore = exists;
  if (!app->ReadWhole(index, cix).ok()) cix.clear();
  indexLength = cix.size();
  level.bytesBefore = level.hadStore ? dataLength + indexLength : 0;
  level.installedBefore.assign(level.gridCount, 0);
  if (!level.hadStore) return Status::Ok();
  const uint32_t entries = static_cast<uint32_t>(cix.size() / format::kCixEntrySize);
  for (uint32_t i = 0; i < level.gridCount && i < entries; ++i)
    level.installedBefore[i] = format::DecodeCixEntry(cix.data(), i).size != 0;
  return Status::Ok();
}

std::string Count(uint64_t n, const char* what) { return std::to_string(n) + " " + what; }

// The source's catalogue of the level, proven whole: the grid identifiers
// in catalogue order, and the bytes of its two files for the comparison
// with the application's.
Status ReadSourceCatalogue(const Request& request, const LevelFileNames& names, LevelPlan& level,
                           std::vector<unsigned char>& tree, std::vector<unsigned char>& hash) {
  Source& source = *request.source;
  const std::string where = source.Describe();
  if (Status status = source.ReadWhole(names.tree, tree); !status.ok()) return status;
  if (Status status = source.ReadWhole(names.hash, hash); !status.ok()) return status;
  LevelCatalogue catalogue = Grid_CheckLevelCatalogue(tree, hash, level.levelCode);
  if (catalogue.fault == CatalogueFault::kTree)
    return Status::Failure("Could not read '" + where + names.tree + "': its " + Count(tree.size(), "bytes") +
                           " are not one whole quad tree; the source grid database is damaged");
  if (catalogue.fault == CatalogueFault::kHash)
    return Status::Failure("Could not read '" + where + names.hash + "': it does not give the " +
                           Count(catalogue.grids.size(), "grids") + " of '" + where + names.tree +
                           "' their places; the source grid database is damaged");
  level.grids = std::move(catalogue.grids);
  level.gridCount = static_cast<uint32_t>(level.grids.size());
  if (request.gridCount) {
    const uint32_t loaded = request.gridCount(level.levelCode);
    if (loaded != level.gridCount)
      return Status::Failure("The catalogue '" + where + names.tree + "' holds " + Count(level.gridCount, "grids") +
                             ", the one loaded for the install " + std::to_string(loaded) +
                             ": the source changed meanwhile");
  }
  return Status::Ok();
}

// The application's catalogue of the level is the source's; a level it has
// no catalogue of brings the source's along (or is refused).
Status CompareCatalogues(const Request& request, const std::string& exportDir, const LevelFileNames& names,
                         const std::vector<unsigned char>& tree, const std::vector<unsigned char>& hash,
                         LevelPlan& level) {
  if (request.catalogue == CatalogueRule::kOwnFiles) return Status::Ok();
  if (request.catalogue == CatalogueRule::kReplace) {
    level.bringsCatalogue = true;
    return Status::Ok();
  }
  std::unique_ptr<Source> app = OpenLocalSource(exportDir);
  const std::string label = LevelLabel(level.levelCode);
  bool exists = false;
  uint64_t length = 0;
  if (Status status = app->Stat(names.tree, exists, length); !status.ok()) return status;
  if (!exists) {
    if (request.catalogue != CatalogueRule::kBring)
      return Status::Failure("The application's grid directory has no catalogue of level " + label + ": '" +
                             exportDir + names.tree + "' is missing (a new grid directory gets its catalogue with "
                             "the first install by gridtool)");
    level.bringsCatalogue = true;
    return Status::Ok();
  }
  const std::string from = request.source->Describe();
  for (const auto* file : {&names.tree, &names.hash}) {
    std::vector<unsigned char> installed;
    const Status read = app->ReadWhole(*file, installed);
    if (!read.ok() && read.cause() != ENOENT) return read;
    if (read.ok() && installed == (file == &names.tree ? tree : hash)) continue;
    return Status::Failure("The source's catalogue of level " + label + " is not the application's: '" + from + *file +
                           "' and '" + exportDir + *file + "'" + (read.ok() ? " differ" : " (missing) differ") +
                           "; install from a source grid database made on the application's catalogue");
  }
  return Status::Ok();
}

// The level's index entries against each other and the data file: no
// frame ends before it starts (of the selected grids alone when only their
// entries were read), and the last entry is the data file's length.
Status CheckFrameBounds(const LevelPlan& level, const LevelFileNames& names, const std::string& where,
                        uint64_t dataLength, bool selectedOnly) {
  const uint32_t n = level.gridCount;
  for (uint32_t i = 0; i < n; ++i)
    if ((!selectedOnly || level.selected[i]) && format::DecodeCixEntry(level.sourceIndex.data(), i + 1).offset <
                                                    format::DecodeCixEntry(level.sourceIndex.data(), i).offset) {
      char grid[16];
      std::snprintf(grid, sizeof grid, "%08X", static_cast<unsigned>(level.grids[i]));
      return Status::Failure("Could not read '" + where + names.index + "': the frame of grid " + grid +
                             " ends before it starts");
    }
  const uint64_t end = format::DecodeCixEntry(level.sourceIndex.data(), n).offset;
  if (end != dataLength)
    return Status::Failure("Could not read '" + where + names.data + "': it holds " + Count(dataLength, "bytes") +
                           ", its index '" + where + names.index + "' says " + std::to_string(end));
  return Status::Ok();
}

// The level's index and region file fit its catalogue of N grids and its
// data file of `dataLength` bytes.
Status CheckStoreFiles(const Source& source, const LevelFileNames& names, uint64_t dataLength,
                       const std::vector<unsigned char>& rgn, LevelPlan& level) {
  const std::string where = source.Describe();
  const uint32_t n = level.gridCount;
  const uint64_t entries = level.sourceIndex.size() / format::kCixEntrySize;
  if (level.sourceIndex.size() % format::kCixEntrySize != 0 || entries != uint64_t{n} + 1)
    return Status::Failure("Could not read '" + where + names.index + "': it holds " +
                           Count(level.sourceIndex.size(), "bytes") + ", not the " + Count(uint64_t{n} + 1, "entries") +
                           " of " + std::to_string(format::kCixEntrySize) + " bytes for the " + Count(n, "grids") +
                           " of '" + where + names.tree + "'");
  if (rgn.size() != uint64_t{n} * format::kWordSize)
    return Status::Failure("Could not read '" + where + names.region + "': it holds " + Count(rgn.size(), "bytes") +
                           ", not the " + Count(n, "words") + " of " + std::to_string(format::kWordSize) +
                           " bytes for the grids of '" + where + names.tree + "'");
  return CheckFrameBounds(level, names, where, dataLength, false);
}

// The bytes of the chunks of `file` that hold `ranges`.
uint64_t ChunkBytes(const ManifestFile& file, const std::vector<ByteRange>& ranges) {
  uint64_t bytes = 0, next = 0;  // ranges ascend: a chunk is counted once
  for (const ByteRange& range : ranges) {
    if (range.length == 0) continue;
    const uint64_t last = (range.offset + range.length - 1) / file.chunkSize;
    for (uint64_t chunk = std::max(next, range.offset / file.chunkSize); chunk <= last; ++chunk)
      bytes += std::min<uint64_t>(file.chunkSize, file.size - chunk * file.chunkSize);
    next = std::max(next, last + 1);
  }
  return bytes;
}

// A level under way while every level is planned together: the steps that
// fetch (its region words, its index entries) are taken for all levels at
// once, each step's fetches asked for together (Source::WillReadParts), so
// that the waves do not grow with the number of levels.
struct PendingLevel {
  explicit PendingLevel(uint32_t code) : names(code) { level.levelCode = code; }
  LevelPlan level;
  LevelFileNames names;
  uint64_t dataLength = 0;
  const ManifestFile* index = nullptr;  // a level whose index is read by chunks
  std::vector<unsigned char> tree, hash, rgn;
  std::vector<ByteRange> regionChunks;  // empty: the region file is read whole
  std::vector<ByteRange> entries;       // the index entries the selection needs
  bool ahead = false;  // planned to its selection before the plan's first wave
};

// The region words a level whose index is read by chunks needs
// (Request::rangedIndex): the chunks of the region file that hold words of
// the selection's mask, or the whole file where the selection looks at
// every word, the catalogue is brought, or the file has no chunk masks.
Status PlanRegionParts(const Request& request, PendingLevel& p) {
  Source& source = *request.source;
  const std::string where = source.Describe();
  const LevelFileNames& names = p.names;
  LevelPlan& level = p.level;
  const uint32_t n = level.gridCount;
  if (p.index->size != (uint64_t{n} + 1) * format::kCixEntrySize)
    return Status::Failure("Could not read '" + where + names.index + "': it holds " + Count(p.index->size, "bytes") +
                           ", not the " + Count(uint64_t{n} + 1, "entries") + " of " +
                           std::to_string(format::kCixEntrySize) + " bytes for the " + Count(n, "grids") + " of '" +
                           where + names.tree + "'");
  const ManifestFile* region = source.Chunking(names.region);
  level.partIndex = true;
  if (!request.regionMask || level.bringsCatalogue || !region || region->chunkMasks.empty()) return Status::Ok();
  level.regionFileWhole = false;
  for (size_t c = 0; c < region->chunkMasks.size(); ++c)
    if ((region->chunkMasks[c] & *request.regionMask) != 0)
      p.regionChunks.push_back(
          {c * region->chunkSize, std::min<uint64_t>(region->chunkSize, region->size - c * region->chunkSize)});
  return Status::Ok();
}

// What PlanRegionParts asked for, as WillReadParts takes it.
void AddRegionParts(const Source& source, const PendingLevel& p, std::vector<std::pair<std::string, std::vector<ByteRange>>>& parts) {
  if (!p.level.regionFileWhole) {
    if (!p.regionChunks.empty()) parts.emplace_back(p.names.region, p.regionChunks);
  } else if (const ManifestFile* region = source.Chunking(p.names.region)) {
    parts.emplace_back(p.names.region, std::vector<ByteRange>{{0, region->size}});
  }
}

// Whether CompareCatalogues will have the level bring the source's
// catalogue: told before the catalogues are read, from the rule and
// whether the application has a tree of the level.
bool WillBringCatalogue(const Request& request, const std::string& exportDir, const LevelFileNames& names) {
  if (request.catalogue == CatalogueRule::kReplace) return true;
  if (request.catalogue != CatalogueRule::kBring) return false;
  bool exists = false;
  uint64_t length = 0;
  return OpenLocalSource(exportDir)->Stat(names.tree, exists, length).ok() && !exists;
}

// The selection of such a level from its region words, and the index
// entries it needs: the selected grids' two entries and the closing one.
Status PlanSelection(const Request& request, PendingLevel& p) {
  Source& source = *request.source;
  const std::string where = source.Describe();
  const LevelFileNames& names = p.names;
  LevelPlan& level = p.level;
  const uint32_t n = level.gridCount;
  std::vector<unsigned char>& rgn = p.rgn;
  if (level.regionFileWhole) {
    if (Status status = source.ReadWhole(names.region, rgn); !status.ok()) return status;
    if (!source.HeldByApplication(names.region)) level.indexFileBytes += rgn.size();
  } else {
    const ManifestFile& region = *source.Chunking(names.region);
    if (p.regionChunks.empty()) rgn.assign(region.size, 0);
    else if (Status status = source.ReadParts(names.region, p.regionChunks, rgn); !status.ok()) return status;
    level.indexFileBytes += ChunkBytes(region, p.regionChunks);
  }
  if (rgn.size() != uint64_t{n} * format::kWordSize)
    return Status::Failure("Could not read '" + where + names.region + "': it holds " + Count(rgn.size(), "bytes") +
                           ", not the " + Count(n, "words") + " of " + std::to_string(format::kWordSize) +
                           " bytes for the grids of '" + where + names.tree + "'");
  level.regionWords.resize(n);
  for (uint32_t i = 0; i < n; ++i) level.regionWords[i] = format::DecodeWord(rgn.data(), i);
  level.selected.assign(n, 0);
  if (request.select) request.select(level.levelCode, level.regionWords, level.selected);
  level.selected.resize(n, 0);

  std::vector<ByteRange>& entries = p.entries;
  for (uint32_t i = 0; i < n; ++i) {
    if (!level.selected[i]) continue;
    const uint64_t offset = uint64_t{i} * format::kCixEntrySize;
    if (!entries.empty() && entries.back().offset + entries.back().length >= offset)
      entries.back().length = offset + 2 * format::kCixEntrySize - entries.back().offset;
    else
      entries.push_back({offset, 2 * format::kCixEntrySize});
  }
  entries.push_back({uint64_t{n} * format::kCixEntrySize, format::kCixEntrySize});
  return Status::Ok();
}

// The selected grids' index entries of such a level, checked as far as they
// go against each other, the catalogue and the data file.
Status PlanEntries(const Request& request, PendingLevel& p) {
  Source& source = *request.source;
  LevelPlan& level = p.level;
  if (Status status = source.ReadParts(p.names.index, p.entries, level.sourceIndex); !status.ok()) return status;
  level.indexFileBytes += ChunkBytes(*p.index, p.entries);
  return CheckFrameBounds(level, p.names, source.Describe(), p.dataLength, true);
}

bool Contains(const std::vector<uint32_t>& codes, uint32_t code) {
  for (uint32_t c : codes)
    if (c == code) return true;
  return false;
}

// The first step of a level's plan: its store's lengths and its catalogue,
// proven and compared with the application's.  A level whose index is read
// whole is planned to its selection here (its files came in the plan's
// first wave); one read by chunks is left with `index` set.
Status PlanLevelCatalogue(const Request& request, const std::string& exportDir, PendingLevel& p) {
  Source& source = *request.source;
  const LevelFileNames& names = p.names;
  LevelPlan& level = p.level;

  // Whether the level has a source store is decided once: by the first
  // plan of an install, which a later plan of it follows.
  const bool decided = request.levelsWithoutStore.has_value();
  if (decided && Contains(*request.levelsWithoutStore, level.levelCode)) {
    level.skipped = true;
    return Status::Ok();
  }
  for (const std::string* name : {&names.data, &names.index}) {
    bool exists = false;
    uint64_t length = 0;
    if (Status status = source.Stat(*name, exists, length); !status.ok()) return status;
    if (!exists) {
      if (!decided && request.skipMissingLevels) {
        level.skipped = true;
        return Status::Ok();
      }
      return Status::Failure("Could not open '" + source.Describe() + *name + "'" +
                                 (decided ? ", which was there when the install was planned" : ""),
                             ENOENT);
    }
    if (name == &names.data) p.dataLength = length;
  }

  // The source's files prove each other before anything is worked out.
  if (Status status = ReadSourceCatalogue(request, names, level, p.tree, p.hash); !status.ok()) return status;
  p.index = request.rangedIndex ? source.Chunking(names.index) : nullptr;
  if (p.index) return CompareCatalogues(request, exportDir, names, p.tree, p.hash, level);

  std::vector<unsigned char>& rgn = p.rgn;
  if (Status status = source.ReadWhole(names.index, level.sourceIndex); !status.ok()) return status;
  if (Status status = source.ReadWhole(names.region, rgn); !status.ok()) return status;
  if (Status status = CheckStoreFiles(source, names, p.dataLength, rgn, level); !status.ok()) return status;
  if (Status status = CompareCatalogues(request, exportDir, names, p.tree, p.hash, level); !status.ok()) return status;

  level.indexFileBytes = level.sourceIndex.size() + (source.HeldByApplication(names.region) ? 0 : rgn.size());
  level.regionWords.resize(level.gridCount);
  for (uint32_t i = 0; i < level.gridCount; ++i) level.regionWords[i] = format::DecodeWord(rgn.data(), i);
  level.selected.assign(level.gridCount, 0);
  if (request.select) request.select(level.levelCode, level.regionWords, level.selected);
  level.selected.resize(level.gridCount, 0);
  return Status::Ok();
}

// The last step of a level's plan, once its selection and index entries are
// known: the runs to copy, and what the application holds now.
Status PlanLevelRuns(const Request& request, const std::string& exportDir, LevelPlan& level) {
  const uint32_t n = level.gridCount;
  PlanSink sink{&level.runs};
  const std::vector<uint8_t>& selected = level.selected;
  ScanSelection(level.sourceIndex.data(), n, [&selected](uint32_t i) { return selected[i] != 0; }, sink);
  if (sink.damaged)
    return Status::Failure("Could not read '" + request.source->Describe() + LevelFileNames(level.levelCode).index + "'",
                           0);
  for (const ByteRange& run : level.runs) level.frameBytes += run.length;
  level.indexBytes = (uint64_t{n} + 1) * format::kCixEntrySize;
  for (uint32_t i = 0; i < n; ++i) level.gridsSelected += selected[i] != 0;

  if (Status status = ReadInstalled(exportDir, level); !status.ok()) return status;
  for (uint32_t i = 0; i < n; ++i) {
    const bool before = level.installedBefore[i] != 0, after = selected[i] != 0;
    level.gridsBefore += before;
    level.gridsKept += before && after;
    level.gridsAdded += !before && after;
    level.gridsRemoved += before && !after;
  }
  return Status::Ok();
}

// Every chosen level planned, the levels read by chunks step by step
// together: their region words in one set of fetches, then their index
// entries (with the frame hashes of the selected grids beside them) in
// another.  Nothing fetched early is used before the step that proves it.
Status PlanLevels(const Request& request, const std::string& exportDir, std::vector<PendingLevel>& levels,
                  std::vector<Plan::BroughtFile>& brought) {
  Source& source = *request.source;
  using Parts = std::vector<std::pair<std::string, std::vector<ByteRange>>>;
  for (PendingLevel& p : levels)
    if (!p.ahead)
      if (Status status = PlanLevelCatalogue(request, exportDir, p); !status.ok()) return status;

  Parts regions;
  for (PendingLevel& p : levels) {
    if (p.level.skipped || !p.index || p.ahead) continue;
    if (Status status = PlanRegionParts(request, p); !status.ok()) return status;
    AddRegionParts(source, p, regions);
  }
  if (!regions.empty()) source.WillReadParts(regions);
  Parts entries;
  for (PendingLevel& p : levels) {
    if (p.level.skipped || !p.index || p.ahead) continue;
    if (Status status = PlanSelection(request, p); !status.ok()) return status;
    entries.emplace_back(p.names.index, p.entries);
  }
  if (!entries.empty()) source.WillReadParts(entries);
  for (PendingLevel& p : levels) {
    if (p.level.skipped) continue;
    if (p.index)
      if (Status status = PlanEntries(request, p); !status.ok()) return status;
    if (p.level.bringsCatalogue) {
      brought.push_back({p.names.tree, std::move(p.tree)});
      brought.push_back({p.names.hash, std::move(p.hash)});
      brought.push_back({p.names.region, std::move(p.rgn)});
    }
    if (Status status = PlanLevelRuns(request, exportDir, p.level); !status.ok()) return status;
  }
  return Status::Ok();
}

// The directory's own files that an install bringing a catalogue copies
// when the application has none of them.
Status PlanDirectoryFiles(const Request& request, const std::string& exportDir, Plan& plan) {
  std::unique_ptr<Source> app = OpenLocalSource(exportDir);
  for (const char* name : kBroughtDirectoryFiles) {
    bool there = false, offered = false;
    uint64_t length = 0;
    if (Status status = app->Stat(name, there, length); !status.ok()) return status;
    if (Status status = request.source->Stat(name, offered, length); !status.ok()) return status;
    if ((there && request.catalogue != CatalogueRule::kReplace) || !offered) continue;
    Plan::BroughtFile file{name, {}};
    if (Status status = request.source->ReadWhole(name, file.bytes); !status.ok()) return status;
    plan.broughtFiles.push_back(std::move(file));
  }
  return Status::Ok();
}

}  // namespace

Selector SelectByMask(uint32_t mask) {
  return [mask](uint32_t, const std::vector<uint32_t>& words, std::vector<uint8_t>& selected) {
    for (size_t i = 0; i < words.size() && i < selected.size(); ++i) selected[i] = (words[i] & mask) != 0;
  };
}

Status PlanInstall(const Request& request, Plan& plan) {
  plan = Plan();
  if (!request.source) return Status::Failure("No source grid database", EINVAL);
  plan.source = request.source;
  plan.exportDir = ExportDirectory(request.exportDir);
  // Every level's small files and the lengths of its store, asked for
  // together before the levels are planned one by one.
  std::vector<std::string> whole, stores;
  for (uint32_t code : request.levels) {
    const LevelFileNames names(code);
    if (request.levelsWithoutStore && Contains(*request.levelsWithoutStore, code)) continue;
    for (const std::string* name : {&names.tree, &names.hash, &names.index, &names.region}) whole.push_back(*name);
    stores.push_back(names.data);
    stores.push_back(names.index);
  }
  // With them, the chunks of the files read by chunks that the plan will
  // need whatever the catalogues say: each level's tree, and its region
  // words as far as the selection's mask and the catalogue rule tell now.
  std::vector<std::pair<std::string, std::vector<ByteRange>>> early;
  for (uint32_t code : request.levels) {
    if (request.levelsWithoutStore && Contains(*request.levelsWithoutStore, code)) continue;
    PendingLevel p(code);
    if (const ManifestFile* tree = request.source->Chunking(p.names.tree))
      early.emplace_back(p.names.tree, std::vector<ByteRange>{{0, tree->size}});
    p.index = request.rangedIndex ? request.source->Chunking(p.names.index) : nullptr;
    const ManifestFile* region = request.source->Chunking(p.names.region);
    if (!p.index || !region) continue;
    p.level.bringsCatalogue = WillBringCatalogue(request, plan.exportDir, p.names);
    p.level.gridCount = static_cast<uint32_t>(p.index->size / format::kCixEntrySize - (p.index->size != 0));
    if (PlanRegionParts(request, p).ok()) AddRegionParts(*request.source, p, early);
  }
  if (!early.empty()) request.source->WillReadParts(early);
  // A level read by chunks whose catalogue and region words the application
  // holds needs nothing of the first wave to be planned to its selection:
  // it is planned that far now, and its index entries go out with the wave.
  std::vector<PendingLevel> pending;
  for (uint32_t code : request.levels) pending.emplace_back(code);
  early.clear();
  for (PendingLevel& p : pending) {
    Source& source = *request.source;
    if (!request.rangedIndex || !source.Chunking(p.names.index) || !source.HeldByApplication(p.names.tree) ||
        !source.HeldByApplication(p.names.hash) || !source.HeldByApplication(p.names.region) ||
        (request.levelsWithoutStore && Contains(*request.levelsWithoutStore, p.level.levelCode)))
      continue;
    p.ahead = true;
    if (Status status = PlanLevelCatalogue(request, plan.exportDir, p); !status.ok()) return status;
    if (p.level.skipped || !p.index) continue;
    if (Status status = PlanRegionParts(request, p); !status.ok()) return status;
    if (Status status = PlanSelection(request, p); !status.ok()) return status;
    early.emplace_back(p.names.index, p.entries);
  }
  if (!early.empty()) request.source->WillReadParts(early);
  request.source->WillRead(whole, stores);
  if (Status status = PlanLevels(request, plan.exportDir, pending, plan.broughtFiles); !status.ok()) return status;
  for (PendingLevel& p : pending) {
    LevelPlan& level = p.level;
    if (!level.skipped) {
      plan.bytesToWrite += level.frameBytes + level.indexBytes;
      plan.bytesToRead += level.frameBytes;
      plan.requests += static_cast<uint32_t>(level.runs.size());
    }
    plan.levels.push_back(std::move(level));
  }
  if (!plan.broughtFiles.empty())
    if (Status status = PlanDirectoryFiles(request, plan.exportDir, plan); !status.ok()) return status;
  for (const Plan::BroughtFile& file : plan.broughtFiles) plan.bytesToWrite += file.bytes.size();
  return Status::Ok();
}

std::vector<uint32_t> LevelsWithoutStore(const Plan& plan) {
  std::vector<uint32_t> codes;
  for (const LevelPlan& level : plan.levels)
    if (level.skipped) codes.push_back(level.levelCode);
  return codes;
}

}  // namespace mapgrid::install
