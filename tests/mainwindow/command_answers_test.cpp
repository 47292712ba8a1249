// Commands that used to do nothing, or to report success with nothing done, reached the way
// the seller reaches them.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTest>

#include "main_window_fixture.h"

namespace {

// Drives menu commands and the shortcut-keys label of the main window, then checks the texts that
// the dialogs recorded. The command tests store ads with AddAd and call Load so that the list
// shows them, then trigger the action found by its object name. Where a command asks something,
// its answer is queued before the trigger, because the question comes up while trigger() is still
// running.
class CommandAnswersTest : public MainWindowTest {
 protected:
  QAction* Command(const char* name) {
    auto* action = form->findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }
};

TEST_F(CommandAnswersTest, InfoTastiRapidiShowsAndHidesTheKeys) {
  form->show();
  QLabel* info = form->findChild<QLabel*>("InfoTastiRapidi");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->text().toStdString(), "Info tasti rapidi");

  QTest::mouseClick(info, Qt::LeftButton);
  ASSERT_TRUE(form->PanelTastiRapidi->isVisible());
  EXPECT_NE(qobject_cast<QLabel*>(form->PanelTastiRapidi)->text().indexOf("F2 Elimina annunci"), -1);
  // Within the window, above the status bar.
  const QRect shown(form->PanelTastiRapidi->mapTo(form.get(), QPoint(0, 0)), form->PanelTastiRapidi->size());
  EXPECT_TRUE(form->rect().contains(shown));
  // QRect::bottom() is top plus height minus 1, so a panel that ends exactly where the bar begins
  // passes: with the bar at y 400 its bottom is 399.
  EXPECT_LE(shown.bottom(), form->StatusBar1->y());

  QTest::mouseClick(info, Qt::LeftButton);
  EXPECT_FALSE(form->PanelTastiRapidi->isVisible());
}

TEST_F(CommandAnswersTest, PriceCommandsWithNoTickedAdSayNothingWasChosen) {
  AddAd({{"titolo", "Tavolo"}, {"prezzo", "100"}, {"type", "28 - Altri"}});
  Load();
  for (const char* name : {"AumentaDimiuisciiprezziselezionatiin1", "Impostaunprezzopertuttigliannunci1"}) {
    SCOPED_TRACE(name);
    // Both commands record into the same list, so the count is taken anew to prove that this one
    // added exactly one text.
    const size_t asked = dialogs->Count();
    Command(name)->trigger();
    ASSERT_EQ(dialogs->Count(), asked + 1);
    EXPECT_EQ(dialogs->Texts().back(),
              "Non hai selezionato nessun annuncio! Devi selezionare la casella degli annunci di cui cambiare il "
              "prezzo.");
  }
  EXPECT_FALSE(dialogs->WasAsked("Operazione completata!"));
}

TEST_F(CommandAnswersTest, APercentOnAdsWithoutPriceIsNoSuccess) {
  const std::string id = AddAd({{"titolo", "Sedia"}, {"prezzo", ""}, {"type", "28 - Altri"}});
  Load();
  // The tick gets the command past the "nothing selected" message, so the empty price is what
  // stops it: 10 percent has nothing to work on.
  RowOf(id)->setCheckState(0, Qt::Checked);
  dialogs->Push({platform::Answer::Ok, "10", {}});
  Command("AumentaDimiuisciiprezziselezionatiin1")->trigger();
  EXPECT_FALSE(dialogs->WasAsked("Operazione completata!"));
  EXPECT_TRUE(dialogs->WasAsked("Nessun prezzo è stato cambiato: gli annunci selezionati non hanno un prezzo."));
}

}  // namespace

namespace {

TEST_F(CommandAnswersTest, SelectingDuplicatesWithNoneFoundSaysSo) {
  // Title and price both differ here, so the two ads cannot count as a pair.
  AddAd({{"titolo", "Tavolo"}, {"prezzo", "100"}, {"type", "28 - Altri"}});
  AddAd({{"titolo", "Sedia"}, {"prezzo", "20"}, {"type", "28 - Altri"}});
  Load();
  dialogs->PushAnswer(platform::Answer::Yes);
  Command("Selezionagliannuncidoppi1")->trigger();
  EXPECT_TRUE(dialogs->WasAsked("Non ci sono annunci doppi in lista (stesso titolo e stesso prezzo)."))
      << ::testing::PrintToString(dialogs->Texts());
}

}  // namespace
