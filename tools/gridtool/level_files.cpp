// Reading a level's files for info and verify (see level_files.h).
#include "tools/gridtool/level_files.h"

#include "baseutil/file_access.h"
#include "baseutil/memory.h"
#include "grid/internal/little_endian.h"
#include "tools/gridwrite/level_writer.h"

namespace mapgrid::gridtool {

namespace {

// The file as words; false when it cannot be opened.  `trailing` counts the
// bytes after the last whole group of `groupBytes`.
bool ReadWords(const std::string& path, std::vector<uint32_t>& words, uint32_t groupBytes, uint32_t& trailing) {
  words.clear();
  trailing = 0;
  if (!FileExists(path.c_str())) return false;
  void* block = nullptr;
  const unsigned long length = LoadFile(path.c_str(), &block);
  const unsigned long whole = length / groupBytes * groupBytes;
  trailing = static_cast<uint32_t>(length - whole);
  words.resize(whole / 4);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = mapgrid::detail::Load32(static_cast<const unsigned char*>(block) + 4 * i);
  custom_free(block);
  return true;
}

}  // namespace

std::string LevelPath(const std::string& dir, uint32_t code, const char* extension) {
  return gridwrite::LevelFile(dir, code, extension);
}

LevelFiles ReadLevelFiles(const std::string& dir, GridManager& manager, uint32_t code) {
  LevelFiles files;
  files.code = code;
  GridVector list;
  if (GridSystem* level = manager.Level(code)) level->GetFathomedGrids(list);
  files.catalogue.assign(list.Items(), list.Items() + list.Count());
  uint32_t ignored = 0;
  files.hasCix = ReadWords(LevelPath(dir, code, "cix"), files.cix, 8, files.cixTrailingBytes);
  files.hasAix = ReadWords(LevelPath(dir, code, "aix"), files.aix, 4, ignored);
  files.hasRgn = ReadWords(LevelPath(dir, code, "rgn"), files.rgn, 4, files.rgnTrailingBytes);
  files.hasCgd = FileExists(LevelPath(dir, code, "cgd").c_str());
  files.hasAgd = FileExists(LevelPath(dir, code, "agd").c_str());
  files.cgdBytes = files.hasCgd ? static_cast<uint64_t>(FileLength(LevelPath(dir, code, "cgd").c_str())) : 0;
  files.agdBytes = files.hasAgd ? static_cast<uint64_t>(FileLength(LevelPath(dir, code, "agd").c_str())) : 0;
  return files;
}

}  // namespace mapgrid::gridtool
