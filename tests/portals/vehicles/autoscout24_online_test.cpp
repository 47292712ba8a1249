#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <tuple>

#include "autoscout24_fixture.h"
#include "portals/vehicles/vehicles.h"
#include "publishing/connector_table.h"
#include "publishing/form_doppi.h"
#include "publishing/form_status.h"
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
    if (TForm_Doppi* w = AutoScout24DoppiWindow()) {
      w->ListaDoppi->clear();
      w->hide();
    }
    AutoScout24Test::TearDown();
  }
  // Answers the question and waits for the panel to go.
  void Search() {
    dialogs.PushAnswer(platform::Answer::Yes);
    const size_t asked = dialogs.Count();
    AutoScout24SearchOnlineListings();
    ASSERT_GT(dialogs.Count(), asked);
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
  SetStatusRow(car.Id, "Attivo 01/01/2024 08.00.00", "X1");
  SetStatusRow(bike.Id, "Attivo 01/01/2024 08.00.00", "X77");  // contains "X7", is not it
  relay.Answer("POST", kRelayPath,
               {200, "[{\"id\":\"X1\",\"model\":\"Panda  4x4\\r\\n ...\",\"prezzo\":12.500,\"data\":\"2024-02-01 10:00:00\","
                     "\"end\":\"OK\"},{\"id\":\"X7\",\"model\":\"\",\"descrizione\":\"Tipo SW\",\"prezzo\":null,"
                     "\"data\":\"\",\"end\":\"OK\"},{\"id\":\"X9\",\"model\":\"\",\"descrizione\":\"\",\"end\":\"OK\"}]"});
  SetAutoScout24ListingCache("old");
  Search();

  const FakeRequest r = RelayRequests().at(0);
  EXPECT_EQ(r.Form("action"), "listwithname");
  EXPECT_EQ(r.Form("multicode"), kDealerPassword);
  ExpectPasswordOnlyInBodies();
  EXPECT_EQ(AutoScout24ListingText(), "");

  TForm_Doppi* w = AutoScout24DoppiWindow();
  ASSERT_TRUE(w->isVisible());
  ASSERT_EQ(w->ListaDoppi->topLevelItemCount(), 2);
  QTreeWidgetItem* first = w->ListaDoppi->topLevelItem(0);
  EXPECT_EQ(first->text(kDoppiTitle).toStdString(), "Panda 4x4");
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
  EXPECT_EQ(StatusRow(bike.Id, "adid"), "X77");
}

std::string Repeat(const std::string& piece, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

std::string TooLongList() {
  std::string out = "[";
  for (size_t i = 0; i <= kMaxRelayListings; ++i)
    out += (i > 0 ? ",{\"id\":\"X" : "{\"id\":\"X") + std::to_string(i) + "\",\"model\":\"Auto\",\"end\":\"OK\"}";
  return out + "]";
}

const std::string& TooLongText() {
  static const std::string text = "L'elenco degli annunci di AutoScout24 contiene più di " +
                                  std::to_string(kMaxRelayListings) + " annunci: la ricerca è stata interrotta.";
  return text;
}

struct SearchFailure {
  const char* name;
  FakeAnswer answer;
  const char* message;
};

TEST_F(AutoScout24OnlineTest, FailuresShowTheirMessageAndNoWindow) {
  AutoScout24Times().VerifyTimeoutMs = 1500;
  for (const SearchFailure& c : std::vector<SearchFailure>{
           {"garbage", {200, "<html>Forbidden</html>"}, "Si è verificato un errore di connessione con autoscout24."},
           {"time-out", FakeAnswer::Delayed(200, "[{\"id\":\"X1\",\"end\":\"OK\"}]", 2500),
            "Impossibile connettersi al server."},
           {"id markers, 1 MB", {200, Repeat("\"id\":\"X\",", 1 << 20)},
            "Si è verificato un errore di connessione con autoscout24."},
           {"id markers in an open array, 1 MB", {200, "[" + Repeat("{\"id\":\"X\",\"model\":\"A\"", 1 << 20)},
            "Si è verificato un errore di connessione con autoscout24."},
           {"an empty list", {200, "[]"}, "Si è verificato un errore di connessione con autoscout24."},
           {"too many listings", {200, TooLongList()}, TooLongText().c_str()}}) {
    SCOPED_TRACE(c.name);
    relay.Answer("POST", kRelayPath, c.answer);
    ResetPeakResident();
    const long before = PeakResidentMegabytes();
    Search();
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Texts().back() == c.message; }));
    EXPECT_FALSE(AutoScout24DoppiWindow()->isVisible());
    EXPECT_LT(PeakResidentMegabytes() - before, 200);
  }
}

TEST_F(AutoScout24OnlineTest, TheMatchingListingIsHandedOnOnlyWhenItIsAWholeList) {
  UnregisterPortalConnectors();
  InstallVehicles();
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

}  // namespace
