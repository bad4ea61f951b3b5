// The grid module: the library's process-wide set-up and the small exported
// helpers that need no grid data.
//
// The module is set up once, on the first call that needs it, on whichever
// thread asks first: it reads the grid directory ("LRGridDir" under
// "Data\Directories" in the configuration store) and creates the manager of
// that directory for the world rectangle, which loads the four levels.  The
// set-up runs under a lock; afterwards the accessors read without one.
#pragma once

#include "baseutil/export.h"
#include "grid/grid_manager.h"

// The module's manager, setting the module up first when that has not
// succeeded yet.  When "LRGridDir" is not configured, "Unable to locate grid
// directory" is shown (caption "Message") and the process ends with status
// -1 (255).  A configured directory that does not exist gives a manager of
// four empty levels.
MAPGRID_C GridManager* Grid_GetManager(void);

// 1 when the data version line of `versionFile` differs from that of the
// installed VERSION.DAT (in the configured grid directory), else 0.  On each
// side the line is the first that contains "Data Version" (lines read up to
// 63 characters at a time), else the last line read, else "" (empty or
// missing file, or no grid directory configured).  The installed line is
// compared over the length of the other line, so a versionFile without any
// line gives 0.  Reads the configuration itself; does not set the module up.
MAPGRID_C int Grid_CheckForNewerData(const char* versionFile);

// metres * 3.2808.
MAPGRID_C double Util_MetersToFeet(double metres);
