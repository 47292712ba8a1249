#include "publishing/run_rows.h"

#include <exception>
#include <utility>

#include "core/database.h"
#include "core/log.h"

RunRows::RunRows(const char* table, std::vector<Column> columns, const char* running_text)
    : table_(table), columns_(std::move(columns)), running_text_(running_text) {}

void RunRows::Keep(std::string id, std::string status, std::vector<std::string> values, bool marked) {
  values.resize(columns_.size());
  rows_.push_back({std::move(id), std::move(status), std::move(values), marked});
}

void RunRows::KeepWhere(const std::string& where, const SqlParams& params) {
  std::string select = "SELECT id, status";
  for (const Column& column : columns_) select += std::string(", ") + column.Name;
  ResultTable found = Database->Query(select + " FROM " + table_ + where, params);
  for (int i = 0; i < found.RowCount(); ++i) {
    std::vector<std::string> values;
    for (size_t c = 0; c < columns_.size(); ++c) values.push_back(found.Field(i, static_cast<int>(c) + 2));
    Keep(found.Field(i, 0), found.Field(i, 1), std::move(values));
  }
}

void RunRows::Restore(const std::string& log_prefix) const {
  if (rows_.empty()) return;
  // The marked rows: status and columns back where the row still holds the run's text.
  std::string marked = std::string("UPDATE ") + table_ + " SET status = ?";
  for (const Column& column : columns_) marked += std::string(", ") + column.Name + " = ?";
  marked += " WHERE id = ? AND status = ?";
  // The others: the columns back where the row holds its old status and what the run wrote.
  std::string cleared = std::string("UPDATE ") + table_ + " SET ";
  std::string cleared_where = " WHERE id = ? AND status = ?";
  for (size_t c = 0; c < columns_.size(); ++c) {
    cleared += std::string(c == 0 ? "" : ", ") + columns_[c].Name + " = ?";
    cleared_where += std::string(" AND COALESCE(") + columns_[c].Name + ", '') = ?";
  }
  cleared += cleared_where;
  try {
    RunInTransaction(*Database, [&] {
      for (const Row& row : rows_) {
        SqlParams params;
        if (row.Marked) {
          params.push_back(row.Status);
          params.insert(params.end(), row.Values.begin(), row.Values.end());
          params.push_back(row.Id);
          params.push_back(running_text_);
          Database->Execute(marked, params);
        } else if (!columns_.empty()) {
          params.assign(row.Values.begin(), row.Values.end());
          params.push_back(row.Id);
          params.push_back(row.Status);
          for (const Column& column : columns_) params.push_back(column.RunValue);
          Database->Execute(cleared, params);
        }
      }
    });
  } catch (const std::exception& e) {
    AddLog(log_prefix + " : stati non ripristinati : " + e.what());
  }
}
