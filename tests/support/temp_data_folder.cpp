/*
 * Sets up a private data folder for a test and opens the databases inside it. TestDatabases takes
 * its file paths from a TempDataFolder, so the folder must be declared first: reverse destruction
 * then closes the databases before the directory is deleted.
 */
#include "support/temp_data_folder.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/database.h"
#include "core/database_setup.h"
#include "platform/app_paths.h"

namespace fs = std::filesystem;

TempDataFolder::TempDataFolder() {
  static std::atomic<int> counter{0};
  // The process id separates test programs running in parallel, the counter folders within one
  // process: process 4711 gets names ending in 4711-0, then 4711-1.
  path_ = fs::temp_directory_path() /
          ("brivolampex-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
  platform::SetDataFolder(path_);
}

TempDataFolder::~TempDataFolder() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string TempDataFolder::Write(const std::string& name, const std::string& bytes) const {
  fs::path full = path_ / name;
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out << bytes;
  return full.string();
}

std::string TempDataFolder::Read(const std::string& full_path) {
  std::ifstream in(full_path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TestDatabases::TestDatabases(const TempDataFolder& folder, bool with_schema) {
  bool photo_missing = false;
  std::string error;
  if (!LoadDatabases(folder.file("Archive.opt"), folder.file("ArchiveFoto.opt"), photo_missing, error))
    throw DbError(error);
  OpenConverterDatabase(folder.file("MultiConverter.opt"));
  if (with_schema) SetupMainConnection(folder.file("ArchiveFoto.opt"), photo_missing, folder.path().string());
}

TestDatabases::~TestDatabases() { CloseDatabases(); }
