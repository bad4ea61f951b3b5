// Message boxes through a replaceable handler.
#include "baseutil/message_screen.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>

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
