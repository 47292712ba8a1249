// Category lists, the category switch with its resets, and the save checks.
#include <algorithm>

#include "editor/category_lists.h"
#include "editor_test_support.h"

// Sizes and a few fixed positions are pinned, not whole lists, so an entry that is lost, added or
// moved in front of a pinned position shows up here.
TEST(EditorLists, ListsHoldTheirEntries) {
  EXPECT_EQ(CategoryEntries().size(), 44u);
  EXPECT_EQ(CarBrandEntries().size(), 258u);
  EXPECT_EQ(BikeBrandEntries().size(), 232u);
  EXPECT_EQ(CarBrandEntries()[1], "002409 - ABARTH");
  EXPECT_EQ(CarBrandEntries().back(), "000000 - Altro");
  // The same text is in the list twice, so a lookup by text such as QComboBox::findText reaches
  // the first of the two. Dropping the duplicate would also break the size of 258 above.
  EXPECT_EQ(std::count(CarBrandEntries().begin(), CarBrandEntries().end(), "000101 - VOLKSWAGEN"), 2);
  EXPECT_EQ(MileageEntries().size(), 37u);
  EXPECT_EQ(CommercialMileageEntries().back(), "1000000");
  EXPECT_EQ(YearEntriesA().size(), 51u);
  EXPECT_EQ(YearEntriesB().size(), 51u);
  EXPECT_EQ(YearEntriesC().size(), 50u);
  EXPECT_EQ(YearEntriesD().size(), 49u);
  EXPECT_EQ(std::count(YearEntriesA().begin(), YearEntriesA().end(), "1989"), 0);
  EXPECT_EQ(BusinessKindEntries().size(), 55u);
  // The number in the text is the position plus one: index 37 holds 38 and index 50 holds 51. Both
  // share one label, so the label without its number does not identify an entry.
  EXPECT_EQ(BusinessKindEntries()[37], "38 - Altre attività commerciali");
  EXPECT_EQ(BusinessKindEntries()[50], "51 - Altre attività commerciali");
  for (const EntryList* list : {&EnergyClassEntries()}) {
    // The blanks on both sides of the dash matter: the flat and room cases of the save test look
    // up exactly "900 - D" and expect it in the classe column.
    EXPECT_EQ(std::count(list->begin(), list->end(), "900 - D"), 1);
    EXPECT_EQ(std::count(list->begin(), list->end(), "900 -D"), 0);
  }
}

TEST_F(EditorTest, CategorySwitchShowsAndResetsTheRightPanel) {
  TForm_NuovoArticolo* e = OpenNewAdEditor();
  Choose(e->Categoria, "- MOTORI -");
  e->CategoriaChange();
  EXPECT_EQ(e->VisiblePanel(), nullptr);  // index 0 is the remembered one

  SetCategory(e, "2 - Auto");
  EXPECT_EQ(e->VisiblePanel(), e->PanelAuto);
  EXPECT_FALSE(e->BtPasteOptionals->isHidden());
  EXPECT_FALSE(e->Auto_Modello->isEnabled());
  Choose(e->Auto_Marca, "000008 - FIAT");
  Choose(e->Auto_Mese, "5 - Maggio");
  Choose(e->Auto_Tipologia, "2 - Berlina");
  e->Auto_cv->setText("90");
  // Entering a panel resets it, leaving it does not. The car type is still there while the
  // motorbike panel shows, and is cleared by the return to category 2.
  SetCategory(e, "3 - Moto e Scooter");
  EXPECT_EQ(e->VisiblePanel(), e->PanelMoto);
  EXPECT_TRUE(e->BtPasteOptionals->isHidden());
  EXPECT_EQ(e->Auto_Tipologia->currentText(), "2 - Berlina");
  SetCategory(e, "2 - Auto");
  // The reset is partial: brand and type are emptied, while month and horsepower keep what was
  // entered. Clearing the whole panel would fail the next two checks.
  EXPECT_EQ(e->Auto_Marca->currentIndex(), -1);
  EXPECT_EQ(e->Auto_Tipologia->currentIndex(), -1);
  EXPECT_EQ(e->Auto_Mese->currentText(), "5 - Maggio");
  EXPECT_EQ(e->Auto_cv->text(), "90");
  Choose(e->Auto_Marca, "000008 - FIAT");
  e->CategoriaChange();  // same entry again: nothing
  EXPECT_EQ(e->Auto_Marca->currentText(), "000008 - FIAT");

  // Category 29 shares its panel with the flats. The reset leaves usable defaults, not blanks:
  // surface 50 and the for-sale button checked, but no number of rooms.
  SetCategory(e, "29 - Ville singole e a schiera");
  EXPECT_EQ(e->VisiblePanel(), e->PanelAppartamenti);
  EXPECT_EQ(e->Appartamenti_superficie->text(), "50");
  EXPECT_EQ(e->Appartamenti_Locali->currentIndex(), -1);
  EXPECT_TRUE(e->Appartamenti_Vendesi->isChecked());
  EXPECT_TRUE(e->Idealista_Agente->isHidden());  // no Idealista feed key
  SetCategory(e, "31 - Garage e box");
  EXPECT_EQ(e->VisiblePanel(), e->PanelTerreniGarage);
  // This switch preselects the type. The spare part case of the save test depends on it: it never
  // picks a type and still expects this text in the row.
  SetCategory(e, "5 - Accessori Auto");
  EXPECT_EQ(e->RicambiAuto_Tipologia->currentText(), "10 - Ricambi per auto");
  SetCategory(e, "44 - Console e Videogiochi");
  EXPECT_EQ(e->VisiblePanel(), e->Panelgenerico);
  // The empty separator also brings up the generic panel, so a visible panel does not mean that a
  // category is chosen; the save has to refuse it on its own.
  SetCategory(e, "");
  EXPECT_EQ(e->VisiblePanel(), e->Panelgenerico);
  EXPECT_EQ(e->VisiblePanel()->pos(), QPoint(136, 136));
}

TEST_F(EditorTest, SaveChecksRefuseWithTheirMessageAndWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(TForm_NuovoArticolo*)> change;
    const char* message;
    int page;
  };
  // Each case spoils one thing in an otherwise filled editor and names the page that must come to
  // the front. The limits are approached closely: the text has 19 characters where 20 are needed,
  // and "Abcé<tab>d" has six as typed but, once é and the tab are dropped, the four of "Abcd", one
  // short of five.
  const std::vector<Case> cases = {
      {"heading", [](TForm_NuovoArticolo* e) { SetCategory(e, "- IMMOBILI -"); },
       "Devi scegliere una categoria per il tuo annuncio!", 3},
      {"separator", [](TForm_NuovoArticolo* e) { SetCategory(e, ""); },
       "Devi scegliere una categoria per il tuo annuncio!", 3},
      {"no town", [](TForm_NuovoArticolo* e) { e->Subito_Provincia->clear(); },
       "Devi scegliere regione, città e provincia per questo annuncio!", 3},
      {"short text", [](TForm_NuovoArticolo* e) { e->Descrizione->setPlainText("1234567890123456789"); },
       "La descrizione deve avere almeno 20 caratteri e massimo 2000!", 0},
      {"short title", [](TForm_NuovoArticolo* e) { e->Oggetto->setText("Abcé\td"); },
       "Il titolo dell'annuncio deve avere almeno 5 caratteri!", 0},
      {"cost missing",
       [](TForm_NuovoArticolo* e) {
         e->Spedizione_Disponibile->setChecked(true);
         e->Spedizione_Personale->setChecked(true);
       },
       "Se farai una spedizione gestita da te sarà obbligatorio inserire il suo costo!", 6},
      {"cost comma",
       [](TForm_NuovoArticolo* e) {
         e->Spedizione_Disponibile->setChecked(true);
         e->Spedizione_Personale->setChecked(true);
         e->Spedizione_PersonaleCosto->setText("5,5");
       },
       "Il costo della spedizione deve avere un valore NUMERICO senza virgole!", 6},
      {"cost zero",
       [](TForm_NuovoArticolo* e) {
         e->Spedizione_Disponibile->setChecked(true);
         e->Spedizione_Personale->setChecked(true);
         e->Spedizione_PersonaleCosto->setText("0");
       },
       "Il costo della spedizione deve avere un valore di almeno 1 euro!", 6},
      {"rent incomplete",
       [](TForm_NuovoArticolo* e) {
         // The category is still 28 here, so the rental check follows its tick box and not the car
         // category. One of the four rental values is given.
         e->Auto_Noleggio->setChecked(true);
         e->Rent_Pricetext->setText("1");
       },
       "Tutti i parametri per il noleggio devono essere configurati!", 3},
      {"car without model",
       [](TForm_NuovoArticolo* e) {
         SetCategory(e, "2 - Auto");
         Choose(e->Auto_Marca, "000008 - FIAT");
       },
       "Sono obbligatori i campi : PREZZO, MARCA, MODELLO, ANNO e KM.", 3},
      {"clothing without per",
       [](TForm_NuovoArticolo* e) {
         SetCategory(e, "16 - Abbigliamento e Accessori");
         e->Abbigliamento_Tipologia->setCurrentIndex(0);
       },
       "Sono obbligatori i campi : TIPOLOGIA, PER.", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm_NuovoArticolo* e = NewFilledEditor();
    SetCategory(e, "28 - Altri");
    c.change(e);
    EXPECT_FALSE(Save(e));
    EXPECT_TRUE(dialogs.WasAsked(c.message)) << ::testing::PrintToString(dialogs.Texts());
    EXPECT_EQ(e->PageControl1->currentIndex(), c.page);
    EXPECT_EQ(LastAdId(), "");
    e->Saved = true;
    delete e;
  }
}

TEST_F(EditorTest, TitleIsCleanedAndLongTitlesAsk) {
  TForm_NuovoArticolo* e = NewFilledEditor("  Bella   casa è\tcon é giardino  ");
  SetCategory(e, "28 - Altri");
  ASSERT_TRUE(Save(e));
  // Trimmed, tab dropped, é dropped, runs of blanks collapsed for a new ad.
  EXPECT_EQ(Rows("table_annunci", "id", LastAdId())[0]["titolo"], "Bella casa ècon giardino");
  e = NewFilledEditor(std::string(51, 'a'));
  e->Rif->clear();
  SetCategory(e, "28 - Altri");
  // The answer has to be queued before Save, because the question about the 51-letter title comes
  // up while Save runs. After No the same editor stays usable and saves on Yes.
  dialogs.PushAnswer(platform::Answer::No);
  EXPECT_FALSE(Save(e));
  EXPECT_EQ(dialogs.Asked().back().caption, "Conferma");
  dialogs.PushAnswer(platform::Answer::Yes);
  EXPECT_TRUE(Save(e));
  EXPECT_EQ(Rows("table_annunci", "id", LastAdId())[0]["titolo"], std::string(51, 'a'));
}

namespace {
// Imitates a pick by the user: setCurrentIndex called from code does not emit activated, so the
// signal is sent by hand. A missing entry ends this helper but not the test that called it.
void Activate(QComboBox* box, const std::string& text) {
  const int index = box->findText(QString::fromStdString(text));
  ASSERT_GE(index, 0) << text;
  box->setCurrentIndex(index);
  emit box->activated(index);
}
}  // namespace

TEST_F(EditorTest, RePickOfTheLoadedCategoryKeepsTheDetails) {
  TForm_NuovoArticolo* e = NewFilledEditor();
  Activate(e->Categoria, "7 - Appartamenti");
  e->Appartamenti_superficie->setText("120");
  Choose(e->Appartamenti_Locali, "4");
  e->Appartamenti_Affittasi->setChecked(true);
  ASSERT_TRUE(Save(e));
  const std::string id = LastAdId();

  TForm_NuovoArticolo* edit = OpenAdEditor(id);
  // The load has to remember the category. Otherwise this pick would count as a change and put
  // surface 120 back to 50 and empty the rooms.
  Activate(edit->Categoria, "7 - Appartamenti");
  EXPECT_EQ(edit->VisiblePanel(), edit->PanelAppartamenti);
  EXPECT_EQ(edit->Appartamenti_superficie->text(), "120");
  ASSERT_TRUE(Save(edit));
  const auto flat = Rows("table_appartamenti", "idannuncio", id);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].at("superficie"), "120");
  EXPECT_EQ(flat[0].at("locali"), "4");
  EXPECT_EQ(flat[0].at("vendesi"), "0");

  // Another category still resets its panel.
  edit = OpenAdEditor(id);
  // Same panel, different entry: what decides the reset is the category, not whether the panel
  // changes.
  Activate(edit->Categoria, "29 - Ville singole e a schiera");
  EXPECT_EQ(edit->Appartamenti_superficie->text(), "50");
}

TEST_F(EditorTest, AdWithoutDetailRowShowsTheResetPanelOnRePick) {
  // There is no table_auto row for this ad, so loading shows no panel. Picking the stored category
  // must then open it, although re-picking a loaded category otherwise leaves the panel alone.
  Database->Execute("INSERT INTO table_annunci (id, titolo, type, hidephone) VALUES (4, 'Titolo', '2 - Auto', '0')");
  TForm_NuovoArticolo* e = OpenAdEditor("4");
  EXPECT_EQ(e->VisiblePanel(), nullptr);
  Activate(e->Categoria, "2 - Auto");
  EXPECT_EQ(e->VisiblePanel(), e->PanelAuto);
}
