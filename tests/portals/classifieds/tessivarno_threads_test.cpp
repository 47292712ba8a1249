// Tessivarno's verify-all and delete against a fake site on 127.0.0.1.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/database.h"
#include "options/form_opzioni.h"
#include "options/settings_load_save.h"
#include "core/encoding.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "portals/classifieds/classifieds.h"
#include "portals/classifieds/classifieds_test_support.h"
#include "portals/classifieds/tessivarno_protocol.h"
#include "portals/classifieds/tessivarno_threads.h"
#include "portals/classifieds/tessivarno_commands.h"
#include "publishing/cookie_jar.h"
#include "publishing/connector_table.h"
#include "publishing/engine_timing.h"
#include "publishing/form_standby.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/publication_marks.h"
#include "publishing/publish_queue.h"
#include "publishing/publish_thread.h"
#include "publishing/services.h"
#include "support/bad_answers.h"
#include "support/deep_json.h"
#include "support/connector_kit.h"
#include "support/fake_portal.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"

namespace {

using classifieds_test::Field;
using classifieds_test::NewAd;

// Given to the connector as its connect and read limits by SetUp, in milliseconds for the read
// limits. A reply held back for kSlowReplyMs comes 1500 ms after the limit, so the run must give
// up before the fake site answers; keep the gap when changing either number.
constexpr int kTimeoutMs = 1000;
constexpr int kSlowReplyMs = 2500;
// The two end texts are compared whole. They announce 3 seconds although SetUp sets StatusCloseMs
// to 60000, so the wording does not follow that timing value.
constexpr const char* kEndOk = "Status : Completata. Questa finestra si chiuderà tra 3 secondi.";
constexpr const char* kEndFailed = "Status : Operazione Fallita. Questa finestra si chiuderà tra 3 secondi.";

// Shared ground for the verify, delete, publish and registration tests: a fake site, a test
// database, scripted dialogs and stored credentials. A command is started through the connector or
// a service, its run is awaited by pumping events until a panel, list or dialog shows the end, and
// then three places are compared: the site's recorded requests, the table row and what the user
// sees.
class TessivarnoFixture : public classifieds_test::WindowsFixture {
 protected:
  void SetUp() override {
    // The connector finds the site through this environment variable, so it has to point at the
    // fake before a test starts a run.
    setenv(EndpointVariable(Endpoint::Tessivarno).c_str(), portal.Url().c_str(), 1);
    ResetTiming();
    Timing().StatusCloseMs = 60000;  // panels stay to be read
    ResetTessivarnoTiming();
    TessivarnoTimingValues& t = TessivarnoTiming();
    // Timing is reset first and then overridden. Tests that expect large answers raise one of the
    // two read limits again for themselves, and TearDown resets them.
    t.ReadTimeoutMs = t.VerifyReadTimeoutMs = kTimeoutMs;
    t.ConnectTimeoutMs = 1000;
    // Both ends of each pause range are zero, which leaves no waiting time between steps whatever
    // value is drawn from the range.
    t.DeletePauseMinMs = t.DeletePauseMaxMs = t.VerifyPauseMinMs = t.VerifyPauseMaxMs = 0;
    t.CookieSettleMs = t.EndPauseMs = 0;
    DropPanels();
    // The connectors are unregistered before InstallClassifieds registers them, so that entries
    // from an earlier test do not remain beside the new ones.
    UnregisterPortalConnectors();
    InstallClassifieds();
    ListReloadedFlag = false;
    CurrentPortal = "tessivarno";
    ClearLog();
    ClearSettingsStore();
    SetSettingText("Tessivarno_Email", "io@example.com");
    // The password holds an ampersand and an equals sign on purpose: sent unencoded in a form
    // body, it would split into other fields and the login check for "pa&ss=1" would fail. The log
    // test searches for the same text.
    SetSettingText("Tessivarno_Password", "pa&ss=1");

    InstallWindows();
    // The default is a session that still works, so a test sees no login post unless it replaces
    // the shop answer, usually through LoginForm.
    LoggedIn();
  }

  // Pending events are pumped first, while the windows and settings they may refer to still exist.
  // The endpoint variable goes last, after the connectors are unregistered.
  void TearDown() override {
    PumpPending();
    DropPanels();
    UnregisterPortalConnectors();
    RemoveWindows();
    ClearSettingsStore();
    ResetTessivarnoTiming();
    ResetTiming();
    unsetenv(EndpointVariable(Endpoint::Tessivarno).c_str());
  }

  // The log-out link is built from the fake's own address. The same page serves as the shop page
  // of a live session and as the answer to an accepted login.
  std::string LoggedInPage() const {
    return "<html><a href=\"" + portal.Url("/user/logout") + "\">Esci</a></html>";
  }
  // The saved session is still good: the shop page shows the log-out link.
  void LoggedIn() { portal.Answer("GET", "/shop", FakeAnswer(200, LoggedInPage())); }
  // The shop page asks for a login; the login answer follows.
  void LoginForm(FakeAnswer login_answer) {
    // The shop page replaces the logged-in one, which makes the next run post its credentials. The
    // token tok123 must come back in that post, and it differs from the item tokens so that a
    // mix-up shows.
    portal.Answer("GET", "/shop",
                  FakeAnswer(200, "<form><input type='hidden' name='octoken' value='tok123'>"
                                  "<input name=\"email\"><input name=\"password\"></form>"));
    portal.Answer("POST", "/index.php", std::move(login_answer));
  }

  // The login form on the shop page, and what the login post should have answered.
  std::string LoginFormPage() const {
    // Used as the LoginPage of the bad-answer table and as a shop page where the login answer is
    // set separately.
    return "<form><input type='hidden' name='octoken' value='tok123'><input name=\"email\"><input "
           "name=\"password\"></form>";
  }
  // The shop registered through the program (key registrato).
  static void Registered(bool on = true) {
    // Writes the settings file itself, not the settings store that SetUp fills, because the
    // registration flag is read from the file. A failed ASSERT here ends only this helper; the
    // calling test goes on.
    IniFile ini(SettingsFilePath());
    ini.WriteBool("tessivarno", "registrato", on);
    ASSERT_TRUE(ini.Save());
  }
  // Stores the cookie lines through the program's own function, so the test starts from what an
  // earlier run would have left for this portal.
  static void SaveSession(const std::string& lines) { SalvaCookie(*Database, lines, "tessivarno"); }
  static std::string SavedSession() {
    return Field("SELECT valuelist FROM table_cookie WHERE portale = 'tessivarno' LIMIT 1");
  }
  // Splits the shared table of bad answers by case name: these count as "site not reached", the
  // others as "login refused". A case renamed or added in that table falls into the second group
  // unless it is listed here too.
  static bool ConnectionFault(const std::string& name) {
    return name == "200 empty body" || name == "500" || name == "503" || name == "dropped connection" ||
           name == "time-out";
  }

  // NewAd must already have made the status row, since this is an UPDATE. The page value '3' is a
  // marker: a verify writes 0 or 1 there, so a 3 found afterwards shows that the row was left
  // alone or put back.
  std::string Ad(const std::string& status, const std::string& adid) {
    const std::string id = NewAd("2");
    Database->Execute("UPDATE table_tessivarno_annunci SET status = ?, adid = ?, pagina = '3' WHERE idannuncio = ?",
                      {status, adid, id});
    return id;
  }
  // Reads the database, while ListStatus reads the text shown in the list; tests compare both
  // because a run has to update them separately. The column name is joined into the SQL since a
  // name cannot be bound as a parameter; the id is bound.
  static std::string Row(const std::string& id, const std::string& column) {
    return Field("SELECT " + column + " FROM table_tessivarno_annunci WHERE idannuncio = ?", {id});
  }
  std::string ListStatus(int row) const { return ListText(row); }

  // True for success and for failure, so a test that waits on it must still check which text is
  // there. A verify that fails closes its panel without reaching either text, which is why those
  // tests wait for a dialog as well.
  static bool PanelEnded() {
    const std::string status = PanelText(&TForm_Status::Status);
    return status == kEndOk || status == kEndFailed;
  }

  // Members are destroyed in reverse order: the dialogs, the engine areas and the database go
  // before the fake portal.
  FakePortal portal;
  KitDatabase db{false};
  EngineAreas areas;
  ScriptedDialogs dialogs;
};

// --- verify ----------------------------------------------------------------------------------

class TessivarnoVerifyTest : public TessivarnoFixture {
 protected:
  // Four rows cover the states a verify meets: an ad with two ids, one still in review, one never
  // published and so without an id, and one whose id the first test's list lacks. The base SetUp
  // must run first because it clears the settings and prepares the windows.
  void SetUp() override {
    TessivarnoFixture::SetUp();
    Registered();
    two_ids = Ad("Attivo 01/01/2024 10.00.00", "11;22;");
    in_review = Ad("In revisione 02/02/2024", "33;");
    ready = Ad("Pronto per la pubblicazione", "");
    gone = Ad("Attivo 01/01/2024 10.00.00", "44;");
  }
  // The answer is queued before the command because the question is asked inside VerifyAll. The
  // call returns while the run is still going, so the caller has to pump events for the result;
  // the question itself counts as one dialog.
  bool Verify() {
    dialogs.PushAnswer(platform::Answer::Yes);
    VerifyRequest request;
    return FindPortalConnector("tessivarno")->VerifyAll(request);
  }
  std::string two_ids, in_review, ready, gone;
};

// Traced through the list: 22 matches the second id of two_ids, 99 belongs to no row, and 33
// matches in_review but has no date. Only two_ids becomes active, and gone, which is not listed,
// becomes inactive.
TEST_F(TessivarnoVerifyTest, TheSiteListMarksListedAdsActiveAndTheOthersInactive) {
  LoginForm(FakeAnswer(200, LoggedInPage()));
  portal.Answer("GET", "/api_user.php",
                FakeAnswer::Json("[{\"id\":\"22\",\"date\":\"2024-03-01\",\"views\":\"7\"},"
                                 "{\"id\":\"99\",\"date\":\"2024-03-02\",\"views\":\"1\"},"
                                 "{\"id\":\"33\",\"views\":\"2\"}]"));
  // Only this ad gets a row in the list. The other three are verified too, which shows that the
  // run takes its ads from the database.
  const int row = AddRow(gone, "Attivo 01/01/2024 10.00.00", false);
  ASSERT_TRUE(Verify());
  EXPECT_TRUE(dialogs.WasAsked("Verificare tutti gli annunci di Tessivarno in lista?"));
  // Read before any event is pumped: the command itself puts the waiting text in the list, not the
  // run's later result.
  EXPECT_EQ(ListStatus(row), "Verifica in corso...");
  ASSERT_TRUE(PumpUntil(PanelEnded));

  // Using at(0) makes a missing request throw and fail the test instead of reading past the end of
  // an empty vector.
  const FakeRequest login = portal.RequestsTo("POST", "/index.php").at(0);
  EXPECT_EQ(login.Form("octoken"), "tok123");
  EXPECT_EQ(login.Form("action"), "login_post");
  EXPECT_EQ(login.Form("email"), "io@example.com");
  EXPECT_EQ(login.Form("password"), "pa&ss=1");
  EXPECT_EQ(login.Form("remember"), "1");
  EXPECT_EQ(portal.RequestsTo("GET", "/api_user.php").at(0).Query("page"), "list");

  // The number is that of the records in the site's list, so it includes 99, which has no ad here,
  // and 33, which has no date.
  EXPECT_EQ(PanelText(&TForm_Status::Operazione), "Operazione : Verifica tutti gli annunci (3)");
  // A prefix search starting and ending at position 0 gives 0 only if the text begins with the
  // word. The next check adds that the status got a new time stamp and is not just the old one
  // left in place.
  EXPECT_EQ(Row(two_ids, "status").rfind("Attivo ", 0), 0u);
  EXPECT_NE(Row(two_ids, "status"), "Attivo 01/01/2024 10.00.00");
  // The id 11 is dropped because the site lists only 22 of the pair "11;22;".
  EXPECT_EQ(Row(two_ids, "adid"), "22;");
  EXPECT_EQ(Row(two_ids, "pagina"), "1");
  EXPECT_EQ(Row(two_ids, "visite"), "7");
  EXPECT_EQ(Row(two_ids, "datapubblicazione"), "2024-03-01");
  // A record without a date is counted and written nowhere.
  EXPECT_EQ(Row(in_review, "status"), "In revisione 02/02/2024");
  // The page went from 3 to 0, so the row did take part in the verify even though its status came
  // back unchanged. The same holds for the unpublished ad below.
  EXPECT_EQ(Row(in_review, "pagina"), "0");
  EXPECT_EQ(Row(ready, "status"), "Pronto per la pubblicazione");
  EXPECT_EQ(Row(ready, "pagina"), "0");
  EXPECT_EQ(Row(gone, "status"), "In revisione o non attivo");
  // An ad missing from the list loses its active status but keeps its id, so a later list can
  // still be matched against it.
  EXPECT_EQ(Row(gone, "adid"), "44;");
  // However many rows were written, the visible list is reloaded once.
  EXPECT_EQ(reloads, 1);
}

// An empty array is a valid list with no records, unlike an unreadable answer. It therefore makes
// ads that have an id inactive, and only the ad without an id keeps its status.
TEST_F(TessivarnoVerifyTest, AnEmptyListLeavesEveryCheckedAdInactive) {
  portal.Answer("GET", "/api_user.php", FakeAnswer::Json("[]"));
  ASSERT_TRUE(Verify());
  ASSERT_TRUE(PumpUntil(PanelEnded));
  EXPECT_EQ(portal.Count("POST", "/index.php"), 0u);  // the saved session was still good
  EXPECT_EQ(PanelText(&TForm_Status::Operazione), "Operazione : Verifica tutti gli annunci (0)");
  EXPECT_EQ(Row(two_ids, "status"), "In revisione o non attivo");
  EXPECT_EQ(Row(ready, "status"), "Pronto per la pubblicazione");
}

// A verify first overwrites the statuses with a waiting text, so a failure at the shop page, at
// the login or at the list has to put the old ones back. Each case breaks one of these stages and
// names the warning expected for it.
TEST_F(TessivarnoVerifyTest, AFailedVerifyRestoresEveryStatus) {
  struct Case {
    const char* name;
    FakeAnswer shop, login, list;
    const char* warning;
    bool account_page;
  };
  const FakeAnswer logged_in(200, LoggedInPage());
  // A form without a log-out link counts as a session that has ended, so this case goes on to the
  // login post and can be refused there.
  const FakeAnswer form(200, "<form><input name='octoken' value='t'><input name=\"email\"></form>");
  const FakeAnswer list = FakeAnswer::Json("[]");
  // Only the refused login opens the account page. A slow site is reported as a connection fault,
  // while an error page or HTML in place of the list gives the text about an unreadable list.
  const std::vector<Case> cases = {
      {"shop timeout", FakeAnswer::Delayed(200, LoggedInPage(), kSlowReplyMs), logged_in, list,
       "Impossibile connettersi a tessivarno", false},
      {"login refused", form, FakeAnswer(200, "<html>Credenziali errate</html>"), list, "Dati di accesso errati!",
       true},
      {"list timeout", logged_in, logged_in, FakeAnswer::Delayed(200, "[]", kSlowReplyMs),
       "Impossibile connettersi a tessivarno", false},
      {"list error page", logged_in, logged_in, FakeAnswer(500, "<html>Errore</html>"),
       "La lista degli annunci di tessivarno non è leggibile: lo stato degli annunci non è stato modificato.", false},
      {"list garbage", logged_in, logged_in, FakeAnswer(200, "<html>manutenzione</html>"),
       "La lista degli annunci di tessivarno non è leggibile: lo stato degli annunci non è stato modificato.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three answers are replaced in each round, so no answer of the previous case remains in
    // the fake.
    portal.Answer("GET", "/shop", c.shop);
    portal.Answer("POST", "/index.php", c.login);
    portal.Answer("GET", "/api_user.php", c.list);
    options_page.reset();
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(Verify());
    // Two dialogs are expected for each run: the question answered by Verify and then the warning.
    // Waiting for the second avoids reading the question as if it were the warning.
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2; }));
    EXPECT_EQ(dialogs.Texts().back(), c.warning);
    EXPECT_EQ(Panel(), nullptr);
    EXPECT_EQ(options_page == OptionsPage::TessivarnoAccount, c.account_page);
    EXPECT_EQ(Row(two_ids, "status"), "Attivo 01/01/2024 10.00.00");
    // The marker page is still 3 and both ids are still there, so the restore covers the whole row
    // and not just the status text.
    EXPECT_EQ(Row(two_ids, "pagina"), "3");
    EXPECT_EQ(Row(gone, "status"), "Attivo 01/01/2024 10.00.00");
    EXPECT_EQ(Row(in_review, "status"), "In revisione 02/02/2024");
    EXPECT_EQ(Row(two_ids, "adid"), "11;22;");
  }
}

// Runs the shared table of broken answers on the list request alone; the shop page stays logged
// in.
TEST_F(TessivarnoVerifyTest, ABadListAnswerChangesNoRow) {
  BadAnswerContext context;
  // The good body lists 22 and 44, which are ids of two_ids and gone. If a damaged form of it were
  // accepted, both rows would change and the checks below would notice.
  context.GoodBody = "[{\"id\":\"22\",\"date\":\"2024-03-01\",\"views\":\"7\"},{\"id\":\"44\",\"date\":\"2024-03-02\"}]";
  context.ContentType = "application/json";
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    portal.Answer("GET", "/api_user.php", bad.Answer);
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(Verify());
    // Waits for either outcome, so a run that wrongly succeeds fails at the next line at once and
    // not after the whole waiting time.
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2 || PanelEnded(); }));
    EXPECT_FALSE(PanelEnded());
    EXPECT_EQ(Panel(), nullptr);
    // The warning differs between connection faults and unreadable lists, so only the portal's
    // name is required here.
    EXPECT_NE(dialogs.Texts().back().find("tessivarno"), std::string::npos);
    EXPECT_EQ(Row(two_ids, "status"), "Attivo 01/01/2024 10.00.00");
    EXPECT_EQ(Row(two_ids, "adid"), "11;22;");
    EXPECT_EQ(Row(two_ids, "pagina"), "3");
    EXPECT_EQ(Row(gone, "status"), "Attivo 01/01/2024 10.00.00");
    EXPECT_EQ(Row(gone, "adid"), "44;");
    // The ad without an id would go to page 0 in a successful verify; 3 shows that it was restored
    // as well.
    EXPECT_EQ(Row(ready, "pagina"), "3");
    DropPanels();
  }
}

// Hostile lists: the answer is read before the lock is taken, in one pass, and the rows are
// written in one short transaction; meanwhile another writer gets the lock at once.
TEST_F(TessivarnoVerifyTest, AHostileListIsReadOutsideTheLockInOnePass) {
  // This text leaves its record open on purpose, so that a case can append another field before
  // closing it. The record for 44 is complete and comes last, so finding its date later proves
  // that the reader got past everything in between.
  const std::string first = "{\"id\":\"22\",\"date\":\"2024-03-01\",\"views\":\"7\"";
  const std::string second = "{\"id\":\"44\",\"date\":\"2024-03-02\",\"views\":\"1\"}";
  std::string many = "[" + first + "}";
  // The ids run from 100000 to 119999 and match no ad. With the first and the last record this
  // makes 20002, the count expected below.
  for (int i = 0; i < 20000; ++i) many += ",{\"id\":\"" + std::to_string(100000 + i) + "\",\"date\":\"d\",\"views\":\"1\"}";
  many += "," + second + "]";
  struct Case {
    const char* name;
    std::string list;
    int count;  // -1: not a list
  };
  // The first two cases hide 4 MiB of braces in a text value and half a million nested brackets in
  // a field; neither may be taken for records, so the count stays 2. The last two never form a
  // list of records and have to be refused.
  const std::vector<Case> cases = {
      {"braces inside a value", "[" + first + ",\"note\":\"" + std::string(4 << 20, '{') + "\"}," + second + "]", 2},
      {"deep nesting inside a record",
       "[" + first + ",\"x\":" + std::string(500000, '[') + std::string(500000, ']') + "}," + second + "]", 2},
      {"twenty thousand records", many, 20002},
      {"unclosed braces", "[" + std::string(1 << 20, '{'), -1},
      {"nested lists", std::string(500000, '[') + std::string(500000, ']'), -1},
  };
  TessivarnoTiming().VerifyReadTimeoutMs = 30000;  // large answers from the fake
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows are set back before each case because the previous one may have reduced "11;22;" to
    // "22;" and written new dates and views.
    Database->Execute("UPDATE table_tessivarno_annunci SET status = 'Attivo 01/01/2024 10.00.00', adid = ?, "
                      "pagina = '3' WHERE idannuncio = ?",
                      {"11;22;", two_ids});
    Database->Execute("UPDATE table_tessivarno_annunci SET status = 'Attivo 01/01/2024 10.00.00', adid = '44;', "
                      "visite = '', pagina = '3' WHERE idannuncio = ?",
                      {gone});
    portal.Answer("GET", "/api_user.php", FakeAnswer::Json(c.list));
    // Stays at -1 when the hook is not called, which is what an unreadable list must lead to.
    int hook_count = -1;
    bool probe_locked = false;
    std::string status_at_hook;
    // Called with the number of records once the list has been read and before the rows are
    // written. The locals are captured by reference, so the hook has to be removed before this
    // round of the loop ends.
    TessivarnoListReadHook = [&](int records) {
      hook_count = records;
      // A writer of another thread takes the lock at its first try, while the run holds the list.
      std::thread probe([&] {
        // TryEnter returns at once instead of waiting. The hook joins this thread, so a waiting
        // call would never end if the run held the lock at this point.
        probe_locked = DatabaseLock.TryEnter();
        if (!probe_locked) return;
        status_at_hook = Row(two_ids, "status");
        // Writes to a row that no record of the list touches. If the run later wrote back values
        // it had read earlier, this text would be lost.
        Database->Execute("UPDATE table_tessivarno_annunci SET visite = 'scritto' WHERE idannuncio = ?", {in_review});
        DatabaseLock.Leave();
      });
      // The run stands still until the probe is done, so the values the probe stored can be read
      // afterwards without a race.
      probe.join();
    };
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(Verify());
    // The limit is raised to a minute because answers of several megabytes have to be sent, read
    // and matched.
    ASSERT_TRUE(PumpUntil([&] { return PanelEnded() || dialogs.Count() >= asked + 2; }, 60000));
    TessivarnoListReadHook = nullptr;
    // For an unreadable list the hook must not have run, and the rows must be back at their old
    // status, ids and page.
    if (c.count < 0) {
      EXPECT_EQ(hook_count, -1);
      EXPECT_FALSE(PanelEnded());
      EXPECT_EQ(dialogs.Texts().back(),
                "La lista degli annunci di tessivarno non è leggibile: lo stato degli annunci non è stato modificato.");
      EXPECT_EQ(Row(two_ids, "status"), "Attivo 01/01/2024 10.00.00");
      EXPECT_EQ(Row(two_ids, "adid"), "11;22;");
      EXPECT_EQ(Row(gone, "pagina"), "3");
    } else {
      // On a mismatch the last dialog is printed, since a refused list shows its reason there.
      ASSERT_EQ(hook_count, c.count) << dialogs.Texts().back();
      EXPECT_TRUE(probe_locked);
      // At the hook the row still shows the waiting text: the run had marked it in an earlier,
      // finished write and had not yet written the result.
      EXPECT_EQ(status_at_hook, "Verifica in corso...");
      EXPECT_EQ(Row(in_review, "visite"), "scritto");
      EXPECT_EQ(PanelText(&TForm_Status::Operazione),
                "Operazione : Verifica tutti gli annunci (" + std::to_string(c.count) + ")");
      EXPECT_EQ(Row(two_ids, "status").rfind("Attivo ", 0), 0u);
      EXPECT_EQ(Row(two_ids, "adid"), "22;");
      EXPECT_EQ(Row(two_ids, "visite"), "7");
      EXPECT_EQ(Row(gone, "status").rfind("Attivo ", 0), 0u);
      EXPECT_NE(Row(gone, "status"), "Attivo 01/01/2024 10.00.00");
      // This date comes from the last record of the list, after the braces, the nesting or the
      // twenty thousand others.
      EXPECT_EQ(Row(gone, "datapubblicazione"), "2024-03-02");
      EXPECT_EQ(Row(ready, "status"), "Pronto per la pubblicazione");
    }
    DropPanels();
  }
}

// The list's records matched against the adid lists in one pass, as the rows' order gives.
TEST_F(TessivarnoVerifyTest, ListedIdsAreMatchedAsFirstOrLaterEntryAndLeftAloneInAdid) {
  // The ids overlap on purpose: 66 is held by the first row as its second entry and by the next
  // row as its first. The third row holds 8 and 9 as two separate ids.
  const std::string shared = Ad("Attivo 01/01/2024 10.00.00", "55;66;");
  const std::string later = Ad("Attivo 01/01/2024 10.00.00", "66;77;");
  const std::string odd = Ad("Attivo 01/01/2024 10.00.00", "8;9;");
  // 66 goes to the first row that holds it; once that row keeps only 66, 55 is no longer its
  // id; 77 still finds its row; "8;9" is no single id.
  portal.Answer("GET", "/api_user.php",
                FakeAnswer::Json("{\"a\":{\"id\":\"66\",\"date\":\"d1\",\"views\":\"1\"},"
                                 "\"b\":{\"id\":\"55\",\"date\":\"d2\",\"views\":\"2\"},"
                                 "\"c\":{\"id\":\"77\",\"date\":\"d3\",\"views\":\"3\",\"id\":\"11\"},"
                                 "\"d\":{\"id\":\"8;9\",\"date\":\"d4\"},"
                                 "\"e\":{\"id\":22,\"date\":\"d5\"},"
                                 "\"f\":{\"id\":\"44\",\"date\":\"\"}}"));
  ASSERT_TRUE(Verify());
  ASSERT_TRUE(PumpUntil(PanelEnded));
  // All six records count, also those that match no row or cannot be used.
  EXPECT_EQ(PanelText(&TForm_Status::Operazione), "Operazione : Verifica tutti gli annunci (6)");
  // Record a gives 66 to this row and reduces it to "66;". Record b then finds 55 nowhere, so the
  // date stays d1 and is not replaced by d2.
  EXPECT_EQ(Row(shared, "adid"), "66;");
  EXPECT_EQ(Row(shared, "datapubblicazione"), "d1");
  // Since 66 was already taken, this row is found only through 77, its later entry, and keeps that
  // one alone.
  EXPECT_EQ(Row(later, "adid"), "77;");
  EXPECT_EQ(Row(later, "visite"), "3");
  // The listed text "8;9" contains the separator. It looks like part of this row's "8;9;" but must
  // not match it.
  EXPECT_EQ(Row(odd, "status"), "In revisione o non attivo");
  EXPECT_EQ(Row(odd, "adid"), "8;9;");
  // A number is not read as an id, a record without a date is written nowhere.
  EXPECT_EQ(Row(two_ids, "status"), "In revisione o non attivo");
  EXPECT_EQ(Row(gone, "status"), "In revisione o non attivo");
}

// Only an answer that really refuses the login may discard the saved session. If the site did not
// answer properly, the old cookies must survive, since they may still be good.
TEST_F(TessivarnoVerifyTest, AnUnansweredLoginIsAConnectionFaultAndKeepsTheSavedSession) {
  BadAnswerContext context;
  context.LoginPage = LoginFormPage();
  context.GoodBody = LoggedInPage();
  context.SlowReplyMs = kSlowReplyMs;
  portal.Answer("GET", "/api_user.php", FakeAnswer::Json("[]"));
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    // Saved anew in each round, because a refused login empties the stored session and the next
    // case needs one to keep or lose.
    SaveSession("PHPSESSID=old; path=/\r\n");
    // The login form replaces the logged-in page, which forces the run to post its credentials and
    // meet the bad answer there.
    portal.Answer("GET", "/shop", FakeAnswer(200, LoginFormPage()));
    portal.Answer("POST", "/index.php", bad.Answer);
    options_page.reset();
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(Verify());
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2 || PanelEnded(); }));
    EXPECT_FALSE(PanelEnded());
    // On a connection fault the account page must stay closed: sending the user to correct a
    // password would be misleading when the site gave no usable answer.
    if (ConnectionFault(bad.Name)) {
      EXPECT_EQ(dialogs.Texts().back(), "Impossibile connettersi a tessivarno");
      EXPECT_EQ(SavedSession(), "PHPSESSID=old; path=/\r\n");
      EXPECT_FALSE(options_page.has_value());
    } else {
      EXPECT_EQ(dialogs.Texts().back(), "Dati di accesso errati!");
      EXPECT_EQ(SavedSession(), "");
    }
    // Requests are not cleared between the rounds, so this zero covers the cases already run:
    // without a login the list is not asked for.
    EXPECT_EQ(portal.Count("GET", "/api_user.php"), 0u);
    EXPECT_EQ(Row(two_ids, "status"), "Attivo 01/01/2024 10.00.00");
    EXPECT_EQ(Row(two_ids, "adid"), "11;22;");
    EXPECT_EQ(Row(gone, "status"), "Attivo 01/01/2024 10.00.00");
    DropPanels();
  }
}

TEST_F(TessivarnoVerifyTest, AFailedVerifyLeavesRowsThatAnotherJobChangedMeanwhile) {
  // The delay of 300 ms stays below the read limit of 1000 ms, so the run ends on the 503 and not
  // on a time-out, with enough time in between for the two writes below.
  portal.Answer("GET", "/api_user.php", FakeAnswer::Delayed(503, "Service Unavailable", 300));
  const size_t asked = dialogs.Count();
  ASSERT_TRUE(Verify());
  // Once the site has the list request, the run has already marked its rows. Writing earlier could
  // let the marking overwrite these changes, and the test would no longer show what it is for.
  ASSERT_TRUE(portal.WaitForRequests("GET", "/api_user.php", 1));
  // Meanwhile a publication ends and a delete ends.
  Database->Execute("UPDATE table_tessivarno_annunci SET status = 'Attivo 05/05/2024 09.00.00', adid = '777;' "
                    "WHERE idannuncio = ?",
                    {ready});
  Database->Execute("UPDATE table_tessivarno_annunci SET status = 'Eliminato 05/05 09.00', adid = '' WHERE "
                    "idannuncio = ?",
                    {gone});
  ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2; }));
  // The restore may only touch rows that still carry the verify's own mark. Putting back the saved
  // status blindly would turn this new publication into a ready ad and the deleted one into an
  // active ad.
  EXPECT_EQ(Row(ready, "status"), "Attivo 05/05/2024 09.00.00");
  EXPECT_EQ(Row(ready, "adid"), "777;");
  EXPECT_EQ(Row(gone, "status"), "Eliminato 05/05 09.00");
  EXPECT_EQ(Row(two_ids, "status"), "Attivo 01/01/2024 10.00.00");
  EXPECT_EQ(Row(two_ids, "pagina"), "3");
  EXPECT_EQ(Row(in_review, "status"), "In revisione 02/02/2024");
}

// Needs neither site nor database, so it uses no fixture. This decision separates "the site lists
// nothing", which makes ads inactive, from "the list is unreadable", which leaves them alone.
TEST(TessivarnoItemListTest, OnlyRecordsAreAList) {
  EXPECT_TRUE(TessivarnoIsItemList("[]"));
  EXPECT_TRUE(TessivarnoIsItemList(" [{\"id\":\"1\",\"date\":\"d\"}]\r\n"));
  // An object is accepted as a list if its values are records, as with the keys a to f in the
  // matching test. Space around the text is accepted too.
  EXPECT_TRUE(TessivarnoIsItemList("{\"0\":{\"id\":\"1\"},\"1\":{\"id\":\"2\"}}"));
  EXPECT_FALSE(TessivarnoIsItemList("{\"error\":\"sessione non valida\"}"));
  // An empty object is refused although an empty array is a list: it shows no record, and taking
  // it for a list would make all ads with an id inactive.
  EXPECT_FALSE(TessivarnoIsItemList("{}"));
  EXPECT_FALSE(TessivarnoIsItemList("[\"errore\"]"));
  // A list cut off inside a record is refused as a whole, so the record already visible in it is
  // not used.
  EXPECT_FALSE(TessivarnoIsItemList("[{\"id\":\"1\""));
  EXPECT_FALSE(TessivarnoIsItemList("<html>{manutenzione}</html>"));
  EXPECT_FALSE(TessivarnoIsItemList(""));
}

// The page is read as pairs of photo id and photo name, in page order. The large inputs check that
// the work does not grow out of hand and that the result stops at kTessivarnoMaxItemPhotos.
TEST(TessivarnoItemPhotosTest, AnEditPageIsReadInOnePassAndCapped) {
  using Photos = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(TessivarnoItemPhotos("<li photoid=\"9\" photoname=\"a.jpg\"></li><li photoid=\"8\" photoname=\"b.jpg\">"),
            (Photos{{"9", "a.jpg"}, {"8", "b.jpg"}}));
  // A photo without a name is kept, with an empty name.
  EXPECT_EQ(TessivarnoItemPhotos("<li photoid=\"9\"></li>"), (Photos{{"9", ""}}));
  EXPECT_EQ(TessivarnoItemPhotos("<html>nessuna foto</html>"), Photos{});
  // A million entries, or names without ids or quotes: read at once and capped.
  std::string many;
  for (int i = 0; i < 1000000; ++i) many += "photoid=\"" + std::to_string(i) + "\" ";
  const Photos read = TessivarnoItemPhotos(many);
  // The first entries are the ones kept: the ids begin at 0, so the last one is the limit minus
  // one.
  ASSERT_EQ(read.size(), kTessivarnoMaxItemPhotos);
  EXPECT_EQ(read.front(), (std::pair<std::string, std::string>{"0", ""}));
  EXPECT_EQ(read.back().first, std::to_string(kTessivarnoMaxItemPhotos - 1));
  std::string names;
  for (int i = 0; i < 1000000; ++i) names += "photoname=\"x";
  // Names alone make no photo, even a million of them.
  EXPECT_EQ(TessivarnoItemPhotos(names), Photos{});
  // The same names followed by one id do produce entries, up to the limit. The id's value has no
  // closing quote and is 4 MiB long, and the last entry's id must still not exceed 1024
  // characters.
  const Photos tail = TessivarnoItemPhotos(names + "photoid=\"" + std::string(4 << 20, 'z'));
  ASSERT_EQ(tail.size(), kTessivarnoMaxItemPhotos);
  EXPECT_LE(tail.back().first.size(), 1024u);
}

// --- delete ----------------------------------------------------------------------------------

class TessivarnoDeleteTest : public TessivarnoFixture {
 protected:
  // The three rows give the ids 11 and 22, none, and 55. The second ad shows that a piece counts
  // as an id only if a semicolon ends it, so "33" is not sent and the ad stays as it is.
  void SetUp() override {
    TessivarnoFixture::SetUp();
    Registered();
    first = Ad("Attivo 01/01/2024 10.00.00", "11;22;");
    second = Ad("Attivo 01/01/2024 10.00.00", "33");  // a last piece without ";" is not an id
    third = Ad("Attivo 01/01/2024 10.00.00", "55;");
    first_row = AddRow(first, "Attivo 01/01/2024 10.00.00");
    second_row = AddRow(second, "Attivo 01/01/2024 10.00.00");
    third_row = AddRow(third, "Attivo 01/01/2024 10.00.00");
  }
  // Queues the answer to the question and starts the delete for the checked rows of the list. The
  // outcome comes later through events, so callers pump until the panel or a dialog shows it.
  void DeleteChecked() {
    dialogs.PushAnswer(platform::Answer::Ok);  // "Continua"
    DeleteRequest request;
    request.Lista = &lista;
    FindPortalConnector("tessivarno")->DeleteSelected(request);
  }
  // Checks the two ads whose ids can be sent. The second ad is left out because it has no valid id
  // and is not changed even by a successful delete.
  void ExpectUnchanged() {
    EXPECT_EQ(Row(first, "adid"), "11;22;");
    EXPECT_EQ(Row(first, "status"), "Attivo 01/01/2024 10.00.00");
    EXPECT_EQ(Row(third, "adid"), "55;");
  }
  std::string first, second, third;
  int first_row = -1, second_row = -1, third_row = -1;
};

TEST_F(TessivarnoDeleteTest, AConfirmedDeleteResetsTheStatusRows) {
  portal.Answer("POST", "/api_user.php", FakeAnswer::Json("{\"Result\":\"OK\"}"));
  DeleteChecked();
  EXPECT_TRUE(dialogs.WasAsked("Eliminare da Tessivarno i 3 annunci selezionati?"));
  EXPECT_EQ(ListStatus(first_row), "Eliminazione in corso...");
  ASSERT_TRUE(PumpUntil(PanelEnded));
  // No login post: the saved session was used as it stood.
  EXPECT_EQ(portal.Count("POST", "/index.php"), 0u);
  const FakeRequest sent = portal.RequestsTo("POST", "/api_user.php").at(0);
  EXPECT_EQ(sent.Query("page"), "delete_all_selected");
  EXPECT_EQ(sent.Form("page"), "delete_all_selected");
  // The ids of all ads go out in one request, joined with commas. 33 is missing because its piece
  // has no closing semicolon.
  EXPECT_EQ(sent.Form("ids"), "11,22,55");
  EXPECT_EQ(PanelText(&TForm_Status::Status), kEndOk);
  // Three is both the number of selected ads and the number of ids sent, so this check does not
  // tell the two ways of counting apart.
  EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni), "Dettagli : Annunci eliminati 3");
  for (const std::string& id : {first, third}) {
    EXPECT_EQ(Row(id, "status").rfind("Eliminato ", 0), 0u);
    // Only the length is compared with a sample of the same form, which keeps the test independent
    // of the clock.
    EXPECT_EQ(Row(id, "status").size(), std::string("Eliminato dd/mm hh.mm").size());
    EXPECT_EQ(Row(id, "adid"), "");
    EXPECT_EQ(Row(id, "pagina"), "0");
  }
  EXPECT_EQ(ListStatus(first_row), Row(first, "status"));
  // The ad without a valid id was not deleted on the site, so its row keeps its value and its list
  // text goes back from the waiting text to the old status.
  EXPECT_EQ(Row(second, "adid"), "33");
  EXPECT_EQ(ListStatus(second_row), "Attivo 01/01/2024 10.00.00");
}

// The site has deleted the ads but the table refuses the new status. The run must not report
// success, and it must not call the delete failed either, since the ads are gone from the site.
TEST_F(TessivarnoDeleteTest, AConfirmedDeleteWhoseRowsCannotBeWrittenIsNotReportedDone) {
  portal.Answer("POST", "/api_user.php", FakeAnswer::Json("{\"Result\":\"OK\"}"));
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::WriteRefused, LocalFault::DiskFull})) {
    SCOPED_TRACE(fault.Name);
    const size_t asked = dialogs.Count();
    DeleteChecked();
    {
      // The fault hits only writes whose new status begins with "Eliminato ", so other writes to
      // the table go through. The guard's block ends before the checks, and the fault with it.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(),
                                          .table = "table_tessivarno_annunci",
                                          .when = "NEW.status GLOB 'Eliminato *'"});
      // This ending has its own text, different from both end texts, so PanelEnded would not
      // become true here.
      ASSERT_TRUE(PumpUntil([] { return PanelText(&TForm_Status::Status).rfind("Status : Errore", 0) == 0; }));
    }
    ExpectUnchanged();
    EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni), "Dettagli : Stato non salvato per 3 annunci");
    EXPECT_EQ(ListStatus(first_row), "Eliminato su Tessivarno, stato non salvato");
    EXPECT_EQ(dialogs.Texts().back(),
              "Tessivarno ha eliminato 3 annunci, ma non è stato possibile salvarne lo stato nel database: la "
              "prossima verifica lo aggiornerà.");
    EXPECT_GT(dialogs.Count(), asked + 1);
    DropPanels();
    // The list text is set back to an active status because a delete refuses rows that do not look
    // verified, and the next case starts from the same list.
    for (int row : {first_row, second_row, third_row})
      lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024 10.00.00");
  }
}

// The answers resemble a confirmation but are none: the word Result inside HTML, as the value of
// an error, with the value false, with status 500, and the right body after the time limit.
TEST_F(TessivarnoDeleteTest, OnlyTheSitesAnswerConfirmsADelete) {
  for (const FakeAnswer& answer :
       {FakeAnswer(200, "<html><h1>Result</h1> \"Result\" errore interno</html>"),
        FakeAnswer::Json("{\"Error\":\"Result\"}"), FakeAnswer::Json("{\"Result\":false}"),
        FakeAnswer::Json("{\"Result\":\"OK\"}", 500), FakeAnswer::Delayed(200, "{\"Result\":\"OK\"}", kSlowReplyMs)}) {
    portal.Answer("POST", "/api_user.php", answer);
    DropPanels();
    DeleteChecked();
    ASSERT_TRUE(PumpUntil(PanelEnded));
    EXPECT_EQ(PanelText(&TForm_Status::Status), kEndFailed);
    EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni), "Dettagli : ATTENZIONE Errore durante l'eliminazione!! ");
    ExpectUnchanged();
    // The failed run leaves its own text in the list. An active status has to stand there again,
    // or the next round would be refused as unverified before it sends anything.
    for (int row : {first_row, third_row}) lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024");
  }
}

// The good body would confirm the delete, so each damaged form of it tests whether only an intact
// confirmation counts.
TEST_F(TessivarnoDeleteTest, TheTableOfBadAnswersDeletesNothing) {
  BadAnswerContext context;
  context.LoginPage = LoginFormPage();
  context.GoodBody = "{\"Result\":\"OK\"}";
  context.ContentType = "application/json";
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    portal.Answer("POST", "/api_user.php", bad.Answer);
    DropPanels();
    DeleteChecked();
    ASSERT_TRUE(PumpUntil(PanelEnded));
    EXPECT_EQ(PanelText(&TForm_Status::Status), kEndFailed);
    ExpectUnchanged();
    EXPECT_EQ(Row(first, "pagina"), "3");
    // Checks the visible list as well: it must not show a deletion that the database does not
    // hold.
    EXPECT_NE(ListStatus(first_row).rfind("Eliminato", 0), 0u);
    for (int row : {first_row, third_row}) lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024");
  }
}

// Wraps the confirming text in very deep nesting. The answer has to be refused as a normal
// failure, without exhausting the stack and without finding the inner Result.
TEST_F(TessivarnoDeleteTest, ADeeplyNestedAnswerConfirmsNoDelete) {
  for (const DeepJson& deep : DeepJsonTexts("{\"Result\":\"OK\"}")) {
    SCOPED_TRACE(deep.Name);
    portal.Answer("POST", "/api_user.php", FakeAnswer::Json(deep.Text));
    DropPanels();
    DeleteChecked();
    ASSERT_TRUE(PumpUntil(PanelEnded));
    EXPECT_EQ(PanelText(&TForm_Status::Status), kEndFailed);
    EXPECT_EQ(PanelText(&TForm_Status::StatusEliminazioni), "Dettagli : ATTENZIONE Errore durante l'eliminazione!! ");
    ExpectUnchanged();
    for (int row : {first_row, third_row}) lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024");
  }
}

// Covers the two ways a run ends before the delete request. The confirming answer is set from the
// start, so a request sent by mistake would succeed and show up in the rows.
TEST_F(TessivarnoDeleteTest, AnUnreachableSiteOrARefusedLoginWritesNothing) {
  portal.Answer("POST", "/api_user.php", FakeAnswer::Json("{\"Result\":\"OK\"}"));
  portal.Answer("GET", "/shop", FakeAnswer::Delayed(200, LoggedInPage(), kSlowReplyMs));
  DeleteChecked();
  // An unreachable site is reported in the list itself and the panel then goes away, so the test
  // waits for the list text and not for an end text.
  ASSERT_TRUE(PumpUntil([&] { return ListStatus(first_row) == "Impossibile connettersi a tessivarno"; }));
  ASSERT_TRUE(PumpUntil([] { return Panel() == nullptr; }));
  ExpectUnchanged();

  for (int row : {first_row, third_row}) lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024");
  // The answer to the login has no log-out link, which counts as refused credentials.
  LoginForm(FakeAnswer(200, "<html>no</html>"));
  const size_t asked = dialogs.Count();
  DeleteChecked();
  ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() >= asked + 2; }));
  EXPECT_EQ(dialogs.Texts().back(),
            "Sembra che i dati di accesso a tessivarno non siano corretti, prova ad inserirli nuovamente.");
  EXPECT_EQ(options_page, OptionsPage::TessivarnoAccount);
  ASSERT_TRUE(PumpUntil([] { return Panel() == nullptr; }));
  // The count covers both parts of the test, since no recorded request was cleared in between.
  EXPECT_EQ(portal.Count("POST", "/api_user.php"), 0u);
  ExpectUnchanged();
}

// One unverified row among the three is enough to refuse the whole selection, before any request
// to the site. The second half starts the same service directly, with an item that has no list row
// and with no panel passed in.
TEST_F(TessivarnoDeleteTest, UnverifiedRowsAreRefusedAndTheServiceWorksWithoutRows) {
  lista.topLevelItem(third_row)->setText(kListStatusColumn, "In revisione o non attivo");
  DeleteChecked();
  EXPECT_TRUE(dialogs.Texts().back().rfind("Alcuni annunci selezionati non sono stati ancora verificati su Tessivarno", 0) == 0);
  EXPECT_EQ(portal.Count("POST", "/api_user.php"), 0u);

  // The archive-as-sold caller: items without list rows.
  portal.Answer("POST", "/api_user.php", FakeAnswer::Json("{\"Result\":1}"));
  TMyItem item;
  item.AdId = third;
  // The remote id is given here without the semicolon that ends it in the table's adid column.
  item.RemoteId = "55";
  ASSERT_TRUE(CallService("tessivarno", &ConnectorServices::StartTEliminaAnnunciotessivarno,
                          "TEliminaAnnunciotessivarno", std::string("io@example.com"), std::string("pw"),
                          std::vector<TMyItem>{item}, false, false, false, static_cast<TForm_Status*>(nullptr)));
  ASSERT_TRUE(PumpUntil(PanelEnded));
  // A Result of 1 confirms the delete just as "OK" does, and the run has opened a panel of its
  // own.
  EXPECT_EQ(Row(third, "status").rfind("Eliminato ", 0), 0u);
  // The list does hold a row for this ad, but the item did not name one, so its text stays as the
  // first half of the test left it.
  EXPECT_EQ(ListStatus(third_row), "In revisione o non attivo");
}

// --- publish ---------------------------------------------------------------------------------

class TessivarnoPublishTest : public TessivarnoFixture {
 protected:
  // Adds a logged-in publisher's surroundings: quick countdowns, empty queues, seller data and one
  // ad with two photos. The queue and the running publishers are global, so leftovers of another
  // test would be sent here.
  void SetUp() override {
    TessivarnoFixture::SetUp();
    Registered();
    Timing().CountdownTickMs = 1;
    Timing().JobPreparationPollMs = 1;
    PublishQueue.clear();
    RunningPublishers.clear();
    JobPreparationDone = true;
    FormStandBy()->SetChosenAction(StandByAction::Nessuna);
    SetSettingText("Subito_Nome", "Mario");
    SetSettingText("Tessivarno_telefono", "3330001111");
    // Region, city and province are stored as a code, a dash and a name, the form the options keep
    // them in.
    SetSettingText("Subito_Regione", "4 - Lombardia");
    SetSettingText("Subito_Citta", "015 - Milano");
    SetSettingText("Subito_Provincia", "146 - Milano");
    SetSettingChecked("ReTry", false);
    // The page for a new item has its own token, itemtok, so a test can tell that the item post
    // uses this one and not the token of the login form.
    portal.Answer("GET", "/item/new",
                  FakeAnswer(200, "<form><input name='octoken' value='itemtok'></form>"));
    const KitAd& ad = db.AddAd("2 - Auto", "Fiat Punto", "4200", 0);
    car = ad.Id;
    for (int i = 1; i <= 2; ++i)
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES (?, ?, ?)",
                        {car, Base64EncodeString(KitJpeg(24, 16)), i});
    row = AddRow(car, "Pronto per la pubblicazione");
  }
  // Running publishers are given the chance to finish before the lists are cleared and the base
  // fixture removes windows and settings they still use.
  void TearDown() override {
    PumpUntil([] { return RunningPublishers.empty(); });
    PublishQueue.clear();
    RunningPublishers.clear();
    TessivarnoFixture::TearDown();
  }
  // Each run starts as a first publication: a mark an earlier case left (the site may hold
  // that item) would make the engine ask the seller first.
  void Enqueue(bool update, bool photos) {
    ClearPublicationMark("tessivarno", car);
    EnqueueRequest request;
    TMyItem item;
    item.Row = row;
    item.AdId = car;
    request.Items.push_back(item);
    // A silent request asks no question, so no answer is queued here, and a dialog counted after a
    // run comes from the run itself.
    request.Silent = true;
    request.IsUpdate = update;
    request.WithPhotos = photos;
    FindPortalConnector("tessivarno")->EnqueueAds(request);
  }
  // The dispatcher is called on each turn of the wait, because a queued ad starts only when it is
  // dispatched. The work is done when nothing is queued and nothing is running; an empty queue
  // alone would still leave the last publisher at work.
  void RunQueue() {
    ASSERT_TRUE(PumpUntil([] {
      DispatchPublicationQueue();
      return PublishQueue.empty() && RunningPublishers.empty();
    }, 6000));
  }
  // Takes the newest panel, since panels of earlier rounds may still be open, and gives an empty
  // text if there is none.
  std::string PanelStatus() const {
    auto panels = areas.UploadPanels();
    return panels.empty() ? std::string() : panels.back()->Status->text().toStdString();
  }
  // Logins, photo uploads, photo deletions and items all go to /index.php. Uploads and deletions
  // carry an action in the address and logins have login_post in the form; what is left are the
  // item posts.
  std::vector<FakeRequest> ItemPosts() const {
    std::vector<FakeRequest> out;
    for (const FakeRequest& r : portal.RequestsTo("POST", "/index.php"))
      if (r.Query("action").empty() && r.Form("action") != "login_post") out.push_back(r);
    return out;
  }
  std::string car;
  int row = -1;
};

// The answer has spaces and line breaks, an escaped slash, a field before the image name and a
// numeric id. A search for fixed text would miss these, so the stored values show that the JSON
// was parsed: "foto\/a1.jpg" becomes "foto/a1.jpg" and 777 becomes "777;".
TEST_F(TessivarnoPublishTest, ThePhotoNamesComeFromTheParsedAnswer) {
  portal.AnswerSequence("POST", "/index.php",
                        {FakeAnswer::Json("{\"success\":true,\"uploadName\":\"a1.jpg\"}"),
                         FakeAnswer::Json("{\"success\":true,\"uploadName\":\"b2.jpg\"}"),
                         FakeAnswer::Json("{\n  \"photos\" : [ { \"image\" : \"foto\\/a1.jpg\" },\n"
                                          "    { \"title\": \"x\", \"image\": \"b2.jpg\" } ],\n  \"id\" : 777\n}")});
  Enqueue(false, true);
  RunQueue();
  EXPECT_EQ(Row(car, "adid"), "777;");
  EXPECT_EQ(Row(car, "images"), "foto/a1.jpg\r\nb2.jpg\r\n");
}

TEST_F(TessivarnoPublishTest, ANewAdUploadsItsPhotosAndStoresTheSitesId) {
  // The answers are given out in order: one for each of the two photos, then the one for the item.
  // The photos have to be uploaded first because the item post refers to them.
  portal.AnswerSequence("POST", "/index.php",
                        {FakeAnswer::Json("{\"success\":true,\"uploadName\":\"a1.jpg\"}"),
                         FakeAnswer::Json("{\"success\":true,\"uploadName\":\"b2.jpg\"}"),
                         FakeAnswer::Json("{\"id\":\"777\",\"photos\":[{\"image\":\"a1.jpg\"},{\"image\":\"b2.jpg\"}]}")});
  Enqueue(false, true);
  EXPECT_EQ(ListStatus(row), "Pubblicazione in corso...");
  RunQueue();

  const std::vector<FakeRequest> posts = portal.RequestsTo("POST", "/index.php");
  // Two uploads and one item, with no login because the session was still good.
  ASSERT_EQ(posts.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(posts[i].Query("action"), "ajax_upload");
    EXPECT_EQ(posts[i].File("qqfile").filename, "Image" + std::to_string(i + 1) + ".jpg");
    EXPECT_EQ(posts[i].File("qqfile").content_type, "image/jpeg");
    // The announced size must equal the number of bytes in the uploaded file part.
    EXPECT_EQ(posts[i].Form("qqtotalfilesize"), std::to_string(posts[i].File("qqfile").content.size()));
  }
  const FakeRequest& item = posts[2];
  EXPECT_EQ(item.Form("octoken"), "itemtok");
  EXPECT_EQ(item.Form("action"), "item_add_post");
  EXPECT_EQ(item.Form("page"), "item");
  EXPECT_EQ(item.Form("title[it_IT]"), "Fiat Punto");
  EXPECT_EQ(item.Form("price"), "4200");
  EXPECT_EQ(item.Form("contactName"), "Mario");
  EXPECT_EQ(item.Form("contactEmail"), "io@example.com");
  EXPECT_EQ(item.Form("scontoQZ"), "0");
  // Both uploaded names go with the item, and the two file fields below must be present in the
  // form as well.
  EXPECT_EQ(item.FormFields.count("ajax_photos[]"), 2u);
  EXPECT_TRUE(item.HasForm("photos[]"));
  EXPECT_TRUE(item.HasForm("qqfile"));

  EXPECT_EQ(Row(car, "adid"), "777;");
  EXPECT_EQ(Row(car, "status").rfind("Attivo ", 0), 0u);
  // The image names are kept one to a line, each closed by a line break, also the last.
  EXPECT_EQ(Row(car, "images"), "a1.jpg\r\nb2.jpg\r\n");
  EXPECT_EQ(PanelStatus(), "Status : Operazione completata!");
  EXPECT_EQ(ListStatus(row).rfind("Attivo ", 0), 0u);
}

// The site has accepted the item but its id cannot be saved. The panel has to give the id, since
// the table does not hold it.
TEST_F(TessivarnoPublishTest, AnAcceptedItemWhoseIdCannotBeStoredIsNotReportedDone) {
  // Only the row's final write fails; the marks before the request go in.
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::WriteRefused})) {
    SCOPED_TRACE(fault.Name);
    portal.Answer("POST", "/index.php", FakeAnswer::Json("{\"id\":\"777\",\"photos\":[]}"));
    Enqueue(false, false);
    {
      // The condition limits the fault to a new status beginning with "Attivo ", the write made
      // after the site's answer. Failing earlier writes would stop the run before the item is
      // sent.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(),
                                          .table = "table_tessivarno_annunci",
                                          .when = "NEW.status GLOB 'Attivo *'"});
      RunQueue();
    }
    EXPECT_EQ(Row(car, "adid"), "");
    EXPECT_EQ(PanelStatus(), ListingNotStoredPanelText("Tessivarno", "777", "il database non è stato scritto"));
    EXPECT_EQ(ListStatus(row), kListingNotStoredRowText);
    // The site holds the item: the next start knows that it may be online.
    EXPECT_TRUE(PublicationMarked("tessivarno", car));
    DropPanels();
  }
}

TEST_F(TessivarnoPublishTest, AnAdWithoutItsStatusRowIsNotQueuedAndItsRowSaysWhy) {
  // Without its status row the ad has no place where an id could be kept, so it must be turned
  // away before the queue.
  Database->Execute("DELETE FROM table_tessivarno_annunci WHERE idannuncio = ?", {car});
  dialogs.PushAnswer(platform::Answer::Ok);
  EnqueueRequest request;
  TMyItem item;
  item.Row = row;
  item.AdId = car;
  request.Items.push_back(item);
  // This request is not silent, so it asks its question; the answer was queued above.
  request.Silent = false;
  request.WithPhotos = true;
  FindPortalConnector("tessivarno")->EnqueueAds(request);
  EXPECT_TRUE(dialogs.WasAsked("Pubblicare su Tessivarno l'annuncio selezionato?"));
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_EQ(ListStatus(row), "Errore: stato Tessivarno dell'annuncio mancante!");
}

TEST_F(TessivarnoPublishTest, ARefusedOrLostItemPostIsAnErrorAndStoresNoId) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    const char* status;
  };
  // A redirect is shown as an ad probably present already, a refusal shows the site's own words,
  // and an answer that is late or unreadable shows the general Err.KO.
  const std::vector<Case> cases = {
      {"redirect", FakeAnswer(302, ""), "Status : Errore di Pubblicazione -> Probabilmente già presente sul sito."},
      {"site error", FakeAnswer::Json("{\"errore\":\"Titolo mancante\"}"),
       "Status : Errore di Pubblicazione -> Titolo mancante"},
      {"time-out", FakeAnswer::Delayed(200, "{\"id\":\"1\"}", kSlowReplyMs), "Status : Errore di Pubblicazione -> Err.KO"},
      {"garbage", FakeAnswer(200, "<html>boh</html>"), "Status : Errore di Pubblicazione -> Err.KO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    portal.Answer("POST", "/index.php", c.answer);
    Enqueue(false, false);
    RunQueue();
    EXPECT_EQ(PanelStatus(), c.status);
    EXPECT_EQ(Row(car, "adid"), "");
    // After a failed first publication the table and the list both say so; the full reason appears
    // only on the panel.
    EXPECT_EQ(Row(car, "status"), "Errore di Pubblicazione.");
    EXPECT_EQ(ListStatus(row), "Errore di Pubblicazione.");
    lista.topLevelItem(row)->setText(kListStatusColumn, "Pronto per la pubblicazione");
  }
}

TEST_F(TessivarnoPublishTest, ASentItemIsRecordedEvenWhenThePanelIsCancelled) {
  // The delay of 60 ms leaves the click on the cancel button time to arrive between the sent item
  // and its answer.
  portal.Answer("POST", "/index.php", FakeAnswer::Delayed(200, "{\"id\":\"888\"}", 60));
  Enqueue(false, false);
  // Dispatches until the site has received the item, because cancelling before that point would be
  // a different case: nothing would be online yet.
  ASSERT_TRUE(PumpUntil([&] {
    DispatchPublicationQueue();
    return !ItemPosts().empty();
  }));
  auto panels = areas.UploadPanels();
  ASSERT_FALSE(panels.empty());
  QTest::mouseClick(panels.back()->BtAnnulla, Qt::LeftButton);
  RunQueue();
  // Cancelling cannot take the item back from the site, so the run must still read the answer and
  // store the id. Otherwise the ad would be online without the program knowing its id.
  EXPECT_EQ(Row(car, "adid"), "888;");
  EXPECT_EQ(Row(car, "status").rfind("Attivo ", 0), 0u);
}

// An update reads the item's edit page first and takes the token and the secret from it; both have
// to go back with the post, next to the id.
TEST_F(TessivarnoPublishTest, AnUpdateWithoutPhotosPostsTheItemsSecretAndNoPhoto) {
  Database->Execute("UPDATE table_tessivarno_annunci SET adid = '555;', status = 'Attivo' WHERE idannuncio = ?", {car});
  portal.Answer("GET", "/item/edit/555/",
                FakeAnswer(200, "<input name='octoken' value='edtok'><input name=\"secret\" value=\"s3cr\">"
                                "<li photoid=\"9\" photoname=\"old.jpg\"></li>"));
  portal.Answer("POST", "/index.php", FakeAnswer::Json("{\"id\":\"555\"}"));
  Enqueue(true, false);
  RunQueue();
  const std::vector<FakeRequest> posts = portal.RequestsTo("POST", "/index.php");
  // A single post means that no photo was uploaded and that the photo named on the edit page was
  // not deleted.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Form("action"), "item_edit_post");
  EXPECT_EQ(posts[0].Form("id"), "555");
  EXPECT_EQ(posts[0].Form("secret"), "s3cr");
  EXPECT_EQ(posts[0].Form("octoken"), "edtok");
  EXPECT_EQ(posts[0].FormFields.count("ajax_photos[]"), 0u);
  EXPECT_EQ(Row(car, "status").rfind("Attivo ", 0), 0u);
  // The status got a time stamp, so the row was written after the update and does not just hold
  // its old text.
  EXPECT_NE(Row(car, "status"), "Attivo");
  // The item keeps its id: it is listed once.
  EXPECT_EQ(Row(car, "adid"), "555;");
}

// Here the publishing texts are checked for both failures that come before an item post. Neither
// may leave an id in the table.
TEST_F(TessivarnoPublishTest, AnUnreachableSiteOrARefusedLoginPostsNoItem) {
  portal.Answer("GET", "/shop", FakeAnswer::Delayed(200, LoggedInPage(), kSlowReplyMs));
  Enqueue(false, false);
  RunQueue();
  EXPECT_EQ(ListStatus(row), "Impossibile connettersi a Tessivarno");
  EXPECT_EQ(PanelStatus(), "Status : Impossibile connettersi a Tessivarno, verifica la connessione.");

  LoginForm(FakeAnswer(200, "<html>no</html>"));
  const size_t asked = dialogs.Count();
  lista.topLevelItem(row)->setText(kListStatusColumn, "Pronto per la pubblicazione");
  Enqueue(false, false);
  RunQueue();
  // The queue request was silent, so the only new dialog is the warning about the credentials.
  EXPECT_EQ(dialogs.Count(), asked + 1);
  EXPECT_EQ(dialogs.Texts().back(),
            "Sembra che i dati di accesso a Tessivarno non siano corretti, prova ad inserirli nuovamente.");
  EXPECT_EQ(PanelStatus(), "Status : Dati di accesso errati!");
  EXPECT_TRUE(ItemPosts().empty());
  EXPECT_EQ(Row(car, "adid"), "");
}

// A log line is of use only if it names the ad and the reason, and it may not contain the
// password. The cases cover a failure before the item post and three after it.
TEST_F(TessivarnoPublishTest, EveryFailedPublicationLogsWhatFailedWithoutSecrets) {
  struct Case {
    const char* name;
    bool unreachable;
    FakeAnswer answer;
    const char* what;
  };
  const std::vector<Case> cases = {
      {"unreachable", true, FakeAnswer(), "impossibile connettersi a Tessivarno"},
      {"site error", false, FakeAnswer::Json("{\"errore\":\"Titolo mancante\"}"), "Titolo mancante"},
      {"time-out", false, FakeAnswer::Delayed(200, "{\"id\":\"1\"}", kSlowReplyMs),
       "risposta del sito non riconosciuta"},
      {"garbage", false, FakeAnswer(200, "<html>boh</html>"), "risposta del sito non riconosciuta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    if (c.unreachable) portal.Answer("GET", "/shop", FakeAnswer::Delayed(200, LoggedInPage(), kSlowReplyMs));
    else {
      // The earlier case left a slow shop page in place, so the logged-in page has to be set again
      // for the others.
      portal.Answer("GET", "/shop", FakeAnswer(200, LoggedInPage()));
      portal.Answer("POST", "/index.php", c.answer);
    }
    Enqueue(false, false);
    RunQueue();
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    bool named = false;
    for (const std::string& line : lines) {
      EXPECT_FALSE(line.empty());
      // A line ending in " : " would be a message whose reason was left empty. The length test
      // avoids a start position below zero for very short lines.
      EXPECT_NE(line.substr(line.size() >= 3 ? line.size() - 3 : 0), " : ") << line;
      EXPECT_EQ(line.find("pa&ss=1"), std::string::npos) << line;
      // Both parts must stand in the same line; the ad in one line and the reason in another would
      // not tell which ad failed.
      if (line.find("annuncio " + car) != std::string::npos && line.find(c.what) != std::string::npos) named = true;
    }
    EXPECT_TRUE(named) << lines.back();
    lista.topLevelItem(row)->setText(kListStatusColumn, "Pronto per la pubblicazione");
  }
}

// The refusal text is 2 MiB long and the JSON breaks off inside it. The panel must show how it
// begins and still stay under 1000 characters.
TEST_F(TessivarnoPublishTest, AnUnclosedRefusalTextShowsOnlyItsBeginningOnThePanel) {
  TessivarnoTiming().ReadTimeoutMs = 30000;  // a large answer from the fake
  portal.Answer("POST", "/index.php", FakeAnswer::Json("{\"errore\":\"Titolo " + std::string(2 << 20, 'x')));
  Enqueue(false, false);
  RunQueue();
  const std::string status = PanelStatus();
  EXPECT_EQ(status.rfind("Status : Errore di Pubblicazione -> Titolo xxx", 0), 0u) << status.substr(0, 80);
  EXPECT_LT(status.size(), 1000u);
  EXPECT_EQ(Row(car, "adid"), "");
}

// The good body carries an id and a photo, so accepting a damaged form of it would fill adid or
// make the status active, and the checks below look for both.
TEST_F(TessivarnoPublishTest, TheTableOfBadAnswersStoresNoIdAndNoSuccess) {
  BadAnswerContext context;
  context.LoginPage = LoginFormPage();
  context.GoodBody = "{\"id\":\"777\",\"photos\":[{\"image\":\"a1.jpg\"}]}";
  context.ContentType = "application/json";
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    portal.Answer("POST", "/index.php", bad.Answer);
    Enqueue(false, false);
    RunQueue();
    EXPECT_EQ(PanelStatus().rfind("Status : Errore di Pubblicazione -> ", 0), 0u);
    EXPECT_EQ(Row(car, "adid"), "");
    EXPECT_NE(Row(car, "status").rfind("Attivo", 0), 0u);
    EXPECT_EQ(ListStatus(row), "Errore di Pubblicazione.");
    lista.topLevelItem(row)->setText(kListStatusColumn, "Pronto per la pubblicazione");
  }
}

// The nested text contains the id 777, but it must not be dug out: the run ends with the general
// error and the ad keeps an empty id.
TEST_F(TessivarnoPublishTest, ADeeplyNestedItemAnswerStoresNoId) {
  for (const DeepJson& deep : DeepJsonTexts("{\"id\":\"777\"}")) {
    SCOPED_TRACE(deep.Name);
    portal.Answer("POST", "/index.php", FakeAnswer::Json(deep.Text));
    Enqueue(false, false);
    RunQueue();
    EXPECT_EQ(PanelStatus(), "Status : Errore di Pubblicazione -> Err.KO");
    EXPECT_EQ(Row(car, "adid"), "");
    EXPECT_EQ(Row(car, "status"), "Errore di Pubblicazione.");
    EXPECT_EQ(ListStatus(row), "Errore di Pubblicazione.");
    lista.topLevelItem(row)->setText(kListStatusColumn, "Pronto per la pubblicazione");
  }
}

// Unlike a failed first publication, a failed update must not mark the ad as an error. The item is
// still online as it was, so its status, id and image names all stay.
TEST_F(TessivarnoPublishTest, AFailedUpdateKeepsTheItemsActiveStateAndId) {
  Database->Execute(
      "UPDATE table_tessivarno_annunci SET adid = '555;', status = 'Attivo 01/01/2024 10.00.00', images = 'old.jpg' "
      "WHERE idannuncio = ?",
      {car});
  lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024 10.00.00");
  portal.Answer("GET", "/item/edit/555/",
                FakeAnswer(200, "<input name='octoken' value='edtok'><input name=\"secret\" value=\"s3cr\">"));
  BadAnswerContext context;
  context.LoginPage = LoginFormPage();
  context.GoodBody = "{\"id\":\"555\",\"photos\":[{\"image\":\"a1.jpg\"}]}";
  context.ContentType = "application/json";
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    portal.Answer("POST", "/index.php", bad.Answer);
    Enqueue(true, false);
    RunQueue();
    EXPECT_NE(PanelStatus(), "Status : Operazione completata!");
    EXPECT_EQ(Row(car, "status"), "Attivo 01/01/2024 10.00.00");
    EXPECT_EQ(Row(car, "adid"), "555;");
    EXPECT_EQ(Row(car, "images"), "old.jpg");
    lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024 10.00.00");
  }
}

// Photos are replaced in the order upload, item, deletion. Deleting first would leave the online
// item without pictures if the item post then failed.
TEST_F(TessivarnoPublishTest, AnUpdateRemovesTheOldPhotosOnlyOnceTheItemHoldsTheNewOnes) {
  Database->Execute("UPDATE table_tessivarno_annunci SET adid = '555;', status = 'Attivo 01/01/2024 10.00.00' "
                    "WHERE idannuncio = ?",
                    {car});
  lista.topLevelItem(row)->setText(kListStatusColumn, "Attivo 01/01/2024 10.00.00");
  portal.Answer("GET", "/item/edit/555/",
                FakeAnswer(200, "<input name='octoken' value='edtok'><input name=\"secret\" value=\"s3cr\">"
                                "<li photoid=\"9\" photoname=\"old9.jpg\"></li><li photoid=\"8\" photoname=\"old8.jpg\">"));
  // Counts by the action in the address, which sets deletions apart from the uploads and item
  // posts sent to the same page.
  const auto deletions = [&] {
    size_t n = 0;
    for (const FakeRequest& r : portal.RequestsTo("POST", "/index.php"))
      if (r.Query("action") == "delete_image") ++n;
    return n;
  };
  // The item post fails: the old photos stay on the site.
  portal.AnswerSequence("POST", "/index.php",
                        {FakeAnswer::Json("{\"success\":true,\"uploadName\":\"n1.jpg\"}"),
                         FakeAnswer::Json("{\"success\":true,\"uploadName\":\"n2.jpg\"}"),
                         FakeAnswer(503, "Service Unavailable")});
  Enqueue(true, true);
  RunQueue();
  // Both new photos were uploaded, but the 503 came before any deletion, so the site's photos 9
  // and 8 remain.
  EXPECT_EQ(deletions(), 0u);
  EXPECT_EQ(Row(car, "status"), "Attivo 01/01/2024 10.00.00");

  // The item post is confirmed: then the old photos go, after it.
  portal.ClearRequests();
  // The same run once more, this time with a confirmed item.
  portal.AnswerSequence("POST", "/index.php",
                        {FakeAnswer::Json("{\"success\":true,\"uploadName\":\"n1.jpg\"}"),
                         FakeAnswer::Json("{\"success\":true,\"uploadName\":\"n2.jpg\"}"),
                         FakeAnswer::Json("{\"id\":\"555\",\"photos\":[{\"image\":\"n1.jpg\"},{\"image\":\"n2.jpg\"}]}"),
                         FakeAnswer::Json("{}")});
  Enqueue(true, true);
  RunQueue();
  const std::vector<FakeRequest> posts = portal.RequestsTo("POST", "/index.php");
  // Two uploads, one item and two deletions, counted from zero because the earlier requests were
  // cleared.
  ASSERT_EQ(posts.size(), 5u);
  EXPECT_EQ(posts[2].Form("action"), "item_edit_post");
  EXPECT_EQ(posts[2].FormFields.count("ajax_photos[]"), 2u);
  // The deletions come after the item post and follow the order of the edit page, 9 and then 8,
  // each with the id and the name read there.
  EXPECT_EQ(posts[3].Query("action"), "delete_image");
  EXPECT_EQ(posts[3].Form("id"), "9");
  EXPECT_EQ(posts[3].Form("code"), "old9.jpg");
  EXPECT_EQ(posts[4].Form("id"), "8");
  EXPECT_EQ(Row(car, "images"), "n1.jpg\r\nn2.jpg\r\n");
  EXPECT_EQ(Row(car, "adid"), "555;");
  EXPECT_EQ(PanelStatus(), "Status : Operazione completata!");
}

// The publishing counterpart of the verify test for unanswered logins: a late login answer is no
// refusal, so no warning about credentials appears and the saved cookies stay.
TEST_F(TessivarnoPublishTest, AnUnansweredLoginIsReportedAsAConnectionFault) {
  SaveSession("PHPSESSID=old; path=/\r\n");
  LoginForm(FakeAnswer::Delayed(200, LoggedInPage(), kSlowReplyMs));
  const size_t asked = dialogs.Count();
  Enqueue(false, false);
  RunQueue();
  EXPECT_EQ(PanelStatus(), "Status : Impossibile connettersi a Tessivarno, verifica la connessione.");
  EXPECT_EQ(ListStatus(row), "Impossibile connettersi a Tessivarno");
  EXPECT_EQ(dialogs.Count(), asked);
  EXPECT_EQ(SavedSession(), "PHPSESSID=old; path=/\r\n");
  EXPECT_TRUE(ItemPosts().empty());
}

// --- shop registration -----------------------------------------------------------------------

TEST_F(TessivarnoFixture, TheRegistrationAnswerDecidesTheDialogsState) {
  // The register button and the copy-from-Subito button as the run leaves them (unset: untouched).
  std::optional<bool> register_enabled, copy_enabled;
  OptionsService().EnableTessivarnoRegistration = [&](bool on) { register_enabled = on; };
  OptionsService().EnableTessivarnoCopyFromSubito = [&](bool on) { copy_enabled = on; };
  int saves = 0;
  // Only counts the calls and reports success, so the test can tell when the run asks for the
  // settings to be saved.
  OptionsService().Salvataggio = [&] { return ++saves, true; };
  struct Case {
    FakeAnswer answer;
    std::string text;
    bool registered;
    bool copy_enabled;
  };
  // The common beginning of the error texts; a case adds the last digit and the bracket, so err +
  // "2]" ends in [#Err0002].
  const std::string err = "Si è verificato un errore, riprova tra qualche minuto. [#Err000";
  // The answer word must match exactly: OKREG with a line break after it, with status 500 or after
  // the time limit registers nothing. ALREADY stands last because it sets the registered flag in
  // the file, and the cases before it expect the flag to be off.
  const std::vector<Case> cases = {
      {FakeAnswer(200, "SHOPEXISTS"), "Un negozio con questo nome è già presente su Tessivarno, scegline un altro!",
       false, true},
      {FakeAnswer(200, "REG_ERROR"), err + "2]", false, true},
      {FakeAnswer(200, "NOTEXISTS"),
       "Questa email non risulta registrata su Brivolampex. Contattaci per maggiori informazioni.", false, false},
      {FakeAnswer(200, "OKREG\r\n"), err + "3]", false, false},
      {FakeAnswer(500, "OKREG"), err + "3]", false, false},
      {FakeAnswer::Delayed(200, "OKREG", kSlowReplyMs), err + "3]", false, false},
      {FakeAnswer(200, "ALREADY"),
       "Questa email è già registrata su Tessivarno, puoi accedere semplicemente inserendo i dati di login.", true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.Body);
    portal.Answer("POST", "/api_user.php", c.answer);
    // Emptied before each case, so a value found afterwards was set by this run and not by the one
    // before.
    register_enabled.reset();
    copy_enabled.reset();
    const size_t asked = dialogs.Count();
    CallService("tessivarno", &ConnectorServices::StartTtessivarno_Registrazione, "Ttessivarno_Registrazione",
                std::string("io@example.com"), std::string("pw"), std::string("333"), std::string("Mario"),
                std::string("Negozio Mario"));
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > asked; }));
    // The result step goes on after its message.
    PumpUntil([&] { return register_enabled.value_or(false); }, 2000);
    EXPECT_EQ(dialogs.Texts().back(), c.text);
    EXPECT_EQ(IniFile(SettingsFilePath()).ReadBool("tessivarno", "registrato", false), c.registered);
    // Registered: both buttons are hidden and enabled; refused: the register button is enabled.
    EXPECT_EQ(register_enabled, true);
    // A button the run did not touch counts as disabled here. After NOTEXISTS and the Err0003
    // answers the copy button is therefore not enabled, though the register button is.
    EXPECT_EQ(copy_enabled.value_or(false), c.copy_enabled || c.registered);
  }
  const FakeRequest sent = portal.RequestsTo("POST", "/api_user.php").back();
  EXPECT_EQ(sent.Form("page"), "registration");
  // The shop name is sent in lower case: "Negozio Mario" went in, "negozio mario" arrives. The
  // seller's name keeps its capital.
  EXPECT_EQ(sent.Form("shop"), "negozio mario");
  EXPECT_EQ(sent.Form("name"), "Mario");
  EXPECT_EQ(sent.Form("phone"), "333");
  // Not even ALREADY, which sets the flag, asks for the settings to be saved; only the fresh
  // registration below does.
  EXPECT_EQ(saves, 0);

  portal.Answer("POST", "/api_user.php", FakeAnswer(200, "OKREG"));
  const size_t asked = dialogs.Count();
  CallService("tessivarno", &ConnectorServices::StartTtessivarno_Registrazione, "Ttessivarno_Registrazione",
              std::string("io@example.com"), std::string("pw"), std::string("333"), std::string("Mario"),
              std::string("negozio"));
  ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > asked; }));
  EXPECT_EQ(dialogs.Texts().back().rfind("La registrazione è avvenuta con successo!", 0), 0u);
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(IniFile(SettingsFilePath()).ReadBool("tessivarno", "registrato", false));
}

// The site has accepted the account but the settings file cannot be written. The user must learn
// that the lock on the account fields will not last, and must not read a message of success first.
TEST_F(TessivarnoFixture, AnAcceptedShopThatCannotBeRememberedSaysSo) {
  int saves = 0;
  OptionsService().Salvataggio = [&] { return ++saves, true; };
  for (const char* word : {"OKREG", "ALREADY"}) {
    SCOPED_TRACE(word);
    portal.Answer("POST", "/api_user.php", FakeAnswer(200, word));
    const size_t asked = dialogs.Count();
    {
      // A folder stands where the settings file should be, so writing the file fails. The guard
      // covers the whole wait because the write happens during the run.
      LocalFaultGuard guard(LocalFault::FileIsFolder, {.file = SettingsFilePath()});
      CallService("tessivarno", &ConnectorServices::StartTtessivarno_Registrazione, "Ttessivarno_Registrazione",
                  std::string("io@example.com"), std::string("pw"), std::string("333"), std::string("Mario"),
                  std::string("negozio"));
      // Waits for this particular message and not for the first new dialog, since another one
      // could come before it.
      ASSERT_TRUE(PumpUntil([&] { return dialogs.Texts().size() > asked &&
                                         dialogs.Texts().back().find("non è stato possibile salvarlo") !=
                                             std::string::npos; }));
    }
    const std::vector<std::string> all = dialogs.Texts();
    // Only the messages of this round are examined; those of the previous word are skipped.
    const std::vector<std::string> texts(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end());
    EXPECT_EQ(texts.back(),
              "Tessivarno ha accettato l'account, ma non è stato possibile salvarlo nel file delle impostazioni: al "
              "prossimo avvio i dati dell'account di Tessivarno saranno di nuovo modificabili.");
    for (const std::string& text : texts) EXPECT_EQ(text.find("con successo"), std::string::npos) << text;
    EXPECT_FALSE(IniFile(SettingsFilePath()).ReadBool("tessivarno", "registrato", false));
  }
  // The options are not saved for either word, also not for OKREG, which would save them if the
  // flag could be written.
  EXPECT_EQ(saves, 0);
}

// The expected word is plain text with no structure around it, so a damaged answer can be
// recognised only by its status and its exact content.
TEST_F(TessivarnoFixture, TheTableOfBadRegistrationAnswersRegistersNothing) {
  BadAnswerContext context;
  context.GoodBody = "OKREG";
  context.ContentType = "text/plain";
  context.SlowReplyMs = kSlowReplyMs;
  for (const BadAnswer& bad : BadAnswers(context)) {
    SCOPED_TRACE(bad.Name);
    portal.Answer("POST", "/api_user.php", bad.Answer);
    const size_t asked = dialogs.Count();
    CallService("tessivarno", &ConnectorServices::StartTtessivarno_Registrazione, "Ttessivarno_Registrazione",
                std::string("io@example.com"), std::string("pw"), std::string("333"), std::string("Mario"),
                std::string("negozio"));
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > asked; }));
    EXPECT_EQ(dialogs.Texts().back(), "Si è verificato un errore, riprova tra qualche minuto. [#Err0003]");
    EXPECT_FALSE(IniFile(SettingsFilePath()).ReadBool("tessivarno", "registrato", false));
  }
}

// Verify and delete both check the account before doing anything else: e-mail, password and the
// registered flag must all be there. The three refused cases lack one of them each.
TEST_F(TessivarnoFixture, ACommandNeedsTheShopRegistered) {
  struct Case {
    const char* name;
    std::string email, password;
    bool registered, allowed;
  };
  const std::vector<Case> cases = {
      {"registered", "io@example.com", "pw", true, true},
      {"not registered", "io@example.com", "pw", false, false},
      {"no password", "io@example.com", "", true, false},
      {"no e-mail", "", "pw", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSettingText("Tessivarno_Email", c.email);
    SetSettingText("Tessivarno_Password", c.password);
    Registered(c.registered);
    options_page.reset();
    const size_t asked = dialogs.Count();
    // The allowed case is stopped at its question, so it sends nothing and the final count of
    // requests can be zero for the whole test.
    dialogs.PushAnswer(platform::Answer::No);  // the question, when it comes
    VerifyRequest request;
    FindPortalConnector("tessivarno")->VerifyAll(request);
    ASSERT_GT(dialogs.Count(), asked);
    if (c.allowed) {
      // Index asked is the first dialog after the command, so this also shows that no other
      // message came before the question.
      EXPECT_EQ(dialogs.Asked().at(asked).text, "Verificare tutti gli annunci di Tessivarno in lista?");
      continue;
    }
    EXPECT_EQ(dialogs.Asked().at(asked).text, "Inserisci tutti i dati necessari a caricare l'annuncio su Tessivarno!");
    EXPECT_EQ(dialogs.Asked().at(asked).caption, "Dati mancanti");
    EXPECT_EQ(options_page, OptionsPage::TessivarnoAccount);
    // Silent callers are refused without a word.
    const size_t before = dialogs.Count();
    DeleteRequest silent;
    // A silent caller has no user in front of it, so the refusal must show no dialog.
    silent.Silent = true;
    silent.Lista = &lista;
    FindPortalConnector("tessivarno")->DeleteSelected(silent);
    EXPECT_EQ(dialogs.Count(), before);
  }
  EXPECT_EQ(portal.Requests().size(), 0u);
}

// Drives the registration through the real options dialog, from the button click to the locked
// fields. The other registration tests call the service and replace the dialog's part with their
// own functions.
class TessivarnoRegistrationDialogTest : public TessivarnoFixture {
 protected:
  void SetUp() override {
    TessivarnoFixture::SetUp();
    // The global pointer is changed for the length of the test. TearDown puts the old one back
    // before the member dialog is destroyed, so that it does not point to a dead object.
    previous_ = Form_Opzioni;
    Form_Opzioni = &dialog;
    InstallOptions();
    ASSERT_TRUE(Caricamento(dialog, SettingsFilePath(), false));
  }
  void TearDown() override {
    Form_Opzioni = previous_;
    TessivarnoFixture::TearDown();
  }
  // Fills in the account, presses the button and returns after the result step. The second wait is
  // not asserted; if the button stays disabled, the checks in the test show it.
  void Register(FakeAnswer answer) {
    portal.Answer("POST", "/api_user.php", std::move(answer));
    dialog.Tessivarno_Email->setText("io@example.com");
    dialog.Tessivarno_Password->setText("pw");
    dialog.Tessivarno_telefono->setText("333");
    dialog.Tessivarno_Venditore->setText("Mario");
    dialog.Tessivarno_NomeNegozio->setText("negozio");
    const size_t asked = dialogs.Count();
    dialog.Bt_Registrati_Tessivarno->click();
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > asked; }));
    // The result step goes on after its message.
    PumpUntil([&] { return dialog.Bt_Registrati_Tessivarno->isEnabled(); }, 2000);
  }
  // The password is left out because it stays editable. isHidden is used since it tells whether
  // the button itself was hidden; isVisible would also be false just because the dialog is not
  // shown.
  bool Locked() const {
    for (QLineEdit* edit : {dialog.Tessivarno_Email, dialog.Tessivarno_telefono, dialog.Tessivarno_Venditore,
                            dialog.Tessivarno_NomeNegozio})
      if (!edit->isReadOnly()) return false;
    return dialog.Bt_Registrati_Tessivarno->isHidden() && dialog.BtCopiaDaSubitoTessivarno->isHidden() &&
           dialog.Bt_Registrati_Tessivarno->isEnabled() && dialog.BtCopiaDaSubitoTessivarno->isEnabled();
  }
  TForm_Opzioni dialog;
  TForm_Opzioni* previous_ = nullptr;
};

TEST_F(TessivarnoRegistrationDialogTest, AnAcceptedOrKnownShopLocksTheAccountFields) {
  for (const char* word : {"OKREG", "ALREADY"}) {
    SCOPED_TRACE(word);
    // Both the file and the widgets go back to the unregistered state, or the second word would
    // start with the fields already locked by the first.
    Registered(false);
    dialog.ApplyTessivarnoRegistrato(false);
    EXPECT_FALSE(dialog.Bt_Registrati_Tessivarno->isHidden());
    EXPECT_FALSE(dialog.Tessivarno_Email->isReadOnly());
    Register(FakeAnswer(200, word));
    EXPECT_TRUE(Locked());
    // The password must remain open, so the user can correct it here after changing it on the
    // site.
    EXPECT_FALSE(dialog.Tessivarno_Password->isReadOnly());
    EXPECT_TRUE(IniFile(SettingsFilePath()).ReadBool("tessivarno", "registrato", false));
    // The account check, which had no valid registration before, now lets commands through without
    // a restart.
    EXPECT_TRUE(TessivarnoCheckAccount(true));
  }
}

// After a refusal the user has to be able to choose another name and try again, so the fields stay
// open and the button is visible and enabled, while commands are still turned away.
TEST_F(TessivarnoRegistrationDialogTest, ARefusedShopLeavesTheFieldsOpen) {
  Registered(false);
  dialog.ApplyTessivarnoRegistrato(false);
  Register(FakeAnswer(200, "SHOPEXISTS"));
  EXPECT_FALSE(dialog.Tessivarno_Email->isReadOnly());
  EXPECT_FALSE(dialog.Bt_Registrati_Tessivarno->isHidden());
  EXPECT_TRUE(dialog.Bt_Registrati_Tessivarno->isEnabled());
  EXPECT_FALSE(TessivarnoCheckAccount(true));
}

}  // namespace
