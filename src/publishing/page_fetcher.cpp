/*
 * Loads a link in a hidden browser window and returns the page's HTML, stopping early once one of
 * the given markers is in it. ChromeFetchPageHtml starts a worker and polls for its result, while
 * the worker hands each browser step to the user-interface thread through Synchronize. Both sides
 * hold the FetchState by shared pointer, so the caller can leave while the worker is still winding
 * down. The window is deleted only after the thread has finished.
 */
#include "publishing/page_fetcher.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/browser.h"
#include "platform/ui_thread.h"
#include "platform/worker_thread.h"

namespace {

PageFetchTiming timing;

// The hidden window of one fetch; never shown.
class TForm_Chrome : public QWidget {
 public:
  TForm_Chrome() {
    setObjectName("Form_Chrome");
    Web = new platform::Browser(this);
  }
  platform::Browser* Web = nullptr;
};

// Splits at line feeds and drops a closing carriage return: "a\r\n\nb" gives "a" and "b". Empty
// lines have to go, because an empty marker is found in any text and would end the fetch at the
// first source.
std::vector<std::string> MarkerLines(const std::string& markers) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= markers.size()) {
    size_t end = markers.find('\n', start);
    std::string line = markers.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// What the fetch thread and its caller share.
struct FetchState {
  // Guards source. The markers need no lock of their own, as they are filled before the thread
  // starts and only read afterwards.
  std::mutex mutex;
  std::string source;
  std::vector<std::string> markers;
  std::atomic<bool> found{false};
  std::atomic<bool> finished{false};
  QPointer<TForm_Chrome> window;  // used on the user-interface thread only

  void SetSource(const std::string& html) {
    std::lock_guard<std::mutex> lock(mutex);
    source = html;
    // found is never set back, so a marker seen once counts even if a later source lacks it.
    // Without markers it stays false.
    for (const std::string& marker : markers)
      if (source.find(marker) != std::string::npos) found = true;
  }
  std::string Source() {
    std::lock_guard<std::mutex> lock(mutex);
    return source;
  }
};

void Pause(int ms) { platform::SleepPumping(ms); }

class TChromeFetchThread : public platform::WorkerThread {
 public:
  TChromeFetchThread(std::shared_ptr<FetchState> state, std::string link, int budget_ms)
      : state_(std::move(state)), link_(std::move(link)), budget_ms_(budget_ms) {}
  std::string Name() const override { return "TChromeFetchThread"; }

 protected:
  void Execute() override {
    try {
      Run();
    } catch (...) {
    }
    // Set after an exception too; otherwise the caller would go on polling until its own limit.
    state_->finished = true;
  }

 private:
  void Run() {
    const PageFetchTiming t = timing;
    std::shared_ptr<FetchState> state = state_;
    bool ready = false;
    int waited = 0;
    // Create is tried again every ReadyPollMs until it succeeds or the budget is used up.
    while (!ready && !Terminated()) {
      platform::Synchronize([&] {
        if (!state->window) state->window = new TForm_Chrome;
        ready = state->window->Web->Create(nullptr);
      });
      if (ready) break;
      if (waited >= budget_ms_) return;
      Pause(t.ReadyPollMs);
      waited += t.ReadyPollMs;
    }
    platform::Synchronize([&] {
      if (state->window) state->window->Web->Load(link_);
    });
    // Counts from zero again, so the time spent on getting the browser ready is not charged to the
    // load. A budget of 10000 ms with a PollMs of 500 allows at most 20 requests.
    int used = 0;
    while (!state->found && !Terminated()) {
      Pause(t.PollMs);
      platform::Synchronize([&] {
        if (!state->window) return;
        // The callback holds the shared state itself, so a late answer still has somewhere to go
        // after the caller has returned.
        state->window->Web->RequestSource([state](const std::string& html) { state->SetSource(html); });
      });
      used += t.PollMs;
      if (used >= budget_ms_) break;
    }
    // The answer to the last request may still be on its way.
    if (!state->found) Pause(t.PollMs);
  }

  std::shared_ptr<FetchState> state_;
  std::string link_;
  int budget_ms_;
};

// The window goes once its thread has let it go; checked again later, never waited for, so that
// no fetch blocks the user-interface thread inside another one's wait.
void ReleaseWindowWhenDone(std::shared_ptr<FetchState> state, std::shared_ptr<TChromeFetchThread> thread) {
  if (!thread->Finished()) {
    // The lambda keeps state and thread alive until the next check.
    QTimer::singleShot(20, QCoreApplication::instance(), [state, thread] { ReleaseWindowWhenDone(state, thread); });
    return;
  }
  if (state->window) state->window->deleteLater();
}

}  // namespace

PageFetchTiming& FetchTiming() { return timing; }
void ResetFetchTiming() { timing = PageFetchTiming{}; }

std::string ChromeFetchPageHtml(const std::string& link, const std::string& unused, int budget_ms,
                                const std::string& markers) {
  (void)unused;
  // Widgets need a QApplication; with only a core application, or none, the result is "".
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return {};
  try {
    auto state = std::make_shared<FetchState>();
    state->markers = MarkerLines(markers);
    auto thread = std::make_shared<TChromeFetchThread>(state, link, budget_ms);
    thread->Start();
    const PageFetchTiming t = timing;
    // Ends on a marker, on the worker's end or after CallerPolls rounds: 100 rounds of 50 ms give
    // up after about 5 seconds.
    for (int i = 0; i < t.CallerPolls && !state->found && !state->finished; ++i) Pause(t.CallerPollMs);
    thread->Terminate();
    // Gives the last source received, marker or not, so a caller that depends on a marker has to
    // look for it in the result.
    std::string html = state->Source();
    platform::Queue([state, thread] { ReleaseWindowWhenDone(state, thread); });
    return html;
  } catch (...) {
    return {};
  }
}
