// The test-only trace; see test_trace.h.
#include "installui/test_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

#if MAPGRID_INSTALLUI_TEST_TRACE
// The descriptor of the trace file, -1 when none; opened on first use.
int TraceFd() {
  static const int fd = [] {
    const char* path = std::getenv("MAPGRID_INSTALLUI_TRACE");
    if (!path || !*path) return -1;
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  }();
  return fd;
}
#else
int TraceFd() { return -1; }
#endif

}  // namespace

bool Trace_Active() { return TraceFd() >= 0; }

void Trace_Line(const std::string& line) {
  const int fd = TraceFd();
  if (fd < 0) return;
  const std::string out = line + "\n";
  // One write per line keeps lines whole between writers of the file.
  ssize_t written = ::write(fd, out.data(), out.size());
  (void)written;
}

std::string Trace_Text(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\n') ? std::string("\\n") : std::string(1, c);
  return out;
}

std::string Trace_PressButton() {
  if (!Trace_Active()) return "";
  const char* button = std::getenv("MAPGRID_INSTALLUI_PRESS");
  return button ? button : "";
}
