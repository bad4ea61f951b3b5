#include "baseutil/platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "baseutil/data_version.h"
#include "baseutil/file_access.h"
#include "baseutil/memory.h"
#include "testsupport/test_files.h"

using mapgrid::test::PathExists;
using mapgrid::test::ReadFile;
using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;

namespace {

TEST(PlatformPaths, BackslashesAndLetterCaseNameOneFile) {
  TempDir dir;
  ::mkdir(dir.File("Data").c_str(), 0755);
  WriteFile(dir.File("Data/Grid.CFG"), "content");

  EXPECT_EQ(Platform_NormalizePath("a\\b/c\\"), "a/b/c/");
  EXPECT_EQ(Platform_ResolvePath((dir.path() + "\\data\\grid.cfg").c_str()),
            dir.File("Data/Grid.CFG"));
  EXPECT_EQ(FileLength((dir.path() + "\\DATA\\GRID.cfg").c_str()), 7);
  EXPECT_EQ(FileLength((dir.path() + "/Data/Grid.CFG").c_str()), 7);

  // Components without a match stay as written (a file about to be made).
  EXPECT_EQ(Platform_ResolvePath((dir.path() + "/data/New.txt").c_str()), dir.File("Data/New.txt"));
  EXPECT_EQ(Platform_ResolvePath((dir.path() + "/nodir/x").c_str()), dir.File("nodir/x"));
  EXPECT_EQ(Platform_ResolvePath(nullptr), "");
}

TEST(PlatformPaths, CreatingOverACaseBlindMatchReplacesIt) {
  TempDir dir;
  WriteFile(dir.File("VERSION.DAT"), "old");
  FILE* f = FileOpen(dir.File("version.dat").c_str(), eWrite, eBinary);
  ASSERT_NE(f, nullptr);
  FileWrite(f, "new", 3);
  FileClose(f);
  EXPECT_EQ(ReadFile(dir.File("VERSION.DAT")), "new");
  EXPECT_FALSE(mapgrid::test::PathExists(dir.File("version.dat")));
}

TEST(PlatformPaths, DataVersionFoundWhateverTheCase) {
  TempDir dir;
  WriteFile(dir.File("VERSION.DAT"), "Product Name=Streets\r\nData Version=2003.05\r\n");
  char out[256];
  EXPECT_EQ(GetDataVersion(dir.path().c_str(), out, sizeof out), 1);
  EXPECT_STREQ(out, "2003.05");
}

TEST(PlatformPaths, ReplaceFileRenamesOverTheOld) {
  TempDir dir;
  WriteFile(dir.File("Target.cfg"), "old");
  WriteFile(dir.File("tmp"), "new");
  EXPECT_TRUE(Platform_ReplaceFile(dir.File("tmp").c_str(), dir.File("target.cfg").c_str()));
  EXPECT_EQ(ReadFile(dir.File("Target.cfg")), "new");
  EXPECT_FALSE(Platform_ReplaceFile(dir.File("gone").c_str(), dir.File("x").c_str()));
}

TEST(PlatformPaths, ReplaceFilesPutsAllInPlaceOrNone) {
  TempDir dir;
  WriteFile(dir.File("a.cgd"), "old data");
  WriteFile(dir.File("a.cix"), "old index");
  WriteFile(dir.File("a.cgd.new"), "new data");
  WriteFile(dir.File("a.cix.new"), "new index");
  WriteFile(dir.File("b.new"), "a file that had no old one");
  EXPECT_TRUE(Platform_ReplaceFiles({{dir.File("a.cgd.new"), dir.File("a.cgd")},
                                     {dir.File("a.cix.new"), dir.File("a.cix")},
                                     {dir.File("b.new"), dir.File("b")}}));
  EXPECT_EQ(ReadFile(dir.File("a.cgd")), "new data");
  EXPECT_EQ(ReadFile(dir.File("a.cix")), "new index");
  EXPECT_EQ(ReadFile(dir.File("b")), "a file that had no old one");
  EXPECT_FALSE(PathExists(dir.File("a.cgd.old")) || PathExists(dir.File("a.cix.old")));

  // A new file that is not there: nothing is replaced.
  WriteFile(dir.File("a.cgd.new"), "newer data");
  EXPECT_FALSE(Platform_ReplaceFiles({{dir.File("a.cgd.new"), dir.File("a.cgd")},
                                      {dir.File("gone.new"), dir.File("a.cix")}}));
  EXPECT_EQ(ReadFile(dir.File("a.cgd")), "new data");
  EXPECT_EQ(ReadFile(dir.File("a.cix")), "new index");
  EXPECT_FALSE(PathExists(dir.File("a.cgd.old")));
}

// What a replace of a.cgd and a.cix leaves when its process ends part way,
// and what recovery makes of it.  Old files not yet replaced share their
// inode with their second name, as the replace leaves them.
TEST(PlatformPaths, RecoverReplacePutsBackWhatTheJournalSays) {
  const std::string full = "mapgrid replace 1\n1 a.cgd\n1 a.cix\nend\n";
  const std::string overlong = full + "x";
  struct Case {
    const char* what;
    const char* journal;  // null: no journal
    bool cgdRenamed, cixRenamed;
    bool result;
    const char* cgd;  // afterwards; null: as before
    const char* cix;
  } cases[] = {
      {"no journal", nullptr, false, false, true, nullptr, nullptr},
      {"journal written, no rename", full.c_str(), false, false, true, "old data", "old index"},
      {"data renamed, index not", full.c_str(), true, false, true, "old data", "old index"},
      {"both renamed, not marked done", full.c_str(), true, true, true, "old data", "old index"},
      {"journal cut while written", "mapgrid replace 1\n1 a.cgd\n1 a.c", false, false, true, "old data", "old index"},
      {"marked done, second names left", "", true, true, true, "new data", "new index"},
      {"not a journal", "something else\n", true, false, false, nullptr, nullptr},
      {"journal of other files", "mapgrid replace 1\n1 a.cgd\n1 b.cix\nend\n", true, false, false, nullptr, nullptr},
      {"content after the end", overlong.c_str(), true, false, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* name : {"a.cgd", "a.cix"}) {
      const bool renamed = std::string(name) == "a.cgd" ? c.cgdRenamed : c.cixRenamed;
      const std::string old = name == std::string("a.cgd") ? "old data" : "old index";
      const std::string fresh = name == std::string("a.cgd") ? "new data" : "new index";
      WriteFile(dir.File(name), renamed ? fresh : old);
      if (renamed) {
        WriteFile(dir.File(name) + ".old", old);
      } else {
        ASSERT_EQ(::link(dir.File(name).c_str(), (dir.File(name) + ".old").c_str()), 0);
        WriteFile(dir.File(name) + ".new", fresh);
      }
    }
    if (c.journal) WriteFile(dir.File("a.cgd.journal"), c.journal);
    const std::string cgdBefore = ReadFile(dir.File("a.cgd")), cixBefore = ReadFile(dir.File("a.cix"));

    // The list spelled in other letter cases names the same files.
    EXPECT_EQ(Platform_RecoverReplace({{dir.File("A.CGD.new"), dir.File("A.CGD")},
                                       {dir.File("a.cix.new"), dir.File("A.cix")}}),
              c.result);
    EXPECT_EQ(ReadFile(dir.File("a.cgd")), c.cgd ? c.cgd : cgdBefore);
    EXPECT_EQ(ReadFile(dir.File("a.cix")), c.cix ? c.cix : cixBefore);
    const bool touched = c.journal && c.result;
    EXPECT_EQ(PathExists(dir.File("a.cgd.old")), !touched);
    EXPECT_EQ(PathExists(dir.File("a.cix.old")), !touched);
    EXPECT_EQ(PathExists(dir.File("a.cgd.journal")), c.journal && !c.result);
  }
}

TEST(PlatformPaths, RecoverReplaceRemovesANewFileThatHadNoOldOne) {
  TempDir dir;
  WriteFile(dir.File("a.cgd"), "new data");
  WriteFile(dir.File("a.cgd.old"), "old data");
  WriteFile(dir.File("b"), "renamed in, had no old file");
  WriteFile(dir.File("a.cgd.journal"), "mapgrid replace 1\n1 a.cgd\n0 b\nend\n");
  EXPECT_TRUE(Platform_RecoverReplace({{dir.File("a.cgd.new"), dir.File("a.cgd")}, {dir.File("b.new"), dir.File("b")}}));
  EXPECT_EQ(ReadFile(dir.File("a.cgd")), "old data");
  EXPECT_FALSE(PathExists(dir.File("b")));
  EXPECT_FALSE(PathExists(dir.File("a.cgd.old")) || PathExists(dir.File("a.cgd.journal")));
}

TEST(PlatformPaths, RecoverReplaceOfPutsBackTheCandidatesTheJournalNames) {
  // Candidates a, b, c, d; the journal of a replace of a and c alone.
  struct Case {
    const char* what;
    const char* journal;
    bool result;
    const char* a;  // afterwards
    const char* c;
  } cases[] = {
      {"a and c, c renamed", "mapgrid replace 1\n1 a\n1 c\nend\n", true, "old a", "old c"},
      {"cut while written", "mapgrid replace 1\n1 a\n1 c", true, "old a", "new c"},
      {"names out of order", "mapgrid replace 1\n1 c\n1 a\nend\n", false, "old a", "new c"},
      {"a name not among them", "mapgrid replace 1\n1 a\n1 e\nend\n", false, "old a", "new c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir.File("a"), "old a");
    ASSERT_EQ(::link(dir.File("a").c_str(), dir.File("a.old").c_str()), 0);
    WriteFile(dir.File("c"), "new c");
    WriteFile(dir.File("c.old"), "old c");
    for (const char* untouched : {"b", "d"}) WriteFile(dir.File(untouched), untouched);
    WriteFile(dir.File("a.journal"), c.journal);
    std::vector<std::pair<std::string, std::string>> candidates;
    for (const char* name : {"a", "b", "c", "d"}) candidates.emplace_back(dir.File(name) + ".new", dir.File(name));
    EXPECT_EQ(Platform_RecoverReplaceOf(candidates), c.result);
    EXPECT_EQ(ReadFile(dir.File("a")), c.a);
    EXPECT_EQ(ReadFile(dir.File("c")), c.c);
    EXPECT_EQ(ReadFile(dir.File("b")) + ReadFile(dir.File("d")), "bd");
    EXPECT_EQ(PathExists(dir.File("a.journal")), !c.result);
    EXPECT_EQ(PathExists(dir.File("c.old")), !c.result);
  }
}

TEST(PlatformPaths, AReplaceUnderWayElsewhereIsLeftAlone) {
  TempDir dir;
  WriteFile(dir.File("a.cgd"), "new data");
  WriteFile(dir.File("a.cgd.old"), "old data");
  WriteFile(dir.File("a.cgd.new"), "newer data");
  const std::string journal = "mapgrid replace 1\n1 a.cgd\nend\n";
  WriteFile(dir.File("a.cgd.journal"), journal);
  // Another process's lock: a descriptor of its own, as flock sees it.
  const int held = ::open(dir.File("a.cgd.journal").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::vector<std::pair<std::string, std::string>> files = {{dir.File("a.cgd.new"), dir.File("a.cgd")}};
  EXPECT_FALSE(Platform_RecoverReplace(files));
  EXPECT_FALSE(Platform_ReplaceFiles(files));
  EXPECT_EQ(ReadFile(dir.File("a.cgd")), "new data");
  EXPECT_EQ(ReadFile(dir.File("a.cgd.old")), "old data");
  EXPECT_EQ(ReadFile(dir.File("a.cgd.journal")), journal);
  ::close(held);

  // Its process gone, the next replace puts the old file back before its own.
  EXPECT_TRUE(Platform_ReplaceFiles(files));
  EXPECT_EQ(ReadFile(dir.File("a.cgd")), "newer data");
  EXPECT_FALSE(PathExists(dir.File("a.cgd.old")) || PathExists(dir.File("a.cgd.journal")));
}

TEST(PlatformModule, PathOfThisLibrary) {
  std::string path = Platform_ModulePath(reinterpret_cast<const void*>(&custom_malloc));
  EXPECT_NE(path.find("/libmapgrid-baseutil.so"), std::string::npos) << path;
  std::string dir = Platform_ModuleDirectory(reinterpret_cast<const void*>(&custom_malloc));
  EXPECT_EQ(dir + "libmapgrid-baseutil.so", path);
  // An address outside any library file gives the program's own path.
  EXPECT_FALSE(Platform_ModulePath(nullptr).empty());
}

TEST(PlatformLibraries, DllNamesMapToProjectLibraries) {
  EXPECT_EQ(Platform_LibraryFileName("editor.dll"), "libmapgrid-editor.so");
  EXPECT_EQ(Platform_LibraryFileName("Subsetter.DLL"), "libmapgrid-Subsetter.so");
  EXPECT_EQ(Platform_LibraryFileName("baseutil"), "libmapgrid-baseutil.so");

  EXPECT_EQ(Platform_LoadLibrary("no-such-library.dll"), nullptr);
  EXPECT_NE(Platform_LastLibraryError().find("libmapgrid-no-such-library.so"), std::string::npos);

  void* self = Platform_LoadLibrary("baseutil.dll");  // found through the run path
  ASSERT_NE(self, nullptr) << Platform_LastLibraryError();
  EXPECT_EQ(Platform_FindEntry(self, "custom_malloc"), reinterpret_cast<void*>(&custom_malloc));
  EXPECT_EQ(Platform_FindEntry(self, "NoSuchEntry"), nullptr);
  EXPECT_FALSE(Platform_LastLibraryError().empty());
  Platform_FreeLibrary(self);
  Platform_FreeLibrary(nullptr);
}

TEST(PlatformFileTimes, SetTimesReadBack) {
  TempDir dir;
  WriteFile(dir.File("Stamped.cix"), "x");
  PlatformFileTimes times{};
  times.access.tv_sec = 1000000000;
  times.write.tv_sec = 1050000000;
  times.write.tv_nsec = 5000;
  ASSERT_TRUE(Platform_SetFileTimes(dir.File("stamped.CIX").c_str(), times));
  PlatformFileTimes back{};
  ASSERT_TRUE(Platform_GetFileTimes(dir.File("Stamped.cix").c_str(), &back));
  EXPECT_EQ(back.access.tv_sec, 1000000000);
  EXPECT_EQ(back.write.tv_sec, 1050000000);
  EXPECT_EQ(back.write.tv_nsec, 5000);
  EXPECT_FALSE(Platform_GetFileTimes(dir.File("missing").c_str(), &back));
  EXPECT_FALSE(Platform_SetFileTimes(dir.File("missing").c_str(), times));
}

}  // namespace
