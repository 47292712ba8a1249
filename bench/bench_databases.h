#pragma once
// The program's databases in a temporary data folder for one bench run, closed and removed at
// the end.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/database.h"
#include "core/database_setup.h"
#include "platform/app_paths.h"

class BenchDatabases {
 public:
  // The folder is "<temp>/<name>_bench_<pid>"; with_converter also opens MultiConverter.opt.
  explicit BenchDatabases(const std::string& name, bool with_converter = false)
      : folder_(std::filesystem::temp_directory_path() / (name + "_bench_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder_);
    platform::SetDataFolder(folder_);
    bool photo_missing = false;
    std::string error;
    const std::string photos = (folder_ / "ArchiveFoto.opt").string();
    if (!LoadDatabases((folder_ / "Archive.opt").string(), photos, photo_missing, error)) {
      std::fprintf(stderr, "could not open the databases: %s\n", error.c_str());
      return;
    }
    if (with_converter) OpenConverterDatabase((folder_ / "MultiConverter.opt").string());
    SetupMainConnection(photos, photo_missing, folder_.string());
    ok_ = true;
  }
  ~BenchDatabases() { Close(); }
  BenchDatabases(const BenchDatabases&) = delete;
  BenchDatabases& operator=(const BenchDatabases&) = delete;

  bool Ok() const { return ok_; }
  const std::filesystem::path& Folder() const { return folder_; }
  // Closes the databases and removes the folder (once).
  void Close() {
    if (closed_) return;
    closed_ = true;
    CloseDatabases();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::filesystem::path folder_;
  bool ok_ = false;
  bool closed_ = false;
};
