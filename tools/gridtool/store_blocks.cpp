// Reading and checking grid blocks of the stores (see store_blocks.h).
#include "tools/gridtool/store_blocks.h"

#include "baseutil/file_access.h"
#include "compress/compress.h"
#include "grid/grid_header.h"

namespace mapgrid::gridtool {

bool ReadStoreBytes(std::FILE* data, uint32_t offset, uint32_t length, std::string& bytes) {
  bytes.resize(length);
  return FileSeek(data, static_cast<long>(offset), eSeekBegin) == 0 &&
         (length == 0 || FileRead(data, bytes.data(), length, 1) == static_cast<int>(length));
}

// The decoder does not report a shorter result, so the last byte is preset:
// a frame that ends early leaves it as it was (checked with a second preset
// when the data happened to end with the first one).
std::string InflateFrame(const std::string& frame, uint32_t size, std::string& block) {
  auto run = [&](char preset) {
    block.assign(size, '\0');
    block[size - 1] = preset;
    return Comp_UnCompress(block.data(), size, reinterpret_cast<const unsigned char*>(frame.data()),
                           static_cast<uint32_t>(frame.size()), false);
  };
  int result = run('\xA5');
  if (result != 0)
    return "frame does not inflate to its " + std::to_string(size) + " bytes (code " + std::to_string(result) + ")";
  if (block[size - 1] == '\xA5' && (run('\x5A'), block[size - 1] == '\x5A'))
    return "frame inflates to fewer than its " + std::to_string(size) + " bytes";
  return "";
}

std::string BlockProblem(uint32_t id, const std::string& block, uint32_t size) {
  char report[GRID_BLOCK_REPORT_SIZE];
  return Grid_CheckBlock(id, block.data(), size, report) ? std::string() : std::string(report);
}

}  // namespace mapgrid::gridtool
