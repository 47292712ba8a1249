/*
 * Archives the ticked ads as sold and starts their removal from the connected portals. The menu
 * command asks for confirmation, takes the database lock, collects the portal ids, archives in one
 * transaction, releases the lock and only then starts the deletions and updates the list.
 * PortalDeletes carries the collected ids between the two portal steps, so nothing is deleted
 * remotely if archiving fails. The portal part can also be run by itself through a hook in the
 * main window service.
 */
#include "mainwindow/sold_commands.h"

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>

#include <exception>

#include "core/ad_status.h"
#include "core/database.h"
#include "options/form_opzioni.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "portals/subito/delete_selected.h"
#include "publishing/form_status.h"
#include "publishing/publish_queue.h"
#include "publishing/widget_helpers.h"
#include "publishing/services.h"
#include "publishing/connector_table.h"
#include "core/settings_store.h"

namespace {

// --- the portals' remote ids (read without the lock) ----------------------------------------

// The portal's remote id of the ad; "" while the portal's room does not give it.
std::string ListingId(const char* tag, const std::string& ad_id) {
  // A connector may leave this function unset; that counts as "no listing", so callers need just
  // the one test for an empty id.
  const auto& get = ConnectorEntry(tag).GetListingId;
  return get ? get(ad_id) : std::string();
}

bool SwitchOn(SettingKey box) { return SettingChecked(box); }
std::string Text(SettingKey edit) { return SettingText(edit); }

// LocalId and AdId both carry the local ad id; the portal's own id goes into RemoteId, which stays
// empty when not given.
TMyItem ItemOf(const std::string& ad_id, const std::string& remote_id = {}) {
  TMyItem item;
  item.LocalId = ad_id;
  item.AdId = ad_id;
  item.RemoteId = remote_id;
  return item;
}

// Adds one ad to the list of every portal whose switch is on and which has something to delete for
// it. Errors are not handled here but in CollectPortalDeletes.
void CollectOne(const std::string& id, PortalDeletes& out) {
  if (SwitchOn(SettingKey::Multipubblicatore_autosync)) {
    const std::string web_id = ListingId("multipubblicatore", id);
    // Leaves a comma after the last id as well; StartPortalDeletes takes it off.
    if (!web_id.empty()) out.Multipubblicatore += web_id + ",";
  }
  if (SwitchOn(SettingKey::Tessivarno_AutoSync)) {
    // "a;b;": every non-empty piece before a ";"; text after the last ";" is ignored.
    const std::string ids = ListingId("tessivarno", id);
    size_t start = 0;
    // With "12;;34;56" the pieces are "12" and "34": the second ";" closes an empty piece, which
    // is skipped, and "56" has no ";" after it. One ad can therefore add several items.
    for (size_t end = ids.find(';'); end != std::string::npos; end = ids.find(';', start)) {
      if (end > start) out.Tessivarno.push_back(ItemOf(id, ids.substr(start, end - start)));
      start = end + 1;
    }
  }
  if (SwitchOn(SettingKey::AutoScout24_AutoDelete)) {
    const std::string listing = ListingId("autoscout24", id);
    if (!listing.empty()) out.AutoScout24.push_back(ItemOf(id, listing));
  }
  if (SwitchOn(SettingKey::Sitoweb_autosync)) {
    const std::string listing = ListingId("sitoweb", id);
    if (!listing.empty()) out.SitoWeb.push_back(ItemOf(id, listing));
  }
  if (SwitchOn(SettingKey::Ebay_AutoSync)) {
    const auto& get_keys = ConnectorEntry("ebay").Services.EbayGetAdKeys;
    const EbayAdKeys keys = get_keys ? get_keys(id) : EbayAdKeys{};
    // Any one of the three keys is enough to request the deletion, so an ad with an Sku but no
    // listing id is included, with an empty RemoteId.
    if (!keys.Sku.empty() || !keys.OfferId.empty() || !keys.ListingId.empty()) {
      TMyItem item = ItemOf(id, keys.ListingId);
      item.ListingId = keys.ListingId;
      item.OfferId = keys.OfferId;
      item.Sku = keys.Sku;
      out.Ebay.push_back(item);
    }
  }
  // This portal is addressed by the local ad id and not a remote one, so the ad's active state
  // decides. The function is tested before it is called because it may be unset. The ids are
  // joined with CR LF, again with one left at the end.
  if (SwitchOn(SettingKey::Marketplace_AutoSync) && ConnectorEntry("marketplace").IsAdActive &&
      ConnectorEntry("marketplace").IsAdActive(id)) out.Marketplace += id + "\r\n";
}

// A status panel for one portal's delete run; shown only once the run started.
TForm_Status* NewPanel(const char* tag, const char* operation, QLabel* TForm_Opzioni::*picture) {
  // The panel has no parent and belongs to the caller until ShowOrDrop decides its fate.
  auto* panel = new TForm_Status();
  panel->PortalTag = tag;
  panel->StatusEliminazioni->setText("Dettagli : Inattivo");
  panel->Operazione->setText(QString::fromUtf8(operation));
  panel->Status->setText("Status : Inizializzazione...");
  // The member pointer lets one function fetch the picture of whichever portal is asked for;
  // without the options dialog the panel just has no picture.
  if (Form_Opzioni != nullptr && Form_Opzioni->*picture != nullptr)
    panel->ImagePortale->setPixmap((Form_Opzioni->*picture)->pixmap());
  return panel;
}

// Takes over the panel: it is deleted if the run did not start, otherwise shown and registered.
// The pointer must not be used after this call.
void ShowOrDrop(TForm_Status* panel, bool started) {
  if (!started) {
    delete panel;
    return;
  }
  panel->show();
  AddStatusForm(panel);
}

constexpr const char* kDeleteSelected = "Operazione : Eliminazione degli annunci selezionati";

}  // namespace

bool PortalDeletes::Empty() const {
  return Multipubblicatore.empty() && Marketplace.empty() && Tessivarno.empty() && AutoScout24.empty() &&
         SitoWeb.empty() && Ebay.empty();
}

PortalDeletes CollectPortalDeletes(const std::vector<std::string>& ad_ids) {
  PortalDeletes out;
  if (Database == nullptr) return out;
  try {
    // The try block surrounds the whole loop, so an exception ends the collection at that ad, and
    // what was gathered up to then is still returned.
    for (const std::string& id : ad_ids) CollectOne(id, out);
  } catch (const std::exception& e) {
    AddLog(std::string("Raccolta degli annunci da eliminare sui portali : ") + e.what());
  }
  return out;
}

// Takes its own copy because the joined id texts are trimmed before use. Portals with nothing to
// delete are skipped without a panel. An exception ends the sequence, but does not undo runs
// already started.
void StartPortalDeletes(PortalDeletes d) {
  try {
    if (!d.Multipubblicatore.empty()) {
      // Drops the closing comma, "12,34," becoming "12,34". The test above guarantees there is a
      // character to remove.
      d.Multipubblicatore.pop_back();
      TForm_Status* panel = NewPanel("multipubblicatore", "Operazione : Eliminazione degli annunci sul multipubblicatore",
                                     &TForm_Opzioni::Portale_Multipubblicatore);
      ShowOrDrop(panel, CallService("multipubblicatore", &ConnectorServices::StartTEliminaAnnunciMultipubblicatore,
                                    "TEliminaAnnunciMultipubblicatore", Text(SettingKey::Subito_Email),
                                    Text(SettingKey::Subito_Cellulare), Text(SettingKey::Multipubblicatore_codice),
                                    d.Multipubblicatore, static_cast<QWidget*>(panel)));
    }
    if (!d.Marketplace.empty()) {
      // Removes the final CR LF, two characters. A text that is not empty has at least those two,
      // since every id was added together with them.
      d.Marketplace.resize(d.Marketplace.size() - 2);
      TForm_Status* panel = NewPanel("marketplace", kDeleteSelected, &TForm_Opzioni::Portale_Facebook);
      const bool debug = SwitchOn(SettingKey::Marketplace_Debug);
      const int speed = static_cast<int>(SettingNumber(SettingKey::MarketPlace_Velocita, 0));
      ShowOrDrop(panel, CallService("marketplace", &ConnectorServices::StartTEliminaAnnunci, "TEliminaAnnunci",
                                    Text(SettingKey::Marketplace_email), Text(SettingKey::MarketPlace_password), d.Marketplace, debug,
                                    speed, panel));
    }
    if (!d.Tessivarno.empty()) {
      TForm_Status* panel = NewPanel("tessivarno", kDeleteSelected, &TForm_Opzioni::Portale_Tessivarno);
      ShowOrDrop(panel, CallService("tessivarno", &ConnectorServices::StartTEliminaAnnunciotessivarno,
                                    "TEliminaAnnunciotessivarno", Text(SettingKey::Tessivarno_Email),
                                    Text(SettingKey::Tessivarno_Password), d.Tessivarno, false, false, false, panel));
      DeleteQueue.clear();
    }
    if (!d.AutoScout24.empty()) {
      TForm_Status* panel = NewPanel("autoscout24", kDeleteSelected, &TForm_Opzioni::Portale_AutoScout24);
      ShowOrDrop(panel, CallService("autoscout24", &ConnectorServices::StartTEliminaAnnunciAutoScout24,
                                    "TEliminaAnnunciAutoScout24", Text(SettingKey::Autoscout24_Email),
                                    Text(SettingKey::Autoscout24_Password), Text(SettingKey::Autoscout24_Codice), d.AutoScout24,
                                    panel));
    }
    if (!d.SitoWeb.empty()) {
      TForm_Status* panel = NewPanel("sitoweb", kDeleteSelected, &TForm_Opzioni::Portale_SitoWeb);
      ShowOrDrop(panel, CallService("sitoweb", &ConnectorServices::StartTEliminaAnnunciSitoWeb,
                                    "TEliminaAnnunciSitoWeb", Text(SettingKey::Sitoweb_url), Text(SettingKey::sitoweb_password),
                                    d.SitoWeb, panel));
    }
    if (!d.Ebay.empty()) {
      TForm_Status* panel = NewPanel("ebay", kDeleteSelected, &TForm_Opzioni::Portale_Ebay);
      ShowOrDrop(panel, CallService("ebay", &ConnectorServices::StartTEliminaAnnunciEbay, "TEliminaAnnunciEbay",
                                    d.Ebay, panel));
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Avvio eliminazione sui portali : ") + e.what());
  }
}

// Despite its name it handles just the portals: neither the sale date nor any other database field
// is set here.
void ArchiviaComeVenduti(const std::vector<std::string>& ad_ids) { StartPortalDeletes(CollectPortalDeletes(ad_ids)); }

// Must run before others call the service entry, which gets its function here.
void InstallArchiviaComeVendutiHook() { MainWindowService().ArchiviaComeVenduti = ArchiviaComeVenduti; }

// One transaction covers all ads, so they are archived together or not at all. Database is used
// without a null test; Segnacomevenduto1Click checks it beforehand.
void ArchiveAdsAsSold(const std::vector<std::string>& ad_ids, const std::string& today) {
  RunInTransaction(*Database, [&] {
    for (const std::string& id : ad_ids) {
      Database->Execute("DELETE FROM table_bordo WHERE idannuncio = ?", {id});
      // The ad's row is kept and marked by its sale date, while the three flags are cleared. An id
      // that matches no row changes nothing and raises no error.
      Database->Execute(
          "UPDATE table_annunci SET datavendita = ?, autoup = '0', preferito = '0', locked = '0' WHERE id = ?",
          {today, id});
    }
  });
}

void Segnacomevenduto1Click(QTreeWidget* lista, const ListChanged& changed) {
  if (lista == nullptr || Database == nullptr) return;
  try {
    const std::vector<TMyItem> checked = GetCheckedAds(lista);
    if (checked.empty()) {
      platform::Message("Attenzione", "Non hai selezionato nessun annuncio da archiviare!", platform::Icon::Warning);
      return;
    }
    bool still_active = false;
    for (const TMyItem& item : checked) {
      // Row is the position in the list, so it has to be used before rows are removed. One active
      // ad is enough for the warning, hence the early exit.
      if (lista->topLevelItem(item.Row)->text(kListStatusColumn).contains(AdStatus::ActivePrefix)) {
        still_active = true;
        break;
      }
    }
    // The extra question appears only when an active ad was found, and agreeing to it still leads
    // to the normal confirmation below.
    if (still_active &&
        platform::Message("Conferma",
                          "Sembra che tra gli annunci che cerchi di archiviare ce ne sia ancora qualcuno attivo su "
                          "uno o più portali.\r\nE' consigliato eliminarli prima dai portali e successivamente "
                          "archiviarli come venduti.\r\n\r\nContinuo ugualmente?",
                          platform::Icon::Warning, platform::Buttons::YesNo) != platform::Answer::Yes) {
      platform::Message("Conferma", "Operazione Annullata!", platform::Icon::Warning);
      return;
    }
    if (platform::Message("Conferma", "Archiviare come venduti (con data odierna) gli annunci selezionati?",
                          platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
      return;
    const std::string today = DateToDbText(QDate::currentDate());

    // Taken after the questions, so the lock is not held while the user thinks. If it cannot be
    // had, the command ends with nothing changed.
    OneTryDatabaseLock lock;
    if (!lock.Taken()) return;
    const std::vector<std::string> ids = CheckedIdsBottomUp(lista);
    // Read before archiving touches the ads, but started only after it has succeeded.
    PortalDeletes deletes = CollectPortalDeletes(ids);
    try {
      ArchiveAdsAsSold(ids, today);
    } catch (const std::exception& e) {
      AddLog(std::string("Archiviazione annunci non riuscita : ") + e.what());
      // Released before the message, which would otherwise keep the lock for as long as the box
      // stays open.
      lock.Release();
      platform::Message("Attenzione",
                        "Archiviazione non riuscita: nessun annuncio è stato archiviato, il database non è stato "
                        "modificato.",
                        platform::Icon::Warning);
      return;
    }
    // The database work is finished, so the portal runs and the list update do not hold up other
    // users of the lock.
    lock.Release();
    StartPortalDeletes(std::move(deletes));
    // Uses the same ids that were archived, and is reached only on success, so after a failure the
    // ads stay visible and ticked.
    RemoveRowsOfAds(lista, ids);
    UpdateListCaption(lista);
    // The callback may be empty; it is told last, once the rows and the caption are up to date.
    if (changed) changed();
  } catch (const std::exception& e) {
    AddLog(std::string("Archivia come venduto : ") + e.what());
  }
}
