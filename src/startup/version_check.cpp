/*
 * Runs the version check that stands between the splash window and the ordinary work. A one-shot
 * timer puts up the wait window and starts a worker thread; the worker fetches the server's answer
 * and passes it to the user-interface thread, where it decides whether the program ends or loads
 * its settings. A failed request travels as an empty string, which classifies as nothing to
 * report, so the start-up goes on without the server.
 */
#include "startup/version_check.h"

#include <QTimer>
#include <chrono>
#include <thread>

#include "core/endpoints.h"
#include "startup/form_nag.h"
#include "core/log.h"
#include "startup/startup.h"
#include "core/system_helpers.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/ui_thread.h"

namespace {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Trimming comes first, so a final line break cannot make the own version look different. "
// manutenzione fino alle 10\r\n" gives "Manutenzione : fino alle 10": position 13 lies after the
// 12-letter word and one separator. The size test keeps substr from throwing on the bare word.
VersionAnswerKind ClassifyVersionAnswer(const std::string& raw, std::string* message) {
  const std::string answer = Trimmed(raw);
  if (answer.compare(0, 12, "manutenzione") == 0) {
    if (message) *message = "Manutenzione : " + (answer.size() > 13 ? answer.substr(13) : std::string());
    return VersionAnswerKind::Maintenance;
  }
  const std::string own = kVersionText;
  // The answer must share the first four characters, "1.18", and differ after them: "1.18.01" is a
  // new version, "1.18.00" is not.
  if (!answer.empty() && answer.compare(0, 4, own, 0, 4) == 0 && answer != own) return VersionAnswerKind::NewVersion;
  return VersionAnswerKind::Nothing;
}

std::string FetchVersionAnswer() {
  platform::HttpClient client;
  client.SetCookiesEnabled(true);
  client.SetFollowRedirects(true);
  client.SetAccept("text/html; */*");
  client.SetUserAgent(GetUserAgent());
  const auto limit = std::chrono::milliseconds(CoreTiming().VersionReadTimeoutMs);
  client.SetConnectTimeout(limit);
  client.SetReadTimeout(limit);
  client.SetTotalTimeout(limit);
  platform::HttpResponse response = client.Get(EndpointUrl(Endpoint::Vendor, "/version.php"));
  if (!response.Ok() || response.status != 200) return {};
  // A version answer is one short line; a page of another kind is no answer.
  if (response.body.size() > 4096) return {};
  return response.body;
}

void TCheckVersion::Execute() {
  std::this_thread::sleep_for(std::chrono::milliseconds(CoreTiming().VersionCheckDelayMs));
  try {
    Answer = FetchVersionAnswer();
  } catch (...) {
    Answer.clear();
  }
  const std::string answer = Answer;
  // The lambda carries its own copy of the answer, so it does not depend on the worker object.
  platform::Synchronize([answer] { ShowVersionResult(answer); });
}

void ShowVersionResult(const std::string& answer) {
  try {
    std::string message;
    switch (ClassifyVersionAnswer(answer, &message)) {
      case VersionAnswerKind::Maintenance:
        platform::Message("Manutenzione", message, platform::Icon::Warning);
        EndProgram();
        // Leaves before the settings load, which the other two kinds both reach.
        return;
      case VersionAnswerKind::NewVersion:
        if (MainWindow.ShowUpdateNotice) MainWindow.ShowUpdateNotice();
        break;
      case VersionAnswerKind::Nothing:
        break;
    }
    LoadSettingsAndStartWork();
  } catch (const std::exception& e) {
    AddLog(std::string("Avvio: ") + e.what());
  } catch (...) {
  }
}

void TimerCaricamentoTimer() {
  try {
    if (Form_Nag != nullptr) Form_Nag->close();
    SetWaitWindowTexts("Controllo versione in corso...",
                       "Questa finestra si chiuderà automaticamente dopo il controllo");
    platform::StartWorker<TCheckVersion>();
    WaitWindow()->show();
  } catch (...) {
  }
}

void StartLoadingTimer() {
  QTimer::singleShot(CoreTiming().LoadingTimerMs, [] { TimerCaricamentoTimer(); });
}
