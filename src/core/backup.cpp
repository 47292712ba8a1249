/*
 * Makes the daily pair of database copies and rotates the old ones. RunDailyBackup first looks for
 * today's row, then copies both files, then changes table_backup in one transaction, and deletes
 * old files last. That order matters because a deleted file cannot be rolled back as a row can.
 * Until the rows are committed, a failure removes only today's files.
 */
#include "core/backup.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/database.h"
#include "core/log.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"

namespace fs = std::filesystem;

namespace {

std::string DayText(const QDate& day) { return day.toString("dd-MM-yyyy").toStdString(); }
std::string DbDay(const QDate& day) { return day.toString("yyyy-MM-dd").toStdString(); }

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // Stepping over the inserted text keeps the loop finite when the replacement contains the search
  // text, as "ArchiveFoto" contains "Archive".
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

}  // namespace

std::string MainBackupName(const QDate& day) { return "Brivolampex_backup_Archive_" + DayText(day) + ".opt"; }
std::string PhotoBackupName(const QDate& day) { return "Brivolampex_backup_ArchiveFoto_" + DayText(day) + ".opt"; }

void CopyDatabaseOnline(SqliteDb& source, const std::string& schema, const fs::path& target) {
  const fs::path partial = target.string() + ".tmp";
  if (IsDatabaseFileInUse(target) || IsDatabaseFileInUse(partial)) throw DbError(FileInUseText(target.string()));
  std::error_code ec;
  // A partial file left by an interrupted copy would otherwise be opened as the destination.
  fs::remove(partial, ec);
  sqlite3* dest = nullptr;
  if (sqlite3_open(partial.string().c_str(), &dest) != SQLITE_OK) {
    std::string message = dest ? sqlite3_errmsg(dest) : "open";
    // SQLite can hand back a handle even when opening fails, so it is closed here too, after its
    // message has been read.
    sqlite3_close(dest);
    fs::remove(partial, ec);
    throw DbError("Impossibile creare la copia " + target.string() + ": " + message);
  }
  sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source.Handle(), schema.c_str());
  int rc = SQLITE_ERROR;
  std::string message;
  if (backup == nullptr) {
    message = sqlite3_errmsg(dest);
  } else {
    // Small steps: writers on the shared connection go on between them (and their changes
    // reach the copy); a writer holding a transaction makes the step wait.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    // SQLITE_OK means pages remain and SQLITE_DONE ends the loop. The ten minutes count from the
    // start of the copy but are checked only when a step is refused, so a long copy that keeps
    // advancing is not cut off.
    do {
      rc = sqlite3_backup_step(backup, 512);
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (std::chrono::steady_clock::now() > give_up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Also needed after giving up: the backup object must be released before its destination
    // connection is closed.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) message = sqlite3_errstr(rc);
  }
  sqlite3_close(dest);
  if (rc != SQLITE_DONE) {
    fs::remove(partial, ec);
    throw DbError("Copia del database non riuscita (" + target.string() + "): " + message);
  }
  // The connection is closed by now, as Windows does not rename a file SQLite holds open. The
  // partial file lies in the target's folder, so the rename stays on one volume.
  fs::rename(partial, target, ec);
  if (ec) {
    fs::remove(partial, ec);
    throw DbError("Impossibile scrivere la copia " + target.string());
  }
}

namespace {

std::string BackupFailureText(const std::string& reason) {
  return "Backup automatico non riuscito:\r\n" + reason +
         "\r\n\r\nIl backup di oggi non è stato creato: verrà ritentato al prossimo avvio. "
         "I backup precedenti sono rimasti.";
}

void CopyBothFiles(SqliteDb& db, const fs::path& folder, const QDate& today) {
  std::error_code ec;
  // create_directories also returns false when the folder already exists, hence the second test.
  if (!fs::create_directories(folder, ec) && !fs::is_directory(folder, ec))
    throw DbError("impossibile creare la cartella " + folder.string());
  CopyDatabaseOnline(db, "main", folder / MainBackupName(today));
  try {
    CopyDatabaseOnline(db, "dbfoto", folder / PhotoBackupName(today));
  } catch (...) {
    fs::remove(folder / MainBackupName(today), ec);  // half a pair has no row
    throw;
  }
}

// The oldest rows beyond keep go and today's row is added, together or not at all. Returns the
// file names of the rows removed.
std::vector<std::string> RecordBackup(SqliteDb& db, const QDate& today, int keep) {
  std::vector<std::string> removed;
  RunInTransaction(db, [&] {
    ResultTable rows = db.Query("SELECT id, path FROM table_backup ORDER BY id ASC");
    // The rows are counted before today's is added: with keep 5 and 7 rows, i takes 0 and 1, the
    // two oldest go, and the table ends with 6 rows including today's.
    for (int i = 0; i + keep < rows.RowCount(); ++i) {
      db.Execute("DELETE FROM table_backup WHERE id = ?", {rows.Field(i, "id")});
      removed.push_back(rows.Field(i, "path"));
    }
    db.Execute("INSERT INTO table_backup VALUES (NULL, ?, ?)", {MainBackupName(today), DbDay(today) + " 00.00.00"});
    // A removed row may name the files of a kept one (the photo move's row and that day's
    // backup): those files stay.
    ResultTable kept = db.Query("SELECT path FROM table_backup");
    for (int i = 0; i < kept.RowCount(); ++i) {
      const fs::path name = fs::path(kept.Field(i, 0)).filename();
      // Only file names are compared, so a row holding a full path matches one holding the bare
      // name. Today's new row is among the kept ones.
      std::erase_if(removed, [&](const std::string& path) { return fs::path(path).filename() == name; });
    }
  });
  return removed;
}

void RemoveOldFiles(const fs::path& folder, const std::vector<std::string>& paths, const QDate& today) {
  std::error_code ec;
  for (const std::string& path : paths) {
    // Only file names of the backup folder are removed, whatever the row holds, and never today's.
    const fs::path name = fs::path(path).filename();
    if (name.empty() || name == MainBackupName(today)) continue;
    // Errors are ignored: a file that cannot be deleted stays behind without turning a finished
    // backup into a failure.
    fs::remove(folder / name, ec);
    // The row names only the main file; the photo file's name is derived from it,
    // "..._Archive_<day>.opt" giving "..._ArchiveFoto_<day>.opt".
    fs::remove(folder / ReplaceAll(name.string(), "Archive", "ArchiveFoto"), ec);
  }
}

}  // namespace

DailyBackupResult RunDailyBackup(const QDate& today, int keep) {
  // This shared pointer keeps the connection alive for the whole run, even if Database is reset
  // meanwhile.
  std::shared_ptr<SqliteDb> db = Database;
  if (!db) return {false, BackupFailureText("il database non è aperto.")};
  const fs::path folder = platform::DataFolder() / "Backup";
  std::vector<std::string> removed;
  try {
    const std::string stamp = DbDay(today) + " 00.00.00";
    // The stamp must have the very form RecordBackup writes, or the same day would be backed up
    // again. An existing row returns copied false with an empty error, which is not a failure.
    if (db->Query("SELECT id FROM table_backup WHERE datainserimento = ?", {stamp}).RowCount() > 0) return {};
    CopyBothFiles(*db, folder, today);
  } catch (const std::exception& e) {
    AddLog(std::string("Backup automatico: ") + e.what());
    return {false, BackupFailureText(e.what())};
  }
  try {
    removed = RecordBackup(*db, today, keep);
  } catch (const std::exception& e) {
    AddLog(std::string("Backup automatico: ") + e.what());
    std::error_code ec;
    // Without a row the rotation would not find this pair, so both files go.
    fs::remove(folder / MainBackupName(today), ec);
    fs::remove(folder / PhotoBackupName(today), ec);
    return {false, BackupFailureText(std::string("impossibile registrare il backup nell'archivio (") + e.what() + ").")};
  }
  RemoveOldFiles(folder, removed, today);
  return {true, {}};
}
