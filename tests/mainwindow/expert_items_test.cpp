// The bump countdown control, the change-mode menu group, the list commands that the options
// dialog's boxes show or hide, and the stored layout of the list columns.
#include <QComboBox>

#include <atomic>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "core/image_helpers.h"
#include "core/ini_file.h"
#include "core/option_table.h"
#include "core/settings_values.h"
#include "mainwindow/main_window_fixture.h"
#include "options/settings_load_save.h"
#include "publishing/engine_timing.h"
#include "mainwindow/form_gruppi_annunci.h"
#include "publishing/form_abbina.h"
#include "publishing/form_invio_portali.h"
#include "publishing/listing_cache.h"
#include "publishing/form_schedule.h"
#include "core/endpoints.h"
#include "platform/shell.h"
#include "publishing/services.h"
#include "startup/maintenance.h"
#include "platform/app_paths.h"
#include "support/date_typing.h"
#include "support/local_faults.h"
#include "portals/api/api.h"
#include "publishing/publish_queue.h"

namespace {

// Drives the bump countdown, the change-mode group, the option boxes, the multi-portal dialog, the
// schedule window, the opening of public pages, the pairing windows and the thumbnail rebuild
// through the controls a user would use. Results are read back from the widgets, the settings
// file, the database and the recorded dialog texts. ExpertItemsTest fixes the engine's clock and
// shortens the delay before a save, and MatchingTest adds the listing caches and pairing windows.
// Portals are stood in for by connectors registered in the test, and these must be in place before
// the command that reads them. Work that ends later is awaited with qWaitFor, which keeps the
// event loop running.
constexpr const char* kNotAvailable = "Funzione non ancora disponibile in questa versione.";

class ExpertItemsTest : public MainWindowTest {
 protected:
  // The clock stands still at 10 March 2025, 09:00, so each moment worked out from the countdown
  // has one fixed text. The 20 ms delay keeps the wait for the saved bump short. Both are set
  // after the base SetUp and dropped in TearDown, since Timing() is shared beyond a single test.
  void SetUp() override {
    MainWindowTest::SetUp();
    Timing().Now = [] { return QDateTime(QDate(2025, 3, 10), QTime(9, 0, 0)); };
    Timing().SalvaTimeUpMs = 20;
  }
  void TearDown() override {
    ResetTiming();
    MainWindowTest::TearDown();
  }
  // Opens the file afresh at every call, so it sees what has been written and not what the window
  // holds. It gives an empty text while the key is not there.
  std::string StoredTimeUp() { return IniFile(SettingsFilePath()).ReadString("Generale", "timeup", ""); }
};

TEST_F(ExpertItemsTest, UpDownMovesTheNextBumpByAQuarterHourAndSavesOnceTheUserStops) {
  options->Subito_AutoUp->click();  // the bump controls are shown with the automatic bump
  ASSERT_TRUE(form->ModOra->isVisibleTo(form.get()));
  // Counted in seconds from 09:00, 3600 means 10:00. One step up adds 900, which gives 4500 and
  // 10.15; the second gives 5400, or 10:30.
  AutoUpCountdown = 3600;
  QTest::keyClick(form->ModOra, Qt::Key_Up);
  EXPECT_EQ(AutoUpCountdown, 4500);
  EXPECT_EQ(form->ModOra->text(), "10/03/2025 10.15");
  QTest::keyClick(form->ModOra, Qt::Key_Up);
  EXPECT_EQ(AutoUpCountdown, 5400);
  EXPECT_EQ(StoredTimeUp(), "") << "saved only once the changes stop";
  // The save is started by a timer, so the event loop has to run before anything can appear in the
  // file.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !StoredTimeUp().empty(); }, 5000));
  EXPECT_EQ(StoredTimeUp(), AutoUpMomentText(EngineNow(), 5400));

  // Never below 30 seconds.
  AutoUpCountdown = 600;
  // A full step down would give 600 - 900 = -300, so the value stops at 30. The moment is then
  // 09:00:30, which the control shows without seconds as 09.00.
  QTest::keyClick(form->ModOra, Qt::Key_Down);
  EXPECT_EQ(AutoUpCountdown, 30);
  EXPECT_EQ(form->ModOra->text(), "10/03/2025 09.00");
  // The file already holds the earlier moment, so waiting for any text at all would end too soon;
  // the wait is for this exact one.
  ASSERT_TRUE(QTest::qWaitFor([this] { return StoredTimeUp() == AutoUpMomentText(EngineNow(), 30); }, 5000));

  options->Subito_AutoUp->click();
  EXPECT_FALSE(form->ModOra->isVisibleTo(form.get()));
}

TEST_F(ExpertItemsTest, ABumpMomentThatCannotBeSavedSaysSoAndKeepsTheStoredOne) {
  options->Subito_AutoUp->click();
  // A real settings file is larger than what a full disk still takes.
  const std::string stored = "[Generale]\r\ntimeup=09/03/2025 08.00.00\r\nnote=" + std::string(1000, 'x') + "\r\n";
  for (const LocalFaultCase& fault : FileWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    const std::string ini = folder->Write("Brivolampex.INI", stored);
    // Starts every pass from the same countdown, because the key press of the pass before changed
    // it even though the save failed.
    AutoUpCountdown = 3600;
    const size_t asked = dialogs->Count();
    bool answered = false;
    {
      LocalFaultGuard guard(fault.Fault, {.file = ini});
      platform::SetDataFolder(guard.File().parent_path());
      QTest::keyClick(form->ModOra, Qt::Key_Up);
      // The write happens after the key press, once the delay has run out, so the fault and the
      // moved data folder must stay in place for the whole wait.
      answered = QTest::qWaitFor([&] { return dialogs->Count() > asked; }, 3000);
      platform::SetDataFolder(folder->path());
    }
    // The outcome is checked only after the block. An ASSERT inside it would return from the test
    // before the data folder was put back.
    ASSERT_TRUE(answered);
    ASSERT_EQ(dialogs->Count(), asked + 1);
    // rfind with position 0 tests for a beginning: it gives 0 when the message starts with these
    // words, whatever path or advice follows.
    EXPECT_EQ(dialogs->Texts().back().rfind("Impossibile salvare il momento del prossimo \"rimetti in cima\"", 0), 0u)
        << dialogs->Texts().back();
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(ini), stored);
  }
}

TEST_F(ExpertItemsTest, ChangeModeGroupGivesTheTickedItemOrNothing) {
  // A missing service function gives "unset" and not an empty text, so it cannot be mistaken for a
  // group with no ticked item.
  auto mode_read = [] {
    // The multi-publisher reads the ticked item of the main window's group.
    return MainWindowService().ChangeMode ? MainWindowService().ChangeMode() : std::string("unset");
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
    // Two clicks take the box through both of its states, whichever one it starts in, and leave it
    // as it was for the next test step.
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
  // The item is shown directly, without its option box, which has a test of its own.
  form->BtPubblicazioneMultiportale->setVisible(true);
  form->BtPubblicazioneMultiportale->trigger();
  EXPECT_TRUE(dialogs->WasAsked("Non hai selezionato nessun annuncio da pubblicare!"));

  std::vector<std::string> sent;
  PortalConnector connector = EmptyPortalConnector("tessivarno");
  connector.SendTargets = {{";tessivarno;", "Tessivarno.it", {}}};
  // The callback joins the ad's id with the first chosen key, so one text proves both which ad was
  // sent and to which target, as in id + ";tessivarno;". It fills the local vector by reference,
  // so the connector must not be used after this test ends.
  connector.SendFromDialog = [&sent](const std::vector<TMyItem>& items, const std::vector<std::string>& keys) {
    for (const TMyItem& item : items) sent.push_back(item.AdId + keys.front());
  };
  ASSERT_TRUE(RegisterPortalConnector(connector));
  form->Lista->topLevelItem(0)->setCheckState(0, Qt::Checked);
  form->BtPubblicazioneMultiportale->trigger();
  // The dialog is a child of the main window and does not block: trigger() has already returned,
  // and the test can work on the open dialog.
  TForm_InvioPortali* dialog = form->findChild<TForm_InvioPortali*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  ASSERT_EQ(dialog->Lista->topLevelItemCount(), 1);
  dialog->Lista->topLevelItem(0)->setCheckState(0, Qt::Checked);
  dialog->BtSend->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], form->Lista->topLevelItem(0)->text(kListAdIdColumn).toStdString() + ";tessivarno;");
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));

  // The ad stays ticked, so with the connectors gone the missing portals are the one reason left
  // for a message.
  UnregisterPortalConnectors();
  form->BtPubblicazioneMultiportale->trigger();
  EXPECT_TRUE(dialogs->WasAsked(
      "Nessun portale è pronto per la pubblicazione multiportale: configura gli account e attiva la "
      "sincronizzazione automatica in Opzioni > Impostazioni Account."));
}

// The own web site, configured and set to synchronise, is offered and queued; without the
// automatic synchronisation it is not offered.
TEST_F(ExpertItemsTest, MultiPortalCommandOffersTheOwnWebSiteSetToSynchronise) {
  AddAd({{"titolo", "Bilocale"}, {"prezzo", "100000"}, {"type", "7 - Appartamenti"}});
  Load();
  InstallApi();
  options->Sitoweb_url->setText("https://www.miosito.test/annunci.php");
  options->sitoweb_password->setText("segreta");
  // A click is used instead of setChecked so that whatever is tied to the user's click runs too,
  // and only when the box is not ticked yet.
  if (!options->Sitoweb_autosync->isChecked()) options->Sitoweb_autosync->click();
  form->BtPubblicazioneMultiportale->setVisible(true);
  form->Lista->topLevelItem(0)->setCheckState(0, Qt::Checked);
  form->BtPubblicazioneMultiportale->trigger();
  TForm_InvioPortali* dialog = form->findChild<TForm_InvioPortali*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  QTreeWidgetItem* site = nullptr;
  // Other portals may be offered beside it, so the site is looked up by its text and not by its
  // position.
  for (int i = 0; i < dialog->Lista->topLevelItemCount(); ++i)
    if (dialog->Lista->topLevelItem(i)->text(0) == "Sito Web") site = dialog->Lista->topLevelItem(i);
  ASSERT_NE(site, nullptr);
  site->setCheckState(0, Qt::Checked);
  JobPreparationDone = true;
  dialog->BtSend->click();
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_EQ(PublishQueue.front()->PortalTag, "sitoweb");
  EXPECT_EQ(PublishQueue.front()->AdId, form->Lista->topLevelItem(0)->text(kListAdIdColumn).toStdString());
  // Emptied here so that the last check proves that the second command queued nothing.
  PublishQueue.clear();
  delete dialog;

  options->Sitoweb_autosync->click();
  ASSERT_FALSE(options->Sitoweb_autosync->isChecked());
  const size_t asked = dialogs->Count();
  form->BtPubblicazioneMultiportale->trigger();
  // Only the last text matters here, so more than one new dialog would be accepted.
  ASSERT_GT(dialogs->Count(), asked);
  EXPECT_EQ(dialogs->Texts().back(),
            "Nessun portale è pronto per la pubblicazione multiportale: configura gli account e attiva la "
            "sincronizzazione automatica in Opzioni > Impostazioni Account.");
  EXPECT_TRUE(PublishQueue.empty());
}

// The stored keys count from 1 and the list's sections from 0, so colonna2 is section 1. A stored
// 120 is the default and leaves the design width of 150, while 95 for colonna3 and a later 133 for
// colonna2 are taken as they stand.
TEST_F(ExpertItemsTest, TipoColumnKeepsItsDesignWidthWhenTheStoredWidthIsTheDefault) {
  EXPECT_EQ(form->Lista->header()->sectionSize(1), 150);
  {
    // The block ends the life of this IniFile before Caricamento reads the file; the values reach
    // the disk through Save, not through WriteInteger.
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

TEST_F(ExpertItemsTest, ScheduleGroupBoxFollowsTheGroupsAndItsEntryKeepsTheGroup) {
  TForm_Schedule schedule;
  // Making the window also registers it as the one FormSchedule() gives, which is how the group
  // window can reach its box.
  ASSERT_EQ(FormSchedule(), &schedule);
  form->Gestisciigruppidiannunci1->trigger();
  // The groups are added in reverse alphabetical order, so finding Cerchi before Pneumatici shows
  // that the box sorts them. The third entry is the empty one at index 0, which stands for no
  // group.
  for (const char* name : {"Pneumatici", "Cerchi"}) {
    dialogs->Push({platform::Answer::Ok, name, {}});
    QTest::mouseClick(Form_GruppiAnnunci()->BtAggiungi, Qt::LeftButton);
  }
  ASSERT_EQ(schedule.Schedule_Gruppo->count(), 3);
  EXPECT_EQ(schedule.Schedule_Gruppo->itemText(0), "");
  EXPECT_EQ(schedule.Schedule_Gruppo->itemText(1), "Cerchi");
  EXPECT_EQ(schedule.Schedule_Gruppo->itemText(2), "Pneumatici");
  EXPECT_EQ(schedule.Schedule_Gruppo->currentIndex(), 0);

  // Index 2 is Wednesday, since the list starts with Monday at 0. The table stores the day as
  // index plus 1, hence daynumber 3 next to the name.
  schedule.Schedule_Giorno->setCurrentIndex(2);
  schedule.Schedule_Ora->setTime(QTime(18, 30));
  schedule.Schedule_Last->setValue(5);
  schedule.Schedule_Gruppo->setCurrentIndex(2);
  QTest::mouseClick(schedule.BtSchedule_Aggiungi, Qt::LeftButton);
  ResultTable rows = Database->Query("SELECT daynumber, giorno, ora, gruppo, last, lastbool FROM table_schedule");
  ASSERT_EQ(rows.RowCount(), 1);
  EXPECT_EQ(rows.Field(0, "daynumber"), "3");
  EXPECT_EQ(rows.Field(0, "giorno"), "Mercoledì");
  EXPECT_EQ(rows.Field(0, "ora"), "18:30");
  EXPECT_EQ(rows.Field(0, "gruppo"), "Pneumatici");
  EXPECT_EQ(rows.Field(0, "last"), "5");
  // The limit of 5 is stored twice over: as the number in last, and as a 1 in lastbool that marks
  // it as in use.
  EXPECT_EQ(rows.Field(0, "lastbool"), "1");
  ASSERT_EQ(schedule.ListaSchedule->topLevelItemCount(), 1);
  EXPECT_EQ(schedule.ListaSchedule->topLevelItem(0)->text(4), "Pneumatici");

  // While the schedule runs, its entries are not edited.
  QTest::mouseClick(schedule.BtSchedule_Avvia, Qt::LeftButton);
  EXPECT_FALSE(schedule.Schedule_Gruppo->isEnabled());
  EXPECT_FALSE(schedule.BtSchedule_Aggiungi->isEnabled());
  QTest::mouseClick(schedule.BtSchedule_Interrompi, Qt::LeftButton);
  EXPECT_TRUE(schedule.Schedule_Gruppo->isEnabled());

  // Nothing is selected at this point, so the button must explain itself and leave the entry
  // alone. The same button deletes it once the row is current.
  QTest::mouseClick(schedule.BtSchedule_Elimina, Qt::LeftButton);
  EXPECT_TRUE(dialogs->WasAsked("Seleziona la programmazione da eliminare."));
  schedule.ListaSchedule->setCurrentItem(schedule.ListaSchedule->topLevelItem(0));
  QTest::mouseClick(schedule.BtSchedule_Elimina, Qt::LeftButton);
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_schedule").Scalar(), "0");
  EXPECT_EQ(schedule.ListaSchedule->topLevelItemCount(), 0);
  Form_GruppiAnnunci()->close();
}

// Kept outside the test because RecordShell is a plain function and has no captures through which
// to reach a local list. It is cleared before every key press.
std::vector<std::string> opened;
bool RecordShell(const platform::ShellRequest& request) {
  opened.push_back(request.target);
  return true;
}

TEST_F(ExpertItemsTest, F7OpensThePublicPageWherePortalsGiveOneAndSaysSoWhereNot) {
  const std::string id = AddAd({{"titolo", "Fiat Panda"}, {"type", "2 - Auto"}, {"prezzo", "100"}, {"link", "https://www.subito.it/arredamento/divano-123.htm"}});
  // This ad has no link and gets no listing id or preview address from the connectors below, so it
  // has no page on any portal.
  const std::string bare = AddAd({{"titolo", "Fiat Punto"}, {"type", "2 - Auto"}, {"prezzo", "40"}});
  for (const char* table : {"table_ebay_annunci", "table_tessivarno_annunci", "table_autoscout24_annunci",
                            "table_marketplace_annunci"})
    for (const std::string& ad : {id, bare}) AddStatus(table, ad, "Pronto per la pubblicazione");
  PortalConnector ebay = EmptyPortalConnector("ebay");
  // An empty text is the connector's way of saying that the ad has no listing id. For the other ad
  // the id becomes the end of the address: /itm/3141592653.
  ebay.GetListingId = [id](const std::string& ad) { return ad == id ? std::string("3141592653") : std::string(); };
  ASSERT_TRUE(RegisterPortalConnector(ebay));
  PortalConnector tessivarno = EmptyPortalConnector("tessivarno");
  tessivarno.PreviewUrl = [id](const std::string& ad) {
    return ad == id ? std::string("https://www.tessivarno.it/auto/preview_ads_i77") : std::string();
  };
  ASSERT_TRUE(RegisterPortalConnector(tessivarno));
  platform::SetShellRecorder(RecordShell);
  const std::string not_known =
      "L'indirizzo online di questo annuncio non è ancora noto: esegui \"Verifica tutti gli annunci\" [F1] e riprova.";
  // The page comes from a different source for each portal: the ad's own link for subito, the
  // listing id for ebay, the preview address for tessivarno. The last two portals give no public
  // address, so even the ad that has a page elsewhere leads to a message of their own.
  const struct {
    const char* portal;
    bool with_page;     // the selected ad is the one with a public page
    std::string opens;  // "" when a message is shown instead
    std::string message;
  } cases[] = {
      {"subito", true, "https://www.subito.it/arredamento/divano-123.htm", ""},
      {"subito", false, "", not_known},
      {"ebay", true, EndpointUrl(Endpoint::EbayItemPages, "/itm/3141592653"), ""},
      {"ebay", false, "", not_known},
      {"tessivarno", true, "https://www.tessivarno.it/auto/preview_ads_i77", ""},
      {"autoscout24", true, "",
       "AutoScout24 non fornisce un indirizzo pubblico degli annunci: non è possibile aprire l'annuncio online da qui."},
      {"marketplace", true, "",
       "Facebook Marketplace non fornisce un indirizzo pubblico degli annunci: non è possibile aprire l'annuncio online da qui."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.portal) + (c.with_page ? " with page" : " without"));
    SelectPortal(c.portal);
    Load();
    QTreeWidgetItem* row = RowOf(c.with_page ? id : bare);
    ASSERT_NE(row, nullptr);
    // Loading may leave another row selected, and F7 acts on the selection, so the row under test
    // must be the only one.
    form->Lista->clearSelection();
    row->setSelected(true);
    opened.clear();
    const size_t asked = dialogs->Count();
    QTest::keyClick(form->Lista, Qt::Key_F7);
    if (!c.opens.empty()) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], c.opens);
      // Opening a page is silent and a message opens nothing; each branch checks both sides, so
      // doing the two together would fail.
      EXPECT_EQ(dialogs->Count(), asked);
    } else {
      EXPECT_TRUE(opened.empty());
      ASSERT_EQ(dialogs->Count(), asked + 1);
      EXPECT_EQ(dialogs->Texts().back(), c.message);
    }
    EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));
  }
  // Taken out at the end so that later tests do not go on recording into the list.
  platform::SetShellRecorder(nullptr);
}

// Adds what the pairing tests share. Both listing caches are globals that outlive a test, so they
// are emptied in TearDown; a listing left behind would be shown in the next test without being
// read. The pairing windows are deleted before the base class takes the main window down.
class MatchingTest : public ExpertItemsTest {
 protected:
  void TearDown() override {
    AutoScout24ListingCache.Reset();
    MgmListingCache.Reset();
    for (TForm_Abbina* w : form->findChildren<TForm_Abbina*>()) delete w;
    ExpertItemsTest::TearDown();
  }
  // The ad's row selected on the portal's view.
  void Show(const char* portal, const std::string& id) {
    SelectPortal(portal);
    Load();
    QTreeWidgetItem* row = RowOf(id);
    ASSERT_NE(row, nullptr);
    form->Lista->clearSelection();
    row->setSelected(true);
  }
  // A closed pairing window may still be a child of the main window, so findChildren alone is not
  // enough and the visible one is picked. Null means that none is open, which some tests expect.
  TForm_Abbina* Window() {
    const auto windows = form->findChildren<TForm_Abbina*>();
    for (TForm_Abbina* w : windows)
      if (w->isVisible()) return w;
    return nullptr;
  }
  static std::vector<std::string> Titles(TForm_Abbina* w) {
    std::vector<std::string> titles;
    for (int i = 0; i < w->Lista->topLevelItemCount(); ++i) titles.push_back(w->Lista->topLevelItem(i)->text(0).toStdString());
    return titles;
  }
  // Pairing uses the list's current item, so the row is made current before the button is clicked.
  void ChooseAndPair(TForm_Abbina* w, const std::string& title) {
    for (int i = 0; i < w->Lista->topLevelItemCount(); ++i)
      if (w->Lista->topLevelItem(i)->text(0).toStdString() == title) w->Lista->setCurrentItem(w->Lista->topLevelItem(i));
    QTest::mouseClick(w->BtAbbina, Qt::LeftButton);
  }
  // A table name cannot be bound to a question mark, so it is joined into the text; the ad's id is
  // bound as usual.
  std::string Adid(const char* table, const std::string& id) {
    return Database->Query(std::string("SELECT adid FROM ") + table + " WHERE idannuncio = ?", {id}).Scalar();
  }
};

// The three entries cover how a title is made. The first uses model, with the double space and the
// closing dots removed: "Fiat Panda 1.2". The second has no model and falls back on descrizione.
// The third has neither and gets no row. The price 7.500 uses the point for thousands and must be
// read as text, since a JSON number would turn it into seven and a half.
constexpr const char* kAutoScout24Listing =
    R"({"listings":[{"id":"as-111","model":"Fiat  Panda 1.2 ...","descrizione":"x","prezzo":7.500,"data":"2025-01-05 10.00.00","end":"OK"},)"
    R"({"id":"as-222","model":"","descrizione":"Opel Corsa","prezzo":4.900,"data":"2025-01-06 11.00.00","end":"OK"},)"
    R"({"id":"as-333","model":"","descrizione":"","prezzo":1,"data":"","end":"OK"}]})";

TEST_F(MatchingTest, AutoScout24ListsTheCachedListingAndPairsTheChosenOne) {
  const std::string id = AddAd({{"titolo", "Panda rossa"}, {"type", "2 - Auto"}, {"prezzo", "7500"}});
  AddStatus("table_autoscout24_annunci", id, "Pronto per la pubblicazione");
  // With the cache already filled the window can open at once, which is why no wait follows the
  // key press.
  AutoScout24ListingCache.Fill(kAutoScout24Listing);
  Show("autoscout24", id);
  QTest::keyClick(form->Lista, Qt::Key_F11);
  TForm_Abbina* w = Window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Titles(w), (std::vector<std::string>{"Fiat Panda 1.2", "Opel Corsa"}));
  EXPECT_EQ(w->SubItem(0, 3), "as-111");
  EXPECT_EQ(w->SubItem(0, 1), "7500 €");
  ChooseAndPair(w, "Fiat Panda 1.2");
  EXPECT_EQ(Adid("table_autoscout24_annunci", id), "as-111");
  // The status goes on after "Attivo ", so only its beginning is compared.
  EXPECT_EQ(Database->Query("SELECT status FROM table_autoscout24_annunci WHERE idannuncio = ?", {id}).Scalar().rfind("Attivo ", 0), 0u);
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));

  // F9 narrows the listing by the ad's title.
  Show("autoscout24", id);
  QTest::keyClick(form->Lista, Qt::Key_F9);
  w = Window();
  ASSERT_NE(w, nullptr);
  // The ad is called "Panda rossa": it shares the word Panda with the first listing and nothing
  // with "Opel Corsa", which drops out.
  EXPECT_EQ(Titles(w), (std::vector<std::string>{"Fiat Panda 1.2"}));
  EXPECT_TRUE(w->Lista->topLevelItem(0)->isSelected() || w->Lista->currentItem() == w->Lista->topLevelItem(0));
}

TEST_F(MatchingTest, AutoScout24WithoutCacheReadsTheListingOnceThroughTheConnector) {
  const std::string id = AddAd({{"titolo", "Panda rossa"}, {"type", "2 - Auto"}, {"prezzo", "7500"}});
  AddStatus("table_autoscout24_annunci", id, "Pronto per la pubblicazione");
  // Atomic because the listing may be fetched on another thread while the test waits and reads the
  // count.
  std::atomic<int> fetches{0};
  PortalConnector connector = EmptyPortalConnector("autoscout24");
  connector.Services.FetchMatchingListing = [&fetches] {
    ++fetches;
    return std::string(kAutoScout24Listing);
  };
  ASSERT_TRUE(RegisterPortalConnector(connector));
  Show("autoscout24", id);
  QTest::keyClick(form->Lista, Qt::Key_F11);
  // The window may be there before its rows are, so the wait asks for both.
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window() != nullptr && Window()->Lista->topLevelItemCount() == 2; }, 5000));
  EXPECT_EQ(AutoScout24ListingCache.Text(), kAutoScout24Listing);
  Window()->close();
  QTest::keyClick(form->Lista, Qt::Key_F11);
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Window()->Lista->topLevelItemCount(), 2);
  // The second F11 found its listing in the cache, so the connector was called once for two
  // openings.
  EXPECT_EQ(fetches.load(), 1);

  // An answer that is not a listing: a message, no row, the cache stays empty.
  AutoScout24ListingCache.Reset();
  Window()->close();
  connector.Services.FetchMatchingListing = [] { return std::string("<html>login</html>"); };
  // The tag is the same as before, so this registration has to take the place of the earlier
  // connector for the new answer to be used.
  ASSERT_TRUE(RegisterPortalConnector(connector));
  QTest::keyClick(form->Lista, Qt::Key_F11);
  const std::string error = "Si è verificato un errore nella lettura degli annunci online di AutoScout24, riprova più tardi.";
  ASSERT_TRUE(QTest::qWaitFor([this, &error] { return dialogs->WasAsked(error); }, 5000));
  // Keeping the wrong answer would make every later F11 fail without another attempt to read the
  // listing.
  EXPECT_EQ(AutoScout24ListingCache.Text(), "");
  EXPECT_EQ(Window(), nullptr);
}

TEST_F(MatchingTest, MultigestionaleMotoriUsesTheVerifyListingOrSaysToVerifyFirst) {
  const std::string id = AddAd({{"titolo", "Golf diesel"}, {"type", "2 - Auto"}, {"prezzo", "9000"}});
  // The adid field of this portal is a list in which every id ends with a semicolon. Starting with
  // "77;" shows that pairing adds to it: choosing listing 501 gives "77;501;" and keeps the older
  // id.
  Database->Execute("INSERT INTO table_multigestionalemotori_annunci (idannuncio, status, adid) VALUES (?, ?, ?)",
                    {id, "Pronto per la pubblicazione", "77;"});
  options->Multigestionale_Auto->setChecked(true);  // the portal lists the car ads
  Show("multigestionalemotori", id);
  QTest::keyClick(form->Lista, Qt::Key_F11);
  EXPECT_TRUE(dialogs->WasAsked("L'elenco degli annunci online di Multigestionale Motori non è ancora stato letto: "
                                "esegui \"Verifica tutti gli annunci\" [F1] e riprova."));
  EXPECT_EQ(Window(), nullptr);

  // The Golf comes first in the text but second in the window, which lists the titles in
  // alphabetical order.
  MgmListingCache.Fill(
      R"({"listing":[{"adId":501,"title":"Volkswagen Golf 2.0 TDI","priceFormatted":"9.000 €","creationDate":1735689600,"x":1},)"
      R"({"adId":502,"title":"Fiat Ducato","priceFormatted":"15.000 €","creationDate":1735776000,"y":2}]})");
  Show("multigestionalemotori", id);
  QTest::keyClick(form->Lista, Qt::Key_F11);
  TForm_Abbina* w = Window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Titles(w), (std::vector<std::string>{"Fiat Ducato", "Volkswagen Golf 2.0 TDI"}));
  ChooseAndPair(w, "Volkswagen Golf 2.0 TDI");
  EXPECT_EQ(Adid("table_multigestionalemotori_annunci", id), "77;501;");
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));
}

TEST_F(MatchingTest, SubitoMatchingSaysItIsNotIncluded) {
  const std::string id = AddAd({{"titolo", "Divano"}, {"prezzo", "100"}});
  Show("subito", id);
  const std::string text =
      "L'abbinamento con gli annunci di Subito non è disponibile in questa versione: richiede il collegamento a "
      "Subito, che non è incluso.";
  QTest::keyClick(form->Lista, Qt::Key_F11);
  EXPECT_TRUE(dialogs->WasAsked(text));
  form->Abbinaautomaticamenteinbasealtitoloeprez1->trigger();
  const std::vector<std::string> texts = dialogs->Texts();
  // F11 and the automatic pairing command must each show the text once, so the count is 2;
  // WasAsked alone could not tell one from two.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 2);
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));
}

TEST_F(ExpertItemsTest, RebuildThumbnailsButtonMakesTheMissingOnesAndDropsOrphans) {
  const std::string id = AddAd({{"titolo", "Divano"}, {"prezzo", "100"}});
  // Three rows for three cases: a photo of an existing ad with no thumbnail, a photo of ad 999,
  // which does not exist, and a thumbnail of that same missing ad. The first must gain a thumbnail
  // and the other two must go.
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, '1', '')",
                    {id, JpegBase64(800, 600, Qt::blue)});
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES ('999', ?, '1', '')",
                    {JpegBase64(80, 60)});
  Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES ('999', 'x', '1')");
  InstallMaintenanceCommands(*options);  // as the program does when it makes the dialog
  dialogs->PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(options->BitBtn3, Qt::LeftButton);
  EXPECT_TRUE(dialogs->WasAsked("Ricreare le anteprime mancanti degli annunci?"));
  // The click returns before the work is finished, so the tables are read only once the closing
  // message has been shown.
  ASSERT_TRUE(QTest::qWaitFor([this] { return dialogs->WasAsked("Operazione completata!"); }, 10000));
  ResultTable thumbs = Database->Query("SELECT idannuncio, data, indice FROM table_fotosmall2");
  ASSERT_EQ(thumbs.RowCount(), 1);
  EXPECT_EQ(thumbs.Field(0, "idannuncio"), id);
  EXPECT_EQ(thumbs.Field(0, "indice"), "1");
  QImage thumbnail;
  ASSERT_TRUE(DecodeJpegImage(Base64Decode(thumbs.Field(0, "data")), thumbnail));
  // The picture is 800 by 600, yet the thumbnail is square: its size is fixed at 150 by 150 and
  // does not follow the shape of the photo.
  EXPECT_EQ(thumbnail.size(), QSize(150, 150));
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = '999'").Scalar(), "0");
  // The notice panel must be hidden again by the time the work has been reported as complete.
  EXPECT_FALSE(form->PanelAvviso->isVisible());
  EXPECT_FALSE(dialogs->WasAsked(kNotAvailable));
}

}  // namespace

// The four digits are typed without a separator, so the control has to move from hours to minutes
// by itself: 18 fills the first part and 30 the second. The saved row then shows that the typed
// time, not just the displayed one, reaches the table as "18:30".
TEST_F(ExpertItemsTest, ScheduleTimeTakesTypedDigitsAfterAClick) {
  TForm_Schedule schedule;
  ClickAndType(schedule.Schedule_Ora, "1830");
  EXPECT_EQ(schedule.Schedule_Ora->time(), QTime(18, 30));
  QTest::mouseClick(schedule.BtSchedule_Aggiungi, Qt::LeftButton);
  ResultTable rows = Database->Query("SELECT ora FROM table_schedule");
  ASSERT_EQ(rows.RowCount(), 1);
  EXPECT_EQ(rows.Field(0, "ora"), "18:30");
}
