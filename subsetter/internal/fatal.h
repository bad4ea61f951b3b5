// The region builder's fatal report.
#pragma once

namespace mapgrid::subsetter {

// Formats the text as printf does and shows it with
// MessageScreen(text, true, "Message", 48), which ends the process with
// status -1.  The text has no length limit.
[[noreturn]] void Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mapgrid::subsetter
