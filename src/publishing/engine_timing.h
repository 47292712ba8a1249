#pragma once
// Every interval and "now" of the publishing engine, in one place that tests can set.
#include <QDateTime>
#include <functional>

struct EngineTiming {
  int SenderIntervalMs = 1000;       // queue thread: pause between dispatcher rounds
  int JobPreparationPollMs = 100;    // publish threads waiting for JobPreparationDone
  int RetryDelayMs = 10000;          // TForm_Upload.TimerRetry
  int UploadCloseSeconds = 10;       // TForm_Upload automatic close countdown
  int CountdownTickMs = 1000;        // one step of every visible countdown
  int StatusCloseMs = 3000;          // TForm_Status.TimerClose
  int ScheduleCheckMs = 10000;       // schedule thread
  int StandBySeconds = 60;           // stand-by countdown before the end action
  int AutoUpTickMs = 1000;           // TimerAutoUp
  int SalvaTimeUpMs = 2000;          // TimerSalvaTimeUp: the bump moment is saved after the last change
  std::function<QDateTime()> Now;    // empty: the real clock
};

EngineTiming& Timing();
// Timing().Now() when set, else the current moment.
QDateTime EngineNow();
// Back to the defaults (tests).
void ResetTiming();
