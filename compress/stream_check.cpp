// DecodersAgreeOn (see internal/stream_check.h): a reader of deflate block
// headers that rebuilds each block's codes as zlib would and, where it must
// find the end of a block or look at fixed-code symbols, decodes them without
// writing any output.
#include "compress/internal/stream_check.h"

#include <cstring>

#include "baseutil/little_endian.h"

namespace mapgrid::compress {
namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitLenCodes = 288;     // in the fixed code
constexpr unsigned kDistCodes = 32;        // in the fixed code
constexpr unsigned kHeaderLitLenMax = 286;  // what zlib accepts in a dynamic header
constexpr unsigned kHeaderDistMax = 30;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kLastLengthSymbol = 285;
constexpr unsigned kLastDistSymbol = 29;

// The stream's bits, least significant bit of each byte first.
class Bits {
 public:
  Bits(const unsigned char* at, uint32_t length) : at_(at), end_(at + length) {}

  // The next bits (at least 32 of them, or all that are left, zeros beyond).
  uint32_t Peek() {
    if (held_ < 32) Fill();
    return static_cast<uint32_t>(buffer_);
  }
  // Drop(n) just after Peek(), which has loaded all the bits it can: with
  // fewer than n held, the stream has fewer left.
  bool DropPeeked(unsigned n) {
    if (held_ < n) return false;
    buffer_ >>= n;
    held_ -= n;
    return true;
  }
  // At least 56 bits held, without a branch on how many were, while 8 bytes
  // of the stream are left to load at once; false (and nothing done) when
  // fewer are.  The 56 bits serve four steps of up to 14 bits unchecked.
  bool FillAtLeast56() {
    if (end_ - at_ < 8) return false;
    buffer_ |= mapgrid::detail::Load64(at_) << held_;
    at_ += (63 - held_) / 8;
    held_ |= 56;  // held_ + 8 * ((63 - held_) / 8) for any held_ below 64
    return true;
  }
  // The next 32 bits, and then n of them dropped: for the steps that
  // FillAtLeast56 vouches for.
  unsigned Held() const { return held_; }
  uint32_t Window() const { return static_cast<uint32_t>(buffer_); }
  void Consume(unsigned n) {
    buffer_ >>= n;
    held_ -= n;
  }
  // false when fewer than n bits are left.
  bool Drop(unsigned n) {
    if (held_ < n) Fill();
    if (held_ < n) return false;
    buffer_ >>= n;
    held_ -= n;
    return true;
  }
  // The next n bits (n <= 31) as a number; false when fewer are left.
  bool Take(unsigned n, uint32_t& value) {
    value = Peek() & ((1u << n) - 1);
    return Drop(n);
  }
  // Skips to the next byte boundary, then `bytes` whole bytes.
  bool SkipBytes(uint32_t bytes) {
    Drop(held_ % 8);
    const uint32_t inBuffer = held_ / 8;
    if (bytes <= inBuffer) return Drop(bytes * 8);
    bytes -= inBuffer;
    buffer_ = 0;
    held_ = 0;
    if (bytes > static_cast<uint32_t>(end_ - at_)) return false;
    at_ += bytes;
    return true;
  }

 private:
  void Fill() {
    if (end_ - at_ >= 8) {
      // Eight bytes at once: the bits beyond `held_` that this puts in the
      // buffer are the stream's own, so the next fill puts the same there.
      buffer_ |= mapgrid::detail::Load64(at_) << held_;
      const unsigned bytes = (63 - held_) / 8;
      at_ += bytes;
      held_ += bytes * 8;
      return;
    }
    while (held_ <= 56 && at_ != end_) {
      buffer_ |= uint64_t{*at_++} << held_;
      held_ += 8;
    }
  }

  const unsigned char* at_;
  const unsigned char* end_;
  uint64_t buffer_ = 0;
  unsigned held_ = 0;
};

unsigned Reverse(unsigned code, unsigned bits) {
  unsigned r = 0;
  for (unsigned i = 0; i < bits; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// Whether the `n` codeword lengths make a complete code (every codeword
// assigned: the only codes both decoders read the same); `count` receives
// the number of codewords of each length.
bool Complete(const uint8_t* lengths, unsigned n, uint16_t (&count)[kMaxCodeBits + 1]) {
  std::memset(count, 0, sizeof count);
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  int32_t left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left = (left << 1) - count[len];
    if (left < 0) return false;  // over-subscribed
  }
  return left == 0;  // else incomplete (or empty)
}

// A canonical Huffman code that decodes: a table for codewords of up to
// kTableBits bits, and the codeword counts for the longer ones.
template <unsigned kTableBits, unsigned kSymbols>
class Code {
 public:
  // Builds the code of the `n` codeword lengths; false unless it is complete.
  bool Build(const uint8_t* lengths, unsigned n) {
    if (!Complete(lengths, n, count_)) return false;
    uint16_t offset[kMaxCodeBits + 2] = {};
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = offset[len] + count_[len];
    for (unsigned s = 0; s < n; ++s)
      if (lengths[s]) sorted_[offset[lengths[s]]++] = static_cast<uint16_t>(s);

    std::memset(table_, 0, sizeof table_);
    unsigned code = 0, index = 0;
    for (unsigned len = 1; len <= kTableBits; ++len, code <<= 1)
      for (unsigned i = 0; i < count_[len]; ++i, ++index, ++code)
        for (unsigned k = Reverse(code, len); k < (1u << kTableBits); k += 1u << len)
          table_[k] = Entry{sorted_[index], static_cast<uint8_t>(len)};
    return true;
  }

  // The next symbol; -1 when the stream ends first.
  int Decode(Bits& bits) const {
    const uint32_t next = bits.Peek();
    const Entry e = table_[next & ((1u << kTableBits) - 1)];
    if (e.length != 0) return bits.Drop(e.length) ? e.symbol : -1;
    // A longer codeword: walk the lengths (codewords of one length are
    // consecutive numbers, in symbol order).
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      code |= static_cast<int>((next >> (len - 1)) & 1);
      const int count = count_[len];
      if (code - first < count) return bits.Drop(len) ? sorted_[index + code - first] : -1;
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;  // not reached for a complete code
  }

 private:
  struct Entry {
    uint16_t symbol;
    uint8_t length;  // 0: the codeword is longer than kTableBits
  };
  Entry table_[1u << kTableBits];
  uint16_t count_[kMaxCodeBits + 1];
  uint16_t sorted_[kSymbols];
};

// The codes of a block's symbols.
using SymbolCode = Code<9, kLitLenCodes>;

// Extra bits of length symbols 257..285 and of distance symbols 0..29.
unsigned LengthExtra(unsigned symbol) {
  const unsigned i = symbol - 257;
  return i < 8 || i == 28 ? 0 : (i - 4) / 4;
}
unsigned DistExtra(unsigned symbol) { return symbol < 4 ? 0 : (symbol - 2) / 2; }

// Reads the symbols of one block up to its end-of-block code; false on a
// symbol zlib refuses or when the stream ends first.
bool WalkSymbols(Bits& bits, const SymbolCode& litLen, const SymbolCode& dist) {
  for (;;) {
    const int symbol = litLen.Decode(bits);
    if (symbol < 0) return false;
    if (symbol < static_cast<int>(kEndOfBlock)) continue;
    if (symbol == static_cast<int>(kEndOfBlock)) return true;
    if (symbol > static_cast<int>(kLastLengthSymbol)) return false;
    uint32_t extra;
    if (!bits.Take(LengthExtra(static_cast<unsigned>(symbol)), extra)) return false;
    const int d = dist.Decode(bits);
    if (d < 0 || d > static_cast<int>(kLastDistSymbol)) return false;
    if (!bits.Take(DistExtra(static_cast<unsigned>(d)), extra)) return false;
  }
}

// One step through a dynamic header's lengths: one codeword of the
// code-length code with its extra bits, or two when the first gives a length
// and the second's codeword fits in the same 7 bits.  In one word, laid out
// so that the walk takes each field in an instruction or two:
//   bits 0-5    the bits the step takes
//   bit 7       set when its one codeword repeats the previous length
//               (kRepeatsPrevious)
//   bits 8-15   where the extra bits of its last codeword start
//   bits 16-23  the mask of those extra bits
//   bits 24-31  the lengths it gives before those extra bits
//   bits 32-47  the Kraft weight, in units of 2^-15, of the last length it
//               gives (0 for length 0 and for kRepeatsPrevious)
//   bits 48-63  signed: what the step adds to the Kraft sum beyond its
//               lengths times that weight (a two-codeword step's first
//               length has a weight of its own)
// So a step adds StepRepeat lengths and kraft + StepRepeat * weight to the
// Kraft sum, and leaves `weight` as the weight of the last of them.
using LengthStep = uint64_t;
constexpr uint32_t kPrevious = 16;
constexpr LengthStep kRepeatsPrevious = 0x80;

constexpr uint32_t kWeightUnits = 1u << kMaxCodeBits;  // a complete code's Kraft sum

constexpr uint32_t Weight(unsigned length) { return length == 0 ? 0 : kWeightUnits >> length; }

// The step of one codeword of `codeBits` bits with `extraBits` extra bits
// that gives `base` lengths plus its extra bits, each of length `value`
// (kPrevious: the previous length).
constexpr LengthStep MakeStep(unsigned codeBits, unsigned extraBits, unsigned base, unsigned value) {
  return (codeBits + extraBits) | (value == kPrevious ? kRepeatsPrevious : 0) | codeBits << 8 |
         ((1u << extraBits) - 1) << 16 | uint64_t{base} << 24 |
         uint64_t{value == kPrevious ? 0 : Weight(value)} << 32;
}

constexpr unsigned StepBits(LengthStep step) { return step & 63; }
constexpr unsigned StepCodeBits(LengthStep step) { return (step >> 8) & 0xFF; }
constexpr bool StepRepeatsPrevious(LengthStep step) { return (step & kRepeatsPrevious) != 0; }
constexpr uint64_t StepWeight(LengthStep step) { return (step >> 32) & 0xFFFF; }
constexpr uint64_t StepKraft(LengthStep step) { return static_cast<uint64_t>(static_cast<int64_t>(step) >> 48); }
// The length a one-codeword step gives (it has no kraft of its own): the
// one of its weight, 0 for weight 0.
inline unsigned StepValue(LengthStep step) {
  const auto weight = static_cast<uint32_t>(StepWeight(step));
  return weight == 0 ? 0 : static_cast<unsigned>(__builtin_clz(weight)) - (31 - kMaxCodeBits);
}
// The lengths the step gives, from the stream's bits before it (`next`).
constexpr unsigned StepRepeat(LengthStep step, uint32_t next) {
  return ((step >> 24) & 0xFF) + ((next >> StepCodeBits(step)) & ((step >> 16) & 0xFF));
}

// The step of codeword `first` (a length, no extra bits) followed by the
// codeword of `second`, in one.
constexpr LengthStep PairStep(LengthStep first, LengthStep second) {
  const unsigned bits = StepBits(first);
  const uint64_t firstWeight = StepWeight(first);
  const uint64_t weight = StepRepeatsPrevious(second) ? firstWeight : StepWeight(second);
  return (StepBits(second) + bits) | (StepCodeBits(second) + bits) << 8 | (second & 0xFF0000) |
         (((second >> 24) & 0xFF) + 1) << 24 | weight << 32 | (firstWeight - weight) << 48;
}

// The code-length code's codewords are at most 7 bits.
constexpr unsigned kLengthCodeBits = 7;

// A table of steps, one for each value of the next 7 bits of the stream.
struct LengthSteps {
  LengthStep step[1u << kLengthCodeBits];
};

// The code-length code: the table of its steps, one codeword each until
// MakePairs, and its codewords.
struct LengthCode {
  LengthSteps steps;
  // The codewords in order (by length, then symbol): each one's step and
  // bits reversed (the index of its first table entry).
  unsigned n = 0;
  LengthStep codeword[19];
  uint8_t reversed[19];

  // Makes the table one of steps of up to two codewords: every two codewords
  // whose bits fit in 7 (the first a length, the second any) made one step in
  // the entries they index.
  void MakePairs() {
    for (unsigned a = 0; a < n; ++a) {
      const LengthStep first = codeword[a];
      const unsigned firstBits = StepBits(first);
      if ((first & (kRepeatsPrevious | 0xFF0000)) != 0 || firstBits >= kLengthCodeBits) continue;
      for (unsigned b = 0; b < n; ++b) {
        const unsigned bits = firstBits + StepCodeBits(codeword[b]);
        if (bits > kLengthCodeBits) break;  // the rest are no shorter
        const LengthStep step = PairStep(first, codeword[b]);
        for (unsigned k = reversed[a] | unsigned{reversed[b]} << firstBits; k < (1u << kLengthCodeBits);
             k += 1u << bits)
          steps.step[k] = step;
      }
    }
  }
  // The step of the one codeword that the next 7 bits (`next`) start with.
  LengthStep First(uint32_t next) const {
    for (unsigned c = 0;; ++c)
      if ((next & ((1u << StepCodeBits(codeword[c])) - 1)) == reversed[c]) return codeword[c];
  }
};

// Each 7-bit number with its bits in reverse order: a codeword of l bits,
// shifted up by 7 - l, gives the index of its first table entry.
constexpr struct Reversed7 {
  constexpr Reversed7() {
    for (unsigned v = 0; v < 128; ++v)
      for (unsigned b = 0; b < 7; ++b) value[v] = static_cast<uint8_t>(value[v] | ((v >> b) & 1) << (6 - b));
  }
  constexpr uint8_t operator[](unsigned v) const { return value[v]; }
  uint8_t value[128] = {};
} kReversed7;

// Copies the table of `bits`-bit indexes up to make the table of one more
// bit; each copy's size is a constant, so that it is a few moves in place.
void DoubleTable(LengthStep* table, unsigned bits) {
  switch (bits) {
    case 1: std::memcpy(table + 2, table, 2 * sizeof *table); break;
    case 2: std::memcpy(table + 4, table, 4 * sizeof *table); break;
    case 3: std::memcpy(table + 8, table, 8 * sizeof *table); break;
    case 4: std::memcpy(table + 16, table, 16 * sizeof *table); break;
    case 5: std::memcpy(table + 32, table, 32 * sizeof *table); break;
    default: std::memcpy(table + 64, table, 64 * sizeof *table); break;
  }
}

// Builds the code-length code of the 19 lengths; false unless it is
// complete.  The table is built from its shortest codewords' up: the table of
// one length is the table of the length before, doubled by copying it (an
// entry k of a table of 2^l entries stands for every index equal to k modulo
// 2^l), with the codewords of its own length written in the places the
// shorter ones leave free.  So the 128 entries take a few block copies and one
// store per codeword.
bool BuildLengthCode(const uint8_t (&lengths)[19], LengthCode& code) {
  // The codeword counts, 5 bits each, added up in a register (counting in
  // memory would chain each count's increments through store and load).
  uint64_t packed = 0;
  for (uint8_t length : lengths) packed += uint64_t{1} << (5 * length);
  unsigned count[kLengthCodeBits + 1];
  for (unsigned len = 0; len <= kLengthCodeBits; ++len) count[len] = (packed >> (5 * len)) & 31;
  int left = 1;
  for (unsigned len = 1; len <= kLengthCodeBits; ++len) {
    left = (left << 1) - static_cast<int>(count[len]);
    if (left < 0) return false;  // over-subscribed
  }
  if (left != 0) return false;  // incomplete (or empty)
  // The symbols in codeword order: by length, then by symbol.
  unsigned offset[kLengthCodeBits + 2] = {};
  for (unsigned len = 1; len <= kLengthCodeBits; ++len) offset[len + 1] = offset[len] + count[len];
  uint8_t sorted[19];
  for (unsigned symbol = 0; symbol < 19; ++symbol)
    if (lengths[symbol]) sorted[offset[lengths[symbol]]++] = static_cast<uint8_t>(symbol);
  LengthStep* const table = code.steps.step;
  table[0] = table[1] = 0;  // until a codeword takes them, copied as they are
  unsigned next = 0;        // the next codeword
  code.n = 0;
  for (unsigned len = 1;; ++len) {
    for (unsigned k = 0; k < count[len]; ++k, ++next, ++code.n) {
      const unsigned symbol = sorted[code.n];
      const LengthStep step = symbol == 16   ? MakeStep(len, 2, 3, kPrevious)
                              : symbol == 17 ? MakeStep(len, 3, 3, 0)
                              : symbol == 18 ? MakeStep(len, 7, 11, 0)
                                             : MakeStep(len, 0, 1, symbol);
      const unsigned at = kReversed7[next << (kLengthCodeBits - len)];
      table[at] = step;
      code.codeword[code.n] = step;
      code.reversed[code.n] = static_cast<uint8_t>(at);
    }
    if (len == kLengthCodeBits) return true;
    DoubleTable(table, len);
    next <<= 1;
  }
}

// The start of a dynamic block's header, read as zlib reads it: the code
// counts (refused beyond what zlib accepts) and the code-length code (refused
// unless complete).
bool ReadCodeLengthCode(Bits& bits, unsigned& nLitLen, unsigned& nDist, LengthCode& code) {
  static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint32_t counts;
  if (!bits.Take(14, counts)) return false;
  nLitLen = (counts & 31) + 257;
  nDist = ((counts >> 5) & 31) + 1;
  const unsigned n = (counts >> 10) + 4;
  if (nLitLen > kHeaderLitLenMax || nDist > kHeaderDistMax) return false;
  // The 3-bit lengths, ten at a time (30 bits).
  uint8_t codeLengths[19] = {};
  for (unsigned i = 0; i < n;) {
    const unsigned some = n - i < 10 ? n - i : 10;
    uint32_t word;
    if (!bits.Take(3 * some, word)) return false;
    for (unsigned end = i + some; i < end; ++i, word >>= 3) codeLengths[kOrder[i]] = static_cast<uint8_t>(word & 7);
  }
  return BuildLengthCode(codeLengths, code);
}

// Where the walk over a header's lengths stands: the lengths read, their
// Kraft sum so far and the weight of the last of them.
struct LengthWalk {
  unsigned i = 0;
  uint64_t kraft = 0;
  uint64_t weight;
};

// Adds the lengths of `step`, read from the stream's bits `next`.
inline void Take(LengthWalk& w, Bits& in, LengthStep step, uint32_t next) {
  in.Consume(StepBits(step));
  const unsigned repeat = StepRepeat(step, next);
  if (!StepRepeatsPrevious(step)) w.weight = StepWeight(step);
  w.kraft += StepKraft(step) + repeat * w.weight;
  w.i += repeat;
}

// Walks the lengths with `table`'s steps until at least `lookAt` are read;
// false when the stream ends first.  Kept out of line, so that the walk's
// state is the compiler's to keep in registers.
__attribute__((noinline)) bool WalkTo(Bits& bits, const LengthSteps& table, unsigned lookAt, LengthWalk& walk) {
  Bits in = bits;
  LengthWalk w = walk;
  const auto step = [&](uint32_t next) {
    Take(w, in, table.step[next & 127], next);
    return w.i >= lookAt;
  };
  while (w.i < lookAt) {
    // Four steps to a fill while the stream has 8 bytes left to load (a step
    // takes at most 7 + 7 bits), so that the loop's one chain is the bits:
    // a table load and a shift per step.  Then one at a time, checked.
    if (in.FillAtLeast56()) {
      if (step(in.Window()) || step(in.Window()) || step(in.Window())) break;
      step(in.Window());
    } else {
      const uint32_t next = in.Peek();
      if (in.Held() < StepBits(table.step[next & 127])) return false;  // the stream ends first
      step(next);
    }
  }
  bits = in;
  walk = w;
  return true;
}

// A final dynamic block's header, checked as zlib checks it: the code
// counts, the code-length code, the lengths (no repeat past the last one,
// none of the previous length before the first), an end-of-block code, and
// both codes complete.  A complete code reads alike in both decoders, so the
// symbols that follow need no look.  The lengths are added up as Kraft sums
// as they are read, without being kept, mostly two codewords to a step.
bool CheckFinalDynamicHeader(Bits& bits) {
  unsigned nLitLen, nDist;
  LengthCode code;
  if (!ReadCodeLengthCode(bits, nLitLen, nDist, code)) return false;
  code.MakePairs();
  const unsigned total = nLitLen + nDist;
  // Each code is complete exactly when its Kraft sum is 2^15: a sum that
  // reaches it before the last length also over-subscribes some shorter
  // length.  A repeat of the previous length at the very start takes a
  // weight far beyond any complete code's, so that the sum refuses it.
  LengthWalk w;
  w.weight = uint64_t{1} << 40;
  // One codeword, with the bits checked: false when the stream ends first.
  const auto single = [&]() {
    const uint32_t next = bits.Peek();
    const LengthStep s = code.First(next);
    if (bits.Held() < StepBits(s)) return false;
    Take(w, bits, s, next);
    return true;
  };
  // The walk stops at three points, each checked with steps of one codeword
  // where one of two would run past it:
  //   - at the end-of-block code's length (256), whose weight must not be 0
  //     (a walk that stops just before it takes it on its own, so that the
  //     last length read is the end-of-block code's);
  //   - past the literal/length code's, where the sum so far is that code's
  //     and the distance code's begins (a repeat may run across: its lengths
  //     beyond are the distance code's, as are a two-codeword step's second
  //     codeword's, whose first is then the literal/length code's);
  //   - one before the last length, which a step of one codeword ends (a
  //     second codeword would be the data's).
  if (!WalkTo(bits, code.steps, kEndOfBlock, w)) return false;  // below total, which is at least 258
  if (w.i == kEndOfBlock && !single()) return false;
  if (w.weight == 0) return false;  // zlib: missing end-of-block code
  if (!WalkTo(bits, code.steps, nLitLen, w)) return false;
  const uint64_t across = uint64_t{w.i - nLitLen} * w.weight;
  if (w.kraft - across != kWeightUnits) return false;
  w.kraft = across;
  if (!WalkTo(bits, code.steps, total - 1, w)) return false;
  if (w.i == total - 1 && !single()) return false;
  if (w.i != total) return false;  // zlib: a repeat past the last length
  return w.kraft == kWeightUnits;
}

// A dynamic block's header, read as zlib reads it, with the two codes built
// for WalkSymbols; false where zlib refuses the header or a code is not
// complete.
bool ReadDynamicHeader(Bits& bits, SymbolCode& litLen, SymbolCode& dist) {
  unsigned nLitLen, nDist;
  LengthCode code;
  if (!ReadCodeLengthCode(bits, nLitLen, nDist, code)) return false;
  const unsigned total = nLitLen + nDist;
  uint8_t lengths[kHeaderLitLenMax + kHeaderDistMax];
  unsigned last = 0;
  Bits in = bits;
  for (unsigned i = 0; i < total;) {
    const uint32_t next = in.Peek();
    const LengthStep step = code.steps.step[next & 127];
    if (!in.DropPeeked(StepBits(step))) return false;
    const unsigned repeat = StepRepeat(step, next);
    unsigned value = StepValue(step);
    if (StepRepeatsPrevious(step)) {
      if (i == 0) return false;
      value = last;
    }
    if (repeat > total - i) return false;
    std::memset(lengths + i, static_cast<int>(value), repeat);
    last = value;
    i += repeat;
  }
  bits = in;
  if (lengths[kEndOfBlock] == 0) return false;  // zlib: missing end-of-block code
  // Build refuses a code that is not complete.
  return litLen.Build(lengths, nLitLen) && dist.Build(lengths + nLitLen, nDist);
}

// The fixed codes, with all 288 literal/length and 32 distance symbols so
// that the codes are complete; WalkSymbols refuses the ones zlib refuses.
struct FixedCodes {
  FixedCodes() {
    uint8_t lengths[kLitLenCodes];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    litLen.Build(lengths, kLitLenCodes);
    std::memset(lengths, 5, kDistCodes);
    dist.Build(lengths, kDistCodes);
  }
  SymbolCode litLen, dist;
};

}  // namespace

bool DecodersAgreeOn(const unsigned char* stream, uint32_t length) {
  static const FixedCodes fixed;
  Bits bits(stream, length);
  SymbolCode litLen, dist;
  for (;;) {
    uint32_t final, type;
    if (!bits.Take(1, final) || !bits.Take(2, type)) return false;
    switch (type) {
      case 0: {  // stored
        uint32_t len, nlen;
        if (!bits.SkipBytes(0) || !bits.Take(16, len) || !bits.Take(16, nlen) || len != (~nlen & 0xFFFF) ||
            !bits.SkipBytes(len))
          return false;
        break;
      }
      case 1:  // fixed codes: the symbols tell
        if (!WalkSymbols(bits, fixed.litLen, fixed.dist)) return false;
        break;
      case 2:  // dynamic codes: complete codes read alike, so the last block's symbols need no look
        if (final) {
          if (!CheckFinalDynamicHeader(bits)) return false;
        } else if (!ReadDynamicHeader(bits, litLen, dist) || !WalkSymbols(bits, litLen, dist)) {
          return false;
        }
        break;
      default:
        return false;
    }
    if (final) return true;
  }
}

}  // namespace mapgrid::compress
