// The CGD store's reading of frames on which libdeflate alone and zlib
// disagree (compress/testing/deflate_streams.h): the store decodes frames
// whole through libdeflate, yet gives zlib's verdict on each: the bytes zlib
// decodes, or zlib's fatal report.
#include <gtest/gtest.h>

#include <string>

#include "compress/compress.h"
#include "compress/testing/deflate_streams.h"
#include "compress/testing/sample_data.h"
#include "grid/grid_id.h"
#include "grid/grid_stores.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/test_files.h"

namespace {

using mapgrid::test::AppendLittle;
using mapgrid::test::LevelFile;
using mapgrid::test::TempDir;
using mapgrid::test::WholeLine;

// A store of the fourth level holding one grid: `frame`, decoding to `size`
// bytes by its index.
void WriteOneFrameStore(const std::string& dir, const std::string& frame, uint32_t size) {
  std::string cix;
  AppendLittle(cix, 0, 4);
  AppendLittle(cix, size, 4);
  AppendLittle(cix, static_cast<uint32_t>(frame.size()), 4);
  AppendLittle(cix, 0, 4);
  mapgrid::test::WriteFile(LevelFile(dir, GRID_LEVEL_4, "cgd"), frame);
  mapgrid::test::WriteFile(LevelFile(dir, GRID_LEVEL_4, "cix"), cix);
}

TEST(CGDInfoDeathTest, FramesOnlyLibdeflateTakesGiveZlibsVerdict) {
  for (const auto& c : mapgrid::test::DisagreementStreams()) {
    SCOPED_TRACE(c.name);
    const std::string frame = mapgrid::test::DeflatedFrame(c.stream);
    std::string expected(c.outLen, '\0');
    uint32_t decoded = 0;
    const int zlib = Comp_UnCompressLength(expected.data(), c.outLen, reinterpret_cast<const unsigned char*>(frame.data()),
                                           static_cast<uint32_t>(frame.size()), false, &decoded);
    TempDir dir;
    WriteOneFrameStore(dir.path(), frame, c.outLen);
    CGDInfo store(dir.path().c_str());
    const CGDIndex* entry = store.GetIndex(4, 0);
    ASSERT_NE(entry, nullptr);
    std::string out(c.outLen, '\x55');
    if (zlib != COMP_RESULT_OK) {
      EXPECT_EXIT(store.Read(4, entry->offset, static_cast<uint32_t>(frame.size()), out.data(), c.outLen),
                  ::testing::ExitedWithCode(255), WholeLine("Message: Error decompressing data: " + std::to_string(zlib)));
      continue;
    }
    ASSERT_TRUE(store.Read(4, entry->offset, static_cast<uint32_t>(frame.size()), out.data(), c.outLen));
    // zlib's bytes, and zeros past them.
    EXPECT_TRUE(out.compare(0, decoded, expected, 0, decoded) == 0);
    EXPECT_EQ(out.find_first_not_of('\0', decoded), std::string::npos);
  }
}

}  // namespace
