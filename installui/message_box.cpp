// Message boxes as QMessageBox, shown on the GUI thread.
#include "installui/message_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <type_traits>
#include <vector>

#include "baseutil/message_screen.h"
#include "installui/code_page.h"
#include "installui/gui_thread.h"
#include "installui/test_trace.h"

namespace {

struct ButtonCode {
  QMessageBox::StandardButton button;
  int code;
  const char* name;
};

constexpr ButtonCode kButtons[] = {
    {QMessageBox::Ok, 1, "ok"},         {QMessageBox::Cancel, 2, "cancel"},
    {QMessageBox::Abort, 3, "abort"},   {QMessageBox::Retry, 4, "retry"},
    {QMessageBox::Ignore, 5, "ignore"}, {QMessageBox::Yes, 6, "yes"},
    {QMessageBox::No, 7, "no"},
};

const ButtonCode* FindButton(QMessageBox::StandardButton button) {
  for (const ButtonCode& b : kButtons)
    if (b.button == button) return &b;
  return nullptr;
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

struct IconName {
  QMessageBox::Icon icon;
  const char* name;
};

IconName IconOf(unsigned style) {
  switch (style & 0xF0) {
    case 0x10: return {QMessageBox::Critical, "stop"};
    case 0x20: return {QMessageBox::Question, "question"};
    case MB_STYLE_EXCLAMATION: return {QMessageBox::Warning, "exclamation"};
    case MB_STYLE_INFORMATION: return {QMessageBox::Information, "information"};
    default: return {QMessageBox::NoIcon, "none"};
  }
}

// A traced run writes the box as it stands and answers it.
void TraceAndPress(QMessageBox& box, const char* iconName) {
  std::string buttons;
  for (QAbstractButton* b : box.buttons()) {
    const ButtonCode* code = FindButton(box.standardButton(b));
    if (!buttons.empty()) buttons += ' ';
    buttons += code ? code->name : "?";
  }
  Trace_Line("box " + Trace_Text(box.windowTitle().toStdString()) + " | " + iconName + " | " + buttons + " | " +
             Trace_Text(box.text().toStdString()));
  QAbstractButton* press = box.defaultButton();
  const std::string wanted = Trace_PressButton();
  for (QAbstractButton* b : box.buttons()) {
    const ButtonCode* code = FindButton(box.standardButton(b));
    if (code && wanted == code->name) press = b;
  }
  const ButtonCode* pressed = press ? FindButton(box.standardButton(press)) : nullptr;
  Trace_Line(std::string("pressed ") + (pressed ? pressed->name : "?"));
  if (press) press->click();
}

int ShowBox(const QString& text, const QString& caption, unsigned style) {
  const IconName icon = IconOf(style);
  QMessageBox box(icon.icon, caption, text, QMessageBox::NoButton, nullptr);
  const std::vector<QMessageBox::StandardButton> buttons = ButtonsOf(style);
  for (QMessageBox::StandardButton b : buttons) box.addButton(b);
  box.setDefaultButton(buttons.front());
  if (Trace_Active())
    QTimer::singleShot(0, &box, [&box, &icon] { TraceAndPress(box, icon.name); });
  box.exec();
  const ButtonCode* code = FindButton(box.standardButton(box.clickedButton()));
  return code ? code->code : 0;
}

}  // namespace

int InstallMessageHandler(const char* text, const char* caption, unsigned style) {
  const QString boxText = CodePageText(text);
  const QString boxCaption = CodePageText(caption);
  int answer = 0;
  RunOnGuiThread([&] { answer = ShowBox(boxText, boxCaption, style); });
  return answer;
}

static_assert(std::is_same_v<decltype(&InstallMessageHandler), MessageHandler>,
              "the box is installed as MessageScreen's handler");
