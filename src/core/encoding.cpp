/*
 * Converts text between UTF-8, Windows-1252, UTF-16, Base64, URL, entity and hex forms, and builds
 * MD5 digests and identifiers. NextCodePoint and AppendUtf8 are the shared reader and writer: the
 * character set conversions run on them, so bad input ends up as U+FFFD or "?" and does not stop a
 * conversion. The entity and escape decoders copy what they do not recognise; all but
 * DecodeBasicHtmlEntities scan the text once, so decoded characters are not decoded again. The
 * lookup tables stay fixed once built, while the option key can change at run time and is guarded
 * by a mutex.
 */
#include "core/encoding.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "core/random.h"

namespace {

// Windows-1252 0x80..0x9F; the unassigned bytes map to the C1 control of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendHexByte(std::string& out, unsigned char byte) {
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// Folds A-Z only and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// unchanged.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The length test comes first: past it, substr returns exactly as many bytes as the prefix has and
// cannot throw for a position beyond the end.
bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view prefix) {
  return pos + prefix.size() <= text.size() && EqualsNoCase(text.substr(pos, prefix.size()), prefix);
}

// A number read from all of `digits` in the given base; -1 when empty, not a number or too large.
long long ReadDigits(std::string_view digits, int base) {
  if (digits.empty()) return -1;
  long long value = 0;
  for (char c : digits) {
    int d = HexValue(c);
    if (d < 0 || d >= base) return -1;
    value = value * base + d;
    // Checked after each digit, so a long run of digits stops here before the value can overflow;
    // 0x10FFFF is the highest Unicode code point.
    if (value > 0x10FFFF) return -1;
  }
  return value;
}

// The text of a numeric reference name "#233" / "#xE9"; 0 when it does not convert.
char32_t NumericReference(std::string_view name) {
  long long value;
  // Names too short to hold "#x" and a digit take the decimal path, where "x" is not a digit and
  // an empty rest gives -1. "#xE9" reads "E9" in base 16 as 233.
  if (name.size() < 3 || (name[1] != 'x' && name[1] != 'X'))
    value = ReadDigits(name.substr(1), 10);
  else
    value = ReadDigits(name.substr(2), 16);
  if (value <= 0) return 0;
  // Numbers up to 255 count as Windows-1252 bytes: "#128" gives the euro sign U+20AC, not the
  // control character U+0080.
  if (value <= 255) return Cp1252ToCodePoint(static_cast<unsigned char>(value));
  return static_cast<char32_t>(value);
}

// A surrogate number becomes "?" here; AppendUtf8 alone would write U+FFFD for it.
void AppendReferenceChar(std::string& out, char32_t cp) {
  if (cp >= 0xD800 && cp <= 0xDFFF)
    out += '?';
  else
    AppendUtf8(out, cp);
}

struct NamedEntity {
  const char* name;
  char32_t cp;
};

// Names here match in any case. "nbsp" decodes to an ordinary blank, not to U+00A0.
constexpr NamedEntity kEntitiesNoCase1[] = {
    {"amp", '&'}, {"lt", '<'},   {"gt", '>'},      {"quot", '"'},
    {"apos", '\''}, {"nbsp", ' '}, {"ordf", 0xAA}, {"deg", 0xB0}};

// Compared exactly, because case selects the letter: "agrave" is à and "Agrave" is À.
constexpr NamedEntity kEntitiesLetters[] = {
    {"agrave", 0xE0}, {"aacute", 0xE1}, {"acirc", 0xE2}, {"atilde", 0xE3}, {"auml", 0xE4},
    {"aring", 0xE5},  {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Atilde", 0xC3},
    {"Auml", 0xC4},   {"Aring", 0xC5},  {"egrave", 0xE8}, {"eacute", 0xE9}, {"ecirc", 0xEA},
    {"euml", 0xEB},   {"Egrave", 0xC8}, {"Eacute", 0xC9}, {"Ecirc", 0xCA}, {"Euml", 0xCB},
    {"igrave", 0xEC}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iuml", 0xEF},  {"Igrave", 0xCC},
    {"Iacute", 0xCD}, {"Icirc", 0xCE},  {"Iuml", 0xCF},   {"ograve", 0xF2}, {"oacute", 0xF3},
    {"ocirc", 0xF4},  {"otilde", 0xF5}, {"ouml", 0xF6},   {"Ograve", 0xD2}, {"Oacute", 0xD3},
    {"Ocirc", 0xD4},  {"Otilde", 0xD5}, {"Ouml", 0xD6},   {"ugrave", 0xF9}, {"uacute", 0xFA},
    {"ucirc", 0xFB},  {"uuml", 0xFC},   {"Ugrave", 0xD9}, {"Uacute", 0xDA}, {"Ucirc", 0xDB},
    {"Uuml", 0xDC},   {"ccedil", 0xE7}, {"Ccedil", 0xC7}, {"ntilde", 0xF1}, {"Ntilde", 0xD1},
    {"yacute", 0xFD}, {"Yacute", 0xDD}, {"yuml", 0xFF}};

// Curly quotes and dashes decode to plain ASCII forms, so "&ldquo;" gives a straight quote and
// "&mdash;" a hyphen.
constexpr NamedEntity kEntitiesNoCase2[] = {
    {"euro", 0x20AC},  {"pound", 0xA3}, {"yen", 0xA5},    {"cent", 0xA2},   {"copy", 0xA9},
    {"reg", 0xAE},     {"trade", 0x2122}, {"plusmn", 0xB1}, {"middot", 0xB7}, {"laquo", 0xAB},
    {"raquo", 0xBB},   {"lsquo", '\''}, {"rsquo", '\''},  {"ldquo", '"'},   {"rdquo", '"'},
    {"ndash", '-'},    {"mdash", '-'}};

// 0 when the name is unknown.
char32_t NamedReference(std::string_view name) {
  for (const auto& e : kEntitiesNoCase1)
    if (EqualsNoCase(name, e.name)) return e.cp;
  for (const auto& e : kEntitiesLetters)
    if (name == e.name) return e.cp;
  for (const auto& e : kEntitiesNoCase2)
    if (EqualsNoCase(name, e.name)) return e.cp;
  return 0;
}

// Replaces every "\uXXXX" whose four digits (exact spelling, or any case with `any_case`) are in
// the table; the rest is copied.
std::string ReplaceEscapeTable(std::string_view text, const std::unordered_map<std::string, char32_t>& table,
                               bool any_case) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\\' && i + 6 <= text.size() && text[i + 1] == 'u') {
      std::string digits(text.substr(i + 2, 4));
      // Works only with tables whose keys are lower case, as HexOf writes them.
      if (any_case)
        for (char& c : digits) c = AsciiLower(c);
      auto found = table.find(digits);
      if (found != table.end()) {
        AppendUtf8(out, found->second);
        i += 6;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// Four lower-case digits, the key form of the escape tables: 0xE0 gives "00e0". Only the low 16
// bits are written, so larger code points do not fit.
std::string HexOf(char32_t cp) {
  std::string s;
  for (int shift = 12; shift >= 0; shift -= 4) s += "0123456789abcdef"[(cp >> shift) & 0xF];
  return s;
}

// Covers letters from U+00C0 to U+00FF; the gaps between the ranges leave out U+00D0, U+00D7,
// U+00DE, U+00F7 and U+00FE, whose escapes stay as they are.
std::unordered_map<std::string, char32_t> Latin1Table() {
  std::unordered_map<std::string, char32_t> t;
  auto range = [&t](char32_t from, char32_t to) {
    for (char32_t c = from; c <= to; ++c) t[HexOf(c)] = c;
  };
  range(0xC0, 0xCF);
  range(0xD1, 0xD6);
  range(0xD8, 0xDD);
  range(0xDF, 0xDF);
  range(0xE0, 0xF6);
  range(0xF8, 0xFD);
  range(0xFF, 0xFF);
  return t;
}

const std::unordered_map<std::string, char32_t>& FullLatin1Table() {
  // Built on the first call and then shared. C++ makes the initialisation of a local static
  // thread-safe, and the const table needs no lock afterwards.
  static const auto table = [] {
    auto t = Latin1Table();
    for (char32_t c : {0xB0, 0xAA, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x20AC, 0x2A,
                       0x2B, 0x26, 0x25, 0x24, 0xA3, 0x21, 0x28, 0x29, 0x3D, 0x5B, 0x5D, 0x7B,
                       0x7D, 0x40, 0x23})
      t[HexOf(c)] = c;
    // The en dash becomes a hyphen, while U+2014, U+2018 and U+2019 above keep their own
    // characters.
    t["2013"] = '-';
    return t;
  }();
  return table;
}

const std::unordered_map<std::string, char32_t>& NoCaseLatin1Table() {
  static const auto table = [] {
    auto t = Latin1Table();
    t["2013"] = '-';
    // Here the curly apostrophe becomes a straight one, unlike in FullLatin1Table.
    t["2019"] = '\'';
    return t;
  }();
  return table;
}

const std::unordered_map<std::string, char32_t>& CommonEscapeTable() {
  static const std::unordered_map<std::string, char32_t> table = {
      {"00e0", 0xE0}, {"00e8", 0xE8}, {"00ec", 0xEC}, {"00f2", 0xF2},
      {"00f9", 0xF9}, {"0026", '&'},  {"0025", '%'},  {"0022", '"'}};
  return table;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;  // "=" and characters outside the alphabet
}

constexpr char kBuiltInOptionKey[] = "Bv7qLx2Rm9Tz4Wn6Kp8Hs3Jd5";
// The 26 bytes are 25 key characters and the terminating zero; a default of another length does
// not compile.
static_assert(sizeof(kBuiltInOptionKey) == 26);

// Guards option_key. OptionKey returns a copy made under the lock, so a caller keeps a stable
// value while another thread sets a new one.
std::mutex option_key_mutex;
std::string option_key = kBuiltInOptionKey;

}  // namespace

const char* const kDefaultOptionKey = kBuiltInOptionKey;

// ---- UTF-8 and Windows-1252 ---------------------------------------------------------------

char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Needs pos < text.size(), since the first byte is read unchecked. Each call moves pos by at
  // least one byte, so the loops built on it end.
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra;
  char32_t cp;
  // 0xC0 and 0xC1 could only begin overlong two-byte forms, so the range starts at 0xC2; stray
  // continuation bytes and 0xF5 to 0xFF also fall to the last branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + extra >= text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char b = byte(pos + k);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong two-byte forms are already excluded by the lead byte. E0 80 80 would decode to 0 and
  // is refused here.
  const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) NextCodePoint(text, pos);
  return count;
}

std::string Utf8Left(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < n && pos < text.size(); ++count) NextCodePoint(text, pos);
  // The original bytes are returned, invalid ones included, and the cut falls between characters;
  // a shorter text comes back whole.
  return std::string(text.substr(0, pos));
}

int CodePointToCp1252(char32_t cp) {
  // These ranges have the same numbers in both sets. U+0080 to U+009F go through the table, so
  // U+0081 gives 0x81 while U+0080 gives -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == cp) return 0x80 + i;
  return -1;
}

char32_t Cp1252ToCodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    // An invalid UTF-8 byte reads as U+FFFD, which the code page lacks, so it too becomes "?".
    int b = CodePointToCp1252(NextCodePoint(utf8, pos));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 8);
  for (char c : ansi) AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, pos);
    // Above U+FFFF a character needs two units: U+1F600 leaves 0xF600, which splits into 0xD83D
    // and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = wide[i];
    // A high surrogate pairs only with a low one right behind it; alone, either kind goes to
    // AppendUtf8 and becomes U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

// ---- Base64 ---------------------------------------------------------------------------------

std::string Base64EncodeString(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // "Man" packs into 24 bits that are cut into the six-bit values 19, 22, 5 and 46, giving "TWFu".
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kBase64Alphabet[(group >> 18) & 63];
    out += kBase64Alphabet[(group >> 12) & 63];
    out += kBase64Alphabet[(group >> 6) & 63];
    out += kBase64Alphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte leaves 8 bits, spread over two characters: "A" (0x41) gives 16 and 16, so "QQ==".
  if (rest == 1) {
    std::uint32_t group = at(i) << 16;
    out += kBase64Alphabet[(group >> 18) & 63];
    out += kBase64Alphabet[(group >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t group = (at(i) << 16) | (at(i + 1) << 8);
    out += kBase64Alphabet[(group >> 18) & 63];
    out += kBase64Alphabet[(group >> 12) & 63];
    out += kBase64Alphabet[(group >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string Base64DecodeString(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  std::size_t padding = 0;
  if (text[text.size() - 1] == '=') ++padding;
  if (text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t group = 0;
    bool stopped = false;
    for (std::size_t k = 0; k < 4; ++k) {
      // The last group is read up to its first "=".
      if (last && text[i + k] == '=') stopped = true;
      // Once stopped, the remaining places are filled with zero bits, so the bytes before them
      // keep their position in the 24-bit group.
      group = (group << 6) | (stopped ? 0 : Base64Value(text[i + k]));
    }
    // Padding is at most 2, so the last group gives at least one byte: "QQ==" yields 0x41 alone.
    const std::size_t count = last ? 3 - padding : 3;
    if (count >= 1) out += static_cast<char>((group >> 16) & 0xFF);
    if (count >= 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (count >= 3) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

// Same result as Base64DecodeString under a second name.
std::string Base64Decode(std::string_view text) { return Base64DecodeString(text); }

// ---- URL encodings ------------------------------------------------------------------------

std::string UrlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Slash and colon stay, so the separators of an address survive; a blank becomes "%20": "a
    // b/c" gives "a%20b/c".
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '-' || c == '.' || c == '/' || c == ':' || c == '_' || c == '~';
    if (keep) {
      out += c;
    } else {
      out += '%';
      AppendHexByte(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

// For "a b/c" the result is "a+b%2Fc"; a literal "+" becomes "%2B", so it stays distinct from a
// blank.
std::string UrlEncodeUtf8Form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (IsUrlSafeChar(c)) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      AppendHexByte(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

bool IsUrlSafeChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // The view ends before the literal's terminating zero, so a zero byte is not found and gets
  // escaped.
  return std::string_view("!'()*-._~").find(c) != std::string_view::npos;
}

// ---- Entity and escape decoders -----------------------------------------------------------

std::string DecodeBasicHtmlEntities(std::string_view text) {
  // The ampersand must come last: "&amp;lt;" then gives the text "&lt;". Decoded first, it would
  // produce a new "&lt;" for a later step to turn into "<".
  static const std::pair<std::string_view, std::string_view> kSteps[] = {
      {"&quot;", "\""}, {"&lt;", "<"},    {"&gt;", ">"},     {"&#39;", "'"},
      {"&apos;", "'"},  {"&#13;", "\r"}, {"&#10;", "\n"}, {"&amp;", "&"}};
  std::string current(text);
  for (const auto& [from, to] : kSteps) {
    std::string next;
    next.reserve(current.size());
    std::size_t i = 0;
    while (i < current.size()) {
      if (StartsWithNoCase(current, i, from)) {
        next += to;
        i += from.size();
      } else {
        next += current[i++];
      }
    }
    current = std::move(next);
  }
  return current;
}

std::string DecodeHtmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    // Collects up to ten characters as the name; a ";" must follow directly, or the text counts as
    // unterminated.
    std::size_t j = i + 1;
    while (j < text.size() && text[j] != ';' && j - (i + 1) < 10) ++j;
    std::string_view name = text.substr(i + 1, j - (i + 1));
    if (j >= text.size() || text[j] != ';') {
      out += '&';
      out += name;
      i = j;
      continue;
    }
    char32_t cp = (!name.empty() && name[0] == '#') ? NumericReference(name) : NamedReference(name);
    if (cp == 0) {
      out += '&';
      out += name;
      out += ';';
    } else {
      AppendReferenceChar(out, cp);
    }
    i = j + 1;
  }
  return out;
}

std::string UnescapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      std::size_t semi = text.find(';', i + 1);
      if (semi != std::string_view::npos && semi - i <= 12) {
        std::string_view name = text.substr(i + 1, semi - i - 1);
        char32_t cp = 0;
        if (name == "amp") cp = '&';
        else if (name == "lt") cp = '<';
        else if (name == "gt") cp = '>';
        else if (name == "quot") cp = '"';
        else if (!name.empty() && name[0] == '#') cp = NumericReference(name);
        if (cp != 0) {
          AppendReferenceChar(out, cp);
          i = semi + 1;
          continue;
        }
      }
    }
    // Only the "&" is copied when nothing matched, so an entity that starts later inside the
    // rejected name is still found.
    out += text[i++];
  }
  return out;
}

std::string DecodeUnicodeEscapes(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  // Reads "\uXXXX" at i; -1 when it is not a complete escape.
  const auto unit_at = [&](std::size_t i) -> long {
    // Also answers -1 for a position at or past the end, which the look-ahead for a low surrogate
    // relies on.
    if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return -1;
    long v = 0;
    for (std::size_t k = 2; k < 6; ++k) {
      int d = HexValue(json[i + k]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  std::size_t i = 0;
  while (i < json.size()) {
    if (json[i] == '\\' && i + 1 < json.size() && json[i + 1] == 'u') {
      long unit = unit_at(i);
      if (unit < 0) {
        // Copy "\u" and the digits collected; go on at the character that stopped them.
        std::size_t j = i + 2;
        while (j < json.size() && j < i + 6 && HexValue(json[j]) >= 0) ++j;
        out.append(json.substr(i, j - i));
        i = j;
        continue;
      }
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        long low = unit_at(i + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 12;
          continue;
        }
      }
      // A surrogate without its partner becomes "?", and only its own six characters are consumed,
      // so an escape behind it is decoded on its own.
      AppendReferenceChar(out, static_cast<char32_t>(unit));
      i += 6;
      continue;
    }
    out += json[i++];
  }
  return out;
}

std::string ReplaceLatin1Escapes(std::string_view text) { return ReplaceEscapeTable(text, FullLatin1Table(), false); }

std::string ReplaceLatin1EscapesNoCase(std::string_view text) {
  return ReplaceEscapeTable(text, NoCaseLatin1Table(), true);
}

std::string ReplaceCommonUnicodeEscapes(std::string_view text) {
  return ReplaceEscapeTable(text, CommonEscapeTable(), false);
}

// ---- Digests and identifiers --------------------------------------------------------------

std::string Md5Hex(std::string_view bytes) {
  QByteArray digest = QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                               QCryptographicHash::Md5);
  return digest.toHex().toUpper().toStdString();
}

std::string NewRandomGuid(std::string_view seed, long long number) {
  const auto tick = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  // The parts are joined as text before hashing; the random number makes equal results unlikely
  // for calls with the same arguments in the same millisecond.
  std::string input(seed);
  input += std::to_string(RandomInRange(0, 9999999) + tick);
  input += std::to_string(number);
  input += std::to_string(tick);
  QByteArray digest = QCryptographicHash::hash(QByteArrayView(input.data(), static_cast<qsizetype>(input.size())),
                                               QCryptographicHash::Md5);
  std::string hex = digest.toHex().toStdString();  // 32 lower-case digits
  // Cuts the 32 digits as 8-4-4-4-12; they are plain digest digits, with no version or variant
  // marks set.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

// ---- Text scrambler -----------------------------------------------------------------------

std::string EncipherHex(std::string_view clear, std::string_view key) {
  if (clear.empty() || key.empty()) return {};
  std::string out;
  out.reserve(clear.size() * 2);
  // 'A' (0x41) under the key byte 'B' (0x42) gives 0x03, written as "03".
  for (std::size_t i = 0; i < clear.size(); ++i)
    AppendHexByte(out, static_cast<unsigned char>(clear[i] ^ key[i % key.size()]));
  return out;
}

std::string DecipherHex(std::string_view hex, std::string_view key) {
  if (hex.empty() || key.empty()) return {};
  std::string out;
  out.reserve(hex.size() / 2 + 1);
  std::size_t k = 0;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = HexValue(hex[i]);
    if (value < 0) break;
    // A lone last digit is used as its value, so "5" stands for 0x05 and not 0x50.
    if (i + 1 < hex.size()) {
      int low = HexValue(hex[i + 1]);
      if (low < 0) break;
      value = value * 16 + low;
    }
    out += static_cast<char>(value ^ static_cast<unsigned char>(key[k]));
    k = (k + 1) % key.size();
  }
  return out;
}

std::string OptionKey() {
  std::lock_guard<std::mutex> lock(option_key_mutex);
  return option_key;
}

void SetOptionKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(option_key_mutex);
  option_key = key.empty() ? std::string(kDefaultOptionKey) : key;
}
