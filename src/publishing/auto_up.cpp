/*
 * Counts down to the next automatic bump check and runs it through a hook. Timer ticks and the
 * user's adjustments change the same countdown, which is reloaded from the chosen setting when it
 * runs out.
 */
#include "publishing/auto_up.h"

#include <QTimer>
#include <algorithm>

#include "core/log.h"
#include "core/option_table.h"
#include "core/settings_store.h"
#include "publishing/engine_timing.h"

int AutoUpIntervalSeconds = 43200;
std::function<void()> AutoUpCheckHook;

long long AutoUpIntervalNow() {
  const int index = SettingIndex(SettingKey::TempoRimettiInCima);
  const long long interval = AutoUpIntervalForIndex(index).value_or(AutoUpIntervalSeconds);
  return std::max<long long>(interval, 30);
}

bool TimerAutoUpTimer() {
  if (AutoUpCountdown > 0) --AutoUpCountdown;
  if (AutoUpCountdown > 0) return false;
  // Reloaded before the hook is looked at, so a missing hook logs once per interval and not on
  // every tick.
  AutoUpCountdown = AutoUpIntervalNow();
  // A timer never opens a dialog by itself: without a bump check there is only the log line.
  if (!AutoUpCheckHook) {
    AddLog("Rimetti in cima automatico: nessun portale offre il controllo in questa versione.");
    return false;
  }
  AutoUpCheckHook();
  return true;
}

QDateTime ModOraChangingEx(bool up) {
  // From 600, down gives -300, which is raised to 30; up gives 1500.
  AutoUpCountdown = std::max<long long>(AutoUpCountdown + (up ? 900 : -900), 30);
  return AutoUpMoment();
}

QDateTime AutoUpMoment() { return EngineNow().addSecs(AutoUpCountdown); }

QTimer* CreateTimerAutoUp(QObject* parent) {
  auto* timer = new QTimer(parent);
  timer->setObjectName("TimerAutoUp");
  timer->setInterval(Timing().AutoUpTickMs);
  QObject::connect(timer, &QTimer::timeout, [] { TimerAutoUpTimer(); });
  return timer;
}
