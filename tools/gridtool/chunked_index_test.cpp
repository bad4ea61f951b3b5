// An install from a published source on a web server reads each level's
// index, region words and frame hashes by proven chunks: the bytes of those
// files that it fetches follow the selection, not the database, the stores
// are those of a local install, and a chunk altered on the server stops
// the install naming the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "remote/testing/remote_fixture.h"
#include "tools/gridtool/sample_fixture.h"

namespace {

using namespace mapgrid::gridtool::test;
using mapgrid::test::NginxOptions;
using mapgrid::test::NginxServer;
using ::testing::HasSubstr;

// The sample at scale 16: the smallest whose finest level's .cix, .rgn and
// .fsh are longer than one chunk.
class GridtoolChunkedIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = scratch_.File("big");
    const RunResult made = scratch_.Gridtool({"make-sample", "--scale", "16", sample_});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(scratch_.Gridtool({"publish", sample_ + "/source", scratch_.File("www/root")}).status, 0);
  }
  std::string App(const std::string& name) const {
    const std::string app = scratch_.File(name);
    std::filesystem::copy(sample_ + "/app", app, std::filesystem::copy_options::recursive);
    WriteFile(app + "/Data.cfg", "[Directories]\n\"LRGridDir\"=\"" + app + "/grids\"\n");
    return app;
  }
  RunResult Install(const std::string& source, const std::string& app, const std::string& regions) const {
    return scratch_.Gridtool({"install", "--source", source, "--app", app, "--yes", "--regions", regions});
  }
  // The body bytes the server sent of files ending with `suffix`.
  static uint64_t BytesOf(const std::vector<std::string>& log, const std::string& suffix) {
    uint64_t bytes = 0;
    for (const std::string& line : log) {
      std::istringstream fields(line);
      std::string method, uri, status;
      uint64_t sent = 0;
      fields >> method >> uri >> status >> sent;
      if (uri.size() >= suffix.size() && uri.compare(uri.size() - suffix.size(), suffix.size(), suffix) == 0)
        bytes += sent;
    }
    return bytes;
  }

  Scratch scratch_;
  std::string sample_;
};

// Japan: a region that lies in few chunks of each file (France, at this
// sample's size, has grids in every chunk of its level).
TEST_F(GridtoolChunkedIndex, AnInstallFetchesTheChunksOfItsSelectionAndEqualsTheLocalOne) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  const std::string local = App("local");
  const RunResult fromDirectory = Install(sample_ + "/source", local, "Japan");
  ASSERT_EQ(fromDirectory.status, 0) << fromDirectory.err;
  NginxServer nginx;
  std::string error;
  ASSERT_TRUE(nginx.Start(scratch_.File("www"), NginxOptions{}, error)) << error;
  const std::string remote = App("remote");
  const RunResult run = Install(nginx.Url() + "root", remote, "Japan");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Index read by proven chunks of the selected grids on level"));
  EXPECT_EQ(Differences(WithoutRecord(Snapshot(remote + "/grids"), true), WithoutRecord(Snapshot(local + "/grids"), true)), "");

  const std::string version = scratch_.File("www/root/2026.12/");
  const std::vector<std::string> log = nginx.AccessLog();
  for (const char* suffix : {".cix", ".fsh"}) {
    const uint64_t whole = std::filesystem::file_size(version + "40000000" + suffix);
    EXPECT_LT(BytesOf(log, std::string("40000000") + suffix), whole / 2) << suffix;
  }
  // The region file is read whole, so that the region lines count every
  // grid of each region: they are the local install's.  The sample's
  // application holds it byte for byte, so it is read from there.
  EXPECT_EQ(BytesOf(log, "40000000.rgn"), 0u);
  auto regionLines = [](const std::string& out) {
    const size_t from = out.find("Regions afterwards:");
    if (from == std::string::npos) return std::string();
    std::string lines = out.substr(from, std::min(out.find("\nlevel ", from), out.find("\nSource: ", from)) - from);
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    return lines;
  };
  EXPECT_NE(regionLines(run.out), "");
  EXPECT_EQ(regionLines(run.out), regionLines(fromDirectory.out));
}

TEST_F(GridtoolChunkedIndex, AChunkAlteredOnTheServerIsRefusedNamingTheFile) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  const std::string cix = scratch_.File("www/root/2026.12/40000000.cix");
  std::string bytes = ReadFile(cix);
  NginxServer nginx;
  std::string error;
  ASSERT_TRUE(nginx.Start(scratch_.File("www"), NginxOptions{}, error)) << error;
  const std::string app = App("app");
  const auto before = Snapshot(app + "/grids");
  // Every chunk's first entry altered: whichever chunks France needs.
  for (size_t at = 0; at < bytes.size(); at += 16384) bytes[at] = static_cast<char>(bytes[at] ^ 1);
  WriteFile(cix, bytes);
  const RunResult run = Install(nginx.Url() + "root", app, "Japan");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("root/2026.12/40000000.cix' does not match the manifest: its chunk "));
  EXPECT_EQ(Differences(Snapshot(app + "/grids"), before), "");
}

// A server whose file is not as long as the manifest says: where the
// install needs bytes the server does not have as published (a store cut
// short, an index cut, a catalogue file grown for an application that has
// none), it stops naming the file and the application is as it was; bytes
// past what the manifest proves (a store grown at its end) are never read,
// and the install is the local one.
TEST_F(GridtoolChunkedIndex, AFileWhoseLengthDisagreesWithTheManifestIsRefusedWhereItIsRead) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  const std::string version = scratch_.File("www/root/2026.12/");
  const std::string local = App("local");
  ASSERT_EQ(Install(sample_ + "/source", local, "France").status, 0);
  const struct {
    const char* file;
    long change;     // bytes added (> 0) or cut to (<= 0: that many left)
    bool emptyApp;   // into an application without a catalogue
    const char* err; // empty: installed as from the directory
  } cases[] = {
      {"40000000.cgd", -100, false, "40000000.cgd"},
      {"40000000.cix", -1000, false, "40000000.cix"},
      {"regions.txt", 10, true, "regions.txt"},
      {"40000000.cgd", 1000, false, ""},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.file) + " " + std::to_string(c.change);
    const std::string path = version + c.file, kept = ReadFile(path);
    std::string changed = kept;
    if (c.change <= 0) changed.resize(static_cast<size_t>(-c.change));
    else changed += std::string(static_cast<size_t>(c.change), 'x');
    WriteFile(path, changed);
    NginxServer nginx;
    std::string error;
    ASSERT_TRUE(nginx.Start(scratch_.File("www"), NginxOptions{}, error)) << error;
    std::string app = App("app" + std::to_string(&c - cases));
    if (c.emptyApp) {
      std::filesystem::remove_all(app + "/grids");
      std::filesystem::create_directories(app + "/grids");
    }
    const auto before = Snapshot(app + "/grids");
    const RunResult run = Install(nginx.Url() + "root", app, "France");
    if (*c.err) {
      EXPECT_EQ(run.status, 1) << what << "\n" << run.out;
      EXPECT_THAT(run.err, HasSubstr(c.err)) << what;
      // What a failed install leaves beside the files: the lock, and the
      // frames it kept for a later run.
      auto files = Snapshot(app + "/grids");
      for (auto it = files.begin(); it != files.end();)
        it = it->first == "mapgrid-install.lock" || it->first.rfind(".mapgrid-partial-", 0) == 0 ? files.erase(it)
                                                                                                 : std::next(it);
      EXPECT_EQ(Differences(files, before), "") << what;
    } else {
      EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
      EXPECT_EQ(Differences(WithoutRecord(Snapshot(app + "/grids"), true), WithoutRecord(Snapshot(local + "/grids"), true)),
                "")
          << what;
    }
    WriteFile(path, kept);
  }
}

// The chunks that the plan now fetches early, side by side with others (the
// frame hashes beside the index entries; a fresh application's region file
// beside the plan's first wave), are proven before anything uses them: an
// altered one stops the install naming the file, and nothing is written.
TEST_F(GridtoolChunkedIndex, AnAlteredChunkFetchedEarlyIsRefusedNamingTheFile) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  struct Case {
    const char* file;
    bool fresh;  // an application without a catalogue, which brings the source's
  };
  for (const Case& c : {Case{"40000000.fsh", false}, Case{"40000000.rgn", true}}) {
    SCOPED_TRACE(c.file);
    const std::string path = scratch_.File(std::string("www/root/2026.12/") + c.file);
    const std::string original = ReadFile(path);
    std::string bytes = original;
    for (size_t at = 0; at < bytes.size(); at += 16384) bytes[at] = static_cast<char>(bytes[at] ^ 1);
    WriteFile(path, bytes);
    NginxServer nginx;
    std::string error;
    ASSERT_TRUE(nginx.Start(scratch_.File("www"), NginxOptions{}, error)) << error;
    const std::string app = App(std::string("app-") + c.file);
    if (c.fresh)
      for (const auto& entry : std::filesystem::directory_iterator(app + "/grids")) std::filesystem::remove(entry.path());
    const auto before = Snapshot(app + "/grids");
    const RunResult run = Install(nginx.Url() + "root", app, "Japan");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(std::string("root/2026.12/") + c.file + "' does not match the manifest: its chunk "));
    // The frame hashes are taken up by the run, which keeps its partial
    // area (for a resume) and its lock file: no grid file is touched.
    std::istringstream changed(Differences(Snapshot(app + "/grids"), before));
    for (std::string name; changed >> name;)
      EXPECT_TRUE(name.rfind(".mapgrid-partial-", 0) == 0 || name == "mapgrid-install.lock") << name;
    WriteFile(path, original);
  }
}

}  // namespace
