// The shared write sequence of the importers, on a real archive in a temp folder.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/database.h"
#include "core/image_helpers.h"
#include "exchange/import_pipeline.h"
#include "publishing/connector_table.h"
#include "support/crafted_jpeg.h"
#include "support/temp_data_folder.h"

namespace {

// A solid red picture as JPEG bytes. The photo test's fetch callback serves it at the default
// size, and the scaling test asks for a larger one.
std::string Jpeg(int w = 40, int h = 30) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  return EncodeJpegImage(image, 90);
}

// The scalar arrives as text and goes through std::stoi, which throws when the text does not start
// with a number, so the query has to yield a count or another numeric value.
int Count(const std::string& sql, const SqlParams& params = {}) {
  return std::stoi(Database->Query(sql, params).Scalar());
}

// Writes the main row directly instead of going through ImportRun, so no portal or category rows
// come with it. An empty sold date stands for an unsold ad, a filled one for a sold ad.
void InsertAd(const std::string& title, const std::string& rif, const std::string& sold = "") {
  Database->Execute("INSERT INTO table_annunci (titolo, testo, rif, datavendita, prezzo) VALUES (?, 'x', ?, ?, '1')",
                    {title, rif, sold});
}

// GoogleTest builds a new fixture for each test, so ids start from 1 again, and tests that name id
// 1 or 2 rely on it. Members are built in the order written: databases needs folder to exist
// first, and is destroyed before it.
class ImportPipeline : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> statuses;

  // The stop flag is shared by pointer, so a test can raise it after the run was built. The status
  // callback captures the fixture, which outlives the runs because they are locals of the test
  // body. The total is what the source is said to hold, whatever number of items the test really
  // adds.
  ImportRunOptions Options(int total = 3) {
    ImportRunOptions o;
    o.total = total;
    o.seller = {"333123", "Mario", "Lazio", "RM", "Roma"};
    o.stop = stop;
    o.status = [this](const std::string& text) { statuses.push_back(text); };
    return o;
  }
};

TEST_F(ImportPipeline, NewAdGetsItsRowsWithValuesUnchanged) {
  PortalConnector tessivarno = EmptyPortalConnector("tessivarno");
  // Answers "32" for code "5" alone, so finding 32 in the archive shows that the pipeline passed
  // the bare code, not the stored text "5 - Accessori Auto".
  tessivarno.Services.TessivarnoCategoryId = [](const std::string& code) { return code == "5" ? "32" : ""; };
  RegisterPortalConnector(tessivarno);
  // The connector registration outlives the test body unless undone, and a failing ASSERT returns
  // early, so a destructor does the cleanup. Declared before the run, it fires after the run is
  // gone.
  struct Unregister {
    ~Unregister() { UnregisterPortalConnectors(); }
  } unregister;
  ImportRun run(*Database, Options());
  run.Open();
  run.NextItem();
  NewAd ad;
  // Both kinds of quotes here and a whole SQL statement in the text have to come back unchanged,
  // which holds when values are bound as parameters rather than pasted into the statement.
  ad.title = "Gomme \"205\" a'b";
  ad.text = "riga; DROP TABLE table_annunci; --";
  ad.price = "120";
  ad.rif = "Rif.A1";
  ad.category = CategoryRow{"table_ricambiauto", {{"condizioni", "20 - Come nuovo"}, {"tipologia", "10 - Ricambi per auto"},
                                                  {"quantita", "1"}}};
  const std::string id = run.Add(ad);
  ImportReport report = run.Close();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(report.end_text, "Operazione completata, 1 annunci inseriti, 0 annunci saltati");

  ResultTable row = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {id});
  ASSERT_EQ(row.RowCount(), 1);
  EXPECT_EQ(row.Field(0, "titolo"), ad.title);
  EXPECT_EQ(row.Field(0, "testo"), ad.text);
  // The ad sets no type, status, autopageup, vat or preferiti, so these expected values are what
  // the pipeline fills in itself; the phone and place fields come from the seller in Options.
  EXPECT_EQ(row.Field(0, "type"), "5 - Accessori Auto");
  EXPECT_EQ(row.Field(0, "telefono"), "333123");
  EXPECT_EQ(row.Field(0, "regione"), "Lazio");
  EXPECT_EQ(row.Field(0, "provincia"), "RM");
  EXPECT_EQ(row.Field(0, "citta"), "Roma");
  EXPECT_EQ(row.Field(0, "status"), "Pronto per la pubblicazione");
  EXPECT_EQ(row.Field(0, "autopageup"), "10");
  EXPECT_EQ(row.Field(0, "vat"), "-1");
  EXPECT_EQ(row.Field(0, "preferiti"), "-");
  EXPECT_EQ(Database->Query("SELECT settore FROM table_ebay_annunci WHERE idannuncio = ?", {id}).Scalar(), "9886");
  EXPECT_EQ(Database->Query("SELECT categoria FROM table_tessivarno_annunci WHERE idannuncio = ?", {id}).Scalar(), "32");
  // A table name cannot be bound as a parameter, so it is concatenated while the id stays bound.
  // The name is streamed into the failure message to tell which table lacks its row or has two.
  for (const char* table : {"table_multigestionalemotori_annunci", "table_autoscout24_annunci", "table_idealista_annunci",
                            "table_marketplace_annunci", "table_instagram_annunci", "table_aaannunci_annunci",
                            "table_ricambiauto"})
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE idannuncio = ?", {id}), 1) << table;
  EXPECT_EQ(Database->Query("SELECT status || '|' || categoria FROM table_sitoweb_annunci WHERE idannuncio = ?", {id})
                .Scalar(),
            "Pronto per la pubblicazione|5");
  EXPECT_EQ(Database->Query("SELECT condizioni FROM table_ricambiauto WHERE idannuncio = ?", {id}).Scalar(),
            "20 - Come nuovo");
}

TEST_F(ImportPipeline, ItemFailingHalfWayLeavesNothingAndRunGoesOn) {
  ImportRun run(*Database, Options());
  run.Open();
  NewAd broken;
  broken.title = "rotto";
  // The category table has no such column, so this insert fails and the item's other rows have to
  // be undone without ending the run.
  broken.category = CategoryRow{"table_ricambiauto", {{"colonna_inesistente", "x"}}};
  run.NextItem();
  // A failed item shows as an empty id, not as an exception reaching the caller, so the loop over
  // a feed can simply go on.
  EXPECT_TRUE(run.Add(broken).empty());
  NewAd good;
  good.title = "buono";
  run.NextItem();
  EXPECT_FALSE(run.Add(good).empty());
  ImportReport report = run.Close();
  EXPECT_EQ(report.added, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci WHERE titolo = 'rotto'"), 0);
  // The one row belongs to the good ad; a leftover from the broken one would make it 2.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_ebay_annunci"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci WHERE titolo = 'buono'"), 1);
}

TEST_F(ImportPipeline, MatchesByTitleAndReferenceIgnoringCase) {
  InsertAd("Filtro Olio", "Rif.7");
  InsertAd("Venduto", "Rif.8", "2024-01-01");
  // Id 1 is "Filtro Olio", the first insert into the fresh archive, so this gives that ad a second
  // title which must count as used too.
  Database->Execute("INSERT INTO table_multititolo (idannuncio, titolo) VALUES ('1', 'Titolo Alternativo')");
  ImportRun run(*Database, Options());
  run.Open();
  EXPECT_TRUE(run.TitleUsed("filtro olio"));
  EXPECT_TRUE(run.TitleUsed("TITOLO alternativo"));
  EXPECT_FALSE(run.TitleUsed("venduto"));  // sold ads free their titles
  ASSERT_TRUE(run.FindByRif("rif.8"));     // but keep their references
  EXPECT_EQ(run.FindByRif("RIF.7")->title, "Filtro Olio");
  EXPECT_FALSE(run.FindByRif("Rif.9"));
  NewAd ad;
  ad.title = "Nuovo";
  ad.rif = "Rif.9";
  run.Add(ad);
  // The run's lookups take in ads it has just added, before Close, so a repeat later in the same
  // feed is recognised.
  EXPECT_TRUE(run.TitleUsed("NUOVO"));
  EXPECT_TRUE(run.FindByRif("rif.9"));
  run.Close();
}

TEST_F(ImportPipeline, UpdateTouchesOnlyTheFoundAd) {
  InsertAd("Primo", "Rif.1");
  // Differs from the first reference in case alone, so both ads match "rif.1". The lookup yields
  // the first one, and the update has to go by that ad's id, or this row would change as well.
  InsertAd("Secondo", "RIF.1");
  ImportRun run(*Database, Options());
  run.Open();
  run.NextItem();
  auto found = run.FindByRif("rif.1");
  ASSERT_TRUE(found);
  EXPECT_TRUE(run.Update(*found, "Nuovo titolo", "nuovo testo", std::string("99")));
  ImportReport report = run.Close();
  // An update counts as skipped, not added, and its report line goes among the skipped ones.
  EXPECT_EQ(report.skipped, 1);
  EXPECT_EQ(report.added, 0);
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_annunci WHERE id = 1").Scalar(), "Nuovo titolo");
  EXPECT_EQ(Database->Query("SELECT prezzo FROM table_annunci WHERE id = 1").Scalar(), "99");
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_annunci WHERE id = 2").Scalar(), "Secondo");
  ASSERT_EQ(report.skipped_lines.size(), 1u);
  EXPECT_NE(report.skipped_lines[0].find("> Annuncio aggiornato : Nuovo titolo - 99 \xE2\x82\xAC"), std::string::npos);
}

TEST_F(ImportPipeline, PhotosCountAttemptsAndFailuresAreListed) {
  auto options = Options();
  int calls = 0;
  const std::string jpeg = Jpeg();
  // Two kinds of failure: no answer at all for "bad", and an answer that is no picture for
  // "garbage". Both are retried, and both end up in the problem list.
  options.fetch = [&](const std::string& link) -> std::optional<std::string> {
    ++calls;
    if (link == "bad") return std::nullopt;
    if (link == "garbage") return std::string("<html>not a picture</html>");
    if (link == "flaky" && calls % 3 != 0) return std::nullopt;
    return jpeg;
  };
  ImportRun run(*Database, options);
  run.Open();
  run.NextItem();
  NewAd ad;
  ad.title = "Con foto";
  ad.photo_links = {"good", "bad", "garbage", "good"};
  const std::string id = run.Add(ad);
  ImportReport report = run.Close();
  ResultTable photos = Database->Query("SELECT indice, data FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY indice", {id});
  ASSERT_EQ(photos.RowCount(), 2);
  EXPECT_EQ(photos.Field(0, "indice"), "1");
  EXPECT_EQ(photos.Field(1, "indice"), "12");  // 1 good, 5 bad, 5 garbage, then the next attempt
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_fotosmall2 WHERE idannuncio = ?", {id}), 2);
  // One entry per lost photo, not per attempt, each carrying the ad's title; the ad itself is
  // still added.
  EXPECT_EQ(report.photo_problems, (std::vector<std::string>{"Con foto", "Con foto"}));
  EXPECT_EQ(report.added, 1);
  // The photo number is the position in the link list, 4, while the stored indice of that same
  // photo is 12 because it counts attempts.
  EXPECT_EQ(statuses.back(), "1/3 - Download : Con foto - Foto : 4");
}

TEST_F(ImportPipeline, StoppedRunCommitsWhatItWrote) {
  ImportRun run(*Database, Options());
  run.Open();
  NewAd ad;
  ad.title = "Prima del fermo";
  run.NextItem();
  run.Add(ad);
  // Raised after the item was written: Close still commits it, and the flag merely changes the
  // wording of the end text.
  stop->store(true);
  EXPECT_TRUE(run.StopRequested());
  ImportReport report = run.Close();
  EXPECT_EQ(report.end_text, "Interrotto dall'utente, 1 annunci inseriti, 0 annunci saltati");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), 1);
}

TEST_F(ImportPipeline, UnclosedRunLeavesNothingAndFreesTheLock) {
  {
    ImportRun run(*Database, Options());
    run.Open();
    NewAd ad;
    ad.title = "mai salvato";
    // The scope ends without Close, so the run's destructor has to undo this ad and release the
    // database lock.
    run.Add(ad);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), 0);
  // A try, not a blocking enter, so a lock still held fails the test instead of hanging it. Leave
  // pairs with it.
  ASSERT_TRUE(DatabaseLock.TryEnter());
  DatabaseLock.Leave();
}

TEST_F(ImportPipeline, FullImportListsUnsoldAdsTheFeedNoLongerHas) {
  InsertAd("Ancora in feed", "Rif.1");
  InsertAd("Sparito", "Rif.2");
  InsertAd("Venduto sparito", "Rif.3", "2024-02-02");
  InsertAd("Senza rif", "");
  auto options = Options();
  options.full_import = true;
  ImportRun run(*Database, options);
  run.Open();
  // Marks a reference as present in the feed without adding or updating anything. Of the four ads,
  // the first is seen despite its case, the third is sold and the fourth has no reference, which
  // leaves the second.
  run.SeeReference("RIF.1");
  ImportReport report = run.Close();
  ASSERT_EQ(report.missing.size(), 1u);
  EXPECT_EQ(report.missing[0].first, "2");
  EXPECT_EQ(report.missing[0].second, "Sparito");
}

TEST_F(ImportPipeline, LargeSourcesCollectNoReportLines) {
  // The announced total of 500 switches the lines off, although two items are handled; the
  // counters keep working.
  ImportRun run(*Database, Options(500));
  run.Open();
  NewAd ad;
  ad.title = "uno";
  run.Add(ad);
  run.Skip("due", "5");
  ImportReport report = run.Close();
  EXPECT_TRUE(report.added_lines.empty());
  EXPECT_TRUE(report.skipped_lines.empty());
  EXPECT_EQ(report.added, 1);
  EXPECT_EQ(report.skipped, 1);
}

TEST(ImportPhoto, PreparedPhotoIsReencodedAndCapped) {
  EXPECT_TRUE(PrepareImportedPhoto("not a picture", false, nullptr).empty());
  const std::string big = Jpeg(2400, 1600);
  const std::string fitted = PrepareImportedPhoto(big, true, nullptr);
  auto size = ReadJpegSize(fitted);
  ASSERT_TRUE(size);
  // 1080 / 1600 = 0.675 and 2400 x 0.675 = 1620, so the height is brought to 1080 and the
  // proportions stay.
  EXPECT_EQ(*size, QSize(1620, 1080));
  QImage png(30, 20, QImage::Format_RGB32);
  png.fill(Qt::blue);
  // The input is a PNG, yet its size can be read as a JPEG afterwards, so the bytes were encoded
  // anew; without fitting the size stays as it was.
  auto from_png = ReadJpegSize(PrepareImportedPhoto(EncodePngImage(png), false, nullptr));
  ASSERT_TRUE(from_png);
  EXPECT_EQ(*from_png, QSize(30, 20));
}

// A feed's photo of 16384 x 16000, progressive, is refused from its header; a seller's 40
// megapixels still come in, fitted. Five importers at once take their turn, so the memory of
// their decodes does not add up.
TEST(ImportPhoto, HugePhotosAreRefusedOrScaledWithinTheMemoryCap) {
  const std::string bomb = CraftedJpeg(16384, 16000, true);
  const std::string seller = CraftedJpeg(7296, 5472, true);
  // The peak is a high-water mark, so without a reset an earlier test's peak could hide the growth
  // measured here.
  ASSERT_TRUE(ResetPeakResident());
  const long before = PeakResidentMegabytes();
  EXPECT_TRUE(PrepareImportedPhoto(bomb, true, nullptr).empty());
  EXPECT_TRUE(PrepareImportedPhoto(bomb, false, nullptr).empty());
  // 16384 x 16000 pixels at 4 bytes are about 1000 MB, so staying under 64 shows that the picture
  // was not decoded.
  EXPECT_LT(PeakResidentMegabytes() - before, 64);

  std::vector<std::string> results(5);
  std::vector<std::thread> threads;
  // The vector has its final size before the threads start, so each reference stays valid and each
  // thread writes its own string; the results are read after the joins.
  for (std::string& result : results)
    threads.emplace_back([&seller, &result] { result = PrepareImportedPhoto(seller, true, nullptr); });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(ReadJpegSize(result), QSize(1440, 1080));
  // One full decode at 4 bytes a pixel takes about 152 MB, five together about 760, so the limit
  // of 400 fails if they all run at once.
  EXPECT_LT(PeakResidentMegabytes() - before, 400);
}

}  // namespace

namespace {

TEST_F(ImportPipeline, StoppedFullImportOffersNoMissingAds) {
  InsertAd("Non ancora letto", "Rif.5");
  auto options = Options();
  // After a stop, an ad not seen may just not have been read yet, so listing it as missing would
  // offer a live ad as gone.
  options.full_import = true;
  ImportRun run(*Database, options);
  run.Open();
  stop->store(true);
  ImportReport report = run.Close();
  EXPECT_TRUE(report.stopped);
  EXPECT_TRUE(report.missing.empty());
}

}  // namespace
