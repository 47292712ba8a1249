// The eBay listing report read against local item and description pages, imported twice.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/database.h"
#include "core/image_helpers.h"
#include "core/http_helper.h"
#include "exchange/import_ebay_listing.h"
#include "support/bad_answers.h"
#include "support/fake_portal.h"
#include "support/fake_http_server.h"
#include "support/temp_data_folder.h"

namespace {

// Finds the report beside this source file when __FILE__ is absolute, otherwise by walking up from
// the working directory until a folder holds tests/exchange/data, so the tests also run from a
// build folder below the source tree.
std::string ReportFixture() {
  namespace fs = std::filesystem;
  fs::path here = fs::path(__FILE__).parent_path() / "data" / "ebay_inserzioni.csv";
  // __FILE__ can be a relative path, depending on how the compiler was called. It would then be
  // resolved against the working directory, so only an absolute one is used here.
  if (here.is_absolute() && fs::exists(here)) return TempDataFolder::Read(here.string());
  for (fs::path dir = fs::current_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "tests/exchange/data/ebay_inserzioni.csv"))
      return TempDataFolder::Read((dir / "tests/exchange/data/ebay_inserzioni.csv").string());
    // The parent of a root folder is the root itself, so dir never becomes empty there and the
    // loop would not end without this break.
    if (dir == dir.parent_path()) break;
  }
  // ADD_FAILURE marks the test as failed but does not leave it: the caller goes on with an empty
  // report, and its later expectations will probably fail too. This message is the one to look at
  // first.
  ADD_FAILURE() << "fixture not found";
  return {};
}

// Builds the pieces of an item page the importer reads: product name and price, the two features
// Marca and Condizione, and two photo links made from the name. "Faro" gives /img/Faro1.webp and
// /img/Faro2.jpg. The test server answers only .jpg names, so both photos can be stored only if
// the .webp link is asked for as .jpg.
std::string ItemPage(const std::string& base, const std::string& name, const std::string& price) {
  return "<html><script>{\"@type\":\"Product\",\"name\":\"" + name + "\",\"offers\":{\"price\":\"" + price +
         "\"},\"acceptedPaymentMethod\":1}</script><script>{\"features\":{\"a\":{\"b\":[{\"labels\":[{\"text\":\"Marca\"}]}]"
         ",\"values\":[{\"text\":\"Bosch\"}]}]},{\"labels\":[{\"text\":\"Condizione\"}]}]},\"values\":[{\"text\":\"Usato\"}]}]}}}}"
         "</script><script>{\"zoomImg\":{\"URL\":\"" + base + "/img/" + name + "1.webp\",\"originalSize\":1},"
         "\"zoomImg\":{\"URL\":\"" + base + "/img/" + name + "2.jpg\",\"originalSize\":1}}</script>\"pageLoadTime\"</html>";
}

// Replaces every occurrence of from. The search goes on behind the inserted text, so a replacement
// that contains from is not replaced again: "aa" with "a" to "ab" gives "abab". An empty from
// would never end, because it is found at every position.
std::string Swap(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) text.replace(pos, from.size(), to);
  return text;
}

class ImportEbayListingTest : public ::testing::Test {
 protected:
  TempDataFolder folder;
  // Built from folder, so it has to be declared after it: members are constructed in this order
  // and destroyed in reverse.
  TestDatabases databases{folder};
  FakeHttpServer server;
  std::mutex mutex;
  std::map<std::string, std::string> pages, browser_pages;
  std::string photo;
  ImportInputs inputs;
  int browser_calls = 0;
  // Downloads answered while some writer held DatabaseLock.
  std::atomic<int> downloads{0}, locked_downloads{0};
  // Called on a server thread while the importer waits for the answer. Trying from another thread
  // matters: a lock that its holder may enter again would look free if the importing thread tried
  // it itself. When the try succeeds the lock is given back at once, so the probe does not block
  // the import.
  void NoteDownload() {
    ++downloads;
    if (DatabaseLock.TryEnter())
      DatabaseLock.Leave();
    else
      ++locked_downloads;
  }

  ImportEbayListingTest() {
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    photo = EncodeJpegImage(image, 80);
    // One handler serves both kinds of page, with the whole path as key into pages. An item
    // without an entry gets a 404, so a test takes a page away simply by erasing its entry.
    server.server().Get(R"(/(itm|itmdesc)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      NoteDownload();
      std::lock_guard<std::mutex> lock(mutex);
      auto it = pages.find(req.path);
      if (it == pages.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "text/html");
    });
    server.server().Get(R"(/img/(\w+)\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
      NoteDownload();
      // A photo name containing "Rotto" gets a 404. The request has been counted by then, so
      // failed downloads are probed for the lock too.
      if (req.path.find("Rotto") != std::string::npos) {
        res.status = 404;
        return;
      }
      res.set_content(photo, "image/jpeg");
    });
    server.Start();
    // The importer takes its page addresses from the process environment. The destructor has to
    // remove both variables, or tests that run later in the same process would ask a server that
    // is gone.
    setenv("BRIVOLAMPEX_EBAY_ITEM_PAGES_URL", server.base_url().c_str(), 1);
    setenv("BRIVOLAMPEX_EBAY_ITEM_DESCRIPTIONS_URL", server.base_url().c_str(), 1);
    const std::string base = server.base_url();
    // The items take different paths: 1111 has a complete page, 3333 needs the browser, and 4444
    // shows the text the importer takes for an item that no longer exists. 2222 has no page, since
    // the country filter drops it beforehand.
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
  // The item pages' reader; empty: the importer's own.
  std::function<std::string(const std::string&)> page_get;
  std::vector<std::pair<int, std::string>> row_states;  // row, "caption | status"
  std::vector<int> rows_done;
  std::vector<std::string> statuses;
  ImportReport Run() {
    ImportEnvironment env;
    env.row = [this](int row, const std::string& caption, const std::string& status) {
      row_states.emplace_back(row, caption + " | " + status);
    };
    env.row_done = [this](int row) { rows_done.push_back(row); };
    env.status = [this](const std::string& status) { statuses.push_back(status); };
    env.db = Database.get();
    // Nothing sets this flag, so each import runs to its end.
    env.stop = std::make_shared<std::atomic<bool>>(false);
    env.http_fetch = HttpPhotoFetcher();
    env.http_answer = HttpPhotoAnswerFetcher();
    env.ics_fetch = IcsPhotoFetcher(20);
    EbayPages fetch;
    fetch.get = page_get;
    // Stands for the browser. A page from browser_pages wins when its path occurs in the address;
    // otherwise 3333 gets a complete product page and other addresses get empty text, which the
    // importer treats as a failed fetch.
    fetch.browser = [this](const std::string& url) {
      ++browser_calls;
      for (const auto& [path, page] : browser_pages)
        if (url.find(path) != std::string::npos) return page;
      // A browser page set for 1111 also withholds the product page of 3333. One test uses this to
      // see a missing item and a failed fetch in the same run.
      return url.find("/itm/3333") != std::string::npos && !browser_pages.count("/itm/1111")
                 ? ItemPage(server.base_url(), "Cerchio", "150.50")
                 : std::string();
    };
    return ImportEbayListing(ReportFixture(), inputs, env, fetch);
  }
  std::string One(const std::string& sql) { return Database->Query(sql).Scalar(); }
};

TEST_F(ImportEbayListingTest, ReportCreatesThenUpdatesInPlace) {
  // The country filter makes the difference: four items in the report, three of them for IT.
  EXPECT_EQ(CountEbayListingItems(ReportFixture(), "IT"), 3);
  EXPECT_EQ(CountEbayListingItems(ReportFixture(), ""), 4);
  ImportReport first = Run();
  // 1111 and 3333 are added and 4444 is skipped. The item of the other country is in neither
  // number.
  EXPECT_EQ(first.end_text, "Operazione completata, 2 annunci inseriti, 1 annunci saltati");
  // Only 3333 needs the browser; a page that says the item is gone is believed without a second
  // look.
  EXPECT_EQ(browser_calls, 1);
  const std::string faro = One("SELECT id FROM table_annunci WHERE rif = 'Rif.1111'");
  ASSERT_FALSE(faro.empty());
  EXPECT_EQ(One("SELECT titolo FROM table_annunci WHERE rif = 'Rif.1111'"), "Faro");
  EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.1111'"), "80");
  const std::string text = One("SELECT testo FROM table_annunci WHERE rif = 'Rif.1111'");
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // the title, an empty line and the features.
  EXPECT_EQ(text.rfind("Faro\r\n\r\nMarca : Bosch\r\n\r\n", 0), 0u) << text;
  // The page carries a Condizione feature too, but it must not be listed in the ad text.
  EXPECT_EQ(text.find("Condizione"), std::string::npos);
  EXPECT_EQ(One("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = " + faro), "2");
  // Decimals are cut off: 150.50 is stored as 150.
  EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.3333'"), "150");
  EXPECT_EQ(One("SELECT COUNT(*) FROM table_annunci WHERE rif = 'Rif.2222'"), "0");  // another country

  // Second run without updating: both skipped. With updating: rewritten in place.
  ImportReport skipped = Run();
  EXPECT_EQ(skipped.added, 0);
  // The two known ads and the missing 4444.
  EXPECT_EQ(skipped.skipped, 3);
  pages["/itm/1111"] = ItemPage(server.base_url(), "Faro destro", "75.00");
  inputs.update_during_scan = true;
  ImportReport updated = Run();
  EXPECT_EQ(updated.added, 0);
  // The same id shows that the row was rewritten, which keeps the photos and other rows that refer
  // to it attached.
  EXPECT_EQ(One("SELECT id FROM table_annunci WHERE rif = 'Rif.1111'"), faro);
  EXPECT_EQ(One("SELECT titolo FROM table_annunci WHERE id = " + faro), "Faro destro");
  EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE id = " + faro), "75");
  // The new title puts a space into the photo links, and the server's photo route does not match a
  // space. The two photos counted are therefore those already stored: an update that gets no
  // photos must not lose the old ones.
  EXPECT_EQ(One("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = " + faro), "2");
  EXPECT_EQ(One("SELECT COUNT(*) FROM table_annunci"), "2");
}

// An item page that is not the item's (login page, error page, JSON error, empty or cut body,
// 5xx, dropped, late) leaves the imported ad as it was and adds nothing.
TEST_F(ImportEbayListingTest, BadItemPagesChangeNoAd) {
  ASSERT_EQ(Run().added, 2);
  const std::string faro = One("SELECT id FROM table_annunci WHERE rif = 'Rif.1111'");
  FakePortal portal;
  // Only 1111 will answer badly. The other two item pages are served as before, and descriptions
  // and photos still come from the fixture's server, because only the item page address is
  // changed.
  for (const char* path : {"/itm/3333", "/itm/4444"}) portal.ServePage(path, pages[path]);
  setenv("BRIVOLAMPEX_EBAY_ITEM_PAGES_URL", portal.Url().c_str(), 1);
  page_get = [](const std::string& url) { return IcsHttpGet(url, "", 1); };
  // Without updating, the known ad would be passed over and its unchanged values would prove
  // nothing.
  inputs.update_during_scan = true;
  // The page handed over differs from the stored ad in title and price, so anything taken from a
  // damaged copy of it would show against "Faro" and 80 below.
  const BadAnswerContext context{"<html><form id=\"signin-form\"><input name=\"userid\"></form></html>",
                                 ItemPage(server.base_url(), "Faro destro", "75.00"), 2500};
  // The ad is not reset between answers. One that changes it makes the following rounds fail as
  // well, so the first failing trace name is the one to look at.
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    portal.Answer("GET", "/itm/1111", bad.Answer);
    const ImportReport report = Run();
    EXPECT_EQ(report.added, 0);
    EXPECT_EQ(One("SELECT COUNT(*) FROM table_annunci"), "2");
    EXPECT_EQ(One("SELECT titolo FROM table_annunci WHERE id = " + faro), "Faro");
    EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE id = " + faro), "80");
    EXPECT_EQ(One("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = " + faro), "2");
  }
}

TEST_F(ImportEbayListingTest, DownloadsRunWithoutTheDatabaseLockAndRowsTellEachItem) {
  // Only the second photo of 1111 breaks; the first one keeps its good link.
  pages["/itm/1111"] = Swap(ItemPage(server.base_url(), "Faro", "80.00"), "Faro2.jpg", "Rotto2.jpg");
  ImportReport report = Run();
  EXPECT_EQ(report.added, 2);
  // Five page requests and four photo links make nine even without repeats. This check keeps the
  // zero below from passing just because nothing was downloaded.
  EXPECT_GT(downloads.load(), 6);
  EXPECT_EQ(locked_downloads.load(), 0);
  // The 404 photo is given up when the second chance brings nothing either; its link is listed.
  EXPECT_EQ(report.photo_problems, std::vector<std::string>{"Faro - " + server.base_url() + "/img/Rotto2.jpg"});
  const std::string faro = One("SELECT id FROM table_annunci WHERE rif = 'Rif.1111'");
  // The photo that did arrive is kept, and the ad is added without the other one.
  EXPECT_EQ(One("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = " + faro), "1");

  auto states_of = [&](int row) {
    std::vector<std::string> out;
    for (const auto& [r, state] : row_states)
      if (r == row) out.push_back(state);
    return out;
  };
  // The last photo step is shown for the broken photo too, and the row still ends with
  // "Inserito!". A lost photo is told in photo_problems, not in the row's status.
  EXPECT_EQ(states_of(0), (std::vector<std::string>{"Lettura... | In corso...", "Faro | Verifica...",
                                                   "Faro | Download dettagli", "Faro | Download immagine 1/2",
                                                   "Faro | Download immagine 2/2", "Faro | Inserito!"}));
  // The caption stays "Lettura..." until the browser's page brings the title, since the plain page
  // had none.
  EXPECT_EQ(states_of(1), (std::vector<std::string>{"Lettura... | In corso...", "Lettura... | Switch to browser...",
                                                   "Cerchio | Verifica...", "Cerchio | Download dettagli",
                                                   "Cerchio | Download immagine 1/2", "Cerchio | Download immagine 2/2",
                                                   "Cerchio | Inserito!"}));
  EXPECT_EQ(states_of(2), (std::vector<std::string>{"Lettura... | In corso...", "Lettura... | Inesistente"}));
  EXPECT_EQ(rows_done, (std::vector<int>{0, 1, 2}));
  ASSERT_FALSE(statuses.empty());
  // The number counts the items already finished, so it runs from 0 to 2 for three items and never
  // reaches 3.
  EXPECT_EQ(statuses.front(), "Importazione annuncio 0 di 3");
  EXPECT_EQ(statuses.back(), "Importazione annuncio 2 di 3");
}

TEST_F(ImportEbayListingTest, AFailedBrowserFetchOrAMissingItemThereKeepsItsRow) {
  // With its entry gone the plain request for 3333 gets a 404, and the browser has nothing for it
  // either.
  pages.erase("/itm/3333");
  pages["/itm/1111"] = "<html>nessun dato</html>";
  browser_pages["/itm/1111"] = "<html>Abbiamo guardato dappertutto</html>";
  ImportReport report = Run();
  // The failed item 3333 counts neither as added nor as skipped, which is why only two of the
  // three items appear in these numbers.
  EXPECT_EQ(report.added, 0);
  EXPECT_EQ(report.skipped, 2);  // the missing item after the browser and the one missing at once
  // Entries 0 and 3 are the "In corso..." states that open rows 0 and 1. The indexes hold only
  // while both rows go through exactly three states.
  EXPECT_EQ(row_states[1].second, "Lettura... | Switch to browser...");
  EXPECT_EQ(row_states[2].second, "Lettura... | Inesistente");
  EXPECT_EQ(row_states[4].second, "Lettura... | Switch to browser...");
  EXPECT_EQ(row_states[5].second, "Lettura... | Errore item : 3333");
  EXPECT_EQ(rows_done, std::vector<int>{2});  // only the row of 4444 goes away
}

}  // namespace
