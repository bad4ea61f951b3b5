// Raw deflate streams written symbol by symbol, for the tests and fuzz seeds
// of the decoders: in particular the streams on which libdeflate and zlib
// disagree (compress/internal/stream_check.h), which no compressor writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mapgrid::test {

// A deflate bit stream: fields least significant bit first, Huffman
// codewords most significant bit first.
class DeflateBits {
 public:
  void Put(uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) bits_.push_back((value >> i) & 1);
  }
  void Codeword(uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) bits_.push_back((code >> i) & 1);
  }
  std::string Bytes() const {
    std::string out((bits_.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits_.size(); ++i) out[i / 8] = static_cast<char>(out[i / 8] | bits_[i] << (i % 8));
    return out;
  }

 private:
  std::vector<uint8_t> bits_;
};

// The canonical code of a list of codeword lengths (0: no codeword).
class CanonicalCode {
 public:
  explicit CanonicalCode(const std::vector<uint8_t>& lengths) : codes_(lengths.size()) {
    unsigned count[16] = {}, next[16] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    for (unsigned l = 1, code = 0; l < 16; ++l) next[l] = code = (code + count[l - 1]) << 1;
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s]) codes_[s] = {next[lengths[s]]++, lengths[s]};
  }
  // Writes the codeword of `symbol` (nothing for a symbol without one).
  void Put(DeflateBits& bits, unsigned symbol) const { bits.Codeword(codes_[symbol].first, codes_[symbol].second); }

 private:
  std::vector<std::pair<uint32_t, unsigned>> codes_;
};

// The literal/length and distance codeword lengths of the fixed codes (all
// 288 and 32 symbols, those no valid stream uses included).
inline std::vector<uint8_t> FixedLitLenLengths() {
  std::vector<uint8_t> l(288, 8);
  for (unsigned s = 144; s < 256; ++s) l[s] = 9;
  for (unsigned s = 256; s < 280; ++s) l[s] = 7;
  return l;
}
inline std::vector<uint8_t> FixedDistLengths() { return std::vector<uint8_t>(32, 5); }

// A dynamic block's header (BFINAL, BTYPE 2, the counts, the code-length
// code and the lengths) declaring exactly the codes given: litLen.size()
// literal/length codes and dist.size() distance codes, whatever their number.
// The code-length code gives the lengths 0 to 15 four bits each.
inline void PutDynamicHeader(DeflateBits& bits, bool final, const std::vector<uint8_t>& litLen,
                             const std::vector<uint8_t>& dist) {
  bits.Put(final, 1);
  bits.Put(2, 2);
  bits.Put(static_cast<uint32_t>(litLen.size() - 257), 5);
  bits.Put(static_cast<uint32_t>(dist.size() - 1), 5);
  bits.Put(19 - 4, 4);
  static const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::vector<uint8_t> precode(19, 4);
  precode[16] = precode[17] = precode[18] = 0;
  for (unsigned s : kOrder) bits.Put(precode[s], 3);
  const CanonicalCode lengthCode(precode);
  for (uint8_t l : litLen) lengthCode.Put(bits, l);
  for (uint8_t l : dist) lengthCode.Put(bits, l);
}

// Codeword lengths: `count` codes, those of `lengths` set, the rest 0.
inline std::vector<uint8_t> Lengths(size_t count, const std::vector<std::pair<unsigned, uint8_t>>& lengths) {
  std::vector<uint8_t> out(count, 0);
  for (const auto& [symbol, length] : lengths) out[symbol] = length;
  return out;
}

// A frame (method 8, reserved bytes 0) around a raw stream.
inline std::string DeflatedFrame(const std::string& stream) { return std::string("\x08\0\0\0\0\0", 6) + stream; }

// A stream and the output room to decode it in.
struct DeflateCase {
  const char* name;
  std::string stream;
  uint32_t outLen;
};

// The streams on which libdeflate (on its own) and zlib disagree, each
// beside one that differs only where the two agree.
inline std::vector<DeflateCase> DisagreementStreams() {
  std::vector<DeflateCase> cases;
  // Literal 'a' (codeword length 1), end of block and length 3 (length 2).
  const auto litLen = [](size_t count) { return Lengths(count, {{'a', 1}, {256, 2}, {257, 2}}); };
  const auto oneDist = [](size_t count) { return Lengths(count, {{0, 1}}); };
  auto dynamic = [&](const char* name, size_t nLitLen, size_t nDist, bool match, unsigned distCodeword) {
    DeflateBits bits;
    const std::vector<uint8_t> l = litLen(nLitLen), d = oneDist(nDist);
    PutDynamicHeader(bits, true, l, d);
    const CanonicalCode code(l);
    code.Put(bits, 'a');
    if (match) {
      code.Put(bits, 257);
      bits.Codeword(distCodeword, 1);
    }
    code.Put(bits, 256);
    cases.push_back({name, bits.Bytes(), 100});
  };
  dynamic("286 literal/length codes", 286, 1, false, 0);
  dynamic("287 literal/length codes", 287, 1, false, 0);
  dynamic("288 literal/length codes", 288, 1, false, 0);
  dynamic("30 distance codes", 286, 30, false, 0);
  dynamic("31 distance codes", 286, 31, false, 0);
  dynamic("32 distance codes", 286, 32, false, 0);
  dynamic("one distance codeword, used", 286, 30, true, 0);
  dynamic("one distance codeword, the unused one used", 286, 30, true, 1);
  for (unsigned codeword : {0u, 1u}) {
    DeflateBits bits;
    PutDynamicHeader(bits, true, Lengths(257, {{256, 1}}), oneDist(1));
    bits.Codeword(codeword, 1);
    cases.push_back({codeword ? "end of block alone, the unused codeword used" : "end of block alone", bits.Bytes(), 16});
  }
  // Fixed codes after 51,800 bytes ('a' and a match of 258 at distance 1,
  // 200 times): the symbols no stream may use, and one it may.
  const CanonicalCode fixedLitLen(FixedLitLenLengths()), fixedDist(FixedDistLengths());
  auto fixed = [&](const char* name, unsigned litLenSymbol, unsigned distSymbol) {
    DeflateBits bits;
    bits.Put(1, 1);
    bits.Put(1, 2);
    for (int i = 0; i < 200; ++i) {
      fixedLitLen.Put(bits, 'a');
      fixedLitLen.Put(bits, 285);
      fixedDist.Put(bits, 0);
    }
    fixedLitLen.Put(bits, litLenSymbol);
    if (litLenSymbol > 256) {
      // 286 and 287 are read as lengths with 5 extra bits by a decoder that
      // takes them.
      bits.Put(0, litLenSymbol >= 286 ? 5 : litLenSymbol >= 265 && litLenSymbol < 285 ? (litLenSymbol - 261) / 4 : 0);
      fixedDist.Put(bits, distSymbol);
      bits.Put(0, distSymbol < 4 ? 0 : (distSymbol - 2) / 2);
    }
    fixedLitLen.Put(bits, 256);
    cases.push_back({name, bits.Bytes(), 60000});
  };
  fixed("fixed codes, length 3 at distance 1", 257, 0);
  fixed("fixed codes, literal/length symbol 286", 286, 0);
  fixed("fixed codes, literal/length symbol 287", 287, 0);
  fixed("fixed codes, distance symbol 29", 257, 29);
  fixed("fixed codes, distance symbol 30", 257, 30);
  fixed("fixed codes, distance symbol 31", 257, 31);
  return cases;
}

}  // namespace mapgrid::test
