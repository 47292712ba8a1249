/*
 * Runs the multi-publisher's three background jobs: publishing one ad, verifying all of them and
 * deleting some or all. Each job posts one form with the account's code, judges the answer, writes
 * the outcome to table_annunci in a transaction and then shows it through platform::Synchronize.
 * They meet in two columns: publishing stores webid and datawebid, verifying rewrites datawebid by
 * matching webid, and deleting blanks both. Publishing also keeps an under-way mark, set by
 * ListingRequested just before the post and settled by ListingStored or ListingNotMade; an outcome
 * in doubt leaves it standing.
 */
#include "portals/classifieds/multipubblicatore_threads.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <exception>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/classifieds/classifieds_shared.h"
#include "core/ad_status.h"
#include "publishing/engine_timing.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "publishing/upload_photos.h"

namespace {

// Shown by verify and delete for an empty answer, which is what Post returns for a failure of any
// kind, a time-out or an error status included.
constexpr const char* kConnectionFailed = "Impossibile connettersi al server.";
constexpr const char* kBadVerifyAnswer =
    "La risposta del multipubblicatore non è leggibile: lo stato degli annunci non è stato modificato.";

// Call it on the UI thread, as the callers do from inside Synchronize: CurrentPortal is compared
// at that moment, so a user who has moved to another portal keeps that list undisturbed. With
// first_page set, CaricaLista is preferred and ReloadList serves when it is not installed.
void ReloadIfShown(const std::string& tag, bool first_page) {
  if (tag != CurrentPortal) return;
  if (first_page && MainWindowService().CaricaLista) MainWindowService().CaricaLista(ListReload{});
  else if (MainWindowService().ReloadList) MainWindowService().ReloadList();
}

// Empty pieces are dropped, so "12,,15," gives "12" and "15". Blanks around an id are kept and
// would stop it from matching a webid.
std::vector<std::string> SplitIds(const std::string& ids) {
  std::vector<std::string> out;
  std::stringstream in(ids);
  for (std::string id; std::getline(in, id, ',');)
    if (!id.empty()) out.push_back(id);
  return out;
}

}  // namespace

std::string MultipubblicatoreActiveText() { return AdStatus::ActivePrefix + DateTimeToDisplayText(EngineNow()); }

void MultipubblicatoreSetListStatus(int row, const std::string& ad_id, const std::string& text, bool dashes) {
  // A failed cell update is swallowed on purpose of the flow: the text is only display, and an
  // exception here would otherwise break into the publish job that reports it.
  try {
    const auto& set_row_text = MainWindowService().SetRowText;
    if (row < 0 || ListReloadedFlag || CurrentPortal != "multipubblicatore" || !set_row_text) return;
    // A false result means the row was not written, so the dashes are not tried either.
    if (!set_row_text(row, ad_id, kListStatusColumn, text) || !dashes) return;
    for (int column = kListStatusColumn + 1; column <= kListStatusColumn + 3; ++column)
      set_row_text(row, ad_id, column, "-");
  } catch (const std::exception&) {
  }
}

// --- publish ---------------------------------------------------------------------------------

void TPubblicaAnnuncioMultipubblicatore::CancelledStep() {
  MultipubblicatoreSetListStatus(ListRow, AdId, AdStatus::Cancelled);
}

// Common end of an unsuccessful publication. The refused flag picks the panel text that blames the
// login data and is passed on negated to ShowFailedPanel. It does not touch the under-way mark: a
// caller that knows no ad was made must call ListingNotMade first.
void TPubblicaAnnuncioMultipubblicatore::Failed(const std::string& code, bool refused) {
  // The code replaces the service's answer, so anything needed from the answer has to be read
  // before this point.
  Answer = code;
  Photos.clear();
  AddLog(code);
  platform::Synchronize([&] {
    MultipubblicatoreSetListStatus(ListRow, AdId, AdStatus::PublishFailed);
    ShowFailedPanel(refused ? "Status : Errore di Pubblicazione, dati di accesso errati." + code
                            : "Status : Errore di Pubblicazione." + code,
                    !refused, RetryOnError);
  });
}

// Needs the untouched insert answer in Answer. It stores the ad's new id first and reports success
// only after the commit, so a row never says active for an id that was not saved.
void TPubblicaAnnuncioMultipubblicatore::Succeeded() {
  const std::string id = AnswerValue(Answer, "id");
  const std::string last_update = AnswerValue(Answer, "lastupdate");
  const std::string images = AnswerValue(Answer, "images");
  // The id is what verify and delete later match on, and the date goes with it, so both are
  // required. An empty images value is accepted and stored as it is.
  if (id.empty() || last_update.empty()) {
    AddLog("Multipubblicatore, annuncio " + AdId + " : risposta senza id o lastupdate (Err.Code5)");
    platform::Synchronize([&] {
      MultipubblicatoreSetListStatus(ListRow, AdId, AdStatus::PublishNoId, true);
      // The user may have closed the panel while the job ran; the QPointer is then null, but the
      // row above has already been updated.
      if (Panel.isNull()) return;
      // Nothing was stored: the panel says so instead of reporting the publication done.
      Panel->SetStatus("Status : Errore di pubblicazione. (Err.Code5)", true);
      Panel->BtChiudi->setEnabled(true);
      Panel->BtChiudi->show();
      Panel->RiprovaBt->setEnabled(true);
      Panel->RiprovaBt->show();
    });
    return;
  }
  try {
    // The id and the image list are saved together or not at all.
    RunInTransaction(*Database, [&] {
      Database->Execute("UPDATE table_annunci SET webid = ?, datawebid = ? WHERE id = ?", {id, last_update, AdId});
      Database->Execute("UPDATE table_multipubblicatore_images SET images = ? WHERE idannuncio = ?", {images, AdId});
      // RowsChanged speaks of the UPDATE just before it, so no statement may come between them. On
      // an ad's first publication that UPDATE changes 0 rows and the INSERT adds the row; later
      // ones reuse it.
      if (Database->RowsChanged() == 0)
        Database->Execute("INSERT INTO table_multipubblicatore_images (idannuncio, images) VALUES (?, ?)",
                          {AdId, images});
    });
  } catch (const std::exception& e) {
    // The log line carries the service's id because the database does not have it.
    AddLog("Multipubblicatore, annuncio " + AdId + " pubblicato con id " + id + " ma non salvato : " + e.what());
    // The service holds the ad: the under-way mark stays.
    const std::string why = e.what();
    platform::Synchronize([&] {
      MultipubblicatoreSetListStatus(ListRow, AdId, IsUpdate ? AdStatus::PublishFailed : kListingNotStoredRowText);
      if (Panel.isNull()) return;
      Panel->SetStatus(ListingNotStoredPanelText("Multipubblicatore", id, why), true);
      // Only closing is enabled here: the service already holds the ad, and another attempt would
      // post it again.
      Panel->BtChiudi->setEnabled(true);
      Panel->BtChiudi->show();
    });
    return;
  }
  // Must follow the commit, since it settles the mark that says the listing's fate is open.
  ListingStored();
  Step(100, "Operazione completata!");
  platform::Synchronize([&] { MultipubblicatoreSetListStatus(ListRow, AdId, MultipubblicatoreActiveText(), true); });
}

// An exception may come before or after the post, so it is treated like a missing answer and the
// under-way mark is left alone.
void TPubblicaAnnuncioMultipubblicatore::Crashed(const std::string& what) {
  AddLog("Multipubblicatore, annuncio " + AdId + " : " + what);
  Failed("Err.Code 2", false);
}

void TPubblicaAnnuncioMultipubblicatore::Run() {
  if (!Begin()) return;

  const MultipubblicatorePhotoSettings& p = PhotoSettings;
  const PhotoOverlaySettings& o = p.Overlay;
  std::vector<std::string> photos;
  // The photos are loaded into a local list and moved over only on success. Otherwise Photos keeps
  // what it held and the publication goes on.
  if (CaricaImmaginiBase64SuStringList(*Database, AdId, p.CompanyName, photos, false, p.NameFlag, 0, p.NamePosition,
                                       p.Crypta, o.LogoFile, o.Opacity, o.SizeLevel, o.Alignment, o.BackgroundColour,
                                       o.BorderColour, o.TextColour, o.Percentage, o.FontName, p.LogoOnlyMain, false,
                                       0, false, p.ChangeMode, p.RandomPosition, p.RandomPositionNumber))
    Photos = std::move(photos);
  // The body is extended before the title changes, so it gets the plain title. Title "Casa" with
  // body "Bella" becomes "(New) Casa" with "Casa", a blank line and "Bella".
  if (p.ChangeMode == "3") {
    Ad.Body = Ad.Title + "\r\n\r\n" + Ad.Body;
    Ad.Title = "(New) " + Ad.Title;
  } else if (p.ChangeMode == "4") {
    ShuffleStrings(Photos);
  }

  MultipubblicatoreClient client;
  const bool pauses = MultipubblicatoreTiming().StepPauses;
  Step(50, "Inserimento annuncio...");
  if (pauses) MultipubblicatorePause(50, 500);
  Step(58, "Controllo immagini annuncio");
  if (pauses) MultipubblicatorePause(250, 1000);
  // Built only now, after the title, body and photo order have had their last change.
  platform::HeaderList fields = MultipubblicatoreInsertFields(Account, Ad, WebId, Photos);
  Step(65, "Caricamento annuncio...");
  // From here the service may hold the ad: the under-way mark stays until its id is stored.
  ListingRequested();
  Answer = client.Post(kMultipubblicatoreInsertPath, fields, Account.Code);
  Step(88, "Completamento operazione...");
  if (pauses) MultipubblicatorePause(150, 500);
  // The request has been sent, so its fields are dropped before the answer is handled.
  fields.clear();

  switch (JudgeInsertAnswer(Answer)) {
    case InsertVerdict::Refused:
      // The service's own refusal: no ad was made.
      ListingNotMade();
      return Failed("Err.Code 3", true);
    // The ad may exist although its answer was lost, so the mark stays, unlike after a refusal.
    case InsertVerdict::NoAnswer: return Failed("Err.Code 2", false);
    case InsertVerdict::Ok: break;
  }
  // A cut answer may still hold "OK": its values are not to be trusted.
  if (!MultipubblicatoreWholeAnswer(Answer)) return Failed("Err.Code 2", false);
  Photos.clear();
  Succeeded();
}

// --- verify ----------------------------------------------------------------------------------

void TVerificaTuttiMultiportale::FailedEnd(const std::string& warning) {
  AddLog("Verifica Multipubblicatore : " + warning);
  platform::Synchronize([&] {
    if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
    platform::Message("Attenzione", warning, platform::Icon::Warning);
    // The rows showed "Verifica in corso...": back to what is stored.
    ReloadIfShown(PanelTag, false);
  });
}

void TVerificaTuttiMultiportale::Execute() {
  try {
    const MultipubblicatoreTimingValues& t = MultipubblicatoreTiming();
    MultipubblicatorePause(t.StartPauseMinMs, t.StartPauseMaxMs);
    MultipubblicatoreClient client;
    Answer = client.Post(kMultipubblicatoreVerifyPath,
                         {{"email", Account.Email}, {"cellulare", Account.Phone}, {"multicode", Account.Code}},
                         Account.Code);
    if (Answer.empty()) return FailedEnd(kConnectionFailed);
    const auto records = ParseVerifyAnswer(Answer);
    // Only an unreadable answer stops here. A valid empty list goes on, and every datawebid then
    // ends up blank.
    if (!records) return FailedEnd(kBadVerifyAnswer);

    // The dates by web id, the last record of each: what one update per record would leave.
    std::unordered_map<std::string, std::string> dates;
    // Count includes records without an id or a date, so it can exceed the number of dates.
    // Records 10/"a", 10/"b" and one with no id give Count 3 and the single date "b" for 10.
    for (const MultipubblicatoreRecord& record : *records) {
      CurrentId = record.WebId;
      CurrentLastUpdate = record.LastUpdate;
      ++Count;
      if (!record.WebId.empty() && !record.LastUpdate.empty()) dates[record.WebId] = record.LastUpdate;
    }
    {
      QPointer<TForm_Status> panel = StatusPanel;
      // The closure carries its own copies of the pointer and the count, so it does not depend on
      // this thread's fields when it runs.
      platform::Queue([panel, count = Count] {
        if (panel.isNull()) return;
        SetPanelLabel(panel->Status, "Status : Verifica annuncio " + std::to_string(count));
        SetPanelLabel(panel->StatusEliminazioni, "Dettagli : In elaborazione");
      });
    }
    // Every date goes and comes back in one transaction: a failure leaves the old ones.
    RunInTransaction(*Database, [&] {
      // Blanking everything first is what marks the ads the service no longer lists: they get no
      // new date below, while their webid stays.
      Database->Execute("UPDATE table_annunci SET datawebid = ''");
      // Rows whose webid is NULL, a number or empty are left out, as there is no text id to look
      // up.
      const ResultTable rows = Database->Query(
          "SELECT id, webid FROM table_annunci WHERE typeof(webid) = 'text' AND webid <> '' ORDER BY id");
      for (int row = 0; row < rows.RowCount(); ++row)
        if (const auto found = dates.find(rows.Field(row, 1)); found != dates.end())
          Database->Execute("UPDATE table_annunci SET datawebid = ? WHERE id = ?", {found->second, rows.Field(row, 0)});
    });
  } catch (const std::exception& e) {
    AddLog(std::string("Verifica Multipubblicatore : ") + e.what());
    return FailedEnd("Si è verificato un errore durante la verifica: lo stato degli annunci non è stato modificato.");
  }
  platform::Synchronize([&] {
    // The list is reloaded before the panel is looked at, so closing the panel does not leave old
    // rows on screen.
    ReloadIfShown(PanelTag, true);
    if (StatusPanel.isNull()) return;
    EndStatusPanel(StatusPanel, "Operazione : Verifica tutti gli annunci (" + std::to_string(Count) + ")",
             "Status : Completata. Questa finestra si chiuderà tra 3 secondi.", "Dettagli : Completato");
  });
}

// --- delete ----------------------------------------------------------------------------------

void TEliminaAnnunciMultipubblicatore::Execute() {
  try {
    const MultipubblicatoreTimingValues& t = MultipubblicatoreTiming();
    MultipubblicatorePause(t.StartPauseMinMs, t.StartPauseMaxMs);
    MultipubblicatoreClient client;
    Answer = client.Post(
        kMultipubblicatoreDeletePath,
        {{"email", Account.Email}, {"cellulare", Account.Phone}, {"multicode", Account.Code}, {"ads", Ads}},
        Account.Code);
    if (Answer.empty()) {
      AddLog("Eliminazione Multipubblicatore : " + std::string(kConnectionFailed));
      platform::Synchronize([&] {
        if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
        platform::Message("Attenzione", kConnectionFailed, platform::Icon::Warning);
        ReloadIfShown(PanelTag, false);
      });
      return;
    }
    Confirmed = DeleteConfirmed(Answer);
    if (Confirmed) {
      // This inner try keeps a database failure apart from a failed request: the deletion has
      // happened, so Confirmed stays true and NotStored records the rest.
      try {
        DatabaseLockGuard lock;
        RunInTransaction(*Database, [&] {
          // "ALL" clears every ad in one statement; otherwise the ids are cleared one by one, in
          // the same transaction.
          if (Ads == "ALL") {
            Database->Execute("UPDATE table_annunci SET webid = '', datawebid = ''");
          } else {
            for (const std::string& id : SplitIds(Ads))
              Database->Execute("UPDATE table_annunci SET webid = '', datawebid = '' WHERE webid = ?", {id});
          }
        });
      } catch (const std::exception& e) {
        // The service deleted the ads; their rows could not say so.
        AddLog(std::string("Eliminazione Multipubblicatore confermata ma non salvata : ") + e.what());
        NotStored = true;
      }
    } else {
      // Nothing is written without a confirmation. Only the masked start of the answer is logged,
      // because the request carried the account code.
      AddLog("Eliminazione Multipubblicatore non confermata : " + MultipubblicatoreAnswerHead(Answer, Account.Code));
    }
  } catch (const std::exception& e) {
    // Leads to the unconfirmed ending below, whatever step failed.
    Confirmed = false;
    AddLog(std::string("Eliminazione Multipubblicatore : ") + e.what());
  }
  platform::Synchronize([&] {
    ReloadIfShown(PanelTag, true);
    // Has to be tested before plain Confirmed, which is also true here and would announce a
    // completed deletion.
    if (Confirmed && NotStored) {
      EndStatusPanel(StatusPanel, "Operazione : Eliminazione degli annunci selezionati",
                     "Status : Errore. Questa finestra si chiuderà tra 3 secondi.", "Dettagli : Stato non salvato");
      platform::Message("Attenzione",
                        "Il multipubblicatore ha eliminato gli annunci, ma non è stato possibile salvarne lo "
                        "stato nel database: risultano ancora pubblicati.",
                        platform::Icon::Warning);
      return;
    }
    if (StatusPanel.isNull()) return;
    if (Confirmed)
      EndStatusPanel(StatusPanel, "Operazione : Eliminazione completata.",
               "Status : Completata. Questa finestra si chiuderà tra 3 secondi.", "Dettagli : Completato");
    else
      EndStatusPanel(StatusPanel, "Operazione : Eliminazione non confermata dal multipubblicatore.",
               "Status : Nessun annuncio eliminato. Questa finestra si chiuderà tra 3 secondi.",
               "Dettagli : Errore");
  });
}
