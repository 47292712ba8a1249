#pragma once
// The version check of the start-up: the loading timer, TCheckVersion and its result.
#include <string>

#include "platform/worker_thread.h"

enum class VersionAnswerKind { Nothing, NewVersion, Maintenance };

// What an answer of "/version.php" means for the own version kVersionText; for a maintenance
// answer, message receives "Manutenzione : " and the text from the answer's 14th character.
VersionAnswerKind ClassifyVersionAnswer(const std::string& answer, std::string* message = nullptr);

// GET "/version.php" on the vendor's server; "" on any failure (no answer, time-out, an
// answer other than 200).
std::string FetchVersionAnswer();

class TCheckVersion : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TCheckVersion"; }
  std::string Answer;

 protected:
  void Execute() override;
};

// On the user-interface thread: the maintenance message and end, the new-version notice, then
// the settings load and the start of ordinary work.
void ShowVersionResult(const std::string& answer);

// TForm1.TimerCaricamentoTimer: the wait window with the version-check texts and the thread.
void TimerCaricamentoTimer();
// Switches TimerCaricamento on (once, CoreTiming().LoadingTimerMs): the splash timer and the
// database-location commands run the road from the version check again.
void StartLoadingTimer();
