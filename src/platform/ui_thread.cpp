/*
 * Moves work onto the thread of the Qt application object and keeps its events flowing during
 * waits. Synchronize blocks until the function has run, while Queue and QueueAfterPaints return at
 * once and differ in event priority. Without an application object all three run the function
 * directly on the calling thread.
 */
#include "platform/ui_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <thread>

namespace platform {

bool IsUiThread() {
  auto* app = QCoreApplication::instance();
  // Without an application object any thread counts as the user-interface thread.
  return app == nullptr || QThread::currentThread() == app->thread();
}

void Synchronize(const std::function<void()>& fn) {
  auto* app = QCoreApplication::instance();
  // A blocking call posted to its own thread would wait for itself forever, hence the direct call.
  if (app == nullptr || IsUiThread()) {
    fn();
    return;
  }
  // Capturing fn by reference is enough because the caller is blocked until it has run.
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

namespace {

// Runs its function when its event arrives, then goes.
class DeferredCall : public QObject {
 public:
  explicit DeferredCall(std::function<void()> fn) : fn_(std::move(fn)) {}
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    try {
      fn_();
    } catch (...) {
    }
    // The object is inside its own event handler, so its deletion waits for the event loop.
    deleteLater();
    return true;
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

void QueueAfterPaints(std::function<void()> fn) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) {
    fn();
    return;
  }
  // Paint requests are posted with low priority: this event has a lower one still.
  auto* call = new DeferredCall(std::move(fn));
  // Events are delivered on the thread the receiver belongs to, so the move has to come before the
  // post.
  call->moveToThread(app->thread());
  // LowEventPriority is -1, so this event is posted at -2.
  QCoreApplication::postEvent(call, new QEvent(QEvent::User), Qt::LowEventPriority - 1);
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
  // The body runs at least once, so even 0 ms handles pending events.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < end);
}

}  // namespace platform
