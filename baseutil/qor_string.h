// QORString: the library's copy-on-write string.
//
// A string is one pointer to a shared block (StringGuts), or null for the
// null string, which behaves as an empty string everywhere.  Copies share the
// block; the first change made through a string whose block is shared gives
// that string a private copy first.
//
// Block invariants (StringGuts, one custom_malloc block of 6 + capacity
// bytes, released with custom_free):
// - length <= capacity; capacity is 0 or a multiple of 32 and never shrinks;
// - every byte from position length up to and including position capacity
//   is zero, so the characters are always terminated and appending needs no
//   terminator of its own;
// - share count is the number of strings using the block (1 to 255); a block
//   whose count is 255 is not shared further: a new copy of it gets a
//   private block with the same text.
// Limits: at most 65503 characters (QORString::kMaxLength).  Positions and
// "not found" results are unsigned int; "not found" is QORString::npos
// (0xFFFFFFFF).  Nothing throws: an allocation that fails leaves the string
// as it was (and custom_malloc ends the process before that can happen).
//
// Strings that share a block are used by one thread at a time: the share
// count is a plain counter.
#pragma once

#include <cstdint>

#include "baseutil/export.h"

class MAPGRID_API QORString {
 public:
  // The shared block: 5 packed header bytes, then capacity + 1 characters.
  struct __attribute__((packed)) StringGuts {
    uint16_t length;
    uint16_t capacity;
    uint8_t shareCount;
    char text[1];  // capacity + 1 bytes in the block
  };
  static_assert(sizeof(StringGuts) == 6, "5 header bytes and the terminator");

  static constexpr unsigned int npos = 0xFFFFFFFFu;
  static constexpr unsigned int kMaxLength = 65503;
  static constexpr uint8_t kMaxShares = 255;

  // The null string.
  QORString();
  // A one-character string (a zero character gives length 1).
  QORString(char c);  // NOLINT: converting by design
  // The first n characters of p; n = -1 (any negative n): up to p's
  // terminator.  Copying stops at a terminator in p and the rest of the n
  // characters are zero bytes.  A null p gives the null string.
  QORString(const char* p, int n = -1);  // NOLINT: converting by design
  // Shares t's block.
  QORString(const QORString& t);
  ~QORString();

  // Number of characters, 0 for the null string.
  unsigned int length() const;
  // true when length() is 0 (null and empty strings alike).
  bool is_null() const;
  // The terminated characters.  The null string first gets an empty block of
  // capacity 0, so the result is "" rather than null.
  const char* c_str() const;

  // Assign one character / a text (null counts as empty) / share t's block
  // (assigning a string whose block this one already uses does nothing).
  QORString& operator=(char c);
  QORString& operator=(const char* p);
  QORString& operator=(const QORString& t);

  // Append; a null text or the null string appends nothing.
  QORString& operator+=(char c);
  QORString& operator+=(const char* p);
  QORString& operator+=(const QORString& t);

  // -1, 0 or 1 by byte-wise comparison of the texts; the null string equals
  // an empty one and is less than any non-empty one.
  int compare(const QORString& t) const;
  bool operator<(const QORString& t) const { return compare(t) == -1; }
  bool operator>(const QORString& t) const { return compare(t) == 1; }
  // The null string is less than p when p is neither null nor empty and is
  // never greater; a null p is less than any non-empty string.
  bool operator<(const char* p) const;
  bool operator>(const char* p) const;

  // Character i, not checked against the length.
  const char& operator[](unsigned int i) const { return guts->text[i]; }
  // Makes the block private first.  The string must not be null.
  char& operator[](unsigned int i);

  // First position where the text begins with p, scanning while the
  // character there is not a terminator; npos when there is none, for a null
  // p and for the null string.  An empty p is found at 0 in a non-empty
  // string and not at all in an empty one.
  unsigned int find(const char* p) const;
  // The same, from position length() - 1 down to 0.
  unsigned int rfind(const char* p) const;
  // First / last position whose character is (is not) one of p's
  // characters; npos when there is none or when p or the string is null.
  unsigned int find_first_of(const char* p) const;
  unsigned int find_first_not_of(const char* p) const;
  unsigned int find_last_of(const char* p) const;
  unsigned int find_last_not_of(const char* p) const;

  // The n characters at pos when pos >= 0, n >= 0 and pos + n <= length();
  // otherwise the null string (no clamping).
  QORString substr(int pos, int n) const;
  // A copy without leading and trailing blanks, tabs, CRs and LFs; a string
  // of only those gives an empty string, a null or empty string a copy of
  // itself.
  QORString strip() const;
  // Inserts p at pos.  pos beyond the length first pads the string with
  // blanks up to pos.  Nothing happens for pos < 0, a null p or a result
  // longer than kMaxLength.  Returns the string itself.
  QORString& insert(int pos, const char* p);
  // Makes the string its first pos characters followed by n characters of p
  // (zero bytes where p is shorter): everything after pos + n is cut off.
  // false (nothing changed) for a null p, pos < 0, n < 0, pos > length() or
  // a result longer than kMaxLength.
  bool replace(int pos, int n, const char* p);
  // Makes the length n: the text is cut, or extended with zero bytes.
  // Nothing happens for n > kMaxLength.
  void resize(unsigned int n);
  // Make the block private, then map every character through the standard
  // single-byte case mapping.
  void to_upper();
  void to_lower();

 private:
  void init();
  bool alloc(unsigned long n);
  bool unshare();
  bool unshare(unsigned int capacity);
  void share(StringGuts* block);
  static void zerofill(StringGuts* block);
  bool assign(const char* p, long n);
  bool concat(const char* p, long n);
  // true when p points into this string's block (so a reallocation would
  // move it).
  bool inside(const char* p) const;

  mutable StringGuts* guts;
};

// Equal texts; a null p equals an empty or null string, and the null string
// equals an empty p.
MAPGRID_API bool operator==(const char* p, const QORString& s);
MAPGRID_API bool operator==(const QORString& s, const char* p);
MAPGRID_API bool operator==(const QORString& s, const QORString& t);

// A new string: a copy of s with t or p appended.
MAPGRID_API QORString operator+(const QORString& s, const QORString& t);
MAPGRID_API QORString operator+(const QORString& s, const char* p);

// 32-bit hash of the characters: the first length % 4 characters in the low
// bytes of the start value (first character lowest), then each following
// group of four XORed in as a little-endian word.  0 for the null and the
// empty string.
MAPGRID_API uint32_t HashFunction(const QORString& s);
