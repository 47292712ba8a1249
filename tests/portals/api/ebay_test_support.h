/*
 * Sets up a complete publishing environment for a test and clears it away afterwards. SetUp resets
 * the process-wide settings, queue, connectors and timings and redirects the main window's
 * callbacks into the fixture. Tests then create ads, queue them with Publish and drive them with
 * RunQueue, which dispatches jobs and handles events on the test's own thread. Results are read
 * back from the database with EbayRow, from the captured list texts with RowText, and from the
 * requests the fake recorded. TearDown waits for running work before it removes the callbacks,
 * because they point into the fixture.
 */
#pragma once
// The eBay connector's test bench: a temp database with spare-part ads and photos, the fake
// eBay, the settings the connector reads, a recording main window and scripted dialogs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/encoding.h"
#include "core/settings_store.h"
#include "support/fake_ebay.h"
#include "platform/ui_thread.h"
#include "portals/api/api.h"
#include "portals/api/ebay_protocol.h"
#include "portals/api/ebay_threads.h"
#include "portals/api/ebay_windows.h"
#include "publishing/engine_timing.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

inline std::string JpegBase64(int width, int height, Qt::GlobalColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes.toBase64().toStdString();
}

// Handles events until done() holds (at most about timeout_ms).
template <class F>
bool PumpFor(F done, int timeout_ms = 15000) {
  // Only the 5 ms sleeps are counted, so the default 15000 means 3000 rounds and the real time can
  // be longer. done() is tested before the limit, so it runs at least once.
  for (int waited = 0; !done(); waited += 5) {
    if (waited >= timeout_ms) return false;
    platform::SleepPumping(5);
  }
  return true;
}

class EbayBench : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteEbayAppIdentity({FakeEbay::kClientId, FakeEbay::kClientSecret, FakeEbay::kRedirectName});
    ClearSettingsStore();
    SetSettingText("Dettagli_Azienda", "Ricambi \"Rossi\" srl");
    SetSettingText("Dettagli_Indirizzo", "Via Roma");
    SetSettingText("Dettagli_NumeroCivico", "12");
    SetSettingText("Dettagli_Comune", "Lucca");
    SetSettingText("Dettagli_Provincia", "LU");
    SetSettingText("Dettagli_Cap", "55100");
    SetSettingText("Ebay_PolicyReturn", "R9 - Reso 30 giorni");
    SetSettingText("Ebay_policyPayment", "");
    SetSettingText("Ebay_IncPrice", "0");
    SetSettingText("NewMaxMultiplo", "2");
    // These lists and the connector registry are global and outlive a test, so they are emptied
    // before eBay is installed again.
    PublishQueue.clear();
    RunningPublishers.clear();
    UnregisterPortalConnectors();
    InstallEbay();
    ResetTiming();
    // Both delays are ten minutes, so that a job's panel is still there when a test reads it after
    // the run.
    Timing().UploadCloseSeconds = 600;
    Timing().StatusCloseMs = 600000;
    JobPreparationDone = true;
    CurrentPortal = "ebay";
    EbayTimes() = EbayThreadTiming{0, 0, 0, 0, 0, 0, 1000};
    EbayConsentTimes().AddressPollMs = 20;
    EbayConsentTimes().AddressPolls = 1000;
    EbayConsentTimes().BrowserPollMs = 20;
    EbayConsentTimes().BrowserPolls = 500;
    auto& main = MainWindowService();
    main = MainWindowServices{};
    // Keeps the last text written for each ad and ignores the row and column numbers.
    main.SetRowText = [this](int, const std::string& ad_id, int, const std::string& text) {
      std::lock_guard<std::mutex> lock(rows_mutex);
      rows[ad_id] = text;
      return true;
    };
    main.ReloadList = [this] { ++reloads; };
  }
  void TearDown() override {
    // Running threads may still call the main window, so they must end before its callbacks go.
    // The result is not checked: after the time limit the clean-up continues.
    PumpFor([] { return RunningPublishers.empty() && EbayRunningOperations().empty(); });
    MainWindowService() = MainWindowServices{};
    UnregisterPortalConnectors();
    PublishQueue.clear();
    ResetEbayTimes();
    ResetEbayConsentTimes();
    ResetTiming();
    ClearSettingsStore();
    CurrentPortal.clear();
  }

  // A spare-part ad with its eBay row and photos; its id.
  std::string AddAd(const std::string& title, int photos = 3, const std::string& condition = "30 - Usato",
                    const std::string& price = "120", const std::string& type = "5 - Accessori Auto") {
    Database->Execute(
        "INSERT INTO table_annunci (titolo, testo, type, prezzo, rif, locked, datavendita) VALUES (?, ?, ?, ?, ?, "
        "'0', '')",
        {title, "Faro anteriore\r\nOttime condizioni", type, price, ""});
    // Read before the next inserts, which would change the last row id.
    const std::string id = std::to_string(Database->LastInsertRowId());
    // An empty condition leaves the ad without a detail row.
    if (!condition.empty())
      Database->Execute("INSERT INTO table_ricambiauto (idannuncio, condizioni) VALUES (?, ?)", {id, condition});
    Database->Execute(
        "INSERT INTO table_ebay_annunci (idannuncio, status, settore, sku, offer_id, listing_id, condition_id) "
        "VALUES (?, 'Pronto per la pubblicazione', ?, '', '', '', '1')",
        {id, EbayCategoryFromType(type)});
    const Qt::GlobalColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    // Photo indexes start at 1, so the colours run green, blue, yellow, red and then repeat.
    for (int i = 1; i <= photos; ++i)
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                        {id, JpegBase64(400, 300, colours[i % 4]), i});
    return id;
  }

  TMyItem Item(const std::string& ad_id, int row = 0) {
    TMyItem item;
    item.Row = row;
    item.AdId = ad_id;
    return item;
  }

  std::map<std::string, std::string> EbayRow(const std::string& ad_id) {
    ResultTable r = Database->Query("SELECT * FROM table_ebay_annunci WHERE idannuncio = ?", {ad_id});
    std::map<std::string, std::string> out;
    // An ad without a row gives an empty map, in which every column then reads as an empty string.
    if (r.RowCount() == 0) return out;
    for (int c = 0; c < r.ColumnCount(); ++c) out[r.ColumnName(c)] = r.Field(0, c);
    return out;
  }

  std::string RowText(const std::string& ad_id) {
    std::lock_guard<std::mutex> lock(rows_mutex);
    return rows.count(ad_id) ? rows[ad_id] : std::string();
  }

  // Stores working tokens, as after a consent.
  void Connect() {
    WriteCipheredOption(kEbayAccessTokenKey, ebay.IssueToken());
    WriteCipheredOption(kEbayRefreshTokenKey, ebay.refresh_token);
  }

  // Runs the queued jobs to their end.
  void RunQueue() {
    // The queue is already empty once the last job has started, so the running publishers must be
    // empty too. A failed ASSERT leaves only this method, and the calling test goes on.
    ASSERT_TRUE(PumpFor([] {
      DispatchPublicationQueue();
      return PublishQueue.empty() && RunningPublishers.empty();
    }));
  }
  void WaitOperations() { ASSERT_TRUE(PumpFor([] { return EbayRunningOperations().empty(); })); }

  void Publish(const std::vector<TMyItem>& items, const std::string& mode = "PUBBLICAZIONE", bool silent = true) {
    EnqueueRequest request;
    request.Items = items;
    request.Silent = silent;
    request.EbayMode = mode;
    // Derived from the mode, so ONLYFEES counts as a publication here and not as an update.
    request.IsUpdate = mode == "AGGIORNAMENTO";
    EbayEnqueueAds(request);
  }

  // The order matters: the databases are built in the folder, and members are destroyed in
  // reverse, so the databases go before it.
  TempDataFolder folder;
  TestDatabases dbs{folder};
  FakeEbay ebay;
  ScriptedDialogs dialogs;
  std::mutex rows_mutex;
  std::map<std::string, std::string> rows;
  int reloads = 0;
};
