#pragma once
// The main window's automatic-bump countdown (TimerAutoUp, one tick a second).
#include <QDateTime>
#include <functional>

class QObject;
class QTimer;

// AutoUpCountdown (core/settings_load_save.h): seconds to the next automatic bump check.
#include "core/app_state.h"
// Seconds from one check to the next when TempoRimettiInCima (incima) has no valid entry.
extern int AutoUpIntervalSeconds;
// The interval of the entry chosen in TempoRimettiInCima (incima: 1 to 72 hours), else
// AutoUpIntervalSeconds; never below 30.
long long AutoUpIntervalNow();
// The automatic bump check of the connector that offers it.
extern std::function<void()> AutoUpCheckHook;

// TForm1.TimerAutoUpTimer: counts down one second; at zero starts the next interval
// (AutoUpIntervalNow) and runs the check. True when the check ran; without a check only a
// log line, never a dialog.
bool TimerAutoUpTimer();
// TForm1.ModOraChangingEx: adds (up) or subtracts 900 seconds, never below 30; gives the new
// moment of the next check (the caller shows it and restarts TimerSalvaTimeUp).
QDateTime ModOraChangingEx(bool up);
// Now plus AutoUpCountdown.
QDateTime AutoUpMoment();
// TimerAutoUp: off until the start-up switches it on; interval Timing().AutoUpTickMs.
QTimer* CreateTimerAutoUp(QObject* parent);
