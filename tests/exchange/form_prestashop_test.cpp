// The web-shop page reader driven through its window against a local shop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <map>
#include <mutex>
#include <set>

#include "core/database.h"
#include "core/image_helpers.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "exchange/form_prestashop.h"
#include "platform/ui_thread.h"
#include "publishing/window_registry.h"
#include "support/bad_answers.h"
#include "support/fake_http_server.h"
#include "support/fake_portal.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// A local shop serves numbered product pages, and the window's markers are set to the tags those
// pages use. The window is deleted in the destructor body, while the server and the databases
// still exist.
class ShopReader : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};
  FakeHttpServer server;
  // Guards pages and asked while the server thread answers. The tests change the pages between
  // scans, when no request is under way.
  std::mutex mutex;
  std::map<std::string, std::string> pages;
  // A set, so it shows which numbers were requested but not how often.
  std::set<std::string> asked;
  std::string cover;
  TForm_Prestashop* window = nullptr;

  ShopReader() {
    // This first call stores the original pause before a test can replace it. Called later, it
    // would store a test's own function as the default.
    DefaultPause();
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    cover = EncodeJpegImage(image, 80);
    server.server().Get(R"(/prodotto/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      asked.insert(req.matches[1]);
      // A number without an entry gets an empty page and not an error, because the map creates an
      // empty string for it.
      res.set_content(pages[req.matches[1]], "text/html");
    });
    server.server().Get("/cover.jpg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(cover, "image/jpeg");
    });
    server.Start();
    // The three pages cover three outcomes: a complete product, a page that says the product does
    // not exist, and an empty answer.
    pages["5"] = Page("Filtro olio", "1.250,50", "<p>Filtro <span class=\"b\">originale</span></p><br>nuovo");
    pages["6"] = "<ul><li>Prodotto non trovato</li></ul>";
    pages["7"] = "";
    window = new TForm_Prestashop();
    // {X} is where the reader puts the product number, so a scan from 5 to 7 asks for /prodotto/5,
    // /prodotto/6 and /prodotto/7.
    window->Sito->setText(QString::fromStdString(server.base_url() + "/prodotto/{X}"));
    window->TitoloStart->setText("<h1>");
    window->TitoloEnd->setText("</h1>");
    window->PrezzoStart->setText("<b>");
    window->PrezzoEnd->setText("</b>");
    window->DescrizioneStart->setText("<section>");
    window->DescrizioneEnd->setText("</section>");
  }
  // The pause is global, so it is put back for the next test; one test replaces it with a function
  // that counts in a local variable.
  ~ShopReader() override {
    delete window;
    ShopScanPause = DefaultPause();
  }
  // The static is filled once, on the first call, and later calls return that same copy whatever
  // ShopScanPause holds by then.
  static std::function<void(const std::atomic<bool>&)> DefaultPause() {
    static const std::function<void(const std::atomic<bool>&)> pause = ShopScanPause;
    return pause;
  }
  // The title, price and description sit between the markers set in the constructor, and the photo
  // address is in the script at the end. It needs the server's address, so it is called after
  // Start.
  std::string Page(const std::string& title, const std::string& price, const std::string& description) {
    return "<html><h1>" + title + "</h1><b>" + price + "</b><section>" + description + "</section><script>var sharing_img = '" +
           server.base_url() + "/cover.jpg';</script></html>";
  }
  // The second number is the last product and not a count: 5 and 7 read three pages. Start must go
  // off within the click. The wait handles events for at most 2000 rounds of 5 ms, about ten
  // seconds, until the run is over and Start is enabled again.
  void Scan(int first, int last) {
    window->ScanStart->setValue(first);
    window->ScanNumber->setValue(last);
    window->BtStart->click();
    EXPECT_FALSE(window->BtStart->isEnabled());
    for (int i = 0; i < 2000 && (window->Running() || !window->BtStart->isEnabled()); ++i) platform::SleepPumping(5);
    platform::ProcessMessages();
  }
  std::string One(const std::string& sql) { return Database->Query(sql).Scalar(); }
};

TEST(ShopRules, PricesAndDescriptions) {
  // Cents are dropped and spaces removed. A dot is read by its place: in 1.250,50 it separates
  // thousands and gives 1250, while in 12.50 it separates the cents and gives 12.
  const std::pair<const char*, const char*> prices[] = {{"1.250,50", "1250"}, {"12,50", "12"}, {"12.50", "12"}, {"1 200", "1200"}};
  for (auto [in, out] : prices) EXPECT_EQ(ShopPrice(in), out) << in;
  // The closing div becomes a line break, the heading and span tags leave nothing, and the tab
  // disappears.
  EXPECT_EQ(ShopDescription("<h2>Titolo</h2><div>a<span style=\"x\">b</span></div>\tc"), "Titoloab\r\nc");
  // A tag that is cut off before its closing bracket is removed up to the end of the text.
  EXPECT_EQ(ShopDescription("x<span class=\"y\""), "x");
  EXPECT_FALSE(ReadShopPage("", ShopMarkers{}));
}

TEST_F(ShopReader, ScanCreatesThenUpdatesInPlace) {
  int pauses = 0;
  // Counts the pauses instead of waiting, which also keeps the scan short.
  ShopScanPause = [&pauses](const std::atomic<bool>&) { ++pauses; };
  Scan(5, 7);
  EXPECT_EQ(pauses, 2);  // one between two starts
  EXPECT_EQ(asked, (std::set<std::string>{"5", "6", "7"}));
  // Page 7 answered with nothing: not read.
  EXPECT_EQ(window->Status->text().toStdString(),
            "Status : Scansione terminata, 1 pagine non lette (risposta d'errore o pagina senza i dati del "
            "prodotto): i loro annunci non sono stati modificati.");
  EXPECT_EQ(One("SELECT COUNT(*) FROM table_annunci"), "1");
  const std::string id = One("SELECT id FROM table_annunci");
  ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {id});
  EXPECT_EQ(ad.Field(0, "titolo"), "Filtro olio");
  EXPECT_EQ(ad.Field(0, "prezzo"), "1250");
  // The end of the paragraph and the br tag each give one line break, so an empty line stands
  // between the two texts.
  EXPECT_EQ(ad.Field(0, "testo"), "Filtro originale\r\n\r\nnuovo");
  EXPECT_EQ(ad.Field(0, "type"), "5 - Accessori Auto");
  EXPECT_EQ(ad.Field(0, "status").rfind("Attivo ", 0), 0u) << ad.Field(0, "status");
  // The time differs on each run, so only the length is compared: 7 characters for the word and
  // its space plus 19 for date and time, 26 in all.
  EXPECT_EQ(ad.Field(0, "status").size(), std::string("Attivo 28/12/2026 21.15.03").size()) << ad.Field(0, "status");
  EXPECT_EQ(ad.Field(0, "datapubblicazione").substr(0, 4), ad.Field(0, "datainserimento").substr(0, 4));
  EXPECT_FALSE(ad.Field(0, "datapubblicazione").empty());
  EXPECT_EQ(ad.Field(0, "pagina") + "/" + ad.Field(0, "visite") + "/" + ad.Field(0, "mail"), "1/0/0");
  EXPECT_EQ(ad.Field(0, "telefono"), "");
  // A new ad needs its row in the eBay table and its photo in the photo database, not just the
  // main row.
  EXPECT_EQ(One("SELECT COUNT(*) FROM table_ebay_annunci WHERE idannuncio = " + id), "1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = " + id), "1");

  // The same product with a new price. The ad keeps its id and gets 99 instead of 1250.
  pages["5"] = Page("Filtro olio", "99,00", "<p>Filtro</p>");
  Scan(5, 5);
  EXPECT_EQ(pauses, 2);  // one product, no pause
  EXPECT_EQ(window->Status->text().toStdString(), "Status : Operazione completata. ");
  EXPECT_EQ(One("SELECT COUNT(*) FROM table_annunci"), "1");
  EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE id = " + id), "99");
  // Still one photo after the second scan, so an update does not add the cover again.
  EXPECT_EQ(One("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = " + id), "1");
}

TEST_F(ShopReader, ABadPageLeavesTheAdItImportedEarlier) {
  Scan(5, 5);
  const std::string id = One("SELECT id FROM table_annunci");
  const std::string good = Page("Filtro olio", "99,00", "<p>Filtro</p>");
  // Three ways to fail. The error page has a title between the right markers but no price or
  // description, the JSON has no markers, and the cut page has title and price complete but its
  // description is not closed. None may change the ad, not even with the fields that could be
  // read.
  const std::pair<const char*, std::string> bad_pages[] = {
      {"pagina d'errore", "<html><h1>Si \xC3\xA8 verificato un errore</h1><p>Riprova pi\xC3\xB9 tardi</p></html>"},
      {"errore JSON", "{\"error\":\"Si \xC3\xA8 verificato un errore\"}"},
      {"pagina tagliata", good.substr(0, good.find("</section>"))},
  };
  for (const auto& [name, page] : bad_pages) {
    SCOPED_TRACE(name);
    pages["5"] = page;
    Scan(5, 5);
    EXPECT_EQ(One("SELECT titolo FROM table_annunci WHERE id = " + id), "Filtro olio");
    // The cut page offers a valid 99, so 1250 here shows that a page is taken as a whole or not at
    // all.
    EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE id = " + id), "1250");
    EXPECT_EQ(One("SELECT testo FROM table_annunci WHERE id = " + id), "Filtro originale\r\n\r\nnuovo");
    EXPECT_EQ(One("SELECT COUNT(*) FROM table_annunci"), "1");
    EXPECT_EQ(window->Status->text().toStdString(),
              "Status : Scansione terminata, 1 pagine non lette (risposta d'errore o pagina senza i dati del "
              "prodotto): i loro annunci non sono stati modificati.");
  }
  // A page that gives the title but leaves price and text empty changes only the title.
  pages["5"] = Page("Filtro olio sportivo", "", "");
  // The markers are all present this time, so the page counts as read and the scan reports
  // success. The title changes in the same row, so the ad is not found by its title.
  Scan(5, 5);
  EXPECT_EQ(One("SELECT titolo FROM table_annunci WHERE id = " + id), "Filtro olio sportivo");
  EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE id = " + id), "1250");
  EXPECT_EQ(One("SELECT testo FROM table_annunci WHERE id = " + id), "Filtro originale\r\n\r\nnuovo");
  EXPECT_EQ(window->Status->text().toStdString(), "Status : Operazione completata. ");
}

TEST_F(ShopReader, LastBelowFirstReadsTheFirstOnceAndSettingsAreSaved) {
  Scan(5, 2);
  // A last number below the first does not stop the scan, and it does not count downwards: 2, 3
  // and 4 are not requested.
  EXPECT_EQ(asked, (std::set<std::string>{"5"}));
  window->BtSalva->click();
  IniFile ini(SettingsFilePath());
  EXPECT_EQ(ini.ReadString("Prestashop", "titolostart", ""), "<h1>");
  EXPECT_EQ(ini.ReadString("Prestashop", "sito", ""), server.base_url() + "/prodotto/{X}");
  // While the window exists, the settings code can reach its fields through this lookup.
  EXPECT_EQ(SettingControlObject(SettingControl::PrestashopTitoloStart), window->TitoloStart);
}

TEST_F(ShopReader, EveryBadAnswerOfAProductPageLeavesItsAd) {
  FakePortal shop;
  shop.Answer("GET", "/cover.jpg", FakeAnswer(200, cover, "image/jpeg"));
  // Points the reader to the second shop before its first scan, because that one can give a
  // prepared bad answer for each case. The cover still comes from the fixture's server, whose
  // address Page writes.
  window->Sito->setText(QString::fromStdString(shop.Url("/prodotto/{X}")));
  shop.Answer("GET", "/prodotto/5", FakeAnswer(200, Page("Filtro olio", "1.250,50", "<p>Filtro</p>")));
  Scan(5, 5);
  ASSERT_EQ(One("SELECT COUNT(*) FROM table_annunci"), "1");
  const std::string id = One("SELECT id FROM table_annunci");
  BadAnswerContext context;
  // Cut in half, the page ends inside its description.
  context.GoodBody = Page("Filtro olio nuovo", "99,00", "<p>" + std::string(600, 'x') + "</p>");
  for (const BadAnswer& bad : BadAnswers(context)) {
    if (bad.Name == "time-out") continue;  // a late page within the 45 s read is a page
    SCOPED_TRACE(bad.Name);
    shop.Answer("GET", "/prodotto/5", bad.Answer);
    Scan(5, 5);
    // Title and price are read in one query. A bad page taken by mistake would show "Filtro olio
    // nuovo" or 99 here.
    EXPECT_EQ(One("SELECT titolo || '/' || prezzo FROM table_annunci WHERE id = " + id), "Filtro olio/1250");
    EXPECT_EQ(One("SELECT COUNT(*) FROM table_annunci"), "1");
    // Each bad answer must also be reported as one unread page, so the user knows that the ad was
    // left as it was.
    EXPECT_EQ(window->Status->text().toStdString(),
              "Status : Scansione terminata, 1 pagine non lette (risposta d'errore o pagina senza i dati del "
              "prodotto): i loro annunci non sono stati modificati.");
  }
}

TEST_F(ShopReader, SaveSaysWhenTheSettingsFileCannotBeWritten) {
  // The padding makes the file larger than what the simulated full disk accepts, so the save fails
  // while writing.
  UpdateIniFile(SettingsFilePath(), [](IniFile& ini) { ini.WriteString("Altro", "nota", std::string(4000, 'x')); });
  const std::string before = TempDataFolder::Read(SettingsFilePath());
  // Created here because this fixture has no scripted dialogs of its own, and the failed save
  // shows a message.
  ScriptedDialogs dialogs;
  {
    LocalFaultGuard guard(LocalFault::DiskFull, {.file = SettingsFilePath()});
    window->BtSalva->click();
  }
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Impossibile salvare le impostazioni del Prestashop Importer nel "
                                                      "file delle impostazioni:\r\n" + SettingsFilePath()});
  // The earlier settings survive the failed save unchanged, and the window keeps what was typed,
  // ready for another attempt.
  EXPECT_EQ(TempDataFolder::Read(SettingsFilePath()), before);
  EXPECT_EQ(window->TitoloStart->text().toStdString(), "<h1>");
}

}  // namespace
