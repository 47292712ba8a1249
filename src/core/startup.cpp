/*
 * Chooses the folder that holds the program's data, prepares it and opens the databases, in a
 * fixed order. CreateDataFolderAndDatabases reads the marker files first because PortableMode
 * selects the folder. It then fills the folder, refreshes the reference database, loads the main
 * and photo databases and hands over to SetupMainConnection. The choices made on the way stay in
 * the program-wide variables. An unreachable or unloadable main database ends the step with a
 * message and false, while exceptions from the converter database or the final set-up are only
 * logged.
 */
#include "core/startup.h"

#include <system_error>

#include "core/database.h"
#include "core/log.h"
#include "platform/app_paths.h"
#include "platform/crash_report.h"
#include "platform/dialogs.h"

namespace fs = std::filesystem;

bool PortableMode = false;
bool MultiUserMode = false;
bool PhotoMigrationNeeded = false;
std::string DatabaseFolderSetting;
std::string PhotoDatabasePath;

std::string AppCaption() { return std::string("Brivolampex - Ver. ") + kVersionText; }

void ReadMarkerFiles(const fs::path& exe_folder) {
  std::error_code ec;
  // With an error code, exists gives false when the query fails, so an unreadable folder counts as
  // having no marker.
  PortableMode = fs::exists(exe_folder / "portable.1", ec);
  MultiUserMode = fs::exists(exe_folder / "multiuser.1", ec);
}

fs::path ChooseDataFolder(const fs::path& exe_folder, bool portable) {
  if (portable) return exe_folder;
  return platform::LocalAppDataFolder() / "Brivolampex";
}

void FirstRunCopy(const fs::path& exe_folder, const fs::path& data_folder) {
  std::error_code ec;
  // Any existing folder, even an empty one, ends the copy here, so a file deleted later is not
  // brought back from the executable's folder.
  if (fs::exists(data_folder, ec)) return;
  fs::create_directories(data_folder, ec);
  for (const char* name : {"log.txt", "Archive.opt", "Brivolampex.INI"}) {
    fs::path source = exe_folder / name;
    if (fs::exists(source, ec) && !fs::exists(data_folder / name, ec))
      fs::copy_file(source, data_folder / name, fs::copy_options::skip_existing, ec);
  }
}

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
    // The test is for a different time, not a newer one, so an older source also replaces the
    // copy.
    copy = ec || a != b;
  }
  if (!copy) return;
  // The copy takes over the source's time; otherwise the two would differ and the file would be
  // copied again at the next start.
  if (fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec))
    fs::last_write_time(target, fs::last_write_time(source, ec), ec);
}

bool CreateDataFolderAndDatabases() {
  return CreateDataFolderAndDatabases(platform::ExecutableFolder(), platform::LocalAppDataFolder());
}

bool CreateDataFolderAndDatabases(const fs::path& exe_folder, const fs::path& local_data) {
  std::error_code ec;
  ReadMarkerFiles(exe_folder);
  fs::path data = PortableMode ? exe_folder : local_data / "Brivolampex";
  // This must run before create_directories below: once the folder exists, FirstRunCopy returns
  // without copying.
  if (!PortableMode) FirstRunCopy(exe_folder, data);
  fs::create_directories(data, ec);
  platform::SetDataFolder(data);
  platform::SetLogSink([](const std::string& line) { AddLog(line); });
  // The network location of the main file is read with the settings (empty for now).
  fs::create_directories(data / "TempImg", ec);
  fs::remove(data / "log.txt", ec);
  RefreshReferenceDatabase(exe_folder, data);
  try {
    OpenConverterDatabase((data / "MultiConverter.opt").string());
  } catch (const std::exception& e) {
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
    // Here the setting is used as the path of the main file itself, with the photo database beside
    // it: /net/Archive.opt gives /net/ArchiveFoto.opt. The local photo_path stays empty in this
    // branch.
    main_path = DatabaseFolderSetting;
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
  // Filled in only after the migration test above, which takes an empty setting to mean a local
  // database.
  if (DatabaseFolderSetting.empty()) DatabaseFolderSetting = data.string();
  fs::create_directories(data / "Backup", ec);
  try {
    return SetupMainConnection(PhotoDatabasePath, PhotoMigrationNeeded, DatabaseFolderSetting);
  } catch (const std::exception& e) {
    // A failing set-up statement ends the creation step; the program goes on with what exists.
    AddLog(std::string("Errore nella preparazione del database: ") + e.what());
    return true;
  }
}
