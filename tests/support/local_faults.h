#pragma once
// The table of local faults: what a real machine may do to a command's write. Every command
// that writes a file or the database runs against the cases of its writes; each must end with
// an Italian message and no success text, and what was stored before must still be there.
// Every fault holds for root too (tests run as root in CI): no file permissions.
//
//   for (const LocalFaultCase& fault : LocalFaults({LocalFault::MissingFolder, LocalFault::DiskFull})) {
//     SCOPED_TRACE(fault.Name);
//     TempDataFolder folder;
//     LocalFaultGuard guard(fault.Fault, {.file = folder.path() / "copia.opt"});
//     ... run the command writing guard.File(), then check the messages and the old data
//   }
//
//   MissingFolder  guard.File() lies in a folder that does not exist
//   FileIsFolder   a folder stands where the file goes (the file cannot be written)
//   FolderIsFile   a plain file stands where the file's folder goes (nothing can be made in it)
//   DiskFull       the process may not write files past a few hundred bytes (RLIMIT_FSIZE,
//                  SIGXFSZ ignored): a write stops part way with EFBIG, SQLite says "disk full"
//   WriteRefused   a trigger on place.table makes its INSERT, UPDATE and DELETE fail
//   LockBusy       another thread holds DatabaseLock (and a transaction on place.db) for
//                  place.busy_ms, then rolls that transaction back and lets go
//   NotADatabase   the file holds text that SQLite cannot open as a database
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class SqliteDb;

enum class LocalFault { MissingFolder, FileIsFolder, FolderIsFile, DiskFull, WriteRefused, LockBusy, NotADatabase };

struct LocalFaultCase {
  LocalFault Fault;
  std::string Name;
};

// Every case, or the ones named, in the order above.
std::vector<LocalFaultCase> LocalFaults(std::initializer_list<LocalFault> only = {});
// The faults of a file write, and of a database write.
std::vector<LocalFaultCase> FileWriteFaults();     // MissingFolder, FileIsFolder, FolderIsFile, DiskFull
std::vector<LocalFaultCase> DatabaseWriteFaults();  // WriteRefused, DiskFull, LockBusy

// Where the fault goes: the file a command writes, or the database and table it writes.
struct LocalFaultPlace {
  std::filesystem::path file;
  SqliteDb* db = nullptr;
  std::string table;
  std::string when;   // WriteRefused: an SQL condition on NEW/OLD that limits the refusal ("" = all rows)
  int busy_ms = 150;  // LockBusy: how long the other thread holds the lock
};

// Puts one fault in place for its scope and takes it away at the end (the limit restored, the
// trigger dropped, the lock released, the folder or file in the way removed).
class LocalFaultGuard {
 public:
  LocalFaultGuard(LocalFault fault, LocalFaultPlace place);
  ~LocalFaultGuard();
  LocalFaultGuard(const LocalFaultGuard&) = delete;
  LocalFaultGuard& operator=(const LocalFaultGuard&) = delete;

  // The file the command should write (MissingFolder: inside a folder that does not exist).
  const std::filesystem::path& File() const { return file_; }
  // Ends the fault early (for instance a full disk lifted before the test reads files back).
  void Lift();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::filesystem::path file_;
};

// The process may write files only up to `bytes` while it lives (SIGXFSZ ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long bytes = 512);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  void Lift();

 private:
  bool active_ = false;
  unsigned long long old_soft_ = 0;
  void (*old_handler_)(int) = nullptr;
};

// Another thread takes DatabaseLock, opens a transaction on db (when given) and holds both for
// hold_ms; then it rolls the transaction back and lets go. Waits until the lock is taken.
class HeldDatabaseLock {
 public:
  explicit HeldDatabaseLock(SqliteDb* db, int hold_ms = 150);
  ~HeldDatabaseLock();  // waits for the thread
  HeldDatabaseLock(const HeldDatabaseLock&) = delete;
  HeldDatabaseLock& operator=(const HeldDatabaseLock&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A trigger on table that raises on INSERT, UPDATE and DELETE (limited by when, on NEW or OLD).
void RefuseWrites(SqliteDb& db, const std::string& table, const std::string& when = {});
void AllowWrites(SqliteDb& db, const std::string& table);
