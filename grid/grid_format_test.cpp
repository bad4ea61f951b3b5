// The on-disk entries: each decodes the bytes its encoder writes, at the
// documented offsets, and the level files get their names in either case.
#include "grid/grid_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace format = mapgrid::format;

// Compares encoder output with bytes written out by hand, then decodes the same buffers, so a
// mistake shared by an encoder and its decoder still shows. Bytes builds those expected strings,
// keeping the low eight bits of each number and holding zero bytes that a C string literal would
// end at.
std::string Bytes(std::initializer_list<unsigned> list) {
  std::string out;
  for (unsigned b : list) out += static_cast<char>(b);
  return out;
}

TEST(GridFormat, IndexEntriesAndWordsAreLittleEndianAtTheirPlace) {
  unsigned char cix[2 * format::kCixEntrySize] = {};
  // Writing entry 1 of two, at bytes 8 to 15, also checks that the decoder multiplies its index by
  // the entry size.
  format::EncodeCixEntry(cix + format::kCixEntrySize, {0x01020304u, 0xA0B0C0D0u});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cix) + 8, 8), Bytes({4, 3, 2, 1, 0xD0, 0xC0, 0xB0, 0xA0}));
  const CGDIndex entry = format::DecodeCixEntry(cix, 1);
  EXPECT_EQ(entry.offset, 0x01020304u);
  EXPECT_EQ(entry.size, 0xA0B0C0D0u);

  std::string rgn;
  format::AppendWord(rgn, 7);
  // The set top bit would expose a sign extension while the bytes are put together.
  format::AppendWord(rgn, 0x80000001u);
  EXPECT_EQ(rgn, Bytes({7, 0, 0, 0, 1, 0, 0, 0x80}));
  EXPECT_EQ(format::DecodeWord(rgn.data(), 1), 0x80000001u);
}

TEST(GridFormat, BlockHeaderAndDescriptorsRoundTrip) {
  std::string block;
  // Non-zero fill bytes show that they are carried through, not cleared.
  format::AppendBlockHeader(block, {4, {1, 2, 3}, 0x00ABCDEFu, GRID_DATA_VERSION, 2});
  format::AppendTableDescriptor(block, {5, 3, 8});
  format::AppendTableDescriptor(block, {0, 0, 0});
  // 16 + 2 * 12 = 40 bytes.
  ASSERT_EQ(block.size(), format::TableDescriptorsEnd(2));
  EXPECT_EQ(block.substr(0, 16), Bytes({4, 1, 2, 3, 0xEF, 0xCD, 0xAB, 0, 2, 0, 0, 0, 2, 0, 0, 0}));

  const GridHeaderDisk header = format::DecodeBlockHeader(block.data());
  EXPECT_EQ(header.level, 4);
  EXPECT_EQ(header.fill[2], 3);
  EXPECT_EQ(header.gridNumber, 0x00ABCDEFu);
  EXPECT_EQ(header.tableCount, 2u);
  const GridTableDisk desc = format::DecodeTableDescriptor(block.data(), 0);
  EXPECT_EQ(desc.tableId, 5u);
  EXPECT_EQ(desc.recordCount, 3u);
  EXPECT_EQ(desc.recordLength, 8u);
  EXPECT_EQ(format::TableIdAt(block.data(), 1), 0u);

  // Descriptor 1 starts at 16 + 12 = 28. The overwrite must follow the check above, which expects
  // its old ID 0.
  format::EncodeTableDescriptor(block.data(), 1, {22, 1, 56});
  EXPECT_EQ(block.substr(28, 12), Bytes({22, 0, 0, 0, 1, 0, 0, 0, 56, 0, 0, 0}));
  EXPECT_EQ(format::RecordAreaBytes(0), 0u);
  // 5 % 4 is 1, so 3 bytes are added; for 8 the outer % 4 turns 4 into 0.
  EXPECT_EQ(format::RecordAreaBytes(5), 8u);
  EXPECT_EQ(format::RecordAreaBytes(8), 8u);
}

TEST(GridFormat, LevelFileNamesInEitherCaseAndOnlyWhenTheyFit) {
  // The digit A makes the letter case visible.
  EXPECT_EQ(format::LevelFileName(0x4000000Au, format::kCgdExtension), "4000000A.cgd");
  EXPECT_EQ(format::LevelFileName(0x4000000Au, format::kCixExtension, format::HexCase::kLower), "4000000a.cix");

  char path[24];
  EXPECT_TRUE(format::LevelFilePath(path, sizeof path, "/d", "/", 0x10000000u, format::kRgnExtension));
  EXPECT_STREQ(path, "/d/10000000.rgn");
  EXPECT_TRUE(format::LevelFilePath(path, sizeof path, "/d/", "", 0x20000000u, "qd"));
  EXPECT_STREQ(path, "/d/20000000.qd");
  const std::string longer(sizeof path, 'd');
  // The name needs 24 + 1 + 8 + 4 = 37 characters, and the earlier path must not remain in the
  // buffer.
  EXPECT_FALSE(format::LevelFilePath(path, sizeof path, longer.c_str(), "/", 0, "agd"));
  EXPECT_STREQ(path, "");
}

}  // namespace
