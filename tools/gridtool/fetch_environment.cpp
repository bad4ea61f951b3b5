// The remote fetch's settings from the environment (fetch_environment.h).
#include "tools/gridtool/fetch_environment.h"

#include <cstdlib>
#include <string>

namespace mapgrid::gridtool {

namespace {

// The whole number in the variable `name` when it is one from `low` to
// `high`; `fallback` otherwise.
long Setting(const char* name, long low, long high, long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < low || value > high) return fallback;
  return value;
}

}  // namespace

void ApplyFetchEnvironment(remote::RemoteOptions& options) {
  options.backoffMs = Setting("MAPGRID_FETCH_BACKOFF_MS", 1, 60000, options.backoffMs);
  options.lowSpeedSeconds = Setting("MAPGRID_LOW_SPEED_SECONDS", 1, 600, options.lowSpeedSeconds);
}

}  // namespace mapgrid::gridtool
