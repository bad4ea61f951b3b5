#include "baseutil/qor_string.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// The block behind a string, read through its characters (the header sits
// right before them).
const QORString::StringGuts& Guts(const QORString& s) {
  return *reinterpret_cast<const QORString::StringGuts*>(s.c_str() - offsetof(QORString::StringGuts, text));
}

std::string Bytes(const QORString& s) { return std::string(s.c_str(), s.length()); }

// Every byte from the length through the capacity is zero.
bool TailIsZero(const QORString& s) {
  const QORString::StringGuts& g = Guts(s);
  for (unsigned i = g.length; i <= g.capacity; ++i)
    if (g.text[i] != '\0') return false;
  return true;
}

TEST(QORString, NullStringBehavesAsEmpty) {
  QORString null;
  EXPECT_EQ(null.length(), 0u);
  EXPECT_TRUE(null.is_null());
  EXPECT_EQ(null.find("a"), QORString::npos);
  EXPECT_EQ(null.find_first_of("a"), QORString::npos);
  EXPECT_TRUE(null.substr(0, 0).is_null());
  EXPECT_EQ(HashFunction(null), 0u);
  EXPECT_TRUE(null == "");
  EXPECT_TRUE(null == nullptr);
  EXPECT_TRUE(QORString("") == nullptr);
  EXPECT_EQ(null.compare(QORString("")), 0);
  EXPECT_EQ(null.compare(QORString("a")), -1);
  EXPECT_TRUE(null < "a");
  EXPECT_FALSE(null < "");
  EXPECT_FALSE(null > "a");
  EXPECT_FALSE(QORString("a") < nullptr);
  EXPECT_TRUE(QORString("a") > nullptr);
  EXPECT_TRUE(QORString(nullptr).is_null());

  // c_str gives the null string an empty block of capacity 0.
  const char* text = null.c_str();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(Guts(null).capacity, 0u);
  EXPECT_EQ(Guts(null).shareCount, 1u);
}

TEST(QORString, CapacityGrowsInStepsOf32AndNeverShrinks) {
  QORString s("abc");
  EXPECT_EQ(Guts(s).capacity, 32u);
  EXPECT_TRUE(TailIsZero(s));
  while (s.length() < 31) s += 'x';
  EXPECT_EQ(Guts(s).capacity, 32u);
  s += "y";
  EXPECT_EQ(s.length(), 32u);
  EXPECT_EQ(Guts(s).capacity, 64u);
  EXPECT_TRUE(TailIsZero(s));
  s.resize(1);
  EXPECT_EQ(Guts(s).capacity, 64u);
  EXPECT_EQ(Bytes(s), "a");
  EXPECT_TRUE(TailIsZero(s));

  QORString longest;
  longest.resize(QORString::kMaxLength);
  EXPECT_EQ(longest.length(), QORString::kMaxLength);
  EXPECT_EQ(Guts(longest).capacity, 65504u);
  longest += 'z';  // one more does not fit
  EXPECT_EQ(longest.length(), QORString::kMaxLength);
}

TEST(QORString, CopiesShareUntilOneChanges) {
  QORString a("abc");
  QORString b(a);
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(Guts(a).shareCount, 2u);

  b.to_upper();
  EXPECT_STREQ(a.c_str(), "abc");
  EXPECT_STREQ(b.c_str(), "ABC");
  EXPECT_NE(a.c_str(), b.c_str());
  EXPECT_EQ(Guts(a).shareCount, 1u);
  EXPECT_EQ(Guts(b).shareCount, 1u);

  // Assigning a string whose block is already shared changes nothing.
  QORString c(a);
  c = a;
  EXPECT_EQ(Guts(a).shareCount, 2u);
  QORString& alias = c;
  c = alias;  // assigning a string to itself
  EXPECT_EQ(Guts(a).shareCount, 2u);

  // operator[] makes the block private before handing out a reference.
  c[0] = 'X';
  EXPECT_STREQ(a.c_str(), "abc");
  EXPECT_STREQ(c.c_str(), "Xbc");

  // Appending to a shared string leaves the other alone.
  QORString d(a);
  d += "def";
  EXPECT_STREQ(a.c_str(), "abc");
  EXPECT_STREQ(d.c_str(), "abcdef");
}

TEST(QORString, The255thCopyGetsItsOwnBlock) {
  QORString original("shared text");
  std::vector<QORString> copies;
  copies.reserve(255);
  for (int i = 0; i < 254; ++i) copies.emplace_back(original);
  EXPECT_EQ(Guts(original).shareCount, 255u);
  for (const QORString& c : copies) EXPECT_EQ(c.c_str(), original.c_str());

  copies.emplace_back(original);
  const QORString& last = copies.back();
  EXPECT_NE(last.c_str(), original.c_str());
  EXPECT_EQ(Bytes(last), "shared text");
  EXPECT_EQ(Guts(last).shareCount, 1u);
  EXPECT_EQ(Guts(original).shareCount, 255u);

  // Assignment follows the same rule.
  QORString assigned;
  assigned = original;
  EXPECT_NE(assigned.c_str(), original.c_str());
  EXPECT_STREQ(assigned.c_str(), "shared text");

  copies.clear();
  EXPECT_EQ(Guts(original).shareCount, 1u);
}

TEST(QORString, ConstructAssignAndAppend) {
  EXPECT_EQ(Bytes(QORString('q')), "q");
  EXPECT_EQ(Bytes(QORString("abcdef", 3)), "abc");
  // n past p's terminator: the rest of the n characters are zero bytes.
  EXPECT_EQ(Bytes(QORString("ab", 4)), std::string("ab\0\0", 4));

  QORString s;
  s = 'x';
  EXPECT_EQ(Bytes(s), "x");
  s = "hello";
  EXPECT_EQ(Bytes(s), "hello");
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s.length(), 0u);
  s += static_cast<const char*>(nullptr);
  s += QORString();
  EXPECT_EQ(s.length(), 0u);

  QORString t("ab");
  t += t;  // appending a string to itself
  EXPECT_EQ(Bytes(t), "abab");
  t += t.c_str() + 1;
  EXPECT_EQ(Bytes(t), "ababbab");
  t = t.c_str() + 4;
  EXPECT_EQ(Bytes(t), "bab");

  EXPECT_EQ(Bytes(QORString("ab") + QORString("cd")), "abcd");
  EXPECT_EQ(Bytes(QORString("ab") + "cd"), "abcd");
  EXPECT_EQ(Bytes(QORString() + "cd"), "cd");
}

TEST(QORString, Comparisons) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  for (const Case& c : std::vector<Case>{
           {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1}, {"", "", 0},
           {"\xE4", "z", 1}}) {  // bytes compare unsigned
    QORString a(c.a), b(c.b);
    EXPECT_EQ(a.compare(b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(a < b, c.expected == -1);
    EXPECT_EQ(a > b, c.expected == 1);
    EXPECT_EQ(a < c.b, c.expected == -1);
    EXPECT_EQ(a > c.b, c.expected == 1);
    EXPECT_EQ(a == b, c.expected == 0);
    EXPECT_EQ(a == c.b, c.expected == 0);
    EXPECT_EQ(c.a == b, c.expected == 0);
  }
}

TEST(QORString, Searching) {
  const QORString abc("abcabc");
  EXPECT_EQ(abc.find("bc"), 1u);
  EXPECT_EQ(abc.rfind("bc"), 4u);
  EXPECT_EQ(abc.find("x"), QORString::npos);
  EXPECT_EQ(abc.find(nullptr), QORString::npos);
  EXPECT_EQ(abc.find("abcabcd"), QORString::npos);
  EXPECT_EQ(QORString("abc").find(""), 0u);
  EXPECT_EQ(QORString("").find(""), QORString::npos);

  EXPECT_EQ(abc.find_first_of("cb"), 1u);
  EXPECT_EQ(abc.find_last_of("ab"), 4u);
  EXPECT_EQ(abc.find_first_not_of("ab"), 2u);
  EXPECT_EQ(abc.find_last_not_of("c"), 4u);
  EXPECT_EQ(abc.find_first_of(""), QORString::npos);
  EXPECT_EQ(abc.find_first_of(nullptr), QORString::npos);
  EXPECT_EQ(QORString(" \t\r\n ").find_first_not_of(" \t\r\n"), QORString::npos);
  EXPECT_EQ(QORString(" \t\r\n ").find_last_not_of(" \t\r\n"), QORString::npos);

  // find stops at a zero byte inside the length.
  QORString padded("ab");
  padded.resize(4);
  padded += "cd";
  EXPECT_EQ(padded.find("cd"), QORString::npos);
  EXPECT_EQ(padded.rfind("cd"), 4u);
}

TEST(QORString, SubstrStripResize) {
  const QORString abc("abc");
  EXPECT_TRUE(abc.substr(1, 5).is_null());
  EXPECT_EQ(Bytes(abc.substr(1, 2)), "bc");
  EXPECT_EQ(Bytes(abc.substr(0, 3)), "abc");
  EXPECT_TRUE(abc.substr(-1, 1).is_null());
  EXPECT_TRUE(abc.substr(1, -1).is_null());

  EXPECT_EQ(Bytes(QORString("  abc\t\n").strip()), "abc");
  QORString blanks = QORString(" \t ").strip();
  EXPECT_EQ(blanks.length(), 0u);
  EXPECT_STREQ(blanks.c_str(), "");
  EXPECT_TRUE(QORString().strip().is_null());
  EXPECT_EQ(Bytes(QORString("a b").strip()), "a b");

  QORString r("abc");
  r.resize(5);
  EXPECT_EQ(Bytes(r), std::string("abc\0\0", 5));
  r.resize(1);
  EXPECT_EQ(Bytes(r), "a");
  EXPECT_TRUE(TailIsZero(r));

  QORString shared("abcdef");
  QORString copy(shared);
  copy.resize(2);
  EXPECT_EQ(Bytes(shared), "abcdef");
  EXPECT_EQ(Bytes(copy), "ab");
}

TEST(QORString, InsertAndReplace) {
  struct InsertCase {
    const char* start;
    int pos;
    const char* text;
    std::string expected;
  };
  for (const InsertCase& c : std::vector<InsertCase>{
           {"ab", 5, "x", "ab   x"},
           {"ab", 1, "x", "axb"},
           {"ab", 0, "xy", "xyab"},
           {"ab", 2, "x", "abx"},
           {"ab", -1, "x", "ab"},
           {"ab", 1, nullptr, "ab"},
           {"", 2, "x", "  x"},
       }) {
    QORString s(c.start);
    QORString before(s);
    s.insert(c.pos, c.text);
    EXPECT_EQ(Bytes(s), c.expected) << c.start << " @" << c.pos;
    EXPECT_EQ(Bytes(before), c.start);  // copies keep their text
    EXPECT_TRUE(TailIsZero(s));
  }
  QORString self("abc");
  self.insert(1, self.c_str());
  EXPECT_EQ(Bytes(self), "aabcbc");

  struct ReplaceCase {
    const char* start;
    int pos, n;
    const char* text;
    bool ok;
    std::string expected;
  };
  for (const ReplaceCase& c : std::vector<ReplaceCase>{
           {"abcdef", 1, 2, "xyz", true, "axy"},
           {"ab", 4, 1, "x", false, "ab"},
           {"ab", 2, 2, "xy", true, "abxy"},
           {"abcdef", 2, 3, "x", true, std::string("abx\0\0", 5)},
           {"abc", 0, 0, "x", true, ""},
           {"abc", 1, 1, nullptr, false, "abc"},
       }) {
    QORString s(c.start);
    EXPECT_EQ(s.replace(c.pos, c.n, c.text), c.ok) << c.start;
    EXPECT_EQ(Bytes(s), c.expected) << c.start;
    EXPECT_TRUE(TailIsZero(s));
  }
}

TEST(QORString, CaseMapping) {
  QORString s("MiXeD 1\xE4");
  s.to_lower();
  EXPECT_EQ(Bytes(s), "mixed 1\xE4");  // only the standard single-byte mapping
  s.to_upper();
  EXPECT_EQ(Bytes(s), "MIXED 1\xE4");
  QORString null;
  null.to_upper();
  EXPECT_EQ(null.length(), 0u);
}

TEST(HashFunction, LowBytesThenLittleEndianWords) {
  struct Case {
    const char* text;
    uint32_t hash;
  };
  for (const Case& c : std::vector<Case>{
           {"", 0},
           {"a", 0x61},
           {"ab", 0x6261},
           {"abcd", 0x64636261},
           {"abcde", 0x65646303},  // 'a' ^ "bcde"
           {"abcdefgh", 0x64636261u ^ 0x68676665u},
       }) {
    EXPECT_EQ(HashFunction(QORString(c.text)), c.hash) << c.text;
  }
  EXPECT_EQ(HashFunction(QORString("\xFF\xFF\xFF\xFF")), 0xFFFFFFFFu);
}

}  // namespace
