/*
 * Holds the program-wide state and ends the program in two stages: EndProgram asks the Qt event
 * loop to leave, then the watchdog thread ends the process if it is still there after the delay.
 * The two replaceable hooks share one mutex.
 */
#include "core/app_state.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::mutex hooks_mutex;
std::function<void()> watchdog_action;
std::function<void()> end_program_handler;

}  // namespace

std::atomic<bool> AppClosing{false};
std::atomic<bool> ProgramEnding{false};
MainWindowCalls MainWindow;

long long AutoUpCountdown = 0;
bool ListaSmallIcons = false;
std::string PhotoNameFont = "Arial";
QColor AgendaNoteColour = QColor(0, 0, 0);
bool SenderReady = false;
std::string AccountEmail;
std::string AccountPhone;

StartupTiming& CoreTiming() {
  static StartupTiming timing;
  return timing;
}

QDateTime CoreNow() { return CoreTiming().Now.isValid() ? CoreTiming().Now : QDateTime::currentDateTime(); }

void ResetCoreTiming() { CoreTiming() = StartupTiming(); }

void SetExitWatchdogAction(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(hooks_mutex);
  watchdog_action = std::move(action);
}

void StartExitWatchdog() {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(hooks_mutex);
    action = watchdog_action;
  }
  const int delay = CoreTiming().ExitWatchdogMs;
  // The detached thread outlives this call, so it takes the delay and the action by value.
  std::thread([delay, action] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (action) {
      action();
      return;
    }
    // _Exit runs no destructors or atexit handlers, so a stuck one cannot hold the process.
    std::_Exit(0);
  }).detach();
}

void SetEndProgramHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(hooks_mutex);
  end_program_handler = std::move(handler);
}

void EndProgram() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(hooks_mutex);
    // Copied under the lock but run outside it: a handler that calls SetEndProgramHandler would
    // otherwise deadlock.
    handler = end_program_handler;
  }
  // Set before the branch, so it holds with a handler too; AppClosing is set only on the real
  // path.
  ProgramEnding = true;
  if (handler) {
    handler();
    return;
  }
  AppClosing = true;
  QCoreApplication::exit(0);
  StartExitWatchdog();
}
