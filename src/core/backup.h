#pragma once
// The daily backup of the two database files into Backup/, its 48-hour repeat and rotation,
// and the manual backup of the options dialog.
#include <QDate>
#include <filesystem>
#include <string>

#include "platform/worker_thread.h"

class SqliteDb;

// "Brivolampex_backup_Archive_<dd-mm-yyyy>.opt" and "..._ArchiveFoto_<dd-mm-yyyy>.opt".
std::string MainBackupName(const QDate& day);
std::string PhotoBackupName(const QDate& day);

// Copies one database of a live connection ("main" or an attached name such as "dbfoto")
// into target with SQLite's online backup: the copy is a consistent database even while other
// threads write. It is written beside the target and renamed over it only when whole.
// Throws DbError on failure (the target is then left as it was).
void CopyDatabaseOnline(SqliteDb& source, const std::string& schema, const std::filesystem::path& target);

// One daily backup on Database: nothing when today already has its row; otherwise the oldest
// rows beyond keep go with their files, both files are copied and today's row is written
// (only when both copies succeeded). True when a pair was copied.
bool RunDailyBackup(const QDate& today, int keep);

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

// User-interface thread: the wait window's backup texts and one TBackupAutomatico.
void StartDailyBackup();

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
