/*
 * Checks the string helpers with tables of small inputs and with single calls on literal strings.
 * Some helpers edit their argument in place, so the string is set anew wherever an earlier call
 * has changed it. Several checks also compare the returned pointer or address with the argument,
 * which pins down that the helper hands back the caller's own buffer. The tests share no state and
 * can run in any order.
 */
#include "baseutil/string_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(StringCompare, CaseBlindThenByLength) {
  struct Case {
    const char* a;
    int na;
    const char* b;
    int nb;
    int expected;
  };
  for (const Case& c : std::vector<Case>{
           {"abc", 3, "ABD", 3, -1},
           {"abc", 3, "ABC", 3, 0},
           {"abc", 3, "ab", 2, 1},
           {"ab", 2, "abc", 3, -1},
           {"", 0, "", 0, 0},
           {"x", 0, "y", 0, 0},
           {"abcX", 3, "ABCy", 3, 0},  // only the counted characters
           {"ab\0x", 4, "ab\0y", 4, 0},  // the comparison stops at a terminator...
           {"ab\0x", 4, "ab\0y", 3, 1},  // ...then the lengths decide
           {"Zeta", 4, "alpha", 5, 1},
       }) {
    // Compares for equality, so the result must be exactly -1, 0 or 1, not just have the right
    // sign.
    EXPECT_EQ(StringCompare(c.a, c.na, c.b, c.nb), c.expected) << c.a << "/" << c.na << " " << c.b << "/" << c.nb;
  }
}

TEST(StdStringHelpers, StripRemoveUpperNull) {
  struct StripCase {
    std::string in, out;
  };
  for (const StripCase& c : std::vector<StripCase>{
           {"  ab\r", "ab"},
           {"ab\n", "ab\n"},  // a line feed is not stripped
           {" \t \t", ""},
           {"", ""},
           {"\ta b\t", "a b"},
       }) {
    std::string s = c.in;
    EXPECT_EQ(&StrStrip(s), &s);
    EXPECT_EQ(s, c.out) << c.in;
  }

  std::string s = "abcdef";
  EXPECT_EQ(StrRemove(s, 2), "ab");
  s = "abcdef";
  EXPECT_EQ(StrRemove(s, 2, 2), "abef");
  s = "abcdef";
  EXPECT_EQ(StrRemove(s, 4, 10), "abcd");
  // Position 6 equals the length and removes nothing; 7 lies beyond the end and throws.
  s = "abcdef";
  EXPECT_EQ(StrRemove(s, 6), "abcdef");
  EXPECT_THROW(StrRemove(s, 7), std::out_of_range);
  EXPECT_THROW(StrRemove(s, -1, 1), std::out_of_range);

  s = "Mixed 1\xE4";
  StrToUpper(s);
  EXPECT_EQ(s, "MIXED 1\xE4");
  EXPECT_TRUE(StrIsNull(""));
  EXPECT_FALSE(StrIsNull(" "));
  // The explicit length keeps the characters after the leading NUL, so a string of size 2 still
  // counts as null.
  EXPECT_TRUE(StrIsNull(std::string("\0a", 2)));
}

TEST(ChangeSpecialChars, SharpSSpelledOutWithinTheOutput) {
  // The literal is split because a hex escape takes all hex digits that follow: "\xDFe" would be
  // one escape.
  const char* street = "Stra\xDF" "e";
  struct Case {
    int size;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {64, "Strasse"},
           {8, "Strasse"},
           {7, "Strass"},  // "ss" fits whole, the final e does not
           {6, "Stra"},    // room for one character: "ss" is left out
           {4, "Str"},
           {1, ""},
       }) {
    // One byte more than the largest size, 64, so that out[c.size] exists in every case and still
    // holds its 'Z' if the call stayed within bounds.
    char out[65];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(ChangeSpecialChars(out, street, c.size), out);
    EXPECT_EQ(std::string(out), c.expected) << c.size;
    EXPECT_EQ(out[c.size], 'Z') << "written past the output, size " << c.size;
  }
  char out[8] = "keep";
  EXPECT_EQ(ChangeSpecialChars(out, nullptr, 8), out);
  EXPECT_EQ(ChangeSpecialChars(out, "x", 0), out);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(ChangeSpecialChars(nullptr, "x", 8), nullptr);
}

}  // namespace
