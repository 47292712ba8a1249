#pragma once
// Base of the worker threads: one Execute() per operation, a terminate flag, and the
// object freed when its thread ends (the running thread holds the last reference).
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class WorkerThread : public std::enable_shared_from_this<WorkerThread> {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  virtual ~WorkerThread() = default;

  // Starts Execute() on a new thread. The object stays alive until Execute() returns,
  // then it is freed once nobody else holds it (free on terminate).
  void Start();
  // Asks the thread to stop; Execute() checks Terminated() at its steps.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Started() const { return started_; }
  bool Finished() const;
  // Waits for the end of Execute(); on the user-interface thread it keeps handling events.
  // Returns false when timeout_ms (>= 0) passed first.
  bool WaitFor(int timeout_ms = -1);

  // A name for the crash report and the log.
  virtual std::string Name() const { return "WorkerThread"; }

 protected:
  virtual void Execute() = 0;

 private:
  void Run();

  std::atomic<bool> terminated_{false};
  std::atomic<bool> started_{false};
  mutable std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
};

// Makes a worker of type T and starts it.
template <class T, class... Args>
std::shared_ptr<T> StartWorker(Args&&... args) {
  auto worker = std::make_shared<T>(std::forward<Args>(args)...);
  worker->Start();
  return worker;
}

}  // namespace platform
