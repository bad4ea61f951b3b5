// Message boxes through a replaceable handler.
#include "baseutil/message_screen.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::atomic<MessageHandler> currentHandler{nullptr};

}  // namespace

int MessageScreen_ConsoleHandler(const char* text, const char* caption, unsigned style) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : MESSAGE_DEFAULT_CAPTION, text ? text : "");
  std::fflush(stderr);
  if ((style & MB_STYLE_BUTTONS) != MB_STYLE_RETRYCANCEL) return eMessageOK;
  if (!::isatty(STDIN_FILENO)) return eMessageCancel;
  while (true) {
    std::fprintf(stderr, "Retry or Cancel? [r/c] ");
    std::fflush(stderr);
    char answer[64];
    if (!std::fgets(answer, sizeof answer, stdin)) return eMessageCancel;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(answer[0])));
    if (c == 'r') return eMessageRetry;
    if (c == 'c') return eMessageCancel;
  }
}

MessageHandler MessageScreen_SetHandler(MessageHandler handler) {
  return currentHandler.exchange(handler);
}

int MessageScreen(const char* text, bool end, const char* caption, unsigned style) {
  MessageHandler handler = currentHandler.load();
  if (!handler) handler = MessageScreen_ConsoleHandler;
  int answer = handler(text ? text : "", caption ? caption : MESSAGE_DEFAULT_CAPTION, style);
  if (end) std::exit(-1);
  return answer;
}

void MessageScreen_Fatal(const char* format, ...) {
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
