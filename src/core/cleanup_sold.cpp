#include "core/cleanup_sold.h"

#include <QDate>
#include <functional>

#include "core/database.h"
#include "core/log.h"
#include "core/schema.h"
#include "core/app_state.h"
#include "core/text_helpers.h"
#include "platform/ui_thread.h"

namespace {

void ShowNotice(const std::string& text) {
  if (MainWindow.ShowNotice) MainWindow.ShowNotice(text);
}
void EnablePanel1(bool on) {
  if (MainWindow.EnablePanel1) MainWindow.EnablePanel1(on);
}


}  // namespace

int EraseArchivedDays(int index) {
  static const int days[] = {30, 90, 180, 365};
  return index >= 0 && index < 4 ? days[index] : 0;
}

bool SoldAdExpired(const std::string& datavendita, int days, const QDateTime& now) {
  const QDate sold = QDate::fromString(QString::fromStdString(datavendita).left(10), "yyyy-MM-dd");
  if (!sold.isValid()) return false;
  return now > QDateTime(sold, QTime(0, 0)).addDays(days);
}

int EliminaArchiviati(int days, const QDateTime& now) {
  std::shared_ptr<SqliteDb> db = Database;
  if (!db || days <= 0) return 0;
  int deleted = 0;
  ResultTable rows = db->Query("SELECT id, datavendita FROM table_annunci WHERE datavendita <> ''");
  for (int i = 0; i < rows.RowCount(); ++i) {
    try {
      if (!SoldAdExpired(rows.Field(i, "datavendita"), days, now)) continue;
      const std::string id = rows.Field(i, "id");
      RunInTransaction(*db, [&] { DeleteAdRows(id); });
      ++deleted;
    } catch (const std::exception& e) {
      AddLog("Eliminazione annuncio venduto " + rows.Field(i, "id") + ": " + e.what());
    }
  }
  return deleted;
}

int EliminaArchiviati(int days) {
  int deleted = 0;
  try {
    EnablePanel1(false);
    ShowNotice("Eliminazione degli annunci archiviati da oltre " + std::to_string(days) + " giorni, attendere...");
    deleted = EliminaArchiviati(days, CoreNow());
  } catch (...) {
  }
  EnablePanel1(true);
  ShowNotice("");
  return deleted;
}

std::string RicambiProgressText(int done, int total) {
  const double percent = total > 0 ? done * 100.0 / total : 0.0;
  return "Conversione del database, attendere... " + QString::number(percent, 'f', 1).toStdString() + "%";
}

int ConvertRicambiRows(const std::function<void(int, int)>& progress) {
  std::shared_ptr<SqliteDb> db = Database;
  if (!db) return 0;
  int done = 0;
  RunInTransaction(*db, [&] {
    ResultTable rows =
        db->Query("SELECT idannuncio, tipologia, additional2 FROM table_generico WHERE categoria = 'RICAMBIAUTO'");
    const int total = rows.RowCount();
    for (int i = 0; i < total; ++i) {
      try {
        db->Execute("INSERT INTO table_ricambiauto VALUES (NULL, ?, ?, ?, '1', '', '', '', '', '', '', '', '', '')",
                    {rows.Field(i, "idannuncio"), rows.Field(i, "tipologia"), rows.Field(i, "additional2")});
      } catch (const std::exception& e) {
        AddLog(std::string("Conversione ricambi: ") + e.what());
      }
      ++done;
      if (progress) progress(done, total);
    }
    // In the same transaction: the generic rows go only together with their copies.
    db->Execute("DELETE FROM table_generico WHERE categoria = 'RICAMBIAUTO'");
  });
  return done;
}

void TModificaRicambiAuto::Execute() {
  try {
    ConvertRicambiRows([this](int done, int total) {
      Done = done;
      Total = total;
      const std::string text = RicambiProgressText(done, total);
      platform::Queue([text] { ShowNotice(text); });
    });
  } catch (const std::exception& e) {
    AddLog(std::string("Conversione ricambi: ") + e.what());
  }
  platform::Synchronize([] {
    ShowNotice("");
    EnablePanel1(true);
  });
}

std::shared_ptr<TModificaRicambiAuto> StartRicambiConversion() {
  RicambiConversionNeeded = false;
  EnablePanel1(false);
  ShowNotice(RicambiProgressText(0, 0));
  return platform::StartWorker<TModificaRicambiAuto>();
}
