/*
 * Calls the editor through the callbacks held in EditorService() and then checks the form's own
 * widgets. SetUp installs the callbacks and TearDown puts an empty set in their place, so each
 * test starts from a new installation. The tests open a new-ad editor and run lookup lists, agent
 * choice, catalogue data and the Recupera dati button on it; the last one passes a plain widget
 * and a null pointer instead, which must be skipped.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "editor/editor_test_support.h"
#include "publishing/services.h"

namespace {

class EditorServicesTest : public EditorTest {
 protected:
  void SetUp() override { InstallEditor(); }
  // EditorService() hands out shared state that outlives the fixture. Without this reset,
  // callbacks installed here would still be in place when later tests of the same process run.
  void TearDown() override { EditorService() = EditorServices{}; }
};

TEST_F(EditorServicesTest, EachLookupListIsFilledQuietlyWithNothingChosen) {
  TForm_NuovoArticolo* e = OpenNewAdEditor();
  const std::pair<EditorList, QComboBox*> lists[] = {{EditorList::AutoModello, e->Auto_Modello},
                                                     {EditorList::AutoAllestimento, e->Auto_Allestimento},
                                                     {EditorList::MotoModello, e->Moto_Modello},
                                                     {EditorList::MotoAllestimento, e->Moto_Allestimento},
                                                     {EditorList::IdealistaAgente, e->Idealista_Agente}};
  for (const auto& [name, list] : lists) {
    SCOPED_TRACE(list->objectName().toStdString());
    {
      // The first item added to an empty QComboBox becomes current and emits currentIndexChanged;
      // the block keeps the editor's handlers from reacting to the stale entry. It ends before the
      // counter is connected, so it cannot hide a signal sent by FillList.
      QSignalBlocker quiet(list);
      list->addItem("vecchio");
      list->setEnabled(false);
    }
    int changes = 0;
    // The lambda holds a reference to a local of this loop pass, so the connection is cut right
    // after the call, before a failing ASSERT could leave the function.
    const auto connection = QObject::connect(list, &QComboBox::currentIndexChanged, [&] { ++changes; });
    EditorService().FillList(e, name, {"1 - Uno", "2 - Due"});
    QObject::disconnect(connection);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1).toStdString(), "2 - Due");
    // -1 is Qt's index for no choice. A plain refill would select the first new entry by itself,
    // so FillList has to undo or prevent that without a signal.
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(changes, 0);
  }
}

TEST_F(EditorServicesTest, AListThatCouldNotBeFilledTakesTypedText) {
  TForm_NuovoArticolo* e = OpenNewAdEditor();
  e->Moto_Allestimento->setEnabled(false);
  EditorService().AllowTyping(e, EditorList::MotoAllestimento);
  EXPECT_TRUE(e->Moto_Allestimento->isEditable());
  EXPECT_TRUE(e->Moto_Allestimento->isEnabled());
  // The sibling list was not named in the call and must stay as it was.
  EXPECT_FALSE(e->Auto_Allestimento->isEditable());
}

TEST_F(EditorServicesTest, TheAgentIsChosenInTheAgentList) {
  TForm_NuovoArticolo* e = OpenNewAdEditor();
  EditorService().FillList(e, EditorList::IdealistaAgente, {"1 - Abate Luca", "2 - Rossi Mario"});
  EditorService().SelectAgent(e, "2 - Rossi Mario");
  EXPECT_EQ(e->Idealista_Agente->currentText().toStdString(), "2 - Rossi Mario");
}

TEST_F(EditorServicesTest, CatalogueDataFillsTheCarFieldsAndLeavesUnsetOnes) {
  TForm_NuovoArticolo* e = OpenNewAdEditor();
  // Entry 2 is read below, so three entries are needed. Taking the texts from the lists keeps the
  // test independent of their wording.
  ASSERT_GT(e->Auto_Porte->count(), 2);
  ASSERT_GT(e->Auto_Tipologia->count(), 2);
  const std::string doors = e->Auto_Porte->itemText(2).toStdString();
  const std::string body = e->Auto_Tipologia->itemText(2).toStdString();
  // Neither cv nor seats is set in the data below, so the 90 and the current seats index must
  // survive the fill.
  e->Auto_cv->setText("90");
  const int seats = e->Auto_Posti->currentIndex();

  CatalogueFields data;
  data.Kw = "85";
  data.Doors = doors;
  data.Body = body;
  data.OptionalCodes = "112\r\n12\r\nABS\r\n";  // as the catalogue gives them
  EditorService().FillCatalogueData(e, data);

  EXPECT_EQ(e->Auto_Kw->text().toStdString(), "85");
  EXPECT_EQ(e->Auto_cv->text().toStdString(), "90");
  EXPECT_EQ(e->Auto_Porte->currentText().toStdString(), doors);
  EXPECT_EQ(e->Auto_Tipologia->currentText().toStdString(), body);
  EXPECT_EQ(e->Auto_Posti->currentIndex(), seats);
  EXPECT_EQ(e->OptionalCodes, "112\r\n12\r\nABS\r\n");
  // Three codes, each ended by CR LF: the last line break must not count as a fourth code, while
  // OptionalCodes keeps the text unchanged.
  EXPECT_EQ(e->BtMostraOptionals->text().toStdString(), "Mostra optionals (3)");
  EXPECT_EQ(e->BtPasteOptionals->text().toStdString(), "Incolla optionals (3)");
}

TEST_F(EditorServicesTest, RecuperaDatiAndItsWaitPanelSwapPlaces) {
  TForm_NuovoArticolo* e = OpenNewAdEditor();
  e->show();
  EditorService().EnableRecuperaDati(e, false);
  EXPECT_FALSE(e->BtRecuperaDati->isEnabled());
  // isHidden() reads the panel's own state, so the check does not depend on whether its parent is
  // on screen.
  EXPECT_FALSE(e->PanelAggiornamento->isHidden());
  EditorService().EnableRecuperaDati(e, true);
  EXPECT_TRUE(e->BtRecuperaDati->isEnabled());
  EXPECT_TRUE(e->PanelAggiornamento->isHidden());
}

TEST_F(EditorServicesTest, AnotherWindowOrAClosedEditorIsSkipped) {
  // A plain QWidget is not an editor, so the calls must return without touching it. Only AdId
  // gives a result to compare, an empty string.
  QWidget other;
  EditorService().FillList(&other, EditorList::AutoModello, {"1 - Uno"});
  EditorService().AllowTyping(&other, EditorList::AutoModello);
  EditorService().SelectAgent(&other, "1 - Uno");
  EditorService().FillCatalogueData(&other, CatalogueFields{});
  EditorService().EnableRecuperaDati(&other, true);
  EditorService().FillList(nullptr, EditorList::AutoModello, {"1 - Uno"});
  EditorService().EnableRecuperaDati(nullptr, true);
  EXPECT_EQ(EditorService().AdId(nullptr), "");
}

}  // namespace
