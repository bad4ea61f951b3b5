// The little-endian loads and stores: fixed bytes on any host, at any
// alignment.
#include "baseutil/little_endian.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace mapgrid::detail;

TEST(LittleEndian, LoadsAndStoresTheFileByteOrderAtAnyAddress) {
  const unsigned char bytes[] = {0xFF, 0x78, 0x56, 0x34, 0x12, 0xFF};
  EXPECT_EQ(Load32(bytes + 1), 0x12345678u);
  EXPECT_EQ(Load16(bytes + 1), 0x5678u);
  EXPECT_EQ(Load32(bytes + 2), 0xFF123456u);  // the top byte: no sign spread
  const unsigned char wide[] = {0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0xF1};
  EXPECT_EQ(Load64(wide + 1), 0xF102030405060708u);

  unsigned char out[7] = {};
  Store32(out + 1, 0x89ABCDEFu);
  Store16(out + 5, 0x10FEDCu);  // the low 16 bits only
  const unsigned char expected[7] = {0, 0xEF, 0xCD, 0xAB, 0x89, 0xDC, 0xFE};
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), std::string(reinterpret_cast<const char*>(expected), 7));

  std::string appended;
  Append32(appended, 0x04030201u);
  Append16(appended, 0x0605u);
  EXPECT_EQ(appended, std::string("\x01\x02\x03\x04\x05\x06", 6));
}

TEST(LittleEndian, WordsLoadedWholeReadAsTheirValues) {
  unsigned char file[8];
  Store32(file, 7);
  Store32(file + 4, 0xA0000001u);
  uint32_t words[2];
  std::memcpy(words, file, sizeof words);
  LittleWordsToHost(words, 2);
  EXPECT_EQ(words[0], 7u);
  EXPECT_EQ(words[1], 0xA0000001u);
}

}  // namespace
