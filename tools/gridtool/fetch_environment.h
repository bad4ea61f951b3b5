// Settings of the remote fetch that the environment may lower, for tests
// that make a server fail, stall or trickle and must not wait the minutes
// the defaults allow a real network (remote/remote.h keeps those):
//
//   MAPGRID_FETCH_BACKOFF_MS   the pause before a repeated try
//                              (RemoteOptions::backoffMs), 1 to 60000
//   MAPGRID_LOW_SPEED_SECONDS  how long a transfer may bring less than the
//                              low-speed limit (RemoteOptions::
//                              lowSpeedSeconds), 1 to 600
//
// A value that is not a whole number in its range is ignored: the default
// stays.
#pragma once

#include "remote/remote.h"

namespace mapgrid::gridtool {

void ApplyFetchEnvironment(remote::RemoteOptions& options);

}  // namespace mapgrid::gridtool
