// Message boxes as QMessageBox, shown on the GUI thread.
#include "installui/message_box.h"

#include <unistd.h>

#include <QMessageBox>

#include <type_traits>
#include <vector>

#include "baseutil/message_screen.h"
#include "installui/code_page.h"
#include "installui/exit_guard.h"
#include "installui/gui_thread.h"
#include "installui/test_trace.h"

namespace {

struct ButtonCode {
  QMessageBox::StandardButton button;
  int code;
};

constexpr ButtonCode kButtons[] = {
    {QMessageBox::Ok, 1},    {QMessageBox::Cancel, 2}, {QMessageBox::Abort, 3},
    {QMessageBox::Retry, 4}, {QMessageBox::Ignore, 5}, {QMessageBox::Yes, 6},
    {QMessageBox::No, 7},
};

int CodeOf(QMessageBox::StandardButton button) {
  for (const ButtonCode& b : kButtons)
    if (b.button == button) return b.code;
  return 0;
}

// The buttons of a style, in their order on the box.
std::vector<QMessageBox::StandardButton> ButtonsOf(unsigned style) {
  switch (style & MB_STYLE_BUTTONS) {
    case 1: return {QMessageBox::Ok, QMessageBox::Cancel};
    case 2: return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case 3: return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case 4: return {QMessageBox::Yes, QMessageBox::No};
    case MB_STYLE_RETRYCANCEL: return {QMessageBox::Retry, QMessageBox::Cancel};
    default: return {QMessageBox::Ok};
  }
}

QMessageBox::Icon IconOf(unsigned style) {
  switch (style & 0xF0) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case MB_STYLE_EXCLAMATION: return QMessageBox::Warning;
    case MB_STYLE_INFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The box's text also goes to standard error, as one line "caption: text"
// (the console handler's form) in one write, so that a box nobody can see
// (no display, a platform without windows) still says what happened.
void WriteToStandardError(const QString& text, const QString& caption) {
  const QByteArray line = (caption + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8();
  ssize_t written = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
  (void)written;
}

int ShowBox(const QString& text, const QString& caption, unsigned style) {
  QMessageBox box(IconOf(style), caption, text, QMessageBox::NoButton, nullptr);
  const std::vector<QMessageBox::StandardButton> buttons = ButtonsOf(style);
  for (QMessageBox::StandardButton b : buttons) box.addButton(b);
  box.setDefaultButton(buttons.front());
  Trace_BoxUp(box);
  box.exec();
  return CodeOf(box.standardButton(box.clickedButton()));
}

}  // namespace

int InstallMessageHandler(const char* text, const char* caption, unsigned style) {
  const QString boxText = CodePageText(text);
  const QString boxCaption = CodePageText(caption);
  WriteToStandardError(boxText, boxCaption);
  int answer = 0;
  RunOnGuiThread([&] { answer = ShowBox(boxText, boxCaption, style); });
  // A fatal report ends the process as soon as this returns: what the box
  // set up in Qt is torn down only once the GUI thread is parked.
  ExitGuard_Renew();
  return answer;
}

static_assert(std::is_same_v<decltype(&InstallMessageHandler), MessageHandler>,
              "the box is installed as MessageScreen's handler");
