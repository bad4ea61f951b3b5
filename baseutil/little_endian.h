// Little-endian loads and stores of 16- and 32-bit integers, and loads of
// 64-bit ones (for readers of bit streams), at any address, whatever the
// host's byte order: every file format of the system keeps its integers
// little-endian and reads and writes them through these.
//
// Written with shifts of single bytes only, so that any compiler and any
// host give the same bytes; the usual compilers turn each into one load or
// store (and a byte swap on a big-endian host).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace mapgrid::detail {

// Whether the host keeps integers in the files' byte order, so that words
// loaded whole need no turning round (compilers fold this to a constant).
inline bool HostIsLittleEndian() {
  const uint32_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

inline uint16_t Load16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline uint32_t Load32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

inline uint64_t Load64(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return uint64_t{Load32(b)} | uint64_t{Load32(b + 4)} << 32;
}

inline void Store16(void* p, uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}

inline void Store32(void* p, uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}

// The value's low 16 or all 32 bits appended to `out`, little-endian.
inline void Append16(std::string& out, uint32_t v) {
  char b[2];
  Store16(b, v);
  out.append(b, 2);
}

inline void Append32(std::string& out, uint32_t v) {
  char b[4];
  Store32(b, v);
  out.append(b, 4);
}

// The `count` little-endian 32-bit words at `words` turned into host order
// in place (nothing to do on a little-endian host).
inline void LittleWordsToHost(uint32_t* words, size_t count) {
  if (HostIsLittleEndian()) return;
  for (size_t i = 0; i < count; ++i) words[i] = Load32(&words[i]);
}

}  // namespace mapgrid::detail
