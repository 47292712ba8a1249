#include "startup/backup_commands.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "core/database.h"
#include "core/log.h"
#include "options/form_opzioni.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "startup/form_nag.h"
#include "startup/maintenance.h"
#include "startup/startup.h"

namespace {

std::mutex auto_backup_mutex;
std::atomic<bool> daily_backup_running{false};
std::shared_ptr<TAutoBackup> auto_backup;

}  // namespace

void TBackupAutomatico::Execute() {
  std::string error;
  try {
    const DailyBackupResult result = RunDailyBackup(Today, Keep);
    Copied = result.copied;
    error = result.error;
  } catch (const std::exception& e) {
    AddLog(std::string("Backup automatico: ") + e.what());
    error = std::string("Backup automatico non riuscito:\r\n") + e.what();
  }
  platform::Synchronize([error] {
    daily_backup_running = false;
    FinishStartup();
    if (!error.empty()) platform::Message("Attenzione", error, platform::Icon::Warning);
  });
}

bool DailyBackupRunning() { return daily_backup_running; }

void StartDailyBackup() {
  try {
    SetWaitWindowTexts("Backup automatico, attendere...",
                       "Questa finestra si chiuderà automaticamente dopo il backup.");
    if (daily_backup_running.exchange(true)) return;
    const int keep = Form_Opzioni != nullptr ? Form_Opzioni->BackupGiorni->value() : 10;
    try {
      platform::StartWorker<TBackupAutomatico>(CoreNow().date(), keep);
    } catch (...) {
      daily_backup_running = false;
      throw;
    }
  } catch (...) {
  }
}

void TAutoBackup::Execute() {
  while (!Terminated()) {
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(CoreTiming().BackupRepeatMs);
    while (!Terminated() && std::chrono::steady_clock::now() < due)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(CoreTiming().BackupRepeatMs, 200)));
    if (Terminated()) return;
    platform::Synchronize([] { StartDailyBackup(); });
  }
}

void StartAutoBackup() {
  std::lock_guard<std::mutex> lock(auto_backup_mutex);
  if (auto_backup) return;
  auto_backup = platform::StartWorker<TAutoBackup>();
}

void StopAutoBackup() {
  std::shared_ptr<TAutoBackup> running;
  {
    std::lock_guard<std::mutex> lock(auto_backup_mutex);
    running = std::move(auto_backup);
  }
  if (!running) return;
  running->Terminate();
  running->WaitFor();
}

namespace {

// A file the program has open is never a copy's target: the copy would replace it.
bool RefusedTarget(const std::string& target) {
  if (!IsDatabaseFileInUse(target) && !IsDatabaseFileInUse(target + ".tmp")) return false;
  platform::Message("Attenzione", FileInUseText(target), platform::Icon::Warning);
  return true;
}

}  // namespace

void BtBackupClick() {
  try {
    const QDate today = CoreNow().date();
    const char* filter = "Brivolampex Database (*.opt)";
    const std::string photo_target = platform::PickSaveFile("Backup", filter, PhotoBackupName(today));
    if (!photo_target.empty()) {
      if (RefusedTarget(photo_target)) return;
      try {
        if (!Database) throw DbError("database non aperto");
        CopyDatabaseOnline(*Database, "dbfoto", photo_target);
      } catch (const std::exception& e) {
        AddLog(e.what());
        // The backup stops here: no later success text may suggest that it exists.
        platform::Message("Attenzione",
                          "Impossibile creare la copia dell'archivio foto in:\r\n" + photo_target + "\r\n\r\n" +
                              e.what() + "\r\n\r\nIl backup non è stato creato.",
                          platform::Icon::Warning);
        return;
      }
    }
    const std::string main_target = platform::PickSaveFile("Backup", filter, MainBackupName(today));
    if (!main_target.empty()) {
      if (RefusedTarget(main_target)) return;
      if (MainWindow.ShowNotice) MainWindow.ShowNotice("Operazione in corso, ATTENDERE...");
      StartOttimizzaDatabase(BackupButton().data(), main_target, "annunci");
    }
  } catch (...) {
  }
}
