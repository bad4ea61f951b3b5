// The fault points' counter, compiled only into the fault-sweep test program
// (see baseutil/internal/fault_injection.h); empty everywhere else.
#if defined(MAPGRID_FAULT_INJECTION)

#include "baseutil/internal/fault_injection.h"

#include <cstdlib>

namespace mapgrid {
namespace {

// Decides at each instrumented file operation whether that call is to fail. FaultHere counts the
// points passed since Start and, once the count reaches armedAt, either ends the process or
// returns true so that its caller takes the failure path. A counting run lists its points instead,
// which gives the range of positions for later armed runs. All of this state is process-wide and
// unlocked.
faults::Mode mode = faults::Mode::kOff;
uint64_t armedAt = 0;
uint64_t passed = 0;
bool failed = false;
detail::FaultPoint failedPoint = detail::FaultPoint::kOpen;
std::vector<detail::FaultPoint> counted;

}  // namespace

bool detail::FaultHere(FaultPoint point) {
  if (mode == faults::Mode::kOff) return false;
  ++passed;
  if (mode == faults::Mode::kCount) counted.push_back(point);
  // passed is already at least 1 here, so armedAt 0 matches nothing. With armedAt 3 only the third
  // point fails; the fourth goes on as usual.
  if (mode == faults::Mode::kCount || passed != armedAt) return false;
  if (mode == faults::Mode::kDie) std::_Exit(faults::kDiedAtFaultPoint);
  failed = true;
  failedPoint = point;
  return true;
}

void faults::Start(Mode m, uint64_t at) {
  mode = m;
  armedAt = at;
  passed = 0;
  failed = false;
  counted.clear();
}

// The counters are left alone, so Passed, Counted and Failed still describe the finished run until
// the next Start.
void faults::Stop() { mode = Mode::kOff; }
uint64_t faults::Passed() { return passed; }
const std::vector<detail::FaultPoint>& faults::Counted() { return counted; }
bool faults::Failed() { return failed; }
// Start does not reset this value, so it has a meaning only while Failed() is true.
detail::FaultPoint faults::FailedPoint() { return failedPoint; }

const char* faults::Name(FaultPoint point) {
  switch (point) {
    case FaultPoint::kOpen: return "open";
    case FaultPoint::kRead: return "read";
    case FaultPoint::kWrite: return "write";
    case FaultPoint::kFlush: return "flush";
    case FaultPoint::kClose: return "close";
    case FaultPoint::kSync: return "sync";
    case FaultPoint::kRename: return "rename";
  }
  return "?";
}

}  // namespace mapgrid

#endif  // MAPGRID_FAULT_INJECTION
