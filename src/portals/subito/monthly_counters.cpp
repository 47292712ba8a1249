/*
 * Keeps a running count for the current month and moves it into a history table when the month
 * changes. There is no timer: the change is noticed when AddMonthlyPublications finds no row for
 * today's month. Reading never moves anything, so GetMonthlyPublications gives 0 in a new month
 * until the next addition or RollOverMonthlyPublications.
 */
#include "portals/subito/monthly_counters.h"

#include <exception>

#include "core/database.h"
#include "core/log.h"
#include "core/settings_values.h"

namespace {

// Being a static inside a function, it exists from its first use, whatever the order in which
// other globals are initialised.
std::function<QDate()>& TodayFunction() {
  static std::function<QDate()> today;
  return today;
}

QDate Today() {
  const auto& today = TodayFunction();
  return today ? today() : QDate::currentDate();
}

// Text that is not a number counts as 0, so the next addition starts again from there.
int ReadCount(const std::string& text) {
  auto value = TextToInteger(text);
  return value ? static_cast<int>(*value) : 0;
}

// The counter update itself; the caller holds DatabaseLock and an open transaction or savepoint.
int AddOnOpenConnection(SqliteDb& db, int n, const std::string& month) {
  ResultTable row = db.Query("SELECT id, counter FROM table_currentcounter WHERE monthyear = ? ORDER BY id LIMIT 1",
                             {month});
  if (row.RowCount() == 0) {
    // The copy must come before the DELETE or the old count is lost. With 40 stored for May,
    // adding 3 in June puts 40 into the history, empties the table, inserts 3 for June and returns
    // 3. A further 2 takes the update path below and gives 5.
    db.Execute("INSERT INTO table_monthlycounters (countervalue, monthyear) SELECT counter, monthyear FROM "
               "table_currentcounter ORDER BY id");
    db.Execute("DELETE FROM table_currentcounter");
    db.Execute("INSERT INTO table_currentcounter (counter, monthyear) VALUES (?, ?)", {n, month});
    return n;
  }
  int total = ReadCount(row.Field(0, "counter")) + n;
  db.Execute("UPDATE table_currentcounter SET counter = ? WHERE id = ?", {total, row.Field(0, "id")});
  return total;
}

}  // namespace

std::string MonthYearText(const QDate& date) { return date.toString("yyyy-MM").toStdString(); }

void SetMonthlyCountersToday(std::function<QDate()> today) { TodayFunction() = std::move(today); }

// A result of 0 can mean an error as well as a total of 0; exceptions do not reach the caller.
int AddMonthlyPublications(int n) {
  // This copy keeps the connection alive until the function returns, even if the global one is
  // replaced.
  std::shared_ptr<SqliteDb> db = Database;
  if (!db) return 0;
  const std::string month = MonthYearText(Today());
  int total = 0;
  try {
    DatabaseLockGuard lock;
    if (db->InTransaction()) {
      // Called inside the caller's own transaction (it holds the lock): a savepoint keeps
      // the counter's statements all or nothing without ending that transaction.
      db->Execute("SAVEPOINT monthly_counter");
      try {
        total = AddOnOpenConnection(*db, n, month);
        db->Execute("RELEASE SAVEPOINT monthly_counter");
      } catch (...) {
        // ROLLBACK TO undoes the statements but leaves the savepoint on the stack, so RELEASE has
        // to follow. The rethrown error is logged further out, and the caller's transaction stays
        // open with its own changes.
        db->Execute("ROLLBACK TO SAVEPOINT monthly_counter");
        db->Execute("RELEASE SAVEPOINT monthly_counter");
        throw;
      }
    } else {
      RunInTransaction(*db, [&] { total = AddOnOpenConnection(*db, n, month); });
    }
  } catch (const std::exception& e) {
    AddLog("Contatore pubblicazioni mensili : " + std::string(e.what()));
    return 0;
  } catch (...) {
    return 0;
  }
  return total;
}

int GetMonthlyPublications() {
  std::shared_ptr<SqliteDb> db = Database;
  if (!db) return 0;
  try {
    ResultTable row = db->Query("SELECT counter FROM table_currentcounter WHERE monthyear = ? ORDER BY id LIMIT 1",
                                {MonthYearText(Today())});
    return row.RowCount() == 0 ? 0 : ReadCount(row.Field(0, 0));
  } catch (...) {
    return 0;
  }
}

// Adding 0 leaves an existing row's count as it is, but still archives the old month and starts
// the new one at 0 when there is none.
void RollOverMonthlyPublications() { AddMonthlyPublications(0); }
