#pragma once
// Small pieces the connectors' commands share (user-interface thread).
#include <QPixmap>

#include <string>

class TForm_Status;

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

// While a command turns ads into jobs: the queue page is shown, JobPreparationDone is false and
// the database lock is held; all comes back however the command ends.
class PreparingJobs {
 public:
  PreparingJobs();
  ~PreparingJobs();
  PreparingJobs(const PreparingJobs&) = delete;
  PreparingJobs& operator=(const PreparingJobs&) = delete;
};
