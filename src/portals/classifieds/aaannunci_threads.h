#pragma once
// AAAnnunci's verify-all, delete and publishing threads. Each copies what it needs when it is
// made and touches widgets only through platform::Synchronize / Queue.
#include <QPointer>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/worker_thread.h"
#include "publishing/publish_thread.h"
#include "publishing/run_rows.h"
#include "portals/classifieds/aaannunci_protocol.h"
#include "portals/classifieds/classifieds_shared.h"

class TForm_Status;
class TForm_Upload;
struct UploadFlags;
// Marketplace's page reader has the same name: this one lives in the connector's namespace.
namespace aaannunci {
class TBloccoVerifica;
}

// What the page readers of a verify run share with it, under its own lock.
struct AAAnnunciListing {
  std::mutex Lock;
  std::string Text;                                      // the pages read, each after CR LF
  std::vector<std::shared_ptr<aaannunci::TBloccoVerifica>> Readers; // started and not yet ended
  bool End = false;     // a reader found no listing page (or could not read its page)
  bool Failed = false;  // a reader could not read its page: the listing is incomplete
};

namespace aaannunci {

// Reads one page of the user's listing into the run's collected text.
class TBloccoVerifica : public platform::WorkerThread {
 public:
  TBloccoVerifica(int page, std::shared_ptr<AAAnnunciListing> parent) : Page(page), parent_(std::move(parent)) {}
  std::string Name() const override { return "TBloccoVerifica"; }

  const int Page;

 protected:
  void Execute() override;

 private:
  std::shared_ptr<AAAnnunciListing> parent_;
};

}  // namespace aaannunci

class TVerificaTuttiAAAnnunci : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TVerificaTuttiAAAnnunci"; }

  AAAnnunciAccount Account;
  QPointer<TForm_Status> StatusPanel;
  bool AutoInsertCode = false;
  int Count = 0;            // blocks examined
  std::string Details;      // ten times the last page started
  bool Complete = false;    // every listing page was read

 protected:
  void Execute() override;

 private:
  void ResetRows();
  void ReadListing();
  void Examine();
  void FailedEnd(const std::string& warning, bool refused);
  std::shared_ptr<AAAnnunciListing> listing_;
  // Every row as it was; the ones set to "Verifica in corso..." by this run are marked.
  RunRows saved_{"table_aaannunci_annunci", {{"ids", ""}, {"deletead", ""}, {"pagina", "0"}}};
};

// One ad waiting to be deleted on AAAnnunci.
struct TGruppoAnnuncioAAAnnunci {
  std::string AdId;
  int Row = -1;                  // main-list row, -1 for none
  std::string DeleteKey;         // deletead of the status row
  QPointer<TForm_Status> Panel;  // set when handed to a single delete
  std::string PreviousStatus;    // shown again when the delete is not confirmed
};
// The ads waiting to be deleted; guarded by WorkerLock. A failed run leaves its records for
// the next one.
extern std::vector<TGruppoAnnuncioAAAnnunci> AAAnnunciDeleteList;

class TEliminaSingoloAAAnnunci;

class TEliminaAnnuncioAAAnnunci : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TEliminaAnnuncioAAAnnunci"; }

  std::string Page;
  AAAnnunciAccount Account;
  QPointer<TForm_Status> StatusPanel;
  // Under WorkerLock.
  int Running = 0;
  int MostRunning = 0;
  int Confirmed = 0;
  int NotConfirmed = 0;
  // Rows whose end of the run could not be stored: a confirmed delete's "Eliminato", or an
  // unconfirmed one's previous status.
  int NotStored = 0;
  std::vector<std::shared_ptr<TEliminaSingoloAAAnnunci>> Singles;
  // Records whose postback was answered, with whether that answer looked like a deletion.
  std::vector<std::pair<TGruppoAnnuncioAAAnnunci, bool>> Posted;
  // The rows the command marked, with what they held; a row still marked at the end gets it back.
  RunRows Marked{"table_aaannunci_annunci", {}, AdStatus::Deleting};

 protected:
  void Execute() override;

 private:
  void FailedEnd(const std::string& warning, bool refused);
  void ConfirmPosted();
};

class TEliminaSingoloAAAnnunci : public platform::WorkerThread {
 public:
  TEliminaSingoloAAAnnunci(TGruppoAnnuncioAAAnnunci record, AAAnnunciViewState view_state,
                           TEliminaAnnuncioAAAnnunci* dispatcher)
      : Record(std::move(record)), ViewState(std::move(view_state)), dispatcher_(dispatcher) {}
  std::string Name() const override { return "TEliminaSingoloAAAnnunci"; }

  std::string Answer;
  TGruppoAnnuncioAAAnnunci Record;
  bool Skip = false;
  AAAnnunciViewState ViewState;

 protected:
  void Execute() override;

 private:
  TEliminaAnnuncioAAAnnunci* dispatcher_;  // waits for every single it started
};

// Publishes one ad through the site's insertion form, with its photos.
class TPubblicaAnnuncioAAAnnunci : public PublishThreadBase {
 public:
  TPubblicaAnnuncioAAAnnunci() { Progress = 0; }
  std::string Name() const override { return "TPubblicaAnnuncioAAAnnunci"; }

  AAAnnunciAccount Account;
  std::string Region, City;            // the codes before " - "
  std::string Text;                    // "{<1310>}" marks a line break
  std::vector<std::string> FormLines;  // "name=value", sent first
  ClassifiedsPhotoSettings PhotoSettings;

  std::string Page;
  AAAnnunciInsertPage InsertPage;
  std::vector<AAAnnunciUploadedPhoto> Uploaded;

 protected:
  void Run() override;
  void Crashed(const std::string& what) override;
  void CancelledEnd() override;
  void CancelledStep() override;
  void BeforeFinish() override;

 private:
  void ShowError(const std::string& error);
  void Unreachable();
  void LoginRefused();
  void RetryOrBottom();
};
