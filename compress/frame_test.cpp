// Comp_Compress and Comp_UnCompress on separate buffers: round trips, the
// frame header, the result codes and the fatal target size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "compress/compress.h"
#include "compress/testing/frames.h"
#include "compress/testing/sample_data.h"

namespace {

using mapgrid::test::Bytes;
using mapgrid::test::CompressToFrame;
using mapgrid::test::DecodeInPlace;
using mapgrid::test::DecodeSeparately;
using mapgrid::test::SampleData;
using mapgrid::test::SampleKind;

// Length of a plain raw deflate stream of `data` at level 6, memory level 8,
// default strategy.
size_t PlainDeflateLength(const std::string& data) {
  z_stream stream{};
  // Window bits of -15 give a raw stream with a 32 KiB window, so the length holds no zlib header
  // or trailer.
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Asked after deflateInit2, because the bound depends on the stream's settings. With this much
  // room a single Z_FINISH call completes the stream, as the check below expects.
  std::string out(deflateBound(&stream, data.size()), '\0');
  // zlib declares its input pointer non-const by default but does not write through it.
  stream.next_in = const_cast<Bytef*>(Bytes(data));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  const size_t length = stream.total_out;
  deflateEnd(&stream);
  return length;
}

TEST(CompressFrame, RoundTripsEveryKindOfData) {
  for (SampleKind kind : {SampleKind::Random, SampleKind::Repetitive, SampleKind::Mixed,
                          SampleKind::Records, SampleKind::Text}) {
    // The largest size goes well past the 32 KiB window, and the smallest is a single byte.
    for (size_t size : {size_t{1}, size_t{1000}, size_t{200000}}) {
      SCOPED_TRACE(std::string(SampleName(kind)) + " " + std::to_string(size));
      const std::string data = SampleData(kind, size);
      const std::string frame = CompressToFrame(data);
      // Six header bytes and at least one of payload; the assertion also guards the two index
      // reads below.
      ASSERT_GE(frame.size(), 7u);
      // The method word 8 is little-endian, so its low byte comes first.
      EXPECT_EQ(frame[0], 8);
      EXPECT_EQ(frame[1], 0);
      // Level 6 with the default settings gives the plain stream's length.
      EXPECT_EQ(frame.size(), 6 + PlainDeflateLength(data));

      const auto decoded = DecodeSeparately(frame, size);
      EXPECT_EQ(decoded.result, 0);
      EXPECT_TRUE(decoded.out == data);
    }
  }
}

TEST(CompressFrame, ReservedBytesAreLeftAloneAndIgnored) {
  const std::string data = SampleData(SampleKind::Text, 5000);
  std::string target(6000, '\0');
  // Marks offsets 2 to 5 with 0xA2 to 0xA5, a different value for each, so that a moved byte would
  // show as well as an overwritten one.
  for (int i = 2; i < 6; ++i) target[i] = static_cast<char>(0xA0 + i);
  const int length = Comp_Compress(target.data(), 6000, Bytes(data), 5000);
  ASSERT_GT(length, 6);
  EXPECT_EQ(target.substr(2, 4), "\xA2\xA3\xA4\xA5");

  std::string frame = target.substr(0, length);
  for (const char* reserved : {"\0\0\0\0", "\xFF\xFF\xFF\xFF", "ZZZZ"}) {
    // The explicit count of 4 is needed for the pattern of zero bytes, which would otherwise count
    // as an empty string.
    frame.replace(2, 4, reserved, 4);
    const auto decoded = DecodeSeparately(frame, 5000);
    EXPECT_EQ(decoded.result, 0);
    EXPECT_TRUE(decoded.out == data);
  }
}

TEST(CompressFrame, EmptyInputGivesAnEmptyFinalBlock) {
  std::string target(64, '\0');
  // Six header bytes plus two of stream. The empty final block takes 10 bits (one final bit, two
  // type bits and a seven-bit end code) and is filled up to 16.
  EXPECT_EQ(Comp_Compress(target.data(), 64, nullptr, 0), 8);
  EXPECT_EQ(target.substr(6, 2), std::string("\x03\x00", 2));
  // A null target is fine with an outLen of 0, since the frame decodes to nothing.
  EXPECT_EQ(Comp_UnCompress(nullptr, 0, Bytes(target), 8, false), 0);
}

// A target one byte short fails without writing past it, and does not spoil
// the next call.
TEST(CompressFrame, TooSmallTargetGivesMinusOneThenNextCallWorks) {
  const std::string data = SampleData(SampleKind::Records, 70000);
  const std::string frame = CompressToFrame(data);
  const uint32_t length = static_cast<uint32_t>(frame.size());

  // Sixteen guard bytes lie beyond the frame's exact length.
  std::vector<char> target(length + 16, '\x5A');
  // 7 is the smallest outLen that does not end the process, and it leaves one byte for the stream.
  EXPECT_EQ(Comp_Compress(target.data(), 7, Bytes(data), 70000), -1);
  EXPECT_EQ(Comp_Compress(target.data(), length - 1, Bytes(data), 70000), -1);
  // The 17 bytes are the one withheld from outLen and the 16 guard bytes.
  EXPECT_EQ(std::string(target.begin() + length - 1, target.end()), std::string(17, '\x5A'));

  // The exact length is enough, and the shared deflate state starts afresh after two failures.
  ASSERT_EQ(Comp_Compress(target.data(), length, Bytes(data), 70000), static_cast<int>(length));
  const auto decoded = DecodeSeparately(std::string(target.data(), length), 70000);
  EXPECT_EQ(decoded.result, 0);
  EXPECT_TRUE(decoded.out == data);
}

TEST(CompressFrameDeathTest, TargetOfSixBytesOrFewerEndsWithStatusFive) {
  const unsigned char in[] = {'x'};
  char target[8];
  // 6 is the boundary: it would hold the header but no payload byte.
  for (uint32_t outLen : {0u, 1u, 6u}) {
    SCOPED_TRACE(outLen);
    // Runs in a child process, so the exit does not end the test program. The empty matcher
    // requires that nothing is written to stderr.
    EXPECT_EXIT(Comp_Compress(target, outLen, in, 1), ::testing::ExitedWithCode(5),
                ::testing::IsEmpty());
  }
}

// Frames whose method or payload is wrong, and targets that are too small,
// in both decoding modes.
TEST(UnCompressFrame, ResultCodes) {
  const std::string data = SampleData(SampleKind::Mixed, 100000);
  const std::string good = CompressToFrame(data);
  // The length is given because the header contains zero bytes, at which a plain C string would
  // stop.
  const std::string header("\x08\0\0\0\0\0", 6);
  struct Case {
    const char* what;
    std::string frame;
    size_t outLen;
    int result;
  };
  // The hand-made payloads each break one deflate rule. The byte 7 sets the final bit and block
  // type 3, which is reserved. The stored block gives length 4 with a check of 0, where the
  // complement 0xFFFB is required. The last one asks for a copy from before the first output byte.
  // Bytes after the final block are ignored, so that frame is still good.
  const std::vector<Case> cases = {
      {"whole frame", good, data.size(), 0},
      {"larger target", good, data.size() + 1000, 0},
      {"method 1", std::string("\x01\0", 2) + good.substr(2), data.size(), 2},
      {"method word read big-endian", std::string("\0\x08", 2) + good.substr(2), data.size(), 2},
      {"target one byte short", good, data.size() - 1, 2},
      {"cut in half", good.substr(0, good.size() / 2), data.size(), 2},
      {"last byte missing", good.substr(0, good.size() - 1), data.size(), 2},
      {"header only", header, data.size(), 2},
      {"shorter than the header", header.substr(0, 3), data.size(), 2},
      {"reserved block type", header + "\x07", 100, 2},
      {"stored block length check fails", header + std::string("\x01\x04\x00\x00\x00", 5) + "abcd",
       100, 2},
      {"distance before the start", header + std::string("\x03\x02\x00", 3), 100, 2},
      {"trailing bytes after the final block", good + "trailing", data.size(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto separate = DecodeSeparately(c.frame, c.outLen);
    EXPECT_EQ(separate.result, c.result);
    // Content is compared only on success, where outLen is at least data.size(), so the substr
    // calls stay in range.
    if (c.result == 0) {
      EXPECT_TRUE(separate.out.substr(0, data.size()) == data);
      // A larger target must keep its 0x55 filler after the decoded data; with an exact target
      // both strings are empty.
      EXPECT_EQ(separate.out.substr(data.size()), std::string(c.outLen - data.size(), '\x55'));
    }
    // In place the frame lies inside the output buffer, so a target smaller than the frame cannot
    // be tried that way.
    if (c.outLen >= c.frame.size()) {
      const auto inPlace = DecodeInPlace(c.frame, c.outLen);
      EXPECT_EQ(inPlace.result, c.result);
      if (c.result == 0) {
        // The bytes past the data are not checked here, because in place they may hold the frame
        // instead of filler.
        EXPECT_TRUE(inPlace.out.substr(0, data.size()) == data);
      }
    }
  }
}

TEST(UnCompressFrame, StoredFrameIsCopied) {
  const std::string payload = SampleData(SampleKind::Text, 3000);
  // Method 0 with nonzero reserved bytes, which the decoder ignores.
  const std::string frame = std::string("\0\0\x12\x34\x56\x78", 6) + payload;

  const auto exact = DecodeSeparately(frame, 3000);
  EXPECT_EQ(exact.result, 0);
  EXPECT_TRUE(exact.out == payload);

  const auto roomy = DecodeSeparately(frame, 3010);
  EXPECT_EQ(roomy.result, 0);
  EXPECT_EQ(roomy.out, payload + std::string(10, '\x55'));

  // The buffer is 3006 bytes, so the payload moves down six bytes over itself. This needs a copy
  // that handles overlap, and only the first 3000 bytes are the result.
  const auto inPlace = DecodeInPlace(frame, frame.size());
  EXPECT_EQ(inPlace.result, 0);
  EXPECT_TRUE(inPlace.out.substr(0, 3000) == payload);

  // A payload longer than the target fills it and no more (the target is an
  // exact heap block).
  const auto cut = DecodeSeparately(frame, 2999);
  // Too long a payload is reported as bad data even though the part that fits has been copied.
  EXPECT_EQ(cut.result, 2);
  EXPECT_TRUE(cut.out == payload.substr(0, 2999));
}

// Decompressions from several threads take turns on the one decoder state.
TEST(UnCompressFrame, ThreadsDecodeConcurrently) {
  std::vector<std::string> data, frames;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    // Each thread gets data of its own, so output mixed between decoders would not match.
    data.push_back(SampleData(seed % 2 ? SampleKind::Records : SampleKind::Mixed, 150000, seed));
    frames.push_back(CompressToFrame(data.back()));
  }
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round) {
        // Alternates both modes, 13 rounds on separate buffers and 12 in place. A call that finds
        // every pooled decoder busy makes another, so overlapping calls do not share an inflate
        // state or piece buffer.
        const auto decoded = round % 2 ? DecodeInPlace(frames[t], data[t].size())
                                       : DecodeSeparately(frames[t], data[t].size());
        if (decoded.result != 0 || decoded.out != data[t]) ++failures[t];
      }
    });
  }
  // All threads must finish before the counters are read, as the counters have no other
  // synchronization.
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(failures, ::testing::Each(0));
}

}  // namespace
