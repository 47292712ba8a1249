#pragma once
// System and file helpers: special folders, whole-file reads and writes, file size and stamp,
// opening URLs and files, shutting down, the local IP address, a message-pumping wait, the
// database location setting and the program's user-agent text.
#include <cstdint>
#include <filesystem>
#include <string>

// ---- Special folders ------------------------------------------------------------------------

enum class SpecialFolder {
  LocalAppData,  // $XDG_DATA_HOME or ~/.local/share (the data folder lies below it)
  AppData,       // roaming settings: $XDG_CONFIG_HOME or ~/.config
  Desktop,
  Documents,
  Pictures,
  ProgramFiles,  // where separately installed programs live (/opt)
};
// The folder's path, without a trailing separator; empty when unknown.
std::filesystem::path GetSpecialFolder(SpecialFolder folder);
std::filesystem::path GetLocalAppDataFolder();
std::filesystem::path GetAppDataFolder();
std::filesystem::path GetDesktopFolder();

// ---- Files ---------------------------------------------------------------------------------

// The whole file as bytes; empty when it cannot be opened or read.
std::string ReadFileToString(const std::filesystem::path& path);
// Writes the bytes to a temp file beside it and renames it over the target, so a failed write
// leaves the old file whole; false on failure.
bool WriteStringToFile(const std::filesystem::path& path, const std::string& bytes);
// Size in bytes; -1 when the file cannot be queried.
std::int64_t GetFileSize64(const std::filesystem::path& path);
// The modification time (seconds since the epoch) of the first file matching a path whose file
// name may hold * and ?; 0 when nothing matches. Comparable with another such stamp.
std::int64_t GetFileTimeStamp(const std::filesystem::path& path_or_pattern);

// ---- Shell ---------------------------------------------------------------------------------

// Opens a URL, file or folder in the user's default program. An executable file is started
// with the parameters as its arguments (split like a command line, never through a shell).
// An "http:" URL the desktop refuses is handed to the default browser program. False when
// nothing could open it.
bool OpenUrl(const std::string& target, const std::string& parameters = {});
// The default browser program (from $BROWSER, else xdg-open); empty when none.
std::string GetDefaultBrowserPath();
// The program path in a command text: `"/path/browser.exe" -- "%1"` -> /path/browser.exe
// (through the first ".exe", searched without regard to case); the first word when there is no
// ".exe".
std::string ExtractBrowserPath(const std::string& command);

enum class ExitAction { LogOff, PowerOff, Reboot, Hibernate };
// Asks systemd / logind for the action; true when the request was handed over.
bool ShutdownWindows(ExitAction action);

// ---- Network, waiting, settings --------------------------------------------------------------

// The IPv4 address of this PC on the local network (first non-loopback address of an active
// interface); empty when there is none.
std::string GetLocalIpAddress();
// Waits at least ms milliseconds while handling window events (1 ms sleeps); ms <= 0 makes one
// turn. Tests shrink every wait with SetWaitScale (0 = one turn only).
void WaitWithMessages(int ms);
void SetWaitScale(double scale);

// Key "percorsodatabase" of section "Generale" in Brivolampex.INI of the data folder ("" when
// absent): the folder of a main database kept in a network folder.
std::string ReadDatabaseFolder();

// The user-agent text every HTTP client sends.
std::string GetUserAgent();
