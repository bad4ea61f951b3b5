// Reading grids through the grid library (see library_reader.h).
#include "tools/gridtool/library_reader.h"

#include <cstdlib>
#include <filesystem>

#include "config/config.h"
#include "grid/grid.h"
#include "tools/gridwrite/level_writer.h"

namespace mapgrid::gridtool {

LibraryReader::LibraryReader(const std::string& gridDir) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/gridtool-XXXXXX";
  if (!::mkdtemp(pattern.data())) return;
  if (gridDir.find_first_of("\"=") != std::string::npos ||
      !gridwrite::WriteWholeFile(pattern + "/Data.cfg", "[Directories]\n\"LRGridDir\"=\"" + gridDir + "\"\n")) {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return;
  }
  configDir_ = pattern;
  SD_Config();
  SU_Config((configDir_ + "/").c_str());
}

LibraryReader::~LibraryReader() {
  if (configDir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(configDir_, ignored);
}

std::string LibraryReader::Check(uint32_t id, const std::string* expected) {
  GridNet* net = Grid_GetNet();
  if (!net) return "the grid library has no grid net";
  GridHeader header;
  const bool read = net->GetGridHeader(id, header, true);
  if (!expected) return read ? "the grid library serves a grid that no store holds" : "";
  if (!read) return "the grid library cannot read the grid";
  const char* block = nullptr;
  const uint32_t length = header.GetAllGridData(block);
  // The library hands out the block's used length; the stored block may be
  // longer.
  if (!block || length > expected->size() || expected->compare(0, length, block, length) != 0)
    return "the grid library reads other bytes than the store holds";
  return "";
}

}  // namespace mapgrid::gridtool
