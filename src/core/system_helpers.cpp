/*
 * Gives the rest of the program its access to folders, files, the desktop shell, the power state
 * and the network, built on Qt, POSIX calls and the platform helpers. Most functions stand alone,
 * but the folder getters go through GetSpecialFolder and OpenUrl falls back on
 * GetDefaultBrowserPath. Failures are reported through return values such as an empty text, false,
 * -1 or 0, so callers have to test them. The wait factor is the one piece of state kept between
 * calls.
 */
#include "core/system_helpers.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fnmatch.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/ini_file.h"
#include "platform/app_paths.h"
#include "platform/shell.h"
#include "platform/ui_thread.h"

namespace fs = std::filesystem;

namespace {

// Factor applied to the delays of WaitWithMessages; atomic, so one thread may set it while another
// starts a wait.
std::atomic<double> wait_scale{1.0};

fs::path StandardLocation(QStandardPaths::StandardLocation location) {
  QString path = QStandardPaths::writableLocation(location);
  return path.isEmpty() ? fs::path() : fs::path(path.toStdString());
}

// A variable that is set but empty counts as unset. With XDG_CONFIG_HOME unset and HOME=/home/ada,
// ".config" gives /home/ada/.config; without a usable HOME the path is empty.
fs::path FromEnvironment(const char* variable, const char* below_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') return fs::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  return fs::path(home) / below_home;
}

// Modification time in seconds; 0 when the path cannot be queried.
std::int64_t ModificationTime(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_mtime);
}

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 sequences stay
// whole.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Folders carry the execute bit too, so without the regular-file test OpenUrl would try to start a
// folder as a program instead of opening it.
bool IsExecutableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// ---- Special folders ------------------------------------------------------------------------

fs::path GetSpecialFolder(SpecialFolder folder) {
  fs::path path;
  switch (folder) {
    case SpecialFolder::LocalAppData: path = platform::LocalAppDataFolder(); break;
    case SpecialFolder::AppData: path = FromEnvironment("XDG_CONFIG_HOME", ".config"); break;
    case SpecialFolder::Desktop: path = StandardLocation(QStandardPaths::DesktopLocation); break;
    case SpecialFolder::Documents: path = StandardLocation(QStandardPaths::DocumentsLocation); break;
    case SpecialFolder::Pictures: path = StandardLocation(QStandardPaths::PicturesLocation); break;
    case SpecialFolder::ProgramFiles: path = "/opt"; break;
  }
  // No trailing separator.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // The loop stops at one character, so the root "/" survives while "/home/ada/" becomes
  // "/home/ada".
  return fs::path(text);
}

fs::path GetLocalAppDataFolder() { return GetSpecialFolder(SpecialFolder::LocalAppData); }
fs::path GetAppDataFolder() { return GetSpecialFolder(SpecialFolder::AppData); }
fs::path GetDesktopFolder() { return GetSpecialFolder(SpecialFolder::Desktop); }

// ---- Files ---------------------------------------------------------------------------------

std::string ReadFileToString(const fs::path& path) {
  std::error_code ec;
  // A missing file, a folder and an empty file all give an empty string, so a caller that must
  // tell them apart needs GetFileSize64.
  if (!fs::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Copying an empty file sets the fail bit on bytes, not on in; testing in.bad() therefore
  // reports real read errors only.
  if (in.bad()) return {};
  return bytes.str();
}

bool WriteStringToFile(const fs::path& path, const std::string& bytes) {
  QSaveFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::WriteOnly)) return false;
  // A short write, as on a full disk, is discarded so that the target keeps its old bytes.
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

std::int64_t GetFileSize64(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return -1;
  auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

std::int64_t GetFileTimeStamp(const fs::path& path_or_pattern) {
  const std::string pattern = path_or_pattern.filename().string();
  if (pattern.find_first_of("*?") == std::string::npos) return ModificationTime(path_or_pattern);
  fs::path folder = path_or_pattern.parent_path();
  // A bare pattern such as "*.opt" has no parent path, so the current folder is searched.
  if (folder.empty()) folder = ".";
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // FNM_PERIOD keeps a leading wildcard from matching hidden files: "*.ini" skips ".old.ini".
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
  }
  if (names.empty()) return 0;
  // Directory iteration has no defined order, so sorting fixes which match is "first". With a.txt
  // and b.txt under "*.txt" the stamp is that of a.txt, even when b.txt is newer.
  std::sort(names.begin(), names.end());
  return ModificationTime(folder / names.front());
}

// ---- Shell ---------------------------------------------------------------------------------

bool OpenUrl(const std::string& target, const std::string& parameters) {
  if (target.empty()) return false;
  if (Upper(target.substr(0, 5)) == "HTTP:") {
    if (platform::OpenWithDesktop(target)) return true;
    std::string browser = GetDefaultBrowserPath();
    return !browser.empty() && platform::StartProgram(browser, {target});
  }
  if (IsExecutableFile(target)) {
    fs::path program(target);
    return platform::StartProgram(target, platform::SplitArguments(parameters), program.parent_path().string());
  }
  return platform::OpenWithDesktop(target);
}

std::string GetDefaultBrowserPath() {
  const char* browser = std::getenv("BROWSER");
  if (browser != nullptr && *browser != '\0') {
    // $BROWSER may list several programs separated by ":"; the first one found wins.
    std::string list(browser);
    std::size_t start = 0;
    // After a trailing ":" start equals the list's size; the entry is then empty and is skipped,
    // and the search ends.
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
      auto words = platform::SplitArguments(entry);
      if (!words.empty()) {
        // An entry may carry arguments, such as "viewer --new"; only its first word is looked up,
        // and the arguments are not part of the result.
        std::string found = platform::FindProgram(words.front());
        if (!found.empty()) return found;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return platform::FindProgram("xdg-open");
}

std::string ExtractBrowserPath(const std::string& command) {
  if (command.empty()) return {};
  const bool quoted = command.front() == '"';
  const std::size_t begin = quoted ? 1 : 0;
  std::string lower = command;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::size_t exe = lower.find(".exe", begin);
  // Lowering keeps the length, so a position in lower also fits command, whose case is preserved.
  // For "C:\B\X.EXE" in quotes, begin is 1 and exe is 7, which cuts 10 characters: C:\B\X.EXE.
  if (exe != std::string::npos) return command.substr(begin, exe + 4 - begin);
  // No ".exe": the first word (or the quoted part).
  std::size_t end = quoted ? command.find('"', begin) : command.find(' ');
  return command.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

bool ShutdownWindows(ExitAction action) {
  std::vector<std::string> arguments;
  std::string program = "systemctl";
  switch (action) {
    case ExitAction::PowerOff: arguments = {"poweroff"}; break;
    case ExitAction::Reboot: arguments = {"reboot"}; break;
    case ExitAction::Hibernate: arguments = {"hibernate"}; break;
    case ExitAction::LogOff: {
      program = "loginctl";
      const char* session = std::getenv("XDG_SESSION_ID");
      const char* user = std::getenv("USER");
      // The session is preferred because terminate-session ends this login alone, while
      // terminate-user ends all sessions of the user.
      if (session != nullptr && *session != '\0')
        arguments = {"terminate-session", session};
      else if (user != nullptr && *user != '\0')
        arguments = {"terminate-user", user};
      else
        return false;
      break;
    }
  }
  std::string path = platform::FindProgram(program);
  return !path.empty() && platform::StartProgram(path, arguments);
}

// ---- Network, waiting, settings --------------------------------------------------------------

std::string GetLocalIpAddress() {
  for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
    // An interface can be up without being connected, hence both flags. With several active
    // interfaces, Qt's listing order decides which address is returned.
    const auto flags = nic.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
        flags.testFlag(QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
      const QHostAddress ip = entry.ip();
      if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback()) return ip.toString().toStdString();
    }
  }
  return {};
}

// A negative factor is stored as 0, which reduces a wait to one turn.
void SetWaitScale(double scale) { wait_scale.store(scale < 0 ? 0 : scale); }

void WaitWithMessages(int ms) {
  using Clock = std::chrono::steady_clock;
  const double scaled = ms > 0 ? ms * wait_scale.load() : 0;
  // Counting in microseconds keeps fractions: 5 ms at scale 0.5 waits 2500 microseconds. The
  // steady clock keeps a change of the system time from stretching or cutting the wait.
  const auto until = Clock::now() + std::chrono::microseconds(static_cast<long long>(scaled * 1000));
  do {
    // Handlers of pending events can run inside this call, so callers must expect program state to
    // have changed when the wait returns.
    platform::ProcessMessages();
    if (scaled <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (Clock::now() < until);
}

std::string ReadDatabaseFolder() {
  fs::path folder = platform::DataFolder();
  // Without this test an empty folder would make the INI path relative to the current directory.
  if (folder.empty()) return {};
  IniFile ini((folder / "Brivolampex.INI").string());
  return ini.ReadString("Generale", "percorsodatabase", "");
}

std::string GetUserAgent() {
  return "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/148.0.0.0 Safari/537.36";
}
