/*
 * Ads are written from one kit database to an exchange file and read back through the import
 * window, and the resulting rows are compared with the source. In most tests the source
 * KitDatabase lives in an inner scope, so it is gone before an empty target database takes its
 * place. Q and Snapshot therefore read whichever database is open at that moment. Import messages
 * are caught by a ScriptedDialogs object that has to exist before the call that raises them. The
 * later tests damage the file or make writes fail, and check what remains of the earlier file or
 * the archive.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/database.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "exchange/exchange.h"
#include "exchange/exchange_file.h"
#include "publishing/my_item.h"
#include "support/connector_kit.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"

namespace fs = std::filesystem;

namespace {

// A folder outside any data folder for the exchange files of a test.
struct FileSpot {
  fs::path dir;
  FileSpot() {
    // The counter separates several spots within one process and the process id separates parallel
    // test runs. The third spot of process 4711 gets a name ending in 4711-2.
    static int n = 0;
    dir = fs::temp_directory_path() / ("brivolampex-exchange-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir);
  }
  ~FileSpot() {
    // With an error_code remove_all reports a failure instead of throwing, which inside a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string file(const std::string& name) const { return (dir / name).string(); }
};

// Keeps the order of the ads: Row is the position counted from 0, and AdId ties the item to its
// database row.
std::vector<TMyItem> ItemsOf(const std::vector<KitAd>& ads) {
  std::vector<TMyItem> items;
  for (size_t i = 0; i < ads.size(); ++i) {
    TMyItem item;
    item.Row = static_cast<int>(i);
    item.AdId = ads[i].Id;
    items.push_back(item);
  }
  return items;
}

std::string Q(const std::string& sql, const std::vector<std::string>& params = {}) { return KitDatabase::Field(sql, params); }

// What an ad looks like, independent of its id.
struct AdPicture {
  // Values in the column order of the list in Snapshot. Index 0 is the title and index 3 the
  // price, and tests rely on both positions.
  std::vector<std::string> fields;
  // The first entry is the number of detail rows, followed by the values of the first row. It
  // stays empty for a category without a detail table.
  std::vector<std::string> detail;
  std::vector<std::pair<std::string, QSize>> photos;  // indice, size
  std::vector<std::string> thumbs;                    // indice
  std::string shipping, store, tag;
  // The defaulted comparison covers every member, so a member added later is compared as soon as
  // Snapshot fills it.
  bool operator==(const AdPicture&) const = default;
};

// Reads the open database into one picture per ad. The key is the title, because an imported copy
// gets a new id. Two ads with the same title would collapse into one entry, so callers need
// distinct titles and check the size of the map.
std::map<std::string, AdPicture> Snapshot() {
  std::map<std::string, AdPicture> out;
  ResultTable ads = Database->Query("SELECT * FROM table_annunci ORDER BY id");
  for (int r = 0; r < ads.RowCount(); ++r) {
    const std::string id = ads.Field(r, "id");
    AdPicture p;
    for (const char* c : {"titolo", "testo", "type", "prezzo", "rif", "regione", "citta", "provincia", "telefono",
                          "gruppo", "vat", "note", "locked", "datavendita"})
      p.fields.push_back(ads.Field(r, c));
    // The category code is the text before the first space, so "17 - Tutto per i bambini" gives
    // "17". Without a space the whole text is taken.
    const std::string code = ads.Field(r, "type").substr(0, ads.Field(r, "type").find(' '));
    const std::string table = ExchangeDetailTable(code);
    if (!table.empty()) {
      ResultTable d = Database->Query("SELECT * FROM " + table + " WHERE idannuncio = ?", {id});
      // Only the first row is copied below, so the count is what reveals a duplicated or lost
      // detail row.
      p.detail.push_back(std::to_string(d.RowCount()));
      // Starts at the third column, so the first two never enter the picture. The row count is
      // tested as well because Field(0, c) needs a row to read.
      for (int c = 2; c < d.ColumnCount() && d.RowCount() > 0; ++c) p.detail.push_back(d.Field(0, c));
    }
    // Sorting by id makes the order of the photos part of the comparison, not just their number.
    ResultTable photos = Database->Query("SELECT data, indice FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY id", {id});
    for (int k = 0; k < photos.RowCount(); ++k) {
      const std::string jpeg = Base64Decode(photos.Field(k, 0));
      // Only the decoded dimensions are kept, so a copy with other bytes but the same size still
      // counts as equal. Data that is no readable JPEG becomes the invalid QSize().
      p.photos.emplace_back(photos.Field(k, 1), ReadJpegSize(jpeg).value_or(QSize()));
    }
    ResultTable thumbs = Database->Query("SELECT indice FROM table_fotosmall2 WHERE idannuncio = ? ORDER BY id", {id});
    for (int k = 0; k < thumbs.RowCount(); ++k) p.thumbs.push_back(thumbs.Field(k, 0));
    // An ad can have several shipping rows, and the one with the lowest id is compared. Rows of 9
    // with BRT and then 15 with SDA give "9/BRT".
    p.shipping = Q("SELECT prezzo || '/' || corriere FROM table_spedizione WHERE idannuncio = ? ORDER BY id LIMIT 1", {id});
    p.store = Q("SELECT scaffale || '/' || quantita FROM table_magazzino WHERE idannuncio = ? LIMIT 1", {id});
    // The filter makes a missing row and a row with an empty tag look the same.
    p.tag = Q("SELECT tag FROM table_instagram_annunci WHERE idannuncio = ? AND tag <> '' LIMIT 1", {id});
    out[p.fields[0]] = p;
  }
  return out;
}

// Returns null both for no window and for more than one, so a caller's null check also proves that
// exactly one was opened.
TForm_ImportaAnnunci* OnlyImportWindow() {
  auto windows = OpenImportWindows();
  return windows.size() == 1 ? windows[0] : nullptr;
}

// Deletes the windows instead of closing them, then pumps the events still pending. Tests call it
// while the target database is still open.
void CloseImportWindows() {
  for (auto* w : OpenImportWindows()) delete w;
  PumpPending();
}

// Writes an exchange file of a few kit ads; the kit database is gone afterwards.
void WriteSmallExport(const std::string& path) {
  // The default kit comes filled with one ad per category, unlike KitDatabase(false), which starts
  // without ads.
  KitDatabase source;
  // A failing ASSERT returns from this helper only; the calling test runs on.
  ASSERT_TRUE(ExportAdsToExchangeFile(path, ItemsOf(source.Ads())));
}

// Changes the file through plain SQLite, past the checks that ExchangeFile::Open makes. The string
// may hold several statements, which run one after the other.
void RawExec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // SQLite owns the error text, so it is copied before sqlite3_free. The assertion waits until the
  // handle is closed, because a failing one returns at once.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

}  // namespace

// Full round trip: 50 ads with quotes in their titles, spread over the categories, must look the
// same after the import while everything tied to a portal starts anew.
TEST(ExchangeFile, FiftyAdsTravelToAnEmptyDataFolder) {
  FileSpot spot;
  const std::string path = spot.file("Export_Ads.expqz");
  std::map<std::string, AdPicture> before;
  {
    KitDatabase source(false);
    std::vector<KitAd> ads;
    const auto& categories = KitDatabase::Categories();
    for (int i = 0; i < 50; ++i)
      ads.push_back(source.AddAd(categories[i % categories.size()],
                                 "Annuncio \"" + std::to_string(i) + "\" con virgolette", std::to_string(100 + i),
                                 1 + i % 3));
    // Outside a transaction SQLite commits each statement on its own. Here the more than two
    // hundred statements share one commit.
    RunInTransaction(*Database, [&] {
      for (size_t i = 0; i < ads.size(); ++i) {
        const std::string& id = ads[i].Id;
        // An UPDATE that matches no row changes nothing, so both detail updates can run for every
        // ad whatever its category. The id inside the values exposes rows that end up with the
        // wrong ad.
        Database->Execute("UPDATE table_auto SET marca = ?, modello = ?, mg_optional = ? WHERE idannuncio = ?",
                          {"Fiat " + id, "Panda", "clima", id});
        Database->Execute("UPDATE table_ricambiauto SET condizioni = ?, codiceproduttore = ? WHERE idannuncio = ?",
                          {"40 - Usato", "X" + id, id});
        // Sets portal ids, a status and a link that the copies must not inherit. Odd positions are
        // locked, and positions divisible by 3 get a sale date.
        Database->Execute("UPDATE table_annunci SET idsubito = 'S9', adid = 'A9', status = 'Attivo', locked = ?, "
                          "datavendita = ?, link = 'https://x/1', note = ? WHERE id = ?",
                          {i % 2 ? "-1" : "0", i % 3 ? "" : "2024-03-01", "nota " + id, id});
        // Two rows for each even position check that the first one wins: the copy has to show 9
        // with BRT, not 15 with SDA.
        if (i % 2 == 0) {
          Database->Execute("INSERT INTO table_spedizione (idannuncio, tuttosubito, dimensione, prezzo, corriere) "
                            "VALUES (?, '-1', 'M', '9', 'BRT')",
                            {id});
          Database->Execute("INSERT INTO table_spedizione (idannuncio, tuttosubito, dimensione, prezzo, corriere) "
                            "VALUES (?, '-1', 'L', '15', 'SDA')",
                            {id});
        }
        if (i % 5 == 0)
          Database->Execute("INSERT INTO table_magazzino (idannuncio, reparto, scaffale, posto, quantita, "
                            "codiceabarre) VALUES (?, 'R', ?, 'P', 3, '800')",
                            {id, "S" + id});
        if (i % 7 == 0)
          Database->Execute("UPDATE table_instagram_annunci SET tag = '#usato' WHERE idannuncio = ?", {id});
      }
    });
    // Has to be taken before the scope ends, since Snapshot reads the open database.
    before = Snapshot();
    // Also proves that the titles are distinct, because equal ones would leave fewer than 50
    // entries.
    ASSERT_EQ(before.size(), 50u);
    ASSERT_TRUE(ExportAdsToExchangeFile(path, ItemsOf(ads)));
  }

  KitDatabase target(false);
  ScriptedDialogs dialogs;
  ASSERT_TRUE(OpenExchangeFileImport(path, ""));
  TForm_ImportaAnnunci* window = OnlyImportWindow();
  ASSERT_NE(window, nullptr);
  // The empty second argument above means that the list has no server id, so there is nothing to
  // delete on the server.
  EXPECT_FALSE(window->BtEliminaDaServer->isVisible());
  ASSERT_EQ(window->ListaImporta->topLevelItemCount(), 50);
  // The map is sorted by title, and only number 0 starts with the digit 0, so begin() is the first
  // ad exported and matches the first line of the window.
  EXPECT_EQ(window->ListaImporta->topLevelItem(0)->text(1).toStdString(), before.begin()->second.fields[3] + " €");
  QTest::mouseClick(window->SelectAll, Qt::LeftButton);
  QTest::mouseClick(window->BtImporta, Qt::LeftButton);
  EXPECT_TRUE(dialogs.WasAsked("Importazione avvenuta con successo!"));
  PumpPending();
  EXPECT_TRUE(OpenImportWindows().empty());

  const std::map<std::string, AdPicture> after = Snapshot();
  ASSERT_EQ(after.size(), 50u);
  // Goes through the source pictures; together with the equal sizes this leaves no room for an
  // additional ad.
  for (const auto& [title, picture] : before) {
    ASSERT_TRUE(after.count(title)) << title;
    EXPECT_EQ(after.at(title), picture) << title;
  }
  // The copies start fresh on every portal; locked and sold ads stay locked and sold (compared above).
  EXPECT_EQ(Q("SELECT count(*) FROM table_annunci WHERE locked = '-1'"), "25");
  // Positions 0, 3, 6 up to 48 were sold, which makes 17. The 25 locked ads are the odd positions.
  EXPECT_EQ(Q("SELECT count(*) FROM table_annunci WHERE datavendita = '2024-03-01'"), "17");
  ResultTable ads = Database->Query("SELECT id, status, idsubito, adid, locked, link FROM table_annunci");
  for (int r = 0; r < ads.RowCount(); ++r) {
    EXPECT_EQ(ads.Field(r, "status"), "Pronto per la pubblicazione");
    // Joined, the three values are empty only if each one is.
    EXPECT_EQ(ads.Field(r, "idsubito") + ads.Field(r, "adid") + ads.Field(r, "link"), "");
    const std::string id = ads.Field(r, "id");
    for (const char* table : {"table_tessivarno_annunci", "table_ebay_annunci", "table_sitoweb_annunci",
                              "table_autoscout24_annunci", "table_idealista_annunci",
                              "table_multigestionalemotori_annunci", "table_marketplace_annunci",
                              "table_aaannunci_annunci"})
      EXPECT_EQ(Q(std::string("SELECT status FROM ") + table + " WHERE idannuncio = ?", {id}),
                "Pronto per la pubblicazione")
          << table;
    // Instagram starts with an empty status, unlike the tables above. Counting to exactly 1 also
    // rules out a second row for the same ad.
    EXPECT_EQ(Q("SELECT count(*) FROM table_instagram_annunci WHERE idannuncio = ? AND status = ''", {id}), "1");
  }
}

// Two ads share a category but only the first has a detail row, and a third belongs to another
// category. The second must not receive the values of the first.
TEST(ExchangeFile, DetailRowsBelongToTheirOwnAdOnly) {
  FileSpot spot;
  const std::string path = spot.file("detail.expqz");
  {
    KitDatabase source(false);
    const KitAd first = source.AddAd("17 - Tutto per i bambini", "Passeggino", "50", 1);
    const KitAd second = source.AddAd("17 - Tutto per i bambini", "Seggiolino", "30", 1);
    const KitAd other = source.AddAd("36 - Altro", "Senza dettaglio", "5", 0);
    RunInTransaction(*Database, [&] {
      // Clears the detail rows that may exist already, so that the INSERT leaves exactly one,
      // owned by the first ad.
      Database->Execute("DELETE FROM table_bambini");
      Database->Execute("INSERT INTO table_bambini (idannuncio, tipologia, fasciadieta, condizioni) VALUES (?, 'P', "
                        "'0-3', 'Nuovo')",
                        {first.Id});
    });
    ASSERT_TRUE(ExportAdsToExchangeFile(path, ItemsOf({first, second, other})));
  }
  KitDatabase target(false);
  ScriptedDialogs dialogs;
  ASSERT_TRUE(OpenExchangeFileImport(path, "42"));
  TForm_ImportaAnnunci* window = OnlyImportWindow();
  ASSERT_NE(window, nullptr);
  // isVisibleTo asks whether the button would show together with its window, so the result does
  // not depend on the window being on screen.
  EXPECT_TRUE(window->BtEliminaDaServer->isVisibleTo(window));
  QTest::mouseClick(window->SelectAll, Qt::LeftButton);
  ASSERT_TRUE(window->ImportaAnnunci());
  CloseImportWindows();
  EXPECT_EQ(Q("SELECT b.condizioni FROM table_bambini b JOIN table_annunci a ON a.id = b.idannuncio "
              "WHERE a.titolo = 'Passeggino'"),
            "Nuovo");
  // The brackets tell an empty row from a missing one. A NULL in either column would make the
  // whole SQL expression NULL, so "[]" proves a row with two empty texts.
  EXPECT_EQ(Q("SELECT '[' || b.tipologia || b.condizioni || ']' FROM table_bambini b JOIN table_annunci a ON "
              "a.id = b.idannuncio WHERE a.titolo = 'Seggiolino'"),
            "[]");
  // One row for each of the two ads of category 17, although the file held only one, and none for
  // the ad of category 36.
  EXPECT_EQ(Q("SELECT count(*) FROM table_bambini"), "2");
  EXPECT_EQ(Q("SELECT count(*) FROM table_annunci"), "3");
}

TEST(ExchangeFile, ImportingTwiceMakesNewAdsEachTime) {
  FileSpot spot;
  const std::string path = spot.file("twice.expqz");
  WriteSmallExport(path);
  KitDatabase target(false);
  ScriptedDialogs dialogs;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(OpenExchangeFileImport(path, ""));
    TForm_ImportaAnnunci* window = OnlyImportWindow();
    ASSERT_NE(window, nullptr);
    // Ticking all and then unticking all must leave nothing selected. A tick left behind would
    // import more than one ad and break the counts below.
    QTest::mouseClick(window->SelectAll, Qt::LeftButton);
    QTest::mouseClick(window->DeselectAll, Qt::LeftButton);
    window->ListaImporta->topLevelItem(0)->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(window->ImportaAnnunci());
    CloseImportWindows();
  }
  // Two ads with one distinct title: the second round adds a copy and neither replaces nor skips
  // the first.
  EXPECT_EQ(Q("SELECT count(*) FROM table_annunci"), "2");
  EXPECT_EQ(Q("SELECT count(DISTINCT titolo) FROM table_annunci"), "1");
}

// Each case spoils a fresh copy of a good file in one way. The import must refuse it with a single
// message, open no window and leave the archive empty.
TEST(ExchangeFile, AFileThatIsNotAnExchangeFileIsRefused) {
  FileSpot spot;
  struct Case {
    std::string name;
    std::function<void(const std::string&)> spoil;
    std::string reason = {};  // what the message must say, when it matters
  };
  const std::vector<Case> cases = {
      {"trigger",
       [](const std::string& p) {
         RawExec(p, "CREATE TRIGGER t AFTER INSERT ON table_foto BEGIN DELETE FROM table_annunci; END");
       }},
      {"view", [](const std::string& p) { RawExec(p, "CREATE VIEW v AS SELECT * FROM table_annunci"); }},
      {"extra column", [](const std::string& p) { RawExec(p, "ALTER TABLE table_annunci ADD COLUMN evil"); }},
      {"missing column", [](const std::string& p) { RawExec(p, "ALTER TABLE table_foto DROP COLUMN datasmall"); }},
      {"unknown table", [](const std::string& p) { RawExec(p, "CREATE TABLE table_segreta (id, x)"); }},
      {"oversized photo",
       [](const std::string& p) {
         // hex() writes two characters per byte, so half the limit plus 10 bytes adds slightly
         // more than the limit by itself. With a limit of 1000, 510 bytes become 1020 characters,
         // too many whatever the photo held before.
         RawExec(p, "UPDATE table_foto SET data = data || hex(zeroblob(" +
                        std::to_string(ExchangeLimits.max_photo_bytes / 2 + 10) + ")) WHERE id = 1");
       }},
      {"generated column",
       [](const std::string& p) {
         RawExec(p, "ALTER TABLE table_annunci ADD COLUMN hidden_payload AS (printf('%.*c', 5000000, 'x'))");
       }},
      {"photo past the reading limit",
       [](const std::string& p) {
         // Replaces the data instead of appending to it, and overshoots by 8192 characters: with a
         // limit of 1000, 4596 bytes become 9192 characters. This case also requires the message
         // to name the reason.
         RawExec(p, "UPDATE table_foto SET data = hex(zeroblob(" + std::to_string(ExchangeLimits.max_photo_bytes / 2 + 4096) +
                        ")) WHERE id = 1");
       },
       "una foto supera la dimensione massima consentita"},
      {"corrupt page",
       [](const std::string& p) {
         // Opening for reading and writing keeps the contents; an output stream alone would
         // truncate the file.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         // Offset 12298 lies 10 bytes into the fourth page when pages have 4096 bytes, and 3000
         // bytes stay within that page. The header on the first page is intact, so the file still
         // looks like a database at first.
         f.seekp(4096 * 3 + 10);
         const std::string junk(3000, '\xA5');
         f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
      {"not a database",
       [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << "ciao, non sono SQLite"; }},
  };
  const std::string original = spot.file("good.expqz");
  WriteSmallExport(original);
  KitDatabase target(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = spot.file("bad.expqz");
    // All cases use the same name, so the copy must overwrite what the previous case left.
    fs::copy_file(original, path, fs::copy_options::overwrite_existing);
    c.spoil(path);
    // A new object for each case makes the count of 1 below refer to this case alone.
    ScriptedDialogs dialogs;
    EXPECT_FALSE(OpenExchangeFileImport(path, ""));
    EXPECT_TRUE(OpenImportWindows().empty());
    ASSERT_EQ(dialogs.Count(), 1u);
    EXPECT_NE(dialogs.Texts()[0].find("non è un file di esportazione valido"), std::string::npos) << dialogs.Texts()[0];
    if (!c.reason.empty()) EXPECT_NE(dialogs.Texts()[0].find(c.reason), std::string::npos) << dialogs.Texts()[0];
    // The target is shared by all cases, so a row that slipped in would also fail the cases after
    // it.
    EXPECT_EQ(Q("SELECT count(*) FROM table_annunci"), "0");
    EXPECT_EQ(Q("SELECT count(*) FROM dbfoto.table_foto"), "0");
  }
  // The untouched file still opens.
  ScriptedDialogs dialogs;
  EXPECT_TRUE(OpenExchangeFileImport(original, ""));
  CloseImportWindows();
}

TEST(ExchangeFile, MissingOrEmptyFiles) {
  FileSpot spot;
  KitDatabase target(false);
  ScriptedDialogs dialogs;
  EXPECT_FALSE(OpenExchangeFileImport(spot.file("nessuno.expqz"), ""));
  EXPECT_TRUE(dialogs.WasAsked("Il file specificato non esiste!"));
  const std::string empty = spot.file("empty.expqz");
  // Exporting no ads succeeds and writes a file. It is the import that turns it down.
  ASSERT_TRUE(ExportAdsToExchangeFile(empty, {}));
  EXPECT_FALSE(OpenExchangeFileImport(empty, ""));
  EXPECT_TRUE(OpenImportWindows().empty());
}

TEST(ExchangeFile, AFileWithoutShippingAndWarehouseTablesImports) {
  FileSpot spot;
  const std::string path = spot.file("old.expqz");
  WriteSmallExport(path);
  RawExec(path, "DROP TABLE table_spedizione; DROP TABLE table_magazzino; "
                "UPDATE table_foto SET data = 'bm9uIHNvbm8gdW5hIGZvdG8=' WHERE id = 1");
  // Counts with plain SQLite before the import, as the reference for the last check. The lambda is
  // called on the spot so that the result can be const.
  const std::string photos_in_file = [&] {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM table_foto", -1, &st, nullptr);
    sqlite3_step(st);
    const std::string n = std::to_string(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  }();
  KitDatabase target(false);
  ScriptedDialogs dialogs;
  ASSERT_TRUE(OpenExchangeFileImport(path, ""));
  TForm_ImportaAnnunci* window = OnlyImportWindow();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(window->SelectAll, Qt::LeftButton);
  EXPECT_TRUE(window->ImportaAnnunci());
  CloseImportWindows();
  // One ad per category arrives, including the one whose photo was spoiled: a bad photo costs the
  // photo and not the ad.
  EXPECT_EQ(Q("SELECT count(*) FROM table_annunci"), std::to_string(KitDatabase::Categories().size()));
  EXPECT_EQ(Q("SELECT count(*) FROM table_spedizione"), "0");
  // The photo that is no picture is left out, the others arrive.
  EXPECT_EQ(std::stoi(Q("SELECT count(*) FROM dbfoto.table_foto")) + 1, std::stoi(photos_in_file));
}

namespace {

// Ads and photos of an exchange file, "" when it cannot be opened as one.
std::string FileCounts(const std::string& path) {
  std::string why;
  // Open returns null for a file it rejects, which becomes the empty text and can match no real
  // count. The file is released on return, before the next export replaces it.
  std::unique_ptr<ExchangeFile> file = ExchangeFile::Open(path, why);
  if (!file) return "";
  return file->Query("SELECT COUNT(*) AS n FROM table_annunci").Field(0, "n") + " annunci, " +
         file->Query("SELECT COUNT(*) AS n FROM table_foto").Field(0, "n") + " foto";
}

}  // namespace

// With each write fault in turn, a second export over a good file must fail and clean up after
// itself.
TEST(ExchangeFile, AFailedExportKeepsTheEarlierFile) {
  for (const LocalFaultCase& fault : FileWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    FileSpot spot;
    KitDatabase source;
    const std::string path = spot.file("Export_Ads.expqz");
    ASSERT_TRUE(ExportAdsToExchangeFile(path, ItemsOf(source.Ads())));
    const std::string good = FileCounts(path);
    // Each kit ad has two photos, hence twice as many photos as ads.
    ASSERT_EQ(good, std::to_string(source.Ads().size()) + " annunci, " + std::to_string(2 * source.Ads().size()) +
                        " foto");
    ScriptedDialogs dialogs;
    {
      LocalFaultGuard guard(fault.Fault, {.file = path});
      // Exports a single ad, so a file that was replaced after all would show different counts.
      // The path comes from the guard, which may differ from the one passed in.
      EXPECT_FALSE(ExportAdsToExchangeFile(guard.File().string(), ItemsOf({source.Ads().front()})));
      // The export writes to a neighbour file with this suffix, and a failed one must not leave it
      // behind.
      EXPECT_FALSE(fs::exists(guard.File().string() + ".scrittura"));
    }
    // Read after the guard's scope has ended, so the fault no longer affects the reading.
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(FileCounts(path), good);
  }
}

TEST(ExchangeFile, AnExportReplacesTheEarlierFileOnceComplete) {
  FileSpot spot;
  KitDatabase source;
  const std::string path = spot.file("Export_Ads.expqz");
  ASSERT_TRUE(ExportAdsToExchangeFile(path, ItemsOf(source.Ads())));
  ASSERT_TRUE(ExportAdsToExchangeFile(path, ItemsOf({source.Ads().front()})));
  EXPECT_EQ(FileCounts(path), "1 annunci, 2 foto");
  // An ad that cannot be read leaves the earlier file as it was.
  TMyItem gone;
  gone.AdId = "999999";
  // The readable ad comes first, so the failure happens with part of the list already good. That
  // part must not replace the earlier file.
  EXPECT_FALSE(ExportAdsToExchangeFile(path, {ItemsOf(source.Ads())[1], gone}));
  EXPECT_EQ(FileCounts(path), "1 annunci, 2 foto");
  // The open archive is never a target.
  ScriptedDialogs dialogs;
  // Asks SQLite for the path of the open main database, which makes the archive itself the target
  // of the export.
  EXPECT_FALSE(ExportAdsToExchangeFile(sqlite3_db_filename(Database->Handle(), "main"), ItemsOf(source.Ads())));
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Impossibile creare l'esportazione, il file \xC3\xA8 attualmente in uso!"});
}

TEST(ExchangeFile, AnImportTheArchiveRefusesSaysSoAndKeepsNothingHalfWritten) {
  FileSpot spot;
  const std::string path = spot.file("faults.expqz");
  WriteSmallExport(path);
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    KitDatabase target(false);
    ScriptedDialogs dialogs;
    // The window opens before the fault is set, so the fault meets the import and not the opening.
    ASSERT_TRUE(OpenExchangeFileImport(path, ""));
    TForm_ImportaAnnunci* window = OnlyImportWindow();
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window->SelectAll, Qt::LeftButton);
    {
      // Aims at the thumbnail table, so an ad row could already be written when its pictures fail.
      // That is the half-written state checked below.
      LocalFaultGuard guard(fault.Fault, {.file = Database->Path(), .db = Database.get(), .table = "table_fotosmall2"});
      window->BtImporta->click();
    }
    PumpPending();
    ASSERT_EQ(dialogs.Texts().size(), 1u);
    if (fault.Fault == LocalFault::LockBusy) {
      // The import waits for the other writer, then runs.
      EXPECT_EQ(dialogs.Texts()[0], "Importazione avvenuta con successo!");
      // Rules out an empty archive, in which the comparison of the two counts below would hold as
      // 0 and 0.
      EXPECT_NE(Q("SELECT count(*) FROM table_annunci"), "0");
      EXPECT_EQ(Q("SELECT count(*) FROM table_annunci"), Q("SELECT count(DISTINCT idannuncio) FROM table_fotosmall2"));
    } else {
      EXPECT_EQ(dialogs.Texts()[0], "Si \xC3\xA8 verificato un errore durante l'importazione, se il problema persiste "
                                    "contattare l'amministratore del software.");
      // No ad is kept without its photos.
      EXPECT_EQ(Q("SELECT count(*) FROM table_annunci a WHERE NOT EXISTS (SELECT 1 FROM table_fotosmall2 f WHERE "
                  "f.idannuncio = a.id)"),
                "0");
    }
    CloseImportWindows();
  }
}
