// Maintenance commands of the options dialog as the seller reaches them, with the main window.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <memory>

#include "core/app_state.h"
#include "core/backup.h"
#include "core/database.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "mainwindow/form1.h"
#include "options/form_opzioni.h"
#include "startup/maintenance.h"
#include "platform/shell.h"
#include "startup/startup.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

// Each test starts with a temporary data folder, open databases and scripted answers, then builds
// the options dialog, the main window and the maintenance commands on top. Tests press the real
// widgets and check the result in the database path, the settings file, the list or the recorded
// requests. Questions raised by a click are answered from replies queued before it, so a test
// pushes its answer first.
class MaintenanceWithMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    options = std::make_unique<TForm_Opzioni>();
    options->AnnunciPerPagina->setValue(100);
    form = std::make_unique<TForm1>();
    InstallMaintenanceCommands(*options);
  }
  void TearDown() override {
    // The window goes before the dialog, the reverse of the order in SetUp.
    form.reset();
    options.reset();
  }
  std::string AddAd(const std::string& title) {
    // The sale date is stored as an empty text, not as NULL.
    Database->Execute("INSERT INTO table_annunci (titolo, datavendita, datainserimento) VALUES (?, '', ?)",
                      {title, "2024-05-03 14.07.09"});
    return std::to_string(Database->LastInsertRowId());
  }
  int ListedAds() const { return form->Lista->topLevelItemCount(); }

  // Declaration order matters: the databases open inside the folder, so they come after it and are
  // destroyed before it.
  TempDataFolder folder;
  TestDatabases dbs{folder};
  ScriptedDialogs dialogs;
  std::unique_ptr<TForm_Opzioni> options;
  std::unique_ptr<TForm1> form;
};

}  // namespace

// After the rebuild the list shows every ad, and the next page load does not filter again.
TEST_F(MaintenanceWithMainWindow, RecreatingThumbnailsEmptiesTheTitleFilter) {
  AddAd("Fiat Panda");
  AddAd("Opel Corsa");
  QTest::keyClicks(form->Filtra_Titolo, "Fiat");
  QTest::keyClick(form->Filtra_Titolo, Qt::Key_Return);
  MainWindowService().ReloadList();
  ASSERT_EQ(ListedAds(), 1);

  dialogs.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(options->BitBtn3, Qt::LeftButton);
  // qWaitFor keeps processing events, so the rebuild may report its end after the click has
  // returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.WasAsked("Operazione completata!"); }, 60000));
  EXPECT_EQ(form->Filtra_Titolo->text(), "");
  EXPECT_EQ(ListedAds(), 2);
  // Clearing only the visible text would pass the checks above; a filter still remembered
  // elsewhere would bring the count back to 1 here.
  MainWindowService().ReloadList();
  EXPECT_EQ(ListedAds(), 2);
}

// The location can be typed: the add button shows the location controls on their page,
// and "Forza" uses the typed file.
TEST_F(MaintenanceWithMainWindow, ATypedDatabaseLocationIsForcedAndStored) {
  const int saved_timer = CoreTiming().LoadingTimerMs;
  CoreTiming().LoadingTimerMs = 3600 * 1000;  // the loading road is not run again here
  TempDataFolder network;
  const std::string shared = (network.path() / "Archive.opt").string();
  // The shared file must hold the tables of the ads archive, because a file without them is
  // refused, as the last test shows.
  CopyDatabaseOnline(*Database, "main", shared);
  options->show();
  ASSERT_TRUE(options->PanelDBPath->isHidden());

  // Cancelling the file choice must still leave the location controls visible and the open
  // database unchanged.
  platform::DialogReply cancelled;
  cancelled.answer = platform::Answer::Cancel;
  dialogs.Push(cancelled);
  QTest::mouseClick(options->findChild<QPushButton*>("BtDbPathAdd"), Qt::LeftButton);
  EXPECT_TRUE(options->PanelDBPath->isVisible());
  EXPECT_EQ(Database->Path(), folder.file("Archive.opt"));

  QTest::keyClicks(options->DBPath, QString::fromStdString(shared));
  QTest::mouseClick(options->findChild<QPushButton*>("BtForceDbPath"), Qt::LeftButton);
  // A forced path has to reach three places: the open connection, the settings file and the text
  // field.
  EXPECT_EQ(Database->Path(), shared);
  EXPECT_EQ(IniFile(SettingsFilePath()).ReadString("Generale", "percorsodatabase", ""), shared);
  EXPECT_EQ(options->DBPath->text().toStdString(), shared);
  CoreTiming().LoadingTimerMs = saved_timer;
}

namespace {

// RecordShell is a plain function without state of its own, so its requests land here. The vector
// outlives a test, hence the clear before each use.
std::vector<platform::ShellRequest> shell_requests;
bool RecordShell(const platform::ShellRequest& request) {
  shell_requests.push_back(request);
  return true;
}

}  // namespace

// "Mostra Log" opens log.txt, or says there is none.
TEST_F(MaintenanceWithMainWindow, TheLogButtonOpensTheLogOrSaysThereIsNone) {
  shell_requests.clear();
  platform::SetShellRecorder(&RecordShell);
  fs::remove(folder.file("log.txt"));
  auto* button = options->findChild<QPushButton*>("BtShowLog");
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(dialogs.Texts().size(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], "Non risulta alcun file di LOG.");
  EXPECT_TRUE(shell_requests.empty());
  folder.Write("log.txt", "riga\r\n");
  QTest::mouseClick(button, Qt::LeftButton);
  platform::SetShellRecorder(nullptr);
  // The count is still 1, the message of the first click: opening an existing log asks and reports
  // nothing.
  EXPECT_EQ(dialogs.Texts().size(), 1u);
  ASSERT_EQ(shell_requests.size(), 1u);
  EXPECT_NE(shell_requests[0].target.find("log.txt"), std::string::npos);
}

// Both cache buttons ask first; Yes starts the program again with "clear" and ends this one.
TEST_F(MaintenanceWithMainWindow, TheCacheButtonsRestartWithClearOnlyAfterYes) {
  for (const char* name : {"BtClearCache", "BitBtn2"}) {
    SCOPED_TRACE(name);
    shell_requests.clear();
    platform::SetShellRecorder(&RecordShell);
    int ended = 0;
    // The handler only counts, so the test process survives the command that ends the program.
    SetEndProgramHandler([&] { ++ended; });
    auto* button = options->findChild<QPushButton*>(name);
    dialogs.PushAnswer(platform::Answer::No);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(shell_requests.empty());
    EXPECT_EQ(ended, 0);
    dialogs.PushAnswer(platform::Answer::Yes);
    QTest::mouseClick(button, Qt::LeftButton);
    // Both hooks are removed before the ASSERT below, which leaves the test when it fails. The end
    // handler also refers to a counter that lives for one pass only.
    SetEndProgramHandler(nullptr);
    platform::SetShellRecorder(nullptr);
    // This flag is global and would otherwise carry over into the second button's pass.
    ProgramEnding = false;
    EXPECT_TRUE(dialogs.WasAsked("Questa operazione riavvierà Brivolampex, eseguire comunque?"));
    ASSERT_EQ(shell_requests.size(), 1u);
    EXPECT_TRUE(shell_requests[0].start_program);
    EXPECT_EQ(shell_requests[0].arguments, std::vector<std::string>{"clear"});
    EXPECT_EQ(ended, 1);
  }
}

// The photo or reference file in use is never taken as the shared archive of the ads.
TEST_F(MaintenanceWithMainWindow, ThePhotoOrReferenceFileInUseIsNotTakenAsTheSharedArchive) {
  const int saved_timer = CoreTiming().LoadingTimerMs;
  CoreTiming().LoadingTimerMs = 3600 * 1000;
  options->show();
  for (const char* name : {"ArchiveFoto.opt", "MultiConverter.opt"}) {
    SCOPED_TRACE(name);
    // Dialogs add up over both passes, so the check counts from here instead of expecting a fixed
    // total.
    const size_t before = dialogs.Count();
    options->PanelDBPath->show();
    // Typed keys are added to the text already there; without this the second path would be joined
    // to the first.
    options->DBPath->clear();
    QTest::keyClicks(options->DBPath, QString::fromStdString(folder.file(name)));
    QTest::mouseClick(options->findChild<QPushButton*>("BtForceDbPath"), Qt::LeftButton);
    ASSERT_EQ(dialogs.Count(), before + 1);
    const std::string text = dialogs.Texts().back();
    // rfind with position 0 matches only at the start, so this means "begins with".
    EXPECT_EQ(text.rfind("Impossibile usare il database scelto:\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("non un archivio degli annunci"), std::string::npos) << text;
    EXPECT_EQ(Database->Path(), folder.file("Archive.opt"));
    EXPECT_EQ(IniFile(SettingsFilePath()).ReadString("Generale", "percorsodatabase", ""), "");
    // Switching brings a file up to the ads schema, so the refusal has to come before that step.
    // Looking into the file itself shows that no ads table was created in it.
    SqliteDb file(folder.file(name));
    EXPECT_FALSE(file.TableExists("table_annunci"));
  }
  CoreTiming().LoadingTimerMs = saved_timer;
}
