// The project's version (baseutil/version.h), set by the build.
#include "baseutil/version.h"

#ifndef MAPGRID_PROJECT_VERSION
#error "the build defines MAPGRID_PROJECT_VERSION"
#endif

const char* Mapgrid_Version() { return MAPGRID_PROJECT_VERSION; }
