// The main window's import and export menu items: "Esporta CSV" and its flavour from the
// settings, the hidden server menu and "Importa CSV" shown only for a configured profile.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QMenu>
#include <QMenuBar>

#include <filesystem>

#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "exchange/ebay_draft_csv.h"
#include "exchange/form_importa_csv.h"
#include "mainwindow/main_window_fixture.h"
#include "mainwindow/other_commands.h"
#include "platform/ui_thread.h"

namespace {

// Drives the main window's menus the way a user does. A test writes a key to the settings file,
// pops a menu up, checks which entries are visible, then triggers an action and looks at the last
// dialog text, the CSV files in the temporary folder or the import window that opened. Settings
// must be written before the menu is opened, because visibility is judged after that opening. The
// ad text built here supplies the labelled lines, such as brand and size, for the tyre export.
std::string TyreText() {
  return "PNEUMATICI USATI\r\nSCHEDA DEI PNEUMATICI\r\nMARCA: MICHELIN\r\nMODELLO: PILOT SPORT\r\nMISURA: 255/55/R17 "
         "\r\nINDICE DI CARICO E VELOCITA': 87H\r\nTIPOLOGIA: ESTIVI\r\nBATTISTRADA RESIDUO: 80%\r\nANNO DI "
         "PRODUZIONE: 2021\r\nCONDIZIONI: OTTIME\r\nPAGAMENTI ACCETTATI: CONTANTI\r\n";
}

class ExportMenus : public MainWindowTest {
 protected:
  // The folder override and the tyre flag are globals that outlive the fixture, so they are put
  // back here or the next test would inherit them.
  void TearDown() override {
    CsvExportFolderOverride.clear();
    TyreCsvVariant = false;
    // Closes windows a test left open, such as the import window. The main form and the options
    // form are skipped because smart pointers hold them. Events are then processed so that the
    // closing is finished before the base class tears down.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != form.get() && w != options.get() && w->isVisible()) w->close();
    platform::ProcessMessages();
    MainWindowTest::TearDown();
    ClearSettingsStore();
  }
  void Setting(const char* key, const std::string& value) {
    UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) { ini.WriteString("Generale", key, value); });
  }
  // Matches the exact title, so adding a mnemonic ampersand to the menu text would make the lookup
  // fail.
  QMenu* FileMenu() {
    for (QAction* item : form->menuBar()->actions())
      if (item->text() == "File") return item->menu();
    ADD_FAILURE() << "no File menu";
    return nullptr;
  }
  // Opens and closes the File menu, as the user looking into it.
  void OpenFileMenu() {
    QMenu* file = FileMenu();
    // popup() emits aboutToShow and returns at once, whereas exec() would block the test until
    // somebody closed the menu.
    file->popup(QPoint(0, 0));
    platform::ProcessMessages();
    file->hide();
  }
  // Opens and closes the main list's pop-up menu.
  void OpenListPopup() {
    form->PopupLista->popup(QPoint(0, 0));
    platform::ProcessMessages();
    form->PopupLista->hide();
  }
  // Searches by object name at any depth below the form, so it works whichever menu holds the
  // action.
  QAction* Item(const char* name) {
    auto* item = form->findChild<QAction*>(name);
    EXPECT_NE(item, nullptr) << name;
    return item;
  }
  bool MenuShown(const char* name) {
    auto* menu = form->findChild<QMenu*>(name);
    EXPECT_NE(menu, nullptr) << name;
    // Asks the entry that represents the submenu in its parent. The QMenu's own isVisible() would
    // be true just while it is popped up, and here the parent is already hidden again.
    return menu && menu->menuAction()->isVisible();
  }
  // Load() has to come first, since the loop ticks just the rows present in the list at that
  // moment.
  void CheckAll() {
    Load();
    for (int i = 0; i < form->Lista->topLevelItemCount(); ++i) form->Lista->topLevelItem(i)->setCheckState(0, Qt::Checked);
  }
};

TEST_F(ExportMenus, CsvExportFlavourShowsTheMenu) {
  struct Case {
    const char* value;
    bool shown;
  };
  // An unknown value hides the menu just as an empty one does. "Gomme" with a capital must work
  // like the "gomme" used in the next test, so the comparison may not depend on case there.
  for (const Case c : {Case{"", false}, Case{"qualcosa", false}, Case{"generale", true}, Case{"Gomme", true}}) {
    Setting("CsvExportFlavour", c.value);
    OpenFileMenu();
    EXPECT_EQ(MenuShown("EsportaCSV1"), c.shown) << c.value;
  }
}

TEST_F(ExportMenus, TheTyreFlavourRunsTheTyreAndRimExports) {
  AddAd({{"titolo", "Gomme Michelin"}, {"prezzo", "200"}, {"testo", TyreText()}});
  CheckAll();
  // Sends both exports to the test's own folder, where the fixed file names are looked up below.
  CsvExportFolderOverride = folder->path();
  Setting("CsvExportFlavour", "gomme");
  OpenFileMenu();
  ASSERT_TRUE(MenuShown("EsportaCSV1"));
  Item("Perilsito1")->trigger();
  EXPECT_EQ(dialogs->Texts().back(), "Operazione completata!");
  ASSERT_TRUE(std::filesystem::exists(folder->path() / "csv_sito.csv"));
  EXPECT_NE(TempDataFolder::Read((folder->path() / "csv_sito.csv").string()).find("Scheda Tecnica"), std::string::npos);
  Item("Perebay1")->trigger();
  EXPECT_EQ(dialogs->Texts().back(), "Operazione completata!");
  ASSERT_TRUE(std::filesystem::exists(folder->path() / "csv_ebay.csv"));
  const std::string ebay = TempDataFolder::Read((folder->path() / "csv_ebay.csv").string());
  EXPECT_NE(ebay.find("C:Larghezza pneumatico"), std::string::npos);
  // The search is case-sensitive and the title spells the brand in mixed case, so the upper-case
  // form points to the MARCA line of the ad text.
  EXPECT_NE(ebay.find("MICHELIN"), std::string::npos);
}

TEST_F(ExportMenus, TheGeneralFlavourRunsTheEbayDraftExportOnly) {
  AddAd({{"titolo", "Faro"}, {"prezzo", "50"}});
  CheckAll();
  CsvExportFolderOverride = folder->path();
  Setting("CsvExportFlavour", "generale");
  OpenFileMenu();
  // Counted before the trigger, so that the refusal is shown to be exactly one dialog and not an
  // older one with the same text.
  const size_t asked = dialogs->Count();
  Item("Perilsito1")->trigger();
  EXPECT_EQ(dialogs->Count(), asked + 1);
  EXPECT_EQ(dialogs->Texts().back(),
            "L'esportazione CSV per il sito è disponibile solo per pneumatici e cerchi: nessun file è stato creato.");
  EXPECT_FALSE(std::filesystem::exists(folder->path() / "csv_sito.csv"));
  // With an empty postcode the export must stop with the hint. Filling the field on the options
  // form is then enough for the next attempt, without clicking save.
  options->Ebay_Cap->setText("");
  Item("Perebay1")->trigger();
  EXPECT_EQ(dialogs->Texts().back(), "Devi andare su OPZIONI -> IMPOSTAZIONI ACCOUNT -> EBAY ed inserire il tuo CAP.");
  options->Ebay_Cap->setText("20100");
  Item("Perebay1")->trigger();
  EXPECT_EQ(dialogs->Texts().back(), "Operazione completata!");
  const std::string ebay = TempDataFolder::Read((folder->path() / "csv_ebay.csv").string());
  EXPECT_NE(ebay.find("PostalCode=20100"), std::string::npos);
  // The missing tyre column tells the general draft layout apart from the tyre one, which writes
  // the same file name.
  EXPECT_EQ(ebay.find("C:Larghezza pneumatico"), std::string::npos);
}

TEST_F(ExportMenus, ServerMenuStaysHiddenAndImportCsvFollowsTheProfile) {
  OpenFileMenu();
  EXPECT_FALSE(MenuShown("ImportaEsportasuWeb1"));
  // The server menu is hidden, not removed: its object and its child action must still be found.
  EXPECT_NE(form->findChild<QMenu*>("ImportaEsportasuWeb1")->findChild<QAction*>("ImportaAnnunci2"), nullptr);
  struct Case {
    const char* profile;
    bool shown;
  };
  // The entry is in the main list's pop-up menu, not in the File menu.
  EXPECT_FALSE(FileMenu()->actions().contains(Item("ImportaCSV1")));
  EXPECT_TRUE(form->PopupLista->actions().contains(Item("ImportaCSV1")));
  // The order matters: the last case leaves a visible entry and the profile "ebaylisting", which
  // the import window opened after the loop must report.
  for (const Case c : {Case{"", false}, Case{"jsonfeed", true}, Case{"nessuno", false}, Case{"ebaylisting", true}}) {
    Setting("profiloimport", c.profile);
    OpenListPopup();
    EXPECT_EQ(Item("ImportaCSV1")->isVisible(), c.shown) << c.profile;
    EXPECT_FALSE(MenuShown("ImportaEsportasuWeb1"));
  }
  Item("ImportaCSV1")->trigger();
  platform::ProcessMessages();
  TForm_ImportaCSV* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<TForm_ImportaCSV*>(w); found && found->isVisible()) window = found;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Profile(), "ebaylisting");
}

TEST_F(ExportMenus, ImportProfileChosenInTheOptionsShowsImportCsvAtOnce) {
  Setting("profiloimport", "");
  OpenListPopup();
  ASSERT_FALSE(Item("ImportaCSV1")->isVisible());
  QComboBox* profile = options->ProfiloImport;
  const int generic = profile->findData("genericcsv");
  // findData() gives -1 for a missing entry, and index 0 is the choice that later hides the import
  // entry again, so a usable profile must lie above 0.
  ASSERT_GT(generic, 0);
  profile->setCurrentIndex(generic);
  // setCurrentIndex() doesn't emit activated(), which Qt keeps for a choice made by the user, so
  // the test emits it by hand.
  emit profile->activated(generic);
  QTest::mouseClick(options->BtSalva, Qt::LeftButton);
  // Reads the file back, which separates a failed save from a menu that didn't follow the new
  // value.
  EXPECT_EQ(IniFile(SettingsFilePath()).ReadString("Generale", "profiloimport", ""), "genericcsv");
  OpenListPopup();
  ASSERT_TRUE(Item("ImportaCSV1")->isVisible());
  Item("ImportaCSV1")->trigger();
  platform::ProcessMessages();
  TForm_ImportaCSV* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<TForm_ImportaCSV*>(w); found && found->isVisible()) window = found;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Profile(), "genericcsv");
  window->close();

  // The way back: choosing index 0 and saving must hide the entry again in the same session.
  profile->setCurrentIndex(0);
  emit profile->activated(0);
  QTest::mouseClick(options->BtSalva, Qt::LeftButton);
  OpenListPopup();
  EXPECT_FALSE(Item("ImportaCSV1")->isVisible());
}

}  // namespace
