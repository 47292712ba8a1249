/*
 * Opens targets with the desktop's default program and starts programs detached from this one.
 * Both entry points refuse an empty target first, then give the request to the recorder if one is
 * set, and only otherwise reach Qt.
 */
#include "platform/shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <atomic>

namespace platform {
namespace {

// A plain function pointer, so it can be atomic; callers load it once and call that same copy,
// even if it is replaced meanwhile.
std::atomic<ShellRecorder> recorder{nullptr};

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// "https://...", "mailto:..." are URLs; anything else is a local path.
QUrl TargetUrl(const std::string& target) {
  const QString text = ToQ(target);
  const int colon = text.indexOf(':');
  // A scheme needs at least two characters before the first colon. "mailto:x" has its colon at 6
  // and is a URL; "C:/x" has it at 1 and is a path, as is text without a colon (-1). In "/a/b:c"
  // the slash ends the test, so it is a path too.
  bool scheme = colon > 1;
  for (int i = 0; scheme && i < colon; ++i) {
    const QChar c = text[i];
    scheme = c.isLetterOrNumber() || c == '+' || c == '-' || c == '.';
  }
  return scheme ? QUrl(text) : QUrl::fromLocalFile(text);
}

}  // namespace

void SetShellRecorder(ShellRecorder r) { recorder.store(r); }

bool OpenWithDesktop(const std::string& url_or_path) {
  if (url_or_path.empty()) return false;
  if (auto r = recorder.load()) return r(ShellRequest{url_or_path, {}, {}, false});
  return QDesktopServices::openUrl(TargetUrl(url_or_path));
}

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& working_folder) {
  if (program.empty()) return false;
  if (auto r = recorder.load()) return r(ShellRequest{program, arguments, working_folder, true});
  QStringList args;
  for (const auto& a : arguments) args << ToQ(a);
  return QProcess::startDetached(ToQ(program), args, ToQ(working_folder));
}

std::vector<std::string> SplitArguments(const std::string& parameters) {
  std::vector<std::string> out;
  for (const QString& a : QProcess::splitCommand(ToQ(parameters))) out.push_back(a.toStdString());
  return out;
}

std::string FindProgram(const std::string& name) {
  return QStandardPaths::findExecutable(ToQ(name)).toStdString();
}

}  // namespace platform
