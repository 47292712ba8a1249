/*
 * Checks how the rows a run marks get their old values back when the run fails. RunRows first
 * stores the old values, then the run overwrites the rows, both in one transaction. Restore puts
 * them back within the program, and RestoreRunRows does it at start-up from the two
 * table_esecuzioni tables. Either way a row is put back only while it still holds what the run
 * wrote, so another job's newer result survives.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/database.h"
#include "publishing/ad_status.h"
#include "publishing/run_rows.h"
#include "support/connector_kit.h"

namespace {

// The status row of the ad on table_aaannunci_annunci: status, pagina, ids.
struct Row {
  std::string Status, Page, Ids;
  bool operator==(const Row&) const = default;
};

Row RowOf(const std::string& ad_id) {
  // COALESCE turns a NULL into an empty text, so both compare equal in a Row.
  const std::string where = " FROM table_aaannunci_annunci WHERE idannuncio = ?";
  return {KitDatabase::Field("SELECT status" + where, {ad_id}),
          KitDatabase::Field("SELECT COALESCE(pagina, '')" + where, {ad_id}),
          KitDatabase::Field("SELECT COALESCE(ids, '')" + where, {ad_id})};
}

void Write(const std::string& ad_id, const Row& row) {
  Database->Execute("UPDATE table_aaannunci_annunci SET status = ?, pagina = ?, ids = ? WHERE idannuncio = ?",
                    {row.Status, row.Page, row.Ids, ad_id});
}

std::string RowId(const std::string& ad_id) {
  return KitDatabase::Field("SELECT id FROM table_aaannunci_annunci WHERE idannuncio = ?", {ad_id});
}

class RunRowsTest : public ::testing::Test {
 protected:
  KitDatabase db;
};

TEST_F(RunRowsTest, AFailedRunPutsBackOnlyTheRowsThatStillHoldItsText) {
  ASSERT_GE(db.Ads().size(), 4u);
  const std::string kept = db.Ads()[0].Id;     // still "Verifica in corso..." at the end
  const std::string changed = db.Ads()[1].Id;  // published meanwhile by another job
  const std::string ready = db.Ads()[2].Id;    // not marked; only its page was cleared
  const std::string touched = db.Ads()[3].Id;  // not marked; its page was written meanwhile
  Write(kept, {"Attivo 01/02/2026 10.00.00", "3", "77"});
  Write(changed, {"Attivo 01/02/2026 11.00.00", "2", "88"});
  Write(ready, {AdStatus::Ready, "4", ""});
  Write(touched, {AdStatus::Ready, "5", ""});

  // Names the columns to keep, each with the value the run is about to write. That value later
  // shows whether a row was changed by someone else.
  RunRows rows("table_aaannunci_annunci", {{"pagina", "0"}, {"ids", ""}});
  RunInTransaction(*Database, [&] {
    rows.KeepWhere(" WHERE idannuncio IN (?, ?)", {kept, changed});
    // Keep takes the row's own id, not the ad's. The false says the run leaves the status alone,
    // so the page decides: "0" is still there for ready, which gets its 4 back, while touched now
    // holds "1" and is left.
    rows.Keep(RowId(ready), AdStatus::Ready, {"4", ""}, false);
    rows.Keep(RowId(touched), AdStatus::Ready, {"5", ""}, false);
    // Clears every row of the table, so the old values must have been kept before this point.
    Database->Execute("UPDATE table_aaannunci_annunci SET pagina = '0', ids = ''");
    Database->Execute("UPDATE table_aaannunci_annunci SET status = ? WHERE idannuncio IN (?, ?)",
                      {AdStatus::Verifying, kept, changed});
  });
  EXPECT_EQ(rows.Size(), 4u);
  Write(changed, {"Attivo 02/02/2026 09.00.00", "1", "99"});
  Write(touched, {AdStatus::Ready, "1", ""});

  rows.Restore("Prova");

  EXPECT_EQ(RowOf(kept), (Row{"Attivo 01/02/2026 10.00.00", "3", "77"}));
  EXPECT_EQ(RowOf(changed), (Row{"Attivo 02/02/2026 09.00.00", "1", "99"}));
  EXPECT_EQ(RowOf(ready), (Row{AdStatus::Ready, "4", ""}));
  EXPECT_EQ(RowOf(touched), (Row{AdStatus::Ready, "1", ""}));
}

TEST_F(RunRowsTest, ARunThatNeverEndedIsPutBackByTheStartUp) {
  ASSERT_GE(db.Ads().size(), 3u);
  const std::string kept = db.Ads()[0].Id;
  const std::string changed = db.Ads()[1].Id;
  const std::string ready = db.Ads()[2].Id;
  Write(kept, {"Attivo 01/02/2026 10.00.00", "3", "77"});
  Write(changed, {"Attivo 01/02/2026 11.00.00", "2", "88"});
  Write(ready, {AdStatus::Ready, "4", ""});
  {
    // The run marks its rows and is abandoned: neither Restore nor Done runs.
    RunRows rows("table_aaannunci_annunci", {{"pagina", "0"}, {"ids", ""}}, AdStatus::Deleting);
    RunInTransaction(*Database, [&] {
      // Keeps all rows of the table; the condition only tells which ones get the run's status.
      // That is why ready, which is outside it, also gets its page back.
      rows.KeepAll("idannuncio IN (?, ?)", {kept, changed});
      Database->Execute("UPDATE table_aaannunci_annunci SET pagina = '0', ids = ''");
      Database->Execute("UPDATE table_aaannunci_annunci SET status = ? WHERE idannuncio IN (?, ?)",
                        {AdStatus::Deleting, kept, changed});
    });
  }
  Write(changed, {"Eliminato 02/02 09.00", "", ""});

  RestoreRunRows();

  EXPECT_EQ(RowOf(kept), (Row{"Attivo 01/02/2026 10.00.00", "3", "77"}));
  EXPECT_EQ(RowOf(changed), (Row{"Eliminato 02/02 09.00", "", ""}));
  EXPECT_EQ(RowOf(ready), (Row{AdStatus::Ready, "4", ""}));
  // Both tables must be empty afterwards, or the next start would restore the same run again.
  EXPECT_EQ(KitDatabase::Field("SELECT count(*) FROM table_esecuzioni"), "0");
  EXPECT_EQ(KitDatabase::Field("SELECT count(*) FROM table_esecuzioni_righe"), "0");
}

TEST_F(RunRowsTest, AnEndedRunLeavesNothingForTheStartUp) {
  const std::string kept = db.Ads()[0].Id;
  Write(kept, {"Attivo 01/02/2026 10.00.00", "3", "77"});
  RunRows rows("table_aaannunci_annunci", {{"pagina", "0"}});
  RunInTransaction(*Database, [&] {
    rows.KeepAll("1");
    Database->Execute("UPDATE table_aaannunci_annunci SET pagina = '0', status = ?", {AdStatus::Verifying});
  });
  RunInTransaction(*Database, [&] {
    Database->Execute("UPDATE table_aaannunci_annunci SET status = 'Attivo 03/02/2026 10.00.00' WHERE status = ?",
                      {AdStatus::Verifying});
    // Done shares the transaction with the final status, so a stop between them cannot leave a
    // finished run to be undone.
    rows.Done();
  });

  RestoreRunRows();

  // The page stays "0" as the run wrote it, and ids keeps "77" because this run never touched that
  // column.
  EXPECT_EQ(RowOf(kept), (Row{"Attivo 03/02/2026 10.00.00", "0", "77"}));
  EXPECT_EQ(KitDatabase::Field("SELECT count(*) FROM table_esecuzioni_righe"), "0");
}

}  // namespace
