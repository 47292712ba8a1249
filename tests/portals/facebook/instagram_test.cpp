// Instagram: the caption of a queued job, the enqueue command, and the publisher in the real
// embedded browser against local pages.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

#include "core/database.h"
#include "core/settings_store.h"
#include "portals/facebook/browser_toolkit.h"
#include "portals/facebook/facebook.h"
#include "portals/facebook/instagram.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/connector_table.h"
#include "publishing/browser_windows.h"
#include "publishing/engine_timing.h"
#include "publishing/form_invio_portali.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"
#include "portals/facebook/fake_instagram.h"

namespace {

constexpr int kRunMs = 90000;

// Base ad shared by the caption cases; their expected texts are built from these values, so a
// change here has to be carried into the table.
InstagramAdFields Fields() {
  InstagramAdFields f;
  f.Title = "Bici";
  f.Body = "Come nuova";
  f.Price = "120";
  f.City = "Torino";
  f.Reference = "A7";
  return f;
}

TEST(InstagramCaption, SettingsShapeTheCaptionPriceAndCity) {
  // Each case changes the default settings through its function and states the body, price and
  // city expected from them.
  struct Case {
    const char* name;
    std::function<void(InstagramTextSettings&)> set;
    std::string tag, body, price, city;
  };
  // Lines end in \r\n, and tag, reference and signature follow in that order, each after a blank
  // line. The price reaches the job only when it is also written in the text: with PriceInText the
  // body gains "€ 120" and Price becomes "120", otherwise Price stays empty. NoCity beats the city
  // from the options, which in turn beats the ad's own.
  const std::vector<Case> cases = {
      {"plain", [](InstagramTextSettings&) {}, "", "Bici\r\nCome nuova", "", "Torino"},
      {"price", [](InstagramTextSettings& s) { s.PriceInText = true; }, "", "Bici\r\nCome nuova\r\n€ 120", "120",
       "Torino"},
      {"no title", [](InstagramTextSettings& s) { s.NoTitle = true; }, "", "Come nuova", "", "Torino"},
      {"tag before reference and signature",
       [](InstagramTextSettings& s) {
         s.Reference = true;
         s.Signature = "Mario";
       },
       "#bici #torino", "Bici\r\nCome nuova\r\n\r\n#bici #torino\r\n\r\nRif. A7\r\n\r\nMario", "", "Torino"},
      {"no city wins over the options' city",
       [](InstagramTextSettings& s) {
         s.OverrideCity = true;
         s.OptionsCity = "Roma";
         s.NoCity = true;
       },
       "", "Bici\r\nCome nuova", "", ""},
      {"options' city", [](InstagramTextSettings& s) { s.OverrideCity = true; s.OptionsCity = "Roma"; }, "",
       "Bici\r\nCome nuova", "", "Roma"},
  };
  for (const auto& c : cases) {
    // New settings for each case, so that a flag set by one cannot leak into the next.
    InstagramTextSettings s;
    c.set(s);
    const InstagramJobText job = ComposeInstagramJob(Fields(), s, "", c.tag);
    EXPECT_EQ(job.Body, c.body) << c.name;
    EXPECT_EQ(job.Price, c.price) << c.name;
    EXPECT_EQ(job.City, c.city) << c.name;
  }
}

// The fake site, database, panels and dialogs are new for each test, while settings, queue,
// timing, pacing and the environment variable are shared by the process and have to be set and
// restored here.
class InstagramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_test::BrowserTestProfile();
    FacebookPacing().Scale = 0.05;
    setenv("BRIVOLAMPEX_INSTAGRAM_URL", ig.Url().c_str(), 1);
    ClearSettingsStore();
    // Without an account e-mail InstagramEnqueueAds queues nothing, so every test that publishes
    // depends on this setting. It must come after the store is cleared.
    SetSettingText("Instagram_email", "mario@example.it");
    SetSettingChecked("Instagram_debug", false);
    SetSettingText("InstaGram_Attesa", "1");
    UnregisterPortalConnectors();
    InstallFacebook();
    CurrentPortal = "instagram";
    ListReloadedFlag = false;
    ResetTiming();
    // Ten minutes against the 90 seconds of kRunMs, so that panels outlast the runs and their
    // final status can be read.
    Timing().StatusCloseMs = 600000;
  }

  void TearDown() override {
    // The wait precedes the cleanup so that no run loses its settings or connector halfway. It
    // does not abort on a timeout, so the shared state is restored in any case.
    EXPECT_TRUE(PumpUntil([] { return RunningFacebookRuns() == 0 && RunningPublishers.empty(); }, kRunMs));
    UnregisterPortalConnectors();
    PublishQueue.clear();
    ClearSettingsStore();
    unsetenv("BRIVOLAMPEX_INSTAGRAM_URL");
    FacebookPacing().Scale = 1.0;
    ResetTiming();
    PumpPending();
  }

  // Only the ad id is filled in; the enqueue command is expected to work from that alone.
  static std::vector<TMyItem> Items(const KitAd& ad) {
    TMyItem item;
    item.AdId = ad.Id;
    return {item};
  }

  void PublishThroughTheQueue(const KitAd& ad) {
    EnqueueRequest request;
    request.Items = Items(ad);
    request.Silent = true;
    InstagramEnqueueAds(request);
    // The status changes when the job is queued, before any browser run starts.
    EXPECT_EQ(KitDatabase::Status("instagram", ad.Id), "Pubblicazione in corso...");
    ASSERT_EQ(PublishQueue.size(), 1u);
    DispatchPublicationQueue();
    // Dispatching takes the job off the queue at once while its run goes on, so the wait below
    // watches the running counters instead of the queue.
    EXPECT_TRUE(PublishQueue.empty());
    ASSERT_TRUE(PumpUntil([] { return RunningFacebookRuns() == 0 && RunningPublishers.empty(); }, kRunMs));
  }

  // Status of the most recent panel, or empty text when none was opened, so it can be used in
  // failure messages without a check.
  std::string PanelText() const {
    const auto panels = areas.UploadPanels();
    return panels.empty() ? std::string() : panels.back()->Status->text().toStdString();
  }

  FakeInstagram ig;
  KitDatabase db;
  EngineAreas areas;
  ScriptedDialogs dialogs;
};

TEST_F(InstagramTest, EnqueueAsksQueuesWithTheTagAndTheEditorReadsTheSameTag) {
  const KitAd& ad = db.Ad("10");
  Database->Execute("UPDATE table_instagram_annunci SET tag = '#usato' WHERE idannuncio = ?", {ad.Id});
  EXPECT_EQ(CallService("instagram", &ConnectorServices::InstagramGetTag, "InstagramGetTag", ad.Id), "#usato");

  EnqueueRequest request;
  request.Items = Items(ad);
  dialogs.PushAnswer(platform::Answer::Yes);
  InstagramEnqueueAds(request);
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_TRUE(dialogs.WasAsked("Pubblicare su Instagram l'annuncio selezionato?"));
  EXPECT_EQ(PublishQueue[0]->PortalTag, "instagram");
  const std::string body = PublishQueue[0]->Body;
  // The tag follows the text after a blank line, as in the caption cases above.
  EXPECT_NE(body.find("\r\n\r\n#usato"), std::string::npos) << body;
  EXPECT_EQ(KitDatabase::Status("instagram", ad.Id), "Pubblicazione in corso...");
  // The job is cancelled through the connector while it is still waiting, which must put the
  // status right; the queue is then emptied by hand so that the next checks start from nothing.
  ConnectorEntry("instagram").CancelJob(PublishQueue[0]);
  EXPECT_EQ(KitDatabase::Status("instagram", ad.Id), "Pubblicazione annullata");
  PublishQueue.clear();

  // Without the account's e-mail nothing is queued: the user's command says why, a silent
  // caller stays quiet.
  SetSettingText("Instagram_email", "");
  // The count is taken before the silent attempt: that one must leave it unchanged, and the user's
  // own attempt must raise it by exactly one.
  const std::size_t asked = dialogs.Count();
  request.Silent = true;
  InstagramEnqueueAds(request);
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_EQ(dialogs.Count(), asked);
  request.Silent = false;
  InstagramEnqueueAds(request);
  EXPECT_TRUE(PublishQueue.empty());
  ASSERT_EQ(dialogs.Count(), asked + 1);
  EXPECT_EQ(dialogs.Texts().back(), "Inserisci tutti i dati necessari a caricare l'annuncio su Instagram!");
}

TEST_F(InstagramTest, TwoPhotosArePublishedAndTheRowBecomesActive) {
  SetSettingChecked("Instagram_NoComment", true);
  SetSettingChecked("Instagram_nocity", true);
  const KitAd& ad = db.AddAd("10 - Informatica", "Tastiera \"RGB\"", "35", 2);
  PublishThroughTheQueue(ad);

  const std::string status = KitDatabase::Status("instagram", ad.Id);
  // Only the beginning is compared, since the status goes on after "Attivo ".
  EXPECT_EQ(status.rfind("Attivo ", 0), 0u) << status << " " << PanelText();
  EXPECT_EQ(PanelText(), "Status : Operazione completata! (Chiusura web in corso)");
  const auto uploads = ig.Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  // Uploads must keep the order of the photos, numbered from zero in four digits; the first one
  // becomes IMG0000.
  EXPECT_EQ(uploads[0], "MAIN_" + ad.Id + "_IMG0000.jpg");
  EXPECT_EQ(uploads[1], "MAIN_" + ad.Id + "_IMG0001.jpg");
  const auto posts = ig.Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Files, "2");
  EXPECT_EQ(posts[0].Caption.rfind(ad.Title + "\n", 0), 0u) << posts[0].Caption;
  // Only comments were switched off in the settings, so likes must stay visible; this shows that
  // the two options are not mixed up.
  EXPECT_FALSE(posts[0].HideLikes);
  EXPECT_TRUE(posts[0].NoComments);
  EXPECT_EQ(posts[0].Location, "");
  // The prepared copy of the photo in TempImg must be gone once the run has ended.
  EXPECT_FALSE(std::filesystem::exists(db.folder().path() / "TempImg" / ("MAIN_" + ad.Id + "_IMG0000.jpg")));
}

TEST_F(InstagramTest, AMissingStepEndsInTheErrorStatus) {
  // The fake site leaves out the crop step, so the run must stop there, name the missing button
  // and post nothing.
  ig.crop_step = false;
  const KitAd& ad = db.AddAd("10 - Informatica", "Mouse", "10", 2);
  PublishThroughTheQueue(ad);
  EXPECT_EQ(KitDatabase::Status("instagram", ad.Id), "Errore di pubblicazione.");
  EXPECT_EQ(PanelText(), "Status : Non trovo il pulsante di ritaglio!");
  EXPECT_TRUE(ig.Posts().empty());
  const auto panels = areas.UploadPanels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_FALSE(panels[0]->RiprovaBt->isHidden());
}

TEST_F(InstagramTest, TheLoginFormStopsTheRunWithTheErrorStatus) {
  ig.logged_in = false;
  const KitAd& ad = db.AddAd("10 - Informatica", "Cuffie", "20", 1);
  PublishThroughTheQueue(ad);
  EXPECT_EQ(KitDatabase::Status("instagram", ad.Id), "Errore di pubblicazione.");
  EXPECT_EQ(PanelText(), "Status : Login necessario!!");
  // The user is left with the login window; it is closed here so that no window outlives the test.
  ASSERT_EQ(CountBrowserForms(), 1);
  TForm_LoginFacebook* login = nullptr;
  {
    // The list of browser windows is shared, so it is read under its lock. The block ends before
    // the window is closed, so the lock is not held while closing changes that list.
    std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
    login = OpenBrowserForms.front();
  }
  EXPECT_TRUE(login->isVisible());
  login->close();
  // The window leaves the list through the event loop, so the count is polled instead of being
  // read right after close.
  EXPECT_TRUE(PumpUntil([] { return CountBrowserForms() == 0; }));
}

}  // namespace

#include <QClipboard>
#include <QGuiApplication>

namespace {

TEST_F(InstagramTest, TheLocationIsPastedAndTheUsersClipboardGivenBack) {
  SetSettingText("Instagram_citta", "Bergamo");
  // The run borrows the clipboard to fill in the location, so a known text is put there first and
  // compared at the end.
  QGuiApplication::clipboard()->setText("Appunti dell'utente");
  const KitAd& ad = db.AddAd("10 - Informatica", "Mouse senza fili", "15", 1);
  PublishThroughTheQueue(ad);

  const auto posts = ig.Posts();
  ASSERT_EQ(posts.size(), 1u) << PanelText();
  EXPECT_EQ(posts[0].Location, "bergamo");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Appunti dell'utente");
}

}  // namespace

#include "portals/facebook/marketplace_protocol.h"

namespace {

TEST_F(InstagramTest, QueuedMotorbikesTakeTheReferenceNamesAndEstatesOnlyTheirPhotoCount) {
  // Lookup table from brand and model numbers to reference names; it is created only if the
  // converter database does not have it yet.
  ConverterDatabase->Execute(
      "CREATE TABLE IF NOT EXISTS converter_moto (id INTEGER PRIMARY KEY, marca TEXT, modello TEXT, marcaname TEXT, "
      "modelloname TEXT, mg_marca TEXT, mg_modello TEXT)");
  // The model name contains the UTF-8 bytes of the replacement character, U+FFFD. The job is
  // expected to carry a degree sign in its place, giving "SH 125 2° serie".
  ConverterDatabase->Execute(
      "INSERT INTO converter_moto (marca, modello, marcaname, modelloname) VALUES ('12', '345', 'Honda', ?)",
      {"SH 125 2\xEF\xBF\xBD serie"});
  const KitAd& bike = db.Ad("3");
  const KitAd& unknown = db.AddAd("3 - Moto e Scooter", "Moto strana", "900", 1);
  const KitAd& flat = db.Ad("7");
  // The numbers 12 and 345 lead to the converter row. The ad itself says only "SH 125", so the
  // longer name expected below can come only from the converter.
  Database->Execute("UPDATE table_moto SET marca = '12 - Honda', modello = '345 - SH 125', km = '1000', "
                    "anno = '2019' WHERE idannuncio = ?",
                    {bike.Id});
  Database->Execute("INSERT INTO table_moto (idannuncio, marca, modello) VALUES (?, '99 - Boh', '98 - Boh')",
                    {unknown.Id});
  EnqueueRequest request;
  request.Silent = true;
  // The order of the items decides the queue positions read below: known motorbike at 0, unknown
  // one at 1, flat at 2.
  for (const KitAd* ad : {&bike, &unknown, &flat}) request.Items.push_back(Items(*ad)[0]);
  InstagramEnqueueAds(request);
  ASSERT_EQ(PublishQueue.size(), 3u);

  const std::string& block = PublishQueue[0]->FieldBlock;
  EXPECT_EQ(FieldValue(block, "marca"), "Honda");
  EXPECT_EQ(FieldValue(block, "modello"), "SH 125 2\xC2\xB0 serie");
  EXPECT_EQ(FieldValue(block, "km"), "1000");
  EXPECT_EQ(FieldValue(block, "anno"), "2019");
  EXPECT_EQ(FieldValue(block, "foto"), "20");
  const std::string& none = PublishQueue[1]->FieldBlock;
  // Numbers 99 and 98 have no converter row, so both fields must still be present but empty; the
  // ad's own "Boh" is not used instead.
  EXPECT_NE(none.find(FieldEntry("marca", "") + FieldEntry("modello", "")), std::string::npos) << none;
  // Equality of the whole block, not a search, proves that an estate carries no other field.
  EXPECT_EQ(PublishQueue[2]->FieldBlock, FieldEntry("foto", "20"));
  // These jobs are only inspected and never dispatched. Clearing comes last because block and none
  // refer to text inside them.
  PublishQueue.clear();
}

}  // namespace

namespace {

TEST_F(InstagramTest, AHomePageItDoesNotRecogniseEndsInTheErrorStatus) {
  const std::vector<std::pair<const char*, FakeInstagram::Home>> cases = {
      {"pagina estranea", FakeInstagram::Home::Unrelated},
      {"pagina vuota", FakeInstagram::Home::Empty},
      {"pagina che non si carica", FakeInstagram::Home::NeverLoads}};
  for (const auto& [name, home] : cases) {
    SCOPED_TRACE(name);
    ig.home = home;
    // A new ad for each page, so that an error status left by the previous pass cannot satisfy the
    // check.
    const KitAd& ad = db.AddAd("10 - Informatica", std::string("Cavo ") + name, "5", 1);
    KitDatabase::SetStatus("instagram", ad.Id, "Pronto per la pubblicazione");
    PublishThroughTheQueue(ad);
    EXPECT_EQ(KitDatabase::Status("instagram", ad.Id), "Errore di pubblicazione.");
    EXPECT_EQ(PanelText(), "Status : Si è verificato un errore di connessione, riprova tra qualche minuto.");
    EXPECT_TRUE(ig.Posts().empty());
    // No upload either: the run has to stop at the home page before it touches the photos.
    EXPECT_TRUE(ig.Uploads().empty());
  }
}

}  // namespace

namespace {

// "Invio ad altri portali" offers Instagram only when it is set to synchronise automatically.
TEST_F(InstagramTest, SendDialogOffersInstagramOnlyWhenItSynchronisesAutomatically) {
  const KitAd& ad = db.Ad("10");
  CurrentPortal = "subito";
  // The pass without synchronisation comes first and leaves before sending, so the single job
  // checked after the loop can come only from the second pass.
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "autosync" : "senza autosync");
    SetSettingChecked("Instagram_autosync", sync);
    TForm_InvioPortali dialog;
    dialog.SelezionaPortali("subito", Items(ad));
    // The row is searched for by its label and stays null when the portal is not offered; the
    // assertion demands a row exactly when synchronisation is on.
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < dialog.Lista->topLevelItemCount(); ++i)
      if (dialog.Lista->topLevelItem(i)->text(0) == "Instagram") row = dialog.Lista->topLevelItem(i);
    ASSERT_EQ(row != nullptr, sync);
    if (!sync) continue;
    row->setCheckState(0, Qt::Checked);
    QTest::mouseClick(dialog.BtSend, Qt::LeftButton);
  }
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_EQ(PublishQueue[0]->PortalTag, "instagram");
  EXPECT_EQ(PublishQueue[0]->AdId, ad.Id);
  EXPECT_EQ(KitDatabase::Status("instagram", ad.Id), "Pubblicazione in corso...");
  EXPECT_EQ(dialogs.Count(), 0u);  // silent
  PublishQueue.clear();
}

}  // namespace
