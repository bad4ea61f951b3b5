// Little-endian loads and stores for the grid files, byte order independent
// of the host.
#pragma once

#include <cstdint>
#include <cstring>

namespace mapgrid::detail {

constexpr bool kHostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline uint32_t Load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (!kHostIsLittleEndian) v = __builtin_bswap32(v);
  return v;
}

inline void Store32(void* p, uint32_t v) {
  if constexpr (!kHostIsLittleEndian) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace mapgrid::detail
