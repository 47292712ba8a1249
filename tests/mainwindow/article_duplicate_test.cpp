/*
 * Checks DuplicaAnnuncio, the list command around it and the export of an ad's photos. A source ad
 * is seeded with recognisable values, duplicated, and the new rows are read back by the id the
 * function returns, to tell what is carried over from what starts afresh. The command tests go
 * through the selected list row and scripted answers, which must be queued before the call. The
 * export tests write real image files into the temp folder and read them back.
 */
#include "mainwindow/duplicate_ad.h"

#include <QDate>

#include <filesystem>

#include "core/text_helpers.h"
#include "mainwindow/article_fixture.h"

namespace {

class ArticleDuplicateTest : public ArticleTest {
 protected:
  std::string Title(const std::string& id) { return Field("SELECT titolo FROM table_annunci WHERE id = ?", {id}); }
  // Duplication works on the selected row, not on the check boxes, so the row is added unchecked
  // and then made current and selected. The id is handed back so the call can wrap SeedAd.
  std::string SelectOnly(const std::string& id, const std::string& title) {
    QTreeWidgetItem* row = AddRow(id, title, false);
    lista->setCurrentItem(row);
    row->setSelected(true);
    return id;
  }
};

TEST_F(ArticleDuplicateTest, CopiesAreNumberedByTitle) {
  const std::string golf = SeedAd("Golf 1.6");
  SeedAd("golf 1.6 (copia9) altro");  // LIKE ignores ASCII case: counts
  const std::string first = DuplicaAnnuncio(golf);
  // The number is the count of matching titles plus one, not the highest number plus one: a single
  // match, although it says copia9, gives 2. With this copy added there are two matches, so the
  // next one is 3.
  EXPECT_EQ(Title(first), "Golf 1.6 (Copia2)");
  EXPECT_EQ(Title(DuplicaAnnuncio(golf)), "Golf 1.6 (Copia3)");
  // A copy's whole title is the base for its own copies. Nothing yet begins with "Golf 1.6
  // (Copia2) (Copia", so counting starts at 1.
  EXPECT_EQ(Title(DuplicaAnnuncio(first)), "Golf 1.6 (Copia2) (Copia1)");

  // Quotes, % and _ of the title are plain characters.
  const std::string monitor = SeedAd("Monitor 17\" 100%_a");
  // This title is bait: with % and _ acting as LIKE wildcards, "100%_a" would match "100XYa" and
  // the copy would be numbered 2 instead of 1.
  SeedAd("Monitor 17\" 100XYa (Copia1)");
  EXPECT_EQ(Title(DuplicaAnnuncio(monitor)), "Monitor 17\" 100%_a (Copia1)");
  // An unknown id yields an empty string instead of a new id.
  EXPECT_EQ(DuplicaAnnuncio("999999"), "");
}

TEST_F(ArticleDuplicateTest, TheCopyHasItsRowsPhotosAndFreshPortalState) {
  const std::string source = SeedAd("Ricambio", "5 - Ricambi auto", "120");
  // The fields that the copy must reset get values unlike their fresh state, such as visite '9',
  // so a field copied by mistake shows up.
  Database->Execute(
      "UPDATE table_annunci SET regione = 'R', citta = 'C', provincia = 'P', gruppo = 'G1', gruppo2 = 'G2', "
      "ultimamodifica = '2024-01-02 03.04.05', status = 'Attivo 01/01', pagina = '4', visite = '9', mail = '2', "
      "link = 'http://x', preferiti = '5' WHERE id = ?",
      {source});
  Database->Execute("UPDATE table_ricambiauto SET ricambio = 'Faro' WHERE idannuncio = ?", {source});
  Database->Execute("UPDATE table_magazzino SET reparto = 'A', codiceabarre = '0123' WHERE idannuncio = ?", {source});
  // Clears any shipping row SeedAd made, leaving exactly the three carriers inserted next.
  Database->Execute("DELETE FROM table_spedizione WHERE idannuncio = ?", {source});
  for (const char* carrier : {"poste_italiane", "inpost", "ups"})
    Database->Execute("INSERT INTO table_spedizione (idannuncio, tuttosubito, dimensione, prezzo, corriere) "
                      "VALUES (?, '0', '20', '9', ?)",
                      {source, carrier});

  const std::string copy = DuplicaAnnuncio(source);
  ASSERT_FALSE(copy.empty());
  ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {copy});
  // These are compared with the source row itself, not with literals. ultimamodifica is among
  // them, so the copy keeps the source's modification time although its insertion date is today.
  for (const char* same : {"testo", "type", "prezzo", "regione", "citta", "provincia", "autoup", "preferito",
                           "locked", "gruppo", "gruppo2", "ultimamodifica"})
    EXPECT_EQ(ad.Field(0, same), Field(std::string("SELECT ") + same + " FROM table_annunci WHERE id = ?", {source}))
        << same;
  EXPECT_EQ(ad.Field(0, "status"), "Pronto per la pubblicazione");
  EXPECT_EQ(ad.Field(0, "datainserimento"), DateToDbText(QDate::currentDate()));
  for (const char* zero : {"pagina", "visite", "mail"}) EXPECT_EQ(ad.Field(0, zero), "0") << zero;
  // SeedAd fills webid, datawebid, idsubito and adid, and the update above sets link. The copy
  // must not point at the source's published listings.
  for (const char* empty : {"link", "idsubito", "webid", "datawebid", "adid"}) EXPECT_EQ(ad.Field(0, empty), "");
  // preferiti is a different column from preferito: the first is reset to "-", the second is
  // carried over above.
  EXPECT_EQ(ad.Field(0, "preferiti"), "-");

  // group_concat joins the statuses of all matching rows, so equality with a single status also
  // proves there is exactly one row per portal table.
  for (const char* table : {"table_ebay_annunci", "table_tessivarno_annunci", "table_sitoweb_annunci",
                            "table_autoscout24_annunci", "table_idealista_annunci",
                            "table_multigestionalemotori_annunci", "table_marketplace_annunci",
                            "table_instagram_annunci", "table_aaannunci_annunci"})
    EXPECT_EQ(Field(std::string("SELECT group_concat(status) FROM ") + table + " WHERE idannuncio = ?", {copy}),
              "Pronto per la pubblicazione")
        << table;
  EXPECT_EQ(Field("SELECT settore || '|' || condition_id FROM table_ebay_annunci WHERE idannuncio = ?", {copy}),
            "9886|1");
  EXPECT_EQ(Field("SELECT categoria FROM table_tessivarno_annunci WHERE idannuncio = ?", {copy}), "32");
  EXPECT_EQ(Field("SELECT ricambio FROM table_ricambiauto WHERE idannuncio = ?", {copy}), "Faro");
  // The leading zero must survive: a barcode turned into a number on the way would give "A123".
  EXPECT_EQ(Field("SELECT reparto || codiceabarre FROM table_magazzino WHERE idannuncio = ?", {copy}), "A0123");
  // Of the source's three shipping rows one reaches the copy, the poste_italiane row, which is
  // also the first inserted.
  EXPECT_EQ(Field("SELECT group_concat(corriere) FROM table_spedizione WHERE idannuncio = ?", {copy}),
            "poste_italiane");
  // Both sides become a list of index:length pairs, one per photo, so a lost, added or renumbered
  // photo shows. The lengths are compared, not the bytes.
  for (const char* table : {"dbfoto.table_foto", "table_fotosmall2"})
    EXPECT_EQ(Field(std::string("SELECT group_concat(indice || ':' || length(data)) FROM ") + table +
                        " WHERE idannuncio = ?",
                    {copy}),
              Field(std::string("SELECT group_concat(indice || ':' || length(data)) FROM ") + table +
                        " WHERE idannuncio = ?",
                    {source}))
        << table;
  // The copy gets no rows here, even where SeedAd gave the source some, as in table_multititolo
  // and table_statistiche. table_auto stays empty because the ad's type carries code 5, not 2.
  for (const char* table : {"table_multititolo", "table_rent", "table_bordo", "table_statistiche",
                            "table_multipubblicatore_images", "table_auto"})
    EXPECT_EQ(Count(table, "idannuncio", copy), 0) << table;
}

TEST_F(ArticleDuplicateTest, CategoryRowByCode) {
  struct Case {
    const char* type;
    const char* table;  // "" for none
  };
  // The second case shows that some codes have no category table at all, whatever the wording
  // after the number suggests.
  for (const Case& c : {Case{"2 - Auto", "table_auto"}, Case{"36 - Accessori Moto", ""},
                        Case{"29 - Ville", "table_appartamenti"}, Case{"15 - Sport", "table_generico"}}) {
    const std::string source = SeedAd("Prova", c.type);
    const std::string copy = DuplicaAnnuncio(source);
    long long rows = 0;
    // Adding up the seven category tables catches a row in a wrong one: the total must be 1, or 0
    // where the case names no table, and the check below then pins down which table holds it.
    for (const char* table : {"table_auto", "table_moto", "table_ricambiauto", "table_appartamenti",
                              "table_generico", "table_nautica", "table_animali"})
      rows += Count(table, "idannuncio", copy);
    EXPECT_EQ(rows, *c.table ? 1 : 0) << c.type;
    if (*c.table) EXPECT_EQ(Count(c.table, "idannuncio", copy), 1) << c.type;
  }
}

TEST_F(ArticleDuplicateTest, FailureHalfWayCopiesNothingAndSaysSo) {
  const std::string source = SelectOnly(SeedAd("Fiat"), "Fiat");
  // Seeding has to finish before the trigger below exists, since it has no WHEN clause and aborts
  // any insert into table_spedizione. FailOn does not fit here: it needs the ad's id, and the
  // copy's id is not known beforehand.
  for (int i = 0; i < 20; ++i) SeedAd("Altro " + std::to_string(i));
  // The shipping copy comes after the photos.
  Database->Execute("CREATE TRIGGER fail_here BEFORE INSERT ON table_spedizione BEGIN "
                    "SELECT RAISE(ABORT, 'guasto di prova'); END");
  const std::string before = Dump();
  dialogs->PushAnswer(platform::Answer::Ok);
  Duplicaannuncio1Click(lista.get());
  // The ad row and its photos were already written when the shipping insert failed, so equal dumps
  // prove they were rolled back.
  EXPECT_EQ(Dump(), before);
  EXPECT_TRUE(Asked("Duplicazione non riuscita: il database non è stato modificato."));
  EXPECT_FALSE(Asked("Operazione completata!\r\nRicarica la lista per visualizzare l'annuncio duplicato."));
}

TEST_F(ArticleDuplicateTest, TheCommandAsksAndReportsAfterTheCommit) {
  SelectOnly(SeedAd("Fiat"), "Fiat");
  const long long ads = Count("table_annunci");
  dialogs->PushAnswer(platform::Answer::Cancel);
  Duplicaannuncio1Click(lista.get());
  EXPECT_EQ(Count("table_annunci"), ads);
  // The question is the sole dialog after a cancel; an exact comparison of the list also rules out
  // a success or failure message.
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Duplicare l'annuncio selezionato?"});

  int changes = 0;
  dialogs->PushAnswer(platform::Answer::Ok);
  Duplicaannuncio1Click(lista.get(), [&] { ++changes; });
  EXPECT_EQ(Count("table_annunci"), ads + 1);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(Asked("Operazione completata!\r\nRicarica la lista per visualizzare l'annuncio duplicato."));
  // The command adds no row to the list itself, which is why its message asks the user to reload.
  EXPECT_EQ(lista->topLevelItemCount(), 1);
}

TEST_F(ArticleDuplicateTest, PhotoFileNamesAreSafe) {
  // The slash and the question mark each become one underscore, and the spaces stay.
  EXPECT_EQ(CleanPhotoFileTitle("Ruota 16/55 R16?"), "Ruota 16_55 R16_");
  // Dots are kept while both kinds of slash are replaced, so the result is a single file name with
  // no folder part.
  EXPECT_EQ(CleanPhotoFileTitle("../..\\a:b*c\"d<e>f|g"), ".._.._a_b_c_d_e_f_g");
  EXPECT_EQ(CleanPhotoFileTitle("Però più £5 [x]"), "Però più £5 [x]");
  // Control characters such as tab and newline are replaced as well.
  EXPECT_EQ(CleanPhotoFileTitle("a\tb\nc"), "a_b_c");
}

TEST_F(ArticleDuplicateTest, PhotosAreExportedInOrderAndBadOnesSkipped) {
  const std::string id = SeedAd("Ruota 16/55 R16?");
  // The two seeded photos go, so the three inserted below are the only ones.
  Database->Execute("DELETE FROM dbfoto.table_foto WHERE idannuncio = ?", {id});
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES (?, ?, '10')",
                    {id, Jpeg(Qt::blue, 30, 20)});
  // The indexes are inserted as 10, 2, 5. Numeric order is 2, 5, 10, while text order would put 10
  // first; the widths 40 and 30 tell later which photo landed where.
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES (?, ?, '2')",
                    {id, Jpeg(Qt::green, 40, 20)});
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES (?, 'bm90IGEganBlZw==', '5')",
                    {id});
  const std::filesystem::path out = folder->path() / "uscita";
  std::filesystem::create_directories(out);
  dialogs->Push({platform::Answer::Ok, out.string(), {}});
  EstraiLeFoto(id);

  QImage first, third;
  ASSERT_TRUE(first.load(QString::fromStdString((out / "Ruota 16_55 R16__1.jpg").string())));
  EXPECT_EQ(first.width(), 40);
  // The photo with index 5 cannot be saved but still uses up number 2, so the next file is _3 and
  // the numbers stay tied to the photo's position.
  EXPECT_FALSE(std::filesystem::exists(out / "Ruota 16_55 R16__2.jpg"));
  ASSERT_TRUE(third.load(QString::fromStdString((out / "Ruota 16_55 R16__3.jpg").string())));
  EXPECT_EQ(third.width(), 30);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 2);
  EXPECT_TRUE(Asked("Operazione completata, ma 1 foto non sono state salvate."));

  // No photos: no file, still done; cancelling the picker does nothing.
  const std::string bare = SeedAd("Senza foto");
  Database->Execute("DELETE FROM dbfoto.table_foto WHERE idannuncio = ?", {bare});
  const std::filesystem::path empty = folder->path() / "vuota";
  std::filesystem::create_directories(empty);
  dialogs->Push({platform::Answer::Ok, empty.string(), {}});
  EstraiLeFoto(bare);
  EXPECT_TRUE(std::filesystem::is_empty(empty));
  EXPECT_TRUE(Asked("Operazione completata!"));
  // The cancelled picker counts as one dialog, so exactly one more entry means that no completion
  // message followed.
  const size_t asked = dialogs->Count();
  dialogs->Push({platform::Answer::Cancel, "", {}});
  EstraiLeFoto(id);
  EXPECT_EQ(dialogs->Count(), asked + 1);
}

}  // namespace
