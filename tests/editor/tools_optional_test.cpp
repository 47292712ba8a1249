/*
 * Runs the window that ticks an ad's optional codes against a catalogue table and writes the
 * result back to the editor that opened it. The fixture refills table_auto_optional with four rows
 * and opens an editor, so tests can address list rows by fixed index: 0 is ABS, 3 is NAV. A test
 * sets OptionalCodes, a list with CRLF after each code, before opening the window, because ticks
 * are taken from it; after a save it reads back the string and the counts on two editor buttons.
 */
#include <QTest>

#include "editor/editor.h"
#include "editor/form_auto_optional.h"
#include "editor/form_nuovo_articolo.h"
#include "tools_test_support.h"

class OptionalTest : public ToolsTest {
 protected:
  OptionalTest() {
    ConverterDatabase->Execute(
        "CREATE TABLE IF NOT EXISTS table_auto_optional (id INTEGER PRIMARY KEY, codice TEXT, nome TEXT)");
    // The table may already exist with rows, and the tests rely on exactly four.
    ConverterDatabase->Execute("DELETE FROM table_auto_optional");
    for (auto [code, name] : {std::pair{"ABS", "Abs"}, {"CLIMA", "Climatizzatore"}, {"CRUISE", "Cruise control"},
                              {"NAV", "Navigatore"}})
      ConverterDatabase->Execute("INSERT INTO table_auto_optional (codice, nome) VALUES (?, ?)", {code, name});
    editor = OpenNewAdEditor();
    editor->Oggetto->setText("Fiat Punto");
  }
  ~OptionalTest() override {
    // Iterates over a copy, so a destructor that changes OpenEditors cannot break the loop.
    for (TForm_NuovoArticolo* e : std::vector<TForm_NuovoArticolo*>(OpenEditors)) delete e;
    OpenEditors.clear();
  }
  TForm_NuovoArticolo* editor = nullptr;
};

TEST_F(OptionalTest, TicksStoredCodesAnyCaseAndSavesInListOrder) {
  // Lower-case "nav" must tick NAV, while GONE matches no row. With CLIMA ticked later, three
  // ticked codes plus GONE give the count of 4.
  editor->OptionalCodes = "nav\r\nABS\r\nGONE\r\n";
  TForm_Auto_Optional* w = OpenOptionalWindow(editor);
  EXPECT_EQ(w->LabelAuto->text().toStdString(), "Auto : Fiat Punto");
  ASSERT_EQ(w->ListaOptional->topLevelItemCount(), 4);
  EXPECT_EQ(w->ListaOptional->topLevelItem(0)->checkState(0), Qt::Checked);
  EXPECT_EQ(w->ListaOptional->topLevelItem(3)->checkState(0), Qt::Checked);
  w->ListaOptional->topLevelItem(1)->setCheckState(0, Qt::Checked);
  QTest::mouseClick(w->BtSalva, Qt::LeftButton);
  // A code the catalogue does not list is kept, after the ticked ones.
  EXPECT_EQ(editor->OptionalCodes, "ABS\r\nCLIMA\r\nNAV\r\nGONE\r\n");
  EXPECT_EQ(editor->BtMostraOptionals->text().toStdString(), "Mostra optionals (4)");
  EXPECT_EQ(editor->BtPasteOptionals->text().toStdString(), "Incolla optionals (4)");
}

// Without a readable catalogue the window lists nothing, and saving it keeps every code.
TEST_F(OptionalTest, AnUnreadableCatalogueLosesNoCode) {
  ConverterDatabase->Execute("DROP TABLE table_auto_optional");
  editor->OptionalCodes = "ABS\r\nNAV\r\n";
  TForm_Auto_Optional* w = OpenOptionalWindow(editor);
  EXPECT_EQ(w->ListaOptional->topLevelItemCount(), 0);
  QTest::mouseClick(w->BtSalva, Qt::LeftButton);
  EXPECT_EQ(editor->OptionalCodes, "ABS\r\nNAV\r\n");
  EXPECT_EQ(editor->BtMostraOptionals->text().toStdString(), "Mostra optionals (2)");
}

TEST_F(OptionalTest, NothingTickedGivesEmptyList) {
  editor->OptionalCodes = "ABS\r\n";
  TForm_Auto_Optional* w = OpenOptionalWindow(editor);
  // ABS is the one stored code, so the save must give an empty string and not a lone CRLF.
  w->ListaOptional->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  w->SalvaOptional();
  EXPECT_EQ(editor->OptionalCodes, "");
  EXPECT_EQ(editor->BtMostraOptionals->text().toStdString(), "Mostra optionals (0)");
  EXPECT_EQ(editor->BtPasteOptionals->text().toStdString(), "Incolla optionals (0)");
}

TEST_F(OptionalTest, SearchSelectsFromThreeLetters) {
  TForm_Auto_Optional* w = OpenOptionalWindow(editor);
  w->Cerca->setText("cru");
  ASSERT_EQ(w->ListaOptional->selectedItems().size(), 1);
  EXPECT_EQ(w->ListaOptional->selectedItems()[0]->text(1).toStdString(), "CRUISE");
  // Dropping below three letters must also clear the selection made by "cru".
  w->Cerca->setText("cr");
  EXPECT_TRUE(w->ListaOptional->selectedItems().isEmpty());
  delete w;
}
