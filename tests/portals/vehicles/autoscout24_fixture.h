/*
 * Common ground for the AutoScout24 tests: SetUp points the connector at the fake relay, fills in
 * the dealer's settings and replaces the host's callbacks. A test then scripts the relay's
 * answers, starts an action and reads back database rows, list cells and the requests that were
 * sent. The callbacks capture the fixture, so TearDown waits for running publishers before it
 * takes them away. A derived SetUp calls this one first and changes settings or time-outs
 * afterwards, since this one overwrites them.
 */
#pragma once
// A fake relay on 127.0.0.1, the kit database and the connector's host scripted for a test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/log.h"
#include "portals/vehicles/autoscout24_threads.h"
#include "publishing/engine_timing.h"
#include "publishing/publish_queue.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"

inline constexpr const char* kRelayPath = "/portali/api_autoscout24.php";
inline constexpr const char* kDealerPassword = "S3gr3t0-pw!";

class AutoScout24Test : public ::testing::Test {
 protected:
  KitDatabase db;
  EngineAreas areas;
  ScriptedDialogs dialogs;
  FakePortal relay;
  AutoScout24Settings settings;

  void SetUp() override {
    setenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL", relay.Url().c_str(), 1);
    ResetAutoScout24Times();
    // Set after the reset, which would otherwise overwrite it.
    AutoScout24Times().PauseScale = 0;
    AutoScout24Times().PublishTimeoutMs = 30000;  // a test that needs a time-out sets its own
    AutoScout24Times().VerifyTimeoutMs = 30000;
    AutoScout24Times().ImportListTimeoutMs = 30000;
    AutoScout24Times().ImportSingleTimeoutMs = 30000;
    AutoScout24Times().PhotoTimeoutMs = 30000;
    settings.SubitoEmail = "conto@example.it";
    settings.Email = "dealer@example.it";
    settings.DealerCode = "D123";
    settings.Password = kDealerPassword;
    settings.WaitFixed = true;
    settings.WaitSeconds = 0;
    settings.Retry = false;
    settings.Region = "4 - Lombardia";
    settings.Province = "015 - Milano";
    settings.Town = "015146 - Milano";
    // A reference to the shared host: assigning a blank one drops callbacks left by an earlier
    // test, and the lines below fill in those that the tests here share.
    AutoScout24Host& host = AutoScout24Services();
    host = AutoScout24Host();
    // Reads the member at each call and returns a copy, so a test may still change `settings`
    // after SetUp.
    host.Settings = [this] { return settings; };
    host.SetRowText = [this](int row, const std::string&, int column, const std::string& text) {
      std::lock_guard<std::mutex> lock(cells_mutex_);
      cells_[{row, column}] = text;
      return true;
    };
    // Reads the same map that SetRowText writes, so the connector sees the status it last put in
    // the row.
    host.RowStatus = [this](int row) { return Cell(row, kListStatusColumn); };
    CurrentPortal = "autoscout24";
    ListReloadedFlag = false;
    JobPreparationDone = true;
    ClearLog();
  }

  void TearDown() override {
    PumpUntil([] { return RunningPublishers.empty(); });
    PublishQueue.clear();
    AutoScout24Services() = AutoScout24Host();
    CurrentPortal.clear();
    unsetenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL");
    ResetAutoScout24Times();
  }

  std::string Cell(int row, int column) {
    std::lock_guard<std::mutex> lock(cells_mutex_);
    // find is used instead of [], so asking for a cell that was never written gives an empty text
    // and adds no entry.
    auto it = cells_.find({row, column});
    return it == cells_.end() ? std::string() : it->second;
  }
  void SetCell(int row, int column, const std::string& text) {
    std::lock_guard<std::mutex> lock(cells_mutex_);
    cells_[{row, column}] = text;
  }

  std::vector<FakeRequest> RelayRequests() const { return relay.RequestsTo("POST", kRelayPath); }
  std::vector<std::string> Actions() const {
    std::vector<std::string> out;
    for (const FakeRequest& r : RelayRequests()) out.push_back(r.Form("action"));
    return out;
  }
  // The password travels only in the form body, never in the address or a header, never in the log.
  void ExpectPasswordOnlyInBodies() const {
    for (const FakeRequest& r : RelayRequests()) {
      EXPECT_EQ(r.Target.find(kDealerPassword), std::string::npos);
      for (const auto& [name, value] : r.Headers) EXPECT_EQ(value.find(kDealerPassword), std::string::npos) << name;
      EXPECT_EQ(r.Body.rfind("psx=", 0), 0u) << "psx comes first";
    }
    for (const std::string& line : LogLines()) EXPECT_EQ(line.find(kDealerPassword), std::string::npos) << line;
  }

  static std::string StatusRow(const std::string& ad_id, const std::string& column) {
    // A column name cannot be bound as a parameter, so it is joined into the statement; the ad id
    // is bound.
    return KitDatabase::Field("SELECT " + column + " FROM table_autoscout24_annunci WHERE idannuncio = ?", {ad_id});
  }
  static void SetStatusRow(const std::string& ad_id, const std::string& status, const std::string& listing_id) {
    // An UPDATE only: the ad must already have its row in this table, or nothing is written. The
    // values follow the order of the placeholders, not that of the arguments.
    Database->Execute("UPDATE table_autoscout24_annunci SET status = ?, adid = ? WHERE idannuncio = ?",
                      {status, listing_id, ad_id});
  }
  static TMyItem Item(int row, const std::string& ad_id) {
    TMyItem item;
    item.Row = row;
    item.AdId = ad_id;
    return item;
  }

 private:
  std::mutex cells_mutex_;
  std::map<std::pair<int, int>, std::string> cells_;
};
