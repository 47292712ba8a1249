/*
 * Carries the user's publish, verify and delete commands for the multi-publisher from the lists to
 * the worker threads. Publishing has two stages: MultipubblicatoreEnqueueAds turns ads into queued
 * jobs, and MultipubblicatoreStartPublishJob later turns one job into a thread. Deleting first
 * gathers web ids from the database, then passes them as one comma-separated string to
 * StartTEliminaAnnunciMultipubblicatore. The send dialog has no path of its own: its portal keys
 * become the partner list of a silent enqueue. Publish, verify and delete commands check the
 * stored company and account data before they begin.
 */
#include "portals/classifieds/multipubblicatore_commands.h"

#include <QAbstractSlider>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVariant>

#include <exception>

#include "core/app_state.h"
#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "portals/classifieds/classifieds_shared.h"
#include "platform/ui_thread.h"
#include "portals/classifieds/classifieds.h"
#include "portals/classifieds/multipubblicatore_protocol.h"
#include "portals/classifieds/multipubblicatore_threads.h"
#include "publishing/ad_status.h"
#include "publishing/connector_commands.h"
#include "publishing/form_questions.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/job_commands.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "publishing/widget_helpers.h"
#include "publishing/overlay_windows.h"

const char* const kMultipubblicatoreMissingDataText =
    "Inserisci tutti i dati necessari a caricare l'annuncio sul multipubblicatore!";

namespace {

constexpr const char* kTag = "multipubblicatore";

// The ticked item of the main menu's change-mode group.
std::string ChangeMode() { return MainWindowService().ChangeMode ? MainWindowService().ChangeMode() : std::string(); }

// Collects the photo options into a value that the publishing thread keeps as its own copy, so a
// later change in the options does not reach a thread already set up. A negative name position is
// raised to 0.
MultipubblicatorePhotoSettings ReadPhotoSettings() {
  MultipubblicatorePhotoSettings p;
  p.CompanyName = SettingText("Dettagli_Azienda");
  p.NameFlag = SettingChecked("Fotoname");
  p.NamePosition = std::max(0, SettingIndex("NamePosition"));
  p.LogoOnlyMain = SettingChecked("LogoOnlyMain");
  p.RandomPosition = SettingChecked("PosizioneTesto_Random");
  p.RandomPositionNumber = static_cast<int>(SettingNumber("PosizioneTesto_Random_Number", 2));
  p.Crypta = SettingChecked("Multipubblicatore_Crypta");
  p.ChangeMode = ChangeMode();
  p.Overlay.Text = p.CompanyName;
  ReadOverlayWindows(p.Overlay);
  return p;
}

}  // namespace

// The company details are checked before the account code and e-mail, and the first gap ends the
// check, so the user is led to one options page at a time. An exception while reading counts as a
// failed check.
bool MultipubblicatoreCheckSettings(bool silent) {
  try {
    for (const char* control :
         {"Dettagli_Azienda", "Dettagli_Indirizzo", "Dettagli_NumeroCivico", "Dettagli_Comune", "Dettagli_Cap"}) {
      if (!SettingText(control).empty()) continue;
      if (!silent) {
        platform::Message("Dati mancanti", kMultipubblicatoreMissingDataText, platform::Icon::Warning);
        if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::CompanyDetails);
      }
      return false;
    }
    if (SettingText("Multipubblicatore_codice").empty() || SettingText("Subito_Email").empty()) {
      platform::Message("Dati mancanti", kMultipubblicatoreMissingDataText, platform::Icon::Warning);
      if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::DataExportAccount);
      return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// --- publish ---------------------------------------------------------------------------------

void MultipubblicatoreEnqueueAds(const EnqueueRequest& request) {
  // 1.
  // Without the account code a command of the user hears why; background callers stay quiet.
  if (SettingText("Multipubblicatore_codice").empty()) {
    if (!request.Silent) MultipubblicatoreCheckSettings(false);
    return;
  }
  if (!MultipubblicatoreCheckSettings(request.Silent)) return;
  // 2.
  if ((!request.Silent || CurrentPortal == kTag) && request.Items.empty()) {
    // A silent call with no ads still gets this message when the multi-publisher is the current
    // portal; on another portal it ends without a word.
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio da pubblicare!", platform::Icon::Warning);
    return;
  }
  if (request.Items.empty()) return;
  // 3. - 4.
  const std::string delay =
      request.DelaySeconds > 0 ? " (Ritardo di " + SecondsToDurationText(request.DelaySeconds) + ")" : "";
  const std::string question = request.Items.size() == 1
                                   ? "Inviare in Multipubblicatore l'annuncio selezionato?" + delay
                                   : "Inviare in Multipubblicatore i " + std::to_string(request.Items.size()) +
                                         " annunci selezionati?" + delay;
  if (!request.Silent && !AskContinue(question, kTag)) return;
  // An empty partner list means all partners, so a caller wanting fewer has to name them.
  const std::string partners =
      request.PartnerList.empty() ? std::string(kMultipubblicatoreAllPartners) : request.PartnerList;

  // Runs parallel to request.Items by index. An ad that is refused or throws keeps its false,
  // which is how the last loop knows whose status to leave alone.
  std::vector<bool> queued(request.Items.size(), false);
  {
    // 5. - 6.
    PreparingJobs preparing(request.Silent);
    // 7.
    for (size_t i = 0; i < request.Items.size(); ++i) {
      // Pending window events are handled before the items at index 0, 2, 4 and so on, which keeps
      // the window alive during a long list. Event handlers can therefore run in the middle of
      // this loop.
      if (i % 2 == 0) platform::ProcessMessages();
      const TMyItem& item = request.Items[i];
      // The try block covers a single ad: a failure is logged and the loop goes on with the next
      // one.
      try {
        auto job = std::make_shared<TPubblicaAnnuncioPortale>();
        job->PortalTag = kTag;
        job->ListRow = item.Row;
        job->AdId = item.AdId;
        job->DelaySeconds = request.DelaySeconds;
        job->PartnerList = partners;
        const MultipubblicatoreAdFields ad = MultipubblicatoreBuildAdFields(item.AdId);
        job->Title = ad.Title;
        job->Body = ad.Body;
        job->DetailString = ad.DetailString;
        job->Reference = ad.Reference;
        job->ProvinceCode = ad.ProvinceCode;
        job->CityCode = ad.CityCode;
        job->RegionCode = ad.RegionCode;
        job->CategoryCode = ad.CategoryCode;
        job->Price = ad.Price;
        // The city code is required for queueing. The ad is dropped here, and its status text is
        // changed only for a command of the user.
        if (job->CityCode.empty()) {
          if (!request.Silent) MultipubblicatoreSetListStatus(item.Row, item.AdId, AdStatus::MissingCity);
          continue;
        }
        if (IsAdLocked(item.AdId)) {
          if (!request.Silent)
            MultipubblicatoreSetListStatus(item.Row, item.AdId, "Annuncio escluso dalla pubblicazione.");
          continue;
        }
        // Done after the refusals, so only ads that go into the queue get their final body.
        job->Body = MultipubblicatoreFinishBody(job->Body, job->Reference);
        AddToPublishQueue(job);
        queued[i] = true;
        // Counts positions in the list, not queued ads: index 9 shows [10]. If the tenth ad is
        // refused, the loop has already moved on and that notice is not shown.
        if ((i + 1) % 10 == 0)
          ShowMainNotice("Creazione degli annunci in corso, attendere.... [" + std::to_string(i + 1) + "]");
      } catch (const std::exception& e) {
        AddLog("Multipubblicatore, annuncio " + item.AdId + " non accodato : " + e.what());
      }
    }
    // 8. Only the queued ads: a refused one keeps its message.
    for (size_t i = 0; i < request.Items.size(); ++i)
      if (queued[i]) MultipubblicatoreSetListStatus(request.Items[i].Row, request.Items[i].AdId, AdStatus::Publishing);
    // 9. (PreparingJobs)
  }
}

// The ad's texts and codes come from the job, as they stood when it was queued. The account, web
// id, company name and photo options are read now, so changes made while the job waited do count.
void MultipubblicatoreStartPublishJob(PublishJob job) {
  if (job == nullptr) return;
  StartPublishThread(job, kTag, "Annuncio Multipubblicatore : " + job->Title, "Multipubblicatore", [&] {
    auto thread = std::make_shared<TPubblicaAnnuncioMultipubblicatore>();
    thread->Account = ReadMultipubblicatoreAccount();
    thread->RetryOnError = SettingChecked("ReTry");
    thread->WebId = ReadAdWebId(job->AdId);
    thread->PhotoSettings = ReadPhotoSettings();
    MultipubblicatoreAdFields& ad = thread->Ad;
    ad.Found = true;
    ad.CompanyName = SettingText("Dettagli_Azienda");
    ad.Title = job->Title;
    ad.Body = job->Body;
    ad.Price = job->Price;
    ad.CategoryCode = job->CategoryCode;
    ad.RegionCode = job->RegionCode;
    ad.CityCode = job->CityCode;
    ad.ProvinceCode = job->ProvinceCode;
    ad.Reference = job->Reference;
    ad.DetailString = job->DetailString;
    // Must follow the copy of DetailString above, which would otherwise overwrite the partners.
    // They are added to the thread's copy, so the job's own text does not grow if it is started
    // again.
    MultipubblicatoreAppendPartners(ad.DetailString, job->PartnerList);
    return thread;
  });
}

// --- verify ----------------------------------------------------------------------------------

bool MultipubblicatoreVerifyAll(bool silent) {
  if (!MultipubblicatoreCheckSettings(false)) return false;
  TForm_Status* panel = OpenVerifyAllPanel(silent, kTag, "Verificare tutti gli annunci in Multipubblicatore?",
                                           [](int row, const std::string& ad_id, const std::string& text) {
                                             MultipubblicatoreSetListStatus(row, ad_id, text);
                                           });
  // Without a panel no thread is made, and the caller learns from false that nothing was started.
  if (panel == nullptr) return false;
  auto thread = std::make_shared<TVerificaTuttiMultiportale>();
  // The account and the panel are set before Start, because the thread may read them as soon as it
  // runs.
  thread->Account = ReadMultipubblicatoreAccount();
  thread->StatusPanel = panel;
  thread->Start();
  return true;
}

// --- delete ----------------------------------------------------------------------------------

bool StartTEliminaAnnunciMultipubblicatore(const std::string& account_email, const std::string& account_phone,
                                           const std::string& code, const std::string& ids, QWidget* status_panel) {
  // The code and the e-mail are required; an empty phone is accepted.
  if (code.empty() || account_email.empty()) {
    platform::Message("Dati mancanti", kMultipubblicatoreMissingDataText, platform::Icon::Warning);
    return false;
  }
  // An empty id list is refused and not taken as everything: deleting all ads needs the explicit
  // word ALL.
  if (ids.empty()) return false;
  // The cast gives null for a null pointer and also for a widget of another class; in both cases
  // this function opens a panel of its own.
  auto* panel = qobject_cast<TForm_Status*>(status_panel);
  const bool own_panel = panel == nullptr;
  try {
    if (own_panel) {
      panel = NewPortalStatusPanel(kTag, ids == "ALL" ? "Operazione : Eliminazione di tutti gli annunci"
                                          : "Operazione : Eliminazione degli annunci selezionati");
      panel->show();
      AddStatusForm(panel);
    }
    auto thread = std::make_shared<TEliminaAnnunciMultipubblicatore>();
    thread->Account = {code, account_email, account_phone};
    thread->Ads = ids;
    thread->StatusPanel = panel;
    // The thread keeps its default tag when the panel has none.
    if (!panel->PortalTag.empty()) thread->PanelTag = panel->PortalTag;
    thread->Start();
    if (own_panel && MainWindowService().Window) {
      if (QWidget* window = MainWindowService().Window()) {
        window->raise();
        window->activateWindow();
      }
    }
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("Eliminazione Multipubblicatore non avviata : ") + e.what());
    // Only a panel opened here is closed here. It can still be null if creating it was what
    // failed; a panel from the caller is left to the caller.
    if (own_panel && panel != nullptr) ChiudiFormOperazioni(panel);
    return false;
  }
}

bool MultipubblicatoreAllCheckedActive(const QTreeWidget* list) { return CheckedRowsAllActive(list); }

// Asks, collects the web ids of the ticked ads and starts one delete for all of them.
// checked_count only words the question; the ads themselves come from the ticks in the list. A
// silent call skips the status check and the question.
void MultipubblicatoreDeleteSelected(int checked_count, bool silent, QTreeWidget* list) {
  if (list == nullptr) return;
  if (!MultipubblicatoreCheckSettings(silent)) return;
  if (!silent) {
    if (!MultipubblicatoreAllCheckedActive(list)) {
      platform::Message("Attenzione",
                        "Alcuni annunci selezionati non sono stati ancora verificati, clicca con il destro del mouse "
                        "e scegli \"Verifica tutti gli annunci\" dal menù a tendina.",
                        platform::Icon::Warning);
      return;
    }
    const std::string text = checked_count == 1 ? "Eliminare dalla Multipubblicatore l'annuncio selezionato?"
                                                : "Eliminare dalla Multipubblicatore i " +
                                                      std::to_string(checked_count) + " annunci selezionati?";
    if (!AskContinue(text, kTag)) return;
  }
  // The lock on an ad is respected only when the command comes from the list named "Lista"; other
  // lists skip that test.
  const bool main_list = list->objectName() == "Lista";
  const auto show = [&](const TMyItem& item, const char* text) {
    if (silent) return;
    // topLevelItem gives null for a row outside the list, so an item without a visible row is
    // passed over.
    if (QTreeWidgetItem* row = list->topLevelItem(item.Row)) row->setText(kListStatusColumn, QString::fromUtf8(text));
  };
  std::string ads;
  {
    // Held for the whole collection and released at the end of this block, before the panel is
    // made and the delete thread started.
    DatabaseLockGuard lock;
    for (const TMyItem& item : GetCheckedAds(list)) {
      try {
        if (main_list && IsAdLocked(item.AdId)) {
          show(item, "Annuncio escluso dall'eliminazione.");
          continue;
        }
        ResultTable row = Database->Query("SELECT id, webid FROM table_annunci WHERE id = ? LIMIT 1", {item.AdId});
        if (row.RowCount() == 0) {
          show(item, AdStatus::InReviewOrInactive);
          continue;
        }
        const std::string web_id = row.Field(0, "webid");
        // Without a web id there is nothing to name to the portal, so the ad is skipped and its
        // status stays as it was.
        if (web_id.empty()) continue;
        show(item, AdStatus::Deleting);
        // The comma goes in front of every id but the first: 12 and then 57 give "12,57".
        ads += (ads.empty() ? "" : ",") + web_id;
      } catch (const std::exception& e) {
        AddLog("Eliminazione Multipubblicatore, annuncio " + item.AdId + " : " + e.what());
      }
    }
  }
  // Reached with an empty string when every ticked ad was skipped or failed; no panel is opened
  // then.
  if (ads.empty()) return;
  const MultipubblicatoreAccount account = ReadMultipubblicatoreAccount();
  TForm_Status* panel = NewPortalStatusPanel(kTag, "Operazione : Eliminazione degli annunci selezionati");
  // The panel belongs to this function until the start succeeds. It is still hidden at this point,
  // so a refused start can delete it without it ever appearing.
  if (!StartTEliminaAnnunciMultipubblicatore(account.Email, account.Phone, account.Code, ads, panel)) {
    delete panel;
    return;
  }
  panel->show();
  AddStatusForm(panel);
}

// --- send dialog -----------------------------------------------------------------------------

std::vector<SendTarget> MultipubblicatoreSendTargets() {
  // The conditions are stored as functions and read the settings at each call, so a changed check
  // box or account code counts without rebuilding the list. Partners need both the account code
  // and their own check box; the last entry needs only the code.
  const auto configured = [] { return !SettingText("Multipubblicatore_codice").empty(); };
  const auto partner = [configured](const char* enabled) {
    // Captures the bare pointer, so the names passed in must outlive the returned function, as
    // string literals do.
    return [configured, enabled] { return configured() && SettingChecked(enabled); };
  };
  return {{";bakeca;", "Bakeca", partner("Abilita_Bakeca")},
          {";repubblica;", "Repubblica", partner("Abilita_Repubblica")},
          {";bachecacase;", "Bachecacase", partner("Abilita_bachecacase")},
          {";bancadellecase;", "Bancadellecase", partner("Abilita_BancadelleCase")},
          {";bilocale;", "Bilocale", partner("Abilita_bilocale")},
          {";ricambipro;", "RicambiPro", partner("Abilita_RicambiPro")},
          {";multipubblicatore;", "Multipubblicatore", configured}};
}

void MultipubblicatoreSendFromDialog(const std::vector<TMyItem>& items, const std::vector<std::string>& keys) {
  // Has to stop here: with no keys the partner list would stay empty, and the enqueue would read
  // that as all partners.
  if (keys.empty()) return;
  EnqueueRequest request;
  request.Items = items;
  request.DelaySeconds = 0;
  request.Silent = true;
  // The keys bring their own semicolons and are joined as they are: Bakeca and Bilocale give
  // ";bakeca;;bilocale;".
  for (const std::string& key : keys) request.PartnerList += key;
  MultipubblicatoreEnqueueAds(request);
}
