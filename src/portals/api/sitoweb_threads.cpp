/*
 * Publishes one ad, verifies all ads and deletes chosen ones on the site, keeping
 * table_sitoweb_annunci and the list rows in step with the answers. The three runs share one
 * pattern: ask the site through a SitoWebClient, write the table in a transaction, then pass the
 * widget changes to the user-interface thread. The table comes first so that a list reloaded
 * meanwhile already shows the new state. Verify marks its rows as under way before it asks, and a
 * run that fails has to take such marks back. List rows are addressed by row number and ad id
 * together, because the list may change while a run goes on.
 */
#include "portals/api/sitoweb_threads.h"

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/api/sitoweb_protocol.h"
#include "core/ad_status.h"
#include "publishing/engine_timing.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "publishing/upload_photos.h"

namespace {

constexpr const char* kConnectionFailed = "Impossibile connettersi al server.";
constexpr const char* kListError = "Si è verificato un errore di connessione con SitoWeb.";
constexpr const char* kUpdateFailed = "Aggiornamento non riuscito, l'annuncio resta online com'era. ";

// Reads the widget directly, so it belongs on the user-interface thread. Gives nullptr when there
// is no list, when the row is past its end or when it shows another ad; an empty ad_id switches
// that last test off.
QTreeWidgetItem* RowOfAd(int row, const std::string& ad_id) {
  if (row < 0 || !MainWindowService().Lista) return nullptr;
  QTreeWidget* lista = MainWindowService().Lista();
  if (lista == nullptr || row >= lista->topLevelItemCount()) return nullptr;
  QTreeWidgetItem* item = lista->topLevelItem(row);
  // A reloaded list has other ads in its rows.
  if (!ad_id.empty() && item->text(kListAdIdColumn).toStdString() != ad_id) return nullptr;
  return item;
}

// The main list shows one portal at a time, and row 5 of another portal's list must not receive
// this site's status.
bool ListShowsSite() { return CurrentPortal == "sitoweb"; }

void SetLabel(QLabel* label, const std::string& text) {
  if (label != nullptr) label->setText(QString::fromStdString(text));
}

// The short form of a remote text shown on a panel or a list row.
std::string Short(const std::string& text, const std::string& password) { return SitoWebAnswerHead(text, password); }

}  // namespace

std::string SitoWebActiveText() { return AdStatus::ActivePrefix + DateTimeToDisplayText(EngineNow()); }

std::string SitoWebDeletedText() {
  // The clock is read once, so the date and the time belong to the same moment even at midnight.
  // For 3 May 2024 at 14:07:09 the cuts below leave "03/05 14.07".
  const QDateTime now = EngineNow();
  const std::string date = now.toString("dd/MM/yyyy").toStdString();
  const std::string time = now.toString("hh.mm.ss").toStdString();
  return AdStatus::DeletedPrefix + date.substr(0, 5) + " " + time.substr(0, 5);
}

void SitoWebSetListStatus(int row, const std::string& ad_id, const std::string& text, bool dash) {
  const auto& set_row_text = MainWindowService().SetRowText;
  if (!ListShowsSite() || row < 0 || !set_row_text) return;
  // The dashes are written only when the row accepted the status, so a row that has passed to
  // another ad keeps its other columns.
  if (!set_row_text(row, ad_id, kListStatusColumn, text) || !dash) return;
  for (int column = kListStatusColumn + 1; column <= kListStatusColumn + 3; ++column)
    set_row_text(row, ad_id, column, "-");
}

// An empty result can mean a row that is gone, a row of another ad or an empty cell.
std::string SitoWebListStatus(int row, const std::string& ad_id) {
  QTreeWidgetItem* item = RowOfAd(row, ad_id);
  return item == nullptr ? std::string() : item->text(kListStatusColumn).toStdString();
}

bool SitoWebIsAdActive(const std::string& ad_id) {
  try {
    ResultTable row = Database->Query(
        "SELECT adid FROM table_sitoweb_annunci WHERE idannuncio = ? AND status LIKE ? LIMIT 1",
        {ad_id, AdStatus::LikeStart(AdStatus::ActiveStem)});
    // An active status alone is not enough: without the site's listing id the ad counts as not
    // active. A database error gives the same answer.
    return row.RowCount() > 0 && !row.Field(0, 0).empty();
  } catch (const std::exception&) {
    return false;
  }
}

// --- publish ---------------------------------------------------------------------------------

void TPubblicaAnnuncioSitoWeb::CancelledStep() { SitoWebSetListStatus(ListRow, AdId, AdStatus::Cancelled); }

// A new publication that failed is not on the site; an update that failed leaves the listing
// online as it was, so its row keeps its status and listing id.
void TPubblicaAnnuncioSitoWeb::StoreErrorStatus() {
  if (IsUpdate) return;
  // A database error is logged and goes no further, so the caller still shows the error that ended
  // the publication.
  try {
    RunInTransaction(*Database, [&] {
      Database->Execute("UPDATE table_sitoweb_annunci SET status = ? WHERE idannuncio = ?",
                        {AdStatus::PublishError, AdId});
    });
  } catch (const std::exception& e) {
    AddLog("Sito Web, annuncio " + AdId + " : stato non salvato : " + e.what());
  }
}

// The common end of a publication that failed. The table is written before the status is read back
// and shown. The retry argument decides whether a new attempt is offered, so it must be false
// where a repeat could only meet the same refusal.
void TPubblicaAnnuncioSitoWeb::ErrorEnd(const std::string& text, bool retry) {
  AddLog("Sito Web, annuncio " + AdId + " : " + text);
  StoreErrorStatus();
  // A failed update leaves the listing online: its row shows the stored status again.
  const std::string row_text = IsUpdate ? StoredStatus() : std::string(AdStatus::PublishFailed);
  // An update begins with the note that the old listing is still online. A new ad gets the failure
  // text when a retry is possible, and otherwise the bare error.
  const std::string head = IsUpdate ? std::string(kUpdateFailed) : retry ? std::string(AdStatus::PublishFailed) : "";
  platform::Synchronize([&] {
    // The text is empty when an update finds no stored status or cannot read it; the list row is
    // then left as it is.
    if (!row_text.empty()) SitoWebSetListStatus(ListRow, AdId, row_text);
    ShowFailedPanel("Status : " + head + text, retry, RetryOnError);
  });
}

std::string TPubblicaAnnuncioSitoWeb::StoredStatus() const {
  try {
    ResultTable row = Database->Query("SELECT status FROM table_sitoweb_annunci WHERE idannuncio = ? LIMIT 1", {AdId});
    return row.RowCount() == 0 ? std::string() : row.Field(0, 0);
  } catch (const std::exception&) {
    return {};
  }
}

// Gives true only when the listing id is in the database, which is what lets Run report the job as
// complete. The failures handled here have already been shown, so Run adds nothing to them.
bool TPubblicaAnnuncioSitoWeb::Succeeded(const std::string& listing_id) {
  // Without its id the listing could later be neither updated nor deleted, so this is treated as
  // an error although the site answered. ListingStored is not called on this path.
  if (listing_id.empty()) {
    AddLog("Sito Web, annuncio " + AdId + " : risposta senza identificativo dell'annuncio");
    StoreErrorStatus();
    platform::Synchronize([&] { SitoWebSetListStatus(ListRow, AdId, AdStatus::PublishNoId); });
    return false;
  }
  // Built once, so the table and the list row carry the same time.
  const std::string status = SitoWebActiveText();
  try {
    RunInTransaction(*Database, [&] {
      Database->Execute(
          "UPDATE table_sitoweb_annunci SET status = ?, adid = ?, datapubblicazione = ?, pagina = '1', visite = '' "
          "WHERE idannuncio = ?",
          {status, listing_id, DateTimeToDbText(EngineNow()), AdId});
      // The insert depends on the count of the update just before it, so no other statement may
      // come between them. An ad that already has a row keeps it, and a first publication gets a
      // new one.
      if (Database->RowsChanged() == 0)
        Database->Execute(
            "INSERT INTO table_sitoweb_annunci (idannuncio, status, categoria, adid, datapubblicazione, pagina, "
            "visite) VALUES (?, ?, '', ?, ?, '1', '')",
            {AdId, status, listing_id, DateTimeToDbText(EngineNow())});
    });
  } catch (const std::exception& e) {
    AddLog("Sito Web, annuncio " + AdId + " pubblicato con id " + listing_id + " ma non salvato : " + e.what());
    // The site holds the listing: no success, no Riprova (a second listing), the row says so.
    const std::string text =
        IsUpdate ? "Status : Annuncio aggiornato sul Sito Web, ma impossibile salvarlo: " + std::string(e.what())
                 : ListingNotStoredPanelText("Sito Web", listing_id, e.what());
    platform::Synchronize([&] {
      SitoWebSetListStatus(ListRow, AdId, IsUpdate ? std::string(AdStatus::PublishFailed) : kListingNotStoredRowText);
      ShowFailedPanel(text, false, false);
      // The panel may have been closed while the request was running.
      if (Panel.isNull()) return;
      Panel->RiprovaBt->hide();
      Panel->MuoviFormAtBottom();
    });
    return false;
  }
  // Comes after the transaction, because the under-way mark may go only when the id is really
  // stored.
  ListingStored();
  platform::Synchronize([&] { SitoWebSetListStatus(ListRow, AdId, status, true); });
  return true;
}

void TPubblicaAnnuncioSitoWeb::Crashed(const std::string& what) { ErrorEnd("Errore : " + what, true); }

// After Begin, each early return ends through ErrorEnd. A retry is offered for trouble with the
// photos, the connection or an unreadable answer. It is not offered for a bad address, a missing
// listing id or a refusal by the site, as the same request would fail again.
void TPubblicaAnnuncioSitoWeb::Run() {
  // 1. - 3. The enqueue command has finished its jobs; the wait between publications.
  if (!Begin()) return;

  // Send makes the same test, but testing here ends the job before time is spent on preparing
  // photos.
  if (!SitoWebAddressAllowed(SiteUrl)) return ErrorEnd(kSitoWebInsecureAddressText, false);
  if (IsUpdate && RemoteId.empty())
    return ErrorEnd("Errore : l'annuncio non ha un identificativo sul Sito Web, impossibile aggiornare.", false);

  // 4. The photos, when they are sent.
  const bool send_photos = !IsUpdate || WithPhotos;
  // A new ad sends its photos whatever WithPhotos says. An update without them leaves the image
  // field out of the listing request altogether.
  if (send_photos) {
    const PhotoOverlaySettings& o = PhotoSettings.Overlay;
    // Fills Photos with the encoded pictures. A failure ends the job while the site has received
    // nothing yet.
    if (!CaricaImmaginiBase64SuStringList(*Database, AdId, PhotoSettings.CompanyName, Photos, false,
                                          PhotoSettings.NameFlag, 0, PhotoSettings.NamePosition, VaryPhotos,
                                          o.LogoFile, o.Opacity, o.SizeLevel, o.Alignment, o.BackgroundColour,
                                          o.BorderColour, o.TextColour, o.Percentage, o.FontName,
                                          PhotoSettings.LogoOnlyMain, false, 0, false, "",
                                          PhotoSettings.RandomPosition, PhotoSettings.RandomPositionNumber))
      return ErrorEnd("Errore : impossibile preparare le foto dell'annuncio.", true);
  }

  // 5. - 6.
  SitoWebClient client(SiteUrl, SitePassword, SitoWebTiming().PublishReadTimeoutMs);
  Step(45, "Inserimento annuncio...");
  SitoWebPause(50, 499);
  Step(50, "Controllo ed inserimento immagini annuncio...");
  SitoWebPause(250, 999);

  // 7. One newimage per photo, in order.
  std::vector<std::string> image_ids;
  if (send_photos) {
    const size_t total = Photos.size();
    int gauge = 50;
    for (size_t i = 0; i < total; ++i) {
      const std::string counter = std::to_string(i + 1) + "/" + std::to_string(total);
      SitoWebAnswer answer = client.Send("newimage", SitoWebNewImageFields(SitePassword, Photos[i]));
      LastAnswer = answer.Body;
      // Looked at before the HTTP status, because the body is kept for an error status as well. A
      // script that refuses with status 500 is thus shown in its own words and without a retry.
      if (SitoWebImageRefused(answer.Body)) return ErrorEnd("Errore : " + Short(answer.Body, SitePassword), false);
      if (!answer.Ok())
        return ErrorEnd("Errore : caricamento dell'immagine " + counter + " non riuscito (" + answer.Error + ")", true);
      std::optional<std::string> id = SitoWebImageId(answer.Body);
      if (!id)
        return ErrorEnd("Errore : risposta non valida al caricamento dell'immagine " + counter + " : " +
                            Short(answer.Body, SitePassword),
                        true);
      // The ids keep the order of the photos, so the first photo is also the first entry of
      // imagejson. One failed upload ends the job before a listing is requested.
      image_ids.push_back(*id);
      // One point per photo, held at 79 so that the bar does not pass the 80 of the next step: the
      // first photo shows 51, the 29th shows 79, and later ones stay there.
      gauge = std::min(gauge + 1, 79);
      Step(gauge, "Caricamento immagini " + counter);
    }
  }

  // 8. The listing. From here the site may hold it: the under-way mark stays until its id is stored.
  Step(80, "Caricamento annuncio...");
  // Has to come before Send. If the program stopped while the request was on its way, a mark set
  // afterwards would be missing although the listing might exist.
  ListingRequested();
  SitoWebAnswer answer =
      client.Send(IsUpdate ? "updatelisting" : "newlisting",
                  SitoWebListingFields(SitePassword, IsUpdate, ExtraLines, send_photos, SitoWebImageJson(image_ids),
                                       RemoteId));
  LastAnswer = answer.Body;

  // 9.
  Step(88, "Completamento operazione...");
  SitoWebPause(150, 499);

  // 10.
  if (SitoWebListingRefused(answer.Body)) {
    // Takes the mark back only for a clear refusal. The errors below leave it in place, since the
    // site may have stored the listing even though its answer was lost or unreadable.
    ListingNotMade();  // the site's own refusal
    return ErrorEnd("Errore : " + Short(answer.Body, SitePassword), false);
  }
  if (!answer.Ok())
    return ErrorEnd("Errore : " + answer.Error +
                        (answer.Body.empty() ? std::string() : " : " + Short(answer.Body, SitePassword)),
                    true);
  // Tests that an id is there, not that it can be used; an empty one goes on to Succeeded, which
  // reports it as missing.
  if (!SitoWebListingHasId(answer.Body))
    return ErrorEnd("Errore : risposta non valida : " + Short(answer.Body, SitePassword), true);
  if (Succeeded(SitoWebListingId(answer.Body))) Step(100, "Operazione completata!");
}

// --- verify ----------------------------------------------------------------------------------

void TVerificaTuttiSitoWeb::MarkRows() {
  // One condition serves both the saving and the marking, so the rows that can be put back are
  // exactly the rows that get changed. A row whose status is NULL matches neither NOT LIKE and is
  // left alone.
  constexpr const char* kWhere =
      " WHERE status NOT LIKE ? AND status NOT LIKE ?";
  const std::string review = AdStatus::LikeStart(AdStatus::InReviewStem);
  const std::string ready = AdStatus::LikeAnywhere(AdStatus::Ready);
  RunInTransaction(*Database, [&] {
    // The old statuses must be saved before the update overwrites them; both happen in one
    // transaction, so there is no marked row without its saved status.
    marked_.KeepWhere(kWhere, {review, ready});
    Database->Execute(std::string("UPDATE table_sitoweb_annunci SET pagina = '0', status = ?") + kWhere,
                      {AdStatus::Verifying, review, ready});
  });
}

void TVerificaTuttiSitoWeb::FailedEnd(const std::string& warning) {
  AddLog("Verifica Sito Web : " + warning);
  // The table is put right before the list is reloaded below, or the rows would be read again with
  // the verifying status.
  marked_.Restore("Verifica Sito Web");
  platform::Synchronize([&] {
    if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
    platform::Message("Attenzione", warning, platform::Icon::Warning);
    // The list rows showed "Verifica in corso...".
    if (PanelTag == CurrentPortal && MainWindowService().ReloadList) MainWindowService().ReloadList();
  });
}

void TVerificaTuttiSitoWeb::Execute() {
  try {
    // From here on the rows are marked, so every later way out must either settle them or go
    // through FailedEnd.
    MarkRows();
    SitoWebPause(500, 2999);

    if (!SitoWebAddressAllowed(SiteUrl)) return FailedEnd(kSitoWebInsecureAddressText);
    SitoWebClient client(SiteUrl, SitePassword, SitoWebTiming().ListReadTimeoutMs);
    SitoWebAnswer answer = client.Send("list", SitoWebListFields(SitePassword));
    LastAnswer = answer.Body;
    // An empty body is reported as a failed connection. A body that came with an HTTP error or is
    // not a list leaves the optional empty and gets the other message.
    if (answer.Body.empty()) return FailedEnd(kConnectionFailed);
    std::optional<std::vector<SitoWebListing>> listings;
    if (answer.Ok()) listings = SitoWebParseListings(answer.Body);
    if (!listings) return FailedEnd(kListError);

    // All listings and the closing update share one transaction, so an error halfway does not
    // leave part of the ads verified and the rest marked.
    RunInTransaction(*Database, [&] {
      for (const SitoWebListing& listing : *listings) {
        CurrentId = listing.Id;
        CurrentCreatedAt = listing.CreatedAt;
        ++Count;
        // A listing that the table does not know is counted in the panel but not added: the run
        // updates known ads and does not import others.
        ResultTable row =
            Database->Query("SELECT id, adid FROM table_sitoweb_annunci WHERE adid = ? LIMIT 1", {listing.Id});
        if (row.RowCount() > 0)
          Database->Execute(
              "UPDATE table_sitoweb_annunci SET pagina = '1', visite = '-', status = ?, datapubblicazione = ?, "
              "adid = ? WHERE id = ?",
              {SitoWebActiveText(), listing.CreatedAt, listing.Id, row.Field(0, 0)});
        // The count and the panel pointer are copied because the queued call may run after the
        // loop has moved on, or after the panel has been closed.
        const int count = Count;
        QPointer<TForm_Status> panel = StatusPanel;
        platform::Queue([panel, count] {
          if (panel.isNull()) return;
          SetLabel(panel->Status, "Status : Verifica annuncio " + std::to_string(count));
          SetLabel(panel->StatusEliminazioni, "Dettagli : In elaborazione");
        });
      }
      // Must follow the loop: what still reads as verifying was not in the site's list. With ten
      // marked rows and eight of them listed, the other two lose their listing id and change
      // status here; an empty list does this to all marked rows.
      Database->Execute("UPDATE table_sitoweb_annunci SET status = ?, adid = '' WHERE status = ?",
                        {AdStatus::InReviewOrInactive, AdStatus::Verifying});
      marked_.Done();
    });
  } catch (const std::exception& e) {
    AddLog(std::string("Verifica Sito Web : ") + e.what());
    return FailedEnd(kListError);
  }

  platform::Synchronize([&] {
    // The list again from its first page, with its group filter.
    if (MainWindowService().SetListaPage) MainWindowService().SetListaPage(1);
    if (PanelTag == CurrentPortal && MainWindowService().ReloadList) MainWindowService().ReloadList();
    // The list has been reloaded by now, so closing the panel early does not cost the user the new
    // statuses.
    if (StatusPanel.isNull()) return;
    SetLabel(StatusPanel->Operazione, "Operazione : Verifica tutti gli annunci (" + std::to_string(Count) + ")");
    SetLabel(StatusPanel->Status, "Status : Completata. Questa finestra si chiuderà tra 3 secondi.");
    SetLabel(StatusPanel->StatusEliminazioni, "Dettagli : Completato");
    StatusPanel->StartClose();
  });
}

// --- delete ----------------------------------------------------------------------------------

void TEliminaAnnunciSitoWeb::WriteItemStatus(const TMyItem& item, bool deleted) {
  try {
    // Both updates also ask for the listing id, so a row that has received another id in the
    // meantime is not touched. A deleted ad loses its id; one that could not be deleted keeps it,
    // so the command can be tried again.
    RunInTransaction(*Database, [&] {
      if (deleted)
        Database->Execute(
            "UPDATE table_sitoweb_annunci SET status = ?, adid = '', datapubblicazione = '', pagina = '', "
            "visite = '' WHERE idannuncio = ? AND adid = ?",
            {ItemStatus, item.AdId, item.RemoteId});
      else
        Database->Execute("UPDATE table_sitoweb_annunci SET status = ? WHERE idannuncio = ? AND adid = ?",
                          {AdStatus::CannotDelete, item.AdId, item.RemoteId});
    });
  } catch (const std::exception& e) {
    AddLog("Eliminazione Sito Web, annuncio " + item.AdId + " : stato non salvato : " + e.what());
  }
}

void TEliminaAnnunciSitoWeb::Execute() {
  // Both counters live outside the try block because the handler needs to know how far the loop
  // came.
  size_t done = 0;
  size_t failed = 0;
  try {
    SitoWebPause(500, 2999);
    SitoWebClient client(SiteUrl, SitePassword, SitoWebTiming().ListReadTimeoutMs);
    const std::string count = std::to_string(Items.size());
    for (; done < Items.size(); ++done) {
      const TMyItem& item = Items[done];
      Position = static_cast<int>(done) + 1;
      SitoWebAnswer answer = client.Send("delete", SitoWebDeleteFields(SitePassword, item.RemoteId));
      LastAnswer = answer.Body;
      // Both are needed: a success text under an HTTP error status does not count as deleted.
      const bool deleted = answer.Ok() && SitoWebDeleteOk(answer.Body);
      if (deleted) {
        ItemStatus = SitoWebDeletedText();
      } else {
        std::string message = Short(SitoWebDeleteMessage(answer.Body), SitePassword);
        // The site's own message comes first. Without one, an answer that arrived is called
        // invalid, and a failed request shows its connection or HTTP error.
        if (message.empty()) message = answer.Ok() ? "risposta non valida" : answer.Error;
        ItemStatus = "Errore : " + message;
        ++failed;
        AddLog("Eliminazione Sito Web, annuncio " + item.AdId + " : " + ItemStatus);
      }
      WriteItemStatus(item, deleted);
      const std::string position = std::to_string(Position);
      platform::Synchronize([&] {
        SitoWebSetListStatus(item.Row, item.AdId, ItemStatus);
        if (StatusPanel.isNull()) return;
        SetLabel(StatusPanel->Status, "Status : Eliminazione in corso...");
        SetLabel(StatusPanel->StatusEliminazioni, "Dettagli : Eliminazione annuncio " + position + "/" + count);
      });
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Eliminazione Sito Web : ") + e.what());
    // The item that threw was not counted as done, so it is included: with five items and an
    // exception at the third, done is 2 and three are added.
    failed += Items.size() - done;
    // The items not done keep their listing ids and no longer read "in corso".
    for (size_t i = done; i < Items.size(); ++i) {
      try {
        RunInTransaction(*Database, [&] {
          // Asking for the deleting status protects an item whose result was already written
          // before the exception. Each item has its own transaction and handler, so one that
          // cannot be written does not keep the others from being corrected.
          Database->Execute(
              "UPDATE table_sitoweb_annunci SET status = ? WHERE idannuncio = ? AND adid = ? AND status = ?",
              {AdStatus::CannotDelete, Items[i].AdId, Items[i].RemoteId, AdStatus::Deleting});
        });
      } catch (...) {
      }
    }
  }
  // Normal end and exception both lead here, before the list is loaded again from the table.
  Marked.Restore("Eliminazione Sito Web");

  platform::Synchronize([&] {
    if (PanelTag == CurrentPortal && MainWindowService().CaricaLista) MainWindowService().CaricaLista(ListReload{});
    if (StatusPanel.isNull()) return;
    // A run with an ad the site did not delete is not reported as done.
    if (failed > 0) {
      SetLabel(StatusPanel->Operazione, "Operazione : Errore in eliminazione.");
      SetLabel(StatusPanel->Status, "Status : Errore. Questa finestra si chiuderà tra 3 secondi.");
      SetLabel(StatusPanel->StatusEliminazioni, "Dettagli : Errore");
    } else {
      SetLabel(StatusPanel->Operazione, "Operazione : Eliminazione completata.");
      SetLabel(StatusPanel->Status, "Status : Completata. Questa finestra si chiuderà tra 3 secondi.");
      SetLabel(StatusPanel->StatusEliminazioni, "Dettagli : Completato");
    }
    StatusPanel->StartClose();
  });
}
