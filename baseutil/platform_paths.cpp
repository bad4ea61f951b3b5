// Paths as the system sees them: separator normalisation and case-blind
// lookup of path components.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "baseutil/internal/fault_points.h"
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

namespace {

// Forces the file's (or directory's) contents to the disk; false when it
// cannot be opened or synced.
bool SyncPath(const std::string& path, int flags) {
  if (mapgrid::detail::FaultHere(mapgrid::detail::FaultPoint::kSync)) return false;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

namespace {

bool Rename(const std::string& from, const std::string& to) {
  if (mapgrid::detail::FaultHere(mapgrid::detail::FaultPoint::kRename)) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void SyncDirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  SyncPath(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash), O_RDONLY | O_DIRECTORY);
}

}  // namespace

bool Platform_ReplaceFile(const char* from, const char* to) {
  if (!from || !to) return false;
  const std::string source = Platform_ResolvePath(from);
  const std::string target = Platform_ResolvePath(to);
  // The new content reaches the disk before the name points at it, so that
  // not even a power cut leaves a short file under the old name.
  if (!SyncPath(source, O_RDONLY)) return false;
  if (!Rename(source, target)) return false;
  SyncDirectoryOf(target);
  return true;
}

bool Platform_ReplaceFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  struct Step {
    std::string source, target, backup;
    bool replaces = false;  // target existed: backup is a second name of it
  };
  std::vector<Step> steps;
  for (const auto& [from, to] : files) {
    Step step{Platform_ResolvePath(from.c_str()), Platform_ResolvePath(to.c_str()), {}};
    step.backup = step.target + ".old";
    steps.push_back(step);
  }
  auto dropBackups = [&] {
    for (const Step& step : steps)
      if (step.replaces) ::unlink(step.backup.c_str());
  };
  // Every new file on the disk, and every old one kept under a second name,
  // before the first rename.
  for (Step& step : steps) {
    if (!SyncPath(step.source, O_RDONLY)) {
      dropBackups();
      return false;
    }
    ::unlink(step.backup.c_str());
    step.replaces = Exists(step.target);
    if (step.replaces && ::link(step.target.c_str(), step.backup.c_str()) != 0) {
      step.replaces = false;
      dropBackups();
      return false;
    }
  }
  // The renames, with nothing between them; a failed one puts back the
  // files already replaced.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (Rename(steps[i].source, steps[i].target)) continue;
    for (size_t j = i; j-- > 0;) {
      if (steps[j].replaces) {
        Rename(steps[j].backup, steps[j].target);
        steps[j].replaces = false;
      } else {
        std::rename(steps[j].target.c_str(), steps[j].source.c_str());  // there was no old file
      }
    }
    dropBackups();
    return false;
  }
  dropBackups();
  for (const Step& step : steps) SyncDirectoryOf(step.target);
  return true;
}
