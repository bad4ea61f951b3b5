// TRegUtil over the store: typed reads with their not-found results,
// read-only objects, and sub-key enumeration.
#include "config/reg_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/testing/store_fixture.h"

namespace mapgrid::test {
namespace {

using RegUtilTest = StoreTest;

TEST_F(RegUtilTest, ReadsGiveTheirNotFoundResults) {
  // The first path component names the file and the rest the section: base "App\Settings" with
  // sub-key "Window" reaches [Settings\Window] in App.cfg.
  Write("App.cfg", "[Settings\\Window]\n\"width\"=640\n\"title\"=\"Map\"\n");
  TRegUtil reg("App\\Settings", false, false);
  EXPECT_EQ(reg.GetIntValue("Window", "width"), 640);
  EXPECT_EQ(reg.GetIntValue("Window", "title"), 2147483647);
  EXPECT_EQ(reg.GetIntValue("Window", "missing"), 2147483647);
  char buf[8] = "garbage";
  EXPECT_EQ(reg.GetStrValue("Window", "title", buf, sizeof buf), buf);
  EXPECT_STREQ(buf, "Map");
  // buf still holds "Map" from the read before, so the empty text checked next shows that a miss
  // clears it.
  EXPECT_EQ(reg.GetStrValue("Window", "missing", buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(reg.GetStrValue("Window", "width", buf, sizeof buf), nullptr);
}

TEST_F(RegUtilTest, ReadOnlyObjectLeavesTheStoreUntouched) {
  TRegUtil reg("Ro", false, true);
  EXPECT_FALSE(reg.SetIntValue("Sec", "n", 1));
  EXPECT_FALSE(reg.SetStrValue("Sec", "t", "x"));
  // The refusal comes before any store call, so neither a key in the tree nor a file on disk may
  // appear.
  EXPECT_EQ(Config_FindRoot("Ro"), nullptr);
  EXPECT_FALSE(PathExists(Path("Ro.cfg")));

  // The second argument is true here and false above; writing works regardless, since only the
  // third one decides.
  TRegUtil writer("Rw", true, false);
  EXPECT_TRUE(writer.SetIntValue("Sec", "n", 1));
  EXPECT_TRUE(writer.SetStrValue("Sec", "t", "x"));
  EXPECT_EQ(Read("Rw.cfg"), "[Sec]\n\"n\"=1\n\"t\"=\"x\"\n\n");
}

TEST_F(RegUtilTest, EnumerationInOrderEndsAndStaysEnded) {
  // europe stands before Asia in the file, so the order expected below comes from the case-blind
  // sorting. Japan lies one level deeper and must not be listed under Maps.
  Write("App.cfg", "[Maps\\europe]\n[Maps\\Asia]\n[Maps\\Asia\\Japan]\n[Empty]\n");
  TRegUtil reg("App", false, true);
  char buf[256];
  std::strcpy(buf, "x");
  EXPECT_FALSE(reg.EnumNext(buf, sizeof buf));  // before any EnumStart
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(reg.EnumStart("Empty"));  // exists, no sub-keys
  EXPECT_FALSE(reg.EnumStart("Missing"));

  ASSERT_TRUE(reg.EnumStart("Maps"));
  ASSERT_TRUE(reg.EnumNext(buf, sizeof buf));
  EXPECT_STREQ(buf, "Asia");
  // Taken after "Asia" was read, so the copy must still give "europe" at the end of the test,
  // although reg has run to its end by then.
  TRegUtil copy = reg;  // the cursor is copied too
  ASSERT_TRUE(reg.EnumNext(buf, sizeof buf));
  EXPECT_STREQ(buf, "europe");
  for (int i = 0; i < 2; ++i) {
    // Refilled in each round, so that the empty text must come from this very call.
    std::strcpy(buf, "x");
    EXPECT_FALSE(reg.EnumNext(buf, sizeof buf));
    EXPECT_STREQ(buf, "");
  }
  ASSERT_TRUE(copy.EnumNext(buf, sizeof buf));
  EXPECT_STREQ(buf, "europe");

  // "" enumerates the base key itself.
  TRegUtil maps("App\\Maps", false, true);
  std::vector<std::string> names;
  ASSERT_TRUE(maps.EnumStart(""));
  while (maps.EnumNext(buf, sizeof buf)) names.push_back(buf);
  EXPECT_EQ(names, (std::vector<std::string>{"Asia", "europe"}));
}

}  // namespace
}  // namespace mapgrid::test
