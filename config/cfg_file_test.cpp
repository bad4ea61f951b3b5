// The .cfg syntax as the store reads it, and the writer format it rewrites
// files in.
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "config/testing/store_fixture.h"

namespace mapgrid::test {
namespace {

using CfgFileTest = StoreTest;

TEST_F(CfgFileTest, GridDirectoryIsFoundWhateverTheLetterCase) {
  Write("data.cfg", "[Directories]\r\n\"LRGridDir\"=\"D:\\Grids\"\r\n");
  char buf[256];
  ASSERT_EQ(Config_GetDirPath("LRGridDir", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "D:\\Grids");
  ASSERT_EQ(Config_GetDirPath("lrgriddir", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "D:\\Grids");
  EXPECT_EQ(Text("DATA\\directories", "LRGRIDDIR"), "D:\\Grids");
}

// One value line per case, each in a file of its own.
TEST_F(CfgFileTest, ValueLines) {
  struct Case {
    const char* line;
    const char* text;  // expected text, or null
    bool number;       // expected a number...
    int value;         // ...of this value
  } cases[] = {
      {"\"v\"=5", nullptr, true, 5},
      {"\"v\"=-5", nullptr, true, -5},
      {"\"v\"=010", nullptr, true, 8},                 // octal
      {"\"v\"=0x0000001F", nullptr, true, 31},
      {"\"v\"=0XfF", nullptr, true, 255},
      {"\"v\"=4294967295", nullptr, true, -1},         // kept to 32 bits
      {"\"v\"==7", nullptr, true, 7},                  // repeated '=' skipped
      {"\"v\"=12=34", nullptr, true, 12},              // value ends at the next '='
      {"\"v\" =5", nullptr, false, 0},                 // blank before '='
      {"\"v\"= 5", nullptr, false, 0},                 // blank after '='
      {"\"v\"= \"t\"", nullptr, false, 0},
      {"\"v\"=-", nullptr, false, 0},
      {"\"v\"=+5", nullptr, false, 0},
      {"\"v\"=abc", nullptr, false, 0},
      {"\"v\"=", nullptr, false, 0},
      {"\"v=5", nullptr, false, 0},                    // no closing quote on the name
      {"\"v\"=\"\"", "", false, 0},
      {"\"v\"=\"a b\"tail", "a b", false, 0},
      {"\"v\"=\"x=y\"", "x", false, 0},                // a text is cut at '='
      {"\"v\"=\"open", "open\n", false, 0},            // no closing quote: line end kept
      {"\"v\"=\"", "", false, 0},                      // "\n" is stored as the empty text
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string key = "T" + std::to_string(i++);
    Write(key + ".cfg", std::string("[S]\n") + c.line + "\n");
    const std::string path = key + "\\S";
    int n = 12345;
    EXPECT_EQ(Config_GetIntVal(path.c_str(), "v", &n), c.number ? 1 : 0) << c.line;
    EXPECT_EQ(n, c.value) << c.line;
    EXPECT_EQ(Text(path.c_str(), "v"), c.text ? c.text : "<none>") << c.line;
  }
}

TEST_F(CfgFileTest, RewriteIsSortedInWriterFormatAndDropsIgnoredLines) {
  Write("Mixed.cfg",
        "\"early\"=1\n"        // before the first header: belongs nowhere
        "; a comment\n"
        "[zeta]\n"
        "\"b\"=0x0000001F\n"
        "\"A\"=010\n"
        "\"_u\"=-5\n"
        "\n"
        "[Alpha\\Inner]\n"      // a deeper key, its parent created on the way
        "\"s\"=\"\"\n"
        "\"blank\" = 3\n"
        "[alpha]\n"            // the same key again, any letter case
        "\"t\"=\"text\"\n"
        "[Open\n"              // no "]": the name keeps the line end
        "\"o\"=0x10\n"
        "[Empty]\n");
  EXPECT_EQ(Config_DeleteKeyVal("Mixed\\zeta", "missing"), 0);  // saves from memory
  EXPECT_EQ(Read("Mixed.cfg"),
            "[Alpha]\n"
            "\"t\"=\"text\"\n"
            "\n"
            "[Alpha\\Inner]\n"
            "\"s\"=\"\"\n"
            "\n"
            "[Empty]\n"
            "\n"
            "[Open\n]\n"
            "\"o\"=0x00000010\n"
            "\n"
            "[zeta]\n"
            "\"_u\"=-5\n"
            "\"A\"=8\n"
            "\"b\"=0x0000001f\n"
            "\n");
  // The rewritten file reads back to the same tree.
  const std::string first = Read("Mixed.cfg");
  SD_Config();
  EXPECT_EQ(Config_DeleteKeyVal("mixed\\ZETA", "missing"), 0);
  EXPECT_EQ(Read("Mixed.cfg"), first);
  int n = 0;
  EXPECT_EQ(Config_GetIntVal("Mixed\\Open\n", "o", &n), 1);
  EXPECT_EQ(n, 16);
}

TEST_F(CfgFileTest, FileWithoutSectionsLoadsNothingAndIsReadAgainLater) {
  Write("Late.cfg", "");
  EXPECT_EQ(Config_FindRoot("Late"), nullptr);
  Write("Late.cfg", "; still nothing\n\"v\"=1\n");
  EXPECT_EQ(Config_FindRoot("Late"), nullptr);
  Write("Late.cfg", "[S]\n\"v\"=1\n");
  int n = 0;
  EXPECT_EQ(Config_GetIntVal("Late\\S", "v", &n), 1);
  EXPECT_EQ(n, 1);
}

TEST_F(CfgFileTest, LinesLongerThanTheBufferArriveInPieces) {
  // The comment's 256th character starts a piece of its own, which reads as
  // a value line.
  Write("Long.cfg", "[S]\n; " + std::string(253, '-') + "\"v\"=9\n");
  int n = 0;
  EXPECT_EQ(Config_GetIntVal("Long\\S", "v", &n), 1);
  EXPECT_EQ(n, 9);
}

}  // namespace
}  // namespace mapgrid::test
