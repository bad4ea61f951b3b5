// Control of the file layer's fault points (baseutil/internal/fault_points.h)
// for the fault-sweep tests.  Exists only in a program built with
// MAPGRID_FAULT_INJECTION.
//
// A sweep counts the points an operation passes (kCount), then runs it once
// per point n = 1..N with point n failing (kFail) or the process ending
// there (kDie, exit status kDiedAtFaultPoint, nothing flushed), and checks
// what is left on disk.  Points are counted over all kinds together, in the
// order the operation passes them.  Not for use from several threads.
#pragma once

#if !defined(MAPGRID_FAULT_INJECTION)
#error "fault injection exists only in the fault-sweep test program"
#endif

#include <cstdint>
#include <vector>

#include "baseutil/internal/fault_points.h"

namespace mapgrid::faults {

using detail::FaultPoint;

enum class Mode { kOff, kCount, kFail, kDie };

// Exit status of a process ended at its fault point.
constexpr int kDiedAtFaultPoint = 86;

// Starts counting from 0; with kFail or kDie, point `at` (from 1) fails or
// ends the process.
void Start(Mode mode, uint64_t at = 0);
// Stops: no point fails any more.
void Stop();
// Points passed since Start.
uint64_t Passed();
// In kCount mode, the kind of each point passed, in order.
const std::vector<FaultPoint>& Counted();
// Whether the armed point was reached, and its kind.
bool Failed();
FaultPoint FailedPoint();
// "open", "read", ...
const char* Name(FaultPoint point);

}  // namespace mapgrid::faults
