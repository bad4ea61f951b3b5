// Paths as the system sees them: separator normalisation and case-blind
// lookup of path components.
#include <dirent.h>
#include <unistd.h>
#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "baseutil/platform.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The first name in `dir` (in byte order) that equals `name` without regard
// to letter case; "" when there is none.
std::string FindCaseBlind(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) != 0) continue;
    if (best.empty() || best.compare(e->d_name) > 0) best = e->d_name;
  }
  ::closedir(d);
  return best;
}

}  // namespace

std::string Platform_NormalizePath(const char* path) {
  std::string out = path ? path : "";
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string Platform_ResolvePath(const char* path) {
  std::string p = Platform_NormalizePath(path);
  if (p.empty() || Exists(p)) return p;

  // Walk the components; `out` always ends with the separator of the
  // component about to be appended (or is empty for a relative first one).
  std::string out;
  bool parentExists = true;
  size_t start = 0;
  while (true) {
    size_t end = p.find('/', start);
    std::string piece = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty() && piece != "." && piece != "..") {
      std::string candidate = out + piece;
      if (parentExists && !Exists(candidate)) {
        std::string match = FindCaseBlind(out, piece);
        if (match.empty())
          parentExists = false;  // the rest is about to be created
        else
          candidate = out + match;
      }
      out = candidate;
    } else {
      out += piece;
    }
    if (end == std::string::npos) break;
    out += '/';
    start = end + 1;
  }
  return out;
}

std::string Platform_TemporaryName(const char* path) {
  static std::atomic<unsigned> counter{0};
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()),
                counter.fetch_add(1, std::memory_order_relaxed));
  return std::string(path ? path : "") + suffix;
}

bool Platform_CanReplaceFile(const char* path) {
  if (!path || !*path) return false;
  struct stat st;
  return ::stat(Platform_ResolvePath(path).c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

bool Platform_PathExists(const char* path) {
  if (!path || !*path) return false;
  return Exists(Platform_ResolvePath(path));
}

bool Platform_IsDirectory(const char* path) {
  if (!path || !*path) return false;
  struct stat st;
  return ::stat(Platform_ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
