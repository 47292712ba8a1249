// The groups window over a real database: add, rename, delete, the combo boxes, refusals.
#include <QComboBox>
#include <QTest>

#include "mainwindow/article_fixture.h"
#include "mainwindow/form_gruppi_annunci.h"
#include "mainwindow/group_commands.h"

namespace {

// Exercises the groups window against a real database by queuing dialog replies and then running a
// button's handler, which asks its questions and gets those replies. Ads refer to groups by name
// in two columns, gruppo and gruppo2, so a rename or a delete has to change the ads together with
// the group row. The tests compare the names listed, the two slots of sample ads, whole database
// dumps and the dialogs that were shown. Replies must be queued before the click that needs them.
const char* const kBusy = "Database occupato, riprova tra qualche secondo.";
const char* const kDuplicate = "Esiste già un gruppo con lo stesso nome!";

class GroupsTest : public ArticleTest {
 protected:
  // The form is created after the base set-up and destroyed before the base tear-down, so it lives
  // strictly inside the base fixture's lifetime.
  void SetUp() override {
    ArticleTest::SetUp();
    form = std::make_unique<TForm_GruppiAnnunci>();
    form->MenusChanged = [this] { ++menu_rebuilds; };
  }
  void TearDown() override {
    form.reset();
    ArticleTest::TearDown();
  }

  // Queues an OK answer carrying the text. An empty text is still an OK, which is how the prompt's
  // "leave empty to cancel" case is reached.
  void Type(const std::string& text) {
    platform::DialogReply reply;
    reply.answer = platform::Answer::Ok;
    reply.value = text;
    dialogs->Push(reply);
  }
  // Reports nothing about the outcome: the name may have been refused, so callers check the list
  // or the dialogs.
  void Add(const std::string& name) {
    Type(name);
    form->BtAggiungiClick();
  }
  // Compares the whole name with case, and returns false when no row has it. The row is made both
  // current and selected, as these are separate states in Qt.
  bool Select(const std::string& name) {
    for (int i = 0; i < form->Lista->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = form->Lista->topLevelItem(i);
      if (row->text(0).toStdString() == name) {
        form->Lista->setCurrentItem(row);
        row->setSelected(true);
        return true;
      }
    }
    return false;
  }
  // Keeps the order on screen, so comparing with a literal vector also checks the sorting.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < form->Lista->topLevelItemCount(); ++i)
      names.push_back(form->Lista->topLevelItem(i)->text(0).toStdString());
    return names;
  }
  // Inserts straight into the table, so the slots may hold names that no group has. Returns the
  // new row's id as text, ready to be bound in Slots().
  static std::string Ad(const std::string& g1, const std::string& g2) {
    Database->Execute("INSERT INTO table_annunci (titolo, gruppo, gruppo2) VALUES ('t', ?, ?)", {g1, g2});
    return std::to_string(Database->LastInsertRowId());
  }
  static std::pair<std::string, std::string> Slots(const std::string& id) {
    ResultTable r = Database->Query("SELECT gruppo, gruppo2 FROM table_annunci WHERE id = ?", {id});
    return {r.Field(0, 0), r.Field(0, 1)};
  }

  std::unique_ptr<TForm_GruppiAnnunci> form;
  int menu_rebuilds = 0;
};

TEST_F(GroupsTest, AddRefusesExactDuplicateButNotOtherCase) {
  Add("Gomme");
  Add("Gomme");
  EXPECT_TRUE(Asked(kDuplicate));
  Add("gomme");
  Add("");  // empty answer: nothing
  // Two names differing just in case are two groups. The second "Gomme" and the empty answer leave
  // no row.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Gomme", "gomme"}));
  EXPECT_EQ(Count("table_gruppi"), 2);
  const auto asked = dialogs->Asked();
  EXPECT_EQ(asked[0].caption, "Aggiungi gruppo");
  EXPECT_EQ(asked[0].text, "Aggiungi un nome per il nuovo gruppo\r\n(Lascia il campo vuoto per annullare)");
  // Two adds succeed, so at least two notifications are due; extra ones are tolerated.
  EXPECT_GE(menu_rebuilds, 2);
}

TEST_F(GroupsTest, RenameMovesBothSlotsOfTheOldNameOnly) {
  Add("Gomme");
  Add("Cerchi");
  // The third ad guards the match: "Gommes" begins with the old name, so a prefix or pattern
  // comparison would wrongly rename it too.
  const std::string a = Ad("Gomme", "Cerchi"), b = Ad("Cerchi", "Gomme"), c = Ad("Gommes", "");
  ASSERT_TRUE(Select("Gomme"));
  Type("Pneumatici");
  form->BtRinominaClick();
  // The renamed group also moves in the list: "Gomme" came after "Cerchi", and so does
  // "Pneumatici", by sorting and not by keeping its place.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Cerchi", "Pneumatici"}));
  EXPECT_EQ(Slots(a), (std::pair<std::string, std::string>{"Pneumatici", "Cerchi"}));
  EXPECT_EQ(Slots(b), (std::pair<std::string, std::string>{"Cerchi", "Pneumatici"}));
  EXPECT_EQ(Slots(c), (std::pair<std::string, std::string>{"Gommes", ""}));
  EXPECT_EQ(dialogs->Asked().back().caption, "Modifica gruppo");
}

TEST_F(GroupsTest, RenameToAnExistingNameIsRefused) {
  Add("Gomme");
  Add("Cerchi");
  // Both slots hold the old name, so a refusal that came after a partial update of the ads would
  // show in either of them.
  const std::string a = Ad("Gomme", "Gomme");
  ASSERT_TRUE(Select("Gomme"));
  Type("Cerchi");
  form->BtRinominaClick();
  EXPECT_TRUE(Asked(kDuplicate));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Cerchi", "Gomme"}));
  EXPECT_EQ(Slots(a), (std::pair<std::string, std::string>{"Gomme", "Gomme"}));
}

TEST_F(GroupsTest, DeleteClearsBothSlotsAfterConfirmation) {
  Add("Gomme");
  Add("Cerchi");
  const std::string a = Ad("Gomme", "Cerchi"), b = Ad("Cerchi", "Gomme");
  ASSERT_TRUE(Select("Gomme"));
  dialogs->PushAnswer(platform::Answer::No);
  form->BtEliminaClick();
  EXPECT_TRUE(Asked("Sicuro di voler eliminare il gruppo Gomme?"));
  EXPECT_EQ(Names().size(), 2u);
  EXPECT_EQ(Slots(a).first, "Gomme");

  // Selects again, so the second pass doesn't depend on what the declined one left selected.
  ASSERT_TRUE(Select("Gomme"));
  dialogs->PushAnswer(platform::Answer::Yes);
  form->BtEliminaClick();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Cerchi"}));
  // Just the matching slot is emptied. The second group isn't moved up into the free first slot,
  // so the ad ends as {"", "Cerchi"}.
  EXPECT_EQ(Slots(a), (std::pair<std::string, std::string>{"", "Cerchi"}));
  EXPECT_EQ(Slots(b), (std::pair<std::string, std::string>{"Cerchi", ""}));
}

TEST_F(GroupsTest, QuotesAndApostrophesRoundTrip) {
  // Names with quotes must survive as plain data. Pasted into SQL text, the last one would close
  // its literal and turn a condition on the name into one that is true for each row.
  for (const std::string name : {"Dell'Orto", "Pneu \"Top\"", "a\"b'c", "x' OR '1'='1"}) {
    SCOPED_TRACE(name);
    Database->Execute("DELETE FROM table_gruppi");
    // The table was emptied behind the form's back, so the list is reloaded by hand before the
    // next name.
    form->CaricaLista();
    Add(name);
    ASSERT_EQ(Names(), std::vector<std::string>{name});
    const std::string ad = Ad(name, name);
    ASSERT_TRUE(Select(name));
    Type(name + "2");
    form->BtRinominaClick();
    EXPECT_EQ(Names(), std::vector<std::string>{name + "2"});
    EXPECT_EQ(Slots(ad), (std::pair<std::string, std::string>{name + "2", name + "2"}));
    ASSERT_TRUE(Select(name + "2"));
    dialogs->PushAnswer(platform::Answer::Yes);
    form->BtEliminaClick();
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(Slots(ad), (std::pair<std::string, std::string>{"", ""}));
  }
}

TEST_F(GroupsTest, BusyDatabaseRefusesEveryWrite) {
  Add("Gomme");
  const std::string a = Ad("Gomme", "Gomme");
  const std::string before = Dump();
  {
    // The lock lasts until the end of this block, so the comparison with the earlier dump runs
    // after it has been released.
    LockHeldElsewhere lock;
    Add("Cerchi");
    ASSERT_TRUE(Select("Gomme"));
    Type("Pneumatici");
    form->BtRinominaClick();
    ASSERT_TRUE(Select("Gomme"));
    dialogs->PushAnswer(platform::Answer::Yes);
    form->BtEliminaClick();
  }
  EXPECT_EQ(Dump(), before);
  int busy = 0;
  for (const auto& r : dialogs->Asked())
    if (r.text == kBusy && r.caption == "Attenzione" && r.icon == platform::Icon::Warning) ++busy;
  // One warning each for add, rename and delete. Text, caption and icon must all match for a
  // dialog to count.
  EXPECT_EQ(busy, 3);
}

TEST_F(GroupsTest, FailingAdUpdateRollsBackRenameAndDelete) {
  Add("Gomme");
  const std::string a = Ad("Gomme", "Gomme");
  // Makes the update of this ad fail, so a change to the group row must be undone along with it.
  // The dump is taken afterwards, so whatever this call sets up isn't seen as a difference.
  FailOn("UPDATE", "table_annunci", "id", a);
  const std::string before = Dump();
  ASSERT_TRUE(Select("Gomme"));
  Type("Pneumatici");
  form->BtRinominaClick();
  EXPECT_EQ(Dump(), before);
  ASSERT_TRUE(Select("Gomme"));
  dialogs->PushAnswer(platform::Answer::Yes);
  form->BtEliminaClick();
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"Gomme"});
  EXPECT_TRUE(Asked("Impossibile salvare le modifiche al gruppo: nessun dato è stato cambiato."));
}

TEST_F(GroupsTest, ComboBoxHasEmptyEntryThenSortedNames) {
  for (const char* name : {"Zeta", "Alfa", "Media"}) Add(name);
  QComboBox combo;
  TForm_GruppiAnnunci::CaricaListaSuCombobox(&combo, "");
  // One empty entry plus three names. They were added out of order, so Alfa at 1 and Zeta at 3
  // prove the sorting.
  ASSERT_EQ(combo.count(), 4);
  EXPECT_EQ(combo.itemText(0), "");
  EXPECT_EQ(combo.itemText(1), "Alfa");
  EXPECT_EQ(combo.itemText(3), "Zeta");
  EXPECT_EQ(combo.currentIndex(), 0);
  TForm_GruppiAnnunci::CaricaListaSuCombobox(&combo, "Media");
  EXPECT_EQ(combo.currentText(), "Media");
  // Refills the same combo box. An empty name must go back to index 0 and not keep the earlier
  // "Media".
  TForm_GruppiAnnunci::CaricaListaSuCombobox(&combo, "");
  EXPECT_EQ(combo.currentIndex(), 0);
}

}  // namespace

TEST_F(GroupsTest, RenameAndDeleteWithNoGroupSelectedSaySo) {
  Add("Gomme");
  const std::string ad = Ad("Gomme", "");
  // In Qt this drops the selection but leaves the current item as it was, so the handlers must not
  // take a current row for a chosen one.
  form->Lista->clearSelection();
  for (QPushButton* button : {form->BtRinomina, form->BtElimina}) {
    SCOPED_TRACE(button->text().toStdString());
    const size_t asked = dialogs->Count();
    QTest::mouseClick(button, Qt::LeftButton);
    // Exactly one new dialog: the hint replaces the name prompt and the confirmation and doesn't
    // come on top of them.
    ASSERT_EQ(dialogs->Count(), asked + 1);
    EXPECT_EQ(dialogs->Texts().back(), "Seleziona un gruppo dalla lista!");
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"Gomme"});
  EXPECT_EQ(Slots(ad).first, "Gomme");
}
