// Every remote read of MultigestionaleMotori against the table of bad answers: no row changes,
// no remote id is dropped and no panel says the work is done.
#include <QLabel>

#include <mutex>

#include "portals/vehicles/multigestionale_fixture.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "support/bad_answers.h"
#include "support/deep_json.h"

namespace {

// Must stay well above the 600 ms limits set in SetUp, or the slow answers would arrive in time
// and no longer count as bad.
constexpr int kSlowReplyMs = 2500;


// Gives two ads a known published state, lets one bad answer after another reach the code, and
// checks that the state is still the same.
class MgmBadAnswersTest : public MgmSiteTest {
 protected:
  std::string car1, car2;
  const std::string old_status = "Attivo 01/01/2024 10.00.00";
  const std::string old_date = "2024-01-01 10:00:00";

  void SetUp() override {
    MgmSiteTest::SetUp();
    MgmTiming().PageTimeoutMs = 600;
    MgmTiming().DeleteTimeoutMs = 600;
    SetSettingChecked("Multigestionale_Auto", true);
    SetSettingText("QuantiRisultati", "2");
    // A good profile page is the default, so a test fails at the profile step only when it
    // replaces this answer.
    site.Answer("GET", "/app/profilo/", {200, kMgmProfilePage});
    car1 = db.Ad("2").Id;
    car2 = db.AddAd("2 - Auto", "Golf", "9000").Id;
  }
  // Called before each case, so damage done by one answer is reported for that case and does not
  // spread to the next. The stored id ends in a semicolon, while the address of the same listing
  // uses plain 111.
  void ResetRows() {
    SetRow(car1, old_status, "111;", old_date);
    SetRow(car2, old_status, "333;", old_date);
  }
  void ExpectRowsKept() {
    for (const auto& [id, adid] : {std::pair{car1, "111;"}, std::pair{car2, "333;"}}) {
      EXPECT_EQ(Column(id, "status"), old_status);
      EXPECT_EQ(Column(id, "adid"), adid);
      EXPECT_EQ(Column(id, "datapubblicazione"), old_date);
    }
  }
  bool AnyPanelSays(const char* text) {
    for (TForm_Status* panel : areas.StatusPanels())
      if (panel->Status->text().contains(QString::fromUtf8(text))) return true;
    return false;
  }
  // Runs verify all and waits for the warning that ends it.
  void VerifyExpectingWarning(const std::string& warning) {
    // The run ends with a dialog, and earlier cases have left theirs behind, so only a count above
    // this one marks the end of the current run.
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(MultigestionaleMotoriVerifyAll(true, false, "", -1));
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > asked; }, 20000));
    EXPECT_TRUE(dialogs.WasAsked(warning)) << dialogs.Count();
    EXPECT_FALSE(AnyPanelSays("Completata"));
  }
  // Worker threads may change the list of runs, so it is read under their lock. The wait calls
  // this again and again, and the lock is held only for one look.
  static bool DeleteRunsEnded() {
    std::lock_guard<std::recursive_mutex> lock(WorkerLock);
    return MgmRunningDeleteRuns.empty();
  }
  // Collects what the table of bad answers is built from: the login page, the body that would have
  // been right for this request, and the delay of the slow reply.
  BadAnswerContext Context(const std::string& good_body) const {
    BadAnswerContext context;
    context.LoginPage = kMgmLoginPage;
    context.GoodBody = good_body;
    context.SlowReplyMs = kSlowReplyMs;
    return context;
  }
};

const std::string kListingUnread =
    "Impossibile leggere l'elenco degli annunci da multigestionale.localhost: nessuno stato degli annunci è stato "
    "modificato. Riprova più tardi.";

// The right answer would list both ads, so a reader that takes a damaged page for an empty list
// would wrongly change both rows.
TEST_F(MgmBadAnswersTest, VerifyListingPageNotRecognisedChangesNoRow) {
  BadAnswerContext context = Context(MgmListingPage({"111", "333"}, 1));
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    ResetRows();
    site.Answer("GET", "/ads/", bad.Answer);
    VerifyExpectingWarning(kListingUnread);
    ExpectRowsKept();
  }
}

TEST_F(MgmBadAnswersTest, VerifyWithPageTwoOfThreeMissingChangesNoRow) {
  // Each page announces three pages in total. 333 is on none of them, so a run that took an
  // incomplete listing as whole would also change the second car's row.
  const std::vector<FakeAnswer> pages = {FakeAnswer::Json(MgmListingPage({"111"}, 3)), FakeAnswer::Json(MgmListingPage({"444"}, 3)),
                                         FakeAnswer::Json(MgmListingPage({"555"}, 3))};
  for (const BadPage& bad : BadPagedAnswers(pages, Context(""))) {
    SCOPED_TRACE(bad.Name);
    ResetRows();
    site.AnswerSequence("GET", "/ads/", bad.Answers);
    VerifyExpectingWarning(kListingUnread);
    // 111 was listed on page 1, yet the run read no whole listing: nothing moves.
    ExpectRowsKept();
  }
}

TEST_F(MgmBadAnswersTest, VerifyProfilePageNotRecognisedReadsNoListing) {
  // The listing itself would be readable. No request for it therefore means that the run stopped
  // at the profile page.
  site.Answer("GET", "/ads/", FakeAnswer::Json(MgmListingPage({"111"}, 1)));
  BadAnswerContext context = Context(kMgmProfilePage);
  context.LoginPage.clear();  // the login page opens the browser login (its own test)
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    ResetRows();
    site.Answer("GET", "/app/profilo/", bad.Answer);
    // Clears the log for each case, so the count below covers this run alone.
    site.ClearRequests();
    VerifyExpectingWarning("Impossibile connettersi a multigestionale.localhost");
    EXPECT_EQ(site.Count("GET", "/ads/"), 0u);
    ExpectRowsKept();
    // An unrecognised profile page is no proof that the login has expired, so the stored session
    // must survive.
    EXPECT_FALSE(StoredSession().empty());
  }
}

// An answer that doesn't confirm the deletion counts as a failure: status, id and date stay, no
// sale date is written, and the panel reports 1 of 1 as not deleted.
TEST_F(MgmBadAnswersTest, DeleteNotConfirmedKeepsStatusAndIds) {
  BadAnswerContext context = Context("{\"ok\":true}");
  for (const BadAnswer& bad : BadAnswers(context)) {
    // A 200 with an empty body confirms a deletion.
    if (bad.Name == "200 empty body") continue;
    SCOPED_TRACE(bad.Name);
    ResetRows();
    site.Answer("DELETE", "/ads/111/", bad.Answer);
    MultigestionaleMotoriDeleteSelected(true, {Item(car1)}, true, false);
    ASSERT_TRUE(PumpUntil(DeleteRunsEnded, 30000));
    ExpectRowsKept();
    EXPECT_TRUE(KitDatabase::Field("SELECT datavendita FROM table_annunci WHERE id = ?", {car1}).empty());
    EXPECT_FALSE(AnyPanelSays("Completata"));
    EXPECT_TRUE(AnyPanelSays("Impossibile eliminare 1 annunci su 1."));
  }
}

// Applies the same rule to JSON nested very deeply around or beside the expected content. Listing
// and deletion are tested in turn, because each reads its answer at its own point.
TEST_F(MgmBadAnswersTest, ADeeplyNestedListingPageOrDeleteAnswerChangesNoRow) {
  for (const DeepJson& deep : DeepJsonTexts(MgmListingPage({"111", "333"}, 1))) {
    SCOPED_TRACE("listing: " + deep.Name);
    ResetRows();
    site.Answer("GET", "/ads/", FakeAnswer::Json(deep.Text));
    VerifyExpectingWarning(kListingUnread);
    ExpectRowsKept();
  }
  for (const DeepJson& deep : DeepJsonTexts("{\"ok\":true}")) {
    SCOPED_TRACE("delete: " + deep.Name);
    ResetRows();
    site.Answer("DELETE", "/ads/111/", FakeAnswer::Json(deep.Text));
    MultigestionaleMotoriDeleteSelected(true, {Item(car1)}, true, false);
    ASSERT_TRUE(PumpUntil(DeleteRunsEnded, 30000));
    ExpectRowsKept();
    EXPECT_FALSE(AnyPanelSays("Completata"));
    EXPECT_TRUE(AnyPanelSays("Impossibile eliminare 1 annunci su 1."));
  }
}

TEST_F(MgmBadAnswersTest, DeleteProfileNotRecognisedSendsNoDelete) {
  // The deletion would succeed if it were sent, so unchanged rows and a count of 0 show that the
  // run ended at the profile page.
  site.Answer("DELETE", "/ads/111/", FakeAnswer::Json("{\"ok\":true}"));
  for (const BadAnswer& bad : BadAnswers(Context(kMgmProfilePage))) {
    SCOPED_TRACE(bad.Name);
    ResetRows();
    // The login page is among the answers here, so the session is stored anew and each case starts
    // logged in, whatever the previous one did to it.
    StoreSession("PHPSESSID=abc123; path=/; domain=www.multigestionale.localhost");
    site.Answer("GET", "/app/profilo/", bad.Answer);
    site.ClearRequests();
    // The last flag is true here, unlike in the other deletion tests. Even so, nothing may be put
    // in the publish queue after a failed deletion.
    MultigestionaleMotoriDeleteSelected(true, {Item(car1)}, true, true);
    ASSERT_TRUE(PumpUntil(DeleteRunsEnded, 30000));
    EXPECT_EQ(site.Count("DELETE", "/ads/111/"), 0u);
    ExpectRowsKept();
    EXPECT_TRUE(PublishQueue.empty());
    EXPECT_FALSE(AnyPanelSays("Completata"));
  }
}

// Makes each step before the final POST succeed: the form pages for a new ad and for listing 111
// supply their "ts" value, and the upload is accepted. What fails is then the answer a test sets
// itself.
class MgmPublishBadAnswersTest : public MgmBadAnswersTest {
 protected:
  void SetUp() override {
    MgmBadAnswersTest::SetUp();
    site.Answer("GET", "/app/annunci/nuovo/auto/", {200, "<form><input id=\"ts\" value=\"tok-1\"></form>"});
    site.Answer("GET", "/app/annunci/auto/111/", {200, "<input id=\"ts\" value=\"tok-2\">"});
    site.Answer("POST", "/upload/ad/", FakeAnswer::Json("{\"ok\":true}"));
  }
  // Returns void because the ASSERT macros need it. A failed one leaves only this function, and
  // the calling test goes on.
  void Publish(const std::string& ad, bool update) {
    MultigestionaleMotoriEnqueueAds({Item(ad)}, 0, true, update, false, false);
    ASSERT_EQ(PublishQueue.size(), 1u);
    MultigestionaleMotoriStartPublishJob(PublishQueue.front());
    ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }, 20000));
  }
  std::string PanelStatus() {
    auto panels = areas.UploadPanels();
    return panels.empty() ? "" : panels.back()->Status->text().toStdString();
  }
};

// Each bad answer is used twice, for a new ad and for an update of a published one. The new ad
// must stay ready without an id and the other must keep its row.
TEST_F(MgmPublishBadAnswersTest, PublishAndUpdateAnswersNotRecognisedChangeNoRow) {
  const std::string fresh = db.AddAd("2 - Auto", "Clio", "4000").Id;
  for (const BadAnswer& bad : BadAnswers(Context("{\"adId\":98765,\"code\":\"SUBITO_PUBLISHED\"}"))) {
    SCOPED_TRACE(bad.Name);
    ResetRows();
    site.Answer("POST", "/ads/", bad.Answer);
    Publish(fresh, false);
    EXPECT_EQ(Column(fresh, "status"), "Pronto per la pubblicazione");
    EXPECT_EQ(Column(fresh, "adid"), "");
    EXPECT_EQ(PanelStatus().find("Operazione completata"), std::string::npos) << PanelStatus();
    Publish(car1, true);
    ExpectRowsKept();
    EXPECT_EQ(PanelStatus().find("Operazione completata"), std::string::npos) << PanelStatus();
  }
  // Checked after the loop, so not one of the failed runs may have counted as an added ad.
  EXPECT_EQ(monthly_added, 0);
}

TEST_F(MgmPublishBadAnswersTest, ADeeplyNestedPublishAnswerChangesNoRow) {
  const std::string fresh = db.AddAd("2 - Auto", "Clio", "4000").Id;
  for (const DeepJson& deep : DeepJsonTexts("{\"adId\":98765,\"code\":\"SUBITO_PUBLISHED\"}")) {
    SCOPED_TRACE(deep.Name);
    ResetRows();
    site.Answer("POST", "/ads/", FakeAnswer::Json(deep.Text));
    Publish(fresh, false);
    EXPECT_EQ(Column(fresh, "status"), "Pronto per la pubblicazione");
    EXPECT_EQ(Column(fresh, "adid"), "");
    // Only the prefix is compared. The failure message prints just the first 100 characters, as
    // the status can contain a very long answer.
    EXPECT_EQ(PanelStatus().rfind("Status : Ris:", 0), 0u) << PanelStatus().substr(0, 100);
    Publish(car1, true);
    ExpectRowsKept();
    EXPECT_EQ(PanelStatus().rfind("Status : Ris:", 0), 0u) << PanelStatus().substr(0, 100);
  }
  EXPECT_EQ(monthly_added, 0);
}

// The POST would be answered with success, so a count of 0 proves that the unrecognised profile
// page stopped the run before the form was sent.
TEST_F(MgmPublishBadAnswersTest, PublishProfileNotRecognisedSendsNoForm) {
  const std::string fresh = db.AddAd("2 - Auto", "Clio", "4000").Id;
  site.Answer("POST", "/ads/", FakeAnswer::Json("{\"adId\":98765,\"code\":\"SUBITO_PUBLISHED\"}"));
  for (const BadAnswer& bad : BadAnswers(Context(kMgmProfilePage))) {
    SCOPED_TRACE(bad.Name);
    StoreSession("PHPSESSID=abc123; path=/; domain=www.multigestionale.localhost");
    site.Answer("GET", "/app/profilo/", bad.Answer);
    site.ClearRequests();
    Publish(fresh, false);
    EXPECT_EQ(site.Count("POST", "/ads/"), 0u);
    EXPECT_EQ(Column(fresh, "status"), "Pronto per la pubblicazione");
    EXPECT_EQ(PanelStatus().find("Operazione completata"), std::string::npos) << PanelStatus();
  }
}

}  // namespace
