// A configuration save under every fault point: each run succeeds or
// reports the failure, and the .cfg file is then exactly the old or
// exactly the new one; a failed run leaves no temporary file behind.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "faults/fault_sweep.h"
#include "testsupport/test_files.h"

namespace mapgrid::test {
namespace {

const char kOld[] =
    "[Cache]\n\"MaxCacheSizeKB\"=10000\n\n"
    "[Directories]\n\"LRGridDir\"=\"/data/old/\"\n\"Other\"=\"kept\"\n\n"
    "[Zeta]\n\"z\"=0x0000001f\n\n";

class ConfigSaveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    SU_Config((dir_.path() + "/").c_str());
    // The file as a save without faults leaves it.
    Restore(false);
    ASSERT_TRUE(Set());
    new_ = ReadFile(File());
    ASSERT_NE(new_, kOld);
  }
  void TearDown() override { SD_Config(); }

  std::string File() const { return dir_.File("Data.cfg"); }
  // The old file on disk; the store holds it in memory when `loaded`.
  void Restore(bool loaded) {
    SD_Config();
    WriteFile(File(), kOld);
    char buf[256];
    if (loaded) {
      ASSERT_EQ(Config_GetStrVal("Data\\Directories", "LRGridDir", buf, sizeof buf), 1);
    }
  }
  static bool Set() { return Config_SetStrVal("Data\\Directories", "LRGridDir", "/data/new/") == 1; }
  int FilesInDirectory() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) n += e.is_regular_file() ? 1 : 0;
    return n;
  }

  void RemoveTemporaryFiles() const {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().filename() != "Data.cfg") std::filesystem::remove(e.path());
  }

  // Sweeps every point of a save, with the file loaded before or not.
  void Sweep(bool loaded) {
    const auto prepare = [&] { Restore(loaded); };
    const uint64_t points = CountFaultPoints(prepare, [] { Set(); });
    ASSERT_GT(points, 0u);
    int failures = 0;
    for (uint64_t n = 1; n <= points; ++n) {
      const FaultRun failed = FailAt(n, prepare, Set);
      const std::string after = ReadFile(File());
      EXPECT_EQ(after, failed.succeeded ? new_ : std::string(kOld))
          << "point " << n << " (" << failed.point << ") failing, save reported " << failed.succeeded;
      EXPECT_EQ(FilesInDirectory(), 1) << "point " << n << " (" << failed.point << "): a file left behind";
      failures += failed.succeeded ? 0 : 1;

      const FaultRun died = DieAt(n, prepare, Set);
      const std::string left = ReadFile(File());
      EXPECT_TRUE(left == kOld || left == new_) << "point " << n << ": process ended there";
      if (!died.died) {
        EXPECT_EQ(left, died.succeeded ? new_ : std::string(kOld)) << "point " << n;
      }
      RemoveTemporaryFiles();  // a process that ended mid-save leaves its temporary file
    }
    std::printf("config save (%s): %llu fault points, each failed and ended at; %d reported a failure\n",
                loaded ? "file loaded" : "file read first", static_cast<unsigned long long>(points), failures);
    EXPECT_GT(failures, 0);
  }

  TempDir dir_;
  std::string new_;
};

TEST_F(ConfigSaveFaults, SaveOfALoadedFileIsOldOrNewAtEveryFaultPoint) { Sweep(true); }

TEST_F(ConfigSaveFaults, LoadAndSaveIsOldOrNewAtEveryFaultPoint) { Sweep(false); }

}  // namespace
}  // namespace mapgrid::test
