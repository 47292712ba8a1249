// The main list after the editor's "Salva annuncio": the new ad appears, an edited price shows.
#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "editor/editor.h"
#include "editor/form_nuovo_articolo.h"
#include "main_window_fixture.h"
#include "mainwindow/form_replace_text.h"

namespace {

class SavedAdListTest : public MainWindowTest {
 protected:
  void TearDown() override {
    for (TForm_NuovoArticolo* editor : std::vector<TForm_NuovoArticolo*>(OpenEditors)) delete editor;
    OpenEditors.clear();
    MainWindowTest::TearDown();
  }
  static void Flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  static void Pick(QComboBox* box, const char* text) {
    if (box->findText(text) < 0) box->addItem(text);
    box->setCurrentIndex(box->findText(text));
  }
  // Types a new price as a user does: select everything, then the digits.
  static void TypePrice(TForm_NuovoArticolo* e, const char* price) {
    e->Prezzo->setFocus();
    e->Prezzo->selectAll();
    QTest::keyClicks(e->Prezzo, price);
  }
  QTreeWidgetItem* RowOf(const std::string& id) {
    for (int i = 0; i < form->Lista->topLevelItemCount(); ++i)
      if (form->Lista->topLevelItem(i)->text(kListAdIdColumn).toStdString() == id) return form->Lista->topLevelItem(i);
    return nullptr;
  }
};

TEST_F(SavedAdListTest, ANewAdAndAnEditedPriceShowInTheListAtOnce) {
  Load();
  ASSERT_EQ(form->Lista->topLevelItemCount(), 0);

  TForm_NuovoArticolo* e = OpenNewAdEditor();
  const int flat = e->Categoria->findText("7 - Appartamenti");
  ASSERT_GE(flat, 0);
  e->Categoria->setCurrentIndex(flat);
  emit e->Categoria->activated(flat);
  QTest::keyClicks(e->Appartamenti_mqutilizzabili, "45");
  Pick(e->Appartamenti_Locali, "3");
  Pick(e->Appartamenti_ClasseEnergetica, "900 - D");
  QTest::keyClicks(e->Oggetto, "Villetta con giardino");
  e->Descrizione->setPlainText("Descrizione lunga abbastanza per il salvataggio.");
  TypePrice(e, "185000");
  Pick(e->Subito_Regione, "4 - Lombardia");
  Pick(e->Subito_Citta, "015 - Milano");
  Pick(e->Subito_Provincia, "015146 - Milano");
  QTest::keyClicks(e->Subito_extra_telefono, "3331234567");
  QTest::mouseClick(e->BtSalvataggio, Qt::LeftButton);
  Flush();
  ASSERT_TRUE(OpenEditors.empty()) << ::testing::PrintToString(dialogs->Texts());
  ASSERT_EQ(form->Lista->topLevelItemCount(), 1);
  const std::string id = form->Lista->topLevelItem(0)->text(kListAdIdColumn).toStdString();
  EXPECT_EQ(form->Lista->topLevelItem(0)->text(0), "Villetta con giardino");
  EXPECT_EQ(form->Lista->topLevelItem(0)->text(2).toStdString(), "185000 €");

  // A reload between opening and saving frees the rows the editor knew: the row is found again.
  TForm_NuovoArticolo* edit = OpenAdEditor(id, form.get());
  Load();
  TypePrice(edit, "179000");
  QTest::mouseClick(edit->BtSalvataggio, Qt::LeftButton);
  Flush();
  ASSERT_TRUE(OpenEditors.empty()) << ::testing::PrintToString(dialogs->Texts());
  EXPECT_EQ(Database->Query("SELECT prezzo FROM table_annunci WHERE id = ?", {id}).Scalar(), "179000");
  ASSERT_NE(RowOf(id), nullptr);
  EXPECT_EQ(RowOf(id)->text(2).toStdString(), "179000 €");
}

TEST_F(SavedAdListTest, ReplacedTextShowsInTheListAtOnce) {
  AddAd({{"titolo", "Divano rosso"}, {"type", "1 - Arredamento"}});
  Load();
  ASSERT_EQ(form->Lista->topLevelItem(0)->text(0), "Divano rosso");
  TForm_ReplaceText* window = Sostituiscitesto1Click(form.get());
  QTest::keyClicks(window->Parola1, "rosso");
  QTest::keyClicks(window->Parola2, "blu");
  window->SoloTitolo->setChecked(true);
  QTest::mouseClick(window->BtSostituisci, Qt::LeftButton);
  EXPECT_TRUE(dialogs->WasAsked("Operazione completata!"));
  ASSERT_EQ(form->Lista->topLevelItemCount(), 1);
  EXPECT_EQ(form->Lista->topLevelItem(0)->text(0), "Divano blu");
  window->close();
}

}  // namespace

namespace {

TEST_F(SavedAdListTest, ASoldDateGivenInTheEditorReloadsTheListFromPageOne) {
  std::vector<std::string> ids;
  for (int i = 0; i < 15; ++i)
    ids.push_back(AddAd({{"titolo", "Sedia " + std::to_string(i)}, {"type", "28 - Altri"}, {"prezzo", "20"},
                         {"regione", "4 - Lombardia"}, {"citta", "015 - Milano"}, {"provincia", "015146 - Milano"},
                         {"telefono", "3331234567"}, {"hidephone", "0"}, {"pagina", std::to_string(i)},
                         {"testo", "Descrizione lunga abbastanza per il salvataggio."}}));
  options->AnnunciPerPagina->setValue(10);
  Load("", "", 10);
  const std::vector<std::string> first_page = ShownIds();
  form->ListaPage = 2;
  Load("", "", 10);
  ASSERT_EQ(form->Lista->topLevelItemCount(), 5);
  const std::string sold = form->Lista->topLevelItem(0)->text(kListAdIdColumn).toStdString();
  ASSERT_EQ(std::count(first_page.begin(), first_page.end(), sold), 0);

  TForm_NuovoArticolo* e = OpenAdEditor(sold, form.get());
  QTest::mouseClick(e->BtScegliData, Qt::LeftButton);
  e->Calendario->setSelectedDate(QDate::currentDate());
  emit e->Calendario->clicked(QDate::currentDate());
  QTest::mouseClick(e->BtSalvataggio, Qt::LeftButton);
  Flush();
  ASSERT_TRUE(OpenEditors.empty()) << ::testing::PrintToString(dialogs->Texts());
  EXPECT_FALSE(Database->Query("SELECT datavendita FROM table_annunci WHERE id = ?", {sold}).Scalar().empty());

  EXPECT_EQ(form->ListaPage, 1);
  EXPECT_EQ(RowOf(sold), nullptr);
  EXPECT_EQ(ShownIds(), first_page);
}

}  // namespace
