/*
 * Runs the verify, delete and publish jobs for AAAnnunci on worker threads. Each job first logs in
 * through AAAnnunciSession::Open; the page readers and single deletes then open sessions of their
 * own that rely on the shared cookies and do not log in again. Verify marks the rows, collects the
 * listing with parallel readers and matches ads by title. Delete sends one postback per ad and
 * believes the results after reading the listing again. Workers hand over results under the
 * listing's Lock or under WorkerLock, and panels and messages are reached through Synchronize or
 * Queue.
 */
#include "portals/classifieds/aaannunci_threads.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "core/database.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "platform/crash_report.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/classifieds/aaannunci_status.h"
#include "portals/classifieds/classifieds_shared.h"
#include "core/ad_status.h"
#include "publishing/cookie_jar.h"
#include "publishing/engine_timing.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "publishing/upload_photos.h"

// Queue of ads waiting for deletion, shared between threads under WorkerLock. The dispatcher takes
// records from the front; those it has not taken stay here when the login fails.
std::vector<TGruppoAnnuncioAAAnnunci> AAAnnunciDeleteList;

namespace {

constexpr const char* kUnreachable = "Impossibile connettersi a AAAnnunci";
constexpr const char* kBadLoginPage =
    "La pagina di accesso di AAAnnunci non è leggibile: riprova più tardi.";
constexpr const char* kWrongLogin =
    "Sembra che i dati di accesso a AAAnnunci non siano corretti, prova ad inserirli nuovamente.";
constexpr const char* kListIncomplete =
    "La lista degli annunci di AAAnnunci non è stata letta per intero: lo stato degli annunci non è stato "
    "modificato.";
constexpr const char* kClosing = "Questa finestra si chiuderà tra 3 secondi.";
// Bounds the page loop of ConfirmPosted. It equals what the verify can start with its default
// timing: 180 cycles of 5 readers make 900 pages.
constexpr int kMaxListingPages = 900;
// 64 MiB of collected page text. Going over it makes the listing count as not read, because a
// shortened one would make ads look missing.
constexpr size_t kMaxListingBytes = 64u * 1024u * 1024u;
constexpr int kReadersPerCycle = 5;
constexpr int kMaxSingles = 11;
constexpr size_t kMaxPhotos = 12;

void PanelTexts(TForm_Status* panel, const std::string& details, const std::string& operation,
                const std::string& status) {
  if (panel == nullptr) return;
  SetPanelLabel(panel->StatusEliminazioni, details);
  SetPanelLabel(panel->Operazione, operation);
  SetPanelLabel(panel->Status, status);
}

void ShowAccountPage() {
  if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::AAAnnunciAccount);
}

void ReloadIfShown() {
  if (CurrentPortal != kAAAnnunciTag || !MainWindowService().CaricaLista) return;
  MainWindowService().CaricaLista(ListReload{});
}

}  // namespace

// --- verify ----------------------------------------------------------------------------------

void aaannunci::TBloccoVerifica::Execute() {
  // The page is fetched before the lock is taken, so the readers of a batch download side by side
  // and queue up just to hand over their text. An exception leaves the page empty, which the check
  // below treats as a failed read.
  std::string page;
  try {
    AAAnnunciSession session(AAAnnunciTiming().VerifyReadTimeoutMs);
    page = session.Get(std::string(kAAAnnunciListPath) + "?pagina=" + std::to_string(Page));
  } catch (const std::exception& e) {
    AddLog("Verifica AAAnnunci, pagina " + std::to_string(Page) + " : " + e.what());
    page.clear();
  }
  std::lock_guard<std::mutex> lock(parent_->Lock);
  // A page that did not arrive, arrived cut or logged out, is not the end of the listing.
  if (!AAAnnunciWholeLoggedInPage(page) ||
      parent_->Text.size() + page.size() > kMaxListingBytes) {
    parent_->Failed = true;
    parent_->End = true;
  } else if (AAAnnunciIsListingPage(page, Page)) {
    // Pages are added in order of arrival, not by number; the ad blocks are parsed from the joined
    // text later.
    parent_->Text += "\r\n" + page;
  } else {
    // A whole logged-in page whose pager does not show the requested number lies past the last
    // one. With 7 pages, the reader for page 8 ends up here and sets End without Failed.
    parent_->End = true;
  }
  // The reader leaves the list under the same lock that stored its result, so an empty Readers
  // list means that all results are in.
  std::erase_if(parent_->Readers, [this](const std::shared_ptr<aaannunci::TBloccoVerifica>& r) { return r.get() == this; });
}

void TVerificaTuttiAAAnnunci::ResetRows() {
  DatabaseLockGuard lock;
  RunInTransaction(*Database, [&] {
    saved_.KeepAll("NOT (COALESCE(status, '') GLOB ?) AND instr(COALESCE(status, ''), ?) = 0",
                   {std::string(AdStatus::InReviewStem) + "*", AdStatus::Ready});
    Database->Execute("UPDATE table_aaannunci_annunci SET pagina = '0', ids = '', deletead = ''");
    // Ads in review or ready keep their status. COALESCE turns a NULL status into '', which
    // matches neither test, so such rows are marked as being verified as well.
    Database->Execute(
        "UPDATE table_aaannunci_annunci SET status = ? WHERE NOT (COALESCE(status, '') GLOB ?) AND "
        "instr(COALESCE(status, ''), ?) = 0",
        {AdStatus::Verifying, std::string(AdStatus::InReviewStem) + "*", AdStatus::Ready});
  });
}

// Common way out of a verify that could not finish. The saved rows are put back before the list is
// reloaded, so the user sees the earlier statuses and not the verifying mark left by ResetRows.
void TVerificaTuttiAAAnnunci::FailedEnd(const std::string& warning, bool refused) {
  saved_.Restore("Verifica AAAnnunci");
  platform::Synchronize([&] {
    if (refused) ClearSingleHostCookie(AAAnnunciCookieDomain());
    if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
    platform::Message("Attenzione", warning, platform::Icon::Warning);
    if (refused) ShowAccountPage();
    ReloadIfShown();
  });
}

// Starts readers in batches of five and begins another batch once the previous one has ended,
// until a reader reports the end or the cycles run out. Readers of one batch can ask for pages
// past the end: with 7 pages, the second batch requests 6 to 10 and the last three just set End.
void TVerificaTuttiAAAnnunci::ReadListing() {
  const AAAnnunciTimingValues& t = AAAnnunciTiming();
  listing_ = std::make_shared<AAAnnunciListing>();
  const auto readers_running = [this] {
    std::lock_guard<std::mutex> lock(listing_->Lock);
    return !listing_->Readers.empty();
  };
  int next = 1;
  for (int cycle = 0; cycle < t.MaxCycles; ++cycle) {
    if (!readers_running()) {
      int last = next;
      for (int i = 0; i < kReadersPerCycle; ++i) {
        auto reader = std::make_shared<aaannunci::TBloccoVerifica>(next, listing_);
        {
          std::lock_guard<std::mutex> lock(listing_->Lock);
          // Listed before Start, otherwise a fast reader could look for itself in Readers before
          // it was there and then stay listed for good, keeping the loops below waiting.
          listing_->Readers.push_back(reader);
        }
        reader->Start();
        last = next++;
        if (i + 1 < kReadersPerCycle) AAAnnunciPause(t.ReaderPauseMinMs, t.ReaderPauseMaxMs);
      }
      // The figure shown is the last page started times ten: the first batch covers pages 1 to 5
      // and shows 50.
      Details = std::to_string(last * 10);
      QPointer<TForm_Status> panel = StatusPanel;
      // Queued, so reading does not wait for the window. The panel may be closed before the call
      // runs, hence the guarded pointer and the copied text.
      platform::Queue([panel, details = Details] {
        if (!panel.isNull())
          PanelTexts(panel, "Dettagli : Lettura blocco " + details, "Operazione : Verifica in corso...",
                     "Status : Lettura in corso");
      });
    }
    AAAnnunciSleep(t.CycleMs);
    std::lock_guard<std::mutex> lock(listing_->Lock);
    if (listing_->End && listing_->Readers.empty()) break;
  }
  // Readers still out end by their own time-out; their pages are part of the run.
  while (readers_running()) AAAnnunciSleep(std::max(1, t.CycleMs));
  std::lock_guard<std::mutex> lock(listing_->Lock);
  // Running out of cycles without meeting the end leaves End false, so the listing counts as
  // incomplete even if each page read was good.
  Complete = listing_->End && !listing_->Failed;
}

void TVerificaTuttiAAAnnunci::Examine() {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(listing_->Lock);
    // Takes the text out of the shared listing so that it can be freed as soon as the ads are
    // parsed.
    text.swap(listing_->Text);
  }
  const std::vector<AAAnnunciListedAd> ads = AAAnnunciReadListing(text);
  text.clear();
  // Counts the blocks found on the site, including incomplete ones and ads without a local match;
  // the final panel shows this number.
  Count += static_cast<int>(ads.size());
  {
    QPointer<TForm_Status> panel = StatusPanel;
    platform::Queue([panel, count = Count] {
      if (panel.isNull()) return;
      SetPanelLabel(panel->Status, "Status : Verifica annuncio " + std::to_string(count));
      SetPanelLabel(panel->StatusEliminazioni, "Dettagli : In elaborazione");
    });
  }
  // Titles compare as SQLite's NOCASE does: ASCII letters folded.
  const auto folded = [](std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  };
  RunInTransaction(*Database, [&] {
    // The unsold ads by title (or title and code), the first in table order for each.
    const ResultTable rows =
        Database->Query("SELECT id, titolo FROM table_annunci WHERE COALESCE(datavendita, '') = '' ORDER BY id");
    std::unordered_map<std::string, std::string> by_title;
    for (int row = 0; row < rows.RowCount(); ++row) {
      if (rows.IsNull(row, 1)) continue;
      const std::string& id = rows.Field(row, 0);
      // try_emplace keeps the first id when titles repeat, and ORDER BY id makes that the lowest
      // one. With AutoInsertCode on, ad 7 titled "Casa" gets the key "casa cod.7", which tells
      // equal titles apart.
      by_title.try_emplace(folded(AutoInsertCode ? rows.Field(row, 1) + " cod." + id : rows.Field(row, 1)), id);
    }
    // One write per local ad: the last block listing it.
    std::vector<std::string> order;
    std::unordered_map<std::string, const AAAnnunciListedAd*> listed;
    for (const AAAnnunciListedAd& ad : ads) {
      if (!ad.Complete()) continue;
      const auto found = by_title.find(folded(ad.Title));
      if (found == by_title.end()) continue;
      // insert_or_assign returns true in second just for a new key, so order holds each local id
      // once while the pointer moves on to the latest block. The pointers refer into ads, which
      // must not change until the writes below are done.
      if (listed.insert_or_assign(found->second, &ad).second) order.push_back(found->second);
    }
    const std::string active = AdStatus::ActivePrefix + DateTimeToDisplayText(EngineNow());
    for (const std::string& local : order) {
      const AAAnnunciListedAd& ad = *listed.at(local);
      Database->Execute(
          "UPDATE table_aaannunci_annunci SET pagina = '1', visite = '-', email = '-', ids = ?, deletead = ?, "
          "status = ? WHERE idannuncio = ?",
          {ad.PortalNumber, ad.DeleteKey, active, local});
    }
    // Rows still marked as verifying were not matched in a complete listing. This must follow the
    // loop above, which takes the matched ads out of that status.
    Database->Execute("UPDATE table_aaannunci_annunci SET status = ? WHERE status = ?",
                      {AdStatus::InReviewOrInactive, AdStatus::Verifying});
    // Part of the same transaction as the new statuses, so the kept copies are given up together
    // with the writes that replace them.
    saved_.Done();
  });
}

void TVerificaTuttiAAAnnunci::Execute() {
  try {
    ResetRows();
    const AAAnnunciTimingValues& t = AAAnnunciTiming();
    AAAnnunciPause(t.LoginPauseMinMs, t.LoginPauseMaxMs);
    AAAnnunciSession session(t.VerifyReadTimeoutMs);
    // The true argument makes the session look for all the refusal texts it knows; delete and
    // publish pass false.
    switch (session.Open(Account, true)) {
      case AAAnnunciLogin::Unreachable: return FailedEnd(kUnreachable, false);
      case AAAnnunciLogin::BadLoginPage: return FailedEnd(kBadLoginPage, false);
      case AAAnnunciLogin::Refused: return FailedEnd("Dati di accesso errati!", true);
      case AAAnnunciLogin::LoggedIn: break;
    }
    ReadListing();
    // A listing with a page missing tells nothing about the ads it did not show.
    if (!Complete) return FailedEnd(kListIncomplete, false);
    // The pages are read before the lock is taken; the lock is held for the write only.
    Examine();
  } catch (const std::exception& e) {
    AddLog(std::string("Verifica AAAnnunci : ") + e.what());
    return FailedEnd("Si è verificato un errore durante la verifica: lo stato degli annunci non è stato modificato.",
                     false);
  }
  platform::Synchronize([&] {
    ReloadIfShown();
    EndStatusPanel(StatusPanel, "Operazione : Verifica tutti gli annunci (" + std::to_string(Count) + ")",
                   std::string("Status : Completata. ") + kClosing, "Dettagli : Completato");
  });
}

// --- delete ----------------------------------------------------------------------------------

void TEliminaAnnuncioAAAnnunci::FailedEnd(const std::string& warning, bool refused) {
  // The records stay for the next run; their rows show what they showed before.
  std::vector<TGruppoAnnuncioAAAnnunci> waiting;
  {
    // The queue is copied and WorkerLock released before Synchronize: waiting for the interface
    // thread with the lock held would hang if that thread wanted the same lock.
    std::lock_guard<std::recursive_mutex> lock(WorkerLock);
    waiting = AAAnnunciDeleteList;
  }
  platform::Synchronize([&] {
    {
      DatabaseLockGuard lock;
      for (const TGruppoAnnuncioAAAnnunci& record : waiting)
        AAAnnunciRestoreAdStatus(record.Row, record.AdId, record.PreviousStatus);
    }
    Marked.Restore("Eliminazione AAAnnunci");
    if (refused) ClearSingleHostCookie(AAAnnunciCookieDomain());
    if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
    platform::Message("Attenzione", warning, platform::Icon::Warning);
    if (refused) ShowAccountPage();
  });
}

// Logs in once, then hands each queued ad to its own thread, with at most eleven running. After
// the queue is empty it waits for the singles and has ConfirmPosted settle the rows; the totals it
// leaves decide the closing message.
void TEliminaAnnuncioAAAnnunci::Execute() {
  const AAAnnunciTimingValues& t = AAAnnunciTiming();
  AAAnnunciViewState view_state;
  try {
    AAAnnunciPause(t.DeletePauseMinMs, t.DeletePauseMaxMs);
    AAAnnunciSession session(t.ReadTimeoutMs);
    switch (session.Open(Account, false)) {
      case AAAnnunciLogin::Unreachable: return FailedEnd(kUnreachable, false);
      case AAAnnunciLogin::BadLoginPage: return FailedEnd(kBadLoginPage, false);
      case AAAnnunciLogin::Refused: return FailedEnd(kWrongLogin, true);
      case AAAnnunciLogin::LoggedIn: break;
    }
    Page = session.Page();
    // The hidden fields of this one listing page are copied into each single delete, so no single
    // has to load the page itself. Without a view state no postback can be built, and the job
    // stops before taking a record from the queue.
    view_state = AAAnnunciReadViewState(Page);
    if (view_state.ViewState.empty())
      return FailedEnd("La pagina degli annunci di AAAnnunci non è leggibile: nessun annuncio è stato eliminato.",
                       false);
  } catch (const std::exception& e) {
    AddLog(std::string("Eliminazione AAAnnunci : ") + e.what());
    return FailedEnd(kUnreachable, false);
  }

  for (;;) {
    size_t remaining = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(WorkerLock);
      remaining = AAAnnunciDeleteList.size();
      if (remaining == 0) break;
      // An empty queue has already left the loop, so zero from here on means that all eleven
      // places are taken: wait a little and look again.
      if (Running >= kMaxSingles) remaining = 0;
    }
    if (remaining == 0) {
      AAAnnunciSleep(std::max(1, t.DeleteBusyMs));
      continue;
    }
    platform::Synchronize([&] {
      if (!StatusPanel.isNull())
        PanelTexts(StatusPanel, "Dettagli : Eliminazione in corso...", "Operazione : Eliminazione",
                   "Status : In corso, elementi restanti : " + std::to_string(remaining));
    });
    {
      std::lock_guard<std::recursive_mutex> lock(WorkerLock);
      // The lock was released for the panel update, so the queue is checked again before front()
      // is used, which is undefined on an empty vector.
      if (AAAnnunciDeleteList.empty()) break;
      TGruppoAnnuncioAAAnnunci record = AAAnnunciDeleteList.front();
      AAAnnunciDeleteList.erase(AAAnnunciDeleteList.begin());
      record.Panel = StatusPanel;
      auto single = std::make_shared<TEliminaSingoloAAAnnunci>(std::move(record), view_state, this);
      // Counting, listing and starting happen under one lock. The single needs the same lock to
      // sign off, so it cannot lower Running or remove itself before it has been entered.
      ++Running;
      MostRunning = std::max(MostRunning, Running);
      Singles.push_back(single);
      single->Start();
    }
    AAAnnunciSleep(1);
  }
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> lock(WorkerLock);
      // The singles hold a plain pointer to this dispatcher, so it must not end before the last
      // one is out of the list. From then on Posted is complete as well.
      if (Singles.empty()) break;
    }
    AAAnnunciSleep(std::max(1, t.DeletePollMs));
  }
  ConfirmPosted();
  if (NotStored > 0) {
    // Their rows could not say how the run ended: no success text.
    const std::string count = std::to_string(NotStored);
    platform::Synchronize([&] {
      EndStatusPanel(StatusPanel, "Operazione : Eliminazione degli annunci selezionati",
                     std::string("Status : Errore. ") + kClosing,
                     "Dettagli : Stato non salvato per " + count + (NotStored == 1 ? " annuncio" : " annunci"));
      platform::Message("Attenzione",
                        NotStored == 1
                            ? std::string("Non è stato possibile salvare nel database lo stato di 1 annuncio "
                                          "dell'eliminazione su AAAnnunci: risulta ancora in eliminazione.")
                            : "Non è stato possibile salvare nel database lo stato di " + count +
                                  " annunci dell'eliminazione su AAAnnunci: risultano ancora in eliminazione.",
                        platform::Icon::Warning);
    });
    // Their kept rows wait for the next start, which puts them back.
    return;
  }
  Marked.Restore("Eliminazione AAAnnunci");
  platform::Synchronize([&] {
    EndStatusPanel(StatusPanel, "Operazione : Eliminazione degli annunci selezionati",
                   std::string("Status : Completata. ") + kClosing,
                   NotConfirmed == 0 ? std::string("Dettagli : Completato")
                                     : "Dettagli : Eliminazione non confermata da AAAnnunci per " +
                                           std::to_string(NotConfirmed) + " annunci");
  });
}

// Settles the posted deletes in one go. An ad counts as deleted when its own postback looked good
// and a complete new reading of the listing lacks its delete link; otherwise its previous status
// comes back.
void TEliminaAnnuncioAAAnnunci::ConfirmPosted() {
  std::vector<std::pair<TGruppoAnnuncioAAAnnunci, bool>> posted;
  {
    std::lock_guard<std::recursive_mutex> lock(WorkerLock);
    posted.swap(Posted);
  }
  if (posted.empty()) return;
  // The postback answers with the listing's first page: an ad listed on a later page is gone
  // only when the whole listing, read again, no longer shows its delete link.
  std::string listing;
  bool readable = false;
  // If no postback looked good there is nothing the listing could confirm, so it is not read, and
  // readable stays false.
  const bool any = std::any_of(posted.begin(), posted.end(), [](const auto& p) { return p.second; });
  if (any) {
    try {
      AAAnnunciSession session(AAAnnunciTiming().ReadTimeoutMs);
      for (int number = 1; number <= kMaxListingPages; ++number) {
        const std::string page = session.Get(std::string(kAAAnnunciListPath) + "?pagina=" + std::to_string(number));
        // A missing, cut or logged-out page ends the reading with readable still false: an ad
        // could be on the part that was not seen.
        if (!AAAnnunciWholeLoggedInPage(page) || listing.size() + page.size() > kMaxListingBytes) break;
        listing += page;
        if (!AAAnnunciIsListingPage(page, number)) {
          // Reaching a page past the last one proves that the whole listing was read. Leaving the
          // loop after page 900 does not set this.
          readable = true;
          break;
        }
      }
    } catch (const std::exception& e) {
      AddLog(std::string("Eliminazione AAAnnunci, lista non letta : ") + e.what());
      readable = false;
    }
    if (!readable) AddLog("Eliminazione AAAnnunci : lista degli annunci non letta, eliminazioni non confermate");
  }
  int confirmed_count = 0, refused_count = 0, unsaved_count = 0;
  try {
    platform::Synchronize([&] {
      DatabaseLockGuard lock;
      for (const auto& [record, answered] : posted) {
        const bool confirmed = answered && readable && !AAAnnunciListsDeleteKey(listing, record.DeleteKey);
        // The conditional picks which counter to raise. Of three posted ads, two answered well and
        // one of these still listed gives confirmed 1 and refused 2. A failed database write is
        // counted separately, on top of either.
        ++(confirmed ? confirmed_count : refused_count);
        if (confirmed) {
          if (!AAAnnunciSetAdStatus(record.Row, record.AdId, StampedStatus(AdStatus::DeletedPrefix), true))
            ++unsaved_count;
        }
        // Not confirmed: the ad is still on the site, with its delete key.
        else if (!AAAnnunciRestoreAdStatus(record.Row, record.AdId, record.PreviousStatus))
          ++unsaved_count;
      }
    });
  } catch (...) {
  }
  std::lock_guard<std::recursive_mutex> lock(WorkerLock);
  Confirmed += confirmed_count;
  NotConfirmed += refused_count;
  NotStored += unsaved_count;
}

void TEliminaSingoloAAAnnunci::Execute() {
  bool confirmed = false;
  try {
    const AAAnnunciTimingValues& t = AAAnnunciTiming();
    AAAnnunciPause(t.SinglePauseMinMs, t.SinglePauseMaxMs);
    AAAnnunciSession session(t.ReadTimeoutMs);
    // The delete key picks the ad; the view state comes from the dispatcher's listing page.
    Answer = session.PostForm(kAAAnnunciListPath, {{"__VIEWSTATE", ViewState.ViewState},
                                                   {"__VIEWSTATEGENERATOR", ViewState.Generator},
                                                   {"hidDelID_Advert", Record.DeleteKey},
                                                   {"hidGoodInclID_Advert", ""},
                                                   {"TimeStamp", ""}});
    confirmed = AAAnnunciDeleteConfirmed(session.LastStatus(), Answer, Record.DeleteKey);
    if (!confirmed)
      AddLog("Eliminazione AAAnnunci non confermata, annuncio " + Record.AdId + " (HTTP " +
             std::to_string(session.LastStatus()) + ")");
  } catch (const std::exception& e) {
    AddLog("Eliminazione AAAnnunci, annuncio " + Record.AdId + " : " + e.what());
    // A failed request is still reported below as not confirmed, so that ConfirmPosted gives the
    // ad its previous status back.
    confirmed = false;
  }
  // The dispatcher confirms against the listing once every single has ended.
  std::lock_guard<std::recursive_mutex> lock(WorkerLock);
  // The three changes belong under one lock. If the single left the list before its result was in
  // Posted, the dispatcher could start confirming without this ad.
  --dispatcher_->Running;
  dispatcher_->Posted.emplace_back(Record, confirmed);
  std::erase_if(dispatcher_->Singles, [this](const std::shared_ptr<TEliminaSingoloAAAnnunci>& s) { return s.get() == this; });
}

// --- publish ---------------------------------------------------------------------------------

void TPubblicaAnnuncioAAAnnunci::CancelledStep() {
  DatabaseLockGuard lock;
  // The site keys are kept, since an attempt that was cancelled says nothing about an ad already
  // on the site.
  AAAnnunciSetAdStatus(ListRow, AdId, AdStatus::Cancelled, false, true);
}

void TPubblicaAnnuncioAAAnnunci::CancelledEnd() {
  platform::Synchronize([&] {
    CancelledStep();
    if (Panel.isNull()) return;
    Panel->BtChiudi->setEnabled(true);
    Panel->BtChiudi->show();
  });
}

// Must run on the interface thread, because it works on the panel. Automatic retry gives way to a
// cancel by the user.
void TPubblicaAnnuncioAAAnnunci::RetryOrBottom() {
  if (Panel.isNull()) return;
  if (RetryOnError && !Panel->Cancelled()) Panel->RiavviaPubblicazione();
  else Panel->MuoviFormAtBottom();
}

void TPubblicaAnnuncioAAAnnunci::ShowError(const std::string& error) {
  // QString counts characters and not UTF-8 bytes, so the cut at 300 does not split an accented
  // letter.
  LogPortalAnswer(error);
  // The panel shows the head of a long answer; the log holds it whole.
  const std::string shown = QString::fromStdString(error).left(300).toStdString();
  platform::Synchronize([&] {
    {
      // The inner block releases the database lock before the panel is handled and a retry
      // possibly started.
      DatabaseLockGuard lock;
      AAAnnunciSetAdStatus(ListRow, AdId, AdStatus::PublishFailed, false, true);
    }
    if (Panel.isNull()) return;
    Panel->SetStatus(std::string("Status : ") + AdStatus::PublishFailed + " " + shown, true);
    for (QPushButton* button : {Panel->RiprovaBt, Panel->BtChiudi}) {
      button->setEnabled(true);
      button->show();
    }
    Panel->BtAnnulla->show();
    RetryOrBottom();
  });
}

void TPubblicaAnnuncioAAAnnunci::Unreachable() {
  platform::Synchronize([&] {
    {
      DatabaseLockGuard lock;
      // Row -1 keeps this call away from the list: the database records a failed publication,
      // while the list row gets the more telling connection text below.
      AAAnnunciSetAdStatus(-1, AdId, AdStatus::PublishFailed, false, true);
    }
    AAAnnunciSetListText(ListRow, AdId, kListStatusColumn, kUnreachable);
    if (Panel.isNull()) return;
    Panel->SetStatus(std::string("Status : ") + kUnreachable + ", verifica la connessione.", true);
    Panel->RiprovaBt->setEnabled(true);
    Panel->RiprovaBt->show();
    RetryOrBottom();
  });
}

void TPubblicaAnnuncioAAAnnunci::LoginRefused() {
  // The same account would be refused again, so automatic retry is switched off and the user is
  // sent to the account options.
  RetryOnError = false;
  platform::Synchronize([&] {
    ClearSingleHostCookie(AAAnnunciCookieDomain());
    {
      DatabaseLockGuard lock;
      AAAnnunciSetAdStatus(ListRow, AdId, AdStatus::PublishFailed, false, true);
    }
    if (!Panel.isNull()) {
      Panel->SetStatus("Status : Dati di accesso errati!", true);
      Panel->RiprovaBt->setEnabled(true);
      Panel->RiprovaBt->show();
      Panel->BtChiudi->setEnabled(true);
      Panel->BtChiudi->show();
    }
    platform::Message("Attenzione", kWrongLogin, platform::Icon::Warning);
    ShowAccountPage();
  });
}

void TPubblicaAnnuncioAAAnnunci::Crashed(const std::string& what) {
  AddLog("ERRORE : " + what);
  ShowError(what);
}

void TPubblicaAnnuncioAAAnnunci::BeforeFinish() {
  // Releases the photo texts, which can be large, once the job no longer needs them.
  Photos.clear();
  Uploaded.clear();
}

// Goes through loading the photos, login, insertion page, uploads, the final post and the status
// row. Each step needs the one before: the uploads are tied to the TempId of the insertion page,
// and the final post names the uploaded files. Each failure from the login on ends the run through
// a method or block that updates the panel.
void TPubblicaAnnuncioAAAnnunci::Run() {
  if (!Begin()) return;
  try {
    const ClassifiedsPhotoSettings& p = PhotoSettings;
    const PhotoOverlaySettings& o = p.Overlay;
    std::vector<std::string> photos;
    // Loaded into a local list and moved over on success, so a load that fails halfway leaves no
    // partial set in Photos.
    if (CaricaImmaginiBase64SuStringList(*Database, AdId, p.SellerName, photos, p.RandomOrder, p.NameFlag,
                                         static_cast<int>(kMaxPhotos), p.NamePosition, p.Crypta, o.LogoFile,
                                         o.Opacity, o.SizeLevel, o.Alignment, o.BackgroundColour, o.BorderColour,
                                         o.TextColour, o.Percentage, o.FontName, p.LogoOnlyMain, false, 0, false, "",
                                         p.RandomPosition, p.RandomPositionNumber))
      Photos = std::move(photos);
  } catch (const std::exception& e) {
    platform::ReportCrash("TPubblicaAnnuncioAAAnnunci", e.what());
  }
  if (Photos.size() > kMaxPhotos) Photos.resize(kMaxPhotos);

  const AAAnnunciTimingValues& t = AAAnnunciTiming();
  AAAnnunciSession session(t.ReadTimeoutMs);
  switch (session.Open(Account, false)) {
    case AAAnnunciLogin::Unreachable:
    // An unreadable login page is reported like a lost connection: both may pass by themselves and
    // allow a retry, unlike a refused account.
    case AAAnnunciLogin::BadLoginPage: return Unreachable();
    case AAAnnunciLogin::Refused: return LoginRefused();
    case AAAnnunciLogin::LoggedIn: break;
  }
  platform::HttpClient& http = session.Client();

  Step(50, "Inserimento annuncio...");
  AAAnnunciPause(t.InsertPauseMinMs, t.InsertPauseMaxMs);
  Page = session.Get(kAAAnnunciInsertPath);
  if (Cancelled()) return CancelledEnd();
  InsertPage = AAAnnunciReadInsertPage(Page);
  // The three hidden values go into the final post, and TempId also into each upload address, so a
  // page lacking one of them stops the run before anything is uploaded.
  if (!InsertPage.Complete()) return ShowError("Pagina di pubblicazione non trovata!");

  Step(58, "Controllo immagini annuncio");
  AAAnnunciPause(t.PhotoPauseMinMs, t.PhotoPauseMaxMs);
  // Applies to the uploads; the page-style Accept header is set again before the final post.
  http.SetAccept("*/*");
  for (size_t i = 0; i < Photos.size(); ++i) {
    const std::string bytes = Base64DecodeString(Photos[i]);
    AAAnnunciUploadedPhoto photo{AAAnnunciPhotoFileName(), "IMG000" + std::to_string(i + 1) + ".jpg"};
    platform::MultipartForm form;
    form.AddField("name", photo.FileName);
    // Chunk 0 of 1: the photo is sent whole in a single request.
    form.AddField("chunk", "0");
    form.AddField("chunks", "1");
    form.AddBytes("file", photo.FileName, bytes, "image/jpg");
    const std::string answer = session.PostMultipart(kAAAnnunciUploadPath + InsertPage.TempId, form);
    AAAnnunciSleep(t.PhotoSleepMs);
    // A photo that decodes to nothing counts as a failure too. The first failure ends the run, so
    // the ad is not posted with part of its photos.
    if (bytes.empty() || AAAnnunciUploadResult(answer) != "success")
      return ShowError("Impossibile caricare alcune immagini!");
    Uploaded.push_back(std::move(photo));
    Step(Progress + 1, "Caricamento immagini " + std::to_string(i + 1) + "/" + std::to_string(Photos.size()));
    if (Cancelled()) {
      Step(0, "Operazione annullata dall'utente.");
      return;
    }
  }

  http.SetAccept("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8");
  Step(88, "Completamento operazione...");
  AAAnnunciPause(t.FinalPauseMinMs, t.FinalPauseMaxMs);
  AAAnnunciSleep(t.BeforePostMs);
  // Once sent, the insertion's answer is recorded whatever the panel does meanwhile.
  Page = session.PostForm(kAAAnnunciInsertPath,
                          AAAnnunciInsertFields(FormLines, Uploaded, Region, City, Text, InsertPage));
  // The site's success text is the proof of insertion. A failed request gives an empty page and so
  // the bare "Err.Code 2"; otherwise the whole answer follows the code and reaches the log.
  if (Page.find("stato inserito con ") == std::string::npos) return ShowError("Err.Code 2" + Page);

  bool stored = false;
  platform::Synchronize([&] {
    DatabaseLockGuard lock;
    // The site keys are emptied here because they could belong to an earlier insertion; a later
    // verify fills them in from the listing.
    stored = AAAnnunciSetAdStatus(ListRow, AdId, StampedStatus(AdStatus::InReviewPrefix), true);
  });
  if (!stored) {
    // The site holds the ad but its row does not say so: not reported as done.
    platform::Synchronize([&] {
      if (Panel.isNull()) return;
      Panel->SetStatus("Status : Annuncio pubblicato ma non salvato nel database.", true);
      // Just the close button is enabled: another run would insert the ad a second time.
      Panel->BtChiudi->setEnabled(true);
      Panel->BtChiudi->show();
    });
    return;
  }
  Step(100, "Operazione completata!");
  platform::Synchronize([&] {
    if (!Panel.isNull()) Panel->RiprovaBt->hide();
  });
}
