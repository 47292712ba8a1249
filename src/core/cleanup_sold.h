#pragma once
// The clean-up of old sold ads and the spare-part conversion of older files.
#include <QDateTime>
#include <atomic>
#include <string>

#include "platform/worker_thread.h"

// Days of the EraseArchived entries 0 to 3; 0 for "Mai" and anything else.
int EraseArchivedDays(int index);

// True when an ad sold on datavendita ("yyyy-mm-dd") is older than days at now: now is later
// than midnight at the start of the sale day plus days. False for an unreadable date.
bool SoldAdExpired(const std::string& datavendita, int days, const QDateTime& now);

// TForm1.EliminaArchiviati: deletes every sold ad older than days from every per-ad table,
// each ad in its own transaction (an ad that fails keeps all its rows). The ads deleted.
// failed, when given, receives the number of ads whose delete failed.
int EliminaArchiviati(int days, const QDateTime& now, int* failed = nullptr);
// The same with the notice panel shown meanwhile, at CoreNow(); ads that could not be deleted
// are said in a warning.
int EliminaArchiviati(int days);
// "Impossibile eliminare <failed> annunci venduti da oltre <days> giorni: ..."
std::string SoldCleanupFailureText(int failed, int days);

// Moves the generic "RICAMBIAUTO" rows into table_ricambiauto in one transaction under
// DatabaseLock: each generic row is deleted together with its copy, so a row whose copy fails
// stays. progress(done, total) after every row. Throws when the transaction fails (nothing moved).
struct RicambiConversionResult {
  int moved = 0;
  int failed = 0;
};
RicambiConversionResult ConvertRicambiRows(const std::function<void(int, int)>& progress);
// "Conversione del database: <failed> annunci di ricambi non sono stati convertiti. ..."
std::string RicambiFailureText(int failed);

class TModificaRicambiAuto : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TModificaRicambiAuto"; }
  std::atomic<int> Total{0};
  std::atomic<int> Done{0};

 protected:
  void Execute() override;
};
// Disables Panel1, shows the conversion notice and starts TModificaRicambiAuto.
std::shared_ptr<TModificaRicambiAuto> StartRicambiConversion();
// "Conversione del database, attendere... 33.3%"
std::string RicambiProgressText(int done, int total);
