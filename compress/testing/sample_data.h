// Deterministic sample data for the compression tests and benchmarks: bytes
// that do not compress, bytes that compress extremely well, a mix of both,
// grid-like structured records and running text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace mapgrid::test {

enum class SampleKind { Random, Repetitive, Mixed, Records, Text };

inline const char* SampleName(SampleKind kind) {
  switch (kind) {
    case SampleKind::Random: return "random";
    case SampleKind::Repetitive: return "repetitive";
    case SampleKind::Mixed: return "mixed";
    case SampleKind::Records: return "records";
    case SampleKind::Text: return "text";
  }
  return "?";
}

// xorshift32: the same sequence on every run and platform.
class SampleRandom {
 public:
  explicit SampleRandom(uint32_t seed) : state_(seed ? seed : 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_;
};

inline void AppendLittle(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// `size` bytes of the given kind; `seed` varies the content.
inline std::string SampleData(SampleKind kind, size_t size, uint32_t seed = 7) {
  SampleRandom random(seed);
  std::string out;
  out.reserve(size + 64);
  switch (kind) {
    case SampleKind::Random:
      while (out.size() < size) AppendLittle(out, random.Next(), 4);
      break;
    case SampleKind::Repetitive:
      while (out.size() < size) out += "GRID0000";
      break;
    case SampleKind::Mixed:
      // Runs of noise between runs of a repeated pattern, of uneven lengths.
      while (out.size() < size) {
        const uint32_t noise = 200 + random.Next() % 6000;
        for (uint32_t i = 0; i < noise; i += 4) AppendLittle(out, random.Next(), 4);
        const uint32_t calm = 500 + random.Next() % 20000;
        for (uint32_t i = 0; i < calm; ++i) out += static_cast<char>('a' + i % 7);
      }
      break;
    case SampleKind::Records: {
      // 24-byte records as a grid block holds them: coordinates that wander
      // in small steps, rising identifiers, a few distinct types and flags.
      int32_t x = 13400000, y = 52500000;
      uint32_t id = 0x20000000 | (seed & 0xFFFF) << 8;
      while (out.size() < size) {
        const uint32_t r = random.Next();
        x += static_cast<int32_t>(r % 2001) - 1000;
        y += static_cast<int32_t>(r >> 11 & 1023) - 511;
        id += 1 + (r >> 22 & 3);
        AppendLittle(out, static_cast<uint32_t>(x), 4);
        AppendLittle(out, static_cast<uint32_t>(y), 4);
        AppendLittle(out, id, 4);
        AppendLittle(out, r >> 24 & 7, 2);                        // type
        AppendLittle(out, (r & 0x10) ? 0x0101 : 0x0001, 2);       // flags
        AppendLittle(out, static_cast<uint32_t>(out.size() / 24 * 11), 4);  // name offset
        AppendLittle(out, r >> 26 == 0 ? r : 0, 4);              // rarely used field
      }
      break;
    }
    case SampleKind::Text: {
      static const char* const kWords[] = {
          "the",   "road",   "map",    "grid",   "of",     "street", "turn",  "left",
          "right", "north",  "south",  "exit",   "bridge", "and",    "at",    "main",
          "city",  "centre", "avenue", "station", "river", "lane",   "park",  "near",
          "ring",  "motorway", "junction", "toll", "ferry", "to",    "from",  "a"};
      while (out.size() < size) {
        const uint32_t r = random.Next();
        out += kWords[r % 32];
        out += (r >> 8) % 13 == 0 ? ".\n" : " ";
      }
      break;
    }
  }
  out.resize(size);
  return out;
}

}  // namespace mapgrid::test
