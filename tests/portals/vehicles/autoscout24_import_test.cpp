/*
 * Runs whole imports against the fake relay and checks what reaches the database, the import
 * window and the host's callbacks. Tests script the relay's answers in the order the run asks for
 * them: first the list, then one answer for each listing read, while photos are served from paths
 * set up beforehand. Run starts the import with a recording window, pumps events until the window
 * is told that the run ended, and returns the window for inspection. The scripted order holds only
 * while one listing is read at a time.
 */
#include <QImage>

#include <atomic>

#include "autoscout24_fixture.h"
#include "core/encoding.h"
#include "publishing/connector_table.h"
#include "core/image_helpers.h"

namespace {

// The import window as a test double: it records what the run shows.
class RecordingImportWindow : public AutoScout24ImportWindow {
 public:
  void SetStatus(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = text;
  }
  int AddRow(const std::string& caption, const std::string& state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_.push_back({caption, state});
    ++open_rows_;
    // The number is the entry's place in rows_, which never shrinks, so it stays valid for SetRow
    // after other rows are removed.
    return static_cast<int>(rows_.size()) - 1;
  }
  void SetRow(int row, const std::string& caption, const std::string& state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // at() throws for a row that was never added instead of writing outside the vector. rows_
    // keeps the latest text of a row, while states_ keeps every state in the order it was shown.
    rows_.at(row) = {caption, state};
    states_.push_back(state);
  }
  void RemoveRow(int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the count goes down. Erasing the entry would shift the rows behind it and make the
    // numbers already handed out point to others.
    --open_rows_;
  }
  bool StopRequested() const override { return stop; }
  void Stopped() override { stopped = true; }
  void RunEnded(bool reload) override {
    // Stored before `ended`, so a test that has seen the end of the run also reads the right
    // reload flag.
    reload_list = reload;
    ended = true;
  }

  std::string Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }
  std::vector<std::string> States() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }
  int OpenRows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_rows_;
  }

  std::atomic<bool> stop{false}, stopped{false}, ended{false}, reload_list{false};

 private:
  mutable std::mutex mutex_;
  std::string status_;
  std::vector<std::pair<std::string, std::string>> rows_;
  std::vector<std::string> states_;
  int open_rows_ = 0;
};

// Title and links go into the JSON as they are, so callers must pass them already escaped. With no
// links the result has an empty "images" array. The "\\n" in the description reaches the relay's
// client as a JSON line break, not as a raw one.
std::string CarListing(const std::string& title, const std::vector<std::string>& links) {
  std::string images;
  // The std::string around the second literal is needed: two plain literals cannot be joined with
  // +.
  for (const std::string& l : links) images += (images.empty() ? "" : ",") + std::string("{\"link\":\"") + l + "\"}";
  return "{\"titolo\":\"" + title +
         "\",\"prezzo\":\"7900\",\"categoria\":\"C\",\"descrizione\":\"Tagliandata\\nGomme nuove\",\"tipologia\":\"6\","
         "\"porte\":\"4\",\"anno\":\"2017\",\"mese\":\"05\",\"carburante\":\"B\",\"marca\":\"FIAT\",\"modello\":\"Tipo\","
         "\"allestimento\":\"Lounge\",\"km\":\"88000\",\"kw\":\"70\",\"posti\":\"5\",\"cambio\":\"M\",\"colore\":\"14\","
         "\"status\":\"U\",\"emissioni\":\"6\",\"images\":[" +
         images + "]}";
}

class AutoScout24ImportTest : public AutoScout24Test {
 protected:
  std::vector<std::vector<std::string>> logs;
  std::vector<std::vector<TMyItem>> offered;

  void SetUp() override {
    AutoScout24Test::SetUp();
    settings.ParallelImports = 1;  // one getlisting at a time: the relay's answers come in order
    AutoScout24Services().ShowLog = [this](const std::vector<std::string>& lines) { logs.push_back(lines); };
    AutoScout24Services().OfferToOtherPortals = [this](const std::vector<TMyItem>& items) { offered.push_back(items); };
    relay.Answer("GET", "/foto/1.jpg", FakeAnswer(200, KitJpeg(640, 480), "image/jpeg"));
    relay.Answer("GET", "/foto/2.jpg", FakeAnswer(200, KitJpeg(300, 200, QColor(10, 200, 10)), "image/jpeg"));
    // The length is given because the data starts with zero bytes, at which a plain literal would
    // end: 4 bytes and 16 characters make 20. The literal is split after \x1c because the "f" that
    // follows would be read as another hex digit.
    relay.Answer("GET", "/foto/3.avif", FakeAnswer(200, std::string("\0\0\0\x1c" "ftypavif garbage", 20), "image/avif"));
  }

  // The default options import without syncing details or photos of known ads. If the run does not
  // end within 15 seconds, the failure is recorded and the window is returned as it stands.
  std::shared_ptr<RecordingImportWindow> Run(AutoScout24ImportOptions options = {}) {
    auto window = std::make_shared<RecordingImportWindow>();
    AutoScout24ImportStart(options, window);
    EXPECT_TRUE(PumpUntil([&] { return window->ended.load(); }, 15000));
    PumpPending();
    return window;
  }
  static long long Count(const std::string& sql, const std::vector<std::string>& params = {}) {
    // stoll throws on an empty text, so the statement must return a row with a number, as SELECT
    // COUNT(*) does.
    return std::stoll(KitDatabase::Field(sql, params));
  }
  std::string Url(const std::string& path) const {
    std::string url = relay.Url(path);
    std::string escaped;
    // Writes each slash as "\/", which JSON reads as a plain slash: "/foto/1.jpg" becomes
    // "\/foto\/1.jpg". The downloads succeed only if the import undoes this.
    for (char c : url) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    return escaped;
  }
};

TEST_F(AutoScout24ImportTest, NewListingBecomesOneAdWithRowsAndPhotos) {
  // The Tessivarno connector's map for the car category.
  PortalConnector tessivarno = EmptyPortalConnector("tessivarno");
  tessivarno.Services.TessivarnoCategoryId = [](const std::string& code) { return code == "2" ? "31" : ""; };
  RegisterPortalConnector(tessivarno);
  // A failed ASSERT leaves the test at once; the destructor still removes the connector, so later
  // tests do not find it registered.
  struct Unregister {
    ~Unregister() { UnregisterPortalConnectors(); }
  } unregister;
  const long long ads_before = Count("SELECT COUNT(*) FROM table_annunci");
  // Three entries but only two ids: A1 comes twice and must be read once.
  const std::string list =
      "[{\"id\":\"A1\",\"createdAt\":\"2024-05-03T14:07:09Z\"},{\"id\":\"B2\",\"createdAt\":\"2024-05-04T10:00:00Z\"},"
      "{\"id\":\"A1\",\"createdAt\":\"2024-05-03T14:07:09Z\"}]";
  const std::string a1 =
      CarListing("Fiat Tipo \\u00e8 \\/ 4x4", {Url("/foto/1.jpg"), Url("/foto/3.avif"), Url("/foto/2.jpg"),
                                                  Url("/foto/missing.jpg")});
  // The answers are for the list, A1 and B2 in that order. B2 has category X, and no ad is
  // expected from it.
  relay.AnswerSequence("POST", kRelayPath, {{200, list}, {200, a1}, {200, "{\"titolo\":\"Furgone\",\"categoria\":\"X\"}"}});

  auto window = Run();

  EXPECT_EQ(Actions(), (std::vector<std::string>{"list", "getlisting", "getlisting"}));
  const std::vector<FakeRequest> sent = RelayRequests();
  EXPECT_EQ(sent[0].Form("email"), "dealer@example.it");
  EXPECT_EQ(sent[1].Form("idlisting"), "A1");
  EXPECT_EQ(sent[2].Form("idlisting"), "B2");
  ExpectPasswordOnlyInBodies();

  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), ads_before + 1);
  const std::string id = KitDatabase::Field("SELECT idannuncio FROM table_autoscout24_annunci WHERE adid = 'A1'");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(KitDatabase::Field("SELECT titolo FROM table_annunci WHERE id = ?", {id}), "Fiat Tipo è / 4x4");
  // The listing's single line break is stored as carriage return and line feed.
  EXPECT_EQ(KitDatabase::Field("SELECT testo FROM table_annunci WHERE id = ?", {id}), "Tagliandata\r\nGomme nuove");
  EXPECT_EQ(KitDatabase::Field("SELECT type FROM table_annunci WHERE id = ?", {id}), "2 - Auto");
  // The city field takes the province from the settings, not the town, which is "015146 - Milano".
  EXPECT_EQ(KitDatabase::Field("SELECT citta FROM table_annunci WHERE id = ?", {id}), "015 - Milano");
  // The relay's codes are turned into the program's own choices: 5 seats become "4 - Posti 5", 4
  // doors become "2 - Porte 4/5", and month "05" loses its zero.
  EXPECT_EQ(KitDatabase::Field("SELECT posti FROM table_auto WHERE idannuncio = ?", {id}), "4 - Posti 5");
  EXPECT_EQ(KitDatabase::Field("SELECT porte FROM table_auto WHERE idannuncio = ?", {id}), "2 - Porte 4/5");
  EXPECT_EQ(KitDatabase::Field("SELECT mese FROM table_auto WHERE idannuncio = ?", {id}), "5");
  EXPECT_EQ(StatusRow(id, "status").rfind("Attivo ", 0), 0u);
  // The listing's createdAt with its T and Z removed; the hour stays 14, so no time zone shift is
  // applied.
  EXPECT_EQ(StatusRow(id, "datapubblicazione"), "2024-05-03 14:07:09");
  EXPECT_EQ(StatusRow(id, "categoria"), "C");
  // One imported ad also gets a row in the tables of these other portals, ready to be published
  // there.
  for (const char* table : {"table_ebay_annunci", "table_tessivarno_annunci", "table_sitoweb_annunci",
                            "table_idealista_annunci", "table_multigestionalemotori_annunci",
                            "table_marketplace_annunci", "table_instagram_annunci", "table_aaannunci_annunci"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(KitDatabase::Field(std::string("SELECT status FROM ") + table + " WHERE idannuncio = ?", {id}),
              "Pronto per la pubblicazione");
  }
  // The ad's type is "2 - Auto"; its code "2" goes through the map registered at the top of the
  // test and gives 31.
  EXPECT_EQ(KitDatabase::Field("SELECT categoria FROM table_tessivarno_annunci WHERE idannuncio = ?", {id}), "31");

  // Two good photos, numbered without gaps, re-encoded; the AVIF and the missing one reported.
  ResultTable photos =
      Database->Query("SELECT data, indice FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY indice", {id});
  ASSERT_EQ(photos.RowCount(), 2);
  EXPECT_EQ(photos.Field(0, 1), "1");
  EXPECT_EQ(photos.Field(1, 1), "2");
  QImage first;
  ASSERT_TRUE(DecodeJpegImage(Base64DecodeString(photos.Field(0, 0)), first));
  EXPECT_EQ(first.size(), QSize(640, 480));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_fotosmall2 WHERE idannuncio = ?", {id}), 2);
  // A photo that cannot be fetched is asked for at least five times before it is given up.
  EXPECT_GE(relay.Count("GET", "/foto/missing.jpg"), 5u);

  EXPECT_EQ(window->Status(), "Status : Sincronizzazione completata! Aggiunti 1 annunci, saltati 1");
  EXPECT_TRUE(window->reload_list);
  // Each row added during the run must have been removed again by its end.
  EXPECT_EQ(window->OpenRows(), 0);
  ASSERT_EQ(offered.size(), 1u);
  ASSERT_EQ(offered[0].size(), 1u);
  EXPECT_EQ(offered[0][0].AdId, id);
  EXPECT_TRUE(dialogs.WasAsked(
      "Uno o più annunci potrebbero aver avuto un problema con l'importazione delle foto, verifica che siano presenti."));
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<std::string>& log = logs[0];
  EXPECT_EQ(log.front(), "Risultato della sincronizzazione :");
  EXPECT_NE(std::find(log.begin(), log.end(), "Annunci saltati : 1"), log.end());

  // The same listing again: no second ad; with the details option the ad takes the new text.
  relay.ClearRequests();
  relay.AnswerSequence("POST", kRelayPath,
                       {{200, "[{\"id\":\"A1\",\"createdAt\":\"2024-05-03T14:07:09Z\"}]"},
                        {200, CarListing("Fiat Tipo rinnovata", {})}});
  AutoScout24ImportOptions details;
  details.SyncDetails = true;
  auto again = Run(details);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), ads_before + 1);
  EXPECT_EQ(KitDatabase::Field("SELECT titolo FROM table_annunci WHERE id = ?", {id}), "Fiat Tipo rinnovata");
  // The second answer has no images, but only the details option is set, so both photos stay.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {id}), 2);
  // An ad that was only brought up to date counts under "Aggiunti" too, although the number of ads
  // has not changed.
  EXPECT_EQ(again->Status(), "Status : Sincronizzazione completata! Aggiunti 1 annunci, saltati 0");
}

TEST_F(AutoScout24ImportTest, PhotoSyncThatDownloadsNothingKeepsTheOldPhotos) {
  const KitAd& car = db.Ad("2");
  // The ad is given the listing id that the scripted list returns, so the import treats it as a
  // known ad whose photos are to be synced.
  SetStatusRow(car.Id, "Attivo 01/01/2024 08.00.00", "A1");
  relay.AnswerSequence("POST", kRelayPath,
                       {{200, "[{\"id\":\"A1\",\"createdAt\":\"2024-05-03T14:07:09Z\"}]"},
                        {200, CarListing("Fiat", {Url("/foto/missing.jpg")})}});
  AutoScout24ImportOptions photos;
  photos.SyncPhotos = true;
  Run(photos);
  // The kit's ad starts with two photos, and its first one has indice 1 in the table but position
  // 0 in car.Photos.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {car.Id}), 2);
  EXPECT_EQ(Base64DecodeString(KitDatabase::Field(
                "SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? AND indice = 1", {car.Id})),
            car.Photos[0]);
}

TEST_F(AutoScout24ImportTest, PhotoSyncWithOneNewPhotoMissingKeepsTheOldPhotosWhole) {
  const KitAd& car = db.Ad("2");
  SetStatusRow(car.Id, "Attivo 01/01/2024 08.00.00", "A1");
  relay.AnswerSequence("POST", kRelayPath,
                       {{200, "[{\"id\":\"A1\",\"createdAt\":\"2024-05-03T14:07:09Z\"}]"},
                        {200, CarListing("Fiat", {Url("/foto/2.jpg"), Url("/foto/missing.jpg")})}});
  AutoScout24ImportOptions photos;
  photos.SyncPhotos = true;
  Run(photos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {car.Id}), 2);
  EXPECT_EQ(Base64DecodeString(KitDatabase::Field(
                "SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? AND indice = 1", {car.Id})),
            car.Photos[0]);
}

TEST_F(AutoScout24ImportTest, PhotoSyncReplacesThePhotosWhenNewOnesCame) {
  const KitAd& car = db.Ad("2");
  SetStatusRow(car.Id, "Attivo 01/01/2024 08.00.00", "A1");
  relay.AnswerSequence("POST", kRelayPath,
                       {{200, "[{\"id\":\"A1\",\"createdAt\":\"2024-05-03T14:07:09Z\"}]"},
                        {200, CarListing("Fiat", {Url("/foto/2.jpg")})}});
  AutoScout24ImportOptions photos;
  photos.SyncPhotos = true;
  Run(photos);
  ResultTable rows = Database->Query("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ?", {car.Id});
  // The single new photo replaces both old ones. Its size of 300 by 200 is that of /foto/2.jpg,
  // which shows that the row left is the downloaded one.
  ASSERT_EQ(rows.RowCount(), 1);
  QImage image;
  ASSERT_TRUE(DecodeJpegImage(Base64DecodeString(rows.Field(0, 0)), image));
  EXPECT_EQ(image.size(), QSize(300, 200));
}

TEST_F(AutoScout24ImportTest, GarbageListAndTimedOutListing) {
  relay.Answer("POST", kRelayPath, {200, "<html>Internal Server Error</html>"});
  auto window = Run();
  EXPECT_EQ(Actions(), (std::vector<std::string>{"list"}));
  EXPECT_EQ(window->Status(),
            "Status : Impossibile leggere l'elenco degli annunci da AutoScout24, riprova più tardi. Nessun annuncio è "
            "stato importato.");
  // Nothing was imported, so the list of ads has no need to be loaded again.
  EXPECT_FALSE(window->reload_list);

  // The listing's answer is held back for 2500 ms against a limit of 400, so the request times out
  // while the list, answered at once, is still read.
  AutoScout24Times().ImportSingleTimeoutMs = 400;
  const long long ads_before = Count("SELECT COUNT(*) FROM table_annunci");
  relay.ClearRequests();
  relay.AnswerSequence("POST", kRelayPath,
                       {{200, "[{\"id\":\"T1\",\"createdAt\":\"2024-05-03T14:07:09Z\"}]"},
                        FakeAnswer::Delayed(200, CarListing("Tardi", {}), 2500)});
  window = Run();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_annunci"), ads_before);
  // A listing that could not be read is no skipped listing.
  EXPECT_EQ(window->Status(),
            "Status : Impossibile leggere 1 annunci da AutoScout24, riprova più tardi. Aggiunti 0 annunci, saltati 0");
}

TEST_F(AutoScout24ImportTest, SingleListingImportsOnlyThatOne) {
  // The wanted listing is the middle one, so taking simply the first or the last would not pass.
  // Two requests in all, the list and B2, show that the others were not read.
  relay.AnswerSequence("POST", kRelayPath,
                       {{200, "[{\"id\":\"A1\",\"createdAt\":\"2024-05-03T14:07:09Z\"},"
                              "{\"id\":\"B2\",\"createdAt\":\"2024-05-03T14:07:09Z\"},"
                              "{\"id\":\"C3\",\"createdAt\":\"2024-05-03T14:07:09Z\"}]"},
                        {200, CarListing("Solo B2", {})}});
  AutoScout24ImportOptions one;
  one.SingleListingId = "B2";
  Run(one);
  std::vector<FakeRequest> sent = RelayRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].Form("idlisting"), "B2");
  EXPECT_FALSE(KitDatabase::Field("SELECT idannuncio FROM table_autoscout24_annunci WHERE adid = 'B2'").empty());
}

TEST_F(AutoScout24ImportTest, StopBeforeTheListSendsNothing) {
  auto window = std::make_shared<RecordingImportWindow>();
  // Set before the start, so the run finds the stop at its first check. It must still report both
  // that it stopped and that it ended, or the window would go on waiting.
  window->stop = true;
  AutoScout24ImportStart({}, window);
  ASSERT_TRUE(PumpUntil([&] { return window->ended.load(); }));
  EXPECT_TRUE(window->stopped);
  EXPECT_EQ(relay.Requests().size(), 0u);
}

}  // namespace
