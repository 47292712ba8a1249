// The daily backup: rotation, one pair a day, consistent copies of live databases.
#include "core/backup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/database.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

// A fixed day, handed to the backup as its date, so that file names and row times can be written
// out in the checks.
const QDate kToday(2024, 6, 15);

// Opens the copy as a database of its own and lets SQLite examine it; "ok" is the answer when it
// finds no damage.
std::string Integrity(const fs::path& file) {
  SqliteDb copy(file.string());
  return copy.Query("PRAGMA integrity_check").Scalar();
}

int BackupRows() { return std::stoi(Database->Query("SELECT count(*) FROM table_backup").Scalar()); }

}  // namespace

TEST(DailyBackup, CopiesBothFilesOnceADay) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases dbs(folder);
  Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (1, ?)", {"a\"b"});
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES ('1', 'xyz', 1)");
  // The photo move's row of today (time 00.00.01) is not the day's backup.
  Database->Execute("INSERT INTO table_backup VALUES (NULL, ?, ?)",
                    {MainBackupName(kToday), kToday.toString("yyyy-MM-dd").toStdString() + " 00.00.01"});
  // Counted after the photo move's row went in, so that the single row added by the backup can be
  // told apart from those already there.
  const int before = BackupRows();

  EXPECT_TRUE(RunDailyBackup(kToday, 10).copied);
  const fs::path main = folder.path() / "Backup" / "Brivolampex_backup_Archive_15-06-2024.opt";
  const fs::path photo = folder.path() / "Backup" / "Brivolampex_backup_ArchiveFoto_15-06-2024.opt";
  ASSERT_TRUE(fs::exists(main));
  ASSERT_TRUE(fs::exists(photo));
  EXPECT_EQ(SqliteDb(main.string()).Query("SELECT titolo FROM table_annunci WHERE id = 1").Scalar(), "a\"b");
  EXPECT_EQ(SqliteDb(photo.string()).Query("SELECT data FROM table_foto").Scalar(), "xyz");
  // The time part tells the two kinds of row apart: 00.00.00 marks the day's backup, 00.00.01 the
  // photo move.
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_backup WHERE datainserimento = '2024-06-15 00.00.00'").Scalar(),
            "1");

  const DailyBackupResult again = RunDailyBackup(kToday, 10);  // second start of the day
  // Not copied together with an empty error means that the day is already done; a failure would
  // carry a text. The row count below confirms that the second run added nothing.
  EXPECT_FALSE(again.copied);
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(BackupRows(), before + 1);
}

TEST(DailyBackup, RotationKeepsTheChosenNumber) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases dbs(folder);
  Database->Execute("DELETE FROM table_backup");
  std::vector<fs::path> files;
  for (int day = 1; day <= 5; ++day) {
    const QDate d(2024, 6, day);
    Database->Execute("INSERT INTO table_backup VALUES (NULL, ?, ?)",
                      {MainBackupName(d), d.toString("yyyy-MM-dd").toStdString() + " 00.00.00"});
    for (const std::string& name : {MainBackupName(d), PhotoBackupName(d)}) {
      // Two entries a day, main file first: indexes 0 and 1 are 1 June, 2 and 3 are 2 June, and 4
      // to 9 are 3 to 5 June.
      files.push_back(folder.path() / "Backup" / name);
      folder.Write("Backup/" + name, "old");
    }
  }
  // A row naming a path outside the folder removes nothing there.
  const std::string outside = folder.Write("keep.opt", "x");
  // The smallest id is the row of 1 June, the first to be rotated out, so the path outside the
  // folder really is met during the run.
  Database->Execute("UPDATE table_backup SET path = ? WHERE id = (SELECT min(id) FROM table_backup)",
                    {"../keep.opt"});

  EXPECT_TRUE(RunDailyBackup(kToday, 3).copied);
  // Five rows with a limit of 3 lose the two oldest, and today's row comes on top: 3 + 1 = 4.
  EXPECT_EQ(BackupRows(), 4);
  EXPECT_TRUE(fs::exists(outside));
  // Starts at 2 because the row of 1 June no longer names its own files; those of 2 June must be
  // gone.
  for (size_t i = 2; i < 4; ++i) EXPECT_FALSE(fs::exists(files[i])) << files[i];
  for (size_t i = 4; i < files.size(); ++i) EXPECT_TRUE(fs::exists(files[i])) << files[i];
  ResultTable kept = Database->Query("SELECT datainserimento FROM table_backup ORDER BY id");
  EXPECT_EQ(kept.Field(0, 0), "2024-06-03 00.00.00");
  EXPECT_EQ(kept.Field(3, 0), "2024-06-15 00.00.00");
}

TEST(DailyBackup, NoRowWhenACopyFails) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases dbs(folder);
  const int before = BackupRows();
  Database->Execute("DETACH DATABASE dbfoto");  // the photo copy cannot be made
  const DailyBackupResult result = RunDailyBackup(kToday, 10);
  EXPECT_FALSE(result.copied);
  // The details after the first line depend on the failure, so only the fixed beginning is
  // compared.
  EXPECT_EQ(result.error.rfind("Backup automatico non riuscito:\r\n", 0), 0u) << result.error;
  EXPECT_EQ(BackupRows(), before);
  EXPECT_FALSE(fs::exists(folder.path() / "Backup" / MainBackupName(kToday)));  // no half pair
  EXPECT_FALSE(fs::exists(folder.path() / "Backup" / PhotoBackupName(kToday)));
  // A leftover temporary file would also be half a backup, so its name is checked as well.
  EXPECT_FALSE(fs::exists(folder.path() / "Backup" / (PhotoBackupName(kToday) + ".tmp")));
}

TEST(DailyBackup, CopyTakenWhileAnotherThreadWritesIsConsistent) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases dbs(folder);
  // 300 ads of 20,000 characters make about 6 MB, so the copy has many pages to read while the
  // writer keeps changing the file.
  std::string big(20000, 'x');
  for (int i = 0; i < 300; ++i)
    Database->Execute("INSERT INTO table_annunci (titolo, testo) VALUES (?, ?)", {std::to_string(i), big});
  std::atomic<bool> stop{false};
  std::atomic<int> committed{0};
  std::thread writer([&] {
    while (!stop) {
      // Both inserts share one transaction, and the detail row takes its ad's id from
      // last_insert_rowid(). A copy taken between the two would hold an ad without details, which
      // the counts at the end would show.
      RunInTransaction(*Database, [&] {
        Database->Execute("INSERT INTO table_annunci (titolo, testo) VALUES ('w', ?)", {big});
        Database->Execute("INSERT INTO table_auto (idannuncio, marca) VALUES (last_insert_rowid(), 'w')");
      });
      ++committed;
    }
  });
  while (committed < 5) std::this_thread::yield();
  const fs::path copy = folder.path() / "copy.opt";
  // By now at least five transactions are committed and the writer is still running, so the copy
  // meets both finished rows and fresh writes.
  CopyDatabaseOnline(*Database, "main", copy);
  stop = true;
  // The writer uses locals of this test by reference, so it must have ended before they go away.
  writer.join();
  EXPECT_EQ(Integrity(copy), "ok");
  SqliteDb c(copy.string());
  // Every copied ad of the writer has its detail row: no half transaction was copied.
  EXPECT_EQ(c.Query("SELECT count(*) FROM table_annunci WHERE titolo = 'w'").Scalar(),
            c.Query("SELECT count(*) FROM table_auto WHERE marca = 'w'").Scalar());
}

// The photo move's row names the files of that day's backup: rotating it out keeps them.
TEST(DailyBackup, RotatingOutThePhotoMoveRowKeepsTheFilesOfTheDaysBackup) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases dbs(folder);
  Database->Execute("DELETE FROM table_backup");
  const QDate moved(2024, 6, 1);
  const std::string day = moved.toString("yyyy-MM-dd").toStdString();
  // The move's row is inserted first and so is the older one by id. Both rows name the same main
  // file, which is why removing a row may not simply remove its file.
  Database->Execute("INSERT INTO table_backup VALUES (NULL, ?, ?)", {MainBackupName(moved), day + " 00.00.01"});
  Database->Execute("INSERT INTO table_backup VALUES (NULL, ?, ?)", {MainBackupName(moved), day + " 00.00.00"});
  const std::string main = folder.Write("Backup/" + MainBackupName(moved), "copia");
  const std::string photo = folder.Write("Backup/" + PhotoBackupName(moved), "copia");

  // With a limit of 1, the move's row goes, the day's own row stays and today's is added: two
  // rows. The file is still named by the remaining row and must survive.
  EXPECT_TRUE(RunDailyBackup(kToday, 1).copied);
  ResultTable kept = Database->Query("SELECT datainserimento FROM table_backup ORDER BY id");
  ASSERT_EQ(kept.RowCount(), 2);
  EXPECT_EQ(kept.Field(0, 0), day + " 00.00.00");
  EXPECT_TRUE(fs::exists(main));
  EXPECT_TRUE(fs::exists(photo));

  // Once the day's own row goes too, so do its files.
  EXPECT_TRUE(RunDailyBackup(kToday.addDays(1), 1).copied);
  // The second run rotates out the last row naming this file. The photo file has no row of its own
  // and must go along with the main one.
  EXPECT_FALSE(fs::exists(main));
  EXPECT_FALSE(fs::exists(photo));
}
