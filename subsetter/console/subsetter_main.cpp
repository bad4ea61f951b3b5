// subsetter <RegKey> <Level> <Region>: the region builder's console entry.
// Progress goes to standard output, fatal reports through the default
// message handler to standard error.  Status 0 after a completed build,
// -1 (255) for a wrong use or a failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baseutil/message_screen.h"
#include "subsetter/internal/decimal.h"
#include "subsetter/subsetter.h"

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::printf("Usage:  subsetter <RegKey> <Level> <Region>\n");
    std::printf("Note: To build all levels pass 'all' for level.");
    std::fflush(stdout);
    std::exit(-1);
  }
  // At most 255 characters of registry key are supported.
  char regKey[256];
  if (std::strlen(argv[1]) >= sizeof regKey)
    MessageScreen("The registry key is longer than 255 characters.", true, "Message",
                  MB_STYLE_OK | MB_STYLE_EXCLAMATION);
  std::snprintf(regKey, sizeof regKey, "%s", argv[1]);
  const uint32_t region = mapgrid::subsetter::ParseDecimal32(argv[3]);
  BuildAndOutputCGDGrids(nullptr, regKey, argv[2], region);
  return 0;
}
