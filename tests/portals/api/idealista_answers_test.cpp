// Idealista against answers it must not take for valid ones: the paged property list (verify,
// import, matching list), the token, the property calls and the images of an update.
#include <gtest/gtest.h>

#include <QLabel>

#include "idealista_test_support.h"
#include "portals/api/idealista_import.h"
#include "publishing/form_abbina.h"
#include "publishing/publication_marks.h"
#include "support/bad_answers.h"
#include "support/local_faults.h"
#include "publishing/form_upload.h"
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>

namespace {

using namespace idealista_test;

// Has to stay above the time-outs set in SetUp: with 1600 ms against 1 second the late reply
// counts as no answer. If those time-outs go up, this must go up too, or the slow case delivers
// its answer in time.
constexpr int kSlowMs = 1600;  // past the 1-second time-out below

// The empty state leaves the parameter out, as the import asks for the list, while the verify and
// the matching list ask for active ones. PageTarget(2, "active") gives
// "/v1/properties?page=2&size=100&state=active".
std::string PageTarget(int n, const std::string& state) {
  std::string t = "/v1/properties?page=" + std::to_string(n) + "&size=100";
  if (!state.empty()) t += "&state=" + state;
  return t;
}

// A valid page with a single property. The id goes in unquoted, so it must be digits, and total is
// the number of pages, not of properties: Page(2, 3, "102") ends in "page":{"number":2,"total":3}.
FakeAnswer Page(int n, int total, const std::string& id, const std::string& state = "active") {
  return FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[{\"propertyId\":" + id +
                          ",\"state\":\"" + state + "\",\"type\":\"flat\"}],\"page\":{\"number\":" +
                          std::to_string(n) + ",\"total\":" + std::to_string(total) + "}}");
}

// Starts each test with three ads already online as 101, 102 and 103, and a good three-page list
// that names one of them per page. The helpers start a connector action and pump until its panel
// or window reports the end, so a test reads the rows only after the work is over.
class IdealistaAnswersTest : public IdealistaFixture {
 protected:
  void SetUp() override {
    IdealistaFixture::SetUp();
    // One second is shorter than kSlowMs, so a slow answer ends as a time-out, and still short
    // enough for the waits of 8 to 15 seconds in the tests to see the failure reported.
    IdealistaTiming().RequestTimeoutSeconds = 1;
    IdealistaTiming().TokenTimeoutSeconds = 1;
    IdealistaTiming().UploadTimeoutSeconds = 1;
    SetSettingText("NumeroImportazioni", "2");
    SetSettingChecked("Syncresult", false);
    second = db.AddAd("7 - Appartamenti", "Bilocale", "120000").Id;
    third = db.AddAd("7 - Appartamenti", "Trilocale", "150000").Id;
    // These remote ids are the ones good_pages lists; a whole verify therefore finds all three
    // ads.
    SetPublished(flat, "101");
    SetPublished(second, "102");
    SetPublished(third, "103");
    // A fixed old date gives the rows a known starting point: any refresh by the verify shows as a
    // change from 01/01/2024, and ExpectRowsAsBefore can compare exact text.
    Database->Execute("UPDATE table_idealista_annunci SET datapubblicazione = '2024-01-01 10:00:00' WHERE adid <> ''");
    good_pages = {Page(1, 3, "101"), Page(2, 3, "102"), Page(3, 3, "103")};
  }

  // The vector counts from 0 and the portal's pages from 1, so pages[0] answers page=1. The state
  // must be the one the tested action asks with, empty for the import.
  void ScriptPages(const std::vector<FakeAnswer>& pages, const std::string& state) {
    for (size_t i = 0; i < pages.size(); ++i) api.Answer("GET", PageTarget(static_cast<int>(i) + 1, state), pages[i]);
  }

  // Walks from the newest panel back and skips entries whose form is already gone, so the result
  // is the latest one still alive, or null.
  TForm_Status* LastPanel() {
    for (auto it = OpenStatusForms.rbegin(); it != OpenStatusForms.rend(); ++it)
      if (!it->isNull()) return *it;
    return nullptr;
  }

  // The last panel no earlier wait has seen to its end.
  TForm_Status* NewPanel() {
    // The "seen" mark is a dynamic Qt property. A panel that never had it set gives an invalid
    // QVariant, which reads as false, so a fresh panel counts as new without any preparation.
    TForm_Status* p = LastPanel();
    return p != nullptr && !p->property("seen").toBool() ? p : nullptr;
  }

  // Runs the verify and waits for its panel's last line; returns the panel's three lines.
  std::string Verify() {
    VerifyRequest request;
    request.Silent = true;
    // The call only has to be accepted here; the outcome is read from the panel that the verify
    // opens, in the wait below.
    EXPECT_TRUE(CallPortalSlot("idealista", &PortalConnector::VerifyAll, ConnectorSlot::VerifyAll, request));
    std::string shown;
    EXPECT_TRUE(PumpUntil(
        [&] {
          TForm_Status* p = NewPanel();
          if (p == nullptr) return false;
          const std::string details = p->StatusEliminazioni->text().toStdString();
          // Rebuilt on each poll, so if the wait runs out the returned text still shows how far
          // the panel got.
          shown = p->Operazione->text().toStdString() + " | " + p->Status->text().toStdString() + " | " + details;
          // Both endings stop the wait, success and failure alike; it is for the calling test to
          // say which one it expects.
          if (details != "Dettagli : Completato" && details != "Dettagli : Errore") return false;
          // Without this mark the next Verify() in a loop would find this finished panel at once
          // and return its old text before its own run had ended.
          p->setProperty("seen", true);
          return true;
        },
        10000));
    return shown;
  }

  // Runs an import to its end, good or bad, and returns the window for the caller to read end_text
  // and imported_any. Details and photos are both switched on, so that an ad already known locally
  // has its photos at stake too.
  std::shared_ptr<FakeImporterWindow> Import() {
    auto window = std::make_shared<FakeImporterWindow>();
    ImportRequest request;
    request.Group = "Case";
    request.UpdateDetails = true;
    request.DownloadPhotos = true;
    request.Window = window;
    CallPortalSlot("idealista", &PortalConnector::ImportStart, ConnectorSlot::ImportStart, request);
    EXPECT_TRUE(PumpUntil([&] { return window->ended.load(); }, 15000));
    return window;
  }

  // Checks that a failed action left the three rows exactly as SetUp made them. A status that was
  // merely refreshed would fail here as well, because the date inside it would differ.
  void ExpectRowsAsBefore() {
    // Only the first element names std::pair; it fixes the type of the list, and the other two
    // braces convert to it.
    for (const auto& [id, remote] : {std::pair{flat, "101"}, {second, "102"}, {third, "103"}}) {
      EXPECT_EQ(Column(id, "status"), "Attivo 01/01/2024 10.00.00") << id;
      EXPECT_EQ(Column(id, "pagina"), "1") << id;
      EXPECT_EQ(Column(id, "adid"), remote) << id;
      EXPECT_EQ(Column(id, "datapubblicazione"), "2024-01-01 10:00:00") << id;
    }
  }

  // Gives the bad-answer builders the valid body of the call under test and the delay for a late
  // reply. The paged tests pass an empty body, since they hand over their good pages separately.
  BadAnswerContext Context(const std::string& good) const {
    BadAnswerContext c;
    c.GoodBody = good;
    c.SlowReplyMs = kSlowMs;
    c.ContentType = "application/json";
    return c;
  }

  // Local ids of the two ads added beside flat, published as 102 and 103.
  std::string second, third;
  std::vector<FakeAnswer> good_pages;
};

// The counterpart of the failure tests below: the same pages, when whole, do change the rows, so
// unchanged rows there are due to the bad answer.
TEST_F(IdealistaAnswersTest, AWholeListMarksEveryListedAd) {
  ScriptPages(good_pages, "active");
  const std::string shown = Verify();
  EXPECT_EQ(shown, "Operazione : Verifica tutti gli annunci (3) | Status : Completata. Questa finestra si chiuderà tra 3 "
                   "secondi. | Dettagli : Completato");
  for (const std::string& id : {flat, second, third}) {
    // rfind with position 0 can match only at the start of the text, so this asks whether the
    // status begins with "Attivo ".
    EXPECT_EQ(Column(id, "status").rfind("Attivo ", 0), 0u);
    // The old status begins with "Attivo " too, so the check above would pass on a row the verify
    // had skipped. Only a different text proves it was written.
    EXPECT_NE(Column(id, "status"), "Attivo 01/01/2024 10.00.00");
  }
  // Property 103 is on the last page, so finding it in the cache shows that the kept list reaches
  // to the end.
  EXPECT_NE(IdealistaActiveListCacheGet().find("\"propertyId\":103"), std::string::npos);
}

// Each property's id and state come from its parsed object, whatever the layout: one ending in
// a nested object, one with blanks around its colons and its state given twice (the last holds,
// as in a parse), one whose address holds a "state", one whose state comes before its id.
TEST_F(IdealistaAnswersTest, TheVerifyReadsEachPropertyFromItsParsedObject) {
  // This answer has no "page" object at all, and the verify still has to finish, taking it as the
  // whole list.
  api.Answer("GET", PageTarget(1, "active"),
             FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":["
                              "{\"address\":{\"state\":\"inactive\"},\"propertyId\":101,\"state\":\"active\","
                              "\"operation\":{\"price\":1,\"type\":\"sale\"}},\n"
                              "{\n  \"state\" : \"active\",\n  \"propertyId\" : 102,\n"
                              "  \"state\" : \"dropped_by_quality\",\n  \"features\" : {\"rooms\" : 2}\n},"
                              "{\"state\":\"active\",\"propertyId\":\"103\"}]}"));
  const std::string shown = Verify();
  EXPECT_NE(shown.find("Dettagli : Completato"), std::string::npos) << shown;
  // Fails if the "inactive" inside the address is taken for the property's own state.
  EXPECT_EQ(Column(flat, "status").rfind("Attivo ", 0), 0u) << Column(flat, "status");
  EXPECT_NE(Column(flat, "status"), "Attivo 01/01/2024 10.00.00");
  // Property 102 says "active" first and "dropped_by_quality" last; this text appears only if the
  // last one was used.
  EXPECT_EQ(Column(second, "status"), "Attivo - Dopped By Quality");
  // Property 103 gives its id as a quoted string where the other two give a number, and it must
  // match its row all the same.
  EXPECT_EQ(Column(third, "status").rfind("Attivo ", 0), 0u) << Column(third, "status");
  EXPECT_NE(Column(third, "status"), "Attivo 01/01/2024 10.00.00");
}

// Pages laid out with blanks around their colons, whose count comes after a property holding a
// "page" of its own: every page is read.
TEST_F(IdealistaAnswersTest, EveryPageIsReadWhateverItsLayout) {
  std::vector<FakeAnswer> pages;
  // The three pages all call themselves number 1, so only the outer total of 3 can lead the verify
  // on. Taking the total of 1 inside "links" instead would stop it after the first page, and the
  // count of requests below would be 1.
  for (const char* id : {"101", "102", "103"})
    pages.push_back(FakeAnswer::Json(std::string("{\n  \"message\" : \"successful operation\",\n  \"properties\" : [ {\n"
                                                 "    \"propertyId\" : ") + id +
                                     ",\n    \"state\" : \"active\",\n    \"links\" : { \"page\" : { \"total\" : 1 } }\n"
                                     "  } ],\n  \"page\" : {\n    \"number\" : 1,\n    \"total\" : 3\n  }\n}"));
  ScriptPages(pages, "active");
  const std::string shown = Verify();
  EXPECT_NE(shown.find("Dettagli : Completato"), std::string::npos) << shown;
  EXPECT_EQ(api.Count("GET", "/v1/properties"), 3u);
  for (const std::string& id : {flat, second, third}) {
    EXPECT_EQ(Column(id, "status").rfind("Attivo ", 0), 0u) << Column(id, "status");
    EXPECT_NE(Column(id, "status"), "Attivo 01/01/2024 10.00.00");
  }
}

// Page 2 of 3 is bad: the verify changes no row, keeps no partial list and says it failed.
TEST_F(IdealistaAnswersTest, VerifyWithABadPageChangesNothing) {
  for (const BadPage& bad : BadPagedAnswers(good_pages, Context(""))) {
    SCOPED_TRACE(bad.Name);
    // The request log is emptied for each case, so that the count of 2 at the end belongs to this
    // verify alone.
    api.ClearRequests();
    IdealistaActiveListCacheSet("");
    ScriptPages(bad.Answers, "active");
    const std::string shown = Verify();
    // Cut before its last letter to catch both "Completata" in the status line and "Completato" in
    // the details line.
    EXPECT_EQ(shown.find("Completat"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Dettagli : Errore"), std::string::npos) << shown;
    ExpectRowsAsBefore();
    EXPECT_EQ(IdealistaActiveListCacheGet(), "");
    EXPECT_EQ(api.Count("GET", "/v1/properties"), 2u);  // nothing read past the bad page
  }
}

// A page that says it is the second of three but lists nothing: a page is missing.
TEST_F(IdealistaAnswersTest, AnEmptyPageBeforeTheLastIsAFailure) {
  // Pages 1 and 3 are good and page 2 is well-formed JSON with status 200, so the only sign of
  // trouble is an empty list where the page count promises more.
  ScriptPages({good_pages[0], FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[],"
                                               "\"page\":{\"number\":2,\"total\":3}}"),
               good_pages[2]},
              "active");
  const std::string shown = Verify();
  EXPECT_NE(shown.find("Dettagli : Errore"), std::string::npos) << shown;
  ExpectRowsAsBefore();
}

TEST_F(IdealistaAnswersTest, ImportWithABadPageImportsNothing) {
  // No local ad has these ids, so a single row with one of them means that part of the list was
  // imported.
  const std::vector<FakeAnswer> pages = {Page(1, 3, "901"), Page(2, 3, "902"), Page(3, 3, "903")};
  for (const BadPage& bad : BadPagedAnswers(pages, Context(""))) {
    SCOPED_TRACE(bad.Name);
    ScriptPages(bad.Answers, "");
    auto window = Import();
    EXPECT_EQ(window->end_text.find("completata"), std::string::npos) << window->end_text;
    EXPECT_FALSE(window->imported_any);
    EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_annunci WHERE adid IN ('901', '902', '903')"),
              "0");
    // Property 901 is on the good first page. Its photos must not even be asked for, which shows
    // that the import waits for the whole list before it works on any property.
    EXPECT_EQ(api.Count("GET", "/v1/properties/901/images"), 0u);
    ExpectRowsAsBefore();
  }
}

TEST_F(IdealistaAnswersTest, TheMatchingListShowsNoPartialList) {
  // Page 1 is good and the 503 comes on page 2, so the window has one property in hand when it
  // fails and must not show it.
  ScriptPages({good_pages[0], FakeAnswer(503, "Service Unavailable", "text/plain"), good_pages[2]}, "active");
  TForm_Abbina window;
  window.PortalKey = "idealista";
  window.Inizializza(flat, "", RowOf(flat));
  ASSERT_TRUE(PumpUntil([&] { return dialogs.WasAsked("Si è verificato un errore, riprova più tardi."); }, 8000));
  EXPECT_EQ(window.Lista->topLevelItemCount(), 0);
  // The verify keeps its list in this same cache, so half a list left here could be taken for the
  // full one later.
  EXPECT_EQ(IdealistaActiveListCacheGet(), "");
}

// The token script answers something else than a token: the verify reads nothing.
TEST_F(IdealistaAnswersTest, VerifyWithoutATokenChangesNothing) {
  // The pages are good throughout, which leaves the token as the only possible cause of a failure.
  ScriptPages(good_pages, "active");
  for (const BadAnswer& bad : BadAnswers(Context("{\"access_token\":\"TOK-x\",\"expires_in\":3600}"))) {
    SCOPED_TRACE(bad.Name);
    // A token kept from an earlier run would let the verify go on without asking the script, and
    // the bad answer would never be used.
    IdealistaClearTokenCache();
    api.ClearRequests();
    vendor.Answer("POST", "/portali/api_idealista_gettoken.php", bad.Answer);
    const std::string shown = Verify();
    EXPECT_NE(shown.find("Dettagli : Errore"), std::string::npos) << shown;
    ExpectRowsAsBefore();
    EXPECT_EQ(api.Count("GET", "/v1/properties"), 0u);
  }
}

// A refused token is dropped and a new one fetched, once.
TEST_F(IdealistaAnswersTest, A401DropsTheTokenAndFetchesANewOneOnce) {
  // The first request for a token gets OLD and the second gets NEW, so the Authorization headers
  // checked below tell which token each read of the list carried.
  vendor.AnswerSequence("POST", "/portali/api_idealista_gettoken.php",
                        {FakeAnswer::Json("{\"access_token\":\"OLD\",\"expires_in\":3600}"),
                         FakeAnswer::Json("{\"access_token\":\"NEW\",\"expires_in\":3600}")});
  api.AnswerSequence("GET", PageTarget(1, "active"),
                     {FakeAnswer::Json("{\"error\":\"invalid_token\"}", 401), Page(1, 1, "101")});
  const std::string shown = Verify();
  EXPECT_NE(shown.find("Completato"), std::string::npos) << shown;
  const std::vector<FakeRequest> reads = api.RequestsTo("GET", "/v1/properties");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].Header("Authorization"), "Bearer OLD");
  EXPECT_EQ(reads[1].Header("Authorization"), "Bearer NEW");
  EXPECT_EQ(vendor.Count("POST", "/portali/api_idealista_gettoken.php"), 2u);

  // Refused again and again: one new token per call, no loop; the rows stay.
  SetPublished(flat, "101");
  api.Answer("GET", PageTarget(1, "active"), FakeAnswer::Json("{\"error\":\"invalid_token\"}", 401));
  vendor.ClearRequests();
  api.ClearRequests();
  const std::string refused = Verify();
  EXPECT_NE(refused.find("Dettagli : Errore"), std::string::npos) << refused;
  // Two reads but one new token: the first read goes out with the token still held from the part
  // above, is refused, a new one is fetched, the second read is refused too, and the call gives
  // up.
  EXPECT_EQ(api.Count("GET", "/v1/properties"), 2u);
  EXPECT_EQ(vendor.Count("POST", "/portali/api_idealista_gettoken.php"), 1u);
  // SetPublished put the 2024 status back after the successful verify above, so this shows that
  // the refused one wrote nothing.
  EXPECT_EQ(Column(flat, "status"), "Attivo 01/01/2024 10.00.00");
}

TEST_F(IdealistaAnswersTest, ADeleteOnABadAnswerKeepsThePropertyId) {
  // DeleteSelected works on the ticked rows of the list it is given, so without the tick there
  // would be nothing to delete.
  lista.topLevelItem(RowOf(flat))->setCheckState(0, Qt::Checked);
  for (const BadAnswer& bad : BadAnswers(Context("{\"message\":\"successful operation\"}"))) {
    SCOPED_TRACE(bad.Name);
    // Puts the row back for each case, so that one case that damages it cannot hide or cause a
    // failure in the next.
    SetPublished(flat, "101");
    api.Answer("POST", "/v1/properties/101/deactivate", bad.Answer);
    DeleteRequest request;
    request.Silent = true;
    request.Lista = &lista;
    CallPortalSlot("idealista", &PortalConnector::DeleteSelected, ConnectorSlot::DeleteSelected, request);
    ASSERT_TRUE(PumpUntil(
        [&] {
          TForm_Status* p = NewPanel();
          if (p == nullptr || !p->StatusEliminazioni->text().startsWith("Dettagli : Errore")) return false;
          p->setProperty("seen", true);
          return true;
        },
        8000));
    // The deactivate call is addressed by this id. If it were dropped on a bad answer, a property
    // still online could no longer be matched to its ad.
    EXPECT_EQ(Column(flat, "adid"), "101");
    EXPECT_EQ(Column(flat, "status").rfind("Eliminato", 0), std::string::npos);
  }
}

// A deactivation or reactivation answered with an error status, or cut, whose text still holds
// the success words, changes no row.
TEST_F(IdealistaAnswersTest, AnActivationTrustsOnlyAWholeAnswer) {
  // The last 20 characters are the text from the comma before "state" to the closing brace. Cut
  // there, the answer ends after "propertyId":101: it still holds "successful operation" but is no
  // longer valid JSON.
  const std::string whole = "{\"message\":\"successful operation\",\"propertyId\":101,\"state\":\"inactive\"}";
  const std::vector<std::pair<std::string, FakeAnswer>> answers = {
      {"500 with the success words", FakeAnswer::Json("{\"message\":\"successful operation\"}", 500)},
      {"200 cut", FakeAnswer::Json(whole.substr(0, whole.size() - 20))},
  };
  lista.topLevelItem(RowOf(flat))->setCheckState(0, Qt::Checked);
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    SetPublished(flat, "101");
    api.Answer("POST", "/v1/properties/101/deactivate", answer);
    DeleteRequest request;
    request.Silent = true;
    request.Lista = &lista;
    CallPortalSlot("idealista", &PortalConnector::DeleteSelected, ConnectorSlot::DeleteSelected, request);
    TForm_Status* panel = nullptr;
    // The condition also stores the panel it finds, so that the lines below can check the very
    // panel that ended the wait.
    ASSERT_TRUE(PumpUntil([&] { return (panel = NewPanel()) != nullptr && panel->StatusEliminazioni->text() == "Dettagli : Errore"; }, 8000));
    panel->setProperty("seen", true);
    EXPECT_EQ(panel->Operazione->text(), "Operazione : Errore in eliminazione.");
    EXPECT_EQ(Column(flat, "adid"), "101");
    EXPECT_EQ(Column(flat, "status").rfind("Eliminato", 0), std::string::npos) << Column(flat, "status");

    // The editor's reactivate button on the same answer.
    Database->Execute("UPDATE table_idealista_annunci SET status = 'Riattivazione in corso...' WHERE idannuncio = ?", {flat});
    api.Answer("POST", "/v1/properties/101/reactivate", answer);
    // The three ids are different things: LocalId is the id of the row in table_idealista_annunci,
    // AdId is the ad's own id, and RemoteId is the property's id on idealista.
    TMyItem item;
    item.LocalId = KitDatabase::Field("SELECT id FROM table_idealista_annunci WHERE idannuncio = ?", {flat});
    item.RemoteId = "101";
    item.AdId = flat;
    auto* reactivation = new TForm_Status();
    reactivation->PortalTag = "idealista";
    AddStatusForm(reactivation);
    ASSERT_TRUE(ConnectorEntry("idealista").Services.StartTAttivaDisattivaAnnunciidealista(
        {item}, 1, "e@x.it", "333", "", kFeedKey, reactivation, false));
    ASSERT_TRUE(PumpUntil([&] { return reactivation->StatusEliminazioni->text() == "Dettagli : Errore"; }, 8000));
    // This panel also ends on "Dettagli : Errore", the text the delete of the next pass waits for;
    // the mark stops NewPanel() from taking it for that delete's panel.
    reactivation->setProperty("seen", true);
    EXPECT_EQ(reactivation->Operazione->text(), "Operazione : Errore in riattivazione.");
    // The row may keep its "in corso" status or show an error, but it must not begin with
    // "Attivo", which would claim that the property is back online.
    EXPECT_EQ(Column(flat, "status").rfind("Attivo", 0), std::string::npos) << Column(flat, "status");
  }
}

TEST_F(IdealistaAnswersTest, ANewPublicationOnABadAnswerStoresNoId) {
  const std::string fresh = db.AddAd("7 - Appartamenti", "Nuovo", "99000").Id;
  Database->Execute("UPDATE table_idealista_annunci SET agente = '555' WHERE idannuncio = ?", {fresh});
  AddRow(fresh, "Nuovo", "Pronto per la pubblicazione");
  for (const BadAnswer& bad : BadAnswers(Context("{\"success\":true,\"propertyId\":777}"))) {
    SCOPED_TRACE(bad.Name);
    // An answer that is no refusal keeps the ad marked under way; here each case starts anew.
    ClearPublicationMark("idealista", fresh);
    api.Answer("POST", "/v1/properties", bad.Answer);
    Publish({fresh});
    EXPECT_EQ(Column(fresh, "adid"), "");
    // The failure shows in the list only, while the stored row keeps the status it had before the
    // attempt.
    EXPECT_EQ(Column(fresh, "status"), "Pronto per la pubblicazione");
    EXPECT_EQ(ListStatus(fresh), "Errore di Pubblicazione.");
  }
}

// Uploader and API on one server, so that the order of every call is recorded.
class IdealistaUpdateAnswersTest : public IdealistaAnswersTest {
 protected:
  // The base SetUp runs first, so the script address set here is the one that holds. The token
  // script then lives on the api server too, and its answer has to be given again there.
  void SetUp() override {
    IdealistaAnswersTest::SetUp();
    setenv("BRIVOLAMPEX_IDEALISTA_SCRIPTS_URL", api.Url().c_str(), 1);
    api.Answer("POST", "/portali/api_idealista_gettoken.php",
               FakeAnswer::Json(std::string("{\"access_token\":\"") + kToken + "\",\"expires_in\":3600}"));
    // A request with no answer of its own gets a 200 with a photo address as plain text, which is
    // what a photo upload reads as success.
    api.SetDefault({200, photos.Url("/stored/n.jpg"), "text/plain"});
    api.Answer("PUT", "/v1/properties/101", FakeAnswer::Json("{\"success\":true,\"propertyId\":101}"));
    // The photos 71 and 72 stand for those already online before the update; they are the ones the
    // tests watch for removal.
    api.Answer("GET", "/v1/properties/101/images",
               FakeAnswer::Json("{\"message\":\"successful operation\",\"images\":[{\"imageId\":71,\"url\":\"u1\"},"
                                "{\"imageId\":72,\"url\":\"u2\"}]}"));
    api.Answer("PUT", "/v1/properties/101/images", FakeAnswer::Json("{\"message\":\"successful operation\"}"));
    api.Answer("DELETE", "/v1/properties/101/images/71", FakeAnswer::Json("{\"message\":\"successful operation\"}"));
    api.Answer("DELETE", "/v1/properties/101/images/72", FakeAnswer::Json("{\"message\":\"not found\"}", 404));
  }
  // Counts DELETE requests to any path, so zero means that not one online photo was removed.
  size_t Removals() const {
    size_t n = 0;
    for (const FakeRequest& r : api.Requests())
      if (r.Method == "DELETE") ++n;
    return n;
  }
};

TEST_F(IdealistaUpdateAnswersTest, AnUpdateOnABadAnswerKeepsTheStateAndThePhotos) {
  for (const BadAnswer& bad : BadAnswers(Context("{\"success\":true,\"propertyId\":101}"))) {
    SCOPED_TRACE(bad.Name);
    api.ClearRequests();
    api.Answer("PUT", "/v1/properties/101", bad.Answer);
    Publish({flat}, true, true);
    EXPECT_EQ(ListStatus(flat), "Errore di Pubblicazione.");
    EXPECT_EQ(Column(flat, "status"), "Attivo 01/01/2024 10.00.00");
    EXPECT_EQ(Column(flat, "adid"), "101");
    // The update of the property comes before any work on its images, so a bad answer there must
    // end the job with the online photos untouched.
    EXPECT_EQ(Removals(), 0u);
    EXPECT_EQ(api.Count("PUT", "/v1/properties/101/images"), 0u);
  }
}

TEST_F(IdealistaUpdateAnswersTest, ABadImageListOrAttachRemovesNoOldPhoto) {
  const FakeAnswer list = FakeAnswer::Json(
      "{\"message\":\"successful operation\",\"images\":[{\"imageId\":71,\"url\":\"u1\"},{\"imageId\":72,\"url\":\"u2\"}]}");
  for (const char* call : {"GET", "PUT"}) {
    // One of the two calls goes wrong in each round while the other stays good, and the bad
    // answers are built from the body that is valid for that call.
    for (const BadAnswer& bad : BadAnswers(Context(call == std::string("GET") ? list.Body
                                                                              : "{\"message\":\"successful operation\"}"))) {
      SCOPED_TRACE(std::string(call) + " images: " + bad.Name);
      api.ClearRequests();
      // Both answers are set again in each pass, because a bad one scripted for GET would
      // otherwise still be there when the PUT cases start.
      api.Answer("GET", "/v1/properties/101/images", call == std::string("GET") ? bad.Answer : list);
      api.Answer("PUT", "/v1/properties/101/images",
                 call == std::string("PUT") ? bad.Answer : FakeAnswer::Json("{\"message\":\"successful operation\"}"));
      Publish({flat}, true, true);
      EXPECT_EQ(ListStatus(flat), "Errore di Pubblicazione.");
      // Old photos may go only once the list is known and the new ones are attached; removing them
      // earlier could leave the property online with no photos.
      EXPECT_EQ(Removals(), 0u);
      EXPECT_EQ(Column(flat, "status"), "Attivo 01/01/2024 10.00.00");
    }
  }
}

TEST_F(IdealistaAnswersTest, ImportingThePhotosOfAKnownAdOnABadImageListKeepsItsPhotos) {
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, 'OLD', 1, '')",
                    {flat});
  // Property 101 is already linked to flat, so the import updates a known ad instead of adding
  // one, and flat's stored photos are what a careless replacement would lose.
  api.Answer("GET", PageTarget(1, ""), Page(1, 1, "101"));
  const std::string list = "{\"message\":\"successful operation\",\"images\":[{\"url\":\"" + photos.Url("/a.jpg") +
                           "\"},{\"url\":\"" + photos.Url("/b.jpg") + "\"}]}";
  // Both photos can be downloaded, so the image list is the only thing wrong in this test.
  photos.Answer("GET", "/a.jpg", {200, KitJpeg(300, 200, Qt::blue), "image/jpeg"});
  photos.Answer("GET", "/b.jpg", {200, KitJpeg(300, 200, Qt::red), "image/jpeg"});
  const std::string photos_sql = "SELECT GROUP_CONCAT(data, '|') FROM dbfoto.table_foto WHERE idannuncio = ?";
  const std::string before = KitDatabase::Field(photos_sql, {flat});
  // Makes sure that there was a photo to lose; two empty results would also compare equal.
  ASSERT_NE(before.find("OLD"), std::string::npos);
  for (const BadAnswer& bad : BadAnswers(Context(list))) {
    SCOPED_TRACE(bad.Name);
    api.Answer("GET", "/v1/properties/101/images", bad.Answer);
    Import();
    // Compared inside EXPECT_TRUE so that a failure does not print the photo data.
    EXPECT_TRUE(KitDatabase::Field(photos_sql, {flat}) == before);
  }
}

TEST_F(IdealistaAnswersTest, ImportingPhotosOfWhichSomeFailKeepsTheOldPhotosWhole) {
  for (const char* old : {"OLD1", "OLD2", "OLD3"})
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, 1, '')",
                      {flat, old});
  api.Answer("GET", PageTarget(1, ""), Page(1, 1, "101"));
  std::string list = "{\"message\":\"successful operation\",\"images\":[";
  // The comma is written only when the list no longer ends in "[", that is before the second and
  // third names.
  for (const char* name : {"/a.jpg", "/gone1.jpg", "/gone2.jpg"})
    list += std::string(list.back() == '[' ? "" : ",") + "{\"url\":\"" + photos.Url(name) + "\"}";
  list += "]}";
  api.Answer("GET", "/v1/properties/101/images", FakeAnswer::Json(list));
  // One of the three photos arrives and two answer 404. The one that arrived must neither replace
  // the three old photos nor be added to them.
  photos.Answer("GET", "/a.jpg", {200, KitJpeg(300, 200, Qt::blue), "image/jpeg"});
  photos.Answer("GET", "/gone1.jpg", {404, "no"});
  photos.Answer("GET", "/gone2.jpg", {404, "no"});
  const std::string photos_sql = "SELECT GROUP_CONCAT(data, '|') FROM dbfoto.table_foto WHERE idannuncio = ?";
  const std::string before = KitDatabase::Field(photos_sql, {flat});
  ASSERT_NE(before.find("OLD1|OLD2|OLD3"), std::string::npos);
  Import();
  EXPECT_TRUE(KitDatabase::Field(photos_sql, {flat}) == before);
}

// The agent list: an answer that is not the list leaves the stored agents.
TEST_F(IdealistaAnswersTest, AgentsStayOnABadAnswer) {
  const std::string good =
      "[{\"contactId\":11,\"name\":\"Anna\",\"lastName\":\"Bianchi\",\"email\":\"a@x.it\",\"agent\":true}]";
  const auto& manage = ConnectorEntry("idealista").Services.StartTManageUseridealista;
  // The service is a callable that may be unset; stopping here gives a clear failure instead of a
  // call on an empty one.
  ASSERT_TRUE(manage);
  int expected = 0;
  std::vector<BadAnswer> cases = BadAnswers(Context(good));
  // Valid JSON with status 200, so only the parsed "success" value shows the refusal; a search for
  // the text "success":false would miss it because of the blanks.
  cases.push_back({"refusal with blanks", FakeAnswer::Json("{\n  \"success\" : false,\n  \"message\" : \"no\"\n}")});
  // The first entry looks like an agent and the error comes after it, so an agent 12 in the table
  // would mean that the list was stored before it was checked to its end.
  cases.push_back({"error object", FakeAnswer::Json("[{\"contactId\":12}, {\"error\" : {\"code\" : 3}}]")});
  for (const BadAnswer& bad : cases) {
    SCOPED_TRACE(bad.Name);
    api.Answer("GET", "/v1/contacts", bad.Answer);
    manage("userslist", "e@x.it", "333", kFeedKey, "", "", "", "", "", false);
    ++expected;
    // The counter goes up once per finished call and is never reset here, so each case waits for
    // its own number and not for the end of the one before.
    ASSERT_TRUE(PumpUntil([&] { return refresh_enabled == expected; }, 8000));
    EXPECT_EQ(KitDatabase::Field("SELECT GROUP_CONCAT(contactid) FROM table_idealista_agenti"), "555");
  }
}

// The importer window's "Non importare le immagini degli annunci inattivi" box decides.
TEST_F(IdealistaAnswersTest, InactivePropertiesBringTheirPhotosWhenTheBoxIsClear) {
  api.Answer("GET", PageTarget(1, ""), Page(1, 1, "950", "inactive"));
  api.Answer("GET", "/v1/properties/950/images",
             FakeAnswer::Json("{\"message\":\"successful operation\",\"images\":[{\"url\":\"" + photos.Url("/a.jpg") +
                              "\"}]}"));
  photos.Answer("GET", "/a.jpg", {200, KitJpeg(300, 200, Qt::blue), "image/jpeg"});
  for (const bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "box ticked" : "box clear");
    // Without the row, 950 is a new property in both passes and gets a new local ad, so the second
    // count does not depend on the first pass.
    Database->Execute("DELETE FROM table_idealista_annunci WHERE adid = '950'");
    auto window = std::make_shared<FakeImporterWindow>();
    // Built here and not through Import(), which has no way to set SkipInactiveImages and switches
    // on details and photos.
    ImportRequest request;
    request.Group = "Case";
    request.SkipInactiveImages = skip;
    request.Window = window;
    CallPortalSlot("idealista", &PortalConnector::ImportStart, ConnectorSlot::ImportStart, request);
    ASSERT_TRUE(PumpUntil([&] { return window->ended.load(); }, 15000));
    const std::string id = KitDatabase::Field("SELECT idannuncio FROM table_idealista_annunci WHERE adid = '950'");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {id}), skip ? "0" : "1");
  }
}

}  // namespace

namespace {

// idealista made the property but its id cannot be stored: no success, no photos sent, no
// Riprova, the row says it may be online, the mark stays. idealista's own refusal lets it go.
TEST_F(IdealistaAnswersTest, APropertyWhoseIdCannotBeStoredIsNeverShownAsDone) {
  const std::string fresh = db.AddAd("7 - Appartamenti", "Nuovo", "99000").Id;
  Database->Execute("UPDATE table_idealista_annunci SET agente = '555' WHERE idannuncio = ?", {fresh});
  AddRow(fresh, "Nuovo", "Pronto per la pubblicazione");
  api.Answer("POST", "/v1/properties", FakeAnswer::Json("{\"success\":true,\"propertyId\":778}"));
  {
    // The fault lasts only inside these braces and refuses only writes that give a row a non-empty
    // adid. Other writes to the table still pass, so the publication fails at the one step of
    // storing id 778.
    LocalFaultGuard guard(LocalFault::WriteRefused,
                          {.db = Database.get(), .table = "table_idealista_annunci", .when = "NEW.adid <> ''"});
    Publish({fresh});
  }
  TForm_Upload* panel = nullptr;
  // The upload panel is not handed back by Publish, so it is looked up among the application's
  // widgets by the ad it belongs to.
  for (QWidget* w : QApplication::allWidgets())
    if (auto* p = qobject_cast<TForm_Upload*>(w); p != nullptr && p->AdId == fresh) panel = p;
  ASSERT_NE(panel, nullptr);
  // Only the start of the message is compared; what follows the colon is the reason for the failed
  // write and is left open.
  EXPECT_EQ(panel->Status->text().toStdString().rfind(
                "Status : Annuncio pubblicato su idealista (id 778), ma impossibile salvarlo: ", 0),
            0u)
      << panel->Status->text().toStdString();
  // Trying again would send a second POST and could put the same ad online twice.
  EXPECT_FALSE(panel->RiprovaBt->isEnabled());
  EXPECT_EQ(ListStatus(fresh), "Pubblicato ma non salvato: potrebbe essere già online");
  EXPECT_EQ(Column(fresh, "adid"), "");
  EXPECT_EQ(api.Count("PUT", "/v1/properties/778/images"), 0u);
  EXPECT_TRUE(PublicationMarked("idealista", fresh));

  // Removes the mark the first part left on purpose, so that the second publication starts as if
  // none had gone before. The 400 with "success":false is a clear refusal: nothing was made, so no
  // mark may remain.
  ClearPublicationMark("idealista", fresh);
  api.Answer("POST", "/v1/properties", FakeAnswer::Json("{\"success\":false,\"message\":\"bad\"}", 400));
  Publish({fresh});
  EXPECT_FALSE(PublicationMarked("idealista", fresh));
}

}  // namespace
