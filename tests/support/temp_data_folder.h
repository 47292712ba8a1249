#pragma once
// A fresh data folder for one test, removed at its end; it becomes the program's data folder.
#include <filesystem>
#include <string>

class TempDataFolder {
 public:
  TempDataFolder();
  ~TempDataFolder();
  TempDataFolder(const TempDataFolder&) = delete;
  TempDataFolder& operator=(const TempDataFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes bytes into a file below the folder and returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  static std::string Read(const std::string& full_path);

 private:
  std::filesystem::path path_;
};

// Opens Database (with dbfoto attached), PhotoDatabase and ConverterDatabase in the folder
// and runs the schema, as the start-up does; closes them again at the end.
class TestDatabases {
 public:
  explicit TestDatabases(const TempDataFolder& folder, bool with_schema = true);
  ~TestDatabases();
};
