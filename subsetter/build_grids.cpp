// BuildAndOutputCGDGrids: the region builder's one export.
#include <strings.h>

#include <cstdint>

#include "baseutil/data_version.h"
#include "subsetter/internal/decimal.h"
#include "baseutil/message_screen.h"
#include "subsetter/internal/region_builder.h"
#include "subsetter/subsetter.h"

namespace mapgrid::subsetter {

namespace {

// The level code of a level number: 0, 1, 2 give the first three levels, 3
// and 4 the fourth; any other number the first.
uint32_t LevelCode(int32_t number) {
  switch (number) {
    case 1:
      return 0x10000000;
    case 2:
      return 0x20000000;
    case 3:
    case 4:
      return 0x40000000;
    default:
      return 0x00000000;
  }
}

constexpr uint32_t kAllLevels[4] = {0x00000000, 0x10000000, 0x20000000, 0x40000000};

}  // namespace

}  // namespace mapgrid::subsetter

void BuildAndOutputCGDGrids(CB_Dialog* dialog, char* regKey, char* level, unsigned long region) {
  using namespace mapgrid::subsetter;
  const bool allLevels = level && strncasecmp(level, "all", 3) == 0;
  const uint32_t levelCode = allLevels ? 0 : LevelCode(static_cast<int32_t>(ParseDecimal32(level)));
  const uint32_t mask = static_cast<uint32_t>(region);

  char exportDir[kDirLength];
  ReadExportPath(regKey, exportDir);
  char sourceDir[kDirLength];
  ReadGridDirectory(sourceDir);

  // Without a configured source directory the source files are looked up
  // in the working directory, and so is its version file.
  char sourceVersion[kDirLength], exportVersion[kDirLength];
  GetDataVersion(sourceDir[0] ? sourceDir : ".", sourceVersion, sizeof sourceVersion);
  GetDataVersion(exportDir, exportVersion, sizeof exportVersion);
  if (exportVersion[0] && strcasecmp(exportVersion, sourceVersion) != 0)
    MessageScreen_Fatal("Your previously installed highway data doesn't match the street data. '%s' != '%s'", exportVersion,
          sourceVersion);

  if (allLevels) {
    for (uint32_t code : kAllLevels) ExtractLevel(dialog, sourceDir, exportDir, code, mask, true);
  } else {
    ExtractLevel(dialog, sourceDir, exportDir, levelCode, mask, false);
  }
}
