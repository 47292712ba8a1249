/*
 * Prepares the program's data at start, brings the main window into work, and guards its closing.
 * CreateDataFolderAndDatabases comes first: it fixes the data folder, opens the databases and
 * repairs what an interrupted run left behind. LoadSettingsAndStartWork then loads the settings
 * into the options dialog and leads to the backups or to FinishStartup. ConfirmClose asks the user
 * before the program ends. The main window is reached only through the optional hooks of
 * MainWindow, so a hook that is not set is skipped.
 */
#include "startup/startup.h"

#include <system_error>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "startup/backup_commands.h"
#include "core/cleanup_sold.h"
#include "core/schema.h"
#include "core/database.h"
#include "startup/form_nag.h"
#include "options/form_opzioni.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "options/settings_load_save.h"
#include "core/settings_values.h"
#include "core/system_helpers.h"
#include "platform/app_paths.h"
#include "platform/crash_report.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "publishing/publication_marks.h"
#include "publishing/run_rows.h"
#include "options/account_identity.h"

namespace fs = std::filesystem;

bool PortableMode = false;
bool MultiUserMode = false;
// True when the local photo file was missing or has no table_foto; never set for a database on the
// network.
bool PhotoMigrationNeeded = false;
// Holds the main file's path as read from the settings, or nothing for a local database. Once the
// databases are open, the empty value is replaced by the data folder, so testing it for empty
// tells local from network only before that.
std::string DatabaseFolderSetting;
std::string PhotoDatabasePath;

std::string AppCaption() { return std::string("Brivolampex - Ver. ") + kVersionText; }

// Only the presence of the files counts, not their content. A file that cannot be checked counts
// as absent.
void ReadMarkerFiles(const fs::path& exe_folder) {
  std::error_code ec;
  PortableMode = fs::exists(exe_folder / "portable.1", ec);
  MultiUserMode = fs::exists(exe_folder / "multiuser.1", ec);
}

bool SingleInstanceCheckApplies() { return !PortableMode && !MultiUserMode; }

fs::path ChooseDataFolder(const fs::path& exe_folder, bool portable) {
  if (portable) return exe_folder;
  return platform::LocalAppDataFolder() / "Brivolampex";
}

// Errors are ignored on purpose of the flow: each file is copied on its own, one that fails does
// not stop the others, and a file already in the data folder is never overwritten.
void FirstRunCopy(const fs::path& exe_folder, const fs::path& data_folder) {
  std::error_code ec;
  // A first run is a data folder without its main database: the browser set-up may have made
  // the folder already (CacheStorage, logfile.txt).
  if (fs::exists(data_folder / "Archive.opt", ec)) return;
  fs::create_directories(data_folder, ec);
  for (const char* name : {"log.txt", "Archive.opt", "Brivolampex.INI"}) {
    fs::path source = exe_folder / name;
    if (fs::exists(source, ec) && !fs::exists(data_folder / name, ec))
      fs::copy_file(source, data_folder / name, fs::copy_options::skip_existing, ec);
  }
}

// Copies the reference file when the target is missing, empty or dated differently from the
// source. In portable mode both paths are the same file, so the dates agree and a file with
// content is left alone.
void RefreshReferenceDatabase(const fs::path& exe_folder, const fs::path& data_folder) {
  std::error_code ec;
  fs::path source = exe_folder / "MultiConverter.opt";
  fs::path target = data_folder / "MultiConverter.opt";
  if (!fs::exists(source, ec)) return;
  bool copy = !fs::exists(target, ec);
  if (!copy) {
    auto size = fs::file_size(target, ec);
    copy = ec || size == 0;
  }
  if (!copy) {
    auto a = fs::last_write_time(target, ec);
    auto b = fs::last_write_time(source, ec);
    // Any difference counts, not just a newer source, so going back to an older program also
    // brings back its reference file.
    copy = ec || a != b;
  }
  if (!copy) return;
  // Written beside the old copy and renamed over it once whole: an interrupted copy leaves the
  // old reference file.
  const fs::path partial = target.string() + ".tmp";
  fs::remove(partial, ec);
  if (!fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec)) {
    fs::remove(partial, ec);
    return;
  }
  // The copy takes the source's date, because the next start compares the two. With the time of
  // copying it would look different and be copied again at each start.
  fs::last_write_time(partial, fs::last_write_time(source, ec), ec);
  fs::rename(partial, target, ec);
  if (ec) fs::remove(partial, ec);
}

bool CreateDataFolderAndDatabases() {
  return CreateDataFolderAndDatabases(platform::ExecutableFolder(), platform::LocalAppDataFolder());
}

// Returns false when start-up cannot go on, after showing a message if the main file is out of
// reach or does not open. The marker files are read first because they decide the folder that
// everything after them uses.
bool CreateDataFolderAndDatabases(const fs::path& exe_folder, const fs::path& local_data) {
  std::error_code ec;
  ReadMarkerFiles(exe_folder);
  fs::path data = PortableMode ? exe_folder : local_data / "Brivolampex";
  if (!PortableMode) FirstRunCopy(exe_folder, data);
  fs::create_directories(data, ec);
  platform::SetDataFolder(data);
  platform::SetLogSink([](const std::string& line) { AddLog(line); });
  // A new user has no settings file yet: it is made empty, the settings keep their defaults.
  const fs::path ini_path = data / "Brivolampex.INI";
  // Comes after FirstRunCopy, which skips files that exist: an empty settings file made earlier
  // would keep the supplied one from being copied.
  if (!fs::exists(ini_path, ec)) WriteStringToFile(ini_path, "");
  // The network location of the main file.
  DatabaseFolderSetting = IniFile(ini_path.string()).ReadString("Generale", "percorsodatabase", "");
  fs::create_directories(data / "TempImg", ec);
  fs::remove(data / "log.txt", ec);
  RefreshReferenceDatabase(exe_folder, data);
  try {
    OpenConverterDatabase((data / "MultiConverter.opt").string());
  } catch (const std::exception& e) {
    // The reference database is not essential to starting: a failure is logged and the main
    // database is still opened.
    AddLog(std::string("MultiConverter.opt: ") + e.what());
  }

  bool photo_missing = false;
  std::string error;
  std::string main_path;
  std::string photo_path;
  if (!DatabaseFolderSetting.empty()) {
    if (!fs::exists(DatabaseFolderSetting, ec)) {
      platform::Message("Errore di protezione",
                        "Non riesco a raggiungere il database scelto, assicurati che il computer principale nella "
                        "rete sia acceso.",
                        platform::Icon::Error);
      return false;
    }
    main_path = DatabaseFolderSetting;
    // The photo file is expected beside the main one: for /share/Archive.opt it is
    // /share/ArchiveFoto.opt. photo_path stays empty here, and only PhotoDatabasePath carries the
    // location on to SetupMainConnection.
    PhotoDatabasePath = (fs::path(DatabaseFolderSetting).parent_path() / "ArchiveFoto.opt").string();
  } else {
    main_path = (data / "Archive.opt").string();
    photo_path = (data / "ArchiveFoto.opt").string();
    PhotoDatabasePath = photo_path;
  }
  if (!LoadDatabases(main_path, photo_path, photo_missing, error)) {
    platform::Message("Errore",
                      "Impossibile aprire il database:\r\n" + main_path + "\r\n\r\n" + error +
                          "\r\n\r\nBrivolampex verrà chiuso.",
                      platform::Icon::Error);
    return false;
  }
  // A photo file without table_foto is one whose move never finished (the program was ended
  // during it): the move runs again.
  PhotoMigrationNeeded =
      DatabaseFolderSetting.empty() && (photo_missing || (PhotoDatabase && !PhotoDatabase->TableExists("table_foto")));
  // Must follow the PhotoMigrationNeeded test, which relies on the empty value to recognise a
  // local database.
  if (DatabaseFolderSetting.empty()) DatabaseFolderSetting = data.string();
  fs::create_directories(data / "Backup", ec);
  try {
    // A plain false ends the start, while an exception is logged below and the start goes on. An
    // exception also skips the two repair steps after this one.
    if (!SetupMainConnection(PhotoDatabasePath, PhotoMigrationNeeded, DatabaseFolderSetting)) return false;
    // Rows a run left marked when the program was ended get back what they held.
    RestoreRunRows();
    // A new publication the program was ended in may have left a listing whose id was never stored.
    ShowInterruptedPublications();
    return true;
  } catch (const std::exception& e) {
    // A failing set-up statement ends the creation step; the program goes on with what exists.
    AddLog(std::string("Errore nella preparazione del database: ") + e.what());
    return true;
  }
}

// ---------------------------------------------------------------------------------------


namespace {


// Lets a hook of MainWindow stay unset. An exception from the hook passes through, so callers that
// must go on catch it themselves.
template <class Fn, class... A>
void CallIfSet(const Fn& fn, A&&... args) {
  if (fn) fn(std::forward<A>(args)...);
}

}  // namespace


bool LoadSettingsAndStartWork() {
  CallIfSet(MainWindow.AbilitaMainForm, true);
  CloseWaitWindow();
  // The account identity comes before the settings load, which shows it.
  PrepareAccountIdentity(SettingsFilePath());
  // A missing options dialog is handled like a refused password, which also makes the uses of
  // Form_Opzioni further down valid.
  if (Form_Opzioni == nullptr || !Caricamento(*Form_Opzioni, SettingsFilePath())) {
    // The start-up password was refused: the program ends, nothing further runs.
    EndProgram();
    return false;
  }
  if (RicambiConversionNeeded) StartRicambiConversion();
  CallIfSet(MainWindow.AfterSettingsLoad);
  // A schedule that cannot be loaded does not stop the start; the steps after it still run.
  try {
    CallIfSet(MainWindow.LoadSchedule);
  } catch (...) {
  }
  CallIfSet(MainWindow.AbilitaMainForm, true);
  // Read only after Caricamento has filled the dialog from the settings. With the box ticked,
  // FinishStartup is not called from here.
  if (Form_Opzioni->AutoBackup->isChecked()) {
    StartDailyBackup();
    StartAutoBackup();
  } else {
    FinishStartup();
  }
  return true;
}

// An exception ends the block at the hook that raised it, but the text repair is queued in either
// case.
void FinishStartup() {
  try {
    CloseWaitWindow();
    CallIfSet(MainWindow.AbilitaMainForm, true);
    CallIfSet(MainWindow.FinishStartupMain);
  } catch (...) {
  }
  platform::QueueAfterPaints([] { RepairImportedTexts(); });
}

namespace {

std::string ClosingWithPublicationsQuestion(const PublicationCounts& jobs) {
  return "Pubblicazioni in coda : " + std::to_string(jobs.Queued) + "\r\nPubblicazioni in corso : " +
         std::to_string(jobs.Running) +
         "\r\n\r\nChiudendo Brivolampex verranno tutte annullate e non ripartiranno al prossimo avvio.\r\n"
         "Sicuro di voler chiudere?";
}

}  // namespace

// Asks once or twice. With 2 publications queued and no schedule running, the first question is
// enough; with a schedule running, a second one warns about it. With neither, only the plain
// closing question appears.
bool ConfirmClose() {
  bool started = false;
  bool can_close = false;
  bool already_confirmed = false;  // one question is enough
  // Without the hook both counts are taken as zero and the publication question is skipped.
  const PublicationCounts jobs = MainWindow.Publications ? MainWindow.Publications() : PublicationCounts{};
  if (jobs.Queued > 0 || jobs.Running > 0) {
    if (platform::Message("Conferma", ClosingWithPublicationsQuestion(jobs), platform::Icon::Warning,
                          platform::Buttons::YesNo) != platform::Answer::Yes)
      return false;
    AppClosing = true;
    started = true;
    already_confirmed = true;
  }
  // The ticked box alone is not enough: the main window must also report that the schedule is
  // running.
  const bool schedule_running = Form_Opzioni != nullptr && Form_Opzioni->ScheduleBox->isChecked() &&
                                MainWindow.ScheduleRunning && MainWindow.ScheduleRunning();
  const char* question =
      schedule_running ? "Chiudendo Brivolampex non sarà possibile eseguire la programmazione automatica per "
                         "rimettere in cima gli annunci.\r\n\r\nChiudere ugualmente?"
                       : "Chiudere Brivolampex?";
  if ((already_confirmed && !schedule_running) ||
      platform::Message(schedule_running ? "Attenzione" : "Conferma", question,
                        schedule_running ? platform::Icon::Warning : platform::Icon::Question,
                        platform::Buttons::YesNo) == platform::Answer::Yes) {
    // Failing to save the window size must not keep the program from closing.
    try {
      CallIfSet(MainWindow.SalvaDimensioniFinestra);
    } catch (...) {
    }
    can_close = true;
    AppClosing = true;
    started = true;
  } else {
    started = false;
  }
  if (started) StartExitWatchdog();
  return can_close;
}

