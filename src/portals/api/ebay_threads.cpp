/*
 * Runs the eBay work of the program: queueing ads, publishing or updating one ad, checking a
 * listing's fee, deleting ads, verifying which are online, reading policies and resetting the
 * location. The enqueue step turns ads into jobs, the start routine copies a job into a publish
 * thread, and that thread goes through location, policies, photos, item, offer and publication.
 * The other operations are workers registered in one mutex-guarded list. Each worker first obtains
 * a token, makes its calls through an EbaySession and reaches the widgets through the UI thread.
 * What eBay holds is kept in table_ebay_annunci, whose offer and listing ids decide what the next
 * run does.
 */
#include "portals/api/ebay_threads.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/database.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/random.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "platform/ui_thread.h"
#include "portals/api/api.h"
#include "portals/api/ebay_windows.h"
#include "core/ad_status.h"
#include "publishing/connector_commands.h"
#include "publishing/engine_timing.h"
#include "publishing/form_questions.h"
#include "publishing/form_status.h"
#include "publishing/main_window_areas.h"
#include "publishing/services.h"
#include "publishing/upload_photos.h"
#include "publishing/widget_helpers.h"

namespace {

// Limit for an answer or error text before it goes into errore_messaggio or the log, since an
// answer body may run to megabytes.
constexpr size_t kMaxStoredMessage = 4000;

// Shared by the workers without a lock. Delete and verify copy it at the start of Execute, so a
// change made later does not reach a run already under way.
EbayThreadTiming thread_timing;

// Guards the operations list, which is touched by whoever starts a worker and by whoever asks for
// the running ones.
std::mutex operations_mutex;
// Weak pointers, so that the list does not keep a worker alive after its other owners have let go
// of it.
std::vector<std::weak_ptr<platform::WorkerThread>> operations;

// Registers a worker and then starts it, in that order, so that a running worker can already be
// found by EbayRunningOperations. Entries of destroyed workers are dropped on each start, which
// keeps the list from growing.
template <class T>
std::shared_ptr<T> StartOperation(std::shared_ptr<T> worker) {
  {
    std::lock_guard<std::mutex> lock(operations_mutex);
    std::erase_if(operations, [](const auto& w) { return w.expired(); });
    operations.push_back(worker);
  }
  // Start runs after the lock is released, so the mutex covers the list and not the start of a
  // thread. If Start throws, the entry is weak and expires with the worker.
  worker->Start();
  return worker;
}

// Sleeps a random time between the two bounds in milliseconds. A maximum of 0 or less turns the
// wait off, whatever the minimum is.
void Pause(int min_ms, int max_ms) {
  if (max_ms <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(RandomInRange(min_ms, max_ms)));
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

QDateTime Now() { return EngineNow(); }
std::string NowDb() { return DateTimeToDbText(Now()); }
std::string NowDisplay() { return DateTimeToDisplayText(Now()); }
// "dd/mm hh.mm": the first five characters of the date and of the time.
std::string ShortStamp() {
  // Index 11 is the first digit of the hour, after ten date characters and one blank, so both
  // pieces depend on this exact layout. A text shorter than 11 characters would make the second
  // substr throw.
  const std::string text = NowDisplay();  // dd/mm/yyyy hh.mm.ss
  return text.substr(0, 5) + " " + text.substr(11, 5);
}

// Percent-encodes a value before it enters a path or a query, so that a slash, blank or ampersand
// in a SKU or id cannot change the address: "A/B 1" becomes "A%2FB%201". Encode the single value,
// not a whole path, or its slashes are encoded too.
std::string PathPart(const std::string& value) { return QUrl::toPercentEncoding(Q(value)).toStdString(); }

// Gives a null pixmap when the main window has set no logo hook. The panels test for that and keep
// their image as it is.
QPixmap EbayLogo() {
  auto& main = MainWindowService();
  return main.PortalLogo ? main.PortalLogo("ebay") : QPixmap();
}

// Runs fn at once on the UI thread and hands it over from a worker. Callers capture locals by
// reference, so this must not return before fn has run; a queued, non-waiting call here would
// leave those references dangling.
void OnUi(const std::function<void()>& fn) {
  if (platform::IsUiThread()) fn();
  else platform::Synchronize(fn);
}

std::string Capped(const std::string& text) { return text.size() > kMaxStoredMessage ? Utf8Left(text, kMaxStoredMessage) : text; }

// An empty argument leaves its label unchanged, so a caller can set one line and keep the others.
void SetPanel(const QPointer<TForm_Status>& panel, const std::string& operation, const std::string& status,
              const std::string& details) {
  // The pointer is tested inside the UI call because the window can be destroyed there while a
  // worker runs. A test made in the worker could be out of date by the time the labels are set.
  OnUi([&] {
    if (panel.isNull()) return;
    if (!operation.empty()) panel->Operazione->setText(Q(operation));
    if (!status.empty()) panel->Status->setText(Q(status));
    if (!details.empty()) panel->StatusEliminazioni->setText(Q(details));
  });
}

void ClosePanel(const QPointer<TForm_Status>& panel) {
  OnUi([&] {
    if (!panel.isNull()) panel->StartClose();
  });
}

// Creates and shows a widget directly, without OnUi, so it must be called on the UI thread. The
// workers receive the finished panel and hold it through a QPointer.
TForm_Status* NewStatusPanel(const std::string& operation, const std::string& status, const std::string& details) {
  auto* panel = new TForm_Status(OperationsBox());
  panel->PortalTag = "ebay";
  panel->Operazione->setText(Q(operation));
  panel->Status->setText(Q(status));
  if (!details.empty()) panel->StatusEliminazioni->setText(Q(details));
  const QPixmap logo = EbayLogo();
  if (!logo.isNull()) panel->ImagePortale->setPixmap(logo);
  panel->show();
  AddStatusForm(panel);
  return panel;
}

// One write of the ad's status row, in one transaction under DatabaseLock.
void UpdateAdRow(const std::string& ad_id, const std::string& assignments, SqlParams params) {
  // The ad id is bound last, to the "?" of the WHERE clause, so params must hold exactly the
  // values of the assignments in their order: "status = ?" comes with one value and runs with two.
  // The assignments become part of the SQL text, so values belong in params. An ad without a row
  // changes nothing and is not reported; Publish uses its own statement because it has to know.
  params.push_back(ad_id);
  RunInTransaction(*Database, [&] {
    Database->Execute("UPDATE table_ebay_annunci SET " + assignments + " WHERE idannuncio = ?", params);
  });
}

}  // namespace

// Hands out the live object, so a caller can change the pauses and the page limit for the
// operations started afterwards.
EbayThreadTiming& EbayTimes() { return thread_timing; }
void ResetEbayTimes() { thread_timing = EbayThreadTiming{}; }

// Returns strong references, so the workers stay alive as long as the caller holds the vector. A
// worker that has finished but still has an owner is left out.
std::vector<std::shared_ptr<platform::WorkerThread>> EbayRunningOperations() {
  std::lock_guard<std::mutex> lock(operations_mutex);
  std::vector<std::shared_ptr<platform::WorkerThread>> out;
  for (const auto& w : operations)
    if (auto t = w.lock(); t && !t->Finished()) out.push_back(t);
  return out;
}

// --- command helpers -----------------------------------------------------------------------

bool EbayCheckCompanyDetails() {
  // These are the six fields named in the message of EbayEnqueueAds, and the location body is
  // built from the same six. A value of blanks counts as missing because it is trimmed first.
  for (SettingKey name : {SettingKey::Dettagli_Azienda, SettingKey::Dettagli_Indirizzo, SettingKey::Dettagli_NumeroCivico,
                          SettingKey::Dettagli_Comune, SettingKey::Dettagli_Provincia, SettingKey::Dettagli_Cap})
    if (SettingTrimmed(name).empty()) return false;
  return true;
}

// Can be called from any thread. A negative row stands for an ad without a line in the list and
// does nothing. The current portal is read inside the UI call, so the test and the write happen
// with no portal change between them.
void EbaySetListStatus(int row, const std::string& ad_id, const std::string& text) {
  if (row < 0) return;
  OnUi([&] {
    // The list shows another portal: its row of the same ad is not eBay's.
    if (CurrentPortal != "ebay") return;
    auto& main = MainWindowService();
    if (main.SetRowText) main.SetRowText(row, ad_id, kListStatusColumn, text);
  });
}

// Takes the newest spare-part row of the ad and maps its code to eBay's condition name: "10" gives
// NEW, "30" gives USED_EXCELLENT, "50" gives FOR_PARTS_OR_NOT_WORKING. A missing row, another code
// or a database error gives USED_GOOD, so a failed look-up does not stop the publication.
std::string EbayConditionOf(const std::string& ad_id) {
  try {
    ResultTable rows =
        Database->Query("SELECT condizioni FROM table_ricambiauto WHERE idannuncio = ? ORDER BY id DESC LIMIT 1", {ad_id});
    if (rows.RowCount() == 0) return "USED_GOOD";
    const std::string code = GetItemCode(rows.Field(0, 0));
    if (code == "10") return "NEW";
    if (code == "20" || code == "30" || code == "40") return "USED_EXCELLENT";
    if (code == "50") return "FOR_PARTS_OR_NOT_WORKING";
  } catch (const std::exception&) {
  }
  return "USED_GOOD";
}

void EbayBuildAdFields(TPubblicaAnnuncioPortale& job) {
  ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {job.AdId});
  // A missing ad leaves the job's title, text and price as they were and raises no error.
  if (ad.RowCount() == 0) return;
  job.Title = ad.Field(0, "titolo");
  job.Body = ad.Field(0, "testo");
  job.Price = ResolvePriceRange(ad.Field(0, "prezzo"));
  job.Reference = ad.Field(0, "rif");
  job.CategoryCode = GetItemCode(ad.Field(0, "type"));
  job.ExtraParams.clear();
  // Only category "5" carries a condition. It travels as a JSON fragment, such as
  // "ricambio_stato":"NEW", and Steps cuts the value out again between the same quotes, so both
  // places must change together.
  if (job.CategoryCode == "5") job.ExtraParams.push_back("\"ricambio_stato\":\"" + EbayConditionOf(job.AdId) + "\",");
}

// Applies the percentage first and then the shipping, so the shipping is not raised. "100,50" with
// 10 percent is 110.55, rounded down to 110, and a shipping price of 7 makes "117". A price that
// is no number passes through as text; no value comes back only when the raised price cannot be
// made a whole price, and the caller then skips the ad.
std::optional<std::string> EbayAdjustPrice(const std::string& price, long long increase_percent, bool add_shipping,
                                           long long shipping_price) {
  std::string result = TrimText(price);
  std::string decimal = result;
  std::replace(decimal.begin(), decimal.end(), ',', '.');
  char* end = nullptr;
  const double value = decimal.empty() ? 0 : std::strtod(decimal.c_str(), &end);
  // strtod stops at the first character it cannot use, so end must have reached the terminator:
  // "100 euro" is not a number here and gets no increase. Infinity and NaN are ruled out too.
  const bool is_number = !decimal.empty() && end != nullptr && *end == '\0' && std::isfinite(value);
  if (increase_percent > 0 && is_number && value > 0) {
    const std::optional<long long> raised =
        WholePrice(value + value * increase_percent / 100.0, PriceRounding::Down);
    if (!raised) return std::nullopt;
    result = std::to_string(*raised);
  }
  // Shipping is added only to a text that ParseInteger accepts. A raised price is whole by then; a
  // price in words stays as written.
  if (add_shipping && shipping_price > 0)
    if (const std::optional<int> whole = ParseInteger(result)) result = std::to_string(*whole + shipping_price);
  return result;
}

// --- enqueue -------------------------------------------------------------------------------

void EbayEnqueueAds(const EnqueueRequest& request) {
  // An explicit mode wins; otherwise IsUpdate chooses between update and publication. The rest of
  // the function and the publish thread branch on this text.
  const std::string mode =
      !request.EbayMode.empty() ? request.EbayMode : (request.IsUpdate ? "AGGIORNAMENTO" : "PUBBLICAZIONE");
  const bool fees = mode == "ONLYFEES";
  const bool update = mode == "AGGIORNAMENTO";
  const bool silent = request.Silent;
  auto& options = OptionsService();

  // The company data and the return policy are checked before the user is asked anything, because
  // the location and the offer are built from them. A silent run ends here without a message or a
  // change of page.
  if (!EbayCheckCompanyDetails()) {
    if (!silent) {
      platform::Message("Attenzione",
                        "Per utilizzare eBay devi prima compilare i dati aziendali.\r\n\r\nCampi obbligatori:\r\n- "
                        "Azienda\r\n- Indirizzo\r\n- Numero civico\r\n- Comune\r\n- CAP\r\n- Provincia",
                        platform::Icon::Warning);
      if (options.ShowPage) options.ShowPage(OptionsPage::CompanyDetails);
    }
    return;
  }
  if (GetItemCode(SettingTrimmed(SettingKey::Ebay_PolicyReturn)).empty()) {
    if (!silent) {
      platform::Message("Attenzione", "Per utilizzare eBay devi prima scegliere la politica dei resi",
                        platform::Icon::Warning);
      if (options.ShowPage) options.ShowPage(OptionsPage::EbayAccount);
    }
    return;
  }
  const long long increase = SettingNumber(SettingKey::Ebay_IncPrice, 0);
  // True for a silent run while the list shows another portal. It holds back the empty-selection
  // message and the final row texts, which would be about rows the user is not looking at.
  const bool quiet_here = silent && CurrentPortal != "ebay";

  if (request.Items.empty()) {
    if (!quiet_here)
      platform::Message("Attenzione",
                        fees     ? "Non hai selezionato nessun annuncio!"
                        : update ? "Non hai selezionato nessun annuncio da aggiornare!"
                                 : "Non hai selezionato nessun annuncio da pubblicare!",
                        platform::Icon::Warning);
    return;
  }
  const int delay = fees ? 0 : request.DelaySeconds;
  const std::string delay_text = delay >= 1 ? " (Ritardo di " + SecondsToDurationText(delay) + ")" : "";
  const size_t count = request.Items.size();
  if (!silent) {
    std::string question;
    if (fees) question = "Verificare le tariffe dell'annuncio selezionato?";
    else if (update)
      question = count == 1 ? "Aggiornare sul Ebay l'annuncio selezionato?"
                            : "Aggiornare sul Ebay i " + std::to_string(count) + " annunci selezionati?";
    else
      question = count == 1 ? "Pubblicare sul Ebay l'annuncio selezionato?"
                            : "Pubblicare sul Ebay i " + std::to_string(count) + " annunci selezionati?";
    // Reset before the question so that an answer left from an earlier one cannot count as a yes.
    // Only 1 goes on.
    Form_Questions.Risposta = 0;
    Form_Questions.CreaQuestion("Conferma", question + delay_text, EbayLogo());
    if (Form_Questions.Risposta != 1) return;
  }

  auto& main = MainWindowService();
  // Collects the ads that really became jobs. Their rows are marked after the try block, so an
  // exception halfway still leaves the jobs already queued with the right text.
  std::vector<TMyItem> queued;
  // The queue page, the notice and the lock while the jobs are made; all back however it ends.
  PreparingJobs preparing(silent);
  try {
    const bool custom_text = SettingChecked(SettingKey::Ebay_DescrizionePersonalizzata);
    const bool add_shipping = SettingChecked(SettingKey::Ebay_AddShippingCost);
    const bool with_reference = SettingChecked(SettingKey::Rif_Annuncio);
    const std::string signature = SettingText(SettingKey::Firma);
    int handled = 0;
    for (const TMyItem& item : request.Items) {
      // A fee check takes the first ad only. The count includes skipped ads, so a locked first ad
      // does not move the check on to the second.
      if (fees && handled > 0) break;
      ++handled;
      // Handles waiting window events on every second ad, so that the window does not freeze
      // during a long selection.
      if (handled % 2 == 0) platform::ProcessMessages();
      const bool active = EbayIsAdActive(item.AdId);
      if (mode == "PUBBLICAZIONE" && active) {
        EbaySetListStatus(item.Row, item.AdId, "Saltato : Annuncio già attivo!");
        continue;
      }
      auto job = std::make_shared<TPubblicaAnnuncioPortale>();
      job->PortalTag = "ebay";
      job->AdId = item.AdId;
      job->ListRow = item.Row;
      job->DelaySeconds = delay;
      job->IsUpdate = update;
      job->WithPhotos = request.WithPhotos;
      job->EbayMode = mode;
      EbayBuildAdFields(*job);
      if (update && !active) {
        if (!silent) EbaySetListStatus(item.Row, item.AdId, AdStatus::NotPublishedCannotUpdate);
        continue;
      }
      // A normal publication of an active ad was already skipped above, so this catches the other
      // modes, such as a fee check of an ad that is online.
      if (!update && active) {
        if (!silent) EbaySetListStatus(item.Row, item.AdId, "Annuncio già presente su Ebay!");
        continue;
      }
      if (IsAdLocked(item.AdId)) {
        if (!silent) EbaySetListStatus(item.Row, item.AdId, "Annuncio escluso dalla pubblicazione.");
        continue;
      }
      // The custom description replaces the ad's text here, before the reference and the signature
      // are appended, so both still follow it.
      if (custom_text) job->Body = ReadCipheredOption(kEbayDescriptionKey);
      const std::optional<std::string> price =
          EbayAdjustPrice(job->Price, increase, add_shipping, GetShippingPrice(item.AdId));
      if (!price) {
        if (!silent) EbaySetListStatus(item.Row, item.AdId, "Saltato : prezzo non valido");
        continue;
      }
      job->Price = *price;
      // A reference that already contains "rif." in any case is appended as it is; another one
      // gets the label, so "A12" becomes "Rif. A12" and "RIF. A12" stays.
      if (with_reference && !job->Reference.empty()) {
        std::string lower = job->Reference;
        // The parameter is an unsigned char because tolower is undefined for the negative values
        // that accented bytes can have as plain char.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        job->Body += lower.find("rif.") != std::string::npos ? "\r\n\r\n" + job->Reference
                                                             : "\r\n\r\nRif. " + job->Reference;
      }
      if (!signature.empty()) job->Body += "\r\n\r\n" + signature;
      AddToPublishQueue(job);
      queued.push_back(item);
      if (handled % 10 == 0 && main.ShowNotice)
        main.ShowNotice("Creazione degli annunci in corso, attendere.... [" + std::to_string(handled) + "]");
    }
  } catch (const std::exception& e) {
    AddLog(std::string("eBay, creazione degli annunci: ") + e.what());
  }
  // Runs after a failure too: the jobs queued before the exception will still be processed, and
  // their rows should say so.
  if (!quiet_here)
    for (const TMyItem& item : queued)
      EbaySetListStatus(item.Row, item.AdId,
                        fees ? "Controllo tariffe..." : update ? AdStatus::Updating : AdStatus::Publishing);
}

// --- start routine -------------------------------------------------------------------------

void EbayStartPublishJob(PublishJob job) {
  try {
    // Taken off the queue first, so a start that fails below is logged and not tried again from
    // the queue.
    RemoveFromPublishQueue(job.get());
    auto thread = std::make_shared<TPubblicaAnnuncioEbay>();
    const bool fees = job->EbayMode == "ONLYFEES";
    if (!fees) thread->PortalTag = "ebay";  // a fee check makes no listing: it is not marked under way
    thread->IsUpdate = job->IsUpdate;
    thread->ListRow = job->ListRow;
    thread->AdId = job->AdId;
    thread->Title = job->Title;
    thread->Body = job->Body;
    thread->Price = job->Price;
    thread->Mode = job->EbayMode.empty() ? "PUBBLICAZIONE" : job->EbayMode;
    // The settings are copied into the thread here, before it starts, so a change in the options
    // during the upload does not mix old and new values in one listing. The order is that of the
    // EbayLocation fields: company, street, number, town, province, post code.
    thread->Company = {SettingTrimmed(SettingKey::Dettagli_Azienda),  SettingTrimmed(SettingKey::Dettagli_Indirizzo),
                       SettingTrimmed(SettingKey::Dettagli_NumeroCivico), SettingTrimmed(SettingKey::Dettagli_Comune),
                       SettingTrimmed(SettingKey::Dettagli_Provincia), SettingTrimmed(SettingKey::Dettagli_Cap)};
    // The policy readers fill their lists with entries of the form id, " - ", name; only the id
    // part goes to eBay.
    thread->PaymentPolicyId = GetItemCode(SettingTrimmed(SettingKey::Ebay_policyPayment));
    thread->ReturnPolicyId = GetItemCode(SettingTrimmed(SettingKey::Ebay_PolicyReturn));
    // A fee check gets a SKU of its own, for ad 77 something like "QZ-FEE-4821-77" instead of
    // "QZ-77". FeeCheck deletes its item afterwards, so with the ad's real SKU it would remove the
    // real item.
    thread->Sku = fees ? std::string(kEbayFeeSkuPrefix) + std::to_string(RandomInRange(0, 999999)) + "-" + job->AdId
                       : std::string(kEbaySkuPrefix) + job->AdId;
    thread->ExtraLines = job->ExtraParams;
    thread->VaryPhotos = SettingChecked(SettingKey::Ebay_CryptaLogo);
    // The ids stay empty for a fee check. Steps then creates a temporary offer; with the stored id
    // it would update the real offer instead.
    if (!fees) {
      thread->OfferId = EbayGetOfferId(job->AdId);
      thread->ListingId = EbayGetListingId(job->AdId);
    }
    auto* panel = new TForm_Upload(UploadBox());
    panel->Annuncio->setText(Q("Annuncio eBay : " + job->Title));
    panel->SetStatus("Status : In coda.");
    panel->Avanzamento->setValue(0);
    panel->setWindowTitle(Q("Pubblicazione annuncio eBay : " + job->Title));
    panel->ListRow = job->ListRow;
    panel->AdId = job->AdId;
    panel->PortalTag = "ebay";
    panel->IsUpdate = job->IsUpdate;
    panel->WithPhotos = job->WithPhotos;
    const QPixmap logo = EbayLogo();
    if (!logo.isNull()) panel->ImagePortale->setPixmap(logo);
    panel->show();
    panel->MuoviFormAtTop();
    // The panel and its flags are attached and the thread is registered before Start, because the
    // thread reports to the panel from its first steps.
    thread->Panel = panel;
    thread->PanelFlags = panel->Flags;
    AddRunningPublisher(thread);
    thread->Start();
  } catch (const std::exception& e) {
    AddLog(std::string("eBay, avvio pubblicazione: ") + e.what());
  }
}

// Asks eBay whether an interrupted publication did produce a listing, and brings the ad's row in
// line with the answer. Adopted means a listing exists and is stored, NotListed that eBay answered
// and there is none, Unknown that nothing could be learnt.
InterruptedListing EbayAdoptInterruptedListing(const std::string& ad_id) {
  const EbayToken got = EbayObtainToken();
  if (got.Token.empty()) return InterruptedListing::Unknown;
  EbaySession ebay(got.Token);
  const std::string sku = std::string(kEbaySkuPrefix) + ad_id;
  const EbayAnswer answer =
      ebay.Get(std::string(kEbayOfferPath) + "?sku=" + PathPart(sku) + "&marketplace_id=" + kEbayMarketplace);
  const EbaySkuOffers offers = EbayReadSkuOffers(answer, sku);
  // An unreadable answer must not pass for "no listing": taken as NotListed it could lead to a
  // second listing of the same ad. The row is left untouched.
  if (!offers.Readable) {
    AddLog("eBay, annuncio " + ad_id + " : offerte dello SKU non lette. HTTP " + std::to_string(answer.Status) +
           " " + Capped(answer.Body));
    return InterruptedListing::Unknown;
  }
  // A listing id proves that the publication went through, so the row gets the active status and
  // both ids, as Publish would have stored them.
  if (!offers.ListingId.empty()) {
    UpdateAdRow(ad_id,
                "status = ?, marketplace_id = ?, listing_id = ?, sku = ?, offer_id = ?, "
                "data_ultimo_update = ?, errore_codice = '', errore_messaggio = ''",
                {AdStatus::ActivePrefix + NowDisplay(), kEbayMarketplace, offers.ListingId, sku, offers.OfferId,
                 NowDb()});
    return InterruptedListing::Adopted;
  }
  // An offer without a listing is kept with its id. The next publication then updates this offer
  // and publishes it, instead of asking eBay to create a second one for the same SKU.
  if (!offers.OfferId.empty())
    UpdateAdRow(ad_id,
                "status = ?, marketplace_id = ?, sku = ?, offer_id = ?, data_ultimo_update = ?, errore_codice = '', "
                "errore_messaggio = ''",
                {AdStatus::EbayOfferCreated, kEbayMarketplace, sku, offers.OfferId, NowDb()});
  return InterruptedListing::NotListed;
}

// --- publish thread ------------------------------------------------------------------------

void TPubblicaAnnuncioEbay::Show(const std::string& text, int progress) {
  if (Cancelled()) return;  // the panel keeps "Annullato."
  // The text and progress are kept in members because the UI call captures only this and reads
  // them there.
  StatusText = text;
  Progress = progress;
  platform::Synchronize([this] {
    if (Panel.isNull()) return;
    Panel->SetStatus(StatusText);
    Panel->Avanzamento->setValue(Progress);
  });
}

// Returns false so that a step can report and stop in one statement. The text goes through
// LastAnswer, which ErrorReport shows, logs and stores.
bool TPubblicaAnnuncioEbay::Fail(const std::string& text) {
  LastAnswer = text;
  ErrorReport();
  return false;
}

// Reports the failure held in LastAnswer to the panel, the list, the log and the ad's row.
// OfferGone must be set before the call, since it decides whether the stored ids are dropped. A
// fee check gets no retry button and writes nothing to the table.
void TPubblicaAnnuncioEbay::ErrorReport() {
  const bool fees = Mode == "ONLYFEES";
  platform::Synchronize([this, fees] {
    if (Panel.isNull()) return;
    Panel->SetStatus(LastAnswer, true);
    Panel->BtChiudi->setEnabled(true);
    Panel->BtChiudi->show();
    if (!fees) {
      Panel->RiprovaBt->setEnabled(true);
      Panel->RiprovaBt->show();
    }
    Panel->MuoviFormAtBottom();
  });
  EbaySetListStatus(ListRow, AdId, "Errore pubblicazione eBay");
  AddLog("eBay, annuncio " + AdId + " : " + Capped(LastAnswer));
  if (fees) return;  // a fee check leaves no trace in the table
  try {
    // eBay no longer knows the offer: the ids go, so that the next publish makes it again.
    if (OfferGone)
      UpdateAdRow(AdId, "status = ?, offer_id = '', listing_id = '', errore_messaggio = ?, data_ultimo_update = ?",
                  {AdStatus::EbayPublishFailed, Capped(LastAnswer), NowDb()});
    // An ad online stays online: a failed update keeps its published state and ids.
    else if (EbayIsAdActive(AdId))
      UpdateAdRow(AdId, "errore_messaggio = ?, data_ultimo_update = ?", {Capped(LastAnswer), NowDb()});
    else
      UpdateAdRow(AdId, "status = ?, errore_messaggio = ?, data_ultimo_update = ?",
                  {AdStatus::EbayPublishFailed, Capped(LastAnswer), NowDb()});
  } catch (const std::exception& e) {
    AddLog(std::string("eBay, stato dell'annuncio non salvato: ") + e.what());
  }
}

// eBay holds the listing but its id could not be stored: no success, no Riprova (a second
// listing), and the row says it may be online.
void TPubblicaAnnuncioEbay::FailListingNotStored(const std::string& why) {
  // Nothing is written to the table here, unlike in ErrorReport, and ListingStored is not called,
  // so the under-way mark set in Publish remains.
  LastAnswer = ListingNotStoredPanelText("eBay", ListingId, why);
  AddLog("eBay, annuncio " + AdId + " : " + LastAnswer);
  platform::Synchronize([this] {
    if (Panel.isNull()) return;
    Panel->SetStatus(LastAnswer, true);
    Panel->BtChiudi->setEnabled(true);
    Panel->BtChiudi->show();
    Panel->RiprovaBt->setEnabled(false);
    Panel->RiprovaBt->hide();
    Panel->MuoviFormAtBottom();
  });
  EbaySetListStatus(ListRow, AdId, kListingNotStoredRowText);
}

// Ends the panel after a success: cancelling no longer makes sense, so its button is disabled
// before the closing countdown starts.
void TPubblicaAnnuncioEbay::Done(const std::string& row_text) {
  platform::Synchronize([this] {
    if (Panel.isNull()) return;
    Panel->BtAnnulla->setEnabled(false);
    Panel->BtChiudi->setEnabled(true);
    Panel->BtChiudi->show();
    Panel->StartCloseCountdown();
  });
  EbaySetListStatus(ListRow, AdId, row_text);
}

void TPubblicaAnnuncioEbay::Run() {
  if (!Begin()) return;
  const bool fees = Mode == "ONLYFEES";
  CaricaImmaginiBase64SuStringList(*Database, AdId, "", Photos, false, false, fees ? 1 : 24, 0, VaryPhotos, "", 0, 0,
                                   0, QColor(), QColor(), QColor(), 0, "", false, false, 0, false, "", false, 0);
  // The photos are already loaded when the token is asked for, so the token's lifetime is not
  // spent on preparing them.
  const EbayToken got = EbayObtainToken();
  AccessToken = got.Token;
  if (AccessToken.empty()) {
    // The problem text is empty for a refused token, and that is the case where the user has to
    // log in, so the login text takes its place.
    const std::string problem = EbayTokenProblemText(got.State);
    Fail(problem.empty() ? kEbayNoTokenText : problem);
  } else {
    EbaySession ebay(AccessToken);
    Steps(ebay);
  }
}

void TPubblicaAnnuncioEbay::Crashed(const std::string& what) {
  // Once the publish call may have reached eBay, an exception cannot go through ErrorReport,
  // because its retry button could create a second listing.
  if (ListingMayBeOnline()) return FailListingNotStored(what);
  // An answer already recorded says more about the failure than the exception text, so it is kept.
  if (LastAnswer.empty()) LastAnswer = what;
  ErrorReport();
}

// Makes sure that eBay has the location the offer refers to. The stored key is used, or
// kEbayProgramName when none is stored. Only eBay's own 404 leads to a creation; any other unclear
// answer stops the job, so a network fault does not create a location.
bool TPubblicaAnnuncioEbay::EnsureLocation(EbaySession& ebay) {
  const std::string stored = ReadCipheredOption(kEbayMerchantLocationKey);
  LocationKey = stored.empty() ? kEbayProgramName : stored;
  const std::string path = kEbayLocationPath + PathPart(LocationKey);
  EbayAnswer answer = ebay.Get(path);
  if (EbayLocationMissing(answer)) {
    Show("Status : Creazione LocationKey...", 32);
    answer = ebay.PostJson(path, EbayLocationBody(Company));
    if (!EbayWriteConfirmed(answer))
      return Fail("Errore creazione indirizzo eBay. HTTP " + std::to_string(answer.Status) + "\r\n" + answer.Body);
  } else if (!EbayLocationFound(answer)) {
    return Fail("Errore lettura indirizzo eBay. HTTP " + std::to_string(answer.Status) + "\r\n" + answer.Body);
  }
  // Written only after eBay has confirmed the location, and only when it differs, so a failed
  // creation leaves the option unchanged.
  if (stored != LocationKey) WriteCipheredOption(kEbayMerchantLocationKey, LocationKey);
  return true;
}

namespace {

std::string PolicyFailure(const std::string& what, const EbayAnswer& answer) {
  return what + "\r\nHTTP: " + std::to_string(answer.Status) + "\r\n\r\n" + answer.Body;
}

}  // namespace

// The program's policy of a kind: its stored id, the one of that name on the account, or a new
// one. Only a list eBay answered decides that the account has none.
bool TPubblicaAnnuncioEbay::EnsurePolicy(EbaySession& ebay, const PolicyKind& kind, std::string& id) {
  // id is both input and result. An id already known is taken without asking eBay, so the list is
  // read only until the id has been stored once.
  if (!id.empty()) return true;
  const EbayAnswer answer = ebay.Get(std::string(kind.Path) + "?marketplace_id=" + kEbayMarketplace);
  const EbayPolicyList list = EbayReadPolicyList(answer, kind.ListKey, kind.IdKey);
  if (!list.Readable) return Fail(PolicyFailure(kind.ReadError, answer));
  for (const auto& [policy_id, name] : list.Policies)
    if (name == kEbayProgramName) {
      // The first policy with the program's name wins, so further ones of the same name do not
      // matter.
      id = policy_id;
      break;
    }
  if (id.empty()) {
    const EbayAnswer created = ebay.PostJson(kind.Path, kind.Body());
    if (!EbayWriteConfirmed(created)) return Fail(PolicyFailure(kind.CreateError, created));
    id = EbayAnswerText(created.Body, kind.IdKey);
    if (id.empty()) return Fail(std::string(kind.MissingId) + created.Body);
  }
  // Stored for later runs, both for a policy found in the list and for one just created. Without
  // it each publication would read the list again.
  WriteCipheredOption(kind.OptionKey, id);
  return true;
}

bool TPubblicaAnnuncioEbay::EnsurePolicies(EbaySession& ebay) {
  // The values are matched by position: path, list key, id key, option key, body builder, then the
  // texts for a failed read, a failed creation and a missing id. Most are plain strings, so two
  // swapped ones would still compile.
  static const PolicyKind fulfillment{kEbayFulfillmentPolicyPath,
                                      "fulfillmentPolicies",
                                      "fulfillmentPolicyId",
                                      kEbayFulfillmentPolicyKey,
                                      EbayFulfillmentPolicyBody,
                                      "Errore durante la lettura delle policy di spedizione eBay.",
                                      "Errore durante la creazione della policy ",
                                      "Policy creata, ma fulfillmentPolicyId non trovato nella risposta.\r\n\r\n"};
  static const PolicyKind payment{kEbayPaymentPolicyPath,
                                  "paymentPolicies",
                                  "paymentPolicyId",
                                  kEbayPaymentPolicyKey,
                                  EbayPaymentPolicyBody,
                                  "Errore durante la lettura delle policy di pagamento eBay.",
                                  "Errore durante la creazione della policy payment ",
                                  "Policy creata, ma PolicyPaymentKey non trovato nella risposta.\r\n\r\n"};
  // The shipping policy comes from the stored options alone, while the payment policy first takes
  // the id chosen in the settings, which was copied when the job started.
  FulfillmentPolicyId = ReadCipheredOption(kEbayFulfillmentPolicyKey);
  if (!EnsurePolicy(ebay, fulfillment, FulfillmentPolicyId)) return false;
  // A policy created earlier is used again (the options may not show it yet).
  if (PaymentPolicyId.empty()) PaymentPolicyId = ReadCipheredOption(kEbayPaymentPolicyKey);
  return EnsurePolicy(ebay, payment, PaymentPolicyId);
}

// Uploads the photos one by one and returns their addresses in photo order. A photo that fails is
// skipped, so the result may be shorter than Photos or empty; Steps refuses only the empty case.
// The loop ends early when the session is lost, since further calls would not be sent.
std::vector<std::string> TPubblicaAnnuncioEbay::UploadPhotos(EbaySession& ebay) {
  std::vector<std::string> urls;
  const size_t total = Photos.size();
  for (size_t n = 1; n <= total && !ebay.Lost() && !Cancelled(); ++n) {
    Show("Status : Caricamento foto in corso... " + std::to_string(n) + "/" + std::to_string(total), 34);
    EbayAnswer answer = ebay.UploadImage(Base64DecodeString(Photos[n - 1]), "image" + std::to_string(n) + ".jpg");
    if (!answer.Ok()) continue;
    // The address of the largest version is preferred and the plain one is the fallback. If
    // neither is in the answer the photo counts as not uploaded.
    std::string url = EbayAnswerText(answer.Body, "maxDimensionImageUrl");
    if (url.empty()) url = EbayAnswerText(answer.Body, "imageUrl");
    url = TrimText(url);
    if (!url.empty()) urls.push_back(url);
  }
  return urls;
}

// Runs the job in the order eBay's data needs: location and policies, photos, item, offer,
// publication. Later steps use the keys, ids and addresses found by earlier ones. False means that
// the job stopped; the failure was already reported by the step, or the job was cancelled.
bool TPubblicaAnnuncioEbay::Steps(EbaySession& ebay) {
  const bool fees = Mode == "ONLYFEES";
  // A cancelled job stops between its steps; nothing of it is in the status table yet.
  if (Cancelled()) return false;
  Show("Status : Accesso ebay riuscito, acquisizione LocationKey...", 30);
  if (!EnsureLocation(ebay) || Cancelled()) return false;
  Show("Status : Acquisizione regole di spedizione...", 31);
  if (!EnsurePolicies(ebay) || Cancelled()) return false;

  Show("Status : Caricamento foto in corso...", 34);
  const std::vector<std::string> urls = UploadPhotos(ebay);
  if (Cancelled()) return false;
  // No address can have two causes: the session was lost during the upload, which needs a login,
  // or no photo was accepted.
  if (urls.empty()) return Fail(ebay.Lost() ? kEbayNoTokenText : "E' necessario caricare almeno una foto per ebay!");

  Show("Status : Creazione oggetto in corso...", 35);
  std::string extra;
  for (const std::string& line : ExtraLines) extra += line;
  // The condition is sent only while the ad has no offer yet. With an existing offer it is "", and
  // the item body then leaves the key out.
  const std::string condition = OfferId.empty() ? ExtractBetween(extra, "\"ricambio_stato\":\"", "\"") : "";
  // The item is written before the offer because the offer refers to it by SKU. The PUT goes to
  // the SKU's own address, so a repeated run replaces the item instead of adding another.
  EbayAnswer item = ebay.Put(std::string(kEbayInventoryItemPath) + "/" + PathPart(Sku),
                             EbayInventoryItemBody(Title, Body, condition, urls));
  if (!EbayWriteConfirmed(item))
    return Fail("Errore durante la verifica dello SKU eBay.\r\nHTTP: " + std::to_string(item.Status) + "\r\n\r\n" +
                item.Body);

  Show("Status : Creazione offerta...", 60);
  // Filled by position in the field order of EbayOfferValues. Six neighbours are also strings, so
  // a changed order there would compile and send wrong values.
  const EbayOfferValues offer{Sku, LocationKey, FulfillmentPolicyId, PaymentPolicyId, ReturnPolicyId, Body, Price};
  const std::string creation_error = "Errore durante la creazione dell'offerta eBay.\r\nSKU: " + Sku + "\r\nHTTP: ";
  // A stored offer id does not mean that the ad is online: an earlier run may have created the
  // offer and failed to publish it. The offer is updated in both cases; an update ends there, a
  // publication goes on to Publish.
  if (!OfferId.empty()) {
    Show("Status : Aggiornamento annuncio...", 80);
    EbayAnswer updated = ebay.Put(std::string(kEbayOfferPath) + "/" + PathPart(OfferId), EbayOfferUpdateBody(offer));
    if (!EbayWriteConfirmed(updated)) {
      // Must be set before Fail, because ErrorReport reads it to clear the ids. The next
      // publication then creates a new offer.
      OfferGone = EbayOfferGone(updated);
      return Fail(creation_error + std::to_string(updated.Status) + "\r\n\r\n" + updated.Body);
    }
    EbayAnswer bulk = ebay.PostJson(kEbayBulkPricePath, EbayBulkPriceBody(Sku, OfferId, Price));
    if (!EbayBulkUpdateConfirmed(bulk))
      return Fail("Errore durante la modifica dell'offerta eBay.\r\nSKU: " + Sku + "\r\nHTTP: " +
                  std::to_string(bulk.Status) + "\r\n\r\n" + bulk.Body);
    if (Mode == "AGGIORNAMENTO") {
      Show("Status : operazione completata!", 100);
      Done(AdStatus::ActivePrefix + NowDisplay());
      return true;
    }
  } else {
    EbayAnswer created = ebay.PostJson(kEbayOfferPath, EbayOfferBody(offer));
    if (!EbayWriteConfirmed(created))
      return Fail(creation_error + std::to_string(created.Status) + "\r\n\r\n" + created.Body);
    OfferId = EbayAnswerText(created.Body, "offerId");
    if (OfferId.empty()) return Fail("Offerta eBay creata ma offerId non trovato nella risposta.\r\n\r\n" + created.Body);
    // Leaves before the row is written, so the temporary offer id never gets into the table, where
    // a later publication would try to use it.
    if (fees) {
      FeeCheck(ebay);
      return true;
    }
    // The offer id is stored before the publish call. If that call fails, the next run finds the
    // offer and updates it instead of creating it again.
    UpdateAdRow(AdId,
                "status = ?, marketplace_id = ?, sku = ?, offer_id = ?, price = ?, "
                "data_ultimo_update = ?, errore_codice = '', errore_messaggio = ''",
                {AdStatus::EbayOfferCreated, kEbayMarketplace, Sku, OfferId, Price, NowDb()});
  }
  return Publish(ebay);
}

// Publishes the offer and stores the listing id. Three marks follow the state: requested before
// the call, not made when eBay answers with its own error list, stored after the row is written.
// Between the first and the last a crash is treated as a listing that may be online.
bool TPubblicaAnnuncioEbay::Publish(EbaySession& ebay) {
  Show("Status : Creazione annuncio...", 80);
  // From here eBay may hold the listing: the under-way mark stays until its id is stored.
  ListingRequested();
  EbayAnswer answer = ebay.PostJson(std::string(kEbayOfferPath) + "/" + PathPart(OfferId) + "/publish", "{}");
  // eBay's own error list: no listing was made.
  if (!answer.Ok() && EbayAnswerHasErrors(answer.Body) && nlohmann::json::parse(answer.Body, nullptr, false).is_object())
    ListingNotMade();
  if (answer.Body.find("SELLING_PRIVILEGE_REQUIRED") != std::string::npos) {
    // The failure is reported before the message box opens, so the panel and the row are already
    // up to date while the user reads it.
    LastAnswer = answer.Body;
    ErrorReport();
    SetupAddress = EbaySetupAddress(answer.Body);
    platform::Synchronize([this] {
      platform::Message("Configurazione eBay",
                        "Il tuo account eBay non è ancora abilitato alla vendita tramite API.\r\rSi aprirà la procedura "
                        "guidata di configurazione venditore.",
                        platform::Icon::Information);
      const QUrl url(Q(SetupAddress));
      // Only eBay's own pages are opened from an answer.
      if (url.scheme() == "https" && (url.host().endsWith(".ebay.it") || url.host().endsWith(".ebay.com")))
        platform::OpenWithDesktop(SetupAddress);
    });
    return false;
  }
  const std::string failure = "Errore durante la pubblicazione ebay.\r\nSKU: " + Sku + "\r\nOfferId: " + OfferId +
                              "\r\nHTTP: " + std::to_string(answer.Status) + "\r\n\r\n" + answer.Body;
  if (!EbayWriteConfirmed(answer)) return Fail(failure);
  ListingId = EbayAnswerText(answer.Body, "listingId");
  if (ListingId.empty())
    return Fail("Offerta eBay creata ma non ricevo conferma del ListingId nella risposta.\r\n\r\n" + answer.Body);
  const std::string active = AdStatus::ActivePrefix + NowDisplay();
  try {
    // Written directly instead of through UpdateAdRow, because an update that meets no row has to
    // count as a failure here. The throw leaves the transaction and ends in FailListingNotStored,
    // so a listing without a stored id is not shown as a success.
    RunInTransaction(*Database, [&] {
      Database->Execute(
          "UPDATE table_ebay_annunci SET status = ?, marketplace_id = ?, listing_id = ?, sku = ?, offer_id = ?, "
          "price = ?, data_ultimo_update = ?, errore_codice = '', errore_messaggio = '' WHERE idannuncio = ?",
          {active, kEbayMarketplace, ListingId, Sku, OfferId, Price, NowDb(), AdId});
      if (Database->RowsChanged() == 0) throw std::runtime_error("riga dello stato dell'annuncio mancante");
    });
  } catch (const std::exception& e) {
    FailListingNotStored(e.what());
    return false;
  }
  // Only after the transaction has gone through. Called earlier, a failed write would leave no
  // sign that eBay may hold a listing.
  ListingStored();
  Show("Status : operazione completata!", 100);
  Done(active);
  return true;
}

// Asks for the fee of the temporary offer and then removes offer and item again. The fee is taken
// from the answer first, but a missing one is reported only after both deletes, so a failed check
// cleans up as well.
void TPubblicaAnnuncioEbay::FeeCheck(EbaySession& ebay) {
  Show("Status : Richiesta costi di pubblicazione...", 45);
  EbayAnswer answer = ebay.PostJson(kEbayListingFeesPath, EbayFeeBody(OfferId));
  const std::string fee = answer.Ok() ? EbayListingFee(answer.Body) : std::string();
  // Nothing of the check stays on eBay.
  ebay.Delete(std::string(kEbayOfferPath) + "/" + PathPart(OfferId));
  // The results of the two deletes are not looked at. An item left behind is recognised by its
  // "QZ-FEE" SKU and deleted by the next successful verification.
  ebay.Delete(std::string(kEbayInventoryItemPath) + "/" + PathPart(Sku));
  if (fee.empty()) {
    Fail("Errore durante la richiesta delle tariffe eBay.\r\nHTTP: " + std::to_string(answer.Status) + "\r\n\r\n" +
         answer.Body);
    return;
  }
  FeeText = "Tariffa : " + fee + " €";
  Show("Status : Tariffe ricevute.", 100);
  Done(FeeText);
}

// --- delete --------------------------------------------------------------------------------

void EbayDeleteSelected(bool silent, const std::vector<TMyItem>& checked, QTreeWidget* lista) {
  // Collects the checked ads that have a row with a SKU, marks them as being deleted and starts
  // the worker. It uses widgets directly, so it belongs on the UI thread. The queue is a shared
  // variable: it is emptied before filling and after the worker has its own copy.
  if (!silent) {
    const size_t count = lista != nullptr ? static_cast<size_t>(CountCheckedItems(lista)) : checked.size();
    Form_Questions.Risposta = 0;
    Form_Questions.CreaQuestion("Conferma",
                                count == 1 ? "Eliminare da eBay l'annuncio selezionato?"
                                           : "Eliminare da eBay i " + std::to_string(count) + " annunci selezionati?",
                                EbayLogo());
    if (Form_Questions.Risposta != 1) return;
  }
  DeleteQueue.clear();
  // The exclusion of locked ads applies to the main list only; a call from another list, or
  // without one, deletes locked ads too.
  const bool main_list = lista != nullptr && lista->objectName() == "Lista";
  for (const TMyItem& checked_item : checked) {
    if (main_list && IsAdLocked(checked_item.AdId)) {
      EbaySetListStatus(checked_item.Row, checked_item.AdId, "Annuncio escluso dall'eliminazione.");
      continue;
    }
    try {
      ResultTable row = Database->Query(
          "SELECT id, sku, idannuncio, listing_id, offer_id FROM table_ebay_annunci WHERE idannuncio = ? LIMIT 1",
          {checked_item.AdId});
      // Without a SKU there is nothing to address on eBay, so such an ad is passed over. If all
      // are, the user is told below.
      if (row.RowCount() == 0 || row.Field(0, "id").empty() || row.Field(0, "sku").empty()) continue;
      TMyItem item;
      item.Row = checked_item.Row;
      item.LocalId = row.Field(0, "id");
      item.AdId = checked_item.AdId;
      item.Sku = row.Field(0, "sku");
      item.ListingId = row.Field(0, "listing_id");
      item.OfferId = row.Field(0, "offer_id");
      DeleteQueue.push_back(item);
    } catch (const std::exception& e) {
      AddLog(std::string("eBay, eliminazione: ") + e.what());
    }
  }
  if (DeleteQueue.empty()) {
    if (!silent) platform::Message("Attenzione", "Nessuno degli annunci selezionati risulta pubblicato su eBay.",
                                   platform::Icon::Warning);
    return;
  }
  RunRows marked("table_ebay_annunci", {}, AdStatus::EbayDeleting);
  try {
    RunInTransaction(*Database, [&marked] {
      for (const TMyItem& item : DeleteQueue) {
        // The rows are recorded before the update changes their status; afterwards this condition
        // would match none of them. COALESCE is needed because a NULL status compared with <>
        // gives NULL, and the row would be missed.
        marked.KeepWhere(" WHERE id = ? AND COALESCE(status, '') <> ?", {item.LocalId, AdStatus::EbayDeleting});
        Database->Execute("UPDATE table_ebay_annunci SET status = ? WHERE id = ?",
                          {AdStatus::EbayDeleting, item.LocalId});
      }
    });
  } catch (const std::exception& e) {
    platform::Message("Attenzione", std::string("Impossibile preparare l'eliminazione: ") + e.what(),
                      platform::Icon::Warning);
    DeleteQueue.clear();
    return;
  }
  TForm_Status* panel =
      NewStatusPanel("Operazione : Eliminazione annunci eBay selezionati", "Status : Inizializzazione.", "");
  try {
    auto thread = std::make_shared<TEliminaAnnunciEbay>(DeleteQueue, panel);
    thread->Marked = marked;
    StartOperation(thread);
  } catch (const std::exception& e) {
    AddLog(std::string("eBay, avvio eliminazione: ") + e.what());
    // The rows were marked before the start, so a worker that cannot run must give them back, or
    // they would stay marked as being deleted.
    marked.Restore("eBay, eliminazione");
  }
  DeleteQueue.clear();
}

bool StartTEliminaAnnunciEbay(const std::vector<TMyItem>& items, TForm_Status* status_panel) {
  // True says that the worker was started, not that anything was deleted; the outcome shows in the
  // rows and on the panel. No rows are marked in advance on this route.
  try {
    StartOperation(std::make_shared<TEliminaAnnunciEbay>(items, status_panel));
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("eBay, avvio eliminazione: ") + e.what());
    return false;
  }
}

TEliminaAnnunciEbay::TEliminaAnnunciEbay(std::vector<TMyItem> items, TForm_Status* panel)
    : StatusPanel(panel), Items(std::move(items)) {}

// Changes the list only. The table is written separately, by MarkFailed or after the last
// confirmed step.
void TEliminaAnnunciEbay::Mark(const std::string& text) {
  ItemStatus = text;
  EbaySetListStatus(ListRow, AdId, ItemStatus);
}

// Counts the failure and records it. The list shows up to 500 characters of the answer beside the
// status, while the table keeps a short status and the longer text in errore_messaggio. A failed
// write is logged and does not stop the run.
void TEliminaAnnunciEbay::MarkFailed(const std::string& answer) {
  ++Failures;
  const std::string stamp = ShortStamp();
  Mark(AdStatus::CannotDelete + (" " + stamp) + "(E:" + Utf8Left(answer, 500) + ")");
  // The ids stay: the ad is still on eBay.
  try {
    UpdateAdRow(AdId, "status = ?, errore_messaggio = ?, data_ultimo_update = ?",
                {AdStatus::CannotDelete + (" " + stamp), Capped(answer), NowDb()});
  } catch (const std::exception& e) {
    AddLog(std::string("eBay, eliminazione: ") + e.what());
  }
}

// Judges one call and records its failure, so the caller only has to move on to the next ad. A
// withdraw accepts more answers than a delete, since a listing that has already ended is fine
// there. An empty body is reported by its status, for example "HTTP 0" when no answer came.
bool TEliminaAnnunciEbay::StepDone(const EbayAnswer& answer, bool withdraw) {
  if (withdraw ? EbayWithdrawDone(answer) : EbayDeleteConfirmed(answer)) return true;
  MarkFailed(answer.Body.empty() ? "HTTP " + std::to_string(answer.Status) : answer.Body);
  return false;
}

void TEliminaAnnunciEbay::Execute() {
  const EbayThreadTiming timing = EbayTimes();
  Pause(timing.DeleteStartMinMs, timing.DeleteStartMaxMs);
  // Created with the first ad and shared by the rest, so the token is probed once and not for each
  // ad.
  std::unique_ptr<EbaySession> ebay;
  const std::string total = std::to_string(Items.size());
  for (size_t i = 0; i < Items.size(); ++i) {
    try {
      Position = static_cast<int>(i) + 1;
      const TMyItem& item = Items[i];
      ListingId = item.ListingId;
      OfferId = item.OfferId;
      Sku = item.Sku;
      AdId = item.AdId;
      ListRow = item.Row;
      SetPanel(StatusPanel, "Operazione : Eliminazione annunci eBay",
               "Status : Eliminazione annuncio " + std::to_string(Position) + "/" + total,
               "Dettagli : Listing ID " + ListingId);
      if (!ebay || ebay->Lost()) {
        // The default state is Refused with no token. The first ad asks for a token; a session
        // lost later does not, because its own renewal has already failed, so it falls through to
        // the login message.
        EbayToken got;
        if (!ebay) got = EbayObtainToken();
        AccessToken = got.Token;
        if (AccessToken.empty()) {
          const std::string problem = EbayTokenProblemText(got.State);
          OnUi([problem] {
            platform::Message("Attenzione",
                              !problem.empty() ? problem
                                               : "Prima di eliminare su eBay devi effettuare la verifica/autorizzazione "
                                                 "eBay.\r\n\r\nApri la funzione \"Verifica annunci eBay\" e completa il "
                                                 "login.",
                              platform::Icon::Warning);
          });
          if (got.State == EbayTokenState::Unreachable)
            SetPanel(StatusPanel, "Operazione : Eliminazione annunci eBay", "Status : Errore",
                     "Dettagli : Connessione a eBay non riuscita");
          else
            SetPanel(StatusPanel, "Operazione : Necessaria autenticazione ebay", "Status : Inattivo",
                     "Dettagli : Necessaria autenticazione ebay");
          // Nothing was deleted: no row keeps its "in corso" text.
          for (size_t j = i; j < Items.size(); ++j) {
            // Covers the current ad and those after it. The ads before it keep the result they
            // already have.
            AdId = Items[j].AdId;
            ListRow = Items[j].Row;
            MarkFailed(problem.empty() ? kEbayNoTokenText : problem);
          }
          Marked.Restore("eBay, eliminazione");
          ClosePanel(StatusPanel);
          return;
        }
        ebay = std::make_unique<EbaySession>(AccessToken);
      }
      Mark(AdStatus::Deleting);
      const std::string offer_path = std::string(kEbayOfferPath) + "/" + PathPart(OfferId);
      // A listing that already ended answers the withdraw with 25002: it goes on to the offer
      // and the item, whose deletes must be confirmed before the ids are dropped.
      if (!ListingId.empty() && !OfferId.empty() &&
          !StepDone(ebay->PostJsonRead(offer_path + "/withdraw", EbayWithdrawBody()), true))
        continue;
      // Offer before item, and the first failure ends the work on this ad with its ids still
      // stored. A later run repeats the steps; those already done answer 404, which counts as
      // confirmed.
      if (!OfferId.empty() && !StepDone(ebay->Delete(offer_path), false)) continue;
      if (!Sku.empty() && !StepDone(ebay->Delete(std::string(kEbayInventoryItemPath) + "/" + PathPart(Sku)), false))
        continue;
      const std::string deleted = AdStatus::DeletedPrefix + ShortStamp();
      // The ids are cleared only after the needed calls were confirmed. From then on a publication
      // finds no offer id and creates a new offer.
      UpdateAdRow(AdId,
                  "status = ?, sku = '', offer_id = '', listing_id = '', pagina = '0', visite = '', "
                  "errore_codice = '', errore_messaggio = '', data_ultimo_update = ?",
                  {deleted, NowDb()});
      Mark(deleted);
      Pause(timing.DeleteGapMinMs, timing.DeleteGapMaxMs);
    } catch (const std::exception& e) {
      // An exception costs this ad only: it is counted as failed and the loop goes on with the
      // next one.
      MarkFailed(e.what());
    }
  }
  Marked.Restore("eBay, eliminazione");
  // A run with an ad eBay did not confirm deleted is not reported as done.
  if (Failures > 0)
    SetPanel(StatusPanel, "Operazione : Errore nell'eliminazione degli annunci eBay",
             "Status : Errore. Questa finestra si chiuderà tra 3 secondi.", "Dettagli : Errore");
  else
    SetPanel(StatusPanel, "Operazione : Eliminazione annunci eBay completata",
             "Status : Completata. Questa finestra si chiuderà tra 3 secondi.", "Dettagli : Completato");
  ClosePanel(StatusPanel);
}

// --- verify --------------------------------------------------------------------------------

void EbayVerifyAll(bool silent) {
  // The question and the marks in the list are for a run started by the user. A silent run goes
  // straight to the panel and the worker.
  if (!silent && platform::Message("Conferma", "Verificare tutti gli annunci pubblicati su eBay?",
                                   platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  TForm_Status* panel =
      NewStatusPanel("Operazione : Verifica tutti gli annunci eBay", "Status : Inizializzazione...", "Dettagli : Inattivo");
  auto& main = MainWindowService();
  if (!silent && main.Lista && main.SetRowText) {
    if (QTreeWidget* lista = main.Lista()) {
      // Repainting is off while the rows are rewritten, so a long list is drawn once and not for
      // each row. It has to be switched on again afterwards.
      lista->setUpdatesEnabled(false);
      for (int row = 0; row < lista->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = lista->topLevelItem(row);
        if (item->text(kListStatusColumn) == AdStatus::Ready) continue;
        main.SetRowText(row, item->text(kListAdIdColumn).toStdString(), kListStatusColumn, "Verifica eBay in corso...");
      }
      lista->setUpdatesEnabled(true);
    }
  }
  StartOperation(std::make_shared<TVerificaAnnunciEbay>(panel));
}

TVerificaAnnunciEbay::TVerificaAnnunciEbay(TForm_Status* panel) : StatusPanel(panel) {}

void TVerificaAnnunciEbay::PanelText(const std::string& operation, const std::string& status,
                                     const std::string& details) {
  SetPanel(StatusPanel, operation, status, details);
}

// The common ending of a verification, whether it succeeded or not: the list is reloaded, then the
// panel gets its last texts and closes. Reloading also replaces the provisional text that
// EbayVerifyAll put in the rows.
void TVerificaAnnunciEbay::End(const std::string& operation, const std::string& status, const std::string& details) {
  OnUi([this] {
    auto& main = MainWindowService();
    // The main list goes back to its first page.
    if (main.SetListaPage) main.SetListaPage(1);
    // Reloads only while the list still shows the panel's portal, so a user who has changed portal
    // meanwhile keeps the current view.
    if (!StatusPanel.isNull() && StatusPanel->PortalTag == CurrentPortal && main.ReloadList) main.ReloadList();
  });
  PanelText(operation, status, details);
  ClosePanel(StatusPanel);
}

void TVerificaAnnunciEbay::Execute() {
  const EbayThreadTiming timing = EbayTimes();
  // The shared flag is copied on the UI thread and outlives the panel, so the worker can test it
  // even after the window is gone. It stays null when the panel was closed before the start.
  std::shared_ptr<std::atomic<bool>> stop;
  OnUi([&] {
    if (!StatusPanel.isNull()) stop = StatusPanel->Stop;
  });
  try {
    const EbayToken got = EbayObtainToken();
    AccessToken = got.Token;
    if (AccessToken.empty() && got.State != EbayTokenState::Refused) {
      // No answer, or no application: a login would not help.
      const std::string problem = EbayTokenProblemText(got.State);
      OnUi([problem] { platform::Message("Attenzione", problem, platform::Icon::Warning); });
      End("Operazione : Verifica tutti gli annunci eBay", "Status : " + problem, "Dettagli : Errore");
      return;
    }
    if (AccessToken.empty()) {
      PanelText("Operazione : Autorizzazione eBay", "Status : Accedi a eBay e concedi l'autorizzazione nel browser.",
                "Dettagli : Necessaria autenticazione ebay");
      if (!EbayConsentLogin(BrowserWindow, ConsentAddress, CurrentAddress, stop)) {
        End("Operazione : Verifica tutti gli annunci eBay", "Status : Autorizzazione eBay non riuscita.",
            "Dettagli : Necessaria autenticazione ebay");
        return;
      }
      // The login reports only success or failure here; the token itself is read back from the
      // stored options.
      AccessToken = ReadCipheredOption(kEbayAccessTokenKey);
    }
    EbaySession ebay(AccessToken);
    Pause(timing.VerifyPauseMinMs, timing.VerifyPauseMaxMs);
    PanelText("Operazione : Verifica eBay in corso...", "Status : Lettura annunci online", "Dettagli : Lettura annunci eBay");

    std::vector<std::string> online, leftovers;
    bool readable = true;
    std::string failure;
    // The offset grows by the page size in the query, so the pages start at 0, 200, 400. Change
    // both numbers together, or items are skipped or read twice. MaxInventoryPages bounds the loop
    // even if the answers keep announcing a next page.
    for (int offset = 0, pages = 0; pages < timing.MaxInventoryPages; offset += 200, ++pages) {
      if (stop && *stop) {
        readable = false;
        failure = "interrotta";
        break;
      }
      EbayAnswer answer = ebay.Get(std::string(kEbayInventoryItemPath) + "?marketplace_id=" + kEbayMarketplace +
                                   "&limit=200&offset=" + std::to_string(offset));
      // For example, an empty page at offset 200 with a total of 350 fails the check, while an
      // empty page at offset 0 with a total of 0 is an empty inventory and passes.
      EbayInventoryPage page = EbayReadInventoryPage(answer.Body);
      // A page that lists nothing while the total says more items follow means pages are missing.
      if (!answer.Ok() || !page.Readable || (page.Skus.empty() && offset < page.Total)) {
        readable = false;
        LastAnswer = answer.Body;
        failure = "HTTP " + std::to_string(answer.Status);
        break;
      }
      for (std::string& sku : page.Skus) {
        Sku = sku;
        // These are items left by fee checks. They belong to no published ad, so they are neither
        // counted nor matched with the table, only deleted at the end.
        if (sku.find("QZ-FEE") != std::string::npos) {
          leftovers.push_back(std::move(sku));
        } else {
          online.push_back(std::move(sku));
          ++Count;
        }
      }
      if (!page.HasNext || page.Skus.empty()) break;
    }
    if (!readable) {
      // Nothing is marked from a list that could not be read.
      AddLog("eBay, verifica non riuscita (" + failure + "): " + Utf8Left(LastAnswer, 500));
      End("Operazione : Verifica tutti gli annunci eBay",
          "Status : Impossibile leggere gli annunci da eBay, nessuno stato è stato cambiato.", "Dettagli : " + failure);
      return;
    }
    const std::string active = AdStatus::ActivePrefix + NowDisplay();
    const std::string now = NowDb();
    // Three passes in one transaction: rows that are not ready ones get the verifying status,
    // those whose SKU is online become active, and whatever still has the verifying status becomes
    // inactive. With SKUs A and B in the table and only A online, A ends active and B inactive.
    // The order matters, and the transaction keeps the provisional status from remaining after a
    // failure.
    RunInTransaction(*Database, [&] {
      Database->Execute(
          "UPDATE table_ebay_annunci SET pagina = '0', status = ? WHERE status NOT LIKE ?",
          {AdStatus::Verifying, AdStatus::LikeAnywhere(AdStatus::Ready)});
      // The SKU alone is not enough: an item can exist on eBay while its offer was never
      // published. Without a stored listing id the row stays in the provisional status and ends as
      // inactive.
      for (const std::string& sku : online)
        Database->Execute(
            "UPDATE table_ebay_annunci SET pagina = '1', visite = '-', status = ?, data_ultimo_update = ?, "
            "errore_codice = '', errore_messaggio = '' WHERE sku = ? AND listing_id <> ''",
            {active, now, sku});
      Database->Execute(
          "UPDATE table_ebay_annunci SET status = ? WHERE status = ?",
          {AdStatus::InReviewOrInactive, AdStatus::Verifying});
    });
    // Done after the table is settled, so a slow or failed delete cannot affect the statuses. The
    // results are not looked at; an item that remains turns up again in the next verification.
    for (const std::string& sku : leftovers) ebay.Delete(std::string(kEbayInventoryItemPath) + "/" + PathPart(sku));
    End("Operazione : Verifica tutti gli annunci eBay (" + std::to_string(Count) + ")",
        "Status : Completata. Questa finestra si chiuderà tra 3 secondi.", "Dettagli : Completato");
  } catch (const std::exception& e) {
    AddLog(std::string("eBay, verifica: ") + e.what());
    End("Operazione : Verifica tutti gli annunci eBay", std::string("Status : Errore durante la verifica: ") + e.what(),
        "Dettagli : Errore");
  }
}

// --- policy readers and location reset -----------------------------------------------------

TGetPolicyEbay::TGetPolicyEbay(Kind kind, QComboBox* combo, QPushButton* button)
    : Combo(combo), Button(button), kind_(kind) {}

// Reads the payment or return policies into the combo box. Entries are added to those already
// there. The widgets are held through pointers tested on the UI thread, because the options window
// can close while the call is running.
void TGetPolicyEbay::Execute() {
  const bool payment = kind_ == Kind::Payment;
  try {
    const EbayToken got = EbayObtainToken();
    AccessToken = got.Token;
    if (AccessToken.empty()) {
      std::string text = EbayTokenProblemText(got.State);
      if (text.empty())
        text = std::string("Prima di ricevere le policy di ") + (payment ? "pagamento" : "reso") +
               " devi effettuare la verifica/autorizzazione eBay.\r\n\r\nApri la funzione \"Verifica annunci eBay\" e "
               "completa il login.";
      OnUi([&] { platform::Message("Attenzione", text, platform::Icon::Warning); });
    } else {
      EbaySession ebay(AccessToken);
      const char* id_key = payment ? "paymentPolicyId" : "returnPolicyId";
      EbayAnswer answer = ebay.Get(std::string(payment ? kEbayPaymentPolicyPath : kEbayReturnPolicyPath) +
                                   "?marketplace_id=" + kEbayMarketplace);
      LastAnswer = answer.Body;
      // A 404 is let through as well; without policies in its body it adds no entry.
      if (answer.Ok() || answer.NotFound()) {
        for (const auto& [id, name] : EbayReadPolicies(answer.Body, id_key)) {
          PolicyId = id;
          PolicyName = name;
          OnUi([this] {
            if (!Combo.isNull()) Combo->addItem(Q(PolicyId + " - " + PolicyName));
          });
        }
      }
    }
  } catch (const std::exception& e) {
    AddLog(std::string("eBay, lettura policy: ") + e.what());
  }
  // Outside the try block, so the button is enabled again after a missing token, a failed call or
  // an exception too. The list opens by itself only if it is still visible.
  OnUi([this] {
    if (!Button.isNull()) Button->setEnabled(true);
    if (!Combo.isNull() && Combo->isVisible()) Combo->showPopup();
  });
}

void StartTGetPolicyPaymentEbay(QComboBox* list, QPushButton* button) {
  StartOperation(std::make_shared<TGetPolicyEbay>(TGetPolicyEbay::Kind::Payment, list, button));
}

void StartTGetPolicyReturnEbay(QComboBox* list, QPushButton* button) {
  StartOperation(std::make_shared<TGetPolicyEbay>(TGetPolicyEbay::Kind::Return, list, button));
}

void TResetLocationEbay::Execute() {
  // Kept apart from the problem text because a refused token has no such text; without this flag
  // the final step would report success for it.
  bool no_token = false;
  std::string problem;
  try {
    const EbayToken got = EbayObtainToken();
    AccessToken = got.Token;
    if (AccessToken.empty()) {
      no_token = true;
      problem = EbayTokenProblemText(got.State);
    } else {
      EbaySession ebay(AccessToken);
      EbayAnswer answer = ebay.Delete(std::string(kEbayLocationPath) + kEbayProgramName);
      // A 404 means that the location is already gone, which is what the reset wants. Emptying the
      // stored key makes the next publication start from kEbayProgramName and create the location
      // with the current company data.
      if (!answer.Ok() && !answer.NotFound()) LastAnswer = "ERRORE";
      else WriteCipheredOption(kEbayMerchantLocationKey, "");
    }
  } catch (const std::exception& e) {
    AddLog(std::string("eBay, reset indirizzo: ") + e.what());
    LastAnswer = "ERRORE";
  }
  // The cases are tested from the most specific cause downwards: a problem with its own text, a
  // missing login, a failed delete, success. The button is enabled first, so it is usable again
  // whatever message follows.
  OnUi([this, no_token, problem] {
    auto& options = OptionsService();
    if (options.EnableEbayAddressReset) options.EnableEbayAddressReset(true);
    if (!problem.empty())
      platform::Message("Attenzione", problem, platform::Icon::Warning);
    else if (no_token)
      platform::Message("Attenzione",
                        "Prima di ricevere le policy di pagamento devi effettuare la verifica/autorizzazione "
                        "eBay.\r\n\r\nApri la funzione \"Verifica annunci eBay\" e completa il login.",
                        platform::Icon::Warning);
    else if (LastAnswer == "ERRORE")
      platform::Message("Attenzione", "Non sono riuscito ad eliminare l'indirizzo, Potrebbe essere stato già rimosso.",
                        platform::Icon::Warning);
    else
      platform::Message("Conferma", "Operazione completata con successo!", platform::Icon::Information);
  });
}

void StartTResetLocationEbay(TForm_Opzioni*) { StartOperation(std::make_shared<TResetLocationEbay>()); }
