// In-place decoding: the frame lies at the end of the output buffer and is
// decoded towards its front.
#include <gtest/gtest.h>

#include <string>

#include "compress/compress.h"
#include "compress/testing/frames.h"
#include "compress/testing/sample_data.h"

namespace {

using mapgrid::test::CompressToFrame;
using mapgrid::test::DecodeInPlace;
using mapgrid::test::DecodeSeparately;
using mapgrid::test::SampleData;
using mapgrid::test::SampleKind;

// The buffer a grid reader would use: block-sized, or frame-sized when the
// frame is the longer.
size_t BufferFor(const std::string& data, const std::string& frame) {
  return data.size() > frame.size() ? data.size() : frame.size();
}

TEST(UnCompressInPlace, GivesTheSameBytesAsSeparateDecoding) {
  for (SampleKind kind :
       {SampleKind::Random, SampleKind::Repetitive, SampleKind::Mixed, SampleKind::Text}) {
    for (size_t size : {size_t{1}, size_t{4095}, size_t{4097}, size_t{32767}, size_t{32768},
                        size_t{32769}, size_t{65535}, size_t{65537}, size_t{98305},
                        size_t{1048583}}) {
      SCOPED_TRACE(std::string(SampleName(kind)) + " " + std::to_string(size));
      const std::string data = SampleData(kind, size, static_cast<uint32_t>(size));
      const std::string frame = CompressToFrame(data);
      const size_t bufferLen = BufferFor(data, frame);

      const auto separate = DecodeSeparately(frame, bufferLen);
      const auto inPlace = DecodeInPlace(frame, bufferLen);
      ASSERT_EQ(separate.result, 0);
      ASSERT_EQ(inPlace.result, 0);
      EXPECT_TRUE(inPlace.out.substr(0, size) == separate.out.substr(0, size));
      EXPECT_TRUE(inPlace.out.substr(0, size) == data);
    }
  }
}

// What decides an aside copy is whether the output would run into input not
// yet read.  Data that compress well early and badly late fall behind in
// the input; data the other way round, or frames far enough back, never do.
TEST(UnCompressInPlace, CopiesTheUnreadInputAsideOnlyWhenOvertaken) {
  const std::string noise = SampleData(SampleKind::Random, 200000, 3);
  const std::string calm = SampleData(SampleKind::Repetitive, 600000);
  const std::string text = SampleData(SampleKind::Text, 400000);
  struct Case {
    const char* what;
    std::string data;
    size_t extraRoom;  // beyond the block-sized buffer
    uint32_t copies;
  };
  const Case cases[] = {
      {"repetitive, then incompressible", calm + noise, 0, 1},
      {"long repetitive run, then incompressible", calm + calm + calm + noise, 0, 1},
      {"incompressible, then repetitive", noise + calm, 0, 0},
      {"incompressible in a frame-sized buffer", noise, 0, 0},
      {"frame entirely behind the decoded block", text, 400000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string frame = CompressToFrame(c.data);
    const size_t bufferLen = BufferFor(c.data, frame) + c.extraRoom;

    const uint32_t before = Comp_Diagnostics_AsideCopies();
    const auto inPlace = DecodeInPlace(frame, bufferLen);
    EXPECT_EQ(Comp_Diagnostics_AsideCopies() - before, c.copies);
    EXPECT_EQ(inPlace.result, 0);
    EXPECT_TRUE(inPlace.out.substr(0, c.data.size()) == c.data);

    // Separate decoding never copies its input.
    const auto separate = DecodeSeparately(frame, bufferLen);
    EXPECT_EQ(Comp_Diagnostics_AsideCopies() - before, c.copies);
    EXPECT_EQ(separate.result, 0);
  }
}

// Failing in the middle of an in-place decoding, after the aside copy, gives
// 2 and releases the copy (the leak checker of the sanitizer build sees it).
TEST(UnCompressInPlace, FailsCleanlyAfterTheAsideCopy) {
  const std::string data = SampleData(SampleKind::Repetitive, 600000) +
                           SampleData(SampleKind::Random, 200000, 3);
  const std::string frame = CompressToFrame(data);

  const uint32_t before = Comp_Diagnostics_AsideCopies();
  EXPECT_EQ(DecodeInPlace(frame.substr(0, frame.size() - 10), data.size()).result, 2);
  EXPECT_EQ(DecodeInPlace(frame, data.size() - 1).result, 2);
  EXPECT_EQ(Comp_Diagnostics_AsideCopies() - before, 2u);
}

}  // namespace

namespace {

// Comp_UnCompressLength reports what the frame decoded to, in place and
// separately, for deflated and stored frames; 0 on a failure.
TEST(UnCompressLength, ReportsTheDecodedLength) {
  for (size_t size : {size_t{0}, size_t{10}, size_t{70000}}) {
    const std::string data = SampleData(SampleKind::Mixed, size, 3);
    const std::string frame = CompressToFrame(data);
    for (bool inPlace : {false, true}) {
      std::string buffer(data.size() + frame.size() + 100, '\0');
      const unsigned char* in = reinterpret_cast<const unsigned char*>(frame.data());
      if (inPlace) {
        buffer.replace(buffer.size() - frame.size(), frame.size(), frame);
        in = reinterpret_cast<const unsigned char*>(buffer.data() + buffer.size() - frame.size());
      }
      uint32_t decoded = 12345;
      EXPECT_EQ(Comp_UnCompressLength(buffer.data(), static_cast<uint32_t>(buffer.size()), in,
                                      static_cast<uint32_t>(frame.size()), inPlace, &decoded),
                0);
      EXPECT_EQ(decoded, size) << size << (inPlace ? " in place" : " separate");
    }
  }
  const unsigned char stored[] = {0, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
  char out[8];
  uint32_t decoded = 0;
  EXPECT_EQ(Comp_UnCompressLength(out, sizeof out, stored, sizeof stored, false, &decoded), 0);
  EXPECT_EQ(decoded, 3u);
  const unsigned char bad[] = {5, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(Comp_UnCompressLength(out, sizeof out, bad, sizeof bad, false, &decoded), 2);
  EXPECT_EQ(decoded, 0u);
}

}  // namespace
