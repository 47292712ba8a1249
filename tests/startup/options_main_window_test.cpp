// The options dialog's boxes act on the main window as the seller ticks them.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QTest>
#include <memory>

#include "core/app_state.h"
#include "core/database.h"
#include "mainwindow/form1.h"
#include "options/form_opzioni.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

class OptionsOnTheMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The options are created before the main window and released after it, so the window never
    // exists without them.
    options = std::make_unique<TForm_Opzioni>();
    form = std::make_unique<TForm1>();
    options->show();
  }
  void TearDown() override {
    form.reset();
    options.reset();
  }
  // A click on the box itself, as the seller makes it.
  void Tick(QCheckBox* box) {
    // The box may lie on a tab that is not shown, so the page that contains it is brought to the
    // front before the click.
    for (int i = 0; i < options->PageControl1->count(); ++i)
      if (options->PageControl1->widget(i)->isAncestorOf(box)) options->PageControl1->setCurrentIndex(i);
    // The click lands 8 pixels from the left edge, on the tick mark; the middle of a wide box
    // could fall beyond its label and do nothing.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }

  TempDataFolder folder;
  TestDatabases dbs{folder};
  ScriptedDialogs dialogs;
  std::unique_ptr<TForm_Opzioni> options;
  std::unique_ptr<TForm1> form;
};

}  // namespace

TEST_F(OptionsOnTheMainWindow, EachBoxShowsItsMenuItemExactlyWhileTicked) {
  struct Case {
    QCheckBox* box;
    MainMenuItem item;
  } cases[] = {{options->BtAlternaTitoli, MainMenuItem::AlternaTitoli},
               {options->PubblicazioneImmediata, MainMenuItem::PubblicazioneImmediata},
               {options->Modalita_Esperto, MainMenuItem::PubblicazioneMultiportale},
               {options->MostraSelezionaAnnunci, MainMenuItem::SelezionaAnnunci},
               {options->ShowDeselect, MainMenuItem::DeselezionaFinoAllUltimo},
               {options->ScheduleBox, MainMenuItem::Programmazione}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    QAction* item = form->MenuItem(c.item);
    ASSERT_NE(item, nullptr);
    // Three clicks show both states whatever the starting one: an empty box goes ticked, empty,
    // ticked.
    for (int click = 0; click < 3; ++click) {
      Tick(c.box);
      EXPECT_EQ(item->isVisible(), c.box->isChecked()) << click;
    }
  }
}

TEST_F(OptionsOnTheMainWindow, ListPictureSizeAndDateColumnFollowTheirControls) {
  // The starting state depends on the loaded options, so the box is cleared first.
  if (options->NoImage->isChecked()) Tick(options->NoImage);
  options->Anteprime->setCurrentIndex(2);
  // Setting the index from code does not emit activated, which Qt keeps for the user's choice, so
  // the test emits it.
  emit options->Anteprime->activated(2);
  EXPECT_EQ(form->Lista->iconSize(), QSize(128, 128));
  Tick(options->NoImage);
  EXPECT_EQ(form->Lista->iconSize(), QSize(16, 16));
  EXPECT_TRUE(ListaSmallIcons);
  Tick(options->NoImage);
  // Clearing the box brings back the chosen 128 pixels, so the choice outlives the small icons.
  EXPECT_EQ(form->Lista->iconSize(), QSize(128, 128));
  EXPECT_FALSE(ListaSmallIcons);

  if (options->DataPubblicazione->isChecked()) Tick(options->DataPubblicazione);
  EXPECT_EQ(form->Lista->headerItem()->text(3), "Data Creazione");
  Tick(options->DataPubblicazione);
  EXPECT_EQ(form->Lista->headerItem()->text(3), "Data Pubblicazione");
}

TEST_F(OptionsOnTheMainWindow, TheAutomaticBumpBoxShowsTheCountdownAndItsInterval) {
  // isVisible is true only when the parents are visible too, so the main window must be shown
  // before LabelTimer is checked. isHidden, used for the interval box, does not depend on the
  // parents.
  form->show();
  if (options->Subito_AutoUp->isChecked()) Tick(options->Subito_AutoUp);
  Tick(options->Subito_AutoUp);
  EXPECT_TRUE(form->LabelTimer->isVisible());
  EXPECT_FALSE(options->TempoRimettiInCima->isHidden());
  options->TempoRimettiInCima->setCurrentIndex(0);
  emit options->TempoRimettiInCima->activated(0);
  EXPECT_EQ(AutoUpCountdown, 3600);
  Tick(options->Subito_AutoUp);
  EXPECT_FALSE(form->LabelTimer->isVisible());
}
