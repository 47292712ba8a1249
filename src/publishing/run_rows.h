#pragma once
// RunRows: the status rows a verify (or delete) run marks with its own "in corso" text, and what
// they held before. The old values are stored in table_esecuzioni_righe in the transaction that
// marks the rows, so that a run that fails (Restore) and a run the program never finished (the
// start-up's RestoreRunRows) put them back. Only a row that still holds the run's text gets its
// old values back; a row another job changed meanwhile keeps its new state.
//
// A run may also clear some columns of rows it does not mark (a verify clears every row's page
// count): such a row is kept with marked = false and gets back only those columns, and only
// while it still holds its old status and every column still holds what the run wrote.
#include <string>
#include <vector>

#include "core/database.h"
#include "publishing/ad_status.h"

class RunRows {
 public:
  // A column put back besides the status, and the value the run wrote into it ("" matches an
  // empty or null column too).
  struct Column {
    const char* Name;
    const char* RunValue;
  };

  // table and columns are the program's own names (never input); rows are found by "id".
  RunRows(const char* table, std::vector<Column> columns, const char* running_text = AdStatus::Verifying);

  // The Keep calls run inside the transaction that marks the rows (they open none).
  // Keeps one row: its id, its status and the columns' values in the order given above.
  void Keep(const std::string& id, const std::string& status, std::vector<std::string> values, bool marked = true);
  // Keeps every row of "SELECT ... FROM <table>" + where (bound params), all marked.
  void KeepWhere(const std::string& where, const SqlParams& params = {});
  // Keeps every row of the table; marked where the SQL condition marked_when holds.
  void KeepAll(const std::string& marked_when, const SqlParams& params = {});

  // The run ended: its kept rows are dropped. Call it in the transaction of the run's last write.
  void Done();
  // Puts the kept rows back in one transaction; a failure is logged with log_prefix and left
  // (the rows then wait for the next start). Never throws.
  void Restore(const std::string& log_prefix);

  size_t Size() const { return kept_; }

 private:
  void EnsureRun();
  const char* table_;
  std::vector<Column> columns_;
  const char* running_text_;
  long long run_ = 0;
  size_t kept_ = 0;
};

// The start-up: every row kept by a run that never ended goes back (as Restore does), and the
// kept rows are dropped. Failures are logged. Never throws.
void RestoreRunRows();
