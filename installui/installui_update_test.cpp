// installui --update: the real update library (libmapgrid-update.so) on a
// sample application installed from a published root to which the sample's
// next version was then published.  The dialog's update writes what
// gridtool update writes, shows its progress as the region builder's, and a
// Cancel leaves the old version byte for byte; wrong uses and a missing
// library or entry are refused as for an install.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "grid/grid_id.h"
#include "installui/testing/program_run.h"
#include "testsupport/exported_symbols.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/test_files.h"
#include "tools/gridtool/sample_fixture.h"

using installui_test::LinesStartingWith;
using installui_test::ProgramRun;
using installui_test::RunOptions;
using mapgrid::gridtool::test::Differences;
using mapgrid::gridtool::test::Snapshot;
using mapgrid::gridtool::test::WithoutRecord;
using mapgrid::test::LevelFile;
using mapgrid::test::ReadFile;
using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace fs = std::filesystem;

namespace {

// A program of the build tree, its trace and output in `work`.
ProgramRun RunIn(const std::string& work, const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env = {},
                 const std::string& libraryDir = "") {
  RunOptions options;
  options.program = program;
  options.workDir = work;
  options.libraryDir = libraryDir;
  options.env = env;
  return installui_test::RunInstallui(options, args);
}

// Made once: a small sample world and its next version; the published root
// `root`, to which the next version is published after `base` (France and
// Germany on every level) was installed from it, so that the application's
// recorded source offers the next version; `oldRoot` the root as it was
// before, holding the application's own version.
struct UpdateWorld {
  TempDir dir;
  std::string next, root, oldRoot, base;
  UpdateWorld() {
    const std::string world = dir.File("world");
    next = dir.File("next");
    root = dir.File("root");
    oldRoot = dir.File("old-root");
    base = dir.File("base");
    Gridtool({"make-sample", "--scale", "8", world});
    Gridtool({"make-sample", "--next-version", world, next});
    Gridtool({"publish", world + "/source", root});
    fs::copy(root, oldRoot, fs::copy_options::recursive);
    fs::create_directories(base + "/grids");
    WriteFile(base + "/Data.cfg", "[Directories]\n\"LRGridDir\"=\"" + base + "/grids\"\n");
    Gridtool({"install", "--source", root, "--app", base, "--yes", "--regions", "France,Germany"});
    Gridtool({"publish", next + "/source", root});
  }
  void Gridtool(const std::vector<std::string>& args) {
    const ProgramRun run = RunIn(dir.path(), GRIDTOOL_PROGRAM, args);
    if (run.status != 0) {
      std::fprintf(stderr, "gridtool %s failed: %s\n", args[0].c_str(), run.stderrText.c_str());
      std::abort();
    }
  }
};
const UpdateWorld& World() {
  static const UpdateWorld world;
  return world;
}

class InstallUiUpdate : public ::testing::Test {
 protected:
  // A copy of the base application as <scratch>/<name>, its Data.cfg naming
  // its own grid directory.
  std::string NewApp(const std::string& name) const {
    const std::string app = scratch_.File(name);
    fs::create_directories(app);
    fs::copy(World().base + "/grids", app + "/grids", fs::copy_options::recursive);
    WriteFile(app + "/Data.cfg", "[Directories]\n\"LRGridDir\"=\"" + app + "/grids\"\n");
    return app;
  }
  ProgramRun Ui(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env = {},
                const std::string& libraryDir = "", const std::string& program = INSTALLUI_PROGRAM) const {
    std::vector<std::string> all = {"--update"};
    all.insert(all.end(), args.begin(), args.end());
    return RunIn(scratch_.path(), program, all, env, libraryDir);
  }

  TempDir scratch_;
};

// The grids of one level of a source: its index holds N + 1 entries.
uint32_t GridCount(const std::string& sourceDir, uint32_t level) {
  return static_cast<uint32_t>(ReadFile(LevelFile(sourceDir, level, "cix")).size() / 8 - 1);
}

// The progress lines of a run: the bar's upper ends, the first (the bar as
// the dialog first showed it) left out.
std::vector<int> ShownRanges(const ProgramRun& run) {
  std::vector<int> shown;
  for (const std::string& line : LinesStartingWith(run.trace, "progress")) {
    int min = 0, max = 0, value = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "progress %d %d %d", &min, &max, &value), 3) << line;
    shown.push_back(max);
  }
  if (!shown.empty()) shown.erase(shown.begin());
  return shown;
}

// Per level of the new version one range of N / 1000 + 1, and a step for
// every 1000th grid: what the region builder shows for the same levels.
std::vector<int> BuilderRanges() {
  std::vector<int> ranges;
  for (uint32_t level : GRID_LEVEL_IDS) {
    const uint32_t n = GridCount(World().next + "/source", level);
    for (uint32_t step = 0; step <= (n + 999) / 1000; ++step) ranges.push_back(static_cast<int>(n / 1000 + 1));
  }
  return ranges;
}

TEST_F(InstallUiUpdate, WritesWhatGridtoolUpdateWritesWithTheBuildersProgress) {
  const std::string ui = NewApp("ui"), tool = NewApp("tool");
  const ProgramRun run = Ui({ui});
  ASSERT_EQ(run.status, 0) << run.stderrText;
  EXPECT_THAT(LinesStartingWith(run.trace, "box"),
              ElementsAre(StartsWith("box Message | information | ok | Updated '" + ui +
                                     "/grids' to data version '2027.01' in ")));
  EXPECT_THAT(LinesStartingWith(run.trace, "pressed"), ElementsAre("pressed ok"));
  EXPECT_EQ(run.trace.back(), "library released");
  EXPECT_THAT(run.stdoutText, HasSubstr("Plan: update '" + ui + "/grids' from data version '2026.12' to '2027.01'"));
  // The Cancel button is up for an update.
  EXPECT_THAT(run.trace, Contains(StartsWith("control 2 button ")));
  for (const std::string& line : LinesStartingWith(run.trace, "control 2 "))
    EXPECT_THAT(line, HasSubstr(" 1 Cancel")) << line;
  EXPECT_EQ(ShownRanges(run), BuilderRanges());

  const ProgramRun console = RunIn(scratch_.path(), GRIDTOOL_PROGRAM, {"update", "--app", tool});
  ASSERT_EQ(console.status, 0) << console.stderrText;
  const auto uiFiles = Snapshot(ui + "/grids");
  const auto toolFiles = Snapshot(tool + "/grids");
  EXPECT_EQ(Differences(WithoutRecord(uiFiles), WithoutRecord(toolFiles)), "");
  EXPECT_EQ(uiFiles.at("mapgrid-manifest.json"), toolFiles.at("mapgrid-manifest.json"));
  EXPECT_EQ(uiFiles.at("version.dat"), ReadFile(World().next + "/source/version.dat"));
  EXPECT_THAT(uiFiles.at("mapgrid-record.json"), HasSubstr("\"command\": \"update\""));
}

// Cancel on the first step of the first level, and on the last step of the
// last, when every other level's new files are written: either way nothing
// is committed.
TEST_F(InstallUiUpdate, CancelLeavesTheOldVersionByteForByte) {
  const size_t lastLine = BuilderRanges().size() + 1;  // with the dialog's first
  for (const size_t cancelAt : {size_t{3}, lastLine}) {
    SCOPED_TRACE(cancelAt);
    const std::string app = NewApp("cancel-" + std::to_string(cancelAt));
    const auto before = Snapshot(app);
    const ProgramRun run = Ui({app}, {{"MAPGRID_INSTALLUI_CANCEL_AT", std::to_string(cancelAt)}});
    EXPECT_EQ(run.status, 1) << run.stderrText;
    EXPECT_THAT(LinesStartingWith(run.trace, "clicked"), ElementsAre("clicked 2"));
    EXPECT_THAT(LinesStartingWith(run.trace, "text 1004"), ElementsAre("text 1004 Cancelling..."));
    EXPECT_THAT(LinesStartingWith(run.trace, "box"),
                ElementsAre("box Message | information | ok | The update was cancelled; the application is as "
                            "it was (data version '2026.12')."));
    EXPECT_EQ(LinesStartingWith(run.trace, "progress").size(), cancelAt) << "the update stopped at the Cancel";
    EXPECT_EQ(run.trace.back(), "library released");
    EXPECT_EQ(Differences(Snapshot(app), before), "");
  }
}

TEST_F(InstallUiUpdate, UpToDateWhenTheSourceOffersNothingNewer) {
  // The root as it was at the install: the application's own version.
  const std::string app = NewApp("current");
  const auto before = Snapshot(app);
  const ProgramRun run = Ui({app, World().oldRoot});
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_THAT(LinesStartingWith(run.trace, "box"),
              ElementsAre("box Message | information | ok | Up to date: '" + app +
                          "/grids' holds data version '2026.12', that of '" + World().oldRoot + "/2026.12'."));
  EXPECT_EQ(Differences(Snapshot(app), before), "");
}

// A failure of the update is the fatal report, as the builder's: a box
// with the reason, status 255; a URL's password is in neither the box nor
// standard error.
TEST_F(InstallUiUpdate, FailureIsTheFatalReportWithTheReason) {
  const std::string missing = scratch_.File("no-such-app");
  const std::string app = NewApp("app");
  const std::vector<std::vector<std::string>> cases = {
      {missing},
      {app, "ftp://reader:s3cret@127.0.0.1/root"},  // a scheme no source has
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    const ProgramRun run = Ui(args);
    EXPECT_EQ(run.status, 255) << run.stderrText;
    const std::vector<std::string> boxes = LinesStartingWith(run.trace, "box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes[0], StartsWith("box Message | exclamation | ok | The update of '" + args[0] + "' failed: "));
    EXPECT_THAT(run.stderrText, HasSubstr("Message: The update of '" + args[0] + "' failed: "));
    EXPECT_EQ(boxes[0].find("s3cret"), std::string::npos) << boxes[0];
    EXPECT_EQ(run.stderrText.find("s3cret"), std::string::npos) << run.stderrText;
    EXPECT_EQ(run.stdoutText.find("s3cret"), std::string::npos) << run.stdoutText;
  }
  EXPECT_EQ(Differences(Snapshot(app + "/grids"), Snapshot(World().base + "/grids")), "");
}

// A wrong use of --update is a box with the reason and the usage, then
// status 255, the library never loaded.
TEST_F(InstallUiUpdate, WrongUsesAreRefusedWithTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {{}, "--update needs the application's directory."},
      {{""}, "The application's directory is empty."},
      {{"app", "http://127.0.0.1/root", "extra"}, "--update takes the application's directory and at most one URL."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const ProgramRun run = Ui(c.args);
    EXPECT_EQ(run.status, 255) << run.stderrText;
    EXPECT_THAT(LinesStartingWith(run.trace, "box"),
                ElementsAre(StartsWith("box Message | exclamation | ok | " + c.reason +
                                       "\\n\\nUsage: installui <RegKey> <Level> <Region>\\n"
                                       "       installui --update <AppDir> [<URL>]\\n")));
    EXPECT_THAT(LinesStartingWith(run.trace, "library"), IsEmpty());
  }
  const ProgramRun help = RunIn(scratch_.path(), INSTALLUI_PROGRAM, {"--help"});
  EXPECT_EQ(help.status, 2);
  EXPECT_THAT(help.stderrText, HasSubstr("\n       installui --update <AppDir> [<URL>]\n"));
}

TEST_F(InstallUiUpdate, MissingLibraryOrEntryIsAnErrorBoxAndStatus1) {
  // A copy of the program whose run path leads nowhere.
  fs::create_directories(scratch_.File("bin"));
  fs::create_directories(scratch_.File("nolib"));
  fs::copy_file(INSTALLUI_PROGRAM, scratch_.File("bin/installui"));
  const std::string app = NewApp("app");
  ProgramRun run = Ui({app}, {}, scratch_.File("nolib"), scratch_.File("bin/installui"));
  EXPECT_EQ(run.status, 1) << run.stderrText;
  EXPECT_THAT(LinesStartingWith(run.trace, "box"),
              ElementsAre(StartsWith("box Error | exclamation | ok | The update library libmapgrid-update.so cannot "
                                     "be loaded, so nothing was updated: libmapgrid-update.so: cannot open shared "
                                     "object file: No such file or directory\\n\\nInstall the update library")));

  run = Ui({app}, {}, INSTALLUI_NOENTRY_BUILDER_DIR);
  EXPECT_EQ(run.status, 1) << run.stderrText;
  EXPECT_THAT(LinesStartingWith(run.trace, "box"),
              ElementsAre("box Error | information | ok | " + std::string(INSTALLUI_NOENTRY_BUILDER_DIR) +
                          "/libmapgrid-update.so: undefined symbol: _Z20UpdateInstalledGridsP9CB_DialogPcS1_"));
  EXPECT_EQ(run.trace.back(), "library released");
  EXPECT_EQ(Differences(Snapshot(app + "/grids"), Snapshot(World().base + "/grids")), "");
}

// The update library exports its entry alone; the handler setter of the
// message boxes comes with its baseutil.
TEST_F(InstallUiUpdate, LibraryExportsTheEntryAlone) {
  const mapgrid::test::ExportedSymbols symbols = mapgrid::test::ReadExportedSymbols(INSTALLUI_UPDATE_LIBRARY);
  ASSERT_TRUE(symbols.ok);
  EXPECT_THAT(symbols.plain, IsEmpty());
  EXPECT_THAT(symbols.demangled, ElementsAre("UpdateInstalledGrids(CB_Dialog*, char*, char*)"));
}

}  // namespace
