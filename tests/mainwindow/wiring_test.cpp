// The main window's buttons, menu items, keys and drop targets reach the list commands.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include <filesystem>

#include "portals/vehicles/vehicles.h"
#include "options/form_opzioni.h"
#include "mainwindow/form_gruppi_annunci.h"
#include "mainwindow/form_statistiche.h"
#include "mainwindow/form_venduti.h"
#include "mainwindow/main_window_fixture.h"
#include "platform/not_available.h"
#include "platform/print_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Sends clicks, key presses, menu triggers and drops to the main window and checks what arrives at
// the other end: database values, list rows, opened windows or hook calls. The dialogs are
// scripted, so an answer has to be queued before the action that asks for it, and the recorded
// texts are read afterwards. Many tests also check that this message was not shown, since it is
// what a command without an implementation says.
constexpr const char* kNotAvailable = "Funzione non ancora disponibile in questa versione.";

// Adds to the main window fixture a refused print dialog, price and sale date lookups in the
// database, and short forms for keys, menu items and dialog answers. The lookups read the table
// itself, so a row that merely looks right in the list does not satisfy them.
class WiringTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Every print dialog is refused.
    platform::SetPrintAnswerer([](const platform::PrintRequest&) { return platform::PrintReply{}; });
  }
  void TearDown() override {
    platform::ClearPrintAnswerer();
    // Windows opened by the commands are closed before the base fixture is torn down. The main
    // window and the options are skipped here because the fixture holds them itself.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != form.get() && w != options.get() && w->isVisible()) w->close();
    MainWindowTest::TearDown();
  }

  std::string Price(const std::string& id) {
    return Database->Query("SELECT prezzo FROM table_annunci WHERE id = ?", {id}).Field(0, 0);
  }
  std::string SoldDate(const std::string& id) {
    return Database->Query("SELECT datavendita FROM table_annunci WHERE id = ?", {id}).Field(0, 0);
  }
  // Finds the action by object name anywhere below the main window. The check is a non-fatal one
  // because a fatal gtest assertion cannot be used in a function that returns a value.
  QAction* Item(const char* name) {
    auto* item = form->findChild<QAction*>(name);
    EXPECT_NE(item, nullptr) << name;
    return item;
  }
  // Sends the key press directly to the target, so no keyboard focus is needed. sendEvent returns
  // after the event has been handled, so the results can be checked at once.
  void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &event);
  }
  void Yes() { dialogs->PushAnswer(platform::Answer::Yes); }
  // Queues an OK together with the text for the next input box.
  void Type(const std::string& value) { dialogs->Push({platform::Answer::Ok, value, {}}); }
};

TEST_F(WiringTest, DeleteButtonAndKeyRunTheDeleteCommand) {
  AddAd({{"titolo", "Divano"}, {"prezzo", "100"}});
  Load();
  ASSERT_EQ(form->Lista->topLevelItemCount(), 1);
  form->BtElimina->click();
  Key(form->Lista, Qt::Key_Delete);
  const std::vector<std::string> texts = dialogs->Texts();
  // No row is checked, so the button and the key must each give this message once, which makes
  // two.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("Non hai selezionato nessun annuncio da eliminare!")),
            2);
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));
  EXPECT_EQ(form->Lista->topLevelItemCount(), 1);
}

TEST_F(WiringTest, F6SetsThePriceOfTheSelectedRowAndShiftF6AsksTheShipping) {
  const std::string first = AddAd({{"titolo", "Divano"}, {"prezzo", "100"}});
  const std::string second = AddAd({{"titolo", "Sedia"}, {"prezzo", "40"}});
  Load();
  QTreeWidgetItem* row = RowOf(second);
  ASSERT_NE(row, nullptr);
  row->setCheckState(0, Qt::Checked);
  // The row is both checked and selected, while the other ad is neither and must keep its price of
  // 100.
  row->setSelected(true);
  Type("75");
  Key(form->Lista, Qt::Key_F6);
  EXPECT_EQ(Price(second), "75");
  EXPECT_EQ(Price(first), "100");
  EXPECT_TRUE(row->text(2).startsWith("75"));
  EXPECT_EQ(form->Lista->topLevelItemCount(), 2);  // patched in place, not reloaded

  // The count taken now is also the index of the next dialog: if one has been asked so far, before
  // is 1 and Asked()[1] is the new one. The fatal check on the count protects that access.
  const size_t before = dialogs->Count();
  dialogs->PushAnswer(platform::Answer::Cancel);
  Key(form->Lista, Qt::Key_F6, Qt::ShiftModifier);
  ASSERT_GT(dialogs->Count(), before);
  EXPECT_EQ(dialogs->Asked()[before].kind, platform::DialogKind::InputBox);
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));
}

TEST_F(WiringTest, F12AndTheArchiveDropMarkTheCheckedAdsSold) {
  const std::string first = AddAd({{"titolo", "Divano"}});
  const std::string second = AddAd({{"titolo", "Sedia"}});
  Load();
  RowOf(first)->setCheckState(0, Qt::Checked);
  Yes();
  Key(form->Lista, Qt::Key_F12);
  EXPECT_TRUE(dialogs->WasAsked("Archiviare come venduti (con data odierna) gli annunci selezionati?"));
  EXPECT_FALSE(SoldDate(first).empty());
  EXPECT_TRUE(SoldDate(second).empty());

  // All the marks are cleared first, so the drop that follows has to work from the selected row
  // alone.
  for (int i = 0; i < form->Lista->topLevelItemCount(); ++i) form->Lista->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
  // The row is looked up again after the first archiving instead of relying on an earlier pointer.
  QTreeWidgetItem* row = RowOf(second);
  ASSERT_NE(row, nullptr);
  row->setSelected(true);
  Yes();
  form->ImageDragDrop(DropTarget::Archivia, true);
  EXPECT_FALSE(SoldDate(second).empty());
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));
}

TEST_F(WiringTest, CsvItemWritesListaCsv) {
  AddAd({{"titolo", "Divano rosso"}, {"prezzo", "100"}});
  Load();
  const std::filesystem::path out = folder->path() / "csv";
  // The folder must exist before its path is given as the dialog's answer.
  std::filesystem::create_directories(out);
  dialogs->Push({platform::Answer::Ok, out.string(), {}});
  Item("Estrailalistainformatocsv1")->trigger();
  ASSERT_TRUE(std::filesystem::exists(out / "Lista.csv"));
  EXPECT_NE(TempDataFolder::Read((out / "Lista.csv").string()).find("Divano rosso"), std::string::npos);
}

TEST_F(WiringTest, ListPrintAndItsCsvSitInTheStampaMenu) {
  // Looks only at the top level of the menu bar and gives null if no menu has that title.
  auto menu_titled = [&](const char* title) -> QMenu* {
    for (QAction* action : form->menuBar()->actions())
      if (action->menu() != nullptr && action->text() == title) return action->menu();
    return nullptr;
  };
  QMenu* print = menu_titled("Stampa");
  QMenu* file = menu_titled("File");
  ASSERT_NE(print, nullptr);
  ASSERT_NE(file, nullptr);
  for (const char* name : {"Stampagliarticolivisibiliinlista1", "Estrailalistainformatocsv1"}) {
    // Each item must be in one menu and absent from the other, so an item left in both would fail.
    EXPECT_TRUE(print->actions().contains(Item(name))) << name;
    EXPECT_FALSE(file->actions().contains(Item(name))) << name;
  }
}

TEST_F(WiringTest, StatisticsItemsShowTheOneWindow) {
  CreateFormStatistiche();
  TForm_Statistiche* window = Form_Statistiche;
  for (const char* name : {"GeneraStatistiche1", "Generadettaglistats1"}) {
    // Hidden before each trigger, so that being visible afterwards is the work of that item and
    // not of the one before.
    window->hide();
    Item(name)->trigger();
    EXPECT_TRUE(window->isVisible()) << name;
    // The global pointer must still be the same window; a command that built a second one would
    // change it.
    EXPECT_EQ(Form_Statistiche, window) << name;
  }
}

TEST_F(WiringTest, NoWiredItemSaysNotAvailable) {
  AddAd({{"titolo", "Divano"}, {"prezzo", "100"}});
  Load();
  // Nothing selected or checked, every question refused: each command ends early on its own.
  dialogs->SetDefault({platform::Answer::Cancel, "", {}});
  for (const char* name :
       {"Segnacomevenduto1", "Duplicaannuncio1", "Estrailefotodiquestoannuncio1",
        "Impostaunnuovoprezzoperlannuncioselezionato1", "Impostaunprezzopertuttigliannunci1",
        "AumentaDimiuisciiprezziselezionatiin1", "ImpostaunprezzoperlaspedizioneSHIFTF61", "Stampaannuncio1",
        "StampaEtichette1", "Stampagliarticolivisibiliinlista1", "Estrailalistainformatocsv1"}) {
    Item(name)->trigger();
    // Checked after each trigger, so the failure names the first item that showed the message.
    EXPECT_FALSE(dialogs->WasAsked(kNotAvailable)) << name;
  }
  form->BtModificaAnnuncio->click();
  form->BtOpzioni->click();
  EXPECT_TRUE(options->isVisible());
  // Emits the list's signal directly, which tests the connection without having to aim a mouse at
  // the row.
  emit form->Lista->itemDoubleClicked(form->Lista->topLevelItem(0), 0);
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));
}

}  // namespace

namespace {

TEST_F(WiringTest, OptionsModifyImagesOpensThePhotoWalkAtTheTypedId) {
  std::vector<long long> starts;
  // The hook takes the place of the real photo window and records the id it would start from.
  OpenPhotoTableWalkHook = [&starts](long long start_id) { starts.push_back(start_id); };
  // A number is passed on as it is, and text that is not a number gives 0.
  for (const char* typed : {"42", "abc"}) {
    Type(typed);
    options->BtModImage->click();
  }
  // A cancelled box must not reach the hook, which is why three clicks leave only two entries, 42
  // and 0.
  dialogs->PushAnswer(platform::Answer::Cancel);
  options->BtModImage->click();
  // The hook refers to the local vector, so it is cleared before the vector goes out of scope.
  OpenPhotoTableWalkHook = nullptr;
  EXPECT_EQ(starts, (std::vector<long long>{42, 0}));
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));
}

}  // namespace

namespace {

TEST_F(WiringTest, BothGroupItemsOpenTheGroupsWindowWithTheGroups) {
  Database->Execute("INSERT INTO table_gruppi (nome) VALUES (?)", {"Gomme"});
  TForm_GruppiAnnunci* window = Form_GruppiAnnunci();
  for (const char* name : {"Gestiscigruppi1", "Gestisciigruppidiannunci1"}) {
    window->hide();
    Item(name)->trigger();
    EXPECT_TRUE(window->isVisible()) << name;
    // The count must still be 1 on the second pass: opening the window again refills the list and
    // does not add Gomme a second time.
    ASSERT_EQ(window->Lista->topLevelItemCount(), 1) << name;
    EXPECT_EQ(window->Lista->topLevelItem(0)->text(0), "Gomme") << name;
  }
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));
}

TEST_F(WiringTest, SoldItemShowsTheSoldArchive) {
  TForm_Venduti* window = Form_Venduti();
  window->hide();
  Item("Articolivenduti1")->trigger();
  EXPECT_TRUE(window->isVisible());
  // A further call must return the same window, so the archive shown is the shared one.
  EXPECT_EQ(Form_Venduti(), window);
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));
}

TEST_F(WiringTest, FavouriteItemsStoreTheMarkAndRedrawTheRowPicture) {
  const std::string id = AddAd({{"titolo", "Divano"}, {"prezzo", "100"}});
  AddPhoto(id, 1);
  Load();
  QTreeWidgetItem* row = RowOf(id);
  ASSERT_NE(row, nullptr);
  // The row carries the index of its picture in this data role; the same index serves both the
  // thumbnail and its source entry.
  const int index = row->data(0, Qt::UserRole + 1).toInt();
  // The picture without the mark is kept, to be compared after the mark is set and again after it
  // is removed.
  const QImage plain = form->ListThumbnail(index).toImage();
  row->setCheckState(0, Qt::Checked);

  Item("Inseriscitraipreferitigliannunciselezionati1")->trigger();
  // A set mark is stored as -1 and a removed one as 0, so code that looks for 1 would miss the
  // favourites.
  EXPECT_EQ(Database->Query("SELECT preferito FROM table_annunci WHERE id = ?", {id}).Field(0, 0), "-1");
  EXPECT_TRUE(form->ImageListaBigSources()[index].Favourite);
  EXPECT_NE(form->ListThumbnail(index).toImage(), plain);

  Item("Rimuovidaipreferitigliannunciselezionati1")->trigger();
  EXPECT_EQ(Database->Query("SELECT preferito FROM table_annunci WHERE id = ?", {id}).Field(0, 0), "0");
  EXPECT_FALSE(form->ImageListaBigSources()[index].Favourite);
  // Removing the mark must bring back the same picture pixel by pixel, with nothing of the mark
  // left on it.
  EXPECT_EQ(form->ListThumbnail(index).toImage(), plain);
  EXPECT_EQ(form->Lista->topLevelItemCount(), 1);  // redrawn in place, not reloaded
}

TEST_F(WiringTest, DuplicatesItemSortsAscendingAndChecksTheSurplusCopy) {
  AddAd({{"titolo", "Divano"}, {"prezzo", "100"}});
  AddAd({{"titolo", "Divano"}, {"prezzo", "100"}});
  AddAd({{"titolo", "Sedia"}, {"prezzo", "40"}});
  Load();
  // Starts from descending order, so the value 1 found later can only come from the command.
  form->ListaSortDirection = -1;
  Yes();
  Item("Selezionagliannuncidoppi1")->trigger();
  EXPECT_TRUE(dialogs->WasAsked("Selezionare gli annunci doppi in lista?"));
  EXPECT_EQ(form->ListaSortDirection, 1);
  int checked = 0;
  for (int i = 0; i < form->Lista->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = form->Lista->topLevelItem(i);
    if (row->checkState(0) != Qt::Checked) continue;
    ++checked;
    EXPECT_EQ(row->text(0), "Divano");
  }
  // Of the two equal Divano ads one is the surplus copy, so 2 - 1 = 1 row is checked. The text
  // check in the loop rules out Sedia.
  EXPECT_EQ(checked, 1);
}

TEST_F(WiringTest, OptionsAutofeedBoxAndReferButtonReachTheirHooks) {
  std::vector<bool> calls;
  int refer = 0;
  SupergestionaleAutofeedHook = [&calls](bool on) { calls.push_back(on); };
  ShowReferHook = [&refer] { ++refer; };
  // The hook is called on a change of state, so the expected pair of true and false relies on the
  // box being unchecked at the start.
  options->Supergestionale_autosync->setChecked(true);
  options->Supergestionale_autosync->setChecked(false);
  options->BtAddRif->click();
  // Both hooks capture locals by reference and are cleared before those locals end.
  SupergestionaleAutofeedHook = nullptr;
  ShowReferHook = nullptr;
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(refer, 1);
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));

  // The button above reached only the counting hook, so the window itself is opened here by a
  // direct call.
  form->ShowFormRefer();
  ASSERT_FALSE(form->Form_Refer.isNull());
  EXPECT_EQ(form->Form_Refer->objectName(), "Form_Refer");
  EXPECT_TRUE(form->Form_Refer->isVisible());
  QWidget* first = form->Form_Refer;
  // Creating it a second time must keep the existing window.
  form->CreateFormRefer();
  EXPECT_EQ(form->Form_Refer.data(), first);
}

TEST_F(WiringTest, NewlyWiredItemsNeverSayNotAvailable) {
  InstallVehicles();  // the alternative titles come from the MultigestionaleMotori connector
  AddAd({{"titolo", "Divano"}, {"prezzo", "100"}});
  Load();
  dialogs->SetDefault({platform::Answer::Cancel, "", {}});
  // The row is selected but not checked, so these commands meet a list with a current row and no
  // marks.
  form->Lista->topLevelItem(0)->setSelected(true);
  for (const char* name :
       {"Gestiscigruppi1", "Gestisciigruppidiannunci1", "Articolivenduti1", "Sostituiscitesto1", "BtAlternaTitoli",
        "Selezionagliannuncidoppi1", "Estraiinomidegliannunciselezionati1",
        "Inseriscitraipreferitigliannunciselezionati1", "Rimuovidaipreferitigliannunciselezionati1"}) {
    // A disabled QAction ignores trigger(), so without this line the check could pass with the
    // command never run.
    Item(name)->setEnabled(true);
    Item(name)->trigger();
    EXPECT_FALSE(dialogs->WasAsked(kNotAvailable)) << name;
  }
}

}  // namespace
