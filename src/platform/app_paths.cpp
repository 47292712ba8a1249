/*
 * Finds the folders of the executable, the program's data and the user's application data. The
 * data folder is shared state behind a mutex and is handed out as a copy.
 */
#include "platform/app_paths.h"

#include <QCoreApplication>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace platform {
namespace {
std::mutex folder_mutex;
std::filesystem::path data_folder;
}  // namespace

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  // On Linux this link names the running binary. If it cannot be read, Qt's answer is used, or the
  // working directory when no application object exists.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.parent_path();
  if (QCoreApplication::instance() != nullptr)
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
  return std::filesystem::current_path();
}

std::filesystem::path DataFolder() {
  std::lock_guard<std::mutex> lock(folder_mutex);
  return data_folder;
}

void SetDataFolder(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(folder_mutex);
  data_folder = folder;
}

std::filesystem::path LocalAppDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A variable set to an empty string counts as unset.
  if (xdg != nullptr && *xdg != '\0') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share";
}

}  // namespace platform
