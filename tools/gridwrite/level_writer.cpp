// Writers of level catalogues (see level_writer.h).
#include "tools/gridwrite/level_writer.h"

#include <cstdio>

#include "baseutil/file_access.h"
#include "grid/grid.h"
#include "grid/grid_format.h"

namespace mapgrid::gridwrite {

namespace {

void AppendBalancedTree(std::string& out, uint32_t n) {
  if (n <= 1) {
    out += '\0';
    return;
  }
  const uint32_t children = n < 4 ? n : 4;
  out += static_cast<char>((1u << children) - 1);
  for (uint32_t q = 0; q < children; ++q) AppendBalancedTree(out, n / children + (q < n % children ? 1 : 0));
}

bool Failed(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

}  // namespace

std::string QdBytes(const std::string& hex) {
  std::string out;
  size_t i = 0;
  while (i < hex.size()) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

std::string QuadTreeWithGrids(uint32_t n) {
  std::string out;
  AppendBalancedTree(out, n);
  return out;
}

std::string LevelFile(const std::string& dir, uint32_t level, const std::string& extension) {
  return dir + "/" + format::LevelFileName(level, extension.c_str());
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
  FILE* out = FileOpen(path.c_str(), eWrite, eBinary);
  if (!out) return Failed(error, "cannot create " + path);
  const bool written = bytes.empty() || FileWrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                                            static_cast<int>(bytes.size());
  if (!FileClose(out) || !written) return Failed(error, "cannot write " + path);
  return true;
}

bool WriteGridLevel(const std::string& dir, uint32_t level, const std::string& qd, std::vector<uint32_t>& catalogue,
                    std::string* error) {
  catalogue.clear();
  if (!WriteWholeFile(LevelFile(dir, level, "qd"), qd, error)) return false;
  GridManager manager(dir.c_str(), GRID_WORLD_RECT);
  GridSystem* system = manager.Level(level);
  if (!system || (level & GRID_NUMBER_MASK) != 0) return Failed(error, "no such level");
  const std::string hsh = LevelFile(dir, level, "hsh");
  system->HashCreateTable(hsh.c_str());
  if (!FileExists(hsh.c_str())) return Failed(error, "cannot write " + hsh);
  GridVector grids;
  system->GetFathomedGrids(grids);
  catalogue.assign(grids.Items(), grids.Items() + grids.Count());
  return true;
}

}  // namespace mapgrid::gridwrite
