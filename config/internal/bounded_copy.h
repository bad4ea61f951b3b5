// Copies into callers' fixed buffers.
#pragma once

#include <cstring>

namespace mapgrid::config {

// Copies at most len-1 characters of text (null counts as "") into buf and
// terminates it.  Nothing happens for a null buf or len <= 0.
inline void CopyBounded(char* buf, int len, const char* text) {
  if (!buf || len <= 0) return;
  size_t n = text ? std::strlen(text) : 0;
  if (n > static_cast<size_t>(len - 1)) n = static_cast<size_t>(len - 1);
  if (n) std::memcpy(buf, text, n);
  buf[n] = '\0';
}

}  // namespace mapgrid::config
