// The editor's map page: position checks, and the map and search pages opened in the editor's
// browser from a local stand-in for the map site.
#include <QTimer>

#include <atomic>
#include <mutex>

#include "core/endpoints.h"
#include "core/system_helpers.h"
#include "editor/editor_map.h"
#include "editor_test_support.h"
#include "platform/browser.h"
#include "support/browser_support.h"
#include "support/fake_http_server.h"

// Checks how a position is read out of page text, then drives the editor's map page against a
// local HTTP server. The first test calls the two parsing functions directly; the others get an
// editor from MapEditor, press its buttons and pump events until a request arrives or a field
// changes. The server's handlers note what was asked in a shared list under a mutex, and the test
// thread reads it back. The site address travels through an environment variable, set in SetUp
// before an editor opens its browser.
TEST(AidsMapPosition, OnlyNumbersWithinRangeMakeAPosition) {
  auto page = [](const std::string& lat, const std::string& lon) {
    return "<div><span class=\"latitude\">" + lat + "</span> <span class=\"longitude\">" + lon + "</span></div>";
  };
  struct Case {
    std::string text;
    std::optional<std::string> position;
  };
  // A decimal comma becomes a point, so "45,4642" and "9,19" give "45.4642,9.19", where the comma
  // left is the separator. Blanks around a number are dropped. The limits themselves count as
  // valid: 90 and -180 pass, 90.01 and 180.5 do not. Forms a lenient number parser might take,
  // such as "1e2" or "45.", are refused.
  const Case cases[] = {
      {page("45,4642", "9,19"), "45.4642,9.19"},
      {page("-33.86", "151.2"), "-33.86,151.2"},
      {page(" 90 ", "-180"), "90,-180"},
      {page("90.01", "9"), std::nullopt},
      {page("45", "180.5"), std::nullopt},
      {page("45", ""), std::nullopt},
      {page("45;alert(1)", "9"), std::nullopt},
      {page("1e2", "9"), std::nullopt},
      {page("45.", "9"), std::nullopt},
      {page("--4", "9"), std::nullopt},
      {"<span class=\"latitude\">45</span>", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadMapPosition(c.text), c.position);
  }
  // A third part is ignored: "45.1,9.2,7" still yields 45.1 and 9.2. A part with other characters
  // in it makes the whole split fail.
  std::string lat, lon;
  EXPECT_TRUE(SplitMapPosition("45.1,9.2,7", lat, lon));
  EXPECT_EQ(lat, "45.1");
  EXPECT_EQ(lon, "9.2");
  EXPECT_FALSE(SplitMapPosition("45.1&x=1,9", lat, lon));
  EXPECT_FALSE(SplitMapPosition("", lat, lon));
}

namespace {

// The browser's threads read the environment: the map site's variable is made before any thread
// starts, and the tests only replace its value (never add or remove it).
constexpr const char* kUnusedMapSite = "http://127.0.0.1:9";
// Initialised before main runs; the bool exists only to give the lambda something to initialise.
const bool kMapVariableMade = [] {
  setenv(EndpointVariable(Endpoint::OpenStreetMap).c_str(), kUnusedMapSite, 1);
  return true;
}();

class AidsMapTest : public EditorTest {
 protected:
  // Declared before the server: its thread uses them until it stops.
  std::mutex mutex;
  // Kept in order of arrival. Go through Note, Seen and Last, which take the mutex.
  std::vector<std::pair<std::string, std::string>> requests;  // path, query or mlat/mlon
  FakeHttpServer server;

  void SetUp() override {
    browser_test::BrowserTestProfile();
    browser_test::ShortKeepAlive(server.server());
    // A parameter that is not sent reads as empty, so a map opened without a position is noted as
    // "||".
    server.server().Get("/", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req.path, req.get_param_value("mlat") + "|" + req.get_param_value("mlon") + "|" +
                         req.get_param_value("zoom"));
      res.set_content("<html><body><p>Mappa</p></body></html>", "text/html");
    });
    server.server().Get("/search", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string query = req.get_param_value("query");
      Note(req.path, query);
      // 95,1 is a well-formed number but lies past 90, so "fuori" gives a page whose position must
      // be refused.
      const std::string lat = query == "fuori" ? "95,1" : "45,4642";
      res.set_content("<html><body><ul><li><span class=\"latitude\">" + lat +
                          "</span>, <span class=\"longitude\">9,19</span></li></ul></body></html>",
                      "text/html");
    });
    server.Start();
    // Read after Start(), and before a test opens an editor, so that the browser goes to this
    // server.
    setenv(EndpointVariable(Endpoint::OpenStreetMap).c_str(), server.base_url().c_str(), 1);
    SetMapTimerInterval(40);
    SetWaitScale(0.05);
  }
  void TearDown() override {
    // Walks a copy, so the loop stays valid even if deleting an editor changes OpenEditors. The
    // server member is still alive here, as members are destroyed after TearDown.
    for (TForm_NuovoArticolo* editor : std::vector<TForm_NuovoArticolo*>(OpenEditors)) delete editor;
    OpenEditors.clear();
    Flush();
    setenv(EndpointVariable(Endpoint::OpenStreetMap).c_str(), kUnusedMapSite, 1);
    SetMapTimerInterval(1000);
    SetWaitScale(1);
  }
  void Note(const std::string& path, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex);
    requests.emplace_back(path, value);
  }
  bool Seen(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& r : requests)
      if (r.first == path) return true;
    return false;
  }
  // Searches from the newest request back. An empty result can also mean that the path was never
  // asked for.
  std::string Last(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
      if (it->first == path) return it->second;
    return {};
  }
  TForm_NuovoArticolo* MapEditor() {
    TForm_NuovoArticolo* e = OpenNewAdEditor();
    e->PageControl1->setCurrentIndex(2);
    e->MappaSi->click();
    Flush();
    return e;
  }
};

}  // namespace

TEST_F(AidsMapTest, SearchBeforeTheMapIsShownAsksForItFirst) {
  TForm_NuovoArticolo* e = MapEditor();
  e->Indirizzo->setText("Via Padova 21, Milano");
  e->BtCercaIndirizzo->click();
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], "Devi prima cliccare sul pulsante \"Mostra la mappa\"!");
  EXPECT_EQ(dialogs.Asked()[0].caption, "Attenzione");
  // No browser was created, so the refused search cannot have reached the server.
  EXPECT_EQ(e->Web, nullptr);
  EXPECT_FALSE(Seen("/search"));
}

TEST_F(AidsMapTest, AddressSearchReadsThePositionFromThePage) {
  TForm_NuovoArticolo* e = MapEditor();
  e->BtMostra->click();
  ASSERT_NE(e->Web, nullptr);
  EXPECT_TRUE(e->TimerGetPosition->isActive());
  EXPECT_FALSE(e->ImageWait->isHidden());
  EXPECT_TRUE(e->LabelAllMaps->isHidden());
  // The search waits until the browser has asked for the map page, so it acts on a browser already
  // at work.
  ASSERT_TRUE(browser_test::PumpUntil([&] { return Seen("/"); }, 5000));
  e->Indirizzo->setText("Via Padova 21, Milano");
  emit e->Indirizzo->returnPressed();
  ASSERT_TRUE(browser_test::PumpUntil([&] { return !e->MapPosition.empty(); }, 5000));
  EXPECT_EQ(Last("/search"), "Via Padova 21, Milano");
  EXPECT_EQ(e->MapPosition, "45.4642,9.19");
  EXPECT_FALSE(e->ImageMaps->isHidden());
  EXPECT_FALSE(e->LabelAllMaps->isHidden());
  EXPECT_TRUE(e->ImageWait->isHidden());
  // Finding a position ends the polling; the timer keeps running only while there is none.
  EXPECT_FALSE(e->TimerGetPosition->isActive());
}

TEST_F(AidsMapTest, PositionOutOfRangeIsNotKept) {
  TForm_NuovoArticolo* e = MapEditor();
  e->MapPosition = "";
  e->BtMostra->click();
  e->Indirizzo->setText("fuori");
  e->BtCercaIndirizzo->click();
  // Waiting for the bad latitude in MapPageText proves that the editor has read the reply. An
  // empty position afterwards is then a refusal, not a page still on its way.
  ASSERT_TRUE(browser_test::PumpUntil([&] { return e->MapPageText.find("95,1") != std::string::npos; }, 5000));
  // Some more ticks on the page at hand.
  browser_test::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(e->MapPosition, "");
  // A refused position does not end the polling, so a later page can still supply a good one.
  EXPECT_TRUE(e->TimerGetPosition->isActive());
  EXPECT_TRUE(e->LabelAllMaps->isHidden());
}

TEST_F(AidsMapTest, KnownPositionOpensItsMapPage) {
  TForm_NuovoArticolo* e = MapEditor();
  e->MapPosition = "45.1,9.2";
  e->BtMostra->click();
  ASSERT_TRUE(browser_test::PumpUntil([&] { return Seen("/"); }, 5000));
  EXPECT_EQ(Last("/"), "45.1|9.2|18");
  // The part after # is never sent in an HTTP request, so it can only be checked on the browser's
  // own address.
  EXPECT_TRUE(browser_test::PumpUntil([&] { return e->Web->Url().find("#map=18/45.1/9.2") != std::string::npos; }, 3000))
      << e->Web->Url();
  EXPECT_FALSE(e->ImageMaps->isHidden());
  EXPECT_FALSE(e->LabelAllMaps->isHidden());
  EXPECT_TRUE(e->ImageWait->isHidden());
}

// Offline (no map server): the wait label ends with the reason, the page says so in Italian.
TEST_F(AidsMapTest, AMapThatCannotLoadEndsTheWaitWithAnError) {
  // Takes the address of a server that is gone by the closing brace, so nothing answers there.
  std::string closed;
  {
    FakeHttpServer gone;
    gone.Start();
    closed = gone.base_url();
  }
  setenv(EndpointVariable(Endpoint::OpenStreetMap).c_str(), closed.c_str(), 1);
  TForm_NuovoArticolo* e = MapEditor();
  e->BtMostra->click();
  ASSERT_NE(e->Web, nullptr);
  ASSERT_TRUE(browser_test::PumpUntil([&] { return !e->TimerGetPosition->isActive(); }, 15000));
  // Unlike after a success, the wait label stays visible, because it now carries the error.
  EXPECT_FALSE(e->ImageWait->isHidden());
  EXPECT_TRUE(e->ImageWait->text().startsWith("Impossibile caricare la mappa."))
      << e->ImageWait->text().toStdString();
  EXPECT_NE(e->ImageWait->text().indexOf("non è raggiungibile"), -1);
  std::string source;
  EXPECT_TRUE(browser_test::PumpUntil(
      [&] {
        // Fetched again on each try, since the error page may appear after the timer stops. The
        // last source is kept outside the lambda for the failure message.
        source = e->Web->PageSource(300);
        return source.find("Impossibile caricare la mappa.") != std::string::npos;
      },
      10000))
      << source;
}
