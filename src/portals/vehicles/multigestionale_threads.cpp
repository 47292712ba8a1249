/*
 * Publishes, verifies, deletes and republishes vehicle ads on the multigestionale portal and keeps
 * the local tables and list rows in step with it. The free functions check the settings, ask the
 * user and prepare a worker; the workers do the HTTP work through MgmSession and reach the widgets
 * through platform::Synchronize. A publication goes from a queued job to a running thread, which
 * uploads the photos, posts the form and stores the id the portal returns. A verification reads
 * the whole listing before it changes a row, and a republication is a delete run that queues the
 * ads it removed. The runs share the stored session cookies and
 * table_multigestionalemotori_annunci, where adid holds an ad's remote ids.
 */
#include "portals/vehicles/multigestionale_threads.h"

#include <QCoreApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTime>
#include <QTreeWidget>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "core/ad_helpers.h"
#include "core/database.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "platform/app_paths.h"
#include "platform/crash_report.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/vehicles/multigestionale_codes.h"
#include "portals/vehicles/multigestionale_protocol.h"
#include "publishing/account_check.h"
#include "core/ad_status.h"
#include "publishing/browser_windows.h"
#include "publishing/connector_commands.h"
#include "publishing/cookie_jar.h"
#include "publishing/engine_timing.h"
#include "publishing/form_questions.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/overlay_windows.h"
#include "publishing/services.h"
#include "publishing/upload_photos.h"
#include "publishing/listing_cache.h"

// Optional source of the Subito listing text. When it is set, the verify run polls it instead of
// waiting on SubitoListingCache, and an empty result means "not ready yet, ask again".
std::function<std::string()> MgmSubitoListingReader;
// Delete runs under way, guarded by WorkerLock. A run is added before it starts and takes itself
// out as the last step of its Execute.
std::vector<std::shared_ptr<TEliminaAnnunciomultigestionalemotori>> MgmRunningDeleteRuns;

namespace {

// Pages read of one category and bytes of the whole listing; past them the category counts as
// not read whole.
constexpr int kMaxListingPages = 5000;
// 200u << 20 is 209,715,200 bytes, that is 200 MiB. A listing of exactly that size still passes,
// since over_cap tests with <=.
constexpr size_t kMaxListingBytes = 200u << 20;
// Longest address answer kept for the search of an ad in the Subito listing.
constexpr size_t kMaxAddressAnswerBytes = 4096;

// Gives a null pixmap when the main window has set no PortalLogo hook, so the panels and questions
// then simply show no logo.
QPixmap PortalPicture() {
  if (MainWindowService().PortalLogo) return MainWindowService().PortalLogo(kMgmPortalTag);
  return {};
}

std::string NowText() { return DateTimeToDisplayText(EngineNow()); }

// "dd/mm hh.nn" of now.
std::string ShortNow() {
  // One reading of the clock serves both halves, so the date and the time cannot fall on two sides
  // of midnight. In Qt formats "MM" is the month and "mm" the minutes: 5 March at 14:07 gives
  // "05/03 14.07".
  const QDateTime now = EngineNow();
  return now.toString("dd/MM").toStdString() + " " + now.toString("hh.mm").toStdString();
}

std::string ConnectionFailedText() { return "Impossibile connettersi a " + MultigestionaleMotoriSiteName(); }

std::string LoginNeededText() {
  return "LOGIN NECESSARIO, clicca su \"Verifica tutti gli annunci\" per effettuare il primo accesso al portale.";
}

std::string BadAccessText() {
  return "Sembra che i dati di accesso a " + MultigestionaleMotoriSiteName() +
         " non siano corretti, prova ad inserirli nuovamente.";
}

// Opens widgets, so the workers call it only inside platform::Synchronize.
void ShowAccountPage() {
  if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::SubitoAccount);
}

// Rows of the main list, on the user-interface thread.
QTreeWidget* MainList() { return MainWindowService().Lista ? MainWindowService().Lista() : nullptr; }

// Does nothing while the list shows another portal, whose rows must not be replaced. The group
// filter is kept only when with_filters is set; otherwise the group is empty.
void ReloadMainList(const std::string& group, bool with_filters) {
  if (CurrentPortal != kMgmPortalTag) return;
  ListReload reload;
  reload.Group = with_filters ? group : "";
  if (MainWindowService().CaricaLista) MainWindowService().CaricaLista(reload);
}

// Best effort: the error_code overload does not throw when a file is locked or already gone. The
// list may name one file several times, because a repeated photo upload adds it again, and the
// later removals then find nothing.
void RemoveFiles(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
}

// A reply of 10,000 bytes or more is left out altogether, not cut, so that whole HTML pages do not
// fill the log.
void LogReply(const std::string& text) {
  if (text.size() < 10000) AddLog(text);
}

void SetLabel(QLabel* label, const std::string& text) {
  if (label != nullptr) label->setText(QString::fromStdString(text));
}

// table_annunci's ad row marked sold (archive mode and ads never online), in the caller's
// transaction.
void MarkSoldInTransaction(const std::string& ad_id, const std::string& today) {
  // Needs a transaction opened by the caller, as RunInTransaction does, so that the two statements
  // hold together. A filled datavendita is what marks an ad as sold: the scheduled republication
  // picks only ads where it is empty, and the verification updates table_annunci only for those.
  Database->Execute("DELETE FROM table_bordo WHERE idannuncio = ?", {ad_id});
  Database->Execute(
      "UPDATE table_annunci SET datavendita = ?, autoup = '0', preferito = '0', locked = '0', webid = '', "
      "datawebid = '', idsubito = '' WHERE id = ?",
      {today, ad_id});
}

}  // namespace

// =============================================================================================
// Publishing
// =============================================================================================

void MultigestionaleMotoriEnqueueAds(const std::vector<TMyItem>& input, int delay_seconds, bool silent,
                                     bool is_update, bool with_photos, bool count_in_monthly_total) {
  // Works in two passes. The first builds and queues a job for each item that can be sent, and
  // writes the reason into the row of an item it refuses. The second gives the under-way status to
  // the items that got a job. With silent set, only the confirmation question is left out; the
  // checks stay the same.
  if (!CheckDatiSubito()) return;
  // This warning appears in silent mode too, so a silent caller must test its list first, as the
  // delete run does before it republishes.
  if (input.empty()) {
    platform::Message("Attenzione",
                      is_update ? "Non hai selezionato nessun annuncio da aggiornare!"
                                : "Non hai selezionato nessun annuncio da pubblicare!",
                      platform::Icon::Warning);
    return;
  }
  // The delay is mentioned only from one second up; with zero the question ends without the
  // bracket.
  const std::string delay =
      delay_seconds >= 1 ? " (Ritardo di " + SecondsToDurationText(delay_seconds) + ")" : std::string();
  const size_t n = input.size();
  std::string question =
      n == 1 ? std::string(is_update ? "Aggiornare" : "Pubblicare") + " su multigestionale motori l'annuncio selezionato?"
             : std::string(is_update ? "Aggiornare" : "Pubblicare") + " su multigestionale motori i " +
                   std::to_string(n) + " annunci selezionati?";
  // Form_Questions is shared by other questions. Without the reset, a 1 left from an earlier
  // answer could pass for a yes to this one.
  Form_Questions.Risposta = 0;
  if (!silent) {
    Form_Questions.CreaQuestion("Conferma", question + delay, PortalPicture());
    if (Form_Questions.Risposta != 1) return;
  }

  std::vector<TMyItem> items = input;
  // Runs parallel to items by index: skipped[k] belongs to items[k], so neither vector may be
  // reordered or shortened between the two passes.
  std::vector<bool> skipped(items.size(), false);
  auto& main = MainWindowService();
  const bool dealer_mode = SettingChecked(SettingKey::Subito_UsaMultigestionaleMotori);
  const std::string signature = SettingText(SettingKey::Firma);
  {
    // The queue page, the notice and the lock while the jobs are made; the list page after.
    PreparingJobs preparing(silent);
    for (size_t k = 0; k < items.size(); ++k) {
      TMyItem& item = items[k];
      // Besides showing the reason, it flags the item, so that the second pass does not write the
      // under-way status over that reason.
      auto refuse = [&](const std::string& text) {
        MgmShowInRow(item.Row, item.AdId, kMgmStatusColumn, text);
        skipped[k] = true;
      };
      // The try covers one item at a time, so an ad that throws is logged and flagged while the
      // rest are still queued.
      try {
        // The two modes need opposite states. An update needs an ad that is active on the portal,
        // and a new publication needs one that is not, because posting an active ad again would
        // put a second copy online.
        const bool active = MultigestionaleMotoriIsAdActive(item.AdId);
        if (is_update && !active) {
          refuse(AdStatus::NotPublishedCannotUpdate);
          continue;
        }
        if (!is_update && active) {
          refuse("Saltato : Annuncio già attivo!");
          continue;
        }
        auto job = std::make_shared<TPubblicaAnnuncioPortale>();
        job->PortalTag = kMgmPortalTag;
        job->ListRow = item.Row;
        job->AdId = item.AdId;
        job->DelaySeconds = delay_seconds;
        job->Phone = SettingText(SettingKey::Subito_Cellulare);
        job->CountInMonthlyTotal = count_in_monthly_total;
        job->IsUpdate = is_update;
        job->WithPhotos = with_photos;
        MgmAdFields fields = MultigestionaleMotoriBuildAdFields(item.AdId);
        // Both signs of a failed read are tested, an ad not found and a read error, since a job
        // built from half-read fields would publish wrong data.
        if (!fields.Found || !fields.ReadError.empty()) {
          refuse("Errore: impossibile leggere i dati dell'annuncio!");
          continue;
        }
        job->Title = fields.Title;
        job->Body = fields.Body;
        job->Price = fields.Price;
        job->CategoryCode = fields.CategoryCode;
        job->Reference = fields.Reference;
        job->RemoteId = fields.RemoteId;
        job->VatDeductible = fields.VatDeductible == "1";
        job->ExtraParams = fields.Lines;
        const std::string& code = job->CategoryCode;
        // In dealer mode only the codes 2, 3, 4, 5, 34 and 36 pass, and any other is refused with
        // the advice to use "Subito". With the option off, no code is refused here.
        if (code != "2" && code != "34" && dealer_mode && code != "5" && code != "36" && code != "3" && code != "4") {
          refuse("Errore: Seleziona \"Subito\" per pubblicare questa categoria!");
          continue;
        }
        // The update opens the portal's edit page, whose address contains the remote id, so
        // without one there is nothing to update.
        if (is_update && job->RemoteId.empty()) {
          refuse(AdStatus::InactiveOrUnverified);
          continue;
        }
        // Runs before the reference and the signature are added below, so those two reach the
        // portal as the user wrote them.
        if (SettingChecked(SettingKey::ScrambleBox))
          ScrambleAd(job->Title, static_cast<int>(SettingNumber(SettingKey::Scramble_parole, 10)), job->Body,
                     SettingChecked(SettingKey::Scramble_Riga), SettingText(SettingKey::Scramble_Separatore),
                     static_cast<int>(SettingNumber(SettingKey::Scramble_righefinali, 0)),
                     static_cast<int>(SettingNumber(SettingKey::Scramble_righe, 300)));
        // A phone number set on the ad itself takes the place of the account's number stored in
        // the job above.
        if (!fields.AdPhone.empty()) job->Phone = fields.AdPhone;
        // The lock can still be tested this late because nothing has left this function yet: the
        // job is dropped unqueued.
        if (IsAdLocked(item.AdId)) {
          refuse("Annuncio escluso dalla pubblicazione.");
          continue;
        }
        // The search for "rif." ignores case, so the label is not doubled. A reference "RIF. 12"
        // is appended as it is, while "12" becomes "Rif. 12". Only the body changes;
        // job->Reference keeps its value.
        if (SettingChecked(SettingKey::Rif_Annuncio) && !job->Reference.empty()) {
          std::string lower = job->Reference;
          std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
          job->Body += "\r\n\r\n" + (lower.find("rif.") != std::string::npos ? job->Reference : "Rif. " + job->Reference);
        }
        if (!signature.empty()) job->Body += "\r\n\r\n" + signature;
        AddToPublishQueue(job);
        // Refreshes the notice at positions 10, 20, 30 and so on. Refused items leave the loop
        // earlier, so if the tenth one is refused the notice next changes at the twentieth.
        if ((k + 1) % 10 == 0 && main.ShowNotice)
          main.ShowNotice("Creazione degli annunci in corso, attendere.... [" + std::to_string(k + 1) + "]");
      } catch (const std::exception& e) {
        AddLog("MultigestionaleMotori, annuncio " + item.AdId + " : " + e.what());
        skipped[k] = true;
      }
    }
    // Waits until all the jobs exist, and passes over the flagged items, whose rows keep the
    // reason of the refusal.
    for (size_t k = 0; k < items.size(); ++k)
      if (!skipped[k])
        MultigestionaleMotoriSetRemoteId(items[k].Row, items[k].AdId,
                                         is_update ? AdStatus::Updating : AdStatus::Publishing, false,
                                         "");
  }
}

// Turns a queued job into a running thread with its progress panel. The job's values and most
// settings are copied into the thread here, so a later change of those settings does not touch the
// run; a few photo options are still read by Run itself. Must run on the user-interface thread,
// since it creates a widget.
void MultigestionaleMotoriStartPublishJob(PublishJob job) {
  // Taking the job off the queue does not end its life: the by-value parameter holds it until this
  // function returns.
  RemoveFromPublishQueue(job.get());
  auto thread = std::make_shared<TPubblicaAnnunciomultigestionalemotori>();
  thread->PortalTag = kMgmPortalTag;
  thread->AdId = job->AdId;
  thread->ListRow = job->ListRow;
  thread->Title = job->Title;
  thread->Body = job->Body;
  thread->Price = job->Price;
  thread->Phone = job->Phone;
  // The job carries this as a bool, while the portal form is built from text, so it goes back to
  // "1" or "0" here.
  thread->VatDeductible = job->VatDeductible ? "1" : "0";
  thread->CategoryCode = job->CategoryCode;
  thread->RemoteId = job->RemoteId;
  thread->IsUpdate = job->IsUpdate;
  thread->WithPhotos = job->WithPhotos;
  thread->CountInMonthlyTotal = job->CountInMonthlyTotal;
  thread->FieldLines = job->ExtraParams;
  thread->SellerName = GetSellerName(SettingText(SettingKey::NomePersonalizzato), SettingText(SettingKey::Subito_Nome));
  thread->RetryEnabled = SettingChecked(SettingKey::ReTry);
  thread->NewPortalLayout = SettingChecked(SettingKey::Multigestionale_newportal);
  thread->Scramble = SettingChecked(SettingKey::ScrambleBox);
  // With the scramble option on, the limit comes from its own setting, with 30 as the default.
  // Otherwise a company account may send 30 photos and any other account 6.
  thread->MaxPhotos = thread->Scramble ? static_cast<int>(SettingNumber(SettingKey::Scramble_FotoRandom, 30))
                                       : (SettingChecked(SettingKey::SubitoAzienda) ? 30 : 6);
  ReadOverlayWindows(thread->Overlay);

  auto* panel = new TForm_Upload();
  panel->hide();
  SetLabel(panel->Annuncio, "Annuncio : " + job->Title);
  panel->SetStatus("Status : In coda...");
  panel->Avanzamento->setValue(0);
  panel->setWindowTitle(QString::fromStdString("Pubblicazione annuncio : " + job->Title));
  panel->ListRow = job->ListRow;
  panel->AdId = job->AdId;
  panel->IsUpdate = job->IsUpdate;
  panel->WithPhotos = job->WithPhotos;
  panel->PortalTag = kMgmPortalTag;
  panel->ImagePortale->setPixmap(PortalPicture());
  panel->show();
  panel->MuoviFormAtTop();
  // The panel can be closed while the thread is still working, which is why the code that touches
  // it from the run first tests Panel.isNull().
  thread->Panel = panel;
  thread->PanelFlags = panel->Flags;

  PortalWaitSetting wait;
  wait.fixed = SettingChecked(SettingKey::Subito_Attesa_fissa);
  wait.fixed_seconds = static_cast<int>(SettingNumber(SettingKey::Subito_Attesa, 10));
  wait.random = SettingChecked(SettingKey::Subito_Attesa_random);
  wait.range_index = SettingIndex(SettingKey::Subito_Attesa_variabile);
  // An update waits 5 s instead.
  thread->WaitSeconds = job->IsUpdate ? 5 : GetSubitoWaitSeconds(wait);

  // Registered before it starts, so the thread is in the list of running publishers from its first
  // step.
  AddRunningPublisher(thread);
  thread->Start();
}

void TPubblicaAnnunciomultigestionalemotori::CancelledStep() {
  MgmShowInRow(ListRow, AdId, kMgmStatusColumn, AdStatus::Cancelled);
}

void TPubblicaAnnunciomultigestionalemotori::CountdownPause() { MgmSleep(1000); }

// Common end of a failed run. The row text is written first, so the failure stays visible even if
// the panel was closed. retry_buttons decides whether the user may try again by hand, and retry
// whether the panel restarts the publication on its own. Failures where a second try cannot help,
// or could put a second listing online, pass false for both.
void TPubblicaAnnunciomultigestionalemotori::ShowFailure(const std::string& row_text, const std::string& status,
                                                       bool retry_buttons, bool retry) {
  MgmShowInRow(ListRow, AdId, kMgmStatusColumn, row_text);
  platform::Synchronize([&] {
    if (Panel.isNull()) return;
    Panel->SetStatus(status, true);
    Panel->BtChiudi->setEnabled(true);
    Panel->BtChiudi->show();
    if (retry_buttons) {
      Panel->RiprovaBt->setEnabled(true);
      Panel->RiprovaBt->show();
    } else {
      Panel->RiprovaBt->hide();
    }
    // A cancelled run is not restarted by itself even with automatic retry on; its panel moves to
    // the bottom like that of any finished run.
    if (retry && !Cancelled())
      Panel->RiavviaPubblicazione();
    else
      Panel->MuoviFormAtBottom();
  });
}

// The dividing point is the call of ListingRequested in Run. An exception before it is an ordinary
// failure and may be retried; after it, the row says that the listing could not be stored.
void TPubblicaAnnunciomultigestionalemotori::Crashed(const std::string& what) {
  Reply = "ERRORE : " + what;
  LogReply(Reply);
  // Past the post the listing may be online: no retry, which would make a second one.
  if (ListingMayBeOnline())
    ShowFailure(kListingNotStoredRowText, ListingNotStoredPanelText(MultigestionaleMotoriSiteName(), "", what), false,
                false);
  else
    ShowFailure(AdStatus::PublishFailed, "Status : Errore di Pubblicazione. " + what, true, RetryEnabled);
}

void TPubblicaAnnunciomultigestionalemotori::BeforeFinish() {
  // A run cancelled after its countdown leaves no "in corso" text in the row either.
  if (Cancelled()) CancelledEnd();
}

// The order is: load the photos, check the session, fetch the form token, upload the photos, post
// the form, store the new id. Up to ListingRequested nothing can be online, so a return or a retry
// does no harm. From there on, a repeat could create a second listing, so later failures offer no
// retry.
void TPubblicaAnnunciomultigestionalemotori::Run() {
  if (Terminated()) return;
  // When Begin returns false the run ends here, before a photo is read or a request is sent.
  if (!Begin()) return;

  const PhotoOverlaySettings& o = Overlay;
  // Fills Photos with Base64 texts, limited by MaxPhotos and already carrying the overlay; the
  // upload loop decodes them one by one. std::max turns an index of -1, a box with nothing
  // selected, into position 0.
  CaricaImmaginiBase64SuStringList(
      *Database, AdId, SellerName, Photos, Scramble, SettingChecked(SettingKey::Fotoname), MaxPhotos,
      std::max(0, SettingIndex(SettingKey::NamePosition)), false, o.LogoFile, o.Opacity, o.SizeLevel, o.Alignment,
      o.BackgroundColour, o.BorderColour, o.TextColour, o.Percentage, o.FontName, SettingChecked(SettingKey::LogoOnlyMain),
      Scramble && SettingChecked(SettingKey::Scramble_pixel), 0, SettingChecked(SettingKey::FotoDimensioniMinime), "",
      SettingChecked(SettingKey::PosizioneTesto_Random), static_cast<int>(SettingNumber(SettingKey::PosizioneTesto_Random_Number, 2)));

  MgmSession session;
  switch (MultigestionaleMotoriCheckSession(session)) {
    // The one session failure that may pass by itself, so the user's automatic retry setting is
    // respected.
    case MgmSessionOutcome::NoConnection:
      ShowFailure(ConnectionFailedText(), "Status : " + ConnectionFailedText() + ", verifica la connessione.", true,
                  RetryEnabled);
      return;
    case MgmSessionOutcome::LoginRequired:
      // Without a login a new attempt would end in the same place, so automatic retry is switched
      // off and neither retry nor cancel is offered.
      RetryEnabled = false;
      ShowFailure(AdStatus::PublishFailed, "Status : " + LoginNeededText(), false, false);
      platform::Synchronize([&] {
        if (!Panel.isNull()) Panel->BtAnnulla->hide();
      });
      return;
    // The portal refused the stored session. It is dropped, so that the next run does not present
    // it again, and the user is taken to the account page.
    case MgmSessionOutcome::Rejected:
      RetryEnabled = false;
      MgmRejectStoredSession();
      ShowFailure(AdStatus::PublishFailed, "Status : Dati di accesso Multigestionale errati! (#1)", true, false);
      platform::Synchronize([] {
        platform::Message("Attenzione", BadAccessText(), platform::Icon::Warning);
        ShowAccountPage();
      });
      return;
    case MgmSessionOutcome::LoggedIn:
      break;
  }

  Step(50, IsUpdate ? "Aggiornamento annuncio..." : "Inserimento annuncio...");
  MgmSleep(150);
  platform::HttpClient& client = session.Client();
  client.SetHeader("Accept", "application/json, text/javascript, */*; q=0.01");
  client.SetHeader("Accept-Language", "it-IT,it;q=0.9");
  client.SetHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
  const std::string slug = MgmSlugForCategoryCode(CategoryCode);

  std::string token, images;
  // Both branches fetch a page to obtain its form token, which the photo uploads and the final
  // form send back. A new ad opens the empty form of its category; an update opens the edit page
  // of the existing listing.
  if (!IsUpdate) {
    const std::string page = session.Get("/app/annunci/nuovo/" + slug + "/");
    MgmSleep(2000);
    token = MgmFormToken(page);
  } else {
    const std::string page = session.Get("/app/annunci/" + slug + "/" + RemoteId + "/");
    token = MgmFormToken(page);
    MgmSleep(1000);
    // An update without photos sends back the names of the images already on the listing, so that
    // they are not lost when the form is saved. With photos, the names are collected after the
    // uploads instead.
    if (!WithPhotos) images = MgmExistingImages(page, NewPortalLayout);
  }
  if (Cancelled()) return;

  std::vector<std::string> uploaded;
  std::vector<std::filesystem::path> temp_files;
  const std::filesystem::path temp_folder = platform::DataFolder() / "TempImg";
  if (WithPhotos) {
    int progress = 58;
    Step(progress, "Controllo immagini annuncio");
    MgmSleep(MgmRandom(200, 500));
    std::error_code ec;
    // A failure here is not tested: it shows when the first photo cannot be written, which counts
    // as a failed attempt.
    std::filesystem::create_directories(temp_folder, ec);
    const std::string code = MgmCustomerCode();
    for (size_t i = 0; i < Photos.size(); ++i) {
      // The zeros are fixed text, not padding: for ad 57 the first photo is MAIN_57_IMG0000.jpg
      // and the thirteenth MAIN_57_IMG00012.jpg. The same name serves for the temporary file, the
      // upload and the image list in the form, and the three must agree for the portal to join
      // them.
      const std::string name = "MAIN_" + AdId + "_IMG000" + std::to_string(i) + ".jpg";
      const std::filesystem::path file = temp_folder / name;
      bool accepted = false;
      // An exception counts as a failed attempt like a refusal, and its text is kept in Reply for
      // the log. A photo passes only if the request went through and MgmUploadAccepted also
      // recognises the answer.
      for (int attempt = 0; attempt < MgmTiming().PhotoAttempts && !accepted; ++attempt) {
        try {
          WriteStringToFile(file, Base64DecodeString(Photos[i]));
          temp_files.push_back(file);
          platform::MultipartForm form;
          form.AddFile("file", file.string(), "image/jpeg", name);
          // Set again for each attempt, so that a repeat goes out with the same upload headers as
          // the first one.
          session.Apply(MgmProfile::Upload, slug);
          platform::HttpResponse answer = client.PostMultipart(
              MultigestionaleMotoriSiteRoot() + "/upload/ad/?ts=" + platform::UrlEncode(token) +
                  "&nom_codice=" + platform::UrlEncode(code),
              form);
          Reply = answer.body;
          MgmSleep(MgmRandom(50, 150));
          accepted = answer.Ok() && MgmUploadAccepted(answer.status, answer.body);
        } catch (const std::exception& e) {
          Reply = std::string("ERRORE : ") + e.what();
        }
        if (!accepted) MgmSleep(1000);
      }
      if (!accepted) {
        // A publication without all its photos is not sent.
        RemoveFiles(temp_files);
        LogReply(Reply);
        ShowFailure(AdStatus::PublishFailed,
                    "Status : Impossibile caricare la foto " + std::to_string(i + 1) + "/" +
                        std::to_string(Photos.size()) + " su " + MultigestionaleMotoriSiteName() +
                        ": l'annuncio non è stato inviato.",
                    true, RetryEnabled);
        return;
      }
      uploaded.push_back(name);
      // Progress starts at 58 and grows by one per photo, so 30 photos end at 88, the value the
      // completion step shows next. A larger photo limit would make the bar jump back.
      Step(++progress, "Caricamento immagini " + std::to_string(i + 1) + "/" + std::to_string(Photos.size()));
      if (Cancelled()) {
        Step(0, "Operazione annullata dall'utente.");
        return;
      }
    }
    images.clear();
    // Joins the names with commas and none at the ends, in photo order:
    // "MAIN_57_IMG0000.jpg,MAIN_57_IMG0001.jpg". An ad without photos gives an empty text.
    for (const auto& name : uploaded) images += (images.empty() ? "" : ",") + name;
  }

  MgmFormInput input;
  input.IsUpdate = IsUpdate;
  input.Images = images;
  input.CustomerCode = MgmCustomerCode();
  input.Token = token;
  input.RemoteId = RemoteId;
  input.Phone = Phone;
  input.VatDeductible = VatDeductible;
  input.Title = Title;
  input.Body = Body;
  input.Price = Price;
  input.FieldLines = FieldLines;
  const std::vector<std::string> lines = MgmBuildFormLines(input);

  // Replaces the upload headers by those of the form, so it has to come after the last photo.
  session.Apply(MgmProfile::Form, slug);
  MgmSleep(750);
  Step(88, "Completamento operazione...");
  MgmSleep(MgmRandom(250, 500));
  // The last point where a cancellation still stops the run. Once the form is sent, the run goes
  // on to store the result, because the listing may exist.
  if (Cancelled()) {
    Step(0, "Operazione annullata dall'utente.");
    return;
  }
  // From here the portal may make the listing: the under-way mark stays until its id is stored.
  ListingRequested();
  // A transport error and an exception both end as an "ERRORE : " text in Reply, so the check
  // below judges one string in each case. Neither proves that the portal made nothing.
  try {
    platform::HttpResponse answer = client.PostForm(MultigestionaleMotoriSiteRoot() + "/ads/", MgmLinesToFields(lines));
    Reply = answer.error.empty() ? answer.body : "ERRORE : " + answer.error;
  } catch (const std::exception& e) {
    Reply = std::string("ERRORE : ") + e.what();
  }
  // The photos are on the portal by now, so the local copies go whether the form was accepted or
  // not.
  RemoveFiles(temp_files);

  if (!MgmPublishSucceeded(Reply)) {
    // Only the site's own refusal says that no listing was made.
    if (MgmPublishRefused(Reply)) ListingNotMade();
    LogReply(Reply);
    const std::string refusal = MgmRefusalText(Reply);
    {
      // The block frees the database lock before the Synchronize below. Holding it while waiting
      // for the user-interface thread could block both sides if that thread is itself waiting for
      // the lock.
      DatabaseLockGuard lock;
      MultigestionaleMotoriSetRemoteId(ListRow, AdId, AdStatus::PublishFailed, false, "");
    }
    // Only the close button is offered here: the user reads the portal's reason and decides what
    // to change.
    platform::Synchronize([&] {
      if (Panel.isNull()) return;
      Panel->SetStatus("Status : " + refusal, true);
      Panel->BtChiudi->setEnabled(true);
      Panel->BtChiudi->show();
      Panel->MuoviFormAtBottom();
    });
    return;
  }

  const std::string remote_id = MgmAnswerAdId(Reply);
  const std::string status = AdStatus::ActivePrefix + NowText();
  std::string why;
  // On failure it returns false and puts the reason in why. The status text and the database date
  // are made from separate clock readings and may differ by a moment.
  const bool stored = MgmStorePublication(AdId, remote_id, status, !IsUpdate, DateTimeToDbText(EngineNow()), why);
  if (stored) ListingStored();
  // The counter takes the database lock on the user-interface thread: asked once it is free.
  // The listing is online either way, so it counts.
  platform::Synchronize([&] {
    auto& main = MainWindowService();
    // A new ad counts in any case, an update only when its job asked for it. The total returned
    // after adding one is what the counter shows.
    if ((!IsUpdate || CountInMonthlyTotal) && main.AddMonthlyPublications) {
      const int total = main.AddMonthlyPublications(1);
      if (main.ShowMonthlyCounter) main.ShowMonthlyCounter(total);
    }
  });
  if (!stored) {
    // The listing is on the portal without its id here: no success, no retry (a second listing).
    if (IsUpdate) {
      ShowFailure(AdStatus::PublishFailed,
                  "Status : Annuncio aggiornato su " + MultigestionaleMotoriSiteName() + ", ma impossibile salvarlo: " +
                      why,
                  false, false);
    } else {
      ShowFailure(kListingNotStoredRowText, ListingNotStoredPanelText(MultigestionaleMotoriSiteName(), remote_id, why),
                  false, false);
    }
    return;
  }
  Step(100, "Operazione completata!");
  MgmShowInRow(ListRow, AdId, kMgmStatusColumn, status);
  // Page, views and mail figures of an earlier listing do not belong to this one; the dashes stand
  // until a verification brings new figures.
  for (int column : {kMgmPageColumn, kMgmViewsColumn, kMgmMailColumn}) MgmShowInRow(ListRow, AdId, column, "-");
  platform::Synchronize([&] {
    if (!Panel.isNull()) Panel->RiprovaBt->hide();
  });
}

// =============================================================================================
// Verify all
// =============================================================================================

namespace {

// Ties a category letter, as understood by MgmCategoryForLetter, to the checkbox that selects it.
struct CategoryOption {
  char letter;
  SettingKey control;
};
// The order of the rows is the order in which the categories are read, since VerifyAll builds its
// letters from top to bottom. With only Auto and Moto ticked the run gets "AM".
constexpr CategoryOption kCategoryOptions[] = {{'A', SettingKey::Multigestionale_Auto},
                                               {'C', SettingKey::Multigestionale_Camper},
                                               {'V', SettingKey::Multigestionale_VeicoliCommerciali},
                                               {'N', SettingKey::Multigestionale_Nautica},
                                               {'M', SettingKey::Multigestionale_Moto},
                                               {'R', SettingKey::Multigestionale_Ricambi},
                                               {'T', SettingKey::Multigestionale_RicambiMoto}};

// Only one login drives the shared login window at a time.
std::mutex& LoginWindowMutex() {
  static std::mutex mutex;
  return mutex;
}

// The credentials typed into the login form; the values go in as JSON literals.
std::string FillFieldScript(const std::string& id, const std::string& value) {
  // dump() adds the quotes and escapes what is inside, so a password such as a"b becomes "a\"b"
  // and cannot end the script's string early. The script first inserts the text as if typed; if
  // the field does not hold the value afterwards, it sets it directly and fires an input event so
  // that the page notices.
  const std::string id_literal = nlohmann::json(id).dump();
  const std::string value_literal = nlohmann::json(value).dump();
  return "(function(){var el = document.getElementById(" + id_literal + "); if (!el) return; el.focus();"
         " document.execCommand(\"insertText\", false, " + value_literal + ");"
         " if (el.value !== " + value_literal + ") { el.value = " + value_literal + ";"
         " el.dispatchEvent(new Event(\"input\", {bubbles: true})); } })();";
}

// Only defines compila1; nothing is clicked until Login runs the call as a second script. It
// clicks the first button whose whole content, trimmed and in lower case, is "accedi", so a button
// with further markup inside does not match.
constexpr const char* kClickAccediScript =
    "async function compila1(){myelements = document.querySelectorAll(\"button\"); for(const el of myelements){ "
    "if(el.innerHTML.toLowerCase().trim() == \"accedi\") { el.click(); break;} }; };";

// The unsigned char parameter matters: accented letters in UTF-8 have bytes above 127, which as
// negative char values are outside what std::tolower accepts.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

// Returns true only when a verify thread was started; a disabled portal option, no category,
// incomplete account data or a "no" gives false. silent leaves out the question but none of the
// checks.
bool MultigestionaleMotoriVerifyAll(bool silent, bool scheduled_run, const std::string& group_name, int last_n) {
  if (!SettingChecked(SettingKey::Subito_UsaMultigestionaleMotori)) return false;
  std::string letters;
  for (const auto& option : kCategoryOptions)
    if (SettingChecked(option.control)) letters += option.letter;
  if (letters.empty()) {
    // The options show the seven category boxes in bold red on the account page.
    if (OptionsService().ShowMultigestionaleCategoryWarning)
      OptionsService().ShowMultigestionaleCategoryWarning();
    else
      ShowAccountPage();
    return false;
  }
  if (!CheckDatiSubito()) return false;
  if (!silent && platform::Message("Conferma", "Verificare tutti gli annunci di multigestionale motori in lista?",
                                   platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return false;

  auto* panel = new TForm_Status();
  panel->PortalTag = kMgmPortalTag;
  SetLabel(panel->StatusEliminazioni, "Dettagli : Inattivo");
  auto thread = std::make_shared<TVerificaTuttimultigestionalemotori>();
  thread->CategoryLetters = letters;
  thread->GhostMode = SettingChecked(SettingKey::Subito_GhostMode);
  thread->TakeSubitoDetails = SettingChecked(SettingKey::Subito_PrendiDettagli);
  // Clamped while still a long long, before the cast, so a huge setting cannot wrap around: 0
  // becomes 1, 500 becomes 200, and without a setting it is 100.
  thread->PageSize = static_cast<int>(std::clamp<long long>(SettingNumber(SettingKey::QuantiRisultati, 100), 1, 200));
  thread->ScheduledRun = scheduled_run;
  thread->LastN = last_n;
  thread->StatusPanel = panel;
  thread->GroupName = group_name;
  SetLabel(panel->Operazione, "Operazione : Verifica tutti gli annunci");
  SetLabel(panel->Status, "Status : Inizializzazione...");
  panel->ImagePortale->setPixmap(PortalPicture());
  panel->show();
  AddStatusForm(panel);

  if (CurrentPortal == kMgmPortalTag) {
    if (QTreeWidget* list = MainList()) {
      // Repainting is held back while the rows change, so a long list is drawn once. Only the
      // visible text changes here; the table is untouched, and Finish reloads the list, which
      // clears these marks whatever the result. Rows that are ready to publish keep their text.
      list->setUpdatesEnabled(false);
      for (int r = 0; r < list->topLevelItemCount(); ++r) {
        QTreeWidgetItem* row = list->topLevelItem(r);
        if (row->text(kMgmStatusColumn) != QString::fromUtf8(AdStatus::Ready))
          row->setText(kMgmStatusColumn, QString::fromUtf8(AdStatus::Verifying));
      }
      list->setUpdatesEnabled(true);
    }
  }
  thread->Start();
  return true;
}

// Called from the worker. The panel is tested inside the lambda, on the thread that may close it,
// so it cannot vanish between the test and its use.
void TVerificaTuttimultigestionalemotori::ShowStatus(const std::string& text) {
  platform::Synchronize([&] {
    if (!StatusPanel.isNull()) SetLabel(StatusPanel->Status, text);
  });
}

void TVerificaTuttimultigestionalemotori::Execute() {
  End end = End::Completed;
  try {
    end = Run();
  } catch (const std::exception& e) {
    platform::ReportCrash(Name(), e.what());
  }
  // Runs after an exception as well, so the list is reloaded and the panel is dealt with in each
  // case.
  Finish(end);
}

// Collects everything before it writes: session, full listing, then the Subito text if wanted.
// UpdateRows is reached only with a complete listing. Each early return names the reason, and
// Finish turns it into what the user sees.
TVerificaTuttimultigestionalemotori::End TVerificaTuttimultigestionalemotori::Run() {
  MgmSleep(MgmRandom(100, 300));
  MgmSession session;
  std::string page;
  switch (MultigestionaleMotoriCheckSession(session, &page, false)) {
    case MgmSessionOutcome::NoConnection:
      return End::NoConnection;
    // A missing login is repaired in place: after a successful Login the same session object
    // carries the new cookies and the run goes on. Other outcomes go straight to the listing,
    // whose reading then shows whether the session works.
    case MgmSessionOutcome::LoginRequired: {
      End login = Login(session);
      if (login != End::Completed) return login;
      break;
    }
    default:
      break;
  }

  std::vector<MgmListedAd> ads;
  const std::string listing = ReadListing(session, ads);
  // A listing not read whole is no evidence that an ad is gone: nothing is changed.
  if (!IncompleteCategories.empty()) return End::ListingUnread;
  // ReadListing stops one ad above the limit, so a count greater than the limit means that ads
  // were left out. Such a list would make them look gone, so it is treated like an unread one.
  if (ads.size() > kMaxMgmListedAds) {
    AddLog("MultigestionaleMotori, elenco annunci troppo lungo: più di " + std::to_string(kMaxMgmListedAds) +
           " annunci");
    return End::ListingUnread;
  }
  std::string subito;
  // The Subito text only adds details such as views and position. If it is still empty after the
  // last poll, the verification goes on without it.
  if (TakeSubitoDetails && !ads.empty()) {
    if (MgmSubitoListingReader) {
      for (int poll = 0; poll < MgmTiming().SubitoDetailsPolls; ++poll) {
        subito = MgmSubitoListingReader();
        if (!subito.empty()) break;
        MgmSleep(1000);
      }
    } else {
      // The Subito run's listing, when one was started to fill it; at once otherwise.
      subito = SubitoListingCache.WaitForText(MgmTiming().SubitoDetailsPolls, std::chrono::milliseconds(1000),
                                              [this] { return Terminated(); });
    }
  }
  // The cache takes the text only once the listing has passed the checks above, so this run does
  // not put a partial one there.
  SetMgmListingCache(listing);
  UpdateRows(session, std::move(ads), subito);
  MgmSleep(1000);
  return End::Completed;
}

// Logs in through the shared browser window and hands its cookies to this session and to the
// database. Runs on the worker: it sleeps between short Synchronize calls, so the window stays
// usable and the user can complete or cancel the login. Finish hides the window after a failure or
// a cancellation; on success it is hidden here.
TVerificaTuttimultigestionalemotori::End TVerificaTuttimultigestionalemotori::Login(MgmSession& session) {
  std::lock_guard<std::mutex> window_lock(LoginWindowMutex());
  // The old session is removed from the database, from this jar and from the browser window. If
  // one were left, the search for PHPSESSID further down could accept the old cookie as a new
  // login.
  MgmClearStoredSession();
  session.Jar()->RemoveDomainContaining(kMgmCookieTag);
  const std::string email = SettingText(SettingKey::Subito_Email);
  const std::string mgm_password = SettingText(SettingKey::SubitoMultigestionale_Password);
  // The Subito password only stands in for the text shown in the window's panel. The automatic
  // filling further down uses the portal's own password and is skipped when that is empty.
  const std::string password = mgm_password.empty() ? SettingText(SettingKey::Subito_Password) : mgm_password;
  platform::Synchronize([] {
    TForm_loginCaptcha* form = Form_loginCaptcha();
    form->ClearPageText();
    // The window is reused, so a cancellation left from an earlier login would otherwise end this
    // one at its first check.
    form->Annullato = false;
    form->PulisciCookieMultiGestionale();
  });
  MgmSleep(3000);
  platform::Synchronize([&] {
    TForm_loginCaptcha* form = Form_loginCaptcha();
    form->Pulizia = false;
    form->PortalWord = kMgmCookieTag;
    form->show();
    form->CreaBrowser();
    form->NavigateTo(MultigestionaleMotoriSiteRoot() + "/");
    form->EmailSubito->setText(QString::fromStdString(email));
    form->PasswordSubito->setText(QString::fromStdString(password));
    form->PanelSubito->show();
  });

  int passes = 0;
  bool filled = false;
  // The window belongs to the user-interface thread, so these small helpers fetch its text and its
  // cancel flag through Synchronize and return copies that the worker can read freely.
  auto page_text = [] {
    std::string text;
    platform::Synchronize([&] { text = Form_loginCaptcha()->PageText(); });
    return text;
  };
  auto cancelled = [] {
    bool value = false;
    platform::Synchronize([&] { value = Form_loginCaptcha()->Annullato; });
    return value;
  };
  auto refresh = [] { platform::Synchronize([] { Form_loginCaptcha()->AggiornaHTML(); }); };
  // Each pass reads the page text and leaves the loop on a sign of success, on the pass limit or
  // on a cancellation. Otherwise it asks for fresh text, waits a second and looks for the login
  // form. The limit counts passes, not seconds, because the pass that fills the form takes longer.
  while (true) {
    const std::string lower = Lower(page_text());
    // The angle brackets demand an element whose whole text is the word. A sentence that merely
    // mentions "annunci" on the login page is not taken for a successful login.
    if (lower.find(">annunci<") != std::string::npos || lower.find(">dashboard<") != std::string::npos) break;
    if (passes >= MgmTiming().LoginMaxPasses || cancelled()) break;
    refresh();
    ++passes;
    MgmSleep(1000);
    const std::string text = page_text();
    if (!filled && (text.find("name=\"username\"") != std::string::npos ||
                    text.find("name=\"password\"") != std::string::npos)) {
      MgmSleep(2000);
      // Set before the scripts run, so the form is filled once only. Later passes leave the fields
      // alone and do not overwrite what the user types.
      filled = true;
      if (!email.empty() && !mgm_password.empty())
        platform::Synchronize([&] {
          TForm_loginCaptcha* form = Form_loginCaptcha();
          if (form->Web == nullptr) return;
          form->Web->RunScript(FillFieldScript("username", email));
          form->Web->RunScript(FillFieldScript("password", mgm_password));
        });
      MgmSleep(1500);
      platform::Synchronize([] {
        TForm_loginCaptcha* form = Form_loginCaptcha();
        if (form->Web == nullptr) return;
        // The function is defined first and called a second later, with messages still being
        // processed in between, so the definition has reached the page before the click is asked
        // for.
        form->Web->RunScript(kClickAccediScript);
        WaitWithMessages(1000);
        form->Web->RunScript("compila1();");
      });
      MgmSleep(1000);
      refresh();
      // Empties the stored text of the login page, so the next pass judges what the page shows
      // after the click.
      platform::Synchronize([] { Form_loginCaptcha()->ClearPageText(); });
      MgmSleep(1000);
    }
  }
  if (passes >= MgmTiming().LoginMaxPasses) return End::BadLogin;
  if (cancelled()) return End::Cancelled;

  platform::Synchronize([] { Form_loginCaptcha()->hide(); });
  MgmSleep(1500);
  std::string cookies;
  // The <= gives one read more than the setting: with 3 polls there are up to 4 reads. The first
  // pause is 2.5 seconds and the following ones 1 second.
  for (int poll = 0; poll <= MgmTiming().SessionCookiePolls; ++poll) {
    platform::Synchronize([&] {
      Form_loginCaptcha()->SetCookie();
      cookies = Form_loginCaptcha()->CookieText();
    });
    if (cookies.find("PHPSESSID") != std::string::npos) break;
    MgmSleep(poll == 0 ? 2500 : 1000);
  }
  if (cookies.find("PHPSESSID") == std::string::npos) return End::BadLogin;
  // The cookies make two trips. Those of the window are stored and loaded so that the profile page
  // can be requested with them; those the server sets in its answers are then stored and loaded in
  // turn, so later runs start from the newest state.
  SalvaCookie(*Database, cookies, kMgmCookieTag);
  MgmSleep(500);
  session.LoadStoredCookies();
  session.Apply(MgmProfile::Page);
  // The profile page supplies the customer code, which a publication puts in its upload address
  // and in the form.
  MgmReadCustomerCode(session.Get("/app/profilo/"));
  const std::string lines = session.Jar()->ServerCookieLines(MultigestionaleMotoriSiteName());
  // An empty result would replace the cookies just stored, so it is not saved.
  if (!lines.empty()) SalvaCookie(*Database, lines, kMgmCookieTag);
  MgmSleep(500);
  session.LoadStoredCookies();
  return End::Completed;
}

// Returns the text of the pages and adds their ads to the list. Two ways of paging are used: R and
// T ask for page after page until nothing new comes, while the others learn the number of pages
// from the first one. A category that fails at any point goes into IncompleteCategories, which
// makes Run discard the result.
std::string TVerificaTuttimultigestionalemotori::ReadListing(MgmSession& session, std::vector<MgmListedAd>& ads) {
  std::string listing;
  // One page, read as JSON; its ads join the list.
  auto fetch = [&](const std::string& code, int page, bool& failed, MgmListingPageRead& read) {
    std::string body = session.Get(MgmListingPath(PageSize, page, code, EngineNow()));
    // An answer other than 200 is replaced by an empty result, whose Whole flag then sends it down
    // the same failure path as unreadable JSON. The log gets at most the first 500 bytes of the
    // body.
    read = session.LastStatus() == 200 ? MgmReadListingPage(body) : MgmListingPageRead{};
    if (!read.Whole) {
      AddLog("MultigestionaleMotori, elenco annunci non leggibile (categoria " + code + ", pagina " +
             std::to_string(page) + ", HTTP " + std::to_string(session.LastStatus()) + ") : " + body.substr(0, 500));
      failed = true;
      return std::string();
    }
    return body;
  };
  auto take = [&](MgmListingPageRead& read) {
    // With <= the list may grow to one ad above the limit. That extra ad is what tells Run that
    // the listing was too long; with < the overflow would go unnoticed.
    for (auto& ad : read.Ads)
      if (ads.size() <= kMaxMgmListedAds) ads.push_back(std::move(ad));
  };
  for (char letter : CategoryLetters) {
    const MgmCategory* category = MgmCategoryForLetter(letter);
    if (category == nullptr) continue;
    const std::string code = category->L2;
    const std::string letter_text(1, letter);
    bool failed = false;
    // More than a test: when a limit is passed it also logs and marks the category as failed. Page
    // 5000 is still allowed and page 5001 is not.
    auto over_cap = [&](int page, size_t bytes) {
      if (page <= kMaxListingPages && bytes <= kMaxListingBytes) return false;
      AddLog("MultigestionaleMotori, elenco annunci troppo lungo (categoria " + code + ")");
      failed = true;
      return true;
    };
    if (letter == 'R' || letter == 'T') {
      // A starting value that no ad id equals, so the first page is not taken for a repetition.
      std::string previous_first = "----";
      for (int p = 1; !over_cap(p, listing.size()); ++p) {
        ShowStatus("Status : Lettura blocco " + std::to_string(PageSize * p) + " - Cat : " + letter_text);
        MgmListingPageRead read;
        const std::string page = fetch(code, p, failed, read);
        if (failed) break;
        // The same first id twice means that the portal served the same page again beyond the end.
        // The test comes before the text and the ads are added, so that page is not counted twice.
        if (read.FirstId == previous_first) break;
        previous_first = read.FirstId;
        listing += StripSubitoJsonBlocks(page);
        take(read);
        // An empty page marks the end as well, and is added first because it holds no ads.
        if (!read.HasAds) break;
      }
    } else {
      ShowStatus("Status : Lettura blocco " + std::to_string(PageSize) + " - Cat : " + letter_text);
      MgmListingPageRead read;
      std::string joined = fetch(code, 1, failed, read);
      take(read);
      // The largest page number in the first answer is the number of pages: 3 means that pages 2
      // and 3 follow, while 0 or 1 means that the first was all. After a failure it is -1, so the
      // loop does not start.
      const long long pages = failed ? -1 : read.LargestNumber;
      // When the pager announces more pages than allowed, over_cap is called with 5001 just to log
      // it and mark the category as failed. No further page is requested, since the result could
      // not be whole.
      const bool too_many = pages > kMaxListingPages && over_cap(kMaxListingPages + 1, 0);
      // The page count was settled above, so over_cap gets a harmless page 1 and tests only the
      // bytes, including those of this category not yet added to the listing.
      for (long long p = 2; !too_many && p <= pages && !over_cap(1, listing.size() + joined.size()); ++p) {
        ShowStatus("Status : Lettura blocco " + std::to_string(PageSize * p) + " - Cat : " + letter_text);
        bool page_failed = false;
        joined += fetch(code, static_cast<int>(p), page_failed, read);
        take(read);
        // One bad page is enough to mark the category, and a good page after it does not clear the
        // mark.
        failed = failed || page_failed;
      }
      // The pager of the next category is counted alone.
      joined = ReplaceAll(joined, "\"number\":", "");
      listing += joined;
    }
    if (failed) IncompleteCategories.push_back(code);
  }
  return listing;
}

// Requests and text searches come first, so that the database is locked only for the writing. One
// transaction then does three things: it sets the chosen rows to "verifying", marks the listed ads
// active, and turns whatever is still "verifying" into "in review or inactive". An ad missing from
// the listing is recognised only by being left over.
void TVerificaTuttimultigestionalemotori::UpdateRows(MgmSession& session, std::vector<MgmListedAd> ads,
                                                     const std::string& subito) {
  // The Subito addresses are asked before the database is locked.
  for (auto& ad : ads) {
    if (!ad.NeedsSubitoAddress) continue;
    const std::string answer =
        session.Get("/ads/" + ad.RemoteId + "/ap-urls/?_=" + std::to_string(EngineNow().toSecsSinceEpoch()));
    // An answer without the number is looked for as it is; a long one is kept for no ad.
    ad.ExternalId = answer.size() <= kMaxAddressAnswerBytes ? answer : std::string();
    const std::string number = MgmSubitoNumberFromAddresses(answer);
    if (!number.empty()) ad.ExternalId = number.substr(0, kMaxAddressAnswerBytes);
  }

  std::set<std::string> chosen;
  for (char letter : CategoryLetters)
    if (const MgmCategory* c = MgmCategoryForLetter(letter)) chosen.insert(c->L2);
  std::set<std::string> incomplete(IncompleteCategories.begin(), IncompleteCategories.end());

  // Each ad's block of the Subito listing, found before the database is locked.
  std::vector<std::string> subito_blocks(ads.size());
  if (!subito.empty())
    for (size_t i = 0; i < ads.size(); ++i) {
      const MgmListedAd& ad = ads[i];
      // Two ways to find an ad's details: by its remote id, stored on Subito as the ad's
      // reference, or failing that by the Subito number found above. An empty number must not be
      // searched for, because find would report it at position 0.
      const size_t p1 = subito.find("{\"key\":\"" + ad.RemoteId);
      const size_t p2 = ad.ExternalId.empty() ? std::string::npos : subito.find(ad.ExternalId);
      if (p1 != std::string::npos) {
        subito_blocks[i] =
            ExtractBetween(subito, "\"label\":\"Ref.\",\"values\":[{\"key\":\"" + ad.RemoteId, "\"edit_url\"");
      } else if (p2 != std::string::npos) {
        // Starts a little before the number so that the text in front of it is included: a match
        // at 1000 starts at 970, one at 12 starts at 0. Without the test, 12 - 30 would wrap
        // around to a huge unsigned value.
        const size_t start = p2 >= 30 ? p2 - 30 : 0;
        const size_t stop = subito.find("\"edit_url\"", start);
        if (stop != std::string::npos) subito_blocks[i] = subito.substr(start, stop - start);
      }
    }

  const std::string now = NowText();
  DatabaseLockGuard lock;
  // The reset and the new states belong together. If only the first part were kept, ads that are
  // online would be left as "verifying".
  Database->BeginTransaction();
  try {
    // Rows of the chosen categories whose listing was read whole are reset; the others keep
    // their state until an ad of theirs is listed.
    ResultTable rows = Database->Query(
        "SELECT S.id AS row_id, S.status AS row_status, A.type AS ad_type FROM table_multigestionalemotori_annunci S "
        "LEFT JOIN table_annunci A ON A.id = S.idannuncio");
    std::vector<std::string> reset_ids;
    for (int r = 0; r < rows.RowCount(); ++r) {
      const MgmCategory* c = MgmCategoryForType(rows.Field(r, "ad_type"));
      // A row is left alone if its ad type has no category here, its category was not chosen, or
      // its listing was not read whole. For such rows a missing ad says nothing.
      if (c == nullptr || chosen.count(c->L2) == 0 || incomplete.count(c->L2) > 0) continue;
      const std::string row_id = rows.Field(r, "row_id");
      const std::string status = rows.Field(r, "row_status");
      Database->Execute("UPDATE table_multigestionalemotori_annunci SET pagina = '0', visite = '0' WHERE id = ?",
                        {row_id});
      // Page and views were cleared just above, but ads in review or ready to publish keep their
      // status: not being listed is normal for them.
      if (status.rfind(AdStatus::InReviewStem, 0) == 0 || status.find(AdStatus::Ready) != std::string::npos) continue;
      Database->Execute(
          "UPDATE table_multigestionalemotori_annunci SET status = ?, datapubblicazione = '' WHERE id = ?",
          {AdStatus::Verifying, row_id});
      // Remembers which rows this run changed, so the last step cannot touch a row that was
      // "verifying" for another reason.
      reset_ids.push_back(row_id);
    }

    for (size_t i = 0; i < ads.size(); ++i) {
      const MgmListedAd& ad = ads[i];
      // An ad that fails is reported and passed over, and the transaction goes on with the next.
      // Only an error outside this loop body rolls everything back.
      try {
        ++VerifiedCount;
        const std::string holds = kMgmAdidHoldsId;
        // Without Subito details the row gets fixed figures: page 1, no views, no mail. With them
        // only the id and the status are written here, because the figures come from the ad's
        // block below. The condition in holds takes the remote id as its parameter, which is why
        // it stands last in the list.
        if (!TakeSubitoDetails)
          Database->Execute("UPDATE table_multigestionalemotori_annunci SET pagina = '1', visite = '0', mail = '0', "
                            "adid = ?, status = ?, datapubblicazione = ? WHERE " + holds,
                            {ad.RemoteId + ";", AdStatus::ActivePrefix + now, ad.CreationDate, ad.RemoteId});
        else
          Database->Execute("UPDATE table_multigestionalemotori_annunci SET adid = ?, status = ? WHERE " + holds,
                            {ad.RemoteId + ";", AdStatus::ActivePrefix + now, ad.RemoteId});
        if (!subito.empty()) {
          const std::string& block = subito_blocks[i];
          if (!block.empty()) {
            std::string views_value = MultigestionaleMotoriExtractBetween(block, "\"views\":", "}");
            // Keeps only the number when other fields follow: "views":15,"x":2} first gives
            // 15,"x":2 and then 15. With no comma the text stays whole.
            views_value = views_value.substr(0, views_value.find(','));
            const std::string position = MultigestionaleMotoriExtractBetween(block, "\"position\":", ",");
            const std::string messages = MultigestionaleMotoriExtractBetween(block, "\"messages\":", ",");
            // The block carries both ids in one text. In ad:123:list:456" the list id runs up to
            // the quote and gives 456, the ad id up to the next colon and gives 123.
            const std::string list_id = MultigestionaleMotoriExtractBetween(block, "list:", "\"");
            const std::string subito_ad = MultigestionaleMotoriExtractBetween(block, "ad:", ":");
            const std::string display = MultigestionaleMotoriExtractBetween(block, "\"display\":\"", "\"");
            // All six values or none: a block that lacks one changes no figures, so old and new
            // numbers are not mixed in a row.
            if (!views_value.empty() && !position.empty() && !messages.empty() && !list_id.empty() &&
                !subito_ad.empty() && !display.empty()) {
              Database->Execute("UPDATE table_multigestionalemotori_annunci SET pagina = ?, visite = ?, mail = ?, "
                                "datapubblicazione = ? WHERE " + holds,
                                {position, views_value, messages, display, ad.RemoteId});
              // The same figures go to the ad's own row in table_annunci, found through
              // idannuncio. The condition on datavendita keeps a sold ad as it was archived.
              ResultTable owner = Database->Query(
                  "SELECT idannuncio FROM table_multigestionalemotori_annunci WHERE " + holds + " LIMIT 1",
                  {ad.RemoteId});
              if (owner.RowCount() > 0)
                Database->Execute(
                    "UPDATE table_annunci SET pagina = ?, visite = ?, mail = ?, idsubito = ?, status = ?, "
                    "datapubblicazione = ?, adid = ? WHERE id = ? AND datavendita = ''",
                    {position, views_value, messages, list_id, AdStatus::ActivePrefix + now, display, subito_ad + ";",
                     owner.Field(0, "idannuncio")});
            }
          }
        }
        if (VerifiedCount % 5 == 0)
          ShowStatus("Status : Verifica annuncio " + std::to_string(VerifiedCount) +
                     (subito.empty() ? "" : " (Ricerca dettagli su subito.it)"));
      } catch (const std::exception& e) {
        platform::ReportCrash(Name(), e.what());
      }
    }
    ShowStatus("Status : Verifica annuncio " + std::to_string(VerifiedCount));
    // Ads found in the listing are active by now and no longer match the status condition. A row
    // that went from active to "verifying" and was not listed ends here as "in review or
    // inactive".
    for (const auto& row_id : reset_ids)
      Database->Execute("UPDATE table_multigestionalemotori_annunci SET status = ? WHERE id = ? AND status = ?",
                        {AdStatus::InReviewOrInactive, row_id, AdStatus::Verifying});
    Database->Commit();
  } catch (const std::exception& e) {
    // Takes back the reset too, so the rows return to the state they had before the run.
    Database->Rollback();
    platform::ReportCrash(Name(), e.what());
  }
}

// Brings the window back in order on the user-interface thread. No connection, a bad login and an
// unread listing close the panel and show a message; a completed or cancelled run leaves its
// result in the panel, which then closes by itself.
void TVerificaTuttimultigestionalemotori::Finish(End end) {
  // Cookies left from the refused login would be tried again by the next run, so they are dropped
  // before anything is shown.
  if (end == End::BadLogin) MgmClearStoredSession();
  platform::Synchronize([&] {
    if (end == End::Cancelled || end == End::BadLogin) Form_loginCaptcha()->hide();
    // The list shows what the table holds again (rows shown "Verifica in corso..." included).
    ReloadMainList(GroupName, end == End::Completed);
    if (end == End::NoConnection || end == End::BadLogin || end == End::ListingUnread) {
      if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
      if (end == End::ListingUnread) {
        platform::Message("Attenzione",
                          "Impossibile leggere l'elenco degli annunci da " + MultigestionaleMotoriSiteName() +
                              ": nessuno stato degli annunci è stato modificato. Riprova più tardi.",
                          platform::Icon::Warning);
      } else if (end == End::NoConnection) {
        platform::Message("Attenzione", ConnectionFailedText(), platform::Icon::Warning);
      } else {
        platform::Message("Attenzione", "Dati di accesso Multigestionale errati! (#2)", platform::Icon::Warning);
        ShowAccountPage();
      }
      return;
    }
    if (!StatusPanel.isNull()) {
      SetLabel(StatusPanel->Operazione,
               "Operazione : Verifica tutti gli annunci (" + std::to_string(VerifiedCount) + ")");
      SetLabel(StatusPanel->Status, "Status : Completata. Questa finestra si chiuderà tra 3 secondi.");
      SetLabel(StatusPanel->StatusEliminazioni,
               end == End::Completed ? "Dettagli : Completato" : "Dettagli : Operazione annullata.");
      StatusPanel->StartClose();
    }
    // The scheduled republication relies on fresh states and positions, so it follows only a
    // completed verification, and not in ghost mode. The main window's hook takes precedence over
    // the function defined below.
    if (end == End::Completed && ScheduledRun && !GhostMode) {
      if (MainWindowService().ControllaAutoUpProgrammazioneMultigestionaleMotori)
        MainWindowService().ControllaAutoUpProgrammazioneMultigestionaleMotori(true, GroupName, LastN);
      else
        ControllaAutoUpProgrammazioneMultigestionaleMotori(true, GroupName, LastN);
    }
  });
}

// =============================================================================================
// Delete and republish
// =============================================================================================

void MultigestionaleMotoriDeleteSelected(bool silent, const std::vector<TMyItem>& items, bool archive_as_sold,
                                         bool republish, std::shared_ptr<FullImportResultWindow> window) {
  // Sorts the items into three kinds. Locked ads are left alone, ads with a remote id are queued
  // for deletion on the portal, and ads without one have nothing to delete there, so they are
  // marked as sold at once, whatever archive_as_sold says. The thread starts only if the second
  // kind exists. The answer is reset because the question form is shared.
  Form_Questions.Risposta = 0;
  if (!silent) {
    const std::string text =
        items.size() == 1
            ? "Eliminare da " + MultigestionaleMotoriSiteName() + " l'annuncio selezionato?"
            : "Eliminare da " + MultigestionaleMotoriSiteName() + " i " + std::to_string(items.size()) +
                  " annunci selezionati?";
    Form_Questions.CreaQuestion("Conferma", text, PortalPicture());
    if (Form_Questions.Risposta != 1) return;
  }
  const std::string today = DateToDbText(EngineNow().date());
  std::vector<std::shared_ptr<TEliminaAnnunciomultigestionalemotori::Entry>> queue;
  for (const TMyItem& item : items) {
    try {
      if (item.AdId != "??" && IsAdLocked(item.AdId)) {
        if (!window) MgmShowInRow(item.Row, item.AdId, kMgmStatusColumn, "Annuncio escluso dall'eliminazione.");
        continue;
      }
      auto entry = std::make_shared<TEliminaAnnunciomultigestionalemotori::Entry>();
      entry->Item = item;
      if (!item.RemoteId.empty()) {
        // The chosen id goes first and the ad's other ids follow. If 12 was selected and the ad
        // holds 11 and 12, the result is 12, 11.
        entry->RemoteIds = {item.RemoteId};
        // Every other id the ad holds goes too: none stays online unseen.
        if (!item.AdId.empty() && item.AdId != "??") {
          ResultTable row = Database->Query(
              "SELECT adid FROM table_multigestionalemotori_annunci WHERE idannuncio = ? LIMIT 1", {item.AdId});
          if (row.RowCount() > 0)
            for (const auto& id : MgmRemoteIds(row.Field(0, "adid")))
              if (id != item.RemoteId) entry->RemoteIds.push_back(id);
        }
      } else if (!item.AdId.empty()) {
        ResultTable row = Database->Query(
            "SELECT adid FROM table_multigestionalemotori_annunci WHERE idannuncio = ? LIMIT 1", {item.AdId});
        if (row.RowCount() > 0) entry->RemoteIds = MgmRemoteIds(row.Field(0, "adid"));
      }
      // One DELETE per distinct id.
      std::vector<std::string> distinct;
      // Keeps the first of equal ids and their order, so the selected id stays in front and
      // becomes Item.RemoteId below. The search is linear, which is enough for the few ids of one
      // ad.
      for (const auto& id : entry->RemoteIds)
        if (std::find(distinct.begin(), distinct.end(), id) == distinct.end()) distinct.push_back(id);
      entry->RemoteIds = distinct;
      if (!item.AdId.empty() && !entry->RemoteIds.empty()) {
        entry->Item.RemoteId = entry->RemoteIds.front();
        queue.push_back(entry);
        continue;
      }
      if (item.AdId.empty() || item.AdId == "??") continue;
      // Each ad has its own transaction, so an error on one does not undo those already archived.
      RunInTransaction(*Database, [&] { MarkSoldInTransaction(item.AdId, today); });
      if (window)
        window->ShowDeleteResult(item.Row, item.AdId, true);
      else
        MgmShowInRow(item.Row, item.AdId, kMgmPriceColumn, "Archiviato");
    } catch (const std::exception& e) {
      AddLog("MultigestionaleMotori, eliminazione annuncio " + item.AdId + " : " + e.what());
    }
  }
  // The result window is told that the run has ended even when nothing had to be deleted, because
  // no thread will start that could tell it later.
  if (queue.empty()) {
    if (window) window->DeleteRunEnded();
    return;
  }
  auto* panel = new TForm_Status();
  panel->PortalTag = kMgmPortalTag;
  auto run = std::make_shared<TEliminaAnnunciomultigestionalemotori>();
  // One eraser at a time, so the ads are deleted one after another. The counting in Execute would
  // allow more.
  run->MaxErasers = 1;
  run->Items = queue;
  run->Republish = republish;
  run->ArchiveAsSold = archive_as_sold;
  run->StatusPanel = panel;
  run->ImportResultWindow = window;
  SetLabel(panel->Operazione, "Operazione : Eliminazione degli annunci selezionati");
  SetLabel(panel->Status, "Status : Inizializzazione...");
  panel->ImagePortale->setPixmap(PortalPicture());
  panel->show();
  AddStatusForm(panel);
  {
    std::lock_guard<std::recursive_mutex> lock(WorkerLock);
    // Must happen before Start: the run removes itself when it ends, and a quick run added
    // afterwards would stay in the list for good.
    MgmRunningDeleteRuns.push_back(run);
  }
  run->Start();
}

// Deletes the chosen ads and has the delete run queue them again. Asks its own question, so the
// deletion is called as silent.
void MultigestionaleMotoriRepublish(bool silent, const std::vector<TMyItem>& checked) {
  if (!CheckDatiSubito()) return;
  ListReloadedFlag = false;
  if (!silent && platform::Message("Conferma", "Eliminare e ripubblicare gli annunci selezionati?",
                                   platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  std::vector<TMyItem> items;
  QTreeWidget* list = MainList();
  for (const TMyItem& row : checked) {
    const std::string remote = MultigestionaleMotoriGetAdId(row.AdId);
    // Ads that are not online are left out. Passed on, they would have no remote id and would be
    // archived as sold.
    if (remote.empty()) continue;
    TMyItem item = row;
    item.RemoteId = remote;
    items.push_back(item);
    // The stored row number is checked against the current list, which may be shorter by now than
    // when the rows were ticked.
    if (list != nullptr && row.Row >= 0 && row.Row < list->topLevelItemCount()) {
      QTreeWidgetItem* line = list->topLevelItem(row.Row);
      if (line->text(kMgmStatusColumn) != QString::fromUtf8(AdStatus::Ready))
        MgmShowInRow(row.Row, row.AdId, kMgmStatusColumn, "Elimina e ripubblica in corso...");
    }
  }
  if (!items.empty()) MultigestionaleMotoriDeleteSelected(true, items, false, true);
}

void TMicroErasermultigestionalemotori::Execute() {
  // The destructor lowers the owner's counter on each way out, exceptions included. Execute of the
  // delete run waits for that counter before it starts the next eraser, so a missed decrement
  // would stop the run for good.
  struct Leaving {
    TEliminaAnnunciomultigestionalemotori& owner;
    ~Leaving() { --owner.RunningErasers; }
  } leaving{*Owner};
  try {
    Erase();
  } catch (const std::exception& e) {
    // Finish reads this flag: false counts the ad as not deleted, so it is neither archived nor
    // republished.
    Item->Done = false;
    platform::ReportCrash(Name(), e.what());
  }
}

// Sends a DELETE for each remote id of one ad, up to five times, and sorts the ids into deleted
// and kept. The ad counts as done only when kept is empty. The database is updated next and the
// row or the result window last.
void TMicroErasermultigestionalemotori::Erase() {
  auto& entry = *Item;
  platform::HttpClient client;
  client.SetUserAgent(GetUserAgent());
  // The jar of the run's checked session, shared so that the eraser is logged in without a login
  // of its own.
  client.SetCookieJar(Jar);
  client.SetFollowRedirects(true);
  client.SetReadTimeout(std::chrono::milliseconds(MgmTiming().DeleteTimeoutMs));
  std::vector<std::string> deleted, kept;
  std::string last_code;
  for (const std::string& remote_id : entry.RemoteIds) {
    std::string code;
    bool confirmed = false;
    for (int attempt = 0; attempt < 5 && !confirmed; ++attempt) {
      client.ClearHeaders();
      client.SetHeader("Accept", "application/json, text/javascript, */*; q=0.01");
      client.SetHeader("Accept-Language", "it-IT,it;q=0.9");
      client.SetHeader("sec-ch-ua",
                       "\"Chromium\";v=\"148\", \"Google Chrome\";v=\"148\", \"Not/A)Brand\";v=\"99\"");
      client.SetHeader("sec-ch-ua-mobile", "?0");
      client.SetHeader("sec-ch-ua-platform", "\"Windows\"");
      client.SetHeader("Sec-Fetch-Dest", "document");
      client.SetHeader("Sec-Fetch-Mode", "navigate");
      client.SetHeader("Sec-Fetch-Site", "same-site");
      client.SetHeader("Sec-Fetch-User", "?1");
      client.SetHeader("upgrade-insecure-requests", "1");
      confirmed = false;
      try {
        const std::string url = MultigestionaleMotoriSiteRoot() + "/ads/" + remote_id + "/";
        platform::HttpResponse answer = client.Delete(url);
        code = std::to_string(answer.status != 0 ? answer.status : answer.received_status);
        // A 200 page that is not the site's confirmation (a login page after the session
        // ran out, an error page) deletes nothing. The site's "not found" for this id says
        // that the listing is gone already: its id goes too.
        confirmed = answer.Ok() && (MgmDeleteConfirmed(answer.status, answer.body) ||
                                    MgmDeleteAnsweredNotFound(answer.status, answer.body, answer.url, url));
        if (!confirmed)
          AddLog("MultigestionaleMotori, eliminazione di " + remote_id + " non confermata (HTTP " + code + ") : " +
                 (answer.error.empty() ? answer.body.substr(0, 500) : answer.error));
      } catch (const std::exception&) {
        // Reached when the request itself throws: the attempt stays unconfirmed, and the code
        // comes from the last answer the client received.
        code = std::to_string(client.LastResponse().status);
      }
      // Tells a 200 without the site's confirmation from a real success. The mark is removed again
      // when the code is kept for display, so a failed row can read "(E:200)": the server
      // answered, but did not confirm the deletion.
      if (code == "200" && !confirmed) code = "200?";
    }
    (confirmed ? deleted : kept).push_back(remote_id);
    if (!confirmed) last_code = code == "200?" ? "200" : code;
  }
  // One id that was not confirmed is enough to make the whole ad "not done", even if its other ids
  // are gone.
  entry.Done = kept.empty();
  entry.ResponseCode = kept.empty() ? "200" : last_code;
  const std::string when = ShortNow();
  const std::string ad_id = entry.Item.AdId;
  try {
    // The lock ends with the try block, before the Synchronize below, so the eraser does not hold
    // the database while it waits for the user-interface thread.
    DatabaseLockGuard lock;
    if (ad_id != "??") {
      if (entry.Done) {
        // Only the ids the portal confirmed are dropped from the list.
        ResultTable row = Database->Query(
            "SELECT adid FROM table_multigestionalemotori_annunci WHERE idannuncio = ? LIMIT 1", {ad_id});
        // The list is read again under the lock instead of using the ids from the start of the
        // run, so an id added in the meantime is kept. With 11, 12 and 13 stored and 11 and 12
        // deleted, 13 remains.
        std::string list = row.RowCount() > 0 ? row.Field(0, "adid") : "";
        for (const auto& id : deleted) list = MgmListWithoutId(list, id);
        Database->Execute(
            "UPDATE table_multigestionalemotori_annunci SET pagina = '0', adid = ?, status = ? WHERE idannuncio = ?",
            {list, AdStatus::DeletedPrefix + when, ad_id});
      } else if (!deleted.empty()) {
        // The status stays: an id not confirmed may still be online, so the ad is not shown
        // as gone (a new publication would put a second copy online).
        ResultTable row = Database->Query(
            "SELECT adid FROM table_multigestionalemotori_annunci WHERE idannuncio = ? LIMIT 1", {ad_id});
        std::string list = row.RowCount() > 0 ? row.Field(0, "adid") : "";
        for (const auto& id : deleted) list = MgmListWithoutId(list, id);
        Database->Execute("UPDATE table_multigestionalemotori_annunci SET adid = ? WHERE idannuncio = ?",
                          {list, ad_id});
      }
    }
  } catch (const std::exception& e) {
    platform::ReportCrash(Name(), e.what());
  }
  if (ad_id != "??") {
    // Copied before the jump to the other thread. With one eraser at a time, the number started is
    // also the position of this ad in the run.
    const int started = Owner->StartedCount;
    const size_t total = Owner->Items.size();
    const bool done = entry.Done;
    const std::string code = entry.ResponseCode;
    const int row = entry.Item.Row;
    auto owner = Owner;
    platform::Synchronize([&] {
      if (!owner->StatusPanel.isNull())
        SetLabel(owner->StatusPanel->StatusEliminazioni, "Dettagli : Eliminazione annuncio " + std::to_string(started) +
                                                             "/" + std::to_string(total));
      // A negative row means that the item has no line to update; the counter on the panel has
      // already been refreshed.
      if (row < 0) return;
      // A row of the full-import result window is marked there, not in the main list.
      if (owner->ImportResultWindow) {
        owner->ImportResultWindow->ShowDeleteResult(row, ad_id, done);
        return;
      }
      if (done) {
        MgmShowInRow(row, ad_id, kMgmStatusColumn, AdStatus::DeletedPrefix + when);
        if (SettingChecked(SettingKey::DataPubblicazione)) MgmShowInRow(row, ad_id, kMgmDateColumn, "");
        for (int column : {kMgmPageColumn, kMgmViewsColumn, kMgmMailColumn}) MgmShowInRow(row, ad_id, column, "-");
      } else {
        MgmShowInRow(row, ad_id, kMgmStatusColumn, AdStatus::CannotDelete + (" " + when) + "(E:" + code + ")");
      }
    });
  }
}

// Checks the session once, then starts an eraser for each entry and waits for them all before
// Finish counts the results. If the session cannot be used, nothing is deleted and the reason is
// shown after the try block.
void TEliminaAnnunciomultigestionalemotori::Execute() {
  // A shared pointer to itself: each eraser holds it as owner, and the last step needs it to find
  // this run in the list.
  auto self = std::static_pointer_cast<TEliminaAnnunciomultigestionalemotori>(shared_from_this());
  enum class Early { None, NoConnection, LoginNeeded, BadLogin } early = Early::None;
  try {
    MgmSleep(MgmRandom(200, 500));
    MgmSession session;
    switch (MultigestionaleMotoriCheckSession(session)) {
      case MgmSessionOutcome::NoConnection: early = Early::NoConnection; break;
      case MgmSessionOutcome::LoginRequired: early = Early::LoginNeeded; break;
      case MgmSessionOutcome::Rejected: early = Early::BadLogin; break;
      case MgmSessionOutcome::LoggedIn: break;
    }
    if (early == Early::None) {
      std::vector<std::shared_ptr<platform::WorkerThread>> erasers;
      for (const auto& entry : Items) {
        while (RunningErasers >= MaxErasers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++StartedCount;
        auto eraser = std::make_shared<TMicroErasermultigestionalemotori>();
        eraser->Owner = self;
        eraser->Item = entry;
        eraser->Jar = session.Jar();
        // Raised before Start, on this thread, so the next turn of the loop already sees the slot
        // as taken. If the eraser raised it itself, a second one could start too early.
        ++RunningErasers;
        eraser->Start();
        erasers.push_back(eraser);
        // A longer pause of 1.5 to 3 seconds after the 100th, 200th and each further hundredth ad,
        // so that the portal does not get a long unbroken series of requests.
        if (StartedCount % 100 == 0) MgmSleep(MgmRandom(1500, 3000));
      }
      // Lets the erasers end within a limited number of one-second polls; the waits after it then
      // have no limit. Finish needs the final Done flags, so it must not run earlier.
      for (int poll = 0; poll < MgmTiming().EraserWaitPolls && RunningErasers > 0; ++poll) MgmSleep(1000);
      // The erasers hold what they share (jar, owner, entries); none is freed under them.
      for (const auto& eraser : erasers) eraser->WaitFor();
      Finish();
    }
  } catch (const std::exception& e) {
    platform::ReportCrash(Name(), e.what());
  }
  if (early != Early::None) {
    // A session that the portal refused is dropped before the message, so the next run asks for a
    // login instead of presenting it again.
    if (early == Early::BadLogin) MgmClearStoredSession();
    platform::Synchronize([&] {
      if (early == Early::NoConnection) {
        if (!ImportResultWindow)
          for (const auto& entry : Items)
            MgmShowInRow(entry->Item.Row, entry->Item.AdId, kMgmStatusColumn, ConnectionFailedText());
      } else if (early == Early::LoginNeeded) {
        platform::Message("Attenzione", LoginNeededText(), platform::Icon::Warning);
      } else {
        platform::Message("Attenzione", BadAccessText(), platform::Icon::Warning);
        ShowAccountPage();
      }
      if (!StatusPanel.isNull()) ChiudiFormOperazioni(StatusPanel);
    });
  }
  // The last step, reached after errors as well. After the erase only self and the erasers' owners
  // still hold this run, besides whatever keeps the thread itself.
  std::lock_guard<std::recursive_mutex> lock(WorkerLock);
  MgmRunningDeleteRuns.erase(std::remove(MgmRunningDeleteRuns.begin(), MgmRunningDeleteRuns.end(), self),
                             MgmRunningDeleteRuns.end());
}

// Reports the result on the user-interface thread and does the follow-up work. Archiving and
// republishing exclude each other: the archive branch returns before the republish test.
void TEliminaAnnunciomultigestionalemotori::Finish() {
  platform::Synchronize([&] {
    if (ImportResultWindow) ImportResultWindow->DeleteRunEnded();
    // Used for the endings that close the panel after a short while. show_failures below does not
    // call StartClose, so that the user has time to read its numbers.
    auto close_panel = [&](const std::string& status, size_t count) {
      if (StatusPanel.isNull()) return;
      SetLabel(StatusPanel->StatusEliminazioni, "Dettagli : Annunci eliminati " + std::to_string(count));
      SetLabel(StatusPanel->Operazione, "Operazione : Eliminazione degli annunci selezionati");
      SetLabel(StatusPanel->Status, status);
      StatusPanel->StartClose();
    };
    size_t failed = 0;
    for (const auto& entry : Items)
      if (!entry->Done) ++failed;
    // Some ads could not be deleted: the panel stays open and says so.
    auto show_failures = [&] {
      if (StatusPanel.isNull()) return;
      // With 10 ads of which 2 failed, the panel reads 8 deleted and "Impossibile eliminare 2
      // annunci su 10".
      SetLabel(StatusPanel->StatusEliminazioni, "Dettagli : Annunci eliminati " + std::to_string(Items.size() - failed));
      SetLabel(StatusPanel->Operazione, "Operazione : Eliminazione degli annunci selezionati");
      SetLabel(StatusPanel->Status, "Status : Impossibile eliminare " + std::to_string(failed) + " annunci su " +
                                        std::to_string(Items.size()) + ".");
    };
    if (ArchiveAsSold) {
      // Only tries the lock. This is the user-interface thread, and waiting here could block for
      // good if the holder is itself waiting for this thread in Synchronize. The ads are already
      // off the portal, so the user is asked to archive them by hand.
      if (!DatabaseLock.TryEnter()) {
        platform::Message("Attenzione",
                          "Non riesco ad archiviare perchè il database è occupato, archivia manualmente tra qualche "
                          "secondo.",
                          platform::Icon::Warning);
        close_panel("Status : Completata parzialmente. Questa finestra si chiuderà tra 3 secondi.", Items.size());
        return;
      }
      std::vector<std::string> sold;
      // Only ads whose deletion was confirmed are archived; the others may still be online and
      // keep their place in the list.
      for (auto it = Items.rbegin(); it != Items.rend(); ++it)
        if ((*it)->Done) sold.push_back((*it)->Item.AdId);
      if (MainWindowService().ArchiviaComeVenduti && !sold.empty()) MainWindowService().ArchiviaComeVenduti(sold);
      bool marked = false;
      try {
        const std::string today = DateToDbText(EngineNow().date());
        // One transaction for all of them: either each ad is marked sold or none is, which is what
        // the message about the unchanged database relies on.
        RunInTransaction(*Database, [&] {
          for (const auto& id : sold) MarkSoldInTransaction(id, today);
        });
        marked = true;
      } catch (const std::exception& e) {
        AddLog("MultigestionaleMotori, archiviazione : " + std::string(e.what()));
      }
      // Given back by hand, since TryEnter has no guard object, and before the list is reloaded or
      // a message box opens.
      DatabaseLock.Leave();
      if (marked) {
        if (MainWindowService().ReloadList) MainWindowService().ReloadList();
        // The ads that did go are already archived and out of the list at this point; the panel
        // only reports the rest.
        if (failed > 0) return show_failures();
        close_panel("Status : Completata. Questa finestra si chiuderà tra 3 secondi.", Items.size());
      } else {
        platform::Message("Attenzione",
                          "Impossibile archiviare come venduti gli annunci eliminati: il database non è stato "
                          "modificato.",
                          platform::Icon::Warning);
        close_panel("Status : Completata parzialmente. Questa finestra si chiuderà tra 3 secondi.", Items.size());
      }
      return;
    }
    size_t count = Items.size();
    if (Republish) {
      std::vector<TMyItem> again;
      // An ad that was not fully deleted is not queued, because a new publication would put a
      // second copy beside it.
      for (const auto& entry : Items)
        if (entry->Done) again.push_back(entry->Item);
      count = again.size();
      // Queued silently as new ads with photos, counted in the monthly total, with a delay of 1200
      // seconds, that is 20 minutes.
      if (!again.empty()) MultigestionaleMotoriEnqueueAds(again, 1200, true, false, true, true);
    }
    if (failed > 0) return show_failures();
    close_panel("Status : Completata. Questa finestra si chiuderà tra 3 secondi.", count);
  });
}

// =============================================================================================
// Small commands
// =============================================================================================

void ControllaAutoUpProgrammazioneMultigestionaleMotori(bool scheduled, const std::string& group_name, int n) {
  (void)scheduled;
  // n is the largest number of ads to renew. Zero or less means that nothing is to be renewed, and
  // must be stopped here because SQLite reads a negative LIMIT as no limit.
  if (n <= 0) return;
  std::vector<TMyItem> items;
  try {
    // Chooses unsold, active cars that have a remote id; an empty group name accepts each group.
    // Those deepest in the results come first, and on the same page the oldest. The cast makes the
    // page compare as a number: as text, "10" would sort before "9".
    ResultTable rows = Database->Query(
        "SELECT A.id AS ad_id, S.adid AS remote, S.pagina AS page, S.datapubblicazione AS published FROM "
        "table_annunci A JOIN table_multigestionalemotori_annunci S ON S.idannuncio = A.id WHERE A.type = ? AND "
        "ifnull(A.datavendita, '') = '' AND S.status LIKE ? AND ifnull(S.adid, '') <> '' AND (? = '' OR "
        "A.gruppo = ?) ORDER BY CAST(ifnull(S.pagina, '0') AS INTEGER) DESC, S.datapubblicazione ASC LIMIT ?",
        {"2 - Auto", AdStatus::LikeStart(AdStatus::ActiveStem), group_name, group_name, n});
    for (int r = 0; r < rows.RowCount(); ++r) {
      // Locked ads are dropped after the limit has been applied, so fewer than n ads may be
      // renewed even when others would qualify.
      if (IsAdLocked(rows.Field(r, "ad_id"))) continue;
      TMyItem item;
      item.AdId = rows.Field(r, "ad_id");
      std::vector<std::string> ids = MgmRemoteIds(rows.Field(r, "remote"));
      if (ids.empty()) continue;
      // One id is enough here: the delete function adds the ad's other ids from the database.
      item.RemoteId = ids.front();
      items.push_back(item);
    }
  } catch (const std::exception& e) {
    AddLog("MultigestionaleMotori, ripubblicazione programmata : " + std::string(e.what()));
    return;
  }
  if (!items.empty()) MultigestionaleMotoriDeleteSelected(true, items, false, true);
}

// Draws at random one of the ad's alternative titles that differs from the current one. With no
// other title the current one comes back, and after a database error an empty text, so a caller
// must be ready for an empty result.
std::string PickOtherTitle(const std::string& ad_id, const std::string& current_title) {
  try {
    ResultTable row = Database->Query(
        "SELECT titolo FROM table_multititolo WHERE idannuncio = ? AND titolo <> ? ORDER BY RANDOM() LIMIT 1",
        {ad_id, current_title});
    return row.RowCount() > 0 ? row.Field(0, "titolo") : current_title;
  } catch (const std::exception& e) {
    platform::ReportCrash("PickOtherTitle", e.what());
    return "";
  }
}
