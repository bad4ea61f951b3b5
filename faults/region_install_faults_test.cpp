// The region builder's install (BuildAndOutputCGDGrids) of one level, and
// of all four levels, under every fault point: each run succeeds (status 0)
// or reports the failure (its message and status 255), and the
// application's stores (every level's .cgd and .cix together) are then
// exactly the old ones or exactly the new ones, with no new file, second
// name or journal left.  A process that ends at a point may leave the
// stores between the two, under the replace's journal: the stores' next
// open (CGDInfo), or the next install, must make them all old or all new
// again and leave nothing behind, even when that recovery itself ends part
// way and is run once more.  Every run is a child process, since the
// builder's failures end the process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseutil/internal/fault_injection.h"
#include "grid/grid_stores.h"
#include "subsetter/subsetter.h"
#include "subsetter/testing/install_fixture.h"

namespace mapgrid::test {
namespace {

// The levels installed, the level argument that installs them and the grids
// of each level.  The open that rolls back is itself ended at each of its
// points after every crash that left a journal (`everyJournal`), or only
// after those that left the stores mixed.
struct Sweep {
  std::vector<uint32_t> levels;
  const char* level;
  uint32_t grids;
  bool everyJournal;
};

class RegionInstallFaults : public ::testing::TestWithParam<Sweep> {
 protected:
  void SetUp() override {
    levels_ = GetParam().levels;
    for (uint32_t level : levels_) {
      setup_.AddSampleLevel(level, GetParam().grids, [](uint32_t i) { return i % 3 == 0 ? 4u : 1u; });
      // The application's store before the install: another selection.
      const Store old = setup_.Expected(level, 1);
      old_.push_back({old.cgd, CixBytes(old.cix)});
    }
    Restore();
    ASSERT_EQ(Build(faults::Mode::kOff, 0).status, 0);
    for (uint32_t level : levels_) {
      new_.push_back({ReadFile(setup_.Export(level, "cgd")), ReadFile(setup_.Export(level, "cix"))});
      ASSERT_EQ(Store({new_.back().first, CixEntries(new_.back().second)}), setup_.Expected(level, 4));
    }
  }

  void Restore() const {
    for (const auto& e : std::filesystem::directory_iterator(setup_.appGrids()))
      if (e.path().extension() == ".new") std::filesystem::remove(e.path());
    for (size_t l = 0; l < levels_.size(); ++l) {
      WriteFile(setup_.Export(levels_[l], "cgd"), old_[l].first);
      WriteFile(setup_.Export(levels_[l], "cix"), old_[l].second);
    }
  }

  // One install of region 4 on the sweep's levels in a child, with the fault points
  // in `mode`; the child writes the points it passed to `count` (kCount).
  RunResult Build(faults::Mode mode, uint64_t at) const {
    const std::string count = setup_.File("points");
    return RunChild(setup_, [&] {
      faults::Start(mode, at);
      char key[] = "SOFTWARE\\Test\\StreetMaps";
      std::string level = GetParam().level;
      BuildAndOutputCGDGrids(nullptr, key, level.data(), 4);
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

  // "old", "new", or "mixed" for the stores on disk: old or new only when
  // every level is.
  std::string StoreState() const {
    bool old = true, fresh = true;
    for (size_t l = 0; l < levels_.size(); ++l) {
      const std::pair<std::string, std::string> files{ReadFile(setup_.Export(levels_[l], "cgd")),
                                                      ReadFile(setup_.Export(levels_[l], "cix"))};
      old = old && files == old_[l];
      fresh = fresh && files == new_[l];
    }
    return old ? "old" : fresh ? "new" : "mixed";
  }

  // The install's own files left in the grid directory (new files, second
  // names of old files, journals).
  std::string Leftovers() const {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(setup_.appGrids()))
      if (e.path().extension() == ".old" || e.path().extension() == ".journal" || e.path().extension() == ".new")
        names += e.path().filename().string() + " ";
    return names;
  }

  // Whether a journal with content is on disk: the stores may be mixed.
  bool JournalPending() const {
    std::error_code error;
    return std::filesystem::file_size(setup_.Export(levels_.front(), "cgd") + ".journal", error) > 0 && !error;
  }

  // The store opened as an application opens it, in a child with the fault
  // points in `mode`; kCount gives the number of points passed.
  RunResult OpenStore(faults::Mode mode, uint64_t at) const {
    const std::string count = setup_.File("points");
    return RunChild(setup_, [&] {
      faults::Start(mode, at);
      { CGDInfo store(setup_.appGrids().c_str()); }
      if (mode == faults::Mode::kCount) WriteFile(count, std::to_string(faults::Passed()));
      faults::Stop();
      return 0;
    });
  }

  InstallSetup setup_;
  std::vector<uint32_t> levels_;
  std::vector<std::pair<std::string, std::string>> old_, new_;  // per level: .cgd, .cix
};

TEST_P(RegionInstallFaults, StoresAreOldOrNewAtEveryFaultPoint) {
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
  auto crashAt = [&](uint64_t n) {
    Restore();
    const RunResult died = Build(faults::Mode::kDie, n);
    EXPECT_TRUE(died.status == faults::kDiedAtFaultPoint || died.status == 0 || died.status == 255)
        << "point " << n << ": status " << died.status;
  };
  int reported = 0, mixedAtCrash = 0, pendingAtCrash = 0, recoveryPoints = 0;
  for (uint64_t n = 1; n <= points; ++n) {
    const std::string where = "point " + std::to_string(n) + " (" + kinds[n - 1] + ")";
    Restore();
    const RunResult failed = Build(faults::Mode::kFail, n);
    const std::string state = StoreState();
    EXPECT_TRUE(failed.status == 0 || failed.status == 255) << where << ": status " << failed.status;
    if (failed.status == 0) {
      EXPECT_EQ(state, "new") << where << " failing: reported success";
    } else {
      ++reported;
      EXPECT_NE(failed.err.find("Message: "), std::string::npos) << where << ": no report";
      EXPECT_EQ(state, "old") << where << " failing: " << failed.err;
    }
    EXPECT_EQ(Leftovers(), "") << where << " failing";

    // Ended there, then the store opened.
    crashAt(n);
    const bool pending = JournalPending();
    const bool mixed = StoreState() == "mixed";
    if (mixed) {
      ++mixedAtCrash;
      EXPECT_TRUE(pending) << where << ": mixed store without a journal";
    }
    ASSERT_EQ(OpenStore(faults::Mode::kOff, 0).status, 0);
    EXPECT_NE(StoreState(), "mixed") << where << ": process ended there, store opened";
    EXPECT_EQ(Leftovers(), "") << where << ": process ended there, store opened";

    // Ended there, then installed again.
    crashAt(n);
    EXPECT_EQ(Build(faults::Mode::kOff, 0).status, 0) << where;
    EXPECT_EQ(StoreState(), "new") << where << ": process ended there, installed again";
    EXPECT_EQ(Leftovers(), "") << where << ": process ended there, installed again";

    if (!pending) continue;
    ++pendingAtCrash;
    if (!GetParam().everyJournal && !mixed) continue;
    // Ended there, then the open's recovery ended at each of its points,
    // then the store opened once more.
    crashAt(n);
    ASSERT_EQ(OpenStore(faults::Mode::kCount, 0).status, 0);
    const uint64_t recovery = std::stoull(ReadFile(setup_.File("points")));
    for (uint64_t m = 1; m <= recovery; ++m, ++recoveryPoints) {
      crashAt(n);
      const RunResult died = OpenStore(faults::Mode::kDie, m);
      EXPECT_TRUE(died.status == faults::kDiedAtFaultPoint || died.status == 0) << where << ", open point " << m;
      ASSERT_EQ(OpenStore(faults::Mode::kOff, 0).status, 0);
      EXPECT_NE(StoreState(), "mixed") << where << ", open ended at its point " << m;
      EXPECT_EQ(Leftovers(), "") << where << ", open ended at its point " << m;
    }
  }
  std::printf("region install of %s: %llu fault points, each failed and ended at; %d reported a failure; "
              "%d crash points left a journal to roll back, %d of them with the stores mixed, each made old or "
              "new by the next open and by the next install; the open that rolls back ended at each of its "
              "points, %d runs\n",
              GetParam().level, static_cast<unsigned long long>(points), reported, pendingAtCrash, mixedAtCrash, recoveryPoints);
  EXPECT_GT(reported, 0);
  EXPECT_GT(mixedAtCrash, 0) << "the sweep no longer reaches the moment between the renames";
}

INSTANTIATE_TEST_SUITE_P(Levels, RegionInstallFaults,
                         ::testing::Values(Sweep{{0x10000000}, "1", 40, true},
                                           Sweep{{0x00000000, 0x10000000, 0x20000000, 0x40000000}, "all", 12, false}),
                         [](const ::testing::TestParamInfo<Sweep>& info) {
                           return info.param.levels.size() == 1 ? std::string("OneLevel") : std::string("AllLevels");
                         });

}  // namespace
}  // namespace mapgrid::test
