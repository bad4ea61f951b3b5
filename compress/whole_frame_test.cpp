// Whole-frame decoding (internal/whole_frame.h): the same result code, the
// same decoded length and bytes as zlib's Comp_UnCompressLength for frames
// of every kind, and in particular for the streams that libdeflate alone
// takes and zlib refuses; frames that zlib's deflate writes take the fast
// path.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compress/compress.h"
#include "compress/internal/whole_frame.h"
#include "compress/testing/deflate_streams.h"
#include "compress/testing/frames.h"
#include "compress/testing/sample_data.h"

namespace {

using mapgrid::test::CompressToFrame;
using mapgrid::test::DeflatedFrame;
using mapgrid::test::SampleData;
using mapgrid::test::SampleKind;

struct Outcome {
  int result;
  uint32_t decoded;
  std::string bytes;  // the decoded bytes (result 0)
};

Outcome Zlib(const std::string& frame, uint32_t outLen) {
  std::string out(outLen, '\0'), in = frame;
  uint32_t decoded = 7;
  const int r = Comp_UnCompressLength(out.data(), outLen, reinterpret_cast<const unsigned char*>(in.data()),
                                      static_cast<uint32_t>(in.size()), false, &decoded);
  return {r, decoded, r == 0 ? out.substr(0, decoded) : ""};
}

Outcome Whole(const std::string& frame, uint32_t outLen) {
  std::string out(outLen, '\0');
  unsigned char* in = Comp_FrameBuffer(static_cast<uint32_t>(frame.size()));
  EXPECT_NE(in, nullptr);
  std::copy(frame.begin(), frame.end(), in);
  uint32_t decoded = 7;
  const int r = Comp_UnCompressWhole(out.data(), outLen, in, static_cast<uint32_t>(frame.size()), &decoded);
  return {r, decoded, r == 0 ? out.substr(0, decoded) : ""};
}

void ExpectSame(const Outcome& whole, const Outcome& zlib) {
  EXPECT_EQ(whole.result, zlib.result);
  EXPECT_EQ(whole.decoded, zlib.decoded);
  EXPECT_TRUE(whole.bytes == zlib.bytes);
}

// libdeflate on its own: 0 for a success that uses no byte past the stream.
int LibdeflateAlone(const std::string& stream, uint32_t outLen) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::string out(outLen, '\0');
  size_t in = 0, got = 0;
  const int r = libdeflate_deflate_decompress_ex(d, stream.data(), stream.size(), out.data(), out.size(), &in, &got);
  libdeflate_free_decompressor(d);
  return r == LIBDEFLATE_SUCCESS && in <= stream.size() ? 0 : 1;
}

TEST(WholeFrame, FramesOfCompCompressTakeTheFastPathAndDecodeBack) {
  const uint32_t fallbacksBefore = Comp_Diagnostics_WholeFallbacks();
  for (SampleKind kind : {SampleKind::Random, SampleKind::Repetitive, SampleKind::Mixed, SampleKind::Records,
                          SampleKind::Text})
    // 0 and 40 bytes give fixed-code blocks, 600 random bytes a stored one,
    // 1 MiB of records several dynamic blocks.
    for (size_t size : {size_t(0), size_t(40), size_t(600), size_t(5000), size_t(70000), size_t(1 << 20)}) {
      SCOPED_TRACE(testing::Message() << mapgrid::test::SampleName(kind) << " " << size);
      const std::string data = SampleData(kind, size);
      const Outcome whole = Whole(CompressToFrame(data), static_cast<uint32_t>(size));
      EXPECT_EQ(whole.result, COMP_RESULT_OK);
      EXPECT_EQ(whole.decoded, size);
      EXPECT_TRUE(whole.bytes == data);
    }
  EXPECT_EQ(Comp_Diagnostics_WholeFallbacks(), fallbacksBefore);
}

TEST(WholeFrame, DamagedAndShortFramesGiveZlibsResults) {
  const std::string data = SampleData(SampleKind::Records, 20000);
  const std::string frame = CompressToFrame(data);
  std::string flipped = frame;
  flipped[frame.size() / 2] = static_cast<char>(flipped[frame.size() / 2] ^ 0x10);
  const struct {
    const char* name;
    std::string frame;
    uint32_t outLen;
  } cases[] = {
      {"whole", frame, 20000},
      {"output one byte short", frame, 19999},
      {"output larger than the data", frame, 30000},
      {"cut short", frame.substr(0, frame.size() / 2), 20000},
      {"one byte flipped", flipped, 20000},
      {"header only", frame.substr(0, 6), 100},
      {"shorter than its header", frame.substr(0, 3), 100},
      {"method 1", std::string("\x01\0\0\0\0\0", 6) + frame.substr(6), 20000},
      {"stored", std::string("\0\0\0\0\0\0", 6) + "stored bytes", 100},
      {"stored, longer than the output", std::string("\0\0\0\0\0\0", 6) + "stored bytes", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSame(Whole(c.frame, c.outLen), Zlib(c.frame, c.outLen));
  }
}

TEST(WholeFrame, StreamsOnlyLibdeflateTakesGiveZlibsResults) {
  int disagreements = 0;
  for (const auto& c : mapgrid::test::DisagreementStreams()) {
    SCOPED_TRACE(c.name);
    const std::string frame = DeflatedFrame(c.stream);
    const Outcome zlib = Zlib(frame, c.outLen);
    if (LibdeflateAlone(c.stream, c.outLen) == 0 && zlib.result != COMP_RESULT_OK) ++disagreements;
    ExpectSame(Whole(frame, c.outLen), zlib);
  }
  // The list holds the disagreements it is made for: the header counts, the
  // unused codewords and the fixed-code symbols.
  EXPECT_GE(disagreements, 9);
}

// A final dynamic block whose lengths are written with the repeat codes
// (16: the previous length 3 to 6 times, 17 and 18: zeros), then the
// literals `text` and the end of block.
struct LengthItem {
  unsigned symbol;  // of the code-length code: a length 0-15, or 16, 17, 18
  uint32_t extra;   // the repeat's extra bits
};

// The code-length code of `precode` (19 lengths, complete).
std::string RepeatStream(unsigned nLitLen, unsigned nDist, const std::vector<LengthItem>& items,
                         const std::vector<uint8_t>& litLen, const std::string& text,
                         const std::vector<uint8_t>& precode) {
  mapgrid::test::DeflateBits bits;
  bits.Put(1, 1);
  bits.Put(2, 2);
  bits.Put(nLitLen - 257, 5);
  bits.Put(nDist - 1, 5);
  bits.Put(19 - 4, 4);
  static const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (unsigned s : kOrder) bits.Put(precode[s], 3);
  const mapgrid::test::CanonicalCode lengthCode(precode);
  for (const LengthItem& item : items) {
    lengthCode.Put(bits, item.symbol);
    bits.Put(item.extra, item.symbol == 16 ? 2 : item.symbol == 17 ? 3 : item.symbol == 18 ? 7 : 0);
  }
  const mapgrid::test::CanonicalCode code(litLen);
  for (char c : text) code.Put(bits, static_cast<unsigned char>(c));
  code.Put(bits, 256);
  return bits.Bytes();
}

TEST(WholeFrame, RepeatedLengthsAreReadAsZlibReadsThem) {
  // Literals 'a' and 'b', end of block and length 3, all of 2 bits, and a
  // distance code of two or four codewords; the lengths up to 'a' (97) and
  // from 'b' to the end of block (98..255) are zeros.
  const std::vector<uint8_t> litLen = mapgrid::test::Lengths(258, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}});
  const std::vector<LengthItem> toEndOfBlock = {{18, 97 - 11}, {2, 0}, {2, 0}, {18, 138 - 11}, {18, 19 - 11}};
  auto with = [&](std::vector<LengthItem> tail) {
    std::vector<LengthItem> items = toEndOfBlock;
    items.insert(items.end(), tail.begin(), tail.end());
    return items;
  };
  const struct {
    const char* name;
    unsigned nDist;
    std::vector<LengthItem> items;
    bool fast;  // zlib takes it and the fast path vouches for it
  } cases[] = {
      // The lengths from the end of block's (256) on:
      // 256, then 257 and the four distance lengths in one repeat.
      {"a repeat across the two codes", 4, with({{2, 0}, {16, 5 - 3}}), true},
      {"each length on its own", 4, with({{2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}}), true},
      {"a repeat across the codes leaving the distance code incomplete", 4, with({{2, 0}, {16, 4 - 3}, {0, 0}}), false},
      {"a repeat past the last length", 4, with({{2, 0}, {16, 6 - 3}}), false},
      {"a repeat of the previous length first", 4, {{16, 0}, {18, 94 - 11}, {2, 0}, {2, 0}, {18, 138 - 11},
                                                    {18, 19 - 11}, {2, 0}, {16, 5 - 3}}, false},
      {"no end-of-block code", 4, {{18, 97 - 11}, {2, 0}, {2, 0}, {18, 138 - 11}, {18, 19 - 11}, {0, 0},
                                   {2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}}, false},
      {"two distance codewords, each length on its own", 2, with({{2, 0}, {2, 0}, {1, 0}, {1, 0}}), true},
  };
  // Code-length codes of all 19 symbols with codewords of 4 and 5 bits (no
  // two in 7 bits), and of the six symbols used with codewords of 2 and 3
  // bits, so that most steps through the lengths take two codewords (and
  // some stop at the end-of-block code's length, at the literal/length
  // code's end or one before the last length with one codeword left).
  std::vector<uint8_t> longCodewords(19, 4);
  for (unsigned s : {16u, 17u, 18u, 0u, 1u, 2u}) longCodewords[s] = 5;
  std::vector<uint8_t> shortCodewords =
      mapgrid::test::Lengths(19, {{2, 2}, {18, 2}, {16, 3}, {0, 3}, {1, 3}, {17, 3}});
  for (std::vector<uint8_t>* precode : {&longCodewords, &shortCodewords})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (precode == &longCodewords ? "" : ", short codewords"));
      const std::string frame = DeflatedFrame(RepeatStream(258, c.nDist, c.items, litLen, "abba", *precode));
      const uint32_t fallbacks = Comp_Diagnostics_WholeFallbacks();
      const Outcome zlib = Zlib(frame, 16);
      ExpectSame(Whole(frame, 16), zlib);
      EXPECT_EQ(zlib.result == COMP_RESULT_OK && zlib.bytes == "abba", c.fast);
      if (c.fast) {
        EXPECT_EQ(Comp_Diagnostics_WholeFallbacks(), fallbacks);
      }
    }
}

// The codeword lengths of a Huffman code for `weights` (0: no codeword);
// empty when fewer than two symbols have a weight or a codeword would be
// longer than maxBits.
std::vector<uint8_t> HuffmanLengths(const std::vector<unsigned>& weights, unsigned maxBits) {
  using Node = std::pair<uint64_t, size_t>;  // weight, node
  std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
  std::vector<size_t> parent, leafSymbol;
  for (size_t s = 0; s < weights.size(); ++s)
    if (weights[s]) {
      queue.push({weights[s], parent.size()});
      parent.push_back(SIZE_MAX);
      leafSymbol.push_back(s);
    }
  if (queue.size() < 2) return {};
  while (queue.size() > 1) {
    const Node a = queue.top();
    queue.pop();
    const Node b = queue.top();
    queue.pop();
    parent[a.second] = parent[b.second] = parent.size();
    queue.push({a.first + b.first, parent.size()});
    parent.push_back(SIZE_MAX);
  }
  std::vector<uint8_t> lengths(weights.size(), 0);
  for (size_t leaf = 0; leaf < leafSymbol.size(); ++leaf) {
    unsigned depth = 0;
    for (size_t n = leaf; parent[n] != SIZE_MAX; n = parent[n]) ++depth;
    if (depth > maxBits) return {};
    lengths[leafSymbol[leaf]] = static_cast<uint8_t>(depth);
  }
  return lengths;
}

// A final dynamic block of random complete codes, its lengths written with
// a random mix of the repeat codes (runs across the two codes included) and
// a code-length code made for them, then a few literals.
struct RandomBlock {
  std::string stream;
  std::string text;
  size_t headerBits;  // about: up to the byte the header ends in
};

RandomBlock RandomDynamicBlock(std::mt19937& rng) {
  const auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  for (;;) {
    const unsigned nLitLen = 257 + below(30), nDist = 2 + below(29);
    std::vector<unsigned> litLenWeights(nLitLen, 0), distWeights(nDist, 0);
    for (unsigned k = below(60); k-- > 0;) litLenWeights[below(nLitLen)] = 1 + below(100);
    litLenWeights[256] = 1 + below(100);
    for (unsigned k = 1 + below(nDist); k-- > 0;) distWeights[below(nDist)] = 1 + below(100);
    const std::vector<uint8_t> litLen = HuffmanLengths(litLenWeights, 15), dist = HuffmanLengths(distWeights, 15);
    if (litLen.empty() || dist.empty()) continue;
    std::vector<uint8_t> all = litLen;
    all.insert(all.end(), dist.begin(), dist.end());
    std::vector<LengthItem> items;
    for (size_t i = 0; i < all.size();) {
      size_t run = 1;
      while (i + run < all.size() && all[i + run] == all[i]) ++run;
      unsigned take = 1;
      if (all[i] == 0 && run >= 11 && below(2)) {
        take = 11 + below(static_cast<unsigned>(std::min<size_t>(run, 138)) - 10);
        items.push_back({18, take - 11});
      } else if (all[i] == 0 && run >= 3 && below(2)) {
        take = 3 + below(static_cast<unsigned>(std::min<size_t>(run, 10)) - 2);
        items.push_back({17, take - 3});
      } else if (all[i] != 0 && i > 0 && all[i - 1] == all[i] && run >= 3 && below(2)) {
        take = 3 + below(static_cast<unsigned>(std::min<size_t>(run, 6)) - 2);
        items.push_back({16, take - 3});
      } else {
        items.push_back({all[i], 0});
      }
      i += take;
    }
    std::vector<unsigned> precodeWeights(19, 0);
    for (const LengthItem& item : items) precodeWeights[item.symbol] += 1 + below(4);
    if (std::count(precodeWeights.begin(), precodeWeights.end(), 0u) == 18) precodeWeights[below(19)] += 1;
    const std::vector<uint8_t> precode = HuffmanLengths(precodeWeights, 7);
    if (precode.empty()) continue;
    std::string text;
    for (unsigned k = below(20); k-- > 0;) {
      const unsigned c = below(256);
      if (litLen[c]) text.push_back(static_cast<char>(c));
    }
    RandomBlock block{RepeatStream(nLitLen, nDist, items, litLen, text, precode), text, 0};
    block.headerBits = RepeatStream(nLitLen, nDist, items, litLen, "", precode).size() * 8 - 8;
    return block;
  }
}

TEST(WholeFrame, RandomDynamicHeadersTakeTheFastPathAndDamagedOnesGiveZlibsResults) {
  std::mt19937 rng(19);
  for (int n = 0; n < 3000; ++n) {
    SCOPED_TRACE(n);
    const RandomBlock block = RandomDynamicBlock(rng);
    const auto outLen = static_cast<uint32_t>(block.text.size());
    const std::string frame = DeflatedFrame(block.stream);
    const uint32_t fallbacks = Comp_Diagnostics_WholeFallbacks();
    const Outcome zlib = Zlib(frame, outLen);
    ExpectSame(Whole(frame, outLen), zlib);
    EXPECT_EQ(zlib.result, COMP_RESULT_OK);
    EXPECT_TRUE(zlib.bytes == block.text);
    EXPECT_EQ(Comp_Diagnostics_WholeFallbacks(), fallbacks);
    // One bit of the header flipped: a count, the code-length code or a
    // length, so that the codes may be over-subscribed, incomplete or cut.
    std::string damaged = block.stream;
    const size_t bit = rng() % block.headerBits;
    damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
    ExpectSame(Whole(DeflatedFrame(damaged), outLen + 8), Zlib(DeflatedFrame(damaged), outLen + 8));
  }
}

TEST(WholeFrame, FrameBufferGrowsAndIsKept) {
  unsigned char* small = Comp_FrameBuffer(10);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(Comp_FrameBuffer(100), small);  // within the first step
  unsigned char* large = Comp_FrameBuffer(1 << 20);
  ASSERT_NE(large, nullptr);
  large[(1 << 20) - 1] = 1;
  EXPECT_EQ(Comp_FrameBuffer(5), large);
}

}  // namespace
