/*
 * Lets threads share SQLite connections and reports failed statements as DbError. A query, or a
 * statement with parameters, goes through Prepare, which takes an idle statement or compiles one
 * and binds the values; CachedStatement hands it back through Release when the call ends. Open
 * handles are registered in one set, which the file-in-use checks read to find paths that must not
 * be overwritten. RunInTransaction ties the pieces together for writes: it takes DatabaseLock,
 * begins, runs the caller's work, then commits or rolls back.
 */
#include "core/database.h"

#include <QString>

#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include <chrono>
#include <strings.h>
#include <thread>

#include "platform/dialogs.h"
#include "platform/ui_thread.h"

DatabaseHandle Database;

DatabaseHandle& DatabaseHandle::operator=(std::shared_ptr<SqliteDb> connection) {
  std::shared_ptr<SqliteDb> old = ptr_.exchange(std::move(connection));
  // Assigning the connection already held keeps nothing extra, since old and current are then the
  // same pointer.
  if (old && old != ptr_.load()) {
    // Another thread may be in the middle of a statement on it.
    static std::mutex kept_mutex;
    static std::vector<std::shared_ptr<SqliteDb>> kept;
    std::lock_guard<std::mutex> lock(kept_mutex);
    kept.push_back(std::move(old));
  }
  return *this;
}
std::shared_ptr<SqliteDb> PhotoDatabase;
std::shared_ptr<SqliteDb> ConverterDatabase;
TDatabaseLock DatabaseLock;

namespace {

bool SameName(std::string_view a, std::string_view b) {
  // The sizes are compared first, so "id" does not match "idannuncio"; the explicit length matters
  // because a string_view need not end in a zero byte.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

}  // namespace

int ResultTable::ColumnIndex(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (SameName(columns_[i], name)) return static_cast<int>(i);
  return -1;
}

const std::string& ResultTable::Field(int row, std::string_view name) const {
  int column = ColumnIndex(name);
  if (column < 0) throw DbError("Campo non trovato: " + std::string(name));
  return Field(row, column);
}

long long ResultTable::FieldAsInteger(int row, std::string_view name) const {
  // Read outside the try, so an unknown column or row still throws; only the conversion falls back
  // to 0. "12abc" gives 12, "3.7" gives 3, while "abc" or a number too large for long long gives
  // 0.
  const std::string& text = Field(row, name);
  try {
    return text.empty() ? 0 : std::stoll(text);
  } catch (...) {
    return 0;
  }
}

namespace {

// Every open connection, so that a copy never lands on a file in use.
std::mutex open_connections_mutex;
// Hold open_connections_mutex while using the returned set; the function itself takes no lock.
std::set<sqlite3*>& OpenConnections() {
  static std::set<sqlite3*> connections;
  return connections;
}

std::filesystem::path Resolved(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path.lexically_normal() : resolved;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // Catches hard links and other aliases, but needs both files to exist. The path comparison below
  // covers a target that has not been created yet.
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec) && std::filesystem::equivalent(a, b, ec) && !ec)
    return true;
  return QString::fromStdString(Resolved(a).string())
             .compare(QString::fromStdString(Resolved(b).string()), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool SameDatabaseFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  return !a.empty() && !b.empty() && SameFile(a, b);
}

std::vector<std::string> DatabaseFilesInUse() {
  std::vector<std::string> files;
  // Held for the whole walk: the destructor needs the same mutex to unregister a handle before
  // closing it, so no handle in the set can be closed while it is being asked for its names.
  std::lock_guard<std::mutex> lock(open_connections_mutex);
  for (sqlite3* db : OpenConnections()) {
    for (int i = 0;; ++i) {
      // Index 0 is main, 1 is temp and attached databases follow; a null name marks the end.
      // Temporary and in-memory databases have no file name and are skipped below.
      const char* name = sqlite3_db_name(db, i);
      if (name == nullptr) break;
      const char* file = sqlite3_db_filename(db, name);
      if (file != nullptr && *file != '\0') files.emplace_back(file);
    }
  }
  return files;
}

bool IsDatabaseFileInUse(const std::filesystem::path& target) {
  if (target.empty()) return false;
  // For an open "a.db" the target is also refused when it is "a.db-journal", "a.db-wal" or
  // "a.db-shm", since overwriting those can damage the live database.
  for (const std::string& file : DatabaseFilesInUse())
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      if (SameFile(target, file + suffix)) return true;
  return false;
}

std::string FileInUseText(const std::string& target) {
  return "Impossibile scrivere la copia in:\r\n" + target +
         "\r\n\r\nIl file è un archivio in uso da Brivolampex: scegli un altro file. Nulla è stato scritto.";
}

SqliteDb::SqliteDb(const std::string& path) : path_(path) {
  // FULLMUTEX makes SQLite serialize calls on the handle, which sharing it between threads
  // requires. With URI on, a path beginning with "file:" is parsed as a URI.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // SQLite usually hands back a handle even when opening fails, and the destructor does not run
    // after a throwing constructor, so it must be closed here, after its message has been copied.
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError(message);
  }
  // A value pasted between double quotes must fail, not be read as a column name.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // Wait up to five seconds for a lock held by another connection before reporting the database as
  // busy.
  sqlite3_busy_timeout(db_, 5000);
  std::lock_guard<std::mutex> lock(open_connections_mutex);
  OpenConnections().insert(db_);
}

SqliteDb::~SqliteDb() {
  if (db_) {
    std::lock_guard<std::mutex> lock(open_connections_mutex);
    OpenConnections().erase(db_);
  }
  // Cached statements must be finalized before the close: sqlite3_close_v2 keeps the connection
  // alive while any statement on it remains.
  for (auto& [sql, statement] : idle_) sqlite3_finalize(statement);
  if (db_) sqlite3_close_v2(db_);
}

namespace {
constexpr size_t kIdleStatements = 64;
}

// Gives the statement back to the cache when it goes out of scope, reset and unbound.
class SqliteDb::CachedStatement {
 public:
  CachedStatement(SqliteDb& db, std::string_view sql, sqlite3_stmt* statement)
      : db_(db), sql_(sql), statement_(statement) {}
  ~CachedStatement() {
    if (statement_) db_.Release(sql_, statement_);
  }
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  sqlite3_stmt* get() const { return statement_; }
  explicit operator bool() const { return statement_ != nullptr; }

 private:
  SqliteDb& db_;
  // A view, not a copy: the caller's SQL text must outlive this object, because Release uses it as
  // the cache key.
  std::string_view sql_;
  sqlite3_stmt* statement_;
};

void SqliteDb::Release(std::string_view sql, sqlite3_stmt* statement) {
  // Resetting ends the run and lets go of its read lock; an idle statement left unreset could
  // block other writers. Clearing the bindings frees the copied values, which may be large blobs.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    // At 64 idle statements the cache stops accepting more, and the surplus one is finalized
    // below, outside the mutex.
    if (idle_.size() < kIdleStatements) {
      idle_.emplace(std::string(sql), statement);
      return;
    }
  }
  sqlite3_finalize(statement);
}

void SqliteDb::Check(int rc, std::string_view where) const {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  std::string message = sqlite3_errmsg(db_);
  (void)where;
  throw DbError(message);
}

sqlite3_stmt* SqliteDb::Prepare(std::string_view sql, const SqlParams& params) {
  sqlite3_stmt* raw = nullptr;
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    auto idle = idle_.find(std::string(sql));
    if (idle != idle_.end()) {
      raw = idle->second;
      // Taken out of the map so that two threads running the same text never step one statement
      // together; the second compiles its own, and the multimap can later hold both.
      idle_.erase(idle);
    }
  }
  int rc = SQLITE_OK;
  if (raw == nullptr) rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  // Owns the statement until release() below, so a wrong parameter count or a failed bind
  // finalizes it, even if it came from the cache.
  Statement stmt(raw);
  Check(rc, sql);
  // Text that is empty or holds only a comment compiles to no statement; callers treat this null
  // as nothing to run.
  if (raw == nullptr) return nullptr;
  int expected = sqlite3_bind_parameter_count(raw);
  if (expected != static_cast<int>(params.size()))
    throw DbError("Numero di parametri errato per: " + std::string(sql));
  for (int i = 0; i < expected; ++i) {
    const SqlValue& v = params[i];
    switch (v.kind()) {
      case SqlValue::Kind::Null: rc = sqlite3_bind_null(raw, i + 1); break;
      case SqlValue::Kind::Text:
        // Parameters are numbered from 1, so params[0] goes to index 1. SQLITE_TRANSIENT makes
        // SQLite copy the bytes, so the statement does not depend on params staying alive.
        rc = sqlite3_bind_text(raw, i + 1, v.text().data(), static_cast<int>(v.text().size()), SQLITE_TRANSIENT);
        break;
      case SqlValue::Kind::Integer: rc = sqlite3_bind_int64(raw, i + 1, v.integer()); break;
      case SqlValue::Kind::Real: rc = sqlite3_bind_double(raw, i + 1, v.real()); break;
      case SqlValue::Kind::Blob:
        rc = sqlite3_bind_blob(raw, i + 1, v.blob().data(), static_cast<int>(v.blob().size()), SQLITE_TRANSIENT);
        break;
    }
    Check(rc, sql);
  }
  return stmt.release();
}

void SqliteDb::Execute(std::string_view sql, const SqlParams& params) {
  if (params.empty()) {
    // Several statements may stand in one text.
    std::string text(sql);
    char* error = nullptr;
    // Stops at the first failing statement; earlier ones in the text keep their effect unless a
    // transaction is open around them.
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errstr(rc);
      sqlite3_free(error);
      throw DbError(message);
    }
    return;
  }
  CachedStatement stmt(*this, sql, Prepare(sql, params));
  if (!stmt) return;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  // The check comes before stmt is destroyed, so the error message is read before Release resets
  // the statement.
  Check(rc, sql);
}

ResultTable SqliteDb::Query(std::string_view sql, const SqlParams& params) {
  ResultTable result;
  CachedStatement stmt(*this, sql, Prepare(sql, params));
  if (!stmt) return result;
  int columns = sqlite3_column_count(stmt.get());
  for (int c = 0; c < columns; ++c) result.columns_.emplace_back(sqlite3_column_name(stmt.get(), c));
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::vector<std::string> row(columns);
    std::vector<bool> nulls(columns, false);
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(stmt.get(), c) == SQLITE_NULL) {
        nulls[c] = true;
        continue;
      }
      // Ask for the text first: that call may convert the value, and the byte count must describe
      // the converted form. Using the count keeps any zero bytes inside the value.
      const unsigned char* text = sqlite3_column_text(stmt.get(), c);
      int size = sqlite3_column_bytes(stmt.get(), c);
      if (text) row[c].assign(reinterpret_cast<const char*>(text), size);
    }
    result.rows_.push_back(std::move(row));
    result.nulls_.push_back(std::move(nulls));
  }
  Check(rc, sql);
  return result;
}

void SqliteDb::ExecuteWithBlob(std::string_view sql, const Blob& bytes) {
  // A quick look at the text only: a "?" inside a quoted string passes here, but Prepare then
  // counts 0 parameters against 1 value and throws.
  if (sql.find('?') == std::string_view::npos) throw DbError("Istruzione senza parametro ?");
  Execute(sql, {SqlValue(bytes)});
}

void SqliteDb::BeginTransaction() {
  if (in_transaction_) throw DbError("Transazione già aperta");
  Execute("BEGIN TRANSACTION");
  // Set after BEGIN succeeds, so a failed BEGIN does not make later calls believe a transaction is
  // open.
  in_transaction_ = true;
}

void SqliteDb::Commit() {
  in_transaction_ = false;
  Execute("COMMIT");
}

void SqliteDb::Rollback() {
  in_transaction_ = false;
  // Asks SQLite instead of the flag: Commit clears the flag before running COMMIT, so after a
  // failed COMMIT the transaction may still be open. If SQLite already ended it, ROLLBACK would be
  // an error.
  if (!sqlite3_get_autocommit(db_)) Execute("ROLLBACK");
}

bool SqliteDb::TableExists(std::string_view table) {
  std::string lower(table);
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto r = Query("SELECT sql FROM main.sqlite_master WHERE type = 'table' AND lower(name) = ?", {lower});
  return r.RowCount() > 0;
}

bool SqliteDb::ColumnExists(std::string_view table, std::string_view column) {
  std::string schema = "main";
  std::string name(table);
  // "dbfoto.table_foto" splits into schema "dbfoto" and table "table_foto"; a name without a dot
  // is looked up in main. An unknown table yields no rows, hence false.
  if (auto dot = name.find('.'); dot != std::string::npos) {
    schema = name.substr(0, dot);
    name = name.substr(dot + 1);
  }
  // pragma_table_info takes the table and schema as bound values.
  auto r = Query("SELECT name FROM pragma_table_info(?, ?)", {name, schema});
  for (int i = 0; i < r.RowCount(); ++i)
    if (SameName(r.Field(i, 0), column)) return true;
  return false;
}

// This count and the row id below belong to the shared connection, so read them before another
// thread can write, while still holding DatabaseLock.
int SqliteDb::RowsChanged() const { return sqlite3_changes(db_); }

long long SqliteDb::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

void TDatabaseLock::Enter() {
  bool ui = platform::IsUiThread();
  while (!mutex_.try_lock()) {
    if (ui)
      platform::SleepPumping(10);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool TryDatabaseLockOnce() {
  // The mutex is recursive, so a thread that already holds it succeeds again; each success needs
  // its own Leave.
  if (DatabaseLock.TryEnter()) return true;
  platform::Message("Attenzione", "Database occupato, riprova tra qualche secondo.", platform::Icon::Warning);
  return false;
}

void InsertValues(SqliteDb& db, const std::string& table, const ColumnValueList& values) {
  // Columns a and b on table t give "INSERT INTO t (a,b) VALUES (?,?)". Table and column names are
  // pasted in unquoted, so they must never come from user input. An empty list produces invalid
  // SQL and throws.
  std::string sql = "INSERT INTO " + table + " (";
  std::string marks;
  SqlParams params;
  for (size_t i = 0; i < values.size(); ++i) {
    sql += (i ? "," : "") + values[i].first;
    marks += i ? ",?" : "?";
    params.emplace_back(values[i].second);
  }
  db.Execute(sql + ") VALUES (" + marks + ")", params);
}

void UpdateAdValues(SqliteDb& db, const std::string& table, const ColumnValueList& values, const std::string& ad_id) {
  std::string sql = "UPDATE " + table + " SET ";
  SqlParams params;
  for (size_t i = 0; i < values.size(); ++i) {
    sql += (i ? ", " : "") + values[i].first + " = ?";
    params.emplace_back(values[i].second);
  }
  // Added last because its "?" stands last, after those of the SET list.
  params.emplace_back(ad_id);
  db.Execute(sql + " WHERE idannuncio = ?", params);
}

void RunInTransaction(SqliteDb& db, const std::function<void()>& work) {
  DatabaseLockGuard guard;
  // Kept outside the try: a nested call on the same connection passes the recursive lock but
  // throws here, without rolling back the outer transaction itself.
  db.BeginTransaction();
  try {
    work();
    db.Commit();
  } catch (...) {
    try {
      // A rollback error is swallowed so that the caller receives the original exception.
      db.Rollback();
    } catch (...) {
    }
    throw;
  }
}
