#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/app_state.h"
#include "core/encoding.h"
#include "core/settings_store.h"
#include "exchange/exchange.h"
#include "exchange/exchange_file.h"
#include "exchange/exchange_server.h"
#include "publishing/my_item.h"
#include "support/connector_kit.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"

namespace fs = std::filesystem;

namespace {

// The vendor's three exchange scripts, answering what the test sets.
struct FakeVendor {
  FakeHttpServer http;
  std::mutex mutex;
  std::string download_answer, delete_answer = "OK";
  int insert_status = 200;
  std::vector<httplib::Params> inserts, downloads, deletes;

  FakeVendor() {
    // The upload form is far larger than the server's own limit for parsed forms: read it raw.
    http.server().Post("/portali/ExportServer_insert.php", [this](const httplib::Request&, httplib::Response& res,
                                                                  const httplib::ContentReader& reader) {
      std::string body;
      reader([&](const char* data, size_t length) {
        body.append(data, length);
        return true;
      });
      httplib::Params params;
      httplib::detail::parse_query_text(body, params);
      std::lock_guard lock(mutex);
      inserts.push_back(params);
      res.status = insert_status;
      res.set_content("inserito", "text/html");
    });
    http.server().Post("/portali/ExportServer_Download.php", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      downloads.push_back(req.params);
      res.set_content(download_answer, "text/html");
    });
    http.server().Post("/portali/ExportServer_delete.php", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      deletes.push_back(req.params);
      res.set_content(delete_answer, "text/html");
    });
    http.Start();
    setenv("BRIVOLAMPEX_VENDOR_URL", http.base_url().c_str(), 1);
    AccountEmail = "mario@example.it";
    AccountPhone = "3331234567";
    SetSettingText("Multipubblicatore_codice", "COD42");
    ExchangeServerCloseMs = 20;
  }
  ~FakeVendor() {
    unsetenv("BRIVOLAMPEX_VENDOR_URL");
    ExchangeServerCloseMs = 5000;
  }
  size_t Count(std::vector<httplib::Params>& list) {
    std::lock_guard lock(mutex);
    return list.size();
  }
  static std::string Param(const httplib::Params& params, const std::string& name) {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
};

std::string SmallExportBytes(KitDatabase& db) {
  std::vector<TMyItem> items;
  for (const auto& ad : db.Ads()) {
    TMyItem item;
    item.AdId = ad.Id;
    items.push_back(item);
  }
  const std::string path = db.folder().file("small.expqz");
  EXPECT_TRUE(ExportAdsToExchangeFile(path, items));
  return TempDataFolder::Read(path);
}

std::string StatusOf(TForm_ImportaEsportaServer* w) { return w->StatusLabel->text().toStdString(); }

void CloseAll() {
  for (auto* w : OpenImportWindows()) delete w;
  PumpPending();
}

}  // namespace

TEST(ExchangeServer, DownloadOpensOneImportWindowPerList) {
  KitDatabase db;
  FakeVendor vendor;
  const std::string file = Base64EncodeString(SmallExportBytes(db));
  vendor.download_answer = "#{START}#11|" + file + "#{END}##{START}#12|" + file + "#{END}#\r\n#{START}#13|" + file +
                           "#{END}##{START}#14|" + file;
  ScriptedDialogs dialogs;
  ImportaDaWeb(nullptr);
  ASSERT_EQ(OpenServerWindows().size(), 1u);
  TForm_ImportaEsportaServer* w = OpenServerWindows()[0];
  EXPECT_TRUE(w->BtInterrompi->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return OpenServerWindows().empty(); }));
  auto windows = OpenImportWindows();
  ASSERT_EQ(windows.size(), 3u);
  std::vector<std::string> ids;
  for (auto* iw : windows) {
    ids.push_back(iw->ServerId());
    EXPECT_TRUE(iw->BtEliminaDaServer->isVisibleTo(iw));
    EXPECT_EQ(iw->ListaImporta->topLevelItemCount(), static_cast<int>(db.Ads().size()));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"11", "12", "13"}));
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(fs::exists(db.folder().path() / "TempImg" / ("import_" + std::to_string(n) + ".opt")));
  ASSERT_EQ(vendor.Count(vendor.downloads), 1u);
  EXPECT_EQ(FakeVendor::Param(vendor.downloads[0], "email"), "mario@example.it");
  EXPECT_EQ(FakeVendor::Param(vendor.downloads[0], "cellulare"), "3331234567");
  EXPECT_EQ(FakeVendor::Param(vendor.downloads[0], "codice"), "COD42");
  CloseAll();
}

TEST(ExchangeServer, AnswerWithoutListsOpensNothing) {
  KitDatabase db(false);
  FakeVendor vendor;
  vendor.download_answer = "nessuna lista";
  ScriptedDialogs dialogs;
  ImportaDaWeb(nullptr);
  TForm_ImportaEsportaServer* w = OpenServerWindows().at(0);
  ASSERT_TRUE(PumpUntil([&] { return !w->BtInterrompi->isEnabled(); }));
  EXPECT_EQ(StatusOf(w), "Status : Operazione completata. Chiusura in corso...");
  ASSERT_TRUE(PumpUntil([&] { return OpenServerWindows().empty(); }));
  EXPECT_TRUE(OpenImportWindows().empty());
  EXPECT_EQ(dialogs.Count(), 0u);
}

TEST(ExchangeServer, UploadSendsTheWholeFileAndChecksTheAnswer) {
  KitDatabase db;
  FakeVendor vendor;
  std::vector<TMyItem> items;
  for (const auto& ad : db.Ads()) {
    TMyItem item;
    item.AdId = ad.Id;
    items.push_back(item);
  }
  ScriptedDialogs dialogs;
  EsportaSuWeb(items, nullptr);
  ASSERT_EQ(OpenServerWindows().size(), 1u);
  TForm_ImportaEsportaServer* w = OpenServerWindows()[0];
  const std::string sent_path = w->ExchangeFilePath;
  ASSERT_TRUE(PumpUntil([&] { return OpenServerWindows().empty(); })) << StatusOf(w);
  ASSERT_EQ(vendor.Count(vendor.inserts), 1u);
  EXPECT_EQ(Base64Decode(FakeVendor::Param(vendor.inserts[0], "annunci")), TempDataFolder::Read(sent_path));
  EXPECT_EQ(FakeVendor::Param(vendor.inserts[0], "codice"), "COD42");
  EXPECT_NE(sent_path.find("TempImg"), std::string::npos);

  // A refused upload is told, and the window stays open.
  vendor.insert_status = 500;
  EsportaSuWeb(items, nullptr);
  w = OpenServerWindows().at(0);
  ASSERT_TRUE(PumpUntil([&] { return !w->BtInterrompi->isEnabled(); }));
  EXPECT_NE(StatusOf(w).find("errore"), std::string::npos);
  PumpPending();
  EXPECT_EQ(OpenServerWindows().size(), 1u);
  QTest::mouseClick(w->BtChiudi, Qt::LeftButton);
  PumpPending();
  EXPECT_TRUE(OpenServerWindows().empty());
}

TEST(ExchangeServer, DeleteNeedsExactlyOk) {
  KitDatabase db;
  FakeVendor vendor;
  const std::string path = db.folder().Write("TempImg/import_1.opt", SmallExportBytes(db));
  for (const char* answer : {"OK ", "ok", "OK"}) {
    SCOPED_TRACE(answer);
    vendor.delete_answer = answer;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(OpenExchangeFileImport(path, "77"));
    TForm_ImportaAnnunci* w = OpenImportWindows().at(0);
    dialogs.PushAnswer(platform::Answer::Yes);
    QTest::mouseClick(w->BtEliminaDaServer, Qt::LeftButton);
    EXPECT_FALSE(w->BtEliminaDaServer->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() == 2; }));
    if (std::string(answer) == "OK") {
      EXPECT_EQ(dialogs.Texts()[1], "Questa lista è stata eliminata dai nostri server.");
      EXPECT_EQ(w->ListaImporta->topLevelItemCount(), 0);
      EXPECT_FALSE(w->BtImporta->isEnabled());
      EXPECT_FALSE(w->FileOpen());
    } else {
      EXPECT_EQ(dialogs.Texts()[1], "Si è verificato un errore durante la fase di eliminazione dal server!");
      EXPECT_TRUE(w->BtEliminaDaServer->isEnabled());
    }
    CloseAll();
  }
  ASSERT_EQ(vendor.Count(vendor.deletes), 3u);
  EXPECT_EQ(FakeVendor::Param(vendor.deletes[0], "iddb"), "77");
}
