#include "baseutil/file_parse_code.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "baseutil/file_access.h"
#include "testsupport/test_files.h"

using mapgrid::test::ReadFile;
using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;

namespace {

struct Record {
  char name[16];
  int16_t count;
  int32_t big;
  uint8_t small;
};

const FileParseCode kTable[] = {
    {"HDR", 0, 0, 3, eFPCStart},
    {"Name", offsetof(Record, name), 16, 4, eFPCText},
    {"Count", offsetof(Record, count), 2, 5, eFPCInteger},
    {"END", 0, 0, 3, eFPCEnd},
};

const FileParseCode kWideTable[] = {
    {"W", 0, 0, 1, eFPCStart},
    {"Big", offsetof(Record, big), 4, 3, eFPCInteger},
    {"Small", offsetof(Record, small), 1, 5, eFPCInteger},
    {"Note", 0, 0, 4, 9},  // a type that carries no field
    {"/W", 0, 0, 2, eFPCEnd},
};

Record Blank() {
  Record r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// Saves `record` with `table` into a file and returns the bytes written.
std::string Saved(const FileParseCode* table, const void* record, const char* text, int* result = nullptr) {
  TempDir dir;
  const std::string name = dir.File("rec.txt");
  FILE* out = FileOpen(name.c_str(), eWrite, eBinary);
  int r = FPC_SaveFile(table, out, record, text);
  if (result) *result = r;
  FileClose(out);
  return ReadFile(name);
}

// Parses the block at the start of `text` into `record`.
int Parsed(const std::string& text, void* record, const FileParseCode* table = kTable) {
  TempDir dir;
  const std::string name = dir.File("rec.txt");
  WriteFile(name, text);
  FILE* in = FileOpen(name.c_str(), eRead, eBinary);
  int r = FPC_ParseFile(table, in, record);
  FileClose(in);
  return r;
}

TEST(FPC, RoundTripOfLineBreaksAndNegativeShortInteger) {
  Record r = Blank();
  std::strcpy(r.name, "A\r\nB");
  r.count = -1;
  int result = 0;
  EXPECT_EQ(Saved(kTable, &r, nullptr, &result), "HDR=\r\nName=A||B\r\nCount=65535\r\nEND\r\n");
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(r.name, "A\r\nB");  // saving leaves the record alone
  EXPECT_EQ(Saved(kTable, &r, "v2"), "HDR=v2\r\nName=A||B\r\nCount=65535\r\nEND\r\n");

  Record back = Blank();
  EXPECT_EQ(Parsed(Saved(kTable, &r, nullptr), &back), 1);
  EXPECT_STREQ(back.name, "A\r\nB");
  EXPECT_EQ(back.count, -1);
}

TEST(FPC, WidthsOfIntegerFields) {
  Record r = Blank();
  r.big = -1;
  r.small = 200;
  const std::string text = Saved(kWideTable, &r, nullptr);
  // The field of an unknown type is an empty line, skipped on reading.
  EXPECT_EQ(text, "W=\r\nBig=-1\r\nSmall=200\r\n\r\n/W\r\n");
  Record back = Blank();
  EXPECT_EQ(Parsed(text, &back, kWideTable), 1);
  EXPECT_EQ(back.big, -1);
  EXPECT_EQ(back.small, 200);
  // Only the low bytes of the decimal are stored; values beyond 32 bits
  // saturate as a 32-bit long would.
  EXPECT_EQ(Parsed("W=\nSmall=258\nBig=99999999999\n/W\n", &back, kWideTable), 1);
  EXPECT_EQ(back.small, 2);
  EXPECT_EQ(back.big, INT32_MAX);
}

TEST(FPC, BlocksThatDoNotComplete) {
  struct Case {
    const char* what;
    std::string text;
    int result;
    const char* name;  // the record's name afterwards
    int16_t count;
  };
  for (const Case& c : std::vector<Case>{
           {"field before the start line", "Name=x\r\nHDR=\r\nName=y\r\nEND\r\n", 0, "old", 9},
           {"end line before the start line", "END\r\nHDR=\r\nName=y\r\nEND\r\n", 0, "old", 9},
           {"missing end line", "HDR=\r\nName=abc\r\nCount=7\r\n", 0, "abc", 7},
           {"second start line", "HDR=\r\nName=a\r\nHDR=\r\nCount=1\r\nEND\r\n", 0, "a", 9},
           {"empty stream", "", 0, "old", 9},
           {"unknown keys skipped", "HDR=x\r\nFoo=1\r\nName=n\r\nBar\r\nCount=3\r\nEND\r\n", 1, "n", 3},
           {"LF line ends, none at the end", "HDR=\nName=q\nCount=-2\nEND", 1, "q", -2},
           {"key without '='", "HDR\r\nName\r\nEND\r\n", 1, "", 9},
       }) {
    Record r = Blank();
    std::strcpy(r.name, "old");
    r.count = 9;
    EXPECT_EQ(Parsed(c.text, &r), c.result) << c.what;
    EXPECT_STREQ(r.name, c.name) << c.what;
    EXPECT_EQ(r.count, c.count) << c.what;
  }
  EXPECT_EQ(Parsed("HDR=\r\nEND\r\n", nullptr), 0);
}

TEST(FPC, TwoBlocksInOneStream) {
  TempDir dir;
  const std::string name = dir.File("two.txt");
  FILE* out = FileOpen(name.c_str(), eWrite, eBinary);
  Record first = Blank(), second = Blank();
  std::strcpy(first.name, "first");
  first.count = 1;
  std::strcpy(second.name, "second");
  second.count = 2;
  EXPECT_EQ(FPC_SaveFile(kTable, out, &first, "1"), 1);
  EXPECT_EQ(FPC_SaveFile(kTable, out, &second, "2"), 1);
  FileClose(out);

  FILE* in = FileOpen(name.c_str(), eRead, eBinary);
  Record a = Blank(), b = Blank(), c = Blank();
  EXPECT_EQ(FPC_ParseFile(kTable, in, &a), 1);
  EXPECT_EQ(FPC_ParseFile(kTable, in, &b), 1);
  EXPECT_EQ(FPC_ParseFile(kTable, in, &c), 0);
  FileClose(in);
  EXPECT_STREQ(a.name, "first");
  EXPECT_EQ(a.count, 1);
  EXPECT_STREQ(b.name, "second");
  EXPECT_EQ(b.count, 2);
}

TEST(FPC, LinesLongerThanTheBufferAreCut) {
  // The rest of an over-long line is not read as a line of its own: the
  // "END" in it must not end the block before Count is read.
  Record r = Blank();
  const std::string longLine = "Name=" + std::string(506, 'x') + "END\r\n";
  EXPECT_EQ(Parsed("HDR=\r\n" + longLine + "Count=3\r\nEND\r\n", &r), 1);
  EXPECT_EQ(std::string(r.name, 16), std::string(16, 'x'));
  EXPECT_EQ(r.count, 3);

  // A field longer than a line can carry: the encoded line is cut so that
  // its CR LF fits the 512-byte line.
  static char big[700];
  std::memset(big, 'y', sizeof big - 1);
  const FileParseCode bigTable[] = {
      {"B", 0, 0, 1, eFPCStart}, {"T", 0, sizeof big, 1, eFPCText}, {"E", 0, 0, 1, eFPCEnd}};
  char line[FPC_LINE_LEN];
  EXPECT_EQ(FPC_EncodeStr(bigTable[1], big, nullptr, line), FPC_LINE_LEN - 1);
  EXPECT_EQ(std::strlen(line), static_cast<size_t>(FPC_LINE_LEN - 1));
  const std::string text = Saved(bigTable, big, nullptr);
  EXPECT_EQ(text, "B=\r\nT=" + std::string(507, 'y') + "\r\nE\r\n");
}

TEST(FPC, FindAndDecode) {
  EXPECT_EQ(FPC_Find(kTable, "Count"), &kTable[2]);
  EXPECT_EQ(FPC_Find(kTable, "count"), nullptr);  // case-sensitive
  EXPECT_EQ(FPC_Find(kTable, nullptr), nullptr);
  EXPECT_EQ(FPC_Find(kTable, "END"), &kTable[3]);

  char value[FPC_LINE_LEN];
  int32_t number = 5;
  EXPECT_EQ(FPC_DecodeStr(kTable, "Count=-12\r\n", value, &number), &kTable[2]);
  EXPECT_STREQ(value, "-12");
  EXPECT_EQ(number, -12);
  EXPECT_EQ(FPC_DecodeStr(kTable, "Name=a||b||\r\n", value, &number), &kTable[1]);
  EXPECT_STREQ(value, "a\r\nb");  // the trailing CR LF is removed with the line end
  EXPECT_EQ(FPC_DecodeStr(kTable, "Name=a=b", value, nullptr), &kTable[1]);
  EXPECT_STREQ(value, "a=b");
  EXPECT_EQ(FPC_DecodeStr(kTable, "Nam=a", value, nullptr), nullptr);
  // A line that ends at its key has an empty value.
  number = 5;
  EXPECT_EQ(FPC_DecodeStr(kTable, "Count", value, &number), &kTable[2]);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(number, 0);
  // Without a value buffer only the entry is found.
  number = 5;
  EXPECT_EQ(FPC_DecodeStr(kTable, "Count=7", nullptr, &number), &kTable[2]);
  EXPECT_EQ(number, 5);

  char out[FPC_LINE_LEN];
  const FileParseCode odd = {"X", 0, 0, 1, 7};
  EXPECT_EQ(FPC_EncodeStr(odd, value, nullptr, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(FPC_SaveFile(kTable, nullptr, value, nullptr), 0);
  EXPECT_EQ(Saved(kTable, nullptr, nullptr), "");
}

}  // namespace
