#include "platform/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <thread>

namespace platform {

bool IsUiThread() {
  auto* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

void Synchronize(const std::function<void()>& fn) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr || IsUiThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void Queue(std::function<void()> fn) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void ProcessMessages() {
  if (QCoreApplication::instance() != nullptr && IsUiThread()) QCoreApplication::processEvents();
}

void SleepPumping(int ms) {
  if (!IsUiThread() || QCoreApplication::instance() == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < end);
}

}  // namespace platform
