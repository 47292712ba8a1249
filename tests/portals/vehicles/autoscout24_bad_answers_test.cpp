// Every relay read of AutoScout24 against the table of bad answers: no row changes, no listing
// id is dropped and no panel says the work is done.
#include <QLabel>

#include <atomic>

#include "autoscout24_fixture.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "support/bad_answers.h"
#include "support/crafted_jpeg.h"
#include "support/deep_json.h"

namespace {

// Each case that works on a recorded listing writes this status first. The date is fixed and old,
// so a row rewritten with a fresh time no longer equals it.
constexpr const char* kOldStatus = "Attivo 01/01/2024 08.00.00";

// Whole pieces are appended until the text has at least `bytes` bytes, so it may run over by part
// of a piece: Repeat("abc", 4) gives "abcabc". The piece must not be empty, or the loop never
// ends.
std::string Repeat(const std::string& piece, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

// Builds a bare JSON array with ids L0 to L(n-1). The comma goes in front of every element but the
// first, so n = 0 gives "[]" and no trailing comma can appear.
std::string ListingList(size_t n) {
  std::string out = "[";
  for (size_t i = 0; i < n; ++i)
    out += (i > 0 ? ",{\"id\":\"L" : "{\"id\":\"L") + std::to_string(i) + "\",\"createdAt\":\"2024-05-03T14:07:09Z\"}";
  return out + "]";
}

class AutoScout24BadAnswersTest : public AutoScout24Test {
 protected:
  void SetUp() override {
    AutoScout24Test::SetUp();
    // The loop holds pointers, so the write reaches the shared settings. It has to follow the base
    // SetUp, which sets these four to 30000; at 600 ms an answer that never comes costs a case
    // little time.
    for (int* timeout : {&AutoScout24Times().PublishTimeoutMs, &AutoScout24Times().VerifyTimeoutMs,
                         &AutoScout24Times().ImportListTimeoutMs, &AutoScout24Times().ImportSingleTimeoutMs})
      *timeout = 600;
  }
  // Callers pass the body that fits their own request, such as "204" for a delete or an object
  // with an id for a publish.
  static BadAnswerContext Context(const std::string& good_body) {
    BadAnswerContext context;
    context.LoginPage = "<html><body><form><input name=\"password\"></form>Accedi</body></html>";
    context.GoodBody = good_body;
    return context;
  }
  // With no status panel open this returns false, so an EXPECT_FALSE on it passes both when no
  // panel says the text and when there is no panel at all.
  bool AnyPanelSays(const char* text) {
    for (TForm_Status* panel : areas.StatusPanels())
      if (panel->Status->text().contains(QString::fromUtf8(text))) return true;
    return false;
  }
  // Compares the status with kOldStatus, so the row must have been written with that status before
  // the run; only the listing id varies between callers.
  void ExpectRowKept(const std::string& ad_id, const std::string& listing_id) {
    EXPECT_EQ(StatusRow(ad_id, "status"), kOldStatus);
    EXPECT_EQ(StatusRow(ad_id, "adid"), listing_id);
  }
};

TEST_F(AutoScout24BadAnswersTest, VerifyListNotRecognisedChangesNoRow) {
  const KitAd& car = db.Ad("2");
  std::vector<BadAnswer> cases =
      BadAnswers(Context("{\"listings\":[{\"id\":\"A1\",\"createdAt\":\"2024-05-03T14:07:09Z\",\"lastUpdatedAt\":\"x\"}]}"));
  // The relay's own error object names the key without a list.
  cases.push_back({"listings null", FakeAnswer::Json("{\"listings\":null,\"error\":\"unauthorized\"}")});
  for (const BadAnswer& bad : cases) {
    SCOPED_TRACE(bad.Name);
    // The row is written again on every pass, so that a change made under one bad answer fails
    // that case alone and is not carried into the next.
    SetStatusRow(car.Id, kOldStatus, "A1");
    relay.Answer("POST", kRelayPath, bad.Answer);
    // Dialogs add up over the cases. The count is taken before the run starts, so the wait below
    // ends on a dialog of this run and not on one from an earlier pass.
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(AutoScout24VerifyAll(true));
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > asked; }));
    ExpectRowKept(car.Id, "A1");
    EXPECT_FALSE(AnyPanelSays("Completata"));
    PumpPending();
  }
}

TEST_F(AutoScout24BadAnswersTest, HostileVerifyListsChangeNoRowAndSayWhy) {
  // The largest bodies here run to a megabyte, so the 600 ms from SetUp is raised; a time-out
  // would end the run for another reason than the content of the list.
  AutoScout24Times().VerifyTimeoutMs = 5000;
  const KitAd& car = db.Ad("2");
  struct Case {
    const char* name;
    std::string body;
    std::string message;
  };
  // The bare array holds well-formed listings but lacks the "listings" object around them, and is
  // refused. One listing over kMaxRelayListings is the smallest count for which "più di" is true,
  // and that case has a message of its own.
  const std::vector<Case> cases = {
      {"id markers, 1 MB", Repeat("\"id\":\"A1\",\"lastUpdatedAt\":1,", 1 << 20),
       "Si è verificato un errore di connessione con autoscout24."},
      {"a bare array", ListingList(2), "Si è verificato un errore di connessione con autoscout24."},
      {"too many listings", "{\"listings\":" + ListingList(kMaxRelayListings + 1) + "}",
       "L'elenco degli annunci di AutoScout24 contiene più di " + std::to_string(kMaxRelayListings) +
           " annunci: nessuno stato degli annunci è stato modificato."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // L1 is the second id that ListingList writes, so a run that accepted the bare array would
    // find this row in it.
    SetStatusRow(car.Id, kOldStatus, "L1");
    relay.Answer("POST", kRelayPath, FakeAnswer::Json(c.body));
    // The peak is reset before the starting value is read, so the difference checked below is the
    // growth during this run and not a peak left by an earlier case. The body has already been
    // built by then.
    ResetPeakResident();
    const long before = PeakResidentMegabytes();
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(AutoScout24VerifyAll(true));
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > asked; }, 20000));
    EXPECT_EQ(dialogs.Texts().back(), c.message);
    ExpectRowKept(car.Id, "L1");
    EXPECT_FALSE(AnyPanelSays("Completata"));
    EXPECT_LT(PeakResidentMegabytes() - before, 200);
    PumpPending();
  }
}

TEST_F(AutoScout24BadAnswersTest, DeleteNotConfirmedKeepsStatusAndId) {
  const KitAd& car = db.Ad("2");
  for (const BadAnswer& bad : BadAnswers(Context("204"))) {
    SCOPED_TRACE(bad.Name);
    SetStatusRow(car.Id, kOldStatus, "A1");
    relay.Answer("POST", kRelayPath, bad.Answer);
    AutoScout24DeleteSelected(true, {Item(0, car.Id)}, true);
    auto panels = areas.StatusPanels();
    // Nothing is pumped between the delete call and this check, so the panel must exist as soon as
    // the call returns. The check also guards back(), which may not be called on an empty list.
    ASSERT_FALSE(panels.empty());
    TForm_Status* panel = panels.back();
    ASSERT_TRUE(PumpUntil([&] { return panel->Status->text().contains("Impossibile eliminare 1 annunci su 1."); }));
    ExpectRowKept(car.Id, "A1");
    EXPECT_FALSE(AnyPanelSays("Completata"));
    // rfind with position 0 can match only at the start of the text, so a result of 0 means that
    // the cell begins with "Errore : ". The cell was filled through the host's SetRowText.
    EXPECT_EQ(Cell(0, kListStatusColumn).rfind("Errore : ", 0), 0u) << Cell(0, kListStatusColumn);
    panel->close();
    PumpPending();
  }
}

class AutoScout24PublishBadAnswersTest : public AutoScout24BadAnswersTest {
 protected:
  // Queues one ad, starts its job directly and waits until no publisher runs, then returns the
  // text of the newest upload panel. It uses EXPECT because ASSERT needs a function returning
  // void. An empty result means no job or no panel: a check that some text is absent passes on it,
  // while a check for a prefix fails.
  std::string PublishStatus(const std::string& ad_id, bool update) {
    AutoScout24EnqueueAds({Item(0, ad_id)}, 0, true, update, false);
    // Exactly one entry also means that the queue was empty before, so a job left behind by an
    // earlier case shows up here.
    EXPECT_EQ(PublishQueue.size(), 1u);
    if (PublishQueue.empty()) return "";
    AutoScout24StartPublishJob(PublishQueue.front());
    EXPECT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }, 10000));
    auto panels = areas.UploadPanels();
    return panels.empty() ? "" : panels.back()->Status->text().toStdString();
  }
};

TEST_F(AutoScout24PublishBadAnswersTest, UpdateNotRecognisedKeepsThePublishedStateAndId) {
  const KitAd& car = db.Ad("2");
  // The id in the good body begins with the recorded L-77, but ExpectRowKept compares whole
  // strings, so storing the new id would still be noticed.
  std::vector<BadAnswer> cases = BadAnswers(Context("{\"id\":\"L-77-NEW\"}"));
  // An update answered with an empty id: the listing online stays as it is recorded.
  cases.push_back({"empty id", {200, "{\"id\":\"\"}"}});
  for (const BadAnswer& bad : cases) {
    SCOPED_TRACE(bad.Name);
    SetStatusRow(car.Id, kOldStatus, "L-77");
    relay.Answer("POST", kRelayPath, bad.Answer);
    const std::string shown = PublishStatus(car.Id, true);
    ExpectRowKept(car.Id, "L-77");
    EXPECT_TRUE(AutoScout24IsPublished(car.Id));
    EXPECT_EQ(shown.find("Operazione completata"), std::string::npos) << shown;
  }
}

TEST_F(AutoScout24PublishBadAnswersTest, NewListingNotRecognisedStoresNoId) {
  for (const BadAnswer& bad : BadAnswers(Context("{\"id\":\"L-900-LONG-ID\"}"))) {
    SCOPED_TRACE(bad.Name);
    // Every case gets an ad of its own, so none starts with a listing id or status that an earlier
    // answer left behind.
    const KitAd& car = db.AddAd("2 - Auto", "Auto " + bad.Name, "5000", 0);
    relay.Answer("POST", kRelayPath, bad.Answer);
    const std::string shown = PublishStatus(car.Id, false);
    EXPECT_EQ(StatusRow(car.Id, "status"), "Pronto per la pubblicazione");
    EXPECT_EQ(StatusRow(car.Id, "adid"), "");
    EXPECT_EQ(shown.find("Operazione completata"), std::string::npos) << shown;
  }
}

TEST_F(AutoScout24PublishBadAnswersTest, ADeeplyNestedAnswerStoresNoIdAndKeepsTheListing) {
  for (const DeepJson& deep : DeepJsonTexts("{\"id\":\"L-900-LONG-ID\"}")) {
    SCOPED_TRACE(deep.Name);
    const KitAd& car = db.AddAd("2 - Auto", "Auto " + deep.Name, "5000", 0);
    relay.Answer("POST", kRelayPath, FakeAnswer::Json(deep.Text));
    std::string shown = PublishStatus(car.Id, false);
    EXPECT_EQ(StatusRow(car.Id, "status"), "Pronto per la pubblicazione");
    EXPECT_EQ(StatusRow(car.Id, "adid"), "");
    EXPECT_EQ(shown.rfind("Status : Errore di Pubblicazione.", 0), 0u) << shown.substr(0, 100);

    // The same ad now gets a status and a listing id, so the second run is an update of a recorded
    // listing. The first run checked that nothing is stored; this one checks that nothing is lost.
    SetStatusRow(car.Id, kOldStatus, "L-77");
    shown = PublishStatus(car.Id, true);
    ExpectRowKept(car.Id, "L-77");
    EXPECT_EQ(shown.rfind("Status : Errore di Pubblicazione.", 0), 0u) << shown.substr(0, 100);
  }
}

// The import window as the run sees it: the last status and whether the run ended.
class ImportWindowProbe : public AutoScout24ImportWindow {
 public:
  // The mutex lets the run write the status from another thread while the test reads it. Only the
  // last text is kept.
  void SetStatus(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = text;
  }
  // Returns the count before the increment, so rows are numbered 0, 1, 2 and so on. RemoveRow does
  // nothing here, so a number is not used twice.
  int AddRow(const std::string&, const std::string&) override { return rows_++; }
  void SetRow(int, const std::string&, const std::string&) override {}
  void RemoveRow(int) override {}
  bool StopRequested() const override { return false; }
  void Stopped() override {}
  // This flag is what the tests wait for; a status text would not do, as it can change several
  // times before the run is over.
  void RunEnded(bool) override { ended = true; }
  std::string Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }
  std::atomic<bool> ended{false};

 private:
  mutable std::mutex mutex_;
  std::string status_;
  std::atomic<int> rows_{0};
};

// A list of one listing, and that listing's answer.
const char* const kOneListing = "[{\"id\":\"N1\",\"createdAt\":\"2024-05-03T14:07:09Z\"}]";
// The image list is empty, so no photo download can affect the result of a case that uses this
// listing.
const char* const kOneListingItem = "{\"titolo\":\"Nuova\",\"prezzo\":\"100\",\"categoria\":\"C\",\"images\":[]}";

// Runs a whole import into a probe window; its last status.
std::string RunImport() {
  auto window = std::make_shared<ImportWindowProbe>();
  AutoScout24ImportStart({}, window);
  // If the run does not end in time, the failure is recorded and the last status is still
  // returned, which then shows how far the run came.
  EXPECT_TRUE(PumpUntil([&] { return window->ended.load(); }, 15000));
  PumpPending();
  return window->Status();
}

TEST_F(AutoScout24BadAnswersTest, ImportThatCannotReadTheListingSaysSo) {
  settings.ParallelImports = 1;
  const std::string list = kOneListing;
  const std::string listing = kOneListingItem;
  // Read once before both loops and compared after them, so a single ad added under any of the
  // answers fails the test.
  const std::string ads_before = KitDatabase::Field("SELECT COUNT(*) FROM table_annunci");
  for (const BadAnswer& bad : BadAnswers(Context(list))) {
    SCOPED_TRACE("list: " + bad.Name);
    relay.Answer("POST", kRelayPath, bad.Answer);
    const std::string status = RunImport();
    EXPECT_EQ(status,
              "Status : Impossibile leggere l'elenco degli annunci da AutoScout24, riprova più tardi. Nessun annuncio "
              "è stato importato.");
  }
  for (const BadAnswer& bad : BadAnswers(Context(listing))) {
    SCOPED_TRACE("getlisting: " + bad.Name);
    // The list request gets a good answer and the getlisting request the bad one. The failure then
    // counts for one listing, with its own message, instead of for the whole list.
    relay.AnswerSequence("POST", kRelayPath, {{200, list}, bad.Answer});
    const std::string status = RunImport();
    EXPECT_EQ(status,
              "Status : Impossibile leggere 1 annunci da AutoScout24, riprova più tardi. Aggiunti 0 annunci, saltati 0");
  }
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_annunci"), ads_before);
}

TEST_F(AutoScout24BadAnswersTest, ADeeplyNestedListOrListingImportsNothing) {
  settings.ParallelImports = 1;
  const std::string list = kOneListing;
  const std::string listing = kOneListingItem;
  const std::string ads_before = KitDatabase::Field("SELECT COUNT(*) FROM table_annunci");
  for (const DeepJson& deep : DeepJsonTexts(list)) {
    SCOPED_TRACE("list: " + deep.Name);
    relay.Answer("POST", kRelayPath, FakeAnswer::Json(deep.Text));
    EXPECT_EQ(RunImport(),
              "Status : Impossibile leggere l'elenco degli annunci da AutoScout24, riprova più tardi. Nessun annuncio "
              "è stato importato.");
  }
  for (const DeepJson& deep : DeepJsonTexts(listing)) {
    SCOPED_TRACE("getlisting: " + deep.Name);
    // The list is readable here and only the listing is nested, so the expected status counts one
    // unread listing and none skipped.
    relay.AnswerSequence("POST", kRelayPath, {{200, list}, FakeAnswer::Json(deep.Text)});
    EXPECT_EQ(RunImport(),
              "Status : Impossibile leggere 1 annunci da AutoScout24, riprova più tardi. Aggiunti 0 annunci, saltati 0");
  }
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_annunci"), ads_before);
}

TEST_F(AutoScout24BadAnswersTest, HostileImportListEndsWithItsReasonAndImportsNothing) {
  struct Case {
    const char* name;
    std::string body;
    std::string status;
  };
  const std::string unread =
      "Status : Impossibile leggere l'elenco degli annunci da AutoScout24, riprova più tardi. Nessun annuncio è stato "
      "importato.";
  // Neither marker text is valid JSON. The first has no enclosing bracket; the second opens an
  // object with each 9-byte piece and closes none, which makes about 116,000 levels in 1 MB.
  const std::vector<Case> cases = {
      {"id markers, 1 MB", Repeat("\"id\":\"x\",", 1 << 20), unread},
      {"id markers in an open array, 1 MB", "[" + Repeat("{\"id\":\"x\"", 1 << 20), unread},
      {"too many listings", ListingList(kMaxRelayListings + 1),
       "Status : L'elenco degli annunci da AutoScout24 contiene più di " + std::to_string(kMaxRelayListings) +
           " annunci: nessun annuncio è stato importato."},
  };
  AutoScout24Times().ImportListTimeoutMs = 5000;
  const std::string ads_before = KitDatabase::Field("SELECT COUNT(*) FROM table_annunci");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Actions() is compared with a single "list" below, so the requests of the previous case have
    // to go first. The exact match also shows that the list was not asked for twice.
    relay.ClearRequests();
    relay.Answer("POST", kRelayPath, {200, c.body, "application/json"});
    ResetPeakResident();
    const long before = PeakResidentMegabytes();
    auto window = std::make_shared<ImportWindowProbe>();
    AutoScout24ImportStart({}, window);
    ASSERT_TRUE(PumpUntil([&] { return window->ended.load(); }, 30000));
    PumpPending();
    EXPECT_EQ(window->Status(), c.status);
    EXPECT_EQ(Actions(), std::vector<std::string>{"list"});  // no listing was asked for
    EXPECT_LT(PeakResidentMegabytes() - before, 200);
  }
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_annunci"), ads_before);
}

}  // namespace
