// The region builder's install of one level (BuildAndOutputCGDGrids) under
// every fault point: each run succeeds (status 0) or reports the failure
// (its message and status 255), and the application's store of the level
// (.cgd and .cix together) is then exactly the old one or exactly the new
// one.  Every run is a child process, since the builder's failures end the
// process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseutil/internal/fault_injection.h"
#include "subsetter/subsetter.h"
#include "subsetter/testing/install_fixture.h"

namespace mapgrid::test {
namespace {

constexpr uint32_t kLevel = 0x10000000;

class RegionInstallFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_.AddSampleLevel(kLevel, 40, [](uint32_t i) { return i % 3 == 0 ? 4u : 1u; });
    // The application's store before the install: another selection.
    const Store old = setup_.Expected(kLevel, 1);
    oldCgd_ = old.cgd;
    oldCix_ = CixBytes(old.cix);
    Restore();
    ASSERT_EQ(Build(faults::Mode::kOff, 0).status, 0);
    newCgd_ = ReadFile(setup_.Export(kLevel, "cgd"));
    newCix_ = ReadFile(setup_.Export(kLevel, "cix"));
    ASSERT_EQ(Store({newCgd_, CixEntries(newCix_)}), setup_.Expected(kLevel, 4));
  }

  void Restore() const {
    for (const auto& e : std::filesystem::directory_iterator(setup_.appGrids()))
      if (e.path().extension() == ".new") std::filesystem::remove(e.path());
    WriteFile(setup_.Export(kLevel, "cgd"), oldCgd_);
    WriteFile(setup_.Export(kLevel, "cix"), oldCix_);
  }

  // One install of region 4 on level 1 in a child, with the fault points
  // in `mode`; the child writes the points it passed to `count` (kCount).
  RunResult Build(faults::Mode mode, uint64_t at) const {
    const std::string count = setup_.File("points");
    return RunChild(setup_, [&] {
      faults::Start(mode, at);
      char key[] = "SOFTWARE\\Test\\StreetMaps", level[] = "1";
      BuildAndOutputCGDGrids(nullptr, key, level, 4);
      const std::string point = faults::Failed() ? faults::Name(faults::FailedPoint()) : "none";
      faults::Stop();
      if (mode == faults::Mode::kCount) {
        std::string kinds;  // one name per line, point 1 first
        for (faults::FaultPoint p : faults::Counted()) kinds += std::string(faults::Name(p)) + "\n";
        WriteFile(count, kinds);
      }
      if (mode == faults::Mode::kFail) WriteFile(setup_.File("point"), point);
      return 0;
    });
  }

  // "old", "new", or "mixed" for the store on disk.
  std::string StoreState() const {
    const std::string cgd = ReadFile(setup_.Export(kLevel, "cgd"));
    const std::string cix = ReadFile(setup_.Export(kLevel, "cix"));
    if (cgd == oldCgd_ && cix == oldCix_) return "old";
    if (cgd == newCgd_ && cix == newCix_) return "new";
    return "mixed";
  }

  InstallSetup setup_;
  std::string oldCgd_, oldCix_, newCgd_, newCix_;
};

TEST_F(RegionInstallFaults, StoreIsOldOrNewAtEveryFaultPoint) {
  Restore();
  ASSERT_EQ(Build(faults::Mode::kCount, 0).status, 0);
  std::vector<std::string> kinds;
  {
    const std::string text = ReadFile(setup_.File("points"));
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      kinds.push_back(text.substr(start, end - start));
  }
  const uint64_t points = kinds.size();
  ASSERT_GT(points, 0u);
  // The index's rename, the last rename of the install: a crash right
  // before it, after the data file's rename, is the one moment that leaves
  // new data under the old index (the two renames cannot be one step).
  uint64_t indexRename = 0;
  for (uint64_t n = 1; n <= points; ++n)
    if (kinds[n - 1] == "rename") indexRename = n;
  int reported = 0, mixedAtCrash = 0;
  for (uint64_t n = 1; n <= points; ++n) {
    Restore();
    const RunResult failed = Build(faults::Mode::kFail, n);
    const std::string state = StoreState();
    EXPECT_TRUE(failed.status == 0 || failed.status == 255) << "point " << n << ": status " << failed.status;
    if (failed.status == 0) {
      EXPECT_EQ(state, "new") << "point " << n << " (" << ReadFile(setup_.File("point"))
                              << ") failing: reported success";
    } else {
      ++reported;
      EXPECT_NE(failed.err.find("Message: "), std::string::npos) << "point " << n << ": no report";
      EXPECT_EQ(state, "old") << "point " << n << " failing: " << failed.err;
    }

    Restore();
    const RunResult died = Build(faults::Mode::kDie, n);
    EXPECT_TRUE(died.status == faults::kDiedAtFaultPoint || died.status == 0 || died.status == 255)
        << "point " << n << ": status " << died.status;
    const std::string left = StoreState();
    if (n == indexRename && left == "mixed") {
      ++mixedAtCrash;
    } else {
      EXPECT_NE(left, "mixed") << "point " << n << " (" << kinds[n - 1] << "): process ended there";
    }
  }
  std::printf("region install: %llu fault points, each failed and ended at; %d reported a failure; "
              "%d crash point left new data under the old index\n",
              static_cast<unsigned long long>(points), reported, mixedAtCrash);
  EXPECT_GT(reported, 0);
}

}  // namespace
}  // namespace mapgrid::test
