/*
 * Drives the publication queue from a background thread: a round runs the dispatcher on the
 * user-interface thread, then sleeps the interval, until the thread is terminated.
 */
#include "publishing/annunci_sender.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/ui_thread.h"
#include "publishing/engine_timing.h"
#include "publishing/publish_queue.h"

void TAnnunciSender::Pause() {
  int left = Timing().SenderIntervalMs;
  while (left > 0 && !Terminated()) {
    // Slices of at most 50 ms: an interval of 120 sleeps 50, 50 and 20.
    int step = std::min(left, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(step));
    left -= step;
  }
}

void TAnnunciSender::Execute() {
  while (!Terminated()) {
    platform::Synchronize([] {
      if (!SenderReady) return;
      try {
        DispatchPublicationQueue();
      } catch (...) {
        // A failed round is dropped; the next one runs as usual.
      }
    });
    Pause();
  }
}

std::shared_ptr<TAnnunciSender> StartAnnunciSender() { return platform::StartWorker<TAnnunciSender>(); }
