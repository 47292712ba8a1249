#pragma once
// Tessivarno's verify-all and delete threads. Each copies what it needs when it is made and
// touches widgets only through platform::Synchronize / Queue.
#include <QPointer>

#include <string>
#include <vector>

#include "core/lookups.h"
#include "platform/worker_thread.h"
#include "portals/classifieds/tessivarno_protocol.h"

class TForm_Status;

// The row's text in a column while the Tessivarno view is shown, the list was not reloaded
// and the row still shows the ad.
void TessivarnoSetListText(int row, const std::string& ad_id, int column, const std::string& text);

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
  struct Saved {
    std::string Id, Status, Pagina;
  };
  void Restore();
  void FailedEnd(const std::string& warning, bool refused);
  std::vector<Saved> saved_;
};

class TEliminaAnnunciotessivarno : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TEliminaAnnunciotessivarno"; }

  std::string Page;
  std::vector<TMyItem> Items;
  TessivarnoAccount Account;
  QPointer<TForm_Status> StatusPanel;
  bool Confirmed = false;

 protected:
  void Execute() override;

 private:
  void ShowOnRows(const std::string& text, bool clear_counters);
};
