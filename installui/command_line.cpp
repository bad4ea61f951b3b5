// The front end's command line (see command_line.h).
#include "installui/command_line.h"

#include <cstring>

#include "baseutil/decimal_text.h"

const char kInstallUsage[] =
    "Usage: installui <RegKey> <Level> <Region>\n"
    "       installui --update <AppDir> [<URL>]\n"
    "Installs the grids of chosen regions behind the \"Data Install\" progress dialog,\n"
    "or updates an installed application to the newest data version of its source.\n"
    "  RegKey  registry key whose value \"AppLocation\" names the application's directory\n"
    "  Level   'all' for every level, or 0, 1, 2 or 4 (3 is the same as 4)\n"
    "  Region  region mask in decimal: the sum of 2^bit over the regions wanted;\n"
    "          -1 takes every region\n"
    "  AppDir  the application's directory (with its Data.cfg)\n"
    "  URL     a published grid database by URL or directory; without it the source\n"
    "          the application was installed from\n";

bool AsksForHelp(int argc, char** argv) {
  return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

bool AsksForUpdate(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "--update") == 0; }

std::string UpdateArgumentProblem(int argc, char** argv) {
  if (argc < 3) return "--update needs the application's directory";
  if (argc > 4) return "--update takes the application's directory and at most one URL";
  if (!*argv[2]) return "the application's directory is empty";
  return "";
}

std::string ArgumentProblem(const char* regKey, const char* level, const char* region, std::size_t maxLength) {
  const struct {
    const char* what;
    const char* text;
  } arguments[] = {{"the registry key", regKey}, {"the level", level}, {"the region mask", region}};
  for (const auto& a : arguments) {
    const std::size_t length = std::strlen(a.text);
    if (length >= maxLength)
      return a.what + std::string(" has ") + std::to_string(length) + " characters (at most " +
             std::to_string(maxLength - 1) + ")";
  }
  if (!*regKey) return "the registry key is empty";
  if (!mapgrid::IsLevelText(level)) return "the level '" + std::string(level) + "' is neither 'all' nor a decimal number";
  uint32_t mask = 0;
  if (!mapgrid::ReadDecimal32(region, mask)) return "the region mask '" + std::string(region) + "' is not a decimal number";
  return "";
}
