// Names of a level's files in a grid directory.
#pragma once

#include <cstdint>
#include <cstdio>

#include "baseutil/file_access.h"

namespace mapgrid::detail {

// out = dir + LEVEL + "." + extension, LEVEL being the level identifier in
// eight upper-case hexadecimal digits; `dir` already ends with its
// separator.  false (out then names nothing) when the name does not fit
// MAX_PATH_LEN.
inline bool LevelFileName(char (&out)[MAX_PATH_LEN], const char* dir, uint32_t level, const char* extension) {
  int n = std::snprintf(out, sizeof out, "%s%08X.%s", dir, static_cast<unsigned>(level), extension);
  if (n < 0 || n >= MAX_PATH_LEN) {
    out[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace mapgrid::detail
