#pragma once
// Small pieces the connectors' commands share (user-interface thread).
#include <QPixmap>

#include <string>

class TForm_Status;
class TForm_Upload;
struct TPubblicaAnnuncioPortale;

// The portal's logo from the main window, empty without one.
QPixmap PortalLogoOf(const std::string& tag);
// The main window's notice line; empty text hides it.
void ShowMainNotice(const std::string& text);
// The main window's pages: 0 the ad list, 1 the publication queue.
void ShowMainPage(int page);
// "Conferma" with the portal's logo: true when the user answers "Continua".
bool AskContinue(const std::string& text, const std::string& tag);
// A new operation panel for the portal, not yet shown.
TForm_Status* NewPortalStatusPanel(const std::string& tag, const std::string& operation);

// A job's publication panel, shown at the top of the upload box: "Status : In coda...", the
// job's row, ad and kind (for "Riprova"), the portal's tag and logo; caption is its first line.
TForm_Upload* ShowPublishPanel(const TPubblicaAnnuncioPortale& job, const std::string& tag,
                               const std::string& caption);

// While a command turns ads into jobs: the queue page is shown, JobPreparationDone is false and
// the database lock is held; all comes back however the command ends. A background enqueue
// (a retry) keeps the page the seller is on.
class PreparingJobs {
 public:
  explicit PreparingJobs(bool keep_page = false);
  ~PreparingJobs();
  PreparingJobs(const PreparingJobs&) = delete;
  PreparingJobs& operator=(const PreparingJobs&) = delete;

 private:
  bool keep_page_;
};
