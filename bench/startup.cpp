// Start-up time: from process start to the main list's first page drawn, on an archive of
// 50,000 ads with thumbnails against an empty archive. The program runs itself once per
// archive and run (`startup --child`), with the program's start order under the offscreen
// platform, and reports the moment the list's viewport has painted its first loaded page.
// Last line: "startup ratio R" (median with the large archive over median with the empty one;
// the goal is at most 1.2).
//
// The fixed pauses of the start (the loading timer, the pause before the version check) are
// set to zero in the children: they cost the same with any archive and would only hide what
// the archive costs. Every remote address points at a closed port of 127.0.0.1.
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QTimer>
#include <QTreeWidget>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/app_state.h"
#include "core/database.h"
#include "core/database_setup.h"
#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/image_helpers.h"
#include "core/ini_file.h"
#include "core/system_helpers.h"
#include "mainwindow/form1.h"
#include "platform/app_paths.h"
#include "platform/browser.h"
#include "platform/browser_profile.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "publishing/annunci_sender.h"
#include "startup/form_nag.h"
#include "startup/startup.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kAds = 50000;
constexpr int kRuns = 5;
constexpr int kChildTimeoutSeconds = 180;

long long MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---------------------------------------------------------------------------------------
// The child: the program's start, until the list's first page is on screen.

// Reports the first paint of the list's viewport after the start-up's own list load (the one
// of the start's last step) has filled the list: its caption with the counts is written once
// the rows are in.
class FirstPageWatch : public QObject {
 public:
  explicit FirstPageWatch(TForm1& form) : form_(form) {
    form.Lista->viewport()->installEventFilter(this);
    connect(form.Lista->model(), &QAbstractItemModel::headerDataChanged, this, [this] {
      if (load_started_ && form_.Lista->headerItem()->text(0).startsWith("Titolo (Annunci")) filled_ = true;
    });
  }
  // Called when the start's last step (the one that loads the list) begins.
  void LoadStarted() { load_started_ = true; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !reported_ && filled_) {
      reported_ = true;
      // Posted: runs once this paint has finished.
      QTimer::singleShot(0, this, [this] { Report(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Report() {
    std::printf("drawn %lld rows %d\n", MonotonicNs(), form_.Lista->topLevelItemCount());
    std::fflush(stdout);
    std::_Exit(0);
  }

  TForm1& form_;
  bool load_started_ = false;
  bool filled_ = false;
  bool reported_ = false;
};

int RunChild(int argc, char** argv) {
  const fs::path exe_folder = platform::ExecutableFolder();
  ReadMarkerFiles(exe_folder);
  const fs::path data_folder = ChooseDataFolder(exe_folder, PortableMode);
  platform::PrepareBrowserEnvironment(data_folder);
  platform::ApplyBrowserSandboxRule();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

  QApplication app(argc, argv);
  QApplication::setApplicationName("Brivolampex");
  QApplication::setApplicationDisplayName(QString::fromStdString(AppCaption()));
  CoreTiming().LoadingTimerMs = 0;
  CoreTiming().VersionCheckDelayMs = 0;
  CoreTiming().VersionReadTimeoutMs = 2000;
  // A question at start-up would wait for a user: it fails the run instead.
  platform::SetAnswerer([](const platform::DialogRequest& request) {
    std::fprintf(stderr, "unexpected dialog: %s: %s\n", request.caption.c_str(), request.text.c_str());
    std::_Exit(3);
    return platform::DialogReply{};
  });

  platform::SetDefaultUserAgent(GetUserAgent());
  platform::SetupBrowserProfile(data_folder, false);

  TForm1 form;
  ShowSplash();
  if (!form.FormCreate()) return 1;
  // BRIVOLAMPEX_BENCH_TRACE=1: every statement of the main connection with its time, and the
  // moments of the start's steps, on stderr.
  const bool trace = std::getenv("BRIVOLAMPEX_BENCH_TRACE") != nullptr;
  if (trace && Database)
    sqlite3_trace_v2(
        Database->Handle(), SQLITE_TRACE_PROFILE,
        [](unsigned, void*, void* statement, void* ns) {
          std::fprintf(stderr, "%8.2f ms  %.300s\n", static_cast<double>(*static_cast<sqlite3_int64*>(ns)) / 1e6,
                       sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
          return 0;
        },
        nullptr);
  auto mark = [trace](const char* what) {
    if (trace) std::fprintf(stderr, "at %.1f ms: %s\n", static_cast<double>(MonotonicNs()) / 1e6, what);
  };
  mark("main window created");
  FirstPageWatch watch(form);
  InstallRooms(form);
  std::shared_ptr<TAnnunciSender> sender = StartAnnunciSender();
  CreateStartupWindows(form);
  mark("start-up windows created");
  auto finish = MainWindow.FinishStartupMain;
  MainWindow.FinishStartupMain = [finish, mark, &watch] {
    mark("list loading");
    watch.LoadStarted();
    if (finish) finish();
    mark("start-up finished");
  };
  if (trace) {
    auto settings_loaded = MainWindow.AfterSettingsLoad;
    MainWindow.AfterSettingsLoad = [settings_loaded, mark] {
      mark("settings loaded");
      if (settings_loaded) settings_loaded();
    };
  }
  ShowMainWindowHook = [&form] { form.show(); };
  if (Form_Nag != nullptr) Form_Nag->Timer1->start();
  return app.exec();
}

// ---------------------------------------------------------------------------------------
// The parent: two archives, the runs, the result.

std::string Thumbnail(int shade) {
  QImage image(150, 150, QImage::Format_RGB32);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 150; ++x) image.setPixel(x, y, qRgb(shade, (x + shade) % 256, (y * 2) % 256));
  return Base64EncodeString(EncodeJpegImage(image, 80));
}

std::string Photo(int shade) {
  QImage image(640, 480, QImage::Format_RGB32);
  image.fill(QColor(shade, 255 - shade, 128));
  return Base64EncodeString(EncodeJpegImage(image, 75));
}

// A data folder as the program leaves it after a few starts, with `ads` ads.
void MakeDataFolder(const fs::path& data, int ads) {
  fs::create_directories(data);
  platform::SetDataFolder(data);
  const std::string main_path = (data / "Archive.opt").string();
  const std::string photo_path = (data / "ArchiveFoto.opt").string();
  bool photo_missing = false;
  std::string error;
  if (!LoadDatabases(main_path, photo_path, photo_missing, error)) throw std::runtime_error(error);
  SetupMainConnection(photo_path, photo_missing, data.string());

  std::vector<std::string> thumbnails, photos;
  for (int i = 0; i < 10; ++i) {
    thumbnails.push_back(Thumbnail(i * 25));
    photos.push_back(Photo(i * 25));
  }
  const char* kinds[] = {"2 - Auto", "7 - Appartamenti", "12 - Arredamento e Casalinghi", "5 - Accessori Auto",
                         "22 - Nautica", "3 - Moto e Scooter"};
  const char* groups[] = {"", "Vetrina", "Magazzino", ""};
  const std::string text = "Ottime condizioni, visibile in sede. " + std::string(300, 'a');
  RunInTransaction(*Database, [&] {
    for (const char* group : {"Vetrina", "Magazzino"}) Database->Execute("INSERT INTO table_gruppi (nome) VALUES (?)", {group});
    for (int i = 1; i <= ads; ++i) {
      const std::string n = std::to_string(i);
      const bool sold = i % 10 == 0;
      Database->Execute(
          "INSERT INTO table_annunci (titolo, testo, type, prezzo, datainserimento, status, rif, pagina, visite, "
          "mail, gruppo, datavendita, autoup, preferito, locked) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {"Articolo " + n + " in vendita", text, kinds[i % 6], std::to_string(50 + (i * 37) % 20000),
           "2025-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + " 10.15.00",
           i % 4 ? "Attivo 12/06/2025" : "Pronto per la pubblicazione", "R" + n, std::to_string(i % 300),
           std::to_string(i % 90), std::to_string(i % 5), groups[i % 4], sold ? "2026-12-01" : "",
           i % 9 ? "0" : "-1", i % 15 ? "0" : "-1", "0"});
      const std::string id = std::to_string(Database->LastInsertRowId());
      const int count = 1 + i % 3;
      for (int k = 1; k <= count; ++k) {
        Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES (?, ?, ?)",
                          {id, thumbnails[(i + k) % 10], k});
        Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                          {id, photos[(i + k) % 10], k});
      }
      if (i % 20 == 0)
        Database->Execute("INSERT INTO table_spedizione (idannuncio, prezzo) VALUES (?, ?)", {id, "9.90"});
    }
  });
  CloseDatabases();

  // A user past the first start: account identity given, this version's news seen, no
  // start-up password (none in the option table); the daily backup is a copy of its own.
  IniFile ini((data / "Brivolampex.INI").string());
  ini.WriteString("Account", "email", "negozio@example.it");
  ini.WriteString("Account", "cellulare", "+39 333 0000000");
  ini.WriteString("Subito", "versione", kVersionText);
  ini.WriteBool("Generale", "autobackup", false);
  if (!ini.Save()) throw std::runtime_error("cannot write the settings file");
}

// One child run on `home` (the data home); milliseconds from its start to the first page
// drawn, or a negative value when it failed.
double RunOnce(const std::string& exe, const fs::path& home, int expected_rows) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "XDG_DATA_HOME=", 14) == 0 || std::strncmp(*e, "QT_QPA_PLATFORM=", 16) == 0) continue;
    env_strings.emplace_back(*e);
  }
  env_strings.push_back("XDG_DATA_HOME=" + home.string());
  env_strings.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string child_flag = "--child";
  std::vector<char*> args = {const_cast<char*>(exe.c_str()), child_flag.data(), nullptr};

  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string log_path = (home / "child-stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const long long started = MonotonicNs();
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  std::string text;
  char buffer[256];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildTimeoutSeconds);
  fd_set set;
  while (std::chrono::steady_clock::now() < deadline) {
    FD_ZERO(&set);
    FD_SET(out[0], &set);
    timeval wait{1, 0};
    if (select(out[0] + 1, &set, nullptr, nullptr, &wait) <= 0) continue;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);

  long long drawn = 0;
  int rows = -1;
  const auto at = text.find("drawn ");
  if (at == std::string::npos || std::sscanf(text.c_str() + at, "drawn %lld rows %d", &drawn, &rows) != 2) {
    std::fprintf(stderr, "run on %s gave no result (its messages: %s)\n", home.string().c_str(), log_path.c_str());
    return -1;
  }
  if (rows != expected_rows) {
    std::fprintf(stderr, "run on %s drew %d rows, expected %d\n", home.string().c_str(), rows, expected_rows);
    return -1;
  }
  return static_cast<double>(drawn - started) / 1e6;
}

int RunParent(bool keep) {
  const std::string exe = platform::ExecutableFolder().string() + "/startup";
  const fs::path root = fs::temp_directory_path() / ("brivolampex-startup-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path empty_home = root / "empty";
  const fs::path full_home = root / "full";
  // Nothing leaves the machine: every service at a closed local port.
  for (int e = static_cast<int>(Endpoint::Vendor); e <= static_cast<int>(Endpoint::IdealistaScripts); ++e)
    setenv(EndpointVariable(static_cast<Endpoint>(e)).c_str(), "http://127.0.0.1:1", 1);

  int code = 0;
  try {
    std::printf("generating %d ads...\n", kAds);
    std::fflush(stdout);
    MakeDataFolder(empty_home / "Brivolampex", 0);
    MakeDataFolder(full_home / "Brivolampex", kAds);
    const int per_page = 500;  // annunciperpagina's default
    const int full_rows = per_page;

    // One warm-up run each (file cache, browser profile), then alternating runs.
    std::vector<double> empty_ms, full_ms;
    if (RunOnce(exe, empty_home, 0) < 0 || RunOnce(exe, full_home, full_rows) < 0) throw std::runtime_error("warm-up");
    for (int run = 0; run < kRuns; ++run) {
      const double e = RunOnce(exe, empty_home, 0);
      const double f = RunOnce(exe, full_home, full_rows);
      if (e < 0 || f < 0) throw std::runtime_error("run failed");
      empty_ms.push_back(e);
      full_ms.push_back(f);
      std::printf("run %d: empty %.1f ms, %d ads %.1f ms\n", run + 1, e, kAds, f);
      std::fflush(stdout);
    }
    const double empty = Median(empty_ms);
    const double full = Median(full_ms);
    std::printf("startup empty archive median %.1f ms\n", empty);
    std::printf("startup %d ads median %.1f ms\n", kAds, full);
    std::printf("startup ratio %.2f\n", empty > 0 ? full / empty : 0.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "startup bench failed: %s\n", e.what());
    code = 1;
  }
  std::error_code ec;
  if (keep || code != 0) std::printf("archives kept in %s\n", root.string().c_str());
  else fs::remove_all(root, ec);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return RunChild(argc, argv);
  // --keep leaves the generated data folders for a closer look (`startup --child` with
  // XDG_DATA_HOME pointing at one of them).
  return RunParent(argc > 1 && std::strcmp(argv[1], "--keep") == 0);
}
