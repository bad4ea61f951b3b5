// gridtool update: an installed application moved to the source's current
// data version in one commit, fetching only the frames that changed (see
// gridtool.h and update_plan.h).
#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <optional>

#include "baseutil/platform.h"
#include "grid/grid_format.h"
#include "grid/grid_id.h"
#include "install/frame_hashes.h"
#include "install/manifest_source.h"
#include "tools/gridtool/app_location.h"
#include "tools/gridtool/gridtool.h"
#include "tools/gridtool/install_flow.h"
#include "tools/gridtool/install_report.h"
#include "tools/gridtool/interrupt.h"
#include "tools/gridtool/json_output.h"
#include "tools/gridtool/progress_display.h"
#include "tools/gridtool/recording.h"
#include "tools/gridtool/update_plan.h"
#include "tools/gridtool/update_run.h"

namespace mapgrid::gridtool {

namespace {

bool SameText(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string LevelName(uint32_t code) {
  switch (code) {
    case GRID_LEVEL_1: return "0";
    case GRID_LEVEL_2: return "1";
    case GRID_LEVEL_3: return "2";
    default: return "4";
  }
}

// A trusted key the record holds, as a file for the source's checks; the
// file goes with the object.
class KeyFile {
 public:
  ~KeyFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Status Write(const std::string& text) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/mapgrid-trusted-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return Status::Failure("Could not make a file in '" + path + "'", errno);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    path_ = path;
    return written ? Status::Ok() : Status::Failure("Could not write '" + path + "'", EIO);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The regions whose every grid of a level the application holds: what an
// application without a record of its selection keeps.
std::vector<std::string> RegionsHeld(const SourceDatabase& app, const std::string& gridDir, uint32_t code) {
  std::vector<std::string> names;
  const uint32_t n = app.catalogue.GridCount(code);
  if (n == 0) return names;
  std::vector<unsigned char> rgn;
  if (!app.source->ReadWhole(format::LevelFileName(code, format::kRgnExtension, format::HexCase::kUpper), rgn).ok() ||
      rgn.size() != uint64_t{n} * format::kWordSize)
    return names;
  const std::vector<uint8_t> held = InstalledGrids(gridDir, code, n);
  uint32_t carried = 0, missing = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t word = format::DecodeWord(rgn.data(), i);
    carried |= word;
    if (!held[i]) missing |= word;
  }
  for (int bit = 0; bit < 32; ++bit)
    if ((carried >> bit & 1) && !(missing >> bit & 1) && !app.regions.Name(bit).empty())
      names.push_back(app.regions.Name(bit));
  return names;
}

Outcome FreeSpace(const std::string& gridDir, uint64_t needed) {
  struct statvfs fs;
  if (::statvfs(gridDir.c_str(), &fs) != 0) return Outcome::Ok();
  const uint64_t free = uint64_t{fs.f_bavail} * fs.f_frsize;
  if (needed <= free) return Outcome::Ok();
  constexpr uint64_t kMB = 1024 * 1024;
  return Outcome::Failure("not enough free space in '" + gridDir + "' for the update: " +
                          std::to_string((needed + kMB - 1) / kMB) + " MB needed, " + std::to_string(free / kMB) +
                          " MB free; nothing was changed");
}

nlohmann::ordered_json ComparisonJson(const UpdateComparison& comparison, uint64_t bytesToWrite, uint64_t diskNeeded,
                                      uint64_t requests) {
  nlohmann::ordered_json plan;
  plan["levels"] = nlohmann::ordered_json::array();
  for (const UpdateLevel& level : comparison.levels)
    plan["levels"].push_back({{"level", LevelLabel(level.levelCode)},
                              {"grids", level.grids},
                              {"selected", level.selected},
                              {"kept", level.kept},
                              {"changed", level.changed},
                              {"added", level.added},
                              {"removed", level.removed},
                              {"bytesKept", level.keptBytes},
                              {"bytesToFetch", level.fetchBytes}});
  plan["bytesKept"] = comparison.keptBytes;
  plan["bytesToFetch"] = comparison.fetchBytes;
  plan["requests"] = requests;
  plan["freshInstallBytes"] = comparison.freshBytes;
  plan["bytesToWrite"] = bytesToWrite;
  plan["diskSpaceNeeded"] = diskNeeded;
  return plan;
}

void PrintComparison(std::FILE* out, const UpdateComparison& comparison, uint64_t bytesToWrite, uint64_t diskNeeded,
                     uint64_t requests) {
  std::fprintf(out, "  level     selected      kept   changed     added   removed   to fetch\n");
  for (const UpdateLevel& level : comparison.levels)
    std::fprintf(out, "  %s %9u %9u %9u %9u %9u %10s\n", LevelLabel(level.levelCode).c_str(), level.selected,
                 level.kept, level.changed, level.added, level.removed, FormatBytes(level.fetchBytes).c_str());
  const double share = comparison.freshBytes ? 100.0 * comparison.fetchBytes / comparison.freshBytes : 0;
  std::fprintf(out, "Frames to fetch: %s in about %llu requests (%.1f %% of the %s a fresh install fetches)\n",
               FormatBytes(comparison.fetchBytes).c_str(), static_cast<unsigned long long>(requests), share,
               FormatBytes(comparison.freshBytes).c_str());
  std::fprintf(out, "Frames copied from the application's stores: %s\n", FormatBytes(comparison.keptBytes).c_str());
  std::fprintf(out, "Bytes to write: %s; disk space needed: %s\n", FormatBytes(bytesToWrite).c_str(),
               FormatBytes(diskNeeded).c_str());
}

// One line of the human text, as printf makes it.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[256];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string text;
  if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
    text = small;
  } else if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
  }
  va_end(again);
  return text;
}

UpdateResult Ended(UpdateEnd end, std::string summary) { return {end, Outcome::Ok(), std::move(summary)}; }

}  // namespace

int Update(const UpdateArgs& args) {
  nlohmann::ordered_json document;
  const UpdateResult result = RunUpdate(args, UpdateDriver(), document);
  return FinishCommand(result.outcome, args.json, document);
}

UpdateResult RunUpdate(const UpdateArgs& args, const UpdateDriver& driver, nlohmann::ordered_json& document) {
  document["command"] = "update";
  document["app"] = nullptr;
  document["source"] = nullptr;
  document["dryRun"] = args.dryRun;
  document["check"] = args.check;
  document["installed"] = nullptr;
  document["available"] = nullptr;
  document["upToDate"] = nullptr;
  document["selection"] = nullptr;
  std::FILE* human = driver.human ? driver.human : HumanStream(args.json);
  auto fail = [](const Outcome& outcome) { return UpdateResult{UpdateEnd::kFailed, outcome, outcome.text}; };

  std::string gridDir;
  if (Outcome found = GridDirectoryOfApp(args.app, gridDir); !found.ok()) return fail(found);
  while (gridDir.size() > 1 && (gridDir.back() == '/' || gridDir.back() == '\\')) gridDir.pop_back();
  document["app"] = gridDir;
  if (!Platform_IsDirectory(gridDir.c_str()))
    return fail(Outcome::Failure("the application's grid directory '" + gridDir + "' does not exist"));
  const install::AppRecordState record = install::ReadAppRecord(gridDir);
  const bool recorded = record.kind == install::AppRecordState::kCurrent;

  // The source: as given, else the one the application came from.
  std::string where = args.source;
  if (where.empty()) {
    if (!recorded)
      return fail(Outcome::WrongUse("the application has no record of its source" +
                                    std::string(record.kind == install::AppRecordState::kStale
                                                    ? " (its record is stale: " + record.why + ")"
                                                    : "") +
                                    "; give --source DIR|URL"));
    where = record.record.source.location;
  }
  document["source"] = ShownSource(where);
  KeyFile recordedKey;
  std::string trust = args.trustKey;
  if (trust.empty() && recorded && !record.record.source.trustedKey.empty()) {
    if (Status status = recordedKey.Write(record.record.source.trustedKey); !status.ok())
      return fail(Outcome::Failure(Explain(status)));
    trust = recordedKey.path();
  }
  SourceDatabase source;
  SourceOptions reading = ReadingOptions(args.caFile, trust);
  reading.counters = std::make_shared<remote::FetchCounters>();
  // Catalogue files that the new version has byte for byte as the
  // application holds them are read from it, not fetched.
  reading.heldDirectory = gridDir;
  if (Outcome opened = OpenSourceDatabase(where, reading, source); !opened.ok()) return fail(opened);
  const install::PublishedVersion& published = source.options.published->version;
  if (!source.options.published->known || published.kind == install::PublishedVersion::kPlain)
    return fail(Outcome::Failure("the source '" + source.Name() +
                                 "' is not a published grid database (no latest.json or manifest.json): an update "
                                 "needs its frame hashes; publish it with gridtool publish"));

  const std::string installed = DataVersionIn(gridDir), offered = source.catalogue.DataVersion();
  document["installed"] = installed;
  document["available"] = offered;
  const bool sameManifest = !recorded || !record.record.source.hasManifestSha256 ||
                            record.record.source.manifestSha256 == published.manifestSha256;
  const bool upToDate = SameText(installed, offered) && sameManifest;
  document["upToDate"] = upToDate;
  if (upToDate) {
    const std::string line = Line("Up to date: '%s' holds data version '%s', that of '%s'", gridDir.c_str(),
                                  installed.c_str(), source.Name().c_str());
    std::fprintf(human, "%s\n", line.c_str());
    return Ended(UpdateEnd::kUpToDate, line);
  }
  if (args.check) {
    const std::string line = Line("A new version is available: '%s' (the application holds '%s') from '%s'",
                                  offered.c_str(), installed.empty() ? "none" : installed.c_str(),
                                  source.Name().c_str());
    std::fprintf(human, "%s\n", line.c_str());
    return Ended(UpdateEnd::kNewerAvailable, line);
  }

  // The selection: the recorded one evaluated again on the new version;
  // without a record the regions held completely, by name, per level.
  std::vector<install::RecordedSelection> selections;
  std::vector<std::string> selectionLines;
  SourceDatabase app;
  if (Outcome opened = OpenSourceDatabase(gridDir, SourceOptions(), app); !opened.ok()) return fail(opened);
  std::vector<uint32_t> covered;
  if (recorded) {
    selections = record.record.selections;
    for (const install::RecordedSelection& selection : selections) {
      std::vector<uint32_t> levels;
      if (uint32_t code = 0; LevelOfName(selection.level, code)) levels = {code};
      else levels.assign(std::begin(GRID_LEVEL_IDS), std::end(GRID_LEVEL_IDS));
      covered.insert(covered.end(), levels.begin(), levels.end());
    }
  }
  for (uint32_t code : GRID_LEVEL_IDS) {
    if (std::find(covered.begin(), covered.end(), code) != covered.end() || !app.catalogue.GridCount(code)) continue;
    install::RecordedSelection held;
    held.regions = RegionsHeld(app, gridDir, code);
    held.level = LevelName(code);
    std::string names;
    for (const std::string& name : held.regions) names += (names.empty() ? "" : ", ") + name;
    selectionLines.push_back("Level " + LevelLabel(code) + ": " +
                             (recorded ? "no recorded selection" : "no record of the selection (a console install)") +
                             "; keeping the regions it holds completely: " + (names.empty() ? "none" : names));
    if (!held.regions.empty()) selections.push_back(std::move(held));
  }
  document["selection"] = {{"recorded", recorded}, {"notes", selectionLines}};
  std::vector<std::unique_ptr<Selection>> built;
  for (const install::RecordedSelection& recordedSelection : selections) {
    SelectionArgs selectionArgs;
    selectionArgs.regions = recordedSelection.regions;
    selectionArgs.mask = recordedSelection.mask;
    selectionArgs.bbox = recordedSelection.bbox;
    if (recordedSelection.hasPolygon) {
      selectionArgs.polygon = recordedSelection.polygon.file;
      selectionArgs.polygonText = recordedSelection.polygon.geojson;
    }
    selectionArgs.level = recordedSelection.level;
    auto selection = std::make_unique<Selection>();
    if (Outcome builtOk = Selection::Build(selectionArgs, source, *selection); !builtOk.ok())
      return fail(Outcome::Failure("the application's selection does not fit the new version: " + builtOk.text));
    built.push_back(std::move(selection));
  }
  if (built.empty()) return fail(Outcome::Failure("the application holds no region completely and has no record of its selection; nothing to update"));

  install::Request request;
  request.source = source.source.get();
  request.exportDir = gridDir;
  bool allLevels = false;
  for (const auto& selection : built) {
    allLevels = allLevels || selection->allLevels();
    for (uint32_t code : selection->levels())
      if (std::find(request.levels.begin(), request.levels.end(), code) == request.levels.end())
        request.levels.push_back(code);
  }
  std::sort(request.levels.begin(), request.levels.end());
  request.skipMissingLevels = allLevels;
  request.catalogue = install::CatalogueRule::kReplace;
  // Of a published source on a server only the selected grids' index
  // entries are fetched (their frame hashes too, by the comparison).
  request.rangedIndex = true;
  request.gridCount = [&source](uint32_t code) { return source.catalogue.GridCount(code); };
  std::vector<install::Selector> selectors;
  for (const auto& selection : built) selectors.push_back(selection->Selector(source, gridDir));
  HashPrefetch prefetch(*source.source);
  request.select = [&built, &selectors, &prefetch](uint32_t code, const std::vector<uint32_t>& words,
                                                   std::vector<uint8_t>& selected) {
    std::vector<uint8_t> one(selected.size(), 0);
    for (size_t s = 0; s < built.size(); ++s) {
      const std::vector<uint32_t>& levels = built[s]->levels();
      if (std::find(levels.begin(), levels.end(), code) == levels.end()) continue;
      std::fill(one.begin(), one.end(), 0);
      selectors[s](code, words, one);
      for (size_t i = 0; i < selected.size(); ++i) selected[i] = selected[i] || one[i];
    }
    prefetch.Start(code, selected);
  };

  install::Plan plan;
  if (Status status = install::PlanInstall(request, plan); !status.ok())
    return fail(Outcome::Failure(Explain(status)));
  prefetch.Wait();
  UpdateComparison comparison;
  if (Status status = CompareWithInstalled(plan, *source.source, gridDir, record, comparison); !status.ok())
    return fail(Outcome::Failure(Explain(status)));
  request.levelsWithoutStore = install::LevelsWithoutStore(plan);
  // The frames fetched are kept in the partial area until the commit, beside
  // the new files.
  const bool remote = source.remote();
  uint64_t requests = 0;
  for (const install::LevelPlan& level : plan.levels) {
    if (level.skipped) continue;
    std::vector<install::ByteRange> fetched;
    const install::ReusableFrames& reusable = comparison.reusable.at(level.levelCode);
    for (uint32_t i = 0; i < level.gridCount; ++i) {
      if (!level.selected[i] || reusable.local[i].length) continue;
      const uint64_t start = format::DecodeCixEntry(level.sourceIndex.data(), i).offset;
      const uint64_t end = format::DecodeCixEntry(level.sourceIndex.data(), i + 1).offset;
      if (end == start) continue;
      if (!fetched.empty() && fetched.back().offset + fetched.back().length == start)
        fetched.back().length += end - start;
      else
        fetched.push_back({start, end - start});
    }
    requests += remote::EstimateRangeFetch(fetched).requests;
  }
  uint64_t recordBytes = 0;
  for (const install::LevelPlan& level : plan.levels) recordBytes += uint64_t{level.gridCount} * install::kFrameHashSize;
  const uint64_t diskNeeded = plan.bytesToWrite + recordBytes + published.manifestBytes.size() + 4096 +
                              (remote ? comparison.fetchBytes : 0);

  std::fprintf(human, "Plan: update '%s' from data version '%s' to '%s' from '%s'\n", gridDir.c_str(),
               installed.empty() ? "none" : installed.c_str(), offered.c_str(), source.Name().c_str());
  if (const std::string line = PublishedLine(source.options); !line.empty()) std::fprintf(human, "%s\n", line.c_str());
  for (const std::string& line : selectionLines) std::fprintf(human, "%s\n", line.c_str());
  PrintComparison(human, comparison, plan.bytesToWrite, diskNeeded, requests);
  document["plan"] = ComparisonJson(comparison, plan.bytesToWrite, diskNeeded, requests);
  document["plan"]["published"] = PublishedJson(source.options);
  document["result"] = nullptr;
  if (Outcome space = FreeSpace(gridDir, diskNeeded); !space.ok()) return fail(space);
  // A new version that keeps nothing of what the application holds (every
  // region it had gone or renamed) replaces it only when asked to, as an
  // install of another selection does.
  uint32_t held = 0, stays = 0;
  for (const UpdateLevel& level : comparison.levels) {
    held += level.kept + level.changed + level.removed;
    stays += level.kept + level.changed;
  }
  if (!args.yes && held > 0 && stays == 0)
    return fail(Outcome::Failure("the new version's selection removes every grid the application holds (" +
                                 std::to_string(held) + " grids); add --yes to replace them"));
  if (args.dryRun) {
    std::fprintf(human, "\nDry run: nothing was changed.\n");
    return Ended(UpdateEnd::kDryRun, "Dry run: nothing was changed.");
  }
  std::fprintf(human, "\n");
  std::fflush(human);

  // The frames: unchanged ones from the application's stores, the rest from
  // the source, kept for a resumed run of this update.
  std::unique_ptr<install::Source> resumable;
  install::Source* base = source.source.get();
  if (remote) {
    // The fetched frame runs are kept under the manifest's checks, so that
    // a run after a kill reads again only what it had not received; each
    // kept frame is still proven against its hash as it is read.
    resumable = ResumableRead(source, gridDir, "update;" + HexOf(published.manifestSha256) + ";" + SelectionKey(plan));
    if (resumable) base = resumable.get();
  }
  auto reuse = std::make_shared<install::ReuseCounters>();
  std::unique_ptr<install::Source> reading_ = install::ReuseLocalFrames(*base, comparison.reusable, reuse);
  request.source = reading_.get();

  // The driver's cancel stops the run as a signal does: the install core
  // then commits nothing.
  std::atomic<bool> cancelRequested{false};
  auto askCancel = [&driver, &cancelRequested] {
    if (driver.cancelled && !cancelRequested.load() && driver.cancelled()) cancelRequested.store(true);
    return cancelRequested.load();
  };
  const Outcome cancelled =
      Outcome::Failure("the update was cancelled; the application is as it was (data version '" +
                       (installed.empty() ? std::string("none") : installed) + "')");
  if (askCancel()) return {UpdateEnd::kCancelled, cancelled, cancelled.text};
  std::optional<ProgressDisplay> display;
  if (!driver.onProgress)
    display.emplace(human, ::isatty(::fileno(human)) == 1, remote ? source.options.counters : nullptr,
                    comparison.fetchBytes);
  install::Options options;
  options.onProgress = [&](const install::Progress& progress) {
    if (display) display->Update(progress);
    else driver.onProgress(progress);
    askCancel();
  };
  options.onWaiting = [&] {
    std::fprintf(human, "Waiting for another install into '%s' to finish\n", gridDir.c_str());
    std::fflush(human);
  };
  options.beforeCommit = [&](const install::Plan& locked, const std::vector<install::LevelResult>& levels,
                             std::vector<std::pair<std::string, std::string>>& files) {
    if (askCancel()) return Status::Failure("Interrupted", EINTR);
    install::RecordInput input;
    input.command = "update";
    input.dataVersion = offered;
    input.source = RecordedSourceOf(source);
    input.selections = selections;
    input.sourceManifest = published.manifestBytes;
    std::vector<uint32_t> written;
    for (const install::LevelResult& level : levels)
      if (!level.skipped) written.push_back(level.levelCode);
    // Every frame written was proven against the new version's hashes: the
    // record takes them instead of hashing the stores again.
    for (const install::LevelPlan& level : locked.levels)
      for (const install::LevelResult& result : levels)
        if (result.levelCode == level.levelCode && !result.skipped && !result.cancelled &&
            comparison.reusable.count(level.levelCode))
          input.frameHashes[level.levelCode] = NewStoreHashes(level, comparison.reusable.at(level.levelCode));
    std::vector<std::pair<uint32_t, uint32_t>> grids;
    for (uint32_t code : GRID_LEVEL_IDS)
      if (source.catalogue.GridCount(code)) grids.emplace_back(code, source.catalogue.GridCount(code));
    return install::WriteAppRecord(locked.exportDir, input, written, grids, files);
  };
  if (driver.cancelled) {
    options.interrupted = &cancelRequested;
  } else {
    CatchInterrupts();
    options.interrupted = InterruptFlag();
  }
  const install::Result result = install::RunInstall(request, options);
  if (display) display->Finish();
  if (cancelRequested.load()) return {UpdateEnd::kCancelled, cancelled, cancelled.text};
  if (!result.status.ok())
    return fail(!Interruption().ok() ? Interruption() : Outcome::Failure(Explain(result.status)));
  if (result.cancelled) return fail(Outcome::Failure("the update was cancelled; the application is as it was"));

  const uint64_t fetched = remote ? source.options.counters->rangeBytes.load() : reuse->sourceBytes.load();
  const std::string updated =
      Line("Updated '%s' to data version '%s' in %.1f s: %llu frames copied from its stores (%s), "
           "%llu fetched (%s of frames, %s saved against a fresh install)",
           gridDir.c_str(), offered.c_str(), result.seconds,
           static_cast<unsigned long long>(reuse->localFrames.load()), FormatBytes(reuse->localBytes).c_str(),
           static_cast<unsigned long long>(reuse->sourceFrames.load()), FormatBytes(fetched).c_str(),
           FormatBytes(comparison.freshBytes > fetched ? comparison.freshBytes - fetched : 0).c_str());
  std::fprintf(human, "%s\n", updated.c_str());
  if (reuse->mismatchedFrames)
    std::fprintf(human, "%llu frames of the application's stores did not match their hashes and were fetched\n",
                 static_cast<unsigned long long>(reuse->mismatchedFrames.load()));
  document["result"] = {{"seconds", result.seconds},
                        {"framesCopied", reuse->localFrames.load()},
                        {"bytesCopied", reuse->localBytes.load()},
                        {"framesFetched", reuse->sourceFrames.load()},
                        {"bytesFetched", fetched},
                        {"mismatchedFrames", reuse->mismatchedFrames.load()}};
  return Ended(UpdateEnd::kUpdated, updated);
}

}  // namespace mapgrid::gridtool
