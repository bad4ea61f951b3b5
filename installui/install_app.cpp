#include "installui/install_app.h"

#include <QTimer>

#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include "installui/install_dialog.h"
#include "installui/install_worker.h"

std::atomic<unsigned char> installDone{0};
std::atomic<int> installExitStatus{0};
std::atomic<unsigned char> installCancelled{0};

namespace installui_detail {

QtCommandLine::QtCommandLine(char* program) {
  static char fallback[] = "installui";
  argv[0] = program ? program : fallback;
  argv[1] = nullptr;
}

}  // namespace installui_detail

InstallApp::InstallApp(int argc, char** argv)
    : QtCommandLine(argc > 0 ? argv[0] : nullptr),
      QApplication(QtCommandLine::argc, QtCommandLine::argv),
      argCount_(argc),
      args_(argv) {}

bool InstallApp::InitInstance() {
  // Qt's widgets have their three-dimensional look without being asked.
  installDone = 0;
  // The program ends when the worker is done, not when its window closes.
  setQuitOnLastWindowClosed(false);
  InstallDialog* dialog = InstallDialog::Instance();
  if (!dialog || !dialog->Create()) return false;

  std::promise<void> finished;
  std::future<void> workerEnded = finished.get_future();
  std::thread worker;
  try {
    worker = std::thread([this, &finished] {
      InstallWorker(argCount_, args_);
      finished.set_value();
    });
  } catch (const std::system_error&) {
    return false;  // no worker will ever set the done flag
  }
  workerEnded.wait_for(std::chrono::milliseconds(500));
  PumpUntilDone();
  worker.join();
  return false;
}

void InstallApp::PumpUntilDone() {
  // Events are dispatched as they come (the worker's deliveries at once); the
  // timer bounds each wait so that the flag is looked at again soon.
  QTimer look;
  look.start(kDoneLookMs);
  while (!installDone.load())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
