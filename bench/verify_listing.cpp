// "Verifica tutti gli annunci" on Idealista for a dealer with 2,500 and then 10,000 ads: the
// partner API lists the active properties page by page (100 a page) from a local fake that
// answers at once. The reference is the bare work of the same run: parsing the same pages with
// nlohmann-json and updating the same rows' status and date in one transaction. Prints the
// ratio at both sizes and how the program's time grew; last line "verify_listing ratio R"
// (the ratio at 10,000 ads; the goal is at most 3, and the growth at most 4.4).
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/database.h"
#include "core/settings_store.h"
#include "portals/api/api.h"
#include "portals/api/idealista_protocol.h"
#include "publishing/connector_table.h"
#include "publishing/engine_timing.h"
#include "publishing/form_status.h"
#include "publishing/publish_queue.h"
#include "bench_databases.h"

namespace {

constexpr int kPageSize = 100;
constexpr int kRuns = 5;
constexpr long long kFirstProperty = 700000;

// The fake partner API and token script, serving the pages of the current listing.
class FakeIdealista {
 public:
  FakeIdealista() {
    server_.Post("/portali/api_idealista_gettoken.php", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"access_token\":\"TOKEN-1\",\"expires_in\":3600}", "application/json");
    });
    server_.Get("/v1/properties", [this](const httplib::Request& req, httplib::Response& res) {
      const size_t page = static_cast<size_t>(std::max(1, std::atoi(req.get_param_value("page").c_str())));
      if (page > pages_.size()) {
        res.status = 404;
        return;
      }
      // With a charset the local server sends the pages as they are, uncompressed.
      res.set_content(pages_[page - 1], "application/json; charset=utf-8");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeIdealista() {
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void SetPages(std::vector<std::string> pages) { pages_ = std::move(pages); }
  const std::vector<std::string>& Pages() const { return pages_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::string> pages_;
};

// The listing of the account's properties: every tenth one dropped by quality, the rest active.
std::vector<std::string> ListingPages(int ads) {
  const int total_pages = (ads + kPageSize - 1) / kPageSize;
  std::vector<std::string> pages;
  for (int p = 0; p < total_pages; ++p) {
    nlohmann::ordered_json page;
    page["message"] = "successful operation";
    nlohmann::ordered_json properties = nlohmann::ordered_json::array();
    for (int i = p * kPageSize; i < std::min(ads, (p + 1) * kPageSize); ++i) {
      nlohmann::ordered_json property;
      property["propertyId"] = kFirstProperty + i;
      property["reference"] = "rif." + std::to_string(i + 1);
      property["state"] = i % 10 == 9 ? "dropped_by_quality" : "active";
      property["type"] = "flat";
      property["operation"] = {{"type", "sale"}, {"price", 150000 + i}};
      property["address"] = {{"streetName", "Via Roma"}, {"streetNumber", std::to_string(1 + i % 200)},
                             {"postalCode", "20100"}, {"town", "Milano"}, {"visibility", "full"}};
      property["contactId"] = 555;
      property["code"] = "ABC" + std::to_string(i);
      properties.push_back(std::move(property));
    }
    page["properties"] = std::move(properties);
    page["page"] = {{"number", p + 1}, {"size", kPageSize}, {"total", total_pages}};
    pages.push_back(page.dump());
  }
  return pages;
}

// The ads and their Idealista rows, all published.
void BuildAds(int ads) {
  RunInTransaction(*Database, [&] {
    Database->Execute("DELETE FROM table_idealista_annunci");
    Database->Execute("DELETE FROM table_annunci");
    for (int i = 0; i < ads; ++i) {
      const std::string id = std::to_string(i + 1);
      Database->Execute(
          "INSERT INTO table_annunci (id, titolo, type, prezzo, rif, datavendita) VALUES (?, ?, '7 - Appartamenti', "
          "?, ?, '')",
          {id, "Trilocale " + id, std::to_string(150000 + i), "rif." + id});
      Database->Execute(
          "INSERT INTO table_idealista_annunci (idannuncio, status, categoria, adid, datapubblicazione, pagina, "
          "visite) VALUES (?, 'Attivo 01/01/2024 10.00.00', '5', ?, '2024-01-01 10.00.00', '1', '0')",
          {id, std::to_string(kFirstProperty + i)});
    }
  });
}

double ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The program's verify, started as the main window starts it, timed until its panel says done.
double ProgramVerify(int ads, bool& ok) {
  for (const auto& panel : OpenStatusForms)
    if (!panel.isNull()) panel->deleteLater();
  OpenStatusForms.clear();
  QCoreApplication::processEvents();
  VerifyRequest request;
  request.Silent = true;
  const auto start = std::chrono::steady_clock::now();
  ok = FindPortalConnector("idealista")->VerifyAll(request);
  const std::string done = "Operazione : Verifica tutti gli annunci (" + std::to_string(ads) + ")";
  while (ok) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    bool finished = false;
    for (const auto& panel : OpenStatusForms)
      if (!panel.isNull() && panel->StatusEliminazioni->text() == "Dettagli : Completato")
        finished = panel->Operazione->text().toStdString() == done || (ok = false);
    if (finished) break;
    if (ElapsedMs(start) > 600000) ok = false;
  }
  return ElapsedMs(start);
}

// The bare work: the same pages parsed, the same rows' status and date written in one
// transaction.
double BareVerify(const std::vector<std::string>& pages) {
  sqlite3* db = Database->Handle();
  const auto start = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE table_idealista_annunci SET status = ?, pagina = '1', visite = '-' WHERE adid = ?",
                     -1, &update, nullptr);
  const std::string active = "Attivo 02/01/2024 10.00.00";
  for (const std::string& text : pages) {
    const nlohmann::json page = nlohmann::json::parse(text);
    for (const auto& property : page.at("properties")) {
      const std::string id = std::to_string(property.at("propertyId").get<long long>());
      const std::string state = property.at("state").get<std::string>();
      const std::string& status = state == "active" ? active : std::string("Attivo - Dopped By Quality");
      sqlite3_bind_text(update, 1, status.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(update, 2, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(update);
      sqlite3_reset(update);
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(update);
  return ElapsedMs(start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  double program = 0, bare = 0;
};

Figures Measure(FakeIdealista& fake, int ads) {
  fake.SetPages(ListingPages(ads));
  std::vector<double> program, bare;
  for (int run = 0; run < kRuns; ++run) {
    BuildAds(ads);
    bool ok = false;
    program.push_back(ProgramVerify(ads, ok));
    const long long verified =
        std::stoll(Database->Query("SELECT COUNT(*) FROM table_idealista_annunci WHERE status LIKE 'Attivo %' AND "
                                   "pagina = '1' AND visite = '-'")
                       .Scalar());
    if (!ok || verified != ads) {
      std::fprintf(stderr, "the verify of %d ads did not end as expected (%lld rows verified)\n", ads, verified);
      std::exit(1);
    }
    BuildAds(ads);
    bare.push_back(BareVerify(fake.Pages()));
  }
  return {Median(program), Median(bare)};
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  BenchDatabases databases("verify_listing");
  if (!databases.Ok()) return 1;
  FakeIdealista fake;
  setenv("BRIVOLAMPEX_IDEALISTA_API_URL", fake.Url().c_str(), 1);
  setenv("BRIVOLAMPEX_IDEALISTA_SCRIPTS_URL", fake.Url().c_str(), 1);
  ResetTiming();
  IdealistaTiming().PauseScale = 0;
  InstallApi();
  JobPreparationDone = true;
  AccountEmail = "utente@example.test";
  AccountPhone = "3331234567";
  SetSettingText("Idealista_codice", "FEED-KEY-1");

  const Figures small = Measure(fake, 2500);
  const Figures large = Measure(fake, 10000);
  databases.Close();
  const double small_ratio = small.program / small.bare, large_ratio = large.program / large.bare;
  std::printf("verify_listing 2500 ads: program %.1f ms, bare %.1f ms, ratio %.2f\n", small.program, small.bare,
              small_ratio);
  std::printf("verify_listing 10000 ads: program %.1f ms, bare %.1f ms, ratio %.2f\n", large.program, large.bare,
              large_ratio);
  std::printf("verify_listing growth from 2500 to 10000 ads %.2f (goal at most 4.4)\n", large.program / small.program);
  std::printf("verify_listing ratio %.2f\n", large_ratio);
  return 0;
}
