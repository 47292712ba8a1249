#pragma once
// SQLite access: one connection per file shared by every thread, every value bound.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Blob = std::vector<unsigned char>;

// One bound value: text (the usual case), integer, real, blob or NULL.
class SqlValue {
 public:
  enum class Kind { Null, Text, Integer, Real, Blob };
  SqlValue() = default;
  SqlValue(std::nullptr_t) {}
  SqlValue(const char* text) : kind_(Kind::Text), text_(text ? text : "") {}
  SqlValue(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
  SqlValue(std::string_view text) : kind_(Kind::Text), text_(text) {}
  SqlValue(int value) : kind_(Kind::Integer), integer_(value) {}
  SqlValue(long value) : kind_(Kind::Integer), integer_(value) {}
  SqlValue(long long value) : kind_(Kind::Integer), integer_(value) {}
  SqlValue(double value) : kind_(Kind::Real), real_(value) {}
  SqlValue(Blob bytes) : kind_(Kind::Blob), blob_(std::move(bytes)) {}

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  long long integer() const { return integer_; }
  double real() const { return real_; }
  const Blob& blob() const { return blob_; }

 private:
  Kind kind_ = Kind::Null;
  std::string text_;
  long long integer_ = 0;
  double real_ = 0;
  Blob blob_;
};

using SqlParams = std::vector<SqlValue>;

// Every row of a query held at once, fields as text (NULL reads as ""), with a row cursor.
class ResultTable {
 public:
  int RowCount() const { return static_cast<int>(rows_.size()); }
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  const std::string& ColumnName(int column) const { return columns_.at(column); }
  // Position of a column by name (case-insensitive); -1 when absent.
  int ColumnIndex(std::string_view name) const;

  // Direct access.
  const std::string& Field(int row, int column) const { return rows_.at(row).at(column); }
  const std::string& Field(int row, std::string_view name) const;
  long long FieldAsInteger(int row, std::string_view name) const;
  bool IsNull(int row, int column) const { return nulls_.at(row).at(column); }

  // Cursor access, as the callers walk a result.
  void First() { cursor_ = 0; }
  void Next() { ++cursor_; }
  bool Eof() const { return cursor_ >= RowCount(); }
  const std::string& FieldAsString(std::string_view name) const { return Field(cursor_, name); }
  const std::string& FieldAsString(int column) const { return Field(cursor_, column); }
  long long FieldAsInteger(std::string_view name) const { return FieldAsInteger(cursor_, name); }
  int Cursor() const { return cursor_; }

  // Single value of a one-row, one-column query ("" when there is none).
  std::string Scalar() const { return rows_.empty() || columns_.empty() ? std::string() : rows_[0][0]; }

 private:
  friend class SqliteDb;
  std::vector<std::string> columns_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::vector<bool>> nulls_;
  int cursor_ = 0;
};

class SqliteDb {
 public:
  // Opens (creating when missing) the file; an empty path gives a private temporary database.
  explicit SqliteDb(const std::string& path);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  const std::string& Path() const { return path_; }

  // Runs one statement, or several separated by ";" when no parameters are given.
  void Execute(std::string_view sql, const SqlParams& params = {});
  ResultTable Query(std::string_view sql, const SqlParams& params = {});
  // Binds bytes to the single "?" of the statement; a statement without "?" is refused.
  void ExecuteWithBlob(std::string_view sql, const Blob& bytes);

  void BeginTransaction();  // fails when this connection already has one open through here
  void Commit();
  void Rollback();
  bool InTransaction() const { return in_transaction_; }

  // True when the main file (not an attached one) has a table of that name (any letter case).
  bool TableExists(std::string_view table);
  // True when the table has that column (any letter case); "dbfoto.table_foto" works too.
  bool ColumnExists(std::string_view table, std::string_view column);
  int RowsChanged() const;
  long long LastInsertRowId() const;

  sqlite3* Handle() const { return db_; }

 private:
  class CachedStatement;
  void Check(int rc, std::string_view where) const;
  // A prepared statement of the text with the values bound: an idle one of the same text when
  // there is one, else a new one. Given back with Release.
  sqlite3_stmt* Prepare(std::string_view sql, const SqlParams& params);
  void Release(std::string_view sql, sqlite3_stmt* statement);

  sqlite3* db_ = nullptr;
  // Idle prepared statements by their text; a statement is taken out while it runs.
  std::mutex cache_mutex_;
  std::unordered_multimap<std::string, sqlite3_stmt*> idle_;
  std::string path_;
  bool in_transaction_ = false;
};

// The main connection as every thread reads it: a swap (another database file chosen) is
// atomic, and a connection replaced while other threads may still use it stays open until the
// end of the program, so no reader is left holding a freed connection.
class DatabaseHandle {
 public:
  DatabaseHandle() = default;
  DatabaseHandle(const DatabaseHandle& other) : ptr_(other.ptr_.load()) {}
  DatabaseHandle& operator=(const DatabaseHandle& other) { return *this = other.ptr_.load(); }
  DatabaseHandle& operator=(std::shared_ptr<SqliteDb> connection);
  DatabaseHandle& operator=(std::nullptr_t) { reset(); return *this; }

  // Keeps the connection alive for the whole expression that uses it.
  struct Pinned {
    std::shared_ptr<SqliteDb> connection;
    SqliteDb* operator->() const { return connection.get(); }
  };
  Pinned operator->() const { return Pinned{ptr_.load()}; }
  SqliteDb& operator*() const { return *ptr_.load(); }
  SqliteDb* get() const { return ptr_.load().get(); }
  explicit operator bool() const { return ptr_.load() != nullptr; }
  operator std::shared_ptr<SqliteDb>() const { return ptr_.load(); }
  // Closes the connection (shutdown, tests).
  void reset() { ptr_.store(nullptr); }
  friend bool operator==(const DatabaseHandle& h, std::nullptr_t) { return !h; }
  friend bool operator!=(const DatabaseHandle& h, std::nullptr_t) { return static_cast<bool>(h); }

 private:
  std::atomic<std::shared_ptr<SqliteDb>> ptr_;
};

// The files every open connection uses (main and attached databases), as SQLite names them.
std::vector<std::string> DatabaseFilesInUse();
// True when writing target would write over one of those files or its journal: compared as
// resolved paths (links followed) without regard to letter case, and as the same file on disk.
bool IsDatabaseFileInUse(const std::filesystem::path& target);
// The two paths name the same file: resolved (links followed) without regard to letter case, or
// the same file on disk.
bool SameDatabaseFile(const std::filesystem::path& a, const std::filesystem::path& b);
// "Impossibile ... un archivio in uso" text for a refused copy target.
std::string FileInUseText(const std::string& target);

// The program-wide connections, opened at start-up (nullptr before).
extern DatabaseHandle Database;
extern std::shared_ptr<SqliteDb> PhotoDatabase;
extern std::shared_ptr<SqliteDb> ConverterDatabase;

// The one lock of database writes. It is never waited on with a blocking call: writers poll it.
class TDatabaseLock {
 public:
  bool TryEnter() { return mutex_.try_lock(); }
  // UI thread: try, sleep 10 ms handling window events, repeat. Worker: try, sleep 10 ms.
  void Enter();
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};
extern TDatabaseLock DatabaseLock;

// Holds DatabaseLock for its scope (polling as above).
class DatabaseLockGuard {
 public:
  DatabaseLockGuard() { DatabaseLock.Enter(); }
  ~DatabaseLockGuard() { DatabaseLock.Leave(); }
  DatabaseLockGuard(const DatabaseLockGuard&) = delete;
  DatabaseLockGuard& operator=(const DatabaseLockGuard&) = delete;
};

// Takes DatabaseLock once without waiting; when busy shows "Database occupato, riprova tra
// qualche secondo." (caption "Attenzione") and returns false. Release with DatabaseLock.Leave().
bool TryDatabaseLockOnce();

// Runs work inside one transaction on db under DatabaseLock; rolls back and rethrows on error.
void RunInTransaction(SqliteDb& db, const std::function<void()>& work);

// Column names (the program's own) and their values, bound.
using ColumnValueList = std::vector<std::pair<std::string, std::string>>;
// INSERT INTO table (columns) VALUES (?, ...).
void InsertValues(SqliteDb& db, const std::string& table, const ColumnValueList& values);
// UPDATE table SET column = ?, ... WHERE idannuncio = ?.
void UpdateAdValues(SqliteDb& db, const std::string& table, const ColumnValueList& values, const std::string& ad_id);
