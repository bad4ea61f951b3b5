// A file's last-access and last-write times.
#include <fcntl.h>
#include <sys/stat.h>

#include "baseutil/platform.h"

bool Platform_GetFileTimes(const char* path, PlatformFileTimes* times) {
  if (!path || !times) return false;
  struct stat st;
  if (::stat(Platform_ResolvePath(path).c_str(), &st) != 0) return false;
  times->access = st.st_atim;
  times->write = st.st_mtim;
  return true;
}

bool Platform_SetFileTimes(const char* path, const PlatformFileTimes& times) {
  if (!path) return false;
  const timespec both[2] = {times.access, times.write};
  return ::utimensat(AT_FDCWD, Platform_ResolvePath(path).c_str(), both, 0) == 0;
}
