// The front end with the real region builder on gridtool's sample world:
// the same stores as the console program's, and a fatal report of the
// builder as a message box that ends the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "grid/grid_id.h"
#include "installui/testing/program_run.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/test_files.h"

using installui_test::LinesStartingWith;
using installui_test::ProgramRun;
using installui_test::RunOptions;
using mapgrid::test::LevelFile;
using mapgrid::test::ReadFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "SOFTWARE\\Mapgrid\\StreetMaps";

class InstallUiSampleWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = scratch_.File("world");
    const ProgramRun made = Run(GRIDTOOL_PROGRAM, {"make-sample", world_}, scratch_.path());
    ASSERT_EQ(made.status, 0) << made.stderrText;
  }

  // A program of the build tree in the world's directory with its registry
  // file; the installui (its test variant) finds the real builder through
  // its run path.
  ProgramRun Run(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd = "") {
    RunOptions options;
    options.program = program;
    options.workDir = scratch_.path();
    options.cwd = cwd.empty() ? world_ : cwd;
    options.env = {{"MAPGRID_REGISTRY", world_ + "/registry.cfg"}};
    return installui_test::RunInstallui(options, args);
  }

  std::string Grids() const { return world_ + "/app/grids"; }

  mapgrid::test::TempDir scratch_;
  std::string world_;
};

// The grids of one level in the source: its index holds N + 1 entries.
uint32_t GridCount(const std::string& sourceDir, uint32_t level) {
  return static_cast<uint32_t>(ReadFile(LevelFile(sourceDir, level, "cix")).size() / 8 - 1);
}

TEST_F(InstallUiSampleWorld, WritesTheConsoleProgramsStoresAndShowsEachLevelsProgress) {
  // France, Germany and Italy (bits 2, 5 and 8) on all levels, first from the
  // console; the application is then put back as it was.
  const std::vector<std::string> args = {kKey, "all", "292"};
  const std::string before = scratch_.File("app-before");
  fs::copy(world_ + "/app", before, fs::copy_options::recursive);
  const ProgramRun console = Run(SUBSETTER_PROGRAM, args);
  ASSERT_EQ(console.status, 0) << console.stderrText;
  const std::string consoleGrids = scratch_.File("console-grids");
  fs::copy(Grids(), consoleGrids, fs::copy_options::recursive);
  fs::remove_all(world_ + "/app");
  fs::copy(before, world_ + "/app", fs::copy_options::recursive);

  const ProgramRun ui = Run(INSTALLUI_PROGRAM, args);
  ASSERT_EQ(ui.status, 0) << ui.stderrText;
  EXPECT_THAT(LinesStartingWith(ui.trace, "box"), IsEmpty());
  EXPECT_EQ(ui.trace.back(), "library released");

  // Every file of the application's grid directory as the console left it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(consoleGrids)) names.push_back(entry.path().filename());
  std::vector<std::string> uiNames;
  for (const auto& entry : fs::directory_iterator(Grids())) uiNames.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::sort(uiNames.begin(), uiNames.end());
  EXPECT_EQ(uiNames, names);
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFile(Grids() + "/" + name), ReadFile(consoleGrids + "/" + name)) << name;
  }
  for (uint32_t level : GRID_LEVEL_IDS)
    EXPECT_FALSE(ReadFile(LevelFile(Grids(), level, "cgd")).empty()) << std::hex << level;

  // Per level one range of N / 1000 + 1 and a step for every 1000th grid:
  // one progress line each, in this order.
  std::vector<int> expectedMax;
  for (uint32_t level : GRID_LEVEL_IDS) {
    const uint32_t n = GridCount(world_ + "/source", level);
    const int range = static_cast<int>(n / 1000 + 1);
    for (uint32_t step = 0; step <= (n + 999) / 1000; ++step) expectedMax.push_back(range);
  }
  std::vector<int> shownMax;
  for (const std::string& line : LinesStartingWith(ui.trace, "progress")) {
    int min = 0, max = 0, value = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "progress %d %d %d", &min, &max, &value), 3) << line;
    shownMax.push_back(max);
  }
  ASSERT_FALSE(shownMax.empty());
  shownMax.erase(shownMax.begin());  // the bar as the dialog first showed it
  EXPECT_EQ(shownMax, expectedMax);
}

TEST_F(InstallUiSampleWorld, FatalReportOfTheBuilderIsABoxAndTheProgramEndsWith255) {
  // The application's data is of another version than the source's.
  mapgrid::test::WriteVersionFile(Grids(), "1999.1");
  const std::string storeBefore = ReadFile(LevelFile(Grids(), GRID_LEVEL_IDS[0], "cgd"));
  const ProgramRun ui = Run(INSTALLUI_PROGRAM, {kKey, "all", "292"});
  EXPECT_EQ(ui.status, 255) << ui.stderrText;
  const std::vector<std::string> boxes = LinesStartingWith(ui.trace, "box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], HasSubstr("box Message | exclamation | ok | Your previously installed "
                                  "highway data doesn't match the street data."));
  EXPECT_THAT(LinesStartingWith(ui.trace, "pressed"), ElementsAre("pressed ok"));
  EXPECT_THAT(ui.stderrText, HasSubstr("Message: Your previously installed highway data doesn't "
                                       "match the street data."));
  EXPECT_EQ(ReadFile(LevelFile(Grids(), GRID_LEVEL_IDS[0], "cgd")), storeBefore);
}

}  // namespace
