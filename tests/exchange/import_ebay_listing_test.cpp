// The eBay listing report read against local item and description pages, imported twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/database.h"
#include "core/image_helpers.h"
#include "exchange/import_ebay_listing.h"
#include "support/fake_http_server.h"
#include "support/temp_data_folder.h"

namespace {

std::string ReportFixture() {
  namespace fs = std::filesystem;
  fs::path here = fs::path(__FILE__).parent_path() / "data" / "ebay_inserzioni.csv";
  if (here.is_absolute() && fs::exists(here)) return TempDataFolder::Read(here.string());
  for (fs::path dir = fs::current_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "tests/exchange/data/ebay_inserzioni.csv"))
      return TempDataFolder::Read((dir / "tests/exchange/data/ebay_inserzioni.csv").string());
    if (dir == dir.parent_path()) break;
  }
  ADD_FAILURE() << "fixture not found";
  return {};
}

std::string ItemPage(const std::string& base, const std::string& name, const std::string& price) {
  return "<html><script>{\"@type\":\"Product\",\"name\":\"" + name + "\",\"offers\":{\"price\":\"" + price +
         "\"},\"acceptedPaymentMethod\":1}</script><script>{\"features\":{\"a\":{\"b\":[{\"labels\":[{\"text\":\"Marca\"}]}]"
         ",\"values\":[{\"text\":\"Bosch\"}]}]},{\"labels\":[{\"text\":\"Condizione\"}]}]},\"values\":[{\"text\":\"Usato\"}]}]}}}}"
         "</script><script>{\"zoomImg\":{\"URL\":\"" + base + "/img/" + name + "1.webp\",\"originalSize\":1},"
         "\"zoomImg\":{\"URL\":\"" + base + "/img/" + name + "2.jpg\",\"originalSize\":1}}</script>\"pageLoadTime\"</html>";
}

class ImportEbayListingTest : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};
  FakeHttpServer server;
  std::mutex mutex;
  std::map<std::string, std::string> pages;
  std::string photo;
  ImportInputs inputs;
  int browser_calls = 0;

  ImportEbayListingTest() {
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    photo = EncodeJpegImage(image, 80);
    server.server().Get(R"(/(itm|itmdesc)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = pages.find(req.path);
      if (it == pages.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "text/html");
    });
    server.server().Get(R"(/img/(\w+)\.jpg)", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(photo, "image/jpeg");
    });
    server.Start();
    setenv("BRIVOLAMPEX_EBAY_ITEM_PAGES_URL", server.base_url().c_str(), 1);
    setenv("BRIVOLAMPEX_EBAY_ITEM_DESCRIPTIONS_URL", server.base_url().c_str(), 1);
    const std::string base = server.base_url();
    pages["/itm/1111"] = ItemPage(base, "Faro", "80.00");
    pages["/itmdesc/1111"] = "<div data-testid=x-item-description-child><p>Faro  originale</p><script>";
    pages["/itm/3333"] = "<html>caricamento...</html>";  // the product data come only from the browser
    pages["/itmdesc/3333"] = "<div data-testid=x-item-description-child>Cerchio in lega<script>";
    pages["/itm/4444"] = "<html>Abbiamo guardato dappertutto</html>";
    inputs.seller = {"3331", "Mario", "Lazio", "RM", "Roma"};
    inputs.ebay_country = "IT";
  }
  ~ImportEbayListingTest() override {
    unsetenv("BRIVOLAMPEX_EBAY_ITEM_PAGES_URL");
    unsetenv("BRIVOLAMPEX_EBAY_ITEM_DESCRIPTIONS_URL");
  }
  ImportReport Run() {
    ImportEnvironment env;
    env.db = Database.get();
    env.stop = std::make_shared<std::atomic<bool>>(false);
    env.http_fetch = HttpPhotoFetcher();
    env.ics_fetch = IcsPhotoFetcher(20);
    EbayPages fetch;
    fetch.browser = [this](const std::string& url) {
      ++browser_calls;
      return url.find("/itm/3333") != std::string::npos ? ItemPage(server.base_url(), "Cerchio", "150.50") : std::string();
    };
    return ImportEbayListing(ReportFixture(), inputs, env, fetch);
  }
  std::string One(const std::string& sql) { return Database->Query(sql).Scalar(); }
};

TEST_F(ImportEbayListingTest, ReportCreatesThenUpdatesInPlace) {
  EXPECT_EQ(CountEbayListingItems(ReportFixture(), "IT"), 3);
  EXPECT_EQ(CountEbayListingItems(ReportFixture(), ""), 4);
  ImportReport first = Run();
  EXPECT_EQ(first.end_text, "Operazione completata, 2 annunci inseriti, 1 annunci saltati");
  EXPECT_EQ(browser_calls, 1);
  const std::string faro = One("SELECT id FROM table_annunci WHERE rif = 'Rif.1111'");
  ASSERT_FALSE(faro.empty());
  EXPECT_EQ(One("SELECT titolo FROM table_annunci WHERE rif = 'Rif.1111'"), "Faro");
  EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.1111'"), "80");
  const std::string text = One("SELECT testo FROM table_annunci WHERE rif = 'Rif.1111'");
  EXPECT_EQ(text.rfind("Faro\r\n\r\nMarca : Bosch\r\n\r\n", 0), 0u) << text;
  EXPECT_EQ(text.find("Condizione"), std::string::npos);
  EXPECT_EQ(One("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = " + faro), "2");
  EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.3333'"), "150");
  EXPECT_EQ(One("SELECT COUNT(*) FROM table_annunci WHERE rif = 'Rif.2222'"), "0");  // another country

  // Second run without updating: both skipped. With updating: rewritten in place.
  ImportReport skipped = Run();
  EXPECT_EQ(skipped.added, 0);
  EXPECT_EQ(skipped.skipped, 3);
  pages["/itm/1111"] = ItemPage(server.base_url(), "Faro destro", "75.00");
  inputs.update_during_scan = true;
  ImportReport updated = Run();
  EXPECT_EQ(updated.added, 0);
  EXPECT_EQ(One("SELECT id FROM table_annunci WHERE rif = 'Rif.1111'"), faro);
  EXPECT_EQ(One("SELECT titolo FROM table_annunci WHERE id = " + faro), "Faro destro");
  EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE id = " + faro), "75");
  EXPECT_EQ(One("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = " + faro), "2");
  EXPECT_EQ(One("SELECT COUNT(*) FROM table_annunci"), "2");
}

}  // namespace
