// The full delete of 1,000 checked ads at once (every per-ad table, one transaction) in an
// inventory of 10,000 ads that each have a row in every per-ad table and two photos. Last
// line: "delete_batch 1000 ads median M ms" (the goal is a few seconds).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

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
#include "core/schema.h"
#include "bench_databases.h"

namespace {

// Measures how long a large batch delete takes on a full inventory. main builds a temporary
// database and fills it through AddAds; the benchmark then deletes a spread of ads in one
// transaction, stores the time in delete_ms and puts the same ads back, so each iteration starts
// from the same number of rows. The median of those stored times is printed at the end.
constexpr int kAds = 10000;
constexpr int kDeleted = 1000;

// Kept beside the library's own timing so that main can print a median in a fixed format.
std::vector<double> delete_ms;
std::string photo, thumb;

// Leaves out the first entry of PerAdTables, which therefore must not be empty, and adds four more
// tables. AddAds writes the table_annunci row itself, with real column values.
std::vector<std::string> AdTables() {
  std::vector<std::string> tables(PerAdTables().begin() + 1, PerAdTables().end());
  for (const char* t : {"table_ricambiauto", "table_magazzino", "table_multititolo", "table_statistiche"})
    tables.push_back(t);
  return tables;
}

std::string Jpeg(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
  return Base64EncodeString(EncodeJpegImage(image, 75));
}

// Ads with these ids and their rows, in one transaction.
void AddAds(const std::vector<int>& ad_ids) {
  const std::vector<std::string> tables = AdTables();
  RunInTransaction(*Database, [&] {
    for (int i : ad_ids) {
      const std::string id = std::to_string(i);
      Database->Execute("INSERT INTO table_annunci (id, titolo, type, prezzo, datavendita) VALUES (?, ?, ?, ?, '')",
                        {i, "Annuncio " + id, "2 - Auto", "1000"});
      for (const std::string& table : tables) {
        // These two tables get two rows per ad, with indice 1 and 2 and real image data, so the
        // delete has large values to remove. The other tables get one row holding just the ad's
        // id.
        if (table == "dbfoto.table_foto" || table == "table_fotosmall2") {
          for (int k = 1; k <= 2; ++k)
            Database->Execute("INSERT INTO " + table + " (idannuncio, data, indice) VALUES (?, ?, ?)",
                              {id, table == "table_fotosmall2" ? thumb : photo, k});
        } else {
          Database->Execute("INSERT INTO " + table + " (idannuncio) VALUES (?)", {id});
        }
      }
    }
  });
}

void BM_DeleteCheckedAds(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Spread over the inventory, as checked rows of a long list would be.
    std::vector<int> numbers;
    std::vector<std::string> ids;
    // The step is 10000 / 1000 = 10, which gives the ids 1, 11, 21 and so on up to 9991.
    for (int i = 0; i < kDeleted; ++i) numbers.push_back(1 + i * (kAds / kDeleted));
    for (int n : numbers) ids.push_back(std::to_string(n));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    RunInTransaction(*Database, [&] {
      for (const std::string& id : ids) DeleteAdRows(id);
    });
    // Read after RunInTransaction has returned, so the end of the transaction is part of the time.
    delete_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    // Restores the deleted ids outside the measured time; without it the next iteration would find
    // nothing to delete.
    AddAds(numbers);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteCheckedAds)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sorts its own copy. Three runs of 7, 5 and 9 ms give 7; an even count gives the mean of the two
// middle values, and no runs give 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform that is already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  QApplication app(argc, argv);
  BenchDatabases databases("delete_batch");
  if (!databases.Ok()) return 1;
  // Both images must be ready before AddAds, which stores them in the photo rows.
  photo = Jpeg(320, 240);
  thumb = Jpeg(150, 150);
  std::vector<int> all(kAds);
  for (int i = 0; i < kAds; ++i) all[i] = i + 1;
  AddAds(all);
  std::printf("delete_batch database of %d ads built\n", kAds);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  databases.Close();
  std::printf("delete_batch %d ads median %.0f ms (%zu runs)\n", kDeleted, Median(delete_ms), delete_ms.size());
  return 0;
}
