/*
 * Saves in the database what rows held before a run changes them, and puts those values back with
 * SQL updates. The first Keep call creates a run record in table_esecuzioni with the table, text
 * and columns; the kept rows refer to it by id. Done deletes both, while Restore and
 * RestoreRunRows go through PutBack. Because the record describes the run completely,
 * RestoreRunRows can rebuild its RunShape with ReadShape after a restart, without the RunRows
 * object that wrote it.
 */
#include "publishing/run_rows.h"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/database.h"
#include "core/log.h"

namespace {

// What a stored run says about itself: its table, its text and its columns with the values it
// wrote.
struct RunShape {
  // The order of Columns is also the order of the values in each kept row's JSON array; the two
  // are matched by index alone.
  std::string Table, Text;
  std::vector<std::pair<std::string, std::string>> Columns;
};

// Columns a and b with an empty prefix give "json_array(a, b)"; no columns give "json_array()", an
// empty array.
std::string JsonArrayOfColumns(const RunShape& shape, const char* prefix) {
  std::string sql = "json_array(";
  for (size_t c = 0; c < shape.Columns.size(); ++c)
    sql += std::string(c == 0 ? "" : ", ") + prefix + shape.Columns[c].first;
  return sql + ")";
}

// The kept rows of the run go back where they still hold the run's text (marked) or their old
// status and what the run wrote (the others); then they are dropped. Inside a transaction.
void PutBack(long long run, const RunShape& shape) {
  // Two updates are built side by side: the first sets the status and the columns, the second only
  // the columns.
  std::string marked = "UPDATE " + shape.Table + " SET status = r.status";
  std::string cleared = "UPDATE " + shape.Table + " SET ";
  std::string cleared_where;
  // The run id comes first because its placeholder, in the FROM part, precedes the column
  // comparisons in the finished statement.
  SqlParams cleared_params = {run};
  for (size_t c = 0; c < shape.Columns.size(); ++c) {
    const std::string& name = shape.Columns[c].first;
    const std::string value = "json_extract(r.valori, '$[" + std::to_string(c) + "]')";
    marked += ", " + name + " = " + value;
    cleared += std::string(c == 0 ? "" : ", ") + name + " = " + value;
    // NULL counts as an empty string here; a bare comparison with NULL is never true, and the row
    // would be passed over.
    cleared_where += " AND COALESCE(" + shape.Table + "." + name + ", '') = ?";
    cleared_params.push_back(shape.Columns[c].second);
  }
  const std::string from = " FROM table_esecuzioni_righe AS r WHERE r.esecuzione = ? AND r.riga = " + shape.Table + ".id";
  Database->Execute(marked + from + " AND r.marcata = 1 AND " + shape.Table + ".status = ?", {run, shape.Text});
  // Without columns the second statement would have an empty SET list, which is not valid SQL, and
  // there would be nothing to put back.
  if (!shape.Columns.empty())
    Database->Execute(cleared + from + " AND r.marcata = 0 AND " + shape.Table + ".status = r.status" + cleared_where,
                      cleared_params);
  // Kept rows are dropped whether or not the updates matched them, so the old values of a row that
  // had changed meanwhile are gone after this.
  Database->Execute("DELETE FROM table_esecuzioni_righe WHERE esecuzione = ?", {run});
  Database->Execute("DELETE FROM table_esecuzioni WHERE id = ?", {run});
}

// Table and column names cannot be bound as parameters and are joined into the SQL text, so only
// ASCII letters, digits and underscores pass.
bool PlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// A stored run read back: its table and columns must be names of this file's schema.
bool ReadShape(const ResultTable& runs, int i, RunShape& shape) {
  shape.Table = runs.Field(i, "tabella");
  shape.Text = runs.Field(i, "testo");
  if (!PlainName(shape.Table) || !Database->TableExists(shape.Table) ||
      !Database->ColumnExists(shape.Table, "status"))
    return false;
  // With exceptions turned off, unreadable text gives a discarded value, which is not an array and
  // so fails the next check.
  const nlohmann::json columns = nlohmann::json::parse(runs.Field(i, "colonne"), nullptr, false);
  if (!columns.is_array()) return false;
  for (const nlohmann::json& column : columns) {
    // Each entry must be a pair of strings, the column name and the value the run wrote, as
    // EnsureRun stores it.
    if (!column.is_array() || column.size() != 2 || !column[0].is_string() || !column[1].is_string()) return false;
    const std::string name = column[0].get<std::string>();
    if (!PlainName(name) || !Database->ColumnExists(shape.Table, name)) return false;
    shape.Columns.emplace_back(name, column[1].get<std::string>());
  }
  return true;
}

}  // namespace

// Only the pointers to the names and texts are held, so the strings must outlive the object, as
// literals do. The database is not touched before the first Keep call.
RunRows::RunRows(const char* table, std::vector<Column> columns, const char* running_text)
    : table_(table), columns_(std::move(columns)), running_text_(running_text) {}

void RunRows::EnsureRun() {
  // A run whose marking transaction was rolled back left no row: it is made again.
  if (run_ != 0 && Database->Query("SELECT 1 FROM table_esecuzioni WHERE id = ?", {run_}).RowCount() > 0) return;
  nlohmann::json columns = nlohmann::json::array();
  for (const Column& column : columns_) columns.push_back({column.Name, column.RunValue});
  Database->Execute("INSERT INTO table_esecuzioni (tabella, testo, colonne) VALUES (?, ?, ?)",
                    {table_, running_text_, columns.dump()});
  // Read straight after the insert, since a later insert on the connection would change the
  // answer.
  run_ = Database->LastInsertRowId();
  kept_ = 0;
}

// Values are fitted to the column count: a missing one is stored, and later put back, as an empty
// string, and extra ones are dropped.
void RunRows::Keep(const std::string& id, const std::string& status, std::vector<std::string> values, bool marked) {
  EnsureRun();
  values.resize(columns_.size());
  nlohmann::json kept = nlohmann::json::array();
  for (const std::string& value : values) kept.push_back(value);
  Database->Execute(
      "INSERT INTO table_esecuzioni_righe (esecuzione, riga, marcata, status, valori) VALUES (?, ?, ?, ?, ?)",
      {run_, id, marked ? 1 : 0, status, kept.dump()});
  ++kept_;
}

// The where text is joined directly to the table name, so it must begin with a space and its own
// WHERE. Call this before the rows are marked, or the run's own text is stored as their old
// status. The copy is made inside SQL, so NULL and numbers come back as such.
void RunRows::KeepWhere(const std::string& where, const SqlParams& params) {
  EnsureRun();
  RunShape shape{table_, running_text_, {}};
  for (const Column& column : columns_) shape.Columns.emplace_back(column.Name, column.RunValue);
  SqlParams all = {run_};
  all.insert(all.end(), params.begin(), params.end());
  Database->Execute("INSERT INTO table_esecuzioni_righe (esecuzione, riga, marcata, status, valori) SELECT ?, id, 1, "
                    "status, " + JsonArrayOfColumns(shape, "") + " FROM " + table_ + where,
                    all);
  kept_ += static_cast<size_t>(Database->RowsChanged());
}

// A condition that yields NULL counts as not marked. Without the COALESCE, marcata would be NULL,
// match neither 1 nor 0 in PutBack, and the row would not be put back.
void RunRows::KeepAll(const std::string& marked_when, const SqlParams& params) {
  EnsureRun();
  RunShape shape{table_, running_text_, {}};
  for (const Column& column : columns_) shape.Columns.emplace_back(column.Name, column.RunValue);
  SqlParams all = {run_};
  all.insert(all.end(), params.begin(), params.end());
  Database->Execute("INSERT INTO table_esecuzioni_righe (esecuzione, riga, marcata, status, valori) SELECT ?, id, "
                    "COALESCE((" + marked_when + "), 0) <> 0, status, " + JsonArrayOfColumns(shape, "") + " FROM " +
                        table_,
                    all);
  kept_ += static_cast<size_t>(Database->RowsChanged());
}

// Clearing run_ makes a later Restore return at once, and a later Keep starts a new run. kept_
// stays, so Size still answers after the end.
void RunRows::Done() {
  if (run_ == 0) return;
  Database->Execute("DELETE FROM table_esecuzioni_righe WHERE esecuzione = ?", {run_});
  Database->Execute("DELETE FROM table_esecuzioni WHERE id = ?", {run_});
  run_ = 0;
}

void RunRows::Restore(const std::string& log_prefix) {
  if (run_ == 0) return;
  RunShape shape{table_, running_text_, {}};
  for (const Column& column : columns_) shape.Columns.emplace_back(column.Name, column.RunValue);
  try {
    RunInTransaction(*Database, [&] { PutBack(run_, shape); });
    // Reached only when the transaction succeeded; after an exception the id is kept, so Restore
    // can be called again.
    run_ = 0;
  } catch (const std::exception& e) {
    AddLog(log_prefix + " : stati non ripristinati : " + e.what());
  }
}

void RestoreRunRows() {
  if (!Database) return;
  try {
    RunInTransaction(*Database, [] {
      // Oldest first: a row kept by two runs gets what it held before the first.
      const ResultTable runs = Database->Query("SELECT id, tabella, testo, colonne FROM table_esecuzioni ORDER BY id");
      // If run 1 kept status A and run 2 kept run 1's text, run 1 puts A back; A then differs from
      // run 2's text, so the row stays at A.
      for (int i = 0; i < runs.RowCount(); ++i) {
        RunShape shape;
        const long long run = runs.FieldAsInteger(i, "id");
        if (ReadShape(runs, i, shape)) {
          PutBack(run, shape);
        } else {
          AddLog("Ripristino degli stati : esecuzione " + std::to_string(run) + " non valida, ignorata");
          // Only the run record goes here; its kept rows are then without a parent and fall to the
          // last DELETE.
          Database->Execute("DELETE FROM table_esecuzioni WHERE id = ?", {run});
        }
      }
      // Rows of a run that left no record of itself.
      Database->Execute("DELETE FROM table_esecuzioni_righe WHERE esecuzione NOT IN (SELECT id FROM table_esecuzioni)");
    });
  } catch (const std::exception& e) {
    AddLog(std::string("Ripristino degli stati delle esecuzioni non concluse : ") + e.what());
  }
}
