// Frames against a second, separately written deflate implementation
// (libdeflate, a test-only dependency): raw streams it makes at every level
// decode with Comp_UnCompress, separately and in place, and the frames and
// archives this library writes decode with it.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <string>

#include "compress/compress.h"
#include "compress/testing/frames.h"
#include "compress/testing/sample_data.h"
#include "testsupport/test_files.h"

namespace {

using mapgrid::test::CompressToFrame;
using mapgrid::test::DecodeInPlace;
using mapgrid::test::DecodeSeparately;
using mapgrid::test::ReadFile;
using mapgrid::test::SampleData;
using mapgrid::test::SampleKind;
using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;

// Lets unique_ptr own a handle that only libdeflate's own free function may release. A null
// pointer never reaches the deleter.
struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// A deflated frame whose payload is the peer's raw stream of `data`.
std::string PeerFrame(const std::string& data, int level) {
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(libdeflate_alloc_compressor(level));
  EXPECT_NE(c, nullptr);
  // Six header bytes, then room for the longest stream the peer can make of this much data. All
  // bytes start as zero, so only the method byte has to be set.
  std::string frame(6 + libdeflate_deflate_compress_bound(c.get(), data.size()), '\0');
  frame[0] = static_cast<char>(COMP_METHOD_DEFLATED);
  // Returns 0 when the stream does not fit, which the bound above rules out.
  size_t n = libdeflate_deflate_compress(c.get(), data.data(), data.size(), frame.data() + 6, frame.size() - 6);
  EXPECT_GT(n, 0u);
  frame.resize(6 + n);
  return frame;
}

// Decodes one raw stream at the start of `stream`; `used` receives how many
// of its bytes the stream took.
std::string PeerInflate(const char* stream, size_t length, size_t outLen, size_t* used = nullptr) {
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
  std::string out(outLen, '\0');
  size_t in = 0, got = 0;
  // The _ex call accepts bytes after the final block and reports how many it took. Passing `got`
  // also makes a result shorter than `out` a success.
  const libdeflate_result r =
      libdeflate_deflate_decompress_ex(d.get(), stream, length, out.data(), out.size(), &in, &got);
  EXPECT_EQ(r, LIBDEFLATE_SUCCESS);
  // A failed decode gives an empty string and leaves `used` at 0, since the EXPECT above does not
  // stop the caller.
  out.resize(r == LIBDEFLATE_SUCCESS ? got : 0);
  if (used) *used = in;
  return out;
}

const SampleKind kKinds[] = {SampleKind::Random, SampleKind::Repetitive, SampleKind::Mixed,
                             SampleKind::Records, SampleKind::Text};

TEST(LibdeflatePeer, ItsStreamsDecodeAtEveryLevel) {
  // 32767 and 32769 lie on either side of the 32 KiB window, and level 0 gives stored blocks.
  for (SampleKind kind : kKinds)
    for (size_t size : {size_t(1), size_t(32767), size_t(32769), size_t(200000)})
      for (int level : {0, 1, 6, 9, 12}) {
        const std::string data = SampleData(kind, size);
        const std::string frame = PeerFrame(data, level);
        SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " size " << size << " level " << level);
        const auto separate = DecodeSeparately(frame, data.size());
        EXPECT_EQ(separate.result, COMP_RESULT_OK);
        EXPECT_TRUE(separate.out == data);
        // A frame can be longer than its data: one byte at level 0 makes a 6-byte stored block, so
        // a 12-byte frame. Hence the larger size here, and a comparison of just the first
        // data.size() bytes.
        const auto inPlace = DecodeInPlace(frame, std::max(data.size(), frame.size()));
        EXPECT_EQ(inPlace.result, COMP_RESULT_OK);
        EXPECT_TRUE(inPlace.out.compare(0, data.size(), data) == 0);
      }
}

TEST(LibdeflatePeer, DecodesFramesOfCompCompress) {
  for (SampleKind kind : kKinds)
    for (size_t size : {size_t(0), size_t(1), size_t(65536), size_t(300000)}) {
      const std::string data = SampleData(kind, size);
      const std::string frame = CompressToFrame(data);
      // Stops here on a short frame, because frame.size() - 6 below would wrap around.
      ASSERT_GT(frame.size(), 6u);
      EXPECT_EQ(frame[0], static_cast<char>(COMP_METHOD_DEFLATED));
      // The spare byte of room lets a stream that decodes too long show up as a mismatch.
      EXPECT_TRUE(PeerInflate(frame.data() + 6, frame.size() - 6, data.size() + 1) == data)
          << "kind " << int(kind) << " size " << size;
    }
}

TEST(LibdeflatePeer, DecodesAnArchiveFrameByFrame) {
  TempDir dir;
  // 7340037 bytes: two chunks of 3145728 and a rest of 1048581.
  const std::string big = SampleData(SampleKind::Records, 7 * 1048576 + 5);
  const std::string small = SampleData(SampleKind::Text, 1000);
  WriteFile(dir.File("big.bin"), big);
  WriteFile(dir.File("small.txt"), small);
  char big_name[] = "big.bin", small_name[] = "small.txt";
  char* names[] = {big_name, small_name};
  int total = -1;
  const std::string output = dir.File("out.cgz");
  ASSERT_EQ(Comp_ZipFiles(dir.path().c_str(), names, 2, output.c_str(), &total), 0);
  const std::string archive = ReadFile(output);
  ASSERT_EQ(static_cast<size_t>(total), archive.size());

  std::string decoded;
  int frames = 0;
  // Frames follow each other without a stored length, so the next one is found from the bytes the
  // inflater took.
  for (size_t at = 0; at < archive.size(); ++frames) {
    ASSERT_GE(archive.size() - at, 6u);
    // The explicit length 6 keeps the zero bytes, at the first of which a plain literal would end.
    EXPECT_EQ(archive.compare(at, 6, std::string("\x08\0\0\0\0\0", 6)), 0) << "frame " << frames;
    size_t used = 0;
    decoded += PeerInflate(archive.data() + at + 6, archive.size() - at - 6, 3145728, &used);
    // Ends the test after a failed decode, instead of stepping on by the header alone.
    ASSERT_GT(used, 0u);
    at += 6 + used;
  }
  EXPECT_EQ(frames, 4);  // three chunks of the big file, one of the small one
  EXPECT_TRUE(decoded == big + small);
}

}  // namespace
