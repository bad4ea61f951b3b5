#include "baseutil/code_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<unsigned short> Units(const unsigned short* w) {
  std::vector<unsigned short> v;
  while (*w) v.push_back(*w++);
  return v;
}

TEST(CodePage, Windows1252BothWays) {
  unsigned short wide[16];
  ASSERT_EQ(ConvANSI2UNICODE("A\x80\x81\x9F\xDF\xFF", wide, 16), wide);
  EXPECT_EQ(Units(wide), (std::vector<unsigned short>{0x41, 0x20AC, 0x81, 0x178, 0xDF, 0xFF}));

  char back[16];
  ASSERT_EQ(ConvUNICODE2ANSI(wide, back, 16), back);
  EXPECT_STREQ(back, "A\x80\x81\x9F\xDF\xFF");

  // Every byte goes there and back unchanged.
  char all[256];
  for (int i = 1; i < 256; ++i) all[i - 1] = static_cast<char>(i);
  all[255] = '\0';
  unsigned short allWide[256];
  char allBack[256];
  ASSERT_NE(ConvANSI2UNICODE(all, allWide, 256), nullptr);
  ASSERT_NE(ConvUNICODE2ANSI(allWide, allBack, 256), nullptr);
  EXPECT_EQ(std::memcmp(all, allBack, 256), 0);

  // Characters without a 1252 byte, a surrogate pair among them.
  const unsigned short other[] = {0x41, 0x0100, 0xD83D, 0xDE00, 0x0080, 0x42, 0};
  ASSERT_EQ(ConvUNICODE2ANSI(other, back, 16), back);
  EXPECT_STREQ(back, "A???B");
}

TEST(CodePage, OutputsThatAreTooShort) {
  unsigned short wide[8];
  for (unsigned short& u : wide) u = 0xEEEE;
  EXPECT_EQ(ConvANSI2UNICODE("abcde", wide, 3), nullptr);
  EXPECT_EQ(wide[2], 0);        // what was written is terminated...
  EXPECT_EQ(wide[3], 0xEEEE);  // ...and nothing beyond the size
  EXPECT_EQ(ConvANSI2UNICODE("abcde", wide, 5), nullptr);
  EXPECT_EQ(ConvANSI2UNICODE("abcde", wide, 6), wide);
  EXPECT_EQ(ConvANSI2UNICODE("abc", wide, 0), nullptr);
  EXPECT_EQ(ConvANSI2UNICODE(nullptr, wide, 8), nullptr);

  const unsigned short text[] = {'a', 'b', 'c', 0};
  char out[8];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(ConvUNICODE2ANSI(text, out, 3), nullptr);
  EXPECT_EQ(out[2], '\0');
  EXPECT_EQ(out[3], 'Z');
  EXPECT_EQ(ConvUNICODE2ANSI(text, out, 4), out);
  EXPECT_STREQ(out, "abc");

  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(ConvTCHAR2ANSI("abcdef", out, 4), nullptr);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], 'Z');
  EXPECT_EQ(ConvANSI2TCHAR("abc", out, 4), out);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(ConvANSI2TCHAR(nullptr, out, 4), nullptr);
}

}  // namespace
