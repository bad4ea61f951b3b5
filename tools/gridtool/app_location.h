// Where an installed application keeps its grids: the grid directory that
// its Data.cfg names ("LRGridDir" under [Directories]), the export
// directory of an install.  The application is given by its directory, or
// by a registry key whose value "AppLocation" names that directory, as the
// console region builder finds it.  The configuration store is not used:
// its process-wide directory stays as it is.
#pragma once

#include <string>

#include "tools/gridtool/outcome.h"

namespace mapgrid::gridtool {

// gridDir := LRGridDir of <appDir>/Data.cfg, as written there (a relative
// path is relative to the working directory, as for the console program).
Outcome GridDirectoryOfApp(const std::string& appDir, std::string& gridDir);

// The same for the application that registry key `key` (below
// HKEY_LOCAL_MACHINE) names with its value "AppLocation".
Outcome GridDirectoryOfRegistryKey(const std::string& key, std::string& gridDir);

}  // namespace mapgrid::gridtool
