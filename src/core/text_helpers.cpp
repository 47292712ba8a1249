/*
 * Cuts, parses, formats and cleans text: fields between markers in pages and JSON, item entries,
 * integers, prices, dates stored as text, and ad descriptions. Larger functions are layered on
 * small ones: the JSON key readers use ExtractBetween, the price range uses ParseInteger, and
 * CleanAdText runs HtmlToPlainText before FilterAllowedChars. Texts are UTF-8 bytes; case changes
 * touch ASCII letters only, and the character filters step by whole code points. Bad input is
 * answered with nullopt, an empty text, an invalid date or a number such as 0 or -1, depending on
 * the function.
 */
#include "core/text_helpers.h"

#include <optional>

#include <QTime>
#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

#include "core/encoding.h"
#include "core/log.h"
#include "core/random.h"

namespace {

constexpr std::string_view kItemSeparator = " - ";

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The letters are read up to F first and the base decides afterwards: 'a' is 10 in base 16 but -1
// in base 10.
int DigitValue(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  return d < base ? d : -1;
}

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The pieces of a text split at blanks and line breaks (CR, LF or CR LF); a separator at the
// end adds no piece.
std::vector<std::string_view> SplitPieces(std::string_view text) {
  // Adjacent separators give empty pieces: "a  b" with two blanks yields "a", "" and "b", so
  // CountWords returns 3. Tabs do not separate. The pieces are views into text, which must outlive
  // them.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\n' || c == '\r') {
      pieces.push_back(text.substr(start, i - start));
      ++i;
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

// The name part of an item entry, before the word cut: at most 100 characters after " - ",
// cut before " (" when it holds "(".
std::string ItemNamePart(std::string_view entry, std::size_t separator) {
  std::string name = Utf8Left(entry.substr(separator + kItemSeparator.size()), 100);
  if (name.find('(') != std::string::npos) {
    std::size_t cut = name.find(" (");
    // A "(" with no blank before it empties the name: "Lamp (red)" gives "Lamp", but "Lamp(red)"
    // gives nothing.
    name = cut == std::string::npos ? std::string() : name.substr(0, cut);
  }
  return name;
}

std::set<char32_t> CodePoints(std::string_view text) {
  std::set<char32_t> set;
  // NextCodePoint moves pos forward itself, which is why this loop and the similar ones below have
  // no step of their own.
  for (std::size_t pos = 0; pos < text.size();) set.insert(NextCodePoint(text, pos));
  return set;
}

// Digits, letters and the punctuation of ad texts, without the extra ones (in UTF-8).
constexpr std::string_view kCommonAllowed =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    ",.-_\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9\\|!\"\xC2\xA3$%&/()=?^'[]+*@#\xC2\xA7\xC3\xA7\xC2\xB0;:<> ";
// É á é í ó ú € CR LF
constexpr std::string_view kAdTextOnly = "\xC3\x89\xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA\xE2\x82\xAC\r\n";

std::string FilterByCodePoints(std::string_view text, const std::set<char32_t>& allowed) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t begin = pos;
    char32_t cp = NextCodePoint(text, pos);
    // The original bytes are copied instead of encoding cp again, so a kept character comes out
    // exactly as it went in.
    if (allowed.count(cp) != 0) out.append(text.substr(begin, pos - begin));
  }
  return out;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is folded to lower case, so lower_marker must already be lower case. A marker that
// would run past the end does not match, which lets callers probe near the end.
bool MatchesLower(std::string_view text, long p, std::string_view lower_marker) {
  if (p < 0 || static_cast<std::size_t>(p) + lower_marker.size() > text.size()) return false;
  for (std::size_t k = 0; k < lower_marker.size(); ++k)
    if (AsciiLower(text[p + k]) != lower_marker[k]) return false;
  return true;
}

}  // namespace

// ---- Marker cuts ---------------------------------------------------------------------------

std::optional<std::string_view> ExtractBetweenFrom(std::string_view text, std::string_view start,
                                                   std::string_view end, std::size_t& offset) {
  // The offset moves past the end marker on success only, so repeated calls walk through the text
  // and a loop must stop at nullopt. With "<b>x</b><b>y</b>" and the markers "<b>" and "</b>", the
  // first call gives x and offset 8, the second y and offset 16. The result is a view into text.
  if (start.empty() || end.empty() || offset > text.size()) return std::nullopt;
  std::size_t p = text.find(start, offset);
  if (p == std::string_view::npos) return std::nullopt;
  std::size_t begin = p + start.size();
  std::size_t q = text.find(end, begin);
  if (q == std::string_view::npos) return std::nullopt;
  offset = q + end.size();
  return text.substr(begin, q - begin);
}

std::optional<std::string_view> ExtractBetweenOrToEndFrom(std::string_view text, std::string_view start,
                                                          std::string_view end, std::size_t& offset) {
  if (start.empty() || offset > text.size()) return std::nullopt;
  std::size_t p = text.find(start, offset);
  if (p == std::string_view::npos) return std::nullopt;
  std::size_t begin = p + start.size();
  std::size_t q = end.empty() ? std::string_view::npos : text.find(end, begin);
  if (q == std::string_view::npos) {
    // A missing or empty end marker takes everything that is left. Moving the offset to the end
    // makes the next call return nullopt, so a loop over this function finishes.
    offset = text.size();
    return text.substr(begin);
  }
  offset = q + end.size();
  return text.substr(begin, q - begin);
}

std::string ExtractBetween(std::string_view text, std::string_view start, std::string_view end) {
  std::size_t offset = 0;
  auto found = ExtractBetweenFrom(text, start, end, offset);
  // A missing marker and an empty field both become "". Use ExtractBetweenFrom where the
  // difference matters.
  return found ? std::string(*found) : std::string();
}

std::string ExtractBetweenOrToEnd(std::string_view text, std::string_view start, std::string_view end) {
  std::size_t offset = 0;
  auto found = ExtractBetweenOrToEndFrom(text, start, end, offset);
  return found ? std::string(*found) : std::string();
}

std::string RemoveBetweenMarkers(std::string_view text, std::string_view start, std::string_view end) {
  if (start.empty() || end.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t p = text.find(start, pos);
    if (p == std::string_view::npos) break;
    std::size_t q = text.find(end, p + start.size());
    // A start marker that is never closed stays in the text together with what follows it. With
    // "[" and "]", "a[x]b[c" becomes "ab[c": the markers of a closed pair go along with the
    // content.
    if (q == std::string_view::npos) break;
    out.append(text.substr(pos, p - pos));
    pos = q + end.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string StripSubitoJsonBlocks(std::string_view json) {
  // The markers are matched literally, so the JSON must be compact: a blank after a colon leaves
  // that block in place. A cut ends at the first end marker, without counting brackets.
  std::string out = RemoveBetweenMarkers(json, "\"paidFeaturesAvailable\":[{", "}],");
  out = RemoveBetweenMarkers(out, "\"images\":[{", "}]");
  return RemoveBetweenMarkers(out, "\"mainImage\":{", "}");
}

std::string JsonKeyAfterName(std::string_view name, std::string_view json) {
  // Two cuts: the first stops at the nearest "}", so the key of a later object is not returned
  // when this one has none. For the name city, {"city":{"key":"7","v":"Rome"}} is narrowed to
  // {"key":"7","v":"Rome" and then gives 7.
  std::string object = ExtractBetween(json, "\"" + std::string(name) + "\":", "}");
  return ExtractBetween(object, "\"key\":\"", "\"");
}

std::string JsonKeyAfterUri(std::string_view uri, std::string_view json) {
  // The cut begins after the uri, so a key is found only when it follows the uri inside the same
  // object.
  std::string object = ExtractBetween(json, "\"uri\":\"" + std::string(uri) + "\"", "}");
  return ExtractBetween(object, "\"key\":\"", "\"");
}

long long MaxJsonNumber(std::string_view json) {
  constexpr std::string_view kMarker = "\"number\":";
  // Starting at -1 separates "no number found" from a real 0.
  long long best = -1;
  std::size_t pos = 0;
  for (;;) {
    std::size_t p = json.find(kMarker, pos);
    if (p == std::string_view::npos) break;
    std::size_t i = p + kMarker.size();
    while (i < json.size() && (json[i] == ' ' || json[i] == '"')) ++i;
    std::size_t j = i;
    while (j < json.size() && IsAsciiDigit(json[j])) ++j;
    // Eighteen digits always fit a long long. A longer run is passed over instead of being
    // clamped, so it cannot become the maximum.
    if (j > i && j - i <= 18) {
      long long value = 0;
      for (std::size_t k = i; k < j; ++k) value = value * 10 + (json[k] - '0');
      if (value > best) best = value;
    }
    // Even when no digit followed, j lies behind the marker, so the search moves forward on each
    // turn.
    pos = j;
  }
  return best;
}

// ---- Item entries and combo boxes ----------------------------------------------------------

std::string GetItemCode(std::string_view entry) {
  // The blanks belong to the separator, so a code may contain hyphens: "AB-12 - Lamp" gives
  // "AB-12".
  std::size_t p = entry.find(kItemSeparator);
  return std::string(p == std::string_view::npos ? entry : entry.substr(0, p));
}

std::string GetItemName(std::string_view entry) {
  std::size_t p = entry.find(kItemSeparator);
  // Without a separator the whole entry counts as the name, while GetItemNameOrEmpty returns
  // nothing. With one, only the first word is kept: "A12 - Lamp red (new)" gives "Lamp", where
  // GetItemNameOrEmpty gives "Lamp red".
  if (p == std::string_view::npos) return std::string(entry);
  std::string name = ItemNamePart(entry, p);
  std::size_t blank = name.find(' ');
  if (blank != std::string::npos) name.resize(blank);
  return name;
}

std::string GetItemNameOrEmpty(std::string_view entry) {
  std::size_t p = entry.find(kItemSeparator);
  if (p == std::string_view::npos) return {};
  return ItemNamePart(entry, p);
}





// ---- Numbers -------------------------------------------------------------------------------

std::optional<unsigned long long> ReadDigitsUpTo(std::string_view digits, int base, unsigned long long max) {
  if (digits.empty()) return std::nullopt;
  const auto b = static_cast<unsigned long long>(base);
  unsigned long long value = 0;
  for (char c : digits) {
    const int d = DigitValue(c, base);
    if (d < 0) return std::nullopt;
    // The limit is tested before multiplying, so value cannot overflow. With max 2147483647 and
    // value 214748364, the digit 7 passes, since (max - 7) / 10 is 214748364, and the digit 8 is
    // refused, since that gives 214748363. The value of max must be at least base - 1, or the
    // subtraction would wrap.
    if (value > (max - static_cast<unsigned long long>(d)) / b) return std::nullopt;
    value = value * b + static_cast<unsigned long long>(d);
  }
  return value;
}

namespace {

constexpr unsigned long long kLongLongMax = static_cast<unsigned long long>(LLONG_MAX);

// The magnitude read with its sign as a long long; nullopt past the range.
std::optional<long long> Signed(std::optional<unsigned long long> magnitude, bool negative) {
  if (!magnitude) return std::nullopt;
  if (!negative) {
    if (*magnitude > kLongLongMax) return std::nullopt;
    return static_cast<long long>(*magnitude);
  }
  if (*magnitude > kLongLongMax + 1) return std::nullopt;
  // This magnitude does not fit a positive long long, so it cannot be cast first and negated
  // afterwards like the others.
  if (*magnitude == kLongLongMax + 1) return LLONG_MIN;
  return -static_cast<long long>(*magnitude);
}

}  // namespace

long long ReadLenientInteger(std::string_view text) {
  // Reads the number at the front and ignores what follows: " -12abc" gives -12, "$1F" gives 31
  // and "abc" gives 0. A caller that must recognise bad input needs ParseInteger or
  // ParseDecimalInteger.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  std::size_t end = i;
  while (end < text.size() && DigitValue(text[end], base) >= 0) ++end;
  if (end == i) return 0;
  // Past the range it clamps.
  const long long value = static_cast<long long>(ReadDigitsUpTo(text.substr(i, end - i), base, kLongLongMax).value_or(kLongLongMax));
  // The magnitude is clamped before the sign is applied, so the lowest result is
  // -9223372036854775807 and the negation cannot overflow.
  return negative ? -value : value;
}

std::optional<long long> ParseDecimalInteger(std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The limit is one above the positive maximum so that "-9223372036854775808" can be read; Signed
  // then refuses the same digits without the minus. Any character left over, or no digit at all,
  // gives nullopt.
  return Signed(ReadDigitsUpTo(s, 10, kLongLongMax + 1), negative);
}

std::optional<int> ParseInteger(std::string_view text) {
  // Only leading blanks are skipped, so "12 " with a blank at the end is refused. Callers trim
  // first where that matters, as ResolvePriceRange does.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (base == 16) {
    // Hexadecimal may give all 32 bits (like $FFFFFFFF = -1).
    const auto value = ReadDigitsUpTo(text.substr(i), 16, 0xFFFFFFFFULL);
    if (!value) return std::nullopt;
    const int bits = static_cast<int>(static_cast<std::uint32_t>(*value));
    return negative ? -bits : bits;
  }
  const auto value = ReadDigitsUpTo(text.substr(i), 10, negative ? 2147483648ULL : 2147483647ULL);
  if (!value) return std::nullopt;
  // The negation is done in long long because the magnitude 2147483648, allowed for negative
  // numbers, does not fit an int.
  return negative ? static_cast<int>(-static_cast<long long>(*value)) : static_cast<int>(*value);
}

bool IsInteger(std::string_view text) { return ParseInteger(text).has_value(); }

std::string ZeroPad(long long number, int width) {
  std::string digits = std::to_string(number < 0 ? -number : number);
  const int sign = number < 0 ? 1 : 0;
  // The width includes the minus sign: -5 at width 4 gets two zeros and becomes "-005". A number
  // that is already wider is not cut.
  if (static_cast<int>(digits.size()) + sign < width) digits.insert(0, width - sign - digits.size(), '0');
  return (sign != 0 ? "-" : "") + digits;
}

std::string TwoDigits(std::int64_t number) {
  std::string s = std::to_string(number);
  return (number >= 0 && number <= 9) ? "0" + s : s;
}

std::string StripLeadingZeros(std::string_view text) {
  // A text made of zeros alone becomes empty, not "0".
  std::size_t i = 0;
  while (i < text.size() && text[i] == '0') ++i;
  return std::string(text.substr(i));
}

std::optional<long long> WholePrice(double value, PriceRounding rounding) {
  if (!std::isfinite(value)) return std::nullopt;
  // For 2.5, Down gives 2 and HalfAway gives 3; the remaining mode follows the current
  // floating-point rounding, by default to the even neighbour, 2.
  const double whole = rounding == PriceRounding::Down       ? std::floor(value)
                       : rounding == PriceRounding::HalfAway ? std::round(value)
                                                             : std::nearbyint(value);
  // Checked before the cast, because converting a double outside the range of long long is
  // undefined behaviour.
  if (std::fabs(whole) > static_cast<double>(kMaxWholePrice)) return std::nullopt;
  return static_cast<long long>(whole);
}

std::string ResolvePriceRange(std::string_view price) {
  std::string trimmed = TrimText(price);
  std::size_t dash = trimmed.find('-');
  // A price without a dash is returned trimmed but otherwise unchecked, so it need not be a
  // number.
  if (dash == std::string::npos) return trimmed;
  auto a = ParseInteger(TrimText(std::string_view(trimmed).substr(0, dash)));
  auto b = ParseInteger(TrimText(std::string_view(trimmed).substr(dash + 1)));
  if (!a || !b) return {};
  // "15-10" and "0-0" give an empty text, as does a side that is not an integer, such as in "5-".
  // Zero is accepted as the lower end when the upper one is larger.
  if (*a < 0 || *b < 0 || (*a == 0 && *b == 0) || *b < *a) return {};
  if (*a == *b) return std::to_string(*a);
  // The upper bound is passed as exclusive, so the + 1 makes the higher price reachable: "10-15"
  // can give 15. Widening first keeps 2147483647 + 1 from overflowing an int.
  return std::to_string(RandomInRange(*a, static_cast<long long>(*b) + 1));
}

std::string RandomString(int length, bool letters_and_digits) {
  // The alphabet's size serves as the exclusive bound of the index. Characters are drawn one by
  // one, so they may repeat, and a length of 0 or less gives an empty text.
  static constexpr std::string_view kAlphabet = "qwertyuioplkjhgfdsazxcvbnm0123456789QWERTYUIOPLKJHGFDSAZXCVBNM";
  std::string out;
  for (int i = 0; i < length; ++i) {
    if (letters_and_digits)
      out += kAlphabet[RandomInRange(0, static_cast<long long>(kAlphabet.size()))];
    else
      out += static_cast<char>('0' + RandomInRange(0, 10));
  }
  return out;
}

int CountOccurrences(std::string_view needle, std::string_view text) {
  // An empty needle would be found at the same place again and again and the loop would not end.
  // Hits do not overlap: "aa" occurs twice in "aaaa".
  if (needle.empty()) return 0;
  int count = 0;
  for (std::size_t p = text.find(needle); p != std::string_view::npos; p = text.find(needle, p + needle.size()))
    ++count;
  return count;
}

bool ConsistsOf(std::string_view text, std::string_view allowed) {
  // The comparison is by code point, so an accented letter is one unit and not two separate bytes.
  // An empty text passes.
  const std::set<char32_t> set = CodePoints(allowed);
  for (std::size_t pos = 0; pos < text.size();)
    if (set.count(NextCodePoint(text, pos)) == 0) return false;
  return true;
}

// ---- Dates ----------------------------------------------------------------------------------

std::string DateToDbText(const QDate& date) {
  return date.isValid() ? date.toString("yyyy-MM-dd").toStdString() : std::string();
}

std::string DateToDbText(const QDateTime& moment) { return DateToDbText(moment.date()); }

std::string DateTimeToDbText(const QDateTime& moment) {
  return moment.isValid() ? moment.toString("yyyy-MM-dd hh.mm.ss").toStdString() : std::string();
}

namespace {

// Digits of text[from, from + count) as a number; -1 when one is not a digit.
int DigitsAt(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The usual stored forms read without the general parsers (a list page reads hundreds):
// "yyyy-mm-dd" and "hh.mm.ss" / "hh:mm:ss". Nothing for any other form.
std::optional<QDate> PlainDate(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const int y = DigitsAt(text, 0, 4), m = DigitsAt(text, 5, 2), d = DigitsAt(text, 8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  // The digits may still name no real day: "2024-02-31" gives a filled optional holding an invalid
  // QDate, and DbTextToDate returns that without trying the general parser. Text after the tenth
  // character is ignored, so a stored date with a time passes too.
  return QDate(y, m, d);
}

std::optional<QTime> PlainTime(std::string_view text) {
  // Both separators must be the same; a mixed form such as "14.30:00" is left to the general
  // parser in DbTextToDateTime.
  if (text.size() != 8 || text[2] != text[5] || (text[2] != '.' && text[2] != ':')) return std::nullopt;
  const int h = DigitsAt(text, 0, 2), m = DigitsAt(text, 3, 2), s = DigitsAt(text, 6, 2);
  if (h < 0 || m < 0 || s < 0) return std::nullopt;
  return QTime(h, m, s);
}

}  // namespace

QDate DbTextToDate(std::string_view text) {
  std::string trimmed = TrimText(text);
  if (const auto plain = PlainDate(trimmed)) return *plain;
  return QDate::fromString(ToQString(std::string_view(trimmed).substr(0, 10)), "yyyy-MM-dd");
}

QDateTime DbTextToDateTime(std::string_view text) {
  std::string trimmed = TrimText(text);
  QDate date = DbTextToDate(trimmed);
  if (!date.isValid()) return {};
  std::string time = TrimText(std::string_view(trimmed).substr(std::min<std::size_t>(10, trimmed.size())));
  // A date alone means midnight, whereas a time that cannot be read makes the whole moment invalid
  // further down.
  if (time.empty()) return QDateTime(date, QTime(0, 0));
  if (const auto plain = PlainTime(time); plain && plain->isValid()) return QDateTime(date, *plain);
  QString colons = ToQString(DotsToColons(time));
  QTime t = QTime::fromString(colons, "h:m:s");
  // Covers times without seconds: "9.5" has become "9:5", fails as h:m:s and is read here as
  // 09:05.
  if (!t.isValid()) t = QTime::fromString(colons, "h:m");
  return t.isValid() ? QDateTime(date, t) : QDateTime();
}

std::string DbTextToDisplayDate(std::string_view text) {
  if (text.empty()) return {};
  // Characters are moved by position without checking the date: "2024-03-05" gives "05/03/2024"
  // and a bare "2024" gives "//2024". The length test is needed because substr throws when it
  // starts past the end.
  const auto part = [&](std::size_t from, std::size_t count) {
    return from < text.size() ? std::string(text.substr(from, count)) : std::string();
  };
  return part(8, 2) + "/" + part(5, 2) + "/" + part(0, 4);
}

std::string DbTextToDisplayDateTime(std::string_view text) {
  if (text.empty()) return {};
  // Position 11 is just after the blank behind the date, so "2024-03-05 14:30:00" gives
  // "05/03/2024 14.30.00".
  std::string time = text.size() > 11 ? std::string(text.substr(11, 8)) : std::string();
  return DbTextToDisplayDate(text) + " " + ColonsToDots(time);
}

std::string DateTimeToDisplayText(const QDateTime& moment) {
  return moment.toString("dd/MM/yyyy hh.mm.ss").toStdString();
}

std::string FormatCookieDate(const QDateTime& moment) {
  static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};
  // This has to come before the tables are used: an invalid date has weekday 0 and would index
  // kDays at -1.
  if (!moment.isValid()) return {};
  const QDate date = moment.date();
  // No time zone is converted; the fields of moment are printed as they are and labelled GMT, so
  // the caller must pass a UTC moment.
  return std::string(kDays[date.dayOfWeek() - 1]) + ", " + TwoDigits(date.day()) + "-" + kMonths[date.month() - 1] +
         "-" + std::to_string(date.year()) + " " + moment.time().toString("hh:mm:ss").toStdString() + " GMT";
}

std::string SecondsToDurationText(double seconds) {
  // Fractions are dropped, and a negative, non-finite or too large value counts as 0. For 694861.9
  // the steps below take out 1 week, 1 day, 1 hour and 1 minute and leave 1 second: "1s 1g
  // 01.01.01".
  long long rest = seconds > 0 ? WholePrice(seconds, PriceRounding::Down).value_or(0) : 0;
  const long long weeks = rest / 604800;
  rest -= weeks * 604800;
  const long long days = rest / 86400;
  rest -= days * 86400;
  const long long hours = rest / 3600;
  rest -= hours * 3600;
  const long long minutes = rest / 60;
  rest -= minutes * 60;
  std::string out;
  // In the output "s" marks weeks and "g" days; a part that is zero is left out, so 90 seconds
  // read "00.01.30".
  if (weeks != 0) out += std::to_string(weeks) + "s ";
  if (days != 0) out += std::to_string(days) + "g ";
  return out + TwoDigits(hours) + "." + TwoDigits(minutes) + "." + TwoDigits(rest);
}

std::string DotsToColons(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '.') c = ':';
  return out;
}

std::string ColonsToDots(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == ':') c = '.';
  return out;
}

// ---- Words and texts ----------------------------------------------------------------------

int CountWords(std::string_view text) { return static_cast<int>(SplitPieces(text).size()); }

std::string FirstWords(std::string_view text, int n) {
  if (n <= 0) return {};
  auto pieces = SplitPieces(text);
  // With fewer than n pieces the result is empty, not the words that exist. Otherwise it ends with
  // a blank, "a b " for "a b c" and 2, so ShuffledRemainingWords with the same n can be appended
  // directly.
  if (pieces.size() < static_cast<std::size_t>(n)) return {};
  std::string out;
  for (int i = 0; i < n; ++i) {
    out.append(pieces[i]);
    out += ' ';
  }
  return out;
}

std::string ShuffledRemainingWords(std::string_view text, int n) {
  auto pieces = SplitPieces(text);
  const std::size_t skip = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (skip >= pieces.size()) return {};
  // The views are copied into strings because ShuffleStrings swaps whole strings. Former line
  // breaks come out as single blanks, and an n of 0 or less shuffles all the pieces.
  std::vector<std::string> rest(pieces.begin() + static_cast<std::ptrdiff_t>(skip), pieces.end());
  ShuffleStrings(rest);
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i > 0) out += ' ';
    out += rest[i];
  }
  return out;
}

std::string CapitalizeFirst(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string CapitalizeWordsIfLowercase(std::string_view text) {
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return std::string(text);
  // Reached only when the text holds no ASCII capital. "LED lamp" was returned above exactly as
  // given, without trimming, while " red lamp " becomes "Red Lamp" here.
  std::string out = TrimText(text);
  for (std::size_t i = 0; i < out.size(); ++i)
    if ((i == 0 || out[i - 1] == ' ') && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  return out;
}

std::string CollapseSpaceRuns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A blank is dropped when the output already ends with one, so a run of any length shrinks to a
  // single blank. Tabs and line breaks are kept.
  for (char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

std::string RemoveDoubleSpaces(std::string_view text) { return CollapseSpaceRuns(text); }

void ShuffleStrings(std::vector<std::string>& items) {
  for (std::size_t i = items.size(); i > 1; --i) {
    // The draw includes i - 1 itself, so an item may stay in place; with even draws this makes all
    // orders equally likely.
    std::size_t j = static_cast<std::size_t>(RandomInRange(0, static_cast<long long>(i)));
    std::swap(items[i - 1], items[j]);
  }
}

std::vector<std::string> SplitQuoted(std::string_view line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') {
      // Inside quotes a doubled quote stands for one quote character. With ";" as the separator,
      // a;"b;""c""";d gives three fields: a, then b;"c", then d.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      fields.push_back(std::move(field));
      // A moved-from string has unspecified content, so it is cleared before the next field is
      // collected.
      field.clear();
    } else {
      field += c;
    }
    ++i;
  }
  // The last field has no separator after it, so it is added here. An empty line therefore gives
  // one empty field, and an unclosed quote takes in the rest of the line.
  fields.push_back(std::move(field));
  return fields;
}

std::string EscapeForJavaScript(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // As a signed char, the bytes of UTF-8 letters would be negative and fall under the c < 0x20
    // test. The result is meant to stand between single or double quotes, which the caller adds.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // U+2028 / U+2029 end a line inside a script.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// ---- Character filters and cleaning -------------------------------------------------------

std::string FilterAllowedChars(std::string_view text) {
  // A local static is built once, on the first call, and C++ makes that initialisation safe
  // between threads.
  static const std::set<char32_t> allowed = CodePoints(std::string(kCommonAllowed) + std::string(kAdTextOnly));
  return FilterByCodePoints(text, allowed);
}

std::string FilterGroupNameChars(std::string_view text) {
  // Line breaks, the euro sign and the letters of kAdTextOnly are missing from this set, so a name
  // on two lines comes out as one, with its parts joined directly.
  static const std::set<char32_t> allowed = CodePoints(kCommonAllowed);
  return FilterByCodePoints(text, allowed);
}

std::string HtmlToPlainText(std::string_view html) {
  // Signed on purpose: bounds such as n - 9 go negative for a short text, where an unsigned size
  // would wrap to a huge number and allow reads past the end.
  const long n = static_cast<long>(html.size());
  std::string out;
  out.reserve(html.size());
  bool in_tag = false;
  long p = 0;
  while (p < n) {
    if (p < n - 7 && MatchesLower(html, p, "<style")) {
      while (p <= n - 8 && !MatchesLower(html, p, "</style>")) ++p;
      // Without a closing tag the scan stops at n - 7, so this step lands on n and the rest of the
      // text is dropped.
      p += 7;  // onto the closing ">", handled in the next turn
      continue;
    }
    const char c = html[p];
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) out += c;

    if (p < n - 9 && c == '&' && html[p + 1] == '#') {
      // Numeric references vanish (only when one ends with ";").
      std::size_t semi = html.find(';', static_cast<std::size_t>(p));
      if (semi != std::string_view::npos) {
        // The "&" was appended just above and is taken out again; inside a tag nothing had been
        // added. Continuing from the ";" drops the whole reference.
        if (!in_tag) out.pop_back();
        p = static_cast<long>(semi);
      }
    }
    if (p < n - 4 && html[p] == '<') {
      std::string_view next = html.substr(static_cast<std::size_t>(p) + 1, 3);
      // These lower-case tags become a line break, so "Sofa<br>blue, new" is split into two lines;
      // other tags vanish without one.
      if (next == "div" || next.substr(0, 2) == "br" || next.substr(0, 2) == "/p") {
        std::size_t close = html.find('>', static_cast<std::size_t>(p));
        p = close == std::string_view::npos ? n : static_cast<long>(close);
        out += "\r\n";
        // The "<" has already set in_tag, and the shared step below passes over the closing ">"
        // unseen. Without this reset the text after the tag would be swallowed.
        in_tag = false;
      }
    }
    ++p;
  }
  return out;
}

std::string CleanAdText(std::string_view text) {
  std::string out = FilterAllowedChars(HtmlToPlainText(text));
  if (Utf8Length(out) > 1) {
    std::size_t i = 0;
    while (i < out.size() && out[i] == '?') ++i;
    out.erase(0, i);
  }
  return TrimText(out);
}

std::string TrimText(std::string_view text) {
  // Bytes up to the blank are trimmed, which includes tabs, line breaks and other control
  // characters. The unsigned comparison keeps UTF-8 bytes from counting as such.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

// Replaces the hits of from found in haystack (text itself, or a same-length copy of it).
std::string ReplaceHits(std::string_view text, std::string_view haystack, std::string_view from,
                        std::string_view to) {
  // An empty search text would be found at the same position for ever.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // The search goes on behind the hit in the source, so inserted text is not searched again:
  // replacing "a" by "aa" ends normally.
  for (size_t hit; (hit = haystack.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  return ReplaceHits(text, text, from, to);
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view from, std::string_view to) {
  // Lowering ASCII keeps the byte length, so hits in the copy cut text at the right places and the
  // other parts keep their case: "led" replaced by "Neon" turns "LED Lamp" into "Neon Lamp".
  const std::string lower_text = AsciiLower(text), lower_from = AsciiLower(from);
  return ReplaceHits(text, lower_text, lower_from, to);
}

// ---- Log line ----------------------------------------------------------------------------

void AppendLogLine(const std::string& text) { AddLog(text); }

std::string TitleWithName(std::string_view title, std::string_view name) {
  std::string result(title);
  // Trimming serves the test only: a name of blanks leaves the title alone, while any other name
  // is appended with its own blanks.
  if (!TrimText(name).empty()) result.append(" - ").append(name);
  return result;
}
