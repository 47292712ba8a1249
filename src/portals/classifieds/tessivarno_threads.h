#pragma once
// Tessivarno's verify-all and delete threads. Each copies what it needs when it is made and
// touches widgets only through platform::Synchronize / Queue.
#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lookups.h"
#include "core/photo_overlays.h"
#include "platform/worker_thread.h"
#include "publishing/publish_thread.h"
#include "publishing/run_rows.h"
#include "portals/classifieds/classifieds_shared.h"
#include "portals/classifieds/tessivarno_protocol.h"

class TForm_Status;
class TForm_Upload;
struct UploadFlags;

// The row's text in a column while the Tessivarno view is shown, the list was not reloaded
// and the row still shows the ad.
void TessivarnoSetListText(int row, const std::string& ad_id, int column, const std::string& text);

// The item list answer: JSON records (an array, or an object of records), not an error
// object, an error page or a cut text.
bool TessivarnoIsItemList(const std::string& answer);

// One listed item with the id and date it needs to be matched.
struct TessivarnoListedItem {
  std::string Id, Date, Views;
};
struct TessivarnoItemList {
  int Count = 0;                             // every record, usable or not
  std::vector<TessivarnoListedItem> Items;   // the records with an id and a date, in order
};
// Reads the item list in one pass (string values of "id", "date", "views" of each record);
// nullopt when the answer is not an item list.
std::optional<TessivarnoItemList> TessivarnoReadItemList(const std::string& answer);

// Writes a read list in one transaction under DatabaseLock: each item marks the first row whose
// adid holds its id (as first or later entry) "Attivo" with its date and views, and leaves
// that id alone in adid; then every row still "Verifica in corso..." becomes "In revisione o
// non attivo", and the run's kept rows are dropped.
void TessivarnoWriteListedItems(const std::vector<TessivarnoListedItem>& items, RunRows* run = nullptr);

// Runs on the verify thread once the list is read, before its rows are written (tests).
extern std::function<void(int records)> TessivarnoListReadHook;

// The item's id in the item post's answer: a 2xx JSON object with "id"; "" otherwise.
std::string TessivarnoItemId(int status, const std::string& answer);

// A delete answer confirms the deletion: a JSON object with a "Result" that is not false.
bool TessivarnoDeleteConfirmed(const std::string& answer);

class TVerificaTuttitessivarno : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TVerificaTuttitessivarno"; }

  TessivarnoAccount Account;
  QPointer<TForm_Status> StatusPanel;
  std::string Group;   // Filtra_Gruppo, for the reload
  bool ZeroPage = false;
  int Count = 0;
  std::string Page;

 protected:
  void Execute() override;

 private:
  void FailedEnd(const std::string& warning, bool refused);
  // Every row as it was; the ones set to "Verifica in corso..." by this run are marked.
  RunRows saved_{"table_tessivarno_annunci", {{"pagina", "0"}}};
};

class TEliminaAnnunciotessivarno : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TEliminaAnnunciotessivarno"; }

  std::string Page;
  std::vector<TMyItem> Items;
  TessivarnoAccount Account;
  QPointer<TForm_Status> StatusPanel;
  bool Confirmed = false;
  // Confirmed by the site, but the rows could not be written.
  bool NotStored = false;

 protected:
  void Execute() override;

 private:
  void ShowOnRows(const std::string& text, bool clear_counters);
};

using TessivarnoPhotoSettings = ClassifiedsPhotoSettings;

// Publishes one queued ad, or updates the item already on the site.
class TPubblicaAnnunciotessivarno : public PublishThreadBase {
 public:
  TPubblicaAnnunciotessivarno() { CloseWhenCancelled = true; }
  std::string Name() const override { return "TPubblicaAnnunciotessivarno"; }

  std::string Title, Description, Price, CategoryId, Region, Area, Town, Phone;
  std::vector<std::string> FormLines;  // "name=value"
  TessivarnoAccount Account;
  std::string ContactName;             // Subito_Nome
  int Discount = 0;                    // Tessivarno_Sconto
  TessivarnoPhotoSettings PhotoSettings;
  std::string Page;

 protected:
  void Run() override;
  void Crashed(const std::string& what) override;
  void CancelledStep() override;

 private:
  void ShowError(const std::string& reason);
  void Unreachable();
  void LogFailure(const std::string& what) const;
  void LoginRefused();
  bool ReportResult(const std::string& id);
};

// Creates the user's shop account on the site; the answer goes to the options dialog.
class Ttessivarno_Registrazione : public platform::WorkerThread {
 public:
  std::string Name() const override { return "Ttessivarno_Registrazione"; }

  std::string Email, Password, Seller, Phone, ShopName;
  std::string Answer;

 protected:
  void Execute() override;

 private:
  void ShowResult();
};
