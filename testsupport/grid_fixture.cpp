// Writers of grid directory fixtures (see grid_fixture.h).
#include "testsupport/grid_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "compress/compress.h"
#include "config/config.h"
#include "grid/grid.h"
#include "testsupport/test_files.h"

namespace mapgrid::test {

namespace {

void AppendLE32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void AppendBalancedTree(std::string& out, uint32_t n) {
  if (n <= 1) {
    out += '\0';
    return;
  }
  const uint32_t children = n < 4 ? n : 4;
  out += static_cast<char>((1u << children) - 1);
  for (uint32_t q = 0; q < children; ++q) AppendBalancedTree(out, n / children + (q < n % children ? 1 : 0));
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "grid fixture: %s\n", what.c_str());
  std::abort();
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
  char name[16];
  std::snprintf(name, sizeof name, "%08X.", static_cast<unsigned>(level));
  return dir + "/" + name + extension;
}

std::vector<uint32_t> WriteGridLevel(const std::string& dir, uint32_t level, const std::string& qd) {
  WriteFile(LevelFile(dir, level, "qd"), qd);
  GridManager manager(dir.c_str(), GRID_WORLD_RECT);
  GridSystem* system = manager.Level(level);
  if (!system) Fail("no such level");
  const std::string hsh = LevelFile(dir, level, "hsh");
  system->HashCreateTable(hsh.c_str());
  if (!PathExists(hsh)) Fail("cannot write " + hsh);
  GridVector grids;
  system->GetFathomedGrids(grids);
  return std::vector<uint32_t>(grids.Items(), grids.Items() + grids.Count());
}

void WriteRegionFile(const std::string& dir, uint32_t level, const std::vector<uint32_t>& masks) {
  std::string rgn;
  for (uint32_t mask : masks) AppendLE32(rgn, mask);
  WriteFile(LevelFile(dir, level, "rgn"), rgn);
}

void WriteAgdStore(const std::string& dir, uint32_t level, const std::vector<std::string>& blocks) {
  std::string agd, aix;
  for (const std::string& block : blocks) {
    AppendLE32(aix, static_cast<uint32_t>(agd.size()));
    agd += block;
  }
  AppendLE32(aix, static_cast<uint32_t>(agd.size()));
  WriteFile(LevelFile(dir, level, "agd"), agd);
  WriteFile(LevelFile(dir, level, "aix"), aix);
}

void WriteCgdStore(const std::string& dir, uint32_t level, const std::vector<std::string>& blocks) {
  std::string cgd, cix;
  for (const std::string& block : blocks) {
    AppendLE32(cix, static_cast<uint32_t>(cgd.size()));
    AppendLE32(cix, static_cast<uint32_t>(block.size()));
    if (block.empty()) continue;
    // Room for incompressible data: deflate adds a few bytes per 16 KiB.
    std::string frame(block.size() + block.size() / 100 + 64, '\0');
    int length = Comp_Compress(frame.data(), static_cast<uint32_t>(frame.size()),
                               reinterpret_cast<const unsigned char*>(block.data()), static_cast<uint32_t>(block.size()));
    if (length <= 0) Fail("cannot compress a block");
    cgd.append(frame, 0, static_cast<size_t>(length));
  }
  AppendLE32(cix, static_cast<uint32_t>(cgd.size()));
  AppendLE32(cix, 0);
  WriteFile(LevelFile(dir, level, "cgd"), cgd);
  WriteFile(LevelFile(dir, level, "cix"), cix);
}

void WriteVersionFile(const std::string& dir, const std::string& version, const std::string& product) {
  WriteFile(dir + "/version.dat", "Product Name=" + product + "\r\nData Version=" + version + "\r\n");
}

void ConfigureGridDirectory(const std::string& configDir, const std::string& gridDir) {
  WriteFile(configDir + "/Data.cfg", "[Directories]\n\"LRGridDir\"=\"" + gridDir + "\"\n");
  SD_Config();
  SU_Config((configDir + "/").c_str());
}

}  // namespace mapgrid::test
