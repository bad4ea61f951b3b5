#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "baseutil/platform.h"
#include "testsupport/test_files.h"

using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;

namespace {

TEST(PlatformWildcard, StarAndQuestionMarkCaseBlind) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  for (const Case& c : std::vector<Case>{
           {"*", "", true},          {"*", "abc", true},         {"*.tmp", "a.TMP", true},
           {"*.tmp", "a.tmp.x", false}, {"a?c", "abc", true},    {"a?c", "ac", false},
           {"*a*b", "xxaybzb", true}, {"*a*b", "xxaybz", false}, {"a*", "b", false},
           {"", "", true},           {"", "a", false},           {"**x", "x", true},
           {"A.*", "a.", true},      {"?", "", false},
       }) {
    EXPECT_EQ(Platform_WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
  EXPECT_FALSE(Platform_WildcardMatch(nullptr, "a"));
}

TEST(PlatformFind, ListsMatchingEntriesWithTheirKind) {
  TempDir dir;
  WriteFile(dir.File("one.dat"), "1");
  WriteFile(dir.File("TWO.DAT"), "2");
  WriteFile(dir.File("three.txt"), "3");
  ::mkdir(dir.File("four.dat").c_str(), 0755);

  PlatformFind* find = Platform_FindOpen((dir.path() + "\\*.dat").c_str());
  ASSERT_NE(find, nullptr);
  std::set<std::string> files, dirs;
  PlatformFindEntry e;
  while (Platform_FindNext(find, &e)) (e.isDirectory ? dirs : files).insert(e.name);
  Platform_FindClose(find);
  EXPECT_EQ(files, (std::set<std::string>{"one.dat", "TWO.DAT"}));
  EXPECT_EQ(dirs, (std::set<std::string>{"four.dat"}));

  find = Platform_FindOpen((dir.path() + "/*").c_str());
  ASSERT_NE(find, nullptr);
  int n = 0;
  while (Platform_FindNext(find, &e)) {
    EXPECT_NE(e.name, ".");
    EXPECT_NE(e.name, "..");
    ++n;
  }
  EXPECT_EQ(n, 4);
  Platform_FindClose(find);
  Platform_FindClose(nullptr);
  EXPECT_EQ(Platform_FindOpen(dir.File("missing/*").c_str()), nullptr);
}

TEST(PlatformDirectories, CreateNeedsTheParentAndFailsOnExisting) {
  TempDir dir;
  EXPECT_TRUE(Platform_CreateDirectory(dir.File("new").c_str()));
  EXPECT_FALSE(Platform_CreateDirectory(dir.File("new").c_str()));
  EXPECT_FALSE(Platform_CreateDirectory(dir.File("x/y").c_str()));
  EXPECT_TRUE(Platform_CreateDirectory((dir.path() + "\\NEW\\sub").c_str()));  // case-blind parent
  EXPECT_TRUE(Platform_IsDirectory(dir.File("new/sub").c_str()));
  EXPECT_FALSE(Platform_CreateDirectory(nullptr));
}

}  // namespace
