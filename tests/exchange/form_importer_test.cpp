// The portal importer window: start routines, the importer-window service from a worker
// thread, stop, the close check and the automatic close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <thread>

#include "core/database.h"
#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "exchange/form_importer.h"
#include "platform/ui_thread.h"
#include "publishing/connector_table.h"
#include "publishing/services.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Labels have no click() in Qt, so the press and the release are sent by hand and handled before
// this returns.
void Click(QWidget* label) {
  const QPointF at(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(label, &press);
  QApplication::sendEvent(label, &release);
}

// The connectors only record the request they get. No import runs behind the window, so a started
// run lasts until the test stops it or reports its end itself.
class PortalImporter : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;
  // One entry for each start that reached a connector, which shows both what was asked and that a
  // second press sent nothing.
  std::vector<ImportRequest> starts;
  int reloads = 0;

  PortalImporter() {
    // The tag "ebay" is left out, and the unknown tag test relies on that.
    for (const char* tag : {"subito", "multigestionalemotori", "autoscout24", "idealista"}) {
      PortalConnector connector = EmptyPortalConnector(tag);
      connector.ImportStart = [this](const ImportRequest& request) { starts.push_back(request); };
      RegisterPortalConnector(connector);
    }
    // A global hook that holds a pointer to this fixture, as the connectors do; the destructor
    // must clear both.
    MainWindowService().CaricaLista = [this](const ListReload&) { ++reloads; };
    // One group has the same name as a portal tag, so that the window can preselect it.
    Database->Execute("INSERT INTO table_gruppi (nome) VALUES ('subito'), ('Auto')");
    // The window closes itself after ten ticks. An interval of 1 instead of 1000 makes that almost
    // immediate; the destructor puts 1000 back for other tests.
    SetImporterTickInterval(1);
  }
  // Stop comes before close, because a window with a run in progress refuses to close and asks a
  // question. The events are handled while the connectors and the reload hook still exist, since
  // closing may use them.
  ~PortalImporter() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* importer = qobject_cast<TForm_Importer*>(w)) {
        importer->BtStopClick();
        importer->close();
      }
    platform::ProcessMessages();
    UnregisterPortalConnectors();
    MainWindowService().CaricaLista = nullptr;
    ClearSettingsStore();
    SetImporterTickInterval(1000);
  }
  // Tests the condition before each sleep and gives up after 1000 rounds of 2 ms, about two
  // seconds. It does not fail by itself, so the caller must check the result.
  void PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) platform::SleepPumping(2);
  }
};

TEST_F(PortalImporter, FullRunStartsTheConnectorOnce) {
  QPointer<TForm_Importer> window = OpenImporterFullRun("subito");
  EXPECT_EQ(window->windowTitle(), "Sincronizzazione annunci");
  // Only the beginning is compared, because more text follows the first line.
  EXPECT_TRUE(window->Avanzamento->text().startsWith(
      "Status : Premi su \"Avvia\" per iniziare la procedura automatica di sincronizzazione con SUBITO\r\n"));
  EXPECT_EQ(window->Gruppo->currentText(), "subito");
  EXPECT_TRUE(window->StartFrom->isVisible());
  EXPECT_EQ(OpenImporterWindows().size(), 1u);
  window->StartFrom->setValue(40);
  window->BtStartButton->click();
  // BtStart and BtStartButton are two controls for the same action. The single entry in starts
  // shows that the second press was ignored.
  window->BtStart->click();  // a second start does nothing
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].Group, "subito");
  EXPECT_EQ(starts[0].StartFrom, 40);
  EXPECT_FALSE(starts[0].UpdateDetails);
  EXPECT_EQ(window->Avanzamento->text(), "Status : Sincronizzazione in corso...");
  EXPECT_EQ(window->Gruppo->currentIndex(), 0);  // reloaded without a selection
  // The two groups of the fixture plus one further entry.
  EXPECT_EQ(window->Gruppo->count(), 3);

  // Queued before close(), because the refusal message is shown and answered inside that call.
  dialogs.PushAnswer(platform::Answer::Ok);
  window->close();
  // An ASSERT, since the lines below use the window and must not run if it was deleted.
  ASSERT_TRUE(window);  // refused while the run goes on
  EXPECT_TRUE(dialogs.WasAsked("Interrompi il processo di sincronizzazione prima di chiudere questa finestra!"));
  window->BtStopButton->click();
  // The request is visible both on the window and through the service, which is where an importer
  // on another thread asks for it.
  EXPECT_TRUE(window->StopRequestedFlag());
  EXPECT_TRUE(window->Service()->StopRequested());
  EXPECT_FALSE(window->BtStop->isEnabled());
  // A stop request does not free Start again, because the connector has not yet reported the end
  // of its run.
  EXPECT_FALSE(window->BtStartButton->isEnabled());
  // Once the stop has been asked for, the window accepts the close, even though no end was
  // reported.
  window->close();
  platform::ProcessMessages();
  EXPECT_TRUE(OpenImporterWindows().empty());
}

TEST_F(PortalImporter, ImporterDrivesTheWindowFromItsThread) {
  QPointer<TForm_Importer> window = OpenImporterFullRun("multigestionalemotori", "D-77");
  // The request carries the whole text of the chosen entry, number and name, and not its index.
  window->Multigestionale_Categoria->setCurrentIndex(3);
  window->BtStartButton->click();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].Category, "33619968 - Ricambi auto");
  EXPECT_EQ(starts[0].DeletedRemoteId, "D-77");
  EXPECT_TRUE(starts[0].Flag);

  // Shared ownership keeps the service alive after the window is gone, which the last lines of
  // this test depend on.
  std::shared_ptr<ImporterWindow> service = window->Service();
  // Starts at -2, a value AddRow does not give here: it returns 0 and 1 for the rows and -1 after
  // the close. A call that did not happen would therefore show.
  int row = -2, done_row = -2;
  std::string deleted, tag;
  // Plays the importer from a second thread. It writes the local variables by reference, so they
  // are read only after the join.
  std::thread importer([&] {
    tag = service->PortalTag();
    deleted = service->DeletedRemoteId();
    service->SetStatus("Status : Lettura annuncio 1");
    row = service->AddRow("Fiat Panda", "Lettura...");
    service->SetRowState(row, "In corso...");
    done_row = service->AddRow("Lettura...", "In corso...");
    service->SetRow(done_row, "Alfa 147", "Importato");
    service->RemoveRow(done_row);
    service->SetImportedAny(true);
    service->RunEnded("Status : Completato");
  });
  // Events must be handled while the importer works, because its calls act on widgets of this
  // thread; joining first would stop that. The window is tested before use, as it may close itself
  // within a few ticks.
  PumpUntil([&] { return window && window->Chiusura->isVisible(); });
  importer.join();
  ASSERT_TRUE(window);
  EXPECT_EQ(tag, "multigestionalemotori");
  EXPECT_EQ(deleted, "D-77");
  EXPECT_EQ(row, 0);
  EXPECT_EQ(window->ListaImporter->topLevelItem(0)->text(1), "In corso...");
  // A finished item's row leaves the list; the rows keep their indexes.
  ASSERT_EQ(done_row, 1);
  EXPECT_FALSE(window->ListaImporter->topLevelItem(0)->isHidden());
  EXPECT_TRUE(window->ListaImporter->topLevelItem(1)->isHidden());
  EXPECT_EQ(window->ListaImporter->topLevelItem(1)->text(0), "Alfa 147");
  EXPECT_TRUE(window->ImportedAny());
  EXPECT_EQ(window->Avanzamento->text(), "Status : Completato");
  EXPECT_FALSE(window->BtStopButton->isEnabled());
  PumpUntil([&] { return !window; });  // ten ticks, then it closes itself and reloads the list
  EXPECT_FALSE(window);
  // The finished run reloads the main list exactly once. The run for a single ad in the next test
  // ends without a reload.
  EXPECT_EQ(reloads, 1);
  // Calls after the close are harmless.
  service->SetStatus("tardi");
  // With the window gone there is no row to add, and -1 tells the importer so.
  EXPECT_EQ(service->AddRow("x", "y"), -1);
}

TEST_F(PortalImporter, OneAdRunStartsByItselfAndKeepsTheList) {
  // The arguments are the portal, the ad's title, its remote id, its local id and whether to fetch
  // photos. They come back below in the title, the request and the service.
  QPointer<TForm_Importer> window = OpenImporterOneAd("subito", "Fiat Panda", "R-1", "42", false);
  EXPECT_EQ(window->windowTitle(), "Sincronizzazione annuncio - Fiat Panda");
  // A window for one ad is not among those listed here, while a full run is.
  EXPECT_TRUE(OpenImporterWindows().empty());
  // Nobody presses Start: the run begins once events are handled, so the test waits for the
  // request.
  PumpUntil([&] { return !starts.empty(); });
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].RemoteId, "R-1");
  EXPECT_TRUE(starts[0].UpdateDetails);
  EXPECT_FALSE(starts[0].DownloadPhotos);
  EXPECT_EQ(window->Service()->SyncOnlyAdId(), "42");
  // The end is reported on the window itself, from its own thread and with an empty text, and the
  // automatic close still follows.
  window->RunEnded("");
  PumpUntil([&] { return !window; });
  EXPECT_EQ(reloads, 0);
}

TEST_F(PortalImporter, UnknownTagStartsNothingAndSaysSo) {
  QPointer<TForm_Importer> window = OpenImporterFullRun("ebay");
  window->BtStartButton->click();
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Impossibile avviare la sincronizzazione:\r\nla "
                                                      "sincronizzazione non \xC3\xA8 disponibile per il portale ebay"});
  EXPECT_FALSE(window->BtStopButton->isEnabled());
  // No run was started, so the close needs no stop first and meets no refusal.
  window->close();
  platform::ProcessMessages();
  EXPECT_FALSE(window);
}

TEST_F(PortalImporter, UpdateOptionsAndRememberedChoice) {
  QPointer<TForm_Importer> window = OpenImporterFullRun("autoscout24");
  // The click on the label asks for confirmation first; the detail and photo options appear after
  // a Yes.
  dialogs.PushAnswer(platform::Answer::Yes);
  Click(window->Label2);
  EXPECT_TRUE(window->SyncDetails->isVisible());
  EXPECT_TRUE(window->SyncFoto->isVisible());
  ASSERT_EQ(dialogs.Asked().size(), 1u);
  EXPECT_EQ(dialogs.Asked()[0].caption, "ATTENZIONE");

  window->BtLowerGroupBox->setChecked(true);
  window->Multigestionale_Categoria->setCurrentIndex(2);
  window->BtMemorizzaScelta->click();
  // Remembering the choice saves it and does not start a run.
  EXPECT_TRUE(starts.empty());
  IniFile ini(SettingsFilePath());
  EXPECT_TRUE(ini.ReadBool("Importazione", "lowergroup", false));
  EXPECT_EQ(ini.ReadInteger("Importazione", "categoria", 0), 2);
  // A second window, neither opened by a helper nor shown, already has both values, so its
  // constructor reads them from the settings.
  TForm_Importer next;
  EXPECT_TRUE(next.BtLowerGroupBox->isChecked());
  EXPECT_EQ(next.Multigestionale_Categoria->currentIndex(), 2);
}

TEST_F(PortalImporter, ARememberedChoiceThatCouldNotBeSavedSaysWhere) {
  QPointer<TForm_Importer> window = OpenImporterFullRun("autoscout24");
  // The settings file's place is fixed: a folder can take it, or the disk can be full.
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::FileIsFolder, LocalFault::DiskFull})) {
    SCOPED_TRACE(fault.Name);
    // Each round writes the same starting content, so the second fault does not depend on what the
    // first one left.
    UpdateIniFile(SettingsFilePath(), [](IniFile& ini) {
      ini.WriteBool("Importazione", "lowergroup", false);
      ini.WriteString("Altro", "riempitivo", std::string(600, 'x'));  // a file past the size limit
    });
    const std::string before = TempDataFolder::Read(SettingsFilePath());
    // Messages add up over the rounds, so each round compares with its own starting count.
    const size_t asked = dialogs.Count();
    QTest::mouseClick(window->BtLowerGroupBox, Qt::LeftButton);
    {
      LocalFaultGuard guard(fault.Fault, {.file = SettingsFilePath()});
      QTest::mouseClick(window->BtMemorizzaScelta, Qt::LeftButton);
    }
    ASSERT_EQ(dialogs.Count(), asked + 1);
    EXPECT_EQ(dialogs.Texts().back(), "Impossibile memorizzare la scelta nel file delle impostazioni:\r\n" + SettingsFilePath());
    EXPECT_TRUE(window->BtMemorizzaScelta->isEnabled());
    // The content is compared for the full disk only; under the other fault a folder takes the
    // place of the file.
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(SettingsFilePath()), before);
  }
}

TEST_F(PortalImporter, AStartThatFailsSaysWhyAndLeavesTheWindowFreeToCloseOrRetry) {
  PortalConnector failing = EmptyPortalConnector("autoscout24");
  failing.ImportStart = [](const ImportRequest&) { throw DbError("database or disk is full"); };
  // Registering the same tag again replaces the fixture's recording connector, so this start
  // throws.
  RegisterPortalConnector(failing);
  QPointer<TForm_Importer> window = OpenImporterFullRun("autoscout24");
  QTest::mouseClick(window->BtStartButton, Qt::LeftButton);
  // The exception's own text follows the fixed first line, so the user sees the actual cause.
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Impossibile avviare la sincronizzazione:\r\ndatabase or disk is full"});
  EXPECT_EQ(window->Avanzamento->text(), "Status : Sincronizzazione non avviata");
  // After a failed start the window is back where it began, with Start enabled and Stop disabled,
  // unlike after a stop request, which leaves both disabled.
  EXPECT_TRUE(window->BtStartButton->isEnabled());
  EXPECT_FALSE(window->BtStopButton->isEnabled());
  window->close();
  platform::ProcessMessages();
  EXPECT_FALSE(window);  // no "Interrompi il processo" refusal: nothing runs
  EXPECT_EQ(dialogs.Count(), 1u);
}

}  // namespace
