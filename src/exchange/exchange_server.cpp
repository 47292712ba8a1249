/*
 * Moves ad lists to and from the vendor's server behind a small progress window, and asks the
 * server to delete a list. Start gathers the upload file and the account fields on the
 * user-interface thread, then a detached thread posts the form. Progress and the answer come back
 * through platform::Queue; Finished ends the window or hands a download to ProcessDownload. Window
 * and thread share one Shared object: stop asks the thread to give up, while running and alive
 * tell queued calls whether the window may still be touched.
 */
#include "exchange/exchange_server.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/app_state.h"
#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "core/system_helpers.h"
#include "exchange/exchange.h"
#include "exchange/exchange_file.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/ui_thread.h"

// Read when a transfer ends; it replaces the 500 ms the timer is created with.
std::atomic<int> ExchangeServerCloseMs{5000};
// 512 * 1024 * 1024 is 536870912 bytes; the LL makes the product 64-bit, so a larger cap does not
// overflow an int. The HTTP client gets it as its limit and ProcessDownload checks it again.
std::atomic<long long> ExchangeServerMaxAnswerBytes{512LL * 1024 * 1024};
// The cap is inclusive: at 200, the 201st list of one answer makes ProcessDownload fail, after the
// first 200 have been handled.
std::atomic<int> ExchangeServerMaxLists{200};
std::atomic<int> ExchangeServerReadTimeoutMs{120000};

namespace {
constexpr int kGaugeSteps = 1000;
}

// Held through a shared_ptr by the window, the transfer thread and the queued calls, so the last
// of them frees it and none has to wait for another.
struct TForm_ImportaEsportaServer::Shared {
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::atomic<long long> shown_total{-1};  // the gauge's byte count, to pass on changes only
  std::atomic<int> shown_step{-1};
  bool alive = true;  // user-interface thread only
};

namespace {

std::vector<TForm_ImportaEsportaServer*>& ServerWindows() {
  static std::vector<TForm_ImportaEsportaServer*> windows;
  return windows;
}

// Reads account globals and a setting, so both callers build the fields before their thread
// starts, not inside it.
platform::HeaderList Credentials() {
  return {{"email", AccountEmail}, {"cellulare", AccountPhone}, {"codice", SettingText(SettingKey::Multipubblicatore_codice)}};
}

// Blocks until the request is over, so both callers run it on a thread of their own. The delete
// request passes no progress handler.
platform::HttpResponse PostToScript(const std::string& script, const platform::HeaderList& fields,
                                    platform::HttpClient::ProgressHandler progress = nullptr) {
  platform::HttpClient client;
  client.SetProgressHandler(std::move(progress));
  client.SetAccept("text/html; */*");
  client.SetUserAgent(GetUserAgent());
  client.SetFollowRedirects(true);
  client.SetCookiesEnabled(true);
  client.SetReadTimeout(std::chrono::milliseconds(ExchangeServerReadTimeoutMs.load()));
  client.SetMaxAnswerBytes(static_cast<size_t>(ExchangeServerMaxAnswerBytes.load()));
  return client.PostForm(EndpointUrl(Endpoint::Vendor, "/portali/" + script), fields);
}

// Throws when the file cannot be opened; Start turns that into the error status. Binary mode keeps
// line ends as they are in the file.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("file non leggibile");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Returns a copy, so a window that closes while a caller walks the list does not disturb the loop.
std::vector<TForm_ImportaEsportaServer*> OpenServerWindows() { return ServerWindows(); }

TForm_ImportaEsportaServer::TForm_ImportaEsportaServer(QWidget* owner)
    : QWidget(owner, Qt::Window), shared_(std::make_shared<Shared>()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Esporta/Importa dal server di Brivolampex");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(43, 67, 96));
  setPalette(pal);
  auto* layout = new QVBoxLayout(this);
  Gauge1 = new QProgressBar(this);
  Gauge1->setStyleSheet("QProgressBar::chunk { background: yellow; }");
  Gauge1->setRange(0, 100);
  Gauge1->setValue(0);
  layout->addWidget(Gauge1);
  StatusLabel = new QLabel("Status : --", this);
  StatusLabel->setStyleSheet("color: white;");
  layout->addWidget(StatusLabel);
  auto* buttons = new QHBoxLayout;
  BtInterrompi = new QPushButton("Interrompi", this);
  BtInterrompi->setEnabled(false);
  BtChiudi = new QPushButton("Chiudi", this);
  QFont bold = BtChiudi->font();
  bold.setBold(true);
  BtChiudi->setFont(bold);
  buttons->addStretch();
  buttons->addWidget(BtInterrompi);
  buttons->addWidget(BtChiudi);
  layout->addLayout(buttons);
  TimerChiudi = new QTimer(this);
  TimerChiudi->setSingleShot(true);
  TimerChiudi->setInterval(500);
  resize(460, 130);
  // Only raises the flag: the thread sees it at its next progress call, and the window closes
  // after Finished has run.
  connect(BtInterrompi, &QPushButton::clicked, this, [this] {
    shared_->stop = true;
    BtInterrompi->setEnabled(false);
    StatusLabel->setText("Status : Caricamento annullato, chiusura in corso...");
  });
  connect(BtChiudi, &QPushButton::clicked, this, [this] { close(); });
  connect(TimerChiudi, &QTimer::timeout, this, [this] {
    TimerChiudi->stop();
    close();
  });
  ServerWindows().push_back(this);
}

TForm_ImportaEsportaServer::~TForm_ImportaEsportaServer() {
  // Queued calls that arrive after this see alive as false and leave the destroyed window alone.
  shared_->alive = false;
  auto& windows = ServerWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

// Follows the button, not shared_->running: after a click on Interrompi this is false while the
// thread may still be winding down.
bool TForm_ImportaEsportaServer::Running() const { return BtInterrompi->isEnabled(); }

void TForm_ImportaEsportaServer::closeEvent(QCloseEvent* event) {
  // During a transfer the close is refused even on Yes. Yes only sets stop; Finished then starts
  // the timer, and its close() passes because running is false by that time.
  if (shared_->running) {
    if (platform::Message("Conferma", "Il processo di caricamento sembra ancora in corso, sicuro di voler terminare?",
                          platform::Icon::Question, platform::Buttons::YesNo) == platform::Answer::Yes)
      shared_->stop = true;
    event->ignore();
    return;
  }
  event->accept();
}

void TForm_ImportaEsportaServer::EsportaSuWeb() { Start(true); }
void TForm_ImportaEsportaServer::ImportaDaWeb() { Start(false); }

// An upload reads ExchangeFilePath at once, so the path must be set before the call. Nothing sets
// stop back to false, so a window that was stopped cannot serve a second transfer.
void TForm_ImportaEsportaServer::Start(bool upload) {
  BtInterrompi->setEnabled(true);
  shared_->running = true;
  std::string base64;
  if (upload) {
    try {
      base64 = Base64EncodeString(ReadWholeFile(ExchangeFilePath));
    } catch (const std::exception&) {
      // No thread was started, so nothing else would clear this; left true, closeEvent would go on
      // refusing to close the window.
      shared_->running = false;
      BtInterrompi->setEnabled(false);
      StatusLabel->setText("Status : Si è verificato un errore!");
      return;
    }
  }
  platform::HeaderList fields = Credentials();
  if (upload) fields.emplace_back("annunci", base64);
  Gauge1->setRange(0, kGaugeSteps);
  Gauge1->setValue(0);
  if (upload) StatusLabel->setText("Status : Caricamento in corso...");
  // The lambdas need a reference of their own, because shared_ goes away with the window.
  std::shared_ptr<Shared> shared = shared_;
  // Runs on the transfer thread: the stop request drops the connection, a change of the byte
  // counts moves the gauge.
  auto progress = [this, shared, upload](std::int64_t sent, std::int64_t send_total, std::int64_t received,
                                         std::int64_t receive_total) {
    if (shared->stop) return false;
    const long long total = upload ? send_total : receive_total;
    const long long done = upload ? sent : received;
    // Without a known total there is nothing to divide by: the transfer goes on and the gauge
    // stays where it is.
    if (total <= 0) return true;
    // A new total starts the gauge again; counts under 10 bytes do not move it.
    const int position =
        done < 10 ? 0 : static_cast<int>(std::min<long long>(kGaugeSteps, done * kGaugeSteps / total));
    // At 2500 of 10000 bytes the position is 2500 * 1000 / 10000 = 250. exchange stores the new
    // value and returns the old one, so a second call that again gives 250 for the same total
    // queues nothing.
    const bool new_total = shared->shown_total.exchange(total) != total;
    // The step is exchanged first in the condition, so it is stored even when the total is new.
    if (shared->shown_step.exchange(position) == position && !new_total) return true;
    platform::Queue([this, shared, new_total, position] {
      // A call queued just before the end may run after it and must not write over the final
      // status.
      if (!shared->alive || !shared->running) return;
      if (new_total) StatusLabel->setText("Status : Caricamento in corso...");
      Gauge1->setValue(position);
    });
    return true;
  };
  // Nobody joins this thread, so it touches the window only inside queued calls that test alive
  // first.
  std::thread([this, shared, upload, fields = std::move(fields), progress = std::move(progress)] {
    platform::HttpResponse answer =
        PostToScript(upload ? "ExportServer_insert.php" : "ExportServer_Download.php", fields, progress);
    // Both tests must hold. A 404 that carries no error text is reported as "HTTP 404".
    const bool ok = answer.Ok() && answer.status == 200;
    std::string error;
    if (!ok) error = !answer.error.empty() ? answer.error : "HTTP " + std::to_string(answer.status);
    std::string body = ok ? std::move(answer.body) : std::string();
    platform::Queue([this, shared, upload, ok, body = std::move(body), error = std::move(error)]() mutable {
      // Cleared before Finished runs, otherwise closeEvent would refuse the close that the timer
      // asks for.
      shared->running = false;
      if (!shared->alive) return;
      Finished(upload, ok, body, error);
    });
  }).detach();
}

// Shared end of completed and cancelled transfers. Failures do not come through here, which is why
// their window stays open with the reason showing.
void TForm_ImportaEsportaServer::Ended(const std::string& status) {
  BtInterrompi->setEnabled(false);
  TimerChiudi->setInterval(ExchangeServerCloseMs.load());
  TimerChiudi->start();
  StatusLabel->setText(QString::fromStdString(status));
}

void TForm_ImportaEsportaServer::Finished(bool upload, bool ok, const std::string& answer, const std::string& error) {
  // Tested before ok, because a stopped request also comes back as failed and would be shown as an
  // error. An answer that was complete before the stop was seen is dropped too.
  if (shared_->stop) {
    Ended("Status : Caricamento annullato, chiusura in corso...");
    return;
  }
  if (!ok) {
    // The server did not answer or refused: say so with the reason and leave the window open.
    BtInterrompi->setEnabled(false);
    // The label gets the reason cut at 200 by Utf8Left; the log line below gets it whole.
    StatusLabel->setText(QString::fromStdString(
        (upload ? "Status : Si è verificato un errore durante il caricamento sul server: "
                : "Status : Impossibile scaricare gli annunci dal server: ") +
        Utf8Left(error, 200)));
    AddLog((upload ? "Caricamento sul server non riuscito: " : "Scaricamento dal server non riuscito: ") + error);
    return;
  }
  if (upload) {
    Gauge1->setValue(Gauge1->maximum());
    Ended("Status : Operazione completata. Chiusura in corso...");
    return;
  }
  ProcessDownload(answer);
}

// Cuts the answer into blocks of the form #{START}#id|base64#{END}# and opens each one as an
// exchange file. In #{START}#12|QUJD#{END}# the block is 12|QUJD, the bar is at 2, the list id is
// 12 and the decoded bytes are ABC. Text outside the markers is skipped. Lists opened before a
// failure stay open.
void TForm_ImportaEsportaServer::ProcessDownload(std::string answer) {
  static const std::string kStart = "#{START}#", kEnd = "#{END}#";
  try {
    if (static_cast<long long>(answer.size()) > ExchangeServerMaxAnswerBytes.load())
      throw std::runtime_error("risposta troppo grande");
    const std::filesystem::path folder = platform::DataFolder() / "TempImg";
    std::filesystem::create_directories(folder);
    int n = 0, lists = 0;
    size_t start;
    while ((start = answer.find(kStart)) != std::string::npos) {
      const size_t from = start + kStart.size();
      const size_t end = answer.find(kEnd, from);
      if (end == std::string::npos) {
        // The answer was cut inside a list: that list opens nothing, and the download is not complete.
        BtInterrompi->setEnabled(false);
        StatusLabel->setText("Status : Si è verificato un errore! L'ultima lista è arrivata incompleta.");
        AddLog("Scaricamento dal server: risposta interrotta dentro una lista");
        return;
      }
      if (++lists > ExchangeServerMaxLists.load()) throw std::runtime_error("troppe liste");
      const std::string block = answer.substr(from, end - from);
      // Only the first bar separates. Without one, id and content are both empty and the block
      // opens nothing.
      const size_t bar = block.find('|');
      const std::string list_id = bar == std::string::npos ? std::string() : block.substr(0, bar);
      const std::string bytes = Base64Decode(bar == std::string::npos ? std::string() : block.substr(bar + 1));
      // Each list gets a file of its own: an earlier download's window may still read its file.
      std::string path;
      // exists returns false when the check itself fails, so the loop ends and the write below
      // decides.
      std::error_code exists_error;
      do {
        ++n;
        path = (folder / ("import_" + std::to_string(n) + ".opt")).string();
      } while (std::filesystem::exists(path, exists_error));
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test, because buffered bytes may fail only when they are flushed.
        out.close();
        if (!out) {
          std::error_code remove_error;
          std::filesystem::remove(path, remove_error);  // no half file is left to open
          AddLog("Scaricamento dal server: impossibile scrivere " + path);
          throw std::runtime_error("scrittura non riuscita");
        }
      }
      // The file was created before its content was looked at, so an empty one has to be removed
      // again.
      if (!bytes.empty()) {
        OpenDownloadedExchangeFile(path, list_id);
      } else {
        std::error_code remove_error;
        std::filesystem::remove(path, remove_error);
      }
      // Drops the handled block and all text before it, so the next find starts at what is left.
      answer.erase(0, end + kEnd.size());
    }
  } catch (const std::exception&) {
    BtInterrompi->setEnabled(false);
    StatusLabel->setText("Status : Si è verificato un errore!");
    return;
  }
  Gauge1->setValue(Gauge1->maximum());
  Ended("Status : Operazione completata. Chiusura in corso...");
}

// The account fields are read on the caller's thread. To done, an empty answer and a failed
// request look the same.
void StartDeleteFromServer(const std::string& list_id, std::function<void(const std::string&)> done) {
  platform::HeaderList fields = Credentials();
  fields.emplace_back("iddb", list_id);
  std::thread([fields = std::move(fields), done = std::move(done)] {
    platform::HttpResponse answer = PostToScript("ExportServer_delete.php", fields);
    std::string text = answer.Ok() && answer.status == 200 ? answer.body : std::string();
    platform::Queue([done, text] { done(text); });
  }).detach();
}

void EsportaSuWeb(const std::vector<TMyItem>& items, QWidget* main_window) {
  using namespace std::chrono;
  const long long tick = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  const std::filesystem::path folder = platform::DataFolder() / "TempImg";
  std::error_code error;
  // The error is not looked at here: if the folder is missing, the export below is what fails.
  std::filesystem::create_directories(folder, error);
  const std::string path = (folder / ("upload_" + std::to_string(tick) + ".bck")).string();
  if (!ExportAdsToExchangeFile(path, items)) {
    platform::Message("Errore di esportazione", "Si è verificato un problema durante il processo di esportazione su web!",
                      platform::Icon::Error);
    return;
  }
  auto* window = new TForm_ImportaEsportaServer(main_window);
  // Must precede EsportaSuWeb, which reads the file before it returns.
  window->ExchangeFilePath = path;
  window->EsportaSuWeb();
  window->show();
}

// No pointer is kept, because the window deletes itself when it closes.
void ImportaDaWeb(QWidget* main_window) {
  auto* window = new TForm_ImportaEsportaServer(main_window);
  window->ImportaDaWeb();
  window->show();
}
