#include "installui/exit_guard.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

namespace {

std::atomic<bool> installed{false};
std::atomic<bool> parking{false};

void ParkGuiThread() {
  if (parking.exchange(true)) return;  // parked by an earlier registration
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return;
  auto parked = std::make_shared<std::promise<void>>();
  std::future<void> isParked = parked->get_future();
  QMetaObject::invokeMethod(
      app,
      [parked] {
        parked->set_value();
        for (;;) ::pause();
      },
      Qt::QueuedConnection);
  // The GUI thread pumps at least after its first half second; should it not
  // come, the exit goes on anyway.
  isParked.wait_for(std::chrono::seconds(2));
}

}  // namespace

void ExitGuard_Install() {
  static const bool registered = (std::atexit(ParkGuiThread) == 0);
  installed = registered;
}

void ExitGuard_Renew() {
  if (installed.load()) (void)std::atexit(ParkGuiThread);
}
