/*
 * Drives one web page through Qt WebEngine, inside a host widget or in a window kept off the
 * screen. Create has to succeed first; without a page, loads, scripts and input do nothing. Page
 * answers come by callback, and LoadAndWait, PageSource and Evaluate turn them into waits that
 * handle events until the answer or the timeout. Other slots can therefore run during such a wait,
 * so callers must expect state to change under them.
 */
#include "platform/browser.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "platform/browser_profile.h"
#include "platform/ui_thread.h"

namespace platform {

namespace {

// Handles events until done() holds or timeout_ms passed; true when done() held.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  // The steady clock keeps the timeout right when the system time is changed. As done() is tested
  // before the deadline, a condition that already holds succeeds even with a timeout of 0.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    SleepPumping(5);
  }
  return true;
}

}  // namespace

void ApplyBrowserSandboxRule() {
  // Chromium does not start as root with its sandbox on. The variable is read when the engine
  // starts, so this must run before that.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

// --- BrowserPage ------------------------------------------------------------------------

BrowserPage::BrowserPage(QObject* parent) : QWebEnginePage(BrowserProfile(), parent) {}

QStringList BrowserPage::chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList&) {
  QStringList answer;
  // An empty list cancels the page's file request.
  if (!FileChooserAnswer) return answer;
  for (const std::string& path : FileChooserAnswer()) answer << QString::fromStdString(path);
  // A field for one file gets just the first path: from a and b, only a is passed on.
  if (mode == FileSelectionMode::FileSelectOpen && answer.size() > 1) answer = QStringList{answer.front()};
  return answer;
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                           const QString& source) {
  if (ConsoleLine) ConsoleLine(source.toStdString() + ":" + std::to_string(line) + " " + message.toStdString());
}

// --- Browser ----------------------------------------------------------------------------

Browser::Browser(QObject* parent) : QObject(parent) {}

Browser::~Browser() {
  // Deleting the page answers its pending requests; they must not reach a closing browser.
  closing_ = true;
  // The view may sit in a host widget this object does not own, so it is deleted here explicitly,
  // before the page it shows.
  if (view_) delete view_.data();
  if (page_) delete page_.data();
  if (hidden_window_) delete hidden_window_.data();
}

bool Browser::Create(QWidget* host) {
  if (page_) return true;
  // Widgets need a full QApplication, not just a QCoreApplication, and must be created on the UI
  // thread.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || !IsUiThread()) return false;
  WatchBrowserCookies();
  page_ = new BrowserPage(this);
  connect(page_, &QWebEnginePage::loadStarted, this, [this] { loading_ = true; });
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    loading_ = false;
    emit loadFinished(ok);
  });
  connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { emit urlChanged(url.toString()); });
  if (host == nullptr) {
    // A window that is never put on the screen gives the page its size and a view that
    // takes clicks and opens the file chooser.
    hidden_window_ = new QWidget(nullptr, Qt::Tool);
    hidden_window_->setAttribute(Qt::WA_DontShowOnScreen);
    hidden_window_->resize(kHiddenViewWidth, kHiddenViewHeight);
    host = hidden_window_;
  }
  {
    view_ = new QWebEngineView(host);
    view_->setPage(page_);
    // A host that already has a layout keeps it, because Qt refuses a second one.
    if (host->layout() == nullptr) {
      auto* layout = new QVBoxLayout(host);
      layout->setContentsMargins(2, 2, 2, 2);
    }
    host->layout()->addWidget(view_);
    view_->show();
  }
  if (hidden_window_) hidden_window_->show();
  return true;
}

void Browser::Load(const std::string& url) {
  if (!page_) return;
  // Set already here, because loadStarted arrives later and the page would seem idle until then.
  loading_ = true;
  page_->load(QUrl(QString::fromStdString(url)));
}

bool Browser::LoadAndWait(const std::string& url, int timeout_ms) {
  if (!page_) return false;
  bool finished = false;
  bool result = false;
  // Connected before Load so that an early finish is not missed. The lambda refers to local
  // variables, which is why it must be disconnected before returning.
  auto connection = connect(this, &Browser::loadFinished, this, [&](bool ok) {
    finished = true;
    result = ok;
  });
  Load(url);
  // A timeout ends only the wait: the load itself goes on and may still emit loadFinished later.
  PumpUntil([&] { return finished; }, timeout_ms);
  disconnect(connection);
  return finished && result;
}

std::string Browser::Url() const { return page_ ? page_->url().toString().toStdString() : std::string(); }

void Browser::RequestSource(std::function<void(const std::string&)> done) {
  if (!page_) return;
  // The pointer turns null once the browser is gone. It is still set while ~Browser runs, which is
  // why closing_ is checked too.
  QPointer<Browser> self(this);
  page_->toHtml([self, done = std::move(done)](const QString& html) {
    if (self && !self->closing_ && done) done(html.toStdString());
  });
}

std::string Browser::PageSource(int timeout_ms) {
  // Shared ownership, not references to locals: an answer that comes after the timeout still
  // writes into live memory. Evaluate does the same.
  auto result = std::make_shared<std::string>();
  auto arrived = std::make_shared<bool>(false);
  RequestSource([result, arrived](const std::string& html) {
    *result = html;
    *arrived = true;
  });
  PumpUntil([&] { return *arrived; }, timeout_ms);
  return *result;
}

void Browser::RunScript(const std::string& script) {
  if (page_) page_->runJavaScript(QString::fromStdString(script), QWebEngineScript::MainWorld);
}

void Browser::RunScript(const std::string& script, std::function<void(const QVariant&)> done) {
  if (!page_) return;
  QPointer<Browser> self(this);
  page_->runJavaScript(QString::fromStdString(script), QWebEngineScript::MainWorld,
                       [self, done = std::move(done)](const QVariant& value) {
                         if (self && !self->closing_ && done) done(value);
                       });
}

QVariant Browser::Evaluate(const std::string& script, int timeout_ms, bool* ok) {
  auto result = std::make_shared<QVariant>();
  auto arrived = std::make_shared<bool>(false);
  RunScript(script, [result, arrived](const QVariant& value) {
    *result = value;
    *arrived = true;
  });
  PumpUntil([&] { return *arrived; }, timeout_ms);
  // A script may itself yield an invalid QVariant, so ok is what tells an answer from a timeout.
  if (ok) *ok = *arrived;
  return *result;
}

bool Browser::PasteText(const std::string& text) {
  if (!page_) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  const QString wanted = QString::fromStdString(text);
  clipboard->setText(wanted);
  // Reading the text back shows whether the clipboard took it; otherwise the paste could insert
  // foreign content. The user's former clipboard text is not restored.
  if (clipboard->text() != wanted) return false;
  PasteFocused();
  return true;
}

void Browser::PasteFocused() {
  if (page_) page_->triggerAction(QWebEnginePage::Paste);
}

bool Browser::MouseClick(int x, int y) {
  if (!view_) return false;
  // The web view hands input to an inner widget, its focus proxy. Events sent to the view itself
  // would not reach the page, so the view is only the fallback.
  QWidget* target = view_->focusProxy() ? view_->focusProxy() : view_.data();
  view_->setFocus();
  target->setFocus();
  const QPointF local(x, y);
  const QPointF global = target->mapToGlobal(local.toPoint());
  // The move comes first so the page sees the pointer at the spot before the press, as with a real
  // mouse.
  QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &move);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  // The left button is what changed, yet no button is still held, hence LeftButton followed by
  // NoButton.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
  return true;
}

void Browser::Close() {
  if (view_) {
    // The page is detached before the deferred deletes, so the view no longer refers to it.
    // deleteLater lets Close be called from one of the page's own signals.
    view_->setPage(nullptr);
    view_->deleteLater();
  }
  if (hidden_window_) hidden_window_->deleteLater();
  if (page_) {
    // With a page, closed is emitted only after its real destruction in the event loop; without
    // one it is emitted before Close returns.
    connect(page_, &QObject::destroyed, this, [this] { emit closed(); });
    page_->deleteLater();
  } else {
    emit closed();
  }
  // Cleared at once though the objects still exist for a moment: later calls find no page, and
  // Create can build a new one.
  page_ = nullptr;
  view_ = nullptr;
}

}  // namespace platform
