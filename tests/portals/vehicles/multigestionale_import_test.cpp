/*
 * Drives the import of a dealer's listing into the local database against a fake site and checks
 * what is left behind: rows, photos, counts and messages. A test scripts the answers for the
 * profile, the listing and the ad pages, then Run starts the import and pumps events until the
 * window double is told of the end. AdOf then leads from a remote id to the local ad whose rows
 * are compared. Some tests skip the run and call the reader or the detail insert directly, and one
 * drives the real importer form. Imports run side by side, so the double guards its lists.
 */
#include <QApplication>
#include <QPlainTextEdit>

#include <atomic>
#include <future>
#include <mutex>

#include "portals/vehicles/multigestionale_fixture.h"
#include "support/bad_answers.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "exchange/form_importer.h"
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include "portals/vehicles/multigestionale_import.h"
#include "publishing/connector_table.h"
#include "publishing/form_log.h"

namespace {

// The importer window as a test double: it records what the run shows.
class RecordingImporter : public ImporterWindow {
 public:
  std::string PortalTag() const override { return kMgmPortalTag; }
  // Keeps the whole history, not just the last text, so a test can find a status that a later one
  // has replaced.
  void SetStatus(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.push_back(text);
  }
  int AddRow(const std::string& caption, const std::string& state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The row is added and its index read under one lock, so two imports adding at once cannot get
    // the same number. That number is what SetRowState later takes.
    rows_.push_back(caption + " - " + state);
    // Asks for the stop from inside the run: with stop_after_rows at 5, the fifth row sets the
    // flag that StopRequested hands back.
    if (static_cast<int>(rows_.size()) >= stop_after_rows) stop = true;
    return static_cast<int>(rows_.size()) - 1;
  }
  void SetRowState(int row, const std::string& state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces caption and state together, so a finished row holds the last state only; at()
    // throws for a row that was never added.
    rows_.at(row) = state;
  }
  bool StopRequested() const override { return stop; }
  std::string SyncOnlyRemoteId() const override { return sync_only; }
  std::string SyncOnlyAdId() const override { return sync_only_ad; }
  std::string DeletedRemoteId() const override { return deleted; }
  void SetImportedAny(bool imported) override { imported_any = imported; }
  void RunEnded(const std::string& status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The text is stored before the flag is raised, because Run waits on ended alone and its
    // caller reads EndStatus right after.
    end_status_ = status;
    ended = true;
  }
  void ReleaseWaiting() override {}

  std::vector<std::string> Statuses() const {
    // Returns a copy made under the lock, so the caller can walk it while an import still adds to
    // the original.
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }
  std::vector<std::string> Rows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_;
  }
  std::string EndStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return end_status_;
  }

  // Atomic because they are read without the mutex; stop in particular is set in AddRow and read
  // through StopRequested.
  std::atomic<bool> stop{false}, ended{false}, imported_any{false};
  int stop_after_rows = 1 << 30;
  std::string sync_only, sync_only_ad, deleted;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> statuses_, rows_;
  std::string end_status_;
};

std::string CarPiece(int id, const std::string& title) {
  // The values are in the portal's notation, so that reading them back shows the conversion:
  // "12.500" for a price, "85.5" for kw, 45 for doors. The title is joined in as it is and must
  // already be valid inside a JSON text. rentalPackages is a JSON array packed into a text, hence
  // the doubled escapes.
  return "{\"adId\":" + std::to_string(id) +
         ",\"l2CategorySlug\":\"auto\",\"title\":\"" + title +
         "\",\"description\":\"Tagliandata\\nGomme nuove\",\"priceFormatted\":\"12.500\",\"phone\":\"0471123\","
         "\"deductableVat\":true,\"infocarMakeCode\":\"000123\",\"infocarModelCode\":\"000456\","
         "\"infocarVersionCode\":\"0007891234\",\"matriculationYear\":\"2019\",\"km\":\"88.000\",\"fuelCode\":\"D\","
         "\"bodyTypeCode\":\"SW\",\"gearBoxCode\":\"AUTO\",\"emissionsCode\":\"EUR6DTEMP\",\"seats\":5,\"doors\":45,"
         "\"bodyColorCode\":80,\"matriculationMonth\":\"07\",\"category\":16844544,\"cv\":\"116.0\",\"kw\":\"85.5\","
         "\"makeCode\":\"FI\",\"modelCode\":\"TIPO\","
         "\"rentalPackages\":\"[{\\\"price\\\":\\\"300\\\",\\\"duration\\\":\\\"36\\\",\\\"km\\\":\\\"15000\\\","
         "\\\"upfront_price\\\":\\\"1000\\\"}]\"}";
}

std::string ListingPage(const std::vector<std::string>& pieces, int pages) {
  std::string text = "{\"listing\":[";
  for (size_t i = 0; i < pieces.size(); ++i) text += (i ? "," : "") + pieces[i];
  text += "],\"pager\":[";
  for (int n = 1; n <= pages; ++n) text += std::string(n > 1 ? "," : "") + "{\"number\":" + std::to_string(n) + "}";
  return text + "]}";
}

class MgmImportTest : public MgmSiteTest {
 protected:
  std::shared_ptr<RecordingImporter> window = std::make_shared<RecordingImporter>();

  void SetUp() override {
    // The base has to run first: it clears the settings store, which would take the import
    // settings below with it.
    MgmSiteTest::SetUp();
    // Goes back to the defaults, since a test may have left its own values in this shared state,
    // such as the EndPolls of 0 in the test of the hanging import.
    MgmImportTiming() = MgmImportTimes{};
    // The end polls take 1 ms here instead of a second: as many as the real five minutes hold.
    MgmImportTiming().EndPolls = 300000;
    SetSettingText("NumeroImportazioni", "7");
    SetSettingText("QuantiRisultati", "100");
    SetSettingChecked("Syncresult", false);
    site.Answer("GET", "/app/profilo/", {200, kMgmProfilePage});
    // The two photos differ in width, 640 and 300, so a test can tell from the stored image which
    // one came first.
    site.Answer("GET", "/foto/a.jpg", FakeAnswer(200, KitJpeg(640, 480), "image/jpeg"));
    site.Answer("GET", "/foto/b.jpg", FakeAnswer(200, KitJpeg(300, 200, QColor(10, 200, 10)), "image/jpeg"));
  }

  std::string PhotoUrl(const std::string& name) const {
    // Uses the bare address, not the portal's host name, so the photos lie on another host than
    // the ad pages.
    return "http://127.0.0.1:" + std::to_string(site.port()) + "/foto/" + name;
  }
  std::string AdPage(const std::vector<std::string>& photos) const {
    // Both marks frame the photo block that the import reads its links from.
    std::string html = "<html><div id=\"imagesUpload\">";
    for (const auto& p : photos) html += "<img src=\"" + PhotoUrl(p) + "\">";
    return html + "</div><div id=\"dzTemplate\"></div></html>";
  }
  // A listing of n cars (remote ids 5001...) whose pages show two photos.
  void ServeCars(int n, const std::string& title = "Fiat  Tipo   SW") {
    // Calling it again replaces the earlier answers, which lets a test rename the cars between two
    // runs. The runs of spaces in the default title must come out as single ones.
    std::vector<std::string> pieces;
    for (int i = 0; i < n; ++i) {
      pieces.push_back(CarPiece(5001 + i, title + " " + std::to_string(i)));
      site.Answer("GET", "/app/annunci/auto/" + std::to_string(5001 + i) + "/", {200, AdPage({"a.jpg", "b.jpg"})});
    }
    site.Answer("GET", "/ads/", {200, ListingPage(pieces, 1)});
  }

  void Run(bool details = false, bool photos = false, const std::string& category = "16842752 - Auto") {
    // Cleared so that the same window can serve several runs; otherwise the wait below would end
    // at once on the previous run's flag.
    window->ended = false;
    ImportRequest r;
    r.UpdateDetails = details;
    r.DownloadPhotos = photos;
    r.Group = "Usato";
    r.Category = category;
    r.Window = window;
    MultigestionaleMotoriImportStart(r);
    // ASSERT in a helper leaves the helper only: after a timeout of 60 seconds the test goes on
    // and its own checks run too.
    ASSERT_TRUE(PumpUntil([&] { return window->ended.load(); }, 60000));
  }

  static int Count(const std::string& sql, const std::vector<std::string>& params = {}) {
    // stoi throws on an empty text, so the query has to give a number, as COUNT(*) does even when
    // no row matches.
    return std::stoi(KitDatabase::Field(sql, params));
  }
  static std::string AdOf(int remote) {
    // The table keeps remote ids with a semicolon behind them, so 5001 is looked up as "5001;". An
    // unknown id gives an empty text, which tests use as the sign that nothing was imported.
    return KitDatabase::Field(
        "SELECT idannuncio FROM table_multigestionalemotori_annunci WHERE adid = ?", {std::to_string(remote) + ";"});
  }
  // Every row a new ad gets.
  static void ExpectComplete(const std::string& id) {
    // Exactly one row per table catches both a missing row and a doubled one. The list holds
    // table_auto and table_rent, so it fits only cars with a rental package, as CarPiece makes
    // them.
    for (const char* table : {"table_ebay_annunci", "table_tessivarno_annunci", "table_sitoweb_annunci",
                              "table_autoscout24_annunci", "table_idealista_annunci",
                              "table_multigestionalemotori_annunci", "table_marketplace_annunci",
                              "table_instagram_annunci", "table_aaannunci_annunci", "table_auto", "table_rent"})
      EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE idannuncio = ?", {id}), 1)
          << table << " " << id;
    // Two, because ServeCars gives each ad page two photos; the small copies must keep step with
    // the full ones.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {id}), 2) << id;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM table_fotosmall2 WHERE idannuncio = ?", {id}), 2) << id;
  }
};

TEST_F(MgmImportTest, FiftyCarsBecomeFiftyCompleteAdsAndASecondRunUpdatesThemInPlace) {
  ServeCars(50);
  // The kit database already holds ads, so the run is judged by the difference.
  const int before = Count("SELECT COUNT(*) FROM table_annunci");
  Run();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), before + 50);
  EXPECT_EQ(window->EndStatus(), "Status : Sincronizzazione completata! Saltati : 0, Aggiornati : 0, Importati : 50");
  EXPECT_TRUE(window->imported_any);
  EXPECT_EQ(monthly_added, 0);  // imports are no publications
  for (int i = 0; i < 50; ++i) {
    const std::string id = AdOf(5001 + i);
    ASSERT_FALSE(id.empty()) << i;
    ExpectComplete(id);
  }
  const std::string first = AdOf(5001);
  EXPECT_EQ(KitDatabase::Field("SELECT titolo FROM table_annunci WHERE id = ?", {first}), "Fiat Tipo SW 0");
  // The dot in "12.500" separates thousands and is dropped. In the next check, a deductible VAT is
  // stored as -1; without it the value is 0.
  EXPECT_EQ(KitDatabase::Field("SELECT prezzo FROM table_annunci WHERE id = ?", {first}), "12500");
  EXPECT_EQ(KitDatabase::Field("SELECT vat FROM table_annunci WHERE id = ?", {first}), "-1");
  EXPECT_EQ(KitDatabase::Field("SELECT gruppo FROM table_annunci WHERE id = ?", {first}), "Usato");
  EXPECT_EQ(KitDatabase::Field("SELECT status FROM table_annunci WHERE id = ?", {first}), "In revisione o non attivo");
  EXPECT_EQ(KitDatabase::Field("SELECT status FROM table_ebay_annunci WHERE idannuncio = ?", {first}),
            "Pronto per la pubblicazione");
  // Checks only the beginning: rfind with position 0 gives 0 when the text starts with "Attivo ",
  // and what follows is left open.
  EXPECT_EQ(Column(first, "status").rfind("Attivo ", 0), 0u);
  EXPECT_EQ(Column(first, "category_l2"), "16842752");
  QImage image;
  // The cast sorts the indices as numbers; as texts "10" would come before "2". The first must be
  // a.jpg, 640 wide.
  ASSERT_TRUE(DecodeJpegImage(
      Base64DecodeString(KitDatabase::Field(
          "SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY CAST(indice AS INTEGER)", {first})),
      image));
  EXPECT_EQ(image.width(), 640);

  // The same listing again: nothing new, the details rewritten in place.
  ServeCars(50, "Nuovo titolo");
  Run(true, false);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), before + 50);
  EXPECT_EQ(window->EndStatus(), "Status : Sincronizzazione completata! Saltati : 0, Aggiornati : 50, Importati : 0");
  EXPECT_EQ(KitDatabase::Field("SELECT titolo FROM table_annunci WHERE id = ?", {first}), "Nuovo titolo 0");
  // An update must neither lose rows nor add second ones, and the photos stay since this run did
  // not ask for them.
  for (int i = 0; i < 50; ++i) ExpectComplete(AdOf(5001 + i));

  // Neither box: every local ad is skipped without a request for it.
  site.ClearRequests();
  Run(false, false);
  EXPECT_EQ(window->EndStatus(), "Status : Sincronizzazione completata! Saltati : 50, Aggiornati : 0, Importati : 0");
  // Means something only because the request log was emptied after the earlier runs had fetched
  // this page.
  EXPECT_TRUE(site.RequestsTo("GET", "/app/annunci/auto/5001/").empty());
}

TEST_F(MgmImportTest, CarDetailsAreReadBackIntoLocalCodes) {
  ServeCars(1);
  Run();
  const std::string id = AdOf(5001);
  ResultTable row = Database->Query(
      "SELECT marca, modello, allestimento, anno, km, carburante, tipologia, cambio, classeemissioni, posti, porte, "
      "colore, mese, status, cv, kw, mg_carbrand, mg_carmodel, mg_codice FROM table_auto WHERE idannuncio = ?",
      {id});
  ASSERT_EQ(row.RowCount(), 1);
  // In the order of the columns above. The ten-digit version code gives its first six digits as
  // allestimento and stays whole in mg_codice; "88.000" becomes 88000, "07" becomes 7, "85.5" is
  // cut to 85. Coded fields are translated: 45 for doors is stored as 2, EUR6DTEMP as 11.
  const std::vector<std::string> expected = {"000123", "000456", "000789", "2019", "88000", "2", "3", "2",
                                             "11",     "4",      "2",      "2",    "7",     "1", "116", "85",
                                             "FI",     "TIPO",   "0007891234"};
  for (int c = 0; c < static_cast<int>(expected.size()); ++c) EXPECT_EQ(row.Field(0, c), expected[c]) << c;
  ResultTable rent = Database->Query(
      "SELECT rent_price, rent_duration, rent_km, rent_acconto FROM table_rent WHERE idannuncio = ?", {id});
  ASSERT_EQ(rent.RowCount(), 1);
  // The four values sit in JSON packed inside a text, so its escapes have to be undone before they
  // can be read.
  EXPECT_EQ(rent.Field(0, 0), "300");
  EXPECT_EQ(rent.Field(0, 1), "36");
  EXPECT_EQ(rent.Field(0, 2), "15000");
  EXPECT_EQ(rent.Field(0, 3), "1000");
}

TEST_F(MgmImportTest, AdsAreReadFromTheirJsonWhateverTheOrderTypesAndEscapes) {
  struct Case {
    int id;
    std::string piece;
    std::string title, price, phone, year, km, doors;
  };
  // In the third case the title contains a quote, a comma and a quote in a row, which a plain text
  // search would take for the end of the member. Its km keeps the comma, "1,5", while the dot in
  // "12.000" is dropped.
  const std::vector<Case> cases = {
      // Keys in another order: the id last.
      {7101,
       "{\"km\":\"12.000\",\"title\":\"Panda\",\"priceFormatted\":\"9.900\",\"phone\":\"0471\","
       "\"matriculationYear\":\"2018\",\"doors\":45,\"l2CategorySlug\":\"auto\",\"adId\":7101}",
       "Panda", "9900", "0471", "2018", "12000", "2"},
      // Numbers where texts were, the id as a text.
      {7102,
       "{\"adId\":\"7102\",\"l2CategorySlug\":\"auto\",\"title\":\"Punto\",\"priceFormatted\":9900,\"phone\":471,"
       "\"matriculationYear\":2019,\"km\":88000,\"doors\":\"45\"}",
       "Punto", "9900", "471", "2019", "88000", "2"},
      // Texts holding an escaped quote, a comma and the end of a member.
      {7103,
       "{\"adId\":7103,\"l2CategorySlug\":\"auto\",\"title\":\"Golf \\\"GTI\\\", 5 porte\\\",\\\"x\","
       "\"priceFormatted\":\"1.000\",\"phone\":\"0471 \\\"casa\\\"\",\"matriculationYear\":\"2020\","
       "\"km\":\"1,5\",\"doors\":45}",
       "Golf \"GTI\", 5 porte\",\"x", "1000", "0471 \"casa\"", "2020", "1,5", "2"}};
  for (const Case& c : cases) {
    site.Answer("GET", "/app/annunci/auto/" + std::to_string(c.id) + "/", {200, AdPage({"a.jpg"})});
    site.Answer("GET", "/ads/", {200, ListingPage({c.piece}, 1)});
    Run();
    const std::string id = AdOf(c.id);
    ResultTable ad = Database->Query("SELECT titolo, prezzo, telefono FROM table_annunci WHERE id = ?", {id});
    EXPECT_EQ(ad.RowCount(), 1) << c.id;
    if (ad.RowCount() != 1) continue;
    EXPECT_EQ(ad.Field(0, 0), c.title) << c.id;
    EXPECT_EQ(ad.Field(0, 1), c.price) << c.id;
    EXPECT_EQ(ad.Field(0, 2), c.phone) << c.id;
    ResultTable car = Database->Query("SELECT anno, km, porte FROM table_auto WHERE idannuncio = ?", {id});
    EXPECT_EQ(car.RowCount(), 1) << c.id;
    if (car.RowCount() != 1) continue;
    EXPECT_EQ(car.Field(0, 0), c.year) << c.id;
    EXPECT_EQ(car.Field(0, 1), c.km) << c.id;
    EXPECT_EQ(car.Field(0, 2), c.doors) << c.id;
  }
}

TEST_F(MgmImportTest, EmissionCodesReadBackAsTheEditorShowsThem) {
  for (const auto& [portal, local] : std::vector<std::pair<std::string, std::string>>{
           {"EUR6DTEMP", "11"}, {"EUR6D", "12"}, {"EUR1", "2"}, {"EUR6E", "13"}, {"XYZ", "XYZ"}}) {
    std::string piece = CarPiece(7001, "Auto");
    // Nine is the length of "EUR6DTEMP", so the quotes around it stay. XYZ, a code with no
    // translation, must come back unchanged.
    piece.replace(piece.find("EUR6DTEMP"), 9, portal);
    RunInTransaction(*Database, [&] {
      // Clears the row of the previous pass, so that the query below finds just the one inserted
      // now.
      Database->Execute("DELETE FROM table_auto WHERE idannuncio = '999999'");
      MgmInsertVehicleDetails("999999", "2 - Auto", piece, "", {});
    });
    EXPECT_EQ(KitDatabase::Field("SELECT classeemissioni FROM table_auto WHERE idannuncio = '999999'"), local)
        << portal;
  }
}

TEST_F(MgmImportTest, AListingPastTheCapImportsNothing) {
  // Ad keys in objects nested in the one listed ad: more than a run takes.
  std::string nested;
  // The bound is inclusive, which gives one key more than the cap before the outer 5001 is
  // counted. The empty object in the answer takes up the last comma and keeps the JSON valid.
  for (size_t i = 0; i <= kMaxMgmImportAds; ++i) nested += "{\"adId\":" + std::to_string(900000 + i) + "},";
  site.Answer("GET", "/ads/",
              {200, "{\"listing\":[{\"adId\":5001,\"x\":[" + nested + "{}]}],\"pager\":[{\"number\":1}]}"});
  const int before = Count("SELECT COUNT(*) FROM table_annunci");
  Run();
  EXPECT_EQ(window->EndStatus(), "Status : L'elenco degli annunci da multigestionale.localhost contiene più di " +
                                     std::to_string(kMaxMgmImportAds) + " annunci: nessun annuncio è stato importato.");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), before);
  // No ad page was asked for: the refusal comes before the first import.
  EXPECT_TRUE(site.RequestsTo("GET", "/app/annunci/auto/5001/").empty());
}

TEST(MgmImportRead, LongTitlesAndPhotoBlocksAreReadInOnePass) {
  std::string photos = "<div id=\"imagesUpload\">";
  while (photos.size() < (4u << 20)) photos += "<img src=\"x.jpg\">";
  // The piece breaks off after a comma, with no closing brace, and still has to be read. The
  // million spaces in the title shrink to one.
  const MgmImportedAd ad = MgmReadImportedAd("{\"adId\":1,\"title\":\"a" + std::string(1 << 20, ' ') + "b\",",
                                             photos + "<div id=\"dzTemplate\"></div>", true, false);
  EXPECT_EQ(ad.Title, "a b");
  // The block holds some 246,700 links of 17 characters each, of which the reader keeps 100. A run
  // stores fewer still, 30.
  EXPECT_EQ(ad.PhotoLinks.size(), 100u);
  EXPECT_EQ(ad.PhotoLinks.front(), "x.jpg");
}

TEST_F(MgmImportTest, ListingPiecesGiveTitlePriceVatAndShipping) {
  struct Case {
    std::string piece;
    std::string title, price, vat, ship_type, ship_size;
  };
  const std::vector<Case> cases = {
      {"{\"adId\":1,\"title\":\"golf   tdi \\/ sw\",\"priceFormatted\":\"0\",\"deductableVat\":false,", "GOLF TDI / SW",
       "", "0", "", ""},
      {"{\"adId\":2,\"title\":\"a\",\"priceFormatted\":\"1.234,00\",\"sellOnline\":true,\"shippingType\":\"AUTOMNGD\","
       "\"packageSize\":\"BIG\",",
       "A", "123400", "0", "0", "30"},
      {"{\"adId\":3,\"title\":\"b\",\"deductableVat\":true,\"sellOnline\":true,\"shippingType\":\"TUTTOSBT\","
       "\"packageSize\":\"SMALL\",\"shippingCarriers\":\"POSTE,BRT\"",
       "B", "", "-1", "-1", "10"}};
  for (const Case& c : cases) {
    // With both flags on, the titles come out in capitals; with the last one off, in the test
    // above, "a b" stays small. A price of "0" counts as no price, and without sellOnline both
    // shipping values stay empty.
    const MgmImportedAd ad = MgmReadImportedAd(c.piece, "", true, true);
    EXPECT_EQ(ad.Title, c.title);
    EXPECT_EQ(ad.Price, c.price);
    EXPECT_EQ(ad.Vat, c.vat);
    EXPECT_EQ(ad.ShipType, c.ship_type);
    EXPECT_EQ(ad.ShipSize, c.ship_size);
  }
}

TEST_F(MgmImportTest, AFailingPhotoHostLeavesTheOldPhotos) {
  const std::string car = db.Ad("2").Id;
  // Ties a kit ad to remote id 6001, so the run takes the update path instead of creating an ad.
  SetRow(car, "Attivo 01/01/2024 10.00.00", "6001;");
  site.Answer("GET", "/foto/broken.jpg", {500, "no"});
  site.Answer("GET", "/app/annunci/auto/6001/", {200, AdPage({"broken.jpg"})});
  site.Answer("GET", "/ads/", {200, ListingPage({CarPiece(6001, "Golf")}, 1)});
  const std::string old = KitDatabase::Field("SELECT group_concat(data) FROM dbfoto.table_foto WHERE idannuncio = ?", {car});
  ASSERT_FALSE(old.empty());
  Run(false, true);
  EXPECT_EQ(KitDatabase::Field("SELECT group_concat(data) FROM dbfoto.table_foto WHERE idannuncio = ?", {car}), old);
  // The ad counts as updated although none of its photos came.
  EXPECT_EQ(window->EndStatus(), "Status : Sincronizzazione completata! Saltati : 0, Aggiornati : 1, Importati : 0");

  // One photo of two fails: the old set stays whole, not one new photo in its place.
  site.Answer("GET", "/app/annunci/auto/6001/", {200, AdPage({"a.jpg", "broken.jpg"})});
  Run(false, true);
  EXPECT_EQ(KitDatabase::Field("SELECT group_concat(data) FROM dbfoto.table_foto WHERE idannuncio = ?", {car}), old);

  // A host that answers: the photos are swapped for the new ones.
  site.Answer("GET", "/app/annunci/auto/6001/", {200, AdPage({"a.jpg"})});
  Run(false, true);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {car}), 1);
}

TEST_F(MgmImportTest, StopHalfWayLeavesOnlyCompleteAds) {
  // One import at a time, so the stop asked for at the fifth row finds many of the fifty still
  // waiting.
  SetSettingText("NumeroImportazioni", "1");
  ServeCars(50);
  window->stop_after_rows = 5;
  const int before = Count("SELECT COUNT(*) FROM table_annunci");
  Run();
  const int added = Count("SELECT COUNT(*) FROM table_annunci") - before;
  EXPECT_GE(added, 1);
  EXPECT_LT(added, 50);
  int complete = 0;
  for (int i = 0; i < 50; ++i) {
    const std::string id = AdOf(5001 + i);
    if (id.empty()) continue;
    ExpectComplete(id);
    ++complete;
  }
  // Shows that the ads added all belong to the listing; an ad left without its portal row would
  // raise added but not complete.
  EXPECT_EQ(complete, added);
  const auto statuses = window->Statuses();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Status : Sincronizzazione interrotta dall'utente."),
            statuses.end());
}

// The same listing twice on one page and again on the next, with five imports at once: one
// local ad each (the look-up and the insert are one step under one lock).
TEST_F(MgmImportTest, TheSameListingTwiceBecomesOneAd) {
  SetSettingText("NumeroImportazioni", "5");
  std::vector<std::string> first_page, second_page;
  for (int i = 0; i < 6; ++i) {
    const std::string piece = CarPiece(5001 + i, "Fiat Tipo " + std::to_string(i));
    first_page.push_back(piece);
    first_page.push_back(piece);
    second_page.push_back(piece);
    site.Answer("GET", "/app/annunci/auto/" + std::to_string(5001 + i) + "/", {200, AdPage({"a.jpg", "b.jpg"})});
  }
  site.AnswerSequence("GET", "/ads/", {{200, ListingPage(first_page, 2)}, {200, ListingPage(second_page, 2)}});
  const int before = Count("SELECT COUNT(*) FROM table_annunci");
  Run();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), before + 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Count("SELECT COUNT(*) FROM table_multigestionalemotori_annunci WHERE adid = ?",
                    {std::to_string(5001 + i) + ";"}),
              1)
        << i;
    ExpectComplete(AdOf(5001 + i));
  }
}

// Spare parts are read page by page until a page is no listing: past the first page such a
// page ends the walk and the pages read are imported; a first page that is no listing imports
// nothing.
TEST_F(MgmImportTest, ASparePartPageThatIsNoListingEndsTheWalkWithThePagesRead) {
  MgmTiming().PageTimeoutMs = 600;
  // The piece itself says auto, but the page is answered under ricambi-auto, the category the run
  // asks for.
  site.Answer("GET", "/app/annunci/ricambi-auto/5001/", {200, AdPage({"a.jpg"})});
  const std::string first = ListingPage({CarPiece(5001, "Cerchi")}, 1);
  BadAnswerContext context;
  context.LoginPage = kMgmLoginPage;
  context.GoodBody = first;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    // With the portal row gone the car counts as new again; otherwise the next round would report
    // it as skipped instead of imported.
    Database->Execute("DELETE FROM table_multigestionalemotori_annunci WHERE adid = '5001;'");
    site.AnswerSequence("GET", "/ads/", {FakeAnswer::Json(first), bad.Answer});
    Run(false, false, "33619968 - Ricambi auto");
    EXPECT_EQ(window->EndStatus(), "Status : Sincronizzazione completata! Saltati : 0, Aggiornati : 0, Importati : 1");
    EXPECT_FALSE(AdOf(5001).empty());
  }
  Database->Execute("DELETE FROM table_multigestionalemotori_annunci WHERE adid = '5001;'");
  site.Answer("GET", "/ads/", {200, "<html>errore</html>"});
  Run(false, false, "33619968 - Ricambi auto");
  EXPECT_NE(window->EndStatus().find("Impossibile leggere l'elenco"), std::string::npos) << window->EndStatus();
  EXPECT_TRUE(AdOf(5001).empty());
}

// After its last poll the run ends with the counts reached, while an import still hangs; that
// import completes its ad afterwards.
TEST_F(MgmImportTest, AnImportThatHangsDoesNotHoldTheEndOfTheRun) {
  // The run polls until the hanging import has asked for its page; then its polls are spent.
  MgmImportTiming().EndPolls = 1000000;
  MgmImportTiming().EndPollMs = 1;
  ServeCars(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> asked{false};
  // Runs on the server's side before the scripted answer. For the ad page it spends the run's
  // polls and then blocks; Unhandled afterwards lets the usual answer go out.
  site.server().set_pre_routing_handler([&, released](const httplib::Request& req, httplib::Response&) {
    if (req.path == "/app/annunci/auto/5001/") {
      asked = true;
      MgmImportTiming().EndPolls = 0;
      released.wait();
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const int before = Count("SELECT COUNT(*) FROM table_annunci");
  Run();
  EXPECT_TRUE(asked);
  // The hanging import is in none of the counts, and the next check shows that it has left no
  // half-made ad.
  EXPECT_EQ(window->EndStatus(), "Status : Sincronizzazione completata! Saltati : 0, Aggiornati : 0, Importati : 0");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), before);
  release.set_value();
  ASSERT_TRUE(PumpUntil([&] { return !AdOf(5001).empty(); }, 20000));
  // Waits for the row too, as the ad can be in the database before the import has shown its last
  // state; ending sooner could tear the fixture down under a working import.
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& row : window->Rows())
      if (row.find("Completato") != std::string::npos) return true;
    return false;
  }, 20000));
}

// A start that fails reaches the window, which then says that the run did not start.
TEST_F(MgmImportTest, AStartThatFailsIsToldToTheWindow) {
  class FailingWindow : public RecordingImporter {
   public:
    std::string SyncOnlyAdId() const override { throw std::runtime_error("finestra non disponibile"); }
  };
  auto failing = std::make_shared<FailingWindow>();
  ImportRequest r;
  r.Category = "16842752 - Auto";
  r.Window = failing;
  // Called directly, as Run would wait for an end that never comes: the exception goes to the
  // caller and RunEnded is not called.
  EXPECT_THROW(MultigestionaleMotoriImportStart(r), std::runtime_error);
  EXPECT_FALSE(failing->ended);
}

TEST_F(MgmImportTest, APageCountOfFourReadsFourPages) {
  site.AnswerSequence("GET", "/ads/",
                      {{200, ListingPage({}, 4)}, {200, ListingPage({}, 4)}, {200, ListingPage({}, 4)},
                       {200, ListingPage({}, 4)}});
  Run();
  const auto pages = site.RequestsTo("GET", "/ads/");
  ASSERT_EQ(pages.size(), 4u);
  // Pages are counted from 1, so the fourth request asks for page 4. An empty listing does not end
  // the walk early; the pager decides.
  EXPECT_EQ(pages[3].QueryFields.find("page")->second, "4");
  EXPECT_EQ(pages[0].QueryFields.find("status")->second, "active");
  // Only the number before the dash of "16842752 - Auto" is sent.
  EXPECT_EQ(pages[0].QueryFields.find("categoria")->second, "16842752");
}

TEST_F(MgmImportTest, OneAdModeImportsOnlyTheSelectedAd) {
  ServeCars(3);
  window->sync_only = "5002";
  Run();
  EXPECT_FALSE(AdOf(5002).empty());
  EXPECT_TRUE(AdOf(5001).empty());
  EXPECT_TRUE(AdOf(5003).empty());
}

TEST_F(MgmImportTest, SessionFailuresEndTheRunWithoutImporting) {
  site.Answer("GET", "/app/profilo/", {200, kMgmLoginPage});
  Run();
  EXPECT_NE(window->EndStatus().find("LOGIN NECESSARIO"), std::string::npos);
  EXPECT_TRUE(site.RequestsTo("GET", "/ads/").empty());

  const std::string car = db.Ad("2").Id;
  // An ad caught in the middle of a check: the refused session must not leave it there, so its
  // status falls back, and the stored cookies go.
  SetRow(car, "Verifica in corso...", "111;");
  site.Answer("GET", "/app/profilo/", {403, "no"});
  Run();
  EXPECT_EQ(window->EndStatus(), "Status : idle");
  EXPECT_TRUE(StoredSession().empty());
  EXPECT_EQ(Column(car, "status"), "In revisione o non attivo");
  EXPECT_TRUE(dialogs.WasAsked("Sembra che i dati di accesso a multigestionale.localhost non siano corretti, prova ad "
                               "inserirli nuovamente."));
}

// A login that is needed leaves the importer window open with every button off and no
// countdown, for the seller to read; refused access data or no connection give Start back.
TEST_F(MgmImportTest, SessionFailuresLeaveTheImporterWindowAsTheyShould) {
  UnregisterPortalConnectors();
  InstallMultigestionaleMotori();
  site.Answer("GET", "/app/profilo/", {200, kMgmLoginPage});
  // QPointer turns null when the form is deleted, so the waits test it before touching the form,
  // and after close() it shows that the form is gone.
  QPointer<TForm_Importer> importer = OpenImporterFullRun("multigestionalemotori");
  ASSERT_TRUE(importer);
  importer->BtStartButton->click();
  ASSERT_TRUE(PumpUntil([&] { return importer && importer->Avanzamento->text().contains("LOGIN NECESSARIO"); }));
  // Handles what is still queued, so a late event that closed the form or turned a button on would
  // show in the checks.
  PumpPending();
  ASSERT_TRUE(importer);
  EXPECT_EQ(importer->Avanzamento->text().toStdString(),
            "Status : LOGIN NECESSARIO, clicca su \"Verifica tutti gli annunci\" per effettuare il primo accesso al "
            "portale.");
  for (QWidget* b : std::initializer_list<QWidget*>{importer->BtStart, importer->BtStartButton, importer->BtStop,
                                                     importer->BtStopButton})
    EXPECT_FALSE(b->isEnabled());
  EXPECT_FALSE(importer->AutoClose->isActive());
  EXPECT_TRUE(site.RequestsTo("GET", "/ads/").empty());
  importer->close();
  PumpPending();
  EXPECT_FALSE(importer);

  // Refused access data or no connection: Start comes back and Stop goes off, no countdown.
  const std::pair<FakeAnswer, const char*> failures[] = {
      {{403, "<html>vietato</html>"},
       "Sembra che i dati di accesso a multigestionale.localhost non siano corretti, prova ad inserirli nuovamente."},
      {FakeAnswer::Dropped(), "Non riesco a connettermi a multigestionale.localhost, verifica la connessione!"},
  };
  for (const auto& [profile, message] : failures) {
    SCOPED_TRACE(message);
    // The refusal with 403 removes the stored session, so each round puts it back.
    StoreSession("PHPSESSID=abc123; path=/; domain=www.multigestionale.localhost");
    site.Answer("GET", "/app/profilo/", profile);
    QPointer<TForm_Importer> again = OpenImporterFullRun("multigestionalemotori");
    ASSERT_TRUE(again);
    again->BtStartButton->click();
    ASSERT_TRUE(PumpUntil([&] { return again && again->BtStartButton->isEnabled(); }));
    PumpPending();
    EXPECT_EQ(again->Avanzamento->text().toStdString(), "Status : idle");
    EXPECT_TRUE(again->BtStart->isEnabled());
    EXPECT_FALSE(again->BtStop->isEnabled());
    EXPECT_FALSE(again->BtStopButton->isEnabled());
    EXPECT_FALSE(again->AutoClose->isActive());
    EXPECT_TRUE(dialogs.WasAsked(message));
    again->close();
    PumpPending();
  }
  UnregisterPortalConnectors();
}

TEST_F(MgmImportTest, ThePortalEntryStartsTheImport) {
  InstallMultigestionaleMotori();
  ServeCars(1);
  ImportRequest r;
  r.Category = "16842752 - Auto";
  r.Window = window;
  ConnectorEntry(kMgmPortalTag).ImportStart(r);
  ASSERT_TRUE(PumpUntil([&] { return window->ended.load(); }, 20000));
  EXPECT_FALSE(AdOf(5001).empty());
  UnregisterPortalConnectors();
}

TEST_F(MgmImportTest, AnAdWhosePageFailsIsNeitherCreatedNorCounted) {
  ServeCars(2);
  site.Answer("GET", "/app/annunci/auto/5002/", {500, "errore"});
  Run();
  EXPECT_FALSE(AdOf(5001).empty());
  EXPECT_TRUE(AdOf(5002).empty());
  // The page that could not be read is said at the end, not passed over as done.
  EXPECT_EQ(window->EndStatus(), "Status : Impossibile leggere 1 annunci da multigestionale.localhost, riprova più "
                                 "tardi. Saltati : 0, Aggiornati : 0, Importati : 1");
  for (const std::string& row : window->Rows()) EXPECT_EQ(row.find("In corso"), std::string::npos) << row;
}

TEST_F(MgmImportTest, ListingOrAdPageNotRecognisedImportsNothingAndSaysSo) {
  MgmTiming().PageTimeoutMs = 600;
  const std::string good_listing = ListingPage({CarPiece(5001, "Golf")}, 1);
  BadAnswerContext context;
  context.LoginPage = kMgmLoginPage;
  context.GoodBody = good_listing;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE("listing: " + bad.Name);
    site.Answer("GET", "/ads/", bad.Answer);
    Run();
    EXPECT_EQ(window->EndStatus(), "Status : Impossibile leggere l'elenco degli annunci da multigestionale.localhost, "
                                   "riprova più tardi. Nessun annuncio è stato importato.");
    EXPECT_TRUE(AdOf(5001).empty());
  }
  const std::vector<FakeAnswer> pages = {FakeAnswer::Json(ListingPage({CarPiece(5001, "Golf")}, 3)),
                                         FakeAnswer::Json(ListingPage({CarPiece(5002, "Polo")}, 3)),
                                         FakeAnswer::Json(ListingPage({CarPiece(5003, "Up")}, 3))};
  for (const BadPage& bad : BadPagedAnswers(pages, context)) {
    SCOPED_TRACE(bad.Name);
    site.AnswerSequence("GET", "/ads/", bad.Answers);
    Run();
    EXPECT_NE(window->EndStatus().find("Impossibile leggere l'elenco"), std::string::npos) << window->EndStatus();
    // Car 5001 stands on the first of three pages and is still not imported: if one page of the
    // listing fails, the whole listing is refused, unlike with spare parts.
    EXPECT_TRUE(AdOf(5001).empty());
  }
  site.Answer("GET", "/ads/", {200, good_listing});
  // From here the bad answers are made for the ad page, so the context needs a good ad page.
  context.GoodBody = AdPage({"a.jpg"});
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE("ad page: " + bad.Name);
    site.Answer("GET", "/app/annunci/auto/5001/", bad.Answer);
    Run();
    EXPECT_EQ(window->EndStatus(), "Status : Impossibile leggere 1 annunci da multigestionale.localhost, riprova più "
                                   "tardi. Saltati : 0, Aggiornati : 0, Importati : 0");
    EXPECT_TRUE(AdOf(5001).empty());
  }
}

TEST_F(MgmImportTest, PhotosAreCappedAtThirty) {
  std::vector<std::string> photos(35, "b.jpg");
  std::string page = AdPage(photos);
  // A link on the portal's own host without the scheme and host.
  page.replace(page.find(PhotoUrl("b.jpg")), PhotoUrl("b.jpg").size(), "/foto/a.jpg");
  site.Answer("GET", "/app/annunci/auto/5001/", {200, page});
  site.Answer("GET", "/ads/", {200, ListingPage({CarPiece(5001, "Golf")}, 1)});
  Run();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {AdOf(5001)}), 30);
  QImage first;
  ASSERT_TRUE(DecodeJpegImage(Base64DecodeString(KitDatabase::Field(
                                  "SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? AND indice = '1'", {AdOf(5001)})),
                              first));
  // Of the two photos only a.jpg is 640 wide, so the shortened link was completed with the
  // portal's host and kept its first place.
  EXPECT_EQ(first.width(), 640);
}

TEST_F(MgmImportTest, DeletedAdModeReadsTheDeletedListAndKeepsTheCache) {
  SetMgmListingCache("prima");
  ServeCars(2);
  window->deleted = "5002";
  Run();
  EXPECT_EQ(site.RequestsTo("GET", "/ads/").at(0).QueryFields.find("status")->second, "deleted");
  EXPECT_FALSE(AdOf(5002).empty());
  EXPECT_TRUE(AdOf(5001).empty());
  // The deleted list must not take the place of the listing already cached.
  EXPECT_EQ(MgmListingCacheText(), "prima");
}

TEST_F(MgmImportTest, MotorbikeAndPartDetailsUseTheirDefaults) {
  // The leading number of the local category picks the table: 3 goes to table_moto, 5 to
  // table_ricambiauto, 4 to table_generico. Fields missing from the piece get defaults, such as km
  // "0" and mese "1 - Gennaio"; the unknown body type STRANO gives 8.
  RunInTransaction(*Database, [] {
    MgmInsertVehicleDetails("888001", "3 - Moto e Scooter",
                            "{\"adId\":1,\"infobikeMakeCode\":\"HON\",\"bodyTypeCode\":\"NAKED\","
                            "\"category\":123456,\"cc\":650}",
                            "", {});
    MgmInsertVehicleDetails("888002", "5 - Accessori Auto", "{\"condition\":20,", "", {});
    MgmInsertVehicleDetails("888003", "4 - Veicoli commerciali", "{\"bodyTypeCode\":\"STRANO\",", "", {});
  });
  ResultTable moto = Database->Query(
      "SELECT marca, allestimento, km, cilindrata, tipologia, status, mese FROM table_moto WHERE idannuncio = '888001'");
  ASSERT_EQ(moto.RowCount(), 1);
  const std::vector<std::string> expected = {"HON", "000000", "0", "650", "1 - Sport", "1", "1 - Gennaio"};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(moto.Field(0, c), expected[c]) << c;
  EXPECT_EQ(KitDatabase::Field("SELECT condizioni FROM table_ricambiauto WHERE idannuncio = '888002'"), "40");
  EXPECT_EQ(KitDatabase::Field("SELECT tipologia FROM table_generico WHERE idannuncio = '888003'"), "8");
}

TEST_F(MgmImportTest, TheResultReportListsAddedAdsAndPhotoProblems) {
  SetSettingChecked("Syncresult", true);
  site.Answer("GET", "/foto/broken.jpg", {500, "no"});
  site.Answer("GET", "/app/annunci/auto/5001/", {200, AdPage({"a.jpg", "broken.jpg"})});
  site.Answer("GET", "/ads/", {200, ListingPage({CarPiece(5001, "Golf")}, 1)});
  Run();
  EXPECT_TRUE(dialogs.WasAsked("Uno o più annunci potrebbero aver avuto un problema con l'importazione delle foto, "
                               "verifica che siano presenti."));
  std::string report;
  // The report is a window of its own with no handle in the test, so it is looked up among the
  // top-level widgets, and closed so that it does not stay for later tests.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* log = qobject_cast<TForm_Log*>(w)) {
      report = log->Memolog->toPlainText().toStdString();
      log->close();
    }
  EXPECT_EQ(report.rfind("Risultato della sincronizzazione :", 0), 0u) << report;
  EXPECT_NE(report.find("> Aggiunto : Golf - 12500 €"), std::string::npos) << report;
  EXPECT_NE(report.find("Golf   ->   12500"), std::string::npos) << report;
  EXPECT_NE(report.find("Annunci Aggiornati : 0"), std::string::npos) << report;
  // A new ad keeps the photos that did arrive, whereas an update with a failed photo leaves the
  // old set.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {AdOf(5001)}), 1);
}

}  // namespace
