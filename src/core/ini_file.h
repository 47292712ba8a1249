#pragma once
// Brivolampex.INI: our own reader and writer of the settings file.
// Windows-1252 on disk, UTF-8 in memory; CR LF line ends; section and key names match
// without regard to case; lines we do not know are kept on write; written atomically.
// Reading decides the encoding once for the whole file: a UTF-8 BOM (or a UTF-16 one) says
// so; a file that starts with our mark line "; Windows-1252 <digest>" and still matches the
// digest is Windows-1252; any other file is UTF-8 when it is valid UTF-8 as a whole, else
// Windows-1252 (old files, files edited by hand). Writing marks the file only when its
// Windows-1252 bytes would also pass as UTF-8, so what we write reads back as written.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class IniFile {
 public:
  IniFile() = default;
  // Reads the file (a missing or unreadable file gives an empty one).
  explicit IniFile(const std::string& path);
  // False when the file could not be read (the object is then empty, with that path).
  bool Load(const std::string& path);
  // Parses file bytes as Load does (for tests and in-memory use).
  void Parse(std::string_view bytes);
  // The file bytes Save writes.
  std::string Serialize() const;
  // Writes the whole file through a temp file renamed over it; false on failure, when the
  // old file is left as it was.
  bool Save(const std::string& path) const;
  bool Save() const { return Save(path_); }
  const std::string& Path() const { return path_; }
  // True when the file exists but could not be read; Save then refuses to write over it.
  bool ReadError() const { return read_error_; }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def = {}) const;
  // A line break in the value becomes a blank (a value is one line). A name the reader could
  // not read back (empty, with "=", a key starting with ";", "#" or "[", a section with "]")
  // is refused: false, nothing written.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Booleans are "1"/"0"; reading accepts any integer (non-zero is true); def otherwise.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  void WriteBool(const std::string& section, const std::string& key, bool value);
  // Decimal integer ("$" or "0x" for hex); def when the key is missing or not an integer.
  long long ReadInteger(const std::string& section, const std::string& key, long long def) const;
  void WriteInteger(const std::string& section, const std::string& key, long long value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // Section names once each (first spelling), in file order.
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(const std::string& section) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);

 private:
  struct Line {
    std::string text;   // the line as written back (UTF-8)
    std::string key;    // empty for lines that are not key=value
    std::string value;
  };
  struct Section {
    std::string name;
    std::string header;  // the "[name]" line as read
    std::vector<Line> lines;
  };
  const Line* FindLine(const std::string& section, const std::string& key) const;
  Line* FindLine(const std::string& section, const std::string& key);
  Section* FindSection(const std::string& name);

  std::string path_;
  bool read_error_ = false;
  std::vector<std::string> preamble_;  // lines before the first section
  std::vector<Section> sections_;      // in file order; one name may appear in several blocks
};

// Reads the file at path, lets change modify it and saves it, with no other UpdateIniFile of
// this process in between. False when the file exists but cannot be read, or cannot be written.
bool UpdateIniFile(const std::string& path, const std::function<void(IniFile&)>& change);
