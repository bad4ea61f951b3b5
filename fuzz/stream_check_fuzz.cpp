// The stream check on any bytes, against a plain reading of a final dynamic
// block's header.  Input: a raw deflate stream, whose first three bits are
// made those of a final dynamic block.
//
// DecodersAgreeOn vouches for such a stream exactly when zlib accepts its
// header (at most 286 literal/length and 30 distance codes, a complete
// code-length code, no repeat of the previous length before the first and
// none past the last, an end-of-block code, all within the stream) and both
// codes it declares are complete.  The reading here takes one bit at a time
// and keeps every length, as the header's description reads.
#include <cstring>
#include <vector>

#include "compress/internal/stream_check.h"
#include "fuzz/fuzz_check.h"

namespace {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The next n bits, least significant first; false past the end.
  bool Take(unsigned n, unsigned& value) {
    value = 0;
    for (unsigned i = 0; i < n; ++i, ++at_) {
      if (at_ / 8 >= size_) return false;
      value |= ((data_[at_ / 8] >> (at_ % 8)) & 1u) << i;
    }
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Whether the n codeword lengths (each at most maxBits) fill their code.
bool Complete(const uint8_t* lengths, size_t n, unsigned maxBits) {
  std::vector<int> count(maxBits + 1, 0);
  for (size_t s = 0; s < n; ++s) ++count[lengths[s]];
  long left = 1;
  for (unsigned len = 1; len <= maxBits; ++len) {
    left = 2 * left - count[len];
    if (left < 0) return false;
  }
  return left == 0;
}

// The next symbol of the canonical code of `lengths`, codeword bits first
// to last; -1 past the end or where no codeword matches.
int Decode(BitReader& in, const uint8_t (&lengths)[19]) {
  unsigned code = 0, first = 0;
  for (unsigned len = 1; len <= 7; ++len) {
    unsigned bit;
    if (!in.Take(1, bit)) return -1;
    code = code << 1 | bit;
    // The codewords of this length are first, first + 1, ... in symbol order.
    unsigned k = 0;
    for (unsigned s = 0; s < 19; ++s)
      if (lengths[s] == len && code == first + k++) return static_cast<int>(s);
    first = (first + k) << 1;
  }
  return -1;
}

bool HeaderAccepted(const uint8_t* data, size_t size) {
  BitReader in(data, size);
  unsigned head, hlit, hdist, hclen;
  if (!in.Take(3, head) || !in.Take(5, hlit) || !in.Take(5, hdist) || !in.Take(4, hclen)) return false;
  const unsigned nLitLen = hlit + 257, nDist = hdist + 1, total = nLitLen + nDist;
  if (nLitLen > 286 || nDist > 30) return false;
  static const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint8_t precode[19] = {};
  for (unsigned i = 0; i < hclen + 4; ++i) {
    unsigned length;
    if (!in.Take(3, length)) return false;
    precode[kOrder[i]] = static_cast<uint8_t>(length);
  }
  if (!Complete(precode, 19, 7)) return false;
  std::vector<uint8_t> lengths;
  while (lengths.size() < total) {
    const int symbol = Decode(in, precode);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths.push_back(static_cast<uint8_t>(symbol));
      continue;
    }
    unsigned extra, value = 0, repeat;
    if (symbol == 16) {
      if (lengths.empty() || !in.Take(2, extra)) return false;
      value = lengths.back();
      repeat = 3 + extra;
    } else if (symbol == 17) {
      if (!in.Take(3, extra)) return false;
      repeat = 3 + extra;
    } else {
      if (!in.Take(7, extra)) return false;
      repeat = 11 + extra;
    }
    if (lengths.size() + repeat > total) return false;
    lengths.insert(lengths.end(), repeat, static_cast<uint8_t>(value));
  }
  if (lengths[256] == 0) return false;
  return Complete(lengths.data(), nLitLen, 15) && Complete(lengths.data() + nLitLen, nDist, 15);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A heap copy of exactly the stream's length, so that the sanitizer sees
  // any read past it.
  std::vector<uint8_t> stream(data, data + size);
  stream[0] = static_cast<uint8_t>((stream[0] & ~7u) | 5u);  // final, dynamic codes
  FUZZ_CHECK(mapgrid::compress::DecodersAgreeOn(stream.data(), static_cast<uint32_t>(size)) ==
             HeaderAccepted(stream.data(), size));
  return 0;
}
