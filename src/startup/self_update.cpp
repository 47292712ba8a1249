/*
 * Fetches the installer of a new version into the data folder and reports the outcome in a small
 * window, leaving the installation to the user. After a confirmation, Aggiorna starts a
 * TAggiornamento worker, which runs DownloadInstaller and hands progress and the final
 * DownloadResult back to the window. The two sides share UpdateCancelled: the window sets it and
 * the running transfer polls it. DownloadResult::Complete decides whether the file is kept, and
 * UpdateFailureText turns a refused result into the line the user reads.
 */
#include "startup/self_update.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <curl/curl.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/endpoints.h"
#include "startup/form_nag.h"
#include "core/log.h"
#include "core/settings_values.h"
#include "options/form_opzioni.h"
#include "options/settings_load_save.h"
#include "startup/startup.h"
#include "core/system_helpers.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"

namespace fs = std::filesystem;

// Atomic because the window writes it while the worker's transfer reads it. It stays set after a
// cancelled download until Aggiorna clears it.
std::atomic<bool> UpdateCancelled{false};

namespace {

// The one update window, registered by its own constructor and set back to null when it is
// destroyed. Code that reports to the window must test it first.
TForm_Aggiornamento* update_window = nullptr;

// The state the two curl callbacks share with DownloadInstaller. It lives on that function's
// stack, and its pointers stay valid because curl_easy_perform returns only when the transfer is
// over.
struct Transfer {
  std::FILE* file = nullptr;
  std::int64_t received = 0;
  std::int64_t expected = 0;
  std::int64_t limit = 0;
  bool too_big = false;
  bool write_failed = false;
  // Saved at the moment of failure, since later library calls may overwrite errno before the
  // message is built.
  int write_errno = 0;
  std::string head;  // the first bytes, to tell an installer from a page
  const std::atomic<bool>* cancel = nullptr;
  const std::function<void(std::int64_t, std::int64_t)>* progress = nullptr;
};

// Returning fewer bytes than were offered makes curl end the transfer, so both refusals return 0
// and leave their reason in the Transfer.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // Tested before writing, so the file never grows past the limit. With a limit of 100 and 90
  // bytes received, a block of 10 is taken and a block of 20 is refused.
  if (t->received + static_cast<std::int64_t>(bytes) > t->limit) {
    t->too_big = true;
    return 0;
  }
  // Blocks can be of any size, so the head is filled across calls: after a first block of 40
  // bytes, the next one adds at most 24.
  if (t->head.size() < 64) t->head.append(data, std::min<size_t>(bytes, 64 - t->head.size()));
  if (std::fwrite(data, 1, bytes, t->file) != bytes) {
    t->write_failed = true;
    t->write_errno = errno;
    return 0;
  }
  t->received += static_cast<std::int64_t>(bytes);
  return bytes;
}

// A result other than 0 makes curl abort. The byte counts curl passes are ignored except the
// total; the progress shown uses what OnData really wrote.
int OnProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (total > 0) t->expected = total;
  // An announced length over the limit stops the transfer at once, without waiting for OnData to
  // reach the limit.
  if (t->expected > t->limit) {
    t->too_big = true;
    return 1;
  }
  if (t->progress && *t->progress) (*t->progress)(t->received, t->expected);
  return t->cancel && *t->cancel ? 1 : 0;
}

}  // namespace

// Alternates between two texts. Any text other than the click invitation, an empty panel included,
// gives the invitation, so the cycle starts by itself.
std::string NextUpdateBlinkText(const std::string& current) {
  const std::string click = "   --== Clicca qui per aggiornare! ==--";
  return current == click ? "   --== Nuova versione disponibile! ==--" : click;
}

// The text is put in upper case first, so "beta", "Beta" and "BETA" all choose the beta installer.
std::string UpdatePathFor(const std::string& revision) {
  return QString::fromStdString(revision).toUpper().contains("BETA") ? kBetaUpdatePath : kUpdatePath;
}

// The first matching test wins, so the order matters: a cause known for certain comes before its
// side effects. A cancelled transfer is also too short, and a 404 usually carries a web page, yet
// each is reported by its real cause.
std::string UpdateFailureText(const DownloadResult& r) {
  if (r.cancelled) return "Avanzamento : Aggiornamento annullato dall'utente.";
  if (!r.write_error.empty())
    return "Avanzamento : Errore di aggiornamento, impossibile salvare il file scaricato: " + r.write_error;
  if (r.too_big) return "Avanzamento : Errore di aggiornamento, il file supera la dimensione massima ammessa.";
  if (r.status != 0 && r.status != 200)
    return "Avanzamento : Errore di aggiornamento, il server ha risposto con il codice " + std::to_string(r.status) +
           ".";
  if (r.status == 0)
    return "Avanzamento : Errore di aggiornamento, download non riuscito: connessione assente o server non "
           "raggiungibile.";
  // From here on the status is 200, and the remaining tests look at what was received.
  if (r.status == 200 && r.received == 0) return "Avanzamento : Errore di aggiornamento, il server non ha inviato il file.";
  // For example, 1000 bytes announced and 600 received is reported as an interrupted download.
  if (r.status == 200 && r.expected > 0 && r.received != r.expected)
    return "Avanzamento : Errore di aggiornamento, il download si è interrotto prima della fine.";
  if (r.status == 200 && r.expected == 0)
    return "Avanzamento : Errore di aggiornamento, il server non ha indicato la dimensione del file.";
  // Tested after the lengths, because a login page can arrive whole and with a correct length.
  if (r.web_page)
    return "Avanzamento : Errore di aggiornamento, il server ha inviato una pagina web invece del programma di "
           "aggiornamento.";
  if (!r.installer)
    return "Avanzamento : Errore di aggiornamento, il file ricevuto non è un programma di installazione.";
  return "Avanzamento : Errore di aggiornamento, verifica che l'antivirus non ostacoli il download!";
}

std::string InstallerFilePath() { return (platform::DataFolder() / "Setup.exe").string(); }

// An answer without an announced length is refused even if it arrived whole: expected is then 0
// while received must be above 0. The size is held against kInstallerCapBytes, whatever limit
// DownloadInstaller was given.
bool DownloadResult::Complete() const {
  return error.empty() && write_error.empty() && !cancelled && !too_big && status == 200 && received > 0 &&
         received <= kInstallerCapBytes && expected == received && !web_page && installer;
}

// Blocks until the transfer ends, so it belongs on a worker thread. The data goes to a ".part"
// file beside the target, and the target itself is touched only by the final rename.
DownloadResult DownloadInstaller(const std::string& url, const std::string& target,
                                 const std::function<void(std::int64_t, std::int64_t)>& progress,
                                 const std::atomic<bool>& cancel, std::int64_t limit) {
  DownloadResult result;
  std::error_code ec;
  const std::string partial = target + ".part";
  Transfer t;
  t.limit = limit;
  t.cancel = &cancel;
  t.progress = &progress;
  // Opening with "wb" empties a partial file left by an earlier run; downloads are not resumed.
  t.file = std::fopen(partial.c_str(), "wb");
  if (t.file == nullptr) {
    result.write_error = partial + " (" + std::strerror(errno) + ")";
    return result;
  }
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // The asterisk matches every host, so proxies set in the environment are not used.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, GetUserAgent().c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 45000L);
  // Read time-out: no byte for 45 s ends the transfer.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 45L);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Curl calls OnProgress only with this option at 0; without it neither a cancel nor an oversized
  // announced length would stop the transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // Curl does not copy the header list, so it must live until the transfer is over.
  curl_slist* headers = curl_slist_append(nullptr, "Accept: text/html; */*");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // An HTTP error such as 404 still counts as a successful transfer here, and its body lands in
  // the partial file. That is why the status is read separately and checked by Complete.
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Stays at or below 0 when the server announces no length; result.expected then falls back to
  // the total OnProgress last saw, or 0.
  curl_off_t announced = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  // The content type belongs to the curl handle, so it is copied before curl_easy_cleanup frees
  // it.
  const std::string content_type = type ? QString::fromUtf8(type).toLower().toStdString() : std::string();
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Closing flushes the last buffered bytes, so a full disk may show up only here. An earlier
  // write error keeps its own errno.
  if (std::fclose(t.file) != 0 && !t.write_failed) {
    t.write_failed = true;
    t.write_errno = errno;
  }
  result.status = static_cast<int>(status);
  result.received = t.received;
  result.expected = announced > 0 ? announced : t.expected;
  // Taken from the flag and not from curl's code, so a cancel that comes just after the last byte
  // still discards the file.
  result.cancelled = cancel;
  result.too_big = t.too_big;
  const std::string head = QString::fromLatin1(t.head.data(), static_cast<int>(t.head.size())).trimmed().toStdString();
  // Leading white space is trimmed before looking for "<", while the "MZ" test below uses the raw
  // bytes, since an executable must start with them exactly.
  result.web_page = content_type.find("text/html") != std::string::npos || (!head.empty() && head[0] == '<');
  result.installer = t.head.rfind("MZ", 0) == 0;
  if (t.write_failed) result.write_error = partial + " (" + std::strerror(t.write_errno) + ")";
  // The callbacks' own aborts also make curl report an error. Its text is used only when no size,
  // cancel or disk reason explains the failure.
  if (t.too_big)
    result.error = "file troppo grande";
  else if (rc != CURLE_OK && !result.cancelled && result.write_error.empty())
    result.error = curl_easy_strerror(rc);
  if (result.Complete()) {
    fs::rename(partial, target, ec);
    if (!ec) return result;
    // Filling write_error also makes Complete false, so the caller sees a failed rename as a
    // failed download.
    result.write_error = target + " (" + ec.message() + ")";
  }
  fs::remove(partial, ec);
  return result;
}

// Runs on the worker thread. The lambdas carry copies of their values and look at update_window
// only when they run, because the window may be gone by then.
void TAggiornamento::Execute() {
  auto progress = [](std::int64_t received, std::int64_t expected) {
    platform::Queue([received, expected] {
      if (update_window) update_window->ShowProgress(received, expected);
    });
  };
  try {
    Result = DownloadInstaller(Address, Target, progress, UpdateCancelled);
  } catch (const std::exception& e) {
    // An exception becomes an ordinary failed result, so DownloadEnded is still reached and the
    // window does not stay in its downloading state.
    Result.error = e.what();
  }
  const DownloadResult result = Result;
  const std::string target = Target;
  platform::Synchronize([result, target] {
    if (update_window) update_window->DownloadEnded(result, target);
  });
}

TForm_Aggiornamento::TForm_Aggiornamento(QWidget* parent) : QDialog(parent) {
  setObjectName("Form_Aggiornamento");
  setWindowTitle("Aggiornamento automatico del software");
  resize(504, 112);
  auto* layout = new QVBoxLayout(this);
  TitoloLogin = new QLabel("Aggiornamento in corso....Attendere....", this);
  TitoloLogin->setObjectName("TitoloLogin");
  TitoloLogin->setStyleSheet("font-weight: bold;");
  LabelDopoLogin = new QLabel("Al termine del download ti verrà indicato dove si trova il programma di aggiornamento", this);
  LabelDopoLogin->setObjectName("LabelDopoLogin");
  LabelAvanzamento = new QLabel(this);
  LabelAvanzamento->setObjectName("LabelAvanzamento");
  Barra = new QProgressBar(this);
  Barra->setObjectName("Barra");
  BtAnnulla = new QPushButton("Annulla", this);
  BtAnnulla->setObjectName("BtAnnulla");
  layout->addWidget(TitoloLogin);
  layout->addWidget(LabelDopoLogin);
  layout->addWidget(LabelAvanzamento);
  layout->addWidget(Barra);
  layout->addWidget(BtAnnulla, 0, Qt::AlignRight);
  connect(BtAnnulla, &QPushButton::clicked, this, [this] { BtAnnullaClick(); });
  update_window = this;
  connect(this, &QObject::destroyed, [] { update_window = nullptr; });
}

void TForm_Aggiornamento::SetProgressText(const QString& text, bool red) {
  LabelAvanzamento->setText(text);
  LabelAvanzamento->setStyleSheet(red ? "color: red;" : "color: black;");
}

void TForm_Aggiornamento::Aggiorna(const std::string& path) {
  // A second request during a download is ignored; two workers would write the same partial file.
  if (downloading_) return;
  // Cleared before the worker starts, otherwise the cancel of an earlier download would stop the
  // new one at once.
  UpdateCancelled = false;
  succeeded_ = false;
  downloading_ = true;
  TitoloLogin->setText("Aggiornamento in corso....Attendere....");
  LabelDopoLogin->setText("Al termine del download ti verrà indicato dove si trova il programma di aggiornamento");
  Barra->setRange(0, 100);
  Barra->setValue(0);
  BtAnnulla->setEnabled(true);
  SetProgressText("Avanzamento : 0", false);
  show();
  raise();
  platform::StartWorker<TAggiornamento>(EndpointUrl(Endpoint::Vendor, path), InstallerFilePath());
}

void TForm_Aggiornamento::BtAnnullaClick() {
  // After a failed download the button closes the window; the program goes on.
  if (!downloading_) {
    hide();
    return;
  }
  // Only asks for the stop. The window stays in its downloading state until DownloadEnded arrives
  // with the cancelled result.
  BtAnnulla->setEnabled(false);
  UpdateCancelled = true;
}

void TForm_Aggiornamento::ShowProgress(std::int64_t received, std::int64_t expected) {
  // Progress already on its way when the user cancels must not replace the cancel text.
  if (UpdateCancelled) {
    SetProgressText("Avanzamento : Aggiornamento annullato dall'utente.", true);
    return;
  }
  // Counted in units of 1024 bytes, which keeps the values within int. With 1536000 of 4096000
  // bytes the bar stands at 1500 of 4000. Without a known length the range is left alone and the
  // value stops at its maximum.
  const int max_kb = static_cast<int>(expected / 1024);
  if (max_kb > 0) Barra->setRange(0, max_kb);
  Barra->setValue(static_cast<int>(std::min<std::int64_t>(received / 1024, Barra->maximum())));
  SetProgressText(QString("Avanzamento : %1/%2").arg(received / 1024).arg(expected / 1024), false);
}

void TForm_Aggiornamento::DownloadEnded(const DownloadResult& result, const std::string& target) {
  // Cleared first, so that closeEvent and BtAnnullaClick treat the download as over, even while
  // the message below is open.
  downloading_ = false;
  BtAnnulla->setEnabled(false);
  if (result.Complete()) {
    succeeded_ = true;
    Barra->setValue(Barra->maximum());
    SetProgressText("Avanzamento : download completato.", false);
    platform::Message("Conferma",
                      "Il programma di aggiornamento è stato scaricato in:\r\n" + target +
                          "\r\n\r\nBrivolampex non avvia i file scaricati: installalo tu quando vuoi.",
                      platform::Icon::Information);
    return;
  }
  if (!result.error.empty()) AddLog("Aggiornamento: " + result.error);
  if (!result.write_error.empty()) AddLog("Aggiornamento: " + result.write_error);
  SetProgressText(QString::fromStdString(UpdateFailureText(result)), true);
  TitoloLogin->setText(result.cancelled ? "Aggiornamento annullato" : "Aggiornamento non riuscito");
  LabelDopoLogin->setText("Brivolampex continua con la versione in uso: puoi chiudere questa finestra e riprovare "
                          "più tardi.");
  // Enabled again as a close button: with downloading_ false, BtAnnullaClick hides the window.
  BtAnnulla->setEnabled(true);
  // Back to what the program showed before: settings (the password was given at start), the
  // list's first page of every group, the signature.
  if (Form_Opzioni != nullptr) Caricamento(*Form_Opzioni, SettingsFilePath(), false);
  if (MainWindow.ResetGroupFilter) MainWindow.ResetGroupFilter();
  if (MainWindow.ReloadList) MainWindow.ReloadList();
  if (MainWindow.CaricaFirma) MainWindow.CaricaFirma();
}

void TForm_Aggiornamento::closeEvent(QCloseEvent* event) {
  // Only a download under way ends the program with the window; a finished or failed one
  // leaves it running.
  if (!isVisible() || succeeded_ || !downloading_) {
    event->accept();
    return;
  }
  if (platform::Message("Attenzione",
                        "Se chiudi questa finestra Brivolampex verrà chiuso automaticamente.\r\n\r\nContinuare?",
                        platform::Icon::Warning, platform::Buttons::YesNo) == platform::Answer::Yes) {
    // Lets the running transfer stop while the program is ending.
    UpdateCancelled = true;
    event->accept();
    EndProgram();
  } else {
    event->ignore();
  }
}

TForm_Aggiornamento* FormAggiornamento() {
  // The pointer from new is not lost, because the constructor stores it in update_window.
  if (update_window == nullptr) new TForm_Aggiornamento();
  return update_window;
}

void ImageUpdateBottomClick() {
  if (platform::Message("Conferma", kUpdateQuestion,
                        platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  CloseWaitWindow();
  FormAggiornamento()->Aggiorna(kUpdatePath);
}

void Aggiornamentoforzato1Click() {
  if (platform::Message("Conferma", "Eseguire un aggiornamento forzato di Brivolampex?", platform::Icon::Warning,
                        platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  FormAggiornamento()->Aggiorna(UpdatePathFor(kRevisionText));
}
