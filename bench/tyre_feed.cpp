// The fixed-layout tyre feed at the size a dealer's stock reaches: 34,000 tyres (no photos)
// imported by the dispatcher with its ten item threads into an empty archive. The run must end
// with every tyre added; it prints the time taken and the most memory regions mapped while the
// run went on (one stack per item thread still alive shows there). Last line:
// "tyre_feed items N added A seconds S regions R".
#include <QApplication>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench_databases.h"
#include "core/database.h"
#include "exchange/import_profiles.h"

namespace {

constexpr int kTyres = 34000;

std::string Feed() {
  std::string feed = "[";
  feed.reserve(kTyres * 200);
  for (int n = 1; n <= kTyres; ++n) {
    const std::string i = std::to_string(n);
    feed += std::string(n > 1 ? "," : "") + "{\"id\":\"T" + i + "\",\"titolo\":\"Gomma 205/55 R16 n. " + i +
            "\",\"prezzo\":\"" + std::to_string(40 + n % 60) + "\",\"marca\":\"Marca\",\"modello\":\"Modello\","
            "\"larghezza\":\"205\",\"profilo\":\"55\",\"diametro\":\"16\",\"stagione\":\"Estiva\"}";
  }
  return feed + "]";
}

int MappedRegions() {
  std::ifstream maps("/proc/self/maps");
  int lines = 0;
  for (std::string line; std::getline(maps, line);) ++lines;
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  BenchDatabases databases("tyre_feed");
  if (!databases.Ok()) return 1;
  const std::string feed = Feed();
  std::printf("tyre_feed feed of %d tyres\n", kTyres);
  ImportEnvironment env;
  env.stop = std::make_shared<std::atomic<bool>>(false);
  const int before = MappedRegions();
  int most = 0, items = 0;
  env.status = [&](const std::string&) {
    if (++items % 500 == 0) most = std::max(most, MappedRegions() - before);
  };
  ImportInputs inputs;
  const auto start = std::chrono::steady_clock::now();
  const ImportReport report = RunImportProfile(kProfileTyresJson, feed, inputs, env);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string stored = Database->Query("SELECT COUNT(*) FROM table_annunci").Scalar();
  std::printf("%s\n", report.end_text.c_str());
  std::printf("tyre_feed items %d added %d stored %s seconds %.1f regions %d\n", kTyres, report.added, stored.c_str(),
              seconds, most);
  return report.added == kTyres && stored == std::to_string(kTyres) ? 0 : 1;
}
