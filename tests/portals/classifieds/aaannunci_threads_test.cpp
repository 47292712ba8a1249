// AAAnnunci's verify all, delete and publishing thread against fake site pages on 127.0.0.1.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "portals/classifieds/aaannunci_commands.h"
#include "portals/classifieds/aaannunci_protocol.h"
#include "portals/classifieds/aaannunci_status.h"
#include "portals/classifieds/aaannunci_threads.h"
#include "portals/classifieds/classifieds.h"
#include "portals/classifieds/classifieds_test_support.h"
#include "publishing/connector_table.h"
#include "publishing/cookie_jar.h"
#include "publishing/engine_timing.h"
#include "publishing/form_standby.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "support/bad_answers.h"
#include "support/connector_kit.h"
#include "support/fake_portal.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"

namespace {

using classifieds_test::Field;
using classifieds_test::NewAd;

constexpr int kTimeoutMs = 1000;
// Two and a half times the read limit of 1000 ms, so an answer delayed this long ends as a
// time-out and not as a late success.
constexpr int kSlowReplyMs = 2500;
// The panel shows this text when a run reaches its end, also when the site did not confirm some
// deletes. How the ads fared is in StatusEliminazioni, so tests check both.
constexpr const char* kEndOk = "Status : Completata. Questa finestra si chiuderà tra 3 secondi.";
constexpr const char* kList = "/listinoannunci.aspx";
// Shown by the delete and the publication after a refused login. The verify has a shorter warning
// of its own, "Dati di accesso errati!".
constexpr const char* kWrongLogin =
    "Sembra che i dati di accesso a AAAnnunci non siano corretti, prova ad inserirli nuovamente.";

// The value goes into the page unescaped, so a quote in it would end the attribute early.
std::string Hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + name + "\" id=\"" + name + "\" value=\"" + value + "\" />";
}

// Date and key are written every time, so each block made here reads as a complete ad.
std::string Block(const std::string& title, const std::string& number, const std::string& key) {
  return "<table class=\"tabAdList2\"><tr><td><a href=\"annuncio.aspx?IdA=" + number +
         "&amp;s=1\" class=\"aAdTit4\">" + title + "</a></td><td class=\"tcDate2\"><div>01/03/2025</div></td>"
         "<td><a href=\"javascript:deleteAd(&#39;" + key + "&#39;)\">Elimina</a></td></tr></table>";
}

// A logged-in listing page; page 0 is the page without a pager (past the end, or the probe).
std::string ListingPage(int page, const std::string& blocks) {
  // The view state carries the page number, VSL0 for the probe and VSL1 for page 1, so a test can
  // tell from a postback which page its state was taken from.
  std::string html = "<html><a href=\"esci.aspx\">Esci</a><form>" + Hidden("__VIEWSTATE", "VSL" + std::to_string(page)) +
                     Hidden("__VIEWSTATEGENERATOR", "GENL");
  // This current-page link is what makes an answer count as a listing page. Without it the readers
  // take the page as lying past the end of the listing.
  if (page > 0)
    html += "<a href=\"listinoannunci.aspx?pagina=" + std::to_string(page) + "\" class=\"aActionAcc\">" +
            std::to_string(page) + "</a>";
  return html + blocks + "</form></html>";
}

// The target holds the query too, so every listing page can have its own scripted answer beside
// the probe's plain path.
std::string PageTarget(int page) { return std::string(kList) + "?pagina=" + std::to_string(page); }

// Common ground of the verify, delete and publish tests. It points the connector at the local fake
// site, shortens all waits and sets the shared globals (cookies, delete list, current portal,
// settings) to a known state. They are cleared again afterwards, because they outlive the fixture
// and would leak into the next test.
class AAAnnunciFixture : public classifieds_test::WindowsFixture {
 protected:
  void SetUp() override {
    setenv(EndpointVariable(Endpoint::AAAnnunci).c_str(), portal.Url().c_str(), 1);
    // The reset comes first, since it would otherwise undo the values set below it.
    ResetTiming();
    Timing().StatusCloseMs = 60000;  // panels stay to be read
    Timing().CountdownTickMs = 1;
    Timing().JobPreparationPollMs = 1;
    ResetAAAnnunciTiming();
    AAAnnunciTimingValues& t = AAAnnunciTiming();
    // One limit for the verify's reads and the others. It has to stay below kSlowReplyMs, or the
    // time-out cases would turn into successes.
    t.VerifyReadTimeoutMs = t.ReadTimeoutMs = kTimeoutMs;
    t.ConnectTimeoutMs = 1000;
    // With the maxima at zero the pauses between requests disappear. The polling intervals further
    // down stay above zero, so waiting loops still give way to other threads.
    t.LoginPauseMaxMs = t.ReaderPauseMaxMs = t.DeletePauseMaxMs = t.SinglePauseMaxMs = 0;
    t.InsertPauseMaxMs = t.PhotoPauseMaxMs = t.FinalPauseMaxMs = 0;
    t.PhotoSleepMs = t.BeforePostMs = 0;
    t.CycleMs = t.DeletePollMs = 5;
    t.DeleteBusyMs = 1;
    // Old panels and connectors go before InstallClassifieds registers its own, so
    // FindPortalConnector finds the entry of this test.
    DropPanels();
    UnregisterPortalConnectors();
    InstallClassifieds();
    // The status writer touches the visible list only when it was not reloaded and aaannunci is
    // the portal shown. Both are set here so that tests can read the list texts.
    ListReloadedFlag = false;
    CurrentPortal = "aaannunci";
    IdCookieManager1.Clear();
    AAAnnunciDeleteList.clear();
    ClearLog();
    ClearSettingsStore();
    // The address and the password contain characters that form encoding must change, which the
    // check of the login body relies on. All three values are required; without the name no run
    // starts.
    SetSettingText("AAAnnunci_Email", "io@example.com");
    SetSettingText("AAAnnunci_Password", "pa&ss=1");
    SetSettingText("AAAnnunci_Nome", "Mario");

    InstallWindows();
  }

  void TearDown() override {
    // Events still queued by the threads are handled while panels and windows exist, before
    // anything is taken down.
    PumpPending();
    DropPanels();
    UnregisterPortalConnectors();
    RemoveWindows();
    ClearSettingsStore();
    IdCookieManager1.Clear();
    AAAnnunciDeleteList.clear();
    ResetAAAnnunciTiming();
    ResetTiming();
    unsetenv(EndpointVariable(Endpoint::AAAnnunci).c_str());
  }

  // The probe finds the user logged out; the login page and the login answer follow.
  void LoginForm(FakeAnswer login_answer, bool with_view_state = true) {
    // This page offers Accedi and has no Esci link, in contrast to ListingPage, which stands for a
    // logged-in user.
    portal.Answer("GET", kList, FakeAnswer(200, "<html><a href=\"accedi.aspx\">Accedi</a></html>"));
    // The slash, plus and equals sign in the view state have to be escaped in the post: "vs/+=1"
    // goes out as "vs%2F%2B%3D1". Without a view state the login cannot be posted at all.
    portal.Answer("GET", "/accedi.aspx",
                  FakeAnswer(200, with_view_state ? "<form>" + Hidden("__VIEWSTATE", "vs/+=1") +
                                                        Hidden("__VIEWSTATEGENERATOR", "GEN1") +
                                                        Hidden("__EVENTVALIDATION", "EV1") + "</form>"
                                                  : "<html>Servizio in manutenzione</html>"));
    portal.Answer("POST", "/accedi.aspx", std::move(login_answer));
  }
  static FakeAnswer GoodLogin() {
    // A good login answers with a logged-in page and a session cookie. The tests then look for
    // ASPSESSION=s1 in later requests and in the saved cookies.
    FakeAnswer answer(200, ListingPage(0, ""));
    answer.Headers.emplace("Set-Cookie", "ASPSESSION=s1; path=/");
    return answer;
  }
  // The probe finds the user logged in.
  void LoggedIn(const std::string& blocks = "") { portal.Answer("GET", kList, FakeAnswer(200, ListingPage(0, blocks))); }
  // Listing pages 1..n, and pages past the end up to the next group of five.
  void Listing(const std::vector<std::string>& pages) {
    // Vector index 0 is page 1 of the site.
    for (size_t i = 0; i < pages.size(); ++i)
      portal.Answer("GET", PageTarget(static_cast<int>(i) + 1), FakeAnswer(200, ListingPage(static_cast<int>(i) + 1, pages[i])));
    // Fills up the group in which the pager ends. With 2 pages the bound is (0 + 1) * 5 = 5, with
    // 7 it is 10. With exactly 5 it is also 10, because a full group does not show the end and the
    // next one is read too.
    for (size_t i = pages.size(); i < (pages.size() / 5 + 1) * 5; ++i)
      portal.Answer("GET", PageTarget(static_cast<int>(i) + 1), FakeAnswer(200, ListingPage(0, "")));
  }

  // A local ad with its AAAnnunci status row.
  std::string Ad(const std::string& title, const std::string& status, const std::string& ids = "",
                 const std::string& key = "", const std::string& sold = "") {
    // The sale date goes on the ad itself, the rest on its status row. Page 3, 9 visits and 2
    // e-mails are marker values: if they are still there after a run, nobody rewrote the row.
    const std::string id = NewAd("2", {{"titolo", title}, {"datavendita", sold}}, "", {}, false);
    classifieds_test::InsertRow("table_aaannunci_annunci", {{"idannuncio", id},
                                                            {"status", status},
                                                            {"ids", ids},
                                                            {"deletead", key},
                                                            {"pagina", "3"},
                                                            {"visite", "9"},
                                                            {"email", "2"}});
    return id;
  }
  static std::string Row(const std::string& id, const std::string& column) {
    // A column name cannot be a bound parameter, so it is joined into the statement; the id is
    // bound.
    return Field("SELECT " + column + " FROM table_aaannunci_annunci WHERE idannuncio = ?", {id});
  }
  static std::string SavedCookies() {
    // Tests compare this with an empty text where a session must not have been kept.
    return Field("SELECT valuelist FROM table_cookie WHERE portale = 'aaannunci'");
  }

  // Members are destroyed in reverse order, so the fake site is the last of these four to go.
  FakePortal portal;
  KitDatabase db{false};
  EngineAreas areas;
  ScriptedDialogs dialogs;
};

// --- status rows -----------------------------------------------------------------------------

TEST_F(AAAnnunciFixture, TheStatusWriterSparesRowsInReviewOnlyForTheInactiveText) {
  // The two ads differ in the capital letter of their status. Only "In revisione" is recognised as
  // being in review; "in revisione" is overwritten and loses its key.
  const std::string review = Ad("Divano", "In revisione 02/02 10.00", "5", "k5");
  const std::string lower = Ad("Sedia", "in revisione", "6", "k6");
  const int row = AddRow(review, "In revisione 02/02 10.00");
  {
    // The writer runs with the database lock held by its caller. The block ends before the rows
    // are read back.
    DatabaseLockGuard lock;
    AAAnnunciSetAdStatus(row, review, "In revisione o non attivo", false);
    // List row -1 means that the ad is not shown; only the database is written.
    AAAnnunciSetAdStatus(-1, lower, "In revisione o non attivo", false);
  }
  EXPECT_EQ(Row(review, "status"), "In revisione 02/02 10.00");
  EXPECT_EQ(Row(review, "deletead"), "k5");
  EXPECT_EQ(Row(lower, "status"), "In revisione o non attivo");
  EXPECT_EQ(Row(lower, "deletead"), "");
  {
    DatabaseLockGuard lock;
    // A status other than the inactive text also goes through for an ad in review. It empties ids
    // and key and puts "-" in the column after the status.
    AAAnnunciSetAdStatus(row, review, "Eliminato 03/03 11.00", true);
  }
  EXPECT_EQ(Row(review, "status"), "Eliminato 03/03 11.00");
  EXPECT_EQ(Row(review, "ids"), "");
  EXPECT_EQ(Row(review, "deletead"), "");
  EXPECT_EQ(ListText(row), "Eliminato 03/03 11.00");
  EXPECT_EQ(ListText(row, kListStatusColumn + 1), "-");
  // A reloaded list, or another portal's list, is left alone.
  ListReloadedFlag = true;
  {
    DatabaseLockGuard lock;
    // The row number was taken from the old list and could point to another ad after a reload, so
    // the list text stays. The database row is found by its id and does get the new status.
    AAAnnunciSetAdStatus(row, review, "Errore di Pubblicazione.", false);
  }
  EXPECT_EQ(ListText(row), "Eliminato 03/03 11.00");
  EXPECT_EQ(Row(review, "status"), "Errore di Pubblicazione.");
  ListReloadedFlag = false;
  CurrentPortal = "tessivarno";
  {
    DatabaseLockGuard lock;
    AAAnnunciSetAdStatus(row, review, "Pubblicazione annullata", false);
  }
  EXPECT_EQ(ListText(row), "Eliminato 03/03 11.00");
}

// --- verify ----------------------------------------------------------------------------------

class AAAnnunciVerifyTest : public AAAnnunciFixture {
 protected:
  // The Yes is queued first because VerifyAll asks its question before it starts. The result only
  // says whether a run began; the work goes on in threads, so tests have to pump events until the
  // panel shows the end.
  bool Verify() {
    dialogs.PushAnswer(platform::Answer::Yes);
    VerifyRequest request;
    return FindPortalConnector("aaannunci")->VerifyAll(request);
  }
  bool Ended() const { return PanelText(&TForm_Status::Status) == kEndOk; }
  // A failed verify removes its panel. A finished one leaves it open for the 60 seconds set in the
  // fixture, so the two outcomes can be told apart.
  bool Closed() const { return Panel() == nullptr; }
};

// Walks through a full verify: probe, login, a group of page reads, then one write per local ad.
// The local "fiat punto" matches the site's "Fiat  Punto " because the title is cleaned and ASCII
// case is ignored. The other ads each show one reason for a match or for none.
TEST_F(AAAnnunciVerifyTest, PagesReadInParallelOnTheLoginSessionMarkListedAdsActive) {
  const std::string punto = Ad("fiat punto", "Attivo 01/01/2024 10.00.00", "old", "oldkey");
  const std::string ready = Ad("Bici da corsa", "Pronto per la pubblicazione");
  const std::string gone = Ad("Tavolo", "Attivo 01/01/2024 10.00.00", "55", "k55");
  const std::string review = Ad("Divano", "In revisione 02/02 10.00");
  const std::string sold = Ad("Lampada", "Attivo 01/01/2024 10.00.00", "", "", "2024-05-01");
  const std::string accent = Ad("Èlite", "Attivo 01/01/2024 10.00.00");
  LoginForm(GoodLogin());
  // Two pages with ads; Listing adds pages 3 to 5 without a pager, so the whole listing fits in
  // the first group.
  Listing({Block("Fiat  Punto ", "101", "K101") + Block("Lampada", "103", "K103"),
           Block("Bici da corsa", "102", "K102") + Block("èlite", "104", "K104")});
  const int row = AddRow(gone, "Attivo 01/01/2024 10.00.00", false);
  const int ready_row = AddRow(ready, "Pronto per la pubblicazione", false);

  ASSERT_TRUE(Verify());
  EXPECT_TRUE(dialogs.WasAsked("Verificare tutti gli annunci di AAAnnunci in lista?"));
  // The mark is in the list as soon as the command returns. An ad still waiting to be published
  // keeps its text, although the listing may turn it active later.
  EXPECT_EQ(ListText(row), "Verifica in corso...");
  EXPECT_EQ(ListText(ready_row), "Pronto per la pubblicazione");
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));

  const FakeRequest login = portal.RequestsTo("POST", "/accedi.aspx").at(0);
  // The text is compared as a whole, so the order of the fields and their encoding are both fixed:
  // "pa&ss=1" becomes "pa%26ss%3D1".
  EXPECT_EQ(login.Body,
            "__VIEWSTATE=vs%2F%2B%3D1&__VIEWSTATEGENERATOR=GEN1&__EVENTVALIDATION=EV1&email=io%40example.com&"
            "password=pa%26ss%3D1&chbPermLogin=true&btnLogin=Accedi");
  // Pages 1-5 in one group; every reader sent the session of the login.
  std::vector<std::string> pages;
  for (const FakeRequest& r : portal.RequestsTo("GET", kList)) {
    // The login probe goes to the same path without a page number and is not one of the page
    // reads.
    if (r.Query("pagina").empty()) continue;
    pages.push_back(r.Query("pagina"));
    // The readers work on the session from the login. A reader without that cookie would be seen
    // by the site as logged out.
    EXPECT_NE(r.Header("Cookie").find("ASPSESSION=s1"), std::string::npos) << r.Target;
  }
  // Parallel readers arrive in no fixed order, so the numbers are sorted before the comparison.
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_NE(SavedCookies().find("ASPSESSION=s1"), std::string::npos);

  EXPECT_EQ(PanelText(&TForm_Status::Operazione), "Operazione : Verifica tutti gli annunci (4)");
  EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni), "Dettagli : Completato");
  // rfind with position 0 tests only the beginning. The next check shows that the time was renewed
  // and the old status not just left in place.
  EXPECT_EQ(Row(punto, "status").rfind("Attivo ", 0), 0u);
  EXPECT_NE(Row(punto, "status"), "Attivo 01/01/2024 10.00.00");
  EXPECT_EQ(Row(punto, "ids"), "101");
  EXPECT_EQ(Row(punto, "deletead"), "K101");
  // The page on which the ad was found replaces the marker 3, and the visits go back to "-".
  EXPECT_EQ(Row(punto, "pagina"), "1");
  EXPECT_EQ(Row(punto, "visite"), "-");
  // An ad that was only ready for publication becomes active once the listing shows it, and takes
  // over the site's key.
  EXPECT_EQ(Row(ready, "status").rfind("Attivo ", 0), 0u);
  EXPECT_EQ(Row(ready, "deletead"), "K102");
  // The listing was read in full, so an ad missing from it is set inactive. Its number and key are
  // emptied and its page becomes 0, since they no longer lead to anything.
  EXPECT_EQ(Row(gone, "status"), "In revisione o non attivo");
  EXPECT_EQ(Row(gone, "ids"), "");
  EXPECT_EQ(Row(gone, "deletead"), "");
  EXPECT_EQ(Row(gone, "pagina"), "0");
  // The ad is not in the listing either, but the status writer spares rows in review.
  EXPECT_EQ(Row(review, "status"), "In revisione 02/02 10.00");
  EXPECT_EQ(Row(sold, "status"), "In revisione o non attivo");  // a sold ad is never matched
  EXPECT_EQ(Row(accent, "status"), "In revisione o non attivo");  // only ASCII letters ignore case
  // One reload for the whole run, not one for each ad or page.
  EXPECT_EQ(reloads, 1);
}

TEST_F(AAAnnunciVerifyTest, ALongListingIsReadInGroupsOfFiveUntilThePagerEnds) {
  std::vector<std::string> pages;
  std::vector<std::string> ids;
  for (int i = 1; i <= 7; ++i) {
    ids.push_back(Ad("Annuncio " + std::to_string(i), "Attivo 01/01/2024 10.00.00"));
    pages.push_back(Block("Annuncio " + std::to_string(i), std::to_string(i), "K" + std::to_string(i)));
  }
  LoggedIn();
  // Pages 1 to 5 all have a pager, so a second group follows. Page 8 is the first without one, but
  // its group is still read whole, which makes 10 page reads for 7 pages.
  Listing(pages);
  ASSERT_TRUE(Verify());
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  size_t page_reads = 0;
  for (const FakeRequest& r : portal.RequestsTo("GET", kList)) page_reads += r.Query("pagina").empty() ? 0 : 1;
  EXPECT_EQ(page_reads, 10u);
  // The probe already found the user logged in, so no login is posted.
  EXPECT_TRUE(portal.RequestsTo("POST", "/accedi.aspx").empty());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Row(ids[i], "ids"), std::to_string(i + 1));
}

TEST_F(AAAnnunciVerifyTest, WithAutoInsertCodeTheTitleCarriesTheAdsCode) {
  SetSettingChecked("AutoInsertCode", true);
  const std::string coded = Ad("Fiat Punto", "Attivo 01/01/2024 10.00.00");
  const std::string plain = Ad("Bici", "Attivo 01/01/2024 10.00.00");
  LoggedIn();
  // With the setting on, the title searched for is the local title plus " cod." and the ad's id.
  // "Fiat Punto" matches in that form, while "Bici" without a code on the site does not match any
  // more.
  Listing({Block("Fiat Punto cod." + coded, "9", "K9") + Block("Bici", "8", "K8")});
  ASSERT_TRUE(Verify());
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  EXPECT_EQ(Row(coded, "ids"), "9");
  EXPECT_EQ(Row(plain, "status"), "In revisione o non attivo");
}

TEST_F(AAAnnunciVerifyTest, AnotherPortalShownMeanwhileGetsNoReloadButTheRowsAreWritten) {
  const std::string id = Ad("Fiat Punto", "Attivo 01/01/2024 10.00.00");
  LoggedIn();
  Listing({Block("Fiat Punto", "9", "K9")});
  ASSERT_TRUE(Verify());
  // The user changes portal after the run has started. The rows are still written, because they
  // belong to the ads, but reloading would disturb the list now on screen.
  CurrentPortal = "tessivarno";
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  EXPECT_EQ(Row(id, "deletead"), "K9");
  EXPECT_EQ(reloads, 0);
}

// An ad may be called inactive only when the whole listing was read. Here page 2 fails in each way
// the table knows, while pages 1 and 3 are good, and not even the ad found on page 1 may change.
TEST_F(AAAnnunciVerifyTest, AListingWithAPageMissingChangesNoRow) {
  BadAnswerContext context;
  context.LoginPage = "<html><form>" + Hidden("__VIEWSTATE", "v") + "<input name=\"email\"></form></html>";
  context.SlowReplyMs = kSlowReplyMs;
  int n = 0;
  for (const BadPage& bad : BadPagedAnswers({FakeAnswer(200, ListingPage(1, "")), FakeAnswer(200, ListingPage(2, "")),
                                             FakeAnswer(200, ListingPage(3, ""))},
                                            context)) {
    SCOPED_TRACE(bad.Name);
    // The tag makes the titles of each round unique, so ads left from earlier rounds do not match
    // the new listing.
    const std::string tag = std::to_string(++n);
    const std::string first = Ad("Primo " + tag, "Attivo 01/01/2024 10.00.00", "11", "k11");
    const std::string later = Ad("Secondo " + tag, "Attivo 01/01/2024 10.00.00", "77", "k77");
    const std::string review = Ad("Terzo " + tag, "In revisione 02/02 10.00", "66", "k66");
    const std::string ready = Ad("Quarto " + tag, "Pronto per la pubblicazione");
    LoggedIn();
    Listing({Block("Primo " + tag, "1", "K1"), Block("Secondo " + tag, "2", "K2"), Block("Terzo " + tag, "3", "K3")});
    FakeAnswer page2 = bad.Answers[1];
    // A bad page that still looks logged in gets the block of the second ad, then is cut to the
    // bad page's length. The block makes the page longer than before, so the cut leaves it without
    // its end.
    if (!page2.Body.empty() && page2.Status == 200 && page2.Body.find("Esci") != std::string::npos)
      page2.Body = ListingPage(2, Block("Secondo " + tag, "2", "K2")).substr(0, page2.Body.size());
    portal.Answer("GET", PageTarget(2), page2);
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(Verify());
    // The count rises by two, the question and the warning. Waiting for Ended() as well lets a run
    // that wrongly succeeds fail at the next line instead of at the time limit.
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2 || Ended(); }));
    EXPECT_FALSE(Ended());
    EXPECT_TRUE(Closed());
    EXPECT_EQ(dialogs.Texts().back(),
              "La lista degli annunci di AAAnnunci non è stata letta per intero: lo stato degli annunci non è stato "
              "modificato.");
    for (const std::string& id : {first, later}) {
      EXPECT_EQ(Row(id, "status"), "Attivo 01/01/2024 10.00.00");
      // Had the ad been treated as missing, the page would now be 0.
      EXPECT_EQ(Row(id, "pagina"), "3");
    }
    // The first ad was found on page 1 with key K1, but the old k11 stays: results of pages
    // already read are dropped as well.
    EXPECT_EQ(Row(first, "deletead"), "k11");
    EXPECT_EQ(Row(later, "ids"), "77");
    EXPECT_EQ(Row(later, "deletead"), "k77");
    EXPECT_EQ(Row(review, "status"), "In revisione 02/02 10.00");
    EXPECT_EQ(Row(review, "deletead"), "k66");
    EXPECT_EQ(Row(ready, "status"), "Pronto per la pubblicazione");
    DropPanels();
  }
}

TEST_F(AAAnnunciVerifyTest, AFailedVerifyLeavesRowsThatAnotherJobChangedMeanwhile) {
  const std::string active = Ad("Primo", "Attivo 01/01/2024 10.00.00", "11", "k11");
  const std::string ready = Ad("Secondo", "Pronto per la pubblicazione");
  const std::string deleted = Ad("Terzo", "Attivo 01/01/2024 10.00.00", "33", "k33");
  LoggedIn();
  Listing({Block("Primo", "1", "K1"), "", ""});
  // The failure comes 300 ms late. This leaves the time in which the two updates below reach the
  // database while the verify is still running.
  portal.Answer("GET", PageTarget(2), FakeAnswer::Delayed(503, "Service Unavailable", 300));
  const size_t asked = dialogs.Count();
  ASSERT_TRUE(Verify());
  // Three requests are the probe and at least two page reads, so the run is past its login at this
  // point.
  ASSERT_TRUE(portal.WaitForRequests("GET", "/listinoannunci.aspx", 3));
  // Meanwhile a publication and a delete end.
  Database->Execute("UPDATE table_aaannunci_annunci SET status = 'In revisione 05/05 09.00' WHERE idannuncio = ?",
                    {ready});
  Database->Execute("UPDATE table_aaannunci_annunci SET status = 'Eliminato 05/05 09.00' WHERE idannuncio = ?",
                    {deleted});
  ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2; }));
  // Putting the statuses back must not cover a newer one. Only a row that no other job has changed
  // gets its old status again.
  EXPECT_EQ(Row(ready, "status"), "In revisione 05/05 09.00");
  EXPECT_EQ(Row(deleted, "status"), "Eliminato 05/05 09.00");
  EXPECT_EQ(Row(active, "status"), "Attivo 01/01/2024 10.00.00");
  EXPECT_EQ(Row(active, "deletead"), "k11");
}

TEST_F(AAAnnunciVerifyTest, TheTableOfBadLoginAnswersChangesNoRowAndKeepsNoSession) {
  const std::string active = Ad("Primo", "Attivo 01/01/2024 10.00.00", "11", "k11");
  const std::string ready = Ad("Secondo", "Pronto per la pubblicazione");
  BadAnswerContext context;
  context.LoginPage = "<html><form>" + Hidden("__VIEWSTATE", "vs") + "<input name=\"email\"></form></html>";
  context.GoodBody = ListingPage(0, "");
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    LoginForm(bad.Answer);
    // The listing itself would be fine; whatever stops the run therefore comes from the login
    // answer.
    Listing({Block("Primo", "1", "K1")});
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(Verify());
    // As above, one dialog is the question and the second the warning.
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2 || Ended(); }));
    EXPECT_FALSE(Ended());
    EXPECT_TRUE(Closed());
    // A session cookie may come with a bad answer. It must not be saved, or the next run would
    // start from a login that never succeeded.
    EXPECT_EQ(SavedCookies(), "");
    EXPECT_EQ(Row(active, "status"), "Attivo 01/01/2024 10.00.00");
    EXPECT_EQ(Row(active, "deletead"), "k11");
    EXPECT_EQ(Row(active, "pagina"), "3");
    EXPECT_EQ(Row(ready, "status"), "Pronto per la pubblicazione");
    DropPanels();
  }
}

TEST_F(AAAnnunciVerifyTest, AFailedLoginClosesThePanelAndRestoresEveryStatus) {
  // One case is a scripted site and what has to follow from it: the warning, whether the account
  // page opens, and whether the login was posted at all.
  struct Case {
    const char* name;
    std::function<void()> script;
    const char* warning;
    bool account_page;
    bool login_posted;
  };
  // Only a refusal by the site is a matter of account data and opens the account page. Time-outs
  // and an unreadable login page leave the options alone, since other data would not help there.
  const std::vector<Case> cases = {
      {"wrong password", [this] { LoginForm(FakeAnswer(200, "<span>>Password errata<</span>")); },
       "Dati di accesso errati!", true, true},
      {"unknown e-mail",
       [this] { LoginForm(FakeAnswer(200, "<span class=\"sErrLog\">L'email inserita non esiste</span>")); },
       "Dati di accesso errati!", true, true},
      {"login page without view state", [this] { LoginForm(GoodLogin(), false); },
       "La pagina di accesso di AAAnnunci non è leggibile: riprova più tardi.", false, false},
      {"probe time-out",
       [this] { portal.Answer("GET", kList, FakeAnswer::Delayed(200, ListingPage(0, ""), kSlowReplyMs)); },
       "Impossibile connettersi a AAAnnunci", false, false},
      {"login time-out", [this] { LoginForm(FakeAnswer::Delayed(200, ListingPage(0, ""), kSlowReplyMs)); },
       "Impossibile connettersi a AAAnnunci", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = Ad(std::string("Ad ") + c.name, "Attivo 01/01/2024 10.00.00", "12", "k12");
    Database->Execute("DELETE FROM table_cookie WHERE portale = 'aaannunci'");
    // The old session is placed in both stores, the table and the cookie manager, because a
    // refused login has to empty both.
    classifieds_test::InsertRow("table_cookie", {{"cookie", "cookie"}, {"valuelist", "OLD=1"}, {"portale", "aaannunci"}});
    IdCookieManager1.Add({"OLD", "1", "127.0.0.1"});
    portal.ClearRequests();
    // Without the reset, the page opened by an earlier case would be taken for this one's.
    options_page.reset();
    c.script();
    ASSERT_TRUE(Verify());
    // Counted after the start, so the question is already included and one more dialog is the
    // warning.
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > asked; }));
    EXPECT_EQ(dialogs.Texts().back(), c.warning);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Row(id, "status"), "Attivo 01/01/2024 10.00.00");
    EXPECT_EQ(Row(id, "deletead"), "k12");
    EXPECT_EQ(Row(id, "pagina"), "3");
    EXPECT_EQ(options_page, c.account_page ? std::optional(OptionsPage::AAAnnunciAccount) : std::nullopt);
    // The requests were cleared before the script, so this counts the login posts of this case
    // alone. Without a view state, or with a probe that times out, there must be none.
    EXPECT_EQ(portal.Count("POST", "/accedi.aspx"), c.login_posted ? 1u : 0u);
    if (c.account_page) {
      EXPECT_EQ(SavedCookies(), "");
      EXPECT_TRUE(IdCookieManager1.Cookies().empty());
    }
  }
}

TEST_F(AAAnnunciVerifyTest, MissingAccountDataStartsNothing) {
  SetSettingText("AAAnnunci_Nome", "");
  VerifyRequest request;
  // A silent request skips the question, but the warning about missing data is still shown and the
  // account page opens.
  request.Silent = true;
  EXPECT_FALSE(FindPortalConnector("aaannunci")->VerifyAll(request));
  EXPECT_TRUE(dialogs.WasAsked("Inserisci tutti i dati necessari a caricare l'annuncio su AAAnnunci!"));
  EXPECT_EQ(options_page, OptionsPage::AAAnnunciAccount);
  // The data is checked before the first request, so not even the probe goes out.
  EXPECT_TRUE(portal.Requests().empty());
}

// --- delete ----------------------------------------------------------------------------------

class AAAnnunciDeleteTest : public AAAnnunciFixture {
 protected:
  // The command returns as soon as the ads are marked and the threads started; tests pump until
  // the panel shows the end. A silent request asks nothing.
  void Delete(bool silent = false) {
    DeleteRequest request;
    request.Silent = silent;
    request.Lista = &lista;
    FindPortalConnector("aaannunci")->DeleteSelected(request);
  }
  bool Ended() const { return PanelText(&TForm_Status::Status) == kEndOk; }
  // The delete is a postback to the listing page itself, so only the method tells it from a page
  // read.
  std::vector<FakeRequest> DeletePosts() const { return portal.RequestsTo("POST", kList); }
};

// The whole path of a good delete: the ads are marked, each gets one postback, the listing is read
// again and only then are the rows changed. Two ads show that the posts are separate and that each
// ad gets its own result.
TEST_F(AAAnnunciDeleteTest, ADeleteConfirmedByTheListingMarksTheAdsDeleted) {
  const std::string a = Ad("Fiat", "Attivo 01/03/2025 10.00.00", "101", "K101");
  const std::string b = Ad("Bici", "Attivo 01/03/2025 10.00.00", "102", "K102");
  const int ra = AddRow(a, "Attivo 01/03/2025 10.00.00");
  const int rb = AddRow(b, "Attivo 01/03/2025 10.00.00");
  LoggedIn(Block("Fiat", "101", "K101") + Block("Bici", "102", "K102"));
  portal.Answer("POST", kList, FakeAnswer(200, ListingPage(1, Block("Altro", "5", "K5"))));
  Listing({Block("Altro", "5", "K5"), Block("Altro", "6", "K6")});  // read again after the postbacks
  dialogs.PushAnswer(platform::Answer::Ok);
  Delete();
  EXPECT_TRUE(dialogs.WasAsked("Eliminare da AAAnnunci i 2 annunci selezionati?"));
  // The mark is visible at once, but the key has to stay in the row: without it a delete that
  // fails could not be tried again.
  EXPECT_EQ(ListText(ra), "Eliminazione in corso...");
  EXPECT_EQ(Row(a, "deletead"), "K101");  // kept until the site confirms
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));

  const std::vector<FakeRequest> posts = DeletePosts();
  ASSERT_EQ(posts.size(), 2u);
  std::vector<std::string> keys;
  for (const FakeRequest& post : posts) {
    // The view state is that of the probe page, VSL0, and both postbacks use it.
    EXPECT_EQ(post.Form("__VIEWSTATE"), "VSL0");
    EXPECT_EQ(post.Form("__VIEWSTATEGENERATOR"), "GENL");
    // For these two fields only their presence is checked, not their value.
    EXPECT_TRUE(post.HasForm("hidGoodInclID_Advert"));
    EXPECT_TRUE(post.HasForm("TimeStamp"));
    keys.push_back(post.Form("hidDelID_Advert"));
  }
  // The postbacks run in threads of their own, so their order is not fixed.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"K101", "K102"}));
  for (const auto& [id, row] : {std::pair{a, ra}, std::pair{b, rb}}) {
    EXPECT_EQ(Row(id, "status").rfind("Eliminato ", 0), 0u);
    // Comparing the lengths fixes the format: 10 characters for "Eliminato " and 11 for day,
    // month, hour and minute, without year or seconds.
    EXPECT_EQ(Row(id, "status").size(), std::string("Eliminato 01/03 10.00").size());
    EXPECT_EQ(Row(id, "ids"), "");
    EXPECT_EQ(Row(id, "deletead"), "");
    EXPECT_EQ(ListText(row), Row(id, "status"));
    EXPECT_EQ(ListText(row, kListStatusColumn + 1), "-");
    EXPECT_EQ(ListText(row, kListStatusColumn + 3), "-");
  }
  EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni), "Dettagli : Completato");
  // A confirmed ad leaves the waiting list, otherwise the next run would post it again.
  EXPECT_TRUE(AAAnnunciDeleteList.empty());
}

TEST_F(AAAnnunciDeleteTest, AConfirmedDeleteWhoseStatusCannotBeStoredIsNotReportedDone) {
  const std::string status = "Attivo 01/03/2025 10.00.00";
  LoggedIn();
  portal.Answer("POST", kList, FakeAnswer(200, ListingPage(1, "")));
  Listing({Block("Altro", "5", "K5")});
  const std::string a = Ad("Fiat", status, "101", "K101");
  const int row = AddRow(a, status);
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::WriteRefused, LocalFault::DiskFull})) {
    SCOPED_TRACE(fault.Name);
    // The round before leaves the row marked as being deleted. Status and key are put back, so
    // both faults start from the same state.
    Database->Execute("UPDATE table_aaannunci_annunci SET status = ?, deletead = 'K101' WHERE idannuncio = ?",
                      {status, a});
    const size_t before = dialogs.Count();
    Delete(true);
    // The mark is written before Delete returns and thus before the fault is set up; the fault
    // then meets only the final write.
    ASSERT_EQ(Row(a, "status"), "Eliminazione in corso...");
    {
      // The mark went in; the site's confirmed delete cannot be written.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(),
                                          .table = "table_aaannunci_annunci",
                                          .when = "NEW.status GLOB 'Eliminato *'"});
      // This run must end with an error text. Waiting for kEndOk would be wrong, because the ad is
      // gone from the site but the database does not know it.
      ASSERT_TRUE(PumpUntil([this] { return PanelText(&TForm_Status::Status).rfind("Status : Errore", 0) == 0; }));
    }
    // The list and the database stay in step: both still show the delete as running, and the key
    // is kept.
    EXPECT_EQ(Row(a, "status"), "Eliminazione in corso...");
    EXPECT_EQ(Row(a, "deletead"), "K101");
    EXPECT_EQ(ListText(row), Row(a, "status"));
    EXPECT_NE(ListText(row, kListStatusColumn + 1), "-");
    EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni), "Dettagli : Stato non salvato per 1 annuncio");
    const auto texts = dialogs.Texts();
    // A silent run asks no question, so the only new dialog is the message about the ad that was
    // not saved.
    ASSERT_EQ(texts.size(), before + 1);
    EXPECT_EQ(texts.back(),
              "Non è stato possibile salvare nel database lo stato di 1 annuncio dell'eliminazione su AAAnnunci: "
              "risulta ancora in eliminazione.");
    DropPanels();
  }
}

TEST_F(AAAnnunciDeleteTest, AnUnconfirmedDeleteWhoseStatusCannotBePutBackIsNotReportedDone) {
  const std::string status = "Attivo 01/03/2025 10.00.00";
  LoggedIn();
  // The answer's text would be a good listing without the ad, but status 500 confirms nothing. The
  // old status has to go back, and this is the write that the guard refuses.
  portal.Answer("POST", kList, FakeAnswer(500, ListingPage(1, "")));
  const std::string a = Ad("Fiat", status, "101", "K101");
  const int row = AddRow(a, status);
  const size_t before = dialogs.Count();
  Delete(true);
  ASSERT_EQ(Row(a, "status"), "Eliminazione in corso...");
  {
    LocalFaultGuard guard(LocalFault::WriteRefused, {.db = Database.get(),
                                                     .table = "table_aaannunci_annunci",
                                                     .when = "NEW.status = '" + status + "'"});
    ASSERT_TRUE(PumpUntil([this] { return PanelText(&TForm_Status::Status).rfind("Status : Errore", 0) == 0; }));
  }
  EXPECT_EQ(Row(a, "status"), "Eliminazione in corso...");
  EXPECT_EQ(Row(a, "deletead"), "K101");
  // The list may not show the old status when the database could not take it.
  EXPECT_EQ(ListText(row), Row(a, "status"));
  EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni), "Dettagli : Stato non salvato per 1 annuncio");
  ASSERT_EQ(dialogs.Count(), before + 1);
  EXPECT_EQ(dialogs.Texts().back(),
            "Non è stato possibile salvare nel database lo stato di 1 annuncio dell'eliminazione su AAAnnunci: "
            "risulta ancora in eliminazione.");
}

TEST_F(AAAnnunciDeleteTest, AnAnswerThatDoesNotConfirmKeepsTheAdAndItsKey) {
  struct Case {
    const char* name;
    FakeAnswer answer;
  };
  // One answer for each way in which a confirmation can fail: the key is still there, the status
  // is wrong, nothing comes in time, or the page is not a logged-in one.
  const std::vector<Case> cases = {
      {"still listed", FakeAnswer(200, ListingPage(1, Block("Fiat", "101", "K101")))},
      {"server error", FakeAnswer(500, ListingPage(1, ""))},
      {"time-out", FakeAnswer::Delayed(200, ListingPage(1, ""), kSlowReplyMs)},
      {"logged out", FakeAnswer(200, "<html>accedi</html>")},
  };
  const std::string a = Ad("Fiat", "Attivo 01/03/2025 10.00.00", "101", "K101");
  const int row = AddRow(a, "Attivo 01/03/2025 10.00.00");
  LoggedIn(Block("Fiat", "101", "K101"));
  // The same ad serves all cases, as each of them must leave it exactly as it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    portal.Answer("POST", kList, c.answer);
    Delete(true);
    // The run itself ends normally. That the ad is still there shows only in its row and in the
    // panel's detail line.
    ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
    EXPECT_EQ(Row(a, "status"), "Attivo 01/03/2025 10.00.00");
    EXPECT_EQ(Row(a, "ids"), "101");
    EXPECT_EQ(Row(a, "deletead"), "K101");
    EXPECT_EQ(ListText(row), "Attivo 01/03/2025 10.00.00");
    EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni),
              "Dettagli : Eliminazione non confermata da AAAnnunci per 1 annunci");
    DropPanels();
  }
}

TEST_F(AAAnnunciDeleteTest, AnAdOnALaterPageIsDeletedOnlyWhenTheListingNoLongerShowsIt) {
  const std::string a = Ad("Fiat", "Attivo 01/03/2025 10.00.00", "101", "K101");
  const int row = AddRow(a, "Attivo 01/03/2025 10.00.00");
  LoggedIn();
  // The postback shows page 1; the ad was on page 2 and is still there.
  portal.Answer("POST", kList, FakeAnswer(200, ListingPage(1, Block("Altro", "5", "K5"))));
  // The postback's page looks like a success because the ad is not on page 1. Reading all pages
  // again finds it on page 2, and this takes precedence.
  Listing({Block("Altro", "5", "K5"), Block("Fiat", "101", "K101")});
  Delete(true);
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  EXPECT_EQ(Row(a, "status"), "Attivo 01/03/2025 10.00.00");
  EXPECT_EQ(Row(a, "deletead"), "K101");
  EXPECT_EQ(Row(a, "ids"), "101");
  EXPECT_EQ(ListText(row), "Attivo 01/03/2025 10.00.00");
  EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni),
            "Dettagli : Eliminazione non confermata da AAAnnunci per 1 annunci");

  // A listing read again with a page missing confirms nothing either.
  BadAnswerContext context;
  context.LoginPage = "<html><form><input name=\"email\"></form></html>";
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadPage& bad : BadPagedAnswers({FakeAnswer(200, ListingPage(1, "")), FakeAnswer(200, ListingPage(2, "")),
                                             FakeAnswer(200, ListingPage(3, ""))},
                                            context)) {
    SCOPED_TRACE(bad.Name);
    DropPanels();
    // The ad is missing from every good page of this listing, so only the unread page 2 keeps the
    // delete from being confirmed.
    Listing({"", "", ""});
    portal.Answer("GET", PageTarget(2), bad.Answers[1]);
    Delete(true);
    ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
    EXPECT_EQ(Row(a, "status"), "Attivo 01/03/2025 10.00.00");
    EXPECT_EQ(Row(a, "deletead"), "K101");
    EXPECT_EQ(ListText(row), "Attivo 01/03/2025 10.00.00");
  }

  // Gone from every page: deleted.
  DropPanels();
  // Listing also scripts page 2 anew and so removes the last bad answer.
  Listing({Block("Altro", "5", "K5"), ""});
  Delete(true);
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  EXPECT_EQ(Row(a, "status").rfind("Eliminato ", 0), 0u);
  EXPECT_EQ(Row(a, "deletead"), "");
}

TEST_F(AAAnnunciDeleteTest, TheTableOfBadAnswersToThePostbackDeletesNothing) {
  const std::string a = Ad("Fiat", "Attivo 01/03/2025 10.00.00", "101", "K101");
  const int row = AddRow(a, "Attivo 01/03/2025 10.00.00");
  LoggedIn();
  // Read again, the listing would show the ad as gone. What keeps it is therefore the bad answer
  // to the postback alone.
  Listing({""});
  BadAnswerContext context;
  context.LoginPage = "<html><form><input name=\"email\"></form></html>";
  // This body would confirm the delete if it came whole and with a good status, so the table tests
  // only what spoils it.
  context.GoodBody = ListingPage(1, Block("Altro", "5", "K5"));
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    DropPanels();
    portal.Answer("POST", kList, bad.Answer);
    Delete(true);
    ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
    EXPECT_EQ(Row(a, "status"), "Attivo 01/03/2025 10.00.00");
    EXPECT_EQ(Row(a, "deletead"), "K101");
    EXPECT_EQ(Row(a, "ids"), "101");
    EXPECT_EQ(ListText(row), "Attivo 01/03/2025 10.00.00");
  }
}

TEST_F(AAAnnunciDeleteTest, AnUnconfirmedDeleteLeavesARowThatAnotherJobChangedMeanwhile) {
  const std::string a = Ad("Fiat", "Attivo 01/03/2025 10.00.00", "101", "K101");
  AddRow(a, "Attivo 01/03/2025 10.00.00");
  LoggedIn();
  // The 300 ms before the failure leave room for the other job's write below.
  portal.Answer("POST", kList, FakeAnswer::Delayed(503, "Service Unavailable", 300));
  Delete(true);
  ASSERT_TRUE(portal.WaitForRequests("POST", kList, 1));
  Database->Execute("UPDATE table_aaannunci_annunci SET status = 'Attivo 05/05/2025 09.00.00' WHERE idannuncio = ?",
                    {a});
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  // The old status goes back only over the delete's own mark. The row no longer holds it, so the
  // newer status stays; the key was never taken out.
  EXPECT_EQ(Row(a, "status"), "Attivo 05/05/2025 09.00.00");
  EXPECT_EQ(Row(a, "deletead"), "K101");
}

TEST_F(AAAnnunciDeleteTest, UnverifiedRowsBlockTheCommandUnlessItIsSilent) {
  const std::string active = Ad("Fiat", "Attivo 01/03/2025 10.00.00", "101", "K101");
  const std::string nokey = Ad("Bici", "In revisione o non attivo");
  // This ad has no status row at all, while the one before has a row with an empty key. Neither
  // can be deleted on the site.
  const std::string norow = NewAd("2", {{"titolo", "Senza riga"}}, "", {}, false);
  const int r1 = AddRow(active, "Attivo 01/03/2025 10.00.00");
  const int r2 = AddRow(nokey, "In revisione o non attivo");
  const int r3 = AddRow(norow, "Pronto per la pubblicazione");
  // One unverified ad stops the whole command, also for the ad that has its key, and nothing is
  // marked or put on the waiting list.
  Delete();
  EXPECT_EQ(dialogs.Texts().back(),
            "Alcuni annunci selezionati non sono stati ancora verificati, clicca con il destro del mouse e scegli "
            "\"Verifica tutti gli annunci\" dal menù a tendina.");
  EXPECT_TRUE(AAAnnunciDeleteList.empty());
  EXPECT_EQ(ListText(r1), "Attivo 01/03/2025 10.00.00");

  LoggedIn();
  portal.Answer("POST", kList, FakeAnswer(200, ListingPage(1, "")));
  const size_t asked = dialogs.Count();
  Delete(true);
  EXPECT_EQ(dialogs.Count(), asked);
  // In silent mode the ads without a key are passed over and shown as inactive, also the one
  // without a status row. Only the ad with a key is posted.
  EXPECT_EQ(ListText(r2), "In revisione o non attivo");
  EXPECT_EQ(ListText(r3), "In revisione o non attivo");
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  ASSERT_EQ(DeletePosts().size(), 1u);
  EXPECT_EQ(DeletePosts()[0].Form("hidDelID_Advert"), "K101");
  EXPECT_EQ(Row(nokey, "status"), "In revisione o non attivo");
}

TEST_F(AAAnnunciDeleteTest, AFailedRunKeepsItsAdsForTheNextOne) {
  const std::string a = Ad("Fiat", "Attivo 01/03/2025 10.00.00", "101", "K101");
  const int row = AddRow(a, "Attivo 01/03/2025 10.00.00");
  // The probe times out, so the run ends before any delete could be posted.
  portal.Answer("GET", kList, FakeAnswer::Delayed(200, ListingPage(0, ""), kSlowReplyMs));
  Delete(true);
  ASSERT_TRUE(PumpUntil([this] { return dialogs.Count() > 0; }));
  EXPECT_EQ(dialogs.Texts().back(), "Impossibile connettersi a AAAnnunci");
  ASSERT_TRUE(PumpUntil([] { return Panel() == nullptr; }));
  EXPECT_EQ(Row(a, "status"), "Attivo 01/03/2025 10.00.00");
  EXPECT_EQ(Row(a, "deletead"), "K101");
  // The user sees the old status again, although the ad is still on the waiting list.
  EXPECT_EQ(ListText(row), "Attivo 01/03/2025 10.00.00");
  // Entries stay in this list when a run cannot start its work, and the next run takes them along.
  EXPECT_EQ(AAAnnunciDeleteList.size(), 1u);
  EXPECT_TRUE(DeletePosts().empty());

  // The wrong password keeps it too.
  LoginForm(FakeAnswer(200, "<span>>Password errata<</span>"));
  Delete(true);
  ASSERT_TRUE(PumpUntil([this] { return dialogs.Count() > 1; }));
  EXPECT_EQ(dialogs.Texts().back(), kWrongLogin);
  EXPECT_EQ(options_page, OptionsPage::AAAnnunciAccount);
  // The ad was checked a second time for this run but is in the list only once. Two entries would
  // mean two postbacks for the same key.
  EXPECT_EQ(AAAnnunciDeleteList.size(), 1u);

  // Once the site answers, the waiting ad is deleted once, even when it is checked again.
  LoggedIn();
  portal.Answer("POST", kList, FakeAnswer(200, ListingPage(1, "")));
  Delete(true);
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  ASSERT_EQ(DeletePosts().size(), 1u);
  EXPECT_EQ(Row(a, "status").rfind("Eliminato ", 0), 0u);
  EXPECT_TRUE(AAAnnunciDeleteList.empty());
}

TEST_F(AAAnnunciDeleteTest, ManyCheckedAdsAreEachPostedOnce) {
  LoggedIn();
  // The short delay keeps several postbacks open at once, so a dispatcher that took an entry twice
  // would show up in the count.
  portal.Answer("POST", kList, FakeAnswer::Delayed(200, ListingPage(1, ""), 20));
  std::vector<std::string> ids;
  for (int i = 0; i < 14; ++i) {
    ids.push_back(Ad("Ad " + std::to_string(i), "Attivo 01/03/2025 10.00.00", std::to_string(i), "K" + std::to_string(i)));
    AddRow(ids.back(), "Attivo 01/03/2025 10.00.00");
  }
  dialogs.PushAnswer(platform::Answer::Ok);
  Delete();
  EXPECT_TRUE(dialogs.WasAsked("Eliminare da AAAnnunci i 14 annunci selezionati?"));
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  EXPECT_EQ(DeletePosts().size(), 14u);
  for (const std::string& id : ids) EXPECT_EQ(Row(id, "status").rfind("Eliminato ", 0), 0u);
}

TEST_F(AAAnnunciDeleteTest, TheDispatcherRunsAtMostElevenSinglesAtOnce) {
  LoggedIn();
  portal.Answer("POST", kList, FakeAnswer::Delayed(200, ListingPage(1, ""), 40));
  for (int i = 0; i < 25; ++i) {
    const std::string id = Ad("Ad " + std::to_string(i), "Eliminazione in corso...", std::to_string(i), "K" + std::to_string(i));
    // The entries are made by hand to get round the command: no list row, no list, and the old
    // status to put back if the delete is not confirmed.
    AAAnnunciDeleteList.push_back({id, -1, "K" + std::to_string(i), nullptr, "Attivo 01/03/2025 10.00.00"});
  }
  auto dispatcher = std::make_shared<TEliminaAnnuncioAAAnnunci>();
  // Normally the command hands over the account, so the test has to do it before Start.
  dispatcher->Account = ReadAAAnnunciAccount();
  dispatcher->Start();
  ASSERT_TRUE(dispatcher->WaitFor(5000));
  // The upper limit is 11 singles. The check for more than one shows that they really overlap,
  // which the 40 ms answers make likely with 25 ads waiting.
  EXPECT_LE(dispatcher->MostRunning, 11);
  EXPECT_GT(dispatcher->MostRunning, 1);
  // Each entry is confirmed and posted exactly once, also when more ads wait than may run
  // together.
  EXPECT_EQ(dispatcher->Confirmed, 25);
  EXPECT_EQ(DeletePosts().size(), 25u);
  EXPECT_TRUE(AAAnnunciDeleteList.empty());
}

// --- publish ---------------------------------------------------------------------------------

class AAAnnunciPublishTest : public AAAnnunciFixture {
 protected:
  void SetUp() override {
    // The base goes first: it resets the timing and the windows that the lines below build on.
    AAAnnunciFixture::SetUp();
    Timing().UploadCloseSeconds = 100000;  // panels stay to be read
    // Queue and running jobs are global, and the tests use the latter to see when a publication
    // ends.
    PublishQueue.clear();
    RunningPublishers.clear();
    JobPreparationDone = true;
    FormStandBy()->SetChosenAction(StandByAction::Nessuna);
    // The settings hold number and name together. Only the number before the dash is sent: "9 -
    // Lombardia" gives selRegion 9 and "194 - Milano" gives selCity 194.
    SetSettingText("AAAnnunci_Regione", "9 - Lombardia");
    SetSettingText("AAAnnunci_Citta", "194 - Milano");
    SetSettingChecked("ReTry", false);
    const KitAd& ad = db.AddAd("2 - Auto", "Fiat Punto", "4200", 0);
    car = ad.Id;
    // The ad already has the status of a running publication, in the table and in the list, since
    // the job is started directly and not through the queue.
    Database->Execute("INSERT INTO table_aaannunci_annunci (idannuncio, status) VALUES (?, ?)",
                      {car, "Pubblicazione in corso..."});
    row = AddRow(car, "Pubblicazione in corso...");
    ScriptSite();
  }
  // The site as it answers a good publication.
  void ScriptSite() {
    // A separate method so that the table of failures can go back to a good site before each case
    // and then change a single answer.
    LoggedIn();
    portal.Answer("GET", "/inserisciannuncio.aspx",
                  FakeAnswer(200, "<form><input type=\"hidden\" name=\"hidIdAdvertTemp\" value=\"T123\">"
                                  "<input type=\"hidden\" name=\"hidIdAdserEnc\" value=\"ENC9\">"
                                  "<input type=\"hidden\" name=\"hidStamp\" value=\"STAMP7\"></form>"));
    portal.Answer("POST", "/uploadimg7.aspx",
                  FakeAnswer::Json("{\"jsonrpc\" : \"2.0\", \"result\" : \"success\", \"id\" : \"id\"}"));
    portal.Answer("POST", "/inserisciannuncio.aspx",
                  FakeAnswer(200, "<p>Il tuo annuncio è stato inserito con successo</p>"));
  }
  void TearDown() override {
    // A job still running uses the queue, the windows and the fake site, so it has to end before
    // they are taken down.
    PumpUntil([] { return RunningPublishers.empty(); });
    PublishQueue.clear();
    RunningPublishers.clear();
    AAAnnunciFixture::TearDown();
  }
  void AddPhotos(int n) {
    // The index starts at 1 and gives the order of the photos. Each is a real small JPEG stored as
    // Base64.
    for (int i = 1; i <= n; ++i)
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES (?, ?, ?)",
                        {car, Base64EncodeString(KitJpeg(24, 16)), i});
  }
  void Start() {
    // Fills the job by hand with what a publication needs: the ad, its list row, the text with a
    // {<1310>} mark for the line break, and the extra fields in the order in which they must be
    // posted.
    auto job = std::make_shared<TPubblicaAnnuncioPortale>();
    job->PortalTag = "aaannunci";
    job->AdId = car;
    job->ListRow = row;
    job->Title = "Fiat Punto";
    job->Body = "Ottime condizioni{<1310>}Tagliandata";
    job->ExtraParams = {"txtTitle=Fiat Punto", "selCategory=5", "txtPrice=4200"};
    AAAnnunciStartPublishJob(job);
    // Exactly one running job is expected, which also makes the index 0 below valid.
    ASSERT_EQ(RunningPublishers.size(), 1u);
    EXPECT_EQ(RunningPublishers[0]->Name(), "TPubblicaAnnuncioAAAnnunci");
  }
  // A job leaves RunningPublishers when it is over, whether it succeeded, failed or was cancelled,
  // so one wait fits all tests.
  void Finish() { ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }, 20000)); }
  std::string PanelStatus() const {
    auto panels = areas.UploadPanels();
    // Panels of earlier jobs stay open in tests that publish several times; the last one belongs
    // to the latest job.
    return panels.empty() ? std::string() : panels.back()->Status->text().toStdString();
  }
  std::vector<FakeRequest> Uploads() const { return portal.RequestsTo("POST", "/uploadimg7.aspx"); }
  std::vector<FakeRequest> InsertPosts() const { return portal.RequestsTo("POST", "/inserisciannuncio.aspx"); }
  std::string car;
  int row = -1;
};

TEST_F(AAAnnunciPublishTest, TheAdIsPostedWithItsFieldsAndUploadedPhotos) {
  AddPhotos(2);
  Start();
  Finish();
  const std::vector<FakeRequest> uploads = Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  for (const FakeRequest& upload : uploads) {
    // The ad has no number on the site yet, so 0 is sent, and the temporary number from the
    // insertion page ties the photo to the form.
    EXPECT_EQ(upload.Query("idAdvert"), "0");
    EXPECT_EQ(upload.Query("idAdvertTemp"), "T123");
    // Each photo goes in one piece: chunk 0 of 1.
    EXPECT_EQ(upload.Form("chunk"), "0");
    EXPECT_EQ(upload.Form("chunks"), "1");
    EXPECT_EQ(upload.File("file").content_type, "image/jpg");
    EXPECT_EQ(upload.File("file").filename, upload.Form("name"));
    // A JPEG file starts with the bytes FF D8, so this shows that the Base64 text from the
    // database was decoded before sending.
    EXPECT_EQ(upload.File("file").content.substr(0, 2), "\xFF\xD8");
  }
  const std::vector<FakeRequest> posts = InsertPosts();
  ASSERT_EQ(posts.size(), 1u);
  const FakeRequest& post = posts[0];
  // The ad's own fields lead the post and the uploader's follow at once; spaces are sent as plus
  // signs.
  EXPECT_EQ(post.Body.rfind("txtTitle=Fiat+Punto&selCategory=5&txtPrice=4200&uploader_0_tmpname=", 0), 0u);
  // The form refers to each photo by the temporary name used in its upload. If the two differed,
  // the site could not find the picture.
  EXPECT_EQ(post.Form("uploader_0_tmpname"), uploads[0].Form("name"));
  EXPECT_EQ(post.Form("uploader_1_name"), "IMG0002.jpg");
  EXPECT_EQ(post.Form("uploader_count"), "2");
  EXPECT_EQ(post.Form("selRegion"), "9");
  EXPECT_EQ(post.Form("selCity"), "194");
  EXPECT_EQ(post.Form("taContent"), "Ottime condizioni\r\nTagliandata");
  EXPECT_EQ(post.Form("hidIdAdvertTemp"), "T123");
  EXPECT_EQ(post.Form("hidIdAdserEnc"), "ENC9");
  EXPECT_EQ(post.Form("hidStamp"), "STAMP7");
  EXPECT_EQ(PanelStatus(), "Status : Operazione completata!");
  EXPECT_EQ(Row(car, "status").rfind("In revisione ", 0), 0u);
  // The length fixes the format to day, month, hour and minute, as with the deleted status.
  EXPECT_EQ(Row(car, "status").size(), std::string("In revisione 01/03 10.00").size());
  EXPECT_EQ(ListText(row), Row(car, "status"));
  EXPECT_EQ(ListText(row, kListStatusColumn + 2), "-");
}

TEST_F(AAAnnunciPublishTest, AnAcceptedAdWhoseStatusCannotBeStoredIsNotReportedDone) {
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::WriteRefused, LocalFault::DiskFull})) {
    SCOPED_TRACE(fault.Name);
    // The job of the round before may have changed the row, so each fault starts from a running
    // publication.
    Database->Execute("UPDATE table_aaannunci_annunci SET status = 'Pubblicazione in corso...' WHERE idannuncio = ?",
                      {car});
    const size_t posts_before = InsertPosts().size();
    {
      // The guard refuses only the status of an accepted ad. Any other write of the job goes
      // through, and so the failure falls after the site's answer.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(),
                                          .table = "table_aaannunci_annunci",
                                          .when = "NEW.status GLOB 'In revisione *'"});
      Start();
      Finish();
    }
    // The ad did go out once. The panel has to say so, because a user told of a plain failure
    // would publish it again.
    EXPECT_EQ(InsertPosts().size(), posts_before + 1);
    EXPECT_EQ(PanelStatus(), "Status : Annuncio pubblicato ma non salvato nel database.");
    // rfind gives npos when the text does not start that way: neither the table nor the list may
    // claim a success that was not stored.
    EXPECT_EQ(Row(car, "status").rfind("In revisione ", 0), std::string::npos);
    EXPECT_EQ(ListText(row).rfind("In revisione ", 0), std::string::npos);
    DropPanels();
  }
}

TEST_F(AAAnnunciPublishTest, WithoutPhotosNothingIsUploaded) {
  Start();
  Finish();
  EXPECT_TRUE(Uploads().empty());
  const std::vector<FakeRequest> posts = InsertPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Form("uploader_count"), "0");
  // An empty list would let the loop below pass without checking anything.
  EXPECT_FALSE(posts[0].FormFields.empty());
  for (const auto& [name, value] : posts[0].FormFields)
    EXPECT_TRUE(name.rfind("uploader_", 0) != 0 || name == "uploader_count") << name;
  EXPECT_EQ(Row(car, "status").rfind("In revisione ", 0), 0u);
}

TEST_F(AAAnnunciPublishTest, EachFailureEndsInAPublishingError) {
  // The last member tells whether the insertion may be posted. A failure on the insertion page or
  // at a photo has to end the job before that.
  struct Case {
    const char* name;
    std::function<void()> script;
    const char* panel;
    bool inserted;
  };
  // The last two cases share Err.Code 2. When the site answered, the text of its page follows the
  // code; after a time-out there is none.
  const std::vector<Case> cases = {
      {"insertion page without its values",
       [this] { portal.Answer("GET", "/inserisciannuncio.aspx", FakeAnswer(200, "<html>manutenzione</html>")); },
       "Status : Errore di Pubblicazione. Pagina di pubblicazione non trovata!", false},
      {"photo refused",
       [this] { portal.Answer("POST", "/uploadimg7.aspx", FakeAnswer::Json("{\"error\" : {\"code\" : 102}}")); },
       "Status : Errore di Pubblicazione. Impossibile caricare alcune immagini!", false},
      {"photo time-out",
       [this] { portal.Answer("POST", "/uploadimg7.aspx", FakeAnswer::Delayed(200, "{\"result\" : \"success\"}", kSlowReplyMs)); },
       "Status : Errore di Pubblicazione. Impossibile caricare alcune immagini!", false},
      {"insertion refused",
       [this] { portal.Answer("POST", "/inserisciannuncio.aspx", FakeAnswer(200, "<p>Titolo mancante</p>")); },
       "Status : Errore di Pubblicazione. Err.Code 2 Titolo mancante", true},
      {"insertion time-out",
       [this] {
         portal.Answer("POST", "/inserisciannuncio.aspx", FakeAnswer::Delayed(200, "stato inserito con successo", kSlowReplyMs));
       },
       "Status : Errore di Pubblicazione. Err.Code 2", true},
  };
  // A single photo is enough for the two upload cases, and the others upload it with success.
  AddPhotos(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Good answers first, then the one of this case. In the other order ScriptSite would overwrite
    // it.
    ScriptSite();
    c.script();
    portal.ClearRequests();
    // The earlier case left an error in the table and in the list. Both are set back, or the
    // checks below would pass without the job doing anything.
    Database->Execute("UPDATE table_aaannunci_annunci SET status = ? WHERE idannuncio = ?", {"Pubblicazione in corso...", car});
    lista.topLevelItem(row)->setText(kListStatusColumn, "Pubblicazione in corso...");
    Start();
    Finish();
    EXPECT_EQ(PanelStatus(), c.panel);
    EXPECT_EQ(InsertPosts().size(), c.inserted ? 1u : 0u);
    EXPECT_EQ(Row(car, "status"), "Errore di Pubblicazione.");
    EXPECT_EQ(ListText(row), "Errore di Pubblicazione.");
    auto panels = areas.UploadPanels();
    ASSERT_FALSE(panels.empty());
    // isHidden tells whether the button itself was hidden, whether or not its window is on screen.
    // A failed publication must offer the retry.
    EXPECT_FALSE(panels.back()->RiprovaBt->isHidden());
  }
}

TEST_F(AAAnnunciPublishTest, TheTableOfBadInsertionAnswersIsAPublishingError) {
  BadAnswerContext context;
  context.LoginPage = "<html><form><input name=\"email\"></form></html>";
  // The success text is in the body on purpose: an answer spoiled in another way must not pass
  // because the words are there.
  context.GoodBody = "<p>Il tuo annuncio è stato inserito con successo</p>";
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    portal.Answer("POST", "/inserisciannuncio.aspx", bad.Answer);
    Start();
    Finish();
    // Only the beginning is compared, since the text that follows depends on the answer.
    EXPECT_EQ(PanelStatus().rfind("Status : Errore di Pubblicazione.", 0), 0u) << PanelStatus();
    EXPECT_EQ(Row(car, "status"), "Errore di Pubblicazione.");
    EXPECT_EQ(ListText(row), "Errore di Pubblicazione.");
  }
}

TEST_F(AAAnnunciPublishTest, ACancelDuringTheUploadsEndsBeforeTheInsertion) {
  AddPhotos(3);
  // 60 ms for each photo leaves time to cancel while others are still waiting.
  portal.Answer("POST", "/uploadimg7.aspx", FakeAnswer::Delayed(200, "{\"result\" : \"success\"}", 60));
  Start();
  // The click comes after the first upload has reached the site, so the job is stopped in the
  // middle of the photos and not before them.
  ASSERT_TRUE(portal.WaitForRequests("POST", "/uploadimg7.aspx", 1));
  auto panels = areas.UploadPanels();
  ASSERT_FALSE(panels.empty());
  QTest::mouseClick(panels.back()->BtAnnulla, Qt::LeftButton);
  Finish();
  EXPECT_EQ(PanelStatus(), "Status : Operazione annullata dall'utente.");
  EXPECT_EQ(Row(car, "status"), "Pubblicazione annullata");
  // Fewer than 3 uploads show that the job looks for the cancel between photos and does not send
  // the rest first.
  EXPECT_LT(Uploads().size(), 3u);
  EXPECT_TRUE(InsertPosts().empty());
}

TEST_F(AAAnnunciPublishTest, AnUnreachableSiteOrARefusedLoginPostsNothing) {
  portal.Answer("GET", kList, FakeAnswer::Delayed(200, ListingPage(0, ""), kSlowReplyMs));
  Start();
  Finish();
  // The list names the connection as the cause, while the table gets the general publishing error.
  EXPECT_EQ(ListText(row), "Impossibile connettersi a AAAnnunci");
  EXPECT_EQ(PanelStatus(), "Status : Impossibile connettersi a AAAnnunci, verifica la connessione.");
  EXPECT_EQ(Row(car, "status"), "Errore di Pubblicazione.");

  // The second job runs on the same ad; this time the site answers but refuses the account.
  LoginForm(FakeAnswer(200, "<span>>Password errata<</span>"));
  const size_t asked = dialogs.Count();
  Start();
  Finish();
  // The user gets one dialog, and the account page opens so that the data can be corrected.
  EXPECT_EQ(dialogs.Count(), asked + 1);
  EXPECT_EQ(dialogs.Texts().back(), kWrongLogin);
  EXPECT_EQ(PanelStatus(), "Status : Dati di accesso errati!");
  EXPECT_EQ(options_page, OptionsPage::AAAnnunciAccount);
  // A refused login leaves no session behind for the next job.
  EXPECT_EQ(SavedCookies(), "");
  EXPECT_TRUE(InsertPosts().empty());
  // The job ended at the login: not even the insertion page was asked for.
  EXPECT_EQ(portal.Count("GET", "/inserisciannuncio.aspx"), 0u);
}

// The connector is registered for verify and delete only. With no enqueue command and no routes it
// offers no way to publish from the menu, so the tests above start their jobs through
// AAAnnunciStartPublishJob.
TEST_F(AAAnnunciPublishTest, ThePublishMenuStillHasNoAAAnnunciCommand) {
  const PortalConnector* entry = FindPortalConnector("aaannunci");
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->EnqueueAds);
  EXPECT_TRUE(entry->Routes.empty());
  EXPECT_TRUE(entry->VerifyAll);
  EXPECT_TRUE(entry->DeleteSelected);
}

}  // namespace
