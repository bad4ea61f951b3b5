#include "baseutil/file_directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "baseutil/file_access.h"
#include "testsupport/test_files.h"

using mapgrid::test::PathExists;
using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;

namespace {

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FileCreateDir, CreatesTheMissingParentsOnly) {
  TempDir dir;
  ::mkdir(dir.File("a").c_str(), 0755);
  WriteFile(dir.File("a/keep.txt"), "x");
  const std::string path = dir.path() + "\\a\\b\\c";
  EXPECT_TRUE(FileCreateDir(path.c_str()));
  EXPECT_TRUE(IsDir(dir.File("a/b")));
  EXPECT_TRUE(IsDir(dir.File("a/b/c")));
  EXPECT_TRUE(PathExists(dir.File("a/keep.txt")));

  // Everything exists: nothing to create.
  EXPECT_TRUE(FileCreateDir(path.c_str()));
  // Blanks around it, a trailing separator, a doubled one, another case.
  EXPECT_TRUE(FileCreateDir(("  " + dir.path() + "/A//B/d/e/ \t").c_str()));
  EXPECT_TRUE(IsDir(dir.File("a/b/d/e")));
  EXPECT_FALSE(PathExists(dir.File("A")));
}

TEST(FileCreateDir, ManyLevelsAndFailures) {
  TempDir dir;
  // More than 25 separators: all of them are created.
  std::string deep = dir.path();
  for (int i = 0; i < 40; ++i) deep += "/d" + std::to_string(i % 10);
  EXPECT_TRUE(FileCreateDir(deep.c_str()));
  EXPECT_TRUE(IsDir(deep));

  // A file where a directory should be: false, nothing below it is made.
  ::mkdir(dir.File("n").c_str(), 0755);
  WriteFile(dir.File("n/blocker"), "x");
  EXPECT_FALSE(FileCreateDir(dir.File("n/blocker/deeper/x").c_str()));
  EXPECT_FALSE(PathExists(dir.File("n/blocker/deeper")));

  // A path that does not fit the 260-character buffer creates nothing.
  std::string tooLong = dir.path() + "/long/" + std::string(300, 'x');
  EXPECT_FALSE(FileCreateDir(tooLong.c_str()));
  std::string justTooLong = dir.path() + "/long2/";
  justTooLong += std::string(MAX_PATH_LEN - 1 - justTooLong.size(), 'y');  // 259: no room for '/'
  EXPECT_FALSE(FileCreateDir(justTooLong.c_str()));
  EXPECT_FALSE(PathExists(dir.File("long")));
  EXPECT_FALSE(PathExists(dir.File("long2")));
  std::string fits = dir.path() + "/long3/";
  fits += std::string(MAX_PATH_LEN - 2 - fits.size(), 'z');  // 258 characters and its '/'
  EXPECT_TRUE(FileCreateDir(fits.c_str()));
  EXPECT_TRUE(IsDir(fits));
  EXPECT_FALSE(FileCreateDir(nullptr));
}

TEST(FileDeleteMultipleFiles, DeletesMatchingFilesOnly) {
  TempDir dir;
  for (const char* name : {"a.tmp", "B.TMP", "c.tmp.keep", "d.txt", "e.tmpx"}) WriteFile(dir.File(name), "x");
  ::mkdir(dir.File("x.tmp").c_str(), 0755);
  WriteFile(dir.File("x.tmp/inner.tmp"), "x");

  EXPECT_TRUE(FileDeleteMultipleFiles(dir.path().c_str(), "*.tmp"));
  EXPECT_FALSE(PathExists(dir.File("a.tmp")));
  EXPECT_FALSE(PathExists(dir.File("B.TMP")));
  for (const char* kept : {"c.tmp.keep", "d.txt", "e.tmpx", "x.tmp", "x.tmp/inner.tmp"})
    EXPECT_TRUE(PathExists(dir.File(kept))) << kept;

  EXPECT_TRUE(FileDeleteMultipleFiles((dir.path() + "\\").c_str(), "?.t?t"));
  EXPECT_FALSE(PathExists(dir.File("d.txt")));
  EXPECT_TRUE(FileDeleteMultipleFiles(dir.path().c_str(), "*.none"));
  EXPECT_FALSE(FileDeleteMultipleFiles(dir.File("missing").c_str(), "*"));
}

TEST(FileDeleteMultipleFiles, RefusesWhatWouldNameOtherFiles) {
  TempDir dir;
  ::mkdir(dir.File("sub").c_str(), 0755);
  WriteFile(dir.File("sub/a.tmp"), "x");
  WriteFile(dir.File("a.tmp"), "x");
  // A pattern reaching into another directory.
  EXPECT_FALSE(FileDeleteMultipleFiles(dir.path().c_str(), "sub/*.tmp"));
  EXPECT_TRUE(PathExists(dir.File("a.tmp")));
  EXPECT_TRUE(PathExists(dir.File("sub/a.tmp")));

  // A directory longer than 244 characters would be cut to another one.
  std::string longDir = dir.path() + "/" + std::string(245 - dir.path().size(), 'q');
  ASSERT_EQ(longDir.size(), 246u);
  EXPECT_FALSE(FileDeleteMultipleFiles(longDir.c_str(), "*"));
  // A pattern that would be cut.
  EXPECT_FALSE(FileDeleteMultipleFiles(dir.path().c_str(), (std::string(300, '?') + "*").c_str()));
  EXPECT_TRUE(PathExists(dir.File("a.tmp")));
  EXPECT_FALSE(FileDeleteMultipleFiles(nullptr, "*"));
  EXPECT_FALSE(FileDeleteMultipleFiles(dir.path().c_str(), nullptr));
}

}  // namespace
