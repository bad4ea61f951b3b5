// installui <RegKey> <Level> <Region>: installs the grids of the chosen
// regions behind the "Data Install" progress dialog; installui --update
// <AppDir> [<URL>] updates an installed application behind the same dialog,
// with its Cancel button.
//
// --help, or any other number of arguments than three without --update,
// prints the usage on standard error and ends with status 2 before any
// window is made (the worker refuses a wrong use of --update in a box).  Without
// a display to show the dialog on, one line on standard error says so and
// the status is 1.  Otherwise the status is the worker's
// (installExitStatus), or -1 (255) from a refused argument or a fatal
// report of the region builder.
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "installui/command_line.h"
#include "installui/install_app.h"
#include "installui/install_dialog.h"

namespace {

// While the application object is made: Qt ends the process (abort) when
// no platform can be opened; this says so in a line of its own, with what
// Qt gave as the reason in the previous lines, and ends with status 1.
void StartUpMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  const QByteArray text = message.toLocal8Bit();
  if (type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", text.constData());
    return;
  }
  std::fprintf(stderr,
               "installui: no display to show the install dialog on (%s)\n"
               "  run it in a desktop session (DISPLAY or WAYLAND_DISPLAY set), or choose a platform with "
               "QT_QPA_PLATFORM\n",
               text.constData());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const bool update = AsksForUpdate(argc, argv);
  if (AsksForHelp(argc, argv) || (argc != 4 && !update)) {
    std::fputs(kInstallUsage, stderr);
    return 2;
  }
  const QtMessageHandler previous = qInstallMessageHandler(StartUpMessages);
  InstallApp app(argc, argv);
  qInstallMessageHandler(previous);
  InstallDialog dialog;  // the program's one dialog, for the whole run
  if (update) dialog.AllowCancel();
  app.InitInstance();    // answers false: the program ends
  return installExitStatus.load();
}
