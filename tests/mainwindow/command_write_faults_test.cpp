// Main-window commands whose write fails: each says so in Italian, shows no success text and
// keeps what was stored, reached through their menu items.
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "core/app_state.h"
#include "core/ini_file.h"
#include "mainwindow/main_window_fixture.h"
#include "platform/app_paths.h"
#include "portals/vehicles/multigestionale_threads.h"
#include "publishing/connector_table.h"
#include "publishing/form_schedule.h"
#include "support/local_faults.h"

namespace {

// Runs main-window commands while a write to the database, the settings file or a photo folder is
// made to fail, and checks the message, the stored data and what the window shows. A
// LocalFaultGuard holds the fault for the length of its scope, so the command runs inside that
// scope and the checks follow after it. The loops over faults reuse one window or dialog list, so
// a pass first puts back the state that the pass before it changed. Several tests end with the
// same command and no fault, which proves that the failure came from the fault and not from the
// setup.
constexpr const char* kBusy = "Database occupato, riprova tra qualche secondo.";

class CommandWriteFaultsTest : public MainWindowTest {
 protected:
  std::string Title(const std::string& id) {
    return Database->Query("SELECT titolo FROM table_annunci WHERE id = ?", {id}).Scalar();
  }
  // A real settings file is larger than what a full disk still takes.
  static std::string StoredSettings() {
    // The padding line brings the text to a little over 1000 bytes. The tests compare the file
    // with this exact text, so a changed key or a cut end would show.
    return "[Portale]\r\nsubito=1\r\nmarketplace=0\r\n[Generale]\r\ncolonna1=250\r\n[Note]\r\ntesto=" +
           std::string(1000, 'x') + "\r\n";
  }
  static std::string SettingsFailure(const std::string& path, const std::string& consequence) {
    return "Impossibile salvare le impostazioni nel file:\r\n" + path + "\r\n\r\n" + consequence;
  }
  // Runs the command with the fault on the settings file `ini`; gives the path the command wrote to.
  std::string WithSettingsFault(const LocalFaultCase& fault, const std::string& ini,
                                const std::function<void()>& command) {
    // The order matters: the guard gives the file that carries the fault, the data folder is moved
    // to that file's folder, and then SettingsFilePath() is read, since it follows the data
    // folder. The folder is put back before the guard ends, so later reads and saves use the
    // test's own folder again.
    LocalFaultGuard guard(fault.Fault, {.file = ini});
    platform::SetDataFolder(guard.File().parent_path());
    const std::string path = SettingsFilePath();
    command();
    platform::SetDataFolder(folder->path());
    return path;
  }
  bool AnySuccessText() const {
    // Looks through every text recorded since the test began, so one early success text would fail
    // the later checks too. The fragments are matched by letter: "Il comando non è stato
    // completato" does not contain "completata" and so does not count as success.
    for (const std::string& text : dialogs->Texts())
      if (text.find("completata") != std::string::npos || text.find("successo") != std::string::npos) return true;
    return false;
  }
};

TEST_F(CommandWriteFaultsTest, AlternatingTitlesThatCannotBeStoredSaysSoAndKeepsEveryTitle) {
  options->BtAlternaTitoli->click();  // shows "3 > Alterna titolo annuncio"
  ASSERT_TRUE(form->BtAlternaTitoli->isVisible());
  InstallMultigestionaleMotori();  // the alternative titles' picker
  const std::string golf = AddAd({{"titolo", "Golf"}, {"type", "2 - Auto"}});
  const std::string polo = AddAd({{"titolo", "Polo"}, {"type", "2 - Auto"}});
  // With one alternative title for each ad the result is fixed: Golf can become only "Golf GTI"
  // and Polo only "Polo GT".
  Database->Execute("INSERT INTO table_multititolo (idannuncio, titolo) VALUES (?, 'Golf GTI'), (?, 'Polo GT')",
                    {golf, polo});
  Load();
  ASSERT_EQ(form->Lista->topLevelItemCount(), 2);
  for (int i = 0; i < 2; ++i) form->Lista->topLevelItem(i)->setCheckState(0, Qt::Checked);
  // The refusal hits the last row only: the first one's new title must go back too.
  const std::string last = ShownIds().back();
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    const size_t asked = dialogs->Count();
    {
      // The condition limits the fault to the ad shown last, so the update of the other ad is
      // accepted first. Its old title can be back afterwards only if both updates are undone
      // together.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_annunci", .when = "NEW.id = " + last});
      form->BtAlternaTitoli->trigger();
    }
    ASSERT_EQ(dialogs->Count(), asked + 1) << ::testing::PrintToString(dialogs->Texts());
    // A locked database has its own text, which invites the user to try again; the other faults
    // share the one that says no title was changed.
    EXPECT_EQ(dialogs->Texts().back(), fault.Fault == LocalFault::LockBusy
                                           ? std::string(kBusy)
                                           : "Impossibile alternare i titoli: nessun titolo è stato modificato.");
    EXPECT_FALSE(AnySuccessText());
    EXPECT_EQ(Title(golf), "Golf");
    EXPECT_EQ(Title(polo), "Polo");
    EXPECT_EQ(RowOf(golf)->text(0), "Golf");
    EXPECT_EQ(RowOf(polo)->text(0), "Polo");
    // A transaction left open here would carry over into the next pass and hold the titles in an
    // unfinished state.
    EXPECT_FALSE(Database->InTransaction());
  }
  // Without a fault the same command stores and shows the new titles, silently.
  const size_t asked = dialogs->Count();
  // The failed passes left both original titles in place, so this run starts from "Golf" and
  // "Polo" and its result is known.
  form->BtAlternaTitoli->trigger();
  EXPECT_EQ(dialogs->Count(), asked);
  EXPECT_EQ(Title(golf), "Golf GTI");
  EXPECT_EQ(RowOf(polo)->text(0), "Polo GT");
}

TEST_F(CommandWriteFaultsTest, APortalChoiceThatCannotBeSavedSaysSoAndKeepsTheStoredSettings) {
  const std::string id = AddAd({{"titolo", "Tavolo"}, {"type", "28 - Altri"}});
  // The ad needs a status row for marketplace so that RowOf can find it on that portal's view
  // after the switch.
  AddStatus("table_marketplace_annunci", id, "Pronto per la pubblicazione");
  Load();
  const std::string stored = StoredSettings();
  for (const LocalFaultCase& fault : FileWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    // The pass before left marketplace in use although it was not stored, so the start portal is
    // chosen again. The settings file is written after that, which makes its contents known when
    // the command runs.
    SelectPortal("subito");
    const std::string ini = folder->Write("Brivolampex.INI", stored);
    const size_t asked = dialogs->Count();
    const std::string path = WithSettingsFault(fault, ini, [&] {
      form->PortalItem("marketplace")->trigger();
    });
    ASSERT_EQ(dialogs->Count(), asked + 1) << ::testing::PrintToString(dialogs->Texts());
    EXPECT_EQ(dialogs->Texts().back(),
              SettingsFailure(path, "Il portale scelto resta in uso fino alla chiusura di Brivolampex, ma non è "
                                    "stato salvato."));
    EXPECT_FALSE(AnySuccessText());
    // The bytes are compared for the full disk alone: the old file has to be there whole, not
    // emptied or cut short by the failed save.
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(ini), stored);
    // The portal is in use for this session and the list shows the ads as before.
    EXPECT_EQ(form->CheckedPortal(), "marketplace");
    EXPECT_EQ(CurrentPortal, "marketplace");
    EXPECT_NE(RowOf(id), nullptr);
  }
  // Where the file can be written, the choice is stored and nothing is said.
  SelectPortal("subito");
  const size_t asked = dialogs->Count();
  form->PortalItem("marketplace")->trigger();
  EXPECT_EQ(dialogs->Count(), asked);
  // The default is false, so true can come only from a value that was really written to the file.
  EXPECT_TRUE(IniFile(SettingsFilePath()).ReadBool("Portale", "marketplace", false));
}

TEST_F(CommandWriteFaultsTest, AScheduleSaveThatCannotBeWrittenSaysSoAndKeepsTheStoredSettings) {
  TForm_Schedule schedule;
  const std::string stored = StoredSettings();
  for (const LocalFaultCase& fault : FileWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    // Saving hides the dialog even when the write fails, as checked below, so it is shown again
    // for each fault.
    schedule.show();
    schedule.Ritardo->setValue(40);
    const std::string ini = folder->Write("Brivolampex.INI", stored);
    const size_t asked = dialogs->Count();
    const std::string path = WithSettingsFault(fault, ini, [&] {
      QTest::mouseClick(schedule.BtSalva, Qt::LeftButton);
    });
    ASSERT_EQ(dialogs->Count(), asked + 1) << ::testing::PrintToString(dialogs->Texts());
    EXPECT_EQ(dialogs->Texts().back(),
              SettingsFailure(path, "Le impostazioni della programmazione restano in uso fino alla chiusura di "
                                    "Brivolampex, ma non sono state salvate."));
    EXPECT_FALSE(AnySuccessText());
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(ini), stored);
    EXPECT_FALSE(schedule.isVisible());
    // The delay typed by the user stays in the dialog after the failed save, in line with the
    // message that the settings remain in use until the program closes.
    EXPECT_EQ(schedule.Ritardo->value(), 40);
  }
  // Where the file can be written, the save is silent and stores the delay.
  schedule.show();
  const size_t asked = dialogs->Count();
  QTest::mouseClick(schedule.BtSalva, Qt::LeftButton);
  EXPECT_EQ(dialogs->Count(), asked);
  // The default of 0 differs from the expected 40, so a missing key cannot pass for a stored
  // delay.
  EXPECT_EQ(IniFile(SettingsFilePath()).ReadInteger("Subito", "scheduleritardo", 0), 40);
}

TEST_F(CommandWriteFaultsTest, ClosingWithALayoutThatCannotBeSavedSaysSoAndKeepsTheStoredLayout) {
  // Closing the window in the loop must not let the real watchdog action act on the test process,
  // so an empty one takes its place.
  SetExitWatchdogAction([] {});
  const std::string stored = StoredSettings();
  for (const LocalFaultCase& fault : FileWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    // The pass before closed its window, so a new one is made. The assignment builds the new form
    // before it destroys the old one, so both exist for a moment.
    form = std::make_unique<TForm1>();
    form->show();
    form->Lista->setColumnWidth(0, 333);
    const std::string ini = folder->Write("Brivolampex.INI", stored);
    const size_t asked = dialogs->Count();
    const std::string path = WithSettingsFault(fault, ini, [&] {
      // The answer has to be waiting before close(), which asks its question before it returns.
      dialogs->PushAnswer(platform::Answer::Yes);
      form->close();
    });
    // Puts the global flag back so that the next window does not start in a program that is
    // already closing.
    AppClosing = false;
    // Two texts belong to one pass: the closing question at index `asked`, then the message about
    // the layout that could not be saved.
    ASSERT_EQ(dialogs->Count(), asked + 2) << ::testing::PrintToString(dialogs->Texts());
    EXPECT_EQ(dialogs->Texts()[asked], "Chiudere Brivolampex?");
    EXPECT_EQ(dialogs->Texts().back(), "Impossibile salvare la disposizione della finestra nel file:\r\n" + path +
                                           "\r\n\r\nAl prossimo avvio resterà quella salvata in precedenza.");
    EXPECT_FALSE(form->isVisible()) << "the program closes all the same";
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(ini), stored);
  }
}

// A portal's delete routine that marks its rows before it starts and lets a database error
// through, as any routine may.
void RegisterMarkingDelete(const std::string& tag) {
  PortalConnector c;
  c.PortalTag = tag;
  c.PublishClasses = {"TPubblicaAnnuncioTest"};
  // The routine catches nothing itself. An error from the update leaves through RunInTransaction,
  // and the tests then expect the old status, so the mark must be undone with the transaction.
  c.DeleteSelected = [](const DeleteRequest& r) {
    RunInTransaction(*Database, [&] {
      for (const TMyItem& item : r.Items)
        Database->Execute("UPDATE table_ebay_annunci SET status = 'Eliminazione in corso' WHERE idannuncio = ?",
                          {item.AdId});
    });
  };
  // ASSERT_TRUE returns from this helper alone; a test that calls it goes on to its next line
  // after a failure.
  ASSERT_TRUE(RegisterPortalConnector(c));
}

TEST_F(CommandWriteFaultsTest, ADeleteWhoseRoutineFailsSaysSoFromTheMenuAndFromADrop) {
  RegisterMarkingDelete("ebay");
  const std::string id = AddAd({{"titolo", "Ricambio"}, {"type", "5 - Accessori Auto"}});
  AddStatus("table_ebay_annunci", id, "Attivo 05/05/2024");
  SelectPortal("ebay");
  Load();
  ASSERT_NE(RowOf(id), nullptr);
  // The two ways in choose their ads differently: the menu item works on the ticked row, the drop
  // on the selected one. Both must end in the same message.
  const struct {
    const char* name;
    std::function<void()> run;
  } commands[] = {
      {"F2 item", [&] {
         RowOf(id)->setCheckState(0, Qt::Checked);
         form->Eliminaannuncio1->trigger();
       }},
      {"drop on Elimina", [&] {
         RowOf(id)->setSelected(true);
         form->ImageDragDrop(DropTarget::Delete, true);
       }},
  };
  for (const auto& command : commands) {
    // The busy lock is left out here, so both faults lead to the general error text, which points
    // to the log.
    for (const LocalFaultCase& fault : LocalFaults({LocalFault::DiskFull, LocalFault::WriteRefused})) {
      SCOPED_TRACE(std::string(command.name) + ": " + fault.Name);
      const size_t asked = dialogs->Count();
      {
        LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_ebay_annunci"});
        command.run();
      }
      ASSERT_EQ(dialogs->Count(), asked + 1) << ::testing::PrintToString(dialogs->Texts());
      EXPECT_EQ(dialogs->Texts().back(),
                "Il comando non è stato completato per un errore imprevisto: i dettagli sono nel log.");
      EXPECT_FALSE(AnySuccessText());
      EXPECT_EQ(Database->Query("SELECT status FROM table_ebay_annunci WHERE idannuncio = ?", {id}).Scalar(),
                "Attivo 05/05/2024");
      // The row is looked up again after the command instead of being kept from before, because a
      // pointer to a list row is no longer valid once the list is filled anew.
      ASSERT_NE(RowOf(id), nullptr);
      EXPECT_EQ(RowOf(id)->text(4), "Attivo 05/05/2024");
    }
  }
}

TEST_F(CommandWriteFaultsTest, PhotosThatCannotBeWrittenToTheFolderAreSaidWithoutASuccessText) {
  const std::string id = AddAd({{"titolo", "Ruota"}, {"type", "5 - Accessori Auto"}});
  // Pictures with detail: each file is well past what a full disk still takes.
  for (int indice : {1, 2}) {
    QImage picture(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        picture.setPixel(x, y, qRgb((x * 7 + indice) % 256, (y * 13) % 256, (x * y) % 256));
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                      {id, Base64EncodeString(EncodeJpegImage(picture, 90)), indice});
  }
  Load();
  ASSERT_NE(RowOf(id), nullptr);
  auto* command = form->findChild<QAction*>("Estrailefotodiquestoannuncio1");
  ASSERT_NE(command, nullptr);
  const std::string before = "la foto estratta la volta prima";
  for (const LocalFaultCase& fault : FileWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    // Clears what an earlier pass exported, so that a Ruota_2.jpg found below can come only from
    // this pass.
    std::filesystem::remove_all(folder->path() / "foto");
    // The file name is the ad's title plus the photo's index, so this older export stands exactly
    // where the first photo is to be written.
    const std::string first = folder->Write("foto/Ruota_1.jpg", before);
    const size_t asked = dialogs->Count();
    std::string picked;
    {
      LocalFaultGuard guard(fault.Fault, {.file = first});
      picked = guard.File().parent_path().string();
      dialogs->Push({platform::Answer::Ok, picked, {}});  // the folder picker
      RowOf(id)->setSelected(true);
      command->trigger();
    }
    // Two texts are recorded: the folder picker, which takes the queued path as its answer, and
    // the message about the photos.
    ASSERT_EQ(dialogs->Count(), asked + 2) << ::testing::PrintToString(dialogs->Texts());
    // Only the first photo's file is in the way when a folder stands there.
    const int unwritten = fault.Fault == LocalFault::FileIsFolder ? 1 : 2;
    EXPECT_EQ(dialogs->Texts().back(), "Impossibile salvare le foto nella cartella:\r\n" + picked + "\r\n\r\n" +
                                           std::to_string(unwritten) + " foto su 2 non sono state salvate.");
    EXPECT_FALSE(AnySuccessText());
    if (fault.Fault == LocalFault::DiskFull) {
      // A failed export may neither damage the older file nor leave a partly written second one
      // behind.
      EXPECT_EQ(TempDataFolder::Read(first), before);
      EXPECT_FALSE(std::filesystem::exists(folder->path() / "foto" / "Ruota_2.jpg"));
    }
    EXPECT_EQ(Database->Query("SELECT count(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {id}).Scalar(), "2");
  }
}

}  // namespace
