// The front end's message boxes: the handler behind MessageScreen.
#pragma once

// Shows a modal message box without an owner window on the GUI thread, with
// `caption`, `text` (8-bit texts, code page 1252) and the icon and buttons of
// `style` (low four bits: 0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore,
// 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel; next four: 0x10 stop,
// 0x20 question, 0x30 exclamation, 0x40 information), the first button being
// the default.  The box's text is written to standard error first, as the
// line "caption: text" (UTF-8), so that it is seen even where no box can
// be.  Answers with the button that closed it: 1 OK, 2 Cancel,
// 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No; 0 when no box can be shown (no
// application object).  From another thread the call waits until the GUI
// thread has shown and closed the box.  Has the type of baseutil's
// MessageHandler, so the front end installs it for MessageScreen.
int InstallMessageHandler(const char* text, const char* caption, unsigned style);
