/*
 * Turns the settings file's bytes into an ordered list of sections and lines, and back. Load reads
 * the bytes; Parse decodes them, splits them and stores each line's text beside the key and value
 * cut from it. Lookups use the key and value, while Serialize writes the text, so WriteString has
 * to change both together. Save runs Serialize under a process-wide mutex, and UpdateIniFile holds
 * a second one around the whole load, change and save.
 */
#include "core/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "core/encoding.h"
#include "core/settings_values.h"

namespace {

// True when the whole text is valid UTF-8 with at least one multi-byte letter (a file saved
// as UTF-8 without a BOM). Windows-1252 text almost never passes as a whole.
bool IsUtf8WithMultibyte(std::string_view text) {
  bool multibyte = false;
  for (size_t pos = 0; pos < text.size();) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      ++pos;
      continue;
    }
    size_t before = pos;
    char32_t cp = NextCodePoint(text, pos);
    // U+FFFD is taken as a bad sequence unless the three bytes just read are that character's own
    // encoding, EF BF BD, which is valid text.
    if (cp == 0xFFFD && !(pos - before == 3 && text.substr(before, 3) == "\xEF\xBF\xBD")) return false;
    multibyte = true;
  }
  return multibyte;
}

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// ASCII names are compared byte by byte, with A-Z moved to a-z by adding 32. A name with any other
// letter goes through QString, whose comparison also folds pairs such as È and è.
bool SameName(std::string_view a, std::string_view b) {
  bool ascii = true;
  for (char c : a) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  for (char c : b) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
      char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
      if (x != y) return false;
    }
    return true;
  }
  return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
             .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

// Splits on CR LF, LF or a lone CR; a last line without an end is kept.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

// "[name]" (blanks around allowed): the name; false for other lines.
bool ParseSectionHeader(std::string_view line, std::string& name) {
  std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = std::string(Trim(t.substr(1, close - 1)));
  return !name.empty();
}

// Cuts at the first "=", so "a = b=c" gives key "a" and value "b=c". On false both outputs are
// left untouched; Parse relies on this to keep them empty for comments and unknown lines.
bool ParseKeyLine(std::string_view line, std::string& key, std::string& value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view k = Trim(t.substr(0, eq));
  if (k.empty()) return false;
  key = std::string(k);
  value = std::string(Trim(t.substr(eq + 1)));
  return true;
}

std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The first line of a file we write in Windows-1252 whose bytes would also pass as UTF-8:
// this text and the digest of every byte after the line's end.
constexpr std::string_view kAnsiMark = "; Windows-1252 ";

std::string Digest(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  static const char* digits = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the last digit backwards, low four bits first, so the text has 16 digits with
  // leading zeros; DecodeFileBytes requires that length.
  for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = digits[hash & 0xF];
  return text;
}

// The file's text as UTF-8: a BOM decides, else the whole file is UTF-8 or Windows-1252.
std::string DecodeUnmarkedBytes(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    return std::string(bytes.substr(3));
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    // The units are little-endian: bytes 41 00 give 0x0041. The division drops an odd last byte,
    // which keeps index 3 + 2 * i inside the input.
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                       (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    return QString::fromStdU16String(units).toStdString();
  }
  // One decision for the whole file, never per line.
  return IsUtf8WithMultibyte(bytes) ? std::string(bytes) : AnsiToUtf8(bytes);
}

// A file that starts with our mark and still holds the bytes it was written with is
// Windows-1252; a mark whose digest no longer matches (the file was edited since) is dropped
// and the rest decided as any other file.
std::string DecodeFileBytes(std::string_view bytes) {
  if (bytes.substr(0, kAnsiMark.size()) != kAnsiMark) return DecodeUnmarkedBytes(bytes);
  const size_t end = bytes.find_first_of("\r\n");
  // The mark is 15 bytes without a line end, so a found end is at least 15 and the count is end -
  // 15: 31 - 15 = 16 for a line we wrote. With no line end the count is huge, substr cuts it to
  // what is left, and the next test rejects the case.
  const std::string_view digest = bytes.substr(kAnsiMark.size(), end - std::min(end, kAnsiMark.size()));
  // A comment of someone else's that merely starts the same way.
  if (end == std::string_view::npos || digest.size() != 16 ||
      digest.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return DecodeUnmarkedBytes(bytes);
  size_t next = end + 1;
  if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') ++next;
  const std::string_view rest = bytes.substr(next);
  // The digest covers the raw bytes after the mark line, the range Serialize hashed. The mark line
  // is dropped in both cases, so it does not reach preamble_ and repeated saves do not pile up
  // marks.
  return digest == Digest(rest) ? AnsiToUtf8(rest) : DecodeUnmarkedBytes(rest);
}

// Shared by all IniFile objects: the temp name in Save is made of path and process id only, so two
// threads saving one path would otherwise write the same temp file.
std::mutex& SaveMutex() {
  static std::mutex m;
  return m;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

IniFile::IniFile(const std::string& path) { Load(path); }

bool IniFile::Load(const std::string& path) {
  path_ = path;
  read_error_ = false;
  preamble_.clear();
  sections_.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file or directory is no read error: the object starts empty and may be saved.
    // Other causes, such as denied permission, set the flag that makes Save refuse.
    read_error_ = errno != ENOENT && errno != ENOTDIR;
    return false;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read_error_ = true;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  Parse(bytes);
  return true;
}

void IniFile::Parse(std::string_view bytes) {
  preamble_.clear();
  sections_.clear();
  const std::string decoded = DecodeFileBytes(bytes);
  for (std::string_view raw : SplitLines(decoded)) {
    std::string text(raw);
    std::string name;
    if (ParseSectionHeader(text, name)) {
      sections_.push_back(Section{name, text, {}});
      continue;
    }
    // Key lines ahead of the first header land here too; they are written back, but lookups do not
    // see them.
    if (sections_.empty()) {
      preamble_.push_back(text);
      continue;
    }
    Line line{text, {}, {}};
    ParseKeyLine(text, line.key, line.value);
    sections_.back().lines.push_back(std::move(line));
  }
}

// Lines end in CR LF whatever end they were read with. Writing Line.text rather than key and value
// preserves comments and the spacing of untouched lines.
std::string IniFile::Serialize() const {
  std::string text;
  for (const std::string& line : preamble_) text += line + "\r\n";
  for (const Section& section : sections_) {
    text += section.header + "\r\n";
    for (const Line& line : section.lines) text += line.text + "\r\n";
  }
  const std::string bytes = Utf8ToAnsi(text);
  // Windows-1252 that would read as UTF-8 (say "\xC9\x94", "É”") is marked as what it is.
  if (!IsUtf8WithMultibyte(bytes)) return bytes;
  // The digest is taken before the mark goes in front, because the reader hashes only what follows
  // the mark line.
  return std::string(kAnsiMark) + Digest(bytes) + "\r\n" + bytes;
}

bool IniFile::Save(const std::string& path) const {
  if (path.empty()) return false;
  // A file that exists but could not be read is never replaced by what little we hold.
  if (read_error_ && path == path_) return false;
  std::lock_guard<std::mutex> guard(SaveMutex());
  const std::string bytes = Serialize();
  // The temp file sits in the target's directory because rename cannot cross file systems.
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The data is flushed before the rename; otherwise a crash could leave the final name on a file
  // whose content never reached the disk.
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

IniFile::Section* IniFile::FindSection(const std::string& name) {
  for (Section& section : sections_)
    if (SameName(section.name, name)) return &section;
  return nullptr;
}

// Searches all blocks of that name, not just the first. The first match in file order wins, so a
// repeated key is read and rewritten at its first place.
const IniFile::Line* IniFile::FindLine(const std::string& section, const std::string& key) const {
  for (const Section& s : sections_) {
    if (!SameName(s.name, section)) continue;
    for (const Line& line : s.lines)
      if (!line.key.empty() && SameName(line.key, key)) return &line;
  }
  return nullptr;
}

IniFile::Line* IniFile::FindLine(const std::string& section, const std::string& key) {
  return const_cast<Line*>(static_cast<const IniFile*>(this)->FindLine(section, key));
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  const Line* line = FindLine(section, key);
  return line ? line->value : def;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  std::string k(Trim(OneLine(key)));
  std::string s(Trim(OneLine(section)));
  if (k.empty() || s.empty() || k.find('=') != std::string::npos || s.find(']') != std::string::npos) return false;
  // The reader would take such a line for a comment or a section header.
  if (k.front() == ';' || k.front() == '#' || k.front() == '[') return false;
  std::string v(Trim(OneLine(value)));
  if (Line* line = FindLine(s, k)) {
    line->value = v;
    // Keeps the file's spelling of the key and drops blanks around "=": writing "new" over "Key =
    // old" gives "Key=new".
    line->text = line->key + "=" + v;
    return true;
  }
  Section* target = FindSection(s);
  if (!target) {
    sections_.push_back(Section{s, "[" + s + "]", {}});
    target = &sections_.back();
  }
  // After the last non-blank line, so a blank line before the next section stays there.
  auto& lines = target->lines;
  // With the lines "a=1" and "", at goes from 2 to 1 and the new key is inserted between them. A
  // section of blank lines only gives 0, right under the header.
  size_t at = lines.size();
  while (at > 0 && Trim(lines[at - 1].text).empty()) --at;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{k + "=" + v, k, v});
  return true;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  const Line* line = FindLine(section, key);
  if (!line) return def;
  return TextToBool(line->value).value_or(def);
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, BoolToText(value));
}

long long IniFile::ReadInteger(const std::string& section, const std::string& key, long long def) const {
  const Line* line = FindLine(section, key);
  if (!line) return def;
  return TextToInteger(line->value).value_or(def);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
  WriteString(section, key, std::to_string(value));
}

bool IniFile::SectionExists(const std::string& section) const {
  for (const Section& s : sections_)
    if (SameName(s.name, section)) return true;
  return false;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  return FindLine(section, key) != nullptr;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) {
    bool seen = false;
    for (const std::string& n : names) seen = seen || SameName(n, s.name);
    if (!seen) names.push_back(s.name);
  }
  return names;
}

// Merges all blocks of the name in file order; keys that differ only by case are listed once, in
// the first spelling.
std::vector<std::string> IniFile::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  for (const Section& s : sections_) {
    if (!SameName(s.name, section)) continue;
    for (const Line& line : s.lines) {
      if (line.key.empty()) continue;
      bool seen = false;
      for (const std::string& k : keys) seen = seen || SameName(k, line.key);
      if (!seen) keys.push_back(line.key);
    }
  }
  return keys;
}

// Removes all blocks of the name, since a remaining one would still be found; comments inside them
// go too.
void IniFile::EraseSection(const std::string& section) {
  std::erase_if(sections_, [&](const Section& s) { return SameName(s.name, section); });
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  for (Section& s : sections_) {
    if (!SameName(s.name, section)) continue;
    // Repeats are removed as well, or a later duplicate would become the value FindLine returns.
    // The empty-key test keeps comments and blank lines even when key is "".
    std::erase_if(s.lines, [&](const Line& line) { return !line.key.empty() && SameName(line.key, key); });
  }
}

// The change callback must not call UpdateIniFile itself, since update_mutex is not recursive.
// Save takes its own, separate mutex while this one is held. For a missing file the callback gets
// an empty object and Save creates the file.
bool UpdateIniFile(const std::string& path, const std::function<void(IniFile&)>& change) {
  static std::mutex update_mutex;
  std::lock_guard<std::mutex> guard(update_mutex);
  IniFile ini(path);
  if (ini.ReadError()) return false;
  change(ini);
  return ini.Save(path);
}
