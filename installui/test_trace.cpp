// The test variant's trace of what the front end shows; see test_trace.h.
// Only installui_testable is built from this file.
#include "installui/test_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <vector>

#include "installui/dialog_template.h"
#include "installui/install_dialog.h"

namespace {

// The descriptor of the trace file, -1 when none; opened on first use.
int TraceFd() {
  static const int fd = [] {
    const char* path = std::getenv("MAPGRID_INSTALLUI_TRACE");
    if (!path || !*path) return -1;
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  }();
  return fd;
}

bool Active() { return TraceFd() >= 0; }

void Line(const std::string& line) {
  const int fd = TraceFd();
  if (fd < 0) return;
  const std::string out = line + "\n";
  // One write per line keeps lines whole between writers of the file.
  ssize_t written = ::write(fd, out.data(), out.size());
  (void)written;
}

// `text` in UTF-8 with each line end written as the two characters "\n".
std::string Text(const QString& text) {
  std::string out;
  for (char c : text.toUtf8().toStdString()) out += (c == '\n') ? std::string("\\n") : std::string(1, c);
  return out;
}

const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::kPushButton: return "button";
    case ControlKind::kProgressBar: return "progress";
    case ControlKind::kStaticText: return "static";
  }
  return "?";
}

const char* IconName(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Critical: return "stop";
    case QMessageBox::Question: return "question";
    case QMessageBox::Warning: return "exclamation";
    case QMessageBox::Information: return "information";
    case QMessageBox::NoIcon: return "none";
  }
  return "?";
}

const char* ButtonName(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return "ok";
    case QMessageBox::Cancel: return "cancel";
    case QMessageBox::Abort: return "abort";
    case QMessageBox::Retry: return "retry";
    case QMessageBox::Ignore: return "ignore";
    case QMessageBox::Yes: return "yes";
    case QMessageBox::No: return "no";
    default: return "?";
  }
}

void Geometry(const InstallDialog& dialog) {
  Line("dialog " + std::to_string(dialog.width()) + " " + std::to_string(dialog.height()) + " " +
       (dialog.isVisible() ? "1 " : "0 ") + Text(dialog.windowTitle()));
  const DialogTemplate& tpl = InstallDialogTemplate();
  const std::vector<QWidget*>& controls = dialog.Controls();
  for (int i = 0; i < tpl.controlCount && static_cast<size_t>(i) < controls.size(); ++i) {
    const DialogControl& c = tpl.controls[i];
    const QWidget* w = controls[static_cast<size_t>(i)];
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    if (auto* button = qobject_cast<const QPushButton*>(w)) text = button->text();
    if (auto* bar = qobject_cast<const QProgressBar*>(w)) text = bar->accessibleName();
    const QRect g = w->geometry();
    Line("control " + std::to_string(c.id) + " " + KindName(c.kind) + " " + std::to_string(g.x()) +
         " " + std::to_string(g.y()) + " " + std::to_string(g.width()) + " " +
         std::to_string(g.height()) + " " + (w->isVisible() ? "1 " : "0 ") + Text(text));
  }
}

template <typename Widget>
const Widget* ControlOf(const InstallDialog& dialog, int id) {
  const DialogTemplate& tpl = InstallDialogTemplate();
  const std::vector<QWidget*>& controls = dialog.Controls();
  for (int i = 0; i < tpl.controlCount && static_cast<size_t>(i) < controls.size(); ++i)
    if (tpl.controls[i].id == id) return qobject_cast<const Widget*>(controls[static_cast<size_t>(i)]);
  return nullptr;
}

// Writes the box as it stands and answers it.
void WriteAndPress(QMessageBox& box) {
  std::string buttons;
  for (QAbstractButton* b : box.buttons()) {
    if (!buttons.empty()) buttons += ' ';
    buttons += ButtonName(box.standardButton(b));
  }
  Line("box " + Text(box.windowTitle()) + " | " + IconName(box.icon()) + " | " + buttons + " | " +
       Text(box.text()));
  QAbstractButton* press = box.defaultButton();
  const char* wanted = std::getenv("MAPGRID_INSTALLUI_PRESS");
  for (QAbstractButton* b : box.buttons())
    if (wanted && std::string(wanted) == ButtonName(box.standardButton(b))) press = b;
  Line(std::string("pressed ") + (press ? ButtonName(box.standardButton(press)) : "?"));
  if (press) press->click();
}

}  // namespace

void Trace_Shown(const InstallDialog& dialog) {
  if (!Active()) return;
  const DialogUnits units = DialogUnitsOf(dialog.font());
  Line("units " + std::to_string(units.baseX) + " " + std::to_string(units.baseY));
  Geometry(dialog);
  Trace_Progress(dialog);
}

void Trace_StatusText(const InstallDialog& dialog) {
  if (!Active()) return;
  const QLabel* label = ControlOf<QLabel>(dialog, kControlStatusText);
  if (!label) return;
  Line("text " + std::to_string(kControlStatusText) + " " + Text(label->text()));
  Geometry(dialog);
}

void Trace_Progress(const InstallDialog& dialog) {
  const QProgressBar* bar = ControlOf<QProgressBar>(dialog, kControlProgress);
  if (!bar) return;
  Line("progress " + std::to_string(bar->minimum()) + " " + std::to_string(bar->maximum()) + " " +
       std::to_string(bar->value()));
  // The Cancel of MAPGRID_INSTALLUI_CANCEL_AT, at its progress line.
  static const long cancelAt = [] {
    const char* at = std::getenv("MAPGRID_INSTALLUI_CANCEL_AT");
    return at && *at ? std::strtol(at, nullptr, 10) : 0L;
  }();
  static long lines = 0;
  if (!Active() || cancelAt <= 0 || ++lines != cancelAt) return;
  const DialogTemplate& tpl = InstallDialogTemplate();
  for (int i = 0; i < tpl.controlCount && static_cast<size_t>(i) < dialog.Controls().size(); ++i)
    if (tpl.controls[i].id == kControlCancel)
      if (auto* button = qobject_cast<QPushButton*>(dialog.Controls()[static_cast<size_t>(i)])) {
        Line("clicked " + std::to_string(kControlCancel));
        button->click();
      }
}

void Trace_Hidden() { Line("hidden"); }

void Trace_Library(LibraryEvent event) {
  switch (event) {
    case LibraryEvent::kLoaded: Line("library loaded"); break;
    case LibraryEvent::kMissing: Line("library missing"); break;
    case LibraryEvent::kReleased: Line("library released"); break;
  }
}

void Trace_BoxUp(QMessageBox& box) {
  if (Active()) QTimer::singleShot(0, &box, [&box] { WriteAndPress(box); });
}
