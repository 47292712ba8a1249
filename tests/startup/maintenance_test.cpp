// Maintenance commands on real database files.
#include "startup/maintenance.h"

#include <gtest/gtest.h>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "startup/backup_commands.h"
#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "startup/startup.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

// Gives the encoded image file as raw bytes. A quality of -1 leaves the choice to Qt, and the
// string may contain zero bytes because its length is copied along.
std::string Encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes.toStdString();
}

// The colours change with both coordinates, so a JPEG of this pattern stays big, which the
// recompression test needs. At x=40, y=30 red is (280+30)%256=54, green 390%256=134 and blue
// 40^30=54.
QImage Colours(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 13) % 256, (x ^ y) % 256));
  return image;
}

// Photos are stored as Base64 text, so tests must decode what they read back. The ad need not
// exist, which lets a test create an orphaned photo.
void AddPhoto(const std::string& ad, int index, const std::string& bytes) {
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES (?, ?, ?)",
                    {ad, Base64EncodeString(bytes), index});
}

}  // namespace

TEST(SqlConsole, AnswersOfBothModes) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  Database->Execute("INSERT INTO table_annunci (id, titolo, prezzo) VALUES (1, 'Auto', '10'), (2, 'a\"b', '20')");
  // With false the console lists rows: a count, a blank line, then one line per row with
  // name=value pairs. The quote in the second title comes out unescaped.
  EXPECT_EQ(RunSqlConsole("SELECT titolo, prezzo FROM table_annunci ORDER BY id", false),
            "Il comando ha trovato 2 record.\r\n\r\ntitolo=Auto | prezzo=10\r\ntitolo=a\"b | prezzo=20\r\n");
  EXPECT_EQ(RunSqlConsole("SELECT * FROM table_annunci WHERE id = 9", false), "Il comando ha trovato 0 record.");
  EXPECT_EQ(RunSqlConsole("UPDATE table_annunci SET prezzo = '5'", true), "Comando eseguito su 2 record.");
  // Only the fixed heading is compared, since the error text after it depends on SQLite.
  EXPECT_EQ(RunSqlConsole("SELECT nothing FROM nowhere", false).rfind(
                "Il comando ha restituito il seguente errore :\r\n", 0),
            0u);
}

TEST(Compaction, StatementsAndACompactedCopy) {
  EXPECT_EQ(VacuumStatement("annunci", false), "VACUUM;");
  EXPECT_EQ(VacuumStatement("immagini", false), "VACUUM dbfoto;");
  // The target stays a bound parameter, so quotes in a path, like those in the file name below,
  // cannot break the statement.
  EXPECT_EQ(VacuumStatement("immagini", true), "VACUUM dbfoto INTO ?");
  TempDataFolder folder;
  TestDatabases dbs(folder);
  ScriptedDialogs dialogs;
  Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (1, 'x')");
  const std::string target = folder.file("copia 'uno\".opt");
  // SQLite refuses VACUUM INTO on an existing file that is not empty, so the job can succeed only
  // if the old file is out of the way first.
  folder.Write("copia 'uno\".opt", "an old file is replaced");
  auto job = StartOttimizzaDatabase(nullptr, target, "annunci");
  // The compaction runs as a job; its result is read only after the wait has succeeded.
  ASSERT_TRUE(job->WaitFor(20000));
  EXPECT_TRUE(job->Succeeded);
  SqliteDb copy(target);
  EXPECT_EQ(copy.Query("PRAGMA integrity_check").Scalar(), "ok");
  EXPECT_EQ(copy.Query("SELECT titolo FROM table_annunci").Scalar(), "x");
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Ottimizzazione completata!"});
}

TEST(Photos, PngToJpegConvertsOnlyPngs) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  // An empty progress callback is accepted, and no photos means 0 rather than an error.
  EXPECT_EQ(ConvertPngPhotos({}), 0);
  AddPhoto("1", 1, Encoded(Colours(40, 30), "PNG"));
  const std::string jpeg = Encoded(Colours(40, 30), "JPG", 90);
  AddPhoto("1", 2, jpeg);
  // These 11 bytes begin like a PNG but cannot be decoded. The row is not counted and does not
  // stop the others, so the result below is 1.
  AddPhoto("1", 3, std::string("\x89PNG broken", 11));
  EXPECT_EQ(ConvertPngPhotos({}), 1);
  const std::string first = Base64Decode(Database->Query("SELECT data FROM dbfoto.table_foto WHERE indice = 1").Scalar());
  // FF D8 FF is how a JPEG file begins.
  EXPECT_EQ(first.substr(0, 3), "\xFF\xD8\xFF");
  // Byte equality shows that the existing JPEG was not encoded again, which would cost quality.
  EXPECT_EQ(Base64Decode(Database->Query("SELECT data FROM dbfoto.table_foto WHERE indice = 2").Scalar()), jpeg);
}

TEST(Photos, RecompressionLeavesSmallEnoughPhotosAlone) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  const std::string big = Encoded(Colours(2600, 1500), "JPG", 100);
  // The limit is measured in Base64 characters, about four for every three bytes. If the test
  // image ever fell under it, the checks below would prove nothing.
  ASSERT_GT(Base64EncodeString(big).size(), kLargePhotoCharacters);
  AddPhoto("1", 1, big);
  const std::string small = Encoded(Colours(300, 200), "JPG", 90);
  AddPhoto("1", 2, small);
  std::vector<std::pair<int, int>> steps;
  RecompressResult r = RecompressLargePhotos([&](int p, int c) { steps.push_back({p, c}); });
  // The small photo is not even counted as processed.
  EXPECT_EQ(r.processed, 1);
  EXPECT_EQ(r.compressed, 1);
  const QImage stored = QImage::fromData(QByteArray::fromStdString(
      Base64Decode(Database->Query("SELECT data FROM dbfoto.table_foto WHERE indice = 1").Scalar())));
  EXPECT_LE(stored.width(), 1920);
  EXPECT_LE(stored.height(), 1080);
  EXPECT_EQ(Base64Decode(Database->Query("SELECT data FROM dbfoto.table_foto WHERE indice = 2").Scalar()), small);
  EXPECT_TRUE(steps.empty());  // progress after every tenth photo only
}

TEST(Photos, ThumbnailRebuildMakesOnlyTheMissingOnes) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (1, 'x')");
  const std::string jpeg = Encoded(Colours(400, 300), "JPG", 90);
  AddPhoto("1", 1, jpeg);
  AddPhoto("1", 2, jpeg);
  AddPhoto("99", 1, jpeg);  // its ad is gone
  // This text is no image, so finding it unchanged later proves the existing thumbnail was not
  // remade.
  Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES ('1', 'kept', 1)");
  std::vector<std::string> steps;
  // Of three photos one has its thumbnail and one has no ad, which leaves a single one to make.
  EXPECT_EQ(RebuildMissingThumbnails([&](const std::string& s) { steps.push_back(s); }).made, 1);
  // The rebuild also deletes full-size photos whose ad no longer exists, not just their
  // thumbnails.
  EXPECT_EQ(Database->Query("SELECT count(*) FROM dbfoto.table_foto WHERE idannuncio = '99'").Scalar(), "0");
  EXPECT_EQ(Database->Query("SELECT data FROM table_fotosmall2 WHERE indice = 1").Scalar(), "kept");
  const std::string thumb = Database->Query("SELECT data FROM table_fotosmall2 WHERE indice = 2").Scalar();
  // Thumbnails are square even though the photo is 4:3.
  EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(Base64Decode(thumb))).size(), QSize(150, 150));
  EXPECT_EQ(steps.back(), "Elaborazione immagini, attendere... 100.0%");
}

TEST(PortableSwitch, WritesAndRemovesTheMarker) {
  TempDataFolder exe;
  ScriptedDialogs dialogs;
  EXPECT_TRUE(PortableClick(true, exe.path()));
  EXPECT_EQ(TempDataFolder::Read(exe.file("portable.1")), "1");
  EXPECT_TRUE(PortableClick(false, exe.path()));
  EXPECT_FALSE(fs::exists(exe.file("portable.1")));
  // The parent folder does not exist, so the marker cannot be written: the call returns false and
  // tells the user.
  EXPECT_FALSE(PortableClick(true, exe.path() / "missing" / "folder"));
  EXPECT_EQ(dialogs.Texts().back(),
            "Impossibile creare la versione portable su questa cartella. Contatta l'amministratore del software.");
}

TEST(DatabaseLocation, WorkersReadingWhileTheFileIsSwitchedKeepAWorkingConnection) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  TempDataFolder network;
  CopyDatabaseOnline(*Database, "main", network.file("Archive.opt"));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, reads{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      while (!stop) {
        // An exception leaving a thread function would end the whole process, so it is caught here
        // and counted as a failure.
        try {
          if (Database->Query("SELECT count(*) FROM table_annunci").Scalar().empty()) ++failures;
          ++reads;
        } catch (...) {
          ++failures;
        }
      }
    });
  // Even passes go to the network copy and odd ones back, so pass 19 ends on the original file.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(SwitchMainDatabase(i % 2 ? folder.file("Archive.opt") : network.file("Archive.opt")));
  stop = true;
  // The counters are final only once every worker has been joined.
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GT(reads, 0);
}

TEST(DatabaseLocation, SwitchesToAnotherFileAndRefusesAMissingOne) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  TempDataFolder network;
  CopyDatabaseOnline(*Database, "main", network.file("Archive.opt"));
  {
    // The block closes this second connection before the switch opens the same file.
    SqliteDb other(network.file("Archive.opt"));
    other.Execute("INSERT INTO table_annunci (id, titolo) VALUES (5, 'rete')");
    // The missing table stands for a file with an incomplete schema; the switch has to add it
    // again.
    other.Execute("DROP TABLE table_ebay_annunci");
  }
  SqliteDb* before = Database.get();
  EXPECT_FALSE(SwitchMainDatabase(network.file("nessuno.opt")));
  // The same pointer shows that a refused switch keeps the old connection rather than reopening
  // it.
  EXPECT_EQ(Database.get(), before);
  ASSERT_TRUE(SwitchMainDatabase(network.file("Archive.opt")));
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_annunci WHERE id = 5").Scalar(), "rete");
  EXPECT_TRUE(Database->TableExists("table_ebay_annunci"));  // brought up to the schema
  // The switch also leaves a photo archive beside the chosen ads file, although only the latter
  // was copied there.
  EXPECT_TRUE(fs::exists(network.file("ArchiveFoto.opt")));
}

TEST(MaintenancePage, ControlsAreAddedOnceAndTheConsoleAnswers) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  TForm_Opzioni d;
  InstallMaintenanceCommands(d);
  // The second call is deliberate: each button name must still be found exactly once.
  InstallMaintenanceCommands(d);
  for (const char* name : {"BtVacuum", "BtVacuumImage", "BtComprimeImages", "BtPngToJPEG", "BtShowLog", "BtExecSQL",
                           "BtBackup", "BtClearCache", "BitBtn2", "BtDbPath", "BtForceDbPath", "BtDeleteDBpath"})
    EXPECT_EQ(d.findChildren<QPushButton*>(name).size(), 1) << name;
  auto* query = d.findChild<QPlainTextEdit*>("QuerySQL");
  auto* response = d.findChild<QPlainTextEdit*>("SQLResponse");
  ASSERT_TRUE(query && response);
  EXPECT_TRUE(d.findChild<QRadioButton*>("SQLGetTable")->isChecked());
  query->setPlainText("SELECT 1 AS uno");
  d.findChild<QPushButton*>("BtExecSQL")->click();
  // The text widget turns the console's \r\n into \n, unlike the direct calls of RunSqlConsole.
  EXPECT_EQ(response->toPlainText().toStdString(), "Il comando ha trovato 1 record.\n\nuno=1\n");

  ScriptedDialogs dialogs;
  dialogs.PushAnswer(platform::Answer::No);
  // After No the question is the only dialog, so no completion message follows.
  d.BitBtn3->click();
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Ricreare le anteprime mancanti degli annunci?"});
}

// The console's write waits for another writer's transaction instead of joining it and being
// rolled back with it.
TEST(SqlConsole, WriteWaitsForAnotherWritersTransaction) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  Database->Execute("INSERT INTO table_annunci (id, titolo, prezzo) VALUES (1, 'Auto', '10')");
  std::atomic<bool> open{false};
  std::thread writer([&] {
    // The lock covers the transaction up to its rollback; this is what the console's write has to
    // wait for.
    DatabaseLockGuard lock;
    Database->BeginTransaction();
    Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (2, 'annullato')");
    // Set only inside the open transaction, so the UPDATE below is issued after it has begun. The
    // pause then keeps it open long enough for the two to meet.
    open = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Database->Rollback();
  });
  while (!open) std::this_thread::yield();
  EXPECT_EQ(RunSqlConsole("UPDATE table_annunci SET prezzo = '5' WHERE id = 1", true), "Comando eseguito su 1 record.");
  writer.join();
  // Had the UPDATE joined the other transaction, its rollback would have restored '10'.
  EXPECT_EQ(Database->Query("SELECT prezzo FROM table_annunci WHERE id = 1").Scalar(), "5");
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci").Scalar(), "1");

  // A transaction the command leaves open is undone and reported.
  EXPECT_EQ(RunSqlConsole("BEGIN; UPDATE table_annunci SET prezzo = '7'", true).rfind(
                "Il comando ha restituito il seguente errore :\r\n", 0),
            0u);
  EXPECT_EQ(Database->Query("SELECT prezzo FROM table_annunci WHERE id = 1").Scalar(), "5");
  // A nonzero value means SQLite is back in autocommit mode, with no transaction left open.
  EXPECT_NE(sqlite3_get_autocommit(Database->Handle()), 0);
}
