// The key tree of the configuration store: keys (KeyRoot) holding named
// values (KeyValue) and sub-keys.
//
// Invariants of every list:
//   - siblings stand in ascending order of name, and the values of a key in
//     ascending order of value name, compared case-blind (KeyNameCompare:
//     bytes as unsigned values after A-Z are folded to a-z, so '_' sorts
//     before the letters);
//   - names are unique in each list under that comparison;
//   - a text value never starts with a line end (a text whose first
//     character is '\n' is stored as the empty text).
// A key owns its name, its values and its sub-keys; a value owns its name
// and its text.  Names and texts are heap blocks of custom_malloc; keys and
// values themselves come from the same allocator.  Deleting a KeyRoot
// releases its name only: a whole tree goes with TreeRelease.
//
// Key path: components separated by '\'.  Empty components are skipped, so
// a doubled or trailing backslash changes nothing; a path without any
// component names no key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "baseutil/export.h"

// Kinds held in the low four bits of KeyValue::flags, and the form bit.
constexpr int32_t KEYVALUE_KIND_MASK = 0x0F;
constexpr int32_t KEYVALUE_TEXT = 1;
constexpr int32_t KEYVALUE_NUMBER = 2;
constexpr int32_t KEYVALUE_HEX = 0x10;  // a number written in hexadecimal

// Case-blind order of key and value names: <0, 0 or >0 like strcmp.
MAPGRID_API int KeyNameCompare(const char* a, const char* b);

struct MAPGRID_API KeyValue {
  char* name;     // copy of the value name
  int32_t flags;  // kind (bits 0-3: 1 text, 2 number) | KEYVALUE_HEX
  int32_t lValue; // the number
  char* sValue;   // copy of the text; null until a text is set
  KeyValue* next; // next value of the same key

  static void* operator new(size_t size);
  static void operator delete(void* block);
};

// Numbers and flags are 32 bits wide whatever the platform's long is: the
// files hold them as "%d" and "0x%08x".
static_assert(sizeof(KeyValue::lValue) == 4 && sizeof(KeyValue::flags) == 4,
              "configuration numbers are 32 bits");

class MAPGRID_API KeyRoot {
 public:
  char* name;        // copy of the key's name
  KeyValue* values;  // first value of the key
  KeyRoot* next;     // next sibling
  KeyRoot* child;    // first sub-key

  // A key with a copy of `name` (null counts as ""), no values, siblings or
  // sub-keys.
  explicit KeyRoot(const char* name);

  // Deep copies: the name, the chain of other's following siblings (each with
  // its subtree), other's values in order and other's whole subtree.
  // Assignment and CopyKey first release what this key held (values,
  // sub-keys, following siblings); assignment to itself does nothing.
  KeyRoot(const KeyRoot& other);
  KeyRoot& operator=(const KeyRoot& other);
  void CopyKey(const KeyRoot& other);

  // Releases the name only (values, siblings and sub-keys go with
  // TreeRelease).
  ~KeyRoot();

  static void* operator new(size_t size);
  static void operator delete(void* block);

  // Sets the value `name` of this key: inserted at its sorted place when
  // missing; flags stored; for a number (kind 2) lValue stored; for a text
  // (kind 1) a copy of sValue (null counts as "") replaces an unequal text.
  // A value that changes kind keeps its old text or number.  Flags and
  // numbers are kept to 32 bits.  Returns true
  // when anything changed; false also for a null name.
  bool AddValue(const char* name, long flags, long lValue, const char* sValue);
  // AddValue(name, 2, value, "").
  void AddLong(const char* name, long value);
  // AddValue(name, 1, 0, text).
  void AddString(const char* name, const char* text);

  // The key of `path`, searched from the sibling list that begins with this
  // key; null when a component is missing or the path has none.
  KeyRoot* FindRoot(const char* path) const;

  // The value of this key called `name`, or null.
  KeyValue* GetValue(const char* name);
  // true and *out = the number when the value exists and is a number;
  // otherwise false and *out untouched.
  bool GetLong(const char* name, int* out);
  // true and buf = the text (at most len-1 characters, always terminated)
  // when the value exists and is a text; otherwise false and buf untouched.
  // len <= 0 or a null buf: only the result is given.
  bool GetString(const char* name, char* buf, int len);
};

// Finds or creates the key of `path` below the sibling list *list, creating
// every missing component at its sorted place (a new first element replaces
// *list).  Returns the key of the last component, null for a path without
// components or a null list.
MAPGRID_API KeyRoot* KeyCreate(KeyRoot** list, const char* path);

// KeyCreate(list, path)->AddValue(name, flags, lValue, sValue); false for a
// path without components.
MAPGRID_API bool KeyAddValue(KeyRoot** list, const char* path, const char* name, long flags,
                             long lValue, const char* sValue);

// For `first` and each of its following siblings: releases all values and
// the whole subtree.  The keys themselves stay, with empty value and sub-key
// lists.  Null does nothing.
MAPGRID_API void TreeDeleteBullShit(KeyRoot* first);

// For `first` and each of its following siblings: releases its values, its
// subtree and the key itself.  Null does nothing.
MAPGRID_API void TreeRelease(KeyRoot* first);
