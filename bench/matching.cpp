// Matching every ad against the customers' requests: 5,000 customers with 20,000 requests and
// 10,000 ads with their category rows, against a bare read of the same rows from SQLite.
// Last line: "matching ratio R" (the goal is at most 5).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/database_setup.h"
#include "crm/customers_data.h"
#include "platform/app_paths.h"

namespace {

constexpr int kCustomers = 5000;
constexpr int kRequests = 20000;
constexpr int kAds = 10000;

std::vector<double> match_ms, read_ms;
size_t matches_found = 0;

// The request categories and the table of their ads' rows.
struct Category {
  const char* type;
  const char* table;
};
const Category kCategories[] = {
    {"2 - Auto", "table_auto"},
    {"3 - Moto e Scooter", "table_moto"},
    {"22 - Nautica", "table_nautica"},
    {"34 - Caravan e Camper", "table_generico"},
    {"4 - Veicoli commerciali", "table_generico"},
    {"7 - Appartamenti", "table_appartamenti"},
    {"29 - Ville singole e a schiera", "table_appartamenti"},
    {"43 - Camere/Posti letto", "table_postiletto"},
    {"30 - Terreni e rustici", "table_terrenigarage"},
    {"31 - Garage e box", "table_terrenigarage"},
    {"33 - Case vacanza", "table_casevacanza"},
    {"8 - Uffici e Locali commerciali", "table_localicommerciali"},
    {"41 - Biciclette", "table_generico"},
    {"23 - Animali", "table_animali"},
};
constexpr int kCategoryCount = static_cast<int>(std::size(kCategories));

std::mt19937 rng(42);
int Pick(int n) { return static_cast<int>(rng() % n); }
std::string N(int low, int span) { return std::to_string(low + Pick(span)); }
std::string Brand() { return "0000" + std::to_string(10 + Pick(20)) + " - MARCA"; }
std::string Type(int kinds) { return std::to_string(1 + Pick(kinds)) + " - Tipo"; }
std::string Sale() { return Pick(2) ? "-1" : "0"; }
// Most customers name the main criterion; some leave it open.
std::string Often(const std::string& value) { return Pick(10) ? value : std::string(); }

// A customer's request of the category: its six criteria.
std::vector<std::string> Criteria(const std::string& type) {
  std::vector<std::string> s(6);
  if (type == "2 - Auto" || type == "3 - Moto e Scooter") {
    s = {Often(Brand()), "", Often(N(5000, 30000)), type == "2 - Auto" ? Often(Type(2)) : Often(Type(8)), "",
         Often(N(50000, 100000))};
    if (type == "3 - Moto e Scooter") s[4] = Often(N(2005, 15));
  } else if (type == "22 - Nautica") {
    s = {Often(Type(6)), N(5, 10), Often(N(10000, 50000)), "", "", ""};
  } else if (type == "7 - Appartamenti" || type == "29 - Ville singole e a schiera") {
    s = {Sale(), N(40, 100), std::to_string(1 + Pick(5)), Often(N(100000, 300000)), "", ""};
  } else if (type == "43 - Camere/Posti letto") {
    s = {Often(Type(2)), Often(Type(3)), Often(Type(3)), Often(N(200, 500)), "", ""};
  } else if (type == "30 - Terreni e rustici" || type == "31 - Garage e box") {
    s = {Sale(), N(10, 40), Often(N(5000, 50000)), "", "", ""};
  } else if (type == "33 - Case vacanza") {
    s = {N(40, 60), std::to_string(1 + Pick(4)), Often(N(300, 1000)), "", "", ""};
  } else if (type == "8 - Uffici e Locali commerciali") {
    s = {Sale(), Often(Type(6)), N(50, 200), std::to_string(1 + Pick(6)), Often(N(100000, 400000)), ""};
  } else {
    s = {Often(Type(8)), Often(N(100, 2000)), "", "", "", ""};
  }
  return s;
}

// The ad's category row.
void AddCategoryRow(const Category& c, const std::string& id) {
  const std::string type = c.type;
  const std::string table = c.table;
  if (table == "table_auto") {
    Database->Execute("INSERT INTO table_auto (idannuncio, marca, modello, carburante, cambio, km) VALUES (?,?,'',?,?,?)",
                      {id, Brand(), Type(2), Type(2), N(0, 200000)});
  } else if (table == "table_moto") {
    Database->Execute(
        "INSERT INTO table_moto (idannuncio, marca, modello, tipologia, anno, km) VALUES (?,?,'',?,?,?)",
        {id, Brand(), Type(8), N(2000, 24), N(0, 80000)});
  } else if (table == "table_nautica") {
    Database->Execute("INSERT INTO table_nautica (idannuncio, tipologia, lunghezza) VALUES (?,?,?)",
                      {id, Type(6), N(4, 15)});
  } else if (table == "table_generico") {
    const char* kind = type == "34 - Caravan e Camper" ? "CAMPER" : type == "41 - Biciclette" ? "BICICLETTE" : "VEICOLICOMMERCIALI";
    Database->Execute("INSERT INTO table_generico (idannuncio, tipologia, categoria) VALUES (?,?,?)",
                      {id, Type(8), kind});
  } else if (table == "table_appartamenti") {
    Database->Execute("INSERT INTO table_appartamenti (idannuncio, vendesi, superficie, locali) VALUES (?,?,?,?)",
                      {id, Sale(), N(30, 150), std::to_string(1 + Pick(5))});
  } else if (table == "table_postiletto") {
    Database->Execute("INSERT INTO table_postiletto (idannuncio, tipologia, affittasia, fumatori) VALUES (?,?,?,?)",
                      {id, Type(2), Type(3), Type(3)});
  } else if (table == "table_terrenigarage") {
    Database->Execute("INSERT INTO table_terrenigarage (idannuncio, vendesi, superficie) VALUES (?,?,?)",
                      {id, Sale(), N(10, 40)});
  } else if (table == "table_casevacanza") {
    Database->Execute("INSERT INTO table_casevacanza (idannuncio, superficie, locali) VALUES (?,?,?)",
                      {id, N(30, 100), std::to_string(1 + Pick(4))});
  } else if (table == "table_localicommerciali") {
    Database->Execute(
        "INSERT INTO table_localicommerciali (idannuncio, vendesi, tipologia, superficie, locali) VALUES (?,?,?,?,?)",
        {id, Sale(), Type(6), N(30, 300), std::to_string(1 + Pick(6))});
  } else {
    Database->Execute("INSERT INTO table_animali (idannuncio, tipologia) VALUES (?,?)", {id, Type(8)});
  }
}

void Build() {
  RunInTransaction(*Database, [&] {
    for (int c = 1; c <= kCustomers; ++c)
      Database->Execute(
          "INSERT INTO table_clienti VALUES (?,?,?,'','','','','Italia','',?,'','','','','','-1','-1','-1','',"
          "'2024-03-05 10.00.00')",
          {c, "Cognome" + std::to_string(c), "Nome", "+39333" + std::to_string(c)});
    for (int q = 1; q <= kRequests; ++q) {
      const std::string type = kCategories[Pick(kCategoryCount)].type;
      const std::vector<std::string> s = Criteria(type);
      Database->Execute(
          "INSERT INTO table_query VALUES (NULL,?,?,?,'a',?,'b',?,'c',?,'d',?,'e',?,'f','2024-03-05 10.00.00')",
          {1 + Pick(kCustomers), type, s[0], s[1], s[2], s[3], s[4], s[5]});
    }
    for (int a = 1; a <= kAds; ++a) {
      const Category& cat = kCategories[Pick(kCategoryCount)];
      Database->Execute("INSERT INTO table_annunci (id, titolo, type, prezzo, datavendita) VALUES (?,?,?,?,'')",
                        {a, "Annuncio " + std::to_string(a), cat.type, N(100, 300000)});
      AddCategoryRow(cat, std::to_string(a));
    }
  });
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_MatchAllAds(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<AdMatches> result = MatchingFromADSBatch(*Database, {});
    match_ms.push_back(Ms(std::chrono::steady_clock::now() - start));
    matches_found = 0;
    for (const AdMatches& m : result) matches_found += m.request_ids.size();
    benchmark::DoNotOptimize(result);
  }
}

void BM_BareRead(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    size_t rows = 0;
    rows += Database->Query("SELECT id, categoria, sub1, sub2, sub3, sub4, sub5, sub6 FROM table_query ORDER BY id").RowCount();
    rows += Database->Query("SELECT id, type, prezzo FROM table_annunci ORDER BY id").RowCount();
    for (const char* table : {"table_auto", "table_moto", "table_nautica", "table_generico", "table_appartamenti",
                              "table_postiletto", "table_terrenigarage", "table_casevacanza", "table_localicommerciali",
                              "table_animali"})
      rows += Database->Query(std::string("SELECT * FROM ") + table).RowCount();
    read_ms.push_back(Ms(std::chrono::steady_clock::now() - start));
    benchmark::DoNotOptimize(rows);
  }
}

BENCHMARK(BM_MatchAllAds)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareRead)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  QApplication app(argc, argv);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("matching_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  platform::SetDataFolder(folder);
  bool photo_missing = false;
  std::string error;
  if (!LoadDatabases((folder / "Archive.opt").string(), (folder / "ArchiveFoto.opt").string(), photo_missing, error)) {
    std::fprintf(stderr, "could not open the databases: %s\n", error.c_str());
    return 1;
  }
  SetupMainConnection((folder / "ArchiveFoto.opt").string(), photo_missing, folder.string());
  Build();
  std::printf("matching: %d customers, %d requests, %d ads\n", kCustomers, kRequests, kAds);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CloseDatabases();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  const double match = Median(match_ms);
  const double read = Median(read_ms);
  std::printf("matching all ads median %.1f ms (%zu matches), bare read median %.1f ms\n", match, matches_found, read);
  std::printf("matching ratio %.1f\n", read > 0 ? match / read : 0.0);
  return 0;
}
