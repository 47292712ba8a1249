/*
 * Tests the text helpers, mostly with tables: each row holds an input and the result expected from
 * one or more functions, and a loop streams the input into the failure message. Putting related
 * functions on the same row shows where they differ, for example strict, checked and lenient
 * number readers, or exact and case-blind replacement. Random helpers are checked by properties
 * such as length, range and content, since their order or value is not fixed. Several rows hold
 * accented UTF-8 text, where bytes and characters are not the same thing.
 */
#include "core/text_helpers.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/random.h"
#include "core/settings_values.h"

namespace {

// One input with two expectations: between belongs to ExtractBetween and to_end to
// ExtractBetweenOrToEnd. They differ only when the start marker is found and the end marker is
// not, as in "abc[x]def" with "[" and "}", which gives "" and "x]def". An empty end marker counts
// as not found, and an empty start marker gives "" from both.
struct CutCase {
  const char* text;
  const char* start;
  const char* end;
  const char* between;
  const char* to_end;
};

TEST(TextHelpersCuts, ExtractBetweenAndOrToEnd) {
  const CutCase cases[] = {
      {"abc[x]def", "[", "]", "x", "x"},
      {"abc[x]def", "[", "}", "", "x]def"},
      {"[[a]]", "[", "]", "[a", "[a"},
      {"ab[]c", "[", "]", "", ""},
      {"abc", "[", "]", "", ""},
      {"abc[x]", "", "]", "", ""},
      {"abc[x]", "[", "", "", "x]"},
      {"]a[b]", "[", "]", "b", "b"},  // the end marker is searched behind the start marker
      {"", "[", "]", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractBetween(c.text, c.start, c.end), c.between) << c.text << " " << c.start << c.end;
    EXPECT_EQ(ExtractBetweenOrToEnd(c.text, c.start, c.end), c.to_end) << c.text << " " << c.start << c.end;
  }
}

TEST(TextHelpersCuts, CursorReadsEveryItemAndStopsAtTheEnd) {
  // The last item has no closing quote, which is what separates the two cursor functions below.
  const std::string answer = R"({"id":"1"},{"id":"22"},{"id":""},{"id":"4)";
  // Both cursor functions take the offset by reference and move it past what they read, so the
  // same variable carries the position from call to call.
  std::size_t offset = 0;
  std::vector<std::string> ids;
  while (auto id = ExtractBetweenFrom(answer, "\"id\":\"", "\"", offset)) ids.emplace_back(*id);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "22", ""}));
  // A failed read must leave the offset where it was. That is why the to-end form can still find
  // the "4" the loop refused.
  const std::size_t stopped = offset;
  EXPECT_FALSE(ExtractBetweenFrom(answer, "\"id\":\"", "\"", offset));
  EXPECT_EQ(offset, stopped);
  // The to-end form takes the unterminated last one and moves to the end.
  auto last = ExtractBetweenOrToEndFrom(answer, "\"id\":\"", "\"", offset);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, "4");
  EXPECT_EQ(offset, answer.size());
  // With the offset at the end there is no start marker left, so even the to-end form returns
  // nothing and a loop over it stops.
  EXPECT_FALSE(ExtractBetweenOrToEndFrom(answer, "\"id\":\"", "\"", offset));
}

TEST(TextHelpersCuts, RemoveBetweenMarkersAndSubitoBlocks) {
  // The markers go together with the text between them. A start marker without an end stays, and
  // in "<<x>>" the first "<" pairs with the first ">", which leaves one ">".
  EXPECT_EQ(RemoveBetweenMarkers("a<x>b<y>c", "<", ">"), "abc");
  EXPECT_EQ(RemoveBetweenMarkers("a<x>b<y", "<", ">"), "ab<y");
  EXPECT_EQ(RemoveBetweenMarkers("<<x>>", "<", ">"), ">");
  const std::string json =
      R"({"subject":"Auto","paidFeaturesAvailable":[{"a":1},{"b":2}],"images":[{"u":"x"}],"mainImage":{"u":"y"},"price":5})";
  // Three blocks are cut, but three of the four commas around them stay. The result is therefore
  // no longer valid JSON and suits text searches, not a parser.
  EXPECT_EQ(StripSubitoJsonBlocks(json), R"({"subject":"Auto",,,"price":5})");
}

TEST(TextHelpersCuts, JsonKeysAndMaxNumber) {
  const std::string json =
      R"({"category":{"key":"2","value":"Auto"},"x":{"uri":"/fuel/1","key":"b"},"y":{"uri":"/fuel/2","key":"d"}})";
  EXPECT_EQ(JsonKeyAfterName("category", json), "2");
  // The key must come from the object holding the given uri: "/fuel/2" gives "d", not the "b" that
  // stands earlier in the text.
  EXPECT_EQ(JsonKeyAfterUri("/fuel/2", json), "d");
  EXPECT_EQ(JsonKeyAfterName("missing", json), "");
  EXPECT_EQ(MaxJsonNumber(R"({"a":1})"), -1);
  // Numbers count with or without quotes and with a blank before them, and are compared by value:
  // 12 beats "7", which would win as text. The result is -1 when there is no usable number, and a
  // negative one is not usable either. A fraction is cut, so 12.5 gives 12.
  EXPECT_EQ(MaxJsonNumber(R"([{"number":"7"},{"number": 12},{"number":3}])"), 12);
  EXPECT_EQ(MaxJsonNumber(R"({"number":-3})"), -1);
  EXPECT_EQ(MaxJsonNumber(R"({"number":12.5})"), 12);
}

// The code is what stands before " - ", or the whole entry if there is none. name stops at the
// first blank, so "Case vacanza" becomes "Case". name_or_empty keeps all the words up to " (", but
// is empty for an entry without " - ", where name falls back to the entry itself.
struct ItemCase {
  const char* entry;
  const char* code;
  const char* name;
  const char* name_or_empty;
};

TEST(TextHelpersItems, CodeAndName) {
  const ItemCase cases[] = {
      {"12 - Moto", "12", "Moto", "Moto"},
      {"3 - Case vacanza (affitto)", "3", "Case", "Case vacanza"},
      {"Moto", "Moto", "Moto", ""},
      {"7 - Appartamenti", "7", "Appartamenti", "Appartamenti"},
      {"5 - Uffici(grandi)", "5", "", ""},  // "(" without " (" leaves nothing
      {"1 - Auto - Usate", "1", "Auto", "Auto - Usate"},
      {"4 - Città d'arte", "4", "Città", "Città d'arte"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetItemCode(c.entry), c.code) << c.entry;
    EXPECT_EQ(GetItemName(c.entry), c.name) << c.entry;
    EXPECT_EQ(GetItemNameOrEmpty(c.entry), c.name_or_empty) << c.entry;
  }
  // The name keeps at most 100 characters, counted as characters, not bytes.
  std::string long_name;
  for (int i = 0; i < 120; ++i) long_name += "è";
  // Each "è" takes two bytes in UTF-8, so 100 characters are the first 200 of the 240 bytes. A
  // limit counted in bytes would keep only 50 of them.
  EXPECT_EQ(GetItemNameOrEmpty("1 - " + long_name), long_name.substr(0, 200));
}

struct LenientCase {
  const char* text;
  long long value;
};

// The lenient reader skips leading blanks, takes a sign and a "$" or "0x" prefix for hexadecimal,
// and stops at the first character that does not fit. With no digits it gives 0, so a caller
// cannot tell "abc" from "0". "-$10" shows sign and prefix together: 0x10 is 16, hence -16.
TEST(TextHelpersNumbers, LenientIntegerReading) {
  const LenientCase cases[] = {
      {"42", 42},     {"  42", 42},       {"+7", 7},        {"-7", -7},
      {"12abc", 12},  {"-12abc", -12},    {"3.5", 3},       {"1 000", 1},
      {"", 0},        {"abc", 0},         {"-", 0},         {"  ", 0},
      {"$1F", 31},    {"0x1f", 31},       {"0XFF", 255},    {"-$10", -16},
      {"$", 0},       {"0x", 0},          {"007", 7},       {"99999999999999999999999", 9223372036854775807LL},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadLenientInteger(c.text), c.value) << "'" << c.text << "'";
}

TEST(TextHelpersNumbers, IsIntegerIsStrict) {
  // Leading blanks are accepted but trailing ones are not, and the value must fit 32 bits:
  // 2147483647 passes and 2147483648 fails.
  for (const char* yes : {"0", "  12", "+5", "-2147483648", "2147483647", "$1F", "x1f", "0X1F", "-$10"})
    EXPECT_TRUE(IsInteger(yes)) << yes;
  for (const char* no : {"", " ", "12 ", "1a", "2147483648", "-2147483649", "$", "0x", "1.5", "+"})
    EXPECT_FALSE(IsInteger(no)) << no;
  // Eight hexadecimal digits are taken as the 32-bit pattern of a signed int, so all bits set
  // means -1 rather than an overflow.
  EXPECT_EQ(ParseInteger("$FFFFFFFF"), -1);
}

// Every checked integer reader on the same boundaries: the long long ones and the 32-bit one.
struct CheckedCase {
  std::string text;
  std::optional<long long> whole;    // TextToInteger
  std::optional<long long> decimal;  // ParseDecimalInteger
  std::optional<int> small;          // ParseInteger
};

// An empty pair of braces means the reader must refuse the text. Only TextToInteger accepts the
// "$" rows here: "$8000000000000000" is one above LLONG_MAX and is refused, yet with a minus sign
// it is exactly LLONG_MIN and is accepted. ParseInteger also refuses the trailing blanks in "12
// ", which the two long long readers ignore.
TEST(TextHelpersNumbers, CheckedReadersRefuseOutOfRange) {
  const std::string twenty(20, '9'), forty_six(46, '7'), four_hundred(400, '1');
  const CheckedCase cases[] = {
      {"9223372036854775807", LLONG_MAX, LLONG_MAX, {}},
      {"9223372036854775808", {}, {}, {}},
      {"-9223372036854775808", LLONG_MIN, LLONG_MIN, {}},
      {"-9223372036854775809", {}, {}, {}},
      {"18446744073709551615", {}, {}, {}},
      {"18446744073709551616", {}, {}, {}},
      {"18446744073709551620", {}, {}, {}},  // wraps to 4 without the check
      {"184467440737095516200", {}, {}, {}},
      {twenty, {}, {}, {}},
      {"-" + twenty, {}, {}, {}},
      {forty_six, {}, {}, {}},
      {four_hundred, {}, {}, {}},
      {"00000000000000000000000000042", 42, 42, 42},
      {"2147483647", 2147483647LL, 2147483647LL, 2147483647},
      {"2147483648", 2147483648LL, 2147483648LL, {}},
      {"-2147483648", -2147483648LL, -2147483648LL, -2147483647 - 1},
      {"-2147483649", -2147483649LL, -2147483649LL, {}},
      {"$7FFFFFFFFFFFFFFF", LLONG_MAX, {}, {}},
      {"$8000000000000000", {}, {}, {}},
      {"-$8000000000000000", LLONG_MIN, {}, {}},
      {"$FFFFFFFFFFFFFFFFFF", {}, {}, {}},
      {"+5", 5, 5, 5},
      {"-0", 0, 0, 0},
      {"  12", 12, 12, 12},
      {"12  ", 12, 12, {}},
      {"", {}, {}, {}},
      {"   ", {}, {}, {}},
      {"+", {}, {}, {}},
      {"-", {}, {}, {}},
      {"+-1", {}, {}, {}},
      {"1 2", {}, {}, {}},
      {"1e5", {}, {}, {}},
      {"12abc", {}, {}, {}},
  };
  for (const CheckedCase& c : cases) {
    EXPECT_EQ(TextToInteger(c.text), c.whole) << "'" << c.text << "'";
    EXPECT_EQ(ParseDecimalInteger(c.text), c.decimal) << "'" << c.text << "'";
    EXPECT_EQ(ParseInteger(c.text), c.small) << "'" << c.text << "'";
    // IsInteger must agree with ParseInteger on every row, so code that tests first and parses
    // afterwards never meets an empty result.
    EXPECT_EQ(IsInteger(c.text), c.small.has_value()) << "'" << c.text << "'";
  }
  // The lenient reader clamps instead.
  EXPECT_EQ(ReadLenientInteger("18446744073709551620"), LLONG_MAX);
  // The negative clamp mirrors the positive one and stops at -LLONG_MAX, one above LLONG_MIN.
  EXPECT_EQ(ReadLenientInteger("-" + four_hundred), -LLONG_MAX);
}

TEST(TextHelpersNumbers, SmallFormatters) {
  EXPECT_EQ(ZeroPad(7, 3), "007");
  // Padding sets a minimum width and never cuts: a longer number comes back whole.
  EXPECT_EQ(ZeroPad(12345, 3), "12345");
  EXPECT_EQ(TwoDigits(5), "05");
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(10), "10");
  EXPECT_EQ(TwoDigits(-3), "-3");
  EXPECT_EQ(StripLeadingZeros("007"), "7");
  // Every leading zero goes, even the only digit, so "0" becomes empty text and callers must
  // expect that.
  EXPECT_EQ(StripLeadingZeros("0"), "");
  EXPECT_EQ(StripLeadingZeros("100"), "100");
  EXPECT_EQ(StripLeadingZeros("000123456789012345"), "123456789012345");  // long codes are not cut
  // Hits do not overlap: in "aaaaa" they start at 0 and 2, and the single "a" left over is no hit.
  EXPECT_EQ(CountOccurrences("aa", "aaaaa"), 2);
  EXPECT_EQ(CountOccurrences("", "abc"), 0);
  // ConsistsOf asks whether each character of the first text occurs in the second, so order does
  // not matter and empty text passes.
  EXPECT_TRUE(ConsistsOf("", "abc"));
  EXPECT_TRUE(ConsistsOf("città", "citàt"));
  EXPECT_FALSE(ConsistsOf("cittè", "citàt"));
}

TEST(TextHelpersNumbers, PriceRanges) {
  // A fixed seed makes the draws below the same on each run.
  SeedRandom(7);
  EXPECT_EQ(ResolvePriceRange("  250 "), "250");
  // Zero, reversed, negative and non-numeric ranges all give empty text instead of a price. Equal
  // limits such as 80-80 leave one possible value.
  EXPECT_EQ(ResolvePriceRange("0-0"), "");
  EXPECT_EQ(ResolvePriceRange("80-80"), "80");
  EXPECT_EQ(ResolvePriceRange("150-100"), "");
  EXPECT_EQ(ResolvePriceRange("-5"), "");
  EXPECT_EQ(ResolvePriceRange("a-5"), "");
  // Both limits must be reachable. With three possible values, 300 draws that miss one of them are
  // practically impossible unless the range excludes it.
  bool saw_low = false, saw_high = false;
  for (int i = 0; i < 300; ++i) {
    long long v = std::stoll(ResolvePriceRange("100 - 102"));
    ASSERT_GE(v, 100);
    ASSERT_LE(v, 102);
    saw_low |= v == 100;
    saw_high |= v == 102;
  }
  EXPECT_TRUE(saw_low && saw_high);
}

// Prices run from -kMaxWholePrice to kMaxWholePrice, which is 999999999999999, so 1e15 is the
// first whole value refused. The half modes part at 100.5: HalfEven gives 100 and HalfAway 101. As
// a double, 9223372036854775807 rounds up to 2^63, which long long cannot hold, so the range has
// to be checked before any conversion. Infinity and NaN are refused as well.
TEST(TextHelpersNumbers, WholePriceRefusesWhatItCannotHold) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    PriceRounding rounding;
    std::optional<long long> expected;
  } cases[] = {
      {1098.9, PriceRounding::HalfAway, 1099},
      {99.5, PriceRounding::HalfEven, 100},
      {100.5, PriceRounding::HalfEven, 100},
      {100.5, PriceRounding::HalfAway, 101},
      {-51.5, PriceRounding::HalfAway, -52},
      {99.99, PriceRounding::Down, 99},
      {999999999999999.0, PriceRounding::Down, kMaxWholePrice},
      {-999999999999999.0, PriceRounding::Down, -kMaxWholePrice},
      {1e15, PriceRounding::HalfEven, std::nullopt},
      {1e20, PriceRounding::HalfEven, std::nullopt},
      {1e30, PriceRounding::Down, std::nullopt},
      {-1e308, PriceRounding::HalfAway, std::nullopt},
      {9223372036854775807.0, PriceRounding::Down, std::nullopt},
      {inf, PriceRounding::Down, std::nullopt},
      {std::nan(""), PriceRounding::HalfEven, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(WholePrice(c.value, c.rounding), c.expected) << c.value;
  // A delay too long to count shows no time rather than a wrapped one.
  EXPECT_EQ(SecondsToDurationText(1e30), "00.00.00");
}

TEST(TextHelpersNumbers, RandomStrings) {
  // Zero and negative lengths give empty text. The flag adds letters of both cases to the digits.
  EXPECT_EQ(RandomString(0, true), "");
  EXPECT_EQ(RandomString(-3, false), "");
  std::string digits = RandomString(50, false);
  EXPECT_EQ(digits.size(), 50u);
  EXPECT_TRUE(ConsistsOf(digits, "0123456789"));
  std::string mixed = RandomString(200, true);
  EXPECT_TRUE(ConsistsOf(mixed, "qwertyuioplkjhgfdsazxcvbnm0123456789QWERTYUIOPLKJHGFDSAZXCVBNM"));
}

// One stored text and the parts it must read as. Parts missing from the text are expected as 0, so
// "23.59" has no seconds and a bare date means midnight.
struct DateCase {
  const char* stored;
  int y, mo, d, h, mi, s;
};

TEST(TextHelpersDates, StoredFormsWithDotsAndColons) {
  const QDateTime moment(QDate(2024, 5, 3), QTime(14, 7, 9));
  EXPECT_EQ(DateTimeToDbText(moment), "2024-05-03 14.07.09");
  EXPECT_EQ(DateToDbText(moment), "2024-05-03");
  EXPECT_EQ(DateToDbText(QDate(2024, 12, 31)), "2024-12-31");

  const DateCase cases[] = {
      {"2024-05-03 14.07.09", 2024, 5, 3, 14, 7, 9},
      {"2024-05-03 14:07:09", 2024, 5, 3, 14, 7, 9},
      {"2024-05-03 14.07:09", 2024, 5, 3, 14, 7, 9},
      {"2024-05-03 23.59", 2024, 5, 3, 23, 59, 0},
      {"2024-05-03", 2024, 5, 3, 0, 0, 0},
      {" 2024-01-31 00.00.01 ", 2024, 1, 31, 0, 0, 1},
      {"2024-05-03 9.7.5", 2024, 5, 3, 9, 7, 5},
      {"2024-02-29 10:00:00", 2024, 2, 29, 10, 0, 0},
  };
  for (const auto& c : cases) {
    QDateTime read = DbTextToDateTime(c.stored);
    ASSERT_TRUE(read.isValid()) << c.stored;
    EXPECT_EQ(read, QDateTime(QDate(c.y, c.mo, c.d), QTime(c.h, c.mi, c.s))) << c.stored;
  }
  // Month and day need two digits, so "2024-5-03" fails although the time "9.7.5" is accepted
  // above. A bad time spoils the whole value instead of falling back to the date, and 29 February
  // is valid in 2024 but not in 2023.
  for (const char* bad : {"", "2024-13-01", "03/05/2024", "2024-05-03 25.00.00", "2024-05-03 xx", "2023-02-29",
                          "2024-05-03 14.61.00", "2024-5-03 10.00.00"})
    EXPECT_FALSE(DbTextToDateTime(bad).isValid()) << bad;
  EXPECT_EQ(DbTextToDate("2024-05-03 14.07.09"), QDate(2024, 5, 3));
  // Round trip of what we write.
  EXPECT_EQ(DbTextToDateTime(DateTimeToDbText(moment)), moment);
}

TEST(TextHelpersDates, DisplayForms) {
  EXPECT_EQ(DbTextToDisplayDate("2024-05-03"), "03/05/2024");
  EXPECT_EQ(DbTextToDisplayDate(""), "");
  EXPECT_EQ(DbTextToDisplayDateTime("2024-05-03 14:07:09"), "03/05/2024 14.07.09");
  EXPECT_EQ(DbTextToDisplayDateTime("2024-05-03 14.07.09"), "03/05/2024 14.07.09");
  EXPECT_EQ(DbTextToDisplayDateTime(""), "");
  // The display form is cut from fixed positions and not parsed. "2024" has no month or day, so
  // both come out empty and only the slashes and the year remain.
  EXPECT_EQ(DbTextToDisplayDate("2024"), "//2024");  // short texts never read past the end
  EXPECT_EQ(DateTimeToDisplayText(QDateTime(QDate(2024, 5, 3), QTime(14, 7, 9))), "03/05/2024 14.07.09");
  EXPECT_EQ(DotsToColons("14.07.09"), "14:07:09");
  EXPECT_EQ(ColonsToDots("14:07:09"), "14.07.09");
}

TEST(TextHelpersDates, CookieDateAndDurations) {
  EXPECT_EQ(FormatCookieDate(QDateTime(QDate(2024, 2, 5), QTime(9, 3, 7))), "Mon, 05-Feb-2024 09:03:07 GMT");
  // September is written with four letters, unlike the three of "Feb", so a standard three-letter
  // month format would not give this text.
  EXPECT_EQ(FormatCookieDate(QDateTime(QDate(2024, 9, 1), QTime(23, 0, 0))), "Sun, 01-Sept-2024 23:00:00 GMT");
  // In the result "g" counts days and "s" weeks, and each appears only when it is not zero.
  // Fractions of a second are dropped, not rounded: 59.9 gives 59.
  EXPECT_EQ(SecondsToDurationText(86400 + 3600 + 60 + 1), "1g 01.01.01");
  EXPECT_EQ(SecondsToDurationText(59), "00.00.59");
  EXPECT_EQ(SecondsToDurationText(59.9), "00.00.59");
  EXPECT_EQ(SecondsToDurationText(2 * 604800 + 5), "2s 00.00.05");
  EXPECT_EQ(SecondsToDurationText(0), "00.00.00");
  // A year or more stays in the weeks instead of vanishing.
  EXPECT_EQ(SecondsToDurationText(31536000 + 1), "52s 1g 00.00.01");
}

TEST(TextHelpersWords, CountFirstAndShuffled) {
  // Extra blanks can raise the count: this text holds two words and gives 3. A "\r\n" pair
  // separates words only once, as the line with "uno\r\ndue tre" shows.
  EXPECT_EQ(CountWords("a  b "), 3);
  EXPECT_EQ(CountWords(""), 0);
  EXPECT_EQ(CountWords("uno"), 1);
  EXPECT_EQ(CountWords("uno\r\ndue tre"), 3);
  // The blank after the last word taken is kept. Asking for more words than the text has gives
  // nothing at all, not the whole text.
  EXPECT_EQ(FirstWords("uno due tre", 2), "uno due ");
  EXPECT_EQ(FirstWords("uno due tre", 4), "");
  EXPECT_EQ(FirstWords("uno due tre", 0), "");
  EXPECT_EQ(ShuffledRemainingWords("uno due", 2), "");
  EXPECT_EQ(ShuffledRemainingWords("uno due", 5), "");
  std::string rest = ShuffledRemainingWords("uno due tre quattro cinque", 2);
  // The order is random, so the test checks the length and that each word is present. An equal
  // length also rules out a stray blank at either end.
  EXPECT_EQ(rest.size(), std::string("tre quattro cinque").size());
  std::vector<std::string> words = {"tre", "quattro", "cinque"};
  for (const auto& w : words) EXPECT_NE(rest.find(w), std::string::npos);

  std::vector<std::string> items = {"a", "b", "c", "d", "e"};
  ShuffleStrings(items);
  // Sorting undoes the shuffle, so the comparison shows that no item was lost or doubled.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(TextHelpersWords, CapitalsAndSpaces) {
  EXPECT_EQ(CapitalizeFirst("auto"), "Auto");
  EXPECT_EQ(CapitalizeFirst("èlla"), "èlla");
  EXPECT_EQ(CapitalizeFirst(""), "");
  // The leading blank goes too. One capital anywhere, as in "mario Rossi" below, means the text is
  // left as typed.
  EXPECT_EQ(CapitalizeWordsIfLowercase(" mario rossi"), "Mario Rossi");
  EXPECT_EQ(CapitalizeWordsIfLowercase("mario Rossi"), "mario Rossi");
  EXPECT_EQ(CapitalizeWordsIfLowercase("èlla è qui "), "èlla è Qui");  // accented capitals are not A-Z
  // Only runs of the space character shrink. The tab and the two line breaks stay, and the spaces
  // on each side of the tab are separate runs.
  EXPECT_EQ(CollapseSpaceRuns("a   b \t  c\n\n"), "a b \t c\n\n");
  EXPECT_EQ(RemoveDoubleSpaces("a   b  c"), "a b c");
}

TEST(TextHelpersWords, SplitQuotedFields) {
  // A separator inside quotes belongs to the field, and a doubled quote stands for one quote.
  // Empty text still gives one empty field, and a separator at the end adds another, so the number
  // of fields is one more than the number of unquoted separators.
  EXPECT_EQ(SplitQuoted(R"(uno,"due, ""tre""",quattro)", ','),
            (std::vector<std::string>{"uno", "due, \"tre\"", "quattro"}));
  EXPECT_EQ(SplitQuoted("", ';'), (std::vector<std::string>{""}));
  EXPECT_EQ(SplitQuoted("a;", ';'), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitQuoted(R"("a;b";c)", ';'), (std::vector<std::string>{"a;b", "c"}));
}

TEST(TextHelpersWords, EscapeForJavaScriptCannotBreakOutOfTheLiteral) {
  EXPECT_EQ(EscapeForJavaScript(R"(l'auto "bella")"), R"(l\'auto \"bella\")");
  // A trailing backslash or a line break would otherwise end or break the literal.
  EXPECT_EQ(EscapeForJavaScript("a\\"), "a\\\\");
  EXPECT_EQ(EscapeForJavaScript("riga1\r\nriga2"), "riga1\\r\\nriga2");
  // The input starts with a backslash and a quote. If only the quote were escaped, the two
  // backslashes would pair up and the quote would end the literal. Escaping both gives three
  // backslashes before the quote.
  EXPECT_EQ(EscapeForJavaScript("\\'); alert(1); ('"), "\\\\\\'); alert(1); (\\'");
  EXPECT_EQ(EscapeForJavaScript("città €"), "città €");
}

TEST(TextHelpersCleaning, FiltersKeepTheirSets) {
  EXPECT_EQ(FilterAllowedChars("Città: 5.000€ (trattabili) ~{}\t§°\r\n"), "Città: 5.000€ (trattabili) §°\r\n");
  // Characters outside the set are deleted, not replaced. Without "ñ" the blanks on both sides of
  // it meet, which gives two in a row.
  EXPECT_EQ(FilterAllowedChars("Über ñ É"), "ber  É");
  // Group names have a smaller set: accented letters, the euro sign and line breaks go, while
  // blanks and "_" stay.
  EXPECT_EQ(FilterGroupNameChars("Perché € É\r\nGruppo_1"), "Perch  Gruppo_1");
}

TEST(TextHelpersCleaning, HtmlToPlainText) {
  // An opening div starts a new line and its closing tag does not, while for p it is the closing
  // tag that breaks the line. That is why "Uno" and "Due" are joined here but not in the p case.
  EXPECT_EQ(HtmlToPlainText("<div>Uno</div>Due<br>Tre"), "\r\nUnoDue\r\nTre");
  EXPECT_EQ(HtmlToPlainText("<p>Uno</p>Due e altro"), "Uno\r\nDue e altro");
  EXPECT_EQ(HtmlToPlainText("<style>p{color:red}</style>Testo visibile"), "Testo visibile");
  // Numeric references are removed, not decoded, so "&#232;" loses its letter. Named ones such as
  // "&amp;" pass through unchanged.
  EXPECT_EQ(HtmlToPlainText("caff&#232; buono e caldo"), "caff buono e caldo");
  EXPECT_EQ(HtmlToPlainText("A &amp; B"), "A &amp; B");
  // Self-closing line breaks leave no stray "/".
  EXPECT_EQ(HtmlToPlainText("Uno<br />Due<br/>Tre e altro"), "Uno\r\nDue\r\nTre e altro");
  // A numeric reference inside a tag does not eat the text before it.
  EXPECT_EQ(HtmlToPlainText("Uno<a href=\"x&#38;y\">Due</a> e altro testo"), "UnoDue e altro testo");
  EXPECT_EQ(HtmlToPlainText(""), "");
}

TEST(TextHelpersCleaning, CleanAdText) {
  EXPECT_EQ(CleanAdText("?" "?<b>Vendo</b> auto ~ \t"), "Vendo auto");
  EXPECT_EQ(CleanAdText("?"), "?");
  EXPECT_EQ(CleanAdText("  "), "");
  EXPECT_EQ(TrimText("\t a b \r\n"), "a b");
}

}  // namespace

// Each row runs through both functions: exact is for ReplaceAll and no_case for ReplaceAllNoCase.
// In "aaaa" the hits for "aa" start at 0 and 2, so two replacements give "aa". "CITTÀ" is not hit
// by "città" even without case, because "À" and "à" are different bytes and do not fold.
TEST(TextHelpersReplace, EveryHitLeftToRightAndNoneForAnEmptyPattern) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* exact;
    const char* no_case;
  };
  const Case cases[] = {
      {"a.b.c", ".", "\\.", "a\\.b\\.c", "a\\.b\\.c"},
      {"aaaa", "aa", "a", "aa", "aa"},              // hits do not overlap
      {"xyz", "", "-", "xyz", "xyz"},               // an empty pattern changes nothing
      {"<P>uno</p>", "<p>", "", "<P>uno</p>", "uno</p>"},
      {"abc", "abc", "abcabc", "abcabc", "abcabc"},  // the replacement is not searched again
      {"Città CITTÀ", "città", "x", "Città CITTÀ", "x CITTÀ"},  // only A-Z fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.exact) << c.text;
    EXPECT_EQ(ReplaceAllNoCase(c.text, c.from, c.to), c.no_case) << c.text;
  }
}
