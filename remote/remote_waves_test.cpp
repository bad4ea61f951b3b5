// The waves of a plain source's install, from nginx's log: the files a plan
// reads come with the catalogue's wave, the readers opened together start
// wide, and one check of the files read whole goes out for all of them,
// which still finds a file changed since it was read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "remote/remote.h"
#include "remote/testing/remote_fixture.h"
#include "install/source.h"

namespace mapgrid::remote {
namespace {

using namespace mapgrid::test;

class RemoteWavesTest : public SampleWorldSuite<RemoteWavesTest> {
 protected:
  static std::string SourceDir() { return world_->path() + "/source"; }

  // A copy of the source served by its own nginx (a test may change it).
  void Serve() {
    MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
    for (const char* name : {"version.dat", "regions.txt"})
      WriteFile(copy_.File(name), ReadFile(SourceDir() + "/" + name));
    for (uint32_t code : kLevels)
      for (const char* ext : {"qd", "hsh", "cix", "cgd", "rgn"})
        WriteFile(copy_.File(LevelName(code, ext)), ReadFile(SourceDir() + "/" + LevelName(code, ext)));
    std::string error;
    ASSERT_TRUE(nginx_.Start(copy_.path(), NginxOptions{}, error)) << error;
  }

  // The opening of a database by URL: the published files first (missing
  // here), then the catalogue.
  std::unique_ptr<install::Source> Opened() {
    Status status;
    auto source = OpenRemoteSource(nginx_.Url(), RemoteOptions{}, status);
    EXPECT_TRUE(source) << status.text();
    if (!source) return nullptr;
    source->WillRead({"latest.json", "manifest.json"}, {});
    std::vector<std::string> catalogue{"version.dat", "regions.txt"};
    for (uint32_t code : kLevels) {
      catalogue.push_back(LevelName(code, "qd"));
      catalogue.push_back(LevelName(code, "hsh"));
    }
    source->WillRead(catalogue, {});
    return source;
  }

  // The log lines since `from`: method and file.
  std::vector<std::pair<std::string, std::string>> Logged(size_t from) const {
    std::vector<std::pair<std::string, std::string>> lines;
    const std::vector<std::string> log = nginx_.AccessLog();
    for (size_t i = from; i < log.size(); ++i) {
      std::istringstream in(log[i]);
      std::string method, uri;
      in >> method >> uri;
      lines.emplace_back(method, uri.substr(1));
    }
    return lines;
  }

  TempDir copy_;
  NginxServer nginx_;
};

// Every file a plan of the levels reads whole, and the lengths of the
// stores, came with the catalogue: the plan's own wave and its reads ask
// the server for nothing.  The readers of all the levels, opened together
// with few enough requests to send them all at once, end with one check of
// the files read whole (one HEAD each), made while their frames came.
TEST_F(RemoteWavesTest, APlanAsksForNothingMoreAndTheReadersShareOneCheck) {
  Serve();
  auto source = Opened();
  ASSERT_TRUE(source);
  const size_t planFrom = nginx_.AccessLog().size();
  std::vector<std::string> whole, stores;
  for (uint32_t code : kLevels) {
    for (const char* ext : {"qd", "hsh", "cix", "rgn"}) whole.push_back(LevelName(code, ext));
    stores.push_back(LevelName(code, "cgd"));
    stores.push_back(LevelName(code, "cix"));
  }
  source->WillRead(whole, stores);
  for (const std::string& name : whole) {
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(source->ReadWhole(name, bytes).ok()) << name;
  }
  for (const std::string& name : stores) {
    bool exists = false;
    uint64_t length = 0;
    ASSERT_TRUE(source->Stat(name, exists, length).ok());
    EXPECT_TRUE(exists) << name;
  }
  EXPECT_TRUE(Logged(planFrom).empty());

  std::vector<std::pair<std::string, std::vector<install::ByteRange>>> files;
  size_t runs = 0;
  for (uint32_t code : kLevels) {
    std::vector<install::ByteRange> plan = SelectRuns(SourceDir(), code, 0xFFFFFFFFu).runs;
    plan.resize(std::min<size_t>(plan.size(), 7));
    runs += plan.size();
    files.emplace_back(LevelName(code, "cgd"), std::move(plan));
  }
  ASSERT_GT(runs, files.size());
  ASSERT_LE(runs, static_cast<size_t>(kMaxRequestsInFlight));
  source->WillOpenRanges(files);
  // The check goes out once every request is sent, before any read; read
  // after it has been answered, so that the readers' ends find it whatever
  // the machine's pace.
  auto headsLogged = [&] {
    size_t n = 0;
    for (const auto& line : Logged(planFrom)) n += line.first == "HEAD";
    return n;
  };
  for (int i = 0; i < 1000 && headsLogged() < whole.size() + 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(headsLogged(), whole.size() + 2) << "the check did not go out before the reads";
  for (const auto& [name, runs] : files) {
    std::string bytes;
    const Status read = ReadPlan(*source, name, runs, bytes);
    ASSERT_TRUE(read.ok()) << read.text();
    EXPECT_TRUE(bytes == PlanBytes(SourceDir() + "/" + name, runs)) << name;
  }
  std::multiset<std::string> heads;
  for (const auto& [method, file] : Logged(planFrom))
    if (method == "HEAD") heads.insert(file);
  for (const std::string& name : whole) EXPECT_EQ(heads.count(name), 1u) << name;
  EXPECT_EQ(heads.size(), whole.size() + 2);  // and version.dat and regions.txt
}

// A file read whole that changes before the frames are read: the check
// beside the last frames finds it, and the reads' end says so.
TEST_F(RemoteWavesTest, AFileChangedAfterItWasReadFailsTheLastRead) {
  Serve();
  auto source = Opened();
  ASSERT_TRUE(source);
  const uint32_t code = 0x40000000;
  const std::string rgn = LevelName(code, "rgn");
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(source->ReadWhole(rgn, bytes).ok());
  struct stat st;
  ASSERT_EQ(stat(copy_.File(rgn).c_str(), &st), 0);
  utimbuf times{st.st_atime, st.st_mtime + 100};
  ASSERT_EQ(utime(copy_.File(rgn).c_str(), &times), 0);

  const std::string cgd = LevelName(code, "cgd");
  const LevelSelection s = SelectRuns(SourceDir(), code, MaskForShare(SourceDir(), code, 0.25));
  source->WillOpenRanges({{cgd, s.runs}});
  std::string read;
  const Status status = ReadPlan(*source, cgd, s.runs, read);
  EXPECT_EQ(status.text().rfind("the source changed during the install: '" + nginx_.Url() + rgn + "' now has ETag ", 0),
            0u)
      << status.text();
}

}  // namespace
}  // namespace mapgrid::remote
