// The project's version, one definition for every program and library
// (the build's project version).
#pragma once

#include "baseutil/export.h"

// "MAJOR.MINOR.PATCH", e.g. "0.1.0".
MAPGRID_API const char* Mapgrid_Version();
