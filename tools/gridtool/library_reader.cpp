// Reading grids through the grid library (see library_reader.h).
#include "tools/gridtool/library_reader.h"

namespace mapgrid::gridtool {

namespace {

// Reads are uncached: the cache is only looked in, and stays empty.
constexpr int32_t kCacheSizeKB = 1024;

}  // namespace

LibraryReader::LibraryReader(const GridManager& catalogue, const std::string& gridDir)
    : net_(kCacheSizeKB, &catalogue, gridDir.c_str(), nullptr) {}

std::string LibraryReader::Check(uint32_t id, const std::string* expected) {
  GridHeader header;
  const bool read = net_.GetGridHeader(id, header, true);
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
