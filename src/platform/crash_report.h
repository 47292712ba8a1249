#pragma once
// Unexpected exceptions of worker threads end here: a log line and a report file.
#include <functional>
#include <string>

namespace platform {

// Writes "crash_report.txt" in the data folder (appending) and passes a line to the log sink.
void ReportCrash(const std::string& where, const std::string& what);
// The program's log (set by the start-up); without it the line goes to stderr.
void SetLogSink(std::function<void(const std::string&)> sink);
void LogLine(const std::string& text);

}  // namespace platform
