/*
 * The server window's upload, download and delete requests run against a local HTTP server that
 * plays the vendor's scripts. FakeVendor points the program to that server, and the tests that use
 * it create the KitDatabase first. Transfers run beside the test, which pumps events until
 * BtInterrompi is disabled, meaning the request has ended, or until the window has closed itself
 * after a success. A failed transfer leaves the window open with the reason in its status.
 * Downloaded lists become files in TempImg, and each valid one opens its own import window.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/app_state.h"
#include "core/encoding.h"
#include "core/settings_store.h"
#include "exchange/exchange.h"
#include "exchange/exchange_file.h"
#include "exchange/exchange_server.h"
#include "publishing/my_item.h"
#include "support/bad_answers.h"
#include "support/connector_kit.h"
#include "support/fake_portal.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"

namespace fs = std::filesystem;

namespace {

// The vendor's three exchange scripts, answering what the test sets.
struct FakeVendor {
  FakeHttpServer http;
  // Handlers run on the server's threads and hold this while they use the answers and the request
  // lists. The atomics below are read without it.
  std::mutex mutex;
  std::string download_answer, delete_answer = "OK";
  int insert_status = 200;
  // While true, each received chunk waits in steps of 5 ms. The cap of 4000 steps, about 20
  // seconds, keeps a forgotten hold from blocking a chunk forever.
  std::atomic<bool> hold{false};
  std::atomic<long long> received_bytes{0};
  std::atomic<int> insert_ends{0};
  std::vector<httplib::Params> inserts, downloads, deletes;

  FakeVendor() {
    // The upload form is far larger than the server's own limit for parsed forms: read it raw.
    http.server().Post("/portali/ExportServer_insert.php", [this](const httplib::Request&, httplib::Response& res,
                                                                  const httplib::ContentReader& reader) {
      std::string body;
      const bool whole = reader([&](const char* data, size_t length) {
        body.append(data, length);
        // Added chunk by chunk, so a test can see an upload that is still under way.
        received_bytes += static_cast<long long>(length);
        // A held upload stalls here, so the client's send stalls in the middle.
        for (int i = 0; hold && i < 4000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
      });
      // Counts cut uploads as well as whole ones, whereas inserts grows only for whole ones. The
      // difference shows that an upload was stopped.
      ++insert_ends;
      if (!whole) return;
      httplib::Params params;
      // Reading the body raw skips the library's own form parsing, so it is decoded here.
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
    // Shortens the delay after which a finished window closes itself, so that tests need not wait
    // for the 5000 ms the destructor sets again.
    ExchangeServerCloseMs = 20;
  }
  ~FakeVendor() {
    unsetenv("BRIVOLAMPEX_VENDOR_URL");
    ExchangeServerCloseMs = 5000;
  }
  // Takes the lock because a handler may be adding to the list at the same moment. Call it without
  // holding the mutex, which is not recursive.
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
  // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void.
  EXPECT_TRUE(ExportAdsToExchangeFile(path, items));
  return TempDataFolder::Read(path);
}

std::string StatusOf(TForm_ImportaEsportaServer* w) { return w->StatusLabel->text().toStdString(); }

// Touches import windows only; a server window has to be closed by the test itself.
void CloseAll() {
  for (auto* w : OpenImportWindows()) delete w;
  PumpPending();
}

}  // namespace

// A list in the answer is a start mark, an id, a bar, the file in Base64 and an end mark. Three
// lists are whole, with a line break allowed between them, and the fourth has no end mark.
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
  // The fourth list was cut on the way: it opens nothing, and the download is not complete.
  ASSERT_TRUE(PumpUntil([&] { return !w->BtInterrompi->isEnabled(); }));
  EXPECT_EQ(StatusOf(w), "Status : Si è verificato un errore! L'ultima lista è arrivata incompleta.");
  PumpPending();
  // An incomplete download keeps its window open, even though the three whole lists are accepted.
  ASSERT_EQ(OpenServerWindows().size(), 1u);
  QTest::mouseClick(w->BtChiudi, Qt::LeftButton);
  PumpPending();
  auto windows = OpenImportWindows();
  ASSERT_EQ(windows.size(), 3u);
  std::vector<std::string> ids;
  for (auto* iw : windows) {
    ids.push_back(iw->ServerId());
    EXPECT_TRUE(iw->BtEliminaDaServer->isVisibleTo(iw));
    EXPECT_EQ(iw->ListaImporta->topLevelItemCount(), static_cast<int>(db.Ads().size()));
  }
  // The windows come in the order of the lists in the answer, each with the id of its own list.
  EXPECT_EQ(ids, (std::vector<std::string>{"11", "12", "13"}));
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(fs::exists(db.folder().path() / "TempImg" / ("import_" + std::to_string(n) + ".opt")));
  ASSERT_EQ(vendor.Count(vendor.downloads), 1u);
  EXPECT_EQ(FakeVendor::Param(vendor.downloads[0], "email"), "mario@example.it");
  EXPECT_EQ(FakeVendor::Param(vendor.downloads[0], "cellulare"), "3331234567");
  EXPECT_EQ(FakeVendor::Param(vendor.downloads[0], "codice"), "COD42");
  CloseAll();
}

// An answer without any start mark counts as a completed download with nothing in it, not as an
// error.
TEST(ExchangeServer, AnswerWithoutListsOpensNothing) {
  KitDatabase db(false);
  FakeVendor vendor;
  vendor.download_answer = "nessuna lista";
  ScriptedDialogs dialogs;
  ImportaDaWeb(nullptr);
  TForm_ImportaEsportaServer* w = OpenServerWindows().at(0);
  ASSERT_TRUE(PumpUntil([&] { return !w->BtInterrompi->isEnabled(); }));
  // Read at once, because the window soon closes itself and the pointer is then no longer valid.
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
  // Copied while the window exists, since a successful upload closes it and the path would go with
  // it.
  const std::string sent_path = w->ExchangeFilePath;
  // The status after << is evaluated only when the wait fails, which is when the window is still
  // there.
  ASSERT_TRUE(PumpUntil([&] { return OpenServerWindows().empty(); })) << StatusOf(w);
  ASSERT_EQ(vendor.Count(vendor.inserts), 1u);
  // In a form a bare plus sign is decoded as a space, so equal bytes also prove that the Base64
  // text was escaped properly for sending.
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

// A trailing space or lower case must count as a failure; only the exact text empties the list.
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
    // Queued before the click, because the confirmation question is asked during it.
    dialogs.PushAnswer(platform::Answer::Yes);
    QTest::mouseClick(w->BtEliminaDaServer, Qt::LeftButton);
    // The button is off while the request runs, so the same list cannot be deleted twice at once.
    EXPECT_FALSE(w->BtEliminaDaServer->isEnabled());
    // The first message is the question and the second the outcome.
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() == 2; }));
    if (std::string(answer) == "OK") {
      EXPECT_EQ(dialogs.Texts()[1], "Questa lista è stata eliminata dai nostri server.");
      // The list no longer exists on the server, so the window drops its ads, blocks the import
      // and closes the file.
      EXPECT_EQ(w->ListaImporta->topLevelItemCount(), 0);
      EXPECT_FALSE(w->BtImporta->isEnabled());
      EXPECT_FALSE(w->FileOpen());
    } else {
      EXPECT_EQ(dialogs.Texts()[1], "Si è verificato un errore durante la fase di eliminazione dal server!");
      // After a failure the button works again, so the user can retry.
      EXPECT_TRUE(w->BtEliminaDaServer->isEnabled());
    }
    CloseAll();
  }
  // All three answers came from a real request, so the two failures are due to the text of the
  // answer.
  ASSERT_EQ(vendor.Count(vendor.deletes), 3u);
  EXPECT_EQ(FakeVendor::Param(vendor.deletes[0], "iddb"), "77");
}

TEST(ExchangeServer, FailedDownloadSaysWhyAndOpensNothing) {
  KitDatabase db;
  // Must stay below the slow reply of 2500 ms set further down, otherwise the slow case would
  // arrive in time and count as a success.
  ExchangeServerReadTimeoutMs = 1000;
  const std::string file = Base64EncodeString(SmallExportBytes(db));
  BadAnswerContext context;
  // Three lists make the body long enough for a cut to fall after the first whole one.
  context.GoodBody = "#{START}#11|" + file + "#{END}##{START}#12|" + file + "#{END}##{START}#13|" + file + "#{END}#";
  context.SlowReplyMs = 2500;
  // Answers without any list are what an empty account gets: nothing to import.
  const std::set<std::string> no_lists = {"200 error page", "200 JSON error", "200 empty body"};
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    FakePortal portal;
    portal.Answer("POST", "/portali/ExportServer_Download.php", bad.Answer);
    // Redirects the vendor address for this round only, since each bad answer has its own portal.
    ScopedEndpoint vendor(Endpoint::Vendor, portal.Url());
    ScriptedDialogs dialogs;
    ImportaDaWeb(nullptr);
    TForm_ImportaEsportaServer* w = OpenServerWindows().at(0);
    ASSERT_TRUE(PumpUntil([&] { return !w->BtInterrompi->isEnabled(); }));
    const std::string status = StatusOf(w);
    if (no_lists.count(bad.Name)) {
      EXPECT_EQ(status, "Status : Operazione completata. Chiusura in corso...") << status;
      EXPECT_TRUE(OpenImportWindows().empty());
      ASSERT_TRUE(PumpUntil([&] { return OpenServerWindows().empty(); }));
      // The window has closed itself in this case, so the checks below must not touch it.
      continue;
    }
    EXPECT_EQ(status.find("Operazione completata"), std::string::npos) << status;
    EXPECT_TRUE(status.find("errore") != std::string::npos || status.find("Impossibile scaricare") != std::string::npos)
        << status;
    // A cut answer may still bring its first whole list; never the cut one.
    EXPECT_LE(OpenImportWindows().size(), bad.Name == "200 cut body" ? 1u : 0u);
    PumpPending();
    ASSERT_EQ(OpenServerWindows().size(), 1u);  // the window stays open until the user closes it
    QTest::mouseClick(w->BtChiudi, Qt::LeftButton);
    PumpPending();
    EXPECT_TRUE(OpenServerWindows().empty());
    CloseAll();
  }
  ExchangeServerReadTimeoutMs = 120000;
}

TEST(ExchangeServer, OfflineDownloadShowsTheConnectionError) {
  KitDatabase db(false);
  FakeVendor vendor;
  // Nothing listens there any more.
  int closed_port = 9;
  {
    // Binding with port 0 lets the system pick a free port, and getsockname reads which one. The
    // socket never listens and is closed again, so a connection to that port is refused.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (sock >= 0 && ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      closed_port = ntohs(address.sin_port);
    if (sock >= 0) ::close(sock);
  }
  // Replaces the address FakeVendor has set; its destructor removes the variable in any case.
  setenv("BRIVOLAMPEX_VENDOR_URL", ("http://127.0.0.1:" + std::to_string(closed_port)).c_str(), 1);
  ScriptedDialogs dialogs;
  ImportaDaWeb(nullptr);
  TForm_ImportaEsportaServer* w = OpenServerWindows().at(0);
  ASSERT_TRUE(PumpUntil([&] { return !w->BtInterrompi->isEnabled(); }));
  const std::string status = StatusOf(w);
  // rfind with position 0 only looks at the beginning, so this tests for a prefix.
  EXPECT_EQ(status.rfind("Status : Impossibile scaricare gli annunci dal server: ", 0), 0u) << status;
  // At least six more characters must follow, so the status carries a reason and not just the
  // fixed text.
  EXPECT_GT(status.size(), std::string("Status : Impossibile scaricare gli annunci dal server: ").size() + 5);
  EXPECT_TRUE(OpenImportWindows().empty());
  PumpPending();
  EXPECT_EQ(OpenServerWindows().size(), 1u);
  QTest::mouseClick(w->BtChiudi, Qt::LeftButton);
  PumpPending();
  EXPECT_TRUE(OpenServerWindows().empty());
}

TEST(ExchangeServer, InterrompiStopsTheUploadAndTheGaugeFollowsTheBytes) {
  KitDatabase db(false);
  FakeVendor vendor;
  // A file large enough that the held server stops the upload half-way.
  std::string bytes(20 * 1024 * 1024, '\0');
  // The fixed seed gives the same bytes on every run.
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  const std::string path = db.folder().Write("TempImg/upload_big.bck", bytes);
  vendor.hold = true;
  ScriptedDialogs dialogs;
  // The window is built by hand because the free function EsportaSuWeb exports ads into a file of
  // its own, while this test needs its own large file. The path has to be set before the upload
  // starts.
  auto* w = new TForm_ImportaEsportaServer(nullptr);
  w->ExchangeFilePath = path;
  w->show();
  w->EsportaSuWeb();
  EXPECT_EQ(StatusOf(w), "Status : Caricamento in corso...");
  // Waits for both ends: the gauge has moved and the server has received something, so the upload
  // is really under way.
  ASSERT_TRUE(PumpUntil([&] { return w->Gauge1->value() > 0 && vendor.received_bytes > 0; }));
  EXPECT_LT(w->Gauge1->value(), w->Gauge1->maximum());
  // Closing while it runs asks; No keeps it going.
  dialogs.PushAnswer(platform::Answer::No);
  w->close();
  EXPECT_TRUE(dialogs.WasAsked("Il processo di caricamento sembra ancora in corso, sicuro di voler terminare?"));
  // Still enabled means that the refused close did not stop the transfer.
  EXPECT_TRUE(w->BtInterrompi->isEnabled());
  QTest::mouseClick(w->BtInterrompi, Qt::LeftButton);
  EXPECT_EQ(StatusOf(w), "Status : Caricamento annullato, chiusura in corso...");
  // The request ends: the window closes after the thread's report, with the server still holding.
  ASSERT_TRUE(PumpUntil([&] { return OpenServerWindows().empty(); }, 10000));
  // Releases the waiting handler. The next line waits until it has ended, so it no longer runs
  // when FakeVendor is destroyed.
  vendor.hold = false;
  ASSERT_TRUE(PumpUntil([&] { return vendor.insert_ends.load() == 1; }));
  EXPECT_EQ(vendor.Count(vendor.inserts), 0u);
  // The server counts Base64 form text, which is at least a third longer than the file. Fewer
  // bytes than the raw file therefore prove that the upload was cut.
  EXPECT_LT(vendor.received_bytes.load(), static_cast<long long>(bytes.size()));
}

TEST(ExchangeServer, EachDownloadWritesFilesOfItsOwn) {
  KitDatabase db;
  FakeVendor vendor;
  const std::string exported = SmallExportBytes(db);
  vendor.download_answer = "#{START}#21|" + Base64EncodeString(exported) + "#{END}#";
  ScriptedDialogs dialogs;
  ImportaDaWeb(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return OpenServerWindows().empty(); }));
  ASSERT_EQ(OpenImportWindows().size(), 1u);
  TForm_ImportaAnnunci* first = OpenImportWindows()[0];
  const fs::path temp = db.folder().path() / "TempImg";
  EXPECT_EQ(TempDataFolder::Read((temp / "import_1.opt").string()), exported);

  // A second download while the first window is still open leaves the first file alone.
  vendor.download_answer = "#{START}#22|" + Base64EncodeString("non e' un file") + "#{END}#";
  ImportaDaWeb(nullptr);
  // The second list is no valid file, so the wait accepts either ending: the window has closed or
  // its request is over.
  ASSERT_TRUE(PumpUntil([&] { return OpenServerWindows().empty() || !OpenServerWindows()[0]->BtInterrompi->isEnabled(); }));
  EXPECT_EQ(TempDataFolder::Read((temp / "import_1.opt").string()), exported);
  EXPECT_FALSE(fs::exists(temp / "import_2.opt"));  // it opened no window: removed at once
  for (auto* w : OpenServerWindows()) delete w;
  // The first window still imports its ads; its file goes once the import has ended.
  const size_t before = db.Ads().size();
  QTest::mouseClick(first->SelectAll, Qt::LeftButton);
  EXPECT_TRUE(first->ImportaAnnunci());
  // The ads go back into the database they came from, so the number doubles.
  EXPECT_EQ(KitDatabase::Field("SELECT count(*) FROM table_annunci"), std::to_string(2 * before));
  // Gone although the window has not been deleted yet: the end of the import removes the file.
  EXPECT_FALSE(fs::exists(temp / "import_1.opt"));
  CloseAll();
}

TEST(ExchangeServer, ADownloadedFileGoesWhenItsWindowClosesAndAChosenFileStays) {
  KitDatabase db;
  FakeVendor vendor;
  const std::string exported = SmallExportBytes(db);
  vendor.download_answer = "#{START}#21|" + Base64EncodeString(exported) + "#{END}#";
  ScriptedDialogs dialogs;
  ImportaDaWeb(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return OpenServerWindows().empty(); }));
  ASSERT_EQ(OpenImportWindows().size(), 1u);
  const fs::path file = db.folder().path() / "TempImg" / "import_1.opt";
  EXPECT_TRUE(fs::exists(file));
  // Closes the window without importing, the other way in which a downloaded file is removed.
  OpenImportWindows()[0]->close();
  PumpPending();
  EXPECT_TRUE(OpenImportWindows().empty());
  EXPECT_FALSE(fs::exists(file));

  // A file the seller chose is never removed.
  const std::string chosen = db.folder().Write("scelto.opt", exported);
  // Same bytes as the downloaded file, but opened by path and without a server id. Neither the
  // import nor the deletion of the window may remove it.
  ASSERT_TRUE(OpenExchangeFileImport(chosen, {}));
  QTest::mouseClick(OpenImportWindows().at(0)->SelectAll, Qt::LeftButton);
  EXPECT_TRUE(OpenImportWindows().at(0)->ImportaAnnunci());
  CloseAll();
  EXPECT_TRUE(fs::exists(chosen));
}
