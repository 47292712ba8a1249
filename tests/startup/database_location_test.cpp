// The shared database location of the options dialog, against the table of local faults: a
// location is stored only once the program works on it, and a later start opens what is stored.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "core/app_state.h"
#include "core/backup.h"
#include "core/database.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "options/form_opzioni.h"
#include "startup/maintenance.h"
#include "startup/startup.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

// A portable start in its own folder, as the program makes it; closed again at the end.
class StartedProgram {
 public:
  StartedProgram() {
    saved_timer_ = CoreTiming().LoadingTimerMs;
    CoreTiming().LoadingTimerMs = 3600 * 1000;  // the loading road is not run again here
    // Has to exist before Start: the archive is then kept directly in this folder, where the tests
    // look for Archive.opt.
    exe_.Write("portable.1", "");
    Start();
  }
  // The databases are closed here, before the member exe_ removes the folder they lie in; the
  // globals and the timer are put back for the next test.
  ~StartedProgram() {
    CloseDatabases();
    Reset();
    CoreTiming().LoadingTimerMs = saved_timer_;
  }
  // Plays a program that is closed and started again on the same folder. The globals are emptied
  // as in a new process, so a shared location can come back only from the settings file.
  bool Start() {
    CloseDatabases();
    Reset();
    return CreateDataFolderAndDatabases(exe_.path(), exe_.path());
  }
  const TempDataFolder& folder() const { return exe_; }
  // Opens the settings file anew on each call, so it tells what is on the disk and not what the
  // program remembers; a missing key reads as empty.
  std::string StoredLocation() const {
    return IniFile(SettingsFilePath()).ReadString("Generale", "percorsodatabase", "");
  }

 private:
  static void Reset() {
    DatabaseFolderSetting.clear();
    PhotoDatabasePath.clear();
    PortableMode = false;
  }
  TempDataFolder exe_;
  int saved_timer_ = 0;
};

// Queues the reply for the file dialog, so it must be called before the click that opens the
// dialog.
void ChooseFile(ScriptedDialogs& dialogs, const fs::path& file) {
  platform::DialogReply reply;
  reply.files = {file.string()};
  dialogs.Push(reply);
}

// rfind from position 0 can match only at the very start, which makes this a prefix test; the
// detail after the fixed words is left unchecked.
bool AnyTextStartsWith(const ScriptedDialogs& dialogs, const std::string& start) {
  for (const std::string& text : dialogs.Texts())
    if (text.rfind(start, 0) == 0) return true;
  return false;
}

}  // namespace

TEST(DatabaseLocation, AFileThatCannotBeUsedIsNeverStoredAndTheNextStartOpens) {
  struct Case {
    LocalFault fault;
    bool on_settings_file;  // the fault is on the settings file, the chosen file is good
  } cases[] = {{LocalFault::NotADatabase, false},
               {LocalFault::MissingFolder, false},
               {LocalFault::FolderIsFile, false},
               {LocalFault::FileIsFolder, true},
               {LocalFault::DiskFull, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(LocalFaults({c.fault})[0].Name + (c.on_settings_file ? " (impostazioni)" : " (file scelto)"));
    // Declared before program so that it is destroyed after it: the databases are closed before
    // this folder goes.
    TempDataFolder network;
    StartedProgram program;
    const std::string local = program.folder().file("Archive.opt");
    // This row tells the local archive from a newly made, empty one in the checks below.
    Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (7, 'locale')");
    TForm_Opzioni dialog;
    InstallMaintenanceCommands(dialog);
    ScriptedDialogs dialogs;
    fs::path chosen = network.path() / "Archive.opt";
    // Copied before the fault is set, so the chosen file is a sound database and the trouble lies
    // in storing its location.
    if (c.on_settings_file) CopyDatabaseOnline(*Database, "main", chosen);
    {
      LocalFaultGuard guard(c.fault, {.file = c.on_settings_file ? fs::path(SettingsFilePath()) : chosen});
      // The guard knows which path carries the fault, and that is the one to choose.
      if (!c.on_settings_file) chosen = guard.File();
      ChooseFile(dialogs, chosen);
      QTest::mouseClick(dialog.findChild<QPushButton*>("BtDbPathAdd"), Qt::LeftButton);
    }
    // A full disk may already stop the switch itself.
    EXPECT_TRUE(AnyTextStartsWith(dialogs, "Impossibile usare il database scelto:\r\n") ||
                (c.on_settings_file && AnyTextStartsWith(dialogs, "Impossibile salvare il percorso del database")));
    // A refused choice must leave no trace in the open database, in the dialog or in the settings
    // file, and the restart then proves it from the file alone.
    EXPECT_EQ(Database->Path(), local);
    EXPECT_EQ(Database->Query("SELECT titolo FROM table_annunci WHERE id = 7").Scalar(), "locale");
    EXPECT_EQ(dialog.DBPath->text(), "");
    EXPECT_EQ(program.StoredLocation(), "");
    ASSERT_TRUE(program.Start());
    EXPECT_EQ(Database->Path(), local);
  }
}

TEST(DatabaseLocation, RemovingTheSharedFileWithoutALocalArchiveKeepsTheSharedOne) {
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::NotADatabase, LocalFault::FileIsFolder})) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder network;
    StartedProgram program;
    const std::string shared = (network.path() / "Archive.opt").string();
    CopyDatabaseOnline(*Database, "main", shared);
    TForm_Opzioni dialog;
    InstallMaintenanceCommands(dialog);
    ScriptedDialogs dialogs;
    ChooseFile(dialogs, shared);
    QTest::mouseClick(dialog.findChild<QPushButton*>("BtDbPathAdd"), Qt::LeftButton);
    ASSERT_EQ(Database->Path(), shared);
    ASSERT_EQ(program.StoredLocation(), shared);

    // The program now works on the shared file, so the local one can go. The faulty entry then
    // takes its path, and the way back has nothing usable to open.
    fs::remove(program.folder().file("Archive.opt"));
    {
      LocalFaultGuard guard(fault.Fault, {.file = program.folder().file("Archive.opt")});
      QTest::mouseClick(dialog.findChild<QPushButton*>("BtDeleteDBpath"), Qt::LeftButton);
    }
    EXPECT_TRUE(AnyTextStartsWith(dialogs, "Impossibile tornare all'archivio locale:\r\n"));
    // This is the message of a completed switch, which must not follow a failed one.
    EXPECT_FALSE(dialogs.WasAsked("Funzione LAN Disabilitata"));
    EXPECT_EQ(Database->Path(), shared);
    EXPECT_EQ(program.StoredLocation(), shared);
    // isHidden reports an explicit hide. The dialog is never shown in this test, so isVisible
    // would be false whatever the panel's state.
    EXPECT_FALSE(dialog.PanelDBPath->isHidden());
    ASSERT_TRUE(program.Start());
    EXPECT_EQ(Database->Path(), shared);
  }
}

TEST(DatabaseLocation, RemovingTheSharedFileGoesBackToTheLocalArchive) {
  TempDataFolder network;
  StartedProgram program;
  const std::string local = program.folder().file("Archive.opt");
  const std::string shared = (network.path() / "Archive.opt").string();
  CopyDatabaseOnline(*Database, "main", shared);
  TForm_Opzioni dialog;
  InstallMaintenanceCommands(dialog);
  ScriptedDialogs dialogs;
  ChooseFile(dialogs, shared);
  QTest::mouseClick(dialog.findChild<QPushButton*>("BtDbPathAdd"), Qt::LeftButton);
  ASSERT_EQ(Database->Path(), shared);
  // The local archive was left in place during the switch to the shared file, so here the way back
  // succeeds.
  QTest::mouseClick(dialog.findChild<QPushButton*>("BtDeleteDBpath"), Qt::LeftButton);
  EXPECT_TRUE(dialogs.WasAsked("Funzione LAN Disabilitata"));
  EXPECT_EQ(Database->Path(), local);
  // The stored location must be emptied as well, or the restart below would open the shared file
  // again.
  EXPECT_EQ(program.StoredLocation(), "");
  ASSERT_TRUE(program.Start());
  EXPECT_EQ(Database->Path(), local);
}
