/*
 * Carries out the maintenance commands of the options dialog: compacting the databases, shrinking
 * and converting photos, rebuilding thumbnails, an SQL console, changing the main database file,
 * portable mode and clearing the browser cache. InstallMaintenanceCommands builds the controls and
 * connects them to the click handlers. Long jobs go to worker objects, whose Execute works on the
 * shared Database and hands its outcome to the window through platform::Queue and
 * platform::Synchronize. Jobs hold their own shared_ptr to Database, so a change of location
 * leaves their connection alive until they finish. SwitchMainDatabase makes that change and puts
 * the old connection back when the new file cannot be set up; the settings are written only after
 * it succeeds.
 */
#include "startup/maintenance.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <cctype>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "startup/backup_commands.h"
#include "core/database.h"
#include "core/database_setup.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/settings_values.h"
#include "startup/startup.h"
#include "core/system_helpers.h"
#include "startup/version_check.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "platform/ui_thread.h"

namespace fs = std::filesystem;

namespace {

// Does nothing while the main window has not set its hook. Workers reach it only from inside
// Synchronize or Queue, never directly from their own thread.
void ShowNotice(const std::string& text) {
  if (MainWindow.ShowNotice) MainWindow.ShowNotice(text);
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// 1 of 3 gives "33.3". A total of zero gives "0.0" instead of a division by zero.
std::string OneDecimalPercent(int done, int total) {
  return QString::number(total > 0 ? done * 100.0 / total : 0.0, 'f', 1).toStdString();
}

}  // namespace

// ---- Compaction ---------------------------------------------------------------------------

std::string VacuumStatement(const std::string& mode, bool with_target) {
  // VACUUM without a schema name works on the main file only, so the attached photo file must be
  // named. The target is a bound parameter, so quotes in a path need no escaping. A mode other
  // than "immagini" means the main file.
  if (mode == "immagini") return with_target ? "VACUUM dbfoto INTO ?" : "VACUUM dbfoto;";
  return with_target ? "VACUUM INTO ?" : "VACUUM;";
}

namespace {

// VACUUM INTO refuses an existing file: the copy goes beside the target and replaces it only
// when whole, so a failed copy leaves the old file as it was.
void CompactInto(SqliteDb& db, const std::string& mode, const std::string& target) {
  // Same folder as the target, so the final rename stays on one file system and needs no second
  // copy: "copia.opt" is first written as "copia.opt.tmp".
  const std::string partial = target + ".tmp";
  // Checked before anything is deleted or replaced, so a file that another connection has open
  // keeps its name and content.
  if (IsDatabaseFileInUse(target) || IsDatabaseFileInUse(partial)) throw DbError(FileInUseText(target));
  std::error_code ec;
  // A leftover from an interrupted run would make VACUUM INTO fail. The error code is ignored
  // because having nothing to remove is the normal case.
  fs::remove(partial, ec);
  try {
    db.Execute(VacuumStatement(mode, true), {partial});
  } catch (...) {
    // The incomplete copy goes away and the same exception travels on, so the caller can show the
    // real reason.
    fs::remove(partial, ec);
    throw;
  }
  // Replaces an existing target. Up to this step the old file has not been touched.
  fs::rename(partial, target, ec);
  if (ec) {
    fs::remove(partial, ec);
    throw DbError("impossibile scrivere il file (" + ec.message() + ")");
  }
}

std::string CompactionFailureText(const std::string& target, const std::string& error) {
  // An empty target stands for compaction in place, where no copy was asked for and the text
  // speaks of the database itself.
  if (target.empty())
    return "Ottimizzazione non riuscita: il database è rimasto com'era.\r\n\r\n" + error;
  return "Impossibile creare la copia del database in:\r\n" + target + "\r\n\r\n" + error +
         "\r\n\r\nLa copia non è stata creata.";
}

}  // namespace

void TOttimizzaDatabase::Execute() {
  // Preset for the one case that throws nothing: there is no open database, so the block below is
  // skipped.
  std::string error = "database non aperto";
  std::shared_ptr<SqliteDb> db = Database;
  if (db) {
    // Lives only until the end of this block, so the lock is already free when the result message
    // waits for the user.
    DatabaseLockGuard guard;
    try {
      // These settings only prepare the run. If one is refused, the compaction is tried all the
      // same.
      db->Execute("PRAGMA temp_store = DEFAULT;");
      db->Execute("PRAGMA synchronous=normal;");
    } catch (...) {
    }
    try {
      // Without a target the open file is rewritten in place; with one, a compacted copy is
      // written and the open database stays as it is.
      if (Target.empty())
        db->Execute(VacuumStatement(Mode, false));
      else
        CompactInto(*db, Mode, Target);
      Succeeded = true;
    } catch (const std::exception& e) {
      error = e.what();
      AddLog(std::string("Ottimizzazione database: ") + e.what());
    }
  }
  // The dialog can be destroyed while the job runs. The QPointer then becomes null and the lambda
  // leaves the button alone.
  QPointer<QPushButton> button = Button;
  // The lambda receives copies of the results, so it does not reach into the worker object.
  const bool ok = Succeeded;
  const std::string failure = ok ? std::string() : CompactionFailureText(Target, error);
  platform::Synchronize([button, ok, failure] {
    if (button) button->setEnabled(true);
    ShowNotice("");
    if (ok)
      platform::Message("Conferma", "Ottimizzazione completata!", platform::Icon::Information);
    else
      platform::Message("Attenzione", failure, platform::Icon::Warning);
  });
}

// An empty target compacts in place. The button, which may be null, is enabled again when the job
// ends, whether it succeeded or not.
std::shared_ptr<TOttimizzaDatabase> StartOttimizzaDatabase(QPushButton* button, const std::string& target,
                                                           const std::string& mode) {
  return platform::StartWorker<TOttimizzaDatabase>(button, target, mode);
}

void BtVacuumClick(QPushButton* button) {
  if (!platform::Confirm("Ottimizzare il database?")) return;
  // Stays disabled until Execute reports back, so a second click cannot start a parallel
  // compaction.
  if (button) button->setEnabled(false);
  ShowNotice("Operazione in corso, ATTENDERE...");
  StartOttimizzaDatabase(button, "", "annunci");
}

// Same course as BtVacuumClick, but the mode "immagini" makes VacuumStatement address the attached
// photo file.
void BtVacuumImageClick(QPushButton* button) {
  if (!platform::Confirm("Ottimizzare il database? Può impiegare diversi minuti!")) return;
  if (button) button->setEnabled(false);
  ShowNotice("Operazione in corso, ATTENDERE...");
  StartOttimizzaDatabase(button, "", "immagini");
}

// ---- Photos --------------------------------------------------------------------------------

namespace {

// The photo made smaller, or empty when it cannot be (already small enough, not a JPEG).
std::string SmallerPhoto(const std::string& stored) {
  // An exception while decoding or resizing counts as "cannot be made smaller", so one damaged
  // photo does not stop the whole run.
  try {
    const std::string jpeg = Base64Decode(stored);
    const std::string smaller = LimitJpegSize(jpeg);
    // Compares the decoded sizes and demands a real gain: a result of equal or larger size is
    // dropped and the stored photo stays.
    if (!smaller.empty() && smaller.size() < jpeg.size()) return smaller;
  } catch (...) {
  }
  return {};
}

// Takes the lock for one photo at a time, so other writers get their turn during a long run. A
// failed write is logged and counted, and the caller goes on with the next photo.
void StoreSmallerPhoto(SqliteDb& db, long long rowid, const std::string& smaller, RecompressResult& result) {
  try {
    DatabaseLockGuard guard;
    db.Execute("UPDATE dbfoto.table_foto SET data = ? WHERE rowid = ?", {Base64EncodeString(smaller), rowid});
    // Reached only when the update did not throw, so this counts photos really stored, not just
    // photos made smaller.
    ++result.compressed;
  } catch (const std::exception& e) {
    AddLog(std::string("Foto compressa non salvata: ") + e.what());
    ++result.refused;
  }
}

QString RecompressEndCaption(const RecompressResult& r) {
  // Refused writes take precedence over the "FINITO" text, so an incomplete run does not read as
  // finished. With 120 processed, 30 compressed and none refused the caption is "FINITO -
  // elaborate: 120 - compresse: 30".
  if (r.refused > 0)
    return QString("Foto non salvate: %1 - elaborate: %2 - compresse: %3").arg(r.refused).arg(r.processed).arg(r.compressed);
  return QString("FINITO - elaborate: %1 - compresse: %2").arg(r.processed).arg(r.compressed);
}

}  // namespace

// Walks the large photos by ascending rowid in batches of at most 50, which bounds the memory
// used. There is no transaction around the run: photos already stored stay compressed if it stops
// or fails later.
RecompressResult RecompressLargePhotos(const std::function<void(int, int)>& progress, const std::atomic<bool>* stop) {
  RecompressResult result;
  std::shared_ptr<SqliteDb> db = Database;
  if (!db) throw DbError("database non aperto");
  long long last = 0;
  for (;;) {
    // Each batch starts after the last rowid handled: if one ends at rowid 812, the next asks for
    // rowid > 812. Without this condition a photo that cannot shrink would be fetched again and
    // the loop would not end. LENGTH(data) measures the Base64 text, which takes four characters
    // for three bytes of picture.
    ResultTable rows = db->Query(
        "SELECT rowid AS rid, idannuncio, data FROM dbfoto.table_foto WHERE rowid > ? AND LENGTH(data) > ? "
        "ORDER BY rowid LIMIT 50",
        {last, static_cast<long long>(kLargePhotoCharacters)});
    if (rows.RowCount() == 0) break;
    for (int i = 0; i < rows.RowCount(); ++i) {
      // Looked at before each photo, so a stop request never cuts a write in half. The counts
      // returned cover the work done so far.
      if (stop && *stop) return result;
      // Moved forward before the photo is handled, so a photo that is skipped or refused is also
      // left behind.
      last = rows.FieldAsInteger(i, "rid");
      ++result.processed;
      const std::string smaller = SmallerPhoto(rows.Field(i, "data"));
      if (!smaller.empty()) StoreSmallerPhoto(*db, last, smaller, result);
      // Reports on every tenth photo: 25 photos give calls at 10 and 20. The final figures come
      // from the returned result.
      if (result.processed % 10 == 0 && progress) progress(result.processed, result.compressed);
    }
  }
  return result;
}

void TThreadComprimiFoto::Execute() {
  QPointer<QPushButton> button = Button;
  try {
    // The callback captures only the guarded pointer, not the worker. It runs where the photos are
    // processed, so the button is touched only inside the queued lambda.
    Result = RecompressLargePhotos([button](int processed, int compressed) {
      const QString text = QString("Foto elaborate: %1 - compresse: %2").arg(processed).arg(compressed);
      platform::Queue([button, text] {
        if (button) button->setText(text);
      });
    });
    const QString text = RecompressEndCaption(Result);
    const int refused = Result.refused;
    platform::Synchronize([button, text, refused] {
      if (button) {
        button->setText(text);
        button->setEnabled(true);
      }
      if (refused > 0)
        platform::Message("Attenzione",
                          "Impossibile salvare nell'archivio " + std::to_string(refused) +
                              " foto compresse: sono rimaste come prima.",
                          platform::Icon::Warning);
    });
  } catch (const std::exception& e) {
    const QString text = "Errore: " + QString::fromStdString(e.what());
    platform::Synchronize([button, text] {
      if (button) button->setText(text);
    });
  }
}

// The button doubles as the progress display: its caption changes during the run and keeps the
// final counts afterwards.
void BtComprimeImagesClick(QPushButton* button) {
  if (!platform::Confirm("Comprimere le immagini oltre 500kb?")) return;
  if (button) {
    button->setText("Compressione avviata...");
    button->setEnabled(false);
  }
  platform::StartWorker<TThreadComprimiFoto>(button);
}

// Converts all PNG photos in one transaction and returns how many were changed; without an open
// database it returns 0. Photos are recognised by their content, not by a stored type.
int ConvertPngPhotos(const std::function<void(int, int)>& progress) {
  std::shared_ptr<SqliteDb> db = Database;
  if (!db) return 0;
  int converted = 0;
  RunInTransaction(*db, [&] {
    // Only the ids are listed up front, so the list stays small and the updates below do not
    // disturb a running query.
    ResultTable ids = db->Query("SELECT id FROM dbfoto.table_foto");
    for (int i = 0; i < ids.RowCount(); ++i) {
      const std::string id = ids.Field(i, 0);
      // One photo in memory at a time.
      const std::string data = db->Query("SELECT data FROM dbfoto.table_foto WHERE id = ?", {id}).Scalar();
      const std::string bytes = Base64Decode(data);
      // A PNG file starts with one byte followed by the letters "PNG", so the mark is found at
      // offset 1. A JPEG starts with the bytes FF D8 and is passed over.
      if (bytes.substr(0, 15).find("PNG") != std::string::npos) {
        std::string jpeg;
        // Only a runtime_error leaves the single photo as it is. Another kind of exception passes
        // through and ends the conversion.
        try {
          jpeg = PngToJpeg(bytes);
        } catch (const std::runtime_error&) {
          // an unreadable PNG stays as it is
        }
        // A refused write ends the whole conversion: nothing is kept.
        if (!jpeg.empty()) {
          db->Execute("UPDATE dbfoto.table_foto SET data = ? WHERE id = ?", {Base64EncodeString(jpeg), id});
          ++converted;
        }
      }
      // Called for each photo, converted or not. Because of i + 1 the last call has done equal to
      // total, which TConvertiPng::Execute relies on to show the end.
      if (progress) progress(i + 1, ids.RowCount());
    }
  });
  return converted;
}

void TConvertiPng::Execute() {
  QPointer<QPushButton> button = Button;
  bool ok = true;
  try {
    Converted = ConvertPngPhotos([button](int done, int total) {
      // Thins out the caption updates: 45 photos give updates at 20, 40 and 45.
      if (done % 20 != 0 && done != total) return;
      const QString text = QString("Attendere... %1/%2").arg(done).arg(total);
      platform::Queue([button, text] {
        if (button) button->setText(text);
      });
    });
  } catch (const std::exception& e) {
    AddLog(std::string("PNG to JPEG: ") + e.what());
    ok = false;
  }
  const int count = Converted;
  // Unlike the compaction, the button is restored after the message, so it cannot be clicked again
  // until the message is closed.
  platform::Synchronize([button, count, ok] {
    if (ok)
      platform::Message("Conferma", "Operazione completata, immagini convertite : " + std::to_string(count),
                        platform::Icon::Information);
    else
      platform::Message("Attenzione", "Conversione delle immagini non riuscita: nessuna immagine è stata modificata.",
                        platform::Icon::Warning);
    if (button) {
      button->setText("PNG to JPEG");
      button->setEnabled(true);
    }
  });
}

// Starts at once, without a confirmation. The caption set here is replaced by progress and set
// back to "PNG to JPEG" at the end.
void BtPngToJPEGClick(QPushButton* button) {
  if (button) {
    button->setText("Attendere...");
    button->setEnabled(false);
  }
  platform::StartWorker<TConvertiPng>(button);
}

// Removes photos and thumbnails whose ad is gone, then creates a thumbnail for each photo that
// lacks one. The order matters: cleaning first avoids making thumbnails for deleted ads. Errors on
// single thumbnails are absorbed, while a failure of the search itself leaves the transaction body
// as an exception.
ThumbnailRebuildResult RebuildMissingThumbnails(const std::function<void(const std::string&)>& step) {
  std::shared_ptr<SqliteDb> db = Database;
  if (!db) throw DbError("database non aperto");
  ThumbnailRebuildResult result;
  auto say = [&](const std::string& text) {
    if (step) step(text);
  };
  RunInTransaction(*db, [&] {
    // The counts start from zero with the transaction body, so they describe only the work of this
    // pass.
    result = {};
    say("Pulizia immagini non collegate...");
    // Cleaning is not a condition for the rest: if the delete is refused, the search for missing
    // thumbnails still goes ahead.
    try {
      db->Execute(
          "DELETE FROM dbfoto.table_foto WHERE NOT EXISTS (SELECT 1 FROM table_annunci WHERE table_annunci.id = "
          "dbfoto.table_foto.idannuncio);");
    } catch (...) {
    }
    say("Pulizia anteprime non collegate...");
    try {
      db->Execute(
          "DELETE FROM table_fotosmall2 WHERE NOT EXISTS (SELECT 1 FROM table_annunci WHERE table_annunci.id = "
          "table_fotosmall2.idannuncio);");
    } catch (...) {
    }
    say("Ricerca di anteprime mancanti...");
    // A photo and its thumbnail belong together by ad and index. If ad 7 has photos 0, 1 and 2 but
    // thumbnails only for 0 and 2, the one row found is ad 7, index 1. The picture data is left
    // out here and read one photo at a time below.
    ResultTable missing = db->Query(
        "SELECT f.id, f.idannuncio, f.indice FROM dbfoto.table_foto f WHERE NOT EXISTS (SELECT 1 FROM "
        "table_fotosmall2 fs WHERE fs.idannuncio = f.idannuncio AND fs.indice = f.indice);");
    const int total = missing.RowCount();
    for (int i = 0; i < total; ++i) {
      // For the third of eight missing thumbnails this shows "37.5%".
      say("Elaborazione immagini, attendere... " + OneDecimalPercent(i + 1, total) + "%");
      std::string thumbnail;
      const std::string ad = missing.Field(i, "idannuncio");
      const std::string index = missing.Field(i, "indice");
      // A failed read or decode leaves thumbnail empty, and the loop then passes over this photo
      // without counting it.
      try {
        const std::string data =
            db->Query("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? AND indice = ? LIMIT 1", {ad, index})
                .Scalar();
        thumbnail = MakeThumbnailBase64(Base64Decode(data));
      } catch (...) {
      }
      if (thumbnail.empty()) continue;  // not a picture we can read
      try {
        // The values are given by position, so their order must match the columns of
        // table_fotosmall2: ad, thumbnail, index after the leading NULL.
        db->Execute("INSERT INTO table_fotosmall2 VALUES (NULL, ?, ?, ?)", {ad, thumbnail, index});
        ++result.made;
      } catch (const std::exception& e) {
        // One refused insert does not end the rebuild; the thumbnails that could be stored are
        // kept.
        AddLog(std::string("Anteprima non salvata: ") + e.what());
        ++result.failed;
      }
    }
  });
  return result;
}

// Only refused inserts turn this into a warning. Photos that could not be read are in neither
// count, so a run that skipped some still reads as completed.
std::string ThumbnailRebuildText(const ThumbnailRebuildResult& result) {
  if (result.failed == 0) return "Operazione completata!";
  return "Impossibile salvare " + std::to_string(result.failed) +
         " anteprime nell'archivio; quelle ricreate sono " + std::to_string(result.made) + ".";
}

void TModificaSmallImage::Execute() {
  std::string text;
  bool ok = true;
  try {
    // The step text is copied into the queued lambda, because the reference received here is good
    // only during the call.
    Result = RebuildMissingThumbnails(
        [](const std::string& text) { platform::Queue([text] { ShowNotice(text); }); });
    text = ThumbnailRebuildText(Result);
    ok = Result.failed == 0;
  } catch (const std::exception& e) {
    AddLog(std::string("Ricrea anteprime: ") + e.what());
    text = "Impossibile ricreare le anteprime: nessuna modifica è stata salvata.";
    ok = false;
  }
  platform::Synchronize([text, ok] {
    if (ok)
      platform::Message("Conferma", text, platform::Icon::Information);
    else
      platform::Message("Attenzione", text, platform::Icon::Warning);
    // From here on the window is put back into use after a failure too: notice cleared, panel
    // enabled, title filter cleared and list reloaded, each hook only if set.
    ShowNotice("");
    if (MainWindow.EnablePanel1) MainWindow.EnablePanel1(true);
    if (MainWindow.ClearTitleFilter) MainWindow.ClearTitleFilter();
    if (MainWindow.ReloadList) MainWindow.ReloadList();
  });
}

// No button is handed to the worker; progress appears in the main window's notice.
void BitBtn3Click() {
  if (!platform::Confirm("Ricreare le anteprime mancanti degli annunci?")) return;
  ShowNotice("Ricerca di anteprime mancanti...");
  platform::StartWorker<TModificaSmallImage>();
}

// ---- SQL console, log ------------------------------------------------------------------------

namespace {

// More than one statement in the text. Only the first is parsed: later ones may name tables
// that the first creates.
bool SeveralStatements(sqlite3* handle, const std::string& text) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // SQLite compiles only the first statement and sets tail to the text after it. "DELETE FROM a; "
  // leaves a space, so the answer is false; "CREATE TABLE a(x); INSERT INTO a VALUES(1)" leaves
  // the INSERT, so it is true.
  const int rc = sqlite3_prepare_v2(handle, text.c_str(), -1, &stmt, &tail);
  // Finalizing a null statement is allowed, so this can come before the check. tail points into
  // the caller's text and stays valid.
  sqlite3_finalize(stmt);
  // Text that does not compile counts as a single statement; running it then gives the user
  // SQLite's error.
  if (rc != SQLITE_OK || tail == nullptr) return false;
  // A trailing comment also counts as more text, which only means that a savepoint is used.
  for (; *tail != '\0'; ++tail)
    if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return true;
  return false;
}

// The console's statements change all or nothing: several run inside one savepoint, undone
// whole when one fails. Returns the rows changed by the last statement.
int ExecuteConsoleText(SqliteDb& db, const std::string& text) {
  sqlite3* handle = db.Handle();
  // Autocommit is 0 while a transaction is already open. A single statement is atomic by itself,
  // and some, such as VACUUM, are refused inside a transaction, so it must run without the
  // savepoint.
  if (sqlite3_get_autocommit(handle) == 0 || !SeveralStatements(handle, text)) {
    db.Execute(text);
    return db.RowsChanged();
  }
  // Outside a transaction this opens one, and releasing this outermost savepoint commits it.
  db.Execute("SAVEPOINT console");
  try {
    db.Execute(text);
    const int changed = db.RowsChanged();
    // The text may hold its own COMMIT, which also ends the savepoint. A RELEASE would then fail
    // although the work is done, hence the test.
    if (sqlite3_get_autocommit(handle) == 0) db.Execute("RELEASE console");
    return changed;
  } catch (...) {
    // A failure of the rollback is swallowed so that the user sees the error that caused it.
    try {
      if (sqlite3_get_autocommit(handle) == 0) db.Execute("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

}  // namespace

// Runs the text either as commands or as a query and returns the answer to display. Failures
// derived from std::exception, a missing database included, come back as text too, so the click
// handler needs no error handling.
std::string RunSqlConsole(const std::string& statement, bool exec_sql) {
  std::shared_ptr<SqliteDb> db = Database;
  try {
    if (!db) throw DbError("database non aperto");
    // A statement may write in either mode: it waits for other writers' transactions to end.
    DatabaseLockGuard lock;
    if (exec_sql) {
      const int changed = ExecuteConsoleText(*db, statement);
      // A lone "BEGIN" gets here: it runs without a savepoint and leaves autocommit off. A
      // transaction that InTransaction reports is left alone.
      if (sqlite3_get_autocommit(db->Handle()) == 0 && !db->InTransaction()) {
        // A transaction left open would take in the writes of other threads.
        db->Execute("ROLLBACK");
        throw DbError("transazione non conclusa dal comando: annullata");
      }
      return "Comando eseguito su " + std::to_string(changed) + " record.";
    }
    ResultTable rows = db->Query(statement);
    // The same check as above, since a "BEGIN" can be entered in query mode as well.
    if (sqlite3_get_autocommit(db->Handle()) == 0 && !db->InTransaction()) {
      db->Execute("ROLLBACK");
      throw DbError("transazione non conclusa dal comando: annullata");
    }
    std::string answer = "Il comando ha trovato " + std::to_string(rows.RowCount()) + " record.";
    if (rows.RowCount() > 0) answer += "\r\n\r\n";
    // Each row becomes one line of name=value pairs, for example "id=4 | indice=0".
    for (int r = 0; r < rows.RowCount(); ++r) {
      for (int c = 0; c < rows.ColumnCount(); ++c) {
        if (c > 0) answer += " | ";
        answer += rows.ColumnName(c) + "=" + rows.Field(r, c);
      }
      answer += "\r\n";
    }
    return answer;
  } catch (const std::exception& e) {
    return std::string("Il comando ha restituito il seguente errore :\r\n") + e.what();
  }
}

// Runs directly in the click handler, so the window does not respond until the statement has
// finished. Only the ExecSQL radio is read; otherwise the text runs as a query.
void BtExecSQLClick(const QPlainTextEdit* query, const QRadioButton* exec_sql, QPlainTextEdit* response) {
  response->setPlainText(Q(RunSqlConsole(query->toPlainText().toStdString(), exec_sql->isChecked())));
}

void BtShowLogClick() {
  const fs::path log = platform::DataFolder() / "log.txt";
  std::error_code ec;
  // With the error code this does not throw; a folder that cannot be read counts as having no log.
  if (fs::exists(log, ec))
    OpenUrl(log.string());
  else
    platform::Message("Attenzione", "Non risulta alcun file di LOG.", platform::Icon::Warning);
}

// ---- Database location -----------------------------------------------------------------------

bool SwitchMainDatabase(const std::string& main_path, std::string* error) {
  // Logs the reason, passes it on if the caller wants it and returns false, so each refusal below
  // is a single return.
  auto fail = [error](const std::string& reason) {
    AddLog("Database non apribile: " + reason);
    if (error) *error = reason;
    return false;
  };
  std::error_code ec;
  // The photo or reference file in use would take the whole schema and become the archive.
  {
    // Gathers the configured photo path, the files of the open side connections and the file
    // actually attached as dbfoto, since these may differ. The current main file is not listed, so
    // choosing it again is not refused here.
    std::vector<std::string> others = {PhotoDatabasePath};
    for (const std::shared_ptr<SqliteDb>& db : {PhotoDatabase, ConverterDatabase})
      if (db) others.push_back(db->Path());
    if (std::shared_ptr<SqliteDb> current = Database) {
      // Gives null when no schema named dbfoto is attached.
      const char* photo = sqlite3_db_filename(current->Handle(), "dbfoto");
      if (photo != nullptr) others.emplace_back(photo);
    }
    for (const std::string& other : others)
      if (SameDatabaseFile(main_path, other))
        return fail("il file è un archivio in uso da Brivolampex (le foto o i dati di riferimento), non un "
                    "archivio degli annunci.");
  }
  // Tested before opening, because SQLite in its usual open mode creates a missing file as a new,
  // empty database. An unreachable network path also ends here.
  if (!fs::is_regular_file(main_path, ec))
    return fail("il file non esiste o non è raggiungibile: assicurati che il computer principale nella rete sia "
                "acceso.");
  std::shared_ptr<SqliteDb> fresh;
  try {
    fresh = std::make_shared<SqliteDb>(main_path);
    // SQLite does not read the file's content when opening it. This first query makes it do so,
    // and a file that is not a database fails here, before Database is touched.
    fresh->Query("SELECT count(*) FROM sqlite_master");
  } catch (const std::exception& e) {
    return fail(std::string("il file non è un archivio di Brivolampex (") + e.what() + ").");
  }
  // The photo file is expected beside the main one: "/dati/Archive.opt" leads to
  // "/dati/ArchiveFoto.opt".
  const std::string photo = (fs::path(main_path).parent_path() / "ArchiveFoto.opt").string();
  // Held until the function returns, so code that takes this lock does not run between the swap
  // and the end of the setup.
  DatabaseLockGuard guard;
  std::shared_ptr<SqliteDb> old = Database;
  // Replaced before the setup, which is given no connection and so depends on the shared one. The
  // old connection is kept in case the setup fails.
  Database = fresh;
  try {
    // The new file gets its photo file attached and is brought up to the schema at once.
    SetupMainConnection(photo, false, main_path);
  } catch (const std::exception& e) {
    Database = old;
    return fail(std::string("il database non si apre (") + e.what() + ").");
  }
  // Changed only after success, so after a refusal it still belongs to the old database.
  PhotoDatabasePath = photo;
  return true;
}

namespace {

// Empty when no database is open.
std::string CurrentMainPath() {
  std::shared_ptr<SqliteDb> db = Database;
  return db ? db->Path() : std::string();
}

bool StoreDatabasePath(const std::string& path) {
  return UpdateIniFile(SettingsFilePath(),
                       [&](IniFile& ini) { ini.WriteString("Generale", "percorsodatabase", path); });
}

// The settings could not take the new location: the program goes back to the file it used.
void SettingsRefusedLocation(const std::string& previous, const std::string& kept) {
  // Returns through the full switch, so the photo file and schema setup of the previous database
  // are put back as well.
  SwitchMainDatabase(previous);
  platform::Message("Attenzione",
                    "Impossibile salvare il percorso del database nel file delle impostazioni:\r\n" +
                        SettingsFilePath() + "\r\n\r\nBrivolampex continua a usare " + kept + ".",
                    platform::Icon::Warning);
}

}  // namespace

// Works in a fixed order: open the file, store its path, then update dialog, cookies and list. A
// failure in either of the first two steps returns before the dialog or the list changes.
void UseNetworkDatabase(const std::string& path) {
  // Read before the switch, because afterwards Database already refers to the new file.
  const std::string previous = CurrentMainPath();
  std::string error;
  if (!SwitchMainDatabase(path, &error)) {
    platform::Message("Errore di protezione",
                      "Impossibile usare il database scelto:\r\n" + path + "\r\n\r\n" + error +
                          "\r\n\r\nBrivolampex continua a usare il database in uso.",
                      platform::Icon::Error);
    return;
  }
  // Stored only now: the next start opens what is known to work.
  if (!StoreDatabasePath(path)) {
    SettingsRefusedLocation(previous, "il database in uso");
    return;
  }
  // The options dialog may not exist, so its fields are updated only when it does.
  if (Form_Opzioni) {
    Form_Opzioni->DBPath->setText(Q(path));
    Form_Opzioni->PanelDBPath->setVisible(true);
  }
  if (MainWindow.ClearCookies) MainWindow.ClearCookies();
  DatabaseFolderSetting = path;
  // The entries shown come from the previous file, so they are cleared before loading starts
  // again.
  if (MainWindow.ClearList) MainWindow.ClearList();
  StartLoadingTimer();
}

void BtDbPathClick() {
  std::vector<std::string> files = platform::PickOpenFiles("Database", "Archivio (Archive.opt)", false);
  // A cancelled choice gives an empty list and changes nothing.
  if (!files.empty()) UseNetworkDatabase(files.front());
}

// Takes the path typed in the dialog. It goes through the same checks as a picked file; an empty
// field does nothing.
void BtForceDbPathClick() {
  if (Form_Opzioni == nullptr) return;
  const std::string path = Form_Opzioni->DBPath->text().toStdString();
  if (!path.empty()) UseNetworkDatabase(path);
}

// Goes back to Archive.opt in the data folder. As in UseNetworkDatabase, the stored path is
// changed only after the local file has opened.
void BtDeleteDBpathClick() {
  const std::string previous = CurrentMainPath();
  const fs::path data = platform::DataFolder();
  const std::string local = (data / "Archive.opt").string();
  std::string error;
  if (!SwitchMainDatabase(local, &error)) {
    platform::Message("Attenzione",
                      "Impossibile tornare all'archivio locale:\r\n" + local + "\r\n\r\n" + error +
                          "\r\n\r\nBrivolampex continua a usare il database condiviso.",
                      platform::Icon::Warning);
    return;
  }
  if (!StoreDatabasePath("")) {
    SettingsRefusedLocation(previous, "il database condiviso");
    return;
  }
  if (Form_Opzioni) {
    Form_Opzioni->DBPath->clear();
    Form_Opzioni->PanelDBPath->hide();
  }
  platform::Message("Conferma", "Funzione LAN Disabilitata", platform::Icon::Information);
  if (MainWindow.ClearList) MainWindow.ClearList();
  if (MainWindow.ClearCookies) MainWindow.ClearCookies();
  DatabaseFolderSetting = data.string();
  StartLoadingTimer();
}

// ---- Portable mode, browser cache ----------------------------------------------------------------

bool PortableClick(bool checked, const fs::path& exe_folder) {
  // The presence of this file is what marks portable mode. The function returns true when the disk
  // matches the checkbox, and the caller sets the checkbox back on false.
  const fs::path marker = exe_folder / "portable.1";
  std::error_code ec;
  if (checked) {
    {
      // The inner block closes the stream, so the file is written out before its presence is
      // tested.
      std::ofstream out(marker, std::ios::binary);
      if (out) out << "1";
    }
    // Judged by the file being there, not by the write: a marker that already existed counts as
    // success.
    if (fs::exists(marker, ec)) {
      platform::Message("Operazione completata.", "Riavvia Brivolampex per effettuare le modifiche.",
                        platform::Icon::Information);
      return true;
    }
    platform::Message("Attenzione",
                      "Impossibile creare la versione portable su questa cartella. Contatta l'amministratore del "
                      "software.",
                      platform::Icon::Warning);
    return false;
  }
  // Removing a missing file is not an error. Whether the removal worked is decided by the look at
  // the disk below.
  fs::remove(marker, ec);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (fs::exists(marker, ec)) {
    platform::Message("Attenzione", "Impossibile eliminare la versione portable! Contatta l'amministratore del software.",
                      platform::Icon::Warning);
    return false;
  }
  platform::Message("Operazione completata.", "Riavvia Brivolampex per effettuare le modifiche.",
                    platform::Icon::Information);
  return true;
}

void BtClearCacheClick() {
  if (!platform::Confirm("Questa operazione riavvierà Brivolampex, eseguire comunque?")) return;
  std::error_code ec;
  // On Linux this link names the running program, even if its file has another name. If it cannot
  // be read, the usual name in the program folder is used.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // The new process is started before this one ends and receives "clear" as its argument.
  platform::StartProgram(ec ? (platform::ExecutableFolder() / "brivolampex").string() : exe.string(), {"clear"});
  EndProgram();
}

// ---- The controls ----------------------------------------------------------------------------

namespace {

// Finds the dialog page by its tab caption and returns its form layout, or adds a page when no tab
// has that caption. The caption must match exactly, or a second tab appears.
QFormLayout* PageForm(TForm_Opzioni& d, const QString& caption) {
  for (int i = 0; i < d.PageControl1->count(); ++i) {
    if (d.PageControl1->tabText(i) != caption) continue;
    auto* scroll = qobject_cast<QScrollArea*>(d.PageControl1->widget(i));
    // A page may be wrapped in a scroll area; the form then belongs to the inner widget.
    QWidget* page = scroll ? scroll->widget() : d.PageControl1->widget(i);
    if (auto* form = qobject_cast<QFormLayout*>(page->layout())) return form;
    return new QFormLayout(page);
  }
  auto* page = new QWidget(d.PageControl1);
  d.PageControl1->addTab(page, caption);
  return new QFormLayout(page);
}

template <class T>
T* Make(QWidget* parent, const char* name, const QString& text = {}) {
  T* w = new T(parent);
  w->setObjectName(name);
  // Decided at compile time: QPlainTextEdit has no setText, so an ordinary if would not compile.
  // For such widgets the text is ignored.
  if constexpr (std::is_base_of_v<QAbstractButton, T>) w->setText(text);
  return w;
}

}  // namespace

QPointer<QPushButton>& BackupButton() {
  // The QPointer turns null when the dialog deletes the button, so users of this reference must
  // test it first.
  static QPointer<QPushButton> button;
  return button;
}

void InstallMaintenanceCommands(TForm_Opzioni& d) {
  // Turns null when the dialog is destroyed, so a later dialog gets its controls even if it has
  // the same address. Without the check a second call would add all buttons and connections again.
  static QPointer<TForm_Opzioni> installed;
  if (installed == &d) return;  // once per dialog
  installed = &d;
  QFormLayout* db = PageForm(d, "Gestione Database");
  QWidget* page = db->parentWidget();
  // The page is the parent of these widgets and deletes them, so nothing here frees them.
  auto* BtBackup = Make<QPushButton>(page, "BtBackup", "Crea un backup del database (Già ottimizzato)");
  BackupButton() = BtBackup;
  auto* BtVacuum = Make<QPushButton>(page, "BtVacuum", "Ottimizza database");
  auto* BtVacuumImage = Make<QPushButton>(page, "BtVacuumImage", "Ottimizza database immagini (impiega tempo)");
  auto* BtComprimeImages = Make<QPushButton>(page, "BtComprimeImages", "Comprime database images");
  auto* BtPngToJPEG = Make<QPushButton>(page, "BtPngToJPEG", "PNG to JPEG");
  auto* BtShowLog = Make<QPushButton>(page, "BtShowLog", "Mostra Log");
  auto* BtClearCache = Make<QPushButton>(page, "BtClearCache", "Pulisci la cache di navigazione");
  for (QPushButton* b : {BtBackup, BtVacuum, BtVacuumImage, BtComprimeImages, BtPngToJPEG, BtShowLog, BtClearCache})
    db->addRow(b);

  // Database location: beside the path shown in PanelDBPath.
  if (auto* row = qobject_cast<QHBoxLayout*>(d.PanelDBPath->layout())) {
    auto* BtDbPath = Make<QPushButton>(d.PanelDBPath, "BtDbPath", "...");
    BtDbPath->setToolTip("Aggiungi un percorso per il database condiviso");
    auto* BtForceDbPath = Make<QPushButton>(d.PanelDBPath, "BtForceDbPath", "Forza");
    BtForceDbPath->setToolTip("Forza il percorso per la condivisione del database");
    auto* BtDeleteDBpath = Make<QPushButton>(d.PanelDBPath, "BtDeleteDBpath", "Elimina");
    BtDeleteDBpath->setToolTip("Elimina il percorso del database");
    row->addWidget(BtDbPath);
    row->addWidget(BtForceDbPath);
    row->addWidget(BtDeleteDBpath);
    // The dialog is the context of the connections, so they end when it is destroyed.
    QObject::connect(BtDbPath, &QPushButton::clicked, &d, [] { BtDbPathClick(); });
    QObject::connect(BtForceDbPath, &QPushButton::clicked, &d, [] { BtForceDbPathClick(); });
    QObject::connect(BtDeleteDBpath, &QPushButton::clicked, &d, [] { BtDeleteDBpathClick(); });
  }
  // Sits outside PanelDBPath, so it can be reached while that panel is hidden.
  auto* BtNetworkDb = Make<QPushButton>(page, "BtDbPathAdd", "Database condiviso in rete...");
  BtNetworkDb->setToolTip("Aggiungi un percorso per il database condiviso");
  db->addRow(BtNetworkDb);
  // The location controls show at once, so a path can also be typed and forced.
  TForm_Opzioni* location_dialog = &d;
  QObject::connect(BtNetworkDb, &QPushButton::clicked, &d, [location_dialog] {
    QTabWidget* pages = location_dialog->PageControl1;
    // Finds the tab that contains the panel and brings it to the front, without relying on its
    // position or caption.
    for (int i = 0; i < pages->count(); ++i)
      if (pages->widget(i)->isAncestorOf(location_dialog->PanelDBPath)) pages->setCurrentIndex(i);
    location_dialog->PanelDBPath->show();
    location_dialog->DBPath->setFocus();
    BtDbPathClick();
  });

  QFormLayout* sql = PageForm(d, "SQL Query");
  QWidget* sql_page = sql->parentWidget();
  auto* QuerySQL = Make<QPlainTextEdit>(sql_page, "QuerySQL");
  auto* SQLExecSQL = Make<QRadioButton>(sql_page, "SQLExecSQL", "ExecSQL");
  auto* SQLGetTable = Make<QRadioButton>(sql_page, "SQLGetTable", "GetTable");
  // The query mode is the default, so the console starts with the setting meant for reading.
  SQLGetTable->setChecked(true);
  auto* BtExecSQL = Make<QPushButton>(sql_page, "BtExecSQL", "ExecSQL (Expert only)");
  auto* SQLResponse = Make<QPlainTextEdit>(sql_page, "SQLResponse");
  SQLResponse->setReadOnly(true);
  // The layout moves both radio buttons into this widget. As siblings they exclude each other, so
  // choosing one clears the other.
  auto* radios = new QWidget(sql_page);
  auto* radio_row = new QHBoxLayout(radios);
  radio_row->addWidget(SQLExecSQL);
  radio_row->addWidget(SQLGetTable);
  radio_row->addStretch();
  sql->addRow(QuerySQL);
  sql->addRow(radios);
  sql->addRow(BtExecSQL);
  sql->addRow(SQLResponse);

  // A second button for the same command, handled by BtClearCacheClick like BtClearCache.
  auto* BitBtn2 = Make<QPushButton>(sql_page, "BitBtn2", "Pulisci la cache di navigazione");
  sql->addRow(BitBtn2);

  QObject::connect(BtBackup, &QPushButton::clicked, &d, [] { BtBackupClick(); });
  QObject::connect(BtVacuum, &QPushButton::clicked, &d, [BtVacuum] { BtVacuumClick(BtVacuum); });
  QObject::connect(BtVacuumImage, &QPushButton::clicked, &d, [BtVacuumImage] { BtVacuumImageClick(BtVacuumImage); });
  QObject::connect(BtComprimeImages, &QPushButton::clicked, &d,
                   [BtComprimeImages] { BtComprimeImagesClick(BtComprimeImages); });
  QObject::connect(BtPngToJPEG, &QPushButton::clicked, &d, [BtPngToJPEG] { BtPngToJPEGClick(BtPngToJPEG); });
  QObject::connect(BtShowLog, &QPushButton::clicked, &d, [] { BtShowLogClick(); });
  QObject::connect(BtClearCache, &QPushButton::clicked, &d, [] { BtClearCacheClick(); });
  QObject::connect(BitBtn2, &QPushButton::clicked, &d, [] { BtClearCacheClick(); });
  QObject::connect(BtExecSQL, &QPushButton::clicked, &d,
                   [QuerySQL, SQLExecSQL, SQLResponse] { BtExecSQLClick(QuerySQL, SQLExecSQL, SQLResponse); });

  QObject::connect(d.BitBtn3, &QPushButton::clicked, &d, [] { BitBtn3Click(); });
  TForm_Opzioni* dialog = &d;
  // toggled also fires when the code changes the checkbox, not only on a user's click, hence the
  // flag.
  QObject::connect(d.Portable, &QCheckBox::toggled, &d, [dialog](bool checked) {
    if (dialog->SuppressPortableClick) return;
    if (PortableClick(checked, platform::ExecutableFolder())) return;
    // Setting the checkbox back fires toggled again. Without the flag that would run PortableClick
    // with the opposite value and show a second message.
    dialog->SuppressPortableClick = true;
    dialog->Portable->setChecked(!checked);
    dialog->SuppressPortableClick = false;
  });
}
