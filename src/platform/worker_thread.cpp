/*
 * Runs Execute once on a detached thread and lets others wait for its end. Run reports an
 * exception as a crash and still marks the work done, so waiters are released after a failure too.
 */
#include "platform/worker_thread.h"

#include <chrono>
#include <exception>
#include <thread>

#include "platform/crash_report.h"
#include "platform/ui_thread.h"

namespace platform {

void WorkerThread::Start() {
  // The exchange lets just one caller through, even when two threads call Start together.
  if (started_.exchange(true)) return;
  // Keeps the object alive until Run returns; the object must therefore be owned by a shared_ptr.
  std::shared_ptr<WorkerThread> self = shared_from_this();
  std::thread([self] { self->Run(); }).detach();
}

void WorkerThread::Run() {
  try {
    Execute();
  } catch (const std::exception& e) {
    ReportCrash(Name(), e.what());
  } catch (...) {
    ReportCrash(Name(), "eccezione sconosciuta");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  done_cv_.notify_all();
}

bool WorkerThread::Finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

bool WorkerThread::WaitFor(int timeout_ms) {
  if (!started_) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The worker may be waiting in Synchronize for this thread, so events are handled between
  // checks; a plain wait would lock both.
  if (IsUiThread()) {
    while (!Finished()) {
      if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
      SleepPumping(5);
    }
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // A negative timeout means no limit.
  if (timeout_ms < 0) {
    done_cv_.wait(lock, [this] { return done_; });
    return true;
  }
  return done_cv_.wait_until(lock, deadline, [this] { return done_; });
}

}  // namespace platform
