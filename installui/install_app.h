// InstallApp: the front end's application object, and the done flag.
//
// Two threads: the GUI thread owns the application object and the dialog and
// pumps their events; the worker (install_worker.h) loads the region builder
// and runs the build.  The done flag is the state they share: 0 from the
// start-up routine on, set to 1 by the worker as its last act; the GUI thread
// pumps until it sees it set and then waits for the worker to end.  During an
// update the GUI thread also sets the cancel flag, which the worker's cancel
// question answers.
#pragma once

#include <QApplication>

#include <atomic>

// The done flag.
extern std::atomic<unsigned char> installDone;
// The program's exit status when it ends normally: 0, or 1 when the worker
// could not run the region builder (its library or its entry missing), or
// the update's answer (update_entry.h: 0, or 1 when it was cancelled).
extern std::atomic<int> installExitStatus;
// The cancel flag: 0 from the start; set to 1 on the GUI thread when the
// user cancels an update (InstallDialog::AllowCancel), never during an
// install.
extern std::atomic<unsigned char> installCancelled;

namespace installui_detail {
// The command line Qt is given: the program name alone, so that none of the
// program's own arguments is taken for a Qt option.  (A base of InstallApp,
// since QApplication keeps a reference to the count.)
struct QtCommandLine {
  explicit QtCommandLine(char* program);
  int argc = 1;
  char* argv[2];
};
}  // namespace installui_detail

class InstallApp : private installui_detail::QtCommandLine, public QApplication {
 public:
  // Keeps `argc`/`argv` (the program's command line: <RegKey> <Level>
  // <Region>) for the worker.  Needs a display (Qt's platform).
  InstallApp(int argc, char** argv);

  // The start-up routine.  Shows the program's dialog (InstallDialog, which
  // must exist), starts the worker, waits up to 500 ms for it, pumps events
  // until the done flag is set (looking at the flag at least every
  // kDoneLookMs), waits for the worker to end, and answers false: the program
  // then ends.  Answers false at once, with no worker, when the dialog cannot
  // be shown or the worker thread cannot be started.
  bool InitInstance();

  // How often the pump looks at the done flag while no event comes: short
  // enough that the program ends promptly after the worker, long enough that
  // the GUI thread does not spin.
  static constexpr int kDoneLookMs = 5;

 private:
  void PumpUntilDone();

  int argCount_;
  char** args_;
};
