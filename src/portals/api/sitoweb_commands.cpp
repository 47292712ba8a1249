/*
 * Checks the site's address and password, then turns ads chosen in the list into publish jobs, a
 * verify run or a delete run against that site. Publishing has two stages: one function builds and
 * queues a job per ad, and another later turns a queued job into a thread. Verify and delete start
 * their threads directly and hand them a status panel. Settings are read afresh by each command
 * and copied into the thread before it starts. Delete also marks its database rows first, and puts
 * them back if the thread can't be started.
 */
#include "portals/api/sitoweb_commands.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVariant>

#include <exception>

#include "core/database.h"
#include "core/app_state.h"
#include "core/settings_store.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/api/api.h"
#include "portals/api/sitoweb_protocol.h"
#include "core/ad_status.h"
#include "publishing/connector_commands.h"
#include "publishing/form_questions.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/job_commands.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "publishing/widget_helpers.h"
#include "publishing/overlay_windows.h"

const char* const kSitoWebMissingDataText = "Inserisci tutti i dati necessari a caricare l'annuncio sul Sito Web!";

namespace {

// The delay is in seconds and is mentioned only from 1 upwards. With update false, count 3 and
// delay 0 the text is "Pubblicare sul Sito Web i 3 annunci selezionati?".
std::string EnqueueQuestion(bool update, size_t count, int delay) {
  std::string text;
  if (count == 1)
    text = update ? "Aggiornare sul Sito Web l'annuncio selezionato?" : "Pubblicare sul Sito Web l'annuncio selezionato?";
  else
    text = std::string(update ? "Aggiornare" : "Pubblicare") + " sul Sito Web i " + std::to_string(count) +
           " annunci selezionati?";
  if (delay >= 1) text += " (Ritardo di " + SecondsToDurationText(delay) + ")";
  return text;
}

}  // namespace

SitoWebSettings ReadSitoWebSettings() {
  SitoWebSettings s;
  s.Url = SitoWebScriptUrl(SettingTrimmed(SettingKey::Sitoweb_url));
  s.Password = SettingText(SettingKey::sitoweb_password);
  s.CryptaLogo = SettingChecked(SettingKey::Sitoweb_cryptalogo);
  s.AutoSync = SettingChecked(SettingKey::Sitoweb_autosync);
  s.ReTry = SettingChecked(SettingKey::ReTry);
  // At least one job is kept even if the stored number is 0 or negative: a stored 0 gives 1, a
  // stored 4 stays 4.
  s.MaxJobs = static_cast<int>(std::max<long long>(1, SettingNumber(SettingKey::NewMaxMultiplo, 1)));
  s.Photos.CompanyName = SettingText(SettingKey::Dettagli_Azienda);
  s.Photos.NameFlag = SettingChecked(SettingKey::Fotoname);
  // A negative index, such as -1, becomes position 0.
  s.Photos.NamePosition = std::max(0, SettingIndex(SettingKey::NamePosition));
  s.Photos.LogoOnlyMain = SettingChecked(SettingKey::LogoOnlyMain);
  s.Photos.RandomPosition = SettingChecked(SettingKey::PosizioneTesto_Random);
  s.Photos.RandomPositionNumber = static_cast<int>(SettingNumber(SettingKey::PosizioneTesto_Random_Number, 2));
  // Has to follow the CompanyName assignment, because the overlay takes its text from it.
  s.Photos.Overlay.Text = s.Photos.CompanyName;
  return s;
}

// Tests only that both values are filled in, with the address taken after SitoWebScriptUrl;
// nothing is sent to the site. When silent, neither the message nor the options page opens and the
// caller just gets false.
bool SitoWebCheckCredentials(bool silent) {
  const SitoWebSettings s = ReadSitoWebSettings();
  if (!s.Url.empty() && !s.Password.empty()) return true;
  if (!silent) {
    platform::Message("Dati mancanti", kSitoWebMissingDataText, platform::Icon::Warning);
    if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::SitoWebAccount);
  }
  return false;
}

// Takes no silent flag, so a refused address is logged and shown in a message even during silent
// runs.
bool SitoWebCheckAddress(const std::string& url) {
  if (SitoWebAddressAllowed(url)) return true;
  AddLog("Sito Web : indirizzo non protetto, operazione non avviata");
  platform::Message("Attenzione", kSitoWebInsecureAddressText, platform::Icon::Warning);
  return false;
}

// --- publish ---------------------------------------------------------------------------------

void SitoWebEnqueueAds(const EnqueueRequest& request) {
  const SitoWebSettings settings = ReadSitoWebSettings();
  // 1.
  if (!SitoWebCheckCredentials(request.Silent)) return;
  if (!SitoWebCheckAddress(settings.Url)) return;

  // 2.
  const bool site_shown = CurrentPortal == "sitoweb";
  // An empty selection is reported unless the run is silent and another portal is the current one.
  // That remaining case ends without a message at the next check.
  if (!(request.Silent && !site_shown) && request.Items.empty()) {
    platform::Message("Attenzione",
                      request.IsUpdate ? "Non hai selezionato nessun annuncio da aggiornare!"
                                       : "Non hai selezionato nessun annuncio da pubblicare!",
                      platform::Icon::Warning);
    return;
  }
  if (request.Items.empty()) return;

  // 3.
  if (!request.Silent && !AskContinue(EnqueueQuestion(request.IsUpdate, request.Items.size(), request.DelaySeconds), "sitoweb"))
    return;

  // A working copy, because the request is const and the loop changes Row. The skipped flags run
  // parallel to it by index, and the final pass uses them to leave those ads' status alone.
  std::vector<TMyItem> items = request.Items;
  std::vector<bool> skipped(items.size(), false);
  {
    // 4.
    PreparingJobs preparing(request.Silent);
    int queued = 0;
    // 5.
    for (size_t i = 0; i < items.size(); ++i) {
      // Lets pending window events run on every second ad (i = 1, 3, 5...), so a long selection
      // doesn't freeze the interface.
      if (i % 2 == 1) platform::ProcessMessages();
      TMyItem& item = items[i];
      // The try covers one ad, so an exception drops that ad and the loop goes on with the next.
      try {
        // A prefix test on the text in the list, so a status that starts with the stem and
        // continues with more text also counts as active. It applies to publishing only, and it
        // spares the ad the work of building a job.
        if (!request.IsUpdate && SitoWebListStatus(item.Row, item.AdId).rfind(AdStatus::ActiveStem, 0) == 0) {
          SitoWebSetListStatus(item.Row, item.AdId, "Saltato : Annuncio già attivo!");
          skipped[i] = true;
          item.Row = -1;
          continue;
        }
        PublishJob job = NewPublishJob("sitoweb", item, request);
        job->RemoteId = SitoWebGetListingId(item.AdId);
        SitoWebAdFields ad = SitoWebBuildAdFields(*Database, item.AdId);
        job->Title = ad.Title;
        job->Body = ad.Body;
        job->Price = ad.Price;
        job->Reference = ad.Reference;
        job->CategoryCode = ad.CategoryCode;
        job->ExtraParams = ad.Lines;

        const bool active = SitoWebIsAdActive(item.AdId);
        // The first reason that applies wins, so a missing ad is reported as not found before its
        // active or locked state matters. The job built above is simply dropped when there is a
        // refusal.
        std::string refusal;
        if (!ad.Found) refusal = "Annuncio non trovato.";
        else if (request.IsUpdate && !active) refusal = AdStatus::NotPublishedCannotUpdate;
        else if (!request.IsUpdate && active) refusal = "Annuncio già presente su Sito Web";
        else if (IsAdLocked(item.AdId)) refusal = "Annuncio escluso dalla pubblicazione.";
        if (!refusal.empty()) {
          if (!request.Silent) SitoWebSetListStatus(item.Row, item.AdId, refusal);
          skipped[i] = true;
          continue;
        }
        AddToPublishQueue(job);
        ++queued;
        // Counts jobs actually queued, not ads visited: with 25 queued the notice appears at 10
        // and 20.
        if (queued % 10 == 0) ShowMainNotice("Creazione degli annunci in corso, attendere.... [" + std::to_string(queued) + "]");
      } catch (const std::exception& e) {
        AddLog("Sito Web, annuncio " + item.AdId + " non accodato : " + e.what());
        skipped[i] = true;
      }
    }
    // 6.
    if (!(request.Silent && !site_shown))
      for (size_t i = 0; i < items.size(); ++i)
        if (!skipped[i])
          SitoWebSetListStatus(items[i].Row, items[i].AdId,
                               request.IsUpdate ? AdStatus::Updating : AdStatus::Publishing);
    // 7. (PreparingJobs)
  }
}

void SitoWebStartPublishJob(std::shared_ptr<TPubblicaAnnuncioPortale> job) {
  if (job == nullptr) return;
  // The lambda captures job by reference, so it must run before this function returns. Settings
  // are read inside it, which means address, password and photo options are those in force at
  // start, while ExtraLines were fixed when the ad was queued.
  StartPublishThread(job, "sitoweb", "Annuncio SitoWeb : " + job->Title, "Sito Web", [&] {
    SitoWebSettings settings = ReadSitoWebSettings();
    auto thread = std::make_shared<TPubblicaAnnuncioSitoWeb>();
    // Must come before PhotoSettings is assigned, since the thread receives a copy of the overlay
    // as it stands then.
    ReadOverlayWindows(settings.Photos.Overlay);
    thread->SiteUrl = settings.Url;
    thread->SitePassword = settings.Password;
    thread->RetryOnError = settings.ReTry;
    thread->PhotoSettings = settings.Photos;
    thread->ExtraLines = job->ExtraParams;
    thread->VaryPhotos = settings.CryptaLogo;
    thread->WaitSeconds = 3;
    return thread;
  });
}

// --- verify ----------------------------------------------------------------------------------

bool SitoWebVerifyAll(bool silent) {
  // Passes false whatever the caller asked for, so missing credentials are reported even in a
  // silent verify. The function returns true only once the thread has been started.
  if (!SitoWebCheckCredentials(false)) return false;
  const SitoWebSettings settings = ReadSitoWebSettings();
  if (!SitoWebCheckAddress(settings.Url)) return false;
  TForm_Status* panel = OpenVerifyAllPanel(silent, "sitoweb", "Verificare tutti gli annunci sul Sito Web?",
                                           [](int row, const std::string& ad_id, const std::string& text) {
                                             SitoWebSetListStatus(row, ad_id, text);
                                           });
  if (panel == nullptr) return false;

  auto thread = std::make_shared<TVerificaTuttiSitoWeb>();
  thread->SiteUrl = settings.Url;
  thread->SitePassword = settings.Password;
  thread->StatusPanel = panel;
  thread->Start();
  return true;
}

// --- delete ----------------------------------------------------------------------------------

namespace {

// marked: the rows the command marked, handed to the run (none for a caller that marked none).
bool StartDelete(const std::string& url, const std::string& password, const std::vector<TMyItem>& items,
                 TForm_Status* status_panel, const RunRows* marked) {
  // SitoWebDeleteSelected passes an address that has already been through SitoWebScriptUrl, so
  // that function must leave its own result unchanged.
  const std::string address = SitoWebScriptUrl(url);
  if (address.empty() || password.empty()) {
    AddLog("Eliminazione Sito Web : indirizzo o password mancanti, eliminazione non avviata");
    platform::Message("Dati mancanti", kSitoWebMissingDataText, platform::Icon::Warning);
    return false;
  }
  if (!SitoWebCheckAddress(address)) return false;
  // Turns a failed start into false instead of letting the exception out, because
  // SitoWebDeleteSelected relies on the result to undo its marks.
  try {
    auto thread = std::make_shared<TEliminaAnnunciSitoWeb>();
    thread->SiteUrl = address;
    thread->SitePassword = password;
    thread->Items = items;
    thread->StatusPanel = status_panel;
    if (status_panel != nullptr && !status_panel->PortalTag.empty()) thread->PanelTag = status_panel->PortalTag;
    // The thread gets its own copy, and the caller keeps the original to restore from if Start
    // throws.
    if (marked != nullptr) thread->Marked = *marked;
    thread->Start();
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("Eliminazione Sito Web non avviata : ") + e.what());
    return false;
  }
}

}  // namespace

bool StartTEliminaAnnunciSitoWeb(const std::string& url, const std::string& password,
                                 const std::vector<TMyItem>& items, TForm_Status* status_panel) {
  return StartDelete(url, password, items, status_panel, nullptr);
}

// The order matters: confirm, fill the queue, mark the rows in one transaction, then start the
// thread. Each early return before the marking leaves the rows' status as it was.
void SitoWebDeleteSelected(bool silent, QTreeWidget* lista) {
  if (lista == nullptr) return;
  if (!SitoWebCheckCredentials(false)) return;
  const SitoWebSettings settings = ReadSitoWebSettings();
  if (!SitoWebCheckAddress(settings.Url)) return;

  const std::vector<TMyItem> checked = GetCheckedAds(lista);
  if (checked.empty()) return;
  if (!silent) {
    const std::string text = checked.size() == 1 ? "Eliminare da SitoWeb l'annuncio selezionato?"
                                                 : "Eliminare da SitoWeb i " + std::to_string(checked.size()) +
                                                       " annunci selezionati?";
    if (!AskContinue(text, "sitoweb")) return;
  }

  FillDeleteQueue(lista, checked, "table_sitoweb_annunci", true, "Eliminazione Sito Web");
  if (DeleteQueue.empty()) {
    if (!silent)
      platform::Message("Attenzione", "Nessuno degli annunci selezionati risulta pubblicato sul Sito Web.",
                        platform::Icon::Information);
    return;
  }

  // DeleteQueue is shared, so the run works from a copy that later changes to the queue can't
  // touch.
  const std::vector<TMyItem> items = DeleteQueue;
  RunRows marked("table_sitoweb_annunci", {}, AdStatus::Deleting);
  try {
    // One transaction for the whole selection: if any row fails, none stays marked and the run
    // isn't started.
    RunInTransaction(*Database, [&] {
      for (const TMyItem& item : items) {
        // Must run before the UPDATE, which overwrites the status being kept. Rows already at
        // Deleting are left out, so the marker is never recorded as an earlier status. COALESCE
        // keeps rows whose status is NULL, since a plain comparison with NULL would exclude them.
        marked.KeepWhere(" WHERE id = ? AND COALESCE(status, '') <> ?", {item.LocalId, AdStatus::Deleting});
        Database->Execute("UPDATE table_sitoweb_annunci SET status = ? WHERE id = ?",
                          {AdStatus::Deleting, item.LocalId});
      }
    });
  } catch (const std::exception& e) {
    AddLog(std::string("Eliminazione Sito Web non avviata : ") + e.what());
    platform::Message("Attenzione", "Impossibile avviare l'eliminazione: il database non è stato modificato.",
                      platform::Icon::Warning);
    return;
  }
  TForm_Status* panel = NewPortalStatusPanel("sitoweb", "Operazione : Eliminazione degli annunci selezionati");
  if (!StartDelete(settings.Url, settings.Password, items, panel, &marked)) {
    // Nothing was sent: the rows get back their listing's state.
    marked.Restore("Eliminazione Sito Web");
    // Rows that were already at Deleting before this command have no kept status to return to.
    // They become CannotDelete, and the status condition leaves restored rows untouched.
    try {
      RunInTransaction(*Database, [&] {
        for (const TMyItem& item : items)
          Database->Execute("UPDATE table_sitoweb_annunci SET status = ? WHERE id = ? AND status = ?",
                            {AdStatus::CannotDelete, item.LocalId, AdStatus::Deleting});
      });
    } catch (...) {
    }
    // The panel hasn't been shown or passed to AddStatusForm yet, so it is deleted here.
    delete panel;
    return;
  }
  panel->show();
  AddStatusForm(panel);
}
