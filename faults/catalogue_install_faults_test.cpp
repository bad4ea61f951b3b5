// An install that brings the source's catalogue into a grid directory
// without one (install::CatalogueRule::kBring) under every fault point: the
// stores and the catalogue, region and directory files it brings are
// committed together, so with a point failing the run reports the failure
// and leaves the directory as it was, or succeeds with every file new; a
// process that ends at a point leaves it old or new once the stores'
// recovery has run, with no new file, second name or journal left.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "baseutil/internal/fault_injection.h"
#include "grid/store_install.h"
#include "install/install.h"
#include "subsetter/testing/install_fixture.h"

namespace mapgrid::test {
namespace {

constexpr uint32_t kLevel = 0x20000000;

class CatalogueInstallFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_.AddSampleLevel(kLevel, 30, [](uint32_t i) { return i % 3 == 0 ? 4u : 1u; });
    WriteFile(setup_.source() + "/regions.txt", "0 Somewhere\n2 Elsewhere\n");
    WriteVersionFile(setup_.source(), "2026.1");
    // The application's directory: a store of another selection, and no
    // catalogue (AddLevel gave it the source's, taken away here).
    const Store old = setup_.Expected(kLevel, 1);
    WriteFile(setup_.Export(kLevel, "cgd"), old.cgd);
    WriteFile(setup_.Export(kLevel, "cix"), CixBytes(old.cix));
    for (const char* extension : {"qd", "hsh", "rgn"}) std::filesystem::remove(setup_.Export(kLevel, extension));
    old_ = Files();
    ASSERT_EQ(Install(faults::Mode::kOff, 0).status, 0);
    new_ = Files();
    ASSERT_EQ(new_.size(), old_.size() + 5) << "the catalogue, region and directory files come with the store";
  }

  // The directory's files by name, with their bytes (the lock file aside).
  std::map<std::string, std::string> Files() const { return setup_.AppFiles(); }
  void Restore() const { setup_.RestoreAppFiles(old_); }
  std::string State() const {
    const auto files = Files();
    return files == old_ ? "old" : files == new_ ? "new" : "mixed";
  }

  RunResult Install(faults::Mode mode, uint64_t at) const {
    const std::string count = setup_.File("points");
    return RunChild(setup_, [&] {
      std::unique_ptr<install::Source> source = install::OpenLocalSource(setup_.source());
      install::Request request;
      request.source = source.get();
      request.exportDir = setup_.appGrids();
      request.levels = {kLevel};
      request.catalogue = install::CatalogueRule::kBring;
      request.select = install::SelectByMask(4);
      faults::Start(mode, at);
      const install::Result result = install::RunInstall(request, {});
      const uint64_t passed = faults::Passed();
      faults::Stop();
      if (mode == faults::Mode::kCount) WriteFile(count, std::to_string(passed));
      return result.status.ok() ? 0 : 1;
    });
  }

  InstallSetup setup_;
  std::map<std::string, std::string> old_, new_;
};

TEST_F(CatalogueInstallFaults, TheBroughtFilesAreOldOrNewWithTheStoresAtEveryFaultPoint) {
  Restore();
  ASSERT_EQ(Install(faults::Mode::kCount, 0).status, 0);
  const uint64_t points = std::stoull(ReadFile(setup_.File("points")));
  ASSERT_GT(points, 0u);
  int mixed = 0;
  for (uint64_t n = 1; n <= points; ++n) {
    Restore();
    const RunResult failed = Install(faults::Mode::kFail, n);
    EXPECT_EQ(State(), failed.status == 0 ? "new" : "old") << "point " << n << " failing";

    Restore();
    const RunResult died = Install(faults::Mode::kDie, n);
    EXPECT_TRUE(died.status == faults::kDiedAtFaultPoint || died.status == 0 || died.status == 1) << "point " << n;
    mixed += State() == "mixed";
    EXPECT_TRUE(Grid_RecoverStoreInstall(setup_.appGrids(), false)) << "point " << n;
    EXPECT_NE(State(), "mixed") << "point " << n << ": process ended there, recovered";
  }
  EXPECT_GT(mixed, 0) << "the sweep no longer reaches the moment between the renames";
}

}  // namespace
}  // namespace mapgrid::test
