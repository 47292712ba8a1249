/*
 * Drives the four price commands on a seeded ad list and checks the prices stored, the cells
 * redrawn and the messages shown. A test seeds ads and their rows, queues the answer to the price
 * dialog, then calls a command; the answer must be queued first because the command asks for it
 * while it runs. The single-price command is exercised on a selected row, the others on checked
 * rows. Refused input, a failing write and a locked database are judged by comparing database
 * dumps taken before and after.
 */
#include "mainwindow/price_commands.h"

#include <QLineEdit>

#include "mainwindow/article_fixture.h"

namespace {

class ArticlePriceTest : public ArticleTest {
 protected:
  // Ads with these prices on the list, all checked.
  std::vector<std::string> SeedPrices(const std::vector<std::string>& prices, bool checked = true) {
    std::vector<std::string> ids;
    // Row i of the list shows ids[i], so the tests use one index for both the database row and its
    // cell. An empty price gives an empty cell instead of a lone " €".
    for (size_t i = 0; i < prices.size(); ++i) {
      ids.push_back(SeedAd("Annuncio " + std::to_string(i), "2 - Auto", prices[i]));
      AddRow(ids.back(), "Annuncio", checked, "Pronto", prices[i].empty() ? "" : prices[i] + " €");
    }
    return ids;
  }
  std::string Price(const std::string& id) { return Field("SELECT prezzo FROM table_annunci WHERE id = ?", {id}); }
  std::string Cell(int row) { return lista->topLevelItem(row)->text(2).toStdString(); }
  // Queues one Ok answer carrying the typed text. Each command call in these tests is preceded by
  // its own Type.
  void Type(const std::string& value) { dialogs->Push({platform::Answer::Ok, value, {}}); }
  void Select(int row) { lista->topLevelItem(row)->setSelected(true); }
};

TEST_F(ArticlePriceTest, NewPriceOfTheSelectedAdTakesDigitsOnly) {
  // The rows are unchecked, so the change to row 1 can only come from its selection.
  const std::vector<std::string> ids = SeedPrices({"900", "800"}, false);
  Select(1);
  QLineEdit search;
  search.setText("golf");
  Type("1500");
  Impostaunnuovoprezzoperlannuncioselezionato1Click(lista.get(), &search);
  EXPECT_EQ(Price(ids[1]), "1500");
  EXPECT_EQ(Cell(1), "1500 €");
  EXPECT_EQ(Price(ids[0]), "900");
  // The prompt quotes the price before the change, 800, which belongs to the selected ad and not
  // to the first one.
  EXPECT_EQ(dialogs->Asked()[0].text,
            "Inserisci il nuovo prezzo del prodotto, attualmente : 800 €\r\n(Lascia vuoto per annullare)");
  // The search box passed to the command ends with its text selected. The calls below leave that
  // argument out.
  EXPECT_EQ(search.selectedText().toStdString(), "golf");

  // Decimal comma, thousands point and minus sign are all refused here, so the 1500 stored above
  // must survive each round.
  for (const char* refused : {"1500,00", "1.500", "-5"}) {
    Type(refused);
    Impostaunnuovoprezzoperlannuncioselezionato1Click(lista.get());
    EXPECT_EQ(Price(ids[1]), "1500") << refused;
  }
  const std::vector<std::string> texts = dialogs->Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       std::string("Il valore può contenere solo i caratteri 0123456789! Operazione annullata!")),
            3);
}

TEST_F(ArticlePriceTest, OnePriceForEveryCheckedAd) {
  struct Case {
    const char* typed;
    const char* stored;
    const char* cell;
  };
  // The currency sign and spaces are dropped, so "€ 1 200" is stored as 1200, while a decimal
  // point is kept. A typed 0 clears the price: both the column and the cell become empty.
  for (const Case& c : {Case{"€ 1 200", "1200", "1200 €"}, Case{"12.50", "12.50", "12.50 €"}, Case{"0", "", ""}}) {
    lista->clear();
    std::vector<std::string> ids = SeedPrices({"5", "6", "7"});
    // The middle ad is the control: its price must stay 6 while its neighbours change.
    lista->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    Type(c.typed);
    Impostaunprezzopertuttigliannunci1Click(lista.get());
    EXPECT_EQ(Price(ids[0]), c.stored) << c.typed;
    EXPECT_EQ(Price(ids[2]), c.stored) << c.typed;
    EXPECT_EQ(Cell(2), c.cell) << c.typed;
    EXPECT_EQ(Price(ids[1]), "6") << c.typed;
    EXPECT_EQ(Cell(1), "6 €") << c.typed;
  }
  const std::string before = Dump();
  Type("abc");
  Impostaunprezzopertuttigliannunci1Click(lista.get());
  EXPECT_TRUE(Asked("Il valore dev'essere un numero oppure zero!"));
  EXPECT_EQ(Dump(), before);
}

TEST_F(ArticlePriceTest, PercentageChangeRoundsAndSkipsNonPrices) {
  struct Case {
    const char* typed;
    const char* from;
    const char* to;
  };
  // Results are rounded to whole numbers with halves going up: 999 + 10% = 1098.9 gives 1099, 57 -
  // 10% = 51.3 gives 51, 3 + 50% = 4.5 gives 5 and 3 - 50% = 1.5 gives 2. The percent sign is
  // optional. Text and empty prices stay as they are.
  for (const Case& c : {Case{"10%", "999", "1099"}, Case{"-10 %", "57", "51"}, Case{"-100%", "80", "0"},
                        Case{"10", "su richiesta", "su richiesta"}, Case{"10", "", ""}, Case{"50", "3", "5"},
                        Case{"-50", "3", "2"}}) {
    lista->clear();
    std::vector<std::string> ids = SeedPrices({c.from});
    Type(c.typed);
    AumentaDimiuisciiprezziselezionatiin1Click(lista.get());
    EXPECT_EQ(Price(ids[0]), c.to) << c.typed << " " << c.from;
  }
  // Still the row of the last case, 3 lowered by 50%.
  EXPECT_EQ(Cell(0), "2 €");
  Type("dieci");
  AumentaDimiuisciiprezziselezionatiin1Click(lista.get());
  EXPECT_TRUE(Asked("Il valore in percentuale dev'essere un numero!"));
}

TEST_F(ArticlePriceTest, FailureHalfWayLeavesPricesAndCellsAsTheyWere) {
  std::vector<std::string> ids = SeedPrices({"100", "200", "300", "400"});
  // The third of four ads fails, so a command that works down the list has already changed two
  // prices and must take them back.
  FailOn("UPDATE", "table_annunci", "id", ids[2]);
  const std::string before = Dump();
  for (int command = 0; command < 2; ++command) {
    Type("10");
    if (command == 0)
      AumentaDimiuisciiprezziselezionatiin1Click(lista.get());
    else
      Impostaunprezzopertuttigliannunci1Click(lista.get());
    EXPECT_EQ(Dump(), before) << command;
    // The cells must not run ahead of the database: after the failure they still show the old
    // prices.
    EXPECT_EQ(Cell(0), "100 €") << command;
    EXPECT_EQ(Cell(1), "200 €") << command;
  }
  EXPECT_FALSE(Asked("Operazione completata!"));
  EXPECT_TRUE(Asked("Operazione non riuscita: nessun prezzo è stato modificato."));
}

TEST_F(ArticlePriceTest, ShippingPriceInEveryCarrierRowOrANewPosteRow) {
  std::vector<std::string> ids = SeedPrices({"10", "20", "30"});
  // Starts from an empty shipping table, so the ads differ only in the rows inserted below: three
  // carriers for the first, none for the second.
  Database->Execute("DELETE FROM table_spedizione");
  for (const char* carrier : {"poste_italiane", "inpost", "ups"})
    Database->Execute("INSERT INTO table_spedizione (idannuncio, tuttosubito, dimensione, prezzo, corriere) "
                      "VALUES (?, '-1', '20', '3', ?)",
                      {ids[0], carrier});
  lista->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
  Select(1);
  Type("7");
  ImpostaunprezzoperlaspedizioneSHIFTF61Click(lista.get());
  // Each group reads price 7, tuttosubito -1, dimensione 20 run together: only the price of 3 was
  // replaced, in all three carrier rows.
  EXPECT_EQ(Field("SELECT group_concat(prezzo || tuttosubito || dimensione) FROM table_spedizione WHERE idannuncio = ?",
                  {ids[0]}),
            "7-120,7-120,7-120");
  // An ad without a shipping row gets one with these defaults and the typed price.
  EXPECT_EQ(Field("SELECT tuttosubito || '|' || dimensione || '|' || prezzo || '|' || corriere FROM table_spedizione "
                  "WHERE idannuncio = ?",
                  {ids[1]}),
            "0|10|7|poste_italiane");
  EXPECT_EQ(Count("table_spedizione", "idannuncio", ids[2]), 0);
  // Both rows were checked, but only the selected one gets the shipping mark in its cell.
  EXPECT_EQ(Cell(1), "20 €\r\n(+sped.)");
  EXPECT_EQ(Cell(0), "10 €");
  EXPECT_TRUE(Asked("Operazione completata!"));

  // No checked row: the warning, nothing written.
  for (int i = 0; i < 3; ++i) lista->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
  const std::string before = Dump();
  Type("8");
  ImpostaunprezzoperlaspedizioneSHIFTF61Click(lista.get());
  EXPECT_TRUE(Asked("Non hai selezionato nessun annuncio! Devi selezionare la casella degli annunci dove impostare "
                    "il prezzo di spedizione."));
  Type("8,5");
  ImpostaunprezzoperlaspedizioneSHIFTF61Click(lista.get());
  EXPECT_EQ(Dump(), before);
}

TEST_F(ArticlePriceTest, BusyDatabaseRefusesEveryCommand) {
  std::vector<std::string> ids = SeedPrices({"10"});
  Select(0);
  const std::string before = Dump();
  {
    // The lock lasts until the end of this block, so the dump below is read after it is released.
    LockHeldElsewhere busy;
    Type("5");
    Impostaunnuovoprezzoperlannuncioselezionato1Click(lista.get());
    Type("5");
    Impostaunprezzopertuttigliannunci1Click(lista.get());
    Type("5");
    AumentaDimiuisciiprezziselezionatiin1Click(lista.get());
    Type("5");
    ImpostaunprezzoperlaspedizioneSHIFTF61Click(lista.get());
  }
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(Cell(0), "10 €");
  const std::vector<std::string> texts = dialogs->Texts();
  // One message per command: none of the four gives up silently or asks for a second try.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("Database occupato, riprova tra qualche secondo.")), 4);
}

}  // namespace
