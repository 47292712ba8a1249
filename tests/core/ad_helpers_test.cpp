/*
 * Checks the helpers that prepare an ad for a portal: waiting times, the seller's extra text, the
 * seller name and the shuffling of titles and descriptions. Random results are tested by seeding
 * the generator with known numbers and checking what must hold for each draw, such as the range or
 * the set of words, instead of an exact order. Only the extra-text test needs databases; the
 * others work on plain values.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/ad_helpers.h"
#include "core/database.h"
#include "core/random.h"
#include "support/temp_data_folder.h"

namespace {

using WaitGetter = int (*)(const PortalWaitSetting&);

// A setting with the fixed choice off and the random one on: the 10 seconds must play no part, and
// the item alone picks the range.
PortalWaitSetting Random(int item) { return {false, 10, true, item}; }

// Splits at "\r\n" and adds no empty line for a final break, so "a\r\nb" and "a\r\nb\r\n" both
// give two lines. An empty line in the middle is kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
    lines.push_back(text.substr(start, pos - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Makes comparisons independent of order while still counting duplicates, so a lost or doubled
// word shows up after a shuffle.
std::vector<std::string> Sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

}  // namespace

TEST(AdHelpersWait, FixedChoiceWinsAndMissingChoicesGiveZero) {
  for (WaitGetter getter : {&GetSubitoWaitSeconds, &GetTessivarnoWaitSeconds, &GetMarketplaceWaitSeconds,
                            &GetInstagramWaitSeconds}) {
    // With both choices on, the fixed 42 seconds win. With both off, or with an item outside the
    // list such as -1 or 9, the wait is zero.
    EXPECT_EQ(getter({true, 42, true, 3}), 42);
    EXPECT_EQ(getter({false, 42, false, 3}), 0);
    EXPECT_EQ(getter(Random(-1)), 0);
    EXPECT_EQ(getter(Random(9)), 0);
  }
}

TEST(AdHelpersWait, RandomChoiceDrawsInsideTheItemsRange) {
  struct Case {
    WaitGetter getter;
    int item;
    int low, high;  // high excluded; low == high: always 0
  } cases[] = {
      {&GetSubitoWaitSeconds, 0, 5, 20},          {&GetSubitoWaitSeconds, 5, 300, 600},
      {&GetSubitoWaitSeconds, 7, 1200, 3600},     {&GetSubitoWaitSeconds, 8, 3600, 7200},
      {&GetTessivarnoWaitSeconds, 7, 1200, 3600}, {&GetMarketplaceWaitSeconds, 1, 21, 40},
      {&GetMarketplaceWaitSeconds, 7, 1200, 2400}, {&GetMarketplaceWaitSeconds, 8, 0, 0},
      {&GetInstagramWaitSeconds, 4, 121, 300},    {&GetInstagramWaitSeconds, 8, 0, 0},
  };
  for (const auto& c : cases) {
    // The start values lie outside each range, so the first draw replaces both.
    int lowest = 1 << 30, highest = -1;
    // Each draw gets its own seed, which makes the 300 values repeatable from run to run.
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
      SeedRandom(seed);
      int value = c.getter(Random(c.item));
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
    }
    // An item without a range of its own must give 0 for each seed; the range checks below would
    // fail on it, since no value is both at least 0 and below 0.
    if (c.low == c.high) {
      EXPECT_EQ(highest, 0) << c.item;
      continue;
    }
    EXPECT_GE(lowest, c.low) << c.item;
    EXPECT_LT(highest, c.high) << c.item;
    EXPECT_LT(lowest, highest) << c.item;  // really drawn, not fixed
  }
  // Seeding again with the same number must repeat the draw, which the other random tests rely on.
  SeedRandom(7);
  int first = GetSubitoWaitSeconds(Random(6));
  SeedRandom(7);
  EXPECT_EQ(GetSubitoWaitSeconds(Random(6)), first);
}

TEST(AdHelpersExtraText, AppliesTheOptionsOfThePortal) {
  TempDataFolder folder;
  TestDatabases databases(folder);
  // The select option switches the text on ("-1", "True" and "1" all count), and the add option
  // chooses between appending after an empty line and replacing the description. So "1", "False"
  // and an empty text leave an empty description, while an add value such as "forse" changes
  // nothing.
  struct Case {
    std::optional<std::string> select, add, text;
    std::string expected;
  } cases[] = {
      {"-1", "-1", "Spedizione \"gratis\"", "Testo d'origine\r\n\r\nSpedizione \"gratis\""},
      {"True", "0", "Solo 'questo'", "Solo 'questo'"},
      {"1", "False", "", ""},
      {"-1", "-1", "", "Testo d'origine\r\n\r\n"},
      {"0", "-1", "x", "Testo d'origine"},
      {"", "-1", "x", "Testo d'origine"},
      {std::nullopt, "-1", "x", "Testo d'origine"},
      {"-1", std::nullopt, "x", "Testo d'origine"},
      {"-1", "-1", std::nullopt, "Testo d'origine"},
      {"-1", "forse", "x", "Testo d'origine"},
  };
  for (const auto& c : cases) {
    Database->Execute("DELETE FROM table_opzioni WHERE opzione LIKE '%_subito'");
    auto put = [](const std::string& name, const std::optional<std::string>& value) {
      // No value means no row at all, which differs from a row holding "": a missing text leaves
      // the description alone, an empty one is still applied.
      if (value) Database->Execute("INSERT INTO table_opzioni VALUES (NULL, ?, ?)", {name, *value});
    };
    put("select_subito", c.select);
    put("add_subito", c.add);
    put("testo_subito", c.text);
    // Another portal's text is present in each case, so reading the wrong row would show in the
    // result.
    put("testo_marketplace", std::string("altro"));
    std::string description = "Testo d'origine";
    ApplyPortalExtraText("subito", description);
    EXPECT_EQ(description, c.expected) << c.select.value_or("<none>") << "/" << c.add.value_or("<none>") << "/"
                                       << c.text.value_or("<none>");
  }
}

TEST(AdHelpersSellerName, CustomNameFirstThenSubitoName) {
  EXPECT_EQ(GetSellerName("Auto Rossi \"srl\"", "Mario"), "Auto Rossi \"srl\"");
  EXPECT_EQ(GetSellerName("", "Mario"), "Mario");
}

TEST(AdHelpersScramble, TitleKeepsItsFirstWords) {
  std::string text;
  std::string title = "Fiat Panda 4x4";
  // Three words with three to keep leave nothing to shuffle, so the title must come back
  // unchanged.
  ScrambleAd(title, 3, text, true, "", 0, 0);
  EXPECT_EQ(title, "Fiat Panda 4x4");

  const std::string original = "Fiat Panda 4x4 rossa come nuova km zero";
  bool changed = false;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SeedRandom(seed);
    title = original;
    ScrambleAd(title, 2, text, true, "", 0, 0);
    // The space after "Panda" belongs to the check: it proves that the second kept word ends
    // there.
    ASSERT_EQ(title.rfind("Fiat Panda ", 0), 0u) << title;
    std::vector<std::string> words;
    for (size_t start = 0, pos;; start = pos + 1) {
      pos = title.find(' ', start);
      words.push_back(title.substr(start, pos - start));
      if (pos == std::string::npos) break;
    }
    EXPECT_EQ(Sorted(words), Sorted({"Fiat", "Panda", "4x4", "rossa", "come", "nuova", "km", "zero"}));
    // One seed may happen to restore the old order, so a change is asked of the 20 seeds together
    // and not of each.
    changed = changed || title != original;
  }
  EXPECT_TRUE(changed);
}

TEST(AdHelpersScramble, WholeLinesKeepFirstAndLastLines) {
  const std::string original = "Intro\r\nuno\r\ndue\r\ntre\r\nquattro\r\nSaluti";
  bool changed = false;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SeedRandom(seed);
    std::string title = "t", text = original;
    // In whole-line mode the ";" must not matter. One line is kept at each end, and only the four
    // between them may move.
    ScrambleAd(title, 3, text, true, ";", 1, 1);
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 6u) << text;
    EXPECT_EQ(lines.front(), "Intro");
    EXPECT_EQ(lines.back(), "Saluti");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(Sorted({lines.begin() + 1, lines.end() - 1}), Sorted({"uno", "due", "tre", "quattro"}));
    // The result ends with a line break that the original lacks. Comparing with the bare original
    // would count that break as a shuffle and let the test pass without one.
    changed = changed || text != original + "\r\n";
  }
  EXPECT_TRUE(changed);
}

TEST(AdHelpersScramble, PiecesBetweenSeparatorsAreShuffled) {
  SeedRandom(3);
  std::string title = "t", text = "a;b\r\nc;d";
  // Line breaks separate pieces just as ";" does here: "a;b\r\nc;d" becomes four one-letter
  // pieces, each written back with its ";", so 4 x 2 = 8 characters and no break left.
  ScrambleAd(title, 0, text, false, ";", 0, 0);
  ASSERT_EQ(text.size(), 8u) << text;  // four pieces, each followed by ";"
  std::vector<std::string> pieces;
  for (size_t i = 0; i < text.size(); i += 2) {
    EXPECT_EQ(text[i + 1], ';');
    pieces.push_back(text.substr(i, 1));
  }
  EXPECT_EQ(Sorted(pieces), Sorted({"a", "b", "c", "d"}));
}

TEST(AdHelpersScramble, EmptySeparatorJoinsTheShuffledLines) {
  SeedRandom(5);
  std::string title = "t", text = "x\r\ny\r\nz";
  ScrambleAd(title, 0, text, false, "", 0, 0);
  // Three letters and nothing else: the line breaks are gone and the empty separator adds nothing
  // in their place.
  ASSERT_EQ(text.size(), 3u) << text;
  std::string sorted = text;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, "xyz");
}

TEST(AdHelpersScramble, TooFewLinesForTheKeptEndLeaveTheTextButNotTheTitle) {
  SeedRandom(11);
  std::string title = "uno due tre quattro cinque sei sette", text = "solo\r\ndue righe";
  const std::string title_before = title;
  bool title_changed = false;
  // Keeping 3 and 1 lines needs four, and the text has two, so it must stay as it was for each
  // seed tried. The loop ends at the first seed that reorders the title, which shows that the
  // title is handled independently of the text.
  for (std::uint32_t seed = 1; seed <= 10 && !title_changed; ++seed) {
    SeedRandom(seed);
    title = title_before;
    text = "solo\r\ndue righe";
    ScrambleAd(title, 1, text, true, "", 3, 1);
    EXPECT_EQ(text, "solo\r\ndue righe");
    title_changed = title != title_before;
  }
  EXPECT_TRUE(title_changed);
}
