// The dealer vehicle feeds: converters, the fixtures imported twice, and the window on a large
// feed from a local photo host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/database.h"
#include "core/image_helpers.h"
#include "core/log.h"
#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "exchange/exchange.h"
#include "exchange/form_importa_csv.h"
#include "exchange/vehicle_feeds.h"
#include "platform/ui_thread.h"
#include "support/bad_answers.h"
#include "support/crafted_jpeg.h"
#include "support/fake_http_server.h"
#include "support/fake_portal.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Looks beside this source file first. The compiler may have recorded a relative path, so the
// second attempt climbs from the working directory until a parent holds the data folder. If
// nothing is found the test is marked failed, but it goes on with an empty text.
std::string VehicleFixture(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path here = fs::path(__FILE__).parent_path() / "data" / name;
  if (here.is_absolute() && fs::exists(here)) return TempDataFolder::Read(here.string());
  for (fs::path dir = fs::current_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "tests/exchange/data" / name)) return TempDataFolder::Read((dir / "tests/exchange/data" / name).string());
    // The root directory is its own parent, so without this stop the climb would never end.
    if (dir == dir.parent_path()) break;
  }
  ADD_FAILURE() << "fixture not found: " << name;
  return {};
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again: "a" to "aa" turns "aba" into "aabaa". The pattern must not be empty, since an
// empty one matches at every position.
std::string ReplaceIn(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) text.replace(pos, from.size(), to);
  return text;
}

std::string Value(const std::string& sql, const SqlParams& params = {}) { return Database->Query(sql, params).Scalar(); }
// The conversion throws on empty text, so the query must yield a number; COUNT does so even when
// no row matches.
int Rows(const std::string& sql, const SqlParams& params = {}) { return std::stoi(Value(sql, params)); }

// Feed and photos: /feed the feed (query string recorded), /missing.jpg gone, other .jpg photos.
class VehicleHost {
 public:
  // Registers both handlers before the server starts. They run on the server's side while the test
  // goes on, so they take the lock before they touch the shared fields.
  VehicleHost() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    photo = EncodeJpegImage(image, 80);
    server.server().Get("/feed", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      // Keeps the key of the latest request, which lets a test check what the window sent.
      passkey = req.get_param_value("passkey");
      res.set_content(feed, "text/xml");
    });
    server.server().Get(R"(/(\w+)\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1];
      std::lock_guard<std::mutex> lock(mutex);
      // Counted before the answer is chosen, so refused requests are included and a test can tell
      // whether a photo was asked for again.
      ++hits[name];
      if (name == "missing" || failing.count(name)) {
        res.status = 404;
        return;
      }
      res.set_content(photo, "image/jpeg");
    });
    server.server().set_tcp_nodelay(true);  // many small answers in a row
    server.Start();
  }
  // Puts the running server's address in place of the HOST marker, then both serves the feed at
  // /feed and returns it. A test can thus give the text straight to RunImportProfile or let the
  // window download it. Text that already has the address passes through unchanged.
  std::string Use(std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    feed = ReplaceIn(std::move(text), "http://HOST", server.base_url());
    return feed;
  }
  FakeHttpServer server;
  std::mutex mutex;
  std::string feed, photo, passkey;
  // Photo names without ".jpg" that are to answer 404, in addition to "missing".
  std::set<std::string> failing;
  std::map<std::string, int> hits;
};

// Gives each test its own data folder, databases and photo host, plus the seller data and one
// converter row that the expected brand, model and trim values come from.
class VehicleFeeds : public ::testing::Test {
 protected:
  TempDataFolder folder;
  // Built from the folder, so it has to be declared after it: members are constructed in the order
  // of their declaration.
  TestDatabases databases{folder};
  VehicleHost host;
  ImportInputs inputs;

  VehicleFeeds() {
    inputs.seller = {"3331", "Mario", "Lazio", "RM", "Roma"};
    ConverterDatabase->Execute("DROP TABLE IF EXISTS converter_auto");
    // The single row links trim 123456 to FIAT, PANDA and LOUNGE, which is why the tests expect
    // values such as "10 - FIAT" and "123456 - LOUNGE".
    ConverterDatabase->Execute("CREATE TABLE converter_auto (allestimento, id_allestimento, marca, marcaname, "
                               "modello, modelloname, allestimentoname)");
    ConverterDatabase->Execute("INSERT INTO converter_auto VALUES ('123456', '9001', '10', 'FIAT', '20', 'PANDA', "
                               "'LOUNGE')");
  }
  // Every call makes a new stop flag set to false, so one run cannot pass a stop on to the next.
  ImportEnvironment Env() {
    ImportEnvironment env;
    env.stop = std::make_shared<std::atomic<bool>>(false);
    return env;
  }
  // The comparison is exact, letter case included. The result is empty when no ad has the
  // reference, and the storage fault test uses that to see whether the car is there.
  std::string IdOf(const std::string& rif) { return Value("SELECT id FROM table_annunci WHERE rif = ?", {rif}); }
  int Photos(const std::string& id) { return Rows("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {id}); }
};

TEST(VehicleConverters, WordsToListValues) {
  const std::pair<std::string, std::string> fuels[] = {
      {"Benzina/GPL", "3 - Gpl"}, {"Diesel", "2 - Diesel"}, {"Idrogeno", "5 - Altro"}, {"diesel", "5 - Altro"}};
  // The words are matched with their letter case: "Diesel" is found, "diesel" ends up under Altro
  // like any unknown fuel.
  for (const auto& [in, out] : fuels) EXPECT_EQ(GestionaleAutoFuel(in), out) << in;
  EXPECT_EQ(GestionaleAutoBody("Transporter"), "10 - Altro");
  EXPECT_EQ(GestionaleAutoBody("Coup\xC3\xA8"), "7 - Coup\xC3\xA8");
  EXPECT_EQ(GestionaleAutoGearbox("Sequenziale"), "3 - Sequenziale");
  // The list number is one above the Euro number: Euro 1 is entry 2 and Euro 6 is entry 7.
  // Spacing, capitals and the D of EURO6D make no difference, and an unknown class gives an empty
  // value instead of a fallback.
  EXPECT_EQ(GestionaleAutoEmissionClass("Euro 6"), "7 - Euro 6");
  EXPECT_EQ(GestionaleAutoEmissionClass("EURO6D"), "7 - Euro 6");
  EXPECT_EQ(GestionaleAutoEmissionClass("Euro 1"), "2 - Euro 1");
  EXPECT_EQ(GestionaleAutoEmissionClass("Euro 7"), "");
  EXPECT_EQ(GestionaleAutoSeats("9"), "8 - Pi\xC3\xB9 di 8");
  EXPECT_EQ(GestionaleAutoSeats("1"), "");
  EXPECT_EQ(GestionaleAutoDoors("7"), "3 - Porte 6/7");
  // An empty condition counts as used, but a word that is not in the list gives an empty value.
  EXPECT_EQ(GestionaleAutoCondition(""), "1 - Usato");
  EXPECT_EQ(GestionaleAutoCondition("km0"), "");
  EXPECT_EQ(GestionaleAutoColour("Blu"), "8 - Blu");
  EXPECT_EQ(GestionaleAutoColour("Viola"), "");
  EXPECT_EQ(MonthNumberToLabel("05"), "5 - Maggio");
  EXPECT_EQ(MonthNumberToLabel("13"), "");
  // One kW is about 1.36 CV and the result is rounded: 100 gives 136, and 74 gives 100.6, so 101.
  // A value with decimals gives an empty text.
  EXPECT_EQ(KwToCvText("100"), "136");
  EXPECT_EQ(KwToCvText("74"), "101");
  EXPECT_EQ(KwToCvText("74.5"), "");
  // The limit itself belongs to the heavy class: 3500 is over 35q and 3499 is not. Text that is no
  // number counts as light.
  EXPECT_EQ(CommercialWeightClass("3500"), "1 - Veicoli Industriali oltre i 35q");
  EXPECT_EQ(CommercialWeightClass("3499"), "8 - Veicoli Commerciali fino a 35q");
  EXPECT_EQ(CommercialWeightClass("tre"), "8 - Veicoli Commerciali fino a 35q");
  EXPECT_EQ(SuperGestionaleFeedUrl("http://a/feed", "k1"), "http://a/feed?passkey=k1");
  // A tail cut off before its closing element makes no item.
  EXPECT_EQ(SplitVehicleItems(VehicleFeed::SuperGestionale,
                              "<vehicle id=\"1\"><last_modified>x</last_modified></vehicle><vehicle id=\"2\"><subject>")
                .size(),
            1u);
}

TEST_F(VehicleFeeds, GestionaleAutoCreatesThenSkipsEverything) {
  const std::string feed = host.Use(VehicleFixture("gestionaleauto.xml"));
  // Counting works on the feed text alone and stores nothing; the import below starts from the
  // same text.
  const VehicleFeedCounts counts = CountVehicleFeed(VehicleFeed::GestionaleAuto, feed);
  EXPECT_EQ(VehicleFeedCountText(counts),
            "Sono stati trovati 3 articoli in questo link, clicca su \"Avvia\" per iniziare l'importazione\r\n"
            "(1 Auto, 1 Veicoli commerciali, 1 Moto)");
  // The feed is passed as text, so the host is asked for photos and nothing else in this test.
  ImportReport first = RunImportProfile(kProfileGestionaleAuto, feed, inputs, Env());
  EXPECT_EQ(first.end_text, "Operazione completata, 3 annunci inseriti, 0 annunci saltati");

  const std::string car = IdOf("Rif.101");
  ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {car});
  EXPECT_EQ(ad.Field(0, "titolo"), "Fiat Panda 1.2 Lounge");
  EXPECT_EQ(ad.Field(0, "type"), "2 - Auto");
  EXPECT_EQ(ad.Field(0, "prezzo"), "12500");
  EXPECT_EQ(ad.Field(0, "status"), "Pronto per la pubblicazione");
  // The body is put together from the title, the description and the list of extras, with an empty
  // line between the parts and one extra per line.
  EXPECT_EQ(ad.Field(0, "testo"), "Fiat Panda 1.2 Lounge\r\n\r\nOttime condizioni, tagliandata\r\n\r\n"
                                  "Optional addizionali:\r\nClima\r\nABS\r\nCerchi in lega\r\n");
  ResultTable auto_row = Database->Query("SELECT * FROM table_auto WHERE idannuncio = ?", {car});
  ASSERT_EQ(auto_row.RowCount(), 1);
  EXPECT_EQ(auto_row.Field(0, "marca"), "10 - FIAT");
  EXPECT_EQ(auto_row.Field(0, "allestimento"), "123456 - LOUNGE");
  EXPECT_EQ(auto_row.Field(0, "anno"), "2019");
  EXPECT_EQ(auto_row.Field(0, "mese"), "5 - Maggio");
  EXPECT_EQ(auto_row.Field(0, "carburante"), "3 - Gpl");
  EXPECT_EQ(auto_row.Field(0, "classeemissioni"), "7 - Euro 6");
  EXPECT_EQ(auto_row.Field(0, "colore"), "5 - Rosso");
  EXPECT_EQ(auto_row.Field(0, "cv"), "69");
  EXPECT_EQ(auto_row.Field(0, "status"), "1 - Usato");
  EXPECT_EQ(Photos(car), 2);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_autoscout24_annunci WHERE idannuncio = ?", {car}), 1);
  // One web site row for each of the three ads, whatever their type.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_sitoweb_annunci"), 3);

  const std::string bike = IdOf("Rif.102");
  EXPECT_EQ(Value("SELECT cilindrata FROM table_moto WHERE idannuncio = ?", {bike}), "471");
  EXPECT_EQ(Value("SELECT status FROM table_moto WHERE idannuncio = ?", {bike}), "3 - Nuovo");
  EXPECT_EQ(host.hits["missing"], 1);  // a 404 ends the attempts
  // The bike's photo is gone, yet the bike is stored: a failed photo does not hold back a new
  // vehicle.
  EXPECT_EQ(Photos(bike), 0);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_multigestionalemotori_annunci WHERE idannuncio = ?", {bike}), 1);
  const std::string van = IdOf("Rif.103");
  EXPECT_EQ(Value("SELECT tipologia FROM table_generico WHERE idannuncio = ?", {van}),
            "1 - Veicoli Industriali oltre i 35q");
  EXPECT_EQ(Value("SELECT categoria FROM table_generico WHERE idannuncio = ?", {van}), "VEICOLICOMMERCIALI");

  // The same feed again must change nothing: the three vehicles are known by their reference, and
  // the car still has two photos, not four.
  ImportReport second = RunImportProfile(kProfileGestionaleAuto, feed, inputs, Env());
  EXPECT_EQ(second.end_text, "Operazione completata, 0 annunci inseriti, 3 annunci saltati");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_annunci"), 3);
  EXPECT_EQ(Photos(car), 2);
}

// Photos of 16384 x 16000, progressive: each is refused from its header and listed as a photo
// problem; the vehicles are imported without them.
TEST_F(VehicleFeeds, HugePhotosAreRefusedAndTheVehiclesStillImported) {
  {
    std::lock_guard<std::mutex> lock(host.mutex);
    host.photo = CraftedJpeg(16384, 16000, true);
  }
  const std::string feed = host.Use(VehicleFixture("gestionaleauto.xml"));
  // The peak is reset right before the import, so that memory used by earlier tests does not count
  // as this run's.
  ASSERT_TRUE(ResetPeakResident());
  const long before = PeakResidentMegabytes();
  ImportReport report = RunImportProfile(kProfileGestionaleAuto, feed, inputs, Env());
  // Decoded at four bytes a pixel, one photo of 16384 x 16000 would take about 1000 MB. Staying
  // below 128 shows that the pixels were never unpacked.
  EXPECT_LT(PeakResidentMegabytes() - before, 128);
  EXPECT_EQ(report.end_text, "Operazione completata, 3 annunci inseriti, 0 annunci saltati");
  const std::string car = IdOf("Rif.101");
  EXPECT_EQ(Photos(car), 0);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_fotosmall2"), 0);
  EXPECT_FALSE(report.photo_problems.empty());
  // Counts the lines that begin with the car's title followed by an address. There are two because
  // each of its photos is reported on its own.
  EXPECT_EQ(std::count_if(report.photo_problems.begin(), report.photo_problems.end(),
                          [](const std::string& line) { return line.rfind("Fiat Panda 1.2 Lounge - http", 0) == 0; }),
            2);
}

TEST_F(VehicleFeeds, SuperGestionaleCreatesThenUpdatesInPlace) {
  std::string feed = host.Use(VehicleFixture("supergestionale.xml"));
  ImportReport first = RunImportProfile(kProfileSuperGestionale, feed, inputs, Env());
  EXPECT_EQ(first.end_text, "Operazione completata, 3 annunci inseriti, 0 annunci saltati");
  // The reference is "Rif." followed by the vehicle's id in the feed.
  const std::string car = IdOf("Rif.501");
  ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {car});
  EXPECT_EQ(ad.Field(0, "titolo"), "Alfa Romeo Giulia & Veloce");
  EXPECT_EQ(ad.Field(0, "type"), "2 - Auto");  // id_marca wins over the category
  EXPECT_EQ(ad.Field(0, "prezzo"), "35900");
  EXPECT_EQ(ad.Field(0, "ultimamodifica"), "2024-05-01 08:00");
  ResultTable auto_row = Database->Query("SELECT * FROM table_auto WHERE idannuncio = ?", {car});
  EXPECT_EQ(auto_row.Field(0, "classeemissioni"), "7");
  EXPECT_EQ(auto_row.Field(0, "carburante"), "2 - Diesel");
  EXPECT_EQ(auto_row.Field(0, "colore"), "4");
  // The model name is the one in the converter row, although the title speaks of a Giulia: the
  // list values do not come from the words of the title.
  EXPECT_EQ(auto_row.Field(0, "modello"), "20 - PANDA");
  EXPECT_EQ(Photos(car), 2);
  const std::string camper = IdOf("Rif.502");
  // The camper gets its type from the category and has no row in table_generico, unlike the
  // commercial vehicle 503.
  EXPECT_EQ(Value("SELECT type FROM table_annunci WHERE id = ?", {camper}), "34 - Caravan e Camper");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_generico WHERE idannuncio = ?", {camper}), 0);
  EXPECT_EQ(Value("SELECT tipologia FROM table_generico WHERE idannuncio = ?", {IdOf("Rif.503")}),
            "8 - Veicoli Commerciali fino a 35q");

  // Same marks: skipped. Then a new mark for the car (letter case only): updated in place.
  ImportReport same = RunImportProfile(kProfileSuperGestionale, feed, inputs, Env());
  EXPECT_EQ(same.end_text, "Operazione completata, 0 annunci inseriti, 3 annunci saltati");
  // Written straight into the table between two runs. The update must leave it alone, which would
  // fail if the vehicle's row were deleted and made anew.
  Database->Execute("UPDATE table_auto SET mg_codice = 'MG7' WHERE idannuncio = ?", {car});
  const int portal_rows = Rows("SELECT COUNT(*) FROM table_ebay_annunci");
  // Several vehicles may carry the same time, so the pattern runs on into the opening of vehicle
  // 502. That way the mark changes for the car alone and the others are still skipped.
  feed = host.Use(ReplaceIn(ReplaceIn(VehicleFixture("supergestionale.xml"), "35900.00", "33900.00"),
                            "<last_modified>2024-05-01 08:00</last_modified>\n</vehicle>\n<vehicle id=\"502\">",
                            "<last_modified>2024-05-01 08:00 X</last_modified>\n</vehicle>\n<vehicle id=\"502\">"));
  ImportReport updated = RunImportProfile(kProfileSuperGestionale, feed, inputs, Env());
  // An updated vehicle is neither inserted nor skipped, so the two numbers add up to 2 of 3; the
  // car appears in added_lines as "Aggiornato" instead.
  EXPECT_EQ(updated.end_text, "Operazione completata, 0 annunci inseriti, 2 annunci saltati");
  EXPECT_EQ(IdOf("Rif.501"), car);
  EXPECT_EQ(Value("SELECT prezzo FROM table_annunci WHERE id = ?", {car}), "33900");
  EXPECT_EQ(Value("SELECT ultimamodifica FROM table_annunci WHERE id = ?", {car}), "2024-05-01 08:00 X");
  EXPECT_EQ(Value("SELECT mg_codice FROM table_auto WHERE idannuncio = ?", {car}), "MG7");
  // The portal rows were made when the ad was created, and an update must not add a second set.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_ebay_annunci"), portal_rows);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_annunci"), 3);
  EXPECT_EQ(Photos(car), 2);
  ASSERT_FALSE(updated.added_lines.empty());
  EXPECT_NE(updated.added_lines[0].find("Aggiornato : Alfa Romeo Giulia & Veloce - 33900"), std::string::npos);

  // A photo that fails on the next change leaves the old ones.
  const std::string old_photo = Value("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? LIMIT 1", {car});
  host.failing.insert("s2");
  // By now the car alone has "08:00 X" in its mark, so this change again touches no other vehicle.
  feed = host.Use(ReplaceIn(host.feed, "08:00 X", "09:00"));
  ImportReport failing = RunImportProfile(kProfileSuperGestionale, feed, inputs, Env());
  // One of the photos could still be read, but the set is replaced as a whole or not at all, so
  // both old ones remain.
  EXPECT_EQ(Photos(car), 2);
  EXPECT_EQ(Value("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? LIMIT 1", {car}), old_photo);
  EXPECT_FALSE(failing.photo_problems.empty());
}

// A photo of an updated vehicle that comes back as a bad answer leaves the ad's old photos.
TEST_F(VehicleFeeds, UpdatedVehicleWhosePhotoComesBackBadKeepsItsOldPhotos) {
  FakePortal photos;
  photos.Answer("GET", "/s2.jpg", FakeAnswer(200, host.photo, "image/jpeg"));
  // This one photo moves to a server whose answers can be swapped; the other addresses keep the
  // HOST marker and are filled in by Use.
  const std::string base = ReplaceIn(VehicleFixture("supergestionale.xml"), "http://HOST/s2.jpg", photos.Url("/s2.jpg"));
  RunImportProfile(kProfileSuperGestionale, host.Use(base), inputs, Env());
  const std::string car = IdOf("Rif.501");
  ASSERT_EQ(Photos(car), 2);
  // The row ids are part of the text, so photos deleted and stored again with the same bytes would
  // still show up as a difference.
  const std::string stored = "SELECT GROUP_CONCAT(id || data, '|') FROM dbfoto.table_foto WHERE idannuncio = ?";
  const std::string old_photos = Value(stored, {car});
  int change = 0;
  for (const BadAnswer& bad : BadAnswers()) {
    if (bad.Answer.DelayMs > 0) continue;  // the photo read waits 20 s before it gives up
    SCOPED_TRACE(bad.Name);
    photos.Answer("GET", "/s2.jpg", bad.Answer);
    // A new mark in each round makes the car count as changed; with an unchanged mark it would be
    // skipped and its photo never asked for.
    const std::string mark = "2024-05-01 08:00 " + std::to_string(++change);
    const std::string feed = host.Use(ReplaceIn(
        base, "<last_modified>2024-05-01 08:00</last_modified>\n</vehicle>\n<vehicle id=\"502\">",
        "<last_modified>" + mark + "</last_modified>\n</vehicle>\n<vehicle id=\"502\">"));
    ImportReport report = RunImportProfile(kProfileSuperGestionale, feed, inputs, Env());
    // The car's data and mark are updated even though its photos are not.
    EXPECT_EQ(Value("SELECT ultimamodifica FROM table_annunci WHERE id = ?", {car}), mark);
    EXPECT_EQ(Value(stored, {car}), old_photos);
    EXPECT_FALSE(report.photo_problems.empty());
  }
  // Makes sure that a fair number of cases really ran: with an empty list the loop would pass
  // without checking anything.
  EXPECT_GT(change, 5);
}

// A vehicle that could not be stored leaves nothing of itself (no ad without its photos, no
// half-replaced photos), and the window's end text counts it with the reason.
TEST_F(VehicleFeeds, AVehicleThatCouldNotBeStoredIsCountedAndLeavesNothingHalfWritten) {
  // A condition on the row being written: it holds for small photos of the car alone, so the other
  // vehicles are stored normally.
  const std::string car_photos = "CAST(NEW.idannuncio AS INTEGER) = (SELECT id FROM table_annunci WHERE rif = 'Rif.501')";
  const std::string errors = "Importazione terminata con errori, ";
  // One storage fault with what must be left after it. The table and condition narrow a refused
  // write to chosen rows, and both are empty for the full disk. In the cases without an earlier
  // run the vehicle that failed is missing from rifs; after an earlier run all three remain, the
  // car in its old state.
  struct Case {
    const char* name;
    LocalFault fault;
    const char* table;
    std::string when;
    bool update_run;  // the vehicles are stored by a first run; the car changed since
    std::string end_text;  // how the window's status begins
    std::vector<std::string> rifs;
  } cases[] = {
      {"scheda del veicolo", LocalFault::WriteRefused, "table_annunci", "NEW.rif = 'Rif.502'", false,
       errors + "2 annunci inseriti, 0 annunci saltati, 1 articoli non salvati nell'archivio (scrittura rifiutata)",
       {"Rif.501", "Rif.503"}},
      {"foto del nuovo veicolo", LocalFault::WriteRefused, "table_fotosmall2", car_photos, false,
       errors + "2 annunci inseriti, 0 annunci saltati, 1 articoli non salvati nell'archivio (scrittura rifiutata)",
       {"Rif.502", "Rif.503"}},
      {"foto del veicolo aggiornato", LocalFault::WriteRefused, "table_fotosmall2", car_photos, true,
       errors + "0 annunci inseriti, 2 annunci saltati, 1 articoli non salvati nell'archivio (scrittura rifiutata)",
       {"Rif.501", "Rif.502", "Rif.503"}},
      {"disco pieno", LocalFault::DiskFull, "", "", true,
       errors + "0 annunci inseriti, 2 annunci saltati, 1 articoli non salvati nell'archivio (",  // SQLite's words
       {"Rif.501", "Rif.502", "Rif.503"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so ads, photos and small photos are removed before each.
    Database->Execute("DELETE FROM table_annunci");
    Database->Execute("DELETE FROM dbfoto.table_foto");
    Database->Execute("DELETE FROM table_fotosmall2");
    std::string feed = host.Use(VehicleFixture("supergestionale.xml"));
    std::string before;
    if (c.update_run) {
      RunImportProfile(kProfileSuperGestionale, feed, inputs, Env());
      // Prices, marks, photos and small photos joined into one text, so that a single comparison
      // after the fault shows whether any of them changed.
      before = Value("SELECT group_concat(prezzo || ultimamodifica) FROM table_annunci") + "|" +
               Value("SELECT group_concat(data) FROM dbfoto.table_foto") + "|" +
               Value("SELECT group_concat(data) FROM table_fotosmall2");
      // Changes what the host serves, not the local text: the window downloads the car with a new
      // price and mark, which turns the run into an update.
      host.Use(ReplaceIn(ReplaceIn(feed, "35900.00", "33900.00"),
                         "<last_modified>2024-05-01 08:00</last_modified>\n</vehicle>\n<vehicle id=\"502\">",
                         "<last_modified>2024-05-02 08:00</last_modified>\n</vehicle>\n<vehicle id=\"502\">"));
    }
    ScriptedDialogs dialogs;
    OpenSuperGestionaleImport({}, false);
    QPointer<TForm_ImportaCSV> window;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TForm_ImportaCSV*>(w); f && f->isVisible()) window = f;
    ASSERT_TRUE(window);
    window->LinkFeed->setText(QString::fromStdString(host.server.base_url() + "/feed"));
    QTest::mouseClick(window->BtScarica, Qt::LeftButton);
    // Start becomes available once the feed has been read. The wait is bounded, about ten seconds
    // of sleeping at 5 ms a turn, so a failed download ends in the assertion below instead of
    // hanging.
    for (int i = 0; i < 2000 && !window->BtStart->isEnabled(); ++i) platform::SleepPumping(5);
    ASSERT_TRUE(window->BtStart->isEnabled());
    {
      // The guard has its own block, so the fault is in force during the import and lifted before
      // the results are read and the tables emptied for the next case.
      LocalFaultGuard guard(c.fault, {.db = Database.get(), .table = c.table, .when = c.when});
      QTest::mouseClick(window->BtStart, Qt::LeftButton);
      // The click just starts the import. Both conditions are needed: the work must be over, and
      // the window must have taken note of it and enabled the button again.
      for (int i = 0; i < 2000 && (window->Running() || !window->BtStart->isEnabled()); ++i) platform::SleepPumping(5);
      platform::ProcessMessages();
    }
    const std::string status = window->StatusCSV->text().toStdString();
    // Compares the beginning only, because in the full disk case the reason inside the brackets is
    // worded by SQLite.
    EXPECT_EQ(status.rfind(c.end_text, 0), 0u) << status;
    std::vector<std::string> rifs;
    ResultTable t = Database->Query("SELECT rif FROM table_annunci ORDER BY rif");
    for (int r = 0; r < t.RowCount(); ++r) rifs.push_back(t.Field(r, 0));
    EXPECT_EQ(rifs, c.rifs);
    // No photo without its ad; the car's photos are there only when it is.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio NOT IN (SELECT id FROM table_annunci)"), 0);
    // Two photos if the car is there, none if it is not: a new car whose photos were refused must
    // not stay behind as an ad without them.
    EXPECT_EQ(Photos(IdOf("Rif.501")), IdOf("Rif.501").empty() ? 0 : 2);
    // After a failed update the car still has 35900 and its old mark, not the 33900 of the changed
    // feed.
    if (c.update_run)
      EXPECT_EQ(Value("SELECT group_concat(prezzo || ultimamodifica) FROM table_annunci") + "|" +
                    Value("SELECT group_concat(data) FROM dbfoto.table_foto") + "|" +
                    Value("SELECT group_concat(data) FROM table_fotosmall2"),
                before);
    // A window left open would still be visible and could be picked up by the next case's search.
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    platform::ProcessMessages();
    ClearSettingsStore();
  }
}

// 200 vehicles with 30 photos each.
std::string LargeFeed() {
  std::string feed = "<brivolampex>\n";
  for (int v = 1; v <= 200; ++v) {
    // The ids run from 1001 to 1200. The camper category is none of the three kinds named in the
    // count text, so the window reports 200 articles but 0 cars, 0 commercial vehicles and 0
    // motorcycles.
    feed += "<vehicle id=\"" + std::to_string(1000 + v) + "\"><category>34 - Caravan e Camper</category><subject>Camper " +
            std::to_string(v) + "</subject><customers_price>1000</customers_price><images>";
    // The names, v1p1 to v200p30, are all different and fit the host's photo pattern, so every one
    // is answered with the small photo.
    for (int p = 1; p <= 30; ++p) feed += "<image><big>http://HOST/v" + std::to_string(v) + "p" + std::to_string(p) + ".jpg</big></image>";
    feed += "</images><last_modified>A</last_modified></vehicle>\n";
  }
  return feed + "</brivolampex>\n";
}

TEST_F(VehicleFeeds, WindowImportsALargeFeedWithProgressAndStaysResponsive) {
  ScriptedDialogs dialogs;
  // Saved before the window is opened; the host later checks that the download carried this key.
  UpdateIniFile(SettingsFilePath(), [](IniFile& ini) { ini.WriteString("Supergestionale", "passkey", "abc123"); });
  host.Use(LargeFeed());
  OpenSuperGestionaleImport({}, false);
  QPointer<TForm_ImportaCSV> window;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TForm_ImportaCSV*>(w); f && f->isVisible()) window = f;
  ASSERT_TRUE(window);
  EXPECT_EQ(window->Profile(), kProfileSuperGestionale);
  EXPECT_FALSE(window->BtScegliFile->isVisible());
  window->LinkFeed->setText(QString::fromStdString(host.server.base_url() + "/feed"));
  window->BtScarica->click();
  for (int i = 0; i < 2000 && !window->BtStart->isEnabled(); ++i) platform::SleepPumping(5);
  EXPECT_EQ(host.passkey, "abc123");
  EXPECT_EQ(window->StatusCSV->text().toStdString(),
            "Sono stati trovati 200 articoli in questo link, clicca su \"Avvia\" per iniziare l'importazione\r\n"
            "(0 Auto, 0 Veicoli commerciali, 0 Moto)");
  window->BtStart->click();
  // The click returns while the import is still going on, so the bar can be seen at once, with one
  // step per vehicle.
  EXPECT_TRUE(window->ProgressImport->isVisible());
  EXPECT_EQ(window->ProgressImport->maximum(), 200);
  // While the vehicles are imported the window keeps handling its events: a queued call runs and
  // the progress bar moves through values between the start and the end.
  bool seen_between = false, queued_ran = false;
  int max_rows = 0;
  for (int i = 0; i < 20000 && (window->Running() || !window->BtStart->isEnabled()); ++i) {
    // Queued anew at each turn and run only when events are handled, so it would stay false if the
    // import blocked the window.
    QTimer::singleShot(0, [&] { queued_ran = true; });
    platform::SleepPumping(5);
    const int value = window->ProgressImport->value();
    // Both ends are left out on purpose: a bar that jumped from 0 to 200 would not count as
    // progress.
    if (value > 0 && value < 200) seen_between = true;
    max_rows = std::max(max_rows, window->ListaImporter->topLevelItemCount());
  }
  platform::ProcessMessages();
  EXPECT_TRUE(queued_ran);
  EXPECT_TRUE(seen_between);
  // The list holds a few vehicles at a time, not the 200 of the feed, and is empty again when the
  // run is over.
  EXPECT_LE(max_rows, 5);
  EXPECT_EQ(window->ProgressImport->value(), 200);
  EXPECT_EQ(window->StatusCSV->text().toStdString(), "Operazione completata, 200 annunci inseriti, 0 annunci saltati");
  // 200 vehicles with 30 photos each make 6000, so none was lost on the way.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM dbfoto.table_foto"), 6000);
  EXPECT_EQ(window->ListaImporter->topLevelItemCount(), 0);
  window->close();
  for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  platform::ProcessMessages();
  ClearSettingsStore();
}

TEST_F(VehicleFeeds, ACutFeedEndsWithFeedIncompleto) {
  ScriptedDialogs dialogs;
  const std::string whole = VehicleFixture("gestionaleauto.xml");
  struct Case {
    const char* profile;
    std::string feed;
    const char* reason;
    int kept;  // the whole vehicles before the cut
  };
  const std::string super = VehicleFixture("supergestionale.xml");
  // The first feed is cut inside its third vehicle, which leaves two whole ones. The second lacks
  // only the closing element of the feed: its three vehicles are whole, yet it must still be
  // reported as incomplete.
  const Case cases[] = {
      {kProfileGestionaleAuto, whole.substr(0, whole.find("<km>90000</km>")), "a met\xC3\xA0 del veicolo 3", 2},
      {kProfileSuperGestionale, super.substr(0, super.rfind("</brivolampex>")), "prima della chiusura del feed", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    Database->Execute("DELETE FROM table_annunci");
    host.Use(c.feed);
    // Made into a string first, since comparing two char pointers would compare addresses and not
    // the text.
    if (std::string(c.profile) == kProfileGestionaleAuto)
      OpenGestionaleAutoImport();
    else
      OpenSuperGestionaleImport({}, false);
    QPointer<TForm_ImportaCSV> window;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TForm_ImportaCSV*>(w); f && f->isVisible()) window = f;
    ASSERT_TRUE(window);
    window->LinkFeed->setText(QString::fromStdString(host.server.base_url() + "/feed"));
    window->BtScarica->click();
    for (int i = 0; i < 2000 && !window->BtStart->isEnabled(); ++i) platform::SleepPumping(5);
    ASSERT_TRUE(window->BtStart->isEnabled()) << window->StatusCSV->text().toStdString();
    window->BtStart->click();
    for (int i = 0; i < 4000 && (window->Running() || !window->BtStart->isEnabled()); ++i) platform::SleepPumping(5);
    platform::ProcessMessages();
    const std::string status = window->StatusCSV->text().toStdString();
    EXPECT_EQ(status.rfind("Feed incompleto: ", 0), 0u) << status;
    EXPECT_NE(status.find(c.reason), std::string::npos) << status;
    ASSERT_FALSE(dialogs.Texts().empty());
    EXPECT_NE(dialogs.Texts().back().find("non \xC3\xA8 stato letto per intero"), std::string::npos);
    // The vehicles that came whole before the cut are stored all the same; the message tells the
    // seller that the feed was not read to its end.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_annunci"), c.kept);
    window->close();
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    platform::ProcessMessages();
  }
  ClearSettingsStore();
}

TEST_F(VehicleFeeds, UnattendedRunStartsByItselfClosesAndNeverOverlaps) {
  ScriptedDialogs dialogs;
  host.Use(VehicleFixture("supergestionale.xml"));
  const std::string link = host.server.base_url() + "/feed";
  OpenSuperGestionaleImport(link, true);
  // The second call must not open another window, so the search below has to find exactly one.
  OpenSuperGestionaleImport(link, true);  // the first one is still open
  std::vector<QPointer<TForm_ImportaCSV>> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TForm_ImportaCSV*>(w); f && f->isVisible()) windows.emplace_back(f);
  ASSERT_EQ(windows.size(), 1u);
  QPointer<TForm_ImportaCSV> window = windows.front();
  EXPECT_TRUE(window->AutoFeed);
  // Both timers are cut to 1 ms before any events are handled here, so the run starts and the
  // window closes without the usual waits.
  window->TimerAutoStart->setInterval(1);
  window->TimerAutoClose->setInterval(1);
  // The pointer turns null when the window is destroyed, which ends the loop early; otherwise it
  // gives up after 4000 turns.
  for (int i = 0; i < 4000 && window; ++i) platform::SleepPumping(5);
  EXPECT_FALSE(window);  // closed by itself
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_annunci"), 3);
  // Nobody is there to answer a dialog in an unattended run, so not even the end of the import may
  // show one.
  EXPECT_EQ(dialogs.Count(), 0u);
  EXPECT_EQ(host.passkey.size(), 64u);  // the built-in key
}

}  // namespace

namespace {

TEST_F(VehicleFeeds, AnUnattendedRunThatFailsIsLoggedAndShownInTheNextWindow) {
  ScriptedDialogs dialogs;
  BadAnswerContext context;
  // The bad answers are given a whole, valid feed to work with. The feed itself is served by the
  // portal below, while its photo addresses point to the fixture's host.
  context.GoodBody = ReplaceIn(VehicleFixture("supergestionale.xml"), "http://HOST", host.server.base_url());
  context.ContentType = "text/xml";
  FakePortal portal;
  const std::string link = portal.Url("/feed");
  // Returns a visible import window, or null if there is none, so a window must be closed before
  // the next one is looked for.
  auto find_window = [] {
    QPointer<TForm_ImportaCSV> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TForm_ImportaCSV*>(w); f && f->isVisible()) found = f;
    return found;
  };
  // Goes through a complete unattended run: open, start by timer, import, close by timer. It
  // returns when the window is gone or the turns are used up, so the log and the tables can be
  // checked straight afterwards.
  auto run_unattended = [&] {
    OpenSuperGestionaleImport(link, true);
    QPointer<TForm_ImportaCSV> window = find_window();
    EXPECT_TRUE(window);
    if (!window) return;
    window->TimerAutoStart->setInterval(1);
    window->TimerAutoClose->setInterval(1);
    for (int i = 0; i < 4000 && window; ++i) platform::SleepPumping(5);
    EXPECT_FALSE(window);  // closed by itself
  };
  for (const BadAnswer& bad : BadAnswers(context)) {
    if (bad.Name == "time-out") continue;  // a slow answer is a good one for a 20 s read
    SCOPED_TRACE(bad.Name);
    portal.Answer("GET", "/feed", bad.Answer);
    // Every round logs the same sentence, so just the lines added after this point are searched;
    // an older one would hide a missing message.
    const size_t logged = LogLines().size();
    run_unattended();
    EXPECT_EQ(dialogs.Count(), 0u);
    const std::vector<std::string> lines = LogLines();
    bool said = false;
    for (size_t i = logged; i < lines.size(); ++i)
      said = said || lines[i].find("Importazione automatica SuperGestionale non riuscita: ") != std::string::npos;
    EXPECT_TRUE(said);
    // The seller opening the window sees the last failure.
    OpenSuperGestionaleImport({}, false);
    QPointer<TForm_ImportaCSV> window = find_window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->StatusCSV->text().toStdString().rfind("Ultima importazione automatica non riuscita (", 0), 0u)
        << window->StatusCSV->text().toStdString();
    // Closed and its events handled before the next round, which would otherwise find this window
    // instead of its own.
    window->close();
    platform::ProcessMessages();
  }
  // A good run clears it.
  Database->Execute("DELETE FROM table_annunci");
  portal.Answer("GET", "/feed", FakeAnswer(200, context.GoodBody, "text/xml"));
  run_unattended();
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_annunci"), 3);
  // The stored failure is emptied by the good run, so the next window shows its usual prompt
  // again.
  EXPECT_EQ(LastUnattendedFailure(), "");
  OpenSuperGestionaleImport({}, false);
  QPointer<TForm_ImportaCSV> window = find_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->StatusCSV->text().toStdString(), "Scegli un file di importazione o scarica da un link...");
  window->close();
  platform::ProcessMessages();
  ClearSettingsStore();
}

}  // namespace

namespace {

TEST_F(VehicleFeeds, AGestionaleAutoVehicleStoredInAnyLetterCaseEvenSoldIsSkippedUntouched) {
  // The stored reference is in capitals, the feed's is not, and the ad has a sale date. Neither
  // may lead to a second ad for the same vehicle.
  Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita, testo, prezzo) VALUES "
                    "('Panda venduta', 'RIF.101', '01/02/2026', 't', '9000')");
  const std::string feed = host.Use(VehicleFixture("gestionaleauto.xml"));
  ImportReport report = RunImportProfile(kProfileGestionaleAuto, feed, inputs, Env());
  EXPECT_EQ(report.end_text, "Operazione completata, 2 annunci inseriti, 1 annunci saltati");
  // LIKE ignores the case of ASCII letters in SQLite, so a "Rif.101" added beside "RIF.101" would
  // make this 2.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_annunci WHERE rif LIKE 'rif.101'"), 1);
  EXPECT_EQ(Value("SELECT prezzo FROM table_annunci WHERE rif = 'RIF.101'"), "9000");
  // The car is the feed's only one, so an empty table shows that no vehicle data were attached to
  // the stored ad either.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM table_auto"), 0);
  ASSERT_EQ(report.skipped_lines.size(), 1u);
  // The line names the ad by its stored title, not by the one in the feed.
  EXPECT_NE(report.skipped_lines[0].find("> Annuncio Saltato : Panda venduta -  \xE2\x82\xAC"), std::string::npos)
      << report.skipped_lines[0];
}

}  // namespace
