#pragma once
// The new-version notice and the download of the installer. The installer is for another
// platform: it is downloaded into the data folder, checked, and the user is told where it is;
// a downloaded file is never started.
#include <QDialog>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/worker_thread.h"

class QLabel;
class QProgressBar;
class QPushButton;

// Installers up to this size are started silently; larger ones are valid too.
inline constexpr std::int64_t kMaxInstallerBytes = 20000000;
// The largest installer taken at all (the answer is capped).
inline constexpr std::int64_t kInstallerCapBytes = 1000000000;
inline constexpr const char* kUpdatePath = "/download/SetupUpdate.exe";
inline constexpr const char* kBetaUpdatePath = "/download/SetupBeta.exe";
// The update question: what the command really does (download and check, no restart).
inline constexpr const char* kUpdateQuestion =
    "Scaricare l'ultima versione disponibile?\r\n\r\nIl programma di aggiornamento verrà scaricato e controllato; "
    "Brivolampex non lo avvia e resta aperto: potrai installarlo tu quando vuoi.";

// Set by "Annulla", cleared by each new update.
extern std::atomic<bool> UpdateCancelled;

// The next text of the status bar's fourth panel (TimerNuovaVersione, every second).
std::string NextUpdateBlinkText(const std::string& current);
// The installer address for the revision text ("BETA" in it: the beta installer).
std::string UpdatePathFor(const std::string& revision);
// DataFolder/Setup.exe
std::string InstallerFilePath();

struct DownloadResult {
  int status = 0;
  std::int64_t expected = 0;  // announced length, 0 when none
  std::int64_t received = 0;
  bool cancelled = false;
  bool too_big = false;  // past the cap
  bool web_page = false;   // HTML (a login or error page) instead of the installer
  bool installer = false;  // starts as a Windows executable does ("MZ")
  std::string write_error;  // the local file could not be written
  std::string error;
  // A whole answer 200 within the limit, exactly as long as announced, that is no web page and
  // looks like an installer.
  bool Complete() const;
};
// GETs url into target (replacing it); a failed or refused download leaves no file.
// progress(received, expected) runs on this thread; cancel stops the transfer.
DownloadResult DownloadInstaller(const std::string& url, const std::string& target,
                                 const std::function<void(std::int64_t, std::int64_t)>& progress,
                                 const std::atomic<bool>& cancel, std::int64_t limit = kInstallerCapBytes);
// The progress line of a download that did not complete: what happened, in Italian.
std::string UpdateFailureText(const DownloadResult& result);

class TAggiornamento : public platform::WorkerThread {
 public:
  TAggiornamento(std::string address, std::string target) : Address(std::move(address)), Target(std::move(target)) {}
  std::string Name() const override { return "TAggiornamento"; }
  const std::string Address;
  const std::string Target;
  DownloadResult Result;

 protected:
  void Execute() override;
};

class TForm_Aggiornamento : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_Aggiornamento(QWidget* parent = nullptr);

  QLabel* TitoloLogin = nullptr;
  QLabel* LabelDopoLogin = nullptr;
  QLabel* LabelAvanzamento = nullptr;
  QProgressBar* Barra = nullptr;
  QPushButton* BtAnnulla = nullptr;

  // Shows the window and downloads vendor server + path.
  void Aggiorna(const std::string& path);
  void BtAnnullaClick();
  // The end of the download, on the user-interface thread.
  void DownloadEnded(const DownloadResult& result, const std::string& target);
  void ShowProgress(std::int64_t received, std::int64_t expected);
  bool Downloading() const { return downloading_; }
  bool Succeeded() const { return succeeded_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetProgressText(const QString& text, bool red);
  bool downloading_ = false;
  bool succeeded_ = false;
};

TForm_Aggiornamento* FormAggiornamento();

// TForm1.ImageUpdateBottomClick (also Label29, Label30, Label31 and the status bar's panel).
void ImageUpdateBottomClick();
// TForm1.Aggiornamentoforzato1Click.
void Aggiornamentoforzato1Click();
