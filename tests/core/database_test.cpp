// The access layer and the one-time photo move, on real files.
#include "core/database.h"

#include <gtest/gtest.h>

#include <QDate>
#include <filesystem>

#include "core/database_setup.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

// The photo move names its files and rows by the real date, so the expected names are built from
// it too.
std::string Today(const char* format) { return QDate::currentDate().toString(format).toStdString(); }

// An old main file whose photos are still in its own table_foto.
void WriteMainFileWithPhotos(const TempDataFolder& folder) {
  // The connection is local and closes on return, so the file is complete and free when the test
  // opens it.
  SqliteDb db(folder.file("Archive.opt"));
  db.Execute(
      "CREATE TABLE table_foto (id INTEGER PRIMARY KEY, idannuncio TEXT, data TEXT, indice INT, datasmall TEXT)");
  db.Execute("CREATE TABLE table_annunci (id INTEGER PRIMARY KEY, titolo TEXT, type TEXT)");
  // The gaps in the ids (5, 9, 12) and in the positions (1, 3) are deliberate: a move that
  // numbered the rows anew would not match.
  for (auto [id, ad, index] : {std::tuple{5, "1", 1}, {9, "1", 3}, {12, "2", 1}})
    db.Execute("INSERT INTO table_foto VALUES (?, ?, ?, ?, ?)",
               {id, ad, "foto" + std::to_string(id), index, "mini" + std::to_string(id)});
}

// Puts the rows into one string, so a single comparison covers number, order and content. The
// column datasmall is left out because the move treats it differently.
std::string PhotoRows(SqliteDb& db, const std::string& table) {
  ResultTable rows = db.Query("SELECT id, idannuncio, data, indice FROM " + table + " ORDER BY id");
  std::string out;
  for (int i = 0; i < rows.RowCount(); ++i)
    out += rows.Field(i, 0) + "," + rows.Field(i, 1) + "," + rows.Field(i, 2) + "," + rows.Field(i, 3) + ";";
  return out;
}

const char* kPhotoRows = "5,1,foto5,1;9,1,foto9,3;12,2,foto12,1;";

// Runs at the end of the block even when an ASSERT leaves it early. Without it the hook would
// spoil the photo move of a later test, and the files would still be open when they are checked.
struct CloseAtEnd {
  ~CloseAtEnd() {
    SetPhotoMoveCheckHook(nullptr);
    CloseDatabases();
  }
};

}  // namespace

TEST(DatabaseLayer, BoundValuesRoundTripUnchanged) {
  TempDataFolder folder;
  SqliteDb db(folder.file("values.opt"));
  db.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, titolo TEXT)");
  // Quotes of both kinds, a text that looks like SQL, an empty text and characters beyond ASCII:
  // joined into a statement, several of these would break it or change its meaning, while bound
  // they must come back as they went in.
  for (const std::string value : {"testo", "\"testo\"", "a\"b", "it's", "x\" OR \"1\"=\"1", "", "città €"}) {
    SCOPED_TRACE(value);
    db.Execute("INSERT INTO t VALUES (NULL, ?)", {value});
    long long id = db.LastInsertRowId();
    EXPECT_EQ(db.Query("SELECT titolo FROM t WHERE id = ?", {id}).Scalar(), value);
    ResultTable found = db.Query("SELECT id FROM t WHERE titolo = ?", {value});
    // The search by value must match exactly one row. The text with OR would match others as well
    // if it were read as SQL.
    ASSERT_EQ(found.RowCount(), 1);
    EXPECT_EQ(found.Field(0, 0), std::to_string(id));
  }
  EXPECT_EQ(db.Query("SELECT count(*) FROM t").Scalar(), "7");
}

TEST(DatabaseLayer, DoubleQuotedLiteralFails) {
  TempDataFolder folder;
  SqliteDb db(folder.file("dqs.opt"));
  db.Execute("CREATE TABLE t (a TEXT)");
  // SQLite can be lenient and take a double-quoted word for a text when no column has that name.
  // This layer must refuse it, so that a wrongly quoted value fails at once instead of being
  // stored or compared unnoticed.
  EXPECT_THROW(db.Execute("INSERT INTO t VALUES (\"x\")"), DbError);
  EXPECT_THROW(db.Query("SELECT a FROM t WHERE a = \"x\""), DbError);
  EXPECT_EQ(db.Query("SELECT count(*) FROM t").Scalar(), "0");
}

TEST(DatabaseLayer, TransactionMarkAndBlobs) {
  TempDataFolder folder;
  SqliteDb db(folder.file("tx.opt"));
  db.Execute("CREATE TABLE t (b BLOB)");
  db.BeginTransaction();
  // A second begin is refused but leaves the first transaction open, so the rollback after it
  // still has something to end.
  EXPECT_THROW(db.BeginTransaction(), DbError);
  db.Rollback();
  db.BeginTransaction();  // usable again after the end of the first
  db.Commit();

  // The statement has no parameter to take the blob. It must fail before running, as the row count
  // of 0 confirms.
  EXPECT_THROW(db.ExecuteWithBlob("INSERT INTO t VALUES (x'00')", Blob{1, 2}), DbError);
  EXPECT_EQ(db.Query("SELECT count(*) FROM t").Scalar(), "0");
  db.ExecuteWithBlob("INSERT INTO t VALUES (?)", Blob{0, 255, 0, 7});
  // The zero bytes at the start and in the middle show that the blob is stored by its length and
  // not cut at the first zero.
  EXPECT_EQ(db.Query("SELECT hex(b) FROM t").Scalar(), "00FF0007");
}

TEST(DatabaseLayer, TableExistsLooksAtTheMainFileOnly) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases databases(folder);
  // The move of the first start dropped the main file's table_foto; dbfoto holds it.
  EXPECT_FALSE(Database->TableExists("table_foto"));
  // With the dbfoto prefix the column is looked up in the attached photo file. The lines below
  // show that letter case does not matter for table and column names.
  EXPECT_TRUE(Database->ColumnExists("dbfoto.table_foto", "indice"));
  EXPECT_TRUE(Database->TableExists("TABLE_ANNUNCI"));
  EXPECT_TRUE(Database->ColumnExists("table_annunci", "ULTIMAMODIFICA"));
  EXPECT_FALSE(Database->ColumnExists("table_annunci", "nessuna"));
}

TEST(PhotoMove, OldPhotosMoveToThePhotoFile) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  WriteMainFileWithPhotos(folder);
  {
    // Opening the databases runs the move by itself, because the folder has a main file but no
    // photo file yet.
    TestDatabases databases(folder);
    EXPECT_EQ(PhotoRows(*Database, "dbfoto.table_foto"), kPhotoRows);
    // The photo rows arrive without thumbnails, which go to a table of their own.
    EXPECT_EQ(Database->Query("SELECT count(*) FROM dbfoto.table_foto WHERE datasmall IS NOT NULL").Scalar(), "0");
    EXPECT_FALSE(Database->TableExists("table_foto"));
    // The thumbnails of the old table survive in table_fotosmall2.
    EXPECT_EQ(
        Database->Query("SELECT group_concat(data, ',') FROM (SELECT data FROM table_fotosmall2 ORDER BY id)").Scalar(),
        "mini5,mini9,mini12");
    ResultTable backups = Database->Query("SELECT path, datainserimento FROM table_backup");
    ASSERT_EQ(backups.RowCount(), 1);
    // The row names the ordinary daily backup and not the separate copy made for the move, which
    // carries "newimage" in its name.
    EXPECT_EQ(backups.Field(0, 0), "Brivolampex_backup_Archive_" + Today("dd-MM-yyyy") + ".opt");
    EXPECT_EQ(backups.Field(0, 1), Today("yyyy-MM-dd") + " 00.00.01");
  }
  fs::path copy = folder.path() / "Backup" / ("Brivolampex_backup_Archive_newimage_" + Today("dd-MM-yyyy") + ".opt");
  ASSERT_TRUE(fs::exists(copy));
  SqliteDb backup(copy.string());
  // The copy still has the photos in its own table_foto, so it was taken before the move dropped
  // that table. The databases were closed at the end of the block above.
  EXPECT_EQ(PhotoRows(backup, "table_foto"), kPhotoRows);
  EXPECT_TRUE(dialogs.Texts().empty());
}

TEST(PhotoMove, CountMismatchLeavesTheMainFileAndRemovesThePhotoFile) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  WriteMainFileWithPhotos(folder);
  {
    CloseAtEnd close;
    bool photo_missing = false;
    std::string error;
    ASSERT_TRUE(LoadDatabases(folder.file("Archive.opt"), folder.file("ArchiveFoto.opt"), photo_missing, error));
    ASSERT_TRUE(photo_missing);
    // The hook removes one photo after the copying and before the counts are compared, so 3
    // originals face 2 copies.
    SetPhotoMoveCheckHook([](SqliteDb& db) { db.Execute("DELETE FROM dbfoto.table_foto WHERE id = 9"); });
    EXPECT_FALSE(SetupMainConnection(folder.file("ArchiveFoto.opt"), photo_missing, folder.path().string()));
  }
  // The incomplete photo file must go, because its absence is what makes the next start try the
  // move again.
  EXPECT_FALSE(fs::exists(folder.file("ArchiveFoto.opt")));
  SqliteDb archive(folder.file("Archive.opt"));
  EXPECT_EQ(PhotoRows(archive, "table_foto"), kPhotoRows);
  EXPECT_EQ(archive.Query("SELECT count(*) FROM table_foto WHERE datasmall LIKE 'mini%'").Scalar(), "3");
  // The thumbnails have not been moved either: the main file is as it was before the attempt.
  EXPECT_FALSE(archive.TableExists("table_fotosmall2"));
  EXPECT_FALSE(archive.TableExists("table_opzioni"));  // no schema step ran

  std::vector<platform::DialogRequest> asked = dialogs.Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].icon, platform::Icon::Error);
  const std::string message =
      "Errore durante lo spostamento delle immagini.\r\nFoto originali: 3\r\nFoto copiate: 2\r\nIl database "
      "originale non verrà modificato.\r\nRiavviare Brivolampex o contatta l'amministratore.";
  // The dialog shows the message twice, at the top and again after "Errore: ", so the expected
  // text is put together from the same string.
  EXPECT_EQ(asked[0].text, message +
                               "\r\nNon è stato possibile completare la migrazione delle immagini.\r\n\r\nBrivolampex "
                               "verrà chiuso per evitare di lavorare con un archivio incompleto.\r\nContatta "
                               "l'amministratore del software per correggere l'errore.\r\n\r\nErrore: " +
                               message);
}

TEST(PhotoMove, UnreadableMainFileLeavesNoPhotoFileBehind) {
  TempDataFolder folder;
  // 4096 times "x" fills a whole page but lacks the SQLite file header, so the file exists and yet
  // cannot be read as a database.
  folder.Write("Archive.opt", std::string(4096, 'x'));
  bool photo_missing = false;
  std::string error;
  EXPECT_FALSE(LoadDatabases(folder.file("Archive.opt"), folder.file("ArchiveFoto.opt"), photo_missing, error));
  EXPECT_FALSE(error.empty());
  // After a failed load no half-open connection may remain in the shared Database.
  EXPECT_FALSE(Database);
  // The next start must still see the photo file missing and move the photos.
  EXPECT_FALSE(fs::exists(folder.file("ArchiveFoto.opt")));
}
