#pragma once
// "Aggiornamenti da Brivolampex": the vendor's news, fetched at start-up.
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>

#include "platform/worker_thread.h"

class QPlainTextEdit;

// Read time-out of the news request (45000 ms; tests shorten it).
extern std::atomic<int> NewsReadTimeoutMs;

// The news text: the answer of GET url when the status is 200 and the answer is not empty;
// "" on any failure.
std::string FetchNews(const std::string& url, int read_timeout_ms);

class TForm_News : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_News(QWidget* parent = nullptr);
  QPlainTextEdit* News = nullptr;

  // Start-up: nothing when NoNews is checked; otherwise a TCaricaNews thread fills News and
  // shows the window when the news arrive. Returns the thread (null when none started).
  std::shared_ptr<platform::WorkerThread> CaricaNews();
  std::shared_ptr<platform::WorkerThread> CaricaNews(bool no_news);
  // Called on the user-interface thread with the news received.
  void ShowNews(const std::string& text);
};

// Created once at start-up.
extern TForm_News* Form_News;

// Requests the news with a client of its own and hands them to the window.
class TCaricaNews : public platform::WorkerThread {
 public:
  TCaricaNews(TForm_News* form, std::string url, int read_timeout_ms);
  std::string Name() const override { return "TCaricaNews"; }

 protected:
  void Execute() override;

 private:
  QPointer<TForm_News> form_;
  std::string url_;
  int read_timeout_ms_;
};
