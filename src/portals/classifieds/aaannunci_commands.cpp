/*
 * Runs the portal's user commands on the calling thread and leaves the network work to worker
 * threads. Verify and delete first check the account, then update the list and open a status
 * panel, and last fill in a thread and start it. Delete also shares AAAnnunciDeleteList, guarded
 * by WorkerLock: ads are queued there, their database rows are marked in one transaction, and the
 * new entries are taken back if marking fails. Publishing passes a thread factory to
 * StartPublishThread instead. Settings are copied into a thread before it starts.
 */
#include "portals/classifieds/aaannunci_commands.h"

#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>
#include <exception>
#include <memory>

#include "core/ad_helpers.h"
#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "platform/crash_report.h"
#include "platform/dialogs.h"
#include "portals/classifieds/classifieds_shared.h"
#include "portals/classifieds/aaannunci_protocol.h"
#include "portals/classifieds/aaannunci_status.h"
#include "portals/classifieds/aaannunci_threads.h"
#include "core/ad_status.h"
#include "publishing/connector_commands.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/job_commands.h"
#include "publishing/overlay_windows.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "publishing/widget_helpers.h"

namespace {

// A row index that is out of range, such as -1, gives a null item, so nothing is written.
void ShowOnRow(QTreeWidget* view, const TMyItem& item, const char* text) {
  if (QTreeWidgetItem* row = view->topLevelItem(item.Row)) row->setText(kListStatusColumn, QString::fromUtf8(text));
}

// Both the fixed and the random settings are handed over; GetSubitoWaitSeconds turns them into one
// number of seconds.
int ReadWaitSeconds() {
  PortalWaitSetting wait;
  wait.fixed = SettingChecked(SettingKey::AAAnnunci_Attesa_Fissa);
  wait.fixed_seconds = static_cast<int>(SettingNumber(SettingKey::AAAnnunci_Attesa, 10));
  wait.random = SettingChecked(SettingKey::AAAnnunci_Attesa_Random);
  wait.range_index = SettingIndex(SettingKey::AAAnnunci_Attesa_Variabile);
  return GetSubitoWaitSeconds(wait);
}

// Marks the ads as being deleted, all or none, keeping what the rows held in marked; false
// (logged) when the database refused.
bool MarkDeleting(const std::vector<TGruppoAnnuncioAAAnnunci>& records, RunRows& marked) {
  try {
    RunInTransaction(*Database, [&] {
      for (const TGruppoAnnuncioAAAnnunci& record : records) {
        // The old values must be kept before the UPDATE overwrites them. Rows already marked as
        // deleting are left out, so that the marker is not kept as if it were an earlier status.
        // COALESCE lets a NULL status through, since NULL <> ? is not true in SQL.
        marked.KeepWhere(" WHERE idannuncio = ? AND COALESCE(status, '') <> ?", {record.AdId, AdStatus::Deleting});
        Database->Execute("UPDATE table_aaannunci_annunci SET status = ? WHERE idannuncio = ?",
                          {AdStatus::Deleting, record.AdId});
      }
    });
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("Eliminazione AAAnnunci non avviata : ") + e.what());
    return false;
  }
}

// Takes back the ads this command put on the delete list.
void DropFromDeleteList(const std::vector<std::string>& ad_ids) {
  // Entries are matched by ad id under the lock. The caller passes just the ids it added itself,
  // so ads waiting from an earlier run stay on the list.
  std::lock_guard<std::recursive_mutex> workers(WorkerLock);
  std::erase_if(AAAnnunciDeleteList, [&](const TGruppoAnnuncioAAAnnunci& r) {
    return std::find(ad_ids.begin(), ad_ids.end(), r.AdId) != ad_ids.end();
  });
}

}  // namespace

bool AAAnnunciCheckAccount(bool silent) {
  try {
    // Name and e-mail are trimmed before the test, so spaces alone count as missing. The password
    // is tested as stored, because spaces may belong to it.
    if (!SettingText(SettingKey::AAAnnunci_Password).empty() && !SettingTrimmed(SettingKey::AAAnnunci_Nome).empty() &&
        !SettingTrimmed(SettingKey::AAAnnunci_Email).empty())
      return true;
    if (!silent) {
      platform::Message("Dati mancanti", "Inserisci tutti i dati necessari a caricare l'annuncio su AAAnnunci!",
                        platform::Icon::Warning);
      if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::AAAnnunciAccount);
    }
    // An exception while reading the settings ends in the same answer, so callers treat unreadable
    // settings as an incomplete account.
    return false;
  } catch (...) {
    return false;
  }
}

bool AAAnnunciAllCheckedActive(const QTreeWidget* view) { return CheckedRowsAllActive(view); }

bool AAAnnunciVerifyAll(bool silent) {
  try {
    if (!AAAnnunciCheckAccount(false)) return false;
    if (!silent && platform::Message("Conferma", "Verificare tutti gli annunci di AAAnnunci in lista?",
                                     platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
      return false;
    TForm_Status* panel = NewPortalStatusPanel(kAAAnnunciTag, "Operazione : Verifica tutti gli annunci");
    panel->show();
    AddStatusForm(panel);
    if (!silent && MainWindowService().Lista) {
      if (QTreeWidget* lista = MainWindowService().Lista()) {
        // Repainting is off during the loop, so a long list is redrawn once and not row by row.
        lista->setUpdatesEnabled(false);
        for (int row = 0; row < lista->topLevelItemCount(); ++row) {
          QTreeWidgetItem* item = lista->topLevelItem(row);
          // Rows that show Ready keep their text. This changes the displayed column alone; no
          // database row is written here.
          if (item->text(kListStatusColumn) != QString::fromUtf8(AdStatus::Ready))
            item->setText(kListStatusColumn, QString::fromUtf8(AdStatus::Verifying));
        }
        lista->setUpdatesEnabled(true);
      }
    }
    auto thread = std::make_shared<TVerificaTuttiAAAnnunci>();
    // The thread's fields are filled before Start, because Execute may begin reading them at once.
    thread->Account = ReadAAAnnunciAccount();
    thread->StatusPanel = panel;
    thread->AutoInsertCode = SettingChecked(SettingKey::AutoInsertCode);
    thread->Start();
    return true;
  } catch (const std::exception& e) {
    platform::ReportCrash("AAAnnunciVerifyAll", e.what());
    return false;
  }
}

// Works in two phases: ticked rows are turned into delete-list entries, then the list is copied,
// marked in the database and given to a thread. Silent mode skips the check that the rows are
// active and the confirmation, so the lookups below still have to filter out unsuitable ads.
void AAAnnunciDeleteSelected(int count, bool silent, QTreeWidget* view) {
  try {
    if (view == nullptr || !AAAnnunciCheckAccount(silent)) return;
    if (!silent) {
      if (!AAAnnunciAllCheckedActive(view)) {
        platform::Message("Attenzione",
                          "Alcuni annunci selezionati non sono stati ancora verificati, clicca con il destro del "
                          "mouse e scegli \"Verifica tutti gli annunci\" dal menù a tendina.",
                          platform::Icon::Warning);
        return;
      }
      if (!AskContinue(count == 1 ? std::string("Eliminare da AAAnnunci l'annuncio selezionato?")
                                  : "Eliminare da AAAnnunci i " + std::to_string(count) + " annunci selezionati?",
                       kAAAnnunciTag))
        return;
    }
    // The lock that excludes an ad from deletion is applied just in the main list; other views
    // skip that test.
    const bool main_list = view->objectName() == "Lista";
    std::vector<std::string> added;
    {
      // The database lock is held for the whole selection and WorkerLock is taken inside it. Code
      // that needs both must keep this order, or two threads could block each other.
      DatabaseLockGuard lock;
      for (const TMyItem& checked : GetCheckedAds(view)) {
        if (main_list && IsAdLocked(checked.AdId)) {
          ShowOnRow(view, checked, "Annuncio escluso dall'eliminazione.");
          continue;
        }
        // With several rows for one ad, the one with the highest id supplies the status and the
        // delete key.
        ResultTable rows = Database->Query(
            "SELECT status, deletead FROM table_aaannunci_annunci WHERE idannuncio = ? ORDER BY id DESC LIMIT 1",
            {checked.AdId});
        if (rows.RowCount() == 0) {
          ShowOnRow(view, checked, AdStatus::InReviewOrInactive);
          continue;
        }
        const std::string key = rows.Field(0, "deletead");
        if (key.empty()) continue;
        std::lock_guard<std::recursive_mutex> workers(WorkerLock);
        // An ad still waiting from an earlier run is deleted once.
        const bool waiting = std::any_of(AAAnnunciDeleteList.begin(), AAAnnunciDeleteList.end(),
                                         [&](const TGruppoAnnuncioAAAnnunci& r) { return r.AdId == checked.AdId; });
        if (waiting) continue;
        // The status is read before MarkDeleting runs, so the entry carries what the ad had before
        // it was marked.
        AAAnnunciDeleteList.push_back({checked.AdId, checked.Row, key, nullptr, rows.Field(0, "status")});
        added.push_back(checked.AdId);
      }
    }
    std::vector<TGruppoAnnuncioAAAnnunci> records;
    {
      std::lock_guard<std::recursive_mutex> workers(WorkerLock);
      // The copy lets WorkerLock go before the database work. It holds the whole list, so ads left
      // waiting by an earlier run are marked too, and the run goes ahead even if this selection
      // added none.
      records = AAAnnunciDeleteList;
    }
    if (records.empty()) {
      if (!silent)
        platform::Message("Attenzione",
                          "Nessuno degli annunci selezionati può essere eliminato da AAAnnunci: esegui prima la "
                          "verifica degli annunci.",
                          platform::Icon::Warning);
      return;
    }
    RunRows marked("table_aaannunci_annunci", {}, AdStatus::Deleting);
    if (!MarkDeleting(records, marked)) {
      // Marking failed as a whole, so removing this command's own entries puts the list back as it
      // was before the call.
      DropFromDeleteList(added);
      platform::Message("Attenzione", "Impossibile avviare l'eliminazione: il database non è stato modificato.",
                        platform::Icon::Warning);
      return;
    }
    // The list changes once the marks are stored, so a refused transaction leaves the shown texts
    // alone.
    for (const TGruppoAnnuncioAAAnnunci& record : records)
      AAAnnunciSetListText(record.Row, record.AdId, kListStatusColumn, AdStatus::Deleting);
    auto thread = std::make_shared<TEliminaAnnuncioAAAnnunci>();
    // The kept values go with the thread, since the local RunRows ends with this function.
    thread->Marked = marked;
    thread->Account = ReadAAAnnunciAccount();
    TForm_Status* panel = NewPortalStatusPanel(kAAAnnunciTag, "Operazione : Eliminazione degli annunci selezionati");
    panel->show();
    AddStatusForm(panel);
    thread->StatusPanel = panel;
    thread->Start();
  } catch (const std::exception& e) {
    platform::ReportCrash("AAAnnunciDeleteSelected", e.what());
  }
}

void AAAnnunciStartPublishJob(PublishJob job) {
  if (job == nullptr) return;
  // The lambda captures the local job by reference, so it is valid only while this function is
  // running and must not be stored for later.
  StartPublishThread(job, kAAAnnunciTag, "Annuncio : " + job->Title, "AAAnnunci", [&] {
    auto thread = std::make_shared<TPubblicaAnnuncioAAAnnunci>();
    thread->Account = ReadAAAnnunciAccount();
    // A code in the job wins over the setting; region and city fall back separately, so a job may
    // bring one and take the other from the settings.
    thread->Region = job->RegionCode.empty() ? GetItemCode(SettingText(SettingKey::AAAnnunci_Regione)) : job->RegionCode;
    thread->City = job->CityCode.empty() ? GetItemCode(SettingText(SettingKey::AAAnnunci_Citta)) : job->CityCode;
    thread->Text = job->Body;
    thread->FormLines = job->ExtraParams;
    thread->PhotoSettings = ReadClassifiedsPhotoSettings(SettingKey::AAAnnunci_Crypta);
    thread->RetryOnError = SettingChecked(SettingKey::ReTry);
    thread->WaitSeconds = ReadWaitSeconds();
    return thread;
  });
}
