// Finding the installed application's grid directory: the registry value
// "AppLocation", then that application's configuration files.
#include <cerrno>
#include <cstring>

#include "baseutil/message_screen.h"
#include "config/config.h"
#include "baseutil/message_screen.h"
#include "subsetter/internal/region_builder.h"

namespace mapgrid::subsetter {

void ReadExportPath(const char* regKey, char* exportDir) {
  RegistryKey* key = nullptr;
  if (Registry_OpenKey(regKey, &key) != 0) MessageScreen_Fatal("Unable to open registry key '%s'.", regKey ? regKey : "");

  // The value and the separator appended to it must fit the buffer.
  char value[kDirLength];
  int code = Registry_QueryString(key, "AppLocation", value, sizeof value);
  if (code == 0 && std::strlen(value) + 1 >= sizeof value) code = EOVERFLOW;
  if (code != 0) {
    Registry_CloseKey(key);
    MessageScreen(std::strerror(code), false, "Error", MB_STYLE_OK | MB_STYLE_INFORMATION);
    MessageScreen_Fatal("Could not query value '%s' in key '%s'.  Returned: '%ld'", "AppLocation", regKey, static_cast<long>(code));
  }
  std::strcat(value, "\\");

  SD_Config();
  SU_Config(value);
  if (!ReadGridDirectory(exportDir)) MessageScreen_Fatal("Could not set g_ExportPath.");
  SD_Config();
  SU_Config(".\\");
  Registry_CloseKey(key);
}

bool ReadGridDirectory(char* dir) {
  dir[0] = '\0';
  if (Config_GetDirPath("LRGridDir", dir, kDirLength) <= 0) {
    dir[0] = '\0';
    return false;
  }
  // Config_GetDirPath cuts a longer value at kDirLength - 1 characters; a
  // value that long may have been cut, and one character more leaves no
  // room for the "/".
  const size_t length = std::strlen(dir);
  if (length + 2 > static_cast<size_t>(kDirLength)) MessageScreen_Fatal("Grid directory too long: '%s'", dir);
  dir[length] = '/';
  dir[length + 1] = '\0';
  return true;
}

}  // namespace mapgrid::subsetter
