#pragma once
// Program-wide state shared by every room: start-up timing, closing flags, the values the
// settings load fills, and the calls the start-up makes into the main window.
#include <QColor>
#include <QDateTime>

#include <atomic>
#include <functional>
#include <string>

// Intervals and "now" of the start-up, backups and clean-up; tests shorten them.
struct StartupTiming {
  int LoadingTimerMs = 750;        // TimerCaricamento
  int VersionCheckDelayMs = 1500;  // TCheckVersion's pause before the request
  int VersionReadTimeoutMs = 15000;
  int ExitWatchdogMs = 8000;
  int ClearCacheDelayMs = 3000;    // the "clear" argument
  long long BackupRepeatMs = 48LL * 3600 * 1000;  // TAutoBackup
  QDateTime Now;                   // when valid, the moment used instead of the clock
};
StartupTiming& CoreTiming();
// CoreTiming().Now when set, else the current moment.
QDateTime CoreNow();
void ResetCoreTiming();

// Set when the user confirmed closing; the browser login window then closes without asking.
extern std::atomic<bool> AppClosing;
// Set once the program has been told to end.
extern std::atomic<bool> ProgramEnding;

// What the start-up asks of the main window and of the publishing engine. Each is set by
// the window that owns the controls; an unset one is skipped.
struct PublicationCounts {
  size_t Queued = 0;   // PublishQueue
  size_t Running = 0;  // RunningPublishers
};

struct MainWindowCalls {
  std::function<void(bool)> AbilitaMainForm;      // main window, Lista, Panel2, Programmazione1
  std::function<void()> ShowUpdateNotice;         // PanelUpdateBottom shown, TimerNuovaVersione on
  std::function<void()> AfterSettingsLoad;        // ListaPage := 1, PanelDrag placed
  std::function<void()> LoadSchedule;             // caricaSchedule, autostart when set
  std::function<void()> FinishStartupMain;        // Panel2, Lista, list, news, signature, timers
  std::function<void()> SalvaDimensioniFinestra;  // window size and column widths
  std::function<PublicationCounts()> Publications;  // queued and running publications
  std::function<bool()> ScheduleRunning;          // ScheduleBox, rows in ListaSchedule, started
  // PanelAvviso with the text; "" puts back "Creazione degli annunci in corso.... [n/d]" and hides it.
  std::function<void(const std::string&)> ShowNotice;
  std::function<void(bool)> EnablePanel1;
  std::function<void()> ReloadList;               // first page of the ad list, no filter
  std::function<void()> ResetGroupFilter;         // Filtra_Gruppo back to its first entry
  std::function<void()> ClearTitleFilter;         // Filtra_Titolo emptied
  std::function<void()> CaricaFirma;              // the signature texts into the options
  std::function<void()> ClearCookies;             // the main window's cookie manager
  std::function<void()> ClearList;                // empties Lista
};
extern MainWindowCalls MainWindow;

// Program-wide values filled by the settings load.
extern long long AutoUpCountdown;  // seconds to the next automatic bump check
extern bool ListaSmallIcons;       // the list shows 16 x 16 images
extern std::string PhotoNameFont;  // font of the name put on photos
extern QColor AgendaNoteColour;    // colour of agenda notes
extern bool SenderReady;           // the queue may start working
// The account identity: filled by the start-up before the settings load.
extern std::string AccountEmail;
extern std::string AccountPhone;

// A bare thread that ends the process CoreTiming().ExitWatchdogMs later with exit code 0.
void StartExitWatchdog();
// Tests: what the watchdog runs instead of ending the process.
void SetExitWatchdogAction(std::function<void()> action);

// Ends the program: the message loop is left and the watchdog started.
void EndProgram();
// Tests: what EndProgram runs instead.
void SetEndProgramHandler(std::function<void()> handler);
