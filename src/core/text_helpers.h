#pragma once
// Small stateless text, number and date helpers shared by every room.
// Texts are UTF-8; markers and separators are matched byte for byte (case-sensitive unless
// said otherwise). No function here throws.
#include <QDate>
#include <QDateTime>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


// ---- Marker cuts ---------------------------------------------------------------------------

// The text after the first start marker up to the first end marker behind it; empty when a
// marker is missing or empty.
std::string ExtractBetween(std::string_view text, std::string_view start, std::string_view end);
// As ExtractBetween, but runs to the end of the text when the end marker is missing or empty;
// empty when the start marker is missing or empty.
std::string ExtractBetweenOrToEnd(std::string_view text, std::string_view start, std::string_view end);

// Cursor forms for reading many items from one large text without copying it: the search
// starts at `offset`; on success the result is a view into `text` and `offset` moves behind
// the end marker (to the end of the text for the OrToEnd form when it ran to the end);
// nullopt and `offset` unchanged when nothing is found.
std::optional<std::string_view> ExtractBetweenFrom(std::string_view text, std::string_view start,
                                                   std::string_view end, std::size_t& offset);
std::optional<std::string_view> ExtractBetweenOrToEndFrom(std::string_view text, std::string_view start,
                                                          std::string_view end, std::size_t& offset);

// Every block from a start marker through the first end marker behind it removed (markers
// included); a start marker without an end marker behind it stays, and ends the work.
std::string RemoveBetweenMarkers(std::string_view text, std::string_view start, std::string_view end);
// Drops the "paidFeaturesAvailable", "images" and "mainImage" blocks of a Subito ad JSON.
std::string StripSubitoJsonBlocks(std::string_view json);
// The "key" member of the object following the member `"name":`.
std::string JsonKeyAfterName(std::string_view name, std::string_view json);
// The "key" member of the object whose "uri" member equals `uri`.
std::string JsonKeyAfterUri(std::string_view uri, std::string_view json);
// The largest integer following any "number": (quotes and blanks skipped); -1 when none.
long long MaxJsonNumber(std::string_view json);

// ---- Item entries ("code - name") and combo boxes ----------------------------------------

// "12 - Moto" -> "12"; the whole entry when it has no " - ".
std::string GetItemCode(std::string_view entry);
// The first word of the name (at most 100 characters, cut before " ("): "3 - Case vacanza
// (affitto)" -> "Case"; the whole entry when it has no " - ".
std::string GetItemName(std::string_view entry);
// The name cut before " (" with its blanks kept: "Case vacanza"; empty without " - ".
std::string GetItemNameOrEmpty(std::string_view entry);

// ---- Numbers -------------------------------------------------------------------------------

// The checked digit reader under every integer reader: all of `digits` in `base` (10 or 16)
// as a value of at most `max`. nullopt when empty, any other character, or past `max` (tested
// before each step, so a long run of digits never wraps around).
std::optional<unsigned long long> ReadDigitsUpTo(std::string_view digits, int base, unsigned long long max);
// A decimal whole number of outside text: blanks around, optional sign, decimal digits, in
// the long long range. nullopt for anything else ("", "12abc", "1e5", 20 digits).
std::optional<long long> ParseDecimalInteger(std::string_view text);

// Lenient reading of a whole number: leading blanks, optional sign, then decimal digits (or
// hexadecimal after "$", "0x", "0X"); stops at the first other character keeping what was read;
// 0 without digits; clamps on overflow.
long long ReadLenientInteger(std::string_view text);
// Strict reading of a 32-bit integer: optional leading blanks, sign, decimal digits or hex
// after "$", "x", "X", "0x", "0X"; nothing may follow. nullopt when not valid or out of range.
std::optional<int> ParseInteger(std::string_view text);
bool IsInteger(std::string_view text);
// "7", 3 -> "007"; never cut.
std::string ZeroPad(long long number, int width);
// 0..9 get one leading "0".
std::string TwoDigits(std::int64_t number);
// "007" -> "7", "0" -> "".
std::string StripLeadingZeros(std::string_view text);
// How a price is brought to a whole number: halves to even, halves away from zero, or down.
enum class PriceRounding { HalfEven, HalfAway, Down };
// The largest whole price converted (15 digits): exact in a double, and sums of such prices
// stay far from the integer limits.
inline constexpr long long kMaxWholePrice = 999'999'999'999'999;
// The one checked price conversion: the value rounded as asked, or nullopt when it is not
// finite or the result lies beyond +/- kMaxWholePrice. Never wraps.
std::optional<long long> WholePrice(double value, PriceRounding rounding);
// "100 - 150" -> a random whole number from 100 to 150; a plain price passes through trimmed;
// empty for a bad range.
std::string ResolvePriceRange(std::string_view price);
// n random letters-and-digits (flag) or decimal digits.
std::string RandomString(int length, bool letters_and_digits);
// Non-overlapping occurrences; 0 for an empty needle.
int CountOccurrences(std::string_view needle, std::string_view text);
// True when every character of the text occurs in the allowed set (true for an empty text).
bool ConsistsOf(std::string_view text, std::string_view allowed);

// ---- Dates ----------------------------------------------------------------------------------

// Stored forms: "yyyy-mm-dd" and "yyyy-mm-dd hh.mm.ss" (24-hour clock).
std::string DateToDbText(const QDate& date);
std::string DateToDbText(const QDateTime& moment);
std::string DateTimeToDbText(const QDateTime& moment);
// Readers of the stored forms; the time part may use "." or ":". Invalid when unreadable;
// a date without a time reads as midnight.
QDate DbTextToDate(std::string_view text);
QDateTime DbTextToDateTime(std::string_view text);
// "2024-05-03" -> "03/05/2024"; empty for empty.
std::string DbTextToDisplayDate(std::string_view text);
// "2024-05-03 14:07:09" or "... 14.07.09" -> "03/05/2024 14.07.09"; empty for empty.
std::string DbTextToDisplayDateTime(std::string_view text);
// Shown form "dd/mm/yyyy hh.mm.ss".
std::string DateTimeToDisplayText(const QDateTime& moment);
// "Mon, 05-Feb-2024 09:03:07 GMT" (formatted as passed, no zone conversion).
std::string FormatCookieDate(const QDateTime& moment);
// "[<weeks>s ][<days>g ]hh.mm.ss"; a year or more is counted in the weeks.
std::string SecondsToDurationText(double seconds);
std::string DotsToColons(std::string_view text);
std::string ColonsToDots(std::string_view text);

// ---- Words and texts ----------------------------------------------------------------------

// Pieces split at single blanks and at line breaks; "a  b " -> 3; "" -> 0.
int CountWords(std::string_view text);
// The first n pieces, each followed by a blank; empty when n <= 0 or too few pieces.
std::string FirstWords(std::string_view text, int n);
// The pieces after the first n in random order joined by blanks; empty when none remain.
std::string ShuffledRemainingWords(std::string_view text, int n);
// First letter a-z upper-cased.
std::string CapitalizeFirst(std::string_view text);
// Without any A-Z letter: trimmed and every a-z at the start or after a blank upper-cased;
// otherwise unchanged.
std::string CapitalizeWordsIfLowercase(std::string_view text);
// A title followed by " - " and a name (the company name of the settings); the title alone
// when the name is empty or blank.
std::string TitleWithName(std::string_view title, std::string_view name);
// Runs of blanks become one blank (tabs and line breaks untouched).
std::string CollapseSpaceRuns(std::string_view text);
std::string RemoveDoubleSpaces(std::string_view text);
// Shuffles in place (Fisher-Yates on the shared generator).
void ShuffleStrings(std::vector<std::string>& items);
// The fields of one CSV line; a double quote toggles quoting, "" inside quotes is one quote.
// Always at least one field.
std::vector<std::string> SplitQuoted(std::string_view line, char separator);
// Escapes a text for a '...' or "..." JavaScript string literal (backslash, quotes, line breaks
// and other control characters). For values put into injected scripts prefer a JSON literal.
std::string EscapeForJavaScript(std::string_view text);

// ---- Character filters and cleaning -------------------------------------------------------

// Only the characters allowed in ad texts (digits, letters, common punctuation, à è ì ò ù,
// á é í ó ú, É, ç, €, £, §, °, blank, CR, LF).
std::string FilterAllowedChars(std::string_view text);
// As above without É á é í ó ú € CR LF.
std::string FilterGroupNameChars(std::string_view text);
// Visible text of an HTML fragment: tags and style blocks dropped, <div>, <br>, </p> become
// CR LF, numeric references dropped.
std::string HtmlToPlainText(std::string_view html);
// HtmlToPlainText, FilterAllowedChars, leading "?" removed (texts longer than one character),
// trimmed.
std::string CleanAdText(std::string_view text);

// General trim of blanks and control characters at both ends.
std::string TrimText(std::string_view text);

// Every occurrence of from, left to right, replaced by to; an empty from changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// The same, with the letters A-Z matched in either case.
std::string ReplaceAllNoCase(std::string_view text, std::string_view from, std::string_view to);
// Letters A-Z in lower case, every other byte as it is.
std::string AsciiLower(std::string_view text);

// ---- Log line ----------------------------------------------------------------------------

// Adds "<dd/mm/yyyy hh.mm.ss> : text" to the log and log.txt (texts of 10000 characters or
// more are dropped). Same as AddLog of core/log.h.
void AppendLogLine(const std::string& text);
