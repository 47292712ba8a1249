// A generated 10,000-item semicolon feed (no photos) imported through the write pipeline into
// an archive that already holds 10,000 ads, against bare SQLite inserts of the same rows in
// one transaction (first import; goal at most 3x); then the same feed imported again into the
// ads it made, every item found and compared, against a bare look-up and update of the same
// rows in one transaction (the daily re-import; goal at most 2x). Last line: "import_feed
// ratio R", the larger of the two ratios each over its goal (so the goal is at most 1).
#include <QApplication>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/database.h"
#include "exchange/import_profiles.h"
#include "bench_databases.h"

namespace {

// Compares the import pipeline with the least work SQLite needs for the same rows, once for new
// items and once for items already present. Each run goes through four timed steps on one
// database: bare inserts, a first pipeline import, a second import of the same feed, and a bare
// look-up with update. RemoveImported returns the archive to its starting ads between the bare
// inserts and the pipeline, and again at the end of the run. The feed text, the bare statements
// and the clean-up share the same references and id limit, so they have to change together.
constexpr int kArchive = 10000;
constexpr int kItems = 10000;
constexpr int kRuns = 3;

// One insert per table, each with the ad's id as its single parameter. BuildArchive and
// BareInserts both use the list, so archive ads and bare ads carry the same set of side rows.
const char* const kPortalInserts[] = {
    "INSERT INTO table_ebay_annunci (idannuncio, status, settore, marketplace_id, condition_id) VALUES (?, "
    "'Pronto per la pubblicazione', '9886', 'EBAY_IT', '1')",
    "INSERT INTO table_multigestionalemotori_annunci (idannuncio, status, category_l1, category_l2) VALUES (?, "
    "'Pronto per la pubblicazione', '16777216', '16842752')",
    "INSERT INTO table_tessivarno_annunci (idannuncio, status, categoria, pagina) VALUES (?, "
    "'Pronto per la pubblicazione', '32', '0')",
    "INSERT INTO table_autoscout24_annunci (idannuncio, status, categoria, pagina) VALUES (?, "
    "'Pronto per la pubblicazione', '5', '0')",
    "INSERT INTO table_idealista_annunci (idannuncio, status, categoria, pagina) VALUES (?, "
    "'Pronto per la pubblicazione', '5', '0')",
    "INSERT INTO table_marketplace_annunci (idannuncio, status, pagina, visite) VALUES (?, "
    "'Pronto per la pubblicazione', '0', '0')",
    "INSERT INTO table_instagram_annunci (idannuncio, status) VALUES (?, 'Pronto per la pubblicazione')",
    "INSERT INTO table_aaannunci_annunci (idannuncio, status, pagina, visite, email) VALUES (?, "
    "'Pronto per la pubblicazione', '0', '0', '0')",
    "INSERT INTO table_ricambiauto (idannuncio, condizioni, tipologia, quantita) VALUES (?, "
    "'10 - Nuovo - mai usato in confezione originale', '10 - Ricambi per auto', '1')"};

// The tables of kPortalInserts, used for the clean-up. A table added there must be added here too,
// or its rows would stay behind after RemoveImported.
const char* const kTables[] = {"table_ebay_annunci",        "table_multigestionalemotori_annunci",
                               "table_tessivarno_annunci",  "table_autoscout24_annunci",
                               "table_idealista_annunci",   "table_marketplace_annunci",
                               "table_instagram_annunci",   "table_aaannunci_annunci",
                               "table_ricambiauto"};

// Gives the ads the fixed ids 1 to 10000, which lets RemoveImported tell them from imported ones
// by id alone. Their references start with "Rif.ARCH" and so never equal a "Rif.NEW" reference of
// the feed.
void BuildArchive() {
  RunInTransaction(*Database, [&] {
    for (int i = 1; i <= kArchive; ++i) {
      const std::string n = std::to_string(i);
      Database->Execute("INSERT INTO table_annunci (id, titolo, testo, type, prezzo, rif, datavendita) VALUES "
                        "(?, ?, 'testo', '5 - Accessori Auto', '10', ?, '')",
                        {i, "Ricambio in archivio " + n, "Rif.ARCH" + n});
      for (const char* sql : kPortalInserts) Database->Execute(sql, {n});
    }
  });
}

// Builds a header and one quoted line per item, ended by CR LF. The line break inside the text is
// written as a backslash and the letter n, so it does not split the record. Prices run from 10 to
// 99 and repeat: item 95 gets 10 + 95 % 90 = 15.
std::string Feed() {
  std::string feed = "\"codice\";\"testo\";\"titolo\";\"foto\";\"prezzo\";\"extra\"\r\n";
  for (int i = 0; i < kItems; ++i) {
    const std::string n = std::to_string(i);
    feed += "\"NEW" + n + "\";\"Ricambio nuovo numero " + n + "\\ncon due righe\";\"Ricambio " + n +
            "\";\"\";\"" + std::to_string(10 + i % 90) + "\";\"\"\r\n";
  }
  return feed;
}

void RemoveImported() {
  RunInTransaction(*Database, [&] {
    // The ids are bound as text on insert, hence the cast. Compared as text, "9" would sort after
    // "10000" and the rows of archive ad 9 would be deleted as well.
    for (const char* table : kTables)
      Database->Execute(std::string("DELETE FROM ") + table + " WHERE CAST(idannuncio AS INTEGER) > ?", {kArchive});
    Database->Execute("DELETE FROM table_annunci WHERE id > ?", {kArchive});
  });
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same rows, written with prepared statements in one transaction and nothing else.
double BareInserts() {
  // The raw handle of the program's own connection, so both sides of the comparison write to the
  // same database with the same settings.
  sqlite3* db = Database->Handle();
  const auto start = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ad = nullptr;
  // The NULL id lets SQLite choose the next one. Just title, text, price and reference vary
  // between items; the rest is constant and costs no binding.
  sqlite3_prepare_v2(db,
                     "INSERT INTO table_annunci (id, titolo, testo, type, prezzo, hidephone, vendicome, "
                     "datainserimento, status, skippreview, link, idsubito, rif, regione, citta, provincia, autoup, "
                     "autopageup, note, preferito, locked, datavendita, telefono, map, datapubblicazione, linkimage, "
                     "pagina, visite, mail, gruppo, adid, webid, datawebid, vat, gruppo2, preferiti, ultimamodifica) "
                     "VALUES (NULL, ?, ?, '5 - Accessori Auto', ?, '0', '0', '2024-01-01 10.00.00', "
                     "'Pronto per la pubblicazione', '0', '', '', ?, '', '', '', '0', '10', '', '0', '0', '', '', "
                     "'', '', '', '', '', '', '', '', '', '', '-1', '', '-', '2024-01-01 10.00.00')",
                     -1, &ad, nullptr);
  // Each statement is prepared once and reused for all items. Preparing happens after the clock
  // has started, so it counts towards the bare time.
  std::vector<sqlite3_stmt*> rows;
  for (const char* sql : kPortalInserts) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    rows.push_back(stmt);
  }
  for (int i = 0; i < kItems; ++i) {
    const std::string n = std::to_string(i);
    // The same values as in Feed, with the line break written as a real CR LF. If the two drift
    // apart, the comparison no longer covers the same rows.
    const std::string title = "Ricambio " + n, text = "Ricambio nuovo numero " + n + "\r\ncon due righe",
                      price = std::to_string(10 + i % 90), rif = "Rif.NEW" + n;
    sqlite3_bind_text(ad, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ad, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ad, 3, price.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ad, 4, rif.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ad);
    // A statement must be reset after a step before new values can be bound to it for the next
    // item.
    sqlite3_reset(ad);
    // Has to be read before the side tables are written, because each of those inserts changes the
    // connection's last row id.
    const std::string id = std::to_string(sqlite3_last_insert_rowid(db));
    for (sqlite3_stmt* stmt : rows) {
      sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // Taken after COMMIT, so writing the transaction out is included, while finalizing the
  // statements is not.
  const double seconds = Seconds(start);
  sqlite3_finalize(ad);
  for (sqlite3_stmt* stmt : rows) sqlite3_finalize(stmt);
  return seconds;
}

// The daily case done bare: each item looked up by its reference and its row updated.
double BareLookupAndUpdate() {
  sqlite3* db = Database->Handle();
  const auto start = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM table_annunci WHERE rif = ?", -1, &find, nullptr);
  sqlite3_prepare_v2(db, "UPDATE table_annunci SET titolo = ?, testo = ?, prezzo = ? WHERE id = ?", -1, &update,
                     nullptr);
  int found = 0;
  for (int i = 0; i < kItems; ++i) {
    const std::string n = std::to_string(i);
    const std::string title = "Ricambio " + n, text = "Ricambio nuovo numero " + n + "\r\ncon due righe",
                      price = std::to_string(10 + i % 90), rif = "Rif.NEW" + n;
    sqlite3_bind_text(find, 1, rif.c_str(), -1, SQLITE_TRANSIENT);
    // The first match is enough. An item without a match is passed over and lowers found, which is
    // checked after the loop.
    if (sqlite3_step(find) == SQLITE_ROW) {
      const sqlite3_int64 id = sqlite3_column_int64(find, 0);
      sqlite3_bind_text(update, 1, title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(update, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(update, 3, price.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(update, 4, id);
      sqlite3_step(update);
      sqlite3_reset(update);
      ++found;
    }
    // Stands outside the condition so that the query is reset after a miss too, and no read is
    // left open when COMMIT runs.
    sqlite3_reset(find);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double seconds = Seconds(start);
  sqlite3_finalize(find);
  sqlite3_finalize(update);
  // A shortfall means the measured time covers fewer updates than intended. It is reported but
  // does not end the run.
  if (found != kItems) std::fprintf(stderr, "the bare look-up found %d of %d items\n", found, kItems);
  return seconds;
}

// Times one call of RunImportProfile. The environment is built before the clock starts: a stop
// flag that stays false and a status callback that discards its text. The counts go back through
// the two references, so the caller can check that the import did the expected work.
double PipelineImport(const std::string& feed, int& added, int& skipped) {
  ImportInputs inputs;
  ImportEnvironment env;
  env.stop = std::make_shared<std::atomic<bool>>(false);
  env.status = [](const std::string&) {};
  const auto start = std::chrono::steady_clock::now();
  ImportReport report = RunImportProfile(kProfileSemicolonCsv, feed, inputs, env);
  const double seconds = Seconds(start);
  added = report.added;
  skipped = report.skipped;
  return seconds;
}

// Takes the element at half the size after sorting its own copy, so the list must not be empty.
// Times of 0.9, 0.4 and 0.6 give index 1, which is 0.6; an even count would give the upper of the
// two middle values.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  BenchDatabases databases("import_feed");
  if (!databases.Ok()) return 1;
  BuildArchive();
  const std::string feed = Feed();
  std::printf("import_feed archive of %d ads, feed of %d items\n", kArchive, kItems);
  std::vector<double> bare, pipeline, bare_again, pipeline_again;
  for (int run = 0; run < kRuns; ++run) {
    bare.push_back(BareInserts());
    // The bare rows carry the feed's references. Left in place, they would make the first pipeline
    // import find items instead of adding them.
    RemoveImported();
    int added = 0, skipped = 0;
    pipeline.push_back(PipelineImport(feed, added, skipped));
    // A ratio is worth printing only if all items were really added. Leaving main early still
    // closes the databases and removes the folder, through the destructor of BenchDatabases.
    if (added != kItems) {
      std::fprintf(stderr, "the pipeline added %d ads instead of %d\n", added, kItems);
      return 1;
    }
    int added_again = 0, skipped_again = 0;
    // Runs on the ads the first import has just made, so there must be no clean-up between the
    // two.
    pipeline_again.push_back(PipelineImport(feed, added_again, skipped_again));
    // Comes before the clean-up because it looks up the "Rif.NEW" references left by the pipeline.
    bare_again.push_back(BareLookupAndUpdate());
    RemoveImported();
    std::printf("import_feed run %d: first import bare %.3f s, pipeline %.3f s (%d ads added); second import bare "
                "%.3f s, pipeline %.3f s (%d added, %d skipped)\n",
                run + 1, bare.back(), pipeline.back(), added, bare_again.back(), pipeline_again.back(), added_again,
                skipped_again);
    // An added ad here would mean the item was not recognised by what the first import stored, so
    // the time would not be that of a re-import.
    if (added_again != 0) {
      std::fprintf(stderr, "the second import added %d ads instead of finding them\n", added_again);
      return 1;
    }
  }
  databases.Close();
  // Divides median by median, so a single slow run on either side has little effect.
  const double first = Median(pipeline) / Median(bare);
  const double second = Median(pipeline_again) / Median(bare_again);
  std::printf("import_feed first ratio %.2f (goal 3)\n", first);
  std::printf("import_feed second ratio %.2f (goal 2)\n", second);
  // Dividing by the goals puts both cases on one scale. Ratios of 2.4 and 1.8 become 0.80 and
  // 0.90, and 0.90 is printed.
  std::printf("import_feed ratio %.2f\n", std::max(first / 3.0, second / 2.0));
  return 0;
}
