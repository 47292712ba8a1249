#pragma once
// The embedded browser over QtWebEngine: one Browser per window, on the program's profile
// (platform/browser_profile.h). Load an address, read the page source, run JavaScript in the
// main frame, paste into the focused frame, click at a point, answer the page's file
// chooser, and the profile's cookie store.
//
// Every call runs on the user-interface thread; worker threads reach a Browser through
// platform::Synchronize.
//
// Use:
//   platform::Browser web;
//   web.Create(panel);                    // or Create(nullptr): a page that is never shown
//   web.LoadAndWait("http://127.0.0.1/", 5000);
//   std::string html = web.PageSource(2000);
//   QVariant title = web.Evaluate("document.title", 2000);
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace platform {

// Before the QApplication exists: the browser runs without its sandbox only when the process
// runs as root (Chromium refuses to start a sandbox as root).
void ApplyBrowserSandboxRule();

// The page of a Browser: answers the file chooser with the list its Browser gives.
class BrowserPage : public QWebEnginePage {
  Q_OBJECT
 public:
  explicit BrowserPage(QObject* parent = nullptr);
  // Called when the page opens its file chooser; the paths it gives are the answer
  // (an empty list cancels the chooser). Unset: the chooser is cancelled.
  std::function<std::vector<std::string>()> FileChooserAnswer;
  // Console lines of the page (the debug console); unset: dropped.
  std::function<void(const std::string&)> ConsoleLine;

 protected:
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                          const QStringList& accepted_mime_types) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
};

class Browser : public QObject {
  Q_OBJECT
 public:
  static constexpr int kHiddenViewWidth = 1280;
  static constexpr int kHiddenViewHeight = 900;

  explicit Browser(QObject* parent = nullptr);
  ~Browser() override;

  // Creates the page, shown in a view filling host; with a null host the view lives in a
  // window of its own that is never put on the screen (kHiddenViewWidth x kHiddenViewHeight),
  // so clicks and the file chooser work there too.
  // False when it cannot be done yet (no application, or not on the user-interface thread).
  bool Create(QWidget* host = nullptr);
  bool Created() const { return page_ != nullptr; }
  QWebEngineView* View() const { return view_; }
  BrowserPage* Page() const { return page_; }

  void Load(const std::string& url);
  // Loads and waits (handling events) for the end of the load; false on a failed load or
  // when timeout_ms passed first.
  bool LoadAndWait(const std::string& url, int timeout_ms);
  bool Loading() const { return loading_; }
  // The current address ("" before the first load).
  std::string Url() const;

  // Asks for the page source (the current DOM); done runs later on this thread.
  void RequestSource(std::function<void(const std::string&)> done);
  // The page source, waiting (handling events) at most timeout_ms; "" when none came.
  std::string PageSource(int timeout_ms);

  // Runs the script in the main frame; the result is dropped.
  void RunScript(const std::string& script);
  // Runs the script in the main frame; done gets its result later on this thread.
  void RunScript(const std::string& script, std::function<void(const QVariant&)> done);
  // Runs the script and waits (handling events) at most timeout_ms for its result; ok tells
  // whether a result came.
  QVariant Evaluate(const std::string& script, int timeout_ms, bool* ok = nullptr);

  // Puts the text on the clipboard, reads it back and, only when it is the same, pastes it
  // into the focused frame. False when nothing was pasted.
  bool PasteText(const std::string& text);
  // Pastes the clipboard into the focused frame.
  void PasteFocused();
  // Gives the view the focus and sends a left press and release at (x, y) of the view.
  // False before Create.
  bool MouseClick(int x, int y);

  // Closes the page; closed() follows once it is gone.
  void Close();

 signals:
  void urlChanged(const QString& url);
  void loadFinished(bool ok);
  void closed();

 private:
  bool closing_ = false;
  QPointer<BrowserPage> page_;
  QPointer<QWebEngineView> view_;
  QPointer<QWidget> hidden_window_;  // the view's window when created without a host
  bool loading_ = false;
};

// --- the cookie store of the profile --------------------------------------------------

struct BrowserCookie {
  std::string name;
  std::string value;
  std::string domain;  // as the store gives it (a leading dot for domain cookies)
  std::string path = "/";
  bool secure = false;
  bool http_only = false;
  std::int64_t expires = 0;  // seconds since 1970 (UTC); 0 = session cookie
};

// Starts watching the profile's cookie store (done by the first Browser::Create; on the
// user-interface thread).
void WatchBrowserCookies();
// Every cookie of the profile's store as known so far, in the order they were added.
// The store reports its cookies asynchronously: a cookie set by a page appears shortly after.
std::vector<BrowserCookie> BrowserCookies();
// Visits the store's cookies after asking the store to report them all again (waits up to
// settle_ms, handling events, for that report).
void VisitBrowserCookies(const std::function<void(const BrowserCookie&)>& visit, int settle_ms = 300);
// Puts a cookie into the store (url: the origin it belongs to; may be empty).
void SetBrowserCookie(const BrowserCookie& cookie, const std::string& url = {});
// Deletes every cookie for which the test holds; gives how many were asked to go.
int DeleteBrowserCookiesIf(const std::function<bool(const BrowserCookie&)>& test);
void DeleteAllBrowserCookies();

}  // namespace platform
