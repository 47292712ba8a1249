// The fixed-layout tyre feed run from the import window: parallel item threads with their rows,
// downloads outside the database lock, the 404 rule and the full-import window's limit.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <fstream>
#include "exchange/import_profiles.h"

#include "core/database.h"
#include "core/image_helpers.h"
#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "exchange/form_full_import_result.h"
#include "exchange/form_importa_csv.h"
#include "platform/ui_thread.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Runs generated tyre feeds from the import window and watches the item threads from two sides.
// The server's photo handler counts requests, measures how many run together and tries the
// database lock, while a listener on the list's model records the status texts of each row. Serve
// builds the feed and must come before Run, which writes the settings, opens the window, downloads
// and starts the import, pumping events until it ends. The handler's counters are shared between
// server threads under the mutex; the row records are filled through the window's own events. The
// last test skips the window and calls RunImportProfile directly to count mapped memory regions.
class TyreWindow : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;
  FakeHttpServer server;
  std::string feed, photo;
  // Turns null by itself if the window is destroyed, so the destructor can test it.
  QPointer<TForm_ImportaCSV> window;
  std::mutex mutex;
  std::condition_variable cv;
  std::map<std::string, int> hits;
  // Last number given to a list row; rows are told apart by it because their positions shift as
  // finished ones are removed.
  int serial = 0;
  // Downloads running now, the highest number seen together, requests so far, and the number of
  // tyres served.
  int in_flight = 0, most_in_flight = 0, requests = 0, expected = 0;
  // Atomic because the handler raises it before taking the mutex.
  std::atomic<int> locked_downloads{0};
  // Each row's status texts in order, and the rows still listed.
  std::map<int, std::vector<std::string>> row_states;

  TyreWindow() {
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(Qt::gray);
    photo = EncodeJpegImage(image, 80);
    server.server().Get("/feed", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(feed, "application/json");
    });
    server.server().Get(R"(/([\w-]+)\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
      // Other items write beside this download, each for a moment; a lock held across downloads
      // would stay taken while this one waits.
      bool free = false;
      // Up to 1000 tries, a millisecond or more apart, so an item's brief write does not count as
      // a held lock. The lock is released at once when obtained.
      for (int i = 0; i < 1000 && !free; ++i) {
        free = DatabaseLock.TryEnter();
        if (free)
          DatabaseLock.Leave();
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (!free) ++locked_downloads;
      std::unique_lock<std::mutex> lock(mutex);
      const std::string name = req.matches[1];
      ++hits[name];
      // The current download is counted first, so a single one already gives 1.
      most_in_flight = std::max(most_in_flight, ++in_flight);
      cv.notify_all();
      // Held until a second download runs beside it (or a short while has passed).
      ++requests;
      // The wait releases the mutex, which lets another handler come in and raise in_flight. The
      // request that reaches the expected number does not wait, as no further one may come to join
      // it.
      cv.wait_for(lock, std::chrono::milliseconds(2000), [this] { return in_flight > 1 || requests >= expected; });
      --in_flight;
      if (name.rfind("missing", 0) == 0) {
        res.status = 404;
        return;
      }
      res.set_content(photo, "image/jpeg");
    });
    server.Start();
  }
  // The windows are closed and their pending events delivered before the settings store they may
  // use is cleared.
  ~TyreWindow() override {
    if (window) window->close();
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    platform::ProcessMessages();
    ClearSettingsStore();
  }

  static std::string Tyre(int n, const std::string& photo_name) {
    const std::string id = "T" + std::to_string(n);
    // HOST is replaced later by Serve, while $ID in the photo name is left for the import to fill
    // with the tyre's id.
    return "{\"id\":\"" + id + "\",\"titolo\":\"Gomma " + std::to_string(n) + "\",\"prezzo\":\"50\",\"marca\":\"M\",\"foto1\":\"" +
           "HOST/" + photo_name + ".jpg\"}";
  }
  void Serve(int tyres) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      expected = tyres;
    }
    feed = "[";
    // The second tyre gets a name starting with "missing", which the handler answers with 404: its
    // request arrives as missing-T2.
    for (int n = 1; n <= tyres; ++n)
      feed += (n > 1 ? "," : "") + Tyre(n, n == 2 ? "missing-$ID" : "$ID");
    feed += "]";
    // Searches from the start each time, so it ends because the server's address does not itself
    // contain HOST.
    for (size_t pos; (pos = feed.find("HOST")) != std::string::npos;) feed.replace(pos, 4, server.base_url());
  }
  void Run() {
    // The window reads its profile and feed address from this file, so both are written before it
    // is created.
    UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) {
      ini.WriteString("Generale", "profiloimport", "tyresjson");
      ini.WriteString("Generale", "feed", server.base_url() + "/feed");
    });
    window = new TForm_ImportaCSV();
    window->CaricaImpostazioni();
    window->AbilitaPulsantiCSV();
    window->show();
    QAbstractItemModel* model = window->ListaImporter->model();
    // With the window as context, the connection ends together with it.
    QObject::connect(model, &QAbstractItemModel::dataChanged, window, [this](const QModelIndex& from, const QModelIndex&) {
      if (from.column() != 1) return;  // the status, set after the caption
      QTreeWidgetItem* item = window->ListaImporter->topLevelItem(from.row());
      if (!item) return;
      // The number is stored in the item itself at its first status. Setting it changes column 0,
      // and the nested signal this causes is turned away by the column check above.
      if (!item->data(0, Qt::UserRole + 7).isValid()) item->setData(0, Qt::UserRole + 7, ++serial);
      const std::string state = item->text(0).toStdString() + " | " + item->text(1).toStdString();
      auto& states = row_states[item->data(0, Qt::UserRole + 7).toInt()];
      // Empty statuses and repeats of the last text are left out, so the list holds just the
      // changes.
      if (!item->text(1).isEmpty() && (states.empty() || states.back() != state)) states.push_back(state);
    });
    window->BtScarica->click();
    // The download goes on while events are pumped; the button being enabled again marks its end.
    // The loop is bounded, so a stuck download fails the check below and does not hang.
    for (int i = 0; i < 1000 && !window->BtScarica->isEnabled(); ++i) platform::SleepPumping(5);
    platform::ProcessMessages();
    ASSERT_TRUE(window->BtStart->isEnabled()) << window->StatusCSV->text().toStdString();
    window->BtStart->click();
    // Waits for both signs of the end, the run being over and the button being enabled again, for
    // at most 2000 turns.
    for (int i = 0; i < 2000 && (window->Running() || !window->BtStart->isEnabled()); ++i) platform::SleepPumping(5);
    platform::ProcessMessages();
  }
  std::vector<TForm_FullImportResult*> ResultWindows() {
    std::vector<TForm_FullImportResult*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* r = qobject_cast<TForm_FullImportResult*>(w); r && r->isVisible()) out.push_back(r);
    return out;
  }
};

TEST_F(TyreWindow, ItemThreadsRunSideBySideWithTheirRowsAndNeverDownloadUnderTheLock) {
  // Two more tyres than the ten threads allowed at once, so the upper limit is really put to the
  // test.
  Serve(12);
  Run();
  EXPECT_EQ(window->StatusCSV->text().toStdString(), "Operazione completata, 12 annunci inseriti, 0 annunci saltati");
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci").Scalar(), "12");
  // One less than the ads: the second tyre is saved without its photo.
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM dbfoto.table_foto").Scalar(), "11");
  EXPECT_EQ(locked_downloads.load(), 0);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The handler holds a download back for another to join it, so a run that handles one item at
    // a time would stay at 1.
    EXPECT_GT(most_in_flight, 1);
    EXPECT_LE(most_in_flight, 10);
    EXPECT_EQ(hits["missing-T2"], 1);  // a 404 ends the attempts at once
    EXPECT_EQ(hits["T1"], 1);
  }
  EXPECT_EQ(window->ListaImporter->topLevelItemCount(), 0);  // every row goes when its item is done
  ASSERT_EQ(row_states.size(), 12u);
  bool seen_first = false;
  for (const auto& [item, states] : row_states) {
    // The row numbers follow the order of first statuses, not that of the feed, so the first tyre
    // is found by its caption.
    ASSERT_GE(states.size(), 4u);
    EXPECT_EQ(states.front(), "Lettura... | In corso...");
    EXPECT_EQ(states.back().substr(states.back().find(" | ")), " | Inserito!");
    if (states.back() == "Gomma 1 | Inserito!") {
      seen_first = true;
      // The caption changes from the reading text to the title once the item has been read, and
      // the status then passes through each step once.
      EXPECT_EQ(states, (std::vector<std::string>{"Lettura... | In corso...", "Gomma 1 | Verifica...",
                                                  "Gomma 1 | Download foto", "Gomma 1 | Download immagine 1/1",
                                                  "Gomma 1 | Inserito!"}));
    }
  }
  EXPECT_TRUE(seen_first);
  // The photo problem names the title and the link.
  QWidget* log = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Log - Brivolampex") log = w;
  // A fatal check, since the pointer is used on the next line.
  ASSERT_NE(log, nullptr);
  const QString memo = log->findChild<QPlainTextEdit*>("Memolog")->toPlainText();
  EXPECT_TRUE(memo.contains(QString::fromStdString("Gomma 2 - " + server.base_url() + "/missing-T2.jpg"))) << memo.toStdString();
}

TEST_F(TyreWindow, TheFullImportWindowOpensOnlyUnderAThousandMissingAds) {
  Serve(1);
  struct Case {
    int missing;
    bool shown;
  };
  // The two sides of the limit: 999 missing ads open the window, 1000 do not.
  for (const Case c : {Case{999, true}, Case{1000, false}}) {
    SCOPED_TRACE(c.missing);
    // Windows of the previous round must be gone, or its result window would be counted again.
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    platform::ProcessMessages();
    Database->Execute("DELETE FROM table_annunci");
    // One transaction for the inserts, so that a thousand rows do not cost a commit each.
    Database->Execute("BEGIN");
    // None of these rifs is in the feed, so exactly this many ads are missing; the tyre imported
    // by the run is not among them.
    for (int i = 0; i < c.missing; ++i)
      Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita) VALUES (?, ?, '')",
                        {"Vecchia " + std::to_string(i), "Rif.OLD" + std::to_string(i)});
    Database->Execute("COMMIT");
    Run();
    // The result window belongs to a full import, so the box has to be checked for either outcome
    // to mean anything.
    ASSERT_TRUE(window->FullImport->isChecked());
    const auto results = ResultWindows();
    ASSERT_EQ(results.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      EXPECT_EQ(results[0]->ListaFullImport->topLevelItemCount(), c.missing);
      EXPECT_TRUE(results[0]->windowTitle().endsWith(" (999 articoli)")) << results[0]->windowTitle().toStdString();
    }
  }
}

// Mapped regions of the process: every thread not yet joined keeps its stack mapped.
int MappedRegions() {
  std::ifstream maps("/proc/self/maps");
  int lines = 0;
  for (std::string line; std::getline(maps, line);) ++lines;
  return lines;
}

TEST(TyreDispatcher, FinishedItemThreadsAreJoinedAsTheRunGoes) {
  TempDataFolder folder;
  TestDatabases databases{folder};
  constexpr int kTyres = 500;
  // Each item commits by itself: without waiting for the disk the run takes a moment.
  Database->Execute("PRAGMA synchronous = OFF");
  std::string feed = "[";
  // These tyres have no photo, so the run needs no server.
  for (int n = 1; n <= kTyres; ++n)
    feed += std::string(n > 1 ? "," : "") + "{\"id\":\"T" + std::to_string(n) + "\",\"titolo\":\"Gomma " +
            std::to_string(n) + "\",\"prezzo\":\"50\"}";
  feed += "]";
  // Taken before the run, so that later counts show just what the run adds.
  const int before = MappedRegions();
  int most = 0, samples = 0;
  ImportEnvironment env;
  env.stop = std::make_shared<std::atomic<bool>>(false);
  // The dispatcher's status before each item: the regions mapped while the run goes on.
  env.status = [&](const std::string&) {
    // Reads the map at every 50th status, about ten times if each of the 500 tyres reports once.
    // The counters are plain integers, so the callback must not be entered by two threads at once.
    if (++samples % 50 == 0) most = std::max(most, MappedRegions() - before);
  };
  ImportInputs inputs;
  const ImportReport report = RunImportProfile("tyresjson", feed, inputs, env);
  EXPECT_EQ(report.end_text, "Operazione completata, 500 annunci inseriti, 0 annunci saltati");
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci").Scalar(), "500");
  // Ten item threads at a time leave a few dozen regions, never one stack per item.
  EXPECT_LT(most, 300);
}

}  // namespace
