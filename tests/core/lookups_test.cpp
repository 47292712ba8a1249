/*
 * Runs the lookup functions against tables built in a temporary data folder. A test fills the
 * tables through the global Database handle, mostly with AddAd, then calls a lookup and compares
 * the answer with the rows it has just written. Many lookups return their result through reference
 * parameters, so the tests preset those variables to see whether a failed search leaves them alone
 * or empties them. Quotes, apostrophes and pattern characters recur in the data because they must
 * be matched as plain text.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "core/database.h"
#include "core/lookups.h"
#include "support/temp_data_folder.h"

namespace {

using Fields = std::map<std::string, std::string>;

class LookupsTest : public ::testing::Test {
 protected:
  TempDataFolder folder;
  // Built from folder, so it has to be declared after it; members are destroyed in reverse order,
  // which ends the databases before their folder.
  TestDatabases databases{folder};

  // Inserts an ad row with the given columns (unsold unless datavendita is given) and returns its id.
  std::string AddAd(Fields fields) {
    // emplace does nothing when the key exists, so a sale date passed by the caller survives and
    // other ads get an empty one.
    fields.emplace("datavendita", "");
    std::string columns, marks;
    SqlParams values;
    // Columns, marks and values grow in the same pass, so the nth mark binds the nth value. For
    // {titolo: a} the map order gives "datavendita, titolo", "?, ?" and the values "", "a".
    for (const auto& [column, value] : fields) {
      columns += (columns.empty() ? "" : ", ") + column;
      marks += marks.empty() ? "?" : ", ?";
      values.emplace_back(value);
    }
    // Column names are joined into the statement because a placeholder can stand for a value but
    // not for a name. The values are bound, so quotes in them need no escaping.
    Database->Execute("INSERT INTO table_annunci (" + columns + ") VALUES (" + marks + ")", values);
    // Must follow the insert directly: another insert on this handle would change the id that is
    // reported.
    return std::to_string(Database->LastInsertRowId());
  }

  std::string Scalar(const std::string& sql, const SqlParams& params = {}) {
    return Database->Query(sql, params).Scalar();
  }
};

}  // namespace

TEST_F(LookupsTest, ColumnExistsIgnoresCaseAndAnswersFalseForUnknownTables) {
  EXPECT_TRUE(ColumnExists("table_annunci", "TITOLO"));
  EXPECT_TRUE(ColumnExists("table_annunci", "ultimamodifica"));
  EXPECT_FALSE(ColumnExists("table_annunci", "nessuna"));
  EXPECT_FALSE(ColumnExists("tabella_assente", "id"));
}

// A query without rows counts as 0, so the result alone does not tell a missing row from a stored
// 0. The value 9000000000 does not fit in 32 bits, and a text that is no integer raises DbError.
TEST_F(LookupsTest, QueryInt64ReadsIntegersAndRaisesOnOtherValues) {
  AddAd({{"titolo", "a"}});
  AddAd({{"titolo", "b"}});
  EXPECT_EQ(QueryInt64("SELECT COUNT(*) FROM table_annunci"), 2);
  EXPECT_EQ(QueryInt64("SELECT id FROM table_annunci WHERE titolo = ?", {"assente"}), 0);
  EXPECT_EQ(QueryInt64("SELECT 9000000000"), 9000000000LL);
  EXPECT_THROW(QueryInt64("SELECT titolo FROM table_annunci"), DbError);
}

// A part of an id is enough: "123" is found inside "777;1234;". The stored list must end with a
// semicolon, which is why "555" is not found although it equals the whole column. "%" and "9_9"
// must count as plain characters; as a LIKE pattern "9_9" would match "9x9;".
TEST_F(LookupsTest, FindAdByAdidMatchesInsideIdListsEndingWithSemicolon) {
  std::string listed = AddAd({{"titolo", "a"}, {"adid", "777;1234;"}});
  AddAd({{"titolo", "b"}, {"adid", "555"}});
  std::string literal = AddAd({{"titolo", "c"}, {"adid", "9x9;"}});
  struct Case {
    std::string value;
    bool found;
  } cases[] = {{"123", true}, {"777", true}, {"1234", true}, {"555", false},
               {"", false},   {"%", false},  {"9_9", false}, {"9x9", true}};
  for (const auto& c : cases) {
    // Preset so that a failed search that writes to the output is noticed.
    std::string id = "unchanged";
    EXPECT_EQ(FindAdByAdid(c.value, id), c.found) << c.value;
    std::string expected = !c.found ? "unchanged" : c.value == "9x9" ? literal : listed;
    EXPECT_EQ(id, expected) << c.value;
  }
}

// Both "42;" and "1042;" contain the searched id, but the first ad is sold, so the second one is
// the answer.
TEST_F(LookupsTest, FindUnsoldAdByAdidSkipsSoldAdsAndSubitoIdMatchesAnywhere) {
  AddAd({{"titolo", "venduto"}, {"adid", "42;"}, {"datavendita", "2024-01-02"}});
  std::string unsold = AddAd({{"titolo", "in vendita"}, {"adid", "1042;"}, {"idsubito", "ad:5566:list"}});
  std::string id;
  EXPECT_TRUE(FindUnsoldAdByAdid("42", id));
  EXPECT_EQ(id, unsold);
  EXPECT_TRUE(FindAdBySubitoId("5566", id));
  EXPECT_EQ(id, unsold);
  // An empty id must be refused explicitly, since every text contains the empty string.
  EXPECT_FALSE(FindAdBySubitoId("", id));
  EXPECT_FALSE(FindAdBySubitoId("9999", id));
}

TEST_F(LookupsTest, FindAdByRifIgnoresCaseAndKeepsQuotes) {
  // With an empty rif in the table, the search for "" further down would succeed if it were a
  // plain comparison.
  AddAd({{"titolo", "altro"}, {"rif", ""}});
  std::string ad = AddAd({{"titolo", "\"testo\" d'epoca"}, {"rif", "Ab\"c'1"}});
  std::string id, title;
  ASSERT_TRUE(FindAdByRif("aB\"C'1", id, title));
  EXPECT_EQ(id, ad);
  EXPECT_EQ(title, "\"testo\" d'epoca");
  EXPECT_FALSE(FindAdByRif("", id, title));
  // Leaving out the quotes makes it another reference: letter case is ignored, punctuation is not.
  EXPECT_FALSE(FindAdByRif("Abc1", id, title));
}

// The numbers -1 and 1 and the word true in either case mean locked. Other texts, such as "si",
// and an id without a row mean unlocked.
TEST_F(LookupsTest, IsAdLockedReadsStoredBooleans) {
  struct Case {
    std::string locked;
    bool expected;
  } cases[] = {{"-1", true}, {"1", true}, {"True", true}, {"TRUE", true}, {"0", false},
               {"", false},  {"false", false}, {"si", false}};
  for (const auto& c : cases) EXPECT_EQ(IsAdLocked(AddAd({{"locked", c.locked}})), c.expected) << c.locked;
  EXPECT_FALSE(IsAdLocked("987654"));
}

TEST_F(LookupsTest, ShippingLookups) {
  std::string ad = AddAd({{"titolo", "spedito"}});
  std::string bare = AddAd({{"titolo", "ritiro"}});
  std::string odd = AddAd({{"titolo", "strano"}});
  // Three prices for one ad. The expected 10 shows a numeric comparison: ordered as texts, "9" and
  // "abc" would both come after "10".
  for (const char* price : {"9", "10", "abc"})
    Database->Execute("INSERT INTO table_spedizione VALUES (NULL, ?, '-1', 'M', ?, 'poste_italiane')", {ad, price});
  Database->Execute("INSERT INTO table_spedizione VALUES (NULL, ?, '-1', 'M', '7,50', 'poste_italiane')", {odd});
  EXPECT_TRUE(HasShipping(ad));
  EXPECT_FALSE(HasShipping(bare));
  EXPECT_EQ(GetShippingPrice(ad), 10);
  EXPECT_EQ(GetShippingPrice(bare), 0);
  // "7,50" with a comma is not read as a number and gives 0, the same as an ad without shipping.
  // HasShipping is what tells the two apart.
  EXPECT_EQ(GetShippingPrice(odd), 0);
}

// The state is 0 when the newest posting has no error, 2 when its text carries "ERR:", and 1 when
// the ad was not posted in that group. Ad 1 failed first and then succeeded, ad 2 the other way
// round, so an older row must not decide.
TEST_F(LookupsTest, GetGroupPostingStateLooksAtTheNewestPosting) {
  auto post = [](const std::string& ad, const std::string& date, const std::string& text, const std::string& group) {
    Database->Execute("INSERT INTO table_archiviomercatinifacebook VALUES (NULL, ?, ?, ?, ?)", {ad, date, text, group});
  };
  post("1", "2024-01-01 10.00.00", "Usato \"Roma\" ERR: timeout", "g1");
  post("1", "2024-02-01 10.00.00", "Usato \"Roma\"", "g1");
  post("2", "2024-02-01 10.00.00", "Usato Roma", "g1");
  post("2", "2024-03-01 10.00.00", "Usato Roma ERR: bloccato", "g1");
  EXPECT_EQ(GetGroupPostingState("g1", "1"), 0);
  EXPECT_EQ(GetGroupPostingState("g1", "2"), 2);
  EXPECT_EQ(GetGroupPostingState("g2", "1"), 1);
}

TEST_F(LookupsTest, FindGroupWithFewestAdsCountsUnsoldAdsOfNamesWithApostrophes) {
  // Without groups there is nothing to choose, and the answer is an empty name.
  EXPECT_EQ(FindGroupWithFewestAds(), "");
  for (const char* name : {"Roma", "L'Aquila", "Milano \"centro\""})
    Database->Execute("INSERT INTO table_gruppi VALUES (NULL, ?)", {name});
  AddAd({{"gruppo", "Roma"}});
  AddAd({{"gruppo", "L'Aquila"}});
  AddAd({{"gruppo", "L'Aquila"}});
  AddAd({{"gruppo", "Milano \"centro\""}});
  AddAd({{"gruppo", "Milano \"centro\""}});
  // Sold ads must not count: with these three Roma would stand at 4 and lose to the groups with 2.
  for (int i = 0; i < 3; ++i) AddAd({{"gruppo", "Roma"}, {"datavendita", "2024-01-01"}});
  // Roma 1, L'Aquila 2, Milano 2 unsold: Roma; with two more for Roma the tie goes to L'Aquila.
  EXPECT_EQ(FindGroupWithFewestAds(), "Roma");
  AddAd({{"gruppo", "Roma"}});
  AddAd({{"gruppo", "Roma"}});
  EXPECT_EQ(FindGroupWithFewestAds(), "L'Aquila");
}

TEST_F(LookupsTest, IsTitleUsedIgnoresSoldAdsAndTheEditedAd) {
  std::string own = AddAd({{"titolo", "Fiat Panda \"4x4\""}});
  std::string other = AddAd({{"titolo", "Vespa d'epoca"}});
  AddAd({{"titolo", "Golf venduta"}, {"datavendita", "2024-01-01"}});
  Database->Execute("INSERT INTO table_multititolo VALUES (NULL, ?, ?)", {other, "Bici da corsa"});
  Database->Execute("INSERT INTO table_multititolo VALUES (NULL, ?, ?)", {own, "Panda rossa"});
  struct Case {
    std::string title, id;
    bool used;
  } cases[] = {
      {"fiat panda \"4X4\"", "??", true}, {"Fiat Panda \"4x4\"", own, false}, {"VESPA D'EPOCA", own, true},
      {"Golf venduta", "??", false},      {"bici da corsa", own, true},       {"Bici da corsa", other, false},
      {"Panda rossa", own, false},        {"Panda rossa", "??", true},        {"Nessuno", "??", false},
  };
  for (const auto& c : cases) {
    // Starts as false so that the check below proves the call has set it, whatever the answer.
    bool done = false;
    EXPECT_EQ(IsTitleUsed(c.title, c.id, done), c.used) << c.title << " / " << c.id;
    EXPECT_TRUE(done);
  }
}

// A portal needs complete data to get its mark. The last ad has a webid without datawebid and a
// table_tessivarno_annunci row with an empty adid, so it shows the same dash as an ad that is
// nowhere.
TEST_F(LookupsTest, GetAdPortalMarks) {
  std::string nowhere = AddAd({{"titolo", "a"}});
  std::string subito = AddAd({{"titolo", "b"}, {"idsubito", "id:1"}});
  std::string all = AddAd({{"titolo", "c"}, {"idsubito", "id:2"}, {"webid", "88"}, {"datawebid", "2024-01-01"}});
  std::string half = AddAd({{"titolo", "d"}, {"webid", "89"}});
  Database->Execute("INSERT INTO table_tessivarno_annunci (idannuncio, adid) VALUES (?, '77')", {all});
  Database->Execute("INSERT INTO table_tessivarno_annunci (idannuncio, adid) VALUES (?, '')", {half});
  EXPECT_EQ(GetAdPortalMarks(nowhere), " » -");
  EXPECT_EQ(GetAdPortalMarks(subito), " » S");
  EXPECT_EQ(GetAdPortalMarks(all), std::string(" » S") + kTessivarnoMark + "M");
  EXPECT_EQ(GetAdPortalMarks(half), " » -");
}

TEST_F(LookupsTest, VehicleNameConversions) {
  ConverterDatabase->Execute(
      "CREATE TABLE IF NOT EXISTS converter_auto (marca, modello, allestimento, marcaname, modelloname, "
      "allestimentoname, marcaaaannunci, modelloaaannunci)");
  ConverterDatabase->Execute("INSERT INTO converter_auto VALUES ('FI', 'PA\"4', '000123', 'Fiat', 'Panda \"4x4\"', "
                             "'1.2 Lounge', 'FIAT', 'PANDA')");

  // Not empty at the start, so an output that is never written shows up. The later calls reuse the
  // values left by the one before, which proves that an unknown portal or model empties both.
  std::string brand = "x", model = "y";
  ConvertBrandModelForPortal("subito", "FI", "PA\"4", brand, model);
  EXPECT_EQ(brand, "Fiat");
  EXPECT_EQ(model, "Panda \"4x4\"");
  ConvertBrandModelForPortal("aaannunci", "FI", "PA\"4", brand, model);
  EXPECT_EQ(brand, "FIAT");
  EXPECT_EQ(model, "PANDA");
  ConvertBrandModelForPortal("ebay", "FI", "PA\"4", brand, model);
  EXPECT_EQ(brand + model, "");
  ConvertBrandModelForPortal("subito", "FI", "XX", brand, model);
  EXPECT_EQ(brand + model, "");

  // Unlike the portal conversion, a code that is not in the table leaves the names as they were,
  // while the codes are still copied to the outputs.
  std::string bc, mc, tc, bn = "keep", mn = "keep", tn = "keep";
  ConvertVehicleNames("FI", "PA\"4", "000123", bc, mc, tc, bn, mn, tn);
  EXPECT_EQ(bc + "|" + mc + "|" + tc + "|" + bn + "|" + mn + "|" + tn, "FI|PA\"4|000123|Fiat|Panda \"4x4\"|1.2 Lounge");
  bn = mn = tn = "keep";
  ConvertVehicleNames("AB", "CD", "EF", bc, mc, tc, bn, mn, tn);
  EXPECT_EQ(bc + "|" + mc + "|" + tc + "|" + bn + "|" + mn + "|" + tn, "AB|CD|EF|keep|keep|keep");
}

TEST_F(LookupsTest, MarketplaceGroupLists) {
  for (const char* value : {"Usato \"Roma\" - 123", "L'Aquila - centro - 456", "Zeta - 9"})
    Database->Execute("INSERT INTO table_opzioni VALUES (NULL, 'GRUPPIMARKETPLACE', ?)", {value});
  Database->Execute("INSERT INTO table_opzioni VALUES (NULL, 'altro', 'Non - 1')");

  // The function appends, so the text already there stays in front. The names come out sorted,
  // with quotes escaped by a backslash, and lose what follows the last " - ": "L'Aquila - centro -
  // 456" keeps "L'Aquila - centro".
  std::string names = "prima\r\n";
  GetMarketplaceGroupNames(names);
  EXPECT_EQ(names, "prima\r\nL\\'Aquila - centro\r\nUsato \\\"Roma\\\"\r\nZeta\r\n");

  std::string entries;
  GetMarketplaceGroupEntries(entries);
  EXPECT_EQ(entries, "L\\'Aquila - centro - 456\r\nUsato \\\"Roma\\\" - 123\r\nZeta - 9\r\n");
}

TEST_F(LookupsTest, VisitPeriodsOpenCloseAndRestart) {
  std::string ad = AddAd({{"titolo", "a"}, {"visite", "12"}, {"mail", "3"}});
  QDateTime t1(QDate(2024, 5, 3), QTime(14, 7, 9));
  QDateTime t2 = t1.addSecs(3600);
  StartVisitPeriod(ad, t1);
  StartVisitPeriod(ad, t1.addSecs(60));  // restarts the open period
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM table_statistiche WHERE idannuncio = ?", {ad}), "1");
  // The second start moved the begin by 60 seconds, from 14.07.09 to 14.08.09, instead of adding a
  // row.
  EXPECT_EQ(Scalar("SELECT inizio FROM table_statistiche"), "2024-05-03 14.08.09");

  // Closing stores the end time and copies the counts of the ad row, visite 12 and mail 3, into
  // the period.
  CloseVisitPeriod(ad, t2);
  ResultTable r = Database->Query("SELECT fine, visite, email FROM table_statistiche WHERE idannuncio = ?", {ad});
  ASSERT_EQ(r.RowCount(), 1);
  EXPECT_EQ(r.Field(0, "fine"), "2024-05-03 15.07.09");
  EXPECT_EQ(r.Field(0, "visite"), "12");
  EXPECT_EQ(r.Field(0, "email"), "3");

  StartVisitPeriod(ad, t2);  // a closed period is kept; a new one opens
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM table_statistiche WHERE idannuncio = ?", {ad}), "2");
}

TEST_F(LookupsTest, VisitPeriodWritesJoinTheCallersTransaction) {
  std::string ad = AddAd({{"visite", "4"}, {"mail", "1"}});
  QDateTime t(QDate(2024, 6, 1), QTime(8, 0, 0));
  RunInTransaction(*Database, [&] {
    StartVisitPeriod(ad, t);
    CloseVisitPeriod(ad, t.addSecs(5));
  });
  EXPECT_EQ(Scalar("SELECT inizio || '/' || fine || '/' || visite FROM table_statistiche WHERE idannuncio = ?", {ad}),
            "2024-06-01 08.00.00/2024-06-01 08.00.05/4");
  // The exception has to leave RunInTransaction and undo the new period with it, so the count
  // stays at 1, the period closed before.
  EXPECT_THROW(RunInTransaction(*Database, [&] {
                 StartVisitPeriod(ad, t.addSecs(60));
                 throw DbError("annullato");
               }),
               DbError);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM table_statistiche WHERE idannuncio = ?", {ad}), "1");
}

// Both counts must be numbers for the period to close; "7 visite" or an empty text in either
// leaves fine empty.
TEST_F(LookupsTest, CloseVisitPeriodLeavesThePeriodOpenForCountsThatAreNotNumbers) {
  QDateTime t(QDate(2024, 5, 3), QTime(10, 0, 0));
  struct Case {
    std::string visite, mail;
    bool closes;
  } cases[] = {{"5", "0", true}, {"", "0", false}, {"7 visite", "1", false}, {"4", "", false}};
  for (const auto& c : cases) {
    std::string ad = AddAd({{"visite", c.visite}, {"mail", c.mail}});
    StartVisitPeriod(ad, t);
    CloseVisitPeriod(ad, t.addSecs(10));
    EXPECT_EQ(Scalar("SELECT fine FROM table_statistiche WHERE idannuncio = ?", {ad}).empty(), !c.closes)
        << c.visite << "/" << c.mail;
  }
  // Without an ad row the counts are 0 and the period closes.
  StartVisitPeriod("4242", t);
  CloseVisitPeriod("4242", t.addSecs(10));
  EXPECT_EQ(Scalar("SELECT visite || '/' || email || '/' || fine FROM table_statistiche WHERE idannuncio = '4242'"),
            "0/0/2024-05-03 10.00.10");
}

