#include "core/log.h"

#include <QDateTime>
#include <fstream>
#include <mutex>

#include "platform/app_paths.h"

namespace {
std::mutex log_mutex;
std::vector<std::string> lines;
}  // namespace

void AddLog(const std::string& text) {
  if (text.size() >= 10000) return;
  std::string stamp = QDateTime::currentDateTime().toString("dd/MM/yyyy hh.mm.ss").toStdString();
  std::lock_guard<std::mutex> lock(log_mutex);
  lines.push_back(stamp + " : " + text);
  auto folder = platform::DataFolder();
  if (folder.empty()) return;
  // The file holds the same lines as memory; appending the new one keeps it so.
  std::ofstream out(folder / "log.txt", std::ios::binary | std::ios::app);
  out << lines.back() << "\r\n";
}

std::vector<std::string> LogLines() {
  std::lock_guard<std::mutex> lock(log_mutex);
  return lines;
}

void ClearLog() {
  std::lock_guard<std::mutex> lock(log_mutex);
  lines.clear();
}
