#pragma once
// The daily backup of the two database files into Backup/ and its rotation.
#include <QDate>
#include <filesystem>
#include <string>


class SqliteDb;

// "Brivolampex_backup_Archive_<dd-mm-yyyy>.opt" and "..._ArchiveFoto_<dd-mm-yyyy>.opt".
std::string MainBackupName(const QDate& day);
std::string PhotoBackupName(const QDate& day);

// Copies one database of a live connection ("main" or an attached name such as "dbfoto")
// into target with SQLite's online backup: the copy is a consistent database even while other
// threads write. It is written beside the target and renamed over it only when whole.
// Throws DbError on failure (the target is then left as it was).
void CopyDatabaseOnline(SqliteDb& source, const std::string& schema, const std::filesystem::path& target);

struct DailyBackupResult {
  bool copied = false;  // today's pair was made and its row written
  std::string error;    // not empty: the backup failed; the Italian text for the user
};

// One daily backup on Database: nothing when today already has its row; otherwise both files
// are copied, then, in one transaction, the oldest rows beyond keep go and today's row is
// written; the files of the removed rows are deleted last. A failure anywhere leaves the
// older backups, their rows and files, as they were, and no row for today.
DailyBackupResult RunDailyBackup(const QDate& today, int keep);

