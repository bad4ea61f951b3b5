// Resuming a remote read: a run killed half way keeps what it fetched in the
// partial area, and the next run of the same source and selection fetches
// only the rest; a changed source, or another selection, starts afresh; the
// commit removes the area.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <thread>

#include "remote/internal/partial_store.h"
#include "remote/remote.h"
#include "remote/testing/remote_fixture.h"

namespace mapgrid::remote {
namespace {

using namespace mapgrid::test;

constexpr uint32_t kLevel = 0x40000000;

class RemoteResumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
    MakeSampleWorld(world_.path());
    std::string error;
    ASSERT_TRUE(nginx_.Start(SourceDir(), NginxOptions{}, error)) << error;
    selection_ = SelectRuns(SourceDir(), kLevel, MaskForShare(SourceDir(), kLevel, 0.25));
  }

  std::string SourceDir() const { return world_.path() + "/source"; }
  std::string DataFile() const { return SourceDir() + "/" + LevelName(kLevel, "cgd"); }

  RemoteOptions Options(const std::string& key, const std::shared_ptr<FetchCounters>& counters) const {
    RemoteOptions options;
    options.resumeDirectory = exportDir_.path();
    options.selectionKey = key;
    options.counters = counters;
    return options;
  }

  std::unique_ptr<install::Source> Open(const RemoteOptions& options) {
    Status status;
    auto source = OpenRemoteSource(nginx_.Url(), options, status);
    EXPECT_TRUE(source) << status.text();
    return source;
  }

  // The area is named for the source as shown and the selection key.
  std::string AreaPath(const std::string& key) const {
    return exportDir_.File(detail::PartialAreaName(nginx_.Url(), key));
  }

  // A run in a child process that fetches slowly and is killed with
  // SIGKILL once about half the selection's bytes are kept.
  void KilledHalfWay(const std::string& key) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RemoteOptions options = Options(key, nullptr);
      options.connections = 1;
      options.readAheadBytes = 64 * 1024;
      Status status;
      auto source = OpenRemoteSource(nginx_.Url(), options, status);
      std::unique_ptr<install::RangeReader> reader;
      if (!source || !source->OpenRanges(LevelName(kLevel, "cgd"), selection_.runs, reader).ok()) _exit(2);
      std::vector<unsigned char> buffer;
      for (const install::ByteRange& r : selection_.runs) {
        buffer.resize(r.length);
        if (!reader->Read(r.offset, static_cast<uint32_t>(r.length), buffer.data()).ok()) _exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      _exit(0);  // not killed in time: the test fails below
    }
    // Up to 30 s: a loaded machine may be slow to fetch half.
    struct stat st {};
    for (int i = 0; i < 15000; ++i) {
      if (stat(AreaPath(key).c_str(), &st) == 0 && uint64_t(st.st_size) >= selection_.bytes / 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const bool halfWay = stat(AreaPath(key).c_str(), &st) == 0 && uint64_t(st.st_size) >= selection_.bytes / 2;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the first run ended before it was killed: " << status;
    ASSERT_TRUE(halfWay) << "the first run did not keep half of its bytes in 30 s";
  }

  TempDir world_, exportDir_;
  NginxServer nginx_;
  LevelSelection selection_;
};

TEST_F(RemoteResumeTest, AKilledRunIsTakenUpWhereItStopped) {
  KilledHalfWay("levels=4;mask=q");
  ASSERT_TRUE(PathExists(AreaPath("levels=4;mask=q")));

  auto counters = std::make_shared<FetchCounters>();
  auto source = Open(Options("levels=4;mask=q", counters));
  std::string bytes;
  const Status status = ReadPlan(*source, LevelName(kLevel, "cgd"), selection_.runs, bytes);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_TRUE(bytes == PlanBytes(DataFile(), selection_.runs));
  EXPECT_LE(counters->rangeBytes.load(), selection_.bytes * 55 / 100);
  EXPECT_GE(counters->resumedBytes.load(), selection_.bytes * 45 / 100);
  std::printf("second run: %llu of %llu planned bytes fetched, %llu read from the partial area\n",
              static_cast<unsigned long long>(counters->rangeBytes.load()),
              static_cast<unsigned long long>(selection_.bytes),
              static_cast<unsigned long long>(counters->resumedBytes.load()));

  // The commit removes the area; the next run fetches everything.
  source->Committed();
  EXPECT_FALSE(PathExists(AreaPath("levels=4;mask=q")));
}

TEST_F(RemoteResumeTest, AChangedSourceStartsAfresh) {
  KilledHalfWay("k");
  struct stat st {};
  ASSERT_EQ(stat(DataFile().c_str(), &st), 0);
  utimbuf times{st.st_atime, st.st_mtime + 100};  // a new ETag and Last-Modified
  ASSERT_EQ(utime(DataFile().c_str(), &times), 0);

  auto counters = std::make_shared<FetchCounters>();
  auto source = Open(Options("k", counters));
  std::string bytes;
  ASSERT_TRUE(ReadPlan(*source, LevelName(kLevel, "cgd"), selection_.runs, bytes).ok());
  EXPECT_TRUE(bytes == PlanBytes(DataFile(), selection_.runs));
  EXPECT_EQ(counters->resumedBytes.load(), 0u);
  EXPECT_GE(counters->rangeBytes.load(), selection_.bytes);
}

TEST_F(RemoteResumeTest, AnotherSelectionStartsAfreshAndRemovesTheOldArea) {
  KilledHalfWay("first");
  auto counters = std::make_shared<FetchCounters>();
  auto source = Open(Options("second", counters));
  std::string bytes;
  ASSERT_TRUE(ReadPlan(*source, LevelName(kLevel, "cgd"), selection_.runs, bytes).ok());
  EXPECT_EQ(counters->resumedBytes.load(), 0u);
  EXPECT_FALSE(PathExists(AreaPath("first")));
  EXPECT_TRUE(PathExists(AreaPath("second")));
  // A source without a resume directory keeps nothing.
  auto plain = Open(RemoteOptions{});
  ASSERT_TRUE(ReadPlan(*plain, LevelName(kLevel, "cgd"), selection_.runs, bytes).ok());
  plain->Committed();
  EXPECT_TRUE(PathExists(AreaPath("second")));
}

}  // namespace
}  // namespace mapgrid::remote
