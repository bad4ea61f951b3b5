// Grid_CheckForNewerData: does a version file carry another data version
// line than the installed grid directory's VERSION.DAT?
#include <cstdio>
#include <cstring>

#include "baseutil/file_access.h"
#include "config/config.h"
#include "grid/grid_module.h"

namespace {

// Lines are read in pieces of at most 63 characters, line end kept.
constexpr unsigned kLineSize = 64;

// The first line of `path` that contains "Data Version", else the last line
// read, else "".
void DataVersionLine(const char* path, char (&line)[kLineSize]) {
  line[0] = '\0';
  FILE* stream = FileOpen(path, eRead, eText);
  if (!stream) return;
  char piece[kLineSize];
  while (FileReadNextLine(stream, piece, sizeof piece)) {
    std::memcpy(line, piece, sizeof line);
    if (std::strstr(line, "Data Version")) break;
  }
  FileClose(stream);
}

}  // namespace

int Grid_CheckForNewerData(const char* versionFile) {
  char installed[kLineSize] = "";
  char dir[MAX_PATH_LEN];
  // Without a configured grid directory there is no installed file to read.
  if (Config_GetDirPath("LRGridDir", dir, sizeof dir) > 0) {
    FileAppendSlash(dir);
    char name[MAX_PATH_LEN];
    int n = std::snprintf(name, sizeof name, "%sVERSION.DAT", dir);
    if (n > 0 && n < MAX_PATH_LEN) DataVersionLine(name, installed);
  }
  char other[kLineSize];
  DataVersionLine(versionFile, other);
  return std::strncmp(installed, other, std::strlen(other)) != 0 ? 1 : 0;
}
