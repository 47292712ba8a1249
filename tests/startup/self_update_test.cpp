// Download of the installer: checks, cancel, and that nothing is started.
#include "startup/self_update.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "platform/app_paths.h"
#include "support/fake_http_server.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {
// An address on 127.0.0.1 where nothing listens: connections are refused at once.
std::string ClosedAddress() {
  // The structure is zeroed, so bind asks for port 0 and the system picks a free one; getsockname
  // then tells which. The socket never listens and is closed before the address is used.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  // The port is stored in network byte order and has to be turned round before printing: the bytes
  // 0x1F 0x90 stand for 8080.
  return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}
}  // namespace

TEST(UpdateNotice, BlinkTextsAndAddresses) {
  const std::string click = "   --== Clicca qui per aggiornare! ==--";
  const std::string news = "   --== Nuova versione disponibile! ==--";
  // An empty label starts with the invitation to click; from then on each text leads to the other,
  // so the label itself is the only state of the blinking.
  EXPECT_EQ(NextUpdateBlinkText(""), click);
  EXPECT_EQ(NextUpdateBlinkText(click), news);
  EXPECT_EQ(NextUpdateBlinkText(news), click);
  EXPECT_EQ(UpdatePathFor("Rev1"), "/download/SetupUpdate.exe");
  EXPECT_EQ(UpdatePathFor("rev2 beta"), "/download/SetupBeta.exe");
}

TEST(InstallerDownload, OnlyAWholeAnswerIsKept) {
  FakeHttpServer server;
  // The two letters and the filler make exactly 300,000 bytes, so the limit of 299,999 in the
  // table below is too small by a single byte.
  const std::string installer = "MZ" + std::string(299998, 'M');
  server.server().Get("/ok", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(installer, "application/octet-stream");
  });
  server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", "text/html");
  });
  server.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "application/octet-stream");
  });
  // This body is one byte longer than kMaxInstallerBytes: 2 letters plus the limit less 1. It is
  // accepted only because its case passes the higher kInstallerCapBytes.
  const std::string large = "MZ" + std::string(kMaxInstallerBytes - 1, 'L');
  server.server().Get("/large", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(large, "application/octet-stream");
  });
  server.Start();
  TempDataFolder folder;
  const std::string target = folder.file("Setup.exe");
  std::atomic<bool> cancel{false};
  // The body is null where the download must fail, and it is read only in the complete cases.
  struct Case {
    const char* path;
    std::int64_t limit;
    bool complete;
    const std::string* body;
  } cases[] = {
      {"/ok", kMaxInstallerBytes, true, &installer},
      {"/ok", 299999, false, nullptr},  // larger than the limit
      {"/missing", kMaxInstallerBytes, false, nullptr},
      {"/empty", kMaxInstallerBytes, false, nullptr},
      {"/large", kInstallerCapBytes, true, &large},  // an installer over 20,000,000 bytes is a valid one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
    std::error_code ec;
    // A file left by an earlier case would make a failed download look kept. The error code form
    // does not throw when there is nothing to remove.
    fs::remove(target, ec);
    std::int64_t last = 0;
    // The callback keeps the latest count of bytes received, which after a whole download has to
    // equal the size of the body.
    DownloadResult r =
        DownloadInstaller(server.base_url() + c.path, target, [&](std::int64_t got, std::int64_t) { last = got; },
                          cancel, c.limit);
    EXPECT_EQ(r.Complete(), c.complete);
    EXPECT_EQ(fs::exists(target), c.complete);
    // The data goes to a ".part" file first, and that name must be gone after success and failure
    // alike.
    EXPECT_FALSE(fs::exists(target + ".part"));
    if (c.complete) {
      // The contents are compared inside EXPECT_TRUE, so a mismatch does not print hundreds of
      // thousands of bytes.
      EXPECT_TRUE(TempDataFolder::Read(target) == *c.body);
      EXPECT_EQ(r.expected, static_cast<std::int64_t>(c.body->size()));
      EXPECT_EQ(last, static_cast<std::int64_t>(c.body->size()));
    }
  }
  // The flag is set before the download starts, so even an answer that would be accepted has to
  // end as cancelled. The empty callback also shows that progress reporting is optional.
  std::atomic<bool> cancelled{true};
  std::error_code ec;
  fs::remove(target, ec);
  DownloadResult r = DownloadInstaller(server.base_url() + "/ok", target, {}, cancelled);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.Complete());
  EXPECT_FALSE(fs::exists(target));
}

TEST(InstallerDownload, EachFailureSaysWhatHappened) {
  auto result = [](int status, std::int64_t expected, std::int64_t received, bool cancelled, bool too_big) {
    DownloadResult r;
    r.status = status;
    r.expected = expected;
    r.received = received;
    r.cancelled = cancelled;
    r.too_big = too_big;
    return r;
  };
  // The causes have an order: this result is also short, 3 of 10 bytes, but the user's cancel is
  // what gets reported.
  EXPECT_EQ(UpdateFailureText(result(200, 10, 3, true, false)), "Avanzamento : Aggiornamento annullato dall'utente.");
  EXPECT_EQ(UpdateFailureText(result(200, 0, 5, false, true)),
            "Avanzamento : Errore di aggiornamento, il file supera la dimensione massima ammessa.");
  // An error status is named even though 9 bytes came with it, since those belong to the error
  // page and not to an installer.
  EXPECT_EQ(UpdateFailureText(result(404, 0, 9, false, false)),
            "Avanzamento : Errore di aggiornamento, il server ha risposto con il codice 404.");
  EXPECT_EQ(UpdateFailureText(result(200, 0, 0, false, false)),
            "Avanzamento : Errore di aggiornamento, il server non ha inviato il file.");
  // With a good status the two lengths decide: nothing received means no file was sent, while 40
  // of 100 bytes means the download broke off.
  EXPECT_EQ(UpdateFailureText(result(200, 100, 40, false, false)),
            "Avanzamento : Errore di aggiornamento, il download si è interrotto prima della fine.");
  // Status 0 stands for no answer at all, so the text speaks of the connection.
  EXPECT_EQ(UpdateFailureText(result(0, 0, 0, false, false)),
            "Avanzamento : Errore di aggiornamento, download non riuscito: connessione assente o server non "
            "raggiungibile.");
}

TEST(InstallerDownload, NoServerIsAFailure) {
  const std::string url = ClosedAddress() + "/download/SetupUpdate.exe";
  TempDataFolder folder;
  std::atomic<bool> cancel{false};
  DownloadResult r = DownloadInstaller(url, folder.file("Setup.exe"), {}, cancel);
  EXPECT_FALSE(r.Complete());
  // Without a server there is no status to explain the failure, so the error text must be filled
  // in.
  EXPECT_FALSE(r.error.empty());
}

namespace {

// The vendor's server for one test: the update window downloads from it.
class UpdateServer {
 public:
  UpdateServer() {
    // The route looks up answer_ at each request, so the answer may be set after the server has
    // started. It must be set before the download, because calling an empty std::function throws.
    server_.server().Get(kUpdatePath, [this](const httplib::Request&, httplib::Response& res) { answer_(res); });
    server_.Start();
    // The variable belongs to the whole process, so the destructor removes it; otherwise later
    // tests would be sent to a server that is gone.
    setenv("BRIVOLAMPEX_VENDOR_URL", server_.base_url().c_str(), 1);
  }
  ~UpdateServer() { unsetenv("BRIVOLAMPEX_VENDOR_URL"); }
  void Answer(std::function<void(httplib::Response&)> answer) { answer_ = std::move(answer); }

 private:
  FakeHttpServer server_;
  std::function<void(httplib::Response&)> answer_;
};

const std::string kInstaller = "MZ" + std::string(70000, '\x90');

// Runs the update from the window as the notice's question does; the window's last progress line.
std::string RunUpdate(ScriptedDialogs& dialogs) {
  // The reply is queued first because the question is asked inside the click handler.
  dialogs.PushAnswer(platform::Answer::Yes);
  ImageUpdateBottomClick();
  TForm_Aggiornamento* window = FormAggiornamento();
  // The wait also handles events, which lets the window finish its work. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(QTest::qWaitFor([window] { return !window->Downloading(); }, 30000));
  return window->LabelAvanzamento->text().toStdString();
}

}  // namespace

TEST(SelfUpdate, TheQuestionSaysTheInstallerIsOnlyDownloaded) {
  ScriptedDialogs dialogs;
  dialogs.PushAnswer(platform::Answer::No);
  ImageUpdateBottomClick();
  ASSERT_EQ(dialogs.Texts().size(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], kUpdateQuestion);
  // The question must not promise a restart, as the installer is only saved.
  EXPECT_EQ(dialogs.Texts()[0].find("riavviato"), std::string::npos);
  EXPECT_FALSE(FormAggiornamento()->Downloading());
}

// A page, an error object, an answer of unknown or short length, or anything that is not an
// installer is no download: the failure is said and no file is kept.
TEST(SelfUpdate, OnlyAWholeInstallerCountsAsDownloaded) {
  struct Case {
    const char* name;
    std::function<void(httplib::Response&)> answer;
  } cases[] = {
      {"pagina di accesso",
       [](httplib::Response& res) { res.set_content("<html><body>Accedi</body></html>", "text/html"); }},
      {"pagina di errore senza tipo",
       [](httplib::Response& res) {
         res.set_content("<!DOCTYPE html><html>Errore interno</html>", "application/octet-stream");
       }},
      {"errore JSON", [](httplib::Response& res) { res.set_content("{\"error\":\"denied\"}", "application/json"); }},
      {"non un programma", [](httplib::Response& res) { res.set_content(std::string(5000, 'x'), "application/octet-stream"); }},
      {"lunghezza non indicata",
       [](httplib::Response& res) {
         // A chunked answer carries no total length. All the bytes arrive, yet the program cannot
         // tell a whole file from a cut one, so it has to refuse it.
         res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
           if (offset == 0) sink.write(kInstaller.data(), kInstaller.size());
           sink.done();
           return true;
         });
       }},
      {"risposta interrotta",
       [](httplib::Response& res) {
         // The header promises 70,002 bytes but the provider sends 35,001 and then gives up, so
         // the connection ends early with a good status.
         res.set_content_provider(kInstaller.size(), "application/octet-stream",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset > 0) return false;
                                    sink.write(kInstaller.data(), kInstaller.size() / 2);
                                    return true;
                                  });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new folder, so no installer kept by an earlier one can be found at the
    // end.
    TempDataFolder folder;
    UpdateServer server;
    server.Answer(c.answer);
    ScriptedDialogs dialogs;
    const std::string progress = RunUpdate(dialogs);
    EXPECT_EQ(progress.rfind("Avanzamento : Errore di aggiornamento", 0), 0u) << progress;
    EXPECT_EQ(dialogs.Texts().size(), 1u);  // the question only: no "scaricato in"
    EXPECT_FALSE(fs::exists(InstallerFilePath()));
    EXPECT_FALSE(fs::exists(InstallerFilePath() + ".part"));
  }
}

TEST(SelfUpdate, AnInstallerThatCannotBeSavedSaysSoAndLeavesNoFile) {
  for (const LocalFaultCase& fault : FileWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    UpdateServer server;
    server.Answer([](httplib::Response& res) { res.set_content(kInstaller, "application/octet-stream"); });
    ScriptedDialogs dialogs;
    std::string progress;
    {
      LocalFaultGuard guard(fault.Fault, {.file = folder.path() / "Setup.exe"});
      // The installer's path follows the data folder, so the folder is moved to wherever the guard
      // placed its file; without this the download would miss the fault.
      platform::SetDataFolder(guard.File().parent_path());
      progress = RunUpdate(dialogs);
      // The check asks for a regular file, so a folder standing at that path does not count as a
      // kept installer.
      EXPECT_FALSE(fs::is_regular_file(InstallerFilePath()));
      EXPECT_FALSE(fs::exists(InstallerFilePath() + ".part"));
      // The data folder is put back before the guard ends, so nothing points to the guard's place
      // afterwards.
      platform::SetDataFolder(folder.path());
    }
    EXPECT_EQ(progress.rfind("Avanzamento : Errore di aggiornamento, impossibile salvare il file scaricato: ", 0), 0u)
        << progress;
    EXPECT_EQ(dialogs.Texts().size(), 1u);
  }
  // The same installer with nothing in the way is kept and reported.
  TempDataFolder folder;
  UpdateServer server;
  server.Answer([](httplib::Response& res) { res.set_content(kInstaller, "application/octet-stream"); });
  ScriptedDialogs dialogs;
  EXPECT_EQ(RunUpdate(dialogs), "Avanzamento : download completato.");
  EXPECT_EQ(TempDataFolder::Read(InstallerFilePath()), kInstaller);
  // The second text, which tells where the installer was saved, appears only on success; the
  // failures above end with the question alone.
  ASSERT_EQ(dialogs.Texts().size(), 2u);
  EXPECT_EQ(dialogs.Texts()[1].rfind("Il programma di aggiornamento è stato scaricato in:\r\n", 0), 0u);
}
