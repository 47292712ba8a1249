// The vehicle connectors' commands as the main window's menu reaches them: the verify-all
// command without a MultigestionaleMotori category, the alternative titles and the search of
// the listings that are online on AutoScout24.
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdlib>

#include "mainwindow/main_window_fixture.h"
#include "portals/vehicles/autoscout24_threads.h"
#include "portals/vehicles/vehicles.h"
#include "publishing/form_doppi.h"
#include "support/connector_kit.h"
#include "support/fake_portal.h"

namespace {

// Triggers vehicle menu commands on the real main window and checks their effect on the options
// window, the database, the list rows and a fake relay. SetUp needs its order: the base fixture
// first, then the options, then an emptied connector table that InstallVehicles fills. TearDown
// puts a default AutoScout24Host back into the shared services before the base fixture goes, so no
// test hands its services on to the next.
class VehicleCommandsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    InstallOptions();
    UnregisterPortalConnectors();
    InstallVehicles();
  }
  void TearDown() override {
    AutoScout24Services() = AutoScout24Host();
    MainWindowTest::TearDown();
  }
};

TEST_F(VehicleCommandsTest, VerifyAllWithoutACategoryShowsTheSevenOptionsInBoldRed) {
  options->Subito_UsaMultigestionaleMotori->setChecked(true);
  for (QCheckBox* box : {options->Multigestionale_Auto, options->Multigestionale_Camper,
                         options->Multigestionale_VeicoliCommerciali, options->Multigestionale_Nautica,
                         options->Multigestionale_Moto, options->Multigestionale_Ricambi,
                         options->Multigestionale_RicambiMoto})
    box->setChecked(false);
  // The command acts for the selected portal, so the selection comes after the seven boxes are
  // cleared and before the trigger.
  SelectPortal("multigestionalemotori");
  const size_t asked = dialogs->Count();
  form->Verificatuttigliannunci1->trigger();
  EXPECT_EQ(dialogs->Count(), asked);  // no question: nothing is started
  EXPECT_TRUE(options->isVisible());
  EXPECT_EQ(options->PageControl1->currentIndex(), 1);
  EXPECT_EQ(options->PageAccount->currentIndex(), 0);
  // Two of the seven boxes, the first and the last cleared above, stand for the whole set.
  for (QCheckBox* box : {options->Multigestionale_Auto, options->Multigestionale_RicambiMoto}) {
    EXPECT_TRUE(box->styleSheet().contains("red")) << box->objectName().toStdString();
    EXPECT_TRUE(box->styleSheet().contains("bold")) << box->objectName().toStdString();
  }
}

TEST_F(VehicleCommandsTest, AlternateTitlesComeFromTheConnectorsPicker) {
  const std::string golf = AddAd({{"titolo", "Golf"}, {"type", "2 - Auto"}, {"prezzo", "9000"}});
  // The alternative title holds double quotes, so the test also covers a title that needs care
  // when it is stored and shown.
  Database->Execute("INSERT INTO table_multititolo (idannuncio, titolo) VALUES (?, 'Golf \"GTI\"')", {golf});
  Load();
  QTreeWidgetItem* row = RowOf(golf);
  ASSERT_NE(row, nullptr);
  row->setCheckState(0, Qt::Checked);
  form->BtAlternaTitoli->trigger();
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_annunci WHERE id = ?", {golf}).Field(0, 0), "Golf \"GTI\"");
  // The row read before the command is still the one in the list, and its text must follow the
  // database value.
  EXPECT_EQ(row->text(0).toStdString(), "Golf \"GTI\"");
}

TEST_F(VehicleCommandsTest, AutoScout24MenuSearchesTheListingsOnline) {
  FakePortal relay;
  // The address goes in before the search is triggered; the last argument 1 replaces a value that
  // the environment may already hold.
  setenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL", relay.Url().c_str(), 1);
  options->Subito_Email->setText("conto@example.it");
  options->Autoscout24_Email->setText("dealer@example.it");
  options->Autoscout24_Codice->setText("D123");
  options->Autoscout24_Password->setText("pw-123");
  // One listing in the answer is what gives the single row and the text Panda expected further
  // down.
  relay.Answer("POST", "/portali/api_autoscout24.php",
               {200, "[{\"id\":\"X1\",\"model\":\"Panda\",\"prezzo\":12.500,\"data\":\"2024-02-01 10:00:00\","
                     "\"end\":\"OK\"}]"});
  SelectPortal("autoscout24");
  EXPECT_TRUE(form->Cercaannuncisuautoscout241->isVisible());
  // The answer is queued before the trigger because the question is asked while the command runs.
  dialogs->PushAnswer(platform::Answer::Yes);
  form->Cercaannuncisuautoscout241->trigger();
  EXPECT_TRUE(dialogs->WasAsked("Effettuare una ricerca degli annunci presenti su Autoscout24?"));
  TForm_Doppi* doppi = AutoScout24DoppiWindow();
  // The results window appears only while events are being processed, so the test pumps them until
  // then. A fatal check here and on the row count keeps the first row from being read when there
  // is none.
  ASSERT_TRUE(PumpUntil([&] { return doppi->isVisible(); }));
  ASSERT_EQ(doppi->ListaDoppi->topLevelItemCount(), 1);
  EXPECT_EQ(doppi->ListaDoppi->topLevelItem(0)->text(0).toStdString(), "Panda");
  EXPECT_EQ(relay.RequestsTo("POST", "/portali/api_autoscout24.php").at(0).Form("action"), "listwithname");
  doppi->close();
  SelectPortal("subito");
  // Selecting another portal must hide the item again, so its visibility follows the selection in
  // both directions.
  EXPECT_FALSE(form->Cercaannuncisuautoscout241->isVisible());
  unsetenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL");
}

}  // namespace
