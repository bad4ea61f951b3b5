#include "baseutil/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
