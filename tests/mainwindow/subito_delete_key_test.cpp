// F2 on Subito for ads never published there: they are archived as sold, the seller is told,
// and the list caption's counts follow.
#include <gtest/gtest.h>

#include <QTest>

#include "main_window_fixture.h"
#include "mainwindow/sold_commands.h"
#include "publishing/services.h"
#include "portals/subito/subito_connector.h"

namespace {

class SubitoDeleteKeyTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    RegisterSubitoConnector();
    InstallArchiviaComeVendutiHook();
  }
  void TearDown() override {
    MainWindowService().ArchiviaComeVenduti = {};
    MainWindowTest::TearDown();
  }
};

TEST_F(SubitoDeleteKeyTest, F2SaysWhatWasDoneAndTheCaptionCountsFollow) {
  const std::string sold = AddAd({{"titolo", "Bici da corsa"}, {"type", "5 - Moto"}});
  const std::string kept = AddAd({{"titolo", "Casco"}, {"type", "5 - Moto"}});
  SelectPortal("subito");
  Load();
  ASSERT_EQ(form->Lista->topLevelItemCount(), 2);
  EXPECT_TRUE(form->Lista->headerItem()->text(0).startsWith("Titolo (Annunci : 2 "));
  RowOf(sold)->setCheckState(0, Qt::Checked);
  form->show();
  form->Lista->setFocus();
  dialogs->PushAnswer(platform::Answer::Ok);  // "Continua"

  QTest::keyClick(form->Lista, Qt::Key_F2);

  const std::vector<std::string> texts = dialogs->Texts();
  ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0], "Eliminare da Subito l'annuncio selezionato?");
  EXPECT_EQ(texts[1], "L'annuncio non era pubblicato su Subito: è stato archiviato come venduto.");
  EXPECT_EQ(ShownIds(), std::vector<std::string>{kept});
  EXPECT_TRUE(form->Lista->headerItem()->text(0).startsWith("Titolo (Annunci : 1 "))
      << form->Lista->headerItem()->text(0).toStdString();
  EXPECT_FALSE(Database->Query("SELECT datavendita FROM table_annunci WHERE id = ?", {sold}).Scalar().empty());
}

// F12 (archive as sold) and F2 on Subito (an ad never on Subito is archived at once) keep the
// other portals' remote ids alike: their delete runs clear them once the portal confirms.
TEST_F(SubitoDeleteKeyTest, BothSoldPathsKeepTheRemoteIds) {
  const struct {
    const char* name;
    Qt::Key key;
    platform::Answer answer;
  } cases[] = {{"F12", Qt::Key_F12, platform::Answer::Yes}, {"F2", Qt::Key_F2, platform::Answer::Ok}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sold =
        AddAd({{"titolo", "Bici da corsa"}, {"type", "5 - Moto"}, {"webid", "w7"}, {"datawebid", "2024-01-01"}});
    SelectPortal("subito");
    Load();
    ASSERT_NE(RowOf(sold), nullptr);
    RowOf(sold)->setCheckState(0, Qt::Checked);
    form->show();
    form->Lista->setFocus();
    dialogs->PushAnswer(c.answer);

    QTest::keyClick(form->Lista, c.key);

    EXPECT_FALSE(Database->Query("SELECT datavendita FROM table_annunci WHERE id = ?", {sold}).Scalar().empty());
    EXPECT_EQ(Database->Query("SELECT webid || '|' || datawebid FROM table_annunci WHERE id = ?", {sold}).Scalar(),
              "w7|2024-01-01");
  }
}

}  // namespace
