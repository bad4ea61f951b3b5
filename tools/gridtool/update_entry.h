// UpdateInstalledGrids: the install front end's update, the one export of
// libmapgrid-update.so, which installui loads at run time by file name and
// whose entry it finds by the mangled name of this declaration (as it does
// the region builder's, subsetter.h).
#pragma once

#include "baseutil/cb_dialog.h"
#include "baseutil/export.h"

// Moves the application in `appDir` (its directory, with its Data.cfg) to the
// newest version of `url` (a published root or version, by URL or as a
// directory; null or "" the source the application recorded at its
// install), as `gridtool update --app appDir [--source url]` does: the same
// plan, checks and one commit (update_run.h).  The plan and the result line
// go to standard output.
//
// Progress goes to `dialog` (may be null) as the region builder's does:
// SetRange(N / 1000 + 1) when a level of N grids begins, Step() at every
// 1000th grid from the first, and IsCancelled() after each step and once
// more before the commit.  A cancel stops the update with nothing
// committed: the application stays at its old version.
//
// The result is a message box (MessageScreen, caption "Message"):
//   updated, or up to date (nothing written)   information, answers 0
//   cancelled (the application as it was)      information, answers 1
// A failure is the fatal report (MessageScreen_Fatal: the box with the
// reason, then the process ends with status -1, 255), as the region
// builder's failures are.  The answer is the program's exit status.  No
// box shows the user name or password of a URL.
MAPGRID_API int UpdateInstalledGrids(CB_Dialog* dialog, char* appDir, char* url);
