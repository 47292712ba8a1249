/*
 * Checks what the main window's ad list shows for a given database, search, portal and page. Each
 * test inserts ads, and where needed portal status, photo or stock rows, sets the options, loads
 * the list and compares the shown ids and cells. The hidden id column ties a row back to its ad,
 * and a hidden index leads from a row to its thumbnail source. Data, options, portal and page have
 * to be set before loading, because the rows are built from them at that moment. The tests cover
 * row content, search and groups, portal filters, ordering, paging and thumbnails.
 */
#include <algorithm>

#include "main_window_fixture.h"

namespace {

// Takes its own copy, so the caller's order stays intact. Used where a test is about which ads are
// shown and not about their order.
std::vector<std::string> Sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

TEST_F(MainWindowTest, SubitoRowShowsItsColumnsAndHiddenSubItems) {
  const std::string active = AddAd({{"titolo", "Golf 1.6"}, {"type", "2 - Auto"}, {"prezzo", "9500"},
                                    {"status", "Attivo 03/05/2024"}, {"pagina", "3"}, {"visite", "0"},
                                    {"mail", "7"}, {"gruppo", "Auto"}, {"gruppo2", "Usato"}, {"rif", "R12"}});
  const std::string other = AddAd({{"titolo", "Divano"}, {"type", "12 - Arredamento e Casalinghi"}, {"prezzo", ""},
                                   {"status", "Pronto per la pubblicazione"}, {"pagina", "5"}, {"testo", ""},
                                   {"rif", "R13"}, {"pagina", "9"}});
  // The shipping row alone is what adds "(+sped.)" to the price cell.
  Database->Execute("INSERT INTO table_spedizione (idannuncio, prezzo) VALUES (?, ?)", {active, "10"});
  Load();

  ASSERT_EQ(ShownIds(), (std::vector<std::string>{active, other}));  // ordered by pagina
  QTreeWidgetItem* a = RowOf(active);
  EXPECT_EQ(a->text(0), "Golf 1.6");
  EXPECT_EQ(a->text(1), "Auto");
  EXPECT_EQ(a->text(2), QString::fromUtf8("9500 € (+sped.)"));
  EXPECT_EQ(a->text(3), "03/05/2024 14.07.09");
  EXPECT_EQ(a->text(4), "Attivo 03/05/2024");
  // The page number is shown because this ad is active.
  EXPECT_EQ(a->text(5), "3");
  EXPECT_EQ(a->text(6), "-");  // "0" views
  EXPECT_EQ(a->text(7), "7");
  // Built from gruppo, gruppo2 and rif; the second ad has no group, so only its rif remains,
  // without separators.
  EXPECT_EQ(a->text(8), "Auto/Usato - R12");
  EXPECT_EQ(a->text(9), QString::fromStdString(active));
  // The position in the list counted from 0; the next row has 1.
  EXPECT_EQ(a->text(10), "0");
  EXPECT_EQ(a->text(11), "");

  QTreeWidgetItem* b = RowOf(other);
  EXPECT_EQ(b->text(2), "");
  EXPECT_EQ(b->text(5), "-");  // not active
  EXPECT_EQ(b->text(8), "R13");
  EXPECT_EQ(b->text(10), "1");
  // The missing description is reported twice: in the last hidden column and as the tooltip of the
  // title.
  EXPECT_EQ(b->text(11), "Questo annuncio non ha una descrizione!");
  EXPECT_EQ(b->data(0, Qt::ToolTipRole).toString(), "Questo annuncio non ha una descrizione!");
  // Columns 9 to 11 carry the id, the position and the warning for the code, so they must stay
  // hidden.
  for (int column = 9; column < 12; ++column) EXPECT_TRUE(form->Lista->isColumnHidden(column)) << column;
  EXPECT_EQ(form->Lista->headerItem()->text(0), "Titolo (Annunci : 2 - Attivi : 1 - Altri : 1)");
  // Two ads fit on one page, so the paging bar is not needed.
  EXPECT_TRUE(form->PanelPageCount->isHidden());
  EXPECT_TRUE(form->PanelAvviso->isHidden());
}

TEST_F(MainWindowTest, SearchTextIsMatchedLiterally) {
  // Quote, apostrophe, percent and underscore have a meaning in SQL or in LIKE patterns. Each gets
  // an ad of its own to show that the search treats it as plain text.
  const std::string quote = AddAd({{"titolo", "Lampada a\"b"}});
  const std::string apostrophe = AddAd({{"titolo", "Tavolo dell'800"}});
  const std::string percent = AddAd({{"titolo", "Sconto 50% bici"}});
  // The counterpart of "50%": as a LIKE wildcard the percent sign would also match "500".
  const std::string plain50 = AddAd({{"titolo", "Sconto 500 bici"}});
  const std::string underscore = AddAd({{"titolo", "file_a"}});
  // Would match "file_a" if the underscore stood for any one character.
  const std::string fileba = AddAd({{"titolo", "fileba"}});
  const std::string column = AddAd({{"titolo", "Mobile"}, {"testo", "titolo"}});
  // Contains the searched quote, but has a sale date, so the normal list leaves it out.
  const std::string sold = AddAd({{"titolo", "Lampada a\"b venduta"}, {"datavendita", "2024-01-01"}});
  struct Case {
    const char* search;
    std::vector<std::string> ids;
  } cases[] = {
      {"a\"b", {quote}},
      {"dell'800", {apostrophe}},
      {"50%", {percent}},
      {"file_a", {underscore}},
      {"_", {underscore}},
      {"%", {percent}},
      {"titolo", {}},  // a column name is a text like any other (no description search)
      {"\" OR 1=1 --", {}},
  };
  for (const Case& c : cases) {
    Load(c.search);
    EXPECT_EQ(Sorted(ShownIds()), Sorted(c.ids)) << c.search;
  }
  // With descriptions included, the word is found in the testo of the one ad that holds it there.
  options->AncheDescrizione->setChecked(true);
  Load("titolo");
  EXPECT_EQ(ShownIds(), std::vector<std::string>{column});
  (void)plain50;
  (void)fileba;
  (void)sold;
}

TEST_F(MainWindowTest, ReferenceAndBarcodeSearches) {
  const std::string rif = AddAd({{"titolo", "Cerchi lega"}, {"rif", "rif.100"}});
  const std::string own = AddAd({{"titolo", "Cerchi ferro"}, {"rif", "A-7"}});
  const std::string sold = AddAd({{"titolo", "Venduto"}, {"datavendita", "2024-02-02"}});
  // The eleven-character code belongs to a sold ad and the ten-character one to an unsold ad, so
  // the results depend on length and not on the sale state.
  Database->Execute("INSERT INTO table_magazzino (idannuncio, codiceabarre) VALUES (?, ?)", {sold, "12345678901"});
  Database->Execute("INSERT INTO table_magazzino (idannuncio, codiceabarre) VALUES (?, ?)", {own, "1234567890"});

  // Both unsold ads have a rif, but the star lists only the one whose value is "rif.100".
  Load("*");
  EXPECT_EQ(ShownIds(), std::vector<std::string>{rif});
  // Both titles begin with "Cerchi"; the caret leaves out the ad with "rif.100" and keeps "A-7".
  Load("^Cerchi");
  EXPECT_EQ(ShownIds(), std::vector<std::string>{own});
  Load("12345678901");  // eleven characters: the sold ad of that barcode
  EXPECT_EQ(ShownIds(), std::vector<std::string>{sold});
  Load("1234567890");  // ten characters are never a barcode
  EXPECT_TRUE(ShownIds().empty());
}

TEST_F(MainWindowTest, WordSearchAndGroups) {
  // Three ways to meet "rossa,corsa": this title has both words, the next ad has the exact text as
  // its rif, and the third has only one of the words and must not appear.
  const std::string both = AddAd({{"titolo", "Bici rossa da corsa"}, {"gruppo", "Sport"}});
  const std::string whole = AddAd({{"titolo", "x"}, {"rif", "rossa,corsa"}, {"gruppo", "Casa"}});
  const std::string one = AddAd({{"titolo", "Bici rossa"}, {"gruppo", "Sport"}});
  const std::string apostrophe = AddAd({{"titolo", "Lampada"}, {"gruppo2", "Sala d'attesa"}});
  options->SingleWordSearch->setChecked(true);
  Load("rossa,corsa");
  EXPECT_EQ(Sorted(ShownIds()), Sorted({both, whole}));
  // The group narrows the whole-text match, not the word match.
  Load("rossa,corsa", "Sport");
  // The ad that matched by its exact rif is in "Casa", so it drops out here.
  EXPECT_EQ(Sorted(ShownIds()), Sorted({both}));
  options->SingleWordSearch->setChecked(false);
  // Without the word search the text is matched as a whole, which lets in the ad that has only
  // "rossa".
  Load("rossa", "Sport");
  EXPECT_EQ(Sorted(ShownIds()), Sorted({both, one}));
  // An empty search with a group lists that group. The name is found in gruppo2 too, and its
  // apostrophe does no harm.
  Load("", "Sala d'attesa");
  EXPECT_EQ(ShownIds(), std::vector<std::string>{apostrophe});
}

TEST_F(MainWindowTest, StarFiltersIgnoreSearchAndGroup) {
  const std::string bumped = AddAd({{"titolo", "Uno"}, {"autoup", "-1"}, {"gruppo", "G"}});
  const std::string favourite = AddAd({{"titolo", "Due"}, {"preferito", "-1"}});
  // Marked for bumping but sold, so the star filter must pass over it.
  AddAd({{"titolo", "Tre"}, {"autoup", "-1"}, {"datavendita", "2024-01-01"}});
  // A text that matches no ad: if the filter still used it, the list would be empty. The click
  // also clears the box.
  form->Filtra_Titolo->setText("zzz");
  form->StarClick();
  EXPECT_EQ(ShownIds(), std::vector<std::string>{bumped});
  EXPECT_TRUE(form->Filtra_Titolo->text().isEmpty());
  form->StarGreenClick();
  EXPECT_EQ(ShownIds(), std::vector<std::string>{favourite});
}

TEST_F(MainWindowTest, PortalListsUseTheirStatusTableAndRowFilter) {
  const std::string car = AddAd({{"titolo", "Auto"}, {"type", "2 - Auto"}, {"status", "Attivo 01/01/2024"}});
  const std::string boat = AddAd({{"titolo", "Barca"}, {"type", "22 - Nautica"}});
  const std::string flat = AddAd({{"titolo", "Casa"}, {"type", "7 - Appartamenti"}});
  // All three ads get the same status rows, so differences between the portal lists come from the
  // row filters and not from missing data.
  for (const std::string& id : {car, boat, flat}) {
    AddStatus("table_multigestionalemotori_annunci", id, "Attivo 02/02/2024", "4", "11");
    AddStatus("table_autoscout24_annunci", id, "Pronto per la pubblicazione", "2", "3");
    AddStatus("table_idealista_annunci", id, "Attivo 02/02/2024", "1", "5");
  }
  // Only the car and the boat get a row here, and the flat does not show up in this portal's list.
  AddStatus("table_marketplace_annunci", car, "In revisione 01/02 10.00", "1", "");
  AddStatus("table_marketplace_annunci", boat, "Attivo 01/02/2024", "0", "");
  // Assigns cars to this portal: it lists the car alone, and the plain Subito list below goes
  // without it.
  options->Multigestionale_Auto->setChecked(true);

  SelectPortal("multigestionalemotori");
  Load();
  ASSERT_EQ(ShownIds(), std::vector<std::string>{car});
  EXPECT_EQ(RowOf(car)->text(4), "Attivo 02/02/2024");
  EXPECT_EQ(RowOf(car)->text(5), "4");
  EXPECT_EQ(RowOf(car)->text(6), "11");
  // AddStatus was given no value for this column, so a dash is shown.
  EXPECT_EQ(RowOf(car)->text(7), "-");

  SelectPortal("subito");
  Load();
  EXPECT_EQ(Sorted(ShownIds()), Sorted({boat, flat}));
  // With these two options on as well, the car is back in the Subito list beside the boat and the
  // flat.
  options->Subito_UsaMultigestionaleMotori->setChecked(true);
  options->Subito_GhostMode->setChecked(true);
  Load();
  EXPECT_EQ(ShownIds().size(), 3u);

  SelectPortal("autoscout24");
  Load();
  ASSERT_EQ(ShownIds(), std::vector<std::string>{car});
  EXPECT_EQ(RowOf(car)->text(5), "-");  // not active there

  SelectPortal("idealista");
  Load();
  // From the same status rows only the flat passes here, as its type is the housing one.
  EXPECT_EQ(ShownIds(), std::vector<std::string>{flat});

  SelectPortal("marketplace");
  Load();
  ASSERT_EQ(ShownIds().size(), 2u);
  EXPECT_EQ(RowOf(car)->text(5), "Si");  // pagina "1", even when not active
  EXPECT_EQ(RowOf(boat)->text(5), "No");
  EXPECT_EQ(RowOf(boat)->text(6), "0");

  SelectPortal("multipubblicatore");
  // This portal has no status table in the test: the web date on the ad itself decides. With a
  // date the flat reads as active, without one the car reads as in review or not active.
  Database->Execute("UPDATE table_annunci SET datawebid = ? WHERE id = ?", {"2024-03-03 10.00.00", flat});
  Load();
  EXPECT_EQ(RowOf(car)->text(4), "In revisione o non attivo");
  EXPECT_TRUE(RowOf(flat)->text(4).startsWith("Attivo "));
  EXPECT_EQ(RowOf(flat)->text(5), "1");
}

TEST_F(MainWindowTest, JoinedPortalOrdersReviewThenOthersThenActiveByPage) {
  const std::string a = AddAd({{"titolo", "A"}});
  const std::string b = AddAd({{"titolo", "B"}});
  const std::string c = AddAd({{"titolo", "C"}});
  const std::string d = AddAd({{"titolo", "D"}});
  AddStatus("table_tessivarno_annunci", a, "Attivo 01/01/2024", "9");
  AddStatus("table_tessivarno_annunci", b, "Attivo 01/01/2024", "2");
  AddStatus("table_tessivarno_annunci", c, "In revisione 01/01 10.00", "1");
  // Page 0 is the lowest of the four, yet this ad comes second: the status group is compared
  // before the page number.
  AddStatus("table_tessivarno_annunci", d, "Pronto per la pubblicazione", "0");
  options->ShowPhotoNumber->setChecked(true);
  SelectPortal("tessivarno");
  Load();
  // Review first, then the ready ad, then the active ones by page, 2 before 9.
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{c, d, b, a}));
  // The seventh argument keeps only ads that are not active; their order stays the same.
  form->CaricaLista("", false, false, 500, "", "", true, false);  // only not active
  EXPECT_EQ(ShownIds(), (std::vector<std::string>{c, d}));
}

TEST_F(MainWindowTest, PagingOfManyAds) {
  // A single transaction keeps 1234 inserts quick. Odd numbers are active, which makes the 617 of
  // the label.
  RunInTransaction(*Database, [&] {
    for (int i = 0; i < 1234; ++i)
      Database->Execute("INSERT INTO table_annunci (titolo, datavendita, pagina, status) VALUES (?, '', ?, ?)",
                        {"Ad " + std::to_string(i), std::to_string(i), i % 2 ? "Attivo 01/01/2024" : ""});
  });
  // The page is chosen before loading, since the load reads it. 1234 ads at 500 a page make three
  // pages: 500, 500 and 234.
  form->ListaPage = 1;
  Load();
  EXPECT_FALSE(form->PanelPageCount->isHidden());
  EXPECT_EQ(form->ContaPagine->text(), "Pagina 1 di 3");
  EXPECT_EQ(form->AnnunciTotaliLabel->text(), "Annunci totali 1234 di cui attivi 617");
  // On the first page the buttons that go back are off; on the last one it is those that go
  // forward.
  EXPECT_FALSE(form->BtPaginaIndietro->isEnabled());
  EXPECT_FALSE(form->BtPaginaIniziale->isEnabled());
  EXPECT_TRUE(form->BtPaginaAvanti->isEnabled());
  EXPECT_EQ(form->Lista->topLevelItemCount(), 500);
  form->BtPaginaFinaleClick();
  EXPECT_EQ(form->ListaPage, 3);
  EXPECT_EQ(form->Lista->topLevelItemCount(), 234);
  EXPECT_FALSE(form->BtPaginaAvanti->isEnabled());
  EXPECT_FALSE(form->BtPaginaFinale->isEnabled());
  EXPECT_TRUE(form->BtPaginaIndietro->isEnabled());
  EXPECT_EQ(form->Lista->topLevelItem(0)->text(10), "0");  // position within the page query
}

TEST_F(MainWindowTest, PagesWithTiedPositionsMatchTheWholeOrderedQuery) {
  // Many ads share a position (or have none): each page shows the same ads, in the same order,
  // as one ordered statement over the whole table.
  RunInTransaction(*Database, [&] {
    // Every ninth ad is sold, 72 of 640, which leaves 568: three pages of 150 and a last one of
    // 118. Positions run from 0 to 6, so each is shared by many ads, and every fourth ad has none.
    for (int i = 0; i < 640; ++i)
      Database->Execute("INSERT INTO table_annunci (titolo, datavendita, pagina, status) VALUES (?, ?, ?, ?)",
                        {"Ad " + std::to_string(i), i % 9 == 0 ? "2024-01-01" : "",
                         i % 4 == 0 ? "" : std::to_string(i % 7), "Attivo 01/01/2024"});
  });
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    // The offset is (page - 1) * 150, so page 2 skips 150 rows. An empty position casts to 0 in
    // SQLite and ties with the real zeros; the statement does not say how ties are ordered, so the
    // list has to reproduce the order that this form of it gives.
    ResultTable expected = Database->Query(
        "SELECT id FROM (SELECT A.* FROM table_annunci A WHERE A.datavendita = '' ORDER BY CAST(A.pagina AS "
        "INTEGER) ASC LIMIT ?,?)",
        {(page - 1) * 150, 150});
    std::vector<std::string> ids;
    for (int r = 0; r < expected.RowCount(); ++r) ids.push_back(expected.Field(r, 0));
    form->ListaPage = page;
    Load("", "", 150);
    EXPECT_EQ(ShownIds(), ids);
    // Two empty lists would also be equal, so each page must really hold ads.
    ASSERT_GT(form->Lista->topLevelItemCount(), 0);
    EXPECT_EQ(form->Lista->topLevelItem(0)->text(0).left(3), "Ad ");
  }
}

TEST_F(MainWindowTest, ThumbnailsAndTheirMarks) {
  const std::string photo = AddAd({{"titolo", "Con foto"}, {"locked", "-1"}, {"autoup", "-1"}, {"autopageup", "3"}});
  const std::string bare = AddAd({{"titolo", "Senza foto"}, {"testo", ""}, {"preferito", "-1"}});
  // Inserted against their order: the blue photo comes first but has the higher indice.
  AddPhoto(photo, 2, Qt::blue);
  AddPhoto(photo, 1, Qt::red);
  Database->Execute("INSERT INTO table_bordo (idannuncio, spessore, colore) VALUES (?, ?, ?)", {photo, "3", "clRed"});
  Load();
  const auto& sources = form->ImageListaBigSources();
  ASSERT_EQ(sources.size(), 2u);
  // The row stores the index of its thumbnail source under this role. Going through it avoids
  // assuming that sources and rows share one order.
  const int p = RowOf(photo)->data(0, Qt::UserRole + 1).toInt();
  const int q = RowOf(bare)->data(0, Qt::UserRole + 1).toInt();
  EXPECT_FALSE(sources[p].ThumbnailBase64.empty());
  EXPECT_TRUE(sources[p].Locked);
  EXPECT_TRUE(sources[p].AutoUp);
  EXPECT_EQ(sources[p].AutoPageUp, "3");
  EXPECT_TRUE(sources[p].Border);
  // No photo still means an entry, with an empty picture but with its marks set.
  EXPECT_TRUE(sources[q].ThumbnailBase64.empty());
  EXPECT_TRUE(sources[q].Favourite);
  EXPECT_TRUE(sources[q].NoText);
  // The first photo by indice is the red one; its picture is made on first use.
  const QImage picture = form->ListThumbnail(p).toImage();
  ASSERT_EQ(picture.size(), QSize(64, 64));
  const QColor corner = picture.pixelColor(60, 30);
  // The limits leave room for changes from scaling and compression; a blue picture would miss
  // both.
  EXPECT_GT(corner.red(), 180);
  EXPECT_LT(corner.blue(), 90);

  // The eighth argument keeps only ads without a photo.
  form->CaricaLista("", false, false, 500, "", "", false, true);  // only without photo
  EXPECT_EQ(ShownIds(), std::vector<std::string>{bare});
  // Without thumbnails the same call returns both ads, and no sources are built at all.
  options->NoImage->setChecked(true);
  form->CaricaLista("", false, false, 500, "", "", false, true);  // no thumbnails: nothing to drop
  EXPECT_EQ(ShownIds().size(), 2u);
  EXPECT_TRUE(form->ImageListaBigSources().empty());
}

TEST_F(MainWindowTest, PhotoCountOnlyUpToFiveHundredAds) {
  options->ShowPhotoNumber->setChecked(true);
  RunInTransaction(*Database, [&] {
    // Exactly 500 ads, the largest number for which photos are still counted. Position i puts the
    // ad with id 1 at the top.
    for (int i = 0; i < 500; ++i)
      Database->Execute("INSERT INTO table_annunci (titolo, datavendita, pagina) VALUES ('x', '', ?)", {i});
  });
  const std::string first = "1";
  AddPhoto(first, 1);
  AddPhoto(first, 2);
  Load();
  const int index = RowOf(first)->data(0, Qt::UserRole + 1).toInt();
  EXPECT_EQ(form->ImageListaBigSources()[index].PhotoCount, 2);
  // The 501st ad goes past the limit. Its position 999 places it last, so the first ad is still on
  // the page when its row is looked up again.
  AddAd({{"titolo", "one more"}, {"pagina", "999"}});
  Load();
  const int again = RowOf(first)->data(0, Qt::UserRole + 1).toInt();
  // Its two photos are still stored, but the count is no longer filled in.
  EXPECT_EQ(form->ImageListaBigSources()[again].PhotoCount, 0);
}
