/*
 * Shared helpers for connector commands: main window access, the confirmation question, the status
 * and upload panels, and a scope guard for job preparation. The main window is reached through
 * optional callbacks in MainWindowService, so without them notices and page changes do nothing and
 * logos are empty.
 */
#include "publishing/connector_commands.h"

#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>

#include "core/database.h"
#include "publishing/form_questions.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

QPixmap PortalLogoOf(const std::string& tag) {
  if (MainWindowService().PortalLogo) return MainWindowService().PortalLogo(tag);
  return {};
}

void ShowMainNotice(const std::string& text) {
  if (MainWindowService().ShowNotice) MainWindowService().ShowNotice(text);
}

void ShowMainPage(int page) {
  if (MainWindowService().ShowPage) MainWindowService().ShowPage(page);
}

bool AskContinue(const std::string& text, const std::string& tag) {
  // Risposta is shared by all questions; clearing it keeps an earlier "Continua" (1) from counting
  // when this one is left unanswered.
  Form_Questions.Risposta = 0;
  Form_Questions.CreaQuestion("Conferma", text, PortalLogoOf(tag));
  return Form_Questions.Risposta == 1;
}

TForm_Status* NewPortalStatusPanel(const std::string& tag, const std::string& operation) {
  auto* panel = new TForm_Status();
  panel->PortalTag = tag;
  panel->ImagePortale->setPixmap(PortalLogoOf(tag));
  panel->StatusEliminazioni->setText("Dettagli : Inattivo");
  panel->Operazione->setText(QString::fromStdString(operation));
  panel->Status->setText("Status : Inizializzazione...");
  return panel;
}

TForm_Upload* ShowPublishPanel(const TPubblicaAnnuncioPortale& job, const std::string& tag,
                               const std::string& caption) {
  auto* panel = new TForm_Upload();
  panel->Annuncio->setText(QString::fromStdString(caption));
  panel->SetStatus("Status : In coda...");
  panel->Avanzamento->setValue(0);
  panel->setWindowTitle(QString::fromStdString("Pubblicazione annuncio : " + job.Title));
  // The job's row, ad and kind are copied into the panel, which therefore keeps no reference to
  // the job.
  panel->ListRow = job.ListRow;
  panel->AdId = job.AdId;
  panel->IsUpdate = job.IsUpdate;
  panel->WithPhotos = job.WithPhotos;
  panel->ProfileMode = job.ProfileMode;
  panel->PortalTag = tag;
  panel->ImagePortale->setPixmap(PortalLogoOf(tag));
  panel->show();
  panel->MuoviFormAtTop();
  return panel;
}

// The database lock is taken last and released first, so the page and notice changes on both sides
// run outside it. Keep the object in a scope that ends as soon as the jobs are made: the lock is
// held until then.
PreparingJobs::PreparingJobs(bool keep_page) : keep_page_(keep_page) {
  if (!keep_page_) ShowMainPage(1);
  JobPreparationDone = false;
  ShowMainNotice("Creazione degli annunci in corso.... [n/d]");
  DatabaseLock.Enter();
}

PreparingJobs::~PreparingJobs() {
  DatabaseLock.Leave();
  ShowMainNotice("");
  JobPreparationDone = true;
  if (!keep_page_) ShowMainPage(0);
}
