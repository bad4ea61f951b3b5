// gridtool regions DIR|URL: per region its bit, name, the grids carrying its bit
// on each level (region files), and the bounding box of those grids on the
// finest level that has any.
#include <cerrno>
#include <cstdio>

#include "grid/grid_format.h"
#include "tools/gridtool/gridtool.h"
#include "tools/gridtool/install_report.h"
#include "tools/gridtool/source_database.h"

namespace mapgrid::gridtool {

int Regions(const std::string& dir, const SourceOptions& options) {
  SourceDatabase database;
  if (Outcome opened = OpenSourceDatabase(dir, options, database); !opened.ok()) return Report(opened);

  uint32_t grids[4][32] = {};
  QuadRect box[32];
  int boxLevel[32];
  for (int& level : boxLevel) level = -1;
  for (int l = 0; l < 4; ++l) {
    const uint32_t code = GRID_LEVEL_IDS[l];
    std::vector<unsigned char> rgn;
    const Status read = database.source->ReadWhole(CatalogueFileName(code, format::kRgnExtension), rgn);
    if (!read.ok()) {
      if (read.cause() == ENOENT) continue;
      return Report(Outcome::Failure(Explain(read)));
    }
    const std::vector<uint32_t>& ids = database.catalogue.Grids(code);
    const size_t words = rgn.size() / format::kWordSize;
    for (size_t i = 0; i < ids.size() && i < words; ++i) {
      const uint32_t word = format::DecodeWord(rgn.data(), i);
      QuadRect rect{};
      const bool hasRect = word && database.catalogue.Rect(ids[i], rect);
      for (uint32_t rest = word; rest; rest &= rest - 1) {
        const int bit = __builtin_ctz(rest);
        ++grids[l][bit];
        if (!hasRect) continue;
        // A finer level starts the box anew.
        if (boxLevel[bit] != l) {
          box[bit] = rect;
          boxLevel[bit] = l;
        } else {
          box[bit] = {std::min(box[bit].left, rect.left), std::min(box[bit].bottom, rect.bottom),
                      std::max(box[bit].right, rect.right), std::max(box[bit].top, rect.top)};
        }
      }
    }
  }

  std::printf("%-4s %-11s %-16s %9s %9s %9s %9s   %s\n", "bit", "mask", "region", "00000000", "10000000", "20000000",
              "40000000", "bounding box (west, south, east, north)");
  for (int bit = 0; bit < 32; ++bit) {
    const std::string& name = database.regions.Name(bit);
    if (name.empty() && !grids[0][bit] && !grids[1][bit] && !grids[2][bit] && !grids[3][bit]) continue;
    std::printf("%-4d %-11lu %-16s", bit, 1ul << bit, name.empty() ? "-" : name.c_str());
    for (int l = 0; l < 4; ++l) std::printf(" %9u", grids[l][bit]);
    if (boxLevel[bit] >= 0)
      std::printf("   %.6f, %.6f, %.6f, %.6f", box[bit].left / 1e6, box[bit].bottom / 1e6, box[bit].right / 1e6,
                  box[bit].top / 1e6);
    else
      std::printf("   -");
    std::printf("\n");
  }
  return kExitOk;
}

}  // namespace mapgrid::gridtool
