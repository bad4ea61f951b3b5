// gridtool update: an application installed from one published version and
// updated to the next is, store, catalogue and version file, byte for byte
// what a fresh install of the next version with the same selection gives;
// from a web server it fetches only the frames that changed or are new; a
// damaged frame of its own store is fetched instead of copied; a fetched
// frame that does not match its hash, or a disk too small, leaves the
// application as it was; "up to date" and --check; an application without a
// record keeps the regions it holds completely; a concurrent install is
// waited for; the grid library reads the new version and its check for
// newer data answers for the new version file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <fstream>

#include "grid/grid.h"
#include "grid/grid_module.h"
#include "grid/store_install.h"
#include "install/app_record.h"
#include "install/frame_hashes.h"
#include "install/install.h"
#include "remote/testing/remote_fixture.h"
#include "testsupport/grid_fixture.h"
#include "tools/gridtool/document_fixture.h"
#include "tools/gridtool/sample_fixture.h"
#include "tools/gridtool/update_plan.h"

namespace {

using namespace mapgrid::gridtool::test;
using mapgrid::test::NginxOptions;
using mapgrid::test::NginxServer;
using ::testing::HasSubstr;

// The sample's next version and two published roots made once: OldRoot()
// holds the sample's version, BothRoot() that one and then the next (its
// latest).
struct Versions {
  TempDir dir;
  std::string next, oldRoot, bothRoot;
  Versions() {
    next = dir.File("next");
    oldRoot = dir.File("old-root");
    bothRoot = dir.File("both-root");
    auto run = [&](const std::vector<std::string>& args) {
      const RunResult result = mapgrid::test::RunProgramIn(dir.path(), "", dir.path(), "gridtool", args);
      if (result.status != 0) {
        std::fprintf(stderr, "gridtool failed: %s\n", result.err.c_str());
        std::abort();
      }
    };
    run({"make-sample", "--next-version", SampleDir(), next, "--change", "5"});
    // The old root is the other's first version byte for byte (a manifest
    // names its publication time): a latest.json of one fits the other.
    run({"publish", SampleSource(), bothRoot});
    std::filesystem::copy(bothRoot, oldRoot, std::filesystem::copy_options::recursive);
    run({"publish", next + "/source", bothRoot});
  }
};
const Versions& TheVersions() {
  static const Versions versions;
  return versions;
}

class GridtoolUpdate : public ::testing::Test {
 protected:
  // An application with an empty grid directory.
  std::string EmptyApp(const std::string& name) const {
    const std::string app = scratch_.File(name);
    std::filesystem::create_directories(app + "/grids");
    WriteFile(app + "/Data.cfg", "[Directories]\n\"LRGridDir\"=\"" + app + "/grids\"\n");
    return app;
  }
  RunResult Install(const std::string& source, const std::string& app, const std::vector<std::string>& selection) const {
    std::vector<std::string> args = {"install", "--source", source, "--app", app, "--yes"};
    args.insert(args.end(), selection.begin(), selection.end());
    return scratch_.Gridtool(args);
  }
  RunResult Update(const std::string& app, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"update", "--app", app};
    args.insert(args.end(), more.begin(), more.end());
    return scratch_.Gridtool(args);
  }
  // An application of the old version with `selection`, and one freshly
  // installed from the new version with it.
  void InstallBoth(const std::vector<std::string>& selection, std::string& updated, std::string& fresh,
                   const std::string& name = "app") {
    updated = EmptyApp(name + "-updated");
    fresh = EmptyApp(name + "-fresh");
    RunResult run = Install(TheVersions().oldRoot, updated, selection);
    ASSERT_EQ(run.status, 0) << run.err;
    run = Install(TheVersions().bothRoot, fresh, selection);
    ASSERT_EQ(run.status, 0) << run.err;
  }

  Scratch scratch_;
};

TEST_F(GridtoolUpdate, GivesWhatAFreshInstallOfTheNewVersionGives) {
  const std::string polygon = scratch_.File("box.geojson");
  WriteFile(polygon, R"({"type":"Polygon","coordinates":[[[-125,30],[-100,30],[-100,50],[-125,50],[-125,30]]]})");
  const std::vector<std::vector<std::string>> selections = {
      {"--regions", "France,Germany"},
      {"--bbox", "100,-50,-170,50"},  // across 180°
      {"--polygon", polygon, "--level", "4"},
      {"--regions", "Oregon", "--level", "4"},  // the region that grew
      {"--mask", "-1"},
  };
  int n = 0;
  for (const std::vector<std::string>& selection : selections) {
    SCOPED_TRACE(selection[0] + " " + selection[1]);
    std::string updated, fresh;
    InstallBoth(selection, updated, fresh, "app" + std::to_string(n++));
    const RunResult run = Update(updated, {"--source", TheVersions().bothRoot});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("to data version '2027.01'"));
    EXPECT_EQ(Differences(WithoutRecord(Snapshot(updated + "/grids")), WithoutRecord(Snapshot(fresh + "/grids"))), "");
    EXPECT_EQ(ReadFile(updated + "/grids/version.dat"), ReadFile(TheVersions().next + "/source/version.dat"));
    // The record names the new version and keeps the selection.
    const nlohmann::json record = nlohmann::json::parse(ReadFile(updated + "/grids/mapgrid-record.json"));
    EXPECT_EQ(record["dataVersion"], "2027.01");
    EXPECT_EQ(record["command"], "update");
    EXPECT_EQ(ReadFile(updated + "/grids/mapgrid-manifest.json"), ReadFile(fresh + "/grids/mapgrid-manifest.json"));
  }
}

TEST_F(GridtoolUpdate, SaysUpToDateAndChecksWithoutWriting) {
  std::string updated, fresh;
  InstallBoth({"--regions", "France"}, updated, fresh);
  // From the root it was installed from: nothing newer there.
  RunResult run = Update(updated);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Up to date: "));
  const auto before = Snapshot(updated);
  run = Update(updated, {"--source", TheVersions().bothRoot, "--check", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json check = Document(run, "update");
  EXPECT_EQ(check["upToDate"], false);
  EXPECT_EQ(check["installed"], "2026.12");
  EXPECT_EQ(check["available"], "2027.01");
  run = Update(updated, {"--source", TheVersions().bothRoot, "--dry-run", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json plan = Document(run, "update");
  EXPECT_GT(plan["plan"]["bytesKept"].get<uint64_t>(), plan["plan"]["bytesToFetch"].get<uint64_t>());
  EXPECT_EQ(Differences(Snapshot(updated), before), "");
  // The fresh install of the newest version is up to date with it.
  run = Update(fresh);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Up to date: "));
}

TEST_F(GridtoolUpdate, FetchesADamagedLocalFrameInsteadOfCopyingIt) {
  std::string updated, fresh;
  InstallBoth({"--regions", "France,Germany"}, updated, fresh);
  // A byte in the middle of the level's store: inside some frame kept.
  const std::string cgd = LevelFile(updated + "/grids", GRID_LEVEL_4, "cgd");
  std::string bytes = ReadFile(cgd);
  bytes[bytes.size() / 2] ^= 0x55;
  WriteFile(cgd, bytes);
  const RunResult run = Update(updated, {"--source", TheVersions().bothRoot, "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Document(run, "update")["result"]["mismatchedFrames"], 1);
  EXPECT_EQ(Differences(WithoutRecord(Snapshot(updated + "/grids")), WithoutRecord(Snapshot(fresh + "/grids"))), "");
}

TEST_F(GridtoolUpdate, AFetchedFrameThatDoesNotMatchItsHashLeavesTheOldVersion) {
  std::string updated, fresh;
  InstallBoth({"--regions", "France,Germany"}, updated, fresh);
  const std::string root = scratch_.File("damaged-root");
  std::filesystem::copy(TheVersions().bothRoot, root, std::filesystem::copy_options::recursive);
  // Every 4 kB of the new version's level store altered: the frames copied
  // locally are not read from it, the fetched ones are.
  const std::string cgd = LevelFile(root + "/2027.01", GRID_LEVEL_4, "cgd");
  std::string bytes = ReadFile(cgd);
  for (size_t at = 100; at < bytes.size(); at += 4096) bytes[at] ^= 0x55;
  WriteFile(cgd, bytes);
  const auto before = Snapshot(updated + "/grids");
  const RunResult run = Update(updated, {"--source", root});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("40000000.cgd"));
  EXPECT_EQ(Differences(Snapshot(updated + "/grids"), before), "");
}

TEST_F(GridtoolUpdate, AConsoleInstallKeepsTheRegionsItHoldsCompletely) {
  // The sample's application, written by the console program: no record.
  const std::string app = scratch_.NewApp("console");
  RunResult run = Update(app);
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("no record of its source"));
  run = Update(app, {"--source", TheVersions().bothRoot});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("no record of the selection (a console install); keeping the regions it holds "
                                 "completely: "));
  EXPECT_EQ(ReadFile(app + "/grids/version.dat"), ReadFile(TheVersions().next + "/source/version.dat"));
  run = scratch_.Gridtool({"verify", app + "/grids"});
  EXPECT_EQ(run.status, 0) << run.out;
}

TEST_F(GridtoolUpdate, RefusesUpFrontWhatDoesNotFitTheDisk) {
  const std::string app = EmptyApp("small"), grids = app + "/grids";
  RunResult run = Install(TheVersions().oldRoot, app, {"--regions", "France,Germany"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The application moved to a file system with room for a little more
  // than it holds.
  const auto before = Snapshot(grids);
  size_t held = 0;
  for (const auto& [name, bytes] : before) held += bytes.size() + 4096;
  const std::string size = "size=" + std::to_string(held / 1024 + 256) + "k";
  if (::mount("tmpfs", grids.c_str(), "tmpfs", 0, size.c_str()) != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    std::string dir;
    ~Unmount() { ::umount(dir.c_str()); }
  } unmount{grids};
  for (const auto& [name, bytes] : before) WriteFile(grids + "/" + name, bytes);
  run = Update(app, {"--source", TheVersions().bothRoot});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("gridtool: not enough free space in '" + grids + "' for the update: "));
  EXPECT_THAT(run.err, HasSubstr(" MB free; nothing was changed\n"));
  EXPECT_EQ(Differences(Snapshot(grids), before), "");
}

TEST_F(GridtoolUpdate, WaitsForAnotherInstall) {
  std::string updated, fresh;
  InstallBoth({"--regions", "France"}, updated, fresh);
  mapgrid::StoreInstallLock lock;
  ASSERT_TRUE(mapgrid::StoreInstallLock::Acquire(updated + "/grids", nullptr, lock).ok());
  RunResult run;
  std::thread update([&] { run = Update(updated, {"--source", TheVersions().bothRoot}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  lock.Release();
  update.join();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Waiting for another install into '" + updated + "/grids' to finish"));
  EXPECT_EQ(Differences(WithoutRecord(Snapshot(updated + "/grids")), WithoutRecord(Snapshot(fresh + "/grids"))), "");
}

// The frames of a level's store by grid ID (IDs in catalogue order from the
// grid library), with where each lies in the store.
struct Frame {
  std::string bytes;
  uint64_t offset = 0;
};
std::map<uint32_t, Frame> StoreFrames(const std::string& dir, uint32_t level) {
  std::map<uint32_t, Frame> frames;
  GridManager manager(dir.c_str(), GRID_WORLD_RECT);
  GridVector ids;
  manager.Level(level)->GetFathomedGrids(ids);
  const std::string cgd = ReadFile(LevelFile(dir, level, "cgd"));
  const auto cix = mapgrid::test::CixEntries(ReadFile(LevelFile(dir, level, "cix")));
  for (uint32_t i = 0; i < static_cast<uint32_t>(ids.Count()) && i + 1 < cix.size(); ++i)
    if (cix[i].second) frames[ids[i]] = {cgd.substr(cix[i].first, cix[i].second), cix[i].first};
  return frames;
}

TEST_F(GridtoolUpdate, FromAWebServerFetchesOnlyTheFramesThatChanged) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  std::string updated, fresh;
  InstallBoth({"--regions", "France,Germany,Oregon"}, updated, fresh);
  const std::string www = scratch_.File("www");
  std::filesystem::create_directories(www);
  std::filesystem::create_directory_symlink(TheVersions().bothRoot, www + "/root");
  NginxServer nginx;
  std::string error;
  ASSERT_TRUE(nginx.Start(www, NginxOptions{}, error)) << error;
  const RunResult run = Update(updated, {"--source", nginx.Url() + "root"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Differences(WithoutRecord(Snapshot(updated + "/grids")), WithoutRecord(Snapshot(fresh + "/grids"))), "");

  // The frames that changed or are new, and the unchanged ones, worked out
  // from the two stores: those the old version's application holds and those
  // of the fresh install of the new version (where they lie in the new
  // version's store).
  const std::string oldApp = scratch_.File("old-app");
  ASSERT_EQ(Install(TheVersions().oldRoot, EmptyApp("old-app"), {"--regions", "France,Germany,Oregon"}).status, 0);
  std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> unchanged;
  uint64_t changedBytes = 0;
  for (uint32_t level : GRID_LEVEL_IDS) {
    const std::map<uint32_t, Frame> before = StoreFrames(oldApp + "/grids", level);
    const std::map<uint32_t, Frame> after = StoreFrames(fresh + "/grids", level);
    const std::map<uint32_t, Frame> source = StoreFrames(TheVersions().bothRoot + "/2027.01", level);
    const std::string name = LevelFile("", level, "cgd").substr(1);
    for (const auto& [id, frame] : after) {
      const auto old = before.find(id);
      if (old != before.end() && old->second.bytes == frame.bytes)
        unchanged[name].emplace_back(source.at(id).offset, frame.bytes.size());
      else
        changedBytes += frame.bytes.size();
    }
  }
  // The range requests of the stores, from the server's log.
  uint64_t rangeBytes = 0;
  for (const std::string& line : nginx.AccessLog()) {
    std::istringstream in(line);
    std::string method, uri, status, body, protocol, range;
    in >> method >> uri >> status >> body >> protocol >> range;
    if (method != "GET" || uri.size() < 4 || uri.compare(uri.size() - 4, 4, ".cgd") != 0) continue;
    ASSERT_EQ(status, "206") << line;
    rangeBytes += std::stoull(body);
    const std::string name = uri.substr(uri.rfind('/') + 1);
    // "bytes=A-B": no unchanged frame lies inside it.
    const size_t eq = range.find('='), dash = range.find('-');
    ASSERT_NE(dash, std::string::npos) << line;
    const uint64_t first = std::stoull(range.substr(eq + 1, dash - eq - 1)), last = std::stoull(range.substr(dash + 1));
    for (const auto& [offset, length] : unchanged[name])
      EXPECT_FALSE(offset >= first && offset + length <= last + 1) << line << " holds the unchanged frame at " << offset;
  }
  EXPECT_GT(changedBytes, 0u);
  EXPECT_LE(rangeBytes, changedBytes * 102 / 100) << "frame bytes fetched against those changed or new";

  // Of the new version's other files: none that the application held byte
  // for byte is fetched, no catalogue hash file (each is built from its
  // tree), and the frame hashes once.
  const std::string oldVersion = TheVersions().bothRoot + "/2026.12", newVersion = TheVersions().bothRoot + "/2027.01";
  std::map<std::string, uint64_t> fetched;
  for (const std::string& line : nginx.AccessLog()) {
    std::istringstream in(line);
    std::string method, uri, status, body;
    in >> method >> uri >> status >> body;
    if (method == "GET") fetched[uri.substr(uri.rfind('/') + 1)] += std::stoull(body);
  }
  size_t heldFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(newVersion)) {
    const std::string name = entry.path().filename().string(), ext = entry.path().extension().string();
    if (ext != ".qd" && ext != ".hsh" && ext != ".rgn" && name != "regions.txt" && name != "version.dat") continue;
    if (!std::filesystem::exists(oldVersion + "/" + name) || ReadFile(oldVersion + "/" + name) != ReadFile(entry.path()))
      continue;
    heldFiles += 1;
    EXPECT_EQ(fetched.count(name), 0u) << name << " is held by the application as the new version has it";
  }
  EXPECT_GT(heldFiles, 0u);
  for (const auto& [name, bytes] : fetched)
    EXPECT_NE(name.substr(name.size() > 4 ? name.size() - 4 : 0), ".hsh") << name << " was fetched";
  const std::string hashFile = mapgrid::install::FrameHashFileName(GRID_LEVEL_4);
  ASSERT_GT(fetched.count(hashFile), 0u);
  EXPECT_LE(fetched[hashFile], std::filesystem::file_size(newVersion + "/" + hashFile));
}

// A plan that read the new version's index by chunks (a published source on
// a server) holds only the selected grids' entries, those of the grid after
// each and the last one: the comparison gives what it gives for the whole
// index, kept, changed and added frames, their bytes, runs and local copies.
TEST_F(GridtoolUpdate, TheComparisonLooksOnlyAtTheSelectedGridsOfAnIndexReadByChunks) {
  namespace install = mapgrid::install;
  const std::string app = EmptyApp("chunked"), grids = app + "/grids";
  ASSERT_EQ(Install(TheVersions().oldRoot, app, {"--regions", "France,Germany,Oregon"}).status, 0);
  const std::unique_ptr<install::Source> source = install::OpenLocalSource(TheVersions().bothRoot + "/2027.01");
  install::Request request;
  request.source = source.get();
  request.exportDir = grids;
  request.levels.assign(std::begin(GRID_LEVEL_IDS), std::end(GRID_LEVEL_IDS));
  request.catalogue = install::CatalogueRule::kReplace;
  request.select = install::SelectByMask(1u << 2 | 1u << 5 | 1u << 19);  // France, Germany, Oregon
  install::Plan whole;
  ASSERT_TRUE(install::PlanInstall(request, whole).ok());
  install::Plan chunked = whole;
  for (install::LevelPlan& level : chunked.levels) {
    level.partIndex = true;
    for (uint32_t i = 0; i < level.gridCount; ++i)
      if (!level.selected[i] && !(i > 0 && level.selected[i - 1]))
        std::fill_n(level.sourceIndex.begin() + uint64_t{i} * mapgrid::format::kCixEntrySize,
                    mapgrid::format::kCixEntrySize, 0);
  }
  const install::AppRecordState record = install::ReadAppRecord(grids);
  mapgrid::gridtool::UpdateComparison full, part;
  ASSERT_TRUE(mapgrid::gridtool::CompareWithInstalled(whole, *source, grids, record, full).ok());
  ASSERT_TRUE(mapgrid::gridtool::CompareWithInstalled(chunked, *source, grids, record, part).ok());
  EXPECT_GT(full.keptBytes, 0u);
  EXPECT_GT(full.fetchRuns, 0u);
  EXPECT_EQ(part.freshBytes, full.freshBytes);
  ASSERT_EQ(part.levels.size(), full.levels.size());
  for (size_t k = 0; k < full.levels.size(); ++k) {
    const mapgrid::gridtool::UpdateLevel &a = full.levels[k], &b = part.levels[k];
    EXPECT_EQ(std::vector<uint64_t>({b.selected, b.kept, b.changed, b.added, b.removed, b.keptBytes, b.fetchBytes,
                                     b.fetchRuns}),
              std::vector<uint64_t>({a.selected, a.kept, a.changed, a.added, a.removed, a.keptBytes, a.fetchBytes,
                                     a.fetchRuns}))
        << "level " << std::hex << a.levelCode;
    // The local copies, and the selected frames' bounds in the source.
    auto copies = [&](const install::ReusableFrames& frames) {
      std::vector<uint64_t> seen;
      for (uint32_t i = 0; i < whole.levels[k].gridCount; ++i) {
        seen.insert(seen.end(), {frames.local[i].offset, frames.local[i].length});
        if (whole.levels[k].selected[i]) seen.insert(seen.end(), {frames.bounds[i], frames.bounds[i + 1]});
      }
      return seen;
    };
    EXPECT_TRUE(copies(part.reusable.at(a.levelCode)) == copies(full.reusable.at(a.levelCode)))
        << "level " << std::hex << a.levelCode;
  }
}

// At scale 16 the finest level's index, region and frame-hash files are
// longer than one chunk: from a web server the update reads the index and
// the frame hashes by the chunks of the selection (Japan lies in few of
// them) and equals a fresh install of the new version.
TEST_F(GridtoolUpdate, FromAWebServerReadsTheIndexAndFrameHashesByChunks) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  const std::string sample = scratch_.File("big"), next = scratch_.File("big-next");
  const std::string oldRoot = scratch_.File("big-old"), root = scratch_.File("www/root");
  ASSERT_EQ(scratch_.Gridtool({"make-sample", "--scale", "16", sample}).status, 0);
  ASSERT_EQ(scratch_.Gridtool({"make-sample", "--next-version", sample, next, "--change", "5"}).status, 0);
  ASSERT_EQ(scratch_.Gridtool({"publish", sample + "/source", root}).status, 0);
  std::filesystem::copy(root, oldRoot, std::filesystem::copy_options::recursive);
  ASSERT_EQ(scratch_.Gridtool({"publish", next + "/source", root}).status, 0);
  const std::string updated = EmptyApp("big-updated"), fresh = EmptyApp("big-fresh");
  ASSERT_EQ(Install(oldRoot, updated, {"--regions", "Japan"}).status, 0);
  ASSERT_EQ(Install(root, fresh, {"--regions", "Japan"}).status, 0);
  NginxServer nginx;
  std::string error;
  ASSERT_TRUE(nginx.Start(scratch_.File("www"), NginxOptions{}, error)) << error;
  const RunResult run = Update(updated, {"--source", nginx.Url() + "root"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Differences(WithoutRecord(Snapshot(updated + "/grids")), WithoutRecord(Snapshot(fresh + "/grids"))), "");

  std::map<std::string, uint64_t> fetched;
  for (const std::string& line : nginx.AccessLog()) {
    std::istringstream in(line);
    std::string method, uri, status, body;
    in >> method >> uri >> status >> body;
    fetched[uri.substr(uri.rfind('/') + 1)] += std::stoull(body);
  }
  for (const char* kind : {"cix", "fsh"}) {
    const std::string name = LevelFile("", GRID_LEVEL_4, kind).substr(1);
    const uint64_t whole = std::filesystem::file_size(root + "/2027.01/" + name);
    EXPECT_GT(fetched[name], 0u) << name;
    EXPECT_LT(fetched[name], whole / 2) << name;
  }
}

TEST_F(GridtoolUpdate, AVersionThatKeepsNothingHeldNeedsYes) {
  const std::string app = EmptyApp("moved"), grids = app + "/grids";
  ASSERT_EQ(Install(TheVersions().oldRoot, app, {"--regions", "California"}).status, 0);
  // The recorded selection now names a region far from every grid held.
  nlohmann::json record = nlohmann::json::parse(ReadFile(grids + "/mapgrid-record.json"));
  record["selections"][0]["regions"] = {"France"};
  WriteFile(grids + "/mapgrid-record.json", record.dump());
  const auto before = Snapshot(grids);
  RunResult run = Update(app, {"--source", TheVersions().bothRoot});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("removes every grid the application holds"));
  EXPECT_THAT(run.err, HasSubstr("add --yes to replace them"));
  EXPECT_EQ(Differences(Snapshot(grids), before), "");
  run = Update(app, {"--source", TheVersions().bothRoot, "--yes"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string fresh;
  fresh = EmptyApp("moved-fresh");
  ASSERT_EQ(Install(TheVersions().bothRoot, fresh, {"--regions", "France"}).status, 0);
  EXPECT_EQ(Differences(WithoutRecord(Snapshot(grids)), WithoutRecord(Snapshot(fresh + "/grids"))), "");
}

// The grid library of the application, in a child whose working directory
// is the application's: it reads the new catalogue's grids and frames, and
// its version file is the new one.
TEST_F(GridtoolUpdate, TheGridLibraryReadsTheNewVersion) {
  std::string updated, fresh;
  InstallBoth({"--regions", "France,Germany"}, updated, fresh);
  ASSERT_EQ(Update(updated, {"--source", TheVersions().bothRoot}).status, 0);
  const std::string newVersion = TheVersions().next + "/source/version.dat";
  const std::string oldVersion = SampleSource() + "/version.dat";
  ASSERT_NE(ReadFile(newVersion), ReadFile(oldVersion));
  EXPECT_EQ(ReadFile(updated + "/grids/version.dat"), ReadFile(newVersion));
  const RunResult run = mapgrid::test::RunChildIn(updated, "", scratch_.path(), [&] {
    for (uint32_t level : GRID_LEVEL_IDS) {
      const auto got = StoreFrames(updated + "/grids", level), want = StoreFrames(fresh + "/grids", level);
      const auto source = StoreFrames(TheVersions().next + "/source", level);
      if (got.size() != want.size()) return 10;
      for (const auto& [id, frame] : got) {
        const auto other = want.find(id);
        if (other == want.end() || other->second.bytes != frame.bytes) return 11;
        if (!source.count(id)) return 12;
      }
    }
    return 0;
  });
  EXPECT_EQ(run.status, 0) << run.err;
}

// The grid library's check for newer data, in a child whose configuration
// directory names the application's grid directory (the configuration is
// read from its own directory, not the working one): before the update the
// new version's version.dat is newer data, after it the new one is not and
// the old one is (any other data version line counts).
TEST_F(GridtoolUpdate, TheCheckForNewerDataAnswersForTheNewVersionFile) {
  const std::string app = EmptyApp("checked"), grids = app + "/grids", config = scratch_.File("config");
  std::filesystem::create_directories(config);
  ASSERT_EQ(Install(TheVersions().oldRoot, app, {"--regions", "France"}).status, 0);
  const std::string newVersion = TheVersions().next + "/source/version.dat";
  const std::string oldVersion = SampleSource() + "/version.dat";
  auto check = [&](const std::vector<std::pair<std::string, int>>& cases) {
    return mapgrid::test::RunChildIn(app, "", scratch_.path(), [&] {
      mapgrid::test::ConfigureGridDirectory(config, grids);
      int code = 20;
      for (const auto& [file, result] : cases) {
        if (Grid_CheckForNewerData(file.c_str()) != result) return code;
        ++code;
      }
      return 0;
    });
  };
  RunResult run = check({{newVersion, 1}, {oldVersion, 0}, {grids + "/version.dat", 0}});
  EXPECT_EQ(run.status, 0) << "before the update: case " << run.status - 20 << " " << run.err;
  ASSERT_EQ(Update(app, {"--source", TheVersions().bothRoot}).status, 0);
  run = check({{newVersion, 0}, {oldVersion, 1}, {grids + "/version.dat", 0}, {scratch_.File("none.dat"), 0}});
  EXPECT_EQ(run.status, 0) << "after the update: case " << run.status - 20 << " " << run.err;
}

// An update from a web server whose stores are sent slowly, and what happens
// to it while its frames come.
class GridtoolUpdateFromServer : public GridtoolUpdate {
 protected:
  // Serves a copy of the two versions' root as <url>root, and the same as
  // <url>slow with its stores sent at `rate` per connection; <url>root's
  // store of the lowest level at 512 bytes a second (a frame or two) while
  // Slow(true) holds.
  void Serve(const std::string& rate) {
    root_ = scratch_.File("www/root");
    slowFlag_ = scratch_.File("slow-flag");
    std::filesystem::create_directories(scratch_.File("www"));
    std::filesystem::copy(TheVersions().bothRoot, root_, std::filesystem::copy_options::recursive);
    std::filesystem::create_directory_symlink(root_, scratch_.File("www/slow"));
    std::string error;
    ASSERT_TRUE(nginx_.Start(scratch_.File("www"),
                             NginxOptions{"", "",
                                          "location ~ ^/slow/.*\\.cgd$ { limit_rate " + rate +
                                              "; }\n"
                                              "location ~ /40000000\\.cgd$ { if (-f " + slowFlag_ +
                                              ") { set $limit_rate 512; } }"},
                             error))
        << error;
  }
  void Slow(bool slow) const {
    if (slow) WriteFile(slowFlag_, "");
    else std::filesystem::remove(slowFlag_);
  }
  std::string Url() const { return nginx_.Url() + "root"; }
  std::string SlowUrl() const { return nginx_.Url() + "slow"; }
  // Range bytes of the stores in the log's lines [from, to) whose ranges
  // were sent whole (a killed client's requests may be written to the log
  // a while after, with what had been sent of them).
  uint64_t WholeStoreBytes(size_t from, size_t to = SIZE_MAX) const {
    const std::vector<std::string> log = nginx_.AccessLog();
    uint64_t bytes = 0;
    for (size_t i = from; i < std::min(to, log.size()); ++i) {
      std::istringstream in(log[i]);
      std::string method, uri, status, body, protocol, range;
      in >> method >> uri >> status >> body >> protocol >> range;
      const size_t eq = range.find('='), dash = range.find('-');
      if (uri.size() <= 4 || uri.compare(uri.size() - 4, 4, ".cgd") != 0 || eq == std::string::npos ||
          dash == std::string::npos || dash + 1 == range.size() || !std::isdigit(range[dash + 1]))
        continue;
      const uint64_t first = std::stoull(range.substr(eq + 1, dash - eq - 1));
      const uint64_t last = std::stoull(range.substr(dash + 1));
      if (std::stoull(body) == last - first + 1) bytes += std::stoull(body);
    }
    return bytes;
  }
  // Waits until the log has not grown for a moment: the requests of a
  // killed client have been written to it.
  size_t SettledLog() const {
    size_t lines = nginx_.AccessLog().size();
    for (int quiet = 0, i = 0; quiet < 20 && i < 1000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const size_t now = nginx_.AccessLog().size();
      quiet = now == lines ? quiet + 1 : 0;
      lines = now;
    }
    return lines;
  }
  size_t StoreRequests() const {
    size_t n = 0;
    for (const std::string& line : nginx_.AccessLog()) n += line.find(".cgd ") != std::string::npos;
    return n;
  }
  // Waits until the server has answered `n` range requests of the stores.
  bool WaitForStoreRequests(size_t n) const {
    for (int i = 0; i < 2000; ++i) {
      if (StoreRequests() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  NginxServer nginx_;
  std::string root_, slowFlag_;
};

TEST_F(GridtoolUpdateFromServer, KilledDuringTheFetchLeavesTheOldVersionAndTheNextRunFinishes) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  std::string updated, fresh;
  InstallBoth({"--regions", "France,Germany,Oregon"}, updated, fresh);
  RunResult run = Update(updated, {"--source", TheVersions().bothRoot, "--dry-run", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json plan = Document(run, "update")["plan"];
  const uint64_t toFetch = plan["bytesToFetch"], requests = plan["requests"];
  ASSERT_GE(requests, 4u);
  // Killed once a quarter of the frames came, the most detailed level's
  // store sent slowly; the next run, from the same URL (the partial area is
  // the URL's), is sent it at full speed.
  Serve("4k");
  Slow(true);
  const auto before = Snapshot(updated + "/grids");
  uint64_t firstBytes = 0;
  {
    mapgrid::test::ChildProcess child;
    ASSERT_TRUE(child.Start({std::string(MAPGRID_BINARY_DIR) + "/bin/gridtool", "update", "--app", updated,
                             "--source", Url()},
                            true));
    // Once the server has sent a quarter of the frames in whole ranges:
    // what it has sent whole by now the run has had time to keep.
    for (int i = 0; i < 2000 && firstBytes < toFetch / 4; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      firstBytes = WholeStoreBytes(0);
    }
    ASSERT_GE(firstBytes, toFetch / 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(child.pid(), SIGKILL);
    child.Stop();
  }
  Slow(false);
  const size_t firstLines = SettledLog();
  // Killed: the old version, whole, beside the new files it was writing
  // (which the next run takes up or removes).
  auto killed = Snapshot(updated + "/grids");
  for (auto file = killed.begin(); file != killed.end();)
    file = (file->first.size() > 4 && file->first.compare(file->first.size() - 4, 4, ".new") == 0) ||
                   file->first.rfind(".mapgrid-partial", 0) == 0
               ? killed.erase(file)
               : std::next(file);
  EXPECT_EQ(Differences(killed, before), "");
  run = Update(updated, {"--source", Url()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Differences(WithoutRecord(Snapshot(updated + "/grids")), WithoutRecord(Snapshot(fresh + "/grids"))), "");
  EXPECT_EQ(scratch_.Gridtool({"verify", "--deep", updated + "/grids"}).status, 0);
  // The run again fetches at most the rest: what the killed run had not
  // received whole.  Every range it asks for is sent whole.
  EXPECT_LE(WholeStoreBytes(firstLines), (toFetch - std::min(toFetch, firstBytes)) * 102 / 100);
}

TEST_F(GridtoolUpdateFromServer, ASourceChangedAfterThePlanGivesTheOldVersionOrTheNewOneWhole) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  std::string updated, fresh;
  InstallBoth({"--regions", "France,Germany"}, updated, fresh);
  Serve("4k");
  // latest.json points back at the old version while the new one's frames
  // come: the version planned is installed whole; the next run sees that
  // the root now names another version.
  RunResult run;
  std::thread update([&] { run = Update(updated, {"--source", SlowUrl()}); });
  ASSERT_TRUE(WaitForStoreRequests(1));
  std::filesystem::copy_file(TheVersions().oldRoot + "/latest.json", root_ + "/latest.json",
                             std::filesystem::copy_options::overwrite_existing);
  update.join();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Differences(WithoutRecord(Snapshot(updated + "/grids")), WithoutRecord(Snapshot(fresh + "/grids"))), "");
  EXPECT_EQ(scratch_.Gridtool({"verify", "--deep", updated + "/grids"}).status, 0);
  run = Update(updated, {"--source", Url(), "--check"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("A new version is available: '2026.12'"));

  // A store of the version rewritten behind its manifest, as a careless
  // copy would (the update fetches every level's frames at once, so the
  // store is replaced before it starts): refused, the old version left.
  std::string again, unused;
  InstallBoth({"--regions", "France,Germany"}, again, unused, "again");
  const auto old = Snapshot(again + "/grids");
  std::filesystem::copy_file(TheVersions().bothRoot + "/latest.json", root_ + "/latest.json",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string cgd = LevelFile(root_ + "/2027.01", GRID_LEVEL_4, "cgd");
  std::filesystem::copy_file(LevelFile(TheVersions().oldRoot + "/2026.12", GRID_LEVEL_4, "cgd"), cgd + ".tmp");
  std::filesystem::rename(cgd + ".tmp", cgd);
  run = Update(again, {"--source", SlowUrl()});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("40000000.cgd"));
  // The old version, and the frames fetched and proven kept for a later run.
  auto after = Snapshot(again + "/grids");
  for (auto file = after.begin(); file != after.end();)
    file = file->first.rfind(".mapgrid-partial", 0) == 0 ? after.erase(file) : std::next(file);
  EXPECT_EQ(Differences(after, old), "");
  EXPECT_EQ(scratch_.Gridtool({"verify", again + "/grids"}).status, 0);
}

}  // namespace
