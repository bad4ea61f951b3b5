// Text helpers over counted strings and std::string.
#include "baseutil/string_helpers.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

int Fold(char c) { return std::tolower(static_cast<unsigned char>(c)); }

constexpr const char* kStripSet = " \t\r";

// The replacement of each byte for ChangeSpecialChars: up to two
// characters, the second 0 when there is one.
struct Replacement {
  char first;
  char second;
};

const std::array<Replacement, 256>& SpecialCharTable() {
  // Built on first use; the initialisation of a local static is thread-safe.
  static const std::array<Replacement, 256> table = [] {
    std::array<Replacement, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = {static_cast<char>(i), '\0'};
    t[0xDF] = {'s', 's'};
    return t;
  }();
  return table;
}

}  // namespace

int StringCompare(const char* a, int na, const char* b, int nb) {
  const int n = std::min(na, nb);
  for (int i = 0; i < n; ++i) {
    const int d = Fold(a[i]) - Fold(b[i]);
    if (d != 0) return d < 0 ? -1 : 1;
    if (a[i] == '\0') break;  // both texts end here
  }
  return na < nb ? -1 : na > nb ? 1 : 0;
}

void StrToUpper(std::string& s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool StrIsNull(const std::string& s) { return s.c_str()[0] == '\0'; }

std::string& StrStrip(std::string& s) {
  if (s.empty()) return s;
  const size_t first = s.find_first_not_of(kStripSet);
  if (first == std::string::npos) {
    s.clear();
    return s;
  }
  const size_t last = s.find_last_not_of(kStripSet);
  s = s.substr(first, last - first + 1);
  return s;
}

std::string& StrRemove(std::string& s, int pos) { return s.erase(static_cast<size_t>(pos)); }

std::string& StrRemove(std::string& s, int pos, int n) {
  return s.erase(static_cast<size_t>(pos), n < 0 ? std::string::npos : static_cast<size_t>(n));
}

char* ChangeSpecialChars(char* out, const char* in, int size) {
  if (!out || !in || size <= 0) return out;
  const std::array<Replacement, 256>& table = SpecialCharTable();
  const int room = size - 1;
  int w = 0;
  for (; *in && w < room; ++in) {
    const Replacement& r = table[static_cast<unsigned char>(*in)];
    const int need = r.second ? 2 : 1;
    if (w + need > room) break;  // a replacement goes whole or not at all
    out[w++] = r.first;
    if (r.second) out[w++] = r.second;
  }
  out[w] = '\0';
  return out;
}
