// The region builder's fatal report (see internal/fatal.h).
#include "subsetter/internal/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "baseutil/message_screen.h"

namespace mapgrid::subsetter {

void Fatal(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  MessageScreen(text.c_str(), true, "Message", MB_STYLE_OK | MB_STYLE_EXCLAMATION);
  std::exit(-1);  // MessageScreen has ended the process already
}

}  // namespace mapgrid::subsetter
