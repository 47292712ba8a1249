// The bump countdown control, the change-mode menu group, the list commands that the options
// dialog's boxes show or hide, and the stored layout of the list columns.
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "core/ini_file.h"
#include "core/option_table.h"
#include "core/settings_values.h"
#include "mainwindow/main_window_fixture.h"
#include "options/settings_load_save.h"
#include "publishing/engine_timing.h"
#include "publishing/form_invio_portali.h"
#include "publishing/window_registry.h"

namespace {

constexpr const char* kNotAvailable = "Funzione non ancora disponibile in questa versione.";

class ExpertItemsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Timing().Now = [] { return QDateTime(QDate(2025, 3, 10), QTime(9, 0, 0)); };
    Timing().SalvaTimeUpMs = 20;
  }
  void TearDown() override {
    ResetTiming();
    MainWindowTest::TearDown();
  }
  std::string StoredTimeUp() { return IniFile(SettingsFilePath()).ReadString("Generale", "timeup", ""); }
};

TEST_F(ExpertItemsTest, UpDownMovesTheNextBumpByAQuarterHourAndSavesOnceTheUserStops) {
  options->Subito_AutoUp->click();  // the bump controls are shown with the automatic bump
  ASSERT_TRUE(form->ModOra->isVisibleTo(form.get()));
  AutoUpCountdown = 3600;
  QTest::keyClick(form->ModOra, Qt::Key_Up);
  EXPECT_EQ(AutoUpCountdown, 4500);
  EXPECT_EQ(form->ModOra->text(), "10/03/2025 10.15");
  QTest::keyClick(form->ModOra, Qt::Key_Up);
  EXPECT_EQ(AutoUpCountdown, 5400);
  EXPECT_EQ(StoredTimeUp(), "") << "saved only once the changes stop";
  ASSERT_TRUE(QTest::qWaitFor([this] { return !StoredTimeUp().empty(); }, 5000));
  EXPECT_EQ(StoredTimeUp(), AutoUpMomentText(EngineNow(), 5400));

  // Never below 30 seconds.
  AutoUpCountdown = 600;
  QTest::keyClick(form->ModOra, Qt::Key_Down);
  EXPECT_EQ(AutoUpCountdown, 30);
  EXPECT_EQ(form->ModOra->text(), "10/03/2025 09.00");
  ASSERT_TRUE(QTest::qWaitFor([this] { return StoredTimeUp() == AutoUpMomentText(EngineNow(), 30); }, 5000));

  options->Subito_AutoUp->click();
  EXPECT_FALSE(form->ModOra->isVisibleTo(form.get()));
}

TEST_F(ExpertItemsTest, ChangeModeGroupGivesTheTickedItemOrNothing) {
  auto mode_read = [] {
    // The multi-publisher reads the ticked item of the main window's group.
    for (const auto& [name, mode] : std::vector<std::pair<const char*, const char*>>{
             {"Modalitdicambioleggera1", "1"}, {"ModalitdicambioMedia1", "2"},
             {"Modalitdicambioforte1", "3"}, {"Modalitdicambioestrema1", "4"}})
      if (auto* item = RegisteredControlAs<QAction>("Form1", name); item != nullptr && item->isChecked())
        return std::string(mode);
    return std::string();
  };
  EXPECT_EQ(form->ChangeMode(), "");
  EXPECT_EQ(mode_read(), "");
  const struct {
    QAction* item;
    const char* mode;
  } cases[] = {{form->Modalitdicambioleggera1, "1"},
               {form->ModalitdicambioMedia1, "2"},
               {form->Modalitdicambioforte1, "3"},
               {form->Modalitdicambioestrema1, "4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(form->MenuModalitaCambio->actions().contains(c.item));
    c.item->trigger();
    EXPECT_EQ(form->ChangeMode(), c.mode);
    EXPECT_EQ(mode_read(), c.mode);
  }
  // Ticking the ticked item again leaves none ticked.
  form->Modalitdicambioestrema1->trigger();
  EXPECT_EQ(form->ChangeMode(), "");
  EXPECT_EQ(mode_read(), "");
}

TEST_F(ExpertItemsTest, OptionsBoxesShowAndHideTheirItems) {
  const struct {
    QCheckBox* box;
    QAction* item;
  } cases[] = {{options->Modalita_Esperto, form->BtPubblicazioneMultiportale},
               {options->MostraSelezionaAnnunci, form->Selezionagliannunci1},
               {options->ShowDeselect, form->Deselezionadaquestofinoallultimo1},
               {options->BtAlternaTitoli, form->BtAlternaTitoli},
               {options->PubblicazioneImmediata, form->PubblicazioneImmediata},
               {options->ScheduleBox, form->Programmazione1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    ASSERT_NE(c.item, nullptr);
    for (int click = 0; click < 2; ++click) {
      c.box->click();
      EXPECT_EQ(c.item->isVisible(), c.box->isChecked());
    }
  }
  EXPECT_EQ(form->BtPubblicazioneMultiportale->text(), "4 - Pubblicazione multiportale");
  EXPECT_EQ(form->Selezionagliannunci1->text(), "(Adesso seleziona gli annunci)");
  EXPECT_TRUE(form->PopupLista->actions().contains(form->BtPubblicazioneMultiportale));
  EXPECT_TRUE(form->PopupLista->actions().contains(form->Selezionagliannunci1));
}

TEST_F(ExpertItemsTest, MultiPortalCommandAsksForAdsThenOffersTheReadyPortals) {
  AddAd({{"titolo", "Divano"}, {"prezzo", "100"}});
  Load();
  form->BtPubblicazioneMultiportale->setVisible(true);
  form->BtPubblicazioneMultiportale->trigger();
  EXPECT_TRUE(dialogs->WasAsked("Non hai selezionato nessun annuncio da pubblicare!"));

  std::vector<std::string> sent;
  PortalConnector connector = EmptyPortalConnector("tessivarno");
  connector.SendTargets = {{";tessivarno;", "Tessivarno.it", {}}};
  connector.SendFromDialog = [&sent](const std::vector<TMyItem>& items, const std::vector<std::string>& keys) {
    for (const TMyItem& item : items) sent.push_back(item.AdId + keys.front());
  };
  ASSERT_TRUE(RegisterPortalConnector(connector));
  form->Lista->topLevelItem(0)->setCheckState(0, Qt::Checked);
  form->BtPubblicazioneMultiportale->trigger();
  TForm_InvioPortali* dialog = form->findChild<TForm_InvioPortali*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  ASSERT_EQ(dialog->Lista->topLevelItemCount(), 1);
  dialog->Lista->topLevelItem(0)->setCheckState(0, Qt::Checked);
  dialog->BtSend->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], form->Lista->topLevelItem(0)->text(kListAdIdColumn).toStdString() + ";tessivarno;");
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));

  UnregisterPortalConnectors();
  form->BtPubblicazioneMultiportale->trigger();
  EXPECT_TRUE(dialogs->WasAsked(
      "Nessun portale è pronto per la pubblicazione multiportale: configura gli account e attiva la "
      "sincronizzazione automatica in Opzioni > Impostazioni Account."));
}

TEST_F(ExpertItemsTest, TipoColumnKeepsItsDesignWidthWhenTheStoredWidthIsTheDefault) {
  EXPECT_EQ(form->Lista->header()->sectionSize(1), 150);
  {
    IniFile ini(SettingsFilePath());
    ini.WriteInteger("Generale", "colonna2", 120);
    ini.WriteInteger("Generale", "colonna3", 95);
    ini.Save(SettingsFilePath());
  }
  ASSERT_TRUE(Caricamento(*options, SettingsFilePath()));
  EXPECT_EQ(form->Lista->header()->sectionSize(1), 150);
  EXPECT_EQ(form->Lista->header()->sectionSize(2), 95);
  {
    IniFile ini(SettingsFilePath());
    ini.WriteInteger("Generale", "colonna2", 133);
    ini.Save(SettingsFilePath());
  }
  ASSERT_TRUE(Caricamento(*options, SettingsFilePath()));
  EXPECT_EQ(form->Lista->header()->sectionSize(1), 133);
}

}  // namespace
