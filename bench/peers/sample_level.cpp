// Loading the sample world's finest level (see sample_level.h).
#include "bench/peers/sample_level.h"

#include <fstream>
#include <iterator>

#include "config/config.h"
#include "grid/grid.h"
#include "grid/grid_format.h"

namespace mapgrid::peers {

namespace {

// The file's first `count` entries of `entryBytes` each, decoded by
// `decode(bytes, i)`.
template <typename Entry, typename Decode>
Status ReadEntries(const std::string& path, size_t count, size_t entryBytes, Decode decode, std::vector<Entry>& entries) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Failure("cannot open " + path);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() / entryBytes < count)
    return Status::Failure(path + ": fewer than " + std::to_string(count) + " entries");
  entries.resize(count);
  for (size_t i = 0; i < count; ++i) entries[i] = decode(bytes.data(), i);
  return Status::Ok();
}

}  // namespace

std::string SampleLevel::SourceFile(const char* extension) const {
  return sourceDir + "/" + format::LevelFileName(levelCode, extension);
}

void SampleLevel::Selected(uint32_t mask, size_t& grids, uint64_t& bytes) const {
  grids = 0;
  bytes = 0;
  for (size_t i = 0; i < Count(); ++i)
    if (masks[i] & mask) {
      ++grids;
      bytes += FrameLength(i);
    }
}

Status LoadSampleLevel(const std::string& sampleDir, SampleLevel& level) {
  level = SampleLevel();
  level.sampleDir = sampleDir;
  level.sourceDir = sampleDir + "/source";
  SD_Config();
  SU_Config((sampleDir + "/").c_str());
  GridManager* manager = Grid_GetManager();
  GridSystem* system = manager ? manager->Level(level.levelCode) : nullptr;
  if (!system) return Status::Failure("no grid catalogue of level 40000000 in " + level.sourceDir);
  GridVector list;
  system->GetFathomedGrids(list);
  level.ids.assign(list.Items(), list.Items() + list.Count());
  const size_t n = level.ids.size();
  if (n == 0) return Status::Failure("level 40000000 of " + level.sourceDir + " has no grids");

  const std::string cix = level.SourceFile(format::kCixExtension);
  std::vector<CGDIndex> index;
  if (Status s = ReadEntries(cix, n + 1, format::kCixEntrySize, format::DecodeCixEntry, index); !s) return s;
  level.offsets.resize(n + 1);
  level.sizes.resize(n);
  for (size_t i = 0; i <= n; ++i) {
    level.offsets[i] = index[i].offset;
    if (i < n) level.sizes[i] = index[i].size;
    if (i > 0 && level.offsets[i] < level.offsets[i - 1]) return Status::Failure(cix + ": offsets out of order");
  }
  level.frameBytes = level.offsets[n];
  const std::string rgn = level.SourceFile(format::kRgnExtension);
  if (Status s = ReadEntries(rgn, n, format::kWordSize, format::DecodeWord, level.masks); !s) return s;
  for (size_t i = 0; i < n; ++i)
    if (level.masks[i] != 0 && level.sizes[i] != 0 && level.FrameLength(i) > 0)
      level.readable.push_back(static_cast<uint32_t>(i));
  if (level.readable.empty()) return Status::Failure("level 40000000 has no grid in any region");
  return Status::Ok();
}

}  // namespace mapgrid::peers
