// Fault points of the file layer: every open, read, write, flush, close,
// sync and rename that baseutil makes on a file passes one.
//
// Only a program built with MAPGRID_FAULT_INJECTION (the fault-sweep tests
// in faults/, which compile baseutil's sources once more for themselves)
// can make a point fail or end the process there, through
// baseutil/internal/fault_injection.h.  In the libraries as built and
// shipped, FaultHere is a constant false: the checks compile to nothing and
// no call can arm them.
#pragma once

namespace mapgrid::detail {

enum class FaultPoint { kOpen, kRead, kWrite, kFlush, kClose, kSync, kRename };

#if defined(MAPGRID_FAULT_INJECTION)
// Passes one point: true when the operation must fail (it then fails as the
// system call would); may also end the process.
bool FaultHere(FaultPoint point);
#else
constexpr bool FaultHere(FaultPoint) { return false; }
#endif

}  // namespace mapgrid::detail
