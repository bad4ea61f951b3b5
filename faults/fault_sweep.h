// Running an operation once per fault point of the file layer, for the
// fault-sweep tests (see baseutil/internal/fault_injection.h).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "baseutil/internal/fault_injection.h"

namespace mapgrid::test {

// The points `operation` passes, after `prepare` (which passes none that
// count).
inline uint64_t CountFaultPoints(const std::function<void()>& prepare, const std::function<void()>& operation) {
  prepare();
  faults::Start(faults::Mode::kCount);
  operation();
  const uint64_t n = faults::Passed();
  faults::Stop();
  return n;
}

// What one faulty run gave: for kFail, the operation's report (true for
// success) and the kind of the point that failed; for kDie, whether the
// child ended at its point and, if not, its report.
struct FaultRun {
  bool died = false;
  bool succeeded = false;
  std::string point;  // "open", "write", ... (kFail)
};

// Runs `operation` after `prepare` with point n failing, in this process.
inline FaultRun FailAt(uint64_t n, const std::function<void()>& prepare, const std::function<bool()>& operation) {
  prepare();
  faults::Start(faults::Mode::kFail, n);
  FaultRun run;
  run.succeeded = operation();
  run.point = faults::Failed() ? faults::Name(faults::FailedPoint()) : "none";
  faults::Stop();
  return run;
}

// Runs `operation` in a child process that ends at point n; `prepare` runs
// in the parent first.
inline FaultRun DieAt(uint64_t n, const std::function<void()>& prepare, const std::function<bool()>& operation) {
  prepare();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    faults::Start(faults::Mode::kDie, n);
    const bool ok = operation();
    std::_Exit(ok ? 0 : 1);
  }
  int status = 0;
  FaultRun run;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  run.died = WIFEXITED(status) && WEXITSTATUS(status) == faults::kDiedAtFaultPoint;
  run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace mapgrid::test
