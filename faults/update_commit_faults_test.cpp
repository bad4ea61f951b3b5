// The update of an application to a new data version under every fault
// point of its run: the new version has another catalogue (more grids), a
// region file, version file and some frames changed; the frames that did
// not change are copied from the application's own store, the others read
// from the source, and the stores, the catalogue, index, region and version
// files and the application's record (frame hashes, manifest, record) are
// committed together.  With a point failing the run reports the failure and
// leaves the application wholly the old version, or succeeds with it wholly
// the new one; a process that ends at a point leaves it old or new once the
// stores' recovery has run (an application's open), and `gridtool verify`
// then passes.
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseutil/internal/fault_injection.h"
#include "grid/store_install.h"
#include "install/app_record.h"
#include "install/frame_hashes.h"
#include "install/frame_reuse.h"
#include "install/install.h"
#include "subsetter/testing/install_fixture.h"

namespace mapgrid::test {
namespace {

constexpr uint32_t kLevel = 0x20000000;
constexpr uint32_t kOldGrids = 30, kNewGrids = 36;

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Grid i's block in a version: the next version changes every fifth grid.
std::string Block(uint32_t i, bool next) {
  const uint32_t seed = next && i % 5 == 0 ? 0x5a5a0000u + i : kLevel ^ i;
  return SampleGridBlock(static_cast<uint8_t>(kLevel >> 28), i, seed, 200);
}
uint32_t Mask(uint32_t i) { return i % 3 == 0 ? 4u : 1u; }

class UpdateCommitFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old version, installed with its record.
    setup_.AddSampleLevel(kLevel, kOldGrids, Mask);
    WriteFile(setup_.source() + "/regions.txt", "0 Somewhere\n2 Elsewhere\n");
    WriteVersionFile(setup_.source(), "2026.1");
    ASSERT_TRUE(Run(setup_.source(), kOldGrids, "2026.1", false, faults::Mode::kOff, 0));
    // The next version: more grids, a region renamed, every fifth frame
    // changed, the rest byte for byte the old ones.
    next_ = setup_.File("next");
    std::filesystem::create_directories(next_);
    std::vector<uint32_t> masks;
    std::vector<std::string> blocks;
    for (uint32_t i = 0; i < kNewGrids; ++i) {
      masks.push_back(Mask(i));
      blocks.push_back(Block(i, true));
    }
    WriteGridLevel(next_, kLevel, QuadTreeWithGrids(kNewGrids));
    WriteRegionFile(next_, kLevel, masks);
    WriteCgdStore(next_, kLevel, blocks);
    WriteFile(next_ + "/regions.txt", "0 Somewhere\n2 Elsewhere again\n");
    WriteVersionFile(next_, "2026.2");
    old_ = Files();
    ASSERT_TRUE(Update(faults::Mode::kOff, 0));
    new_ = Files();
    ASSERT_NE(new_, old_);
    for (const char* extension : {"qd", "hsh", "rgn", "cix", "cgd", "fsh"}) {
      const std::string name = LevelFile("", kLevel, extension).substr(1);
      ASSERT_NE(new_.at(name), old_.at(name)) << name;
    }
    ASSERT_NE(new_.at("version.dat"), old_.at("version.dat"));
    ASSERT_NE(new_.at(install::kAppRecordName), old_.at(install::kAppRecordName));
  }

  // An install of the mask-4 grids of `source` into the application with
  // the catalogue replaced and a record of `version`, in this process;
  // with `reuse` the frames the application holds unchanged are copied
  // from its store, as an update does.
  bool Run(const std::string& sourceDir, uint32_t grids, const std::string& version, bool reuse, faults::Mode mode,
           uint64_t at) const {
    std::unique_ptr<install::Source> source = install::OpenLocalSource(sourceDir);
    std::unique_ptr<install::Source> reading;
    install::Request request;
    request.source = source.get();
    if (reuse) {
      // The local copies: each old grid's frame, where it was installed.
      install::ReusableFrames frames;
      frames.store = setup_.Export(kLevel, "cgd");
      const std::string cix = LevelFile(sourceDir, kLevel, "cix"), cgd = LevelFile(sourceDir, kLevel, "cgd");
      if (!install::ComputeFrameHashes(cix, cgd, grids, 1, frames.hashes).ok()) return false;
      std::vector<uint32_t> offsets;
      if (!install::FrameOffsets(Bytes(ReadFile(setup_.Export(kLevel, "cix"))), kOldGrids, UINT64_MAX, "cix", offsets)
               .ok())
        return false;
      frames.local.resize(grids);
      for (uint32_t i = 0; i < kOldGrids; ++i) frames.local[i] = {offsets[i], uint64_t{offsets[i + 1]} - offsets[i]};
      reading = install::ReuseLocalFrames(*source, {{kLevel, frames}}, reuseCounters_);
      request.source = reading.get();
    }
    request.exportDir = setup_.appGrids();
    request.levels = {kLevel};
    request.catalogue = install::CatalogueRule::kReplace;
    request.select = install::SelectByMask(4);
    install::Options options;
    options.beforeCommit = [&](const install::Plan& plan, const std::vector<install::LevelResult>&,
                               std::vector<std::pair<std::string, std::string>>& files) {
      install::RecordInput input;
      input.command = reuse ? "update" : "install";
      input.dataVersion = version;
      input.threads = 1;
      return install::WriteAppRecord(plan.exportDir, input, {kLevel}, {{kLevel, grids}}, files);
    };
    faults::Start(mode, at);
    const bool ok = install::RunInstall(request, options).status.ok();
    faults::Stop();
    return ok;
  }
  bool Update(faults::Mode mode, uint64_t at) const { return Run(next_, kNewGrids, "2026.2", true, mode, at); }

  // The application's files by name, with their bytes (the lock file aside;
  // the record and manifest without the time they were written).
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files = setup_.AppFiles();
    const std::regex time("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
    for (const char* name : {install::kAppRecordName, "mapgrid-manifest.json"})
      if (auto file = files.find(name); file != files.end()) file->second = std::regex_replace(file->second, time, "T");
    // The record's hash of the manifest, which holds the time.
    if (auto record = files.find(install::kAppRecordName); record != files.end())
      record->second = std::regex_replace(record->second, std::regex("\"manifest\": *\\{[^}]*\\}"), "\"manifest\"");
    return files;
  }
  void Restore() const { setup_.RestoreAppFiles(old_); }
  // "old", "new", or "mixed" with the files that are neither.
  std::string State() const {
    const auto files = Files();
    if (files == old_) return "old";
    if (files == new_) return "new";
    std::string mixed = "mixed:";
    std::map<std::string, std::string> all = old_;
    all.insert(new_.begin(), new_.end());
    all.insert(files.begin(), files.end());
    for (const auto& entry : all) {
      const std::string& name = entry.first;
      const auto of = [&](const std::map<std::string, std::string>& set) {
        const auto it = set.find(name);
        return it == set.end() ? std::string("-") : it->second;
      };
      const std::string now = of(files);
      mixed += " " + name + (now == of(old_) ? "=old" : now == of(new_) ? "=new" : "=neither");
    }
    return mixed;
  }

  InstallSetup setup_;
  std::string next_;
  std::shared_ptr<install::ReuseCounters> reuseCounters_ = std::make_shared<install::ReuseCounters>();
  std::map<std::string, std::string> old_, new_;
};

TEST_F(UpdateCommitFaults, TheApplicationIsTheOldVersionOrTheNewOneAtEveryFaultPoint) {
  EXPECT_GT(reuseCounters_->localFrames.load(), 0u) << "the update copies the unchanged frames";
  EXPECT_GT(reuseCounters_->sourceFrames.load(), 0u) << "and reads the changed ones";
  Restore();
  const std::string count = setup_.File("points");
  ASSERT_EQ(RunChild(setup_, [&] {
              const bool ok = Update(faults::Mode::kCount, 0);
              WriteFile(count, std::to_string(faults::Passed()));
              return ok ? 0 : 1;
            }).status,
            0);
  const uint64_t points = std::stoull(ReadFile(count));
  ASSERT_GT(points, 0u);
  int reported = 0, mixed = 0;
  for (uint64_t n = 1; n <= points; ++n) {
    const std::string where = "point " + std::to_string(n);
    Restore();
    const RunResult failed = RunChild(setup_, [&] { return Update(faults::Mode::kFail, n) ? 0 : 1; });
    reported += failed.status != 0;
    EXPECT_EQ(State(), failed.status == 0 ? "new" : "old") << where << " failing";

    // Ended there, then the stores opened (their recovery): old or new, and
    // the application checks.
    Restore();
    const RunResult died = RunChild(setup_, [&] { return Update(faults::Mode::kDie, n) ? 0 : 1; });
    EXPECT_TRUE(died.status == faults::kDiedAtFaultPoint || died.status == 0 || died.status == 1) << where;
    mixed += State().rfind("mixed", 0) == 0;
    EXPECT_TRUE(Grid_RecoverStoreInstall(setup_.appGrids(), false)) << where;
    const std::string recovered = State();
    EXPECT_EQ(recovered.rfind("mixed", 0), std::string::npos) << where << ": process ended there, stores opened: "
                                                              << recovered;
    const RunResult verified = RunProgram(setup_, "gridtool", {"verify", setup_.appGrids()});
    EXPECT_EQ(verified.status, 0) << where << ": " << verified.out << verified.err;
  }
  EXPECT_GT(reported, 0);
  EXPECT_GT(mixed, 0) << "the sweep no longer reaches the moment between the renames";
}

}  // namespace
}  // namespace mapgrid::test
