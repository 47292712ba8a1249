#pragma once
// The publication queue thread: once SenderReady is set it runs the dispatcher on the
// user-interface thread every Timing().SenderIntervalMs.
#include <atomic>
#include <memory>
#include <string>

#include "platform/worker_thread.h"

// SenderReady (core/settings_load_save.h) is set at the end of the settings load; the queue
// thread dispatches nothing before. It is read on the user-interface thread only.
#include "core/app_state.h"

class TAnnunciSender : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TAnnunciSender"; }

 protected:
  void Execute() override;

 private:
  // Sleeps the interval in short steps, so that Terminate() is honoured at once.
  void Pause();
};

// Creates and starts the queue thread (start-up); the program keeps the reference.
std::shared_ptr<TAnnunciSender> StartAnnunciSender();
