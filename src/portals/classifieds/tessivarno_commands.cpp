/*
 * Carries out the Tessivarno commands on the caller's side: queueing ads, starting a queued job,
 * verifying, deleting and registering. Commands that need the account check it first, ask the user
 * where required, gather what the work needs from settings and database, and hand copies to a
 * worker thread. Publishing has two stages: TessivarnoEnqueueAds fixes an ad's text, price and
 * place in a PublishJob, and TessivarnoStartPublishJob later copies them into the thread. Account,
 * photo, discount and wait settings are read only in that second stage, so a change made while a
 * job is queued still counts.
 */
#include "portals/classifieds/tessivarno_commands.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QVariant>
#include <QTreeWidget>

#include <exception>
#include <memory>

#include "core/ad_helpers.h"
#include "core/app_state.h"
#include "core/database.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "core/text_helpers.h"
#include "platform/ui_thread.h"
#include "portals/classifieds/tessivarno_form.h"
#include "portals/classifieds/tessivarno_status.h"
#include "publishing/form_upload.h"
#include "publishing/job_commands.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "platform/crash_report.h"
#include "platform/dialogs.h"
#include "portals/classifieds/classifieds_shared.h"
#include "portals/classifieds/classifieds.h"
#include "portals/classifieds/tessivarno_protocol.h"
#include "portals/classifieds/tessivarno_threads.h"
#include "publishing/ad_status.h"
#include "publishing/connector_commands.h"
#include "publishing/form_questions.h"
#include "publishing/form_status.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "publishing/widget_helpers.h"
#include "publishing/overlay_windows.h"

namespace {

constexpr const char* kTessivarnoNoStatusRow = "Errore: stato Tessivarno dell'annuncio mancante!";

TessivarnoPhotoSettings ReadPhotoSettings() { return ReadClassifiedsPhotoSettings("Tessivarno_CryptaLogo"); }

// Gathers the fixed and the random wait as stored; GetTessivarnoWaitSeconds turns them into one
// number of seconds.
PortalWaitSetting ReadWaitSetting() {
  PortalWaitSetting wait;
  wait.fixed = SettingChecked("Tessivarno_Attesa_fissa");
  wait.fixed_seconds = static_cast<int>(SettingNumber("Tessivarno_Attesa", 10));
  wait.random = SettingChecked("Tessivarno_Attesa_random");
  wait.range_index = SettingIndex("Tessivarno_Attesa_variabile");
  return wait;
}

// The body cut to 2999 characters when longer than 3000.
std::string CutBody(const std::string& body) {
  // Length is counted in UTF-16 units rather than bytes, so "è" counts as one although it takes
  // two bytes in the std::string. A body of 3000 stays whole, while one of 3001 is cut to 2999.
  const QString text = QString::fromStdString(body);
  return text.size() > 3000 ? text.left(2999).toStdString() : body;
}

}  // namespace

// Works in two passes: the first builds and queues one job per usable ad, the second writes the
// under-way status of those that were queued. A skipped ad does not stop the others, but an
// exception ends the first pass.
void TessivarnoEnqueueAds(const EnqueueRequest& request) {
  try {
    const bool silent = request.Silent;
    if (SettingTrimmed("Tessivarno_Email").empty() || !TessivarnoCheckAccount(silent)) return;
    const int count = static_cast<int>(request.Items.size());
    // An empty selection is reported unless the request is silent and another portal is on screen;
    // that remaining case ends quietly at the next test.
    if (!(silent && CurrentPortal != kTessivarnoTag) && count == 0) {
      platform::Message("Attenzione",
                        request.IsUpdate ? "Non hai selezionato nessun annuncio da aggiornare!"
                                         : "Non hai selezionato nessun annuncio da pubblicare!",
                        platform::Icon::Warning);
      return;
    }
    if (count == 0) return;
    if (!silent) {
      // The delay is mentioned only for new publications, and only from one second upwards.
      const std::string delay = !request.IsUpdate && request.DelaySeconds >= 1
                                    ? " (Ritardo di " + SecondsToDurationText(request.DelaySeconds) + ")"
                                    : "";
      const std::string verb = request.IsUpdate ? "Aggiornare" : "Pubblicare";
      const std::string text = count == 1 ? verb + " su Tessivarno l'annuncio selezionato?"
                                          : verb + " su Tessivarno i " + std::to_string(count) + " annunci selezionati?";
      if (!AskContinue(text + delay, kTessivarnoTag)) return;
    }
    // Rows are also updated for a silent request if the Tessivarno list is on screen. The message
    // helper below is stricter and writes only when the request is not silent.
    const bool show_rows = !silent || CurrentPortal == kTessivarnoTag;
    const auto message = [&](const TMyItem& item, const std::string& text) {
      if (!silent) TessivarnoSetListText(item.Row, item.AdId, kListStatusColumn, text);
    };
    // Runs parallel to request.Items by index. An entry stays false for each skipped ad, which
    // keeps the second pass from marking it as under way.
    std::vector<bool> queued(request.Items.size(), false);
    PreparingJobs preparing(silent);
    for (size_t i = 0; i < request.Items.size(); ++i) {
      // Lets the window handle its events on every second ad. The list may change during this
      // call, so rows have to be looked up again afterwards.
      if (i % 2 == 0) platform::ProcessMessages();
      const TMyItem& item = request.Items[i];
      try {
        if (!request.IsUpdate && item.Row >= 0 && MainWindowService().Lista) {
          QTreeWidget* lista = MainWindowService().Lista();
          QTreeWidgetItem* row = lista == nullptr ? nullptr : lista->topLevelItem(item.Row);
          // The row number alone is not enough, as the row may now show another ad; the id column
          // has to agree. Only new publications are held back for being active, since an update is
          // meant for a listed ad.
          if (row != nullptr && row->text(kListAdIdColumn).toStdString() == item.AdId &&
              row->text(kListStatusColumn).startsWith(AdStatus::ActiveStem)) {
            TessivarnoSetListText(item.Row, item.AdId, kListStatusColumn, "Saltato : Annuncio già attivo!");
            continue;
          }
        }
        PublishJob job = NewPublishJob(kTessivarnoTag, item, request);
        job->Phone = SettingText("Tessivarno_telefono");
        const TessivarnoAdForm form = TessivarnoBuildAdForm(item.AdId, job->ExtraParams);
        if (!form.Found) {
          // Without its status row the ad has nothing to publish from: the row says why.
          if (show_rows) TessivarnoSetListText(item.Row, item.AdId, kListStatusColumn, kTessivarnoNoStatusRow);
          continue;
        }
        job->Title = form.Title;
        job->Body = form.Description;
        job->Price = form.Price;
        job->CategoryCode = form.CategoryId;
        // The names cross over here: the form's area goes into CityCode and its town into
        // ProvinceCode. TessivarnoStartPublishJob undoes this in the same way, so change both
        // together.
        job->RegionCode = form.Region;
        job->CityCode = form.Area;
        job->ProvinceCode = form.Town;
        job->Reference = form.Reference;
        job->RemoteId = form.LastRemoteId;
        // An update needs the id of an earlier listing; without one the ad is passed over.
        if (job->IsUpdate && job->RemoteId.empty()) {
          message(item, AdStatus::InactiveOrUnverified);
          continue;
        }
        // With body "A" and custom text "B" the result is "A", a line break and "B" if adding is
        // chosen, otherwise just "B".
        if (SettingChecked("Tessivarno_DescrizionePersonalizzata")) {
          const std::string custom = SettingText("Tessivarno_DescrizionePersonalizzataText");
          job->Body = SettingChecked("Tessivarno_AggiungiTesto") ? job->Body + "\r\n" + custom : custom;
        }
        // The ad's own phone takes precedence over the general one set above.
        if (!form.Phone.empty()) job->Phone = form.Phone;
        // Region, city and province each fall back on their own to the general setting, and only
        // when the ad leaves that one empty.
        if (job->RegionCode.empty() && !SettingText("Subito_Regione").empty())
          job->RegionCode = GetItemCode(SettingText("Subito_Regione"));
        if (job->CityCode.empty() && !SettingText("Subito_Citta").empty())
          job->CityCode = GetItemCode(SettingText("Subito_Citta"));
        if (job->ProvinceCode.empty() && !SettingText("Subito_Provincia").empty())
          job->ProvinceCode = GetItemCode(SettingText("Subito_Provincia"));
        // Tested after the fallbacks, so an ad is skipped only if neither it nor the settings
        // supply all three.
        if (job->RegionCode.empty() || job->CityCode.empty() || job->ProvinceCode.empty()) {
          message(item, AdStatus::MissingCity);
          continue;
        }
        if (IsAdLocked(item.AdId)) {
          message(item, "Annuncio escluso dalla pubblicazione.");
          continue;
        }
        if (SettingChecked("Rif_Annuncio") && !job->Reference.empty()) {
          // The test ignores case, so "RIF. 12" is added unchanged while "12" becomes "Rif. 12".
          const bool has_prefix = QString::fromStdString(job->Reference).toLower().contains("rif.");
          job->Body += "\r\n\r\n" + (has_prefix ? job->Reference : "Rif. " + job->Reference);
        }
        const std::string signature = SettingText("Firma");
        if (!signature.empty()) job->Body += "\r\n\r\n" + signature;
        // The cut comes last so that custom text, reference and signature count towards the limit.
        // In a body that is too long, it is therefore the end that is lost, the signature first.
        job->Body = CutBody(job->Body);
        // The row number belongs to a list that is not on screen, so the job is detached from it.
        if (!show_rows) job->ListRow = -1;
        AddToPublishQueue(job);
        queued[i] = true;
        // Skipped ads count in the number but never reach this line: if the tenth ad is skipped,
        // the notice for 10 does not appear.
        if ((i + 1) % 10 == 0)
          ShowMainNotice("Creazione degli annunci in corso, attendere.... [" + std::to_string(i + 1) + "]");
      } catch (const std::exception& e) {
        AddLog("Tessivarno, annuncio " + item.AdId + " non accodato : " + e.what());
        // The remaining ads are not tried. Those already queued stay queued and still get their
        // status below.
        break;
      }
    }
    // One transaction covers all the status changes, and ads that were skipped keep their old
    // status.
    RunInTransaction(*Database, [&] {
      for (size_t i = 0; i < request.Items.size(); ++i)
        if (queued[i])
          TessivarnoSetAdStatus(show_rows ? request.Items[i].Row : -1, request.Items[i].AdId,
                                request.IsUpdate ? AdStatus::Updating : AdStatus::Publishing, "", "", false);
    });
  } catch (const std::exception& e) {
    AddLog(std::string("Tessivarno, pubblicazione : ") + e.what());
  }
}

// The counterpart of TessivarnoEnqueueAds. The thread is made inside the factory passed to
// StartPublishThread and filled completely before it is returned; a null job is ignored.
void TessivarnoStartPublishJob(PublishJob job) {
  if (job == nullptr) return;
  StartPublishThread(job, kTessivarnoTag, "Annuncio : " + job->Title, "Tessivarno", [&] {
    auto thread = std::make_shared<TPubblicaAnnunciotessivarno>();
    thread->ContactName = SettingText("Subito_Nome");
    thread->Account = ReadTessivarnoAccount();
    thread->RetryOnError = SettingChecked("ReTry");
    thread->PhotoSettings = ReadPhotoSettings();
    // Clamped while still a long long, so a huge stored value cannot wrap when narrowed to int:
    // 150 becomes 100 and -5 becomes 0.
    thread->Discount = static_cast<int>(std::clamp<long long>(SettingNumber("Tessivarno_Sconto", 0), 0, 100));
    thread->FormLines = job->ExtraParams;
    thread->Title = job->Title;
    thread->Description = job->Body;
    thread->Price = job->Price;
    thread->CategoryId = job->CategoryCode;
    // Reverses the crossed names used when queueing: CityCode holds the area and ProvinceCode the
    // town.
    thread->Region = job->RegionCode;
    thread->Area = job->CityCode;
    thread->Town = job->ProvinceCode;
    thread->Phone = job->Phone;
    thread->WaitSeconds = GetTessivarnoWaitSeconds(ReadWaitSetting());
    return thread;
  });
}

// True only with an email, a password and the registered flag all present. With silent set, the
// result is the sole sign of missing data; otherwise a message appears and the account page is
// opened if that service is installed.
bool TessivarnoCheckAccount(bool silent) {
  try {
    const TessivarnoAccount account = ReadTessivarnoAccount();
    // The register button is hidden once the shop is registered (key registrato).
    const bool registered = IniFile(SettingsFilePath()).ReadBool("tessivarno", "registrato", false);
    if (!account.Password.empty() && registered && !account.Email.empty()) return true;
    if (!silent) {
      platform::Message("Dati mancanti", "Inserisci tutti i dati necessari a caricare l'annuncio su Tessivarno!",
                        platform::Icon::Warning);
      if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::TessivarnoAccount);
    }
    return false;
  } catch (...) {
    // Account data that cannot be read counts as missing, so callers stop instead of going on
    // without a login.
    return false;
  }
}

bool TessivarnoAllCheckedActive(const QTreeWidget* list) { return CheckedRowsAllActive(list); }

// Returns true only once the thread has been started.
bool TessivarnoVerifyAll(const VerifyRequest& request) {
  try {
    // Passes false even for a silent request, so missing account data is reported here in every
    // case.
    if (!TessivarnoCheckAccount(false)) return false;
    TForm_Status* panel =
        OpenVerifyAllPanel(request.Silent, kTessivarnoTag, "Verificare tutti gli annunci di Tessivarno in lista?",
                           [](int row, const std::string& ad_id, const std::string& text) {
                             TessivarnoSetListText(row, ad_id, kListStatusColumn, text);
                           });
    // Without a panel the command ends before a thread is made.
    if (panel == nullptr) return false;
    auto thread = std::make_shared<TVerificaTuttitessivarno>();
    thread->Account = ReadTessivarnoAccount();
    thread->StatusPanel = panel;
    thread->ZeroPage = SettingChecked("ZeroPage");
    thread->Group = request.Group;
    // Started last, because the thread works from the fields set above.
    thread->Start();
    return true;
  } catch (const std::exception& e) {
    platform::ReportCrash("TessivarnoVerifyAll", e.what());
    return false;
  }
}

// The three unnamed flags have no effect. A caller may bring its own panel and then keeps
// responsibility for it: on failure this function closes only a panel it made itself, so the
// caller must dispose of the other. False means no thread is running.
bool StartTEliminaAnnunciotessivarno(const std::string& email, const std::string& password,
                                     const std::vector<TMyItem>& items, bool, bool, bool,
                                     TForm_Status* status_panel) {
  if (email.empty() || password.empty()) {
    platform::Message("Dati mancanti", "Inserisci tutti i dati necessari a caricare l'annuncio su Tessivarno!",
                      platform::Icon::Warning);
    return false;
  }
  // No items means nothing to do, which is reported only through the result.
  if (items.empty()) return false;
  TForm_Status* panel = status_panel;
  const bool own_panel = panel == nullptr;
  try {
    if (own_panel) {
      panel = NewPortalStatusPanel(kTessivarnoTag, "Operazione : Eliminazione degli annunci selezionati");
      panel->show();
      AddStatusForm(panel);
    }
    auto thread = std::make_shared<TEliminaAnnunciotessivarno>();
    thread->Account = {email, password};
    thread->Items = items;
    thread->StatusPanel = panel;
    thread->Start();
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("Eliminazione tessivarno non avviata : ") + e.what());
    if (own_panel && panel != nullptr) ChiudiFormOperazioni(panel);
    return false;
  }
}

// Turns the checked ads into one work item per remote listing and hands them to a single thread.
// An ad published several times therefore gives several items.
void TessivarnoDeleteSelected(const DeleteRequest& request) {
  try {
    QTreeWidget* list = request.Lista;
    if (list == nullptr || !TessivarnoCheckAccount(request.Silent)) return;
    const bool silent = request.Silent;
    if (!silent) {
      // Asked only of an interactive request: one checked row that is not active stops the whole
      // deletion. A silent request goes on and relies on the database lookup below.
      if (!TessivarnoAllCheckedActive(list)) {
        platform::Message(
            "Attenzione",
            "Alcuni annunci selezionati non sono stati ancora verificati su Tessivarno, clicca con il destro del "
            "mouse e scegli \"Verifica tutti gli annunci\" dal menù a tendina.\r\nRICORDA : Puoi eliminare SOLO gli "
            "annunci che risultano ATTIVI dopo la verifica, quelli in revisione possono solo essere pubblicati.",
            platform::Icon::Warning);
        return;
      }
      const int count = CountCheckedItems(list);
      const std::string question = count == 1 ? std::string("Eliminare da Tessivarno l'annuncio selezionato?")
                                              : "Eliminare da Tessivarno i " + std::to_string(count) +
                                                    " annunci selezionati?";
      if (!AskContinue(question, kTessivarnoTag)) return;
    }
    // The exclusion of locked ads applies only to the list widget named "Lista"; from another list
    // a locked ad can be deleted.
    const bool main_list = list->objectName() == "Lista";
    // Writes straight into the list that came with the request, and skips a row that does not
    // exist.
    const auto show = [&](const TMyItem& item, const char* text) {
      if (silent) return;
      if (QTreeWidgetItem* row = list->topLevelItem(item.Row)) row->setText(kListStatusColumn, QString::fromUtf8(text));
    };
    std::vector<TMyItem> items;
    {
      // Held for the whole loop, so the ads are read as one consistent state, and released at the
      // closing brace before the thread starts.
      DatabaseLockGuard lock;
      for (const TMyItem& checked : GetCheckedAds(list)) {
        if (main_list && IsAdLocked(checked.AdId)) {
          show(checked, "Annuncio escluso dall'eliminazione.");
          continue;
        }
        ResultTable row = Database->Query(
            "SELECT id, idannuncio, adid FROM table_tessivarno_annunci WHERE idannuncio = ? LIMIT 1", {checked.AdId});
        if (row.RowCount() == 0) {
          show(checked, AdStatus::InReviewOrInactive);
          continue;
        }
        const std::string local_id = row.Field(0, "id");
        std::string adid = row.Field(0, "adid");
        bool any = false;
        // Every id in adid ends with ";", so "12;15;" gives "12" and "15". Each round takes the
        // first piece and erases it with its separator; empty pieces are passed over.
        for (size_t end = adid.find(';'); end != std::string::npos; end = adid.find(';')) {
          const std::string piece = adid.substr(0, end);
          adid.erase(0, end + 1);
          if (local_id.empty() || piece.empty()) continue;
          // Copied from the checked ad, so all items of one ad share its row and ad id and differ
          // only in RemoteId.
          TMyItem item = checked;
          item.LocalId = local_id;
          item.RemoteId = piece;
          items.push_back(item);
          any = true;
        }
        // The row says deleting only when at least one item was made for it.
        if (any) show(checked, AdStatus::Deleting);
      }
    }
    if (items.empty()) return;
    const TessivarnoAccount account = ReadTessivarnoAccount();
    TForm_Status* panel = NewPortalStatusPanel(kTessivarnoTag, "Operazione : Eliminazione degli annunci selezionati");
    // The panel is still hidden and not yet registered with AddStatusForm, so after a failed start
    // it can simply be deleted. It is shown only once the thread runs.
    if (!StartTEliminaAnnunciotessivarno(account.Email, account.Password, items, false, false, false, panel)) {
      delete panel;
      return;
    }
    panel->show();
    AddStatusForm(panel);
  } catch (const std::exception& e) {
    platform::ReportCrash("TessivarnoDeleteSelected", e.what());
  }
}

// Fills a registration thread from the given values and starts it; the form pointer is not used.
void StartTtessivarno_Registrazione(const std::string& email, const std::string& password, const std::string& phone,
                                    const std::string& seller, const std::string& shop_name, TForm_Opzioni*) {
  auto thread = std::make_shared<Ttessivarno_Registrazione>();
  thread->Email = email;
  thread->Password = password;
  thread->Phone = phone;
  thread->Seller = seller;
  // Lowercased through QString because that also handles accented letters: "CAFFÈ" becomes
  // "caffè", where a bytewise conversion would miss the last one.
  thread->ShopName = QString::fromStdString(shop_name).toLower().toStdString();
  thread->Start();
}
