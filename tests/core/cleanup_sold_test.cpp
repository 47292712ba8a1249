// Clean-up of old sold ads and the spare-part conversion, on real database files.
#include "core/cleanup_sold.h"

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "core/database.h"
#include "core/schema.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

QDateTime At(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }

// Gives the ad one row in each per-ad table, so a clean-up that misses a table leaves a row for
// RowsOfAd to find. table_annunci is skipped in the loop because it has its row already and knows
// the ad by id, not idannuncio.
void AddAd(const std::string& id, const std::string& sold) {
  Database->Execute("INSERT INTO table_annunci (id, titolo, datavendita) VALUES (?, ?, ?)", {id, "t" + id, sold});
  for (const std::string& table : PerAdTables()) {
    if (table == "table_annunci") continue;
    Database->Execute("INSERT INTO " + table + " (idannuncio) VALUES (?)", {id});
  }
}

// Adds up the ad's rows over all per-ad tables: 0 means that nothing is left of it. A table name
// cannot be a bound value, so it is joined into the statement, while the id is bound.
int RowsOfAd(const std::string& id) {
  int rows = 0;
  for (const std::string& table : PerAdTables()) {
    const char* column = table == "table_annunci" ? "id" : "idannuncio";
    rows += std::stoi(Database->Query("SELECT count(*) FROM " + table + " WHERE " + column + " = ?", {id}).Scalar());
  }
  return rows;
}

}  // namespace

TEST(SoldAdExpired, CountsDaysFromMidnightOfTheSaleDay) {
  // The limit itself does not count as expired: 1 March plus 30 days is 31 March 00:00:00, and
  // only one second later is the ad too old. Likewise 365 days from 1 March 2024 end on 1 March
  // 2025. A date that cannot be read, or an empty one, never expires here, however late the
  // present time.
  struct Case {
    const char* sold;
    int days;
    const char* now;
    bool expired;
  } cases[] = {
      {"2024-03-01", 30, "2024-03-30 23:59:59", false},
      {"2024-03-01", 30, "2024-03-31 00:00:00", false},
      {"2024-03-01", 30, "2024-03-31 00:00:01", true},
      {"2024-03-01", 365, "2025-02-28 12:00:00", false},
      {"2024-03-01", 365, "2025-03-02 00:00:00", true},
      {"not a date", 30, "2030-01-01 00:00:00", false},
      {"", 30, "2030-01-01 00:00:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sold) + " " + c.now);
    EXPECT_EQ(SoldAdExpired(c.sold, c.days, At(c.now)), c.expired);
  }
  // The argument is a position in the list of choices and the result a number of days: position 0
  // gives 30, position 3 gives 365.
  EXPECT_EQ(EraseArchivedDays(0), 30);
  EXPECT_EQ(EraseArchivedDays(3), 365);
  EXPECT_EQ(EraseArchivedDays(4), 0);  // "Mai"
}

TEST(EliminaArchiviati, DeletesOnlyExpiredAdsFromEveryPerAdTable) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases dbs(folder);
  AddAd("1", "2024-01-10");  // old sale
  AddAd("2", "2024-05-20");  // recent sale
  AddAd("3", "");            // not sold
  AddAd("4", "31/02/xx");    // unreadable date
  // Makes sure that the ad is spread over many tables before the deletion; otherwise the zero
  // expected later would prove little.
  ASSERT_GT(RowsOfAd("1"), 40);

  // Zero days switches the clean-up off. It must not be read as "older than zero days", which
  // would delete each ad with a readable sale date.
  EXPECT_EQ(EliminaArchiviati(0, At("2024-06-01 10:00:00")), 0);  // "Mai"
  EXPECT_GT(RowsOfAd("1"), 40);

  // 90 days before 1 June is 3 March: the sale of 10 January is past it, the one of 20 May is not.
  // The result counts ads, not rows.
  EXPECT_EQ(EliminaArchiviati(90, At("2024-06-01 10:00:00")), 1);
  EXPECT_EQ(RowsOfAd("1"), 0);
  for (const char* kept : {"2", "3", "4"}) EXPECT_EQ(RowsOfAd(kept), RowsOfAd("3")) << kept;
  // A transaction left open would make the next BeginTransaction on this shared connection throw.
  EXPECT_FALSE(Database->InTransaction());
  EXPECT_TRUE(dialogs.Texts().empty());
}

TEST(RicambiConversion, MovesGenericSparePartsAndReportsEachRow) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases dbs(folder);
  for (const char* id : {"5", "6", "7"})
    Database->Execute(
        "INSERT INTO table_generico (idannuncio, tipologia, categoria, additional2) VALUES (?, ?, 'RICAMBIAUTO', ?)",
        {id, std::string("Usato ") + id, std::string("Faro \"ant\" ") + id});
  // A generic ad of another category, which the conversion must leave where it is.
  Database->Execute("INSERT INTO table_generico (idannuncio, categoria) VALUES ('8', 'CAMPER')");

  std::vector<std::string> texts;
  // The callback runs once for each row with the number done so far, so three rows report 33.3,
  // 66.7 and 100 percent, and the last text shows the end.
  EXPECT_EQ(ConvertRicambiRows([&](int done, int total) { texts.push_back(RicambiProgressText(done, total)); }).moved,
            3);
  EXPECT_EQ(texts, (std::vector<std::string>{"Conversione del database, attendere... 33.3%",
                                             "Conversione del database, attendere... 66.7%",
                                             "Conversione del database, attendere... 100.0%"}));
  ResultTable rows = Database->Query(
      "SELECT idannuncio, condizioni, tipologia, quantita, ricambio FROM table_ricambiauto ORDER BY idannuncio");
  ASSERT_EQ(rows.RowCount(), 3);
  // Row 1 is ad 6 because of the ORDER BY. Its values change columns on the way: the old tipologia
  // becomes condizioni and additional2 becomes tipologia. Quantita is set to 1 and ricambio stays
  // empty, as the generic row has no source for them.
  EXPECT_EQ(rows.Field(1, "idannuncio"), "6");
  EXPECT_EQ(rows.Field(1, "condizioni"), "Usato 6");
  EXPECT_EQ(rows.Field(1, "tipologia"), "Faro \"ant\" 6");
  EXPECT_EQ(rows.Field(1, "quantita"), "1");
  EXPECT_EQ(rows.Field(1, "ricambio"), "");
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_generico WHERE categoria = 'RICAMBIAUTO'").Scalar(), "0");
  // Just the CAMPER row remains: the three others were moved, not copied.
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_generico").Scalar(), "1");
}

TEST(RicambiConversion, ThreadAndCleanUpShareTheConnectionWithoutClashing) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases dbs(folder);
  for (int i = 0; i < 200; ++i)
    Database->Execute("INSERT INTO table_generico (idannuncio, categoria) VALUES (?, 'RICAMBIAUTO')", {i + 100});
  AddAd("1", "2020-01-01");
  // From here the conversion works on its own thread while this thread deletes ad 1, both through
  // the same Database. The converted ads have the ids 100 to 299, so neither job touches the
  // other's rows.
  auto conversion = StartRicambiConversion();
  EXPECT_EQ(EliminaArchiviati(30, At("2024-01-01 00:00:00")), 1);
  // The tables are only compared once the worker has ended; before that the number of converted
  // rows could still be growing.
  ASSERT_TRUE(conversion->WaitFor(20000));
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_ricambiauto").Scalar(), "200");
  EXPECT_EQ(RowsOfAd("1"), 0);
}

// A generic row goes only together with its copy: a refused copy or delete, or a full disk,
// leaves that ad's details where they were, and the seller is told.
TEST(RicambiConversion, ARowWhoseCopyFailsKeepsItsDetails) {
  // A refused write concerns ad 6 alone, so two of the three ads still move. With a full disk none
  // moves and the message is a different one, while a busy lock only delays the work: all three
  // move and nothing is said.
  struct Case {
    LocalFault fault;
    const char* table;   // WriteRefused: the table that refuses ad 6
    int moved;
    const char* warning;  // the start of the message, "" for none
  } cases[] = {
      {LocalFault::WriteRefused, "table_ricambiauto", 2, "Conversione del database: 1 annunci di ricambi non"},
      {LocalFault::WriteRefused, "table_generico", 2, "Conversione del database: 1 annunci di ricambi non"},
      {LocalFault::DiskFull, "", 0, "Conversione del database non riuscita"},
      {LocalFault::LockBusy, "", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LocalFaults({c.fault})[0].Name + " " + c.table);
    ScriptedDialogs dialogs;
    TempDataFolder folder;
    TestDatabases dbs(folder);
    for (const char* id : {"5", "6", "7"})
      Database->Execute(
          "INSERT INTO table_generico (idannuncio, tipologia, categoria, additional2) VALUES (?, 'Usato', "
          "'RICAMBIAUTO', 'Faro')",
          {id});
    {
      // The guard's block ends after the worker has finished, so the fault covers the whole
      // conversion and is lifted before the checks below read the tables.
      LocalFaultGuard guard(c.fault, {.db = Database.get(), .table = c.table, .when = "NEW.idannuncio = '6'"});
      auto conversion = StartRicambiConversion();
      ASSERT_TRUE(conversion->WaitFor(30000));
    }
    for (const char* id : {"5", "6", "7"}) {
      const int copies =
          std::stoi(Database->Query("SELECT count(*) FROM table_ricambiauto WHERE idannuncio = ?", {id}).Scalar());
      const int generic = std::stoi(
          Database->Query("SELECT count(*) FROM table_generico WHERE idannuncio = ? AND categoria = 'RICAMBIAUTO'",
                          {id})
              .Scalar());
      // Exactly one place for each ad: 0 would mean lost details, 2 a copy whose original was not
      // removed.
      EXPECT_EQ(copies + generic, 1) << "ad " << id;
    }
    EXPECT_EQ(Database->Query("SELECT count(*) FROM table_ricambiauto").Scalar(), std::to_string(c.moved));
    if (*c.warning) {
      // One message for the whole run, even with a full disk, where all three ads fail.
      ASSERT_EQ(dialogs.Texts().size(), 1u);
      EXPECT_EQ(dialogs.Texts()[0].rfind(c.warning, 0), 0u) << dialogs.Texts()[0];
    } else {
      EXPECT_TRUE(dialogs.Texts().empty());
    }
  }
}

// A sold ad whose delete is refused, or a full disk, keeps every row of that ad; the others go.
TEST(EliminaArchiviati, AnAdWhoseDeleteFailsKeepsAllItsRows) {
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::WriteRefused, LocalFault::DiskFull})) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    TestDatabases dbs(folder);
    AddAd("1", "2020-01-01");
    AddAd("2", "2020-01-01");
    // Counted before the fault is set, as the measure of an untouched ad.
    const int rows_of_one = RowsOfAd("1");
    {
      // Only one of the ad's many tables refuses. Rows already deleted from other tables must
      // therefore come back, which takes one transaction for each ad.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_ebay_annunci",
                                          .when = "NEW.idannuncio = '1'"});
      EliminaArchiviati(30, At("2024-01-01 00:00:00"));
    }
    EXPECT_EQ(RowsOfAd("1"), rows_of_one);
    // Asked only for the refused write, which is limited to ad 1; a full disk is not tied to one
    // ad.
    if (fault.Fault == LocalFault::WriteRefused) EXPECT_EQ(RowsOfAd("2"), 0);
  }
}

// At start-up the ads that could not be deleted are said; the others go.
TEST(EliminaArchiviati, TheStartupCleanUpSaysWhichAdsItCouldNotDelete) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases dbs(folder);
  AddAd("1", "2020-01-01");
  AddAd("2", "2020-01-01");
  AddAd("3", "2020-01-01");
  // The call below passes no time, so the clock is set here to keep the test independent of the
  // real date.
  CoreTiming().Now = At("2024-01-01 00:00:00");
  {
    // The condition refuses ads 1 and 3, which leaves ad 2 as the single deletion counted.
    LocalFaultGuard guard(LocalFault::WriteRefused,
                          {.db = Database.get(), .table = "table_ebay_annunci", .when = "NEW.idannuncio <> '2'"});
    EXPECT_EQ(EliminaArchiviati(30), 1);
  }
  // Reset before the first ASSERT, which could leave the test early and pass the changed clock on
  // to later tests.
  ResetCoreTiming();
  ASSERT_EQ(dialogs.Texts().size(), 1u);
  // Two failed ads share one message, which names their number and the age limit.
  EXPECT_EQ(dialogs.Texts()[0], SoldCleanupFailureText(2, 30));
  EXPECT_EQ(dialogs.Texts()[0].rfind("Impossibile eliminare 2 annunci venduti da oltre 30 giorni", 0), 0u);
  EXPECT_EQ(RowsOfAd("2"), 0);
  EXPECT_GT(RowsOfAd("1"), 0);

  // Nothing to report when every delete goes through.
  CoreTiming().Now = At("2024-01-01 00:00:00");
  // With the fault lifted, the two ads left behind go at the next clean-up, and the single earlier
  // message stays the only one.
  EXPECT_EQ(EliminaArchiviati(30), 2);
  ResetCoreTiming();
  EXPECT_EQ(dialogs.Texts().size(), 1u);
}
