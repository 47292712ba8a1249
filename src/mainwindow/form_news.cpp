/*
 * Downloads a news text over HTTP on a worker thread and shows it in a small read-only window.
 * CaricaNews starts a TCaricaNews worker, whose Execute calls FetchNews and then queues ShowNews
 * back to the user-interface thread, because widgets may be touched only there. An empty text
 * stands for a failed or empty answer, and in that case the window is simply not shown.
 */
#include "mainwindow/form_news.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/endpoints.h"
#include "options/form_opzioni.h"
#include "core/system_helpers.h"
#include "platform/http_client.h"
#include "platform/ui_thread.h"
#include "platform/window_fit.h"

std::atomic<int> NewsReadTimeoutMs{45000};
TForm_News* Form_News = nullptr;

std::string FetchNews(const std::string& url, int read_timeout_ms) {
  try {
    platform::HttpClient http;
    http.SetFollowRedirects(true);
    http.SetCookiesEnabled(true);
    http.SetAccept("text/html; */*");
    http.SetHeader("Accept-Charset", "utf-8");
    http.SetReadTimeout(std::chrono::milliseconds(read_timeout_ms));
    http.SetTotalTimeout(std::chrono::milliseconds(read_timeout_ms));
    http.SetUserAgent(GetUserAgent());
    platform::HttpResponse answer = http.Get(url);
    if (!answer.Ok() || answer.status != 200) return {};
    return answer.body;
  } catch (...) {
    return {};
  }
}

TForm_News::TForm_News(QWidget* parent) : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint) {
  // The first window built becomes the global one; a later instance leaves it alone.
  if (Form_News == nullptr) Form_News = this;
  setObjectName("Form_News");
  setWindowTitle("Aggiornamenti da Brivolampex");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  News = new QPlainTextEdit(this);
  News->setObjectName("News");
  News->setReadOnly(true);
  layout->addWidget(News);
  resize(600, 400);
  setFixedSize(size());
  platform::KeepWindowOnScreen(*this);
}

std::shared_ptr<platform::WorkerThread> TForm_News::CaricaNews() {
  const bool no_news = Form_Opzioni != nullptr && Form_Opzioni->NoNews != nullptr && Form_Opzioni->NoNews->isChecked();
  return CaricaNews(no_news);
}

std::shared_ptr<platform::WorkerThread> TForm_News::CaricaNews(bool no_news) {
  if (no_news) return nullptr;
  setWindowTitle("Aggiornamenti da Brivolampex");
  try {
    // The time-out is read once here, so a later change to NewsReadTimeoutMs affects only the next
    // request.
    return platform::StartWorker<TCaricaNews>(this, EndpointUrl(Endpoint::Vendor, "/news.php"), NewsReadTimeoutMs.load());
  } catch (...) {
    return nullptr;
  }
}

void TForm_News::ShowNews(const std::string& text) {
  News->setPlainText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  show();
  raise();
}

TCaricaNews::TCaricaNews(TForm_News* form, std::string url, int read_timeout_ms)
    : form_(form), url_(std::move(url)), read_timeout_ms_(read_timeout_ms) {}

void TCaricaNews::Execute() {
  const std::string text = FetchNews(url_, read_timeout_ms_);
  if (text.empty() || Terminated()) return;
  // The lambda gets its own copy of the guarded pointer rather than this, since the worker may be
  // gone when it runs. QPointer turns null once the window is destroyed, and the news is then
  // dropped.
  QPointer<TForm_News> form = form_;
  platform::Queue([form, text] {
    if (form) form->ShowNews(text);
  });
}
