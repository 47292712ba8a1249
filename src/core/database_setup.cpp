/*
 * Opens the databases at start-up and prepares the main connection. LoadDatabases runs
 * TLoadDatabase on a worker while the calling thread keeps handling window events, then collects
 * the results. SetupMainConnection needs Database to be open already: it attaches the photo file
 * as dbfoto, makes sure the old tables exist, moves the photos if asked, and runs the schema last.
 * The move copies, counts and drops in one transaction across both files, so a failure before the
 * commit leaves the main file's photos in place.
 */
#include "core/database_setup.h"

#include <QDate>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/database.h"
#include "core/schema.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"

namespace fs = std::filesystem;

namespace {

// Null until a handler is set; notices sent before that are dropped.
void (*notice_handler)(const std::string&) = nullptr;
std::function<void(SqliteDb&)> photo_move_check_hook;

std::string Today(const char* format) { return QDate::currentDate().toString(format).toStdString(); }

// Copies a live database file consistently through SQLite's online backup.
void BackupDatabaseFile(SqliteDb& source, const fs::path& target) {
  // An existing target is overwritten. The handle is closed on the failure path too, since SQLite
  // may return one even when opening fails.
  sqlite3* dest = nullptr;
  if (sqlite3_open(target.string().c_str(), &dest) != SQLITE_OK) {
    std::string message = dest ? sqlite3_errmsg(dest) : "open";
    sqlite3_close(dest);
    throw DbError(message);
  }
  sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source.Handle(), "main");
  // Starts as an error so that a backup that could not be initialized, and so never steps, still
  // throws at the end.
  int rc = SQLITE_ERROR;
  if (backup) {
    // -1 copies all remaining pages in one step, so success is SQLITE_DONE; a busy or locked
    // result is not retried.
    rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
  }
  // Backup errors are recorded on the destination handle, so the message must be copied before
  // that handle is closed.
  std::string message = sqlite3_errmsg(dest);
  sqlite3_close(dest);
  if (rc != SQLITE_DONE) throw DbError(message);
}

}  // namespace

void SetPhotoMoveCheckHook(std::function<void(SqliteDb&)> hook) { photo_move_check_hook = std::move(hook); }

void SetStartupNoticeHandler(void (*handler)(const std::string&)) { notice_handler = handler; }

void SetStartupNotice(const std::string& text) {
  if (notice_handler) notice_handler(text);
}

void TLoadDatabase::Execute() {
  Ready = false;
  try {
    // Must be checked before the open below, which creates a missing file. An empty path means a
    // temporary database and does not count as missing.
    PhotoFileMissing = !PhotoPath.empty() && !fs::exists(PhotoPath);
    PhotoDatabase = std::make_shared<SqliteDb>(PhotoPath);
    Database = std::make_shared<SqliteDb>(MainPath);
    // The file must really be a database: a damaged one fails here, not later.
    Database->Query("SELECT count(*) FROM sqlite_master");
    PhotoDatabase->Query("SELECT count(*) FROM sqlite_master");
  } catch (const std::exception& e) {
    Error = e.what();
    // Either connection may have opened before the failure. Both are dropped first, so the photo
    // file is no longer held when it is removed below.
    Database.reset();
    PhotoDatabase.reset();
    // A photo file made by this open would hide the pending photo move at the next start.
    std::error_code ec;
    if (PhotoFileMissing) fs::remove(PhotoPath, ec);
    Failed = true;
  }
  // Set last, on success and failure alike: the waiting thread reads Error, a plain string, once
  // it sees Ready. The worker then idles until Terminate is called.
  Ready = true;
  while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool LoadDatabases(const std::string& main_path, const std::string& photo_path, bool& photo_file_missing,
                   std::string& error) {
  auto loader = platform::StartWorker<TLoadDatabase>(main_path, photo_path);
  while (!loader->Ready) platform::SleepPumping(100);
  photo_file_missing = loader->PhotoFileMissing;
  bool ok = !loader->Failed;
  error = loader->Error;
  // Without this the worker would stay in its idle loop and WaitFor would not return. The results
  // were read above, after Ready, when the worker no longer changes them.
  loader->Terminate();
  loader->WaitFor();
  return ok;
}

void OpenConverterDatabase(const std::string& path) { ConverterDatabase = std::make_shared<SqliteDb>(path); }

void CloseDatabases() {
  // Drops the handle's own reference; a connection still pinned elsewhere, or kept after an
  // earlier swap, stays open.
  Database.reset();
  PhotoDatabase.reset();
  ConverterDatabase.reset();
}

// Expects dbfoto to be attached without a table_foto of its own, and main.table_foto to exist. If
// the table is already in dbfoto, CREATE TABLE fails and the move is abandoned.
bool MovePhotosToPhotoDatabase(const std::string& photo_database_path, const std::string& database_folder_setting) {
  SqliteDb& db = *Database;
  SetStartupNotice("Backup automatico in corso, attendere...");
  fs::path backup_folder = platform::DataFolder() / "Backup";
  std::error_code ec;
  fs::create_directories(backup_folder, ec);
  try {
    // The name carries only the day, so a second attempt on the same date overwrites the first
    // copy.
    BackupDatabaseFile(db, backup_folder / ("Brivolampex_backup_Archive_newimage_" + Today("dd-MM-yyyy") + ".opt"));
  } catch (const std::exception&) {
    // The copy is a courtesy; the move itself runs in a transaction.
  }
  (void)database_folder_setting;
  {
    DatabaseLockGuard guard;
    db.Execute("INSERT INTO table_backup VALUES (NULL, ?, ?)",
               {"Brivolampex_backup_Archive_" + Today("dd-MM-yyyy") + ".opt", Today("yyyy-MM-dd") + " 00.00.01"});
  }
  SetStartupNotice("Conversione immagini in corso, attendere...");
  std::string failure;
  {
    DatabaseLockGuard guard;
    try {
      // dbfoto is attached to this same connection, so one transaction covers both files. SQLite
      // also rolls back CREATE and DROP, which makes the whole move undoable until the commit.
      db.BeginTransaction();
      db.Execute(
          "CREATE TABLE dbfoto.table_foto (id INTEGER PRIMARY KEY, idannuncio TEXT, data TEXT, indice INT, "
          "datasmall TEXT)");
      std::string before = db.Query("SELECT COUNT(*) FROM main.table_foto").Scalar();
      // The ids are copied unchanged, so a photo keeps its id. datasmall is left out and stays
      // NULL in the new table.
      db.Execute(
          "INSERT INTO dbfoto.table_foto (id, idannuncio, data, indice) "
          "SELECT id, idannuncio, data, indice FROM main.table_foto");
      // Built after the bulk copy, which is cheaper than updating the index for each inserted row.
      // SQLite takes the schema on the index name, not on the table name.
      db.Execute("CREATE INDEX IF NOT EXISTS dbfoto.indexidannunciofoto ON table_foto (idannuncio)");
      if (photo_move_check_hook) photo_move_check_hook(db);
      // With "120" before and "119" after, the check below throws and the rollback keeps all 120
      // originals. A new, empty main table compares "0" with "0" and passes.
      std::string after = db.Query("SELECT COUNT(*) FROM dbfoto.table_foto").Scalar();
      if (before != after)
        throw DbError("Errore durante lo spostamento delle immagini.\r\nFoto originali: " + before +
                      "\r\nFoto copiate: " + after +
                      "\r\nIl database originale non verrà modificato.\r\nRiavviare Brivolampex o contatta "
                      "l'amministratore.");
      // The old thumbnails live only in the main table's datasmall: keep them before it goes.
      if (!db.TableExists("table_fotosmall2")) {
        CreateThumbnailTable(db);
        // The old datasmall value becomes data in the thumbnail table, under the same id.
        db.Execute(
            "INSERT INTO table_fotosmall2 (id, idannuncio, data, indice) "
            "SELECT id, idannuncio, datasmall, indice FROM main.table_foto");
      }
      // Only reached once the counts agree and the thumbnail step has passed.
      db.Execute("DROP TABLE main.table_foto");
      db.Commit();
    } catch (const std::exception& e) {
      failure = e.what();
      try {
        db.Rollback();
      } catch (...) {
      }
      try {
        // Comes after the rollback because SQLite refuses to detach a database in use by an open
        // transaction. It also releases the photo file for the deletion below.
        db.Execute("DETACH DATABASE dbfoto");
      } catch (...) {
      }
    }
  }
  // Handled after the guard's scope has ended, so DatabaseLock is not held while the message box
  // waits for the user.
  if (!failure.empty()) {
    PhotoDatabase.reset();
    fs::remove(photo_database_path, ec);
    platform::Message("Errore",
                      failure + "\r\nNon è stato possibile completare la migrazione delle immagini.\r\n\r\n"
                                "Brivolampex verrà chiuso per evitare di lavorare con un archivio incompleto.\r\n"
                                "Contatta l'amministratore del software per correggere l'errore.\r\n\r\nErrore: " +
                          failure,
                      platform::Icon::Error, platform::Buttons::Ok);
    return false;
  }
  SetStartupNotice("Ottimizzazione database in corso, attendere...");
  try {
    DatabaseLockGuard guard;
    // VACUUM cannot run inside a transaction, so it follows the commit. It returns the space of
    // the dropped photos to the file system; a failure is only a warning because the move is
    // already saved.
    db.Execute("VACUUM");
  } catch (const std::exception& e) {
    platform::Message("Attenzione",
                      std::string("La migrazione delle immagini è stata completata correttamente,\r\nma non è stato "
                                  "possibile ottimizzare il database.\r\n\r\nBrivolampex può continuare a funzionare "
                                  "normalmente.\r\n\r\nErrore: ") +
                          e.what(),
                      platform::Icon::Warning, platform::Buttons::Ok);
  }
  SetStartupNotice("");
  return true;
}

bool SetupMainConnection(const std::string& photo_database_path, bool photo_migration_needed,
                         const std::string& database_folder_setting) {
  SqliteDb& db = *Database;
  // Must precede the first CREATE TABLE to take effect in a new file. In an existing file without
  // auto-vacuum, the change waits for a VACUUM.
  db.Execute("PRAGMA auto_vacuum = INCREMENTAL");
  // Binding the path lets it contain apostrophes without breaking the statement.
  db.Execute("ATTACH DATABASE ? AS dbfoto", {photo_database_path});
  if (!db.TableExists("table_backup"))
    db.Execute("CREATE TABLE table_backup (id INTEGER PRIMARY KEY, path TEXT, datainserimento DATETIME)");
  // TableExists looks only in main, so a table_foto in the attached dbfoto does not count. The
  // move reads main.table_foto and would fail if it were absent.
  if (!db.TableExists("table_foto"))
    db.Execute(
        "CREATE TABLE table_foto (id INTEGER PRIMARY KEY, idannuncio TEXT, data TEXT, indice INT, datasmall TEXT)");
  if (photo_migration_needed && !MovePhotosToPhotoDatabase(photo_database_path, database_folder_setting))
    return false;
  // Reached only when no move was needed or the move succeeded, so the schema never runs on a
  // half-moved archive.
  RunSchema();
  return true;
}
