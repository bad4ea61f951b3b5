// The front end as a user meets it: the real program on Qt's offscreen
// platform, with a stand-in region builder library (testdata/fake_builder.cpp)
// that drives the progress callback as each test asks, and the program's
// test trace (test_trace.h) telling what the dialog showed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "installui/testing/program_run.h"
#include "testsupport/test_files.h"

using installui_test::Between;
using installui_test::LinesStartingWith;
using installui_test::ProgramRun;
using installui_test::RunOptions;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class InstallUi : public ::testing::Test {
 protected:
  ProgramRun Run(const std::vector<std::string>& args, const std::string& script = "",
                 const std::string& libraryDir = INSTALLUI_BUILDER_DIR,
                 const std::string& press = "") {
    RunOptions options;
    options.program = program_;
    options.libraryDir = libraryDir;
    options.workDir = dir_.path();
    options.env = {{"MAPGRID_FAKE_BUILDER", script}, {"MAPGRID_INSTALLUI_PRESS", press}};
    return installui_test::RunInstallui(options, args);
  }

  // The lines of one build, from the builder's call to its return.
  static std::vector<std::string> Build(const ProgramRun& run) {
    return Between(run.trace, "builder call", "builder returned");
  }

  mapgrid::test::TempDir dir_;
  std::string program_ = INSTALLUI_PROGRAM;
};

const std::vector<std::string> kBuildArgs = {"SOFTWARE\\Example\\StreetMaps", "2", "5"};

TEST_F(InstallUi, NoArgumentsShowsTheDialogLoadsAndReleasesTheLibraryAndEnds) {
  const ProgramRun run = Run({});
  EXPECT_EQ(run.status, 0) << run.stderrText;
  ASSERT_FALSE(run.trace.empty()) << run.stderrText;

  // Template 102 in pixels of the dialog font.
  int baseX = 0, baseY = 0;
  ASSERT_EQ(std::sscanf(run.trace[0].c_str(), "units %d %d", &baseX, &baseY), 2) << run.trace[0];
  ASSERT_GT(baseX, 0);
  ASSERT_GT(baseY, 0);
  auto px = [&](int x) { return std::to_string((x * baseX + 2) / 4); };
  auto py = [&](int y) { return std::to_string((y * baseY + 4) / 8); };
  auto control = [&](const char* head, int x, int y, int w, int h, const char* tail) {
    return std::string(head) + " " + px(x) + " " + py(y) + " " + px(w) + " " + py(h) + " " + tail;
  };
  EXPECT_THAT(std::vector<std::string>(run.trace.begin() + 1, run.trace.begin() + 9),
              ElementsAre("dialog " + px(321) + " " + py(79) + " 1 Data Install",
                          control("control 2 button", 133, 58, 50, 14, "0 Cancel"),
                          control("control 1000 progress", 13, 36, 295, 13, "1 Progress1"),
                          control("control -1 static", 13, 7, 122, 13, "1 Copying Data Files..."),
                          control("control -1 static", 13, 20, 184, 11,
                                  "1 (Please be patient.  The data install might take a couple of"),
                          control("control -1 static", 197, 20, 29, 9, "1 minutes.)"),
                          control("control 1004 static", 242, 20, 8, 10, "1 "),
                          "progress 0 100 0"));

  // Loaded and really released; no build.
  EXPECT_THAT(std::vector<std::string>(run.trace.begin() + 9, run.trace.end()),
              ElementsAre("builder loaded", "library loaded", "builder unloaded",
                          "library released"));
}

// Which command lines run a build, and with what.
TEST_F(InstallUi, ArgumentsDecideWhetherAndWithWhatTheBuildRuns) {
  const std::string longest(259, 'k');
  const std::string tooLong(260, 'k');
  const std::string far(300, 'k');
  struct Case {
    std::vector<std::string> args;
    std::string call;  // "" = no build
  };
  const Case cases[] = {
      {{"SOFTWARE\\Maps", "all"}, ""},
      {{"SOFTWARE\\Maps", "all", "1", "extra"}, ""},
      {{"", "all", "1"}, ""},
      {{"SOFTWARE\\Maps", "all", ""}, ""},
      {{far, "all", "1"}, ""},
      {{"SOFTWARE\\Maps", "all", far}, ""},
      {{tooLong, "all", "1"}, ""},
      {{longest, "all", "1"}, "builder call " + longest + "|all|1"},
      {{"SOFTWARE\\Maps", "0", " \t+12x"}, "builder call SOFTWARE\\Maps|0|12"},
      {{"SOFTWARE\\Maps", "1", "-1"}, "builder call SOFTWARE\\Maps|1|4294967295"},
      {{"SOFTWARE\\Maps", "2", "4294967297"}, "builder call SOFTWARE\\Maps|2|1"},
      {{"SOFTWARE\\Maps", "4", "east"}, "builder call SOFTWARE\\Maps|4|0"},
  };
  for (const Case& c : cases) {
    std::ostringstream name;
    for (const std::string& a : c.args) name << '[' << a.substr(0, 20) << (a.size() > 20 ? "..." : "") << ']';
    SCOPED_TRACE(name.str());
    const ProgramRun run = Run(c.args);
    EXPECT_EQ(run.status, 0) << run.stderrText;
    const std::vector<std::string> calls = LinesStartingWith(run.trace, "builder call");
    if (c.call.empty()) {
      EXPECT_THAT(calls, IsEmpty());
    } else {
      EXPECT_THAT(calls, ElementsAre(c.call));
    }
    EXPECT_EQ(run.trace.back(), "library released");
    if (c.args.size() == 3 && (c.args[0].size() >= 260 || c.args[2].size() >= 260)) {
      EXPECT_THAT(run.stderrText, HasSubstr("too long"));
    }
  }
}

// A level of 2500 grids: the builder sets the range 3 and steps at grids 0,
// 1000 and 2000, asking after each whether to stop.  Each change is on the
// dialog before the builder's call returns.
TEST_F(InstallUi, BuildOf2500GridsShowsRangeThreeAndThreeStepsNeverCancelled) {
  const ProgramRun run = Run(kBuildArgs,
                             "range 3; step; cancelled; step; cancelled; step; cancelled");
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_THAT(Build(run), ElementsAre("builder call SOFTWARE\\Example\\StreetMaps|2|5",
                                      "progress 0 3 0", "builder sent range 3",
                                      "progress 0 3 1", "builder sent step",
                                      "builder cancelled 0", "builder sent cancelled",
                                      "progress 0 3 2", "builder sent step",
                                      "builder cancelled 0", "builder sent cancelled",
                                      "progress 0 3 3", "builder sent step",
                                      "builder cancelled 0", "builder sent cancelled",
                                      "builder returned"));
  EXPECT_THAT(std::vector<std::string>(run.trace.end() - 2, run.trace.end()),
              ElementsAre("builder unloaded", "library released"));
}

TEST_F(InstallUi, CallbackAnswersOneForEveryCodeButTheCancelQuery) {
  std::string script;
  for (int code = 0; code <= 12; ++code) script += "code " + std::to_string(code) + " 0;";
  const ProgramRun run = Run(kBuildArgs, script);
  EXPECT_EQ(run.status, 0) << run.stderrText;
  std::vector<std::string> expected;
  for (int code = 0; code <= 12; ++code)
    expected.push_back("builder answer " + std::to_string(code) + (code == 7 ? " 0" : " 1"));
  EXPECT_THAT(LinesStartingWith(run.trace, "builder answer"), ElementsAreArray(expected));
}

// The progress control's own rules, and the status text of code 4.
TEST_F(InstallUi, ProgressBarRangeStepAndStatusText) {
  const ProgramRun run = Run(kBuildArgs,
                             "step; range 2; step; step; step; range 70000; range -1; "
                             "text Level 2 \x80 \x93" "done\x94");
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_THAT(LinesStartingWith(Build(run), "progress"),
              ElementsAre("progress 0 100 10",    // the control's first step is 10
                          "progress 0 2 2",       // a new range keeps the position inside
                          "progress 0 2 1",       // step 1 now; past the end it starts again
                          "progress 0 2 2", "progress 0 2 1",
                          "progress 0 4464 1",    // 70000 in the message's 16 bits
                          "progress 0 65535 1"));
  EXPECT_THAT(LinesStartingWith(Build(run), "text"),
              ElementsAre("text 1004 Level 2 \u20ac \u201c" "done\u201d"));  // code page 1252
}

TEST_F(InstallUi, MissingLibraryEndsQuietly) {
  // A copy of the program whose run path leads nowhere, and a search path
  // without the library.
  namespace fs = std::filesystem;
  fs::create_directories(dir_.File("bin"));
  fs::create_directories(dir_.File("nolib"));
  fs::copy_file(INSTALLUI_PROGRAM, dir_.File("bin/installui"));
  program_ = dir_.File("bin/installui");
  const ProgramRun run = Run(kBuildArgs, "", dir_.File("nolib"));
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_EQ(run.trace.back(), "library missing");
  EXPECT_THAT(LinesStartingWith(run.trace, "box"), IsEmpty());
  EXPECT_THAT(LinesStartingWith(run.trace, "builder"), IsEmpty());
}

TEST_F(InstallUi, LibraryWithoutTheTypedEntryShowsOneErrorBox) {
  // The library exports the plain name only, which is not the entry.
  const ProgramRun run = Run(kBuildArgs, "", INSTALLUI_NOENTRY_BUILDER_DIR);
  EXPECT_EQ(run.status, 0) << run.stderrText;
  const std::vector<std::string> boxes = LinesStartingWith(run.trace, "box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], HasSubstr("box Error | information | ok | "));
  EXPECT_THAT(boxes[0], HasSubstr(std::string(INSTALLUI_NOENTRY_BUILDER_DIR) +
                                  "/libmapgrid-subsetter.so: undefined symbol: "
                                  "_Z22BuildAndOutputCGDGridsP9CB_DialogPcS1_m"));
  EXPECT_THAT(LinesStartingWith(run.trace, "pressed"), ElementsAre("pressed ok"));
  EXPECT_THAT(LinesStartingWith(run.trace, "builder call"), IsEmpty());
  EXPECT_THAT(std::vector<std::string>(run.trace.end() - 2, run.trace.end()),
              ElementsAre("builder unloaded", "library released"));
}

// The builder's message boxes come up on the GUI thread while it waits on the
// worker thread, and their answers reach it.
TEST_F(InstallUi, BuilderPromptIsARealBoxWhoseAnswerReachesTheBuilder) {
  for (const auto& [press, answer] : {std::pair<std::string, int>{"", 4}, {"retry", 4}, {"cancel", 2}}) {
    SCOPED_TRACE(press);
    const ProgramRun run = Run(kBuildArgs, "ask Cannot read grid.cgd", INSTALLUI_BUILDER_DIR, press);
    EXPECT_EQ(run.status, 0) << run.stderrText;
    EXPECT_THAT(Build(run),
                ElementsAre("builder call SOFTWARE\\Example\\StreetMaps|2|5",
                            "box Message | exclamation | retry cancel | Cannot read grid.cgd",
                            "pressed " + std::string(press.empty() ? "retry" : press),
                            "builder asked " + std::to_string(answer),
                            "builder sent ask Cannot read grid.cgd", "builder returned"));
  }
}

TEST_F(InstallUi, FatalReportOfTheBuilderIsABoxThenTheProcessEndsWith255) {
  const ProgramRun run = Run(kBuildArgs, "range 3; step; fatal Data versions differ!");
  EXPECT_EQ(run.status, 255) << run.stderrText;
  EXPECT_THAT(LinesStartingWith(run.trace, "box"),
              ElementsAre("box Message | exclamation | ok | Data versions differ!"));
  EXPECT_THAT(LinesStartingWith(run.trace, "pressed"), ElementsAre("pressed ok"));
  EXPECT_THAT(LinesStartingWith(run.trace, "builder returned"), IsEmpty());
  EXPECT_THAT(LinesStartingWith(run.trace, "library released"), IsEmpty());
}

TEST_F(InstallUi, ClosingTheWindowDuringABuildHidesItAndTheBuildCompletes) {
  const ProgramRun run = Run(kBuildArgs, "range 3; step; close; step; step");
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_THAT(Build(run), ElementsAre("builder call SOFTWARE\\Example\\StreetMaps|2|5",
                                      "progress 0 3 0", "builder sent range 3",
                                      "progress 0 3 1", "builder sent step",
                                      "hidden", "builder sent close",
                                      "progress 0 3 2", "builder sent step",
                                      "progress 0 3 3", "builder sent step",
                                      "builder returned"));
  EXPECT_EQ(run.trace.back(), "library released");
}

}  // namespace
