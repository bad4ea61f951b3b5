// Directory creation with its parents and deletion of files by wildcard.
#include "baseutil/file_directories.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "baseutil/file_access.h"
#include "baseutil/platform.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Longest directory FileDeleteMultipleFiles searches.
constexpr size_t kMaxSearchDir = 244;

}  // namespace

bool FileCreateDir(const char* path) {
  if (!path) return false;
  char buffer[MAX_PATH_LEN];
  const size_t given = ::strnlen(path, MAX_PATH_LEN);
  if (given >= MAX_PATH_LEN) return false;
  std::memcpy(buffer, path, given + 1);
  FileStripName(buffer);
  // FileAppendSlash would cut a path that leaves no room for its '/': that
  // would create a different directory, so such a path is refused.
  size_t len = std::strlen(buffer);
  while (len > 0 && (buffer[len - 1] == ' ' || IsSeparator(buffer[len - 1]))) --len;
  if (len > MAX_PATH_LEN - 2) return false;
  FileAppendSlash(buffer);

  // Separators from the deepest (the final '/') up to the second character,
  // without a drive root ("C:\"), the first character and a separator right
  // after another one (it names no further directory).
  std::vector<size_t> separators;
  for (size_t i = std::strlen(buffer); i-- > 1;)
    if (IsSeparator(buffer[i]) && buffer[i - 1] != ':' && !IsSeparator(buffer[i - 1])) separators.push_back(i);

  // The deepest prefix that exists already.
  size_t existing = separators.size();
  for (size_t j = 0; j < separators.size(); ++j) {
    buffer[separators[j]] = '\0';
    const bool exists = FileDoesDirExist(buffer);
    buffer[separators[j]] = '/';
    if (exists) {
      existing = j;
      break;
    }
  }

  // Create the missing ones, shallowest first.
  for (size_t j = existing; j-- > 0;) {
    buffer[separators[j]] = '\0';
    const bool made = Platform_CreateDirectory(buffer);
    buffer[separators[j]] = '/';
    if (!made) return false;
  }
  return true;
}

bool FileDeleteMultipleFiles(const char* directory, const char* pattern) {
  if (!directory || !pattern) return false;
  // A cut directory or pattern would name other files, and a separator in
  // the pattern would search one directory and delete in another: refused.
  if (::strnlen(directory, kMaxSearchDir + 1) > kMaxSearchDir) return false;
  if (std::strpbrk(pattern, "\\/")) return false;
  char search[MAX_PATH_LEN];
  const int n = std::snprintf(search, sizeof search, "%s/%s", directory, pattern);
  if (n < 0 || n >= MAX_PATH_LEN) return false;

  PlatformFind* find = Platform_FindOpen(search);
  if (!find) return false;
  bool ok = true;
  PlatformFindEntry entry;
  while (Platform_FindNext(find, &entry)) {
    if (entry.isDirectory) continue;
    char file[MAX_PATH_LEN];
    const int m = std::snprintf(file, sizeof file, "%s/%s", directory, entry.name.c_str());
    if (m < 0 || m >= MAX_PATH_LEN || !FileErase(file)) ok = false;
  }
  Platform_FindClose(find);
  return ok;
}
