// The daily backup of the start-up against the table of local faults: a backup that cannot be
// made says so, writes no row for today and leaves the older backups as they were.
#include <gtest/gtest.h>

#include <QSpinBox>
#include <chrono>
#include <filesystem>

#include "core/app_state.h"
#include "core/database.h"
#include "options/form_opzioni.h"
#include "platform/ui_thread.h"
#include "startup/backup_commands.h"
#include "startup/startup.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

const QDate kOlder[] = {QDate(2024, 6, 1), QDate(2024, 6, 2)};

class DailyBackupFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    MainWindow = MainWindowCalls();
    MainWindow.FinishStartupMain = [this] { ++finished; };
    options.BackupGiorni->setValue(1);  // one older pair is due to go on a day with a backup
  }
  void TearDown() override { MainWindow = MainWindowCalls(); }

  // Two older backups, their rows and files; nothing of today.
  void OlderBackups() {
    finished = 0;
    Database->Execute("DELETE FROM table_backup");
    fs::remove_all(folder.path() / "Backup");
    for (const QDate& day : kOlder) {
      Database->Execute("INSERT INTO table_backup VALUES (NULL, ?, ?)",
                        {MainBackupName(day), day.toString("yyyy-MM-dd").toStdString() + " 00.00.00"});
      for (const std::string& name : {MainBackupName(day), PhotoBackupName(day)})
        folder.Write("Backup/" + name, "backup di prima");
    }
  }
  // As the start-up does with AutoBackup on; waits for the end of the start.
  bool RunStartupBackup() {
    StartDailyBackup();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finished == 0 && std::chrono::steady_clock::now() < give_up) platform::SleepPumping(10);
    return finished == 1;
  }
  fs::path Backup(const std::string& name) const { return folder.path() / "Backup" / name; }
  static QDate Today() { return CoreNow().date(); }
  static std::string TodayRows() {
    return Database
        ->Query("SELECT count(*) FROM table_backup WHERE datainserimento = ?",
                {Today().toString("yyyy-MM-dd").toStdString() + " 00.00.00"})
        .Scalar();
  }
  void ExpectOlderBackupsKept() const {
    EXPECT_EQ(Database->Query("SELECT count(*) FROM table_backup").Scalar(), "2");
    for (const QDate& day : kOlder)
      for (const std::string& name : {MainBackupName(day), PhotoBackupName(day)})
        EXPECT_EQ(TempDataFolder::Read(Backup(name).string()), "backup di prima") << name;
  }

  TempDataFolder folder;
  TestDatabases dbs{folder};
  TForm_Opzioni options;
  int finished = 0;
};

}  // namespace

TEST_F(DailyBackupFaults, ABackupThatCannotBeMadeSaysSoAndKeepsTheOlderOnes) {
  const fs::path backup = folder.path() / "Backup";
  const struct {
    LocalFault fault;
    LocalFaultPlace place;
  } cases[] = {
      {LocalFault::FileIsFolder, {.file = backup / MainBackupName(Today())}},
      {LocalFault::FileIsFolder, {.file = backup / PhotoBackupName(Today())}},
      {LocalFault::DiskFull, {}},
      {LocalFault::WriteRefused, {.db = Database.get(), .table = "table_backup"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(LocalFaults({c.fault})[0].Name + " " + c.place.file.filename().string());
    OlderBackups();
    ScriptedDialogs dialogs;
    {
      LocalFaultGuard guard(c.fault, c.place);
      ASSERT_TRUE(RunStartupBackup());
    }
    ASSERT_EQ(dialogs.Texts().size(), 1u);
    EXPECT_EQ(dialogs.Texts()[0].rfind("Backup automatico non riuscito:\r\n", 0), 0u) << dialogs.Texts()[0];
    EXPECT_EQ(TodayRows(), "0");
    ExpectOlderBackupsKept();
    EXPECT_FALSE(fs::is_regular_file(Backup(MainBackupName(Today()))));
    EXPECT_FALSE(fs::exists(Backup(PhotoBackupName(Today()) + ".tmp")));
  }
}

TEST_F(DailyBackupFaults, ABackupFolderThatIsAFileSaysSo) {
  OlderBackups();
  fs::remove_all(folder.path() / "Backup");
  folder.Write("Backup", "un file, non una cartella");
  ScriptedDialogs dialogs;
  ASSERT_TRUE(RunStartupBackup());
  ASSERT_EQ(dialogs.Texts().size(), 1u);
  EXPECT_EQ(dialogs.Texts()[0].rfind("Backup automatico non riuscito:\r\n", 0), 0u) << dialogs.Texts()[0];
  EXPECT_EQ(TodayRows(), "0");
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_backup").Scalar(), "2");
  EXPECT_EQ(TempDataFolder::Read(folder.file("Backup")), "un file, non una cartella");
}

// A missing backup folder is made, and a lock held by another writer is waited for.
TEST_F(DailyBackupFaults, AMissingFolderOrABusyLockEndInABackup) {
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::MissingFolder, LocalFault::LockBusy})) {
    SCOPED_TRACE(fault.Name);
    OlderBackups();
    if (fault.Fault == LocalFault::MissingFolder) fs::remove_all(folder.path() / "Backup");
    ScriptedDialogs dialogs;
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get()});
      ASSERT_TRUE(RunStartupBackup());
    }
    EXPECT_TRUE(dialogs.Texts().empty());
    EXPECT_EQ(TodayRows(), "1");
    EXPECT_TRUE(fs::is_regular_file(Backup(MainBackupName(Today()))));
    EXPECT_TRUE(fs::is_regular_file(Backup(PhotoBackupName(Today()))));
    EXPECT_EQ(Database->Query("SELECT count(*) FROM table_backup").Scalar(), "2");  // the oldest went
  }
}

// Left running, the program makes the next pair when the repeat comes round on a later day, and
// each backup ends the start-up steps again.
TEST_F(DailyBackupFaults, TheRepeatMakesTheNextPairOnALaterDay) {
  options.BackupGiorni->setValue(10);
  OlderBackups();
  const QDate first(2024, 6, 10);
  const QDate later = first.addDays(2);
  CoreTiming().Now = QDateTime(first, QTime(9, 0));
  const long long saved_repeat = CoreTiming().BackupRepeatMs;
  CoreTiming().BackupRepeatMs = 50;
  ASSERT_TRUE(RunStartupBackup());
  EXPECT_TRUE(fs::exists(Backup(MainBackupName(first))));
  StartAutoBackup();
  // The repeats of the first day copy nothing and still end the start-up steps.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (finished < 2 && std::chrono::steady_clock::now() < give_up) platform::SleepPumping(10);
  EXPECT_GE(finished, 2);
  EXPECT_FALSE(fs::exists(Backup(MainBackupName(later))));
  CoreTiming().Now = QDateTime(later, QTime(9, 0));
  while (!fs::exists(Backup(PhotoBackupName(later))) && std::chrono::steady_clock::now() < give_up)
    platform::SleepPumping(10);
  StopAutoBackup();
  // The last backup thread may still be at its end step.
  while (DailyBackupRunning() && std::chrono::steady_clock::now() < give_up) platform::SleepPumping(10);
  EXPECT_FALSE(DailyBackupRunning());
  CoreTiming().BackupRepeatMs = saved_repeat;
  ResetCoreTiming();
  EXPECT_TRUE(fs::exists(Backup(MainBackupName(later))));
  EXPECT_TRUE(fs::exists(Backup(PhotoBackupName(later))));
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_backup").Scalar(), "4");
}

// A backup still running when the start-up road runs again (another database chosen) is not
// doubled: its own end finishes the start-up.
TEST_F(DailyBackupFaults, ASecondStartWhileABackupRunsStartsNoOther) {
  OlderBackups();
  DatabaseLock.Enter();  // the running backup waits for its row
  StartDailyBackup();
  ASSERT_TRUE(DailyBackupRunning());
  StartDailyBackup();
  DatabaseLock.Leave();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (DailyBackupRunning() && std::chrono::steady_clock::now() < give_up) platform::SleepPumping(10);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(TodayRows(), "1");
}
