// A "Verifica tutti gli annunci" killed while it waits for the portal: the program (a helper
// process through the real start-up) marked the rows and was ended with SIGKILL; the next
// start-up gives every row back what it held.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/ad_status.h"
#include "core/database.h"
#include "core/ciphered_options.h"
#include "core/settings_store.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/api/api.h"
#include "portals/api/ebay_protocol.h"
#include "publishing/publication_marks.h"
#include "publishing/connector_table.h"
#include "publishing/publish_queue.h"
#include "startup/startup.h"
#include "startup/startup_state.h"
#include "support/fake_ebay.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

// A portal that takes every request and never answers it.
class SilentPortal {
 public:
  // The handler counts a request before it blocks, so a test that sees the count rise knows that
  // the program is now waiting for an answer. The 503 goes out only when the destructor releases
  // the handlers.
  SilentPortal() {
    auto hold = [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      if (req.body.find("action=newlisting") != std::string::npos) ++listings;
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate covers spurious wake-ups, and also a request that arrives after the release,
      // which then passes straight through.
      released_cv_.wait(lock, [this] { return released_; });
      res.status = 503;
    };
    server_.server().Get(".*", hold);
    server_.server().Post(".*", hold);
    server_.Start();
  }
  // The flag is set under the mutex so that a handler between its check and its wait cannot miss
  // the wake-up. A handler still blocked would keep its server thread from ending when server_ is
  // destroyed.
  ~SilentPortal() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }
  std::string Url() const { return server_.base_url(); }
  // Atomic because the server's threads count while the test thread polls.
  std::atomic<int> requests{0};
  std::atomic<int> listings{0};  // new listings asked for (made, as far as the program knows)

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  FakeHttpServer server_;  // stopped first: the handlers are released before
};

// Where a portal keeps its rows: its table, the column with the portal's own id, and the id that
// the first ad is given there. Tag selects the connector in the child process and also names the
// test case.
struct Portal {
  const char* Tag;
  const char* Table;
  const char* RemoteColumn;
  const char* RemoteId;
};

const Portal kPortals[] = {
    {"sitoweb", "table_sitoweb_annunci", "adid", "S49502410"},
    {"idealista", "table_idealista_annunci", "adid", "700001"},
    {"tessivarno", "table_tessivarno_annunci", "adid", "T77;"},
    {"aaannunci", "table_aaannunci_annunci", "ids", "88123"},
    {"autoscout24", "table_autoscout24_annunci", "adid", "A1B2"},
};

// gtest finds this by argument-dependent lookup and uses it to print the parameter; otherwise it
// would show the bytes of the struct.
void PrintTo(const Portal& portal, std::ostream* out) { *out << portal.Tag; }

// Both texts carry a date, so a row passes only if it gets its saved text back, not merely a
// status of the same kind.
constexpr const char* kActive = "Attivo 01/01/2024 10.00.00";
constexpr const char* kReview = "In revisione 01/01 10:00";

// The defaulted comparison covers all three fields, so a row with the right status but a lost page
// or remote id still fails.
struct Row {
  std::string Status, Page, Remote;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << "{" << r.Status << ", " << r.Page << ", " << r.Remote << "}";
}

// The status of the first ad's row as the file holds it now, read beside the running program.
std::string StoredStatus(const fs::path& file, const Portal& portal) {
  // The child process has the file open as its writer, so this is a connection of its own,
  // read-only, that waits up to 5 seconds for a lock. If the file or the row cannot be read the
  // result is empty, which no expected status matches.
  sqlite3* db = nullptr;
  std::string status;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT status FROM ") + portal.Table + " WHERE idannuncio = '1'";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      status = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // The text was copied into status before this, as it belongs to the statement. The statement
    // has to go before the connection, since sqlite3_close refuses while one is open; both calls
    // accept null.
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return status;
}

class KilledRun : public ::testing::TestWithParam<Portal> {
 protected:
  // Table and column names cannot be bound as parameters, so they are joined in from the constant
  // table above, while the id is bound. COALESCE makes a NULL page or id equal to an empty one,
  // and an absent row gives an empty Row that fails the comparison.
  Row RowOf(const std::string& ad_id) {
    const Portal& p = GetParam();
    ResultTable r = Database->Query(std::string("SELECT status, COALESCE(pagina, ''), COALESCE(") + p.RemoteColumn +
                                        ", '') FROM " + p.Table + " WHERE idannuncio = ?",
                                    {ad_id});
    if (r.RowCount() == 0) return {};
    return {r.Field(0, 0), r.Field(0, 1), r.Field(0, 2)};
  }

  void Seed() {
    const Portal& p = GetParam();
    // The three ads differ in status and page, so values handed back to the wrong row would show.
    // The first alone has a remote id.
    const Row rows[] = {{kActive, "3", p.RemoteId}, {AdStatus::Ready, "4", ""}, {kReview, "2", ""}};
    RunInTransaction(*Database, [&] {
      for (int i = 0; i < 3; ++i) {
        const std::string id = std::to_string(i + 1);
        Database->Execute("INSERT INTO table_annunci (id, titolo, type, prezzo, datavendita) VALUES (?, ?, ?, ?, '')",
                          {id, "Annuncio " + id, "2 - Auto", "1000"});
        Database->Execute(std::string("INSERT INTO ") + p.Table + " (idannuncio, status, pagina, " + p.RemoteColumn +
                              ") VALUES (?, ?, ?, ?)",
                          {id, rows[i].Status, rows[i].Page, rows[i].Remote});
      }
    });
  }

  ScriptedDialogs dialogs;
  TempDataFolder exe;
  TempDataFolder local;
};

TEST_P(KilledRun, TheNextStartGivesEveryMarkedRowBackWhatItHeld) {
  const Portal& p = GetParam();
  {
    // The inner block ends this process's own start before the child opens the same data folder.
    ResetStartupState state;
    ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
    Seed();
  }
  SilentPortal portal;
  QProcess child;
  // Puts the child's error output into the same stream, so that readAll in a failed assertion
  // shows it all.
  child.setProcessChannelMode(QProcess::MergedChannels);
  // KILLED_RUN_CHILD is a macro with the path of the helper program, which the build has to
  // define. Without a fifth argument the child runs VerifyAll of the portal's connector.
  child.start(KILLED_RUN_CHILD, {QString::fromStdString(exe.path().string()),
                                 QString::fromStdString(local.path().string()), p.Tag,
                                 QString::fromStdString(portal.Url())});
  ASSERT_TRUE(child.waitForStarted(10000));
  // The run asked the portal: its rows are marked in the file. Then the program is killed.
  for (int i = 0; i < 3000 && portal.requests == 0 && child.state() == QProcess::Running; ++i)
    child.waitForFinished(10);
  // The wait above ends after 3000 rounds of 10 ms, about 30 seconds, or when the child exits by
  // itself. A child that never asked is ended here, so the failed assertion does not leave it
  // running.
  if (portal.requests == 0) child.kill();
  ASSERT_GT(portal.requests.load(), 0) << child.readAll().toStdString();
  const fs::path file = local.path() / "Brivolampex" / "Archive.opt";
  // Read while the child still waits. Without this check the test could pass for nothing: had no
  // row been marked, the next start would have nothing to give back.
  EXPECT_EQ(StoredStatus(file, p), AdStatus::Verifying);
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  // SIGKILL cannot be caught, so the program gets no chance to tidy up. The wait makes sure that
  // the process and its file locks are gone before the next start opens the database.
  ASSERT_TRUE(child.waitForFinished(10000));

  ResetStartupState state;
  ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
  EXPECT_EQ(RowOf("1"), (Row{kActive, "3", p.RemoteId}));
  EXPECT_EQ(RowOf("2"), (Row{AdStatus::Ready, "4", ""}));
  EXPECT_EQ(RowOf("3"), (Row{kReview, "2", ""}));
  EXPECT_EQ(Database->Query(std::string("SELECT count(*) FROM ") + p.Table + " WHERE status = ?", {AdStatus::Verifying})
                .Scalar(),
            "0");
  // Nothing of the killed run may stay in this table either, once the rows have their old values.
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_esecuzioni_righe").Scalar(), "0");
  // Giving the rows back needs no word to the user.
  EXPECT_TRUE(dialogs.Texts().empty());
}

// The own web site made the listing and the program was killed before it stored its id: the
// next start says the publication was interrupted, and a new "Pubblica" asks the seller first.
TEST(KilledPublication, TheNextStartSaysItWasInterruptedAndPublishingAgainAsksFirst) {
  ScriptedDialogs dialogs;
  TempDataFolder exe;
  TempDataFolder local;
  {
    ResetStartupState state;
    ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
    Database->Execute(
        "INSERT INTO table_annunci (id, titolo, testo, type, prezzo, rif, locked, datavendita) VALUES (1, ?, ?, ?, ?, "
        "?, '0', '')",
        {"Bilocale in centro", "Riga uno", "7 - Appartamenti", "150000", "R-1"});
    // The row starts out ready and without a remote id, as for an ad that was never on the site.
    Database->Execute("INSERT INTO table_sitoweb_annunci (idannuncio, status, adid) VALUES ('1', ?, '')",
                      {AdStatus::Ready});
  }
  SilentPortal site;
  {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(KILLED_RUN_CHILD, {QString::fromStdString(exe.path().string()),
                                   QString::fromStdString(local.path().string()), "sitoweb",
                                   QString::fromStdString(site.Url()), "publish"});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Waits for the new listing and not for just any request, as the program may ask the site
    // other things first. Killed earlier, it would not be in the doubtful state this test is
    // about.
    for (int i = 0; i < 3000 && site.listings == 0 && child.state() == QProcess::Running; ++i)
      child.waitForFinished(10);
    if (site.listings == 0) child.kill();
    ASSERT_EQ(site.listings.load(), 1) << child.readAll().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
  }

  ResetStartupState state;
  ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
  const std::string status_sql = "SELECT status FROM table_sitoweb_annunci WHERE idannuncio = '1'";
  // Unlike a verification, the row does not go back to what it held: the site may already have the
  // listing, and a plain ready status would invite a second one.
  EXPECT_EQ(Database->Query(status_sql).Scalar(), AdStatus::PublishInterrupted);

  // Publishing it again: the seller is asked, and No sends nothing.
  InstallApi();
  // The child set its address and password in its own memory, so this process has to set them
  // again.
  SetSettingText("Sitoweb_url", site.Url());
  SetSettingText("sitoweb_password", "segreta");
  SetSettingChecked("ReTry", false);
  // Queued before the publication is dispatched, because the question comes up while the queue is
  // being worked on.
  dialogs.PushAnswer(platform::Answer::No);
  EnqueueRequest request;
  TMyItem item;
  item.AdId = "1";
  request.Items.push_back(item);
  // A silent request does not suppress the question about an interrupted publication, as the
  // single dialog text below shows.
  request.Silent = true;
  FindPortalConnector("sitoweb")->EnqueueAds(request);
  // Dispatching and pumping events take turns until the queue and the running publishers are both
  // empty. After 200 rounds of 5 ms, about a second, the loop gives up and the checks below fail
  // instead of hanging.
  for (int i = 0; i < 200 && !(PublishQueue.empty() && RunningPublishers.empty()); ++i) {
    DispatchPublicationQueue();
    platform::SleepPumping(5);
  }
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_TRUE(RunningPublishers.empty());
  ASSERT_EQ(dialogs.Texts().size(), 1u);
  EXPECT_EQ(dialogs.Texts()[0],
            "L'ultima pubblicazione dell'annuncio \"Bilocale in centro\" su Sito Web è stata interrotta: l'annuncio "
            "potrebbe essere già online.\r\n\r\nPubblicarlo di nuovo?");
  // Still the one listing from the killed run: after No, nothing new was asked of the site, and
  // the row keeps its interrupted status.
  EXPECT_EQ(site.listings.load(), 1);
  EXPECT_EQ(Database->Query(status_sql).Scalar(), AdStatus::PublishInterrupted);
  // The connector table and the settings store belong to the whole process, so they are emptied
  // for the tests that follow.
  UnregisterPortalConnectors();
  ClearSettingsStore();
}

// The same seller details and return policy that the child sets for itself, needed here because
// the second publication runs in this process.
void SetEbaySettings() {
  for (const auto& [name, value] : {std::pair{"Dettagli_Azienda", "Ricambi Rossi"}, {"Dettagli_Indirizzo", "Via Roma"},
                                    {"Dettagli_NumeroCivico", "12"}, {"Dettagli_Comune", "Lucca"},
                                    {"Dettagli_Provincia", "LU"}, {"Dettagli_Cap", "55100"},
                                    {"Ebay_PolicyReturn", "R9 - Reso 30 giorni"}})
    SetSettingText(name, value);
}

// Draws a plain red picture and gives it back as a JPEG in base64, the form in which the test
// stores it in the photo table. QBuffer writes straight into bytes, so the data is there without
// closing it.
std::string PhotoBase64() {
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes.toBase64().toStdString();
}

// eBay published the listing and the program was killed before it stored the listing id: at
// the next "Pubblica" eBay's offers of the ad's SKU give the row its listing, and nothing is
// published a second time.
TEST(KilledPublication, EbayListingIsAdoptedAndNotPublishedAgain) {
  ScriptedDialogs dialogs;
  TempDataFolder exe;
  TempDataFolder local;
  FakeEbay ebay;
  {
    ResetStartupState state;
    ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
    // Stored during this first start so that the child, which opens the same data folder, finds a
    // complete sign-in. The access token is issued by the fake itself, so the fake knows it.
    WriteEbayAppIdentity({FakeEbay::kClientId, FakeEbay::kClientSecret, FakeEbay::kRedirectName});
    WriteCipheredOption(kEbayAccessTokenKey, ebay.IssueToken());
    WriteCipheredOption(kEbayRefreshTokenKey, ebay.refresh_token);
    Database->Execute(
        "INSERT INTO table_annunci (id, titolo, testo, type, prezzo, rif, locked, datavendita) VALUES (1, ?, ?, ?, ?, "
        "'', '0', '')",
        {"Faro anteriore", "Ottime condizioni", "5 - Accessori Auto", "120"});
    Database->Execute("INSERT INTO table_ricambiauto (idannuncio, condizioni) VALUES ('1', '30 - Usato')");
    Database->Execute(
        "INSERT INTO table_ebay_annunci (idannuncio, status, settore, sku, offer_id, listing_id, condition_id) "
        "VALUES ('1', ?, '', '', '', '', '1')",
        {AdStatus::Ready});
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES ('1', ?, 1, '')",
                      {PhotoBase64()});
  }
  // Counts the calls that publish an offer, told from the other offer calls by the ending
  // "/publish", 8 characters long. The size is tested first because it is unsigned and size() - 8
  // would wrap round on a shorter path.
  const auto published = [&ebay] {
    size_t n = 0;
    for (const EbayRecorded& r : ebay.Requests("POST", "/sell/inventory/v1/offer/"))
      n += r.path.size() > 8 && r.path.compare(r.path.size() - 8, 8, "/publish") == 0;
    return n;
  };
  // Set before the child starts: the fake makes the listing but holds back its answer, so the
  // program is killed without having learned the listing id.
  ebay.hold_publish = true;
  {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(KILLED_RUN_CHILD, {QString::fromStdString(exe.path().string()),
                                   QString::fromStdString(local.path().string()), "ebay",
                                   QString::fromStdString(ebay.base_url()), "publish"});
    ASSERT_TRUE(child.waitForStarted(10000));
    for (int i = 0; i < 3000 && published() == 0 && child.state() == QProcess::Running; ++i)
      child.waitForFinished(10);
    if (published() == 0) child.kill();
    ASSERT_EQ(published(), 1u) << child.readAll().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
  }
  std::string listing;
  {
    // The fake's server threads use the same data, hence the lock. The id is noted for the
    // comparison at the end, and the hold is lifted so that calls from the second run are not kept
    // waiting.
    std::lock_guard<std::mutex> lock(ebay.mutex);
    ASSERT_EQ(ebay.listings.size(), 1u);
    listing = ebay.listings.begin()->second;
    ebay.hold_publish = false;
  }

  ResetStartupState state;
  ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
  const std::string status_sql = "SELECT status FROM table_ebay_annunci WHERE idannuncio = '1'";
  // After the restart the row is in doubt just as with the own web site; the difference comes when
  // the ad is published again.
  EXPECT_EQ(Database->Query(status_sql).Scalar(), AdStatus::PublishInterrupted);

  InstallApi();
  SetEbaySettings();
  SetSettingChecked("ReTry", false);
  EnqueueRequest request;
  TMyItem item;
  item.AdId = "1";
  request.Items.push_back(item);
  request.Silent = true;
  request.EbayMode = "PUBBLICAZIONE";
  FindPortalConnector("ebay")->EnqueueAds(request);
  // Twice as many rounds as for the web site, about 2 seconds, before the checks below fail.
  for (int i = 0; i < 400 && !(PublishQueue.empty() && RunningPublishers.empty()); ++i) {
    DispatchPublicationQueue();
    platform::SleepPumping(5);
  }
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_TRUE(RunningPublishers.empty());
  // No question is asked here: the listing can be looked up at eBay through the ad's SKU, so the
  // program settles the doubt without the seller.
  EXPECT_TRUE(dialogs.Texts().empty());
  // Still the single call made by the killed child, so the id in the row below was found and not
  // newly created.
  EXPECT_EQ(published(), 1u);
  EXPECT_EQ(Database->Query("SELECT listing_id FROM table_ebay_annunci WHERE idannuncio = '1'").Scalar(), listing);
  // A prefix test, since the active status goes on with further text.
  EXPECT_EQ(Database->Query(status_sql).Scalar().rfind(AdStatus::ActivePrefix, 0), 0u);
  // The publication's mark must go too once the row has its listing.
  EXPECT_FALSE(PublicationMarked("ebay", "1"));
  UnregisterPortalConnectors();
  ClearSettingsStore();
}

// A delete killed while it waits for the portal: the rows it marked get back what they held,
// their remote ids included; the row it did not mark is left alone.
struct DeletePortal {
  const char* Tag;
  const char* Table;
  const char* Running;  // the run's own text
  // A list, because the number of columns differs: eBay keeps three ids for an ad and aaannunci
  // two, and a delete must not lose any of them.
  std::vector<std::pair<const char*, const char*>> Remote;  // the columns that hold the portal's ids
};

void PrintTo(const DeletePortal& portal, std::ostream* out) { *out << portal.Tag; }

const DeletePortal kDeletes[] = {
    {"sitoweb", "table_sitoweb_annunci", AdStatus::Deleting, {{"adid", "S49502410"}}},
    {"idealista", "table_idealista_annunci", AdStatus::Deleting, {{"adid", "700001"}}},
    {"ebay", "table_ebay_annunci", AdStatus::EbayDeleting,
     {{"sku", "SKU-1"}, {"offer_id", "OF-1"}, {"listing_id", "LI-1"}}},
    {"autoscout24", "table_autoscout24_annunci", AdStatus::Deleting, {{"adid", "A1B2"}}},
    {"aaannunci", "table_aaannunci_annunci", AdStatus::Deleting, {{"ids", "88123"}, {"deletead", "D88123"}}},
};

class KilledDelete : public ::testing::TestWithParam<DeletePortal> {
 protected:
  // The row's status and remote ids, in the order of the portal's columns.
  std::vector<std::string> RowOf(const std::string& ad_id) {
    const DeletePortal& p = GetParam();
    std::string columns = "status";
    for (const auto& [name, value] : p.Remote) columns += std::string(", COALESCE(") + name + ", '')";
    ResultTable r =
        Database->Query("SELECT " + columns + " FROM " + p.Table + " WHERE idannuncio = ?", {ad_id});
    std::vector<std::string> values;
    if (r.RowCount() == 0) return values;
    // Runs to size() inclusive, because column 0 is the status and the remote ids start at 1.
    for (int c = 0; c <= static_cast<int>(p.Remote.size()); ++c) values.push_back(r.Field(0, c));
    return values;
  }
  // suffix is the ad's id, which Seed appends to each remote id to make it unique: ad 2 on sitoweb
  // holds "S49502410" + "2" = "S495024102". The order is that of Remote, the same as in RowOf.
  std::vector<std::string> Expected(const std::string& status, const std::string& suffix) {
    std::vector<std::string> values = {status};
    for (const auto& [name, value] : GetParam().Remote) values.push_back(value + suffix);
    return values;
  }

  void Seed() {
    const DeletePortal& p = GetParam();
    RunInTransaction(*Database, [&] {
      for (const char* id : {"1", "2", "3"}) {
        Database->Execute(
            "INSERT INTO table_annunci (id, titolo, type, prezzo, locked, datavendita) VALUES (?, ?, ?, ?, '0', '')",
            {id, std::string("Annuncio ") + id, "2 - Auto", "1000"});
        std::string columns = "idannuncio, status, pagina", marks = "?, ?, ?";
        // The std::string makes this a comparison of texts; two plain literals would be compared
        // by address. Ad 2 is the one in review, so the two ads to be deleted start from different
        // statuses.
        SqlParams values = {id, id == std::string("2") ? kReview : kActive, "3"};
        for (const auto& [name, value] : p.Remote) {
          columns += std::string(", ") + name;
          marks += ", ?";
          values.push_back(value + std::string(id));
        }
        Database->Execute(std::string("INSERT INTO ") + p.Table + " (" + columns + ") VALUES (" + marks + ")", values);
      }
    });
    // SilentPortal never looks at the token, so any text will do.
    if (std::string(p.Tag) == "ebay") WriteCipheredOption(kEbayAccessTokenKey, "token-di-prova");
  }

  ScriptedDialogs dialogs;
  TempDataFolder exe;
  TempDataFolder local;
};

TEST_P(KilledDelete, TheNextStartGivesEveryMarkedRowBackWhatItHeldAndKeepsItsIds) {
  const DeletePortal& p = GetParam();
  {
    ResetStartupState state;
    ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
    Seed();
  }
  SilentPortal portal;
  QProcess child;
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(KILLED_RUN_CHILD, {QString::fromStdString(exe.path().string()),
                                 QString::fromStdString(local.path().string()), p.Tag,
                                 QString::fromStdString(portal.Url()), "delete"});
  ASSERT_TRUE(child.waitForStarted(10000));
  // One request is enough here, whichever it is: the rows are marked by the time the program first
  // asks the portal, which the status check below confirms.
  for (int i = 0; i < 3000 && portal.requests == 0 && child.state() == QProcess::Running; ++i)
    child.waitForFinished(10);
  if (portal.requests == 0) child.kill();
  ASSERT_GT(portal.requests.load(), 0) << child.readAll().toStdString();
  const fs::path file = local.path() / "Brivolampex" / "Archive.opt";
  {
    // StoredStatus uses nothing but the table, so the two fields for the remote id stay empty.
    Portal shown{p.Tag, p.Table, "", ""};
    EXPECT_EQ(StoredStatus(file, shown), p.Running);
  }
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  // As after the killed verification, the process has to be gone before its files are opened
  // again.
  ASSERT_TRUE(child.waitForFinished(10000));

  ResetStartupState state;
  ASSERT_TRUE(CreateDataFolderAndDatabases(exe.path(), local.path()));
  EXPECT_EQ(RowOf("1"), Expected(kActive, "1"));
  EXPECT_EQ(RowOf("2"), Expected(kReview, "2"));
  // The child checks ads 1 and 2 and leaves 3 unchecked, so this row shows that the restore does
  // not disturb a row outside the run.
  EXPECT_EQ(RowOf("3"), Expected(kActive, "3"));
  // Counts with the portal's own running text, since eBay's delete writes a different one from the
  // others.
  EXPECT_EQ(Database->Query(std::string("SELECT count(*) FROM ") + p.Table + " WHERE status = ?", {p.Running}).Scalar(),
            "0");
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_esecuzioni_righe").Scalar(), "0");
  EXPECT_TRUE(dialogs.Texts().empty());
}

// The tag ends the test's name, as in Deletes/KilledDelete.<test>/ebay. gtest accepts only
// letters, digits and underscores there and no name twice, which a new entry in the table has to
// respect.
INSTANTIATE_TEST_SUITE_P(Deletes, KilledDelete, ::testing::ValuesIn(kDeletes),
                         [](const ::testing::TestParamInfo<DeletePortal>& info) { return std::string(info.param.Tag); });

// The same naming rule holds for the tags in kPortals. A tag may stand in both tables, since the
// two suites have different names.
INSTANTIATE_TEST_SUITE_P(Verifies, KilledRun, ::testing::ValuesIn(kPortals),
                         [](const ::testing::TestParamInfo<Portal>& info) { return std::string(info.param.Tag); });

}  // namespace
