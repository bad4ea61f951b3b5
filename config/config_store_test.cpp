// The flat interface over the store: reads, writes and saves, key removal,
// directory switches, enumerations and Config_WriteKey.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "baseutil/platform.h"
#include "config/config.h"
#include "config/testing/store_fixture.h"

namespace mapgrid::test {
namespace {

// Names that start with a dot are left out, which also drops "." and "..". The list is sorted
// because readdir promises no order, and a directory that cannot be opened gives an empty list.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

using ConfigStoreTest = StoreTest;

// In a fresh process the store reads from the directory of the library file.
TEST(ConfigStoreStart, DirectoryIsTheLibrarysOwn) {
  // This is the same lookup the store's constructor makes, with the address of SU_Config standing
  // for the library. The test uses plain TEST, not the fixture, so that no other directory is
  // chosen for it.
  const std::string dir = Platform_ModuleDirectory(reinterpret_cast<const void*>(&SU_Config));
  ASSERT_NE(dir.find("lib"), std::string::npos) << dir;
  const std::string key = "ConfigStartProbe";
  WriteFile(dir + key + ".cfg", "[S]\n\"v\"=\"here\"\n");
  // The block runs in a child process and reports through its exit code and stderr. std::_Exit
  // ends the child without running static destructors.
  EXPECT_EXIT(
      {
        char buf[16];
        const bool found = Config_GetStrVal((key + "\\S").c_str(), "v", buf, sizeof buf) == 1 &&
                           std::strcmp(buf, "here") == 0;
        std::fprintf(stderr, "found=%d\n", found ? 1 : 0);
        std::_Exit(found ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "found=1");
  // The probe lies in the library's own directory, not in a temporary one, so the test has to
  // delete it itself.
  std::remove((dir + key + ".cfg").c_str());
}

TEST_F(ConfigStoreTest, ReadsOfTheWrongKindGiveNothing) {
  Write("K.cfg", "[S]\n\"text\"=\"abcdef\"\n\"num\"=12\n");
  // The start value 99 shows that a failed read sets the result to 0 instead of leaving it alone.
  int n = 99;
  EXPECT_EQ(Config_GetIntVal("K\\S", "text", &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Config_GetIntVal("K\\S", "missing", &n), 0);
  EXPECT_EQ(Config_GetIntVal("K\\Nowhere", "num", &n), 0);
  char buf[8] = "garbage";
  EXPECT_EQ(Config_GetStrVal("K\\S", "num", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  // A length of 4 leaves room for three characters and the terminator. A cut text still counts as
  // found.
  ASSERT_EQ(Config_GetStrVal("K\\S", "text", buf, 4), 1);
  EXPECT_STREQ(buf, "abc");
}

TEST_F(ConfigStoreTest, SetOnAMissingFileCreatesItWithItsOneSection) {
  ASSERT_EQ(Config_SetStrVal("Fresh\\Sub\\Leaf", "v", "t"), 1);
  // Sub was created only as the parent of Leaf, yet it gets a header of its own with no values
  // under it. The file key Fresh appears only in the file name.
  EXPECT_EQ(Read("Fresh.cfg"), "[Sub]\n\n[Sub\\Leaf]\n\"v\"=\"t\"\n\n");
  ASSERT_EQ(Config_SetIntVal("Fresh\\Sub", "n", -3), 1);
  EXPECT_EQ(Read("Fresh.cfg"), "[Sub]\n\"n\"=-3\n\n[Sub\\Leaf]\n\"v\"=\"t\"\n\n");
  EXPECT_EQ(Config_SetIntVal("\\\\", "n", 1), 0);  // no key to hold it
  EXPECT_EQ(Config_SetStrVal("Fresh\\Sub", nullptr, "t"), 0);
}

// The first read loads the file into memory, then the file on disk is replaced. If that foreign
// text is still there after a set, nothing was saved.
TEST_F(ConfigStoreTest, SetWritesOnlyWhenSomethingChanged) {
  Write("K.cfg", "[S]\n\"n\"=5\n\"h\"=0x10\n\"t\"=\"x\"\n");
  int n = 0;
  ASSERT_EQ(Config_GetIntVal("K\\S", "n", &n), 1);
  Write("K.cfg", "changed behind the store's back\n");
  EXPECT_EQ(Config_SetIntVal("K\\S", "n", 5), 1);
  EXPECT_EQ(Config_SetStrVal("K\\S", "t", "x"), 1);
  EXPECT_EQ(Read("K.cfg"), "changed behind the store's back\n");
  // 16 equals the hexadecimal 0x10, but the decimal form is a change.
  EXPECT_EQ(Config_SetIntVal("K\\S", "h", 16), 1);
  // A real change writes the whole tree from memory, so the foreign text disappears and the values
  // come out sorted.
  EXPECT_EQ(Read("K.cfg"), "[S]\n\"h\"=16\n\"n\"=5\n\"t\"=\"x\"\n\n");
}

// The path says Data but the file is data.cfg. The save must replace that file, since on a
// case-sensitive file system a second Data.cfg could otherwise appear beside it.
TEST_F(ConfigStoreTest, FileKeysThatDifferInCaseNameOneFile) {
  Write("data.cfg", "[Directories]\n\"LRGridDir\"=\"/grids/\"\n");
  ASSERT_EQ(Config_SetIntVal("Data\\Directories", "n", 1), 1);
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"data.cfg"});
  EXPECT_EQ(Read("data.cfg"), "[Directories]\n\"LRGridDir\"=\"/grids/\"\n\"n\"=1\n\n");
}

TEST_F(ConfigStoreTest, DeleteKeyValSavesInBothCases) {
  Write("K.cfg", "; note\n[S]\n\"b\"=2\n\"a\"=1\n");
  EXPECT_EQ(Config_DeleteKeyVal("K\\S", "missing"), 0);
  // Nothing was removed, but the dropped note and the new order of "a" and "b" prove that the file
  // was rewritten.
  EXPECT_EQ(Read("K.cfg"), "[S]\n\"a\"=1\n\"b\"=2\n\n");
  EXPECT_EQ(Config_DeleteKeyVal("K\\S", "A"), 1);
  EXPECT_EQ(Read("K.cfg"), "[S]\n\"b\"=2\n\n");
  EXPECT_EQ(Config_DeleteKeyVal("K\\S", "a"), 0);
}

TEST_F(ConfigStoreTest, DeleteKeyBelowAFileRemovesItAndSaves) {
  Write("K.cfg", "[A]\n\"v\"=1\n[A\\Deep]\n\"w\"=2\n[B]\n\"v\"=3\n");
  // The lower-case path removes [A], and [A\Deep] goes with it because sub-keys are released with
  // their parent.
  EXPECT_EQ(Config_DeleteKey("K\\a"), 1);
  EXPECT_EQ(Read("K.cfg"), "[B]\n\"v\"=3\n\n");
  EXPECT_EQ(Config_FindRoot("K\\A\\Deep"), nullptr);
  EXPECT_EQ(Config_DeleteKey("K\\A"), 0);
  // An empty path names no file, so there is nothing to load or remove.
  EXPECT_EQ(Config_DeleteKey(""), 0);
}

// Removing a whole file's key leaves the other loaded files in place and the
// file on disk as it was; the next access reads the file again.
TEST_F(ConfigStoreTest, RemovingTheFirstTopLevelKeyKeepsTheOtherFiles) {
  // Both functions must behave alike on a top-level key, so each runs the same steps. Releasing
  // the tree first makes every round start from the files written here.
  for (auto remove : {&Config_DeleteKey, &Config_FlushBranch}) {
    SD_Config();
    Write("A.cfg", "[S]\n\"v\"=1\n");
    Write("B.cfg", "[S]\n\"v\"=2\n");
    Write("C.cfg", "[S]\n\"v\"=3\n");
    for (const char* path : {"C\\S", "A\\S", "B\\S"}) ASSERT_NE(Config_FindRoot(path), nullptr);
    KeyRoot* b = Config_FindRoot("B");
    ASSERT_EQ(Config_SetIntVal("A\\S", "v", 10), 1);  // A in memory: 10
    // The disk copy is changed after the set has saved 10. A final read of 100 therefore proves a
    // reload, while 10 would mean that the old tree survived or was saved again.
    Write("A.cfg", "[S]\n\"v\"=100\n");               // A on disk: 100

    EXPECT_EQ(remove("a"), 1);
    EXPECT_EQ(Read("A.cfg"), "[S]\n\"v\"=100\n");
    // The pointer taken before the removal must still be B's key, so keys of other files remain
    // valid when one file is dropped.
    EXPECT_EQ(Config_FindRoot("B"), b);
    int n = 0;
    EXPECT_EQ(Config_GetIntVal("B\\S", "v", &n), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(Config_GetIntVal("C\\S", "v", &n), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Config_GetIntVal("A\\S", "v", &n), 1);  // loaded again
    EXPECT_EQ(n, 100);
  }
}

TEST_F(ConfigStoreTest, FlushBranchBelowAFileForgetsWithoutSaving) {
  Write("K.cfg", "[A]\n\"v\"=1\n[B]\n\"v\"=2\n");
  int n = 0;
  ASSERT_EQ(Config_GetIntVal("K\\A", "v", &n), 1);
  EXPECT_EQ(Config_FlushBranch("K\\A"), 1);
  EXPECT_EQ(Read("K.cfg"), "[A]\n\"v\"=1\n[B]\n\"v\"=2\n");
  // The tree still holds K, so the lookup does not read the file again and A stays missing,
  // although the disk still has it.
  EXPECT_EQ(Config_GetIntVal("K\\A", "v", &n), 0);  // the file is still loaded
  EXPECT_EQ(Config_FlushBranch("K\\A"), 0);
}

TEST_F(ConfigStoreTest, DirectorySwitches) {
  TempDir other;
  Write("K.cfg", "[S]\n\"v\"=\"first\"\n");
  WriteFile(other.File("k.cfg"), "[S]\n\"v\"=\"second\"\n");
  ASSERT_EQ(Text("K\\S", "v"), "first");

  // Without SD_Config, loaded keys keep answering and are saved to the new
  // directory when they change.
  SU_Config((other.path() + "/").c_str());
  EXPECT_EQ(Text("K\\S", "v"), "first");
  ASSERT_EQ(Config_SetStrVal("K\\S", "w", "x"), 1);
  // The save writes everything held in memory, so "first" replaces the "second" that was in the
  // new directory. The existing lower-case file name is reused.
  EXPECT_EQ(ReadFile(other.File("k.cfg")), "[S]\n\"v\"=\"first\"\n\"w\"=\"x\"\n\n");
  EXPECT_EQ(Read("K.cfg"), "[S]\n\"v\"=\"first\"\n");

  // Putting "second" back makes the two directories differ again, so the following reads show
  // which one was loaded.
  WriteFile(other.File("k.cfg"), "[S]\n\"v\"=\"second\"\n");
  SD_Config();
  SU_Config((other.path() + "/").c_str());
  EXPECT_EQ(Text("K\\S", "v"), "second");
  // Without this release the loaded key would go on answering "second" after the switch.
  SD_Config();
  SU_Config(Dir().c_str());
  EXPECT_EQ(Text("K\\S", "v"), "first");
  SU_Config(nullptr);  // changes nothing
  SD_Config();
  EXPECT_EQ(Text("K\\S", "v"), "first");
}

TEST_F(ConfigStoreTest, EmptyDirectoryMeansTheWorkingDirectoryForReadsAndSaves) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  SU_Config("");
  Write("CwdProbe.cfg", "[S]\n\"v\"=1\n");
  const int set = Config_SetIntVal("CwdProbe\\S", "v", 2);
  // The working directory is restored before the result is checked, so that later tests do not run
  // inside the temporary directory.
  EXPECT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(Read("CwdProbe.cfg"), "[S]\n\"v\"=2\n\n");
  // An empty directory must not turn into a leading separator on saving, which would put the file
  // in the root directory.
  EXPECT_FALSE(PathExists("/CwdProbe.cfg"));
}

TEST_F(ConfigStoreTest, EnumerationsRunInCaseBlindOrderAndStayAtTheirEnd) {
  // Gamma has no section of its own and exists only as the parent of Deep. It is still listed,
  // while Deep is not, because the cursor walks siblings only.
  Write("E.cfg", "[Top]\n\"b\"=1\n\"_z\"=2\n\"A\"=3\n[Top\\beta]\n[Top\\Alpha]\n[Top\\_x]\n"
                 "[Top\\Gamma\\Deep]\n");
  char buf[256];
  KeyRoot* leaf = Config_SetBranch("E\\Top");
  std::vector<std::string> keys;
  while (Config_GetLeaf(&leaf, buf, sizeof buf)) keys.push_back(buf);
  // The underscore comes first because names compare as lower case: '_' is 95 and 'a' is 97.
  // Comparing as upper case, with 'A' at 65, would put "_x" last.
  EXPECT_EQ(keys, (std::vector<std::string>{"_x", "Alpha", "beta", "Gamma"}));
  // The buffer is filled beforehand so that the empty result shows the finished cursor clearing
  // it.
  std::strcpy(buf, "x");
  EXPECT_EQ(Config_GetLeaf(&leaf, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(Config_SetBranch("E\\Top\\Alpha"), nullptr);
  EXPECT_EQ(Config_SetBranch("E\\Missing"), nullptr);

  KeyValue* value = Config_SetBeginEnumKeyValue("e\\top");
  std::vector<std::string> values;
  while (Config_GetNextKeyValue(&value, buf, sizeof buf)) values.push_back(buf);
  EXPECT_EQ(values, (std::vector<std::string>{"_z", "A", "b"}));
  EXPECT_EQ(Config_GetNextKeyValue(&value, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(Config_SetBeginEnumKeyValue("E\\Top\\Alpha"), nullptr);
}

TEST_F(ConfigStoreTest, SubKeyCountAndSubKeyByIndex) {
  Write("E.cfg", "[Top\\beta]\n[Top\\Alpha]\n[Top\\Gamma_long]\n[Leaf]\n");
  int longest = -1;
  EXPECT_EQ(Config_GetSubKeyCount("E\\Top", &longest), 3);
  EXPECT_EQ(longest, 10);
  // The earlier maximum of 10 must be overwritten with 0, not kept, when a key has no sub-keys.
  EXPECT_EQ(Config_GetSubKeyCount("E\\Leaf", &longest), 0);
  EXPECT_EQ(longest, 0);
  EXPECT_EQ(Config_GetSubKeyCount("E\\Missing", nullptr), 0);

  char buf[256];
  EXPECT_EQ(Config_GetSubKey("E\\Top", 0, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "Alpha");
  EXPECT_EQ(Config_GetSubKey("E\\Top", 2, buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "Gamma_long");
  // A null buffer with length 0 asks for the name's length alone.
  EXPECT_EQ(Config_GetSubKey("E\\Top", 2, nullptr, 0), 10);
  char small[4] = "zzz";
  EXPECT_EQ(Config_GetSubKey("E\\Top", 2, small, sizeof small), 10);
  EXPECT_STREQ(small, "Gam");  // cut and terminated
  EXPECT_EQ(Config_GetSubKey("E\\Top", 3, buf, sizeof buf), 0);
  EXPECT_EQ(Config_GetSubKey("E\\Top", -1, buf, sizeof buf), 0);
}

TEST_F(ConfigStoreTest, WriteKeyWritesTheSubtreeBelowTheKey) {
  // This tree is built outside the store, so the test owns it and must release it at the end.
  // Config_WriteKey takes only the directory from the store.
  KeyRoot* tree = nullptr;
  KeyAddValue(&tree, "Saved", "own", 2, 1, "");  // held by the key itself: not written
  KeyAddValue(&tree, "Saved\\b", "n", 0x12, 255, "");
  KeyAddValue(&tree, "Saved\\A\\Deep", "t", 1, 0, "x");
  EXPECT_EQ(Config_WriteKey(tree, nullptr), 0);
  // Section names leave out the top key, and the parent A gets an empty section. The value 255
  // under "n" is written as eight lower-case hexadecimal digits.
  EXPECT_EQ(Read("Saved.cfg"), "[A]\n\n[A\\Deep]\n\"t\"=\"x\"\n\n[b]\n\"n\"=0x000000ff\n\n");
  EXPECT_EQ(Config_WriteKey(tree, "Other"), 0);
  EXPECT_EQ(Read("Other.cfg"), Read("Saved.cfg"));
  EXPECT_EQ(Config_WriteKey(nullptr, "x"), -1);
  KeyRoot nameless("");
  // Neither the argument nor the key supplies a file name, so the call fails before any file is
  // touched.
  EXPECT_EQ(Config_WriteKey(&nameless, ""), -1);
  // With a directory that does not exist the file cannot be written, which must be reported as -1.
  SU_Config("/nonexistent-dir/");
  EXPECT_EQ(Config_WriteKey(tree, nullptr), -1);
  TreeRelease(tree);
}

}  // namespace
}  // namespace mapgrid::test
