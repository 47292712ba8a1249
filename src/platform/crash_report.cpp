/*
 * Passes log lines to a replaceable sink, or to stderr without one, and records crashes in a file
 * as well. ReportCrash logs before it looks for the data folder, so the line gets out even when
 * there is no folder to write in.
 */
#include "platform/crash_report.h"

#include <QDateTime>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/app_paths.h"

namespace platform {
namespace {
std::mutex sink_mutex;
std::function<void(const std::string&)> log_sink;
}  // namespace

void SetLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(sink_mutex);
  log_sink = std::move(sink);
}

void LogLine(const std::string& text) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(sink_mutex);
    // Copied so that the sink runs with the lock released; a sink that logs or replaces itself
    // would otherwise block on the mutex.
    sink = log_sink;
  }
  if (sink)
    sink(text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

void ReportCrash(const std::string& where, const std::string& what) {
  std::string stamp = QDateTime::currentDateTime().toString("dd/MM/yyyy hh.mm.ss").toStdString();
  LogLine("Errore imprevisto in " + where + ": " + what);
  auto folder = DataFolder();
  if (folder.empty()) return;
  static std::mutex file_mutex;
  std::lock_guard<std::mutex> lock(file_mutex);
  std::ofstream out(folder / "crash_report.txt", std::ios::app | std::ios::binary);
  out << stamp << " : " << where << " : " << what << "\r\n";
}

}  // namespace platform
