// The group list window's commands against the local faults of the stored list: each says so,
// shows no success and leaves the stored groups as they were.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>

#include "core/database.h"
#include "core/settings_store.h"
#include "portals/facebook/browser_toolkit.h"
#include "portals/facebook/facebook.h"
#include "portals/facebook/group_list.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/connector_table.h"
#include "support/connector_kit.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "portals/facebook/fake_facebook.h"
#include "portals/facebook/group_list_fixture.h"

namespace {

// Stands in for a command's own message when the database lock is taken; see Expected.
const char* const kBusy = "Database occupato, riprova tra qualche secondo.";

// The tests put a LocalFaultGuard in a block of its own around the command. The fault ends with
// the block, so the checks after it read the table in its normal state.
class GroupListFaultsTest : public GroupListTest {
 protected:
  // Writes a row directly, without the window's commands. The tests call it before
  // ShowGroupListWindow, which is expected to show the rows already stored. Several groups are
  // several rows with the same opzione.
  static void Store(const std::string& text) {
    Database->Execute("INSERT INTO table_opzioni (opzione, valore) VALUES ('GRUPPIMARKETPLACE', ?)", {text});
  }
  // Captions come in display order, so comparing the result checks the order of the rows as well
  // as their texts.
  static std::vector<std::string> Shown(QTreeWidget* list) {
    std::vector<std::string> captions;
    for (int i = 0; i < list->topLevelItemCount(); ++i) captions.push_back(list->topLevelItem(i)->text(0).toStdString());
    return captions;
  }
  // The message the command showed last: the busy lock's or the command's own.
  std::string LastText(size_t before) {
    // The count taken before the command keeps an older message from passing as the new one: with
    // before at 3, three texts give an empty string and a fourth is returned.
    const auto texts = dialogs.Texts();
    return texts.size() > before ? texts.back() : std::string();
  }
  // A busy lock is reported with the shared text whatever the command was; the other write faults
  // give the command's own message.
  static std::string Expected(const LocalFaultCase& fault, const char* own) {
    return fault.Fault == LocalFault::LockBusy ? kBusy : own;
  }
};

TEST_F(GroupListFaultsTest, AddingGroupsTheDatabaseRefusesSaysSoAndAddsNothing) {
  // This is the caption the reader gives the first of the two groups it will find, so one found
  // group is already stored and the other is not.
  Store("(n/d) | auto & moto - 111");
  auto* form = ShowGroupListWindow();
  ASSERT_NE(form, nullptr);
  QTest::mouseClick(form->LabelAggiornaLista, Qt::LeftButton);
  // The reading runs in the background: the list is complete once no run is left and the refresh
  // link is enabled again.
  ASSERT_TRUE(PumpUntil([&] { return RunningFacebookRuns() == 0 && form->LabelAggiornaLista->isEnabled(); }, 60000));
  ASSERT_EQ(form->ListaGruppiFacebook->topLevelItemCount(), 2);
  const std::vector<std::string> shown = {"(n/d) | auto & moto - 111"};
  // The faults share one window and one stored list. Each round relies on the one before having
  // changed nothing.
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    size_t before = dialogs.Count();
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_opzioni"});
      // Row 1 is group 222, which is not stored yet, so adding it needs a write. Row 0 is already
      // in the list and would not show a refused one.
      form->ListaGruppiFacebook->setCurrentItem(form->ListaGruppiFacebook->topLevelItem(1));
      QTest::mouseClick(form->BtAggiungiGruppo, Qt::LeftButton);
    }
    EXPECT_EQ(dialogs.Count(), before + 1);
    EXPECT_EQ(LastText(before),
              Expected(fault, "Impossibile aggiungere il gruppo: la lista dei gruppi non è stata modificata."));
    EXPECT_EQ(Stored(), "(n/d) | auto & moto - 111");
    EXPECT_EQ(Shown(form->ListaMieiGruppi), shown);

    before = dialogs.Count();
    // The answer is queued before the click because the question is asked while the click is being
    // handled.
    dialogs.PushAnswer(platform::Answer::Yes);
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_opzioni"});
      QTest::mouseClick(form->BtAggiungiTuttiIGruppi, Qt::LeftButton);
    }
    // Two dialogs: the question, then the error.
    EXPECT_EQ(dialogs.Count(), before + 2);
    EXPECT_EQ(LastText(before),
              Expected(fault, "Impossibile aggiungere i gruppi: la lista dei gruppi non è stata modificata."));
    EXPECT_EQ(Stored(), "(n/d) | auto & moto - 111");
    EXPECT_EQ(Shown(form->ListaMieiGruppi), shown);
    // The failed command must have released the lock. Leave gives it back, or the test itself
    // would hold it during the next round.
    EXPECT_TRUE(DatabaseLock.TryEnter());
    DatabaseLock.Leave();
  }
  form->close();
  delete form;
}

TEST_F(GroupListFaultsTest, RemovingGroupsTheDatabaseRefusesSaysSoAndKeepsThem) {
  Store("Mercatino Roma - 101");
  Store("Usato Milano - 202");
  auto* form = ShowGroupListWindow();
  ASSERT_NE(form, nullptr);
  // Two groups make a partial removal visible: taking out one would leave a single row and change
  // the header to "Nome gruppo (1)".
  const std::vector<std::string> shown = {"Mercatino Roma - 101", "Usato Milano - 202"};
  ASSERT_EQ(Shown(form->ListaMieiGruppi), shown);
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    size_t before = dialogs.Count();
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_opzioni"});
      // The row is selected again in each round, as the command acts on the current one.
      form->ListaMieiGruppi->setCurrentItem(form->ListaMieiGruppi->topLevelItem(0));
      QTest::mouseClick(form->BtRimuoviGruppo, Qt::LeftButton);
    }
    EXPECT_EQ(dialogs.Count(), before + 1);
    EXPECT_EQ(LastText(before),
              Expected(fault, "Impossibile rimuovere il gruppo: la lista dei gruppi non è stata modificata."));
    EXPECT_EQ(Stored(), "Mercatino Roma - 101|Usato Milano - 202");
    EXPECT_EQ(Shown(form->ListaMieiGruppi), shown);
    EXPECT_EQ(form->ListaMieiGruppi->headerItem()->text(0).toStdString(), "Nome gruppo (2)");

    before = dialogs.Count();
    dialogs.PushAnswer(platform::Answer::Yes);
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_opzioni"});
      QTest::mouseClick(form->BtRimuoviTutti, Qt::LeftButton);
    }
    EXPECT_EQ(dialogs.Count(), before + 2);
    EXPECT_EQ(LastText(before),
              Expected(fault, "Impossibile rimuovere i gruppi: la lista dei gruppi non è stata modificata."));
    EXPECT_EQ(Stored(), "Mercatino Roma - 101|Usato Milano - 202");
    EXPECT_EQ(Shown(form->ListaMieiGruppi), shown);
  }
  form->close();
  delete form;
}

TEST_F(GroupListFaultsTest, ARenameTheDatabaseRefusesSaysSoAndShowsTheStoredName) {
  Store("Mercatino Roma - 101");
  auto* form = ShowGroupListWindow();
  ASSERT_NE(form, nullptr);
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    const size_t before = dialogs.Count();
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_opzioni"});
      form->ListaMieiGruppi->setCurrentItem(form->ListaMieiGruppi->topLevelItem(0));
      QTest::mouseClick(form->BtModifica, Qt::LeftButton);
      // The view creates this line edit when editing starts, so it can be found only after the
      // click on BtModifica.
      auto* editor = form->ListaMieiGruppi->findChild<QLineEdit*>();
      ASSERT_NE(editor, nullptr);
      // With the old caption selected, the typed text replaces it instead of being added to it.
      editor->selectAll();
      QTest::keyClicks(editor, "Nuovo nome - 101");
      QTest::keyClick(editor, Qt::Key_Return);
      PumpPending();  // the edit ends through a queued call
    }
    // Whatever is still queued now runs without the fault, so a late write would show up in the
    // checks below.
    PumpPending();
    EXPECT_EQ(dialogs.Count(), before + 1);
    EXPECT_EQ(LastText(before), Expected(fault, "Impossibile salvare il nome del gruppo: resta quello di prima."));
    EXPECT_EQ(Stored(), "Mercatino Roma - 101");
    // The row showed the typed text during the edit and has to go back to the stored caption.
    EXPECT_EQ(Shown(form->ListaMieiGruppi), std::vector<std::string>{"Mercatino Roma - 101"});
  }
  // Without a fault the new name is stored.
  form->ListaMieiGruppi->setCurrentItem(form->ListaMieiGruppi->topLevelItem(0));
  // The same steps with no guard show that the refusals above came from the fault and not from the
  // way the edit is driven.
  QTest::mouseClick(form->BtModifica, Qt::LeftButton);
  auto* editor = form->ListaMieiGruppi->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Nuovo nome - 101");
  QTest::keyClick(editor, Qt::Key_Return);
  PumpPending();
  EXPECT_EQ(Stored(), "Nuovo nome - 101");
  form->close();
  delete form;
}

}  // namespace
