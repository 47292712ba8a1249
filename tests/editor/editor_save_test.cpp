// An ad of each category family created through the editor, checked row by row, then loaded
// back and saved again unchanged.
#include <QTest>
#include <QImage>

#include <functional>
#include <thread>
#include <atomic>

#include "core/image_helpers.h"
#include "editor_test_support.h"

// Kept outside the unnamed namespace because editor_photos_test.cpp calls it as well; moved
// inside, it could no longer be linked from there.
std::string MakeJpeg(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return EncodeJpegImage(image, 90);
}

namespace {

// One ad per kind of category. fill runs after the category switch, so expected holds the defaults
// left by that switch as well as the values typed. A new column in a category table has to be
// added to expected, because the test also compares the number of columns.
struct FamilyCase {
  const char* name;
  const char* category;
  const char* table;
  std::function<void(TForm_NuovoArticolo*)> fill;
  Row expected;  // columns of the category row besides idannuncio
};

using E = TForm_NuovoArticolo;

std::vector<FamilyCase> Families() {
  // A text that is not in the box gives index -1, which empties the selection, so a misspelt entry
  // shows up later as an empty column. The cases capture this helper by value because they are
  // called after Families has returned.
  auto choose = [](QComboBox* box, const char* text) { box->setCurrentIndex(box->findText(QString::fromUtf8(text))); };
  return {
      {"car", "2 - Auto", "table_auto",
       [=](E* e) {
         choose(e->Auto_Marca, "000008 - FIAT");
         // Model and trim entries are put in by hand, so the case does not depend on what choosing
         // a brand loads. The trim box gets an empty entry first, which makes "77 - Cross" index
         // 1. The condition is not touched here, yet the row is expected to hold "1 - Usato", the
         // value the form brings.
         e->Auto_Modello->addItem("001 - Panda");
         e->Auto_Modello->setCurrentIndex(0);
         e->Auto_Allestimento->addItem("");
         e->Auto_Allestimento->addItem("77 - Cross");
         e->Auto_Allestimento->setCurrentIndex(1);
         e->Auto_anno->setEditText("1989");
         choose(e->Auto_Mese, "3 - Marzo");
         choose(e->Auto_Carburante, "2 - Diesel");
         e->Auto_chilometraggio->setEditText("150000");
         choose(e->Auto_Tipologia, "1 - Utilitaria");
         choose(e->Auto_ClasseEmissioni, "6 - Euro 5");
         choose(e->Auto_Porte, "2 - Porte 4/5");
         e->Auto_cv->setText("69");
         e->Auto_Kw->setText("51");
         // The four rental values do not appear in this case's expected row: they go to
         // table_rent, which the test checks separately for the car.
         e->Auto_Noleggio->setChecked(true);
         e->Rent_Pricetext->setText("300");
         e->Rent_durationText->setText("36");
         e->Rent_kmText->setText("15000");
         e->Rent_AccontoText->setText("1000");
       },
       {{"marca", "000008 - FIAT"}, {"modello", "001 - Panda"}, {"allestimento", "77 - Cross"}, {"anno", "1989"},
        {"km", "150000"}, {"carburante", "2 - Diesel"}, {"tipologia", "1 - Utilitaria"}, {"cambio", ""},
        {"classeemissioni", "6 - Euro 5"}, {"posti", ""}, {"porte", "2 - Porte 4/5"}, {"colore", ""},
        {"mese", "3 - Marzo"}, {"status", "1 - Usato"}, {"cv", "69"}, {"kw", "51"}, {"mg_carbrand", ""},
        {"mg_carmodel", ""}, {"mg_codice", ""}, {"mg_optional", ""}}},
      {"motorbike", "3 - Moto e Scooter", "table_moto",
       [=](E* e) {
         choose(e->Moto_Marca, "000016 - Aprilia");
         // The model is added by hand as for the car. No trim or month is chosen, and both are
         // expected as empty text, not as a missing column.
         e->Moto_Modello->addItem("10 - RS 125");
         e->Moto_Modello->setCurrentIndex(0);
         e->Moto_Anno->setEditText("2010");
         e->Moto_Chilometraggio->setEditText("20000");
         e->Moto_Cilindrata->setText("125");
         choose(e->Moto_Tipologia, "1 - Sport");
         choose(e->Moto_Status, "1 - Usato");
       },
       {{"marca", "000016 - Aprilia"}, {"modello", "10 - RS 125"}, {"allestimento", ""}, {"anno", "2010"},
        {"km", "20000"}, {"cilindrata", "125"}, {"tipologia", "1 - Sport"}, {"status", "1 - Usato"}, {"mese", ""}}},
      {"spare part", "5 - Accessori Auto", "table_ricambiauto",
       [=](E* e) {
         choose(e->RicambiAuto_Condizioni, "40 - Buono - usato ma ben conservato");
         e->RicambiAuto_Quantita->setValue(3);
         // The quotes are there to prove that typed text reaches the column unchanged, without
         // being cut or doubled. The type is not chosen here; it comes from the category switch.
         e->RicambiAuto_Ricambio->setEditText("Faro \"anteriore\"");
         e->RicambiAuto_CodiceMotore->setText("188A4000");
         choose(e->RicambiAuto_Alimentazione, "diesel");
       },
       {{"condizioni", "40 - Buono - usato ma ben conservato"}, {"tipologia", "10 - Ricambi per auto"},
        {"quantita", "3"}, {"ricambio", "Faro \"anteriore\""}, {"modelloauto", ""}, {"anno", ""}, {"cc", ""},
        {"alimentazione", "diesel"}, {"km", ""}, {"codicemotore", "188A4000"}, {"kw", ""}, {"codiceproduttore", ""}}},
      {"flat", "7 - Appartamenti", "table_appartamenti",
       [=](E* e) {
         // Tick boxes are stored as one character each, in array order. parking[0] out of five
         // gives "10000" and features[2] out of eight gives "00100000", so reordering the boxes
         // would change the meaning of rows already stored.
         e->AppartamentiBoxes.parking[0]->setChecked(true);
         e->AppartamentiBoxes.features[2]->setChecked(true);
         e->Appartamenti_mqutilizzabili->setText("45");
         choose(e->Appartamenti_Locali, "3");
         choose(e->Appartamenti_ClasseEnergetica, "900 - D");
         // A single tick box is stored as "-1" when set and "0" when not, as disponibile shows in
         // the same row. Surface 50 and the for-sale flag are the defaults of the reset.
         e->Appartamenti_ParcheggioIncluso->setChecked(true);
         e->Appartamenti_Indirizzo->setEditText("Via Roma");
       },
       {{"vendesi", "-1"}, {"superficie", "50"}, {"locali", "3"}, {"piano", ""}, {"bagni", ""}, {"riscaldamento", ""},
        {"classe", "900 - D"}, {"parcheggio", "10000"}, {"optional", "00100000"}, {"condizioni", ""},
        {"disponibile", "0"}, {"indirizzo", "Via Roma"}, {"civico", ""}, {"mqutilizzabili", "45"},
        {"parcheggioincluso", "-1"}}},
      {"commercial", "8 - Uffici e Locali commerciali", "table_localicommerciali",
       [=](E* e) {
         choose(e->LocaliCommerciali_Tipologia, "2 - Negozio");
         // Choosing to rent turns vendesi from its default "-1" to "0"; there is no separate
         // column for renting. features[7] is the last of the eight boxes and gives "00000001".
         e->LocaliCommerciali_Affittasi->setChecked(true);
         e->LocaliCommerciali_CessioneAttivita->setChecked(true);
         e->LocaliCommerciali_TipoAttivita->setEditText("5 - Bar");
         e->LocaliCommercialiBoxes.features[7]->setChecked(true);
       },
       {{"vendesi", "0"}, {"tipologia", "2 - Negozio"}, {"superficie", "50"}, {"locali", ""}, {"piano", ""},
        {"bagni", ""}, {"riscaldamento", ""}, {"classe", ""}, {"parcheggio", "00000"}, {"optional", "00000001"},
        {"condizioni", ""}, {"disponibile", "0"}, {"indirizzo", ""}, {"civico", ""}, {"cessioneattivita", "-1"},
        {"tipoattivita", "5 - Bar"}}},
      {"land", "30 - Terreni e rustici", "table_terrenigarage",
       [=](E* e) {
         e->TerreniGarage_SoloTerreno->setChecked(true);
         choose(e->TerreniGarage_tipologiaterreno, "Edificabile");
         // Replaces the default surface, while the holiday home below leaves it at 50. Electricity
         // is not ticked and must be stored as "0", not as empty text.
         e->TerreniGarage_Superficie->setText("1200");
         e->TerreniGarage_AccessoDallaStrada->setChecked(true);
       },
       {{"vendesi", "-1"}, {"superficie", "1200"}, {"indirizzo", ""}, {"civico", ""}, {"soloterreno", "-1"},
        {"bagni", ""}, {"rooms", ""}, {"tipologiaterreno", "Edificabile"}, {"elettricitapresente", "0"},
        {"accessodallastrada", "-1"}}},
      {"holiday home", "33 - Case vacanza", "table_casevacanza",
       [=](E* e) {
         e->CaseVacanza_AffittoBreve->setChecked(true);
         e->CaseVacanza_CIN->setText("IT015146C2");
         // The second parking box gives "01000". With no feature ticked the optional column still
         // has its full length, "00000000", and is not left empty.
         e->CaseVacanzaBoxes.parking[1]->setChecked(true);
       },
       {{"superficie", "50"}, {"locali", ""}, {"piano", ""}, {"bagni", ""}, {"riscaldamento", ""}, {"classe", ""},
        {"parcheggio", "01000"}, {"optional", "00000000"}, {"disponibile", "0"}, {"indirizzo", ""}, {"civico", ""},
        {"affittobreve", "-1"}, {"cin", "IT015146C2"}}},
      {"room", "43 - Camere/Posti letto", "table_postiletto",
       [=](E* e) {
         choose(e->PostiLetto_Tipologia, "1 - Singola");
         // The answer is a list entry and is stored with its whole text, "2 - No", unlike the tick
         // boxes with their "-1" and "0".
         choose(e->Postiletto_Fumatori, "2 - No");
         choose(e->PostiLetto_ClasseEnergetica, "900 - D");
       },
       {{"tipologia", "1 - Singola"}, {"affittasia", ""}, {"fumatori", "2 - No"}, {"piano", ""}, {"bagni", ""},
        {"riscaldamento", ""}, {"classe", "900 - D"}, {"parcheggio", "00000"}, {"optional", "00000000"},
        {"condizioni", ""}, {"disponibile", "0"}, {"indirizzo", ""}, {"civico", ""}}},
      {"clothing", "16 - Abbigliamento e Accessori", "table_abbigliamento",
       [=](E* e) {
         choose(e->Abbigliamento_Tipologia, "5 - Scarpe");
         choose(e->Abbigliamento_Per, "2 - Donna");
       },
       {{"tipologia", "5 - Scarpe"}, {"per", "2 - Donna"}, {"condizioni", ""}}},
      {"children", "17 - Tutto per i bambini", "table_bambini",
       [=](E* e) {
         choose(e->Bambini_Tipologia, "3 - Giochi");
         // The text has two dashes: the entry number 2 and then the age range 1 - 3. It is stored
         // whole, and code that wants the number has to stop at the first separator.
         choose(e->Bambini_Fasciadieta, "2 - 1 - 3 anni");
         choose(e->Bambini_Condizioni, "20 - Come nuovo - perfetto o ricondizionato");
       },
       {{"tipologia", "3 - Giochi"}, {"fasciadieta", "2 - 1 - 3 anni"},
        {"condizioni", "20 - Come nuovo - perfetto o ricondizionato"}}},
      {"animals", "23 - Animali", "table_animali",
       [=](E* e) {
         choose(e->Animali_tipologia, "1 - Cane");
         e->Animali_Certificazione->setText("ENCI 123");
         // The date is stored as typed, day, month and year with dashes, without conversion. The
         // issuer is left out and expected empty.
         e->Animali_datarilascio->setText("01-02-2024");
       },
       {{"tipologia", "1 - Cane"}, {"certificazione", "ENCI 123"}, {"datarilascio", "01-02-2024"},
        {"rilasciatada", ""}}},
      {"boat", "22 - Nautica", "table_nautica",
       [=](E* e) {
         choose(e->Nautica_tipologia, "3 - Gommone");
         // The spin box value becomes the text "6". The year is not filled in by this case; the
         // expected 2025 is what the form supplies.
         e->nautica_lunghezza->setValue(6);
       },
       {{"tipologia", "3 - Gommone"}, {"lunghezza", "6"}, {"anno", "2025"}}},
      {"generic", "40 - Fotografia", "table_generico",
       [=](E* e) { choose(e->Generico_Condizioni, "30 - Ottimo - poco usato e ben conservato"); },
       {{"tipologia", ""}, {"status", ""}, {"categoria", "GENERICO"}, {"additional", ""}, {"additional2", ""},
        {"additional3", ""}, {"additional4", "30 - Ottimo - poco usato e ben conservato"}}},
  };
}

// Checks the named columns and ignores extra ones; the caller compares the sizes where the whole
// row matters. A missing column ends this helper but not the calling test, so the other rows of
// the ad are still checked.
void ExpectRow(const Row& actual, const Row& expected, const std::string& where) {
  for (const auto& [column, value] : expected) {
    auto it = actual.find(column);
    ASSERT_NE(it, actual.end()) << where << ": no column " << column;
    EXPECT_EQ(it->second, value) << where << "." << column;
  }
}

}  // namespace

TEST_F(EditorTest, EveryCategoryFamilyIsSavedAsGivenAndSurvivesLoadAndSave) {
  for (const FamilyCase& family : Families()) {
    SCOPED_TRACE(family.name);
    TForm_NuovoArticolo* e = NewFilledEditor(std::string("Prova ") + family.name);
    SetCategory(e, family.category);
    // Must come after SetCategory, since the switch resets parts of the panel and would wipe
    // brand, type or surface filled in earlier.
    family.fill(e);
    e->Spedizione_Disponibile->setChecked(true);
    // click() also emits the clicked signal, as a user's press would, whereas setChecked changes
    // the state without it.
    e->Spedizione_TuttoSubitoMedio->click();
    e->Shipping_BRT->setChecked(true);
    e->Rif->setText(QString("R-") + family.name);
    e->Tag->setText("#prova");
    e->CodiceABarre->setText("800123456789");  // even: a later save keeps it as it is
    e->Reparto->setText("A");
    e->Note->setPlainText("nota \"interna\"");
    ASSERT_TRUE(Save(e)) << ::testing::PrintToString(dialogs.Texts());
    const std::string id = LastAdId();
    ASSERT_FALSE(id.empty());

    // Holds the ad's rows from the tables it uses, keyed by table name. It is checked in detail
    // below and then serves as the reference for the second save.
    auto snap = Snapshot(id);
    ASSERT_EQ(snap["table_annunci"].size(), 1u);
    const Row& ad = snap["table_annunci"][0];
    ExpectRow(ad,
              {{"titolo", std::string("Prova ") + family.name}, {"type", family.category}, {"prezzo", "1500"},
               {"hidephone", "0"}, {"vendicome", "1"}, {"status", "Pronto per la pubblicazione"},
               {"skippreview", "0"}, {"link", ""}, {"idsubito", ""}, {"rif", std::string("R-") + family.name}, {"regione", "4 - Lombardia"},
               {"citta", "015 - Milano"}, {"provincia", "015146 - Milano"}, {"autoup", "0"}, {"autopageup", "10"},
               {"note", "nota \"interna\""}, {"preferito", "0"}, {"locked", "0"}, {"datavendita", ""},
               {"telefono", "3331234567"}, {"map", ""}, {"datapubblicazione", ""}, {"linkimage", ""},
               {"pagina", "0"}, {"visite", "0"}, {"mail", "0"}, {"gruppo", ""}, {"adid", ""}, {"webid", ""},
               {"datawebid", ""}, {"vat", "-1"}, {"gruppo2", ""}, {"preferiti", "-"}},
              "table_annunci");
    EXPECT_FALSE(ad.at("datainserimento").empty());
    // The first save stamps both dates with the same value. The comparison at the end of the loop
    // covers these columns too.
    EXPECT_EQ(ad.at("datainserimento"), ad.at("ultimamodifica"));

    // The code is the text before the first blank: "16 - Abbigliamento e Accessori" gives "16" and
    // "2 - Auto" gives "2".
    const std::string code = std::string(family.category).substr(0, std::string(family.category).find(' '));
    // Of the categories tried here, only the spare parts are expected with a preset settore; for
    // the others the column stays empty until something else fills it.
    const std::string ebay = code == "5" ? "9886" : "";
    ASSERT_EQ(snap["table_ebay_annunci"].size(), 1u);
    ExpectRow(snap["table_ebay_annunci"][0],
              {{"status", "Pronto per la pubblicazione"}, {"settore", ebay}, {"marketplace_id", "EBAY_IT"},
               {"condition_id", "1"}, {"sku", ""}, {"pagina", ""}},
              "ebay");
    ASSERT_EQ(snap["table_sitoweb_annunci"].size(), 1u);
    // The code is stored for every family, not just for those the portal would suit. The same
    // holds for the idealista row below, which gets a code even for clothing or animals.
    EXPECT_EQ(snap["table_sitoweb_annunci"][0]["categoria"], code);
    ASSERT_EQ(snap["table_autoscout24_annunci"].size(), 1u);
    EXPECT_EQ(snap["table_autoscout24_annunci"][0]["pagina"], "0");
    ASSERT_EQ(snap["table_idealista_annunci"].size(), 1u);
    EXPECT_EQ(snap["table_idealista_annunci"][0]["categoria"], code);
    ASSERT_EQ(snap["table_multigestionalemotori_annunci"].size(), 1u);
    ExpectRow(snap["table_multigestionalemotori_annunci"][0],
              {{"categoria", ""}, {"category_l1", "16777216"}, {"category_l2", "16842752"}}, "mgm");
    ASSERT_EQ(snap["table_marketplace_annunci"].size(), 1u);
    ExpectRow(snap["table_marketplace_annunci"][0], {{"pagina", "0"}, {"visite", "0"}, {"citta", ""}}, "marketplace");
    ASSERT_EQ(snap["table_instagram_annunci"].size(), 1u);
    EXPECT_EQ(snap["table_instagram_annunci"][0]["tag"], "#prova");
    ASSERT_EQ(snap["table_aaannunci_annunci"].size(), 1u);
    ExpectRow(snap["table_aaannunci_annunci"][0], {{"email", "0"}, {"visite", "0"}, {"Regione", ""}}, "aaannunci");
    ASSERT_EQ(snap["table_tessivarno_annunci"].size(), 1u);
    // Each portal has its own row and its own status, and a new ad starts ready for publication on
    // all of them. The ebay row was checked for the same text above.
    for (const char* portal : {"table_tessivarno_annunci", "table_sitoweb_annunci", "table_autoscout24_annunci",
                               "table_idealista_annunci", "table_multigestionalemotori_annunci",
                               "table_marketplace_annunci", "table_instagram_annunci", "table_aaannunci_annunci"})
      EXPECT_EQ(snap[portal][0]["status"], "Pronto per la pubblicazione") << portal;

    // Medio with BRT: Poste Italiane (checked for small sizes) and BRT, both size 20.
    ASSERT_EQ(snap["table_spedizione"].size(), 2u);
    EXPECT_EQ(snap["table_spedizione"][0]["corriere"], "poste_italiane");
    EXPECT_EQ(snap["table_spedizione"][1]["corriere"], "bartolini");
    for (const Row& ship : snap["table_spedizione"]) {
      EXPECT_EQ(ship.at("dimensione"), "20");
      EXPECT_EQ(ship.at("tuttosubito"), "-1");
    }
    ASSERT_EQ(snap["table_magazzino"].size(), 1u);
    // The first save stores the code exactly as typed. It has twelve digits, so the second save
    // must leave it alone and the snapshots can be equal.
    EXPECT_EQ(snap["table_magazzino"][0]["codiceabarre"], "800123456789");
    EXPECT_EQ(snap["table_magazzino"][0]["reparto"], "A");
    EXPECT_EQ(snap["table_bordo"].size(), 0u);

    ASSERT_EQ(snap[family.table].size(), 1u) << family.table;
    ExpectRow(snap[family.table][0], family.expected, family.table);
    // The extra column is idannuncio. Together with ExpectRow this makes the check complete: a
    // column added to the table fails here until the case states its value.
    EXPECT_EQ(snap[family.table][0].size(), family.expected.size() + 1) << "every column checked";
    if (std::string(family.table) == "table_auto") {
      ASSERT_EQ(snap["table_rent"].size(), 1u);
      ExpectRow(snap["table_rent"][0],
                {{"rent_price", "300"}, {"rent_duration", "36"}, {"rent_km", "15000"}, {"rent_acconto", "1000"}},
                "table_rent");
    }

    // Load it back and save without touching anything: every row stays as it was.
    TForm_NuovoArticolo* again = OpenAdEditor(id);
    EXPECT_FALSE(again->IsNewAd());
    ASSERT_TRUE(Save(again)) << ::testing::PrintToString(dialogs.Texts());
    EXPECT_EQ(Snapshot(id), snap);
  }
}

TEST_F(EditorTest, BusyDatabaseShowsTheMessageAndWritesNothing) {
  TForm_NuovoArticolo* e = NewFilledEditor();
  SetCategory(e, "28 - Altri");
  std::atomic<bool> held{false}, release{false};
  // The lock has to belong to another thread for Save to find it taken, and the loop on held makes
  // sure of that before Save starts.
  std::thread holder([&] {
    DatabaseLock.Enter();
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DatabaseLock.Leave();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // release is set only after this returns, so Save has to give up on its own; waiting for the
  // lock without a limit would block the test for good.
  const bool closed = Save(e);
  release = true;
  holder.join();
  EXPECT_FALSE(closed);
  EXPECT_TRUE(dialogs.WasAsked("Database occupato, riprova tra qualche secondo."));
  EXPECT_EQ(LastAdId(), "");
  // A refused save must put the button back: enabled and with its usual text. Otherwise the second
  // attempt below could not be made by a user.
  EXPECT_TRUE(e->BtSalvataggio->isEnabled());
  EXPECT_EQ(e->BtSalvataggio->text(), "Salva annuncio");
  EXPECT_FALSE(e->Saved);
  // The same input saves once the lock is free.
  EXPECT_TRUE(Save(e));
  EXPECT_NE(LastAdId(), "");
}

TEST_F(EditorTest, FailureHalfWayLeavesNoRowOfTheNewAd) {
  TForm_NuovoArticolo* e = NewFilledEditor();
  SetCategory(e, "7 - Appartamenti");
  const std::string temp = e->TempPhotoId;
  const std::string jpeg = folder.Write("a.jpg", MakeJpeg(400, 300, Qt::red));
  ASSERT_EQ(e->StoreFilesInSlots({jpeg}, 1), 1);
  // The save is broken at two different tables, one after the other with the same editor, so the
  // second turn also proves that the first failure left nothing behind that hinders a retry.
  for (const char* table : {"table_spedizione", "table_appartamenti"}) {
    SCOPED_TRACE(table);
    // RAISE(ABORT) undoes only the refused insert. Rows already written to other tables by the
    // same save disappear only through its own rollback, which is what the counts below check.
    Database->Execute(std::string("CREATE TRIGGER inject_failure BEFORE INSERT ON ") + table +
                      " BEGIN SELECT RAISE(ABORT, 'injected'); END");
    // Without shipping there might be no insert into table_spedizione, and the trigger would not
    // fire.
    e->Spedizione_Disponibile->setChecked(true);
    dialogs.PushAnswer(platform::Answer::Ok);
    const size_t asked = dialogs.Count();
    EXPECT_FALSE(Save(e));
    EXPECT_GT(dialogs.Count(), asked);
    EXPECT_EQ(LastAdId(), "");
    // Whole tables are counted because the id that the failed attempt would have used is not
    // known; the editor is the only source of rows in this test.
    for (const char* other : {"table_ebay_annunci", "table_instagram_annunci", "table_aaannunci_annunci",
                              "table_magazzino", "table_spedizione", "table_appartamenti", "table_bordo"})
      EXPECT_EQ(Database->Query(std::string("SELECT COUNT(*) FROM ") + other).Scalar(), "0") << other;
    // The photos were stored before the save and must outlive its failure, still under the
    // temporary id, because the open editor goes on finding them by that id.
    EXPECT_EQ(Rows("dbfoto.table_foto", "idannuncio", temp).size(), 1u);
    EXPECT_EQ(Rows("table_fotosmall2", "idannuncio", temp).size(), 1u);
    EXPECT_TRUE(e->isVisible());
    EXPECT_TRUE(e->BtSalvataggio->isEnabled());
    // The name is used again in the next turn, so the trigger has to go first; it would also
    // refuse the final save.
    Database->Execute("DROP TRIGGER inject_failure");
  }
  ASSERT_TRUE(Save(e));
  const std::string id = LastAdId();
  // The successful save moves the photos from the temporary id to the ad's id: one row under the
  // new id and none left under the old.
  EXPECT_EQ(Rows("dbfoto.table_foto", "idannuncio", id).size(), 1u);
  EXPECT_EQ(Rows("dbfoto.table_foto", "idannuncio", temp).size(), 0u);
  EXPECT_EQ(Rows("table_fotosmall2", "idannuncio", id).size(), 1u);
}

TEST_F(EditorTest, NewAdIdIsTheInsertedRowEvenWithGaps) {
  // Leaves a gap: 500 has been used and deleted, and 7 is the highest id present. In SQLite the
  // next id is 8 for a plain integer key but 501 with AUTOINCREMENT, so an id worked out from the
  // rows could be wrong. The test finds the ad by its title and assumes neither.
  Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (500, 'vecchio')");
  Database->Execute("DELETE FROM table_annunci WHERE id = 500");
  Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (7, 'altro')");
  TForm_NuovoArticolo* e = NewFilledEditor();
  SetCategory(e, "28 - Altri");
  ASSERT_TRUE(Save(e));
  const std::string id = Database->Query("SELECT id FROM table_annunci WHERE titolo = 'Annuncio di prova'").Scalar();
  EXPECT_EQ(Rows("table_generico", "idannuncio", id).size(), 1u);
  EXPECT_EQ(Rows("table_ebay_annunci", "idannuncio", id).size(), 1u);
}

TEST_F(EditorTest, ChangeOfCategoryRemovesTheOldCategoryRow) {
  TForm_NuovoArticolo* e = NewFilledEditor();
  SetCategory(e, "10 - Informatica");
  e->Informatica_Tipologia->setCurrentIndex(0);
  ASSERT_TRUE(Save(e));
  const std::string id = LastAdId();
  ASSERT_EQ(Rows("table_generico", "idannuncio", id).size(), 1u);

  TForm_NuovoArticolo* edit = OpenAdEditor(id);
  // Categories 10 and 11 are both stored in table_generico. The old row must be replaced there,
  // not joined by a second one for the same ad.
  SetCategory(edit, "11 - Audio/Video");
  edit->AudioVideo_Tipologia->setCurrentIndex(0);
  ASSERT_TRUE(Save(edit));
  auto generic = Rows("table_generico", "idannuncio", id);
  ASSERT_EQ(generic.size(), 1u);
  // Several families share this table and the categoria column tells them apart: AUDIO here,
  // GENERICO for the photography case above. The type of the former category must not remain
  // either.
  EXPECT_EQ(generic[0]["categoria"], "AUDIO");
  EXPECT_EQ(generic[0]["tipologia"], "1 - TV");

  edit = OpenAdEditor(id);
  // Flats have a table of their own, so this time the row must leave one table and appear in
  // another.
  SetCategory(edit, "7 - Appartamenti");
  ASSERT_TRUE(Save(edit));
  EXPECT_EQ(Rows("table_generico", "idannuncio", id).size(), 0u);
  EXPECT_EQ(Rows("table_appartamenti", "idannuncio", id).size(), 1u);
}

TEST_F(EditorTest, OddBarcodeGetsItsLeadingZeroFromTheSecondSave) {
  const struct {
    const char* typed;
    const char* later;  // stored and shown after the second save
  } cases[] = {{"8001234567890", "08001234567890"},   // 13 digits: the 14-digit form
               {"800123456789", "800123456789"},      // 12: never changed
               {"80012345678901", "80012345678901"},  // 14: never changed
               {"", ""}};
  // Each code goes through three saves. The first stores it as typed, the second puts a 0 in front
  // when the length is odd, and the third must change nothing: 13 digits have become 14, which is
  // even, so the code does not grow with each save. An empty code counts as even and stays empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TForm_NuovoArticolo* e = NewFilledEditor(std::string("Prova codice ") + c.typed);
    e->Rif->setText(QString("R-") + c.typed);
    SetCategory(e, "28 - Altri");
    e->CodiceABarre->setText(c.typed);
    ASSERT_TRUE(Save(e)) << ::testing::PrintToString(dialogs.Texts());
    const std::string id = LastAdId();
    EXPECT_EQ(Rows("table_magazzino", "idannuncio", id)[0]["codiceabarre"], c.typed) << "stored as typed";
    TForm_NuovoArticolo* again = OpenAdEditor(id);
    std::string shown = again->CodiceABarre->text().toStdString();
    // The editor may be gone once Save has succeeded, so its field cannot be read then. The text
    // is followed through the signal instead; when the code does not change, shown keeps the text
    // read after loading.
    QObject::connect(again->CodiceABarre, &QLineEdit::textChanged,
                     [&shown](const QString& text) { shown = text.toStdString(); });
    ASSERT_TRUE(Save(again));
    EXPECT_EQ(Rows("table_magazzino", "idannuncio", id)[0]["codiceabarre"], c.later);
    EXPECT_EQ(shown, c.later) << "the field shows the code as stored";
    ASSERT_TRUE(Save(OpenAdEditor(id)));
    EXPECT_EQ(Rows("table_magazzino", "idannuncio", id)[0]["codiceabarre"], c.later) << "even now: stays";
  }
}

TEST_F(EditorTest, StoredOptionalCodesAreCountedOncePerCode) {
  Database->Execute("INSERT INTO table_annunci (id, titolo, type) VALUES (4, 'Titolo', '2 - Auto')");
  // Codes are separated by CR LF and the last one is closed by it too. The two codes must give 2
  // on both buttons, without counting an empty third one after the final line end.
  Database->Execute("INSERT INTO table_auto (idannuncio, marca, mg_optional) VALUES ('4', '000008 - FIAT', ?)",
                    {std::string("ABS\r\nNAV\r\n")});
  TForm_NuovoArticolo* e = OpenAdEditor("4");
  EXPECT_EQ(e->BtMostraOptionals->text().toStdString(), "Mostra optionals (2)");
  EXPECT_EQ(e->BtPasteOptionals->text().toStdString(), "Incolla optionals (2)");
}

TEST_F(EditorTest, LenientFlagsAndEmptyCodesLoadWithoutChangingTheAd) {
  // The flags are given in mixed forms: "True" for autoup, "-1" for preferito and empty text for
  // hidephone, locked and vat. Loading has to read them all, and the save then writes its own
  // form.
  Database->Execute(
      "INSERT INTO table_annunci (id, titolo, testo, type, prezzo, hidephone, vendicome, regione, citta, provincia, "
      "autoup, autopageup, preferito, locked, vat, datavendita, telefono, skippreview, gruppo) VALUES (3, 'Titolo "
      "vecchio', 'Testo vecchio di almeno venti caratteri', '2 - Auto', '900', '', '0', '4 - Lombardia', '015 - "
      "Milano', '015146 - Milano', 'True', '10', '-1', '', '', '', '333', '0', 'Gruppo sparito')");
  Database->Execute(
      "INSERT INTO table_auto (idannuncio, marca, modello, allestimento, anno, km, carburante, tipologia, cambio, "
      "classeemissioni, posti, porte, colore, mese, status, cv, kw, mg_carbrand, mg_carmodel, mg_codice, mg_optional) "
      "VALUES ('3', '000008 - FIAT', '1 - Panda', '', '2015', '150000', '', '', '', '', '', '', '', '', '', '', '', "
      "'X', 'Y', 'Z', '')");
  // Taken before the editor opens, so that a change made by loading alone would be noticed as
  // well.
  auto before = Snapshot("3");
  TForm_NuovoArticolo* e = OpenAdEditor("3");
  EXPECT_TRUE(e->AutoUp->isChecked());
  EXPECT_TRUE(e->Preferito->isChecked());
  EXPECT_FALSE(e->HidePhone->isChecked());
  // An empty code must select nothing. Falling back to the first entry would make the next save
  // write a value the ad never had.
  EXPECT_EQ(e->Auto_ClasseEmissioni->currentIndex(), -1);
  EXPECT_EQ(e->Auto_Status->currentIndex(), -1);
  EXPECT_FALSE(e->PanelAuto->isHidden());
  // Empty does not mean the same for every flag: an empty vat loads as checked, whereas an empty
  // hidephone loads as unchecked.
  EXPECT_EQ(e->Azienda->isChecked(), true);
  ASSERT_TRUE(Save(e)) << ::testing::PrintToString(dialogs.Texts());
  auto after = Snapshot("3");
  Row& ad = after["table_annunci"][0];
  // The editor writes its flags in the stored form.
  EXPECT_EQ(ad["autoup"], "-1");
  EXPECT_EQ(ad["hidephone"], "0");
  // No group of this name is created by the test, and the save still has to keep the text and not
  // blank it.
  EXPECT_EQ(ad["gruppo"], "Gruppo sparito");
  // Besides the empty codes this covers the mg_ columns: X, Y and Z are not touched in the test
  // and must be written back as they were.
  EXPECT_EQ(after["table_auto"], before["table_auto"]);
}

TEST_F(EditorTest, SavingAnAdWithoutSomePortalRowsAddsTheMissingOnes) {
  TForm_NuovoArticolo* e = NewFilledEditor();
  SetCategory(e, "7 - Appartamenti");
  ASSERT_TRUE(Save(e));
  const std::string id = LastAdId();
  // Gives the ebay row a status that a new row would not have, so that a save which deleted and
  // recreated the portal rows would be noticed.
  Database->Execute("UPDATE table_ebay_annunci SET status = 'Attivo 01/02/2024' WHERE idannuncio = ?", {id});
  Database->Execute("DELETE FROM table_sitoweb_annunci WHERE idannuncio = ?", {id});
  Database->Execute("DELETE FROM table_autoscout24_annunci WHERE idannuncio = ?", {id});

  ASSERT_TRUE(Save(OpenAdEditor(id)));
  auto site = Rows("table_sitoweb_annunci", "idannuncio", id);
  ASSERT_EQ(site.size(), 1u);
  EXPECT_EQ(site[0]["status"], "Pronto per la pubblicazione");
  // The row added later gets the same starting values as for a new ad: ready for publication, with
  // the code taken from the ad's category.
  EXPECT_EQ(site[0]["categoria"], "7");
  EXPECT_EQ(Rows("table_autoscout24_annunci", "idannuncio", id).size(), 1u);
  // The rows it had stay as they were, one each.
  auto ebay = Rows("table_ebay_annunci", "idannuncio", id);
  ASSERT_EQ(ebay.size(), 1u);
  EXPECT_EQ(ebay[0]["status"], "Attivo 01/02/2024");
  EXPECT_EQ(Rows("table_instagram_annunci", "idannuncio", id).size(), 1u);

  // A further save finds the row that the previous one added and must not insert it again.
  ASSERT_TRUE(Save(OpenAdEditor(id)));
  EXPECT_EQ(Rows("table_sitoweb_annunci", "idannuncio", id).size(), 1u);
}

// An ad deleted while its editor was open is not brought back half: the save says so, writes
// nothing and keeps the editor open with what was typed.
TEST_F(EditorTest, SavingAnAdDeletedMeanwhileSaysSoAndWritesNothing) {
  TForm_NuovoArticolo* e = NewFilledEditor();
  SetCategory(e, "28 - Altri");
  ASSERT_TRUE(Save(e));
  const std::string id = LastAdId();
  TForm_NuovoArticolo* again = OpenAdEditor(id);
  again->Descrizione->setPlainText("Testo scritto mentre l'annuncio veniva eliminato altrove.");
  // The tables are taken from the snapshot, so the ad is removed from each one listed there. The
  // main table knows it by id, the others by idannuncio.
  for (const auto& [table, column] : Snapshot(id)) {
    const std::string key = table == "table_annunci" ? "id" : "idannuncio";
    Database->Execute("DELETE FROM " + table + " WHERE " + key + " = ?", {id});
  }
  // The state after the deletion is the reference: an equal snapshot later means that neither the
  // main row nor any dependent row came back.
  const auto gone = Snapshot(id);
  // The real button is pressed, so the check of its state at the end covers the whole path of a
  // user's click.
  QTest::mouseClick(again->BtSalvataggio, Qt::LeftButton);
  Flush();
  EXPECT_EQ(dialogs.Texts().back(),
            "Questo annuncio non è più presente nel database (è stato eliminato o archiviato): le modifiche non sono "
            "state salvate.");
  EXPECT_EQ(Snapshot(id), gone);
  // The editor of the first save is gone and this one is still listed, so the typed text can be
  // recovered from it.
  ASSERT_TRUE(OpenEditors.size() == 1 && OpenEditors[0] == again);
  EXPECT_TRUE(again->isVisible());
  EXPECT_EQ(again->Descrizione->toPlainText().toStdString(), "Testo scritto mentre l'annuncio veniva eliminato altrove.");
  EXPECT_TRUE(again->BtSalvataggio->isEnabled());
}
