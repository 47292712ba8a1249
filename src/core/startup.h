#pragma once
// The start-up's program-wide state and the creation steps that concern the data folder
// and the databases.
#include <QDateTime>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "core/database_setup.h"

inline constexpr const char* kVersionText = "1.18.00";
inline constexpr const char* kRevisionText = "Rev1";
// "Brivolampex - Ver. 1.18.00"
std::string AppCaption();

extern bool PortableMode;
extern bool MultiUserMode;
extern bool PhotoMigrationNeeded;
// percorsodatabase of the settings, or the data folder once the databases are open.
extern std::string DatabaseFolderSetting;
extern std::string PhotoDatabasePath;

// Reads the marker files beside the executable into PortableMode and MultiUserMode.
void ReadMarkerFiles(const std::filesystem::path& exe_folder);

// The single-instance rule holds unless portable.1 or multiuser.1 is present.
bool SingleInstanceCheckApplies();

// The data folder: the executable's folder in portable mode, else <local data>/Brivolampex/.
std::filesystem::path ChooseDataFolder(const std::filesystem::path& exe_folder, bool portable);

// First run: creates <local data>/Brivolampex and copies log.txt, Archive.opt and
// Brivolampex.INI from the executable's folder (each only when present, never over a file).
void FirstRunCopy(const std::filesystem::path& exe_folder, const std::filesystem::path& data_folder);

// Copies MultiConverter.opt from the executable's folder when the data-folder copy is
// missing, empty or has another modification time.
void RefreshReferenceDatabase(const std::filesystem::path& exe_folder, const std::filesystem::path& data_folder);

// The creation steps from the data folder to the schema. False when the program must end
// (after its message).
bool CreateDataFolderAndDatabases();
bool CreateDataFolderAndDatabases(const std::filesystem::path& exe_folder, const std::filesystem::path& local_data);

// ---- Start-up road after the creation step -------------------------------------------------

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
struct MainWindowCalls {
  std::function<void(bool)> AbilitaMainForm;      // main window, Lista, Panel2, Programmazione1
  std::function<void()> ShowUpdateNotice;         // PanelUpdateBottom shown, TimerNuovaVersione on
  std::function<void()> AfterSettingsLoad;        // ListaPage := 1, PanelDrag placed
  std::function<void()> LoadSchedule;             // caricaSchedule, autostart when set
  std::function<void()> FinishStartupMain;        // Panel2, Lista, list, news, signature, timers
  std::function<void()> SalvaDimensioniFinestra;  // window size and column widths
  std::function<bool()> PublicationsRunning;      // PublishQueue or RunningPublishers not empty
  std::function<bool()> ScheduleRunning;          // ScheduleBox, rows in ListaSchedule, started
  // PanelAvviso with the text; "" puts back "Creazione degli annunci in corso.... [n/d]" and hides it.
  std::function<void(const std::string&)> ShowNotice;
  std::function<void(bool)> EnablePanel1;
  std::function<void()> ReloadList;               // first page of the ad list, no filter
  std::function<void()> ClearCookies;             // the main window's cookie manager
  std::function<void()> ClearList;                // empties Lista
};
extern MainWindowCalls MainWindow;

// Step F 3 and F 4 after the version check: enables the main window, closes the wait window,
// loads the settings (start-up password first) and starts the ordinary work. False when the
// settings load ended the program.
bool LoadSettingsAndStartWork();
// The last steps of the start-up; also run after every daily backup.
void FinishStartup();

// TForm1.FormCloseQuery: the close questions. True when the window may close; then the exit
// watchdog is running.
bool ConfirmClose();
// A bare thread that ends the process CoreTiming().ExitWatchdogMs later with exit code 0.
void StartExitWatchdog();
// Tests: what the watchdog runs instead of ending the process.
void SetExitWatchdogAction(std::function<void()> action);

// Ends the program: the message loop is left and the watchdog started.
void EndProgram();
// Tests: what EndProgram runs instead.
void SetEndProgramHandler(std::function<void()> handler);
