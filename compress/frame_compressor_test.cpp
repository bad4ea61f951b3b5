// FrameCompressor: the frames of Comp_Compress, byte for byte, also with one
// compressor per thread compressing at the same time.
#include "compress/frame_compressor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "compress/compress.h"
#include "compress/testing/frames.h"
#include "compress/testing/sample_data.h"

namespace {

using mapgrid::compress::FrameCompressor;
using mapgrid::test::Bytes;
using mapgrid::test::CompressToFrame;
using mapgrid::test::SampleData;
using mapgrid::test::SampleKind;

// Checks a FrameCompressor against expected frames from CompressToFrame, both on four threads at
// once and after a failed call. This helper turns each outcome into one string, so a single
// comparison covers length and content: the frame itself, "-1" for a negative result, or an empty
// string for 0. The expected frames are all made before the threads start.
std::string Compress(FrameCompressor& compressor, const std::string& data, uint32_t room) {
  std::string frame(room, '\0');
  const int length = compressor.Compress(frame.data(), room, Bytes(data), static_cast<uint32_t>(data.size()));
  return length < 0 ? std::string("-1") : frame.substr(0, static_cast<size_t>(length));
}

TEST(FrameCompressorThreads, EachThreadWritesCompCompressFrames) {
  std::vector<std::string> data, expected;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    data.push_back(SampleData(seed % 2 ? SampleKind::Records : SampleKind::Mixed, 60000 + seed * 1000, seed));
    expected.push_back(CompressToFrame(data.back()));
  }
  // One counter per thread, so the threads share no element and need no lock; the counters are
  // read only after the joins.
  std::vector<int> differing(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // One object serves all 20 rounds of its thread, so the test also covers reuse of the
      // deflate state between different inputs.
      FrameCompressor compressor;
      for (int round = 0; round < 20; ++round) {
        // Staggers the threads: thread 1 takes inputs 1, 2, 3, 0 and so on, and each thread
        // compresses each input five times.
        const size_t i = static_cast<size_t>(t + round) % data.size();
        const uint32_t room = static_cast<uint32_t>(data[i].size() + 1000);
        if (Compress(compressor, data[i], room) != expected[i]) ++differing[t];
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(differing, ::testing::Each(0));
}

TEST(FrameCompressor, TooLittleRoomIsMinusOneAndTheNextCallIsUnaffected) {
  FrameCompressor compressor;
  const std::string data = SampleData(SampleKind::Mixed, 20000, 7), expected = CompressToFrame(data);
  // One byte too few must fail, while the exact length on the same object must succeed.
  EXPECT_EQ(Compress(compressor, data, static_cast<uint32_t>(expected.size() - 1)), "-1");
  EXPECT_EQ(Compress(compressor, data, static_cast<uint32_t>(expected.size())), expected);
}

}  // namespace
