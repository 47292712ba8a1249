/*
 * Tests the count of publications per month. The running count sits in table_currentcounter as one
 * row for the current month; when the month changes, old rows move to table_monthlycounters and
 * the count starts again from zero. The tests replace the clock through SetMonthlyCountersToday,
 * so month changes can be played at will. They also cover failure, the caller's own transaction
 * and several threads at once.
 */
#include <gtest/gtest.h>

#include <QDate>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/database.h"
#include "portals/subito/monthly_counters.h"
#include "support/temp_data_folder.h"

namespace {

using Rows = std::vector<std::pair<int, std::string>>;  // (counter, monthyear) in id order

class MonthlyCountersTest : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};

  void SetToday(QDate date) {
    SetMonthlyCountersToday([date] { return date; });
  }
  // An empty function brings back the real clock; the setting is global and would otherwise leak a
  // fixed date into later tests.
  void TearDown() override { SetMonthlyCountersToday({}); }

  void SetCurrent(const Rows& rows) {
    Database->Execute("DELETE FROM table_currentcounter");
    for (const auto& [counter, month] : rows)
      Database->Execute("INSERT INTO table_currentcounter (counter, monthyear) VALUES (?, ?)", {counter, month});
  }
  Rows Read(const std::string& table, const std::string& column) {
    // Table and column names cannot be bound as parameters, so they are joined into the SQL; the
    // callers pass fixed names.
    ResultTable result = Database->Query("SELECT " + column + ", monthyear FROM " + table + " ORDER BY id");
    Rows rows;
    for (int i = 0; i < result.RowCount(); ++i)
      rows.emplace_back(std::stoi(result.Field(i, 0)), result.Field(i, 1));
    return rows;
  }
  Rows Current() { return Read("table_currentcounter", "counter"); }
  Rows History() { return Read("table_monthlycounters", "countervalue"); }
};

// One call of AddMonthlyPublications(n) on the date today, with the rows before it and the rows
// expected in both tables after it. An n of 0 is the start-up call: it creates or rolls over the
// month's row without counting anything.
struct AddCase {
  const char* name;
  Rows current;
  QDate today;
  int n;
  int result;
  Rows current_after;
  Rows history_after;
};

TEST_F(MonthlyCountersTest, AddsWithinTheMonthAndRollsOverAtAChangeOfMonth) {
  const AddCase cases[] = {
      {"first run, start-up", {}, QDate(2024, 5, 3), 0, 0, {{0, "2024-05"}}, {}},
      {"first publication", {}, QDate(2024, 5, 3), 1, 1, {{1, "2024-05"}}, {}},
      {"same month", {{7, "2024-05"}}, QDate(2024, 5, 31), 3, 10, {{10, "2024-05"}}, {}},
      {"start-up in the same month", {{7, "2024-05"}}, QDate(2024, 5, 9), 0, 7, {{7, "2024-05"}}, {}},
      {"start-up in a new month", {{7, "2024-04"}}, QDate(2024, 5, 1), 0, 0, {{0, "2024-05"}}, {{7, "2024-04"}}},
      {"new year", {{12, "2023-12"}}, QDate(2024, 1, 1), 1, 1, {{1, "2024-01"}}, {{12, "2023-12"}}},
      {"stray rows all archived",
       {{4, "2024-02"}, {5, "2024-03"}},
       QDate(2024, 5, 1),
       2,
       2,
       {{2, "2024-05"}},
       {{4, "2024-02"}, {5, "2024-03"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so the history left by the previous case has to go first. In
    // the "new year" case the 12 of 2023-12 is archived and the 1 added makes the new count 1, not
    // 13.
    Database->Execute("DELETE FROM table_monthlycounters");
    SetCurrent(c.current);
    SetToday(c.today);
    EXPECT_EQ(AddMonthlyPublications(c.n), c.result);
    EXPECT_EQ(Current(), c.current_after);
    EXPECT_EQ(History(), c.history_after);
    EXPECT_EQ(GetMonthlyPublications(), c.result);
  }
}

TEST_F(MonthlyCountersTest, GetGivesZeroForAMonthWithoutItsRow) {
  SetCurrent({{9, "2024-04"}});
  SetToday(QDate(2024, 5, 2));
  EXPECT_EQ(GetMonthlyPublications(), 0);
  // Going back to April still finds the 9: reading gives 0 for a month without a row but neither
  // archives nor resets the old one.
  SetToday(QDate(2024, 4, 30));
  EXPECT_EQ(GetMonthlyPublications(), 9);
}

TEST_F(MonthlyCountersTest, ThisMonthIsTheClocksMonth) {
  SetMonthlyCountersToday({});
  SetCurrent({});
  RollOverMonthlyPublications();
  EXPECT_EQ(Current(), (Rows{{0, MonthYearText(QDate::currentDate())}}));
}

TEST_F(MonthlyCountersTest, AFailedRollOverLosesNothing) {
  SetCurrent({{7, "2024-04"}});
  // Without the history table the old count cannot be archived, so the whole roll-over must be
  // undone: the 7 stays and the publication is not counted.
  Database->Execute("DROP TABLE table_monthlycounters");
  SetToday(QDate(2024, 5, 1));
  EXPECT_EQ(AddMonthlyPublications(1), 0);
  EXPECT_EQ(Current(), (Rows{{7, "2024-04"}}));
  EXPECT_FALSE(Database->InTransaction());
  // The lock was released: a later write goes through.
  EXPECT_TRUE(DatabaseLock.TryEnter());
  // Gives back the lock that TryEnter has just taken; it is global and would stay held for later
  // tests.
  DatabaseLock.Leave();
}

TEST_F(MonthlyCountersTest, MissingTablesGiveZero) {
  Database->Execute("DROP TABLE table_currentcounter");
  EXPECT_EQ(AddMonthlyPublications(1), 0);
  EXPECT_EQ(GetMonthlyPublications(), 0);
}

TEST_F(MonthlyCountersTest, CountsInsideTheCallersTransactionAndFollowsItsRollback) {
  SetToday(QDate(2024, 5, 3));
  SetCurrent({{2, "2024-05"}});
  // The count joins the transaction that is already open: 2 + 1 = 3 is kept when the caller
  // commits.
  RunInTransaction(*Database, [] {
    Database->Execute("INSERT INTO table_annunci (titolo) VALUES (?)", {"importato"});
    EXPECT_EQ(AddMonthlyPublications(1), 3);
  });
  EXPECT_EQ(Current(), (Rows{{3, "2024-05"}}));

  EXPECT_THROW(RunInTransaction(*Database,
                                [] {
                                  // Inside the transaction the count reads 4; the exception then
                                  // rolls it back to 3 and still reaches the caller.
                                  EXPECT_EQ(AddMonthlyPublications(1), 4);
                                  throw DbError("import failed");
                                }),
               DbError);
  EXPECT_EQ(Current(), (Rows{{3, "2024-05"}}));
}

TEST_F(MonthlyCountersTest, ConcurrentPublishersLoseNoCount) {
  SetToday(QDate(2024, 5, 3));
  // Starting without a row makes the threads also compete to create it. 4 threads x 25 calls =
  // 100, and a single row shows that the month was not inserted twice.
  SetCurrent({});
  std::vector<std::thread> publishers;
  for (int t = 0; t < 4; ++t)
    publishers.emplace_back([] {
      for (int i = 0; i < 25; ++i) AddMonthlyPublications(1);
    });
  for (auto& publisher : publishers) publisher.join();
  EXPECT_EQ(GetMonthlyPublications(), 100);
  EXPECT_EQ(Current().size(), 1u);
}

}  // namespace
