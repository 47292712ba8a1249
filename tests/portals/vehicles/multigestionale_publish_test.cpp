/*
 * Queues a car ad, runs its publisher against a local fake site and checks both ends: the requests
 * the site received, and the database row, panel and list the seller sees. The fixture answers the
 * profile, form and photo upload requests, and a test that expects the ad to be posted adds the
 * answer to the final post. Most tests start the queued job directly through Publish, while those
 * about marks and connectors register the vehicle portals first, because the dispatcher and the
 * connector table need them. The queue, the running publishers and the window services are shared
 * by the whole process, so tests that leave a job queued clear it.
 */
#include <QLabel>
#include <QPushButton>

#include "portals/vehicles/multigestionale_fixture.h"
#include "portals/vehicles/vehicles.h"
#include "publishing/connector_table.h"
#include "publishing/form_upload.h"
#include "publishing/overlay_windows.h"
#include "publishing/publication_marks.h"
#include "support/bad_answers.h"
#include "support/local_faults.h"

namespace {

// A publisher whose countdown fails as a full disk would.
class ThrowingMgmPublisher : public TPubblicaAnnunciomultigestionalemotori {
 protected:
  // Throws from inside the publisher's own run, so the test sees how the run itself ends on an
  // exception; the text must come out in the panel.
  void CountdownPause() override { throw std::runtime_error("disco pieno"); }
};

class MgmPublishTest : public MgmSiteTest {
 protected:
  // Set while the test object is built, before SetUp, so the base fixture's database must already
  // hold its ads by then.
  std::string car = db.Ad("2").Id;
  // Starts at -1 so that a counter that was never shown differs from one shown as 0.
  int shown_counter = -1;

  void SetUp() override {
    MgmSiteTest::SetUp();
    MainWindowService().ShowMonthlyCounter = [this](int count) { shown_counter = count; };
    // These answers take a run up to the final post: the profile page passes the session check,
    // and the form page hands out the token "tok-1" that the uploads and the ad must send back.
    site.Answer("GET", "/app/profilo/", {200, kMgmProfilePage});
    site.Answer("GET", "/app/annunci/nuovo/auto/", {200, "<form><input id=\"ts\" value=\"tok-1\"></form>"});
    site.Answer("POST", "/upload/ad/", FakeAnswer::Json("{\"ok\":true}"));
  }

  // Queues the car silently and runs its job to the end.
  void Publish(bool update, bool photos, bool count) {
    MultigestionaleMotoriEnqueueAds({Item(car)}, 0, true, update, photos, count);
    // Starting a job must also take it off the queue: tests that call Publish in a loop need the
    // size to be 1 again each time. A failed ASSERT here leaves only this helper, not the calling
    // test.
    ASSERT_EQ(PublishQueue.size(), 1u);
    MultigestionaleMotoriStartPublishJob(PublishQueue.front());
    // The publisher works while events are pumped, so an empty running list is the sign that it
    // has finished.
    ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }, 20000));
  }
  // Text of the newest upload panel, or an empty string when there is none, so a missing panel
  // shows up as a failed text check and not as a crash.
  std::string PanelStatus() {
    auto panels = areas.UploadPanels();
    return panels.empty() ? "" : panels.back()->Status->text().toStdString();
  }
};

TEST_F(MgmPublishTest, NewAdUploadsPhotosAndRecordsTheRemoteId) {
  // The class text is turned into the site's own code: "11 - Euro 6d-TEMP" must be posted as
  // "EUR6DTEMP".
  Database->Execute("UPDATE table_auto SET classeemissioni = '11 - Euro 6d-TEMP' WHERE idannuncio = ?", {car});
  site.Answer("POST", "/ads/", FakeAnswer::Json("{\"adId\":98765,\"code\":\"SUBITO_PUBLISHED\"}"));
  Publish(false, true, true);

  // The column holds a list of ids, each closed by a semicolon, so the number 98765 is stored as
  // "98765;".
  EXPECT_EQ(Column(car, "adid"), "98765;");
  EXPECT_EQ(Column(car, "status").rfind("Attivo ", 0), 0u);
  EXPECT_EQ(Column(car, "pagina"), "1");
  EXPECT_FALSE(Column(car, "datapubblicazione").empty());
  EXPECT_EQ(monthly_added, 1);
  EXPECT_EQ(shown_counter, 1);

  auto uploads = site.RequestsTo("POST", "/upload/ad/");
  // The ad has two photos, and each goes up in a request of its own before the ad is posted.
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].Query("ts"), "tok-1");
  EXPECT_EQ(uploads[0].Query("nom_codice"), "4711");
  // Photo names carry the ad's id and a four-digit index that starts at 0, so the second photo is
  // IMG0001.
  EXPECT_EQ(uploads[0].File("file").filename, "MAIN_" + car + "_IMG0000.jpg");
  EXPECT_EQ(uploads[0].Header("x-requested-with"), "XMLHttpRequest");

  auto posts = site.RequestsTo("POST", "/ads/");
  ASSERT_EQ(posts.size(), 1u);
  const FakeRequest& post = posts[0];
  EXPECT_NE(post.Header("Cookie").find("PHPSESSID=abc123"), std::string::npos);
  // The ad refers to its photos by the uploaded file names, joined by commas in upload order; a
  // different name here would point at no uploaded file.
  EXPECT_EQ(post.Form("images"), "MAIN_" + car + "_IMG0000.jpg,MAIN_" + car + "_IMG0001.jpg");
  EXPECT_EQ(post.Form("customer_code"), "4711");
  EXPECT_EQ(post.Form("ts"), "tok-1");
  // An empty id asks for a new listing; an update puts the existing remote id here.
  EXPECT_EQ(post.Form("annuncio_id"), "");
  EXPECT_EQ(post.Form("category_slug"), "auto");
  EXPECT_EQ(post.Form("auto_ce_codice"), "EUR6DTEMP");
  EXPECT_EQ(post.Form("annuncio_titolo"), db.Ad("2").Title);
  // The line break of the description is sent as an HTML break.
  EXPECT_EQ(post.Form("annuncio_descrizione"), "Descrizione di Fiat Panda 1.2 Easy.<br>Seconda riga.");
  EXPECT_EQ(post.Form("annuncio_tel"), "3331234567");
  EXPECT_EQ(post.Header("origin"), SiteRoot());
  // The temporary photo files are gone.
  EXPECT_TRUE(std::filesystem::is_empty(db.folder().path() / "TempImg"));
}

TEST_F(MgmPublishTest, TheRemoteIdIsReadFromTheAnswersJson) {
  // The same answer with the keys swapped, with the id as a string, and with spaces and a line
  // break around the values: each must give "98765;".
  const std::pair<std::string, std::string> cases[] = {
      {"{\"code\":\"SUBITO_PUBLISHED\",\"adId\":98765}", "98765;"},
      {"{\"adId\":\"98765\",\"code\":\"SUBITO_PUBLISHED\"}", "98765;"},
      {"{\"adId\" : 98765 ,\n \"code\":\"SUBITO_PUBLISHED\"}", "98765;"},
  };
  for (const auto& [answer, adid] : cases) {
    SCOPED_TRACE(answer);
    // The row is reset on each pass, because the id stored by the previous one would make the
    // enqueue refuse the car as already online.
    SetRow(car, "Pronto per la pubblicazione", "");
    site.Answer("POST", "/ads/", FakeAnswer::Json(answer));
    Publish(false, false, true);
    EXPECT_EQ(Column(car, "adid"), adid);
    EXPECT_EQ(Column(car, "status").rfind("Attivo ", 0), 0u);
  }
}

TEST_F(MgmPublishTest, APhotoWhoseUploadIsNotAcceptedSendsNoAd) {
  BadAnswerContext context;
  context.LoginPage = kMgmLoginPage;
  context.GoodBody = "{\"ok\":true,\"file\":\"MAIN_1_IMG0000.jpg\"}";
  // The slow answer takes 2500 ms against a page time-out of 600 ms, so it counts as a failed
  // upload and not as a late success.
  context.SlowReplyMs = 2500;
  MgmTiming().PageTimeoutMs = 600;
  site.Answer("POST", "/ads/", FakeAnswer::Json("{\"adId\":98765,\"code\":\"SUBITO_PUBLISHED\"}"));
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    // Clears the log so that the counts below belong to this bad answer alone.
    site.ClearRequests();
    // The first photo goes up, the second is refused on every attempt.
    site.AnswerSequence("POST", "/upload/ad/", {FakeAnswer::Json("{\"ok\":true}"), bad.Answer});
    Publish(false, true, true);
    // One request for the first photo and five attempts for the second make six.
    EXPECT_EQ(site.Count("POST", "/upload/ad/"), 6u);
    EXPECT_EQ(site.Count("POST", "/ads/"), 0u);
    // The row must come out as it went in. The next pass depends on it too, since the loop does
    // not reset the row before it queues the car again.
    EXPECT_EQ(Column(car, "status"), "Pronto per la pubblicazione");
    EXPECT_EQ(Column(car, "adid"), "");
    EXPECT_NE(PanelStatus().find("Impossibile caricare la foto 2/2"), std::string::npos) << PanelStatus();
    // The temporary photos are removed after a failure as well as after a success.
    EXPECT_TRUE(std::filesystem::is_empty(db.folder().path() / "TempImg"));
  }
  // Checked after the loop: none of the failed runs may have added to the monthly total.
  EXPECT_EQ(monthly_added, 0);
}

TEST_F(MgmPublishTest, AnExceptionEndsOnTheRedErrorWithRiprova) {
  KitList list;
  list.AddRow(db.Ad("2"));
  // Built by hand and not through the queue, since a queued job would start the ordinary publisher
  // without the failing countdown.
  auto thread = std::make_shared<ThrowingMgmPublisher>();
  thread->AdId = car;
  thread->ListRow = 0;
  // A wait above zero gives the run a countdown to go through, and the pause in it is what throws.
  thread->WaitSeconds = 3;
  auto* panel = new TForm_Upload();
  panel->show();
  thread->Panel = panel;
  thread->PanelFlags = panel->Flags;
  // Registered before the start: otherwise the running list could still be empty when the wait
  // below first looks, and the wait would end at once.
  AddRunningPublisher(thread);
  thread->Start();
  ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }, 20000));
  // The exception's text follows the fixed error sentence, so the seller can read the cause.
  EXPECT_EQ(panel->Status->text().toStdString(), "Status : Errore di Pubblicazione. disco pieno");
  EXPECT_TRUE(panel->Status->styleSheet().contains("red"));
  EXPECT_FALSE(panel->RiprovaBt->isHidden());
  EXPECT_TRUE(panel->RiprovaBt->isEnabled());
  // The error is shown in the list only; the stored status stays ready for publication, so the ad
  // can be tried again.
  EXPECT_EQ(list.Status(car), "Errore di Pubblicazione.");
  EXPECT_EQ(Column(car, "status"), "Pronto per la pubblicazione");
}

TEST_F(MgmPublishTest, TheLogoOfTheLogoWindowIsDrawnOnThePhotos) {
  const std::filesystem::path logo = db.folder().path() / "logo.jpg";
  WriteStringToFile(logo, KitJpeg(80, 80, QColor(20, 200, 20)));
  SetSettingChecked("Fotoname", true);
  SetSettingIndex("NamePosition", 3);
  site.Answer("POST", "/ads/", FakeAnswer::Json("{\"adId\":98765,\"code\":\"SUBITO_PUBLISHED\"}"));
  // Publishes the car from a clean row and returns the bytes of its first uploaded photo, or an
  // empty string if nothing was uploaded. The log is cleared first, so that index 0 is a photo of
  // this run.
  auto first_photo = [&] {
    SetRow(car, "Pronto per la pubblicazione", "");
    site.ClearRequests();
    Publish(false, true, true);
    auto uploads = site.RequestsTo("POST", "/upload/ad/");
    return uploads.empty() ? std::string() : uploads[0].File("file").content;
  };
  const std::string plain = first_photo();
  // Between the two runs only this hook changes, so a difference in the photo bytes comes from the
  // logo.
  OverlayWindows().ReadLogo = [&](PhotoOverlaySettings& overlay) {
    overlay.LogoFile = logo.string();
    overlay.Opacity = 255;
    overlay.SizeLevel = 8;
  };
  const std::string with_logo = first_photo();
  // The hook refers to local variables of this test, so it is removed before the ASSERT lines,
  // which could leave the test early.
  OverlayWindows() = OverlayWindowServices{};
  // Without these two checks, a run that uploaded nothing would pass as a photo that differs.
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(with_logo.empty());
  EXPECT_NE(with_logo, plain);
}

TEST_F(MgmPublishTest, UpdateSendsTheLastIdAndKeepsTheOnlineImages) {
  // Two ids are stored, and the edit page is answered only under 222: the last id is the one an
  // update works on.
  SetRow(car, "Attivo 01/01/2024 10.00.00", "111;222;");
  site.Answer("GET", "/app/annunci/auto/222/",
              {200, "<input id=\"ts\" value=\"tok-2\"><div id=\"imagesUpload\"><img "
                    "src=\"https:&#x2F;&#x2F;img&#x2F;a.jpg\"><button>Sfoglia</button>"});
  site.Answer("POST", "/ads/", FakeAnswer::Json("{\"adId\":222,\"code\":\"SUBITO_UPDATED\"}"));
  // Run without photos: nothing is uploaded, and the images already on the edit page are sent back
  // so that the listing keeps them.
  Publish(true, false, false);

  EXPECT_EQ(site.Count("POST", "/upload/ad/"), 0u);
  auto posts = site.RequestsTo("POST", "/ads/");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Form("annuncio_id"), "222");
  EXPECT_EQ(posts[0].Form("ts"), "tok-2");
  EXPECT_EQ(posts[0].Form("images"), "https://img/a.jpg");
  // The answered id is added at the end even when it is already there, so 222 now stands twice.
  EXPECT_EQ(Column(car, "adid"), "111;222;222;");
  EXPECT_EQ(monthly_added, 0);
}

TEST_F(MgmPublishTest, RefusedPublicationKeepsTheRowAndTellsWhy) {
  // The HTTP status is 200, so the refusal can be told only from the body: id 0, status "KO" and a
  // message to show.
  site.Answer("POST", "/ads/", FakeAnswer::Json("{\"adId\":0,\"status\":\"KO\",\"msg\":\"Titolo mancante\"}"));
  Publish(false, false, true);
  EXPECT_EQ(Column(car, "status"), "Pronto per la pubblicazione");
  EXPECT_EQ(Column(car, "adid"), "");
  EXPECT_NE(PanelStatus().find("Titolo mancante"), std::string::npos);
  EXPECT_EQ(monthly_added, 0);
}

TEST_F(MgmPublishTest, SessionProblemsStopBeforeTheFormAndKeepTheSession) {
  // One answer to the profile request, the text the panel must then show, and whether the stored
  // session survives it.
  struct Case {
    FakeAnswer profile;
    const char* panel_text;
    bool session_kept;
  };
  const Case cases[] = {
      {{200, kMgmLoginPage}, "LOGIN NECESSARIO", true},
      {FakeAnswer::Dropped(), "Impossibile connettersi a multigestionale.localhost", true},
      {{403, "<html>vietato</html>"}, "Dati di accesso Multigestionale errati! (#1)", false},
  };
  // A row left at "Verifica in corso..." goes back only when the session is refused.
  const std::string other = db.AddAd("2 - Auto", "Golf", "9000").Id;
  for (const Case& c : cases) {
    // Row and session are written again for each case, so that no case starts from what the one
    // before it left.
    SetRow(other, "Verifica in corso...", "333;");
    StoreSession("PHPSESSID=abc123; path=/; domain=www.multigestionale.localhost");
    site.Answer("GET", "/app/profilo/", c.profile);
    site.ClearRequests();
    Publish(false, true, true);
    EXPECT_EQ(site.Count("POST", "/ads/"), 0u) << c.panel_text;
    EXPECT_NE(PanelStatus().find(c.panel_text), std::string::npos) << PanelStatus();
    EXPECT_EQ(StoredSession().empty(), !c.session_kept) << c.panel_text;
    EXPECT_EQ(Column(car, "status"), "Pronto per la pubblicazione");
    // With the session gone, the pending verify cannot go on, so the row leaves "Verifica in
    // corso..."; its id stays in each case.
    EXPECT_EQ(Column(other, "status"), c.session_kept ? "Verifica in corso..." : "In revisione o non attivo");
    EXPECT_EQ(Column(other, "adid"), "333;");
  }
}

// The portal took the ad but its id cannot be stored: no success is shown, the ad stays marked
// as under way, and the next "Pubblica" asks before it makes a second listing.
TEST_F(MgmPublishTest, AListingWhoseIdCannotBeStoredStaysMarkedAndIsNotMadeTwice) {
  // Registers the portals afresh, because the dispatcher starts jobs through their connector
  // entries; the test unregisters them at its end.
  UnregisterPortalConnectors();
  InstallVehicles();
  KitList list;
  list.AddRow(db.Ad("2"));
  MainWindowService().AddMonthlyPublications = [this](int n) { return monthly_added += n; };
  site.Answer("POST", "/ads/", FakeAnswer::Json("{\"adId\":98765,\"code\":\"SUBITO_PUBLISHED\"}"));
  // Goes through the dispatcher like a real command. The wait covers the queue as well as the
  // running publishers, because a job may still be waiting when no publisher runs.
  auto publish = [&] {
    MultigestionaleMotoriEnqueueAds(list.CheckedItems(), 0, true, false, false, true);
    DispatchPublicationQueue();
    PumpUntil([] { return RunningPublishers.empty() && PublishQueue.empty(); }, 20000);
  };
  {
    LocalFaultGuard guard(LocalFault::WriteRefused,
                          {.db = Database.get(), .table = "table_multigestionalemotori_annunci"});
    publish();
  }
  // The post did reach the site, which is what makes a repeat dangerous.
  ASSERT_EQ(site.Count("POST", "/ads/"), 1u);
  EXPECT_EQ(Column(car, "status"), "Pronto per la pubblicazione");
  EXPECT_EQ(Column(car, "adid"), "");
  EXPECT_EQ(PanelStatus().find("Operazione completata"), std::string::npos) << PanelStatus();
  EXPECT_EQ(PanelStatus().rfind("Status : Annuncio pubblicato su multigestionale.localhost (id 98765), ma "
                                "impossibile salvarlo: ",
                                0),
            0u)
      << PanelStatus();
  // No retry is offered, unlike after the exception above: the ad is already online and another
  // attempt would make a second listing.
  EXPECT_TRUE(areas.UploadPanels().back()->RiprovaBt->isHidden());
  EXPECT_EQ(list.Status(car), "Pubblicato ma non salvato: potrebbe essere già online");
  // The mark outlives the refused write to the portal's table, and it is all that tells the next
  // run about the listing.
  EXPECT_TRUE(PublicationMarked(kMgmPortalTag, car));

  // The seller says no: nothing is sent.
  dialogs.PushAnswer(platform::Answer::No);
  publish();
  EXPECT_TRUE(dialogs.WasAsked("L'ultima pubblicazione dell'annuncio \"" + db.Ad("2").Title +
                               "\" su MultigestionaleMotori è stata interrotta: l'annuncio potrebbe essere già "
                               "online.\r\n\r\nPubblicarlo di nuovo?"));
  // Still the one post from the first run, since the log was not cleared in between.
  EXPECT_EQ(site.Count("POST", "/ads/"), 1u);
  UnregisterPortalConnectors();
}

// Only a stored id, or the site's own refusal, lets the under-way mark go.
TEST_F(MgmPublishTest, TheUnderWayMarkGoesOnlyWithTheStoredIdOrTheSitesRefusal) {
  UnregisterPortalConnectors();
  InstallVehicles();
  struct Case {
    const char* name;
    FakeAnswer answer;
    bool marked_after;
  };
  // Shorter than the 2500 ms of the delayed case, so that answer arrives too late.
  MgmTiming().PageTimeoutMs = 600;
  // In the last three cases the site may have taken the ad before the answer was lost or broken,
  // so the mark has to stay; the first two leave no doubt.
  const Case cases[] = {
      {"stored", FakeAnswer::Json("{\"adId\":98765,\"code\":\"SUBITO_PUBLISHED\"}"), false},
      {"refused", FakeAnswer::Json("{\"adId\":0,\"status\":\"KO\",\"msg\":\"Titolo mancante\"}"), false},
      {"time-out", FakeAnswer::Delayed(200, "{}", 2500), true},
      {"dropped", FakeAnswer::Dropped(), true},
      {"error page", {500, "<html>errore</html>"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRow(car, "Pronto per la pubblicazione", "");
    // The cases that end in doubt leave their mark behind, so it is removed before the next
    // publication.
    ClearPublicationMark(kMgmPortalTag, car);
    site.Answer("POST", "/ads/", c.answer);
    Publish(false, false, true);
    EXPECT_EQ(PublicationMarked(kMgmPortalTag, car), c.marked_after);
  }
  UnregisterPortalConnectors();
}

TEST_F(MgmPublishTest, TheDispatcherStartsTheJobThroughTheConnectorEntry) {
  UnregisterPortalConnectors();
  InstallVehicles();
  site.Answer("POST", "/ads/", FakeAnswer::Json("{\"adId\":4242,\"code\":\"SUBITO_PUBLISHED\"}"));
  EnqueueRequest request;
  request.Items = {Item(car)};
  request.Silent = true;
  request.WithPhotos = false;
  request.CountInMonthlyTotal = true;
  // The tag leads to the portal's entry, whose function must pass the request's fields on to the
  // same enqueue the other tests call directly.
  ConnectorEntry(kMgmPortalTag).EnqueueAds(request);
  ASSERT_EQ(PublishQueue.size(), 1u);
  DispatchPublicationQueue();
  // The dispatcher takes the job off the queue as it starts it, before the publisher has finished.
  EXPECT_TRUE(PublishQueue.empty());
  ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }, 20000));
  EXPECT_EQ(Column(car, "adid"), "4242;");
  // The connector gives the bare id, without the semicolon that closes it in the column.
  EXPECT_EQ(ConnectorEntry(kMgmPortalTag).GetListingId(car), "4242");
  EXPECT_TRUE(ConnectorEntry(kMgmPortalTag).IsAdActive(car));
  EXPECT_TRUE(ConnectorEntry(kMgmPortalTag).Services.PickOtherTitle);
  UnregisterPortalConnectors();
}

// The publish command shows the queue page while it makes the jobs, then the list again.
TEST_F(MgmPublishTest, TheEnqueueShowsTheQueuePageAndThenTheList) {
  std::vector<int> pages;
  MainWindowService().ShowPage = [&](int page) { pages.push_back(page); };
  bool preparing_seen = false;
  MainWindowService().ShowNotice = [&](const std::string& text) {
    // Remembers whether a notice with text appeared while the jobs were still being prepared; the
    // empty text that takes a notice away does not count.
    if (!text.empty()) preparing_seen = preparing_seen || !JobPreparationDone;
  };
  dialogs.PushAnswer(platform::Answer::Ok);  // "Continua"
  // The third argument is false, so the command is not silent and asks before it queues anything.
  MultigestionaleMotoriEnqueueAds({Item(car)}, 0, false, false, true, true);
  EXPECT_TRUE(dialogs.WasAsked("Pubblicare su multigestionale motori l'annuncio selezionato?"));
  EXPECT_EQ(PublishQueue.size(), 1u);
  // Page 1 is the queue and page 0 the list, in that order and once each.
  EXPECT_EQ(pages, (std::vector<int>{1, 0}));
  EXPECT_TRUE(preparing_seen);
  EXPECT_TRUE(JobPreparationDone);
  // The job is never started here, so it must be taken out before another test looks at the shared
  // queue.
  PublishQueue.clear();
}

// An ad whose rows cannot be read whole is not sent with part of its form.
TEST_F(MgmPublishTest, AnAdThatCannotBeReadWholeGetsNoJob) {
  KitList list;
  list.AddRow(db.Ad("2"));
  for (const char* table : {"table_auto", "table_spedizione", "table_annunci"}) {
    SCOPED_TRACE(table);
    // Renaming a table makes its reading fail while the others still answer. The name is put back
    // before the checks, so the next pass again lacks only one table.
    Database->Execute(std::string("ALTER TABLE ") + table + " RENAME TO tabella_nascosta");
    MultigestionaleMotoriEnqueueAds(list.CheckedItems(), 0, true, false, true, true);
    Database->Execute(std::string("ALTER TABLE tabella_nascosta RENAME TO ") + table);
    EXPECT_TRUE(PublishQueue.empty());
    EXPECT_EQ(list.Status(car), "Errore: impossibile leggere i dati dell'annuncio!");
  }
  // The same call with the tables back in place makes a job, so the refusals above came from the
  // missing table.
  MultigestionaleMotoriEnqueueAds(list.CheckedItems(), 0, true, false, true, true);
  EXPECT_EQ(PublishQueue.size(), 1u);
  PublishQueue.clear();
}

TEST_F(MgmPublishTest, RefusedItemsGetNoJob) {
  SetRow(car, "Attivo 01/01/2024 10.00.00", "111;");
  const std::string boat = db.AddAd("22 - Nautica", "Gommone", "5000").Id;
  const std::string locked = db.AddAd("2 - Auto", "Bloccata", "1000").Id;
  Database->Execute("UPDATE table_annunci SET locked = '-1' WHERE id = ?", {locked});
  // The update flag is off, so a car that is already online is refused as a second listing.
  MultigestionaleMotoriEnqueueAds({Item(car), Item(boat), Item(locked)}, 0, true, false, true, true);
  EXPECT_TRUE(PublishQueue.empty());  // already online, category refused, locked
  MultigestionaleMotoriEnqueueAds({Item(locked)}, 0, true, true, true, true);
  EXPECT_TRUE(PublishQueue.empty());  // an update of an ad never published
}

}  // namespace
