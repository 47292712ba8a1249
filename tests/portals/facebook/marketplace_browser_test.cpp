// The Marketplace runs in the real embedded browser against local pages.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

#include "core/database.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "portals/facebook/browser_toolkit.h"
#include "portals/facebook/facebook.h"
#include "portals/facebook/marketplace_protocol.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/browser_windows.h"
#include "publishing/engine_timing.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"
#include "portals/facebook/fake_facebook.h"

namespace {

// Upper limit that WaitForRuns passes to PumpUntil. At 90000 ms a run that hangs turns into a
// failed expectation after a minute and a half instead of blocking the whole test program.
constexpr int kRunMs = 90000;

// Shared stage for the browser tests: a fake site, a database, the panels, scripted dialogs and a
// main list. Runs are asynchronous, so a test starts one, calls WaitForRuns to pump the event loop
// until it has ended, and then compares what the fake site received with what the database and the
// panels say.
class MarketplaceBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_test::BrowserTestProfile();
    // The pacing object is global and scales the pauses of a run: 0.05 cuts them to a twentieth.
    // TearDown puts 1.0 back, otherwise later tests in the same process would run at this speed
    // too.
    FacebookPacing().Scale = 0.05;
    // Sends the runs to the local fake site. The environment belongs to the whole process, so
    // TearDown removes the variable again.
    setenv("BRIVOLAMPEX_FACEBOOK_URL", fb.Url().c_str(), 1);
    // The store is emptied before the account data goes in. In the reverse order the email,
    // password and town would be wiped, and keys left by another test could change the run.
    ClearSettingsStore();
    SetSettingText("Marketplace_email", fb.email);
    SetSettingText("MarketPlace_password", fb.password);
    SetSettingText("Marketplace_citta", "Roma");
    SetSettingChecked("Marketplace_Debug", false);
    // Connectors are removed before Facebook is installed, so that the registry holds just this
    // set whatever ran earlier.
    UnregisterPortalConnectors();
    InstallFacebook();
    CurrentPortal = "marketplace";
    ListReloadedFlag = false;
    // The reset comes before the assignment below, because it would otherwise wipe it. A value of
    // 600000 ms is ten minutes, far beyond kRunMs, which keeps the status panels open while a test
    // reads their texts.
    ResetTiming();
    Timing().StatusCloseMs = 600000;
    lista.setObjectName("Lista");
    lista.setColumnCount(10);
    // The lambda hands out the address of a fixture member. TearDown clears it before the fixture
    // is destroyed, so that no caller gets a pointer to a dead widget.
    MainWindowService().Lista = [this] { return &lista; };
  }

  // Waits first, because a run still going would use the settings, the address and the list that
  // the next lines take away. EXPECT rather than ASSERT lets the cleanup go on even after a
  // timeout.
  void TearDown() override {
    EXPECT_TRUE(WaitForRuns());
    MainWindowService().Lista = nullptr;
    UnregisterPortalConnectors();
    PublishQueue.clear();
    ClearSettingsStore();
    unsetenv("BRIVOLAMPEX_FACEBOOK_URL");
    FacebookPacing().Scale = 1.0;
    ResetTiming();
    // Handles events still posted while the panels and the list exist; after TearDown the members
    // are destroyed.
    PumpPending();
  }

  // Both conditions are needed: one counts the Facebook runs, verify and delete included, the
  // other covers the publishers the dispatcher started. The result is false when kRunMs passes
  // first, so callers have to check it.
  static bool WaitForRuns() {
    return PumpUntil([] { return RunningFacebookRuns() == 0 && RunningPublishers.empty(); }, kRunMs);
  }

  // A checked row of the main list for the ad.
  void AddRow(const KitAd& ad) {
    // The constructor adds the item to the tree, which owns and later deletes it. Rows therefore
    // stand in the order of the AddRow calls, which is the index RowStatus takes.
    auto* item = new QTreeWidgetItem(&lista);
    item->setText(0, QString::fromStdString(ad.Title));
    item->setText(1, QString::fromStdString(ad.Category));
    item->setText(kListAdIdColumn, QString::fromStdString(ad.Id));
    item->setCheckState(0, Qt::Checked);
  }
  // The panels' texts, for failure messages.
  std::string PanelTexts() const {
    std::string texts;
    for (auto* panel : areas.UploadPanels()) texts += panel->Status->text().toStdString() + "; ";
    return texts;
  }
  // The row must exist: topLevelItem returns null for an index out of range.
  QString RowStatus(int row) const { return lista.topLevelItem(row)->text(kListStatusColumn); }

  // Queues the ad on Marketplace and lets the dispatcher start it.
  void PublishThroughTheQueue(const KitAd& ad) {
    EnqueueRequest request;
    TMyItem item;
    item.AdId = ad.Id;
    request.Items = {item};
    MarketplaceEnqueueAds(request);
    // Enqueueing already writes the in-progress status, before the dispatcher has started
    // anything.
    EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Pubblicazione in corso...");
    ASSERT_EQ(PublishQueue.size(), 1u);
    // Starting a job takes it out of the queue at once, so the queue is empty while the run is
    // still going. That is why an empty queue does not mean the work is finished and WaitForRuns
    // is still needed.
    DispatchPublicationQueue();
    EXPECT_TRUE(PublishQueue.empty());
    ASSERT_TRUE(WaitForRuns());
  }

  // Members are built in this order and destroyed in reverse, so the fake site and the database
  // outlive the panels and the list.
  FakeFacebook fb;
  KitDatabase db;
  EngineAreas areas;
  ScriptedDialogs dialogs;
  QTreeWidget lista;
};

TEST_F(MarketplaceBrowserTest, AdWithThreePhotosGoesFromTheQueueToAnActiveListing) {
  const KitAd& ad = db.AddAd("10 - Informatica", "Notebook \"Pro\" 15", "450", 3);
  PublishThroughTheQueue(ad);

  const std::string status = KitDatabase::Status("marketplace", ad.Id);
  // Calling rfind with position 0 can match at index 0 alone, which makes this a starts-with test.
  // The rest of the status is the time of the run and differs each time.
  EXPECT_EQ(status.rfind("Attivo ", 0), 0u) << status << " " << PanelTexts();
  EXPECT_EQ(KitDatabase::Field("SELECT visite FROM table_marketplace_annunci WHERE idannuncio = ?", {ad.Id}), "0");

  const auto uploads = fb.Uploads();
  ASSERT_EQ(uploads.size(), 3u);
  for (size_t i = 0; i < uploads.size(); ++i) {
    // The file name ends in a four-digit index made of three fixed zeros and i, so three photos
    // give IMG0000, IMG0001 and IMG0002 in upload order. The pattern holds for indexes up to 9.
    EXPECT_EQ(uploads[i].Name, "MAIN_" + ad.Id + "_IMG000" + std::to_string(i) + ".jpg");
    ASSERT_GE(uploads[i].Content.size(), 2u);
    // A JPEG file starts with the bytes FF D8, so this shows that real image data arrived and not
    // just a name. The cast matters: where plain char is signed, 0xFF would be read as -1 and
    // never equal 255.
    EXPECT_EQ(static_cast<unsigned char>(uploads[i].Content[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(uploads[i].Content[1]), 0xD8);
  }
  const auto published = fb.Publications();
  // Prints the panels' texts before the ASSERT below ends the test, because the reason a listing
  // did not arrive is shown there.
  if (published.size() != 1u) for (auto* p : areas.UploadPanels()) ADD_FAILURE() << p->Status->text().toStdString();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].Title, ad.Title);
  EXPECT_EQ(published[0].Price, "450");
  EXPECT_EQ(published[0].Category, "Elettronica e computer");
  EXPECT_EQ(published[0].Condition, "Usato - Buone condizioni");
  EXPECT_EQ(published[0].City, "Roma, Lazio");
  EXPECT_FALSE(published[0].Hidden);
  // The marker closes the description and ties a listing to its ad: for ad 12 the text would end
  // in a blank line and [FbID12].
  const std::string marker = "\n\n[FbID" + ad.Id + "]";
  // Guards the subtraction below. With a description shorter than the marker the unsigned result
  // would wrap and substr would throw instead of giving a readable failure.
  ASSERT_GE(published[0].Description.size(), marker.size());
  EXPECT_EQ(published[0].Description.substr(published[0].Description.size() - marker.size()), marker);
  EXPECT_EQ(published[0].Description.rfind(ad.Title + "\n", 0), 0u);
  // The photo files are gone after the run.
  EXPECT_FALSE(std::filesystem::exists(db.folder().path() / "TempImg" / ("MAIN_" + ad.Id + "_IMG0000.jpg")));
  const auto panels = areas.UploadPanels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0]->Status->text().toStdString(), "Status : Operazione completata!");
}

// The fake site records the listing and then shows an error. The run must believe the error, write
// the error status and offer the retry button, but not press Pubblica again by itself, which could
// create a second listing. Three uploads prove that the failure came after the photo step.
TEST_F(MarketplaceBrowserTest, ErrorShownAfterPubblicaEndsInTheErrorStatus) {
  fb.SetPublishError(true);
  const KitAd& ad = db.AddAd("10 - Informatica", "Monitor 24", "90", 3);
  PublishThroughTheQueue(ad);

  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Errore di pubblicazione.");
  EXPECT_EQ(fb.Uploads().size(), 3u);
  EXPECT_EQ(fb.Publications().size(), 1u);  // Pubblica is not pressed a second time
  const auto panels = areas.UploadPanels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0]->Status->text().toStdString(),
            "Status : Facebook ha segnalato un errore, l'annuncio non è stato pubblicato!");
  // isHidden is used instead of isVisible because a child of a window that is not on screen counts
  // as not visible even when nothing has hidden it.
  EXPECT_FALSE(panels[0]->RiprovaBt->isHidden());
}

// One run covers the login and both verify outcomes. The fake site starts logged out, so the email
// and password have to be typed first; then ad 10 has one listing and ad 5 none.
TEST_F(MarketplaceBrowserTest, VerifyFillsTheLoginAndMarksTheMissingAd) {
  fb.SetLoggedIn(false);
  const KitAd& online = db.Ad("10");
  const KitAd& missing = db.Ad("5");
  fb.AddListings(online.Id, {"l1"});
  AddRow(online);
  AddRow(missing);
  // The answer is pushed before the call because the question is asked inside
  // MarketplaceVerifySelected, before the run starts.
  dialogs.PushAnswer(platform::Answer::Yes);
  MarketplaceVerifySelected(false);
  // Read before the event loop is pumped: the row already shows that the check is under way when
  // the call returns.
  EXPECT_EQ(RowStatus(0), "Verifica in corso...");
  ASSERT_TRUE(WaitForRuns());

  EXPECT_TRUE(dialogs.WasAsked("Verificare su Marketplace gli annunci selezionati in lista?"));
  EXPECT_EQ(fb.typed_email, fb.email);
  EXPECT_EQ(fb.typed_password, fb.password);
  const std::string status = KitDatabase::Status("marketplace", online.Id);
  EXPECT_EQ(status.rfind("Attivo ", 0), 0u) << status;
  // The visits come from the listing page of the fake site, while the ad without a listing gets 0
  // below.
  EXPECT_EQ(KitDatabase::Field("SELECT visite FROM table_marketplace_annunci WHERE idannuncio = ?", {online.Id}), "123");
  EXPECT_EQ(KitDatabase::Field("SELECT pagina FROM table_marketplace_annunci WHERE idannuncio = ?", {online.Id}), "1");
  EXPECT_EQ(KitDatabase::Status("marketplace", missing.Id), "In revisione o non attivo");
  EXPECT_EQ(KitDatabase::Field("SELECT visite FROM table_marketplace_annunci WHERE idannuncio = ?", {missing.Id}), "0");
  const auto panels = areas.StatusPanels();
  ASSERT_EQ(panels.size(), 1u);
  // The panel announces 3 seconds although SetUp put 600000 in StatusCloseMs, so it is still there
  // to be read.
  EXPECT_EQ(panels[0]->Status->text().toStdString(), "Status : Completata. Questa finestra si chiuderà tra 3 secondi.");
}

// Three ads with three different ends in one run: ad 10 has three listings and all must go, ad 5
// has none online, and ad 3 is locked and must keep its listing. All start as active, so each
// final status shows what the run did to that row.
TEST_F(MarketplaceBrowserTest, DeleteSelectedRemovesEveryListingOfTheAdAndMarksTheMissingOne) {
  const KitAd& twice = db.Ad("10");
  const KitAd& missing = db.Ad("5");
  const KitAd& locked = db.Ad("3");
  fb.AddListings(twice.Id, {"a1", "a2", "a3"});
  fb.AddListings(locked.Id, {"k1"});
  for (const KitAd* ad : {&twice, &missing, &locked}) {
    KitDatabase::SetStatus("marketplace", ad->Id, "Attivo 01/12/2026 10.00.00");
    AddRow(*ad);
  }
  // The locked flag is set after the rows were added to the list, so the exclusion comes from the
  // database and not from anything in the row.
  Database->Execute("UPDATE table_annunci SET locked = '-1' WHERE id = ?", {locked.Id});
  // The count passed here is the number the question shows: 3 gives "i 3 annunci".
  MarketplaceDeleteSelected(false, 3, &lista);
  // Row 2 is the locked ad, the third one added. Its exclusion is visible at once, before the run
  // has done anything.
  EXPECT_EQ(RowStatus(2), "Annuncio escluso dall'eliminazione.");
  ASSERT_TRUE(WaitForRuns());

  EXPECT_TRUE(dialogs.WasAsked("Eliminare da marketplace i 3 annunci selezionati?"));
  // Comparing the whole vector also checks the order and that a listing is not deleted twice.
  EXPECT_EQ(fb.Deleted(), (std::vector<std::string>{"a1", "a2", "a3"}));
  const std::string status = KitDatabase::Status("marketplace", twice.Id);
  EXPECT_EQ(status.rfind("Eliminato ", 0), 0u) << status;
  // The deleted status must be a plain one, without the word that asks the seller to check the ad.
  EXPECT_EQ(status.find("Verificalo"), std::string::npos) << status;
  EXPECT_EQ(KitDatabase::Status("marketplace", missing.Id), "In revisione o non attivo");
  // The same text down to the seconds shows that the locked ad's status was not written anew.
  EXPECT_EQ(KitDatabase::Status("marketplace", locked.Id), "Attivo 01/12/2026 10.00.00");
  EXPECT_EQ(fb.ListingsOf(locked.Id).size(), 1u);
}

// No row is added to the list here: the ads to delete are picked by their status in the database.
// The two active ads own f1, f2 and s1, which makes the three deletions expected below.
TEST_F(MarketplaceBrowserTest, DeleteAllTouchesOnlyTheActiveRows) {
  const KitAd& first = db.Ad("10");
  const KitAd& second = db.Ad("7");
  const KitAd& never = db.Ad("5");
  fb.AddListings(first.Id, {"f1", "f2"});
  fb.AddListings(second.Id, {"s1"});
  KitDatabase::SetStatus("marketplace", first.Id, "Attivo 01/12/2026 10.00.00");
  KitDatabase::SetStatus("marketplace", second.Id, "Attivo 02/12/2026 11.00.00");
  // Ad 5 has visits and a page mark but no active status. That must not be enough to draw it into
  // the run, so its 7 visits have to survive.
  Database->Execute("UPDATE table_marketplace_annunci SET pagina = '1', visite = '7' WHERE idannuncio = ?", {never.Id});
  MarketplaceDeleteAll(false);
  ASSERT_TRUE(WaitForRuns());

  EXPECT_EQ(fb.Deleted().size(), 3u);
  for (const KitAd* ad : {&first, &second}) {
    const std::string status = KitDatabase::Status("marketplace", ad->Id);
    EXPECT_EQ(status.rfind("Eliminato ", 0), 0u) << status;
  }
  EXPECT_EQ(KitDatabase::Status("marketplace", never.Id), "Pronto per la pubblicazione");
  EXPECT_EQ(KitDatabase::Field("SELECT visite FROM table_marketplace_annunci WHERE idannuncio = ?", {never.Id}), "7");
  // SetUp turned this setting off, and it is on after MarketplaceDeleteAll. Tests that depend on
  // it have to set it themselves.
  EXPECT_TRUE(SettingChecked(SettingKey::Marketplace_Debug));
}

}  // namespace

namespace {

TEST_F(MarketplaceBrowserTest, ProfilePostPastesTheTextAndAnswersTheFileChooser) {
  // The profile address points to the fake site, since the post is made on that page and not on
  // the selling pages.
  SetSettingText("Facebook_profilo", fb.Url() + "/me");
  const KitAd& ad = db.AddAd("10 - Informatica", "Tastiera meccanica", "60", 3);
  EnqueueRequest request;
  TMyItem item;
  item.AdId = ad.Id;
  request.Items = {item};
  // A profile post needs both flags: PageMode makes the job a post instead of a listing, and
  // ProfileMode sends it to the personal profile instead of the page, which also changes the
  // question asked.
  request.PageMode = true;
  request.ProfileMode = true;
  MarketplaceEnqueueAds(request);
  EXPECT_TRUE(dialogs.WasAsked("Pubblicare sul proprio profilo facebook l'annuncio selezionato?"));
  ASSERT_EQ(PublishQueue.size(), 1u);
  DispatchPublicationQueue();
  ASSERT_TRUE(WaitForRuns());

  const auto posts = fb.Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].first.rfind(ad.Title, 0), 0u) << posts[0].first;
  EXPECT_EQ(posts[0].first.find("[FbID"), std::string::npos);  // posts carry no marker
  // The number of photos the composer received, as text: the ad was made with 3.
  EXPECT_EQ(posts[0].second, "3");
  // A post leaves the listing status alone and marks the page.
  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Pronto per la pubblicazione");
  EXPECT_EQ(KitDatabase::Field("SELECT pagina FROM table_marketplace_annunci WHERE idannuncio = ?", {ad.Id}), "1");
}

// The reader works on widgets it is given by pointer, so the combo and the label have to live
// until the run has ended. While it reads, the link is disabled and shows a waiting text, which
// prevents a second start; afterwards both text and state are put back.
TEST_F(MarketplaceBrowserTest, PageReaderFillsTheComboAndGivesTheLinkBack) {
  QComboBox combo;
  QLabel link("Cerca pagina");
  // An old entry, there to show that a new reading replaces the list: two items are expected at
  // the end, not three.
  combo.addItem("vecchia - 1");
  StartTSelezionaPagina(fb.email, fb.password, false, &combo, &link);
  EXPECT_EQ(link.text(), "Attendere...");
  EXPECT_FALSE(link.isEnabled());
  ASSERT_TRUE(WaitForRuns());
  ASSERT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.itemText(0), "auto & moto - 111");
  EXPECT_EQ(combo.itemText(1), "usato roma - 222");
  EXPECT_EQ(link.text(), "Cerca pagina");
  EXPECT_TRUE(link.isEnabled());
}

// Without photos the job fails before it uploads anything. The status must still leave
// "Pubblicazione in corso...", or the row would look busy for good.
TEST_F(MarketplaceBrowserTest, AdWithoutPhotosFailsAtOnceWithTheErrorStatus) {
  const KitAd& ad = db.AddAd("10 - Informatica", "Mouse", "5", 0);
  PublishThroughTheQueue(ad);
  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Errore di pubblicazione.");
  EXPECT_TRUE(fb.Uploads().empty());
  const auto panels = areas.UploadPanels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0]->Status->text().toStdString(), "Status : E' necessaria ALMENO una foto!");
}

}  // namespace

namespace {

TEST_F(MarketplaceBrowserTest, MotorbikeGoesThroughTheVehicleForm) {
  const KitAd& bike = db.Ad("3");
  // A known year to look for in the form, and a mileage of 0, which the form gets as 300: the same
  // rule MotorbikeKmText applies.
  Database->Execute("UPDATE table_moto SET anno = '2019', km = '0' WHERE idannuncio = ?", {bike.Id});
  PublishThroughTheQueue(bike);

  const std::string status = KitDatabase::Status("marketplace", bike.Id);
  EXPECT_EQ(status.rfind("Attivo ", 0), 0u) << status << " " << PanelTexts();
  const auto published = fb.Publications();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].Type, "Moto");
  EXPECT_EQ(published[0].Year, "2019");
  EXPECT_EQ(published[0].City, "Roma, Lazio");
  EXPECT_EQ(published[0].Model, "HONDA SH 125");  // no brand known: the whole title
  EXPECT_EQ(published[0].Brand, "");
  EXPECT_EQ(published[0].Km, "300");  // a motorbike with 0 km
  EXPECT_EQ(published[0].Price, bike.Price);
  EXPECT_NE(published[0].Description.find("[FbID" + bike.Id + "]"), std::string::npos);
  // The seeded ad brings its own photos, so the expected count is taken from it instead of being
  // written here.
  EXPECT_EQ(fb.Uploads().size(), bike.Photos.size());
}

}  // namespace

namespace {

// Cancels while the run is pausing before its work. The long fixed wait gives the test time to
// find the panel and press the button; with a short one the run could move on to the uploads
// first.
TEST_F(MarketplaceBrowserTest, CancelDuringTheWaitWritesTheCancelledStatus) {
  SetSettingChecked("MarketPlace_attesa_fissa", true);
  SetSettingText("MarketPlace_Attesa", "300");
  const KitAd& ad = db.Ad("10");
  EnqueueRequest request;
  TMyItem item;
  item.AdId = ad.Id;
  request.Items = {item};
  MarketplaceEnqueueAds(request);
  DispatchPublicationQueue();
  TForm_Upload* panel = nullptr;
  // The panel appears some time after the dispatch, so both its existence and its text are polled.
  // The lambda stores the pointer by reference, which lets the click below use the very panel that
  // was seen waiting.
  ASSERT_TRUE(PumpUntil([&] {
    const auto panels = areas.UploadPanels();
    panel = panels.empty() ? nullptr : panels[0];
    return panel != nullptr && panel->Status->text().startsWith("Status : Attesa di ");
  }));
  panel->BtAnnulla->click();
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Pubblicazione annullata");
  // The panel stays open after a cancelled run, so the pointer taken earlier can still be read.
  EXPECT_EQ(panel->Status->text().toStdString(), "Status : Interrotto dall'utente.");
  // The wait comes before the photos, so a run cancelled in it has sent nothing.
  EXPECT_TRUE(fb.Uploads().empty());
}

}  // namespace

namespace {

TEST_F(MarketplaceBrowserTest, PagePostOfAUserActingAsThePageGoesStraightToTheComposer) {
  SetSettingText("MarketPlace_Pagina", fb.Url() + "/pagina");
  // The page is kept as name and id joined by " - ", the form the page reader puts in its combo.
  SetSettingText("Marketplace_NomePagina", "Auto & Moto - 111");
  SetSettingChecked("MarketPlace_Prezzo", true);
  const KitAd& ad = db.AddAd("10 - Informatica", "Stampante laser", "120", 2);
  EnqueueRequest request;
  TMyItem item;
  item.AdId = ad.Id;
  request.Items = {item};
  // PageMode without ProfileMode selects the page, and the question and the panel's caption follow
  // from that.
  request.PageMode = true;
  MarketplaceEnqueueAds(request);
  EXPECT_TRUE(dialogs.WasAsked("Pubblicare sulla pagina facebook l'annuncio selezionato?"));
  DispatchPublicationQueue();
  ASSERT_TRUE(WaitForRuns());

  const auto posts = fb.Posts();
  ASSERT_EQ(posts.size(), 1u) << PanelTexts();
  // The price leads the post, as it is (the clipboard takes the text unescaped).
  EXPECT_EQ(posts[0].first.rfind("120 €\n" + ad.Title, 0), 0u) << posts[0].first;
  EXPECT_EQ(posts[0].second, "2");
  EXPECT_EQ(KitDatabase::Field("SELECT pagina FROM table_marketplace_annunci WHERE idannuncio = ?", {ad.Id}), "1");
  const auto panels = areas.UploadPanels();
  ASSERT_EQ(panels.size(), 1u);
  // A page post carries its own tag, which tells its panel from that of a listing.
  EXPECT_EQ(panels[0]->PortalTag, "paginafacebook");
  EXPECT_EQ(panels[0]->Annuncio->text().toStdString(), "Annuncio Pagina FB : " + ad.Title);
}

}  // namespace

namespace {

// A login that fails would fail again for each job behind it, so the first failure also empties
// the queue. The job that ran gets the error status and the waiting listing the cancelled one.
TEST_F(MarketplaceBrowserTest, MissingLoginFailsThePublicationAndCancelsTheQueuedOnes) {
  fb.SetLoggedIn(false);
  const KitAd& first = db.AddAd("10 - Informatica", "Casse audio", "40", 1);
  const KitAd& second = db.AddAd("10 - Informatica", "Webcam", "25", 1);
  EnqueueRequest request;
  TMyItem a, b;
  a.AdId = first.Id;
  b.AdId = second.Id;
  request.Items = {a, b};
  MarketplaceEnqueueAds(request);
  ASSERT_EQ(PublishQueue.size(), 2u);
  // A group post waiting behind them leaves the queue too, with no archive row.
  auto group_job = std::make_shared<TPubblicaAnnuncioPortale>(*PublishQueue[1]);
  // The job is a copy of the second listing's, so the group id and name are what turn it into a
  // group post. It is a separate object: changing it leaves the queued original alone.
  group_job->GroupId = "101";
  group_job->GroupName = "Mercatino Roma";
  AddToPublishQueue(group_job);
  // One call starts the first job and leaves the other two in the queue, where the failure has to
  // find and cancel them.
  DispatchPublicationQueue();  // one Marketplace job at a time
  ASSERT_TRUE(WaitForRuns());

  EXPECT_EQ(KitDatabase::Status("marketplace", first.Id), "Errore di pubblicazione.");
  EXPECT_EQ(KitDatabase::Status("marketplace", second.Id), "Pubblicazione annullata");
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_archiviomercatinifacebook"), "0");
  // PanelTexts adds "; " after each panel, so this exact text also proves that a single panel was
  // opened: the cancelled jobs never got one.
  EXPECT_EQ(PanelTexts(), "Status : Login necessario!!; ");
  // The user gets a login window on Facebook's login page.
  ASSERT_EQ(CountBrowserForms(), 1);
  TForm_LoginFacebook* login = nullptr;
  {
    // The list of open windows is shared, so it is read under its lock. The block ends before the
    // window is used, which keeps the lock free while the event loop is pumped below.
    std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
    login = OpenBrowserForms.front();
  }
  EXPECT_EQ(login->windowTitle().toStdString(), "Gestione Marketplace");
  EXPECT_TRUE(login->isVisible());
  // Loading the page takes time, so the address is polled instead of being compared once.
  EXPECT_TRUE(PumpUntil([&] { return login->CurrentAddress() == fb.Url() + "/login"; }));
  // Closed and pumped away here, because a window left in the shared list would be counted by a
  // later test.
  login->close();
  PumpUntil([] { return CountBrowserForms() == 0; });
}

}  // namespace

namespace {

// A kept group is stored as name and id, and it matches a label that includes its name. "Usato
// Roma" is found in "Usato Roma e provincia", while "Altro gruppo" contains neither name and stays
// unticked. The apostrophe and the quotes in the first name check that it survives being put into
// the script.
TEST_F(MarketplaceBrowserTest, GroupPostingClicksTheKeptGroupsWhoseNamesTheLabelsInclude) {
  SetSettingChecked("Marketplace_AllGroups", true);
  for (const char* group : {"Moto d'epoca \"Lazio\" - 555", "Usato Roma - 777"})
    Database->Execute("INSERT INTO table_opzioni (opzione, valore) VALUES ('GRUPPIMARKETPLACE', ?)", {group});
  fb.SetGroups({"Moto d'epoca \"Lazio\"", "Usato Roma e provincia", "Altro gruppo"});
  const KitAd& ad = db.AddAd("10 - Informatica", "Hard disk 2TB", "55", 1);
  PublishThroughTheQueue(ad);

  const std::string status = KitDatabase::Status("marketplace", ad.Id);
  EXPECT_EQ(status.rfind("Attivo ", 0), 0u) << status << " " << PanelTexts();
  // One entry with both labels joined by "|" means that both groups were ticked for the same
  // listing, not posted to in turn.
  EXPECT_EQ(fb.GroupPosts(), (std::vector<std::string>{"Moto d'epoca \"Lazio\"|Usato Roma e provincia"}));
  EXPECT_EQ(PanelTexts(), "Status : Operazione completata!; ");
}

}  // namespace

namespace {

// What the selling page may show instead of itself (kBadBrowserPages): the rows keep their
// status, nothing is deleted and the panel never says it is done.

TEST_F(MarketplaceBrowserTest, DeleteAllOnASellingPageItDoesNotRecogniseMarksNothingDeleted) {
  const KitAd& first = db.Ad("10");
  const KitAd& second = db.Ad("7");
  fb.AddListings(first.Id, {"f1"});
  fb.AddListings(second.Id, {"s1"});
  for (const BadBrowserPage& bad : kBadBrowserPages) {
    // The fixture is shared by all rounds, so each one sets the page and both statuses again. The
    // trace name tells which page was shown when a check fails.
    SCOPED_TRACE(bad.Name);
    fb.SetSellingMode(bad.Mode);
    KitDatabase::SetStatus("marketplace", first.Id, "Attivo 01/12/2026 10.00.00");
    KitDatabase::SetStatus("marketplace", second.Id, "Attivo 02/12/2026 11.00.00");
    MarketplaceDeleteAll(true);
    ASSERT_TRUE(WaitForRuns());

    EXPECT_TRUE(fb.Deleted().empty());
    EXPECT_EQ(KitDatabase::Status("marketplace", first.Id), "Attivo 01/12/2026 10.00.00");
    EXPECT_EQ(KitDatabase::Status("marketplace", second.Id), "Attivo 02/12/2026 11.00.00");
    const auto panels = areas.StatusPanels();
    ASSERT_FALSE(panels.empty());
    // Panels of earlier rounds are still open, so the last one is this round's.
    EXPECT_EQ(panels.back()->Status->text().toStdString(),
              "Errore : Non riesco a leggere la pagina dei tuoi annunci, nessun annuncio segnato come eliminato!");
    EXPECT_NE(panels.back()->StatusEliminazioni->text().toStdString(), "Dettagli : Completato");
  }
}

// A verify overwrites the status with its in-progress text, so a page it cannot read must lead to
// the old values being written back. The two rows start with different statuses, active and error,
// to show that each gets its own one back rather than a fixed text.
TEST_F(MarketplaceBrowserTest, VerifyOfASearchPageItDoesNotRecogniseGivesTheRowsTheirStatusBack) {
  const KitAd& online = db.Ad("10");
  const KitAd& other = db.Ad("5");
  fb.AddListings(online.Id, {"l1"});
  AddRow(online);
  AddRow(other);
  for (const BadBrowserPage& bad : kBadBrowserPages) {
    SCOPED_TRACE(bad.Name);
    fb.SetSellingMode(bad.Mode);
    KitDatabase::SetStatus("marketplace", online.Id, "Attivo 01/12/2026 10.00.00");
    KitDatabase::SetStatus("marketplace", other.Id, "Errore di pubblicazione.");
    // 42 visits must survive too: an unreadable page is not the same as a listing with no visits.
    Database->Execute("UPDATE table_marketplace_annunci SET visite = '42', pagina = '1' WHERE idannuncio = ?",
                      {online.Id});
    MarketplaceVerifySelected(true);
    ASSERT_TRUE(WaitForRuns());

    EXPECT_EQ(KitDatabase::Status("marketplace", online.Id), "Attivo 01/12/2026 10.00.00");
    EXPECT_EQ(KitDatabase::Field("SELECT visite FROM table_marketplace_annunci WHERE idannuncio = ?", {online.Id}),
              "42");
    EXPECT_EQ(KitDatabase::Status("marketplace", other.Id), "Errore di pubblicazione.");
    const auto panels = areas.StatusPanels();
    ASSERT_FALSE(panels.empty());
    EXPECT_EQ(panels.back()->Status->text().toStdString(),
              "Errore : Non riesco a leggere la pagina di 2 annunci, stato precedente ripristinato.");
  }
}

// A page without recognisable listings could be taken for "nothing left to delete". The row must
// stay active with its publication date, because the listing is still online.
TEST_F(MarketplaceBrowserTest, DeleteSelectedOnASearchPageItDoesNotRecogniseKeepsTheRows) {
  const KitAd& ad = db.Ad("10");
  fb.AddListings(ad.Id, {"a1"});
  AddRow(ad);
  for (const BadBrowserPage& bad : kBadBrowserPages) {
    SCOPED_TRACE(bad.Name);
    fb.SetSellingMode(bad.Mode);
    KitDatabase::SetStatus("marketplace", ad.Id, "Attivo 01/12/2026 10.00.00");
    Database->Execute("UPDATE table_marketplace_annunci SET datapubblicazione = '01/12/2026' WHERE idannuncio = ?",
                      {ad.Id});
    MarketplaceDeleteSelected(true, 1, &lista);
    ASSERT_TRUE(WaitForRuns());

    EXPECT_TRUE(fb.Deleted().empty());
    EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Attivo 01/12/2026 10.00.00");
    EXPECT_EQ(KitDatabase::Field("SELECT datapubblicazione FROM table_marketplace_annunci WHERE idannuncio = ?",
                                 {ad.Id}),
              "01/12/2026");
    EXPECT_TRUE(MarketplaceIsAdActive(ad.Id));
    const auto panels = areas.StatusPanels();
    ASSERT_FALSE(panels.empty());
    EXPECT_EQ(panels.back()->Status->text().toStdString(),
              "Errore : Non riesco a eliminare 1 annuncio, stato precedente ripristinato.");
  }
}

}  // namespace

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>

#include "options/form_opzioni.h"

namespace {

// The shipped towns have no Marketplace names: the options list them by their own names, a
// town picked there (or an ad's own town) is the job's city, and the save takes it.
TEST_F(MarketplaceBrowserTest, ATownOfTheOptionsListOrOfTheAdIsTheCityOfTheJob) {
  // The converter database may have no town table yet. The empty marketplacecode below is the
  // point of the test: such towns have to be offered all the same.
  ConverterDatabase->Execute(
      "CREATE TABLE IF NOT EXISTS table_city (subitocode TEXT, subitonome TEXT, marketplacecode TEXT)");
  for (const auto& [code, name] : std::vector<std::pair<std::string, std::string>>{
           {"058091", "Roma"}, {"016190", "Romano di Lombardia"}, {"015146", "Milano"}})
    ConverterDatabase->Execute("INSERT INTO table_city (subitocode, subitonome, marketplacecode) VALUES (?, ?, '')",
                               {code, name});
  // SetUp stored an email, a password and a town. This test types them into the form itself, so it
  // starts from an empty store.
  ClearSettingsStore();
  TForm_Opzioni options;
  EXPECT_EQ(options.Marketplace_citta->count(), 3);
  QTest::keyClicks(options.Marketplace_email, QString::fromStdString(fb.email));
  QTest::keyClicks(options.MarketPlace_password, QString::fromStdString(fb.password));
  QLineEdit* city = options.Marketplace_citta->lineEdit();
  ASSERT_NE(city, nullptr);
  // Typing filters the list: "Roma" keeps Roma and Romano di Lombardia and drops Milano, so two of
  // the three towns remain.
  QTest::keyClicks(city, "Roma");
  QTest::keyClick(city, Qt::Key_Return);
  ASSERT_EQ(options.Marketplace_citta->count(), 2);
  EXPECT_EQ(options.Marketplace_citta->itemText(0), "Roma");
  QTest::keyClick(options.Marketplace_citta, Qt::Key_Down);  // the first town of the list
  EXPECT_EQ(options.Marketplace_citta->currentText(), "Roma");
  EXPECT_TRUE(options.BtSalvaClick());
  EXPECT_TRUE(dialogs.Asked().empty());
  EXPECT_EQ(SettingText(SettingKey::Marketplace_citta), "Roma");
  // The store was cleared above, which also lost the value SetUp gave this setting, so it is set
  // again before publishing.
  SetSettingChecked("Marketplace_Debug", false);

  const KitAd& from_options = db.AddAd("10 - Informatica", "Cuffie", "20", 1);
  const KitAd& own_town = db.AddAd("10 - Informatica", "Tablet", "150", 1);
  // An ad's town is stored as code and name. It wins over the town of the options, and the name
  // part is what gets typed.
  Database->Execute("UPDATE table_annunci SET provincia = '015146 - Milano' WHERE id = ?", {own_town.Id});
  // Each call waits for its run to end, so the listings reach the fake site in this order and can
  // be checked by index below.
  for (const KitAd* ad : {&from_options, &own_town}) PublishThroughTheQueue(*ad);

  const auto published = fb.Publications();
  ASSERT_EQ(published.size(), 2u) << PanelTexts();
  EXPECT_EQ(published[0].TypedCity, "Roma");
  EXPECT_EQ(published[1].TypedCity, "Milano");
  for (const KitAd* ad : {&from_options, &own_town}) {
    const std::string status = KitDatabase::Status("marketplace", ad->Id);
    EXPECT_EQ(status.rfind("Attivo ", 0), 0u) << status << " " << PanelTexts();
  }
}

}  // namespace

namespace {

TEST_F(MarketplaceBrowserTest, PageReaderThatFindsTheLoginFormOpensTheLoginPage) {
  fb.SetLoggedIn(false);
  QComboBox combo;
  QLabel link("Cerca pagina");
  StartTSelezionaPagina(fb.email, fb.password, false, &combo, &link);
  ASSERT_TRUE(WaitForRuns());
  EXPECT_TRUE(dialogs.WasAsked("LOGIN NECESSARIO!\r\nEffettua il login a facebook e poi ripeti l'operazione!"));
  EXPECT_EQ(combo.count(), 0);
  EXPECT_EQ(link.text(), "Cerca pagina");
  EXPECT_TRUE(link.isEnabled());
  TForm_LoginFacebook* login = nullptr;
  // The window can open after the run has ended, so it is polled. The lock is taken inside the
  // lambda and released after each look, which lets the event loop open the window in between.
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
    login = OpenBrowserForms.size() == 1 ? OpenBrowserForms.front() : nullptr;
    return login != nullptr;
  }));
  EXPECT_TRUE(login->isVisible());
  EXPECT_TRUE(PumpUntil([&] { return login->CurrentAddress() == fb.Url() + "/login"; }));
  login->close();
  PumpUntil([] { return CountBrowserForms() == 0; });
}

}  // namespace

namespace {

TEST_F(MarketplaceBrowserTest, PublishingOnAFormPageItDoesNotRecogniseEndsInTheErrorStatus) {
  for (const BadBrowserPage& bad : kBadBrowserPages) {
    SCOPED_TRACE(bad.Name);
    fb.SetCreateMode(bad.Mode);
    // Each round gets a new ad with its own title, so the error status checked below cannot be a
    // leftover of the round before.
    const KitAd& ad = db.AddAd("10 - Informatica", std::string("Lampada ") + bad.Name, "12", 1);
    PublishThroughTheQueue(ad);

    EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Errore di pubblicazione.");
    EXPECT_TRUE(fb.Publications().empty());
    const auto panels = areas.UploadPanels();
    ASSERT_FALSE(panels.empty());
    EXPECT_EQ(panels.front()->Status->text().toStdString(), "Status : Non trovo la pagina di pubblicazione!");
    // The failure happens before anything was published, so the seller is offered another try.
    EXPECT_FALSE(panels.front()->RiprovaBt->isHidden());
  }
}

TEST_F(MarketplaceBrowserTest, PageReaderOnAPageItDoesNotRecogniseSaysSo) {
  for (const BadBrowserPage& bad : kBadBrowserPages) {
    SCOPED_TRACE(bad.Name);
    fb.SetPagesMode(bad.Mode);
    QComboBox combo;
    QLabel link("Cerca pagina");
    // WasAsked would also be satisfied by an earlier round's question. Counting before and after
    // proves that this round asked exactly once.
    const size_t asked = dialogs.Count();
    StartTSelezionaPagina(fb.email, fb.password, false, &combo, &link);
    ASSERT_TRUE(WaitForRuns());
    EXPECT_EQ(dialogs.Count(), asked + 1);
    EXPECT_TRUE(dialogs.WasAsked("Non ho trovato nessuna pagina: l'elenco delle pagine che gestisci non si è caricato "
                                 "o non è stato riconosciuto. Riprova tra qualche minuto."));
    EXPECT_EQ(combo.count(), 0);
    EXPECT_TRUE(link.isEnabled());
  }
}

}  // namespace

namespace {

// A home page that is neither the logged-in page nor the login form: the delete and verify
// runs stop at their start and every row keeps its status.
TEST_F(MarketplaceBrowserTest, RunsOnAHomePageTheyDoNotRecogniseChangeNoRow) {
  const KitAd& ad = db.Ad("10");
  fb.AddListings(ad.Id, {"h1"});
  AddRow(ad);
  // The three kinds of run follow one another on the same ad, each waited for before the next
  // starts. They stop at the home page, before reaching the listing h1, so the active status has
  // to come through all of them unchanged.
  for (const BadBrowserPage& bad : kBadBrowserPages) {
    if (bad.Mode == FakePageMode::LoginPage) continue;  // the login form: its own tests
    SCOPED_TRACE(bad.Name);
    fb.SetHomeMode(bad.Mode);
    KitDatabase::SetStatus("marketplace", ad.Id, "Attivo 01/12/2026 10.00.00");
    MarketplaceVerifySelected(true);
    ASSERT_TRUE(WaitForRuns());
    EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Attivo 01/12/2026 10.00.00");
    // The verify gives up on time and the two deletes report a page that did not load, so the
    // texts differ for the same cause.
    EXPECT_EQ(areas.StatusPanels().back()->Status->text().toStdString(),
              "Status : Interrotta, troppo tempo per completare la verifica.");
    MarketplaceDeleteSelected(true, 1, &lista);
    ASSERT_TRUE(WaitForRuns());
    EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Attivo 01/12/2026 10.00.00");
    EXPECT_EQ(areas.StatusPanels().back()->Status->text().toStdString(), "Non riesco a caricare la pagina facebook!");
    MarketplaceDeleteAll(true);
    ASSERT_TRUE(WaitForRuns());
    EXPECT_EQ(KitDatabase::Status("marketplace", ad.Id), "Attivo 01/12/2026 10.00.00");
    EXPECT_EQ(areas.StatusPanels().back()->Status->text().toStdString(), "Non riesco a caricare la pagina facebook!");
    EXPECT_TRUE(fb.Deleted().empty());
  }
}

}  // namespace
