// gridtool verify --deep and --repair (deep_check.h).
#include "tools/gridtool/deep_check.h"

#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <memory>

#include "grid/store_install.h"
#include "install/app_record.h"
#include "install/frame_hashes.h"
#include "install/signature.h"
#include "install/store_repair.h"
#include "tools/gridtool/app_location.h"
#include "tools/gridtool/catalogue.h"
#include "tools/gridtool/inspection.h"
#include "tools/gridtool/install_report.h"
#include "tools/gridtool/interrupt.h"
#include "tools/gridtool/json_output.h"
#include "tools/gridtool/outcome.h"
#include "tools/gridtool/progress_display.h"

namespace mapgrid::gridtool {

namespace {

using Json = nlohmann::ordered_json;

Status ReadLocalFile(const std::string& path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Failure("Could not open '" + path + "'", errno ? errno : ENOENT);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return Status::Failure("Could not read '" + path + "'", EIO);
  return Status::Ok();
}

std::string Joined(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The levels of an installed application's grid directory, from its
// current record.
Outcome LevelsOfRecord(const std::string& dir, const install::AppRecordState& state, const Catalogue& catalogue,
                       std::vector<DeepLevel>& levels) {
  for (const install::RecordedStore& store : state.record.stores) {
    DeepLevel level;
    level.levelCode = store.levelCode;
    level.localPath = Grid_StoreFiles(dir, store.levelCode).first;
    level.file = level.localPath;
    level.ids = catalogue.Grids(store.levelCode);
    level.expectedSize = store.cgdSize;
    if (level.ids.size() != store.grids)
      return Outcome::Failure("the catalogue of '" + dir + "' has " + std::to_string(level.ids.size()) +
                              " grids on level " + LevelLabel(store.levelCode) + ", its record " +
                              std::to_string(store.grids));
    std::vector<unsigned char> cix;
    const std::string cixPath = Grid_StoreFiles(dir, store.levelCode).second;
    if (Status status = ReadLocalFile(cixPath, cix); !status.ok()) return Outcome::Failure(Explain(status));
    if (Status status = install::FrameOffsets(cix, store.grids, UINT64_MAX, cixPath, level.offsets); !status.ok())
      return Outcome::Failure(status.text());
    if (Status status = install::ReadRecordedHashes(dir, store, level.hashes); !status.ok())
      return Outcome::Failure(status.cause() ? Explain(status) : status.text());
    levels.push_back(std::move(level));
  }
  return Outcome::Ok();
}

// The levels of a published source, from its manifest (every file read
// through the source is proven against it).
Outcome LevelsOfManifest(install::Source& source, const install::Manifest& manifest, const Catalogue& catalogue,
                         std::vector<DeepLevel>& levels) {
  for (const install::ManifestLevel& entry : manifest.levels) {
    DeepLevel level;
    level.levelCode = entry.levelCode;
    level.file = source.Describe() + entry.store;
    if (!source.LocalDirectory().empty()) level.localPath = source.LocalDirectory() + entry.store;
    level.ids = catalogue.Grids(entry.levelCode);
    if (const install::ManifestFile* file = manifest.FindFile(entry.store)) level.expectedSize = file->size;
    std::vector<unsigned char> cix, hashes;
    const std::string cixName = CatalogueFileName(entry.levelCode, "cix");
    if (Status status = source.ReadWhole(cixName, cix); !status.ok())
      return Outcome::Failure(status.cause() ? Explain(status) : status.text());
    if (Status status = source.ReadWhole(entry.hashFile, hashes); !status.ok())
      return Outcome::Failure(status.cause() ? Explain(status) : status.text());
    if (!install::DecodeFrameHashes(hashes, entry.grids, level.hashes) || level.ids.size() != entry.grids)
      return Outcome::Failure("'" + source.Describe() + entry.hashFile + "' does not hold the frame hashes of the " +
                              std::to_string(level.ids.size()) + " grids of its level");
    if (Status status = install::FrameOffsets(cix, entry.grids, UINT64_MAX, source.Describe() + cixName, level.offsets);
        !status.ok())
      return Outcome::Failure(status.text());
    levels.push_back(std::move(level));
  }
  return Outcome::Ok();
}

BadGrid Bad(const DeepLevel& level, uint32_t grid, std::string text) {
  BadGrid bad;
  bad.levelCode = level.levelCode;
  bad.grid = grid;
  bad.id = grid < level.ids.size() ? level.ids[grid] : 0;
  bad.file = level.file;
  bad.offset = level.offsets[grid];
  bad.length = uint64_t{level.offsets[grid + 1]} - level.offsets[grid];
  bad.text = std::move(text);
  return bad;
}

// Checks every frame of `levels`; progress on `human` when it is a
// terminal.  A failure only when a store cannot be read at all.
Outcome CheckLevels(const std::vector<DeepLevel>& levels, install::Source* source, std::FILE* human,
                    DeepResult& result) {
  const auto started = std::chrono::steady_clock::now();
  install::Progress progress;
  progress.levelCount = levels.size();
  for (const DeepLevel& level : levels) progress.bytesTotal += level.offsets.back();
  // Progress on a terminal only: elsewhere the lines of the bad grids are
  // all there is to say.
  const bool terminal = ::isatty(::fileno(human)) == 1;
  ProgressDisplay display(human, terminal);
  auto update = [&](const install::Progress& now) {
    if (terminal) display.Update(now);
  };
  uint64_t before = 0;
  for (const DeepLevel& level : levels) {
    const uint32_t n = static_cast<uint32_t>(level.hashes.size());
    progress.levelCode = level.levelCode;
    progress.gridCount = n;
    progress.position = 0;
    if (!level.localPath.empty()) {
      std::vector<install::BadFrame> frames;
      uint64_t length = 0;
      const Status status = install::CheckStoreFrames(
          level.localPath, level.offsets, level.hashes, 0,
          [&](uint64_t bytes) {
            progress.bytesWritten = before + bytes;
            progress.position = static_cast<uint32_t>(level.offsets.back() ? n * (bytes * 1.0 / level.offsets.back()) : n);
            update(progress);
          },
          frames, length);
      if (!status.ok()) {
        display.Finish();
        return Outcome::Failure(Explain(status));
      }
      for (const install::BadFrame& frame : frames)
        result.bad.push_back(Bad(level, frame.grid,
                                 frame.pastEnd ? "its frame lies past the end of the store (" + std::to_string(length) +
                                                     " bytes)"
                                               : "its frame does not match its recorded hash"));
      if (length != level.expectedSize)
        result.sizeProblems.push_back(level.file + ": " + std::to_string(length) + " bytes, recorded " +
                                      std::to_string(level.expectedSize));
    } else {
      // By URL: each frame read on its own through the source, which proves
      // it against the manifest; a mismatch (no system cause) is a bad grid.
      std::unique_ptr<install::RangeReader> reader;
      const std::vector<install::ByteRange> plan = {{level.offsets.front(), level.offsets.back() - level.offsets.front()}};
      if (Status status = source->OpenRanges(CatalogueFileName(level.levelCode, "cgd"), plan, reader); !status.ok()) {
        display.Finish();
        return Outcome::Failure(Explain(status));
      }
      std::vector<unsigned char> frame;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t length = level.offsets[i + 1] - level.offsets[i];
        if (length == 0) continue;
        frame.resize(length);
        if (Status status = reader->Read(level.offsets[i], length, frame.data()); !status.ok()) {
          if (status.cause() != 0) {
            display.Finish();
            return Outcome::Failure(Explain(status));
          }
          result.bad.push_back(Bad(level, i, "its frame does not match its hash in the published version"));
        }
        if (i % 1000 == 0) {
          progress.position = i;
          progress.bytesWritten = before + level.offsets[i + 1];
          update(progress);
        }
      }
    }
    before += level.offsets.back();
    result.bytes += level.offsets.back();
    result.grids += n;
    progress.position = n;
    progress.bytesWritten = before;
    progress.levelDone = true;
    update(progress);
    progress.levelDone = false;
    ++progress.levelIndex;
  }
  display.Finish();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return Outcome::Ok();
}

Json DeepJson(const std::string& basis, const std::vector<DeepLevel>& levels, const DeepResult& result) {
  Json json;
  json["hashes"] = basis;
  json["levels"] = Json::array();
  for (const DeepLevel& level : levels) {
    uint32_t bad = 0;
    for (const BadGrid& grid : result.bad) bad += grid.levelCode == level.levelCode;
    json["levels"].push_back({{"level", LevelLabel(level.levelCode)},
                              {"grids", level.hashes.size()},
                              {"bytes", level.offsets.back()},
                              {"bad", bad}});
  }
  json["bad"] = Json::array();
  for (const BadGrid& grid : result.bad) {
    char id[16];
    std::snprintf(id, sizeof id, "%08X", grid.id);
    json["bad"].push_back({{"level", LevelLabel(grid.levelCode)},
                           {"grid", id},
                           {"index", grid.grid},
                           {"file", grid.file},
                           {"offset", grid.offset},
                           {"length", grid.length},
                           {"text", grid.text}});
  }
  json["sizeProblems"] = result.sizeProblems;
  json["bytes"] = result.bytes;
  json["seconds"] = result.seconds;
  return json;
}

Json VerifyDocument() {
  Json document;
  for (const char* key : {"directory", "levels", "libraryReads", "problems", "lines", "ok", "deep", "repair", "error"})
    document[key] = nullptr;
  document["ok"] = false;
  return document;
}

void PrintBad(std::FILE* out, const DeepResult& result) {
  for (const BadGrid& bad : result.bad) std::fprintf(out, "%s\n", BadGridLine(bad).c_str());
  for (const std::string& line : result.sizeProblems) std::fprintf(out, "%s\n", line.c_str());
}

size_t ProblemCount(const DeepResult& result) { return result.bad.size() + result.sizeProblems.size(); }

// The record of an application's grid directory and its checked levels.
Outcome OpenRecorded(const std::string& dir, install::AppRecordState& state, Catalogue& catalogue,
                     std::vector<DeepLevel>& levels) {
  state = install::ReadAppRecord(dir);
  if (state.kind == install::AppRecordState::kStale) return Outcome::Failure(state.StaleLine(dir));
  if (state.kind == install::AppRecordState::kAbsent)
    return Outcome::Failure("'" + dir + "' has no application record (" + install::kAppRecordName +
                            ") and is not a published version: there are no hashes to check its frames against "
                            "(install it with gridtool, or use plain 'gridtool verify')");
  std::unique_ptr<install::Source> local = install::OpenLocalSource(dir);
  if (Status status = catalogue.Load(*local); !status.ok()) return Outcome::Failure(Explain(status));
  return LevelsOfRecord(dir, state, catalogue, levels);
}

}  // namespace

std::string BadGridLine(const BadGrid& bad) {
  char head[96];
  std::snprintf(head, sizeof head, "level %08X grid %08X (index %u): ", bad.levelCode, bad.id, bad.grid);
  return head + bad.file + " at offset " + std::to_string(bad.offset) + ": " + bad.text;
}

int VerifyDeep(const std::string& given, bool json, const SourceOptions& options) {
  Json document = VerifyDocument();
  Inspection inspection;
  if (int status = 0; !StartInspection(given, json, options, document, inspection, status)) return status;
  std::FILE* human = json ? stderr : stdout;
  const std::string& dir = inspection.dir;
  std::vector<DeepLevel> levels;
  std::string basis;
  const install::PublishedVersion* published =
      options.published && options.published->known ? &options.published->version : nullptr;
  SourceOptions reading = options;
  if (!reading.published) reading.published = std::make_shared<SourceOptions::Published>();
  // The inspection opened the source with `options`, whose published
  // version is filled in by OpenSource only when it is shared: open it again
  // to learn what it is.
  std::unique_ptr<install::Source> source;
  if (Outcome opened = OpenSource(given, reading, source); !opened.ok()) return InspectionFailed(opened, json, document);
  published = reading.published->known ? &reading.published->version : nullptr;
  Catalogue catalogue;
  if (published && published->kind != install::PublishedVersion::kPlain) {
    basis = "manifest";
    if (Status status = catalogue.Load(*source); !status.ok())
      return InspectionFailed(Outcome::Failure(Explain(status)), json, document);
    if (Outcome loaded = LevelsOfManifest(*source, published->manifest, catalogue, levels); !loaded.ok())
      return InspectionFailed(loaded, json, document);
  } else if (!source->LocalDirectory().empty()) {
    basis = "record";
    install::AppRecordState state;
    if (Outcome loaded = OpenRecorded(dir, state, catalogue, levels); !loaded.ok())
      return InspectionFailed(loaded, json, document);
  } else {
    return InspectionFailed(Outcome::Failure("'" + dir + "' is not a published version (no manifest.json): there "
                                             "are no hashes to check its frames against"),
                            json, document);
  }

  DeepResult result;
  if (Outcome checked = CheckLevels(levels, source.get(), stderr, result); !checked.ok())
    return InspectionFailed(checked, json, document);
  const size_t problems = ProblemCount(result);
  if (!json) {
    PrintBad(human, result);
    for (const DeepLevel& level : levels)
      std::fprintf(human, "level %s: %zu frames checked against their %s hashes\n",
                   LevelLabel(level.levelCode).c_str(), level.hashes.size(), basis == "record" ? "recorded" : "published");
    if (problems)
      std::fprintf(human, "%zu %s\n", result.bad.size(), result.bad.size() == 1 ? "bad grid" : "bad grids");
    else
      std::fprintf(human, "no bad grids\n");
  } else {
    document["problems"] = problems;
    Json lines = Json::array();
    for (const BadGrid& bad : result.bad) lines.push_back({{"file", bad.file}, {"text", BadGridLine(bad)}});
    for (const std::string& line : result.sizeProblems) lines.push_back({{"file", nullptr}, {"text", line}});
    document["lines"] = lines;
    document["ok"] = problems == 0;
    document["deep"] = DeepJson(basis, levels, result);
    document["error"] = nullptr;
    (void)PrintJson(document);
  }
  return problems ? kExitFailure : kExitOk;
}

int VerifyRepair(const RepairArgs& args) {
  Json document = VerifyDocument();
  std::FILE* human = args.json ? stderr : stdout;
  auto fail = [&](const Outcome& outcome) { return InspectionFailed(outcome, args.json, document); };
  std::string dir;
  if (Outcome found = GridDirectoryOfApp(args.app, dir); !found.ok()) return fail(found);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  document["directory"] = dir;
  install::AppRecordState state;
  Catalogue catalogue;
  std::vector<DeepLevel> levels;
  if (Outcome opened = OpenRecorded(dir, state, catalogue, levels); !opened.ok()) return fail(opened);
  DeepResult result;
  if (Outcome checked = CheckLevels(levels, nullptr, stderr, result); !checked.ok()) return fail(checked);
  document["problems"] = ProblemCount(result);
  document["deep"] = DeepJson("record", levels, result);
  if (!args.json) PrintBad(human, result);

  // The source: the recorded one unless given, with the recorded key unless
  // one is given.
  const install::RecordedSource& recorded = state.record.source;
  const std::string where = args.source.empty() ? recorded.location : args.source;
  Json repair;
  repair["source"] = ShownSource(where);
  repair["dryRun"] = args.dryRun;
  repair["plan"] = nullptr;
  repair["result"] = nullptr;
  document["repair"] = repair;
  if (ProblemCount(result) == 0) {
    std::fprintf(human, "Nothing to repair: every frame of '%s' matches its recorded hash.\n", dir.c_str());
    document["ok"] = true;
    document["lines"] = Json::array();
    document["error"] = nullptr;
    if (args.json) (void)PrintJson(document);
    return kExitOk;
  }
  if (!args.source.empty() && ShownSource(args.source) != recorded.location && !args.yes)
    return fail(Outcome::Failure("the source '" + ShownSource(args.source) + "' is not the recorded one ('" +
                                 recorded.location + "'); add --yes to repair from it (its frames are checked "
                                 "against the recorded hashes all the same)"));
  SourceOptions reading = ReadingOptions(args.caFile, args.trustKey);
  TrustRecordedKey(state, reading);
  reading.counters = std::make_shared<remote::FetchCounters>();
  SourceDatabase database;
  if (Outcome opened = OpenSourceDatabase(where, reading, database); !opened.ok()) return fail(opened);
  if (database.catalogue.DataVersion() != state.record.dataVersion)
    return fail(Outcome::Failure("the source '" + database.Name() + "' holds data version '" +
                                 database.catalogue.DataVersion() + "', the application '" +
                                 state.record.dataVersion + "'; repair from a source of the application's version"));

  install::RepairPlan plan;
  plan.exportDir = dir;
  std::vector<unsigned char> recordBytes;
  if (Status status = ReadLocalFile(Joined(dir, install::kAppRecordName), recordBytes); !status.ok())
    return fail(Outcome::Failure(Explain(status)));
  plan.recordSha256 = Sha256Of(recordBytes.data(), recordBytes.size());
  for (const DeepLevel& level : levels) {
    install::RepairLevel repairLevel;
    repairLevel.levelCode = level.levelCode;
    for (const BadGrid& bad : result.bad)
      if (bad.levelCode == level.levelCode) repairLevel.grids.push_back(bad.grid);
    bool sizeWrong = false;
    for (const std::string& line : result.sizeProblems) sizeWrong = sizeWrong || line.rfind(level.file + ":", 0) == 0;
    if (repairLevel.grids.empty() && !sizeWrong) continue;
    repairLevel.offsets = level.offsets;
    repairLevel.hashes = level.hashes;
    std::vector<unsigned char> cix;
    const std::string cixName = CatalogueFileName(level.levelCode, "cix");
    if (Status status = database.source->ReadWhole(cixName, cix); !status.ok())
      return fail(Outcome::Failure(status.cause() ? Explain(status) : status.text()));
    if (Status status = install::FrameOffsets(cix, static_cast<uint32_t>(level.hashes.size()), UINT64_MAX,
                                              database.source->Describe() + cixName, repairLevel.sourceOffsets);
        !status.ok())
      return fail(Outcome::Failure(status.text()));
    plan.levels.push_back(std::move(repairLevel));
  }
  if (Status status = install::PlanRepair(plan); !status.ok()) return fail(Outcome::Failure(status.text()));

  // The plan, as an install shows its own.
  std::fprintf(human, "Plan: repair '%s' from '%s'\n", dir.c_str(), database.Name().c_str());
  Json planJson;
  planJson["levels"] = Json::array();
  for (const install::RepairLevel& level : plan.levels) {
    std::fprintf(human, "  level %s: %zu bad grid(s), %s to fetch in %zu request(s)\n", LevelLabel(level.levelCode).c_str(),
                 level.grids.size(), FormatBytes(level.fetchBytes).c_str(), level.runs.size());
    planJson["levels"].push_back({{"level", LevelLabel(level.levelCode)},
                                  {"grids", level.grids.size()},
                                  {"bytes", level.fetchBytes},
                                  {"requests", level.runs.size()}});
  }
  std::fprintf(human, "To fetch: %s of frames in %u requests.\n", FormatBytes(plan.fetchBytes).c_str(), plan.requests);
  if (const std::string line = PublishedLine(database.options); !line.empty()) std::fprintf(human, "%s\n", line.c_str());
  planJson["bytes"] = plan.fetchBytes;
  planJson["requests"] = plan.requests;
  planJson["published"] = PublishedJson(database.options);
  document["repair"]["plan"] = planJson;
  if (args.dryRun) {
    std::fprintf(human, "\nDry run: nothing was changed.\n");
    document["error"] = nullptr;
    if (args.json) (void)PrintJson(document);
    return kExitOk;
  }
  std::fprintf(human, "\n");
  std::fflush(human);

  install::RepairOptions options;
  // --trust's key replaces the recorded one, in the same commit.
  if (!args.trustKey.empty()) {
    install::AppRecord record = state.record;
    install::PublicKey key;
    if (install::ReadPublicKey(args.trustKey, key).ok()) record.source.trustedKey = install::EncodePublicKey(key);
    if (record.source.trustedKey != recorded.trustedKey) options.record = install::EncodeAppRecord(record);
  }
  options.onWaiting = [&] {
    std::fprintf(human, "Waiting for another install into '%s' to finish\n", dir.c_str());
    std::fflush(human);
  };
  CatchInterrupts();
  options.interrupted = InterruptFlag();
  const auto started = std::chrono::steady_clock::now();
  const Status repaired = install::RunRepair(plan, *database.source, options);
  if (!repaired.ok()) {
    if (!Interruption().ok()) return fail(Interruption());
    return fail(Outcome::Failure(repaired.cause() ? Explain(repaired) : repaired.text()));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // What was committed is checked once more.
  std::vector<DeepLevel> after;
  install::AppRecordState now;
  Catalogue again;
  DeepResult check;
  if (Outcome opened = OpenRecorded(dir, now, again, after); !opened.ok()) return fail(opened);
  if (Outcome checked = CheckLevels(after, nullptr, stderr, check); !checked.ok()) return fail(checked);
  if (ProblemCount(check)) {
    PrintBad(stderr, check);
    return fail(Outcome::Failure("the repaired stores of '" + dir + "' still have bad frames"));
  }
  uint32_t grids = 0;
  for (const install::RepairLevel& level : plan.levels) grids += static_cast<uint32_t>(level.grids.size());
  const remote::FetchCounters* counters = database.remote() ? database.options.counters.get() : nullptr;
  std::fprintf(human, "Repaired %u %s on %zu %s in %.2f s; every frame matches its recorded hash now.\n", grids,
               grids == 1 ? "grid" : "grids", plan.levels.size(), plan.levels.size() == 1 ? "level" : "levels",
               seconds);
  if (counters)
    std::fprintf(human, "Fetched %s in %llu requests (%s of frames in %llu range requests).\n",
                 FormatBytes(counters->bytes).c_str(), static_cast<unsigned long long>(counters->requests.load()),
                 FormatBytes(counters->rangeBytes).c_str(), static_cast<unsigned long long>(counters->rangeRequests.load()));
  Json done;
  done["grids"] = grids;
  done["bytes"] = plan.fetchBytes;
  done["seconds"] = seconds;
  done["fetched"] = counters ? Json{{"bytes", counters->bytes.load()},
                                    {"requests", counters->requests.load()},
                                    {"rangeBytes", counters->rangeBytes.load()},
                                    {"rangeRequests", counters->rangeRequests.load()}}
                             : Json(nullptr);
  document["repair"]["result"] = done;
  document["ok"] = true;
  document["lines"] = Json::array();
  document["error"] = nullptr;
  if (args.json) (void)PrintJson(document);
  return kExitOk;
}

}  // namespace mapgrid::gridtool
