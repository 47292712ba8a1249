// The customer archive's writes against the table of local faults: a delete that could not be
// written says so, shows no success and keeps the customers and requests as they were; a save
// of a customer deleted meanwhile is refused and the card keeps what was typed; the group
// manager says when a group could not be added, renamed or deleted; the customer and request saves
// and the WhatsApp quick replies say so too and keep what was typed.
#include <QApplication>
#include <QCheckBox>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>

#include "crm/customers_forms.h"
#include "crm/whatsapp_form.h"
#include "crm_test_support.h"
#include "support/local_faults.h"

namespace {

// Replaces the command's own failure message when the fault is LockBusy.
constexpr const char* kBusy = "Database occupato, riprova tra qualche secondo.";
constexpr const char* kDeleteCustomersAsk = "Eliminare i clienti selezionati?";
constexpr const char* kDeleteRequestAsk = "Eliminare questa richiesta del cliente?";

// Turns a table into one string, each field followed by "|" and each row by a line break, so that
// two states compare with a single ==. A group with id 2 gives "2|Privati|\n". The ordering by id
// keeps the result independent of the order in which the database would return the rows.
std::string Rows(const char* table) {
  ResultTable t = Database->Query(std::string("SELECT * FROM ") + table + " ORDER BY id");
  std::string rows;
  for (int r = 0; r < t.RowCount(); ++r) {
    for (int c = 0; c < t.ColumnCount(); ++c) rows += t.Field(r, c) + "|";
    rows += "\n";
  }
  return rows;
}

// Covers both tables because deleting a customer also concerns its requests: a delete that got
// through only one of them changes this string.
std::string Stored() { return Rows("table_clienti") + "--\n" + Rows("table_query"); }

// Takes the first column of the top-level items only; child rows, such as those under a request,
// are not counted.
std::vector<std::string> Captions(QTreeWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(0).toStdString());
  return out;
}

// Searches from the end, so the card opened last wins, and skips entries that have become null
// because their card was deleted. Returns null when no card is left.
TForm_ClientiAdd* LastCard() {
  auto& cards = ClientiWindow().OpenCustomerCards;
  for (auto it = cards.rbegin(); it != cards.rend(); ++it)
    if (*it) return *it;
  return nullptr;
}

// Opens the card of the archive's first row with the "Modifica Cliente" button.
TForm_ClientiAdd* OpenFirstCard() {
  TForm_Clienti& w = ClientiWindow();
  // The archive must have been refreshed and hold at least one row, otherwise there is no item to
  // select.
  w.Lista->setCurrentItem(w.Lista->topLevelItem(0));
  QTest::mouseClick(w.BtModifica, Qt::LeftButton);
  return LastCard();
}

// One way of deleting something, paired with the table whose writes fail. The same click can
// appear with different tables, to make the delete fail at different points.
struct Command {
  const char* name;
  const char* table;  // the table whose writes are refused
  // Clicks the command's controls in the archive, which lists one customer.
  std::function<void(ScriptedDialogs&)> click;
  // The question comes first and the error last; the test relies on this when it swaps the last
  // entry for kBusy.
  std::vector<std::string> failed;  // the dialogs of a failed write
  // What the window still shows after a failed write.
  std::function<std::vector<std::string>()> shown;
};

const std::vector<Command>& Commands() {
  static const auto delete_customer = [](ScriptedDialogs& dialogs) {
    TForm_Clienti& w = ClientiWindow();
    w.Lista->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // The answer is queued before the click because the question is asked and answered while the
    // click is being handled.
    dialogs.PushAnswer(platform::Answer::Yes);
    QTest::mouseClick(w.BtElimina, Qt::LeftButton);
  };
  static const auto archive = [] { return Captions(ClientiWindow().Lista); };
  static const auto delete_request = [](ScriptedDialogs& dialogs) {
    TForm_ClientiAdd* card = OpenFirstCard();
    // A failed ASSERT returns from this lambda only, which is why the lambda returns void; the
    // calling test goes on to its own checks.
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->Lista->topLevelItemCount(), 1);
    card->Lista->setCurrentItem(card->Lista->topLevelItem(0));
    dialogs.PushAnswer(platform::Answer::Yes);
    QTest::mouseClick(card->BtElimina, Qt::LeftButton);
  };
  static const auto requests = [] {
    TForm_ClientiAdd* card = LastCard();
    return card ? Captions(card->Lista) : std::vector<std::string>{"(nessuna scheda)"};
  };
  // Deleting a customer is tried twice, once with table_clienti refusing writes and once with
  // table_query. Together with the check on Stored(), this shows that a failure in either table
  // leaves both untouched.
  static const std::vector<Command> commands = {
      {"elimina cliente (clienti)", "table_clienti", delete_customer,
       {kDeleteCustomersAsk, "Si è verificato un errore durante l'eliminazione dei clienti!"}, archive},
      {"elimina cliente (richieste)", "table_query", delete_customer,
       {kDeleteCustomersAsk, "Si è verificato un errore durante l'eliminazione dei clienti!"}, archive},
      {"elimina richiesta", "table_query", delete_request,
       {kDeleteRequestAsk, "Si è verificato un errore durante l'eliminazione della richiesta!"}, requests},
  };
  return commands;
}

// Adds the clean-up of the customer windows, which are reached through ClientiWindow() and so are
// not owned by the fixture.
class CustomerWriteFaults : public CrmTest {
 protected:
  // Runs before the base destructor and before the fixture's members are destroyed, so the cards
  // go while the test's databases still exist.
  ~CustomerWriteFaults() override { CloseAll(); }
  // Also called between the rounds of a loop, so that LastCard() cannot pick up a card from an
  // earlier round.
  static void CloseAll() {
    for (auto& c : ClientiWindow().OpenCustomerCards)
      if (c) delete c.data();
    ClientiWindow().OpenCustomerCards.clear();
    ClientiWindow().Lista->clear();
    // Carries out pending deleteLater() calls at once, since no event loop is running between the
    // steps of a test to do it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

}  // namespace

// Runs every delete command against every write fault. Each round rebuilds one customer with one
// request, makes the delete fail, then compares the dialogs, the tables and the window with what
// they should be after a failure.
TEST_F(CustomerWriteFaults, AFailedDeleteSaysSoAndKeepsCustomersAndRequests) {
  for (const Command& command : Commands()) {
    for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
      SCOPED_TRACE(std::string(command.name) + ": " + fault.Name);
      // The rounds share the fixture's databases, so each one starts by emptying both tables.
      Database->Execute("DELETE FROM table_clienti");
      Database->Execute("DELETE FROM table_query");
      const std::string id = AddCustomer("Rossi", "Mario", "3331234567");
      AddRequest(id, "22 - Nautica", {"1 - Gommone", "5", "9000"});
      // The rows were written behind the window's back; the refresh brings the customer into the
      // list that the command clicks on.
      QTest::mouseClick(ClientiWindow().BtAggiorna, Qt::LeftButton);
      ASSERT_EQ(ClientiWindow().Lista->topLevelItemCount(), 1);
      const std::string before = Stored();
      // A new recorder for each round, so that Texts() holds this round's dialogs only and can be
      // compared as a whole.
      ScriptedDialogs dialogs;
      {
        // The inner block limits the fault to the click. The set-up before it and the reads after
        // it work on a healthy database.
        LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = command.table});
        command.click(dialogs);
      }
      std::vector<std::string> expected = command.failed;
      // Only the last text differs for a busy database: deleting a request then expects
      // kDeleteRequestAsk followed by kBusy.
      if (fault.Fault == LocalFault::LockBusy) expected.back() = kBusy;
      // Comparing the full list also rules out a success message shown next to the error.
      EXPECT_EQ(dialogs.Texts(), expected);
      EXPECT_EQ(Stored(), before);
      EXPECT_EQ(command.shown().size(), 1u);  // the row is still shown
      CloseAll();
    }
  }
}

// The card is opened first and its customer deleted afterwards, so the save works with an id that
// no longer has a row. The save has to notice this, write nothing and leave the card open with the
// typed name.
TEST_F(CustomerWriteFaults, SavingACustomerDeletedMeanwhileIsRefusedAndTheCardKeepsTheText) {
  AddCustomer("Rossi", "Mario", "3331234567");
  TForm_Clienti& w = ClientiWindow();
  QTest::mouseClick(w.BtAggiorna, Qt::LeftButton);
  TForm_ClientiAdd* card = OpenFirstCard();
  ASSERT_NE(card, nullptr);
  // The customer is deleted from the archive while its card is open.
  w.Lista->topLevelItem(0)->setCheckState(0, Qt::Checked);
  dialogs_.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(w.BtElimina, Qt::LeftButton);
  // Confirms the starting point: if the delete had not worked, the save below would be an ordinary
  // one.
  ASSERT_EQ(Database->Query("SELECT COUNT(*) FROM table_clienti").Scalar(), "0");

  card->Edit_Nome->clear();
  QTest::keyClicks(card->Edit_Nome, "Luigi");
  QTest::mouseClick(card->BtSalvataggio, Qt::LeftButton);
  // Had the save closed the card with a deferred delete, it would take effect here, and the
  // LastCard() check below would notice.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Only the last text is checked, as the delete's own dialogs are recorded before it.
  EXPECT_EQ(dialogs_.Texts().back(),
            "Questo cliente non esiste più: è stato eliminato nel frattempo. Nulla è stato salvato.");
  EXPECT_FALSE(dialogs_.WasAsked("Cliente aggiornato con successo!"));
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_clienti").Scalar(), "0");
  // Stops the test if the card is gone, since the next lines use the pointer.
  ASSERT_EQ(LastCard(), card);
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->Edit_Nome->text().toStdString(), "Luigi");
}

namespace {

// The group manager's counterpart of Command. It needs no table, because all its commands write to
// table_clienti_gruppi.
struct GroupCommand {
  const char* name;
  std::function<void(ScriptedDialogs&)> click;  // with "Clienti VIP" selected in the manager
  std::vector<std::string> failed;
};

const std::vector<GroupCommand>& GroupCommands() {
  // Builds the reply to a dialog that asks for a name, as if the user had typed it.
  static const auto typed = [](const char* name) {
    platform::DialogReply reply;
    reply.value = name;
    return reply;
  };
  static const std::vector<GroupCommand> commands = {
      {"aggiungi",
       [](ScriptedDialogs& dialogs) {
         dialogs.Push(typed("Oro"));
         QTest::mouseClick(GruppiWindow().BtAggiungi, Qt::LeftButton);
       },
       {"Aggiungi un nome per il nuovo gruppo\r\n(Lascia il campo vuoto per annullare)",
        "Si è verificato un errore durante il salvataggio del gruppo!"}},
      {"rinomina",
       [](ScriptedDialogs& dialogs) {
         dialogs.Push(typed("Oro"));
         QTest::mouseClick(GruppiWindow().BtRinomina, Qt::LeftButton);
       },
       {"Aggiungi un nuovo nome per il gruppo\r\n(Lascia il campo vuoto per annullare)",
        "Si è verificato un errore durante il salvataggio del gruppo!"}},
      {"elimina",
       [](ScriptedDialogs& dialogs) {
         // The question expected below contains the group's name, so this command works only with
         // "Clienti VIP" selected.
         dialogs.PushAnswer(platform::Answer::Yes);
         QTest::mouseClick(GruppiWindow().BtElimina, Qt::LeftButton);
       },
       {"Sicuro di voler eliminare il gruppo Clienti VIP?",
        "Si è verificato un errore durante l'eliminazione del gruppo!"}},
  };
  return commands;
}

// Replaces all groups with the given names and selects the first row of the manager's list.
// Callers put the group they want to act on first.
void OpenGroupsWith(const std::vector<std::string>& names) {
  Database->Execute("DELETE FROM table_clienti_gruppi");
  for (const std::string& name : names) Database->Execute("INSERT INTO table_clienti_gruppi VALUES (NULL,?)", {name});
  TForm_Gruppi& g = GruppiWindow();
  // Has to come after the inserts, so that the list is filled from the new rows.
  g.Inizializza();
  g.Lista->setCurrentItem(g.Lista->topLevelItem(0));
}

}  // namespace

// Same pattern as for the deletes: one group, one failing write, then the dialogs, the table and
// the list are checked. The list must still read "Clienti VIP", so a name that was never stored
// may not appear in it.
TEST_F(CustomerWriteFaults, AGroupNotWrittenSaysSoAndTheGroupsStayAsTheyWere) {
  for (const GroupCommand& command : GroupCommands()) {
    for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
      SCOPED_TRACE(std::string(command.name) + ": " + fault.Name);
      OpenGroupsWith({"Clienti VIP"});
      const std::string before = Rows("table_clienti_gruppi");
      ScriptedDialogs dialogs;
      {
        LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_clienti_gruppi"});
        command.click(dialogs);
      }
      std::vector<std::string> expected = command.failed;
      if (fault.Fault == LocalFault::LockBusy) expected.back() = kBusy;
      EXPECT_EQ(dialogs.Texts(), expected);
      EXPECT_EQ(Rows("table_clienti_gruppi"), before);
      EXPECT_EQ(Captions(GruppiWindow().Lista), std::vector<std::string>{"Clienti VIP"});
      // The manager is one shared window that the next round uses again, so it is hidden rather
      // than deleted.
      GruppiWindow().hide();
    }
  }
}

// The group is removed directly in the database, so the manager still shows and selects it when
// the rename is clicked. The rename then matches no row and must be reported as refused, not as
// done.
TEST_F(CustomerWriteFaults, RenamingAGroupDeletedMeanwhileSaysSo) {
  OpenGroupsWith({"Clienti VIP", "Privati"});
  // Another window deletes the selected group.
  Database->Execute("DELETE FROM table_clienti_gruppi WHERE nome = 'Clienti VIP'");
  platform::DialogReply reply;
  reply.value = "Oro";
  dialogs_.Push(reply);
  QTest::mouseClick(GruppiWindow().BtRinomina, Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts().back(),
            "Questo gruppo non esiste più: è stato eliminato nel frattempo. Nulla è stato salvato.");
  // Privati was inserted second, hence the id 2; its row must not have taken the new name.
  EXPECT_EQ(Rows("table_clienti_gruppi"), "2|Privati|\n");
  // The list showed two groups before the click, so this also proves that the refusal reloads it.
  EXPECT_EQ(Captions(GruppiWindow().Lista), std::vector<std::string>{"Privati"});
  GruppiWindow().hide();
}

// The editor for a new request stays open while its customer is deleted. Saving must not leave a
// request in table_query that belongs to nobody, and the editor must keep the chosen values.
TEST_F(CustomerWriteFaults, ANewRequestForACustomerDeletedMeanwhileIsRefusedAndAddsNothing) {
  AddCustomer("Rossi", "Mario", "3331234567");
  TForm_Clienti& w = ClientiWindow();
  QTest::mouseClick(w.BtAggiorna, Qt::LeftButton);
  TForm_ClientiAdd* card = OpenFirstCard();
  ASSERT_NE(card, nullptr);
  QTest::mouseClick(card->AddMatch, Qt::LeftButton);
  TForm_Query* editor = nullptr;
  // The editor is a window of its own, so it is looked up among the application's top-level
  // widgets and recognised by the card that owns it.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* q = qobject_cast<TForm_Query*>(top); q != nullptr && q->OwnerCard == card) editor = q;
  ASSERT_NE(editor, nullptr);
  editor->Categoria->setCurrentText("7 - Appartamenti");
  editor->Sub[0]->setCurrentText("Vendita");
  // The customer is deleted from the archive while the new request is being written.
  w.Lista->topLevelItem(0)->setCheckState(0, Qt::Checked);
  dialogs_.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(w.BtElimina, Qt::LeftButton);
  ASSERT_EQ(Database->Query("SELECT COUNT(*) FROM table_clienti").Scalar(), "0");

  QTest::mouseClick(editor->BtSalvaQuery, Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dialogs_.Texts().back(),
            "Questo cliente non esiste più: è stato eliminato nel frattempo. Nulla è stato salvato.");
  EXPECT_FALSE(dialogs_.WasAsked("Operazione completata!"));
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_query").Scalar(), "0");
  // The refused request must not show up in the card's list either.
  EXPECT_EQ(card->Lista->topLevelItemCount(), 0);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->Sub[0]->currentText().toStdString(), "Vendita");
  // CloseAll goes through the cards alone, so the editor is removed here, before its card.
  delete editor;
}

namespace {

void DoubleClick(QTreeWidget* tree, QTreeWidgetItem* item) {
  tree->setCurrentItem(item);
  // visualItemRect gives viewport coordinates, which is why the clicks go to the viewport and not
  // to the tree. The item must be visible: under a collapsed parent it has no rectangle to click
  // on.
  const QPoint at = tree->visualItemRect(item).center();
  // The view takes a double click on the item it saw pressed first.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Hidden editors are skipped, so one that closed itself after a save counts as gone even if the
// object still exists. Returns null when the card has no visible editor.
TForm_Query* EditorOf(TForm_ClientiAdd* card) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* q = qobject_cast<TForm_Query*>(top); q != nullptr && q->OwnerCard == card && q->isVisible()) return q;
  return nullptr;
}

// Splits a save into filling the window and pressing the button, so that the test can put the
// fault between the two.
struct SaveCommand {
  const char* name;
  const char* table;
  // Fills the window and returns the save button; the archive lists one customer with a request.
  std::function<QPushButton*()> fill;
  // A single text and not a list, because a failed save is expected to show this message and
  // nothing else.
  const char* failed;
  std::function<bool()> kept;  // the window is still open with what was typed
};

const std::vector<SaveCommand>& SaveCommands() {
  static const std::vector<SaveCommand> commands = {
      {"salva cliente", "table_clienti",
       [] {
         TForm_ClientiAdd* card = OpenFirstCard();
         card->Edit_Nome->clear();
         QTest::keyClicks(card->Edit_Nome, "Luigi");
         return card->BtSalvataggio;
       },
       "Si è verificato un errore durante il salvataggio del cliente!",
       [] { return LastCard() && LastCard()->isVisible() && LastCard()->Edit_Nome->text() == "Luigi"; }},
      {"salva nuovo cliente con la sua richiesta", "table_query",
       [] {
         QTest::mouseClick(ClientiWindow().BtNuovo, Qt::LeftButton);
         TForm_ClientiAdd* card = LastCard();
         // Moves the request that the test created for Rossi to the new card's temporary id.
         // Saving the new customer then has to write to table_query as well, which is where this
         // command's fault strikes.
         Database->Execute("UPDATE table_query SET iduser = ?", {card->TempCustomerId});
         QTest::keyClicks(card->Edit_Cognome, "Bianchi");
         card->CheckPrivacy->click();
         return card->BtSalvataggio;
       },
       "Si è verificato un errore durante il salvataggio del cliente!",
       [] {
         return LastCard() && LastCard()->isVisible() && LastCard()->Edit_Cognome->text() == "Bianchi" &&
                LastCard()->CustomerId == "??";
       }},
      {"salva richiesta", "table_query",
       [] {
         TForm_ClientiAdd* card = OpenFirstCard();
         card->show();
         card->Lista->expandAll();
         // Lets the shown and expanded list finish its layout, so that DoubleClick gets the
         // child's real position.
         QApplication::processEvents();
         DoubleClick(card->Lista, card->Lista->topLevelItem(0)->child(0));
         TForm_Query* editor = EditorOf(card);
         // Empties the box before typing; otherwise the digits could join the value already there
         // and the text would not be "8000".
         editor->Sub[2]->setEditText("");
         QTest::keyClicks(editor->Sub[2]->lineEdit(), "8000");
         return editor->BtSalvaQuery;
       },
       "Si è verificato un errore durante il salvataggio della richiesta!",
       [] {
         TForm_Query* editor = EditorOf(LastCard());
         return editor && editor->Sub[2]->currentText() == "8000";
       }},
  };
  return commands;
}

}  // namespace

// Each round fills a window, makes the save fail and checks that exactly one dialog appeared, that
// both tables are unchanged and that the typed text is still there to be saved again.
TEST_F(CustomerWriteFaults, ASaveNotWrittenSaysSoAndTheWindowKeepsWhatWasTyped) {
  for (const SaveCommand& command : SaveCommands()) {
    for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
      SCOPED_TRACE(std::string(command.name) + ": " + fault.Name);
      Database->Execute("DELETE FROM table_clienti");
      Database->Execute("DELETE FROM table_query");
      const std::string id = AddCustomer("Rossi", "Mario", "3331234567");
      AddRequest(id, "22 - Nautica", {"1 - Gommone", "5", "9000"});
      QTest::mouseClick(ClientiWindow().BtAggiorna, Qt::LeftButton);
      // Runs before the fault is set, because filling may write too: the new customer's case
      // updates table_query.
      QPushButton* save = command.fill();
      ASSERT_NE(save, nullptr);
      // Taken after fill() for the same reason; an earlier copy would differ by that update.
      const std::string before = Stored();
      ScriptedDialogs dialogs;
      {
        LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = command.table});
        QTest::mouseClick(save, Qt::LeftButton);
      }
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{fault.Fault == LocalFault::LockBusy ? kBusy : command.failed});
      EXPECT_EQ(Stored(), before);
      EXPECT_TRUE(command.kept());
      // The editors are gathered as QPointers before any is deleted. If deleting one takes another
      // with it, the pointer turns null and the loop below skips it.
      std::vector<QPointer<TForm_Query>> editors;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* q = qobject_cast<TForm_Query*>(top)) editors.emplace_back(q);
      for (auto& q : editors)
        if (q) delete q.data();
      CloseAll();
    }
  }
}

namespace {

std::string Replies() { return Rows("table_whatsapp"); }

// Opens the menu through its button, as a user would, and finds the entry by object name. Returns
// null if there is no such entry; the caller triggers the action itself.
QAction* MenuItem(QPushButton* button, QMenu* menu, const std::string& name) {
  QTest::mouseClick(button, Qt::LeftButton);
  // An open popup would catch the mouse clicks that follow, so it is closed before the entry is
  // used.
  menu->hide();
  for (QAction* a : menu->actions())
    if (a->objectName() == QString::fromStdString(name)) return a;
  return nullptr;
}

}  // namespace

// Adds, changes and deletes a quick reply while table_whatsapp refuses the write. The stored reply
// must stay the same and the text box must keep its content, so that nothing has to be typed
// again.
TEST_F(CustomerWriteFaults, AQuickReplyNotWrittenSaysSoAndKeepsTheText) {
  struct Case {
    const char* name;
    // The id is that of the stored reply and completes the names of the menu entries: for id 1
    // they are "msg1" and "del1".
    std::function<void(TForm_WhatsApp&, ScriptedDialogs&, const std::string& id)> click;
    const char* failed;
    const char* text;  // what the text box still holds
  };
  const std::vector<Case> cases = {
      {"nuovo",
       [](TForm_WhatsApp& w, ScriptedDialogs&, const std::string&) {
         MenuItem(w.BtGestisciMessaggi, w.Messaggi, "new")->trigger();
         QTest::keyClicks(w.TestoMess, "Nuova risposta");
         QTest::mouseClick(w.BtConferma, Qt::LeftButton);
       },
       "Si è verificato un errore durante il salvataggio del messaggio!", "Nuova risposta"},
      {"modifica",
       [](TForm_WhatsApp& w, ScriptedDialogs&, const std::string& id) {
         MenuItem(w.BtGestisciMessaggi, w.Messaggi, "msg" + id)->trigger();
         // Selecting everything makes the typing replace the loaded reply instead of adding to it.
         w.TestoMess->selectAll();
         QTest::keyClicks(w.TestoMess, "Testo nuovo");
         QTest::mouseClick(w.BtConferma, Qt::LeftButton);
       },
       "Si è verificato un errore durante il salvataggio del messaggio!", "Testo nuovo"},
      {"elimina",
       [](TForm_WhatsApp& w, ScriptedDialogs& dialogs, const std::string& id) {
         // This text has nothing to do with the reply being deleted; it shows that a failed delete
         // leaves a message in progress alone.
         w.TestoMess->setPlainText("In corso");
         dialogs.PushAnswer(platform::Answer::Yes);
         MenuItem(w.BtEliminaMessaggi, w.EliminaMessaggi, "del" + id)->trigger();
       },
       "Si è verificato un errore durante l'eliminazione del messaggio!", "In corso"},
  };
  for (const Case& c : cases) {
    // Just these two faults are used, without LockBusy, so the expected text is the command's own
    // and kBusy plays no part.
    for (const LocalFaultCase& fault : LocalFaults({LocalFault::WriteRefused, LocalFault::DiskFull})) {
      SCOPED_TRACE(std::string(c.name) + ": " + fault.Name);
      Database->Execute("DELETE FROM table_whatsapp");
      Database->Execute("INSERT INTO table_whatsapp VALUES (NULL,'Grazie, a presto')");
      const std::string id = std::to_string(Database->LastInsertRowId());
      const std::string before = Replies();
      TForm_WhatsApp w;
      ScriptedDialogs dialogs;
      {
        LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_whatsapp"});
        c.click(w, dialogs, id);
      }
      // Guards the next line, as back() on an empty vector is undefined.
      ASSERT_FALSE(dialogs.Texts().empty());
      EXPECT_EQ(dialogs.Texts().back(), c.failed);
      // Some commands may show other dialogs first; none of them may announce a success.
      for (const std::string& text : dialogs.Texts()) EXPECT_EQ(text.find("successo"), std::string::npos) << text;
      EXPECT_EQ(Replies(), before);
      EXPECT_EQ(w.TestoMess->toPlainText().toStdString(), c.text);
    }
  }
}

// A new card keeps its requests under a temporary id until the customer is saved, and closing it
// has to delete them. When that delete fails the card must stay open, as the requests would
// otherwise be left without an owner.
TEST_F(CustomerWriteFaults, ClosingANewCardWhoseRequestsCannotBeDeletedSaysSoAndKeepsTheCard) {
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::WriteRefused, LocalFault::DiskFull})) {
    SCOPED_TRACE(fault.Name);
    QTest::mouseClick(ClientiWindow().BtNuovo, Qt::LeftButton);
    // A QPointer becomes null if the card is deleted, so the checks after closing can ask about it
    // without touching freed memory.
    QPointer<TForm_ClientiAdd> card = LastCard();
    ASSERT_NE(card, nullptr);
    // Stored under the card's temporary id, the one the close uses to find what it must delete.
    AddRequest(card->TempCustomerId, "22 - Nautica", {"1 - Gommone"});
    QTest::keyClicks(card->Edit_Cognome, "Rossi");
    const std::string before = Stored();
    ScriptedDialogs dialogs;
    dialogs.PushAnswer(platform::Answer::Yes);
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_query"});
      card->close();
    }
    // If the close had scheduled the card for deletion, it would happen here and the next check
    // would fail.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(card.isNull());
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(dialogs.Texts(),
              (std::vector<std::string>{"ATTENZIONE : Sicuro di voler chiudere senza aver salvato il cliente?",
                                        "Impossibile eliminare le richieste registrate per questo cliente: la scheda "
                                        "resta aperta."}));
    EXPECT_EQ(Stored(), before);
    // Without the fault the same close deletes the card's requests.
    dialogs.PushAnswer(platform::Answer::Yes);
    card->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A closed card may be deleted or just hidden; both count as closed.
    EXPECT_TRUE(card.isNull() || !card->isVisible());
    // Proves that the first close failed because of the fault alone, and leaves the table empty
    // for the next round.
    EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_query").Scalar(), "0");
  }
}
