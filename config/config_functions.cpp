// The flat Config_* interface: thin entries into the process-wide store, and
// the cursor enumerations over keys and values.
#include "config/config_functions.h"

#include <cstring>

#include "config/internal/bounded_copy.h"
#include "config/internal/config_store.h"
#include "config/reg_util.h"

using mapgrid::config::CopyBounded;
using mapgrid::config::TheConfigStore;

namespace {

// Room for any key name (they are always shorter than 256 characters).
constexpr int NAME_BUFFER = 256;

}  // namespace

void SU_Config(const char* dir) { TheConfigStore().SetDirectory(dir); }

void SD_Config(void) { TheConfigStore().ReleaseTree(); }

// The section path is fixed, so the first call can load the Data file. An entry that holds a
// number counts as missing here, because the read goes through Config_GetStrVal.
int Config_GetDirPath(const char* name, char* buf, int len) {
  return Config_GetStrVal("Data\\Directories", name, buf, len);
}

int Config_GetIntVal(const char* path, const char* name, int* out) {
  return TheConfigStore().GetIntVal(path, name, out);
}

int Config_SetIntVal(const char* path, const char* name, int value) {
  return TheConfigStore().SetIntVal(path, name, value);
}

int Config_GetStrVal(const char* path, const char* name, char* buf, int len) {
  return TheConfigStore().GetStrVal(path, name, buf, len);
}

int Config_SetStrVal(const char* path, const char* name, const char* text) {
  return TheConfigStore().SetStrVal(path, name, text);
}

int Config_DeleteKeyVal(const char* path, const char* name) {
  return TheConfigStore().DeleteKeyVal(path, name);
}

int Config_DeleteKey(const char* path) { return TheConfigStore().DeleteKey(path); }

KeyRoot* Config_FindRoot(const char* path) { return TheConfigStore().FindRoot(path); }

// The lookup runs under the store's lock, but key->child is read after that lock has been
// released.
KeyRoot* Config_SetBranch(const char* path) {
  KeyRoot* key = Config_FindRoot(path);
  return key ? key->child : nullptr;
}

int Config_GetLeaf(KeyRoot** cursor, char* buf, int len) {
  if (!cursor || !*cursor) {
    CopyBounded(buf, len, "");
    return 0;
  }
  // The name is copied before the cursor moves on. After the last sibling the cursor becomes null,
  // so further calls take the branch above and keep returning 0.
  CopyBounded(buf, len, (*cursor)->name);
  *cursor = (*cursor)->next;
  return 1;
}

int Config_FlushBranch(const char* path) { return TheConfigStore().FlushBranch(path); }

KeyValue* Config_SetBeginEnumKeyValue(const char* path) {
  return TheConfigStore().FirstValue(path);
}

int Config_GetNextKeyValue(KeyValue** cursor, char* buf, int len) {
  if (!cursor || !*cursor) {
    CopyBounded(buf, len, "");
    return 0;
  }
  CopyBounded(buf, len, (*cursor)->name);
  *cursor = (*cursor)->next;
  return 1;
}

int Config_GetSubKeyCount(const char* path, int* maxLen) {
  TRegUtil reg(path, false, true);
  int count = 0;
  int longest = 0;
  char name[NAME_BUFFER];
  // When the enumeration cannot start, both counters stay 0, and *maxLen is still written below.
  if (reg.EnumStart("")) {
    while (reg.EnumNext(name, sizeof name)) {
      ++count;
      const int n = static_cast<int>(std::strlen(name));
      if (n > longest) longest = n;
    }
  }
  if (maxLen) *maxLen = longest;
  return count;
}

int Config_GetSubKey(const char* path, int index, char* buf, int len) {
  TRegUtil reg(path, false, true);
  char name[NAME_BUFFER];
  // A negative index fails here before any enumeration starts. Otherwise the loop needs index + 1
  // successful steps: index 2 takes three, and name then holds the third sub-key.
  bool found = index >= 0 && reg.EnumStart("");
  for (int i = 0; found && i <= index; ++i) found = reg.EnumNext(name, sizeof name);
  if (!found) {
    CopyBounded(buf, len, "");
    return 0;
  }
  CopyBounded(buf, len, name);
  // The length is taken from name, not buf, so a cut copy still reports the full length:
  // "Gamma_long" in a 4-byte buffer gives "Gam" and 10.
  return static_cast<int>(std::strlen(name));
}

int Config_WriteKey(KeyRoot* key, const char* name) { return TheConfigStore().WriteKey(key, name); }
