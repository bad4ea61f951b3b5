// TRegUtil: registry-style access to the configuration store.
//
// An object is bound to one base key path; every operation names a sub-key
// relative to it (full path keyBase + "\" + subKey, at most 255 characters)
// and goes through the flat Config_* functions.  The object owns nothing;
// copying copies every field, the enumeration cursor included.
#pragma once

#include "baseutil/export.h"
#include "config/key_tree.h"

class MAPGRID_API TRegUtil {
 public:
  // Copies keyBase (at most 255 characters; null counts as "").  The second
  // argument has no effect.  A read-only object refuses both set operations.
  TRegUtil(const char* keyBase, bool unused, bool readOnly);
  ~TRegUtil();
  TRegUtil(const TRegUtil& other) = default;
  TRegUtil& operator=(const TRegUtil& other);

  // The number subKey/name; 0x7FFFFFFF (2147483647) when missing or a text.
  int GetIntValue(const char* subKey, const char* name);

  // buf = the text subKey/name (cut to len-1 characters) and buf returned;
  // null with buf = "" when missing or a number.
  char* GetStrValue(const char* subKey, const char* name, char* buf, int len);

  // false at once for a read-only object; otherwise stores the value through
  // Config_SetIntVal / Config_SetStrVal: true when it is stored and saved,
  // false when the file could not be written (the change stays in memory).
  bool SetIntValue(const char* subKey, const char* name, int value);
  bool SetStrValue(const char* subKey, const char* name, const char* text);

  // Starts an enumeration of the sub-keys of subKey ("" for keyBase itself):
  // true when the key exists and has at least one sub-key.
  bool EnumStart(const char* subKey);

  // true with the next sub-key name in buf (case-blind alphabetical order);
  // false at the end, or before EnumStart, with buf = "" (and it stays false).
  bool EnumNext(char* buf, int len);

 private:
  // out (256 characters) := keyBase + "\" + subKey, cut to 255 characters.
  void BuildKeyName(const char* subKey, char* out);
  // Receives every operation's fixed message; does nothing.
  void Trace(const char* message, const char* text, const char* name);

  char keyBase[256];
  bool readOnly;
  KeyRoot* cursor;
};
