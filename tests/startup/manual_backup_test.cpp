// The manual backup and the compaction buttons of the options dialog against the table of local
// faults: a copy or compaction that fails says so, never "completata", and the old file stays.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <chrono>
#include <functional>
#include <filesystem>
#include <thread>

#include "core/app_state.h"
#include "core/backup.h"
#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "startup/maintenance.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

// Handles events until the dialogs have been asked count times (the worker's end is one).
bool WaitForDialogs(const ScriptedDialogs& dialogs, size_t count) {
  // The limit of 60 seconds turns a worker that never reports into a false result, which the
  // callers' ASSERT_TRUE shows, instead of a run that hangs. The count is a running total that
  // includes pickers and questions: two pickers and a closing message make 3.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dialogs.Count() < count) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    // processEvents returns as soon as nothing is pending, so the short sleep keeps this loop from
    // spinning while the worker runs.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Only value is filled in; answer keeps the default of DialogReply, which therefore has to count
// as an accepted picker.
platform::DialogReply Chosen(const fs::path& file) {
  platform::DialogReply reply;
  reply.value = file.string();
  return reply;
}

platform::DialogReply Cancelled() {
  platform::DialogReply reply;
  reply.answer = platform::Answer::Cancel;
  return reply;
}

// With position 0 rfind can match only at the very beginning. The messages go on with a path or an
// error text, so the tests compare just their fixed opening.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// The order of the members matters: dbs is built before dialog and destroyed after it, so the
// dialog never outlives the databases. The folder belongs to the caller and has to outlive the
// page.
struct BackupPage {
  explicit BackupPage(const TempDataFolder& folder) : dbs(folder) {
    // This row is the marker of the tests: they read its title back from a copy or from the
    // compacted database to show that the data survived.
    Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (1, 'da salvare')");
    InstallMaintenanceCommands(dialog);
  }
  // The button is found by its object name, and a name the dialog lacks gives null, so the string
  // must match exactly. The click is delivered before this returns, so replies to dialogs opened
  // by the handler itself must already be queued.
  void Click(const char* button) { QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton); }
  TestDatabases dbs;
  TForm_Opzioni dialog;
};

}  // namespace

TEST(ManualBackup, AMainCopyThatCannotBeWrittenSaysSoAndKeepsTheOldCopy) {
  for (const LocalFaultCase& fault : FileWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    BackupPage page(folder);
    // An older copy is already in place, so a failed backup has something to lose and the test can
    // tell a kept file from one replaced or cut short.
    const fs::path target = folder.Write("copie/Brivolampex_backup_Archive.opt", "copia precedente");
    ScriptedDialogs dialogs;
    {
      LocalFaultGuard guard(fault.Fault, {.file = target});
      // The first picker belongs to the photo copy. Cancelling it skips that copy but not the
      // backup, which goes on to the picker of the main copy, the one under test here.
      dialogs.Push(Cancelled());
      // The path comes from the guard and not from target, because the guard decides which path
      // carries the fault.
      dialogs.Push(Chosen(guard.File()));
      page.Click("BtBackup");
      // The wait stays inside the guard's block: the main copy is made by a worker, and leaving
      // the block earlier would lift the fault while it is still writing. The three dialogs are
      // the two pickers and the failure message.
      ASSERT_TRUE(WaitForDialogs(dialogs, 3));
    }
    const auto texts = dialogs.Texts();
    EXPECT_TRUE(StartsWith(texts.back(), "Impossibile creare la copia del database in:\r\n")) << texts.back();
    EXPECT_FALSE(dialogs.WasAsked("Ottimizzazione completata!"));
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(target.string()), "copia precedente");
    // The copy's temporary file sits beside the target under the same name plus ".tmp"; a failure
    // must not leave it behind.
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    EXPECT_TRUE(page.dialog.findChild<QPushButton*>("BtBackup")->isEnabled());
  }
}

TEST(ManualBackup, APhotoCopyThatCannotBeWrittenStopsTheBackupWithAMessage) {
  for (const LocalFaultCase& fault : FileWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    BackupPage page(folder);
    const fs::path target = folder.Write("copie/Brivolampex_backup_ArchiveFoto.opt", "copia precedente");
    ScriptedDialogs dialogs;
    {
      LocalFaultGuard guard(fault.Fault, {.file = target});
      dialogs.Push(Chosen(guard.File()));
      // This reply should never be used. It is queued so that a backup which wrongly went on after
      // the failed photo copy would find a valid target and create principale.opt, which the last
      // check would notice.
      dialogs.Push(Chosen(folder.path() / "principale.opt"));
      page.Click("BtBackup");
    }
    // No wait is needed here, unlike for the main copy: the photo copy is made within the click,
    // so its message has already been shown.
    const auto texts = dialogs.Texts();
    ASSERT_EQ(texts.size(), 2u);  // the photo file's picker, then the message: no second copy
    EXPECT_TRUE(StartsWith(texts[1], "Impossibile creare la copia dell'archivio foto in:\r\n")) << texts[1];
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(target.string()), "copia precedente");
    EXPECT_FALSE(fs::exists(folder.path() / "principale.opt"));
  }
}

TEST(ManualBackup, BothCopiesMadeEndWithTheCompactionText) {
  TempDataFolder folder;
  BackupPage page(folder);
  ScriptedDialogs dialogs;
  dialogs.Push(Chosen(folder.path() / "foto.opt"));
  dialogs.Push(Chosen(folder.path() / "principale.opt"));
  page.Click("BtBackup");
  ASSERT_TRUE(WaitForDialogs(dialogs, 3));
  EXPECT_EQ(dialogs.Texts().back(), "Ottimizzazione completata!");
  // The copy is opened as a database of its own, so the check fails on a file that merely exists
  // but is damaged or lacks the row.
  SqliteDb copy((folder.path() / "principale.opt").string());
  EXPECT_EQ(copy.Query("SELECT titolo FROM table_annunci WHERE id = 1").Scalar(), "da salvare");
  EXPECT_TRUE(fs::is_regular_file(folder.path() / "foto.opt"));
}

TEST(Compaction, AFailedCompactionInPlaceSaysSoAndAWaitForTheLockEndsInSuccess) {
  for (const char* button : {"BtVacuum", "BtVacuumImage"}) {
    // Each button meets a fault that lasts, the full disk, and one that passes, the busy lock,
    // which makes four runs, each with a fresh folder and page.
    for (const LocalFaultCase& fault : LocalFaults({LocalFault::DiskFull, LocalFault::LockBusy})) {
      SCOPED_TRACE(std::string(button) + ": " + fault.Name);
      TempDataFolder folder;
      BackupPage page(folder);
      ScriptedDialogs dialogs;
      dialogs.PushAnswer(platform::Answer::Yes);
      {
        LocalFaultGuard guard(fault.Fault, {.db = Database.get()});
        page.Click(button);
        // The two dialogs are the question answered with Yes and the outcome. Both have to come
        // while the guard is alive, or the compaction might run without the fault.
        ASSERT_TRUE(WaitForDialogs(dialogs, 2));
      }
      // A busy lock must only delay the compaction, so it ends with the normal text; a full disk
      // has to be reported.
      if (fault.Fault == LocalFault::LockBusy)
        EXPECT_EQ(dialogs.Texts().back(), "Ottimizzazione completata!");
      else
        EXPECT_TRUE(StartsWith(dialogs.Texts().back(), "Ottimizzazione non riuscita")) << dialogs.Texts().back();
      // Compaction in place works on the only copy of the data, so the row must still be readable
      // after a failure as well as after a success.
      EXPECT_EQ(Database->Query("SELECT titolo FROM table_annunci WHERE id = 1").Scalar(), "da salvare");
      EXPECT_TRUE(page.dialog.findChild<QPushButton*>(button)->isEnabled());
    }
  }
}

// One handler: the question is asked once, and a thumbnail the database cannot take is reported.
TEST(ThumbnailRebuild, ThumbnailsThatCannotBeStoredAreReportedNotCompleted) {
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    BackupPage page(folder);
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    // Two photos are stored for the same listing but only the first gets a thumbnail, so exactly
    // one is missing. Index 1 then shows that existing thumbnails are left alone, and index 2
    // whether the missing one was made.
    for (int index : {1, 2})
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES ('1', ?, ?)",
                        {Base64EncodeString(jpeg.toStdString()), index});
    Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES ('1', 'di prima', 1)");
    ScriptedDialogs dialogs;
    dialogs.PushAnswer(platform::Answer::Yes);
    {
      // The fault is tied to the thumbnail table, the one the rebuild writes to.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_fotosmall2"});
      QTest::mouseClick(page.dialog.BitBtn3, Qt::LeftButton);
      ASSERT_TRUE(WaitForDialogs(dialogs, 2));
    }
    const auto texts = dialogs.Texts();
    // Exactly two texts are allowed: a failure replaces the closing text and does not add a
    // message to it.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Ricreare le anteprime mancanti degli annunci?");
    // This text is no real image, so any rebuild of index 1 would change it. It must stay whatever
    // the fault.
    EXPECT_EQ(Database->Query("SELECT data FROM table_fotosmall2 WHERE indice = 1").Scalar(), "di prima");
    const std::string made = Database->Query("SELECT count(*) FROM table_fotosmall2 WHERE indice = 2").Scalar();
    if (fault.Fault == LocalFault::LockBusy) {
      EXPECT_EQ(texts[1], "Operazione completata!");
      EXPECT_EQ(made, "1");
    } else {
      EXPECT_NE(texts[1], "Operazione completata!");
      EXPECT_TRUE(StartsWith(texts[1], "Impossibile")) << texts[1];
      EXPECT_EQ(made, "0");
    }
  }
}

TEST(PngToJpeg, AConversionTheDatabaseRefusesSaysSoAndKeepsThePhotos) {
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  // The picture is encoded once, before the loop, so every run starts from the same text and can
  // be compared with it afterwards.
  const std::string stored = Base64EncodeString(png.toStdString());
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    BackupPage page(folder);
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES ('1', ?, 1)", {stored});
    ScriptedDialogs dialogs;
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "dbfoto.table_foto"});
      page.Click("BtPngToJPEG");
      // A single dialog is expected because this command asks no question first; its only text is
      // the outcome.
      ASSERT_TRUE(WaitForDialogs(dialogs, 1));
    }
    const std::string now = Database->Query("SELECT data FROM dbfoto.table_foto").Scalar();
    if (fault.Fault == LocalFault::LockBusy) {
      EXPECT_EQ(dialogs.Texts()[0], "Operazione completata, immagini convertite : 1");
      // The table holds one photo, so the count is 1, and the stored text must differ because the
      // PNG was replaced.
      EXPECT_NE(now, stored);
    } else {
      EXPECT_EQ(dialogs.Texts()[0], "Conversione delle immagini non riuscita: nessuna immagine è stata modificata.");
      EXPECT_EQ(now, stored);
    }
    // The button may come back only after the message has been shown, so its state is polled for
    // up to 5 seconds instead of being read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.dialog.findChild<QPushButton*>("BtPngToJPEG")->isEnabled(); }, 5000));
  }
}

TEST(PhotoRecompression, PhotosTheDatabaseRefusesAreReportedAndStayAsTheyWere) {
  // A flat picture would compress to almost nothing. This pattern changes from pixel to pixel, for
  // example x = 100 and y = 50 give red 750 % 256 = 238, green 650 % 256 = 138 and blue 100 ^ 50 =
  // 86, and quality 100 keeps the file big.
  QImage picture(2600, 1500, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 13) % 256, (x ^ y) % 256));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPG", 100);
  const std::string stored = Base64EncodeString(jpeg.toStdString());
  // This checks the test's own premise: the photo must be above the size that counts as large, or
  // the runs below would say nothing about recompression.
  ASSERT_GT(stored.size(), kLargePhotoCharacters);
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    BackupPage page(folder);
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES ('1', ?, 1)", {stored});
    auto* button = page.dialog.findChild<QPushButton*>("BtComprimeImages");
    ScriptedDialogs dialogs;
    dialogs.PushAnswer(platform::Answer::Yes);
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "dbfoto.table_foto"});
      QTest::mouseClick(button, Qt::LeftButton);
      // The end is read from the button and not from the dialogs, because a success shows no
      // closing message. This relies on the button being disabled by the time the click returns;
      // otherwise the wait would end at once.
      ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 60000));
    }
    const std::string now = Database->Query("SELECT data FROM dbfoto.table_foto").Scalar();
    const std::string caption = button->text().toStdString();
    if (fault.Fault == LocalFault::LockBusy) {
      // The question is the only dialog of a successful run; the result appears in the button's
      // caption.
      EXPECT_EQ(dialogs.Count(), 1u);
      EXPECT_EQ(caption, "FINITO - elaborate: 1 - compresse: 1");
      EXPECT_LT(now.size(), stored.size());
      continue;
    }
    // A refused photo adds a second dialog. In the caption it counts as processed and as not
    // saved, but not as compressed: 1, 1 and 0.
    ASSERT_TRUE(WaitForDialogs(dialogs, 2));
    EXPECT_EQ(dialogs.Texts()[1], "Impossibile salvare nell'archivio 1 foto compresse: sono rimaste come prima.");
    EXPECT_EQ(caption, "Foto non salvate: 1 - elaborate: 1 - compresse: 0");
    EXPECT_EQ(now, stored);
  }
}

// Several statements change all or nothing: a refused one undoes the ones before it.
TEST(SqlConsole, AStatementTheDatabaseRefusesIsReportedAndUndoesTheWholeCommand) {
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    BackupPage page(folder);
    Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (2, 'da salvare')");
    auto* query = page.dialog.findChild<QPlainTextEdit*>("QuerySQL");
    auto* response = page.dialog.findChild<QPlainTextEdit*>("SQLResponse");
    // Each statement changes one row, so the result of each can be read from its own title.
    QTest::keyClicks(query, "UPDATE table_annunci SET titolo = 'nuovo' WHERE id = 1; "
                            "UPDATE table_annunci SET titolo = 'nuovo' WHERE id = 2;");
    QTest::mouseClick(page.dialog.findChild<QRadioButton*>("SQLExecSQL"), Qt::LeftButton);
    ScriptedDialogs dialogs;
    {
      // The condition limits the fault to the row with id 2. The first update is therefore
      // accepted before the second is refused, and only undoing the whole command can bring the
      // first title back.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_annunci", .when = "NEW.id = 2"});
      // The console runs the command within the click, so the answer can be read straight
      // afterwards.
      page.Click("BtExecSQL");
    }
    const std::string answer = response->toPlainText().toStdString();
    ResultTable titles = Database->Query("SELECT titolo FROM table_annunci ORDER BY id");
    // SQLite gives zero here while a transaction is open. A command that left one behind would
    // hold up later writes, so this is checked after success and failure alike.
    EXPECT_NE(sqlite3_get_autocommit(Database->Handle()), 0);
    if (fault.Fault == LocalFault::LockBusy) {
      // The answer says 1 although the two updates change one row each, so the number is not their
      // sum.
      EXPECT_EQ(answer, "Comando eseguito su 1 record.");
      EXPECT_EQ(titles.Field(1, 0), "nuovo");
      continue;
    }
    EXPECT_TRUE(StartsWith(answer, "Il comando ha restituito il seguente errore :\n")) << answer;
    EXPECT_EQ(titles.Field(0, 0), "da salvare");
    EXPECT_EQ(titles.Field(1, 0), "da salvare");
  }
}

// A file the program has open is never a backup's target: neither copy may replace it.
TEST(ManualBackup, AFileInUseIsRefusedAsATargetAndNothingIsWritten) {
  struct Case {
    const char* name;
    bool photo_copy;  // the photo copy (first picker) or the compacted main copy (second)
    // The target is a function because every case has its own temporary folder, whose path is not
    // known when the table is built.
    std::function<fs::path(const TempDataFolder&)> target;
  };
  // The first five cases name an open file directly. The last three reach one by other letter
  // case, by a path through ".." and by a symbolic link, so comparing the path texts alone would
  // let them through.
  const Case cases[] = {
      {"foto sull'archivio principale", true, [](const TempDataFolder& f) { return f.path() / "Archive.opt"; }},
      {"foto su se stesso", true, [](const TempDataFolder& f) { return f.path() / "ArchiveFoto.opt"; }},
      {"principale sull'archivio foto", false, [](const TempDataFolder& f) { return f.path() / "ArchiveFoto.opt"; }},
      {"principale su se stesso", false, [](const TempDataFolder& f) { return f.path() / "Archive.opt"; }},
      {"principale sul convertitore", false, [](const TempDataFolder& f) { return f.path() / "MultiConverter.opt"; }},
      {"lettere maiuscole", true, [](const TempDataFolder& f) { return f.path() / "ARCHIVE.OPT"; }},
      {"percorso con ..", false,
       [](const TempDataFolder& f) { return f.path() / "sub" / ".." / "ArchiveFoto.opt"; }},
      {"collegamento", false,
       [](const TempDataFolder& f) {
         // The link is made when the target is asked for, after the page has been built, so it
         // points to an archive that is already there.
         const fs::path link = f.path() / "collegamento.opt";
         fs::create_symlink(f.path() / "Archive.opt", link);
         return link;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDataFolder folder;
    BackupPage page(folder);
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES ('1', 'foto', 1)");
    const fs::path target = c.target(folder);
    ScriptedDialogs dialogs;
    if (c.photo_copy) {
      dialogs.Push(Chosen(target));
    } else {
      // To reach the picker of the main copy, the photo copy has to be cancelled first.
      dialogs.Push(Cancelled());
      dialogs.Push(Chosen(target));
    }
    page.Click("BtBackup");
    // No worker was started: the refusal is the last text, at once.
    const auto texts = dialogs.Texts();
    // A refused photo copy ends the backup after its own picker, which gives 2 texts; a refused
    // main copy comes after both pickers, which gives 3.
    ASSERT_EQ(texts.size(), c.photo_copy ? 2u : 3u);
    // The message repeats the path as it was chosen, not the file it resolves to.
    EXPECT_EQ(texts.back(), FileInUseText(target.string()));
    EXPECT_FALSE(dialogs.WasAsked("Ottimizzazione completata!"));
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    EXPECT_TRUE(page.dialog.findChild<QPushButton*>("BtBackup")->isEnabled());
    // The files in use are whole and still written to.
    Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (2, 'dopo')");
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES ('2', 'dopo', 1)");
    // A second connection reads the file by its name. Had the file been replaced, the program
    // would go on writing to the old one and this count would miss the row; 2 is the row from
    // before the backup plus the one just added.
    SqliteDb main_on_disk(folder.file("Archive.opt"));
    EXPECT_EQ(main_on_disk.Query("SELECT count(*) FROM table_annunci").Scalar(), "2");
    SqliteDb photo_on_disk(folder.file("ArchiveFoto.opt"));
    EXPECT_EQ(photo_on_disk.Query("SELECT count(*) FROM table_foto").Scalar(), "2");
  }
}

// The compaction into a file refuses a file in use even when started by itself.
TEST(Compaction, ACopyIntoAFileInUseIsRefusedAndTheFileStays) {
  for (const char* mode : {"annunci", "immagini"}) {
    SCOPED_TRACE(mode);
    TempDataFolder folder;
    BackupPage page(folder);
    ScriptedDialogs dialogs;
    // Each mode is aimed at the other archive, the case where a copy would put one database's
    // tables in place of the other's.
    const std::string target = folder.file(std::string(mode) == "annunci" ? "ArchiveFoto.opt" : "Archive.opt");
    // Calling the compaction directly skips the pickers and the check behind them, so the refusal
    // has to come from the compaction itself.
    auto thread = StartOttimizzaDatabase(nullptr, target, mode);
    ASSERT_TRUE(WaitForDialogs(dialogs, 1));
    // The refusal is searched for anywhere in the text, since the worker may wrap it in a longer
    // message.
    EXPECT_NE(dialogs.Texts()[0].find(FileInUseText(target)), std::string::npos) << dialogs.Texts()[0];
    Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (2, 'dopo')");
    EXPECT_EQ(SqliteDb(folder.file("Archive.opt")).Query("SELECT count(*) FROM table_annunci").Scalar(), "2");
    SqliteDb photo_on_disk(folder.file("ArchiveFoto.opt"));
    // The tables tell whose file this is: the photo archive must keep its own and must not have
    // received those of the main one.
    EXPECT_TRUE(photo_on_disk.TableExists("table_foto"));
    EXPECT_FALSE(photo_on_disk.TableExists("table_annunci"));
  }
}

// The two pickers propose the dated names under the archive filter; cancelling both writes nothing.
TEST(ManualBackup, ThePickersProposeTheDatedNamesAndCancellingBothWritesNothing) {
  TempDataFolder folder;
  BackupPage page(folder);
  ScriptedDialogs dialogs;
  dialogs.Push(Cancelled());
  dialogs.Push(Cancelled());
  page.Click("BtBackup");
  // Asked gives the whole requests and not only their texts, so the kind, the proposed name and
  // the filter can be checked.
  const auto asked = dialogs.Asked();
  ASSERT_EQ(asked.size(), 2u);
  const QDate today = CoreNow().date();
  EXPECT_EQ(asked[0].kind, platform::DialogKind::SaveFile);
  // Only the file name is compared; the folder the picker starts in is left open.
  EXPECT_EQ(fs::path(asked[0].value).filename().string(), PhotoBackupName(today));
  EXPECT_EQ(fs::path(asked[1].value).filename().string(), MainBackupName(today));
  // The name is also spelled out here, because the checks above use the same function on both
  // sides and would not notice a changed format. Day and month have two digits each.
  EXPECT_EQ(PhotoBackupName(today), "Brivolampex_backup_ArchiveFoto_" + today.toString("dd-MM-yyyy").toStdString() + ".opt");
  for (const auto& request : asked) EXPECT_NE(request.filter.find("*.opt"), std::string::npos) << request.filter;
  EXPECT_TRUE(page.dialog.findChild<QPushButton*>("BtBackup")->isEnabled());
}
