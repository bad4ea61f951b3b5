// TRegUtil: registry-style operations on the configuration store, each one a
// call of the flat interface on keyBase + "\" + subKey.
#include "config/reg_util.h"

#include <cstdio>
#include <cstring>

#include "config/config_functions.h"
#include "config/internal/bounded_copy.h"

using mapgrid::config::CopyBounded;

namespace {

// Size of every path buffer here, terminator included, so a path holds at most 255 characters. It
// has to agree with keyBase[256] in the header and with each buffer passed to BuildKeyName, which
// writes up to this many bytes without being told the size.
constexpr int KEY_BUFFER = 256;
constexpr int NOT_FOUND_NUMBER = 0x7FFFFFFF;

}  // namespace

TRegUtil::TRegUtil(const char* base, bool, bool readOnlyAccess)
    : readOnly(readOnlyAccess), cursor(nullptr) {
  CopyBounded(keyBase, sizeof keyBase, base);
  Trace("Constructor", keyBase, "");
}

TRegUtil::~TRegUtil() { Trace("Destructor", keyBase, ""); }

TRegUtil& TRegUtil::operator=(const TRegUtil& other) {
  if (&other != this) {
    std::memcpy(keyBase, other.keyBase, sizeof keyBase);
    readOnly = other.readOnly;
    // Only the pointer is copied: both objects go on from the same sub-key, and advancing one
    // leaves the other where it was.
    cursor = other.cursor;
  }
  return *this;
}

void TRegUtil::BuildKeyName(const char* subKey, char* out) {
  // Room for two 255-character parts, the separator and the terminator. A longer subKey is cut by
  // snprintf, and the joined path is then cut again to 255 characters.
  char joined[KEY_BUFFER * 2 + 2];
  std::snprintf(joined, sizeof joined, "%s\\%s", keyBase, subKey ? subKey : "");
  CopyBounded(out, KEY_BUFFER, joined);
}

void TRegUtil::Trace(const char*, const char*, const char*) {}

int TRegUtil::GetIntValue(const char* subKey, const char* name) {
  char path[KEY_BUFFER];
  BuildKeyName(subKey, path);
  int n = 0;
  if (Config_GetIntVal(path, name, &n)) {
    Trace("GetInt Match", path, name);
    return n;
  }
  Trace("GetInt Error Not Found", path, name);
  // A stored 2147483647 gives the same result, so a caller cannot tell it from a missing value.
  return NOT_FOUND_NUMBER;
}

char* TRegUtil::GetStrValue(const char* subKey, const char* name, char* buf, int len) {
  char path[KEY_BUFFER];
  BuildKeyName(subKey, path);
  if (Config_GetStrVal(path, name, buf, len)) {
    Trace("GetStr Match", buf, name);
    return buf;
  }
  CopyBounded(buf, len, "");
  Trace("GetStr Error Not Found", path, name);
  return nullptr;
}

bool TRegUtil::SetIntValue(const char* subKey, const char* name, int value) {
  if (readOnly) return false;
  char path[KEY_BUFFER];
  BuildKeyName(subKey, path);
  const bool stored = Config_SetIntVal(path, name, value) != 0;
  Trace(stored ? "SetInt Success" : "SetInt Error", path, name);
  return stored;
}

bool TRegUtil::SetStrValue(const char* subKey, const char* name, const char* text) {
  if (readOnly) return false;
  char path[KEY_BUFFER];
  BuildKeyName(subKey, path);
  const bool stored = Config_SetStrVal(path, name, text) != 0;
  Trace(stored ? "SetStr Success" : "SetStr Error", path, name);
  return stored;
}

bool TRegUtil::EnumStart(const char* subKey) {
  char path[KEY_BUFFER];
  BuildKeyName(subKey, path);
  // The cursor is replaced even when the start fails, so a failed EnumStart also ends an
  // enumeration already under way.
  cursor = Config_SetBranch(path);
  Trace(cursor ? "EnumStart Success" : "EnumStart Error", path, "");
  return cursor != nullptr;
}

bool TRegUtil::EnumNext(char* buf, int len) {
  // Config_GetLeaf gets the cursor's address and moves it on, which is how the position lasts from
  // one call to the next.
  const bool found = Config_GetLeaf(&cursor, buf, len) != 0;
  Trace(found ? "EnumNext Match" : "EnumNext Error Not Found", buf ? buf : "", "");
  return found;
}
