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

// First run (the data folder has no Archive.opt, though the browser set-up may have made the
// folder): creates <local data>/Brivolampex and copies log.txt, Archive.opt and
// Brivolampex.INI from the executable's folder (each only when present, never over a file).
void FirstRunCopy(const std::filesystem::path& exe_folder, const std::filesystem::path& data_folder);

// Copies MultiConverter.opt from the executable's folder when the data-folder copy is
// missing, empty or has another modification time.
void RefreshReferenceDatabase(const std::filesystem::path& exe_folder, const std::filesystem::path& data_folder);

// The creation steps from the data folder to the schema. False when the program must end
// (after its message).
bool CreateDataFolderAndDatabases();
bool CreateDataFolderAndDatabases(const std::filesystem::path& exe_folder, const std::filesystem::path& local_data);

#include "core/app_state.h"


// Step F 3 and F 4 after the version check: enables the main window, closes the wait window,
// loads the settings (start-up password first) and starts the ordinary work. False when the
// settings load ended the program.
bool LoadSettingsAndStartWork();
// The last steps of the start-up; also run after every daily backup.
void FinishStartup();

// TForm1.FormCloseQuery: the close questions. True when the window may close; then the exit
// watchdog is running.
bool ConfirmClose();
