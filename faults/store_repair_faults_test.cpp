// The repair of damaged installed stores (install/store_repair.h) under
// every fault point of its run: two levels with a bad frame each, repaired
// together with a new record (a repair with another trusted key).  With a
// point failing the run reports the failure and leaves the directory as it
// was (the damaged stores and the old record), or succeeds with every file
// repaired; a process that ends at a point leaves it damaged or repaired
// once the stores' recovery has run (an application's open), or once the
// repair is run again, which then finishes it, with no new file, second
// name or journal left either way.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseutil/internal/fault_injection.h"
#include "grid/store_install.h"
#include "install/app_record.h"
#include "install/frame_hashes.h"
#include "install/install.h"
#include "install/store_repair.h"
#include "subsetter/testing/install_fixture.h"

namespace mapgrid::test {
namespace {

constexpr uint32_t kLevels[] = {0x20000000, 0x40000000};
constexpr uint32_t kGrids = 30;
constexpr uint32_t kBadGrid = 7;
constexpr const char* kNewRecord = "{\"the record with another key\": true}\n";

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string LevelName(uint32_t level, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%08x.%s", static_cast<unsigned>(level), extension);
  return name;
}

class StoreRepairFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t level : kLevels) setup_.AddSampleLevel(level, kGrids, [](uint32_t) { return 4u; });
    // The application as an install with its record leaves it.
    ASSERT_EQ(RunChild(setup_, [&] { return InstallWithRecord() ? 0 : 1; }).status, 0);
    repaired_ = Files();
    repaired_[install::kAppRecordName] = kNewRecord;
    // One byte of one frame of each level goes bad.
    for (uint32_t level : kLevels) {
      const std::string cgd = setup_.Export(level, "cgd");
      std::vector<uint32_t> offsets;
      ASSERT_TRUE(install::FrameOffsets(Bytes(ReadFile(setup_.Export(level, "cix"))), kGrids, UINT64_MAX, "cix", offsets)
                      .ok());
      ASSERT_LT(offsets[kBadGrid], offsets[kBadGrid + 1]);
      std::string bytes = ReadFile(cgd);
      bytes[offsets[kBadGrid]] = static_cast<char>(bytes[offsets[kBadGrid]] ^ 0x10);
      WriteFile(cgd, bytes);
    }
    damaged_ = Files();
    ASSERT_NE(damaged_, repaired_);
    plan_ = Plan();
    ASSERT_EQ(Repair(faults::Mode::kOff, 0).status, 0);
    ASSERT_EQ(State(), "repaired");
  }

  bool InstallWithRecord() const {
    std::unique_ptr<install::Source> source = install::OpenLocalSource(setup_.source());
    install::Request request;
    request.source = source.get();
    request.exportDir = setup_.appGrids();
    request.levels = {kLevels[0], kLevels[1]};
    request.select = install::SelectByMask(4);
    install::Options options;
    options.beforeCommit = [&](const install::Plan& plan, const std::vector<install::LevelResult>& levels,
                               std::vector<std::pair<std::string, std::string>>& files) {
      std::vector<uint32_t> written;
      for (const install::LevelResult& level : levels) written.push_back(level.levelCode);
      return install::WriteAppRecord(plan.exportDir, install::RecordInput(), written,
                                     {{kLevels[0], kGrids}, {kLevels[1], kGrids}}, files);
    };
    return install::RunInstall(request, options).status.ok();
  }

  // The plan of the repair as the directory stands (damaged): the bad grid
  // of each level, proven against the record's hashes.
  install::RepairPlan Plan() const {
    install::RepairPlan plan;
    plan.exportDir = setup_.appGrids();
    const std::string record = ReadFile(setup_.appGrids() + "/" + install::kAppRecordName);
    plan.recordSha256 = Sha256Of(reinterpret_cast<const unsigned char*>(record.data()), record.size());
    const install::AppRecordState state = install::ReadAppRecord(setup_.appGrids());
    EXPECT_EQ(state.kind, install::AppRecordState::kCurrent) << state.why;
    for (uint32_t level : kLevels) {
      install::RepairLevel repair;
      repair.levelCode = level;
      repair.grids = {kBadGrid};
      const std::vector<unsigned char> cix = Bytes(ReadFile(setup_.Export(level, "cix")));
      EXPECT_TRUE(install::FrameOffsets(cix, kGrids, UINT64_MAX, "cix", repair.offsets).ok());
      const std::vector<unsigned char> sourceCix = Bytes(ReadFile(setup_.source() + "/" + LevelName(level, "cix")));
      EXPECT_TRUE(install::FrameOffsets(sourceCix, kGrids, UINT64_MAX, "cix", repair.sourceOffsets).ok());
      const install::RecordedStore* store = state.record.FindStore(level);
      EXPECT_NE(store, nullptr);
      if (store) {
        EXPECT_TRUE(install::ReadRecordedHashes(setup_.appGrids(), *store, repair.hashes).ok());
      }
      plan.levels.push_back(std::move(repair));
    }
    EXPECT_TRUE(install::PlanRepair(plan).ok());
    return plan;
  }

  // One repair of the plan made from the damaged directory, in a child,
  // with the fault points in `mode`; kCount writes the number of points
  // passed to the file "points".
  RunResult Repair(faults::Mode mode, uint64_t at) const {
    const install::RepairPlan& plan = plan_;
    const std::string count = setup_.File("points");
    return RunChild(setup_, [&] {
      std::unique_ptr<install::Source> source = install::OpenLocalSource(setup_.source());
      install::RepairOptions options;
      options.record = kNewRecord;
      faults::Start(mode, at);
      const Status status = install::RunRepair(plan, *source, options);
      const uint64_t passed = faults::Passed();
      faults::Stop();
      if (mode == faults::Mode::kCount) WriteFile(count, std::to_string(passed));
      return status.ok() ? 0 : 1;
    });
  }

  // The directory's files by name, with their bytes (the lock file aside).
  std::map<std::string, std::string> Files() const { return setup_.AppFiles(); }
  void Restore() const { setup_.RestoreAppFiles(damaged_); }
  std::string State() const {
    const auto files = Files();
    return files == damaged_ ? "damaged" : files == repaired_ ? "repaired" : "mixed";
  }

  InstallSetup setup_;
  install::RepairPlan plan_;
  std::map<std::string, std::string> damaged_, repaired_;
};

TEST_F(StoreRepairFaults, TheStoresAreDamagedOrRepairedAtEveryFaultPoint) {
  Restore();
  ASSERT_EQ(Repair(faults::Mode::kCount, 0).status, 0);
  const uint64_t points = std::stoull(ReadFile(setup_.File("points")));
  ASSERT_GT(points, 0u);
  int reported = 0, mixed = 0;
  for (uint64_t n = 1; n <= points; ++n) {
    const std::string where = "point " + std::to_string(n);
    Restore();
    const RunResult failed = Repair(faults::Mode::kFail, n);
    reported += failed.status != 0;
    EXPECT_EQ(State(), failed.status == 0 ? "repaired" : "damaged") << where << " failing";

    // Ended there, then the stores opened (their recovery).
    Restore();
    RunResult died = Repair(faults::Mode::kDie, n);
    EXPECT_TRUE(died.status == faults::kDiedAtFaultPoint || died.status == 0 || died.status == 1) << where;
    // Between the renames: the journal says how to put the stores back.
    std::error_code error;
    mixed += std::filesystem::file_size(setup_.Export(kLevels[0], "cgd") + ".journal", error) > 0 && !error;
    EXPECT_TRUE(Grid_RecoverStoreInstall(setup_.appGrids(), false)) << where;
    EXPECT_NE(State(), "mixed") << where << ": process ended there, stores opened";

    // Ended there, then repaired again: the next run finishes the work (its
    // recovery may have done so, when the replace had put every file in
    // place: the record is then no longer the plan's, and it changes
    // nothing).
    Restore();
    died = Repair(faults::Mode::kDie, n);
    const std::string before = State();
    const RunResult again = Repair(faults::Mode::kOff, 0);
    EXPECT_EQ(State(), "repaired") << where << ": process ended there (" << before << "), repaired again: "
                                   << again.err;
  }
  EXPECT_GT(reported, 0);
  EXPECT_GT(mixed, 0) << "the sweep no longer reaches the moment between the renames";
}

}  // namespace
}  // namespace mapgrid::test
