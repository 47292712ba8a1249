/*
 * Tests the vendor news, the assistance ticket and the autofeed countdown, with a local HTTP
 * server in place of the vendor's. Network work runs on worker threads, and its results reach the
 * windows only when the test pumps messages, so tests call Finish or pump by hand before checking.
 * Timeouts and tick lengths are globals, shortened for the tests and set back afterwards. Requests
 * to start a program go to a recorder, so a test can check the target and arguments.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "options/form_opzioni.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "mainwindow/form_assistenza.h"
#include "mainwindow/form_news.h"
#include "mainwindow/other_commands.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "platform/ui_thread.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

constexpr const char* kExpired =
    "Il Ticket di assistenza non risulta aperto oppure è scaduto, contatta lo staff per maggiori informazioni.";

// Kept outside the fixture because RecordShell is a plain function with no object to write to.
// SetUp empties it for each test.
std::vector<platform::ShellRequest> started;
bool RecordShell(const platform::ShellRequest& request) {
  started.push_back(request);
  return true;
}

// The vendor server on 127.0.0.1; "hang" answers only when the test ends.
class VendorServer {
 public:
  VendorServer() {
    server.server().Get("/news.php", [this](const httplib::Request&, httplib::Response& res) { Answer(res); });
    server.server().Post("/getticket.php", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The handler runs on a server thread, so the request is stored under the mutex. The inner
        // block releases it before Answer, which locks the same non-recursive mutex and would
        // otherwise deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        body = req.body;
        content_type = req.get_header_value("Content-Type");
      }
      Answer(res);
    });
    server.Start();
    // The address is passed through the environment, which belongs to the whole process, so the
    // destructor removes it again.
    setenv("BRIVOLAMPEX_VENDOR_URL", server.base_url().c_str(), 1);
  }
  // Wakes a handler that is still hanging, so that it need not wait out its five seconds while the
  // server is being taken down.
  ~VendorServer() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    cv.notify_all();
    unsetenv("BRIVOLAMPEX_VENDOR_URL");
  }
  void Answer(httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mutex);
    // The wait ends on release or after five seconds, well past the 300 ms read timeouts set by
    // the fixture, so the client gives up first. Waiting unlocks the mutex, so the test can still
    // change the fields meanwhile.
    if (hang) cv.wait_for(lock, std::chrono::seconds(5), [this] { return released; });
    res.status = status;
    res.set_content(answer, "text/plain; charset=utf-8");
  }

  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  bool hang = false;
  int status = 200;
  std::string answer;
  std::string body, content_type;
  // Declared last and so destroyed first, while the mutex, the condition variable and the answer
  // fields used by its handlers still exist.
  FakeHttpServer server;
};

class NewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<TempDataFolder>();
    databases = std::make_unique<TestDatabases>(*folder);
    dialogs = std::make_unique<ScriptedDialogs>();
    options = std::make_unique<TForm_Opzioni>();
    Form_Opzioni = options.get();
    // Short timeouts let the cases without an answer fail quickly. TearDown puts the longer values
    // back, because these are globals shared with other tests.
    NewsReadTimeoutMs = 300;
    TicketDelayMs = 0;
    TicketReadTimeoutMs = 300;
    started.clear();
    platform::SetShellRecorder(&RecordShell);
  }
  void TearDown() override {
    platform::SetShellRecorder(nullptr);
    // Deleting a null pointer does nothing, so this also suits tests that never opened the window.
    // The pointer is then cleared so the next test does not see a deleted form.
    delete Form_Assistenza;
    Form_Assistenza = nullptr;
    NewsReadTimeoutMs = 45000;
    TicketDelayMs = 2000;
    TicketReadTimeoutMs = 200000;
    Form_Opzioni = nullptr;
    options.reset();
    dialogs.reset();
    databases.reset();
    folder.reset();
  }

  // Waits for the worker, then runs what it queued for the user-interface thread.
  static void Finish(const std::shared_ptr<platform::WorkerThread>& worker) {
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(worker->WaitFor(5000));
    // Several rounds are run, because handling one message may queue another.
    for (int i = 0; i < 5; ++i) platform::ProcessMessages();
  }

  // Writes the program and its arguments to the settings file under the given keys. The older
  // assistance variant uses other keys, so both can be set side by side.
  void SetProgram(const std::string& key, const std::string& program, const std::string& args_key,
                  const std::string& args) {
    IniFile ini(SettingsFilePath());
    ini.WriteString("Assistenza", key, program);
    ini.WriteString("Assistenza", args_key, args);
    ASSERT_TRUE(ini.Save());
  }

  std::unique_ptr<TempDataFolder> folder;
  std::unique_ptr<TestDatabases> databases;
  std::unique_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<TForm_Opzioni> options;
};

// The window appears for a 200 answer with text. An empty body, a status of 500 or a timeout
// leaves it hidden without a dialog, and with the no-news setting no worker is started at all.
TEST_F(NewsTest, NewsShownOnlyForAGoodAnswer) {
  VendorServer vendor;
  struct Case {
    const char* name;
    bool no_news;
    int status;
    std::string answer;
    bool hang;
    bool shown;
  } cases[] = {
      {"news", false, 200, "Novità: versione 5 \"beta\"\r\nRiga 2", false, true},
      {"no news setting", true, 200, "Novità", false, false},
      {"empty answer", false, 200, "", false, false},
      {"server error", false, 500, "Errore", false, false},
      {"no answer", false, 200, "Tardi", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The lock is needed because the server thread reads these fields while answering.
      std::lock_guard<std::mutex> lock(vendor.mutex);
      vendor.status = c.status;
      vendor.answer = c.answer;
      vendor.hang = c.hang;
    }
    options->NoNews->setChecked(c.no_news);
    TForm_News form;
    auto worker = form.CaricaNews();
    if (c.no_news) {
      EXPECT_EQ(worker, nullptr);
    } else {
      Finish(worker);
    }
    EXPECT_EQ(form.isVisible(), c.shown);
    EXPECT_EQ(form.windowTitle().toStdString(), "Aggiornamenti da Brivolampex");
    // The text box gives back its lines separated by a plain line feed, so the expected text is
    // converted before comparing.
    if (c.shown) EXPECT_EQ(form.News->toPlainText(), QString::fromUtf8(c.answer.c_str()).replace("\r\n", "\n"));
    // The form is a local of this loop pass, so the global must not keep pointing to it.
    if (Form_News == &form) Form_News = nullptr;
  }
  EXPECT_EQ(dialogs->Count(), 0u);
}

TEST_F(NewsTest, TicketOpenStartsTheProgramWithItsArguments) {
  VendorServer vendor;
  vendor.answer = "1";
  options->Subito_Email->setText("mario@esempio.it");
  options->Subito_Cellulare->setText("+39 333 1234567");
  SetProgram("programma", "/opt/assist/remote", "parametri", "--id \"a b\"; rm -rf x");
  auto worker = Aprilaconsollediassistenza1Click();
  ASSERT_NE(Form_Assistenza, nullptr);
  // Checked before Finish, while the worker's result has not yet been handled on this thread.
  EXPECT_EQ(Form_Assistenza->PanelAvviso->text().toStdString(), "Apertura Ticket in corso,attendere...");
  Finish(worker);
  // Form encoding turns the at sign into %40, the leading plus into %2B and each space into a
  // plus.
  EXPECT_EQ(vendor.body, "email=mario%40esempio.it&cellulare=%2B39+333+1234567");
  EXPECT_EQ(vendor.content_type, "application/x-www-form-urlencoded; charset=UTF-8");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].start_program);
  EXPECT_EQ(started[0].target, "/opt/assist/remote");
  // The quotes group words and are dropped, so the quoted part and the semicolon after it become
  // the single argument "a b;". The semicolon has no shell meaning, and the rest is passed as
  // ordinary arguments.
  EXPECT_EQ(started[0].arguments, (std::vector<std::string>{"--id", "a b;", "rm", "-rf", "x"}));
  EXPECT_FALSE(Form_Assistenza->isVisible());
  EXPECT_EQ(dialogs->Count(), 0u);

  // The older variant uses its own program.
  SetProgram("programma_vecchio", "/opt/assist/old", "parametri_vecchio", "");
  Finish(Vecchiosistemadiassistenza1Click());
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].target, "/opt/assist/old");
  EXPECT_TRUE(started[1].arguments.empty());
}

// Only the exact body "1" with a good status counts as an open ticket. "1 " is refused because the
// blank is not trimmed, and a "1" sent with status 500 is refused too.
TEST_F(NewsTest, NoTicketStartsNothing) {
  VendorServer vendor;
  SetProgram("programma", "/opt/assist/remote", "parametri", "");
  struct Case {
    const char* name;
    std::string answer;
    int status;
    bool hang;
  } cases[] = {{"zero", "0", 200, false},
               {"one with blanks", "1 ", 200, false},
               {"error page", "1", 500, false},
               {"no answer", "1", 200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(vendor.mutex);
      vendor.answer = c.answer;
      vendor.status = c.status;
      vendor.hang = c.hang;
    }
    const size_t asked = dialogs->Count();
    Finish(Aprilaconsollediassistenza1Click());
    ASSERT_EQ(dialogs->Count(), asked + 1);
    EXPECT_EQ(dialogs->Texts().back(), kExpired);
    EXPECT_EQ(dialogs->Asked().back().caption, "Attenzione");
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(Form_Assistenza->isVisible());
  }
}

TEST_F(NewsTest, OpenTicketWithoutProgramSaysSo) {
  VendorServer vendor;
  vendor.answer = "1";
  // No program was written to the settings, so the open ticket leads to a message instead of a
  // start.
  Finish(Aprilaconsollediassistenza1Click());
  EXPECT_TRUE(started.empty());
  ASSERT_EQ(dialogs->Count(), 1u);
  EXPECT_NE(dialogs->Texts()[0].find("non è impostato"), std::string::npos);
  EXPECT_FALSE(Form_Assistenza->isVisible());
}

TEST_F(NewsTest, AutofeedCountsDownAndRunsWhenDue) {
  AutofeedTickMs = 2;
  AutofeedCountdownStart = 300;
  std::vector<std::string> texts;
  std::atomic<int> due{0};
  auto watcher = platform::StartWorker<TSupergestionale_autofeed>(
      [&](const std::string& text) { texts.push_back(text); }, [&] { ++due; });
  while (texts.empty()) platform::SleepPumping(1);
  watcher->Terminate();
  ASSERT_TRUE(watcher->WaitFor(2000));
  for (int i = 0; i < 5; ++i) platform::ProcessMessages();
  // The first text already shows one second less than the start: 300 - 1 = 299 seconds, which is 4
  // minutes and 59 seconds.
  EXPECT_EQ(texts.front(), "Prossimo controllo tra : 00.04.59");
  EXPECT_EQ(texts.back(), "Prossimo controllo tra : --:--:--");

  AutofeedCountdownStart = 3;
  texts.clear();
  watcher = platform::StartWorker<TSupergestionale_autofeed>(
      [&](const std::string& text) { texts.push_back(text); }, [&] { ++due; });
  while (due < 2) platform::SleepPumping(1);
  watcher->Terminate();
  ASSERT_TRUE(watcher->WaitFor(2000));
  for (int i = 0; i < 5; ++i) platform::ProcessMessages();
  // Counting down from 3 takes three steps, so two due runs give at least 2 x 3 = 6 texts.
  EXPECT_GE(texts.size(), 6u);
  EXPECT_EQ(texts[0], "Prossimo controllo tra : 00.00.02");
  AutofeedTickMs = 1000;
  AutofeedCountdownStart = 300;
}

TEST_F(NewsTest, AutofeedRunNeverTwiceAtOnce) {
  EXPECT_FALSE(AutofeedRun(""));
  EXPECT_TRUE(dialogs->Texts().empty());
  auto import_windows = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == "Form_ImportaCSV") ++n;
    return n;
  };
  // The run opens the unattended import window; a second due run while it is still open
  // opens no second one.
  EXPECT_TRUE(AutofeedRun("http://127.0.0.1:9/feed"));
  // The run is already reported as over while its window is still open, so this flag does not tell
  // whether an import window exists.
  EXPECT_FALSE(AutofeedRunGoing());
  EXPECT_EQ(import_windows(), 1);
  EXPECT_TRUE(AutofeedRun("http://127.0.0.1:9/feed"));
  EXPECT_EQ(import_windows(), 1);
  EXPECT_TRUE(dialogs->Texts().empty());
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "Form_ImportaCSV") w->close();
  platform::ProcessMessages();
  EXPECT_EQ(import_windows(), 0);
}

TEST_F(NewsTest, AutofeedFollowsTheOptionsLabel) {
  AutofeedTickMs = 2;
  auto watcher = StartSupergestionaleAutofeed();
  ASSERT_NE(watcher, nullptr);
  EXPECT_EQ(options->SupergestionaleWatcher, watcher);
  while (options->Supergestionale_labelcheck->text().toStdString() != "Prossimo controllo tra : 00.04.59")
    platform::SleepPumping(1);
  // Stopping clears the pointer held by the options form. The local copy keeps the worker alive,
  // so the test can still wait for its end.
  StopSupergestionaleAutofeed();
  EXPECT_EQ(options->SupergestionaleWatcher, nullptr);
  ASSERT_TRUE(watcher->WaitFor(2000));
  for (int i = 0; i < 5; ++i) platform::ProcessMessages();
  EXPECT_EQ(options->Supergestionale_labelcheck->text().toStdString(), "Prossimo controllo tra : --:--:--");
  AutofeedTickMs = 1000;
}

}  // namespace
