#pragma once
// Opening the three database files at start-up and setting up the main connection.
#include <atomic>
#include <functional>
#include <string>

#include "platform/worker_thread.h"

// Opens PhotoDatabase on PhotoPath (creating the file) and then Database on MainPath.
class TLoadDatabase : public platform::WorkerThread {
 public:
  TLoadDatabase(std::string main_path, std::string photo_path)
      : MainPath(std::move(main_path)), PhotoPath(std::move(photo_path)) {}
  std::string Name() const override { return "TLoadDatabase"; }

  const std::string MainPath;
  const std::string PhotoPath;  // empty with a network location
  std::atomic<bool> Ready{false};
  std::atomic<bool> Failed{false};  // a file could not be opened
  std::string Error;                // SQLite's message when Failed
  std::atomic<bool> PhotoFileMissing{false};

 protected:
  void Execute() override;
};

// Runs TLoadDatabase and waits for it, handling window events in 100 ms steps.
// Returns false (with error set) when a file could not be opened.
bool LoadDatabases(const std::string& main_path, const std::string& photo_path, bool& photo_file_missing,
                   std::string& error);

// Opens ConverterDatabase on the reference file.
void OpenConverterDatabase(const std::string& path);

// The main connection's set-up: pragma, attach dbfoto, table_backup, the old table_foto,
// the one-time photo move when needed, then the schema. Returns false when the program
// must end (a failed photo move, after its message).
bool SetupMainConnection(const std::string& photo_database_path, bool photo_migration_needed,
                         const std::string& database_folder_setting);

// The one-time move of the photos from the main file into the photo file.
// Returns false after a failure (rolled back, photo file deleted, message shown).
bool MovePhotosToPhotoDatabase(const std::string& photo_database_path, const std::string& database_folder_setting);

class SqliteDb;
// Tests: runs inside the photo move after the copy, before the copied photos are counted.
void SetPhotoMoveCheckHook(std::function<void(SqliteDb&)> hook);

// Closes the three connections (tests; the program keeps them to the end).
void CloseDatabases();

// Status text of the notice panel while the start-up works (set by the main window).
void SetStartupNotice(const std::string& text);
void SetStartupNoticeHandler(void (*handler)(const std::string&));
