/*
 * Produces local failures on demand and undoes them. LocalFaults() selects cases from one fixed
 * table, and LocalFaultGuard turns a case into a real obstacle: a changed path, something placed
 * in the way, a file size limit, refusing triggers or a lock held by another thread. The guard's
 * State remembers what was put in place, and Lift() uses it to clean up, either when called or
 * from the destructor. The size limit applies to the whole process, so it affects other threads'
 * file writes too.
 */
#include "support/local_faults.h"

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/database.h"

namespace fs = std::filesystem;

namespace {

const std::vector<LocalFaultCase>& AllCases() {
  static const std::vector<LocalFaultCase> cases = {
      {LocalFault::MissingFolder, "cartella mancante"},
      {LocalFault::FileIsFolder, "una cartella al posto del file"},
      {LocalFault::FolderIsFile, "un file al posto della cartella"},
      {LocalFault::DiskFull, "disco pieno"},
      {LocalFault::WriteRefused, "scrittura rifiutata dal database"},
      {LocalFault::LockBusy, "database occupato da un altro thread"},
      {LocalFault::NotADatabase, "un file che non è un database"},
  };
  return cases;
}

// RefuseWrites() and AllowWrites() must build the same name, or the triggers would not be found
// again. Dots become underscores because a dot would be read as a schema separator: "main.foto"
// with INSERT gives "refuse_main_foto_INSERT".
std::string TriggerName(const std::string& table, const char* action) {
  std::string name = "refuse_" + table + "_" + action;
  for (char& c : name)
    if (c == '.') c = '_';
  return name;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Continues after the inserted text, so a replacement that contains the search text is not
  // replaced again.
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::vector<LocalFaultCase> LocalFaults(std::initializer_list<LocalFault> only) {
  if (only.size() == 0) return AllCases();
  std::vector<LocalFaultCase> chosen;
  // The outer loop runs over the table, so the result follows table order whatever the order of
  // the arguments. A fault named twice is returned twice.
  for (const LocalFaultCase& c : AllCases())
    for (LocalFault f : only)
      if (c.Fault == f) chosen.push_back(c);
  return chosen;
}

std::vector<LocalFaultCase> FileWriteFaults() {
  return LocalFaults({LocalFault::MissingFolder, LocalFault::FileIsFolder, LocalFault::FolderIsFile,
                      LocalFault::DiskFull});
}

std::vector<LocalFaultCase> DatabaseWriteFaults() {
  // Comes back as DiskFull, WriteRefused, LockBusy, because the table's order decides.
  return LocalFaults({LocalFault::WriteRefused, LocalFault::DiskFull, LocalFault::LockBusy});
}

// ---- pieces ----------------------------------------------------------------------------------

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  old_soft_ = limit.rlim_cur;
  // The signal is ignored before the limit drops: by default SIGXFSZ ends the process, while
  // ignored it lets the write fail with EFBIG.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays, so Lift() can raise the soft one again
  // without privileges.
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit");
  active_ = true;
}

FileSizeLimit::~FileSizeLimit() { Lift(); }

// Does nothing on a second call, so the destructor may follow an explicit Lift(). The limit is
// restored before the signal handler, so no write meets the low limit with the signal active
// again.
void FileSizeLimit::Lift() {
  if (!active_) return;
  active_ = false;
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = old_soft_;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler_);
}

struct HeldDatabaseLock::State {
  std::atomic<bool> taken{false};
  std::thread holder;
};

HeldDatabaseLock::HeldDatabaseLock(SqliteDb* db, int hold_ms) : state_(std::make_unique<State>()) {
  State* s = state_.get();
  // The thread captures the State pointer, whose address stays fixed on the heap until the
  // destructor has joined.
  s->holder = std::thread([s, db, hold_ms] {
    // Declared first and so released last, after the rollback below.
    DatabaseLockGuard lock;
    bool open = false;
    if (db != nullptr) {
      // An exception leaving a thread function would terminate the process. If the transaction
      // cannot be opened, the thread still holds the lock, and open stays false so no rollback is
      // tried.
      try {
        db->BeginTransaction();
        open = true;
      } catch (...) {
      }
    }
    // Set only after the transaction attempt, so when the constructor returns both the lock and
    // any transaction are in place.
    s->taken = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    if (open) {
      try {
        db->Rollback();
      } catch (...) {
      }
    }
  });
  while (!s->taken) std::this_thread::yield();
}

HeldDatabaseLock::~HeldDatabaseLock() {
  // Waits out whatever remains of hold_ms; destroying the object early does not shorten the hold.
  if (state_->holder.joinable()) state_->holder.join();
}

void RefuseWrites(SqliteDb& db, const std::string& table, const std::string& when) {
  const struct {
    const char* action;
    const char* row;
  } actions[] = {{"INSERT", "NEW."}, {"UPDATE", "NEW."}, {"DELETE", "OLD."}};
  for (const auto& a : actions) {
    // A DELETE trigger has no NEW row, so "NEW.id = 5" becomes "OLD.id = 5" there; for INSERT and
    // UPDATE the text stays as it is.
    const std::string condition = when.empty() ? "" : " WHEN " + Replace(when, "NEW.", a.row);
    // TEMP triggers belong to this connection and are not stored in the database file. With IF NOT
    // EXISTS, a second call for the same table keeps the first condition until AllowWrites() drops
    // the triggers.
    db.Execute("CREATE TEMP TRIGGER IF NOT EXISTS " + TriggerName(table, a.action) + " BEFORE " + a.action + " ON " +
               table + " FOR EACH ROW" + condition + " BEGIN SELECT RAISE(ABORT, 'scrittura rifiutata'); END");
  }
}

void AllowWrites(SqliteDb& db, const std::string& table) {
  for (const char* action : {"INSERT", "UPDATE", "DELETE"})
    db.Execute("DROP TRIGGER IF EXISTS temp." + TriggerName(table, action));
}

// ---- the guard -------------------------------------------------------------------------------

struct LocalFaultGuard::State {
  LocalFault fault;
  LocalFaultPlace place;
  fs::path in_the_way;  // the folder or file put where the write goes
  std::unique_ptr<FileSizeLimit> limit;
  std::unique_ptr<HeldDatabaseLock> lock;
  bool refused = false;
};

LocalFaultGuard::LocalFaultGuard(LocalFault fault, LocalFaultPlace place)
    : state_(std::make_unique<State>()), file_(place.file) {
  State& s = *state_;
  s.fault = fault;
  // file_ was copied from place.file in the initializer list, before this move empties place; from
  // here on only s.place may be used.
  s.place = std::move(place);
  const fs::path& file = s.place.file;
  switch (fault) {
    case LocalFault::MissingFolder:
      file_ = file.parent_path() / "cartella che non esiste" / file.filename();
      break;
    case LocalFault::FileIsFolder:
      fs::remove_all(file);
      // The inner folder makes the obstacle non-empty, so neither a plain remove nor a rename over
      // it can clear the way.
      fs::create_directories(file / "dentro");
      s.in_the_way = file;
      break;
    case LocalFault::FolderIsFile: {
      const fs::path folder = file.parent_path() / "non una cartella";
      WriteBytes(folder, "un file, non una cartella");
      file_ = folder / file.filename();
      s.in_the_way = folder;
      break;
    }
    case LocalFault::DiskFull:
      s.limit = std::make_unique<FileSizeLimit>();
      break;
    case LocalFault::WriteRefused:
      // The triggers need a connection and a table, so a missing one is reported as a mistake in
      // the test.
      if (s.place.db == nullptr || s.place.table.empty()) throw std::logic_error("WriteRefused needs db and table");
      RefuseWrites(*s.place.db, s.place.table, s.place.when);
      s.refused = true;
      break;
    case LocalFault::LockBusy:
      s.lock = std::make_unique<HeldDatabaseLock>(s.place.db, s.place.busy_ms);
      break;
    case LocalFault::NotADatabase:
      if (!file.parent_path().empty()) fs::create_directories(file.parent_path());
      // The text does not start with SQLite's header string and is longer than its 100-byte
      // header, so it is rejected as not being a database.
      WriteBytes(file, std::string("Questo file non e' un archivio di Brivolampex.\r\n") + std::string(4096, 'x'));
      break;
  }
}

LocalFaultGuard::~LocalFaultGuard() { Lift(); }

// Can run repeatedly: each step clears its own mark. For LockBusy, resetting the lock blocks until
// the other thread has finished its hold.
void LocalFaultGuard::Lift() {
  State& s = *state_;
  s.limit.reset();
  s.lock.reset();
  if (s.refused) {
    s.refused = false;
    // Errors are swallowed because this also runs from the destructor, where a throw would
    // terminate the process.
    try {
      AllowWrites(*s.place.db, s.place.table);
    } catch (...) {
    }
  }
  if (!s.in_the_way.empty()) {
    std::error_code ec;
    fs::remove_all(s.in_the_way, ec);
    // Forgotten once removed, so a later Lift() cannot delete something the test has since created
    // at that path.
    s.in_the_way.clear();
  }
}
