// The main window's sync keys and menu items open the portal importer window.
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include "exchange/form_importer.h"
#include "mainwindow/main_window_fixture.h"
#include "publishing/connector_table.h"

namespace {

constexpr const char* kFullRunOpen = "Una procedura di sincronizzazione completa è in esecuzione, attendi il termine!";

class SyncCommandsTest : public MainWindowTest {
 protected:
  void TearDown() override {
    // Importer windows are top-level and not removed with the main form, so they are deleted here
    // before the base class takes down what they use. topLevelWidgets returns a copy of the list,
    // so deleting inside the loop does not disturb it.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TForm_Importer*>(w) != nullptr) delete w;
    MainWindowTest::TearDown();
  }
  // A connector for tag whose listing ids are given by the map.
  void RegisterListingIds(const std::string& tag, std::map<std::string, std::string> ids) {
    // Only GetListingId is filled in. The map is captured by value because the registered
    // connector outlives this call, and an ad not in the map yields an empty id, which the F5
    // command treats as not verified.
    PortalConnector c = EmptyPortalConnector(tag);
    c.GetListingId = [ids](const std::string& ad_id) {
      auto found = ids.find(ad_id);
      return found == ids.end() ? std::string() : found->second;
    };
    ASSERT_TRUE(RegisterPortalConnector(c));
  }
  void Key(int key) {
    // sendEvent delivers the key at once and straight to the list, so the window needs neither
    // focus nor to be shown.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(form->Lista, &event);
  }
  // Hidden importer windows may still exist as widgets, so only visible ones are counted.
  std::vector<TForm_Importer*> Importers() {
    std::vector<TForm_Importer*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* importer = qobject_cast<TForm_Importer*>(w); importer != nullptr && importer->isVisible())
        found.push_back(importer);
    return found;
  }
  void Select(const std::string& id) {
    QTreeWidgetItem* row = RowOf(id);
    ASSERT_NE(row, nullptr);
    form->Lista->setCurrentItem(row);
    row->setSelected(true);
  }
};

TEST_F(SyncCommandsTest, F4OpensOneFullRunForThePortalInUseAndRefusesASecond) {
  // The full run takes its portal from this global, which is why the importer's tag is compared
  // with it.
  CurrentPortal = "autoscout24";
  Load();
  Key(Qt::Key_F4);
  ASSERT_EQ(Importers().size(), 1u);
  EXPECT_EQ(Importers()[0]->PortalTag, "autoscout24");
  EXPECT_EQ(Importers()[0]->windowTitle(), "Sincronizzazione annunci");
  Key(Qt::Key_F4);
  EXPECT_EQ(Importers().size(), 1u);
  EXPECT_TRUE(dialogs->WasAsked(kFullRunOpen));
}

TEST_F(SyncCommandsTest, F5OpensTheSelectedAdWithItsRemoteIdOrSaysItIsNotVerified) {
  const std::string known = AddAd({{"titolo", "Fiat Panda"}});
  const std::string unknown = AddAd({{"titolo", "Lancia Y"}});
  // Only one of the two ads gets a listing id, so the same key leads to the message for one and to
  // the window for the other.
  RegisterListingIds("subito", {{known, "R-77"}});
  Load();

  Select(unknown);
  Key(Qt::Key_F5);
  EXPECT_TRUE(Importers().empty());
  ASSERT_EQ(dialogs->Count(), 1u);
  EXPECT_NE(dialogs->Texts()[0].find("non risulta ancora verificato"), std::string::npos);

  Select(known);
  Key(Qt::Key_F5);
  ASSERT_EQ(Importers().size(), 1u);
  TForm_Importer* window = Importers()[0];
  EXPECT_EQ(window->windowTitle(), "Sincronizzazione annuncio - Fiat Panda");
  EXPECT_EQ(window->RemoteAdId, "R-77");
  EXPECT_EQ(window->LocalAdId, known);
  // F5 includes the photos; the text-only command in the next test is told apart by this box.
  EXPECT_TRUE(window->SyncFoto->isChecked());
}

TEST_F(SyncCommandsTest, TextOnlySyncLeavesPhotosOutAndWaitsForAFullRunToEnd) {
  const std::string id = AddAd({{"titolo", "Fiat Panda"}});
  RegisterListingIds("subito", {{id, "R-1"}});
  Load();
  Select(id);
  QAction* text_only = form->findChild<QAction*>("SincronizzasololannuncioselezionatoTestoF51");
  ASSERT_NE(text_only, nullptr);
  text_only->trigger();
  ASSERT_EQ(Importers().size(), 1u);
  EXPECT_FALSE(Importers()[0]->SyncFoto->isChecked());
  EXPECT_TRUE(Importers()[0]->SyncDetails->isChecked());

  Key(Qt::Key_F4);  // a full run opens beside the one-ad window
  // The block works one way: an open one-ad window does not stop a full run, but an open full run
  // stops a new one-ad sync.
  ASSERT_EQ(Importers().size(), 2u);
  text_only->trigger();
  EXPECT_EQ(Importers().size(), 2u);
  EXPECT_TRUE(dialogs->WasAsked(kFullRunOpen));
}

TEST_F(SyncCommandsTest, DeletedMultigestionaleAdIsAskedAndTakenBackByAFullRun) {
  Load();
  QAction* item = form->findChild<QAction*>("Riprendiunannuncioeliminatosulmultigestionalemotori1");
  ASSERT_NE(item, nullptr);
  // Cancelling the question ends the command with no window; with Ok, the typed id is handed on as
  // DeletedAdId.
  dialogs->Push({platform::Answer::Cancel, "", {}});
  item->trigger();
  EXPECT_TRUE(Importers().empty());
  dialogs->Push({platform::Answer::Ok, "D-42", {}});
  item->trigger();
  ASSERT_EQ(Importers().size(), 1u);
  EXPECT_EQ(Importers()[0]->PortalTag, "multigestionalemotori");
  EXPECT_EQ(Importers()[0]->DeletedAdId, "D-42");
}

}  // namespace
