// The version check and the start of ordinary work, against a real local server.
#include "startup/version_check.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>

#include "startup/backup_commands.h"
#include "core/database.h"
#include "startup/form_nag.h"
#include "options/form_opzioni.h"
#include "startup/startup.h"
#include "platform/ui_thread.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"
#include "core/ini_file.h"
#include "core/settings_values.h"

namespace {
// An address on 127.0.0.1 where nothing listens: connections are refused at once.
std::string ClosedAddress() {
  // The port is left at 0, so bind lets the system pick a free one and getsockname reads which it
  // was. The socket never listens and is closed before the address is returned.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}
}  // namespace

// A higher number isn't enough to count as a new version: 1.18.05 does, with or without a line
// end, while 1.19.00 means nothing. Error pages and cut numbers such as 1.1 also mean nothing, so
// a faulty server can't trigger a notice.
TEST(VersionAnswer, MeaningOfEachAnswer) {
  struct Case {
    const char* answer;
    VersionAnswerKind kind;
  } cases[] = {
      {"1.18.05", VersionAnswerKind::NewVersion},   {"1.18.05\r\n", VersionAnswerKind::NewVersion},
      {"1.18.00", VersionAnswerKind::Nothing},      {"1.19.00", VersionAnswerKind::Nothing},
      {"", VersionAnswerKind::Nothing},             {"<html>500</html>", VersionAnswerKind::Nothing},
      {"1.1", VersionAnswerKind::Nothing},          {"manutenzione: server fermo", VersionAnswerKind::Maintenance},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyVersionAnswer(c.answer), c.kind) << c.answer;
  std::string message;
  // The leading word is replaced by a fixed title and the rest of the answer is kept as the server
  // wrote it.
  ClassifyVersionAnswer("manutenzione ritorniamo alle 14.00", &message);
  EXPECT_EQ(message, "Manutenzione : ritorniamo alle 14.00");
}

namespace {

// The road from the version thread to FinishStartup with the real options dialog and databases.
class StartupRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // The defaults come back first and the test's values go on top. No delay keeps the test short,
    // and a backup repeat of one hour can't come round while a test runs.
    ResetCoreTiming();
    CoreTiming().VersionCheckDelayMs = 0;
    CoreTiming().VersionReadTimeoutMs = 3000;
    CoreTiming().BackupRepeatMs = 3600LL * 1000;
    // Ending the program and the exit watchdog are replaced, so a road that ends the program only
    // raises a counter and the test process goes on.
    SetEndProgramHandler([this] { ++ended; });
    SetExitWatchdogAction([] {});
    MainWindow = MainWindowCalls();
    MainWindow.ShowUpdateNotice = [this] { ++notices; };
    MainWindow.FinishStartupMain = [this] { ++finished; };
    options = new TForm_Opzioni();
    // A user who already gave the account identity.
    IniFile ini(SettingsFilePath());
    ini.WriteString("Account", "email", "mario@example.it");
    ini.WriteString("Account", "cellulare", "3331234567");
    ini.Save();
  }
  void TearDown() override {
    // The backup is stopped before the options dialog is deleted. The main window calls and the
    // end handler capture this fixture, so they are replaced before it is destroyed.
    StopAutoBackup();
    delete options;
    MainWindow = MainWindowCalls();
    SetEndProgramHandler({});
    ResetCoreTiming();
    unsetenv("BRIVOLAMPEX_VENDOR_URL");
  }
  // Runs the version thread and waits for the end of the road (or of the program).
  void RunVersionCheck(const std::string& base_url) {
    // The address must be set before the worker starts, because the version thread is what uses
    // it.
    setenv("BRIVOLAMPEX_VENDOR_URL", base_url.c_str(), 1);
    auto check = platform::StartWorker<TCheckVersion>();
    // The end of the thread isn't the end of the road: the remaining steps need the event loop, so
    // events are handled until finished or ended moves or 20 seconds are over.
    ASSERT_TRUE(check->WaitFor(20000));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (finished == 0 && ended == 0 && std::chrono::steady_clock::now() < give_up) platform::SleepPumping(10);
  }

  // The databases are opened in this folder, so it is declared before them. Members are destroyed
  // in reverse order, which closes the files before the folder goes.
  TempDataFolder folder;
  TestDatabases dbs{folder};
  ScriptedDialogs dialogs;
  TForm_Opzioni* options = nullptr;
  int notices = 0;
  int finished = 0;
  int ended = 0;
};

}  // namespace

TEST_F(StartupRoad, AnswersOfTheVendorServer) {
  struct Case {
    const char* answer;
    int notices;
  } cases[] = {{"1.18.05", 1}, {"1.18.00", 0}, {"\x01\x02garbage\xff", 0}, {"1.19.00", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Counts left from the previous answer would end the wait in RunVersionCheck at once, before
    // this round had done anything.
    notices = finished = ended = 0;
    FakeHttpServer server;
    // The handler keeps its own copy of the text, since it runs on a thread of the server.
    const std::string body = c.answer;
    server.server().Get("/version.php", [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/html");
    });
    server.Start();
    RunVersionCheck(server.base_url());
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(finished, 1);  // after the daily backup (AutoBackup is on by default)
    EXPECT_EQ(ended, 0);
    // Each round begins with no backup running, as the first one does.
    StopAutoBackup();
  }
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "Backup" /
                                      MainBackupName(QDate::currentDate())));
  EXPECT_TRUE(dialogs.Texts().empty());
}

// Maintenance is the one answer here that stops the start: the user sees the server's text and
// FinishStartupMain is never called.
TEST_F(StartupRoad, MaintenanceAnswerShowsTheMessageAndEnds) {
  FakeHttpServer server;
  server.server().Get("/version.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("manutenzione Torniamo online alle 15", "text/html");
  });
  server.Start();
  RunVersionCheck(server.base_url());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(finished, 0);
  // The checks below read the first entry, so the test stops here if there isn't exactly one.
  ASSERT_EQ(dialogs.Asked().size(), 1u);
  EXPECT_EQ(dialogs.Asked()[0].caption, "Manutenzione");
  EXPECT_EQ(dialogs.Asked()[0].text, "Manutenzione : Torniamo online alle 15");
}

TEST_F(StartupRoad, NoServerAndErrorPagesStartNormally) {
  {
    FakeHttpServer server;
    server.server().Get("/version.php", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      // The body would announce a new version if it were read without regard to the status. No
      // notice proves that the 500 is respected.
      res.set_content("1.18.05", "text/html");
    });
    server.Start();
    RunVersionCheck(server.base_url());
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(finished, 1);
  }
  StopAutoBackup();
  // Without this the second wait would end at once on the count of the first run.
  finished = 0;
  const std::string closed_url = ClosedAddress();
  // With the daily backup switched off, the road must still reach FinishStartupMain. The first
  // half covers it with the backup on.
  options->AutoBackup->setChecked(false);
  RunVersionCheck(closed_url);
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(ended, 0);
}

TEST(CloseQuestions, QuestionsAndAnswers) {
  const std::string kTwoQueuedOneRunning =
      "Pubblicazioni in coda : 2\r\nPubblicazioni in corso : 1\r\n\r\nChiudendo Brivolampex verranno tutte "
      "annullate e non ripartiranno al prossimo avvio.\r\nSicuro di voler chiudere?";
  struct Case {
    bool publications;
    bool schedule;
    // Handed out in order, one for each question. A row with two answers expects two questions in
    // asked.
    std::vector<platform::Answer> answers;
    std::vector<std::string> asked;
    bool can_close;
    // This isn't the same as can_close: when the first question gets Yes and the second No, the
    // close is refused but the flag is expected to be set.
    bool closing;
  } cases[] = {
      {false, false, {platform::Answer::Yes}, {"Chiudere Brivolampex?"}, true, true},
      {false, false, {platform::Answer::No}, {"Chiudere Brivolampex?"}, false, false},
      {true, false, {platform::Answer::No},
       {kTwoQueuedOneRunning}, false, false},
      // Yes to the running publications is the answer: no second question.
      {true, false, {platform::Answer::Yes},
       {kTwoQueuedOneRunning}, true, true},
      {true, true, {platform::Answer::Yes, platform::Answer::No},
       {kTwoQueuedOneRunning,
        "Chiudendo Brivolampex non sarà possibile eseguire la programmazione automatica per rimettere in cima gli "
        "annunci.\r\n\r\nChiudere ugualmente?"},
       false, true},
      {false, true, {platform::Answer::Yes},
       {"Chiudendo Brivolampex non sarà possibile eseguire la programmazione automatica per rimettere in cima gli "
        "annunci.\r\n\r\nChiudere ugualmente?"},
       true, true},
  };
  TForm_Opzioni options;
  // The box stays checked for all rows, so what differs between them is the answer of
  // ScheduleRunning.
  options.ScheduleBox->setChecked(true);
  for (const Case& c : cases) {
    ScriptedDialogs dialogs;
    for (auto a : c.answers) dialogs.PushAnswer(a);
    int watchdogs = 0;
    int saved = 0;
    // With no waiting time the watchdog acts at once after an accepted close, and the replaced
    // action only counts it.
    CoreTiming().ExitWatchdogMs = 0;
    SetExitWatchdogAction([&] { ++watchdogs; });
    // An earlier row may have left the flag set, which would hide whether this one sets it.
    AppClosing = false;
    MainWindow = MainWindowCalls();
    MainWindow.Publications = [&] { return c.publications ? PublicationCounts{2, 1} : PublicationCounts{}; };
    MainWindow.ScheduleRunning = [&] { return c.schedule; };
    MainWindow.SalvaDimensioniFinestra = [&] { ++saved; };
    EXPECT_EQ(ConfirmClose(), c.can_close);
    EXPECT_EQ(dialogs.Texts(), c.asked);
    EXPECT_EQ(AppClosing.load(), c.closing);
    // The window size is saved only when the program really closes.
    EXPECT_EQ(saved, c.can_close ? 1 : 0);
    // The watchdog may act a little after ConfirmClose returns, so accepted rows wait up to 5
    // seconds for it. Refused rows don't wait.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (c.can_close && watchdogs == 0 && std::chrono::steady_clock::now() < give_up) platform::SleepPumping(5);
    EXPECT_EQ(watchdogs > 0, c.can_close);
  }
  // The calls and the watchdog action hold references to variables of the loop's last round, which
  // no longer exist, so they must not stay in the globals.
  MainWindow = MainWindowCalls();
  SetExitWatchdogAction({});
  ResetCoreTiming();
  AppClosing = false;
}
