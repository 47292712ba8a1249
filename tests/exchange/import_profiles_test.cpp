// The import profiles on their fixture files, against a real archive and a local photo server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "core/database.h"
#include "core/image_helpers.h"
#include "exchange/import_profiles.h"
#include "publishing/connector_table.h"
#include "support/fake_http_server.h"
#include "support/temp_data_folder.h"

namespace {

// The fixture files beside this source; found from the source path or from the working folder up.
std::string Fixture(const std::string& name) {
  namespace fs = std::filesystem;
  // __FILE__ can be relative, depending on how the compiler was called, so the path is used
  // directly only when it is absolute and exists.
  fs::path here = fs::path(__FILE__).parent_path() / "data" / name;
  if (here.is_absolute() && fs::exists(here)) return TempDataFolder::Read(here.string());
  // Climbs from the working folder and tries two places at each level: the source's relative path,
  // then the fixed path of the test data.
  for (fs::path dir = fs::current_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / here)) return TempDataFolder::Read((dir / here).string());
    if (fs::exists(dir / "tests/exchange/data" / name)) return TempDataFolder::Read((dir / "tests/exchange/data" / name).string());
    // The parent of a root folder is the root itself, never an empty path, so without this the
    // loop would not end.
    if (dir == dir.parent_path()) break;
  }
  // ASSERT and FAIL return without a value and cannot be used in a function that returns a string.
  // This records the failure and lets the caller go on with empty text.
  ADD_FAILURE() << "fixture not found: " << name;
  return {};
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one matches at every
// position.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) text.replace(pos, from.size(), to);
  return text;
}

std::string Jpeg() {
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(Qt::green);
  return EncodeJpegImage(image, 90);
}

std::string Scalar(const std::string& sql, const SqlParams& params = {}) { return Database->Query(sql, params).Scalar(); }
// As in the pipeline tests, std::stoi throws when the scalar is not a number.
int Count(const std::string& sql, const SqlParams& params = {}) { return std::stoi(Scalar(sql, params)); }

// Each test starts with an empty archive, an unset stop flag and a default seller; it adjusts
// inputs before calling Run. Two runs within one test share the archive, which is how repeated
// imports are checked.
class ImportProfiles : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> statuses;
  // Requests per link, keyed by the link as the importer finally asked for it, so rewriting and
  // trimming can be checked here. Reading an unknown key through [] gives 0.
  std::map<std::string, int> fetched;
  ImportInputs inputs;

  ImportProfiles() { inputs.seller = {"3331", "Mario", "Lazio", "RM", "Roma"}; }

  // Returns a new environment per call, but its callbacks all write into the fixture. A test may
  // replace single members: a null fetcher makes the importer use its own client or real files.
  ImportEnvironment Env() {
    ImportEnvironment env;
    env.stop = stop;
    env.status = [this](const std::string& s) { statuses.push_back(s); };
    // Photos from memory unless a test wants the real clients.
    env.http_fetch = env.ics_fetch = [this](const std::string& link) -> std::optional<std::string> {
      ++fetched[link];
      // Any link containing "missing" acts as a failed download; the others get the same small
      // picture.
      if (link.find("missing") != std::string::npos) return std::nullopt;
      return Jpeg();
    };
    return env;
  }
  ImportReport Run(const std::string& profile, const std::string& text) {
    return RunImportProfile(profile, text, inputs, Env());
  }
  // The tests read an empty result as "no ad with this title".
  std::string IdOf(const std::string& title) { return Scalar("SELECT id FROM table_annunci WHERE titolo = ?", {title}); }
};

TEST_F(ImportProfiles, ProductXmlDecodesEntitiesAndCdataAndSkipsDuplicates) {
  const std::string feed = Fixture("prodotti.xml");
  ImportReport report = Run(kProfileProdottoXml, feed);
  // The feed holds four products, and the fourth repeats the title of the first.
  EXPECT_EQ(report.end_text, "Operazione completata, 3 annunci inseriti, 1 annunci saltati");
  const std::string first = IdOf("Gomme 205/55 R16 usate - cd.1");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Scalar("SELECT prezzo FROM table_annunci WHERE id = ?", {first}), "1");
  EXPECT_EQ(Scalar("SELECT testo FROM table_annunci WHERE id = ?", {first}),
            "Gomme <b>estive</b> in ottimo stato\r\n*** Battistrada 7 mm\r\n");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {first}), 1);
  const std::string second = IdOf("Gomme Michelin & Pirelli usate - cd.2");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(Scalar("SELECT testo FROM table_annunci WHERE id = ?", {second}),
            "Usate \"come nuove\" con cerchi\xC2\xA0lega\r\n");
  EXPECT_EQ(Scalar("SELECT prezzo FROM table_annunci WHERE id = ?", {second}), "120");
  EXPECT_FALSE(IdOf("Gomme Cerchi \xC3\xA8 usate - cd.3").empty());
  EXPECT_EQ(Scalar("SELECT condizioni FROM table_ricambiauto WHERE idannuncio = ?", {second}),
            "20 - Come nuovo - perfetto o ricondizionato");
  ASSERT_EQ(report.skipped_lines.size(), 1u);
  // The line shows the price of the rejected product, 89, not the 1 stored with the ad that
  // already has the title.
  EXPECT_NE(report.skipped_lines[0].find("Titolo doppio : Gomme 205/55 R16 usate - cd.1 - 89"), std::string::npos);
  EXPECT_TRUE(report.photo_problems.empty());

  // Now the titles of all four products are taken, so the same feed adds nothing and the archive
  // stays at three ads.
  ImportReport again = Run(kProfileProdottoXml, feed);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.skipped, 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), 3);
}

TEST_F(ImportProfiles, CutOffFeedsGiveTheCompleteItemsOnly) {
  const std::string xml = Fixture("prodotti.xml");
  // "Michelin" stands in the second product's title, so the cut leaves the first product whole and
  // the second without its end.
  ImportReport report = Run(kProfileProdottoXml, xml.substr(0, xml.find("Michelin")));
  EXPECT_EQ(report.added, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), 1);
  // One portal row for one ad: the unfinished product has left no rows of its own.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_ebay_annunci"), 1);

  const std::string atom = Fixture("annunci.atom");
  report = Run(kProfileRealEstateAtom, atom.substr(0, atom.find("Negozio")));
  EXPECT_EQ(report.added, 1);
  // The archive is kept between the runs: one ad from the XML plus one from the Atom feed.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), 2);

  const std::string csv = Fixture("semicolon.csv");
  report = Run(kProfileSemicolonCsv, csv);  // its last record is cut off
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci WHERE rif = 'Rif.A4'"), 0);
}

TEST_F(ImportProfiles, RealEstateAtomWritesCategoryRowsAndPhotosOverHttp) {
  FakeHttpServer server;
  const std::string jpeg = Jpeg();
  // Atomic because the handler counts on the server's thread while the test reads the number on
  // its own.
  std::atomic<int> missing_hits{0};
  server.server().Get("/1.jpg", [&](const httplib::Request&, httplib::Response& res) { res.set_content(jpeg, "image/jpeg"); });
  server.server().Get("/missing.jpg", [&](const httplib::Request&, httplib::Response& res) {
    ++missing_hits;
    res.status = 404;
  });
  server.Start();
  // A sold ad that was there before. It is the fourth row in the count at the end, next to the
  // three imported ones.
  Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita) VALUES ('Gia venduto', 'OF-9', '2024-01-01')");
  // The fixture carries the placeholder PHOTO where the server's base address belongs, so the
  // photo links reach the two handlers above.
  const std::string feed = Replace(Fixture("annunci.atom"), "PHOTO", server.base_url()) +
                           "";
  ImportEnvironment env = Env();
  env.http_fetch = nullptr;  // the importer's own client
  ImportReport report = RunImportProfile(kProfileRealEstateAtom, feed, inputs, env);
  EXPECT_EQ(report.end_text, "Operazione completata, 3 annunci inseriti, 1 annunci saltati");

  const std::string villa = Scalar("SELECT id FROM table_annunci WHERE rif = 'OF-1'");
  ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {villa});
  EXPECT_EQ(ad.Field(0, "titolo"), "Villa \"Le Rose\" & giardino");
  EXPECT_EQ(ad.Field(0, "type"), "29 - Ville singole e a schiera");
  EXPECT_EQ(ad.Field(0, "testo"), "Villa con giardino <b>grande</b>");
  EXPECT_EQ(ad.Field(0, "citta"), "Roma");
  EXPECT_EQ(ad.Field(0, "provincia"), "RM");
  EXPECT_EQ(ad.Field(0, "telefono"), "3331");
  ResultTable flat = Database->Query("SELECT * FROM table_appartamenti WHERE idannuncio = ?", {villa});
  ASSERT_EQ(flat.RowCount(), 1);
  // The villa has -1 here and the shop 0 in its own table, so the flag follows the entry and is
  // not a fixed default.
  EXPECT_EQ(flat.Field(0, "vendesi"), "-1");
  EXPECT_EQ(flat.Field(0, "superficie"), "180");
  EXPECT_EQ(flat.Field(0, "mqutilizzabili"), "180");
  ResultTable photos = Database->Query("SELECT indice FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY indice", {villa});
  ASSERT_EQ(photos.RowCount(), 1);  // image4 follows a gap and is not read
  // A failing photo is requested five times, the same number the pipeline test shows, but it is
  // reported once.
  EXPECT_EQ(missing_hits.load(), 5);
  EXPECT_EQ(report.photo_problems, std::vector<std::string>{"Villa \"Le Rose\" & giardino"});

  const std::string shop = Scalar("SELECT id FROM table_annunci WHERE rif = 'OF-2'");
  EXPECT_EQ(Scalar("SELECT vendesi FROM table_localicommerciali WHERE idannuncio = ?", {shop}), "0");
  EXPECT_EQ(Scalar("SELECT locali FROM table_localicommerciali WHERE idannuncio = ?", {shop}), "Pi\xC3\xB9 di 10");
  const std::string land = Scalar("SELECT id FROM table_annunci WHERE rif = 'OF-3'");
  // For this entry the type is the bare code without a description, and no row goes into
  // table_terrenigarage; the ad is added all the same.
  EXPECT_EQ(Scalar("SELECT type FROM table_annunci WHERE id = ?", {land}), "12");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_terrenigarage"), 0);
  ASSERT_EQ(report.skipped_lines.size(), 1u);
  EXPECT_NE(report.skipped_lines[0].find("Annuncio esistente : Villa \"Le Rose\" & giardino - 1"), std::string::npos);

  // Against its own results the feed adds nothing: three imported ads and the sold one remain.
  ImportReport again = RunImportProfile(kProfileRealEstateAtom, feed, inputs, env);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), 4);
}

TEST_F(ImportProfiles, SemicolonCsvQuotedFieldsPricesAndUpdates) {
  inputs.full_import = true;
  // Unsold, with a reference the file does not contain, so a full import has to list it as
  // missing.
  Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita) VALUES ('Tolto dal negozio', 'Rif.Z9', '')");
  // The fixture's last record is cut off; without it the file is whole.
  const std::string whole = Fixture("semicolon.csv").substr(0, Fixture("semicolon.csv").find("\"A4\""));
  ImportReport report = Run(kProfileSemicolonCsv, whole);
  EXPECT_EQ(report.added, 3);
  EXPECT_EQ(report.skipped, 1);
  ResultTable a1 = Database->Query("SELECT titolo, testo, prezzo FROM table_annunci WHERE rif = 'Rif.A1'");
  // The reference has a single row holding the new title and text: a known reference is updated
  // rather than added twice, and the update is what counts as skipped.
  ASSERT_EQ(a1.RowCount(), 1);
  EXPECT_EQ(a1.Field(0, "titolo"), "Filtro aggiornato");
  EXPECT_EQ(a1.Field(0, "testo"), "Testo nuovo");
  // Text that is no number passes through the VAT calculation unchanged, as "n.d." does in the
  // rules test.
  EXPECT_EQ(a1.Field(0, "prezzo"), "abc");
  EXPECT_EQ(Scalar("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.A2'"), "12");
  EXPECT_EQ(Scalar("SELECT testo FROM table_annunci WHERE rif = 'Rif.A2'"), "Altro testo");
  EXPECT_EQ(Scalar("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.A3'"), "15");
  EXPECT_EQ(Scalar("SELECT condizioni FROM table_ricambiauto LIMIT 1"), "10 - Nuovo - mai usato in confezione originale");
  ASSERT_EQ(report.missing.size(), 1u);
  EXPECT_EQ(report.missing[0].second, "Tolto dal negozio");

  // The complete fixture on top: known references are updated and the cut-off record gives no ad,
  // so the count stays at the old ad plus three.
  Run(kProfileSemicolonCsv, Fixture("semicolon.csv"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), 4);
}

TEST_F(ImportProfiles, SemicolonTextKeepsQuotedSeparatorsAndLineBreaks) {
  const std::string csv = "\"c\";\"t\";\"ti\";\"f\";\"p\";\"x\"\r\n\"B1\";\"uno ; due\\nsotto\";\"T\";\"\";\"100\";\"\"\r\n";
  Run(kProfileSemicolonCsv, csv);
  EXPECT_EQ(Scalar("SELECT testo FROM table_annunci WHERE rif = 'Rif.B1'"), "uno ; due\r\nsotto");
  EXPECT_EQ(Scalar("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.B1'"), "122");
}

TEST_F(ImportProfiles, SemicolonPriceOutOfRangeSkipsTheItemWithItsReason) {
  // C2 exists already, so its unusable price tests the update path, while C1 tests the path for
  // new ads.
  Database->Execute("INSERT INTO table_annunci (titolo, rif, prezzo, datavendita) VALUES ('Vecchio', 'Rif.C2', '50', '')");
  const std::string csv = "\"c\";\"t\";\"ti\";\"f\";\"p\";\"x\"\r\n"
                          "\"C1\";\"testo\";\"Enorme\";\"\";\"99999999999999999999\";\"\"\r\n"
                          "\"C2\";\"testo\";\"Lontano\";\"\";\"1e30\";\"\"\r\n"
                          "\"C3\";\"testo\";\"Giusto\";\"\";\"100\";\"\"\r\n";
  ImportReport report = Run(kProfileSemicolonCsv, csv);
  EXPECT_EQ(report.added, 1);
  EXPECT_EQ(report.skipped, 2);
  ASSERT_EQ(report.skipped_lines.size(), 2u);
  // The line quotes the price as it stood in the file, so the user can find the record.
  EXPECT_NE(report.skipped_lines[0].find("Prezzo non valido : Enorme - 99999999999999999999"), std::string::npos);
  EXPECT_NE(report.skipped_lines[1].find("Prezzo non valido : Lontano - 1e30"), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci WHERE rif = 'Rif.C1'"), 0);
  // The whole update is dropped, so the old price survives; C3 after it is still imported.
  EXPECT_EQ(Scalar("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.C2'"), "50");
  EXPECT_EQ(Scalar("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.C3'"), "122");
  // A price too large for an integer could turn into a negative number when converted; no ad may
  // hold one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci WHERE CAST(prezzo AS INTEGER) < 0"), 0);
}

TEST_F(ImportProfiles, SemicolonPhotoLinksReachTheShopsPhotoHostByItsAddress) {
  // Written in mixed case on purpose, because the links use other spellings and must match
  // regardless.
  inputs.photo_host = "Foto.Negozio.test";
  inputs.photo_address = "10.0.0.7";
  // The photo field holds four links separated by semicolons, protected by the quotes. The first
  // two are on the configured host, one with a port that has to survive. The third has the host
  // name in its path and the fourth as the start of a longer name, so these change their scheme
  // but keep their host.
  const std::string csv = "\"c\";\"t\";\"ti\";\"f\";\"p\";\"x\"\r\n"
                          "\"F1\";\"testo\";\"Faro\";\"http://foto.negozio.test/a.jpg;"
                          "HTTP://FOTO.NEGOZIO.TEST:8080/b.jpg;http://altro.test/foto.negozio.test/c.jpg;"
                          "https://foto.negozio.test.altro.test/d.jpg\";\"10\";\"\"\r\n";
  ImportReport report = Run(kProfileSemicolonCsv, csv);
  EXPECT_EQ(report.added, 1);
  std::vector<std::string> links;
  // The map iterates in sorted order, so the expected list is alphabetical, not in the order of
  // the file.
  for (const auto& [link, n] : fetched) links.push_back(link);
  EXPECT_EQ(links, (std::vector<std::string>{"https://10.0.0.7/a.jpg", "https://10.0.0.7:8080/b.jpg",
                                             "https://altro.test/foto.negozio.test/c.jpg",
                                             "https://foto.negozio.test.altro.test/d.jpg"}));
  // Without the setting only the scheme changes.
  EXPECT_EQ(RewriteSemicolonPhotoLink("http://foto.negozio.test/a.jpg", "", ""), "https://foto.negozio.test/a.jpg");
}

TEST_F(ImportProfiles, BlankLinesOfPipeAndCommaFilesAreNoArticles) {
  // Blank lines stand between the records and at the end; counted as articles they would appear as
  // skipped or as empty ads.
  const std::string pipe = "\"codice\"|\"titolo\"|\"testo\"|\"prezzo\"|\"foto\"|\"x\"\r\n"
                           "\"2001\"|\"Candela nuova\"|\"testo uno\"|\"5,50\"|\"\"|\"\"\r\n"
                           "\r\n\r\n"
                           "\"2002\"|\"Filtro aria\"|\"testo due\"|\"9\"|\"\"|\"\"\r\n\r\n";
  ImportReport report = Run(kProfilePipeCsv, pipe);
  EXPECT_EQ(report.end_text, "Operazione completata, 2 annunci inseriti, 0 annunci saltati");
  // This profile stores the article code as it is, without the "Rif." that the semicolon profiles
  // put in front. The inner query fixes the order before the values are joined.
  EXPECT_EQ(Scalar("SELECT group_concat(rif, ',') FROM (SELECT rif FROM table_annunci ORDER BY id)"), "2001,2002");
}

TEST_F(ImportProfiles, HtmlSemicolonFromUtf16WithItsMark) {
  // The profile works on decoded text, so the raw UTF-16 bytes go through DecodeSourceBytes first,
  // as for the count below.
  const std::string text = DecodeSourceBytes(Fixture("html_utf16.csv"));
  // Counts the records without importing them, and agrees with the number added afterwards.
  EXPECT_EQ(CountDownloadedItems(kProfileHtmlSemicolonCsv, text), 2);
  ImportReport report = Run(kProfileHtmlSemicolonCsv, text);
  EXPECT_EQ(report.added, 2);
  ResultTable h1 = Database->Query("SELECT * FROM table_annunci WHERE rif = 'Rif.H1'");
  ASSERT_EQ(h1.RowCount(), 1);
  EXPECT_EQ(h1.Field(0, "titolo"), "Cerchi in lega \xC3\xA0\xC3\xA8\xC3\xAC");
  EXPECT_EQ(h1.Field(0, "prezzo"), "13");
  // Whatever form the breaks had in the source, the stored text separates its lines with CR LF.
  EXPECT_EQ(h1.Field(0, "testo"), "Riga uno\r\nRiga due\r\nfine\r\nultima");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {h1.Field(0, "id")}), 2);
  EXPECT_EQ(Scalar("SELECT prezzo FROM table_annunci WHERE rif = 'Rif.H2'"), "12");
}

TEST_F(ImportProfiles, GroupSemicolonPutsAdsInTheChosenGroup) {
  inputs.group = "Magazzino";
  // The photo field separates its links with a comma and a blank here, and the text carries \r\n
  // as four written characters that become one real line break.
  const std::string csv =
      "\"c\";\"t\";\"ti\";\"f\";\"p\";\"x\"\r\n\"G1\";\"riga\\r\\naltra\";\"Cerchio\";\"PHOTO/a.jpg, PHOTO/b.jpg\";\"9,99\";\"\"\r\n";
  ImportReport report = Run(kProfileGroupSemicolonCsv, csv);
  EXPECT_EQ(report.added, 1);
  ResultTable g1 = Database->Query("SELECT * FROM table_annunci WHERE rif = 'Rif.G1'");
  ASSERT_EQ(g1.RowCount(), 1);
  EXPECT_EQ(g1.Field(0, "gruppo"), "Magazzino");
  // 9,99 becomes 10: this profile rounds a price with a comma up to the next whole number.
  EXPECT_EQ(g1.Field(0, "prezzo"), "10");
  EXPECT_EQ(g1.Field(0, "testo"), "riga\r\naltra");
  // The key has no leading blank, so the blank after the comma was trimmed before the request.
  EXPECT_EQ(fetched["PHOTO/b.jpg"], 1);
}

TEST_F(ImportProfiles, PipeCsvLocalPhotosTitlesAndDuplicates) {
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  // The picture is a real file in the temp folder, and its path replaces the PHOTOPATH
  // placeholder, because this profile reads photos from disk.
  const std::string photo = folder.Write("foto.jpg", EncodeJpegImage(image, 90));
  ImportEnvironment env = Env();
  env.file_fetch = nullptr;  // real files
  ImportReport report = RunImportProfile(kProfilePipeCsv, Replace(Fixture("pipe.csv"), "PHOTOPATH", photo), inputs, env);
  EXPECT_EQ(report.added, 2);
  EXPECT_EQ(report.skipped, 1);
  ResultTable first = Database->Query("SELECT * FROM table_annunci WHERE rif = '1001'");
  ASSERT_EQ(first.RowCount(), 1);
  EXPECT_EQ(first.Field(0, "titolo"), "Filtro olio");
  EXPECT_EQ(first.Field(0, "testo"), "Riga uno\r\nriga due con | barra");
  EXPECT_EQ(first.Field(0, "prezzo"), "12");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {first.Field(0, "id")}), 1);
  // Unlike the product and semicolon profiles, this one writes no row into the spare parts table.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_ricambiauto"), 0);
  // Without a title the start of the text is used, cut at 64 characters even in the middle of a
  // word.
  EXPECT_EQ(Scalar("SELECT titolo FROM table_annunci WHERE rif = '1002'"),
            "Testo lungo senza titolo che diventa il titolo dell'annuncio ste");
  EXPECT_EQ(report.photo_problems.size(), 1u);
  // The counter starts at 0, and 3 is the number of records: two added and one skipped.
  EXPECT_EQ(statuses.front().substr(0, 4), "0/3 ");
}

TEST_F(ImportProfiles, CommaCsvRepairsTextAndUpdatesWithoutPrice) {
  ImportReport report = Run(kProfileCommaCsv, Fixture("comma.csv"));
  EXPECT_EQ(report.added, 2);
  EXPECT_EQ(report.skipped, 1);
  ResultTable first = Database->Query("SELECT * FROM table_annunci WHERE rif = '1001'");
  ASSERT_EQ(first.RowCount(), 1);
  EXPECT_EQ(first.Field(0, "titolo"), "Filtro nuovo");
  EXPECT_EQ(first.Field(0, "testo"), "Testo nuovo");
  // The update left the price empty, while title and text were replaced.
  EXPECT_EQ(first.Field(0, "prezzo"), "");
  EXPECT_EQ(fetched["https://PHOTOHOST/1.jpg"], 1);
  // The comma inside the quoted title does not split the field.
  EXPECT_EQ(Scalar("SELECT titolo FROM table_annunci WHERE rif = '1002'"), "Titolo, con virgola");
  EXPECT_EQ(Scalar("SELECT testo FROM table_annunci WHERE rif = '1002'"), "Testo due");
  // The double exclamation mark is followed by an invisible variation selector, and the two
  // together become one dash. The check mark and the telephone also become dashes, and the curly
  // apostrophe a plain one.
  EXPECT_EQ(RepairCommaCsvText("a \xE2\x80\xBC\xEF\xB8\x8F b \xE2\x9C\x94 \xE2\x80\x99x \xF0\x9F\x93\x9E"), "a - b - 'x -");
}

TEST_F(ImportProfiles, StopEndsAfterTheItemInProgress) {
  ImportEnvironment env = Env();
  // Setting the flag from the status callback raises it at a known point, with no second thread or
  // timing involved.
  env.status = [this](const std::string& s) {
    statuses.push_back(s);
    stop->store(true);  // pressed while the first product is handled
  };
  ImportReport report = RunImportProfile(kProfileProdottoXml, Fixture("prodotti.xml"), inputs, env);
  EXPECT_TRUE(report.stopped);
  // rfind with position 0 tests for a prefix, so the rest of the sentence is left open.
  EXPECT_EQ(report.end_text.rfind("Interrotto dall'utente, 1 annunci inseriti", 0), 0u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), 1);
  // The photo is there too: a stop lets the current product finish completely before the run ends.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto"), 1);
}

TEST(ImportRules, PricesAndTexts) {
  // The price ends at the first dot or comma, whichever comes first: "1.234,50" gives 1 and
  // "89.90" gives 89.
  EXPECT_EQ(ProductXmlPrice("1.234,50"), "1");
  EXPECT_EQ(ProductXmlPrice("120,00"), "120");
  EXPECT_EQ(ProductXmlPrice("89.90"), "89");
  EXPECT_EQ(NetPricePlusVat("100"), "122");
  // A comma ends the number but a dot is a decimal point: "10,90" counts as 10, and 10 x 1.22 =
  // 12.2 gives 12, while 12.50 x 1.22 = 15.25 gives 15.
  EXPECT_EQ(NetPricePlusVat("10,90"), "12");
  EXPECT_EQ(NetPricePlusVat("12.50"), "15");
  EXPECT_EQ(NetPricePlusVat("n.d."), "n.d.");
  // No value means a number out of range, and the importer then skips the item; text that is no
  // number comes back unchanged instead.
  EXPECT_EQ(NetPricePlusVat("99999999999999999999"), std::nullopt);
  EXPECT_EQ(NetPricePlusVat("1e30"), std::nullopt);
  // The comma alone decides: "12,00" goes up to 13 although its cents are zero, and "12" stays.
  EXPECT_EQ(CommaPriceRoundedUp("12,00"), "13");
  EXPECT_EQ(CommaPriceRoundedUp("12"), "12");
  EXPECT_EQ(PipePrice("12,50"), "12");
  // A first word that looks like an article code is removed; an ordinary first word, as in the
  // next line, stays.
  EXPECT_EQ(PipeTitle("AB12345 Filtro olio", ""), "Filtro olio");
  EXPECT_EQ(PipeTitle("Filtro olio Bosch", ""), "Filtro olio Bosch");
  // Neither the short first line nor the row of stars survives, so nothing is left, not even a
  // line break.
  EXPECT_EQ(CleanProductDescription("corta\r\n\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85"), "");
  // Leading blanks and tildes go, and the kept line gets a CR LF at its end.
  EXPECT_EQ(CleanProductDescription("   ~~Testo valido qui"), "Testo valido qui\r\n");
  // Outside quotes a blank separates as a semicolon does; inside them the semicolon stays and a
  // doubled quote becomes one. Two semicolons in a row give an empty token, and so does one at the
  // very end.
  EXPECT_EQ(SemicolonTokens("a b;\"c;\"\"d\"\"\";;e;"), (std::vector<std::string>{"a", "b", "c;\"d\"", "", "e", ""}));
  EXPECT_EQ(DecodeSourceBytes("caf\xE9"), "caf\xC3\xA9");  // Windows-1252
  // The literal is split because the c, a and f after \xBF would otherwise be read as further hex
  // digits.
  EXPECT_EQ(DecodeSourceBytes("\xEF\xBB\xBF" "caf\xC3\xA9"), "caf\xC3\xA9");
  // The length is given because the bytes contain zeros, at which a plain literal would end. FE FF
  // marks big-endian UTF-16, so 00 41 is A and 00 E8 is è.
  EXPECT_EQ(DecodeSourceBytes(std::string("\xFE\xFF\x00\x41\x00\xE8", 6)), "A\xC3\xA8");
}

}  // namespace

namespace {

TEST_F(ImportProfiles, FailedRunSaysSoAndLeavesNothing) {
  // Removes a table the run needs, so the failure concerns the whole run and not a single item.
  Database->Execute("DROP TABLE table_multititolo");
  ImportReport report = Run(kProfileProdottoXml, Fixture("prodotti.xml"));
  // The error arrives in the report instead of as an exception, and the end text continues with
  // its cause after the colon.
  EXPECT_TRUE(report.failed);
  EXPECT_EQ(report.end_text.rfind("Importazione non riuscita, nessun annuncio salvato: ", 0), 0u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), 0);
  // A failed run must also give the lock back, or the next import could not start.
  ASSERT_TRUE(DatabaseLock.TryEnter());
  DatabaseLock.Leave();
}

TEST_F(ImportProfiles, TessivarnoCategoryComesFromItsConnectorWhenOffered) {
  PortalConnector tessivarno = EmptyPortalConnector("tessivarno");
  // The prefix shows that the stored value really came from the connector: code 5 becomes T5.
  tessivarno.Services.TessivarnoCategoryId = [](const std::string& code) { return "T" + code; };
  RegisterPortalConnector(tessivarno);
  Run(kProfileProdottoXml, Fixture("prodotti.xml"));
  // Done before the check, so the connector does not stay registered for later tests.
  UnregisterPortalConnectors();
  EXPECT_EQ(Scalar("SELECT DISTINCT categoria FROM table_tessivarno_annunci"), "T5");
}

}  // namespace
