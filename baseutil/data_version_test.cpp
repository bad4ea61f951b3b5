#include "baseutil/data_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "testsupport/test_files.h"

using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;

namespace {

TEST(GetDataVersion, ReadsTheFile) {
  struct Case {
    const char* content;  // null: no file
    int result;
    const char* version;
  } cases[] = {
      {"Product Name=Streets\r\nData Version=2003.05\r\n", 1, "2003.05"},
      {"Product Name=Streets\nData Version=2003.05", 1, "2003.05"},
      {"Data Version=2003.05\r\nProduct Name=Streets\r\n", 0, ""},      // swapped
      {"Streets\r\nData Version=2003.05\r\n", 0, "2003.05"},            // line 1 lacks its key
      {"Product Name=Streets\r\ndata version=2003.05\r\n", 0, ""},      // keys are case-sensitive
      {"Product Name=\r\nData Version= 2003 \r\nmore\r\n", 1, " 2003 "},  // nothing trimmed
      {"", 0, ""},
      {nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.content) WriteFile(dir.File("version.dat"), c.content);
    char out[256];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(GetDataVersion(dir.path().c_str(), out, sizeof out), c.result) << (c.content ? c.content : "(no file)");
    EXPECT_STREQ(out, c.version);
  }
}

TEST(GetDataVersion, OutputIsAlwaysTerminated) {
  TempDir dir;
  WriteFile(dir.File("version.dat"), "Product Name=P\nData Version=2003.05.17\n");
  char out[8];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(GetDataVersion(dir.path().c_str(), out, sizeof out), 1);
  EXPECT_STREQ(out, "2003.05");
  char big[64];
  std::memset(big, 'x', sizeof big);
  GetDataVersion(dir.path().c_str(), big, sizeof big);
  for (size_t i = std::strlen("2003.05.17"); i < sizeof big; ++i) ASSERT_EQ(big[i], '\0') << i;
}

TEST(GetDataVersion, LongValuesAndLinesStayInTheirBuffers) {
  TempDir dir;
  // A 300-character first line is read in pieces of 255: its remainder is
  // taken as line 2, which then lacks its key.
  WriteFile(dir.File("version.dat"), "Product Name=" + std::string(300, 'p') + "\nData Version=1\n");
  char out[256];
  EXPECT_EQ(GetDataVersion(dir.path().c_str(), out, sizeof out), 0);
  EXPECT_STREQ(out, "");

  WriteFile(dir.File("version.dat"), "Product Name=P\nData Version=" + std::string(400, 'v') + "\n");
  EXPECT_EQ(GetDataVersion(dir.path().c_str(), out, sizeof out), 1);
  EXPECT_EQ(std::strlen(out), 255u - std::strlen("Data Version="));
}

TEST(GetDataVersion, LongDirectoryIsCutAt240) {
  TempDir dir;
  // The directory is cut to 240 characters: make that cut name a real one.
  std::string base = dir.path() + "/";
  std::string cut = base + std::string(240 - base.size(), 'd');
  ASSERT_EQ(cut.size(), 240u);
  ASSERT_EQ(::mkdir(cut.c_str(), 0755), 0);
  WriteFile(cut + "/version.dat", "Product Name=P\nData Version=cut\n");
  std::string longer = cut + std::string(300, 'e');
  char out[256];
  EXPECT_EQ(GetDataVersion(longer.c_str(), out, sizeof out), 1);
  EXPECT_STREQ(out, "cut");
}

TEST(ComputeChecksum, XorsUpToStopCharacters) {
  EXPECT_EQ(iComputeChecksum("GPGLL,1*7F", 10), 0x4D);
  EXPECT_EQ(iComputeChecksum("GPGLL,1\r\n", 9), 0x4D);
  EXPECT_EQ(iComputeChecksum("GPGLL,1", 7), 0x4D);
  EXPECT_EQ(iComputeChecksum("AB", 1), 'A');
  EXPECT_EQ(iComputeChecksum("AB", 0), 0);
}

TEST(CalcIndex, BucketsByFirstTwoLetters) {
  struct Case {
    const char* name;
    int index;
  } cases[] = {
      {"5th Avenue", 6}, {"0", 1},    {"9", 10},     {"A", 12},          {"a", 12},
      {"Ab", 14},        {"AB", 14},  {"B", 69},     {"#1", 0},          {"@", 3316},
      {"\xC0", 1494},    {"\xE0", 1494}, {"A\xC0", 39}, {"A\xE0", 39}, {"A[", 69},
      {"Z\xFE", 1494}, {"", 0},  {"A1", 12},        {"\xFF", 3316},
      {"\xDE\xDE", 12 + 57 * 56 + 57},
  };
  for (const Case& c : cases) EXPECT_EQ(CalcIndex(c.name), c.index) << "name '" << c.name << "'";
}

}  // namespace
