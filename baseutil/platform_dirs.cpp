// Directory creation and wildcard searches of one directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <string>

#include "baseutil/platform.h"

struct PlatformFind {
  DIR* dir = nullptr;
  std::string pattern;
};

bool Platform_CreateDirectory(const char* path) {
  if (!path || !*path) return false;
  return ::mkdir(Platform_ResolvePath(path).c_str(), 0777) == 0;
}

bool Platform_WildcardMatch(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  // Greedy matching with one back-track point: the last '*' seen.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = ++pattern;
      resume = name;
    } else if (*pattern == '?' || (*pattern && same(*pattern, *name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

PlatformFind* Platform_FindOpen(const char* pathPattern) {
  if (!pathPattern) return nullptr;
  const std::string full = Platform_NormalizePath(pathPattern);
  const size_t slash = full.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : full.substr(0, slash);
  DIR* d = ::opendir(Platform_ResolvePath(dir.c_str()).c_str());
  if (!d) return nullptr;
  auto* search = new PlatformFind;
  search->dir = d;
  search->pattern = slash == std::string::npos ? full : full.substr(slash + 1);
  return search;
}

bool Platform_FindNext(PlatformFind* search, PlatformFindEntry* entry) {
  if (!search || !entry) return false;
  while (const dirent* e = ::readdir(search->dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!Platform_WildcardMatch(search->pattern.c_str(), name.c_str())) continue;
    struct stat st;
    entry->name = name;
    entry->isDirectory = ::fstatat(::dirfd(search->dir), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    return true;
  }
  return false;
}

void Platform_FindClose(PlatformFind* search) {
  if (!search) return;
  ::closedir(search->dir);
  delete search;
}
