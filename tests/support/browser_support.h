#pragma once
// Helpers of the embedded-browser tests. Including this header sets what QtWebEngine needs
// before the test main creates its QApplication (shared OpenGL contexts, the sandbox rule,
// no GPU), and BrowserTestProfile() points the program's browser profile at a folder of its
// own for this test process, so that parallel test processes never share a profile.
#include <QCoreApplication>
#include <QWebEngineProfile>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <unistd.h>

#include "platform/browser.h"
#include "platform/browser_profile.h"
#include "platform/ui_thread.h"

namespace browser_test {

inline const bool kPrepared = [] {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  platform::ApplyBrowserSandboxRule();
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
  return true;
}();

// Sets up the profile once per process in a temporary folder removed at exit.
inline void BrowserTestProfile() {
  static const bool done = [] {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("brivo_browser_" + std::to_string(getpid()));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    platform::SetupBrowserProfile(folder, false);
    static std::filesystem::path remove_at_exit = folder;
    std::atexit([] {
      std::error_code e;
      std::filesystem::remove_all(remove_at_exit, e);
    });
    return true;
  }();
  (void)done;
}

// The browser keeps idle connections open; the fake server then waits its keep-alive time
// before it can stop. One second keeps the end of a test short.
template <class Server>
void ShortKeepAlive(Server& server) {
  server.set_keep_alive_timeout(1);
}

// Handles events until done() holds or timeout_ms passed.
inline bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    platform::SleepPumping(5);
  }
  return true;
}

}  // namespace browser_test
