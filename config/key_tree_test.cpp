// The key tree on its own: order, creation, value changes, copies, release.
#include "config/key_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Names(const KeyRoot* first) {
  std::vector<std::string> out;
  for (; first; first = first->next) out.push_back(first->name);
  return out;
}

std::vector<std::string> ValueNames(const KeyRoot* key) {
  std::vector<std::string> out;
  for (const KeyValue* v = key->values; v; v = v->next) out.push_back(v->name);
  return out;
}

// Owns a sibling list for the length of a test.
struct Tree {
  KeyRoot* root = nullptr;
  ~Tree() { TreeRelease(root); }
};

TEST(KeyNameCompare, FoldsOnlyAsciiLettersAndComparesUnsignedBytes) {
  EXPECT_EQ(KeyNameCompare("LRGridDir", "lrgriddir"), 0);
  EXPECT_LT(KeyNameCompare("_x", "a"), 0);   // '_' sorts before the letters...
  EXPECT_LT(KeyNameCompare("_x", "A"), 0);   // ...also before folded capitals
  EXPECT_LT(KeyNameCompare("Z", "\xe9"), 0);  // bytes above 0x7f sort last
  EXPECT_NE(KeyNameCompare("\xc9", "\xe9"), 0);  // no folding beyond A-Z
  EXPECT_LT(KeyNameCompare("ab", "abc"), 0);
}

TEST(KeyCreate, KeepsEverySiblingListSortedAndUnique) {
  Tree t;
  ASSERT_NE(KeyCreate(&t.root, "Grid\\Cache"), nullptr);
  KeyCreate(&t.root, "data\\Directories");
  KeyCreate(&t.root, "_first");  // a new first element replaces the list head
  KeyCreate(&t.root, "DATA\\b\\deep");
  KeyRoot* again = KeyCreate(&t.root, "\\\\Data\\\\DIRECTORIES\\");  // empty components skipped
  EXPECT_EQ(Names(t.root), (std::vector<std::string>{"_first", "data", "Grid"}));
  EXPECT_EQ(Names(t.root->next->child), (std::vector<std::string>{"b", "Directories"}));
  EXPECT_EQ(again, t.root->next->child->next);
  EXPECT_EQ(t.root->FindRoot("data\\B\\Deep"), t.root->next->child->child);
  EXPECT_EQ(t.root->FindRoot("data\\missing"), nullptr);
  EXPECT_EQ(KeyCreate(&t.root, "\\\\"), nullptr);
  EXPECT_EQ(t.root->FindRoot(""), nullptr);
  EXPECT_FALSE(KeyAddValue(&t.root, "\\", "v", 2, 1, ""));
}

TEST(KeyRootAddValue, ReportsExactlyTheChanges) {
  KeyRoot key("k");
  struct Step {
    const char* name;
    long flags;
    long number;
    const char* text;
    bool changed;
  } steps[] = {
      {"n", 2, 7, "", true},          // new value
      {"N", 2, 7, "ignored", false},   // same number, name matched case-blind
      {"n", 2, 8, "", true},          // new number
      {"n", 0x12, 8, "", true},       // hexadecimal form only
      {"n", 2, 8, "", true},          // back to decimal
      {"t", 1, 0, "abc", true},
      {"t", 1, 99, "abc", false},     // the number of a text is not looked at
      {"t", 1, 0, "ABC", true},       // texts compare exactly
      {"e", 1, 0, "\nrest", true},    // stored as the empty text
      {"e", 1, 0, "", false},
      {"e", 1, 0, "\nother", false},  // still the empty text
  };
  for (const Step& s : steps)
    EXPECT_EQ(key.AddValue(s.name, s.flags, s.number, s.text), s.changed)
        << s.name << " flags " << s.flags;
  EXPECT_EQ(ValueNames(&key), (std::vector<std::string>{"e", "n", "t"}));
  EXPECT_STREQ(key.GetValue("E")->sValue, "");

  // A value that changes kind keeps its old number, but reads by its kind.
  int n = 0;
  ASSERT_TRUE(key.GetLong("n", &n));
  EXPECT_EQ(n, 8);
  key.AddString("n", "now text");
  EXPECT_FALSE(key.GetLong("n", &n));
  EXPECT_EQ(key.GetValue("n")->lValue, 8);
  key.AddLong("n", 8);
  EXPECT_TRUE(key.GetLong("n", &n));
  TreeDeleteBullShit(&key);
}

TEST(KeyRootGetString, CopiesBoundedAndTerminated) {
  KeyRoot key("k");
  key.AddString("t", "abcdef");
  char buf[8] = "zzzzzzz";
  ASSERT_TRUE(key.GetString("t", buf, 4));
  EXPECT_STREQ(buf, "abc");
  ASSERT_TRUE(key.GetString("t", buf, 1));
  EXPECT_STREQ(buf, "");
  key.AddLong("n", 3);
  std::strcpy(buf, "keep");
  EXPECT_FALSE(key.GetString("n", buf, sizeof buf));
  EXPECT_FALSE(key.GetString("missing", buf, sizeof buf));
  EXPECT_STREQ(buf, "keep");
  TreeDeleteBullShit(&key);
}

TEST(KeyRootCopy, IsDeepAndCoversFollowingSiblings) {
  Tree t;
  KeyAddValue(&t.root, "a\\x", "num", 0x12, 31, "");
  KeyAddValue(&t.root, "a", "text", 1, 0, "hello");
  KeyAddValue(&t.root, "b\\y", "v", 2, 5, "");

  KeyRoot* copy = new KeyRoot(*t.root);
  TreeRelease(t.root);  // the copy shares nothing with the original
  t.root = copy;
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"a", "b"}));
  KeyValue* num = copy->FindRoot("a\\x")->GetValue("num");
  ASSERT_NE(num, nullptr);
  EXPECT_EQ(num->flags, 0x12);
  EXPECT_EQ(num->lValue, 31);
  char buf[16];
  EXPECT_TRUE(copy->GetString("text", buf, sizeof buf));
  EXPECT_STREQ(buf, "hello");
  int v = 0;
  EXPECT_TRUE(copy->FindRoot("b\\y")->GetLong("v", &v));
  EXPECT_EQ(v, 5);

  // Self-assignment changes nothing; assigning a key its own sub-key
  // replaces it by a copy taken before anything is released.
  KeyRoot& a = *copy;
  a = *&a;
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"a", "b"}));
  a = *a.child;
  EXPECT_STREQ(a.name, "x");
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(a.GetValue("num")->lValue, 31);
}

TEST(TreeDeleteBullShit, EmptiesEachSiblingButKeepsTheKeys) {
  Tree t;
  KeyAddValue(&t.root, "a\\x", "v", 2, 1, "");
  KeyAddValue(&t.root, "a", "v", 2, 1, "");
  KeyAddValue(&t.root, "b", "v", 1, 0, "t");
  TreeDeleteBullShit(t.root);
  EXPECT_EQ(Names(t.root), (std::vector<std::string>{"a", "b"}));
  for (KeyRoot* k = t.root; k; k = k->next) {
    EXPECT_EQ(k->values, nullptr);
    EXPECT_EQ(k->child, nullptr);
  }
}

}  // namespace
