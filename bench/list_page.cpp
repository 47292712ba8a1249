// The first page (500 rows) of the inventory loaded into Lista by TForm1.CaricaLista, at 5,000
// and at 50,000 ads, against the best plain SQLite read of the same page (counts, rows, the
// list's columns and first thumbnails). Also times a search by title and prints the page's
// query plan. Goals: the plan sorts nothing ("USE TEMP B-TREE" absent), the page costs at most
// twice as much at 50,000 ads as at 5,000 ("list_page growth G"), and CaricaLista's median is
// at most 1.5 times the bare read's ("list_page ratio R", the last line).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "mainwindow/form1.h"
#include "bench_databases.h"

namespace {

// Checks that loading one list page stays cheap as the inventory grows and close to what SQLite
// itself needs. main fills a small inventory, times page turns in a real window, grows the same
// database and lets the benchmark library repeat the page turns and run a title search. PageTurn
// feeds two parallel lists of times, which are emptied between the two sizes; the medians, the
// growth and the ratio are derived from them once the window and the databases are closed.
constexpr int kFewAds = 5000;
constexpr int kAds = 50000;
constexpr int kPerPage = 500;
constexpr int kFewAdsRuns = 25;

// The benchmark functions take no argument of their own, so they reach the window through this
// pointer. It is valid while the window in main's inner block exists and is set to null at the end
// of that block.
TForm1* form = nullptr;
std::vector<double> caricalista_ms;
std::vector<double> bare_ms;
std::vector<double> search_ms;

double ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy. With 25 runs it returns index 12; an even count gives the mean of the two
// middle values, and an empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Draws a gradient whose colours move with shade, so different shades give different image data.
// At width 150, x = 75 and shade 30 the red value is 75 * 255 / 150 + 30 = 157.
std::string Jpeg(int w, int h, int shade, int quality) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 255 / w + shade) % 256, (y * 255 / h) % 256, shade));
  return Base64EncodeString(EncodeJpegImage(image, quality));
}

// Ads from..to (ids included), each with one or two photos.
void AddAds(int from, int to) {
  std::vector<std::string> thumbs, photos;
  // Eight pairs of images are encoded once and shared by the ads of this call; encoding them per
  // ad would dominate the build time.
  for (int i = 0; i < 8; ++i) {
    thumbs.push_back(Jpeg(150, 150, i * 30, 90));
    photos.push_back(Jpeg(320, 240, i * 30, 75));
  }
  const char* types[] = {"2 - Auto", "22 - Nautica", "12 - Arredamento e Casalinghi", "7 - Appartamenti",
                         "5 - Accessori Auto"};
  const std::string text(350, 'x');
  RunInTransaction(*Database, [&] {
    for (int i = from; i <= to; ++i) {
      const std::string id = std::to_string(i);
      // An empty datavendita puts every ad into the page's filter. pagina repeats every 700 ads,
      // so many ads tie on it and the id decides their order. Two of three ads have a status that
      // begins with "Attivo ", which gives the second count something to count.
      Database->Execute(
          "INSERT INTO table_annunci (id, titolo, testo, type, prezzo, datainserimento, status, rif, pagina, visite, "
          "mail, gruppo, datavendita, autoup, preferito, locked) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, "
          "?)",
          {i, "Golf " + id + " usata", text, types[i % 5], std::to_string(1000 + i % 9000), "2024-05-03 14.07.09",
           i % 3 ? "Attivo 03/05/2024" : "Pronto per la pubblicazione", "rif." + id, std::to_string(i % 700),
           std::to_string(i % 50), std::to_string(i % 7), i % 4 ? "" : "Sport", i % 11 ? "0" : "-1",
           i % 13 ? "0" : "-1", "0"});
      // Every fifth ad has two photos. Ad 10 takes images (10 + 1) % 8 = 3 and (10 + 2) % 8 = 4,
      // so neighbouring ads do not show the same picture.
      const int photo_count = i % 5 == 0 ? 2 : 1;
      for (int k = 1; k <= photo_count; ++k) {
        Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES (?, ?, ?)",
                          {id, thumbs[(i + k) % 8], k});
        Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                          {id, photos[(i + k) % 8], k});
      }
      if (i % 17 == 0)
        Database->Execute("INSERT INTO table_spedizione (idannuncio, prezzo) VALUES (?, ?)", {id, "10"});
    }
  });
}

// The best plain read of the same page with the SQLite C API: the counts the list shows, the
// page's ids in list order from the same index, then for each id the columns the list shows
// and its first thumbnail, each through one prepared statement.
constexpr const char* kListColumns =
    "id, titolo, testo, type, prezzo, datainserimento, status, rif, autoup, autopageup, preferito, locked, "
    "datapubblicazione, pagina, visite, mail, gruppo, datawebid, gruppo2, preferiti";

// Turns NULL into an empty string. The text is fetched before its length, since
// sqlite3_column_bytes then gives the size of that UTF-8 text, and the explicit length keeps
// embedded zero bytes.
std::string Text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

long BareRead(sqlite3* db) {
  sqlite3_stmt* counts = nullptr;
  sqlite3_stmt* ids = nullptr;
  sqlite3_stmt* columns = nullptr;
  sqlite3_stmt* thumb = nullptr;
  // SUM over no rows is NULL; COALESCE makes it 0, so an empty inventory still gives two numbers.
  sqlite3_prepare_v2(db,
                     "SELECT COUNT(*), COALESCE(SUM(A.status LIKE 'Attivo %'), 0) FROM table_annunci A "
                     "WHERE A.datavendita = ''",
                     -1, &counts, nullptr);
  // The limit is written out in the SQL and has to stay equal to kPerPage, because PageTurn
  // compares the row count with it. main prints the plan of this same query text.
  sqlite3_prepare_v2(db,
                     "SELECT A.id FROM table_annunci A WHERE A.datavendita = '' ORDER BY CAST(A.pagina AS INTEGER) "
                     "ASC, A.id ASC LIMIT 0,500",
                     -1, &ids, nullptr);
  sqlite3_prepare_v2(db, (std::string("SELECT ") + kListColumns + " FROM table_annunci WHERE id = ?").c_str(), -1,
                     &columns, nullptr);
  sqlite3_prepare_v2(db, "SELECT data FROM table_fotosmall2 WHERE idannuncio = ? ORDER BY indice+0 ASC LIMIT 1", -1,
                     &thumb, nullptr);
  long long total = 0;
  if (sqlite3_step(counts) == SQLITE_ROW) total = sqlite3_column_int64(counts, 0) + sqlite3_column_int64(counts, 1);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(kPerPage);
  while (sqlite3_step(ids) == SQLITE_ROW) {
    const sqlite3_int64 id = sqlite3_column_int64(ids, 0);
    // The statement still stands on the row of the previous id, and binding needs a reset one.
    // Doing it at the top of the loop also covers the path that continues early.
    sqlite3_reset(columns);
    sqlite3_bind_int64(columns, 1, id);
    if (sqlite3_step(columns) != SQLITE_ROW) continue;
    std::vector<std::string> row;
    const int count = sqlite3_column_count(columns);
    // One place more than the columns, for the thumbnail: 20 + 1 = 21 values per row.
    row.reserve(count + 1);
    for (int c = 0; c < count; ++c) row.push_back(Text(columns, c));
    sqlite3_reset(thumb);
    // Column 0 is the id because kListColumns begins with it. It is bound as text, the form in
    // which AddAds stores idannuncio.
    sqlite3_bind_text(thumb, 1, row[0].c_str(), static_cast<int>(row[0].size()), SQLITE_TRANSIENT);
    // An ad without a thumbnail gets an empty string, so all rows keep the same length.
    row.push_back(sqlite3_step(thumb) == SQLITE_ROW ? Text(thumb, 0) : std::string());
    rows.push_back(std::move(row));
  }
  for (sqlite3_stmt* statement : {counts, ids, columns, thumb}) sqlite3_finalize(statement);
  // The rows are not used further, so this keeps the compiler from dropping the work that is being
  // timed.
  benchmark::DoNotOptimize(rows);
  benchmark::DoNotOptimize(total);
  return static_cast<long>(rows.size());
}

// One page by CaricaLista, then the bare read of it, so a busy machine weighs on both alike.
// False when either gave the wrong row count.
bool PageTurn() {
  auto start = std::chrono::steady_clock::now();
  // Set before each load so that the first page is the one measured, the same page BareRead asks
  // for.
  form->ListaPage = 1;
  form->CaricaLista(QString(), false, false, kPerPage, QString(), QString(), false, false);
  caricalista_ms.push_back(ElapsedMs(start));
  // Checked after the time has been stored, so counting the items is not part of it. A failure
  // here returns before the bare read, and the callers stop at once.
  if (form->Lista->topLevelItemCount() != kPerPage) return false;
  start = std::chrono::steady_clock::now();
  const long rows = BareRead(Database->Handle());
  bare_ms.push_back(ElapsedMs(start));
  return rows == kPerPage;
}

void BM_PageInterleaved(benchmark::State& state) {
  for (auto _ : state) {
    if (!PageTurn()) {
      state.SkipWithError("wrong row count");
      break;
    }
  }
}

// The query plan of a statement, its details joined by "; ".
std::string Plan(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  std::string plan;
  // Column 3 of EXPLAIN QUERY PLAN holds the readable detail. A statement that cannot be prepared
  // gives "?", so the report still has its line.
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr) != SQLITE_OK) return "?";
  while (sqlite3_step(statement) == SQLITE_ROW) plan += (plan.empty() ? "" : "; ") + Text(statement, 3);
  sqlite3_finalize(statement);
  return plan;
}

void BM_SearchByTitle(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    form->ListaPage = 1;
    // The space after the number matters: the titles read "Golf 4711 usata", and without it a
    // search inside titles would also match 47110 to 47119. Exactly one row is expected.
    form->CaricaLista("Golf 4711 ", false, false, kPerPage, QString(), QString(), false, false);
    search_ms.push_back(ElapsedMs(start));
    if (form->Lista->topLevelItemCount() != 1) {
      state.SkipWithError("search found the wrong rows");
      break;
    }
  }
}

// The iteration counts are fixed, so the medians rest on a known number of runs: 25 page turns and
// 15 searches, unless one stops with an error.
BENCHMARK(BM_PageInterleaved)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(25);
BENCHMARK(BM_SearchByTitle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Takes the library's own options out of argv before QApplication reads the rest.
  benchmark::Initialize(&argc, argv);
  QApplication app(argc, argv);
  BenchDatabases databases("list_page", true);
  if (!databases.Ok()) return 1;
  auto build_start = std::chrono::steady_clock::now();
  AddAds(1, kFewAds);
  std::printf("list_page database of %d ads built in %.0f ms\n", kFewAds, ElapsedMs(build_start));
  double few_ads_ms = 0;
  {
    // The inner block makes the window go before databases.Close(), so it never outlives the
    // connection it reads from.
    TForm1 window;
    form = &window;
    window.show();
    for (int run = 0; run < kFewAdsRuns; ++run)
      if (!PageTurn()) {
        std::fprintf(stderr, "list_page: wrong row count at %d ads\n", kFewAds);
        return 1;
      }
    // The median has to be kept before the lists are emptied; they are used again for the large
    // inventory, and mixed times would spoil both the growth and the ratio.
    few_ads_ms = Median(caricalista_ms);
    caricalista_ms.clear();
    bare_ms.clear();
    build_start = std::chrono::steady_clock::now();
    // Continues at id 5001, so the first ads stay as they were. The window remains open, and its
    // next CaricaLista call loads from the larger inventory.
    AddAds(kFewAds + 1, kAds);
    std::printf("list_page database grown to %d ads in %.0f ms\n", kAds, ElapsedMs(build_start));
    std::printf("list_page page plan: %s\n",
                Plan(Database->Handle(),
                     "SELECT A.id FROM table_annunci A WHERE A.datavendita = '' ORDER BY CAST(A.pagina AS INTEGER) "
                     "ASC, A.id ASC LIMIT 0,500")
                    .c_str());
    // Runs while form still points to the open window, because both benchmark functions use it
    // without a test.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    form = nullptr;
  }
  databases.Close();
  const double ours = Median(caricalista_ms), bare = Median(bare_ms);
  std::printf("list_page search by title median %.2f ms (%zu runs)\n", Median(search_ms), search_ms.size());
  std::printf("list_page CaricaLista median at %d ads %.2f ms (%d runs)\n", kFewAds, few_ads_ms, kFewAdsRuns);
  std::printf("list_page CaricaLista median at %d ads %.2f ms (%zu runs)\n", kAds, ours, caricalista_ms.size());
  // A median of 10 ms at 5,000 ads and 12 ms at 50,000 gives 1.20. If there is no smaller time to
  // divide by, 0 is printed; the last ratio is guarded in the same way.
  std::printf("list_page growth %d->%d %.2f\n", kFewAds, kAds, few_ads_ms > 0 ? ours / few_ads_ms : 0.0);
  std::printf("list_page bare SQLite median %.2f ms (%zu runs)\n", bare, bare_ms.size());
  std::printf("list_page ratio %.2f\n", bare > 0 ? ours / bare : 0.0);
  return 0;
}
