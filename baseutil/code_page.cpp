// Windows-1252 conversions from a built-in table.
#include "baseutil/code_page.h"
#include "baseutil/windows_1252.h"

#include <cstring>

namespace {

using mapgrid::cp1252::kHigh;
using mapgrid::cp1252::ToWide;

// The 1252 byte of a code unit, or '?' when there is none.
char ToByte(unsigned short u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u) return static_cast<char>(0x80 + i);
  return '?';
}

bool IsHighSurrogate(unsigned short u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(unsigned short u) { return u >= 0xDC00 && u <= 0xDFFF; }

char* Copy(const char* text, char* out, int size) {
  if (!text || !out || size <= 0) return nullptr;
  const size_t n = ::strnlen(text, static_cast<size_t>(size));
  if (n >= static_cast<size_t>(size)) {
    std::memcpy(out, text, static_cast<size_t>(size) - 1);
    out[size - 1] = '\0';
    return nullptr;
  }
  std::memcpy(out, text, n + 1);
  return out;
}

}  // namespace

unsigned short* ConvANSI2UNICODE(const char* text, unsigned short* out, int size) {
  if (!text || !out || size <= 0) return nullptr;
  for (int i = 0;; ++i) {
    if (i == size - 1 && text[i] != '\0') {
      out[i] = 0;
      return nullptr;
    }
    out[i] = ToWide(static_cast<unsigned char>(text[i]));
    if (text[i] == '\0') return out;
  }
}

char* ConvUNICODE2ANSI(const unsigned short* text, char* out, int size) {
  if (!text || !out || size <= 0) return nullptr;
  int w = 0;
  for (const unsigned short* u = text;; ++u) {
    if (w == size - 1 && *u != 0) {
      out[w] = '\0';
      return nullptr;
    }
    if (*u == 0) {
      out[w] = '\0';
      return out;
    }
    if (IsHighSurrogate(*u) && IsLowSurrogate(u[1])) ++u;  // one character, no 1252 byte
    out[w++] = ToByte(*u);
  }
}

char* ConvTCHAR2ANSI(const char* text, char* out, int size) { return Copy(text, out, size); }

char* ConvANSI2TCHAR(const char* text, char* out, int size) { return Copy(text, out, size); }
