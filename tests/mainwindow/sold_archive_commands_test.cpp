// The sold archive over a real database: search, total, pictures, restore, edit, purge.
#include <QDate>
#include <QTest>

#include "core/text_helpers.h"
#include "mainwindow/article_fixture.h"
#include "mainwindow/form_venduti.h"
#include "support/date_typing.h"

namespace {

const char* const kBusy = "Database occupato, riprova tra qualche secondo.";

class SoldArchiveTest : public ArticleTest {
 protected:
  void SetUp() override {
    ArticleTest::SetUp();
    options->NoImage->setChecked(false);
    options->Subito_UsaMultigestionaleMotori->setChecked(false);
    form = std::make_unique<TForm_Venduti>();
    form->MainListReload = [this] { ++reloads; };
  }
  void TearDown() override {
    form.reset();
    ArticleTest::TearDown();
  }

  std::string Sold(const std::string& title, const std::string& date, const std::string& price = "100",
                   const std::string& rif = "") {
    const std::string id = SeedAd(title, "2 - Auto", price);
    Database->Execute("UPDATE table_annunci SET datavendita = ?, rif = ? WHERE id = ?", {date, rif, id});
    return id;
  }
  std::vector<std::string> Column(int column) const {
    std::vector<std::string> out;
    for (int i = 0; i < form->ListaVenduti->topLevelItemCount(); ++i)
      out.push_back(form->ListaVenduti->topLevelItem(i)->text(column).toStdString());
    return out;
  }
  std::string Header() const { return form->ListaVenduti->headerItem()->text(0).toStdString(); }
  void SelectIds(const std::vector<std::string>& ids) {
    for (int i = 0; i < form->ListaVenduti->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = form->ListaVenduti->topLevelItem(i);
      const std::string id = row->text(kVendutiAdIdColumn).toStdString();
      row->setSelected(std::find(ids.begin(), ids.end(), id) != ids.end());
    }
  }
  void Search(const std::string& text, const QDate& from = QDate(2000, 1, 1), const QDate& to = QDate(2000, 1, 1)) {
    form->CaricaLista(text, from, to);
  }

  std::unique_ptr<TForm_Venduti> form;
  int reloads = 0;
};

TEST_F(SoldArchiveTest, StartsOnTheCurrentMonthAndListsItNewestFirst) {
  const QDate today = QDate::currentDate();
  const QDate first(today.year(), today.month(), 1), last = first.addMonths(1).addDays(-1);
  EXPECT_EQ(form->Dal->date(), first);
  EXPECT_EQ(form->Al->date(), last);
  const std::string a = Sold("primo", DateToDbText(first));
  const std::string b = Sold("ultimo", DateToDbText(last));
  Sold("prima", DateToDbText(first.addDays(-1)));
  Sold("dopo", DateToDbText(last.addDays(1)));
  SeedAd("in lista");  // not sold
  form->BtCercaClick();
  EXPECT_EQ(Column(kVendutiAdIdColumn), (std::vector<std::string>{b, a}));
  EXPECT_EQ(Column(kVendutiPositionColumn), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(Column(2)[0], DbTextToDisplayDate(DateToDbText(last)));
  EXPECT_EQ(Column(3)[0], "Auto");
}

TEST_F(SoldArchiveTest, SearchTextFindsTitleOrRifOfAnyDate) {
  const std::string a = Sold("Golf \"GTI\" 50%", "2019-03-01", "1", "R1");
  const std::string b = Sold("Panda", "2024-05-02", "1", "gti-7");
  Sold("Punto", "2024-05-03", "1", "X");
  SeedAd("Golf GTI in lista");
  struct Case {
    std::string text;
    std::vector<std::string> ids;
  } cases[] = {{"GTI", {b, a}}, {"\"GTI\"", {a}}, {"50%", {a}}, {"5_%", {}}, {"R1", {a}}, {"zzz", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Search(c.text);
    EXPECT_EQ(Column(kVendutiAdIdColumn), c.ids);
  }
}

TEST_F(SoldArchiveTest, TotalRoundsHalvesToEvenAndSkipsNonNumbers) {
  Sold("a", "2024-05-03", "100");
  Sold("b", "2024-05-02", "99.5");
  Sold("c", "2024-05-01", "abc");
  Sold("d", "2024-04-30", "");
  Search("", QDate(2024, 4, 1), QDate(2024, 5, 31));
  EXPECT_EQ(Column(4), (std::vector<std::string>{"100 €", "99.5 €", "abc €", ""}));
  EXPECT_EQ(form->TotalText(), "200");
  EXPECT_EQ(Header(), "Articolo/Annunci (Totali : 4 - Importo complessivo : 200 €)");
  for (const auto& [text, amount] : std::vector<std::pair<std::string, long long>>{
           {"100.5", 100}, {"101.5", 102}, {"2,5", 2}, {" 7 ", 7}, {"1e400", 0}, {"-3.5", -4}, {"", 0}, {"1e300", 0},
           {"99999999999999999999", 0}, {"999999999999999", 999999999999999}})
    EXPECT_EQ(SoldPriceAmount(text), amount) << text;
}

TEST_F(SoldArchiveTest, PicturesShowTheNumberAndFollowNoImage) {
  Sold("con foto", "2024-05-03");
  Database->Execute("INSERT INTO table_annunci (titolo, datavendita) VALUES ('senza foto', '2024-05-02')");
  Search("", QDate(2024, 5, 1), QDate(2024, 5, 31));
  form->LoadPendingPictures();
  ASSERT_EQ(form->ListaVenduti->topLevelItemCount(), 2);
  QImage first = form->ListaVenduti->topLevelItem(0)->icon(0).pixmap(ListaThumbnailSize).toImage();
  QImage second = form->ListaVenduti->topLevelItem(1)->icon(0).pixmap(ListaThumbnailSize).toImage();
  EXPECT_FALSE(first.isNull());
  EXPECT_FALSE(second.isNull());
  // The photo (red tones) versus the empty picture: the middle pixel tells them apart.
  const QPoint mid(ListaThumbnailSize / 2, ListaThumbnailSize / 2);
  EXPECT_GT(qRed(first.pixel(mid)), qGreen(first.pixel(mid)) + 40);
  EXPECT_LT(std::abs(qRed(second.pixel(mid)) - qGreen(second.pixel(mid))), 10);

  options->NoImage->setChecked(true);
  Search("", QDate(2024, 5, 1), QDate(2024, 5, 31));
  form->LoadPendingPictures();
  for (int i = 0; i < form->ListaVenduti->topLevelItemCount(); ++i)
    EXPECT_TRUE(form->ListaVenduti->topLevelItem(i)->icon(0).isNull());
}

TEST_F(SoldArchiveTest, MultigestionaleShowsStillActiveAndSkipsAdsWithoutItsRow) {
  options->Subito_UsaMultigestionaleMotori->setChecked(true);
  const std::string a = Sold("attivo", "2024-05-03"), b = Sold("chiuso", "2024-05-02");
  Database->Execute("UPDATE table_multigestionalemotori_annunci SET status = 'Attivo 01/05/2024' WHERE idannuncio = ?",
                    {a});
  Database->Execute("INSERT INTO table_annunci (titolo, datavendita) VALUES ('senza riga', '2024-05-01')");
  Search("", QDate(2024, 5, 1), QDate(2024, 5, 31));
  EXPECT_EQ(Column(kVendutiAdIdColumn), (std::vector<std::string>{a, b}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"attivo\n (Probabilmente ancora attivo)", "chiuso"}));
}

TEST_F(SoldArchiveTest, PutBackClearsOnlyTheSaleDateOfSelectedAds) {
  const std::string a = Sold("a", "2024-05-03"), b = Sold("b", "2024-05-02"), c = Sold("c", "2024-05-01");
  Search("", QDate(2024, 5, 1), QDate(2024, 5, 31));
  SelectIds({a, c});
  dialogs->PushAnswer(platform::Answer::No);
  form->Rimettiinlistalannuncioselezionato1Click();
  EXPECT_TRUE(Asked("Riportare in lista gli annunci selezionati?"));
  EXPECT_EQ(Column(kVendutiAdIdColumn).size(), 3u);

  const std::string status_before = Field("SELECT status || preferito || autoup FROM table_annunci WHERE id = ?", {a});
  SelectIds({a, c});
  dialogs->PushAnswer(platform::Answer::Yes);
  form->Rimettiinlistalannuncioselezionato1Click();
  EXPECT_EQ(Column(kVendutiAdIdColumn), std::vector<std::string>{b});
  EXPECT_EQ(Field("SELECT datavendita FROM table_annunci WHERE id = ?", {a}), "");
  EXPECT_EQ(Field("SELECT datavendita FROM table_annunci WHERE id = ?", {c}), "");
  EXPECT_EQ(Field("SELECT datavendita FROM table_annunci WHERE id = ?", {b}), "2024-05-02");
  EXPECT_EQ(Field("SELECT status || preferito || autoup FROM table_annunci WHERE id = ?", {a}), status_before);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(dialogs->Asked().back().text, "Operazione completata!");
  EXPECT_EQ(dialogs->Asked().back().caption, "Conferma");
}

TEST_F(SoldArchiveTest, PurgeDeletesEveryRowOfTheSelectedAdsOnly) {
  const std::string a = Sold("a", "2024-05-03"), b = Sold("b", "2024-05-02");
  Search("", QDate(2024, 5, 1), QDate(2024, 5, 31));
  SelectIds({a});
  dialogs->PushAnswer(platform::Answer::Yes);
  form->Eliminalannunciodefinitivamente1Click();
  EXPECT_TRUE(Asked("Eliminare definitivamente gli annunci selezionati?"));
  EXPECT_EQ(Column(kVendutiAdIdColumn), std::vector<std::string>{b});
  for (const auto& [table, column] : AdTables()) {
    EXPECT_EQ(Count(table, column, a), 0) << table;
    EXPECT_GT(Count(table, column, b), 0) << table;
  }
  EXPECT_EQ(dialogs->Asked().back().text, "Operazione completata!");
  EXPECT_EQ(reloads, 0);
}

TEST_F(SoldArchiveTest, FailingOrBusyCommandsChangeNothing) {
  const std::string a = Sold("a", "2024-05-03"), b = Sold("b", "2024-05-02");
  Search("", QDate(2024, 5, 1), QDate(2024, 5, 31));
  const std::string before = Dump();
  {
    LockHeldElsewhere lock;
    SelectIds({a, b});
    dialogs->PushAnswer(platform::Answer::Yes);
    form->Eliminalannunciodefinitivamente1Click();
    SelectIds({a, b});
    dialogs->PushAnswer(platform::Answer::Yes);
    form->Rimettiinlistalannuncioselezionato1Click();
  }
  EXPECT_TRUE(Asked(kBusy));
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(Column(kVendutiAdIdColumn).size(), 2u);

  // The second ad (visited first, from the last row) is deleted, then the first one fails.
  FailOn("DELETE", "table_tessivarno_annunci", "idannuncio", a);
  const std::string with_trigger = Dump();
  SelectIds({a, b});
  dialogs->PushAnswer(platform::Answer::Yes);
  form->Eliminalannunciodefinitivamente1Click();
  EXPECT_EQ(Dump(), with_trigger);
  EXPECT_EQ(Column(kVendutiAdIdColumn).size(), 2u);
  EXPECT_TRUE(Asked("Operazione non riuscita: nessun annuncio è stato modificato."));
  EXPECT_FALSE(Asked("Operazione completata!"));
  EXPECT_EQ(reloads, 0);
}

TEST_F(SoldArchiveTest, HugePricesNeverWrapTheTotal) {
  Sold("enorme", "2024-05-03", "1e300");
  Sold("normale", "2024-05-02", "100");
  form->FiltraNome->setText("e");
  QTest::mouseClick(form->BtCerca, Qt::LeftButton);
  EXPECT_EQ(Column(4), (std::vector<std::string>{"1e300 €", "100 €"}));
  EXPECT_EQ(Header(), "Articolo/Annunci (Totali : 2 - Importo complessivo : 100 €)");

  // Ten thousand of the largest prices sum past the 64-bit range and still add up.
  RunInTransaction(*Database, [] {
    for (int i = 0; i < 10000; ++i)
      Database->Execute("INSERT INTO table_annunci (titolo, prezzo, datavendita) VALUES (?, ?, '2024-06-10')",
                        {"caro " + std::to_string(i), "999999999999999"});
  });
  form->FiltraNome->setText("caro");
  QTest::mouseClick(form->BtCerca, Qt::LeftButton);
  EXPECT_EQ(Header(), "Articolo/Annunci (Totali : 10000 - Importo complessivo : 9999999999999990000 €)");
}

TEST_F(SoldArchiveTest, TwentyThousandSoldAdsOpenAtOnceWithPicturesByPage) {
  RunInTransaction(*Database, [] {
    for (int i = 0; i < 20000; ++i)
      Database->Execute("INSERT INTO table_annunci (titolo, prezzo, datavendita) VALUES (?, '1', '2024-05-10')",
                        {"venduto " + std::to_string(i)});
  });
  const std::string with_photo = Sold("con foto", "2024-05-10");
  Search("", QDate(2024, 5, 1), QDate(2024, 5, 31));
  ASSERT_EQ(form->ListaVenduti->topLevelItemCount(), 20001);
  EXPECT_EQ(Header(), "Articolo/Annunci (Totali : 20001 - Importo complessivo : 20100 €)");
  EXPECT_FALSE(form->ListaVenduti->topLevelItem(0)->icon(0).isNull());
  EXPECT_TRUE(form->ListaVenduti->topLevelItem(20000)->icon(0).isNull());  // a later page

  // Rows taken out before their page is drawn are skipped by the pictures still to come.
  form->ListaVenduti->clearSelection();
  form->ListaVenduti->topLevelItem(19999)->setSelected(true);
  dialogs->PushAnswer(platform::Answer::Yes);
  form->Rimettiinlistalannuncioselezionato1Click();
  form->LoadPendingPictures();
  EXPECT_EQ(form->ListaVenduti->topLevelItemCount(), 20000);
  EXPECT_FALSE(form->ListaVenduti->topLevelItem(19999)->icon(0).isNull());
}

// The filter's dates take typed digits after a click inside them; Cerca lists the typed period.
TEST_F(SoldArchiveTest, FilterDatesTakeTypedDigitsAfterAClick) {
  QDateEdit plain;
  plain.setDisplayFormat("dd/MM/yyyy");
  plain.setCalendarPopup(true);
  plain.setDate(QDate(2024, 3, 6));
  TabAndType(&plain, "01052024");
  ASSERT_EQ(plain.date(), QDate(2024, 5, 1));  // the keys reach a field

  const std::string inside = Sold("maggio", "2024-05-20");
  Sold("giugno", "2024-06-01");
  ClickAndType(form->Dal, "01052024");
  EXPECT_EQ(form->Dal->date(), QDate(2024, 5, 1));
  ClickAndType(form->Al, "31052024");
  EXPECT_EQ(form->Al->date(), QDate(2024, 5, 31));
  QTest::mouseClick(form->BtCerca, Qt::LeftButton);
  EXPECT_EQ(Column(kVendutiAdIdColumn), (std::vector<std::string>{inside}));
  form->hide();
}

}  // namespace
