// Finding an application's grid directory (see app_location.h).
#include "tools/gridtool/app_location.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "baseutil/platform.h"
#include "config/registry.h"

namespace mapgrid::gridtool {

namespace {

// The text value `name` of an open key; false when it has none.
bool QueryText(const RegistryKey* key, const char* name, std::string& value) {
  std::vector<char> buffer(4096);
  for (;;) {
    const int code = Registry_QueryString(key, name, buffer.data(), buffer.size());
    if (code == 0) {
      value = buffer.data();
      return true;
    }
    if (code != EOVERFLOW || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 4);
  }
}

std::string Join(const std::string& dir, const char* name) {
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) return dir + name;
  return dir + "/" + name;
}

}  // namespace

Outcome GridDirectoryOfApp(const std::string& appDir, std::string& gridDir) {
  if (!Platform_IsDirectory(appDir.c_str()))
    return Outcome::WrongUse("no application directory '" + appDir + "': " +
                             (Platform_PathExists(appDir.c_str()) ? "it is not a directory" : "it does not exist"));
  const std::string config = Join(appDir, "Data.cfg");
  RegistryKey* key = nullptr;
  if (Registry_OpenKeyInFile(config.c_str(), "Directories", &key) != 0) {
    if (!Platform_PathExists(config.c_str()))
      return Outcome::Failure("'" + config +
                              "' is missing: an application directory holds a Data.cfg that names its grid "
                              "directory (\"LRGridDir\" under [Directories])");
    errno = 0;
    if (FILE* probe = std::fopen(Platform_ResolvePath(config.c_str()).c_str(), "rb")) {
      std::fclose(probe);
    } else {
      return Outcome::Failure("could not read '" + config + "': " + std::strerror(errno));
    }
    return Outcome::Failure("'" + config + "' has no [Directories] section; add one with the line "
                            "\"LRGridDir\"=\"<the application's grid directory>\"");
  }
  const bool found = QueryText(key, "LRGridDir", gridDir);
  Registry_CloseKey(key);
  if (!found || gridDir.empty())
    return Outcome::Failure("'" + config + "' has no \"LRGridDir\" under [Directories]; add the line "
                            "\"LRGridDir\"=\"<the application's grid directory>\"");
  return Outcome::Ok();
}

Outcome GridDirectoryOfRegistryKey(const std::string& keyPath, std::string& gridDir) {
  const std::string file = Registry_FileName();
  RegistryKey* key = nullptr;
  if (Registry_OpenKey(keyPath.c_str(), &key) != 0) {
    if (!Platform_PathExists(file.c_str()))
      return Outcome::Failure("the registry file '" + file +
                              "' does not exist (set MAPGRID_REGISTRY to the registry file, or use --app DIR)");
    return Outcome::Failure("registry key '" + keyPath + "' is not in the registry file '" + file +
                            "' (check the key, or set MAPGRID_REGISTRY to the registry file that holds it)");
  }
  std::string appDir;
  const bool found = QueryText(key, "AppLocation", appDir);
  Registry_CloseKey(key);
  if (!found || appDir.empty())
    return Outcome::Failure("registry key '" + keyPath + "' in '" + file +
                            "' has no text value \"AppLocation\" naming the application's directory");
  Outcome outcome = GridDirectoryOfApp(appDir, gridDir);
  // The directory came from the registry, not from the command line.
  if (outcome.status == kExitWrongUse)
    outcome = Outcome::Failure(outcome.text + " (named by \"AppLocation\" of registry key '" + keyPath + "' in '" +
                               file + "')");
  return outcome;
}

}  // namespace mapgrid::gridtool
