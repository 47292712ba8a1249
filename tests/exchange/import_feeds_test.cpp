// The JSON ad feed and the generic article CSV, fetched from a local host and imported twice.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/database.h"
#include "core/image_helpers.h"
#include "core/http_helper.h"
#include "exchange/import_feeds.h"
#include "support/fake_http_server.h"
#include "support/temp_data_folder.h"

namespace {

// Looks beside this source file first, then in the working directory and each folder above it.
std::string FeedFixture(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path here = fs::path(__FILE__).parent_path() / "data" / name;
  // A relative __FILE__ would be looked up from the working directory, so it is left to the search
  // below.
  if (here.is_absolute() && fs::exists(here)) return TempDataFolder::Read(here.string());
  for (fs::path dir = fs::current_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "tests/exchange/data" / name)) return TempDataFolder::Read((dir / "tests/exchange/data" / name).string());
    // At the root, parent_path() gives the root again; without this break a missing fixture would
    // loop forever.
    if (dir == dir.parent_path()) break;
  }
  ADD_FAILURE() << "fixture not found: " << name;
  return {};
}

// Continues behind each replacement, so from may be part of to. It must not be empty, or the loop
// would not end.
std::string ReplaceText(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) text.replace(pos, from.size(), to);
  return text;
}

// The colour decides the bytes of the JPEG, so tests can tell an old set of photos from a new one
// by comparing the stored data.
std::string TinyJpeg(Qt::GlobalColor color) {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(color);
  return EncodeJpegImage(image, 90);
}

std::string One(const std::string& sql, const SqlParams& params = {}) { return Database->Query(sql, params).Scalar(); }
// std::stoi throws on empty text, so this is meant for queries that surely return a number, such
// as COUNT(*).
int Number(const std::string& sql, const SqlParams& params = {}) { return std::stoi(One(sql, params)); }

// A feed and photo host: /feed answers the feed text, /missing.jpg is gone, other .jpg are photos.
class FeedHost {
 public:
  FeedHost() {
    server.server().Get("/feed", [this](const httplib::Request&, httplib::Response& res) {
      // The handlers run on the server's threads, so they take the mutex before they read the
      // texts and flags or change hits.
      std::lock_guard<std::mutex> lock(mutex);
      res.set_content(feed, "application/json");
    });
    server.server().Get(R"(/(\w+)\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      const std::string name = req.matches[1];
      // Counted before the answer is chosen, so failed tries are counted as well. The key is the
      // file name without .jpg.
      ++hits[name];
      // failing makes every photo disappear without touching the links in the feed.
      if (name == "missing" || failing) {
        res.status = 404;
        return;
      }
      res.set_content(photo, "image/jpeg");
    });
    server.Start();
  }
  std::string Link(const std::string& path) const { return server.base_url() + path; }
  FakeHttpServer server;
  std::mutex mutex;
  std::string feed, photo = TinyJpeg(Qt::green);
  bool failing = false;
  std::map<std::string, int> hits;
};

// Each test gets its own databases and host. The tests fetch a feed with Download(), pass its text
// to RunImportProfile with a new Env(), and compare the report, the tables and the host's hits.
// Changing inputs or host between two runs is how they go from creating to updating.
class ImportFeeds : public ::testing::Test {
 protected:
  TempDataFolder folder;
  // Needs folder, which therefore has to be declared before it.
  TestDatabases databases{folder};
  FeedHost host;
  ImportInputs inputs;
  std::vector<std::string> statuses;

  ImportFeeds() { inputs.seller = {"3331", "Mario", "Lazio", "RM", "Roma"}; }

  ImportEnvironment Env() {
    ImportEnvironment env;
    env.stop = std::make_shared<std::atomic<bool>>(false);
    // The callback keeps a pointer to the fixture, so an environment must not outlive its test.
    // The statuses of several runs pile up in one list.
    env.status = [this](const std::string& s) { statuses.push_back(s); };
    return env;  // the real HTTP clients
  }
  // The feed as a download brings it, from the local host.
  std::string Download(const std::string& fixture) {
    // The fixtures name their host only as HOST, since the server's address is not known before
    // the run. JSON may write slashes as \/, so that form is replaced as well as the plain one.
    // The result stays in host.feed, where a test can change it and fetch it again.
    host.feed = ReplaceText(ReplaceText(FeedFixture(fixture), "http:\\/\\/HOST", host.server.base_url()), "http://HOST",
                            host.server.base_url());
    return IcsHttpGet(host.Link("/feed"), "", 60);
  }
  std::string IdOfRif(const std::string& rif) { return One("SELECT id FROM table_annunci WHERE rif = ?", {rif}); }
  int Photos(const std::string& id) {
    return Number("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {id});
  }
};

TEST_F(ImportFeeds, JsonFeedCreatesThenUpdatesInPlace) {
  const std::string feed = Download("annunci.json");
  EXPECT_EQ(CountDownloadedItems(kProfileJsonFeed, feed), 3);
  ImportReport first = RunImportProfile(kProfileJsonFeed, feed, inputs, Env());
  EXPECT_EQ(first.end_text, "Operazione completata, 3 annunci inseriti, 0 annunci saltati");

  const std::string faro = IdOfRif("Rif.12");
  // Later queries use this id, so the test stops here if the ad is missing.
  ASSERT_FALSE(faro.empty());
  ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {faro});
  EXPECT_EQ(ad.Field(0, "titolo"), "Faro anteriore Golf");
  EXPECT_EQ(ad.Field(0, "prezzo"), "80");
  EXPECT_EQ(ad.Field(0, "type"), "5 - Accessori Auto");
  EXPECT_EQ(ad.Field(0, "status"), "Pronto per la pubblicazione");
  EXPECT_EQ(ad.Field(0, "testo"), "Faro in ottimo stato\r\nspedizione in 24h / ritiro in sede, qualit\xC3\xA0 garantita");
  // The telephone number is the seller's from inputs.
  EXPECT_EQ(ad.Field(0, "telefono"), "3331");
  EXPECT_EQ(One("SELECT condizioni FROM table_ricambiauto WHERE idannuncio = ?", {faro}),
            "40 - Buono - usato ma ben conservato");
  EXPECT_EQ(Number("SELECT COUNT(*) FROM table_ebay_annunci WHERE idannuncio = ?", {faro}), 1);
  // Photo keys 1 and 3: two photos, shown as photo 1 and 2.
  EXPECT_EQ(Photos(faro), 2);
  // The numbers in the status are positions among the photos found, not the keys of the feed, so
  // key 3 appears as photo 2.
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "1/3 - Download : Faro anteriore Golf - Foto : 2"),
            statuses.end());
  EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "1/3 - Download : Faro anteriore Golf - Foto : 3"),
            statuses.end());
  // A photo that never comes is tried 5 times and reported.
  EXPECT_EQ(host.hits["missing"], 5);
  // A photo that fails does not hold back its ad: the run has still added all three. For this feed
  // the problem line is the title alone.
  EXPECT_EQ(first.photo_problems, std::vector<std::string>{"Specchietto Punto"});
  EXPECT_FALSE(IdOfRif("Rif.14").empty());

  // Changes the served text directly, because Download() would load the fixture again and lose the
  // edit. The new title contains the old one, which works only because ReplaceText does not search
  // its own insertions.
  host.feed = ReplaceText(ReplaceText(host.feed, "\"PREZZO\":80", "\"PREZZO\":75"), "Faro anteriore Golf",
                          "Faro anteriore Golf VI");
  const std::string changed = IcsHttpGet(host.Link("/feed"), "", 60);
  // Taken before the second run, so that the comparison below shows whether the photo was asked
  // for again.
  const int photo_hits = host.hits["a1"];
  ImportReport second = RunImportProfile(kProfileJsonFeed, changed, inputs, Env());
  // This feed updates known ads even though update_during_scan is not set here, and it counts them
  // as skipped: three updates read as 0 added and 3 skipped.
  EXPECT_EQ(second.end_text, "Operazione completata, 0 annunci inseriti, 3 annunci saltati");
  EXPECT_EQ(Number("SELECT COUNT(*) FROM table_annunci"), 3);
  EXPECT_EQ(IdOfRif("Rif.12"), faro);
  EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE id = ?", {faro}), "75");
  EXPECT_EQ(One("SELECT titolo FROM table_annunci WHERE id = ?", {faro}), "Faro anteriore Golf VI");
  EXPECT_EQ(Photos(faro), 2);                 // updated ads never get photos
  EXPECT_EQ(host.hits["a1"], photo_hits);
  // Each updated ad leaves one line; the size is asserted because the next check reads the first
  // one.
  ASSERT_EQ(second.skipped_lines.size(), 3u);
  EXPECT_NE(second.skipped_lines[0].find("Annuncio aggiornato : Faro anteriore Golf VI - 75"), std::string::npos);
}

TEST_F(ImportFeeds, JsonFeedFullImportListsUnsoldAdsMissingFromTheFeed) {
  // Both ads have an empty sale date, so both are unsold. Only Rif.99 can be reported as missing:
  // an ad without a rif has nothing to compare with the feed.
  Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita) VALUES ('Vecchio', 'Rif.99', '')");
  Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita) VALUES ('Senza rif', '', '')");
  inputs.full_import = true;
  ImportReport report = RunImportProfile(kProfileJsonFeed, Download("annunci.json"), inputs, Env());
  // The three ads added by this same run must not be listed either.
  ASSERT_EQ(report.missing.size(), 1u);
  EXPECT_EQ(report.missing[0].second, "Vecchio");
}

TEST(ImportFeedRules, CountsAndFields) {
  // The key must be in capitals, while its value may be a number or quoted text: the first and the
  // third object count, "id" does not.
  EXPECT_EQ(CountJsonFeedItems("[{\"ID\":1},{\"id\":2},{\"ID\":\"3\"}]"), 2);
  EXPECT_EQ(CountJsonFeedItems("<html>no</html>"), 0);
  EXPECT_EQ(CountJsonFeedItems("[{\"ID\":1},"), 1);  // cut off: the complete items count
  EXPECT_EQ(CountJsonFeedItems("[{\"ID\":1},{\"ID\":2,\"TITOLO\":\"a"), 1);
  // The first line is the header, so a file with nothing else holds no article.
  EXPECT_EQ(CountGenericCsvItems("a;b;c;d;e;f;g\r\n"), 0);
  EXPECT_EQ(CountGenericCsvItems(""), 0);
  EXPECT_EQ(CountGenericCsvItems("a;b;c;d;e;f;g\r\n1;t;d;5;l;5;10\r\n"), 1);
  // Everything from the decimal sign on is dropped, be it comma or point, so 99.90 becomes 99 and
  // is not rounded to 100.
  const std::pair<const char*, const char*> prices[] = {{"1250,50", "1250"}, {"99.90", "99"}, {"40", "40"}};
  for (auto [in, out] : prices) EXPECT_EQ(GenericCsvPrice(in), out) << in;
  // A known category number gets its label; an unknown one such as 77 passes through unchanged.
  EXPECT_EQ(GenericCsvCategory("36"), "36 - Accessori Moto");
  EXPECT_EQ(GenericCsvCategory("77"), "77");
  // The number in the file is not always the one stored: 15 becomes condition 30, while 50 stays
  // 50.
  EXPECT_EQ(GenericCsvCondition("15"), "30 - Ottimo - poco usato e ben conservato");
  EXPECT_EQ(GenericCsvCondition("50"), "50 - Danneggiato - usato con parti guaste");
  EXPECT_EQ(CleanFeedText("a  b\\nc\\/d\\u00e8"), "a b\r\nc/d\xC3\xA8");
}

TEST_F(ImportFeeds, GenericCsvCreatesThenUpdatesInPlaceWithItsPhotos) {
  const std::string csv = Download("articoli.csv");
  EXPECT_EQ(CountDownloadedItems(kProfileGenericCsv, csv), 3);
  ImportReport first = RunImportProfile(kProfileGenericCsv, csv, inputs, Env());
  EXPECT_EQ(first.end_text, "Operazione completata, 3 annunci inseriti, 0 annunci saltati");
  const std::string cerchi = IdOfRif("Rif.A1");
  ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {cerchi});
  EXPECT_EQ(ad.Field(0, "titolo"), "Cerchi in lega 16");
  // The semicolon inside the description must survive, although the same character separates the
  // fields.
  EXPECT_EQ(ad.Field(0, "testo"), "Quattro cerchi; perfetti\r\nda vedere");
  EXPECT_EQ(ad.Field(0, "prezzo"), "1250");
  EXPECT_EQ(Photos(cerchi), 2);
  EXPECT_EQ(One("SELECT condizioni FROM table_ricambiauto WHERE idannuncio = ?", {cerchi}),
            "10 - Nuovo - mai usato in confezione originale");
  const std::string casco = IdOfRif("Rif.A2");
  EXPECT_EQ(One("SELECT type FROM table_annunci WHERE id = ?", {casco}), "36 - Accessori Moto");
  EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE id = ?", {casco}), "99");
  EXPECT_EQ(One("SELECT tipologia FROM table_ricambiauto WHERE idannuncio = ?", {casco}), "10 - Ricambi per auto");
  EXPECT_EQ(One("SELECT condizioni FROM table_ricambiauto WHERE idannuncio = ?", {casco}),
            "30 - Ottimo - poco usato e ben conservato");
  // This table takes the bare number, while table_annunci above stores the same category with its
  // label.
  EXPECT_EQ(One("SELECT categoria FROM table_sitoweb_annunci WHERE idannuncio = ?", {casco}), "36");
  EXPECT_EQ(One("SELECT titolo FROM table_annunci WHERE rif = 'Rif.A3'"), "Volante \"sport\"");

  // Second run without updating: everything known is passed over untouched.
  ImportReport skipped = RunImportProfile(kProfileGenericCsv, csv, inputs, Env());
  EXPECT_EQ(skipped.end_text, "Operazione completata, 0 annunci inseriti, 3 annunci saltati");
  // Ads passed over leave no line in skipped_lines, so an empty list together with 3 skipped means
  // that nothing was updated.
  EXPECT_TRUE(skipped.skipped_lines.empty());

  // Updating: new texts and prices in place; a record whose photos all fail keeps its old ones.
  inputs.update_during_scan = true;
  const std::string changed = ReplaceText(ReplaceText(csv, "1250,50", "1100"), "Casco taglia M", "Casco taglia L");
  // From here on the host sends another picture, so photos taken anew differ in their bytes from
  // those of the first run.
  host.photo = TinyJpeg(Qt::red);
  ImportReport updated = RunImportProfile(kProfileGenericCsv, changed, inputs, Env());
  // Updated ads count as skipped here too; the end text alone cannot tell this run from the one
  // before.
  EXPECT_EQ(updated.end_text, "Operazione completata, 0 annunci inseriti, 3 annunci saltati");
  EXPECT_EQ(Number("SELECT COUNT(*) FROM table_annunci"), 3);
  EXPECT_EQ(IdOfRif("Rif.A1"), cerchi);
  EXPECT_EQ(One("SELECT prezzo FROM table_annunci WHERE id = ?", {cerchi}), "1100");
  // Still two: an update replaces the photos and does not add to them.
  EXPECT_EQ(Photos(cerchi), 2);
  EXPECT_EQ(One("SELECT testo FROM table_annunci WHERE id = ?", {casco}), "Casco taglia L");
  // The side table must also be updated in place, one row for each ad.
  EXPECT_EQ(Number("SELECT COUNT(*) FROM table_ricambiauto"), 3);

  host.failing = true;
  // Read after the update above and before the failing run. The data are compared as well as the
  // count, since a replaced photo would leave the count at 1.
  const std::string old_photo = One("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? LIMIT 1", {casco});
  ImportReport failing = RunImportProfile(kProfileGenericCsv, changed, inputs, Env());
  EXPECT_EQ(Photos(casco), 1);
  EXPECT_EQ(One("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? LIMIT 1", {casco}), old_photo);
  EXPECT_FALSE(failing.photo_problems.empty());
}

TEST_F(ImportFeeds, AnUpdateWhoseSecondPhotoFailsKeepsTheOldPhotosWhole) {
  const std::string csv = Download("articoli.csv");
  RunImportProfile(kProfileGenericCsv, csv, inputs, Env());
  const std::string cerchi = IdOfRif("Rif.A1");
  // Joins the photos in id order into one text, so that a single comparison notices a changed,
  // lost or reordered photo.
  const std::string photos_sql =
      "SELECT group_concat(data, '|') FROM (SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY id)";
  ASSERT_EQ(Photos(cerchi), 2);
  const std::string before = One(photos_sql, {cerchi});

  inputs.update_during_scan = true;
  host.photo = TinyJpeg(Qt::red);
  // The first photo still downloads, now in red. If photos were replaced one by one as they
  // arrive, the ad would end up with one new and one old; the comparison with before rules this
  // out.
  const std::string second_gone = ReplaceText(csv, "/c2.jpg", "/missing.jpg");
  ImportReport report = RunImportProfile(kProfileGenericCsv, second_gone, inputs, Env());
  EXPECT_EQ(Photos(cerchi), 2);
  EXPECT_EQ(One(photos_sql, {cerchi}), before);
  EXPECT_EQ(report.photo_problems, std::vector<std::string>{"Cerchi in lega 16"});

  // Both photos there: the new set replaces the old one.
  ImportReport whole = RunImportProfile(kProfileGenericCsv, csv, inputs, Env());
  EXPECT_EQ(Photos(cerchi), 2);
  // The host still sends red, so a replaced set must differ from the green one stored first.
  EXPECT_NE(One(photos_sql, {cerchi}), before);
  EXPECT_TRUE(whole.photo_problems.empty());
}

TEST_F(ImportFeeds, GenericCsvOnlyPresentWithoutUpdateWritesNothing) {
  // With an empty database no article is present, so all three are skipped and none is created.
  inputs.only_present = true;
  ImportReport report = RunImportProfile(kProfileGenericCsv, Download("articoli.csv"), inputs, Env());
  EXPECT_EQ(report.end_text, "Operazione completata, 0 annunci inseriti, 3 annunci saltati");
  EXPECT_EQ(Number("SELECT COUNT(*) FROM table_annunci"), 0);
}

}  // namespace
