// Facebook groups: the chooser, the group jobs, the poster on local pages and the archive
// that "Dove ho pubblicato questo annuncio?" reads.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>

#include "core/database.h"
#include "core/settings_store.h"
#include "portals/facebook/browser_toolkit.h"
#include "portals/facebook/facebook.h"
#include "portals/facebook/groups.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/connector_table.h"
#include "publishing/engine_timing.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"
#include "portals/facebook/fake_facebook.h"

namespace {

// Upper limit in milliseconds, two minutes, for the waits in RunQueue and TearDown; a wait ends
// earlier as soon as its condition holds.
constexpr int kRunMs = 120000;

TEST(SaleForm, ConditionEntriesGiveTheItemOfTheConditionList) {
  // The number before the dash picks the item: 10 gives 0, 20 gives 1, and both 40 and 50 share
  // item 3. A bare number outside that series comes back as it is, so 7 gives 7. An empty entry or
  // one that does not start with a clean number gives 2; "1);alert(1" shows that a leading digit
  // alone is not enough, since it gives 2 and not 1.
  const std::vector<std::pair<std::string, int>> cases = {
      {"10 - Nuovo", 0}, {"20 - Come nuovo", 1}, {"30 - Buono", 2}, {"40 - Discreto", 3}, {"50 - Da riparare", 3},
      {"", 2},           {"7", 7},               {"1);alert(1", 2},   {"x - Nuovo", 2}};
  for (const auto& [entry, index] : cases) EXPECT_EQ(GroupConditionIndex(entry), index) << entry;
}

// The argument is the bare category number, without the name that follows it in an ad's category.
// An empty answer, as for 10, means the category has no vehicle type; the ads the later tests file
// under "10 - Informatica" are accordingly expected in the item form, while the motorbike is
// expected in the vehicle form.
TEST(SaleForm, VehicleTypesByCategory) {
  EXPECT_EQ(GroupVehicleType("2"), "altro");
  EXPECT_EQ(GroupVehicleType("34"), "camper/autocaravan");
  EXPECT_EQ(GroupVehicleType("4"), "commerciale/industriale");
  EXPECT_EQ(GroupVehicleType("22"), "imbarcazione");
  EXPECT_EQ(GroupVehicleType("3"), "motocicletta");
  EXPECT_EQ(GroupVehicleType("10"), "");
}

// A group name may itself contain " - ". Splitting at the first dash would give the name "Usato"
// and the id "Roma Nord - 12345".
TEST(GroupLines, OnlyTheLastDashSeparatesNameAndId) {
  std::string name, id;
  SplitGroupLine("Usato - Roma Nord - 12345", name, id);
  EXPECT_EQ(name, "Usato - Roma Nord");
  EXPECT_EQ(id, "12345");
}

// Google Test builds a new fixture for each test, so the fake site, database and dialogs start
// fresh. Settings, the queue, timing, pacing, connectors and the environment variable belong to
// the whole process instead, which is why SetUp prepares them and TearDown puts them back.
class GroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_test::BrowserTestProfile();
    // One twentieth of the 1.0 that TearDown restores, so that the browser runs do not wait at
    // their normal pace.
    FacebookPacing().Scale = 0.05;
    // The final 1 replaces a value already in the environment. TearDown removes the variable,
    // because the address belongs to fb and means nothing once that member is gone.
    setenv("BRIVOLAMPEX_FACEBOOK_URL", fb.Url().c_str(), 1);
    // Clearing comes before the settings below, otherwise it would wipe the account, the city and
    // the waits that the runs need.
    ClearSettingsStore();
    SetSettingText("Marketplace_email", fb.email);
    SetSettingText("MarketPlace_password", fb.password);
    SetSettingText("Marketplace_citta", "Roma");
    SetSettingChecked("Marketplace_Debug", false);
    SetSettingChecked("MarketPlace_attesa_fissa", true);
    SetSettingText("MarketPlace_Attesa", "1");
    // Whatever an earlier test registered is dropped first, so that InstallFacebook fills an empty
    // connector table.
    UnregisterPortalConnectors();
    InstallFacebook();
    CurrentPortal = "marketplace";
    ListReloadedFlag = false;
    ResetTiming();
    // Ten minutes, well over the two of kRunMs, so that a finished run's panel is still there when
    // a test reads its status. It must follow ResetTiming, which would undo it.
    Timing().StatusCloseMs = 600000;
    lista.setColumnCount(10);
    // The service hands out a pointer to this fixture's own list, so TearDown has to take the
    // function away before the list is destroyed.
    MainWindowService().Lista = [this] { return &lista; };
  }

  void TearDown() override {
    // Waiting comes first because a run still going may use the settings, the connectors and the
    // fake site that are taken away next. EXPECT is used and not ASSERT so that a timeout is
    // reported and the cleanup below still happens.
    EXPECT_TRUE(PumpUntil([] { return RunningFacebookRuns() == 0 && RunningPublishers.empty(); }, kRunMs));
    MainWindowService().Lista = nullptr;
    UnregisterPortalConnectors();
    PublishQueue.clear();
    ClearSettingsStore();
    unsetenv("BRIVOLAMPEX_FACEBOOK_URL");
    FacebookPacing().Scale = 1.0;
    ResetTiming();
    PumpPending();
  }

  // The item is created with the list as its parent, so the list owns and deletes it. The hidden
  // link to the database is the ad id in kListAdIdColumn; title and category are only text.
  void AddRow(const KitAd& ad) {
    auto* item = new QTreeWidgetItem(&lista);
    item->setText(0, QString::fromStdString(ad.Title));
    item->setText(1, QString::fromStdString(ad.Category));
    item->setText(kListAdIdColumn, QString::fromStdString(ad.Id));
    item->setCheckState(0, Qt::Checked);
  }
  // An entry has the form "name - id" and becomes one option row. It has to be stored before the
  // chooser is opened, since the chooser shows the stored groups.
  static void AddGroup(const std::string& entry) {
    Database->Execute("INSERT INTO table_opzioni (opzione, valore) VALUES ('GRUPPIMARKETPLACE', ?)", {entry});
  }
  // The groups stored, all chosen in the chooser and sent; then the queue run to its end.
  void PostToGroups(const KitAd& ad, const std::vector<std::string>& entries) {
    // The ASSERT lines leave only this helper, not the test that called it, so a caller goes on to
    // its own checks after a failure here. That is why callers print PanelTexts with their first
    // assertion.
    AddRow(ad);
    for (const auto& entry : entries) AddGroup(entry);
    TForm_SelezionaGruppiMercatini* chooser = OpenGroupChooser(&lista);
    ASSERT_NE(chooser, nullptr);
    QTest::mouseClick(chooser->SelectAll, Qt::LeftButton);
    // The answer is queued before the click, because the confirmation is asked while the click is
    // being handled and the queue is checked straight afterwards.
    dialogs.PushAnswer(platform::Answer::Yes);
    QTest::mouseClick(chooser->BtInvia, Qt::LeftButton);
    // One ad gives one job for each chosen group, so two entries must leave two jobs.
    ASSERT_EQ(PublishQueue.size(), entries.size());
    ASSERT_TRUE(RunQueue());
  }
  // "<gruppo>|<idgruppo>" of the ad's archive rows, oldest first.
  static std::vector<std::string> ArchiveRows(const std::string& ad_id) {
    // The inner query fixes the order by id before the rows are joined into one text, such as
    // "Mercatino|cosavendi;Vendo tutto|vendita". The text is cut again at each semicolon, so group
    // names used with this helper must not contain one.
    const std::string rows = KitDatabase::Field(
        "SELECT GROUP_CONCAT(gruppo || '|' || idgruppo, ';') FROM (SELECT gruppo, idgruppo FROM "
        "table_archiviomercatinifacebook WHERE idannuncio = ? ORDER BY id)",
        {ad_id});
    std::vector<std::string> out;
    std::size_t start = 0;
    // With "A|1;B|2" the first pass finds the semicolon at 3, stores "A|1" and moves start to 4;
    // the second finds none, stores the rest and stops. The check for empty text makes an ad
    // without archive rows give an empty vector and not one blank entry.
    while (!rows.empty() && start <= rows.size()) {
      const std::size_t end = rows.find(';', start);
      out.push_back(rows.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
  std::string PanelTexts() const {
    std::string texts;
    for (auto* panel : areas.UploadPanels()) texts += panel->Status->text().toStdString() + "; ";
    return texts;
  }

  // The dispatcher, called again until every group job has run.
  static bool RunQueue() {
    // A job leaves the queue when its run starts, so an empty queue alone does not mean the work
    // is over; publishers and browser runs must have ended too. Dispatching on each check lets
    // waiting jobs start once earlier ones finish. The result is false when time runs out.
    return PumpUntil(
        [] {
          DispatchPublicationQueue();
          return PublishQueue.empty() && RunningPublishers.empty() && RunningFacebookRuns() == 0;
        },
        kRunMs);
  }

  // Members are destroyed in reverse order, so the list goes first and the fake site last, after
  // everything that might still refer to it.
  FakeFacebook fb;
  KitDatabase db;
  EngineAreas areas;
  ScriptedDialogs dialogs;
  QTreeWidget lista;
};

TEST_F(GroupsTest, OneAdInThreeChosenGroupsWritesThreeArchiveRowsListedNewestFirst) {
  const KitAd& ad = db.AddAd("10 - Informatica", "Stampante laser", "80", 2);
  AddRow(ad);
  for (const char* entry : {"Mercatino Roma - 101", "Usato - Lazio - 102", "Compro vendo - 103", "Altro - 104"})
    AddGroup(entry);
  // This earlier post gives "Altro" a history, so the choice of groups never posted to must leave
  // it out. It is also the oldest entry, expected last in the archive text.
  Database->Execute(
      "INSERT INTO table_archiviomercatinifacebook (idannuncio, data, gruppo, idgruppo) VALUES (?, ?, ?, ?)",
      {ad.Id, "2026-01-01 10:00:00", "Altro", "104"});

  TForm_SelezionaGruppiMercatini* chooser = OpenGroupChooser(&lista);
  ASSERT_NE(chooser, nullptr);
  // The count is asserted before item 3 is read, because topLevelItem returns null past the end.
  // In name order the four are Altro, Compro vendo, Mercatino Roma and Usato - Lazio.
  ASSERT_EQ(chooser->ListaGruppi->topLevelItemCount(), 4);
  // The stored groups come in name order.
  EXPECT_EQ(chooser->ListaGruppi->topLevelItem(3)->text(0).toStdString(), "Usato - Lazio");
  EXPECT_EQ(chooser->ListaGruppi->topLevelItem(3)->text(1).toStdString(), "102");
  // "In attesa di invio" checks the groups never posted to.
  QTest::mouseClick(chooser->Label3, Qt::LeftButton);
  // Four stored groups less the one already posted to.
  EXPECT_EQ(chooser->BtInvia->text().toStdString(), "Invia annunci ai gruppi selezionati (3)");
  dialogs.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(chooser->BtInvia, Qt::LeftButton);
  EXPECT_TRUE(dialogs.WasAsked("Pubblicare sui gruppi e mercatini l'annuncio selezionato?"));
  ASSERT_EQ(PublishQueue.size(), 3u);
  // Jobs follow the name order of the chooser and not the order in which the groups were stored,
  // so 103 comes first, then 101, then 102.
  EXPECT_EQ(PublishQueue[0]->GroupName, "Compro vendo");
  EXPECT_EQ(PublishQueue[2]->GroupName, "Usato - Lazio");
  EXPECT_EQ(PublishQueue[2]->GroupId, "102");
  // Group jobs leave the Marketplace row as it was.
  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Pronto per la pubblicazione");
  ASSERT_TRUE(RunQueue());

  const auto posts = fb.Posts();
  ASSERT_EQ(posts.size(), 3u);
  for (const auto& [text, files] : posts) {
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // title is the first line of the post.
    EXPECT_EQ(text.rfind("Stampante laser\n", 0), 0u) << text;
    EXPECT_NE(text.find("[FbID" + ad.Id + "]"), std::string::npos) << text;
    EXPECT_EQ(files, "2");
  }
  // A failed post is archived with " ERR: " and the status appended to the group name. Leaving
  // those rows out makes this a count of successful posts.
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_archiviomercatinifacebook WHERE idannuncio = ? AND "
                               "gruppo NOT LIKE '% ERR: %' AND idgruppo IN ('101', '102', '103')",
                               {ad.Id}),
            "3");
  const std::vector<std::string> lines = TextLines(GroupArchiveText(ad.Id));
  ASSERT_EQ(lines.size(), 4u);
  // Newest first is the reverse of the job order, so the last group posted to heads the list.
  EXPECT_NE(lines[0].find(" - Usato - Lazio (102)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" - Mercatino Roma (101)"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" - Compro vendo (103)"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "2026-01-01 10:00:00 - Altro (104)");

  // The main window's command, through the connector entry.
  const auto& show = ConnectorEntry("marketplace").Services.Dovehopubblicatoquestoannuncio;
  ASSERT_TRUE(show);
  // An ad that was never sent to a group, so the command has to answer with a message instead of a
  // list.
  const KitAd& other = db.Ad("5");
  show(other.Id);
  EXPECT_TRUE(dialogs.WasAsked("Questo annuncio non è stato pubblicato in nessun gruppo/mercatino!"));
}

TEST_F(GroupsTest, APausedGroupWritesAnErrorRowAndTheChooserRefusesNoGroup) {
  const KitAd& ad = db.AddAd("10 - Informatica", "Scanner", "40", 1);
  AddRow(ad);
  AddGroup("In pausa - pausa");
  TForm_SelezionaGruppiMercatini* chooser = OpenGroupChooser(&lista);
  ASSERT_NE(chooser, nullptr);
  // Nothing is ticked yet, so the click must end in the warning without queuing anything. The same
  // chooser stays usable for the second attempt below.
  QTest::mouseClick(chooser->BtInvia, Qt::LeftButton);
  EXPECT_TRUE(dialogs.WasAsked("Non hai selezionato nemmeno un gruppo/mercatino su cui inviare gli annunci!"));
  EXPECT_TRUE(PublishQueue.empty());
  QTest::mouseClick(chooser->SelectAll, Qt::LeftButton);
  dialogs.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(chooser->BtInvia, Qt::LeftButton);
  ASSERT_EQ(PublishQueue.size(), 1u);
  ASSERT_TRUE(RunQueue());
  EXPECT_EQ(KitDatabase::Field("SELECT gruppo FROM table_archiviomercatinifacebook WHERE idannuncio = ?", {ad.Id}),
            "In pausa ERR: Status : Questo gruppo è attualmente in pausa!");
  // The tests use three states: 0 after a successful post, 1 when the archive has no row for the
  // group, and 2 when the row records an error.
  EXPECT_EQ(GetGroupPostingState("pausa", ad.Id), 2);
  EXPECT_TRUE(fb.Posts().empty());
}

TEST_F(GroupsTest, ItemAdGoesThroughTheSaleFormOfBuyAndSellGroupsWithEitherOpener) {
  // The quotation marks in the title must reach the form unchanged; the title comparison below
  // would fail if they were lost or escaped on the way into the page.
  const KitAd& ad = db.AddAd("10 - Informatica", "Stampante \"Laser\" A4", "80", 2);
  PostToGroups(ad, {"Vendo tutto - vendita", "Mercatino - cosavendi"});

  const auto published = fb.Publications();
  ASSERT_EQ(published.size(), 2u) << PanelTexts();
  for (const auto& p : published) {
    EXPECT_EQ(p.Kind, "item");
    EXPECT_EQ(p.Title, ad.Title);
    EXPECT_EQ(p.Price, ad.Price);
    EXPECT_EQ(p.Category, "Varie");
    EXPECT_EQ(p.Condition, "Usato - Buone condizioni");  // no condition known
    // The setting holds only "Roma"; the form is expected to end up with the full place name.
    EXPECT_EQ(p.City, "Roma, Lazio");
    EXPECT_EQ(p.Description.rfind(ad.Title + "\n", 0), 0u) << p.Description;
    EXPECT_NE(p.Description.find("[FbID" + ad.Id + "]"), std::string::npos) << p.Description;
  }
  // Job order follows the group names.
  EXPECT_EQ(published[0].Group, "/groups/cosavendi");
  EXPECT_EQ(published[1].Group, "/groups/vendita");
  // Each job uploads the photos again, so two groups and two photos make four uploads.
  EXPECT_EQ(fb.Uploads().size(), 2 * ad.Photos.size());
  EXPECT_EQ(ArchiveRows(ad.Id), (std::vector<std::string>{"Mercatino|cosavendi", "Vendo tutto|vendita"}));
  EXPECT_EQ(GetGroupPostingState("vendita", ad.Id), 0);
  EXPECT_NE(PanelTexts().find("Status : Operazione completata! (Chiusura web in corso)"), std::string::npos)
      << PanelTexts();
  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Pronto per la pubblicazione");
}

TEST_F(GroupsTest, MotorbikeGoesThroughTheVehicleSaleForm) {
  const KitAd& bike = db.Ad("3");
  // Zero kilometres is stored on purpose: the form is expected to receive 300 in its place, while
  // the year goes through as stored.
  Database->Execute("UPDATE table_moto SET anno = '2019', km = '0' WHERE idannuncio = ?", {bike.Id});
  PostToGroups(bike, {"Moto usate - vendita"});

  const auto published = fb.Publications();
  ASSERT_EQ(published.size(), 1u) << PanelTexts();
  EXPECT_EQ(published[0].Kind, "vehicle");
  EXPECT_EQ(published[0].Type, "Motocicletta");
  EXPECT_EQ(published[0].Year, "2019");
  EXPECT_EQ(published[0].City, "Roma, Lazio");
  EXPECT_EQ(published[0].Brand, "");           // no brand known
  EXPECT_EQ(published[0].Model, bike.Title);   // typed as it is
  EXPECT_EQ(published[0].Km, "300");           // a motorbike with 0 km
  EXPECT_EQ(published[0].Price, bike.Price);
  EXPECT_NE(published[0].Description.find("[FbID" + bike.Id + "]"), std::string::npos);
  EXPECT_EQ(fb.Uploads().size(), bike.Photos.size());
  EXPECT_EQ(ArchiveRows(bike.Id), (std::vector<std::string>{"Moto usate|vendita"}));
}

TEST_F(GroupsTest, MissingConditionListAndRefusedListingFailWithTheirErrorRows) {
  // The refusal applies only once a listing is submitted. Group A fails earlier, at the missing
  // condition list, so the two jobs cover a failure before and one after submission.
  fb.SetPublishError(true);
  const KitAd& ad = db.AddAd("10 - Informatica", "Router", "30", 1);
  PostToGroups(ad, {"A - senzacondizione", "B - vendita"});

  EXPECT_EQ(ArchiveRows(ad.Id),
            (std::vector<std::string>{
                "A ERR: Status : Non trovo le condizioni!|senzacondizione",
                "B ERR: Status : Facebook ha segnalato un errore, l'annuncio non è stato pubblicato!|vendita"}));
  EXPECT_EQ(GetGroupPostingState("senzacondizione", ad.Id), 2);
  EXPECT_EQ(GetGroupPostingState("vendita", ad.Id), 2);
  // Only the refused one reached Pubblica.
  EXPECT_EQ(fb.Publications().size(), 1u);
  const auto panels = areas.UploadPanels();
  ASSERT_EQ(panels.size(), 2u);
  for (auto* panel : panels) {
    // Each failed job must offer a retry. isHidden tells whether the button itself was hidden,
    // whereas isVisible would also be false if a parent window were not shown.
    EXPECT_FALSE(panel->RiprovaBt->isHidden());
    // The success status also contains "in corso", so this rules out both an unfinished step and a
    // reported success.
    EXPECT_EQ(panel->Status->text().toStdString().find("in corso"), std::string::npos);
  }
  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Pronto per la pubblicazione");
}

}  // namespace

namespace {

TEST_F(GroupsTest, CancellingAGroupPostLeavesTheMarketplaceListingAlone) {
  const KitAd& ad = db.AddAd("10 - Informatica", "Router", "30", 1);
  // The listing starts out active, so any status the cancelled group job wrote to the Marketplace
  // row would show up as a difference.
  KitDatabase::SetStatus("marketplace", ad.Id, "Attivo 01/12/2026 10.00.00");
  AddRow(ad);
  AddGroup("Mercatino Roma - 101");
  TForm_SelezionaGruppiMercatini* chooser = OpenGroupChooser(&lista);
  ASSERT_NE(chooser, nullptr);
  QTest::mouseClick(chooser->SelectAll, Qt::LeftButton);
  dialogs.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(chooser->BtInvia, Qt::LeftButton);
  ASSERT_EQ(PublishQueue.size(), 1u);
  // Dispatched once by hand, because RunQueue would carry the job to its end and leave no moment
  // to cancel it.
  DispatchPublicationQueue();
  TForm_Upload* panel = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // The panel appears only after the job has started, so the pointer is fetched anew on each
        // check. Waiting for this exact status makes the click land while the post is being
        // created and not before the run has begun.
        const auto panels = areas.UploadPanels();
        panel = panels.empty() ? nullptr : panels[0];
        return panel != nullptr && panel->Status->text() == "Status : Creazione annuncio in corso...";
      },
      kRunMs));
  QTest::mouseClick(panel->BtAnnulla, Qt::LeftButton);
  // The queue is already empty here; the call waits for the cancelled run to wind down, so that
  // the checks below see its final effects.
  ASSERT_TRUE(RunQueue());

  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Attivo 01/12/2026 10.00.00");
  EXPECT_TRUE(MarketplaceIsAdActive(ad.Id));
  EXPECT_FALSE(panel->Status->text().startsWith("Status : Operazione completata"));
  EXPECT_TRUE(fb.Posts().empty());
}

}  // namespace

namespace {

TEST_F(GroupsTest, AGroupPageItDoesNotRecogniseWritesOnlyTheGroupsErrorRow) {
  const KitAd& ad = db.AddAd("10 - Informatica", "Lettore DVD", "15", 1);
  KitDatabase::SetStatus("marketplace", ad.Id, "Attivo 01/12/2026 10.00.00");
  AddRow(ad);
  AddGroup("Mercatino Roma - 101");
  for (const BadBrowserPage& bad : kBadBrowserPages) {
    SCOPED_TRACE(bad.Name);
    fb.SetGroupMode(bad.Mode);
    // Each pass must start without archive rows. Otherwise the second page would find the first
    // one's row as well, and the comparison with a single row would fail.
    Database->Execute("DELETE FROM table_archiviomercatinifacebook WHERE idannuncio = ?", {ad.Id});
    TForm_SelezionaGruppiMercatini* chooser = OpenGroupChooser(&lista);
    ASSERT_NE(chooser, nullptr);
    QTest::mouseClick(chooser->SelectAll, Qt::LeftButton);
    dialogs.PushAnswer(platform::Answer::Yes);
    QTest::mouseClick(chooser->BtInvia, Qt::LeftButton);
    ASSERT_EQ(PublishQueue.size(), 1u);
    ASSERT_TRUE(RunQueue());

    EXPECT_EQ(ArchiveRows(ad.Id),
              (std::vector<std::string>{"Mercatino Roma ERR: Status : Non è possibile la pubblicazione su questo "
                                        "gruppo!|101"}));
    EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Attivo 01/12/2026 10.00.00");
    EXPECT_TRUE(fb.Posts().empty());
    EXPECT_TRUE(fb.Publications().empty());
  }
}

}  // namespace

namespace {

// A home page that does not load never reached the group: the panel says so, and the archive
// gets no row (the chooser still shows the group as never tried).
TEST_F(GroupsTest, AHomePageThatDoesNotLoadWritesNoArchiveRow) {
  const KitAd& ad = db.AddAd("10 - Informatica", "Tastiera", "12", 1);
  KitDatabase::SetStatus("marketplace", ad.Id, "Attivo 01/12/2026 10.00.00");
  AddRow(ad);
  AddGroup("Mercatino Roma - 101");
  for (const BadBrowserPage& bad : kBadBrowserPages) {
    if (bad.Mode == FakePageMode::LoginPage) continue;  // the login form writes its own row
    SCOPED_TRACE(bad.Name);
    // Here the home page is broken and not the group page, so the run fails before it can learn
    // anything about the group. That is why no error row is expected, unlike in the previous test.
    fb.SetHomeMode(bad.Mode);
    TForm_SelezionaGruppiMercatini* chooser = OpenGroupChooser(&lista);
    ASSERT_NE(chooser, nullptr);
    QTest::mouseClick(chooser->SelectAll, Qt::LeftButton);
    dialogs.PushAnswer(platform::Answer::Yes);
    QTest::mouseClick(chooser->BtInvia, Qt::LeftButton);
    ASSERT_EQ(PublishQueue.size(), 1u);
    ASSERT_TRUE(RunQueue());

    // Panels of earlier passes stay open because of the long closing time, so the last one belongs
    // to this pass.
    EXPECT_EQ(areas.UploadPanels().back()->Status->text().toStdString(),
              "Status : Si è verificato un errore di connessione, riprova tra qualche minuto.");
    EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_archiviomercatinifacebook WHERE idannuncio = ?", {ad.Id}),
              "0");
    // State 1 and not 2: a connection failure must not be held against the group, which can still
    // be picked as never posted to.
    EXPECT_EQ(GetGroupPostingState("101", ad.Id), 1);
    EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Attivo 01/12/2026 10.00.00");
    EXPECT_TRUE(fb.Posts().empty());
  }
}

}  // namespace
