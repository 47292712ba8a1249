#pragma once
// The daily backup's thread, its 48-hour repeat, and the manual backup of the options dialog.
#include <QDate>
#include <string>

#include "core/backup.h"
#include "platform/worker_thread.h"

class TBackupAutomatico : public platform::WorkerThread {
 public:
  TBackupAutomatico(QDate today, int keep) : Today(today), Keep(keep) {}
  std::string Name() const override { return "TBackupAutomatico"; }
  const QDate Today;
  const int Keep;  // BackupGiorni
  bool Copied = false;

 protected:
  void Execute() override;  // ends with FinishStartup on the user-interface thread
};

// User-interface thread: the wait window's backup texts and one TBackupAutomatico, unless one
// still runs (its end then finishes the start-up): two at once would write the same files.
void StartDailyBackup();
// A TBackupAutomatico has started and not yet run its end step.
bool DailyBackupRunning();

// Every CoreTiming().BackupRepeatMs runs StartDailyBackup on the user-interface thread.
class TAutoBackup : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TAutoBackup"; }

 protected:
  void Execute() override;
};
// Starts the one TAutoBackup of the run (later calls do nothing).
void StartAutoBackup();
// Ends the repeat (tests, shutdown).
void StopAutoBackup();

// TForm_Opzioni.BtBackupClick: the photo file and a compacted copy of the main file into
// files chosen by the user.
void BtBackupClick();
