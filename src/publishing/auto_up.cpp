#include "publishing/auto_up.h"

#include <QTimer>
#include <algorithm>

#include "platform/not_available.h"
#include "publishing/engine_timing.h"

int AutoUpIntervalSeconds = 43200;
std::function<void()> AutoUpCheckHook;

bool TimerAutoUpTimer() {
  if (AutoUpCountdown > 0) --AutoUpCountdown;
  if (AutoUpCountdown > 0) return false;
  AutoUpCountdown = std::max(AutoUpIntervalSeconds, 30);
  if (!AutoUpCheckHook) {
    platform::NotAvailable("AutoUpCheck");
    return false;
  }
  AutoUpCheckHook();
  return true;
}

QDateTime ModOraChangingEx(bool up) {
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
