#include "core/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "core/settings_values.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

// Odd letter case, a comment, a preamble, an unknown section, a line that is no key, blanks
// around "=", Windows-1252 bytes (à, €, ’ and the unused byte 0x81) and one section in two spellings.
const std::string kHandWritten =
    "; settings\r\n"
    "[SUBITO]\r\n"
    "Nome=Citt\xE0 \x80 l\x92" "auto \x81\r\n"
    "attesa = 25\r\n"
    "\r\n"
    "[Sconosciuta]\r\n"
    "qualcosa=valore\r\n"
    "riga senza uguale\r\n"
    "\r\n"
    "[Generale]\r\n"
    "controllaPreferiti=0\r\n"
    "[generale]\r\n"
    "Colonna2=200\r\n";

}  // namespace

// kHandWritten breaks its literal after \x92 because a hex escape swallows every hex digit that
// follows, and the "a" of "auto" is one.
TEST(IniFileTest, HandWrittenFileRoundTripsByteForByte) {
  TempDataFolder folder;
  std::string path = folder.Write("Brivolampex.INI", kHandWritten);
  IniFile ini(path);

  // The bytes 0xE0, 0x80 and 0x92 become à, € and ’. 0x81 has no Windows-1252 character and is
  // passed through as U+0081, which is what lets the save below put the same byte back.
  EXPECT_EQ(ini.ReadString("subito", "NOME"), "Citt\u00E0 \u20AC l\u2019auto \u0081");
  EXPECT_EQ(ini.ReadInteger("Subito", "attesa", 10), 25);
  EXPECT_EQ(ini.ReadString("sconosciuta", "qualcosa"), "valore");
  // One section in two spellings; a key written in another case is the same key.
  EXPECT_FALSE(ini.ReadBool("Generale", "controllapreferiti", true));
  // colonna2 stands under "[generale]" while controllaPreferiti stands under "[Generale]", so a
  // lookup has to search both blocks and not stop at the first header that matches.
  EXPECT_EQ(ini.ReadInteger("GENERALE", "colonna2", 120), 200);
  // Sections come in file order, and the two spellings count once, under the one met first.
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"SUBITO", "Sconosciuta", "Generale"}));

  std::string copy = folder.file("copy.INI");
  ASSERT_TRUE(ini.Save(copy));
  // Nothing was changed, so even the blanks in "attesa = 25", the comment and the line without "="
  // must come out as they went in.
  EXPECT_EQ(TempDataFolder::Read(copy), kHandWritten);
}

// The edits cover the four places a write can land: a key already there, a key in the first of two
// blocks, a new key in a known section and a new section.
TEST(IniFileTest, WritesReplaceOneLineAndKeepEverythingElse) {
  TempDataFolder folder;
  std::string path = folder.Write("Brivolampex.INI", kHandWritten);
  IniFile ini(path);
  // The line is rebuilt as "attesa=30", so the blanks around "=" go, but only on the line that is
  // written.
  ini.WriteString("subito", "attesa", "30");            // existing key, other case
  // The spelling in the file wins: the line stays "controllaPreferiti" although the call writes
  // the name with a capital C.
  ini.WriteBool("generale", "ControllaPreferiti", true);  // existing key in the first block
  // The new key goes right after the last key of [SUBITO] and before the blank line that closes
  // the block. U+00E8, two bytes in memory, is the single byte 0xE8 on disk.
  ini.WriteString("Subito", "citta", "MI - Milano \u00E8");  // new key, UTF-8 in memory
  // A section not found in the file is added at the end, with no blank line before it.
  ini.WriteInteger("Nuova", "x", -5);                      // new section
  ASSERT_TRUE(ini.Save());

  std::string expected =
      "; settings\r\n"
      "[SUBITO]\r\n"
      "Nome=Citt\xE0 \x80 l\x92" "auto \x81\r\n"
      "attesa=30\r\n"
      "citta=MI - Milano \xE8\r\n"
      "\r\n"
      "[Sconosciuta]\r\n"
      "qualcosa=valore\r\n"
      "riga senza uguale\r\n"
      "\r\n"
      "[Generale]\r\n"
      "controllaPreferiti=1\r\n"
      "[generale]\r\n"
      "Colonna2=200\r\n"
      "[Nuova]\r\n"
      "x=-5\r\n";
  EXPECT_EQ(TempDataFolder::Read(path), expected);
}

TEST(IniFileTest, MissingOrEmptyFileGivesDefaults) {
  TempDataFolder folder;
  // Both paths must act alike: one names no file at all, the other a file of zero bytes.
  for (const std::string& path : {folder.file("missing.INI"), folder.Write("empty.INI", "")}) {
    IniFile ini(path);
    EXPECT_TRUE(ini.Sections().empty());
    EXPECT_EQ(ini.ReadString("Generale", "notestampa", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("Generale", "annunciperpagina", 500), 500);
    EXPECT_TRUE(ini.ReadBool("Generale", "retry", true));
  }
  IniFile missing;
  // Load returns false for a missing file but still remembers the path, which the Save without an
  // argument below depends on.
  EXPECT_FALSE(missing.Load(folder.file("missing.INI")));
  EXPECT_EQ(missing.Path(), folder.file("missing.INI"));
  // The first write creates the file.
  missing.WriteBool("Subito", "nonews", true);
  ASSERT_TRUE(missing.Save());
  EXPECT_EQ(TempDataFolder::Read(folder.file("missing.INI")), "[Subito]\r\nnonews=1\r\n");
}

TEST(IniFileTest, TruncatedAndDamagedLinesDoNotBreakLoading) {
  // The text is joined from pieces because building a std::string from a literal stops at the
  // first NUL. Line ends are mixed on purpose: LF, CR LF and a lone CR.
  const std::string bytes = std::string(
                                "[Generale]\n"
                                "annunciperpagina=250\r"
                                "larghezza=12a\r\n"
                                "retry=si\n"
                                "=senza chiave\n"
                                "strano") +
                            '\0' +
                            "byte=\xFF\xFE\n"
                            "[Subito\n"
                            "nome=dopo la sezione rotta\n"
                            "[Posta]\n"
                            "link=http://mail.example/inb";
  IniFile ini;
  ini.Parse(bytes);
  // The lone CR has to end this line. If it did not, the value would run on into "larghezza=12a"
  // and the default 500 would come back instead of 250.
  EXPECT_EQ(ini.ReadInteger("Generale", "annunciperpagina", 500), 250);
  // "12a" starts with digits but is no number as a whole, so the default is returned and not 12.
  EXPECT_EQ(ini.ReadInteger("Generale", "larghezza", 1041), 1041);
  EXPECT_TRUE(ini.ReadBool("Generale", "retry", true));
  // "[Subito" opens no section: its key belongs to Generale, Subito stays at the defaults.
  EXPECT_FALSE(ini.SectionExists("Subito"));
  EXPECT_EQ(ini.ReadString("Subito", "nome", "x"), "x");
  // The last line has no line end and is still read as a complete key.
  EXPECT_EQ(ini.ReadString("Posta", "link"), "http://mail.example/inb");
  // Saving keeps every line, now with CR LF ends.
  IniFile again;
  again.Parse(ini.Serialize());
  // One round already settles the form: parsing the output and serializing it again changes
  // nothing more.
  EXPECT_EQ(again.Serialize(), ini.Serialize());
  // The broken header survives as a plain line, so loading and saving does not drop text the
  // reader could not use.
  EXPECT_NE(ini.Serialize().find("[Subito\r\n"), std::string::npos);
}

// Save goes through a temp file named after the path and the process id, as in
// "Brivolampex.INI.<pid>.tmp". If that name changes in the code, the folder made below no longer
// blocks it and the test loses its point.
TEST(IniFileTest, FailedWriteLeavesTheOldFileIntact) {
  TempDataFolder folder;
  std::string path = folder.Write("Brivolampex.INI", "[Subito]\r\nnome=vecchio\r\n");
  IniFile ini(path);
  ini.WriteString("Subito", "nome", "nuovo");

  // The temp file cannot be created: a folder stands in its place.
  fs::create_directory(path + "." + std::to_string(getpid()) + ".tmp");
  EXPECT_FALSE(ini.Save());
  EXPECT_EQ(TempDataFolder::Read(path), "[Subito]\r\nnome=vecchio\r\n");

  // A folder that does not exist.
  EXPECT_FALSE(ini.Save(folder.file("nessuna/Brivolampex.INI")));

  fs::remove(path + "." + std::to_string(getpid()) + ".tmp");
  // The same object saves once the obstacle is gone, so a failed Save must keep the pending change
  // in memory.
  EXPECT_TRUE(ini.Save());
  EXPECT_EQ(IniFile(path).ReadString("Subito", "nome"), "nuovo");
  // An extension other than .INI here would mean that a temp file was left behind.
  for (const auto& entry : fs::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().extension(), ".INI") << entry.path();
}

TEST(IniFileTest, AnUnreadableFileIsNotOverwritten) {
  TempDataFolder folder;
  std::string path = folder.file("Brivolampex.INI");
  // A folder under the file's own name is something that exists but cannot be read as a file,
  // whatever rights the test runs with.
  fs::create_directory(path);
  IniFile ini(path);
  EXPECT_TRUE(ini.ReadError());
  ini.WriteString("Generale", "retry", "1");
  // The edit in memory is accepted, but Save refuses: writing now would replace content that was
  // never loaded with a single key.
  EXPECT_FALSE(ini.Save());
  EXPECT_TRUE(fs::is_directory(path));
  // A missing file is no read error. If it were, the first save could never create the file.
  EXPECT_FALSE(IniFile(folder.file("missing.INI")).ReadError());
}

TEST(IniFileTest, ConcurrentUpdatesLoseNoKey) {
  TempDataFolder folder;
  std::string path = folder.Write("Brivolampex.INI", "[Generale]\r\nretry=0\r\n");
  // Each pass is a full load, change and save of the same file. Were two passes to overlap, the
  // later save would put back a copy without the other thread's key. A failed ASSERT_TRUE leaves
  // only this lambda, so both joins still run.
  auto writer = [&](const std::string& section) {
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(UpdateIniFile(path, [&](IniFile& ini) { ini.WriteInteger(section, "k" + std::to_string(i), i); }));
  };
  std::thread a(writer, "A"), b(writer, "B");
  a.join();
  b.join();
  IniFile ini(path);
  EXPECT_EQ(ini.Keys("A").size(), 20u);
  EXPECT_EQ(ini.Keys("B").size(), 20u);
  // The default is true, so false can only come from the retry=0 that was in the file before the
  // threads started.
  EXPECT_FALSE(ini.ReadBool("Generale", "retry", true));
}

TEST(IniFileTest, ValuesStayOnOneLineAndUnmappableTextBecomesQuestionMark) {
  IniFile ini;
  // A raw line break would end the value and turn the rest into a separate line on the next read.
  ini.WriteString("Generale", "notestampa", "riga uno\r\nriga due\nfine");
  ini.WriteString("Generale", "altro", "\xE2\x82\xAC \xE4\xB8\xAD");  // € and a CJK letter
  IniFile again;
  again.Parse(ini.Serialize());
  // CR LF counts as one break and becomes one space, not two.
  EXPECT_EQ(again.ReadString("Generale", "notestampa"), "riga uno riga due fine");
  // € exists in Windows-1252 and survives. The CJK letter does not, and its three UTF-8 bytes give
  // a single "?".
  EXPECT_EQ(again.ReadString("Generale", "altro"), "\xE2\x82\xAC ?");
  EXPECT_EQ(again.Keys("generale"), (std::vector<std::string>{"notestampa", "altro"}));
}

TEST(IniFileTest, FileSavedAsUtf8IsReadAsUtf8) {
  IniFile with_bom;
  // The three-byte mark has to be dropped before lines are parsed, or the first line would not
  // start with "[" and the section would be missed.
  with_bom.Parse("\xEF\xBB\xBF[Subito]\r\nnome=Citt\xC3\xA0\r\n");
  EXPECT_EQ(with_bom.ReadString("subito", "nome"), "Citt\u00E0");
  IniFile without_bom;
  without_bom.Parse("[Subito]\r\nnome=Citt\xC3\xA0\r\nregione=Perch\xC3\xA9 \xE2\x82\xAC\r\n");
  EXPECT_EQ(without_bom.ReadString("subito", "nome"), "Citt\u00E0");
  EXPECT_EQ(without_bom.ReadString("subito", "regione"), "Perch\u00E9 \u20AC");
  // Reading UTF-8 does not make the file UTF-8: à goes out as the one byte 0xE0 and € as 0x80.
  EXPECT_EQ(without_bom.Serialize(), "[Subito]\r\nnome=Citt\xE0\r\nregione=Perch\xE9 \x80\r\n");
}

// The encoding is decided once for the file: a byte that is not UTF-8 anywhere makes every line
// Windows-1252, and Windows-1252 pairs that look like UTF-8 read back as written.
TEST(IniFileTest, EncodingIsDecidedForTheWholeFile) {
  IniFile mixed;
  mixed.Parse("[Subito]\r\nnome=Citt\xC3\xA0\r\nregione=Citt\xE0\r\n");
  // C3 A0 would be à in UTF-8, but the lone E0 before a line end on the next line is not valid
  // UTF-8. The whole file is then Windows-1252, and the pair reads as Ã and a no-break space.
  EXPECT_EQ(mixed.ReadString("subito", "nome"), "Citt\u00C3\u00A0");
  EXPECT_EQ(mixed.ReadString("subito", "regione"), "Citt\u00E0");

  const std::string text = "PERCH\u00C9\u201D \u00DC\u20AC \u00C0\u00A9 \u00DF\u00BF";
  IniFile written;
  written.WriteString("Generale", "titolo", text);
  written.WriteString("Generale", "altro", "Citt\u00E0");
  const std::string bytes = written.Serialize();
  // Each pair here has a lead byte followed by a continuation byte, so it resembles UTF-8. The
  // final E0 of "Citt\xE0" in the other key is what rules UTF-8 out for the whole file.
  EXPECT_NE(bytes.find("PERCH\xC9\x94 \xDC\x80 \xC0\xA9 \xDF\xBF"), std::string::npos);
  IniFile read;
  read.Parse(bytes);
  EXPECT_EQ(read.ReadString("Generale", "titolo"), text);
  EXPECT_EQ(read.ReadString("Generale", "altro"), "Citt\u00E0");

  // A file made elsewhere (no mark of ours) that is valid UTF-8 as a whole is read as UTF-8.
  IniFile lone;
  lone.Parse("[Generale]\r\ntitolo=PERCH\xC9\x94 \xDC\x80\r\n");
  // The same bytes as above now decode as UTF-8: C9 94 gives 0x240 + 0x14 = U+0254, and DC 80
  // gives U+0700.
  EXPECT_EQ(lone.ReadString("Generale", "titolo"), "PERCH\u0254 \u0700");
}

// Our own Windows-1252 text that would also pass as UTF-8 reads back as written, on disk too;
// the file stays Windows-1252, and an edit by hand afterwards is read as any other file.
TEST(IniFileTest, OwnTextThatLooksLikeUtf8ReadsBackAsWritten) {
  TempDataFolder folder;
  const std::string path = folder.file("Brivolampex.INI");
  const std::string text = "PERCH\u00C9\u201D \u00DC\u20AC";
  IniFile written;
  written.WriteString("Generale", "titolo", text);
  ASSERT_TRUE(written.Save(path));
  const std::string bytes = TempDataFolder::Read(path);
  // No byte of this text breaks the UTF-8 rules, so without the mark on the first line the reader
  // would take C9 94 for U+0254.
  EXPECT_NE(bytes.find("titolo=PERCH\xC9\x94 \xDC\x80\r\n"), std::string::npos);
  EXPECT_EQ(IniFile(path).ReadString("Generale", "titolo"), text);

  // Read, changed and saved again: still exact.
  ASSERT_TRUE(UpdateIniFile(path, [](IniFile& ini) { ini.WriteString("Generale", "altro", "1"); }));
  // The update changed the content, so its save had to leave a mark that fits the new text as
  // well.
  IniFile again(path);
  EXPECT_EQ(again.ReadString("Generale", "titolo"), text);
  // The mark must not surface as a key or as a section.
  EXPECT_EQ(again.Keys("Generale"), (std::vector<std::string>{"titolo", "altro"}));
  EXPECT_EQ(again.Sections(), (std::vector<std::string>{"Generale"}));

  // Edited by hand afterwards, the mark left in place: UTF-8 or Windows-1252 by the whole file.
  const std::string mark = bytes.substr(0, bytes.find("\r\n") + 2);
  IniFile utf8;
  utf8.Parse(mark + "[Generale]\r\ntitolo=Citt\xC3\xA0 \xE2\x82\xAC\r\n");
  // The old mark does not force Windows-1252 on text it was not written for.
  EXPECT_EQ(utf8.ReadString("Generale", "titolo"), "Citt\u00E0 \u20AC");
  IniFile ansi;
  ansi.Parse(mark + "[Generale]\r\ntitolo=Citt\xE0\r\n");
  EXPECT_EQ(ansi.ReadString("Generale", "titolo"), "Citt\u00E0");
  EXPECT_EQ(ansi.Serialize(), "[Generale]\r\ntitolo=Citt\xE0\r\n");  // the stale mark is gone

  // A comment of the user's that merely starts like the mark is kept as a line.
  IniFile comment;
  // Recognising the mark by its opening words alone would delete this line on the next save.
  comment.Parse("; Windows-1252 per il vecchio programma\r\n[Generale]\r\ntitolo=Citt\xE0\r\n");
  EXPECT_EQ(comment.ReadString("Generale", "titolo"), "Citt\u00E0");
  EXPECT_EQ(comment.Serialize(), "; Windows-1252 per il vecchio programma\r\n[Generale]\r\ntitolo=Citt\xE0\r\n");
}

TEST(IniFileTest, EraseSectionAndDeleteKeyCoverEverySpelling) {
  IniFile ini;
  ini.Parse(kHandWritten);
  // The key sits in the second block, under a spelling that differs from both the call and the
  // first block.
  ini.DeleteKey("GENERALE", "colonna2");
  EXPECT_FALSE(ini.ValueExists("Generale", "Colonna2"));
  ini.EraseSection("generale");
  // Erasing only one of the two blocks would leave the section in existence.
  EXPECT_FALSE(ini.SectionExists("Generale"));
  EXPECT_TRUE(ini.SectionExists("sconosciuta"));
}

// --- value forms -------------------------------------------------------------------------

TEST(SettingsValuesTest, IntegersAndBooleans) {
  // Blanks at the ends, a sign and the prefixes 0x and $ are accepted: 0x1F is 16 + 15 = 31.
  // Trailing text, a bare sign or prefix and a value past the 64-bit range give no number, while
  // the lowest 64-bit value still fits.
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"12", 12},      {" -7 ", -7},    {"+3", 3},         {"0x1F", 31},   {"$ff", 255},
      {"0", 0},        {"12abc", {}},   {"", {}},          {"  ", {}},     {"1.5", {}},
      {"-", {}},       {"0x", {}},      {"99999999999999999999", {}},  {"-9223372036854775808", LLONG_MIN},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TextToInteger(text), expected) << text;
  EXPECT_EQ(TextToBool("-1"), true);
  EXPECT_EQ(TextToBool("0"), false);
  // Words are not booleans; the empty result leaves the caller to choose a default.
  EXPECT_EQ(TextToBool("true"), std::nullopt);
  EXPECT_EQ(BoolToText(true), "1");
}

TEST(SettingsValuesTest, Colours) {
  // Colour numbers hold red in the lowest byte and blue in the highest of three, so clred is
  // 0x0000FF and $00FF0000 is blue. Values below 0 or above 0xFFFFFF are no colour.
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"clBlack", 0},           {"CLWHITE", 0xFFFFFF},   {"clred", 0x0000FF}, {"$00FF0000", 0xFF0000},
      {"$000000ff", 0x0000FF},  {"255", 0x0000FF},       {"rosso", {}},       {"$01000000", {}},
      {"-1", {}},               {"", {}},
  };
  for (const auto& [text, number] : cases) {
    auto colour = TextToColor(text);
    // This must be an ASSERT: if only one side had a value, the comparison below could read an
    // empty optional.
    ASSERT_EQ(colour.has_value(), number.has_value()) << text;
    if (colour) {
      EXPECT_EQ(ColorToNumber(*colour), *number) << text;
    }
  }
  EXPECT_EQ(ColorToText(QColor(0, 0, 0)), "clBlack");
  EXPECT_EQ(ColorToText(QColor(255, 0, 0)), "clRed");
  // Red 1, green 2 and blue 3 give 3 * 65536 + 2 * 256 + 1 = 0x030201, written with eight hex
  // digits because the colour has no name.
  EXPECT_EQ(ColorToText(QColor(1, 2, 3)), "$00030201");
  EXPECT_EQ(*TextToColor(ColorToText(QColor(1, 2, 3))), QColor(1, 2, 3));
  EXPECT_EQ(NumberToColor(16777215), QColor(255, 255, 255));
}

TEST(SettingsValuesTest, Moments) {
  QDateTime moment(QDate(2024, 5, 3), QTime(14, 7, 9));
  EXPECT_EQ(MomentToText(moment), "03/05/2024 14.07.09");
  EXPECT_EQ(TextToMoment("03/05/2024 14.07.09"), moment);
  // Reading is looser than writing: single digits and colons pass, and a date alone means
  // midnight.
  EXPECT_EQ(TextToMoment("3/5/2024 14:07:09"), moment);
  EXPECT_EQ(TextToMoment("03/05/2024"), QDateTime(QDate(2024, 5, 3), QTime(0, 0)));
  // Dates and hours that do not exist, another field order, a fourth time part and stray letters
  // are refused as a whole, never rounded to a near moment.
  for (const char* bad : {"0", "", "31/02/2024 10.00.00", "03/05/2024 25.00.00", "2024-05-03 14.07.09",
                          "03/05/2024 14.07.09.1", "03/05/2024 1a.00"})
    EXPECT_EQ(TextToMoment(bad), std::nullopt) << bad;
}

TEST(SettingsValuesTest, CatalogueHasOneEntryPerKeyAndDefaultsInFileForm) {
  std::set<std::pair<std::string, std::string>> seen;
  for (const SettingEntry& e : SettingsCatalogue()) {
    std::string section = QString(e.section).toLower().toStdString();
    std::string key = QString(e.key).toLower().toStdString();
    // Names are lowered first because lookups ignore case: two entries that differ only in case
    // would be the same key, and insert reports the second as false.
    EXPECT_TRUE(seen.insert({section, key}).second) << e.section << "/" << e.key;
    std::string def = e.default_value;
    switch (e.kind) {
      case SettingKind::Bool:
        EXPECT_TRUE(def == "0" || def == "1") << e.section << "/" << e.key;
        break;
      case SettingKind::Integer:
      case SettingKind::Index:
      case SettingKind::ColourNumber:
        EXPECT_TRUE(TextToInteger(def).has_value()) << e.section << "/" << e.key;
        break;
      case SettingKind::Colour:
        EXPECT_TRUE(TextToColor(def).has_value()) << e.section << "/" << e.key;
        break;
      // The remaining kinds have no form that is checked here.
      default:
        break;
    }
  }
  EXPECT_EQ(SettingDefault("generale", "ANNUNCIPERPAGINA"), "500");
  EXPECT_TRUE(SettingDefaultBool("Subito", "sell4"));
  EXPECT_FALSE(SettingDefaultBool("Subito", "sell5"));
  EXPECT_EQ(SettingDefaultInteger("autoscout24", "attesa"), 20);
  EXPECT_TRUE(SettingDefaultBool("autoscout24", "attesafissa"));
  EXPECT_EQ(SettingDefault("Colori", "fontname"), "Arial");
  EXPECT_EQ(FindSetting("tessivarno", "email")->source, DefaultSource::AccountEmail);
  EXPECT_EQ(FindSetting("Generale", "colonna1")->saver, SettingSaver::WindowLayout);
  // An unknown pair gives null, so the dereferences around this line rely on those entries staying
  // in the catalogue.
  EXPECT_EQ(FindSetting("nessuna", "chiave"), nullptr);
  const SettingEntry& pages = *FindSetting("Generale", "annunciperpagina");
  // The range of this entry is 10 to 30000, and a value outside it moves to the nearer end.
  EXPECT_EQ(ClampToSettingRange(pages, 5), 10);
  EXPECT_EQ(ClampToSettingRange(pages, 40000), 30000);
  EXPECT_EQ(ClampToSettingRange(*FindSetting("Scramble", "righe"), 99999), 99999);
}

// A key the reader would take for a comment or a section header is refused: the file reads back
// as written and the keys after it stay in their section.
TEST(IniFileWriter, RefusesKeysThatWouldReadBackAsSomethingElse) {
  IniFile ini;
  EXPECT_TRUE(ini.WriteString("Generale", "prima", "1"));
  // Written as they stand, these would come back as comments, as headers (leading blanks do not
  // hide the bracket), as key "a" with the value "b=v", or as a line with no key.
  for (const char* key : {"#nota", ";nota", "[x]chiave", "  [y]z", "a=b", ""}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(ini.WriteString("Generale", key, "v"));
  }
  EXPECT_FALSE(ini.WriteString("a]b", "chiave", "v"));
  EXPECT_TRUE(ini.WriteString("Generale", "dopo", "2"));
  // A bracket further inside the key is harmless, since a header has to start with one.
  EXPECT_TRUE(ini.WriteString("Generale", "x[y]", "3"));
  IniFile back;
  back.Parse(ini.Serialize());
  // The refused section must not leave a header behind either.
  EXPECT_EQ(back.Sections(), std::vector<std::string>{"Generale"});
  EXPECT_EQ(back.Keys("Generale"), (std::vector<std::string>{"prima", "dopo", "x[y]"}));
  EXPECT_EQ(back.ReadString("Generale", "dopo"), "2");
  EXPECT_EQ(back.ReadString("Generale", "x[y]"), "3");
}
