// Decimal arguments of the region builder (the level and the region mask).
#pragma once

#include <cctype>
#include <cstdint>

namespace mapgrid::subsetter {

// The decimal number at the start of `text`: leading white space skipped,
// an optional '+' or '-', then digits up to the first other character,
// accumulated in 32-bit arithmetic (so "4294967295" and "-1" both give
// 0xFFFFFFFF, and a longer number wraps).  Text without digits, and a null
// text, give 0.
inline uint32_t ParseDecimal32(const char* text) {
  if (!text) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
  return negative ? 0u - value : value;
}

}  // namespace mapgrid::subsetter
