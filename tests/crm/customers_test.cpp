/*
 * Drives the customer archive's windows with simulated clicks and keys, then checks what the
 * widgets show, which dialogs came up and which rows reached the database. Most tests share a
 * fixture that closes the customer cards left open, because the list of open cards outlives a
 * single test. Replies to questions and prompts are queued in dialogs_ before the click that
 * raises them, since the dialog is answered during that click. The consent tests also redirect the
 * home folder and the print answer, and inspect the resulting text or PDF. A few plain tests call
 * the model list and RTF parsers directly.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "core/app_state.h"
#include "crm/crm.h"
#include "crm/customers_data.h"
#include "crm/customers_forms.h"
#include "crm_test_support.h"
#include "platform/app_paths.h"
#include "support/fake_http_server.h"
#include "support/local_faults.h"
#include "platform/print_dialogs.h"
#include "publishing/services.h"

namespace {

// Takes column 0 of the top-level rows in display order, so one equality check covers the content,
// the number and the sorting of the rows. Child rows are not visited.
std::vector<std::string> Captions(QTreeWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(0).toStdString());
  return out;
}

// Searches from the back for the latest card still alive. An entry can be null after its card is
// gone, so the last element alone is not enough; with no live card the result is null.
TForm_ClientiAdd* LastCard() {
  auto& cards = ClientiWindow().OpenCustomerCards;
  for (auto it = cards.rbegin(); it != cards.rend(); ++it)
    if (*it) return *it;
  return nullptr;
}

// Every print dialog is answered with the PDF printer.
void PrintToPdf() {
  // The answerer stays installed after this function returns; the tests that use it call
  // ClearPrintAnswerer at their end.
  platform::SetPrintAnswerer([](const platform::PrintRequest&) {
    platform::PrintReply r;
    r.accepted = true;
    r.printer = platform::kPdfPrinterName;
    return r;
  });
}

// The archive list menu's consent print.
QAction* ConsentPrintAction(TForm_Clienti& w) {
  // The action is found by its exact visible caption, so a changed menu text gives null. Callers
  // assert on the result before triggering it.
  for (QAction* a : w.PopupLista->actions())
    if (a->text() == "Stampa il documento sul consenso dei dati per fini commerciali") return a;
  return nullptr;
}

// Holds DatabaseLock on another thread while alive.
class LockHolder {
 public:
  // Returns once the other thread owns the lock, so code after the constructor is certain to find
  // it busy. Enter and Leave both run on that same thread.
  LockHolder() {
    thread_ = std::thread([this] {
      DatabaseLock.Enter();
      held_.set_value();
      release_.get_future().wait();
      DatabaseLock.Leave();
    });
    held_.get_future().wait();
  }
  // The signal has to precede the join: the thread waits for it before leaving the lock, and
  // joining first would block forever.
  ~LockHolder() {
    release_.set_value();
    thread_.join();
  }

 private:
  // Two one-shot signals in opposite directions: held_ tells the constructor that the lock is
  // taken, release_ tells the thread to give it up.
  std::promise<void> held_, release_;
  std::thread thread_;
};

// HOME (and the user folders read below it) inside the test's folder while alive.
class HomeInside {
 public:
  // Both old values are saved before either variable is overwritten. An unset variable is kept as
  // nullopt, which is different from one set to an empty string.
  explicit HomeInside(const std::filesystem::path& home) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  }
  // A variable that was unset before is removed again instead of being left as an empty string,
  // which programs may treat differently.
  ~HomeInside() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
  }

 private:
  // The names are string literals, so keeping bare pointers to them is enough; the values are
  // copied because setenv can invalidate what getenv returned.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Deletes the cards at once instead of asking them to close, then drops the entries, including
// those already null.
void CloseAllCards() {
  for (auto& c : ClientiWindow().OpenCustomerCards)
    if (c) delete c.data();
  ClientiWindow().OpenCustomerCards.clear();
}

}  // namespace

// This destructor runs before the one of CrmTest, so the cards are gone before the base class
// tears down what it set up.
class CustomersTest : public CrmTest {
 protected:
  ~CustomersTest() override { CloseAllCards(); }
};

// Typed text has to match literally. Were % still a wildcard, the first case would list all five
// customers instead of the one whose city contains it; the double quote likewise has to arrive as
// plain data.
TEST_F(CustomersTest, SearchIsBoundAndEscapesWildcards) {
  AddCustomer("Verdi", "Anna", "", "", "Roma");
  AddCustomer("Rossi", "Mario", "3331234567", "", "Milano");
  AddCustomer("Bianchi", "Luca", "", "", "Sconto 100%");
  AddCustomer("Neri_x", "Pia", "", "", "Torino");
  AddCustomer("a\"b", "Quote", "", "", "");
  TForm_Clienti& w = ClientiWindow();
  QTest::mouseClick(w.BtAggiorna, Qt::LeftButton);
  // The expected order puts the lower-case a after the capital V, so the list is not sorted by
  // ignoring case.
  EXPECT_EQ(Captions(w.Lista), (std::vector<std::string>{"Bianchi Luca", "Neri_x Pia", "Rossi Mario", "Verdi Anna",
                                                          "a\"b Quote"}));
  // The cases also show which data is searched: "1234" is found inside the mobile 3331234567, and
  // "ROMA" finds the city Roma whatever its case. Text without a match must empty the list.
  struct Case {
    const char* typed;
    std::vector<std::string> listed;
  } cases[] = {
      {"%", {"Bianchi Luca"}},
      {"_", {"Neri_x Pia"}},
      {"1234", {"Rossi Mario"}},
      {"ROMA", {"Verdi Anna"}},
      {"a\"b", {"a\"b Quote"}},
      {"nessuno", {}},
  };
  for (const Case& c : cases) {
    // keyClicks adds to what the box already holds, so the previous case's text has to go first.
    w.Edit_cerca->clear();
    QTest::keyClicks(w.Edit_cerca, QString::fromUtf8(c.typed));
    QTest::keyClick(w.Edit_cerca, Qt::Key_Return);
    EXPECT_EQ(Captions(w.Lista), c.listed) << c.typed;
  }
}

// Saves the same new card twice: first without the privacy tick, which must write nothing, then
// with it.
TEST_F(CustomersTest, NewCardSavesWithPrefixAndRefilesRequests) {
  TForm_Clienti& w = ClientiWindow();
  QTest::mouseClick(w.BtNuovo, Qt::LeftButton);
  TForm_ClientiAdd* card = LastCard();
  ASSERT_NE(card, nullptr);
  // An unsaved customer has no row yet, so requests are filed under a temporary id of 90000000 or
  // more until the save supplies the real one.
  const std::string temp = card->TempCustomerId;
  ASSERT_GE(std::stoll(temp), 90000000);
  AddRequest(temp, "22 - Nautica", {"1 - Barca a motore"});
  QTest::keyClicks(card->Edit_Cognome, "Rossi");
  QTest::keyClicks(card->Edit_Nome, "Mario");
  QTest::keyClicks(card->Edit_Cellulare, "333 1234567");
  // This save is refused because the privacy box is still clear. The card stays usable, and the
  // second attempt relies on the fields typed above.
  QTest::mouseClick(card->BtSalvataggio, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.WasAsked(
      "E' obbligatorio selezionare la casella del trattamento dei dati per poter aggiungere il cliente!"));
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_clienti").Scalar(), "0");

  card->CheckPrivacy->click();
  // A successful save destroys the card, so from here its life is watched through a QPointer,
  // which turns null instead of dangling.
  QPointer<TForm_ClientiAdd> alive(card);
  QTest::mouseClick(card->BtSalvataggio, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.WasAsked("Cliente aggiunto con successo!"));
  QApplication::processEvents();
  // processEvents does not deliver deferred deletions here, so they are sent explicitly; without
  // this the card would still be alive at the next check.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  ResultTable t = Database->Query("SELECT id, cellulare, checktelefonate, creazione FROM table_clienti");
  ASSERT_EQ(t.RowCount(), 1);
  // The prefix is put in front and the space inside the number is kept: "333 1234567" becomes
  // "+39333 1234567".
  EXPECT_EQ(t.Field(0, 1), "+39333 1234567");
  EXPECT_EQ(t.Field(0, 2), "-1");
  // The request was added under the temporary id, so finding the new customer's id here proves the
  // save moved it.
  EXPECT_EQ(Database->Query("SELECT iduser FROM table_query").Scalar(), t.Field(0, 0));
}

// The +39 prefix goes only to a number that has no international prefix yet, whether written as 00
// or +. An empty number stays empty instead of becoming a bare prefix.
TEST_F(CustomersTest, MobileNormalisation) {
  EXPECT_EQ(NormaliseMobile("3331234567"), "+393331234567");
  EXPECT_EQ(NormaliseMobile("00393331234567"), "00393331234567");
  EXPECT_EQ(NormaliseMobile("+4917012345"), "+4917012345");
  EXPECT_EQ(NormaliseMobile(""), "");
}

// Saves one edited card three times: with the lock busy, with a failing statement, then normally.
// The name is typed once, so the last save succeeds only if both failures left the card's contents
// alone.
TEST_F(CustomersTest, BusyLockKeepsTheCardOpenAndFailedSaveIsNotReportedAsDone) {
  const std::string id = AddCustomer("Rossi", "Mario");
  TForm_Clienti& w = ClientiWindow();
  w.ModificaCliente(id, nullptr);
  TForm_ClientiAdd* card = LastCard();
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->CheckPrivacy->isChecked());
  // For a customer already in the archive the privacy consent is shown as given and cannot be
  // taken back from the card.
  EXPECT_FALSE(card->CheckPrivacy->isEnabled());
  EXPECT_EQ(card->AggiuntoLabel->text().toStdString(), "Cliente aggiunto il 05/03/2024 14.07.09  ");
  card->Edit_Nome->setText("Luigi");
  {
    // The lock is freed only when this scope ends, after the click has returned. A save that
    // waited without limit for the lock would therefore hang the test.
    LockHolder busy;
    QTest::mouseClick(card->BtSalvataggio, Qt::LeftButton);
  }
  EXPECT_TRUE(dialogs_.WasAsked("Database occupato, riprova tra qualche secondo."));
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->Edit_Nome->text(), "Luigi");

  // With a column renamed the save's SQL fails. The name is put back straight after the click, so
  // that the third save can work.
  Database->Execute("ALTER TABLE table_clienti RENAME COLUMN swift TO swift_old");
  QTest::mouseClick(card->BtSalvataggio, Qt::LeftButton);
  Database->Execute("ALTER TABLE table_clienti RENAME COLUMN swift_old TO swift");
  // This has to be checked before the last save, which does raise that message.
  EXPECT_FALSE(dialogs_.WasAsked("Cliente aggiornato con successo!"));
  EXPECT_TRUE(dialogs_.WasAsked("Si è verificato un errore durante il salvataggio del cliente!"));
  EXPECT_TRUE(card->isVisible());

  QTest::mouseClick(card->BtSalvataggio, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.WasAsked("Cliente aggiornato con successo!"));
  EXPECT_EQ(Database->Query("SELECT nome FROM table_clienti WHERE id = ?", {id}).Scalar(), "Luigi");
}

// The mobile is typed without a prefix while the stored one has +39, so the two match only once
// normalised. The landlines 099 and 0612345 differ, which leaves the mobile as the sole cause of
// the warning.
TEST_F(CustomersTest, DuplicatePhoneWarningListsTheOtherCustomer) {
  AddCustomer("Rossi", "Mario", "+393331234567", "0612345");
  TForm_Clienti& w = ClientiWindow();
  QTest::mouseClick(w.BtNuovo, Qt::LeftButton);
  TForm_ClientiAdd* card = LastCard();
  QTest::keyClicks(card->Edit_Cognome, "Bianchi");
  QTest::keyClicks(card->Edit_Cellulare, "3331234567");
  QTest::keyClicks(card->Edit_Telefono, "099");
  card->CheckPrivacy->click();
  // Answering No must abandon the save: the count below stays at 1 and the card remains open for
  // correction.
  dialogs_.PushAnswer(platform::Answer::No);
  QTest::mouseClick(card->BtSalvataggio, Qt::LeftButton);
  const auto texts = dialogs_.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(),
            "ATTENZIONE : Sembra che il cellulare o il numero fisso appartengano ad un cliente già registrato : "
            "\r\n\r\nRossi Mario\r\n\r\n\r\nSalvare ugualmente?");
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_clienti").Scalar(), "1");
  EXPECT_TRUE(card->isVisible());
}

TEST_F(CustomersTest, DeleteRemovesCheckedCustomersAndTheirRequests) {
  const std::string a = AddCustomer("Alfa", "A");
  const std::string b = AddCustomer("Beta", "B");
  AddRequest(a, "23 - Animali", {});
  AddRequest(b, "23 - Animali", {});
  TForm_Clienti& w = ClientiWindow();
  QTest::mouseClick(w.BtAggiorna, Qt::LeftButton);
  ASSERT_EQ(w.Lista->topLevelItemCount(), 2);
  w.Lista->topLevelItem(0)->setCheckState(0, Qt::Checked);
  // The ticked row and the current row differ on purpose: with Alfa ticked and Beta current,
  // deletion has to follow the tick.
  w.Lista->setCurrentItem(w.Lista->topLevelItem(1));
  dialogs_.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(w.BtElimina, Qt::LeftButton);
  EXPECT_EQ(Captions(w.Lista), (std::vector<std::string>{"Beta B"}));
  // Only the request of Beta may remain, since a request left behind by Alfa would point to a
  // customer that no longer exists.
  EXPECT_EQ(Database->Query("SELECT iduser FROM table_query").Scalar(), b);
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_clienti").Scalar(), "1");
}

TEST_F(CustomersTest, SortingByColumnFlipsDirection) {
  AddCustomer("Alfa", "A", "", "", "Zara");
  AddCustomer("Beta", "B", "", "", "Asti");
  TForm_Clienti& w = ClientiWindow();
  QTest::mouseClick(w.BtAggiorna, Qt::LeftButton);
  // The window is shared between tests, so the sort state is set by hand to one known starting
  // point.
  w.SortColumn = 0;
  w.SortDirection = 1;
  // Picking another column sorts it ascending, so Asti comes before Zara and Beta leads. Picking
  // the same column again reverses the order.
  w.ListaColumnClick(1);
  EXPECT_EQ(Captions(w.Lista), (std::vector<std::string>{"Beta B", "Alfa A"}));
  w.ListaColumnClick(1);
  EXPECT_EQ(Captions(w.Lista), (std::vector<std::string>{"Alfa A", "Beta B"}));
}

// Of the three names entered, the second repeats the first exactly and is refused; the third
// differs only in case and counts as another group.
TEST_F(CustomersTest, GroupNamesAreUniqueByExactCase) {
  TForm_Gruppi& g = GruppiWindow();
  g.Inizializza();
  for (const char* name : {"Clienti VIP", "Clienti VIP", "clienti vip"}) {
    platform::DialogReply reply;
    reply.value = name;
    // Each click on the add button opens a prompt that takes one queued reply, so the reply must
    // be in place before the click.
    dialogs_.Push(reply);
    QTest::mouseClick(g.BtAggiungi, Qt::LeftButton);
  }
  EXPECT_TRUE(dialogs_.WasAsked("Esiste già un gruppo con lo stesso nome!"));
  EXPECT_EQ(Captions(g.Lista), (std::vector<std::string>{"Clienti VIP", "clienti vip"}));
  // A customer keeps the name of a renamed group.
  const std::string id = AddCustomer("Rossi", "Mario", "", "", "", "Clienti VIP");
  g.Lista->setCurrentItem(g.Lista->topLevelItem(0));
  platform::DialogReply rename;
  rename.value = "Oro";
  dialogs_.Push(rename);
  QTest::mouseClick(g.BtRinomina, Qt::LeftButton);
  ClientiWindow().ModificaCliente(id, nullptr);
  // The customer stores the group's name as text, so the card still offers the old name although
  // the group list now says "Oro".
  EXPECT_EQ(LastCard()->Edit_Gruppo->currentText().toStdString(), "Clienti VIP");
  g.hide();
}

TEST_F(CustomersTest, RequestEditorStoresSaleAndRefusesBadNumbers) {
  const std::string id = AddCustomer("Rossi", "Mario");
  ClientiWindow().ModificaCliente(id, nullptr);
  TForm_ClientiAdd* card = LastCard();
  QTest::mouseClick(card->AddMatch, Qt::LeftButton);
  // The editor may be a child of the card or a window of its own that refers back through
  // OwnerCard, so both places are searched.
  TForm_Query* editor = card->findChild<TForm_Query*>();
  if (editor == nullptr)
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* q = qobject_cast<TForm_Query*>(top); q != nullptr && q->OwnerCard == card) editor = q;
  ASSERT_NE(editor, nullptr);
  editor->Categoria->setCurrentText("7 - Appartamenti");
  // The chosen category decides the captions of the parameter boxes and how many are used; for
  // flats the fifth box, index 4, is hidden.
  EXPECT_EQ(editor->SubLabel[2]->text().toStdString(), "Locali : ");
  EXPECT_TRUE(editor->Sub[4]->isHidden());
  editor->Sub[0]->setCurrentText("Vendita");
  QTest::keyClicks(editor->Sub[1]->lineEdit(), "80");
  editor->Sub[2]->setCurrentText("3");
  // The thousands dot makes the price invalid. The message names the parameter by its caption, and
  // nothing is stored until the value is corrected.
  QTest::keyClicks(editor->Sub[3]->lineEdit(), "1.500");
  QTest::mouseClick(editor->BtSalvaQuery, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.WasAsked("Il parametro \"Prezzo max\" può contenere solo numeri!"));
  // An empty parameter is accepted, so clearing the box is enough for the save to go through.
  editor->Sub[3]->setEditText("");
  QTest::mouseClick(editor->BtSalvaQuery, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.WasAsked("Operazione completata!"));
  ResultTable t = Database->Query("SELECT iduser, categoria, sub1, sub2, sub3, sub4, testosub4 FROM table_query");
  ASSERT_EQ(t.RowCount(), 1);
  EXPECT_EQ(t.Field(0, 0), id);
  // "Vendita" is stored as -1 and not as its text, while the two numeric choices after it are
  // stored as typed.
  EXPECT_EQ(t.Field(0, 2), "-1");
  EXPECT_EQ(t.Field(0, 3), "80");
  EXPECT_EQ(t.Field(0, 4), "3");
  EXPECT_EQ(t.Field(0, 5), "");
  // The caption is saved next to the value, with its trailing colon and space.
  EXPECT_EQ(t.Field(0, 6), "Prezzo max : ");
  ASSERT_EQ(card->Lista->topLevelItemCount(), 1);
  EXPECT_EQ(card->Lista->topLevelItem(0)->child(0)->text(0).toStdString(), "Richiesta :  Vendita");
}

// Each object becomes one "id - value" entry, in the order received. Text that is not JSON gives
// an empty list and no exception.
TEST(ModelList, ReadsIdAndValuePairs) {
  EXPECT_EQ(ParseModelList(R"([{"id":"12","value":"Serie 1"},{"id":"13","value":"X5"}])"),
            (std::vector<std::string>{"12 - Serie 1", "13 - X5"}));
  EXPECT_TRUE(ParseModelList("garbage").empty());
}

// Checks that a customer's requests find the right ads, and that an ad finds the right requests,
// on the same data.
TEST_F(CustomersTest, MatchingBothWays) {
  const std::string c = AddCustomer("Rossi", "Mario");
  // The car request asks for one brand, leaves the model open and caps the price at 20000.
  const std::string bmw_req = AddRequest(c, "2 - Auto", {"000085 - BMW", "", "20000"});
  const std::string garage_req = AddRequest(c, "31 - Garage e box", {});
  // The two boat requests differ in the second parameter, 8 against 12. The boat below is 10 long,
  // so it satisfies the first and falls short of the second.
  const std::string boat8 = AddRequest(c, "22 - Nautica", {"", "8"});
  const std::string boat12 = AddRequest("77", "22 - Nautica", {"", "12"});
  auto car = [&](const std::string& title, const std::string& marca, const std::string& price) {
    const std::string id = AddAd(title, "2 - Auto", price);
    Database->Execute("INSERT INTO table_auto (idannuncio, marca, modello, carburante, cambio, km) VALUES (?,?,'','','','')",
                      {id, marca});
    return id;
  };
  const std::string bmw_ok = car("BMW 1", "000085 - BMW", "15000");
  const std::string bmw_dear = car("BMW 2", "000085 - BMW", "25000");
  // An ad without a brand is not ruled out by a request that names one, so it matches in both
  // directions.
  const std::string nobrand = car("Senza marca", "", "1000");
  const std::string audi = car("Audi", "000009 - AUDI", "1000");
  // A price that is not a number cannot be compared with the maximum, and the ad is kept instead
  // of being dropped.
  const std::string bmw_tratt = car("BMW 3", "000085 - BMW", "trattabile");
  const std::string garage = AddAd("Box", "31 - Garage e box", "5000");
  // Land and garages keep their details in the same table, so this ad shows that the category
  // still separates them: the garage request must not find it.
  const std::string land = AddAd("Terreno", "30 - Terreni e rustici", "5000");
  for (const std::string& id : {garage, land})
    Database->Execute("INSERT INTO table_terrenigarage (idannuncio, vendesi, superficie) VALUES (?,'','')", {id});
  const std::string boat = AddAd("Barca", "22 - Nautica", "9000");
  Database->Execute("INSERT INTO table_nautica (idannuncio, tipologia, lunghezza) VALUES (?,'1 - Barca a motore','10')",
                    {boat});

  // Three ads are left out: the BMW at 25000, above the 20000 limit, the Audi for its brand and
  // the land for its category. The rest come in the order they were added.
  EXPECT_EQ(MatchingFromUser(*Database, c),
            (std::vector<std::string>{bmw_ok, nobrand, bmw_tratt, garage, boat}));
  // An id that is not a number gives an empty result instead of an error.
  EXPECT_TRUE(MatchingFromUser(*Database, "??").empty());

  struct Case {
    std::string ad;
    std::vector<std::string> requests;
  } cases[] = {
      {bmw_ok, {bmw_req}},      {bmw_dear, {}},   {audi, {}},  {nobrand, {bmw_req}},
      {boat, {boat8}},          {garage, {garage_req}},        {land, {}},
  };
  for (const Case& k : cases) EXPECT_EQ(MatchingFromADS(*Database, k.ad), k.requests) << k.ad;
  (void)boat12;

  // The batch gives the same answers as one ad at a time.
  for (const AdMatches& m : MatchingFromADSBatch(*Database, {}))
    EXPECT_EQ(m.request_ids, MatchingFromADS(*Database, m.ad_id)) << m.ad_id;
}

TEST_F(CustomersTest, MatchingFromAnAdShowsTheCustomers) {
  const std::string c = AddCustomer("Rossi", "Mario", "3331", "", "Roma");
  AddRequest(c, "23 - Animali", {"1 - Cane"});
  const std::string dog = AddAd("Cucciolo", "23 - Animali", "100");
  Database->Execute("INSERT INTO table_animali (idannuncio, tipologia) VALUES (?, '1 - Cane')", {dog});
  const std::string cat = AddAd("Gatto", "23 - Animali", "100");
  Database->Execute("INSERT INTO table_animali (idannuncio, tipologia) VALUES (?, '2 - Gatto')", {cat});
  // The ad without a matching request goes first: it must end in a message, while the second one
  // opens a result window.
  ShowMatchingRequests(cat);
  EXPECT_TRUE(dialogs_.WasAsked("Non hai alcuna richiesta compatibile con questo annuncio."));
  ShowMatchingRequests(dog);
  // The result window is found among the visible top-level windows, because ShowMatchingRequests
  // is called here without using any return value.
  TForm_QueryResult* result = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* r = qobject_cast<TForm_QueryResult*>(top); r != nullptr && r->isVisible()) result = r;
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Titolo->text().toStdString(), "Ricerca tra le richieste per \"Cucciolo\" ");
  ASSERT_EQ(result->Lista->topLevelItemCount(), 1);
  EXPECT_EQ(result->Lista->topLevelItem(0)->text(0).toStdString(), "Rossi Mario - Roma");
  EXPECT_EQ(result->Lista->topLevelItem(0)->text(1).toStdString(), "05/03/2024");
  result->Lista->setCurrentItem(result->Lista->topLevelItem(0));
  // The button opens the card of the customer behind the selected request, which is then
  // recognised by its id.
  QTest::mouseClick(result->BtShow, Qt::LeftButton);
  ASSERT_NE(LastCard(), nullptr);
  EXPECT_EQ(LastCard()->CustomerId, c);
  // A window left open would be a candidate for later tests, which also search for a visible
  // result window.
  delete result;
}

// Uses a tiny template so that each substitution can be checked: the surname occurs twice and both
// places must be filled, and the two call marks must turn into one ticked and one empty box.
TEST_F(CustomersTest, ConsentDocumentPrintsToPdf) {
  HomeInside home(folder_.path());
  folder_.Write("Consenso.rtf",
                "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Io sottoscritto <COGNOME> <NOME>\\par "
                "Impresa <IMPRESA> di <LUOGO>, <COGNOME>\\par Telefonate \\<TELSI>? si \\<TELNO>? no\\par }");
  SetConsentTemplateFolder(folder_.path());
  SetSettingText("Subito_Nome", "Autosalone");
  SetSettingText("Subito_Provincia", "RM - Roma");
  PrintToPdf();
  TForm_Clienti& w = ClientiWindow();
  ASSERT_TRUE(w.Stampa("Rossi", "Mario", "Autosalone", "Roma", true, false, true));
  // The filled text is read from the window's Consenso widget after printing, so the wording is
  // checked without parsing the PDF.
  const QString text = w.Consenso->toPlainText();
  EXPECT_TRUE(text.contains("Io sottoscritto Rossi Mario")) << text.toStdString();
  EXPECT_TRUE(text.contains("Impresa Autosalone di Roma, Rossi"));
  EXPECT_TRUE(text.contains(QString::fromUtf8("Telefonate \u2611 si \u2610 no")));
  // Any PDF below the test folder counts here, as this test does not depend on its name or place.
  bool pdf = false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.path()))
    pdf = pdf || e.path().extension() == ".pdf";
  EXPECT_TRUE(pdf);
  // A missing template prints nothing.
  std::filesystem::remove(folder_.path() / "Consenso.rtf");
  // With the template gone Stampa must report failure through its return value.
  EXPECT_FALSE(w.Stampa("Rossi", "Mario", "", "", true, true, true));
  // The print answer and the template folder outlive the test, so both are reset for the tests
  // that follow.
  platform::ClearPrintAnswerer();
  SetConsentTemplateFolder({});
}

TEST(ConsentTemplate, ShippedTemplateReadsAsText) {
  // The build copies the template beside the program, one folder above the tests.
  const std::filesystem::path file = platform::ExecutableFolder().parent_path() / "Consenso.rtf";
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in.good());
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the tick marks are applied here. The placeholders for names, company, place and date must
  // still be in the text, since the checks below look for them unfilled.
  const std::string text = RtfToPlainText(ApplyConsentMarks(raw, true, false, true));
  for (const char* placeholder : {"<COGNOME>", "<NOME>", "<IMPRESA>", "<LUOGO>", "<DATA>"})
    EXPECT_NE(text.find(placeholder), std::string::npos) << placeholder;
  EXPECT_NE(text.find("finalità"), std::string::npos);
  // Each question has a pair of boxes, and the flags must tick exactly one: the first pair is
  // answered yes, the second no.
  EXPECT_NE(text.find("\u2611 acconsentire \u2610 non acconsentire a essere contattato"), std::string::npos) << text;
  EXPECT_NE(text.find("\u2610 acconsentire \u2611 non acconsentire a ricevere chiamate"), std::string::npos);
  // The font table is formatting data, so neither its control word nor a font name may leak into
  // the readable text.
  EXPECT_EQ(text.find("fonttbl"), std::string::npos);
  EXPECT_EQ(text.find("Arial"), std::string::npos);
}

TEST(ConsentTemplate, OutOfRangeUnicodeCodesAreDroppedAndTheRestIsRead) {
  // This is 2 to the power of 64 plus 4: a parser that let the number wrap in 64 bits would read
  // it as 4 and take it for a valid code.
  const std::string twenty = "18446744073709551620";
  const std::pair<std::string, std::string> cases[] = {
      {"{\\rtf1 A\\u8364?B}", "A\u20acB"},
      {"{\\rtf1 A\\u-4064?B}", "A\uf020B"},
      {"{\\rtf1 A\\u" + twenty + "?B}", "A?B"},
      {"{\\rtf1 A\\u" + std::string(400, '9') + "?B}", "A?B"},
      {"{\\rtf1 A\\u65536?B}", "A?B"},
      {"{\\rtf1 A\\u-32769?B}", "A?B"},
      {"{\\rtf1\\uc2 A\\u8364xyB}", "A\u20acB"},
      {"{\\rtf1\\uc" + twenty + " A\\u8364?B}", "A\u20acB"},
      {"{\\rtf1\\uc-1 A\\u8364?B}", "A\u20acB"},
  };
  for (const auto& [rtf, text] : cases) EXPECT_EQ(RtfToPlainText(rtf), text) << rtf;
}

namespace {

// The y values grow downwards from the top of the page, so the smallest y_min belongs to the
// highest word.
struct PdfWord {
  double x_min, y_min, x_max, y_max;
  std::string text;
};

// The words of a PDF with their boxes in points, read with pdftotext -bbox.
std::vector<PdfWord> PdfWords(const std::filesystem::path& pdf, double& page_width) {
  // The word list is written beside the PDF under a fixed name, so a second call in the same
  // folder overwrites it.
  const std::filesystem::path html = pdf.parent_path() / "words.html";
  const std::string command = "pdftotext -bbox \"" + pdf.string() + "\" \"" + html.string() + "\"";
  // Needs pdftotext on the search path. A failure is recorded but does not stop the function;
  // without an output file it returns no words and a width of 0.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(html);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<PdfWord> words;
  page_width = 0;
  // 13 is the length of the text searched for, so the number starts right after the opening quote;
  // atof stops at the closing one.
  if (size_t at = page.find("<page width=\""); at != std::string::npos) page_width = std::atof(page.c_str() + at + 13);
  size_t pos = 0;
  while ((pos = page.find("<word ", pos)) != std::string::npos) {
    PdfWord w{};
    // Searches onward from the current word's tag and skips the name plus the two characters =" to
    // reach the number. For xMin="72.5" it returns 72.5.
    const auto value = [&](const char* name) {
      const size_t at = page.find(std::string(name) + "=\"", pos);
      return std::atof(page.c_str() + at + std::strlen(name) + 2);
    };
    w.x_min = value("xMin");
    w.y_min = value("yMin");
    w.x_max = value("xMax");
    w.y_max = value("yMax");
    // The text lies between the end of the opening tag and the closing tag. It is taken as
    // written, so an entity such as &amp; is not decoded.
    const size_t open = page.find('>', pos) + 1;
    w.text = page.substr(open, page.find("</word>", open) - open);
    words.push_back(w);
    // Moving past the opening tag is what makes the next search find the following word instead of
    // this one again.
    pos = open;
  }
  return words;
}

}  // namespace

TEST_F(CustomersTest, ConsentSheetFromTheListMenuIsPrintedAtAReadableSize) {
  HomeInside home(folder_.path());
  SetConsentTemplateFolder(platform::ExecutableFolder().parent_path());  // the shipped template
  SetSettingText("Subito_Nome", "Autosalone Bianchi");
  SetSettingText("Subito_Provincia", "RM - Roma");
  Database->Execute("UPDATE table_clienti SET checktelefonate = '-1'");
  const std::string id = AddCustomer("Rossi", "Mario", "3331234567");
  PrintToPdf();
  TForm_Clienti& w = ClientiWindow();
  w.CaricaClienti("");
  ASSERT_EQ(w.Lista->topLevelItemCount(), 1);
  w.Lista->setCurrentItem(w.Lista->topLevelItem(0));
  QAction* print = ConsentPrintAction(w);
  ASSERT_NE(print, nullptr);
  print->trigger();
  // The documents folder is found below the redirected home, and the file name is built from the
  // customer's name and the day in year-month-day order.
  const std::filesystem::path pdf = folder_.path() / "Documents" / "Brivolampex" / "Consensi privacy" /
                                    ("Consenso Rossi Mario " + CoreNow().date().toString("yyyy-MM-dd").toStdString() + ".pdf");
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_TRUE(dialogs_.WasAsked("Il documento è stato salvato in formato PDF su \r\n" + pdf.string()));

  double page_width = 0;
  const std::vector<PdfWord> words = PdfWords(pdf, page_width);
  // Enough words are required for the median below to mean something; a nearly blank page stops
  // the test here.
  ASSERT_GT(words.size(), 60u);
  EXPECT_NEAR(page_width, 595, 3);  // A4
  std::vector<double> heights;
  // The starting values are beyond any real page, so the first word replaces them.
  double left = 1e9, right = 0, top = 1e9;
  std::string text;
  for (const PdfWord& word : words) {
    heights.push_back(word.y_max - word.y_min);
    left = std::min(left, word.x_min);
    right = std::max(right, word.x_max);
    top = std::min(top, word.y_min);
    // Each word comes separately, so they are joined with spaces to let the searches below find
    // phrases of several words.
    text += word.text + " ";
  }
  std::sort(heights.begin(), heights.end());
  // The box of a word is about 1.15 times its point size: a body of 10 to 11 points.
  const double body = heights[heights.size() / 2];
  EXPECT_GT(body, 10.0 * 1.05) << body;
  EXPECT_LT(body, 11.5 * 1.25) << body;
  // The heights are sorted, so the first one is the smallest word on the page and sets the lower
  // limit for everything printed.
  EXPECT_GT(heights.front(), 8.0);
  // Margins: one inch on the left, an inch and a half on top, three quarters on the right.
  EXPECT_NEAR(left, 72, 4);
  EXPECT_GT(top, 100);
  // On a page 595 points wide the text must end before 595 - 54 + 1 = 542, which leaves one point
  // of tolerance.
  EXPECT_LT(right, page_width - 54 + 1);
  EXPECT_NE(text.find("Rossi Mario"), std::string::npos) << text;
  EXPECT_NE(text.find("Autosalone Bianchi"), std::string::npos);
  EXPECT_NE(text.find("Roma,"), std::string::npos);
  platform::ClearPrintAnswerer();
  SetConsentTemplateFolder({});
  (void)id;
}

TEST_F(CustomersTest, CarBrandLoadsItsModelsFromTheTemplateService) {
  FakeHttpServer server;
  // The counter is atomic because the handler runs on the server's threads while the test reads it
  // from its own.
  std::atomic<int> requests{0};
  server.server().Get("/templates/api/carmodels.js", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    if (req.get_param_value("v") != "5") res.status = 400;
    if (req.get_param_value("carbrand") == "999999") {
      res.status = 500;
      return;
    }
    res.set_content("[{\"id\":\"1\",\"value\":\"Serie 1\"},{\"id\":\"2\",\"value\":\"Serie 3\"}]", "text/javascript");
  });
  server.Start();
  // The address is set before the editor exists, so its requests go to the local server.
  setenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL", server.base_url().c_str(), 1);
  auto* editor = new TForm_Query();
  editor->show();
  editor->Categoria->setCurrentText("2 - Auto");
  // With no brand chosen there are no models to offer, so the second box stays disabled until an
  // answer arrives.
  EXPECT_FALSE(editor->Sub[1]->isEnabled());
  ASSERT_GT(editor->Sub[0]->count(), 1);
  editor->Sub[0]->setCurrentIndex(1);
  // The list arrives asynchronously, so the wait keeps processing events, for at most five
  // seconds, instead of sleeping.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->Sub[1]->isEnabled(); }, 5000));
  ASSERT_EQ(editor->Sub[1]->count(), 2);
  EXPECT_EQ(editor->Sub[1]->itemText(0).toStdString(), "1 - Serie 1");
  // A failed answer leaves the box enabled and empty.
  editor->Sub[0]->addItem("999999 - PROVA");
  editor->Sub[0]->setCurrentIndex(editor->Sub[0]->count() - 1);
  // The previous brand's models must vanish as soon as the brand changes, before any answer, so
  // that they cannot be chosen for the wrong brand.
  EXPECT_EQ(editor->Sub[1]->count(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->Sub[1]->isEnabled(); }, 5000));
  EXPECT_EQ(editor->Sub[1]->count(), 0);
  // One request for each brand chosen: a failed answer is not retried.
  EXPECT_EQ(requests.load(), 2);
  delete editor;
}

TEST_F(CustomersTest, AdResultLeadsToTheMainListAndTheNamesAreCapitalised) {
  const std::string c = AddCustomer("Rossi", "Mario");
  AddRequest(c, "23 - Animali", {});
  // The quotes in the title must reach the main list's search unchanged, without escaping or
  // trimming.
  const std::string dog = AddAd("Cucciolo \"bello\"", "23 - Animali", "100");
  Database->Execute("INSERT INTO table_animali (idannuncio, tipologia) VALUES (?, '1 - Cane')", {dog});
  std::string searched;
  // The hook holds a reference to a local string, so it is cleared further down before the test
  // ends.
  MainWindowService().CaricaLista = [&](const ListReload& r) { searched = r.Search; };
  ClientiWindow().ModificaCliente(c, nullptr);
  TForm_ClientiAdd* card = LastCard();
  QTest::mouseClick(card->BtQuery, Qt::LeftButton);
  TForm_QueryResult* result = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* r = qobject_cast<TForm_QueryResult*>(top); r != nullptr && r->isVisible()) result = r;
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Titolo->text().toStdString(), "Ricerca tra gli annunci per conto di Rossi Mario ");
  ASSERT_EQ(result->Lista->topLevelItemCount(), 1);
  EXPECT_EQ(result->Lista->topLevelItem(0)->text(1).toStdString(), "Animali");
  result->Lista->setCurrentItem(result->Lista->topLevelItem(0));
  QTest::mouseClick(result->BtShow, Qt::LeftButton);
  EXPECT_EQ(searched, "Cucciolo \"bello\"");
  MainWindowService().CaricaLista = nullptr;
  delete result;

  // setText does not emit editingFinished, so the signal is emitted by hand to run the
  // capitalisation that leaving the field would trigger.
  card->Edit_Citta->setText("reggio emilia");
  emit card->Edit_Citta->editingFinished();
  EXPECT_EQ(card->Edit_Citta->text().toStdString(), "Reggio Emilia");
  card->Edit_Nome->setText("anna maria");
  emit card->Edit_Nome->editingFinished();
  EXPECT_EQ(card->Edit_Nome->text().toStdString(), "Anna Maria");
  // A name that already has capitals inside must be left alone; lowering the rest of each word
  // would turn it into "Mcrae".
  card->Edit_Cognome->setText("McRae");
  emit card->Edit_Cognome->editingFinished();
  EXPECT_EQ(card->Edit_Cognome->text().toStdString(), "McRae");
}

namespace {

// Returns the visible editor that belongs to this card, or null. Hidden editors are passed over,
// so one that was closed but not yet destroyed is not picked.
TForm_Query* EditorOf(TForm_ClientiAdd* card) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* q = qobject_cast<TForm_Query*>(top); q != nullptr && q->OwnerCard == card && q->isVisible()) return q;
  return nullptr;
}

// The item's rectangle is in viewport coordinates, which is why the events go to the viewport and
// not to the tree. The item has to be laid out and its parent expanded beforehand, or the
// rectangle is empty.
void DoubleClick(QTreeWidget* tree, QTreeWidgetItem* item) {
  tree->setCurrentItem(item);
  const QPoint at = tree->visualItemRect(item).center();
  // The view takes a double click on the item it saw pressed first.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

}  // namespace

// Keeps an editor open on a request while the card deletes that request, then saves. The save must
// notice that the row is gone and must not insert it again.
TEST_F(CustomersTest, SavingARequestDeletedMeanwhileIsRefusedAndAddsNothing) {
  const std::string id = AddCustomer("Rossi", "Mario");
  AddRequest(id, "22 - Nautica", {"1 - Gommone", "5", "9000"});
  ClientiWindow().ModificaCliente(id, nullptr);
  TForm_ClientiAdd* card = LastCard();
  ASSERT_NE(card, nullptr);
  card->show();
  // The double click is aimed at real coordinates, so the card has to be on screen and the tree
  // laid out first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(card));
  ASSERT_EQ(card->Lista->topLevelItemCount(), 1);
  card->Lista->expandAll();
  QApplication::processEvents();
  ASSERT_GT(card->Lista->topLevelItem(0)->childCount(), 0);
  DoubleClick(card->Lista, card->Lista->topLevelItem(0)->child(0));
  TForm_Query* editor = EditorOf(card);
  ASSERT_NE(editor, nullptr);
  // The request is deleted from its card while its editor is open.
  card->Lista->setCurrentItem(card->Lista->topLevelItem(0));
  dialogs_.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(card->BtElimina, Qt::LeftButton);
  ASSERT_EQ(Database->Query("SELECT COUNT(*) FROM table_query").Scalar(), "0");

  // A real change is typed, so the refusal cannot be explained by there being nothing to save.
  editor->Sub[2]->setEditText("");
  QTest::keyClicks(editor->Sub[2]->lineEdit(), "8000");
  QTest::mouseClick(editor->BtSalvaQuery, Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts().back(),
            "Questa richiesta non esiste più: è stata eliminata nel frattempo. Nulla è stato salvato.");
  EXPECT_FALSE(dialogs_.WasAsked("Operazione completata!"));
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_query").Scalar(), "0");
  EXPECT_EQ(card->Lista->topLevelItemCount(), 0);
  delete editor;
}

// Holds back the first brand's answer until the second brand's list is shown, then lets it
// through. The late list must not replace the newer one.
TEST_F(CustomersTest, ModelListOfTheEarlierBrandArrivingLastIsDropped) {
  std::promise<void> release_first;
  // A shared future lets the handler wait more than once, should the same brand be requested
  // again.
  std::shared_future<void> first_released = release_first.get_future().share();
  std::atomic<bool> first_answered{false};
  std::string first_code;
  // Declared after the promise, the flag and the code, so it is destroyed before them and its
  // handler cannot outlive what it refers to.
  FakeHttpServer server;
  // Lets the held answer go on every way out, before the server stops.
  struct Release {
    std::promise<void>& promise;
    // Setting a promise twice throws, so the flag makes the destructor harmless after an explicit
    // Now.
    bool done = false;
    void Now() {
      if (!done) promise.set_value();
      done = true;
    }
    ~Release() { Now(); }
  } release{release_first};
  server.server().Get("/templates/api/carmodels.js", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string brand = req.get_param_value("carbrand");
    if (brand == first_code) {
      first_released.wait();
      res.set_content("[{\"id\":\"1\",\"value\":\"Modello di A\"}]", "text/javascript");
      first_answered = true;
      return;
    }
    res.set_content("[{\"id\":\"7\",\"value\":\"Modello di B\"},{\"id\":\"8\",\"value\":\"Altro di B\"}]",
                    "text/javascript");
  });
  server.Start();
  setenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL", server.base_url().c_str(), 1);
  auto* editor = new TForm_Query();
  editor->show();
  editor->Categoria->setCurrentText("2 - Auto");
  ASSERT_GT(editor->Sub[0]->count(), 2);
  const std::string a = editor->Sub[0]->itemText(1).toStdString();
  // The code is filled in before the first brand is selected, so the handler's thread finds it
  // ready when the request comes.
  first_code = a.substr(0, a.find(" - "));
  editor->Sub[0]->setCurrentIndex(1);
  // The second choice follows at once, while the answer to the first is still held, which leaves
  // two requests open together.
  editor->Sub[0]->setCurrentIndex(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->Sub[1]->isEnabled(); }, 5000));
  release.Now();
  // The flag is raised before the handler returns, so the answer may still be on its way; the
  // short wait after it gives a wrongly accepted list time to show up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first_answered.load(); }, 5000));
  QTest::qWait(200);  // the late answer reaches the window's event queue
  // Had the late answer been applied, there would be a single entry, "1 - Modello di A".
  ASSERT_EQ(editor->Sub[1]->count(), 2);
  EXPECT_EQ(editor->Sub[1]->itemText(0).toStdString(), "7 - Modello di B");
  delete editor;
  // Later editors must not be sent to this server, which stops when the test ends.
  setenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL", "http://127.0.0.1:9", 1);
}

TEST_F(CustomersTest, EachPrintedConsentIsAFileOfItsCustomerInTheDocumentsFolder) {
  HomeInside home(folder_.path());
  SetConsentTemplateFolder(platform::ExecutableFolder().parent_path());
  AddCustomer("Rossi", "Mario", "3331234567");
  // A slash would split the file name into a folder and a file, so it becomes an underscore; the
  // apostrophe is allowed and stays.
  AddCustomer("D'Amico", "Anna/Maria", "3339876543");
  PrintToPdf();
  TForm_Clienti& w = ClientiWindow();
  w.CaricaClienti("");
  ASSERT_EQ(w.Lista->topLevelItemCount(), 2);
  QAction* print = ConsentPrintAction(w);
  ASSERT_NE(print, nullptr);
  const std::filesystem::path consents = folder_.path() / "Documents" / "Brivolampex" / "Consensi privacy";
  const std::string day = CoreNow().date().toString("yyyy-MM-dd").toStdString();
  std::map<std::string, std::uintmax_t> sizes;
  for (int row = 0; row < 2; ++row) {
    w.Lista->clearSelection();
    w.Lista->setCurrentItem(w.Lista->topLevelItem(row));
    const std::string surname = w.Lista->topLevelItem(row)->text(0).toStdString();
    print->trigger();
    // The expected name is chosen from the row's surname, so the check does not depend on the
    // order of the list.
    const std::filesystem::path pdf =
        consents / ((surname.rfind("Rossi", 0) == 0 ? "Consenso Rossi Mario " : "Consenso D'Amico Anna_Maria ") + day + ".pdf");
    ASSERT_TRUE(std::filesystem::exists(pdf)) << surname;
    EXPECT_EQ(dialogs_.Texts().back(), "Il documento è stato salvato in formato PDF su \r\n" + pdf.string());
    // The size is noted right after each print and compared once both are done, which would reveal
    // a first file overwritten or cut by the second print.
    sizes[pdf.string()] = std::filesystem::file_size(pdf);
  }
  // The first customer's consent is still there beside the second one's.
  for (const auto& [path, size] : sizes) EXPECT_EQ(std::filesystem::file_size(path), size) << path;
  EXPECT_EQ(sizes.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "Stampa consenso.pdf"));

  // A file where the folder should be: the print says so and no success follows.
  std::filesystem::remove_all(consents);
  // A plain file under the folder's name makes creating the folder fail, also for a user with full
  // rights.
  folder_.Write("Documents/Brivolampex/Consensi privacy", "un file");
  const size_t asked = dialogs_.Count();
  print->trigger();
  // Exactly one new dialog is allowed, so an error followed by a success message would fail here.
  ASSERT_EQ(dialogs_.Count(), asked + 1);
  EXPECT_EQ(dialogs_.Texts().back(), "Impossibile creare la cartella dei consensi:\r\n" + consents.string());
  platform::ClearPrintAnswerer();
  SetConsentTemplateFolder({});
}

// A folder where the consent's PDF goes, and a disk that fills while it is written: the print
// says it could not write the file, no success follows and no PDF is left behind.
TEST_F(CustomersTest, ConsentThatCannotBeWrittenWholeSaysSoAndLeavesNoPdf) {
  HomeInside home(folder_.path());
  SetConsentTemplateFolder(platform::ExecutableFolder().parent_path());
  AddCustomer("Rossi", "Mario", "3331234567");
  PrintToPdf();
  TForm_Clienti& w = ClientiWindow();
  w.CaricaClienti("");
  ASSERT_EQ(w.Lista->topLevelItemCount(), 1);
  w.Lista->setCurrentItem(w.Lista->topLevelItem(0));
  QAction* print = ConsentPrintAction(w);
  ASSERT_NE(print, nullptr);
  const std::filesystem::path consents = folder_.path() / "Documents" / "Brivolampex" / "Consensi privacy";
  const std::filesystem::path pdf =
      consents / ("Consenso Rossi Mario " + CoreNow().date().toString("yyyy-MM-dd").toStdString() + ".pdf");
  // The folder is made in advance, so that the faults hit the writing of the PDF and not the
  // creation of its folder.
  std::filesystem::create_directories(consents);
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::FileIsFolder, LocalFault::DiskFull})) {
    SCOPED_TRACE(fault.Name);
    LocalFaultGuard guard(fault.Fault, {.file = pdf});
    const size_t asked = dialogs_.Count();
    print->trigger();
    // The fault is lifted before the checks: a folder standing in for the PDF has the .pdf
    // extension itself and would trip the search below.
    guard.Lift();
    ASSERT_GT(dialogs_.Count(), asked);
    EXPECT_EQ(dialogs_.Texts().back(), "Impossibile scrivere il documento:\r\n" + pdf.string());
    const std::vector<std::string> texts = dialogs_.Texts();
    // Only the dialogs of this round are examined, starting from the count taken before the print.
    for (size_t i = asked; i < texts.size(); ++i)
      EXPECT_EQ(texts[i].find("Il documento è stato salvato"), std::string::npos) << texts[i];
    // The whole test folder is searched, so a partly written PDF would be found wherever it was
    // left.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path()))
      EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();
  }
  platform::ClearPrintAnswerer();
  SetConsentTemplateFolder({});
}
