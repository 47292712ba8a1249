/*
 * Covers the settings kept in two places: options and signatures in table_opzioni, and window
 * layout, colours and bump time in an INI file. The option tests work on fresh databases from the
 * fixture; the others call plain functions or write an INI file in a temporary folder and read it
 * back through a new IniFile, so the values really come from disk. Time-dependent functions
 * receive the current moment as a parameter, which keeps their results fixed.
 */
#include "core/option_table.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/database.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "support/temp_data_folder.h"

namespace {

class OptionTableTest : public ::testing::Test {
 protected:
  TempDataFolder folder_;
  TestDatabases databases_{folder_};

  // Counts rows because ReadOption returns "" both for a missing option and for one stored empty.
  int Rows(const std::string& name) {
    return Database->Query("SELECT id FROM table_opzioni WHERE opzione = ?", {name}).RowCount();
  }
};

}  // namespace

TEST_F(OptionTableTest, WriteOptionInsertsAMissingRowThenUpdatesIt) {
  EXPECT_EQ(ReadOption("titolocsv"), "");
  // Reading a missing option must not create its row.
  EXPECT_EQ(Rows("titolocsv"), 0);
  ASSERT_TRUE(WriteOption("titolocsv", "primo"));
  ASSERT_TRUE(WriteOption("titolocsv", "secondo"));
  EXPECT_EQ(Rows("titolocsv"), 1);
  EXPECT_EQ(ReadOption("titolocsv"), "secondo");
  // The name is matched exactly: another letter case is another option.
  EXPECT_EQ(ReadOption("TITOLOCSV"), "");
}

// The values overwrite one another in the same row, so the final "" also proves that an empty text
// replaces an older one. The DROP TABLE text must be stored as data, which the check after the
// loop confirms.
TEST_F(OptionTableTest, OptionValuesRoundTripUnchanged) {
  const std::string values[] = {"a\"b", "\"testo\"", "l'auto", "x'); DROP TABLE table_opzioni; --",
                                "riga uno\r\nriga due", "Citt\u00E0 \u20AC", ""};
  for (const std::string& value : values) {
    ASSERT_TRUE(WriteOption("descrizionecsv", value));
    EXPECT_EQ(ReadOption("descrizionecsv"), value);
  }
  EXPECT_TRUE(Database->TableExists("table_opzioni"));
}

TEST_F(OptionTableTest, WriteOptionFailureIsReported) {
  // Without the table the write fails and returns false, while the read gives "" just as for a
  // missing option.
  Database->Execute("DROP TABLE table_opzioni");
  EXPECT_FALSE(WriteOption("firma", "x"));
  EXPECT_EQ(ReadOption("firma"), "");
}

TEST_F(OptionTableTest, SignaturesWithQuotesRoundTripAndAMissingRowKeepsItsText) {
  // With its row gone, firmapagina has to be inserted again by SalvaFirma, and exactly once.
  Database->Execute("DELETE FROM table_opzioni WHERE opzione = ?", {"firmapagina"});
  SignatureTexts texts = {"Firma \"Rossi\" & C.", "mk 'uno'", "pagina \"due\"", "insta", "tessi\r\nvarno",
                          "auto \u20AC"};
  ASSERT_TRUE(SalvaFirma(texts));
  EXPECT_EQ(Rows("firmapagina"), 1);
  LoadedSignatures loaded = CaricaFirma();
  // Texts, loaded values and kSignatureKeys share one index, so their order must stay the same.
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(loaded[i].has_value()) << kSignatureKeys[i];
    EXPECT_EQ(*loaded[i], texts[i]) << kSignatureKeys[i];
  }
}

// A signature holding the compila script is loaded as an empty text, and the stored option is
// empty afterwards too. A missing row gives nullopt, not "", so the caller can tell "no row" from
// "empty".
TEST_F(OptionTableTest, CaricaFirmaEmptiesTheCompilaSignatureAndSkipsMissingRows) {
  SignatureTexts texts = {"<script>compila3()</script>", "b", "c", "d", "e", "f"};
  ASSERT_TRUE(SalvaFirma(texts));
  Database->Execute("DELETE FROM table_opzioni WHERE opzione = ?", {"firmainstagram"});
  LoadedSignatures loaded = CaricaFirma();
  EXPECT_EQ(loaded[0], std::optional<std::string>(""));
  EXPECT_EQ(ReadOption("firma"), "");
  EXPECT_EQ(loaded[1], std::optional<std::string>("b"));
  EXPECT_EQ(loaded[3], std::nullopt);
  EXPECT_EQ(loaded[5], std::optional<std::string>("f"));
}

// --- window layout ------------------------------------------------------------------------

TEST(WindowLayoutTest, PlanAppliesOnlyValuesThatDifferFromTheDefaults) {
  WindowLayout stored;
  stored.columns[1] = 120;  // the default: the design width stays
  stored.columns[2] = 95;
  // One differing column is enough to ask for centring; values equal to the default stay nullopt
  // and are not applied.
  LayoutPlan plan = PlanWindowLayout(stored);
  EXPECT_FALSE(plan.maximize);
  EXPECT_EQ(plan.columns[1], std::nullopt);
  EXPECT_EQ(plan.columns[2], 95);
  EXPECT_EQ(plan.height, std::nullopt);
  EXPECT_TRUE(plan.center);

  EXPECT_FALSE(PlanWindowLayout(WindowLayout{}).center);

  // Maximizing wins: the stored column and height are left out of the plan and the window is not
  // centred.
  WindowLayout maximized = stored;
  maximized.maximized = true;
  maximized.height = 900;
  LayoutPlan max_plan = PlanWindowLayout(maximized);
  EXPECT_TRUE(max_plan.maximize);
  EXPECT_EQ(max_plan.columns[2], std::nullopt);
  EXPECT_EQ(max_plan.height, std::nullopt);
  EXPECT_FALSE(max_plan.center);
}

TEST(WindowLayoutTest, PlanOfAnotherWindowComparesWithItsOwnDesignSize) {
  WindowLayout design;
  design.width = 879;
  design.height = 616;
  WindowLayout stored = design;
  EXPECT_FALSE(PlanWindowLayout(stored, design).center);
  stored.width = kLayoutWidthDefault;  // the main window's default is a size like any other here
  LayoutPlan plan = PlanWindowLayout(stored, design);
  EXPECT_EQ(plan.width, kLayoutWidthDefault);
  EXPECT_EQ(plan.height, std::nullopt);
  EXPECT_TRUE(plan.center);
}

// Half the free space, with the fraction dropped: (1001 - 200) / 2 = 400.5 gives 400. A window
// larger than the client area gives a negative offset, (100 - 151) / 2 = -25.5, which becomes -25;
// rounding down would give -26.
TEST(WindowLayoutTest, CenterInClientTruncatesTowardZero) {
  EXPECT_EQ(CenterInClient(1001, 601, 200, 100).left, 400);
  EXPECT_EQ(CenterInClient(1001, 601, 200, 100).top, 250);
  EXPECT_EQ(CenterInClient(100, 100, 151, 103).left, -25);
  EXPECT_EQ(CenterInClient(100, 100, 151, 103).top, -1);
}

TEST(WindowLayoutTest, SaveAndReadBackKeepingOtherKeys) {
  TempDataFolder folder;
  // Key colonna3 belongs to columns[2], as the keys count from 1. The section is in lower case to
  // check that saving reuses it instead of adding a second one.
  std::string path = folder.Write("Brivolampex.INI", "[generale]\r\nretry=0\r\ncolonna3=abc\r\n");
  EXPECT_EQ(ReadWindowLayout(IniFile(path)).columns[2], 80);  // not a number: the default

  WindowLayout layout;
  layout.columns = {300, 150, 90, 130, 167, 55, 55, 60, 80};
  layout.height = 700;
  layout.width = 1200;
  layout.maximized = true;
  ASSERT_TRUE(SalvaDimensioniFinestra(path, layout));
  IniFile ini(path);
  WindowLayout back = ReadWindowLayout(ini);
  EXPECT_EQ(back.columns, layout.columns);
  EXPECT_EQ(back.height, 700);
  EXPECT_EQ(back.width, 1200);
  EXPECT_TRUE(back.maximized);
  // The fallback is true, so false can only come from the retry=0 that was in the file before
  // saving.
  EXPECT_FALSE(ini.ReadBool("Generale", "retry", true));
  EXPECT_EQ(ini.Sections().size(), 1u);
}

TEST(NameColoursTest, SalvataggioColoreWritesColourTexts) {
  TempDataFolder folder;
  std::string path = folder.file("Brivolampex.INI");
  ASSERT_TRUE(SalvataggioColore(path, NameColours{QColor(0, 0, 0), QColor(1, 2, 3), QColor(255, 255, 255), "35",
                                                  "DejaVu Sans"}));
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("colori", "sfondo"), "clBlack");
  // The colour text lists blue, green, red after the leading 00, so (1, 2, 3) becomes 030201.
  // Black and white are written by name.
  EXPECT_EQ(ini.ReadString("colori", "bordo"), "$00030201");
  EXPECT_EQ(ini.ReadString("colori", "testo"), "clWhite");
  EXPECT_EQ(ini.ReadString("colori", "percentuale"), "35");
  EXPECT_EQ(ini.ReadString("colori", "fontname"), "DejaVu Sans");
}

// --- automatic bump countdown -------------------------------------------------------------

TEST(AutoUpCountdownTest, CountdownFromIncimaAndTimeup) {
  const QDateTime now(QDate(2024, 5, 3), QTime(12, 0, 0));
  struct Case {
    const char* incima;  // nullptr: key missing
    const char* timeup;
    long long expected;
  };
  // A moment in the past moves forward by whole days until it is ahead of now: 01/05 at midnight
  // becomes 04/05 at midnight, 12 hours away. When timeup is no moment, incima selects the
  // interval, and an index outside the list returns the 777 passed in.
  const Case cases[] = {
      {"5", "03/05/2024 13.00.00", 3600},            // in the future
      {"5", "03/05/2024 12.00.30", 30},
      {"5", "01/05/2024 00.00.00", 12 * 3600},      // two and a half days ago: next midnight
      {"5", "03/05/2024 11.59.59", 86399},           // one second ago: same time tomorrow
      {"5", "03/05/2019 12.00.01", 1},               // years ago
      {"5", "0", 86400},                             // not a moment: the interval
      {"0", "rotto", 3600},
      {"8", "0", 259200},
      {"9", "0", 777},                               // outside the list: unchanged
      {"x", "0", 86400},                             // not a number: the default index
      {"5", nullptr, 0},                             // missing: now
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.WriteString("Generale", "incima", c.incima);
    // A null timeup leaves the key out, which is not the same as the text "0": a missing key gives
    // 0 seconds, "0" gives the interval.
    if (c.timeup) ini.WriteString("Generale", "timeup", c.timeup);
    EXPECT_EQ(ComputeAutoUpCountdown(ini, 777, now), c.expected) << c.incima << " " << (c.timeup ? c.timeup : "");
  }
}

TEST(AutoUpCountdownTest, SavedMomentReadsBackAsTheSameCountdown) {
  TempDataFolder folder;
  std::string path = folder.file("Brivolampex.INI");
  // Half an hour before the new year, so adding 3600 seconds has to change day, month and year.
  const QDateTime now(QDate(2024, 12, 31), QTime(23, 30, 0));
  EXPECT_EQ(AutoUpMomentText(now, 3600), "01/01/2025 00.30.00");
  ASSERT_TRUE(SalvataggioAutoUp(path, 5000, now));
  EXPECT_EQ(ComputeAutoUpCountdown(IniFile(path), 0, now), 5000);
  EXPECT_EQ(AutoUpIntervalForIndex(5), 86400);
  EXPECT_EQ(AutoUpIntervalForIndex(-1), std::nullopt);
}
