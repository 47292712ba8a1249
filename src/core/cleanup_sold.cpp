/*
 * Deletes sold ads past a set age and moves old spare-part rows into their own table. Both jobs
 * isolate failures by row: the clean-up gives each ad its own transaction, the conversion gives
 * each row a savepoint inside one big transaction. The clean-up runs in its caller's thread, the
 * conversion in a worker that sends its notices to the UI thread. Both disable Panel1 at the start
 * and enable it again at the end.
 */
#include "core/cleanup_sold.h"

#include <QDate>
#include <functional>

#include "core/database.h"
#include "core/log.h"
#include "core/schema.h"
#include "core/app_state.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"

namespace {

void ShowNotice(const std::string& text) {
  if (MainWindow.ShowNotice) MainWindow.ShowNotice(text);
}
void EnablePanel1(bool on) {
  if (MainWindow.EnablePanel1) MainWindow.EnablePanel1(on);
}

// The last sale day that is expired at now: now is later than its midnight plus days.
QDate LatestExpiredSaleDay(int days, const QDateTime& now) {
  const QDate today = now.date();
  // With 30 days, any moment after today's midnight gives today minus 30; exactly at midnight the
  // 30 days have not been exceeded yet, so the limit is today minus 31.
  return today.addDays(now > QDateTime(today, QTime(0, 0)) ? -days : -days - 1);
}

// "yyyy-mm-dd" at the start of the text; an invalid date otherwise.
QDate SaleDay(const std::string& text) {
  // Only the first ten characters count, so a time after the date does no harm.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return {};
  int parts[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8};
  const int lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p)
    for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
      if (text[i] < '0' || text[i] > '9') return {};
      parts[p] = parts[p] * 10 + (text[i] - '0');
    }
  // QDate itself rejects impossible values such as month 13, giving an invalid date.
  return QDate(parts[0], parts[1], parts[2]);
}

bool SoldOnOrBefore(const std::string& datavendita, const QDate& latest) {
  const QDate sold = SaleDay(datavendita);
  // The validity test is needed because an invalid QDate sorts before every valid one and would
  // pass as long expired.
  return sold.isValid() && sold <= latest;
}

}  // namespace

int EraseArchivedDays(int index) {
  static const int days[] = {30, 90, 180, 365};
  // An index outside the list gives 0, which EliminaArchiviati takes as nothing to delete.
  return index >= 0 && index < 4 ? days[index] : 0;
}

bool SoldAdExpired(const std::string& datavendita, int days, const QDateTime& now) {
  return SoldOnOrBefore(datavendita, LatestExpiredSaleDay(days, now));
}

int EliminaArchiviati(int days, const QDateTime& now, int* failed) {
  if (failed) *failed = 0;
  std::shared_ptr<SqliteDb> db = Database;
  if (!db || days <= 0) return 0;
  int deleted = 0;
  // One limit for every row: the local-time conversions stay out of the loop.
  const QDate latest = LatestExpiredSaleDay(days, now);
  // This query stands outside the per-row try, so its failure goes to the caller instead of being
  // counted in failed.
  ResultTable rows = db->Query("SELECT id, datavendita FROM table_annunci WHERE datavendita <> ''");
  for (int i = 0; i < rows.RowCount(); ++i) {
    // Catching inside the loop lets the remaining ads go on after one fails.
    try {
      if (!SoldOnOrBefore(rows.Field(i, "datavendita"), latest)) continue;
      const std::string id = rows.Field(i, "id");
      RunInTransaction(*db, [&] { DeleteAdRows(id); });
      ++deleted;
    } catch (const std::exception& e) {
      AddLog("Eliminazione annuncio venduto " + rows.Field(i, "id") + ": " + e.what());
      if (failed) ++*failed;
    }
  }
  return deleted;
}

std::string SoldCleanupFailureText(int failed, int days) {
  return "Impossibile eliminare " + std::to_string(failed) + (failed == 1 ? " annuncio venduto" : " annunci venduti") +
         " da oltre " + std::to_string(days) +
         " giorni: l'archivio non ha accettato la modifica. Sono rimasti come prima e verranno eliminati al "
         "prossimo avvio.";
}

int EliminaArchiviati(int days) {
  int deleted = 0;
  int failed = 0;
  try {
    EnablePanel1(false);
    ShowNotice("Eliminazione degli annunci archiviati da oltre " + std::to_string(days) + " giorni, attendere...");
    deleted = EliminaArchiviati(days, CoreNow(), &failed);
  } catch (const std::exception& e) {
    AddLog(std::string("Eliminazione annunci venduti: ") + e.what());
  }
  // Reached after success and after a caught exception alike, so the panel does not stay disabled.
  EnablePanel1(true);
  ShowNotice("");
  if (failed > 0) platform::Message("Attenzione", SoldCleanupFailureText(failed, days), platform::Icon::Warning);
  return deleted;
}

std::string RicambiProgressText(int done, int total) {
  // A total of 0 shows 0.0% and avoids the division; 2 of 3 shows 66.7%.
  const double percent = total > 0 ? done * 100.0 / total : 0.0;
  return "Conversione del database, attendere... " + QString::number(percent, 'f', 1).toStdString() + "%";
}

namespace {

// One generic row moved: its copy and its delete stand or fall together.
bool MoveRicambiRow(SqliteDb& db, const ResultTable& rows, int i) {
  // The savepoint lets one row be undone without losing the rows already moved in the surrounding
  // transaction.
  db.Execute("SAVEPOINT ricambio");
  try {
    db.Execute("INSERT INTO table_ricambiauto VALUES (NULL, ?, ?, ?, '1', '', '', '', '', '', '', '', '', '')",
               {rows.Field(i, "idannuncio"), rows.Field(i, "tipologia"), rows.Field(i, "additional2")});
    db.Execute("DELETE FROM table_generico WHERE id = ?", {rows.Field(i, "id")});
    db.Execute("RELEASE ricambio");
    return true;
  } catch (const std::exception& e) {
    AddLog("Conversione ricambi, annuncio " + rows.Field(i, "idannuncio") + ": " + e.what());
    db.Execute("ROLLBACK TO ricambio");
    // ROLLBACK TO undoes the changes but keeps the savepoint open; RELEASE removes it before the
    // next row opens its own.
    db.Execute("RELEASE ricambio");
    return false;
  }
}

}  // namespace

RicambiConversionResult ConvertRicambiRows(const std::function<void(int, int)>& progress) {
  std::shared_ptr<SqliteDb> db = Database;
  RicambiConversionResult result;
  if (!db) return result;
  RunInTransaction(*db, [&] {
    // Starts the counts from zero each time the transaction body runs.
    result = {};
    ResultTable rows = db->Query(
        "SELECT id, idannuncio, tipologia, additional2 FROM table_generico WHERE categoria = 'RICAMBIAUTO'");
    const int total = rows.RowCount();
    for (int i = 0; i < total; ++i) {
      if (MoveRicambiRow(*db, rows, i))
        ++result.moved;
      else
        ++result.failed;
      // Called while the transaction is still open, so a slow callback prolongs it. Failed rows
      // count as done too.
      if (progress) progress(i + 1, total);
    }
  });
  return result;
}

std::string RicambiFailureText(int failed) {
  return "Conversione del database: " + std::to_string(failed) +
         " annunci di ricambi non sono stati convertiti.\r\nI loro dati restano nell'archivio, nella scheda "
         "generica dell'annuncio.";
}

void TModificaRicambiAuto::Execute() {
  int failed = 0;
  try {
    const RicambiConversionResult result = ConvertRicambiRows([this](int done, int total) {
      Done = done;
      Total = total;
      const std::string text = RicambiProgressText(done, total);
      // The text is captured by value because the queued call may run after this callback has
      // returned.
      platform::Queue([text] { ShowNotice(text); });
    });
    failed = result.failed;
  } catch (const std::exception& e) {
    AddLog(std::string("Conversione ricambi: ") + e.what());
    // Nothing was written: every generic row is still there.
    failed = -1;
  }
  // Runs after every outcome, undoing the notice and the disabled panel set by
  // StartRicambiConversion before any warning appears.
  platform::Synchronize([failed] {
    ShowNotice("");
    EnablePanel1(true);
    if (failed > 0) platform::Message("Attenzione", RicambiFailureText(failed), platform::Icon::Warning);
    if (failed < 0)
      platform::Message("Attenzione",
                        "Conversione del database non riuscita: nessun annuncio di ricambi è stato modificato.",
                        platform::Icon::Warning);
  });
}

std::shared_ptr<TModificaRicambiAuto> StartRicambiConversion() {
  // Cleared before the worker starts; Execute does not set it again, even when the conversion
  // fails.
  RicambiConversionNeeded = false;
  EnablePanel1(false);
  // The worker has not counted the rows yet, so the notice starts at 0.0%.
  ShowNotice(RicambiProgressText(0, 0));
  return platform::StartWorker<TModificaRicambiAuto>();
}
