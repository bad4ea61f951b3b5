// Message boxes.
//
// MessageScreen hands its text, caption and style to the process's message
// handler.  The default handler (console programs, libraries) writes one line
// "caption: text" to standard error; for a Retry/Cancel box it asks on the
// terminal when standard input is one and answers Cancel otherwise.  A
// program with a window installs a handler that shows a real box.
#pragma once

#include "baseutil/export.h"

// Button codes a handler answers with; 0 means the box could not be shown.
enum eMessageResult {
  eMessageOK = 1,
  eMessageCancel = 2,
  eMessageRetry = 4,
};

// Style bits.
constexpr unsigned MB_STYLE_OK = 0x00;
constexpr unsigned MB_STYLE_RETRYCANCEL = 0x05;
constexpr unsigned MB_STYLE_BUTTONS = 0x0F;
constexpr unsigned MB_STYLE_EXCLAMATION = 0x30;
constexpr unsigned MB_STYLE_INFORMATION = 0x40;

// Caption used when a caller passes none.
constexpr const char* MESSAGE_DEFAULT_CAPTION = "Error";

// A handler shows the box and answers with the button that closed it.
// `caption` is never null when it is called.
typedef int (*MessageHandler)(const char* text, const char* caption, unsigned style);

// Shows the box through the current handler.  With `end` true the process
// then ends through exit(-1) and the call does not return; otherwise it
// returns the handler's answer.
MAPGRID_C int MessageScreen(const char* text, bool end, const char* caption, unsigned style);

// The fatal report every library makes: the text, formatted as printf does
// (no length limit), shown with MessageScreen(text, true, "Message", 0x30),
// which ends the process with status -1 (255).
[[noreturn]] MAPGRID_API void MessageScreen_Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs `handler` for every later MessageScreen of the process (null puts
// the default back); returns the handler it replaces.
MAPGRID_C MessageHandler MessageScreen_SetHandler(MessageHandler handler);

// The default handler described above.
MAPGRID_C int MessageScreen_ConsoleHandler(const char* text, const char* caption, unsigned style);
