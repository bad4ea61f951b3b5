// A stand-in for the region builder library, for the front end's tests only.
//
// Built as libmapgrid-subsetter.so in a directory of its own.  It exports the
// builder's entry (with FAKE_BUILDER_NO_ENTRY only a plain-named function of
// that name, which the front end must not take for it).  Built with
// FAKE_BUILDER_NO_ENTRY as libmapgrid-update.so too, it stands for an update
// library without the update's entry.  When called it runs
// the commands of MAPGRID_FAKE_BUILDER, separated by ';':
//   range N    dialog->SetRange(N)
//   step       dialog->Step()
//   text T     dialog->SetText(T)
//   cancelled  dialog->IsCancelled(), written as "builder cancelled 0|1"
//   code C V   dialog->callback(C, V, null), written as "builder answer C R"
//   close      asks the dialog's window to close, as its user would
//   sleep MS   waits MS milliseconds
//   ask T      MessageScreen(T, false, "Message", 53), written as
//              "builder asked <answer>"
//   fatal T    MessageScreen(T, true, "Message", 48): the process ends
// and writes to the front end's trace file (MAPGRID_INSTALLUI_TRACE):
// "builder loaded" and "builder unloaded" as the library is loaded and
// released, "builder call <regKey>|<level>|<region>" when called, "builder
// sent <command>" after each command returned, "builder returned" at the end.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "baseutil/cb_dialog.h"
#include "baseutil/export.h"
#include "baseutil/message_screen.h"

namespace {

// Numbers as text without std::to_string, whose digit table would be a
// unique symbol that keeps the library from ever being unloaded.
std::string Num(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu", value);
  return text;
}
std::string Num(int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

void Log(const std::string& line) {
  const char* path = std::getenv("MAPGRID_INSTALLUI_TRACE");
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string out = line + "\n";
  ssize_t written = ::write(fd, out.data(), out.size());
  (void)written;
  ::close(fd);
}

__attribute__((constructor)) void Loaded() { Log("builder loaded"); }
__attribute__((destructor)) void Unloaded() { Log("builder unloaded"); }

void CloseDialogWindow() {
  QMetaObject::invokeMethod(
      qApp,
      [] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == QLatin1String("Data Install")) w->close();
      },
      Qt::BlockingQueuedConnection);
}

void Run(CB_Dialog* dialog, const std::string& command) {
  std::istringstream words(command);
  std::string verb;
  words >> verb;
  std::string rest;
  std::getline(words >> std::ws, rest);
  if (verb == "range") {
    dialog->SetRange(std::atoi(rest.c_str()));
  } else if (verb == "step") {
    dialog->Step();
  } else if (verb == "text") {
    dialog->SetText(rest.data());
  } else if (verb == "cancelled") {
    Log(std::string("builder cancelled ") + (dialog->IsCancelled() ? "1" : "0"));
  } else if (verb == "code") {
    unsigned code = 0;
    int value = 0;
    std::istringstream(rest) >> code >> value;
    Log("builder answer " + Num(static_cast<unsigned long>(code)) + " " +
        Num(dialog->callback(code, value, nullptr)));
  } else if (verb == "close") {
    CloseDialogWindow();
  } else if (verb == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
  } else if (verb == "ask") {
    Log("builder asked " + Num(MessageScreen(rest.c_str(), false, "Message", 53)));
  } else if (verb == "fatal") {
    MessageScreen(rest.c_str(), true, "Message", 48);
  } else {
    Log("builder unknown command " + command);
    return;
  }
  Log("builder sent " + command);
}

void Build(CB_Dialog* dialog, const char* regKey, const char* level, unsigned long region) {
  Log(std::string("builder call ") + regKey + "|" + level + "|" + Num(region));
  const char* script = std::getenv("MAPGRID_FAKE_BUILDER");
  std::istringstream commands(script ? script : "");
  for (std::string command; std::getline(commands, command, ';');) {
    command.erase(0, command.find_first_not_of(' '));
    if (!command.empty()) Run(dialog, command);
  }
  Log("builder returned");
}

}  // namespace

#ifdef FAKE_BUILDER_NO_ENTRY
MAPGRID_C void BuildAndOutputCGDGrids(CB_Dialog* dialog, char* regKey, char* level,
                                      unsigned long region) {
  Build(dialog, regKey, level, region);
}
#else
#include "subsetter/subsetter.h"

void BuildAndOutputCGDGrids(CB_Dialog* dialog, char* regKey, char* level, unsigned long region) {
  Build(dialog, regKey, level, region);
}
#endif
