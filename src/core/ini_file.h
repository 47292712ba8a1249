#pragma once
// Brivolampex.INI: our own reader and writer of the settings file.
// Windows-1252 on disk, UTF-8 in memory; CR LF line ends; section and key names match
// without regard to case; lines we do not know are kept on write; written atomically.
#include <string>
#include <vector>

class IniFile {
 public:
  IniFile() = default;
  // Reads the file (a missing or unreadable file gives an empty one).
  explicit IniFile(const std::string& path);
  bool Load(const std::string& path);
  // Writes the whole file through a temp file renamed over it; false on failure.
  bool Save(const std::string& path) const;
  bool Save() const { return Save(path_); }
  const std::string& Path() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def = {}) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Booleans are "1"/"0"; reading accepts any number (non-zero is true).
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  void WriteBool(const std::string& section, const std::string& key, bool value);
  // Lenient integer reading; def when the key is missing or holds no digits.
  long long ReadInteger(const std::string& section, const std::string& key, long long def) const;
  void WriteInteger(const std::string& section, const std::string& key, long long value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(const std::string& section) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);

 private:
  struct Line {
    std::string text;     // the line as read (UTF-8), for lines that are not key=value
    std::string key;      // empty for other lines
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };
  Section* FindSection(const std::string& name);
  const Section* FindSection(const std::string& name) const;

  std::string path_;
  std::vector<std::string> preamble_;  // lines before the first section
  std::vector<Section> sections_;
};
