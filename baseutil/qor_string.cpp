// QORString: copy-on-write string over one custom_malloc block.
#include "baseutil/qor_string.h"

#include <cctype>
#include <cstring>
#include <string>

#include "baseutil/little_endian.h"
#include "baseutil/memory.h"

namespace {

constexpr unsigned kHeaderBytes = 5;  // length, capacity, share count
constexpr const char* kLabel = "QORString";
constexpr const char* kBlanks = " \t\r\n";

// Capacity for n characters: 0 for none, else the next multiple of 32 above
// n (31 gives 32, 32 gives 64).
unsigned RoundedCapacity(unsigned long n) { return n == 0 ? 0 : static_cast<unsigned>((n / 32 + 1) * 32); }

const char* TextOf(const QORString::StringGuts* g) { return g ? g->text : ""; }

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

bool InSet(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

}  // namespace

// ---- private building blocks ----

void QORString::init() { guts = nullptr; }

void QORString::zerofill(StringGuts* block) {
  if (!block) return;
  std::memset(block->text + block->length, 0, block->capacity + 1u - block->length);
}

bool QORString::alloc(unsigned long n) {
  if (n > kMaxLength) return false;
  const unsigned k = RoundedCapacity(n);
  if (!guts) {
    auto* block = static_cast<StringGuts*>(custom_malloc(kHeaderBytes + k + 1, kLabel, false));
    if (!block) return false;
    block->length = 0;
    block->capacity = static_cast<uint16_t>(k);
    block->shareCount = 1;
    zerofill(block);
    guts = block;
    return true;
  }
  if (guts->shareCount > 1) return unshare(k);
  if (guts->capacity >= k) return true;  // capacity never shrinks
  auto* block = static_cast<StringGuts*>(custom_realloc(guts, kHeaderBytes + k + 1, kLabel, false));
  if (!block) return false;
  block->capacity = static_cast<uint16_t>(k);
  zerofill(block);
  guts = block;
  return true;
}

bool QORString::unshare() { return guts ? unshare(guts->capacity) : true; }

bool QORString::unshare(unsigned int capacity) {
  if (!guts || guts->shareCount < 2) return true;
  auto* block = static_cast<StringGuts*>(custom_malloc(kHeaderBytes + capacity + 1, kLabel, false));
  if (!block) return false;
  const unsigned n = guts->length < capacity ? guts->length : capacity;
  std::memcpy(block->text, guts->text, n);
  block->length = static_cast<uint16_t>(n);
  block->capacity = static_cast<uint16_t>(capacity);
  block->shareCount = 1;
  zerofill(block);
  --guts->shareCount;
  guts = block;
  return true;
}

void QORString::share(StringGuts* block) {
  if (block == guts) return;
  if (guts && --guts->shareCount == 0) custom_free(guts);
  guts = nullptr;
  if (!block) return;
  if (block->shareCount >= kMaxShares) {
    // Shared by as many strings as the counter holds: a private copy.
    if (!alloc(block->length)) return;
    std::memcpy(guts->text, block->text, block->length);
    guts->length = block->length;
    return;
  }
  ++block->shareCount;
  guts = block;
}

bool QORString::inside(const char* p) const {
  if (!guts || !p) return false;
  const char* start = reinterpret_cast<const char*>(guts);
  return p >= start && p <= guts->text + guts->capacity;
}

bool QORString::assign(const char* p, long n) {
  if (!p) n = 0;
  if (n < 0) n = static_cast<long>(std::strlen(p));
  if (inside(p)) {
    // p is part of this string: copy it out before the block changes.
    std::string copy(p, ::strnlen(p, static_cast<size_t>(n)));
    return assign(copy.c_str(), n);
  }
  if (!alloc(static_cast<unsigned long>(n))) return false;
  const size_t copied = p ? ::strnlen(p, static_cast<size_t>(n)) : 0;
  if (copied) std::memcpy(guts->text, p, copied);
  std::memset(guts->text + copied, 0, static_cast<size_t>(n) - copied);
  guts->length = static_cast<uint16_t>(n);
  zerofill(guts);
  return true;
}

bool QORString::concat(const char* p, long n) {
  if (!p || n < 0) return false;
  if (inside(p)) {
    std::string copy(p, ::strnlen(p, static_cast<size_t>(n)));
    return concat(copy.c_str(), n);
  }
  const unsigned long len = length();
  if (!alloc(len + static_cast<unsigned long>(n))) return false;
  // The bytes past the length are zero, so a p shorter than n leaves zeros.
  std::memcpy(guts->text + len, p, ::strnlen(p, static_cast<size_t>(n)));
  guts->length = static_cast<uint16_t>(len + static_cast<unsigned long>(n));
  return true;
}

// ---- construction ----

QORString::QORString() { init(); }

QORString::QORString(char c) {
  init();
  assign(&c, 1);
}

QORString::QORString(const char* p, int n) {
  init();
  if (p) assign(p, n);
}

QORString::QORString(const QORString& t) {
  init();
  share(t.guts);
}

QORString::~QORString() { share(nullptr); }

// ---- access ----

unsigned int QORString::length() const { return guts ? guts->length : 0; }

bool QORString::is_null() const { return length() == 0; }

const char* QORString::c_str() const {
  if (!guts) const_cast<QORString*>(this)->alloc(0);
  return guts ? guts->text : nullptr;
}

char& QORString::operator[](unsigned int i) {
  unshare();
  return guts->text[i];
}

// ---- assignment and appending ----

QORString& QORString::operator=(char c) {
  assign(&c, 1);
  return *this;
}

QORString& QORString::operator=(const char* p) {
  assign(p, p ? -1 : 0);
  return *this;
}

QORString& QORString::operator=(const QORString& t) {
  share(t.guts);
  return *this;
}

QORString& QORString::operator+=(char c) {
  if (!alloc(length() + 1ul)) return *this;
  guts->text[guts->length++] = c;
  return *this;
}

QORString& QORString::operator+=(const char* p) {
  if (p) concat(p, static_cast<long>(std::strlen(p)));
  return *this;
}

QORString& QORString::operator+=(const QORString& t) {
  if (!t.guts) return *this;
  QORString keep(t);  // holds t's text alive should t be this string
  concat(keep.guts->text, keep.guts->length);
  return *this;
}

// ---- comparison ----

int QORString::compare(const QORString& t) const { return Sign(std::strcmp(TextOf(guts), TextOf(t.guts))); }

bool QORString::operator<(const char* p) const {
  if (!guts) return p && *p;
  if (!p) return false;
  return std::strcmp(guts->text, p) < 0;
}

bool QORString::operator>(const char* p) const {
  if (!guts) return false;
  if (!p) return guts->length != 0;
  return std::strcmp(guts->text, p) > 0;
}

// Free comparisons see the text through the public interface: the null
// string reads as "".
namespace {
const char* View(const QORString& s) { return s.length() ? &s[0] : ""; }
}  // namespace

bool operator==(const char* p, const QORString& s) { return std::strcmp(p ? p : "", View(s)) == 0; }
bool operator==(const QORString& s, const char* p) { return p == s; }
bool operator==(const QORString& s, const QORString& t) { return s.compare(t) == 0; }

QORString operator+(const QORString& s, const QORString& t) {
  QORString r(s);
  r += t;
  return r;
}

QORString operator+(const QORString& s, const char* p) {
  QORString r(s);
  r += p;
  return r;
}

// ---- searching ----

unsigned int QORString::find(const char* p) const {
  if (!p || !guts) return npos;
  const size_t m = std::strlen(p);
  for (unsigned i = 0; guts->text[i]; ++i)
    if (std::strncmp(guts->text + i, p, m) == 0) return i;
  return npos;
}

unsigned int QORString::rfind(const char* p) const {
  if (!p || !guts) return npos;
  const size_t m = std::strlen(p);
  for (unsigned i = guts->length; i-- > 0;)
    if (std::strncmp(guts->text + i, p, m) == 0) return i;
  return npos;
}

unsigned int QORString::find_first_of(const char* p) const {
  if (!p || !guts) return npos;
  for (unsigned i = 0; i < guts->length; ++i)
    if (InSet(p, guts->text[i])) return i;
  return npos;
}

unsigned int QORString::find_first_not_of(const char* p) const {
  if (!p || !guts) return npos;
  for (unsigned i = 0; i < guts->length; ++i)
    if (!InSet(p, guts->text[i])) return i;
  return npos;
}

unsigned int QORString::find_last_of(const char* p) const {
  if (!p || !guts) return npos;
  for (unsigned i = guts->length; i-- > 0;)
    if (InSet(p, guts->text[i])) return i;
  return npos;
}

unsigned int QORString::find_last_not_of(const char* p) const {
  if (!p || !guts) return npos;
  for (unsigned i = guts->length; i-- > 0;)
    if (!InSet(p, guts->text[i])) return i;
  return npos;
}

// ---- new strings from parts ----

QORString QORString::substr(int pos, int n) const {
  if (pos < 0 || n < 0 || static_cast<unsigned long>(pos) + static_cast<unsigned long>(n) > length())
    return QORString();
  return QORString(guts ? guts->text + pos : "", n);
}

QORString QORString::strip() const {
  if (is_null()) return *this;
  const unsigned first = find_first_not_of(kBlanks);
  if (first == npos) return QORString("");
  const unsigned last = find_last_not_of(kBlanks);
  return QORString(guts->text + first, static_cast<int>(last - first + 1));
}

// ---- editing ----

QORString& QORString::insert(int pos, const char* p) {
  if (pos < 0 || !p) return *this;
  if (inside(p)) {
    std::string copy(p);
    return insert(pos, copy.c_str());
  }
  const unsigned long len = length();
  const unsigned long m = std::strlen(p);
  const unsigned long at = static_cast<unsigned long>(pos);
  if (at < len) {
    if (!alloc(len + m)) return *this;
    std::memmove(guts->text + at + m, guts->text + at, len - at);
    std::memcpy(guts->text + at, p, m);
    guts->length = static_cast<uint16_t>(len + m);
    return *this;
  }
  if (!alloc(at + m)) return *this;
  std::memset(guts->text + len, ' ', at - len);
  guts->length = static_cast<uint16_t>(at);
  concat(p, static_cast<long>(m));  // fits: the block was sized for it
  return *this;
}

bool QORString::replace(int pos, int n, const char* p) {
  if (!p || pos < 0 || n < 0 || static_cast<unsigned>(pos) > length()) return false;
  if (inside(p)) {
    std::string copy(p, ::strnlen(p, static_cast<size_t>(n)));
    return replace(pos, n, copy.c_str());
  }
  const unsigned long end = static_cast<unsigned long>(pos) + static_cast<unsigned long>(n);
  if (!alloc(end)) return false;
  const size_t copied = ::strnlen(p, static_cast<size_t>(n));
  std::memcpy(guts->text + pos, p, copied);
  std::memset(guts->text + pos + copied, 0, static_cast<size_t>(n) - copied);
  guts->length = static_cast<uint16_t>(end);
  zerofill(guts);
  return true;
}

void QORString::resize(unsigned int n) {
  if (!alloc(n)) return;
  // Growing: the bytes past the old length are already zero.
  guts->length = static_cast<uint16_t>(n);
  zerofill(guts);
}

void QORString::to_upper() {
  if (!guts || !unshare()) return;
  for (unsigned i = 0; i < guts->length; ++i)
    guts->text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(guts->text[i])));
}

void QORString::to_lower() {
  if (!guts || !unshare()) return;
  for (unsigned i = 0; i < guts->length; ++i)
    guts->text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(guts->text[i])));
}

// ---- hashing ----

uint32_t HashFunction(const QORString& s) {
  const unsigned n = s.length();
  if (n == 0) return 0;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(&s[0]);
  const unsigned r = n % 4;
  uint32_t h = 0;
  for (unsigned i = 0; i < r; ++i) h |= static_cast<uint32_t>(t[i]) << (8 * i);
  for (unsigned i = r; i < n; i += 4)
    h ^= mapgrid::detail::Load32(t + i);
  return h;
}
