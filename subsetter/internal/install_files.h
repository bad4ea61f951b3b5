// The names of one level's files in an install: the source's store and
// region file, as the region builder has always named them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace mapgrid::install {

struct LevelFileNames {
  explicit LevelFileNames(uint32_t levelCode)
      : data(Format("%08x.cgd", levelCode)), index(Format("%08x.cix", levelCode)), region(Format("%08X.rgn", levelCode)) {}

  std::string data, index, region;

 private:
  static std::string Format(const char* format, uint32_t levelCode) {
    char name[16];
    std::snprintf(name, sizeof name, format, static_cast<unsigned>(levelCode));
    return name;
  }
};

// `dir` with its trailing '/' ("" stays "", the working directory).
inline std::string ExportDirectory(const std::string& dir) {
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir;
  return dir + "/";
}

}  // namespace mapgrid::install
