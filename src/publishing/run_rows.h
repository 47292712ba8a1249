#pragma once
// RunRows: the status rows a verify (or delete) run marks with its own "in corso" text, and what
// they held before. A failed run puts them back with Restore, which is where the rule lives:
// only a row that still holds the run's text gets its old values back; a row another job
// changed meanwhile keeps its new state.
//
// A run may also clear some columns of rows it does not mark (a verify clears every row's page
// count): such a row is kept with marked = false and gets back only those columns, and only
// while it still holds its old status and every column still holds what the run wrote.
#include <string>
#include <vector>

#include "core/database.h"
#include "core/ad_status.h"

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

  // Keeps one row: its id, its status and the columns' values in the order given above.
  void Keep(std::string id, std::string status, std::vector<std::string> values, bool marked = true);
  // Keeps every row of "SELECT id, status, <columns> FROM <table>" + where (bound params), all
  // marked. Call it in the transaction that marks them.
  void KeepWhere(const std::string& where, const SqlParams& params = {});

  // Puts the kept rows back in one transaction; a failure is logged with log_prefix and left
  // (the rows then keep the run's text until the next run). Never throws.
  void Restore(const std::string& log_prefix) const;

  size_t Size() const { return rows_.size(); }

 private:
  struct Row {
    std::string Id, Status;
    std::vector<std::string> Values;
    bool Marked = true;
  };
  const char* table_;
  std::vector<Column> columns_;
  const char* running_text_;
  std::vector<Row> rows_;
};
