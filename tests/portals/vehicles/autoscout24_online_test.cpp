/*
 * Drives the AutoScout24 online search and the matching window against a scripted relay. A test
 * sets the answer for kRelayPath, starts the operation, pumps events until a window, a row or a
 * message appears, and then inspects widgets, dialogs and recorded requests. The second fixture
 * builds on the first by installing the real connector and emptying the listing cache. Broken,
 * oversized and late answers go through the same paths as good ones, with limits on memory growth
 * for the large ones.
 */
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <tuple>

#include "autoscout24_fixture.h"
#include "portals/vehicles/vehicles.h"
#include "publishing/connector_table.h"
#include "publishing/form_abbina.h"
#include "publishing/listing_cache.h"
#include "publishing/form_doppi.h"
#include "publishing/form_status.h"
#include "support/bad_answers.h"
#include "support/crafted_jpeg.h"

namespace {

class AutoScout24OnlineTest : public AutoScout24Test {
 protected:
  void SetUp() override {
    AutoScout24Test::SetUp();
    DoppiDeleteHook = [](const std::vector<TMyItem>& items, bool) { AutoScout24DeleteFromDoppi(items); };
  }
  void TearDown() override {
    DoppiDeleteHook = nullptr;
    // The results window is reached through a function, not owned by the fixture, so its rows and
    // visibility could carry over into the next test. The pointer may be null, hence the check.
    if (TForm_Doppi* w = AutoScout24DoppiWindow()) {
      w->ListaDoppi->clear();
      w->hide();
    }
    AutoScout24Test::TearDown();
  }
  // Answers the question and waits for the panel to go.
  void Search() {
    // The answer has to be queued first, because the question is asked while
    // AutoScout24SearchOnlineListings() runs, as the count check right after it shows.
    dialogs.PushAnswer(platform::Answer::Yes);
    const size_t asked = dialogs.Count();
    AutoScout24SearchOnlineListings();
    ASSERT_GT(dialogs.Count(), asked);
    // The question itself accounts for one dialog, so only a second one counts as a result.
    // Starting from 0, the question makes the count 1 and a failure message makes it 2, which is
    // greater than asked + 1.
    ASSERT_TRUE(PumpUntil([&] { return AutoScout24DoppiWindow()->isVisible() || dialogs.Count() > asked + 1; }));
    PumpUntil([&] {
      PumpPending();
      return areas.StatusPanels().empty();
    });
  }
};

TEST_F(AutoScout24OnlineTest, ListsOnlineListingsMatchedByExactId) {
  const KitAd& car = db.Ad("2");
  const KitAd& bike = db.Ad("3");
  // The status rows tie local ads to online ids: X1 belongs to the car and X77 to the bike, so
  // listing X7 has to come out without a local ad.
  SetStatusRow(car.Id, "Attivo 01/01/2024 08.00.00", "X1");
  SetStatusRow(bike.Id, "Attivo 01/01/2024 08.00.00", "X77");  // contains "X7", is not it
  relay.Answer("POST", kRelayPath,
               {200, "[{\"id\":\"X1\",\"model\":\"Panda  4x4\\r\\n ...\",\"prezzo\":12.500,\"data\":\"2024-02-01 10:00:00\","
                     "\"end\":\"OK\"},{\"id\":\"X7\",\"model\":\"\",\"descrizione\":\"Tipo SW\",\"prezzo\":null,"
                     "\"data\":\"\",\"end\":\"OK\"},{\"id\":\"X9\",\"model\":\"\",\"descrizione\":\"\",\"end\":\"OK\"}]"});
  // A leftover text is put in the cache so that the empty text expected after the search proves it
  // was cleared.
  SetAutoScout24ListingCache("old");
  Search();

  const FakeRequest r = RelayRequests().at(0);
  EXPECT_EQ(r.Form("action"), "listwithname");
  EXPECT_EQ(r.Form("multicode"), kDealerPassword);
  ExpectPasswordOnlyInBodies();
  EXPECT_EQ(AutoScout24ListingText(), "");

  TForm_Doppi* w = AutoScout24DoppiWindow();
  ASSERT_TRUE(w->isVisible());
  // Three listings give two rows. X7 has no model and takes its title from descrizione, while X9
  // has neither and is left out.
  ASSERT_EQ(w->ListaDoppi->topLevelItemCount(), 2);
  QTreeWidgetItem* first = w->ListaDoppi->topLevelItem(0);
  EXPECT_EQ(first->text(kDoppiTitle).toStdString(), "Panda 4x4");
  // The relay sends 12.500 without quotes, which JSON would read as twelve and a half; the dot has
  // to be taken as a thousands separator to give 12500.
  EXPECT_EQ(first->text(kDoppiPrice).toStdString(), "12500 €");
  EXPECT_EQ(first->text(kDoppiDate).toStdString(), "01/02/2024 10.00.00");
  EXPECT_EQ(first->text(kDoppiLocalAd).toStdString(), car.Id);
  EXPECT_EQ(first->text(kDoppiPresent).toStdString(), "1");
  QTreeWidgetItem* second = w->ListaDoppi->topLevelItem(1);
  EXPECT_EQ(second->text(kDoppiTitle).toStdString(), "Tipo SW");
  EXPECT_EQ(second->text(kDoppiPrice).toStdString(), "");
  EXPECT_EQ(second->text(kDoppiLocalAd).toStdString(), "");
  EXPECT_EQ(second->text(kDoppiPresent).toStdString(), "0");
  EXPECT_EQ(w->ListaDoppi->headerItem()->text(0).toStdString(), "Titolo (2)");
  EXPECT_FALSE(w->AutoArchive->isVisible());

  // The window's delete button deletes the chosen listing online.
  relay.ClearRequests();
  // The relay confirms a deletion with the text 204 in the body of an ordinary 200 answer.
  relay.Answer("POST", kRelayPath, {200, "204"});
  second->setCheckState(0, Qt::Checked);
  w->BtElimina->click();
  ASSERT_TRUE(relay.WaitForRequests("POST", kRelayPath, 1));
  EXPECT_EQ(RelayRequests()[0].Form("action"), "delete");
  EXPECT_EQ(RelayRequests()[0].Form("listingID"), "X7");
  auto panels = areas.StatusPanels();
  ASSERT_FALSE(panels.empty());
  TForm_Status* panel = panels.back();
  ASSERT_TRUE(PumpUntil([&] { return panel->Status->text().contains("Completata"); }));
  // Deleting X7 must leave the bike's row alone, although its id X77 begins with the same
  // characters.
  EXPECT_EQ(StatusRow(bike.Id, "adid"), "X77");
}

// Appends whole copies only, so the result can run past `bytes` by less than one piece.
std::string Repeat(const std::string& piece, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

// The loop includes kMaxRelayListings itself, so the list holds exactly one listing more than the
// limit and would be valid otherwise.
std::string TooLongList() {
  std::string out = "[";
  for (size_t i = 0; i <= kMaxRelayListings; ++i)
    out += (i > 0 ? ",{\"id\":\"X" : "{\"id\":\"X") + std::to_string(i) + "\",\"model\":\"Auto\",\"end\":\"OK\"}";
  return out + "]";
}

// The failure table keeps only the c_str() pointer of this text, so the string has to outlive the
// call; the static local ensures that.
const std::string& TooLongText() {
  static const std::string text = "L'elenco degli annunci di AutoScout24 contiene più di " +
                                  std::to_string(kMaxRelayListings) + " annunci: la ricerca è stata interrotta.";
  return text;
}

struct SearchFailure {
  const char* name;
  FakeAnswer answer;
  const char* message;
  int timeout_ms = 60000;  // only the time-out case waits less than the answer takes
};

// Each answer must end in its own message with the results window hidden. The delayed answer is a
// usable list that arrives after 2500 ms against a limit of 1500 ms, so only the delay can explain
// its message. An empty array counts as a failed answer too, not as a search without results.
TEST_F(AutoScout24OnlineTest, FailuresShowTheirMessageAndNoWindow) {
  for (const SearchFailure& c : std::vector<SearchFailure>{
           {"garbage", {200, "<html>Forbidden</html>"}, "Si è verificato un errore di connessione con autoscout24."},
           {"time-out", FakeAnswer::Delayed(200, "[{\"id\":\"X1\",\"end\":\"OK\"}]", 2500),
            "Impossibile connettersi al server.", 1500},
           {"id markers, 1 MB", {200, Repeat("\"id\":\"X\",", 1 << 20)},
            "Si è verificato un errore di connessione con autoscout24."},
           {"id markers in an open array, 1 MB", {200, "[" + Repeat("{\"id\":\"X\",\"model\":\"A\"", 1 << 20)},
            "Si è verificato un errore di connessione con autoscout24."},
           {"an empty list", {200, "[]"}, "Si è verificato un errore di connessione con autoscout24."},
           {"too many listings", {200, TooLongList()}, TooLongText().c_str()}}) {
    SCOPED_TRACE(c.name);
    // Set on every pass, so the short limit of the time-out case does not carry over into the
    // cases after it.
    AutoScout24Times().VerifyTimeoutMs = c.timeout_ms;
    relay.Answer("POST", kRelayPath, c.answer);
    ResetPeakResident();
    // Taken right after the reset, so the difference checked below is the growth caused by this
    // one answer.
    const long before = PeakResidentMegabytes();
    Search();
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Texts().back() == c.message; }));
    EXPECT_FALSE(AutoScout24DoppiWindow()->isVisible());
    EXPECT_LT(PeakResidentMegabytes() - before, 200);
  }
}

// FetchMatchingListing has three outcomes: a whole list comes back unchanged, an answer that is
// not an acceptable list becomes a fixed text, and a dropped connection gives an empty string.
TEST_F(AutoScout24OnlineTest, TheMatchingListingIsHandedOnOnlyWhenItIsAWholeList) {
  UnregisterPortalConnectors();
  InstallVehicles();
  // InstallVehicles() puts in its own Settings callback, so the test's settings have to be
  // assigned after it.
  AutoScout24Services().Settings = [this] { return settings; };
  const auto fetch = ConnectorEntry("autoscout24").Services.FetchMatchingListing;
  ASSERT_TRUE(fetch);
  const std::string good = "[{\"id\":\"X1\",\"model\":\"Panda\",\"prezzo\":12.500,\"end\":\"OK\"}]";
  for (const auto& [name, body, handed] : std::vector<std::tuple<const char*, std::string, std::string>>{
           {"a whole list", good, good},
           {"id markers, 1 MB", Repeat("\"id\":\"X\",", 1 << 20), "Risposta non riconosciuta"},
           {"an empty list", "[]", "Risposta non riconosciuta"},
           {"too many listings", TooLongList(), "Risposta non riconosciuta"}}) {
    SCOPED_TRACE(name);
    relay.Answer("POST", kRelayPath, {200, body});
    EXPECT_EQ(fetch(), handed);
  }
  relay.Answer("POST", kRelayPath, FakeAnswer::Dropped());
  EXPECT_EQ(fetch(), "");
  UnregisterPortalConnectors();
}

// The matching window reading the relay's listwithname answer through the installed connector.
class AutoScout24MatchingWindowTest : public AutoScout24OnlineTest {
 protected:
  void SetUp() override {
    AutoScout24OnlineTest::SetUp();
    UnregisterPortalConnectors();
    InstallVehicles();
    AutoScout24Services().Settings = [this] { return settings; };
    // With a list still in the cache, the window might not need the relay's answer that the test
    // has prepared.
    AutoScout24ListingCache.Reset();
  }
  void TearDown() override {
    AutoScout24ListingCache.Reset();
    UnregisterPortalConnectors();
    AutoScout24OnlineTest::TearDown();
  }
  // Opens the window on the relay's answer; true once it shows rows or a message came.
  bool Open(TForm_Abbina& window) {
    // Counted before the window starts, so messages from earlier passes of a loop are not taken
    // for this window's result.
    const size_t asked = dialogs.Count();
    window.PortalKey = "autoscout24";
    window.Inizializza("1", "", -1);
    return PumpUntil([&] { return dialogs.Count() > asked || window.Lista->topLevelItemCount() > 0; }, 20000);
  }
  // A missing item gives an empty vector, so a comparison fails cleanly instead of dereferencing
  // null.
  static std::vector<std::string> Row(const TForm_Abbina& window, int i) {
    std::vector<std::string> row;
    QTreeWidgetItem* item = window.Lista->topLevelItem(i);
    for (int c = 0; item != nullptr && c < item->columnCount(); ++c) row.push_back(item->text(c).toStdString());
    return row;
  }
};

struct HostileListing {
  const char* name;
  std::string body;
  std::vector<std::vector<std::string>> rows;  // title, date, price, views, id
};

// Markers inside nested objects or names must not produce rows, and names are cut to 1000
// characters. The escaped marker decodes to five characters, so 200 copies fill the expected title
// exactly. Ids and prices keep their digits as text: 18446744073709551620 is five above the
// largest unsigned 64-bit value and would change if it passed through an integer or a double.
TEST_F(AutoScout24MatchingWindowTest, HostileListsAreReadInOnePass) {
  const std::string twenty = "18446744073709551620";
  const std::string long_model = Repeat("A", 1 << 20);
  for (const HostileListing& c : std::vector<HostileListing>{
           {"nested id markers, 1 MB",
            "[{\"id\":\"A1\",\"model\":\"Panda\",\"prezzo\":7.500,\"n\":[" + Repeat("{\"id\":1},", 1 << 20) + "{}]}]",
            {{"Panda", "", "7500 €", "0", "A1"}}},
           {"id markers inside the names, 1 MB",
            "[{\"id\":\"A1\",\"model\":\"" + Repeat("\\\"id\\\":", 1 << 20) + "\"},{\"id\":\"A2\",\"model\":\"Golf\"}]",
            {{Repeat("\"id\":", 1000).substr(0, 1000), "", "", "0", "A1"}, {"Golf", "", "", "0", "A2"}}},
           {"numbers past every range",
            "[{\"id\":" + twenty + ",\"model\":\"Golf\",\"prezzo\":" + twenty + "},{\"id\":\"A2\",\"model\":\"Tipo\",\"prezzo\":" +
                std::string(46, '9') + "}]",
            {{"Golf", "", twenty + " €", "0", twenty}, {"Tipo", "", std::string(46, '9') + " €", "0", "A2"}}},
           {"a 1 MB name", "[{\"id\":\"A1\",\"model\":\"" + long_model + "\"}]", {{long_model.substr(0, 1000), "", "", "0", "A1"}}},
       }) {
    SCOPED_TRACE(c.name);
    // Each case needs its own fetch; a list kept from the previous pass could hide the new answer.
    AutoScout24ListingCache.Reset();
    relay.Answer("POST", kRelayPath, {200, c.body});
    ResetPeakResident();
    const long before = PeakResidentMegabytes();
    TForm_Abbina window;
    ASSERT_TRUE(Open(window));
    EXPECT_LT(PeakResidentMegabytes() - before, 200);
    ASSERT_EQ(window.Lista->topLevelItemCount(), static_cast<int>(c.rows.size()));
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(Row(window, static_cast<int>(i)), c.rows[i]);
  }
}

TEST_F(AutoScout24MatchingWindowTest, BadAnswersShowTheirMessageAndNoRow) {
  // Shorter than the 1500 ms of the slow reply below, so that reply runs into the time-out.
  AutoScout24Times().VerifyTimeoutMs = 600;
  BadAnswerContext context;
  context.LoginPage = "<html><body><form><input name=\"password\"></form>Accedi</body></html>";
  context.GoodBody = "[{\"id\":\"A1\",\"model\":\"Panda\",\"prezzo\":7.500,\"data\":\"2024-02-01 10:00:00\"}]";
  context.SlowReplyMs = 1500;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    relay.Answer("POST", kRelayPath, bad.Answer);
    TForm_Abbina window;
    ASSERT_TRUE(Open(window));
    const std::string said = dialogs.Texts().back();
    // Either text is accepted because the table mixes answers that fail in transport with answers
    // whose content cannot be read.
    EXPECT_TRUE(said == "Impossibile connettersi al server." ||
                said == "Si è verificato un errore nella lettura degli annunci online di AutoScout24, riprova più tardi.")
        << said;
    EXPECT_FALSE(window.isVisible());
    // A rejected answer must not stay in the cache, where the next window could pick it up as a
    // list.
    EXPECT_EQ(AutoScout24ListingCache.Text(), "");
  }
  // The good answer itself fills the window.
  relay.Answer("POST", kRelayPath, {200, context.GoodBody});
  // Same fixture and time limit as in the loop, so a filled row here shows that the answers, not
  // the setup, caused the failures above.
  TForm_Abbina window;
  ASSERT_TRUE(Open(window));
  ASSERT_EQ(window.Lista->topLevelItemCount(), 1);
  EXPECT_EQ(Row(window, 0)[0], "Panda");
  EXPECT_EQ(Row(window, 0)[4], "A1");
}

}  // namespace
