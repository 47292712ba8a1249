// Builds the reference database MultiConverter.opt from the tab-separated files in data/.
//   make_converter_db <data folder> <output file>
// The file is written beside the output under a temporary name and renamed when complete, so
// a failed run never leaves a half-built database behind.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One tab-separated file: the first line names the columns.
struct Tsv {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;

  // Finds the index by exact, case-sensitive comparison and throws when the header lacks the name.
  // The index fits each row, because ReadTsv rejects rows whose width differs from the header.
  size_t Column(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i)
      if (columns[i] == name) return i;
    throw std::runtime_error("missing column " + name);
  }
};

// Keeps empty fields, so the result has one entry more than the line has tabs: "a", tab, tab, "b"
// gives "a", "", "b". The width check in ReadTsv depends on this.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

Tsv ReadTsv(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Tsv tsv;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Binary mode leaves the carriage return of a CRLF line in place; without this it would stick
    // to the last field, and the last column name would not be found.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped after being counted, so the number in an error message still matches
    // the line in the file.
    if (line.empty()) continue;
    std::vector<std::string> fields = SplitTabs(line);
    // The columns stay empty until the first non-blank line, which becomes the header.
    if (tsv.columns.empty()) {
      tsv.columns = fields;
      continue;
    }
    if (fields.size() != tsv.columns.size())
      throw std::runtime_error(path.filename().string() + ":" + std::to_string(number) + ": expected " +
                               std::to_string(tsv.columns.size()) + " fields");
    tsv.rows.push_back(std::move(fields));
  }
  // Only a file without a header fails here; one with a header and no rows is accepted and adds
  // nothing.
  if (tsv.columns.empty()) throw std::runtime_error(path.string() + " is empty");
  return tsv;
}

// Unlike SplitTabs, drops empty parts: "10,,20," gives "10" and "20", and an empty text gives no
// parts. After a trailing comma start equals the text size, which substr still accepts.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Owns one SQLite connection and turns SQLite errors into exceptions, which main reports. Copying
// is disabled because two owners would close the same handle twice.
class Db {
 public:
  explicit Db(const fs::path& path) {
    if (sqlite3_open(path.string().c_str(), &db_) != SQLITE_OK) throw std::runtime_error(Error());
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Execute(const std::string& sql) {
    char* message = nullptr;
    // sqlite3_exec runs all statements in the string in order and stops at the first error, so the
    // whole schema can be passed in one call.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      // The message is copied before it is released, since SQLite allocated it and the exception
      // needs the text.
      std::string text = message ? message : "error";
      sqlite3_free(message);
      throw std::runtime_error(text + " in: " + sql);
    }
  }

  // Inserts one row; every value bound as text.
  void Insert(const std::string& sql, const std::vector<std::string>& values) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(Error());
    // SQLite numbers parameters from 1, hence i + 1. The values must follow the order of the
    // question marks. Column affinity still applies to the bound text: "012" becomes 12 in an
    // INTEGER column but keeps its zero in a TEXT column.
    for (size_t i = 0; i < values.size(); ++i)
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), values[i].c_str(), static_cast<int>(values[i].size()),
                        SQLITE_TRANSIENT);
    int rc = sqlite3_step(stmt);
    // Finalized before the result is checked, so a failed insert leaves no open statement that
    // would make sqlite3_close refuse to close.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(Error());
  }

 private:
  // A failed open normally still leaves a handle that carries the message; it is null only when
  // SQLite could not allocate one.
  std::string Error() const { return db_ ? sqlite3_errmsg(db_) : "cannot open the database"; }
  sqlite3* db_ = nullptr;
};

constexpr const char* kSchema = R"sql(
CREATE TABLE table_region (id INTEGER PRIMARY KEY, regionecode INTEGER, regione TEXT,
  provinciacode INTEGER, provincia TEXT, cittacode TEXT, citta TEXT, sigla TEXT);
CREATE TABLE table_city (id INTEGER PRIMARY KEY, subitocode TEXT, subitonome TEXT,
  marketplacecode TEXT, istat TEXT, citta TEXT, sigla TEXT);
CREATE TABLE istat_cap (id INTEGER PRIMARY KEY, cap TEXT, istat TEXT);
CREATE TABLE converter_auto (id INTEGER PRIMARY KEY, marca TEXT, modello TEXT, allestimento TEXT,
  id_allestimento TEXT, marcaname TEXT, modelloname TEXT, allestimentoname TEXT, mg_marca TEXT,
  mg_modello TEXT, marcaaaannunci TEXT, modelloaaannunci TEXT);
CREATE TABLE converter_moto (id INTEGER PRIMARY KEY, marca TEXT, modello TEXT, marcaname TEXT,
  modelloname TEXT, mg_marca TEXT, mg_modello TEXT);
CREATE TABLE ricambio (id INTEGER PRIMARY KEY, nome TEXT);
CREATE TABLE bundle (id INTEGER PRIMARY KEY, nome TEXT);
CREATE TABLE table_auto_optional (id INTEGER PRIMARY KEY, codice TEXT, nome TEXT);
)sql";

// Created after the rows are loaded, so that each index is built once instead of being updated by
// every insert.
constexpr const char* kIndexes = R"sql(
CREATE INDEX index_region_province ON table_region (regionecode, provinciacode);
CREATE INDEX index_region_city ON table_region (cittacode);
CREATE INDEX index_city_subito ON table_city (subitocode);
CREATE INDEX index_cap_cap ON istat_cap (cap);
CREATE INDEX index_cap_istat ON istat_cap (istat);
CREATE INDEX index_auto_codes ON converter_auto (marca, modello, allestimento);
CREATE INDEX index_auto_version ON converter_auto (allestimento);
CREATE INDEX index_auto_version_id ON converter_auto (id_allestimento);
CREATE INDEX index_moto_codes ON converter_moto (marca, modello);
CREATE INDEX index_optional_code ON table_auto_optional (codice);
)sql";

// All fields stay text as read; region holds the regionecode and number the provinciacode.
struct Province {
  std::string sigla, name, region, number;
};

// Regions, provinces and towns: table_region (one row per town), table_city and istat_cap.
void WriteGeography(Db& db, const fs::path& data) {
  Tsv regions = ReadTsv(data / "regions.tsv");
  Tsv provinces = ReadTsv(data / "provinces.tsv");
  Tsv towns = ReadTsv(data / "comuni.tsv");

  std::map<std::string, std::string> region_names;
  for (const auto& r : regions.rows) region_names[r[regions.Column("regionecode")]] = r[regions.Column("regione")];

  // Keyed by the istat column of provinces.tsv; the provincia column of comuni.tsv must hold the
  // same values, not province names.
  std::map<std::string, Province> by_istat;
  for (const auto& p : provinces.rows) {
    Province province{p[provinces.Column("sigla")], p[provinces.Column("provincia")],
                      p[provinces.Column("regionecode")], p[provinces.Column("provinciacode")]};
    // This check also guarantees that region_names[p.region] below finds an existing entry;
    // operator[] would otherwise silently add an empty name.
    if (!region_names.count(province.region)) throw std::runtime_error("unknown region " + province.region);
    by_istat[p[provinces.Column("istat")]] = province;
  }

  // Looked up once before the loop, which also reports a missing column when the file has no
  // towns.
  const size_t code = towns.Column("istat"), name = towns.Column("citta");
  const size_t province_column = towns.Column("provincia"), caps = towns.Column("cap");
  for (const auto& t : towns.rows) {
    auto found = by_istat.find(t[province_column]);
    if (found == by_istat.end()) throw std::runtime_error("unknown province of " + t[code]);
    const Province& p = found->second;
    db.Insert("INSERT INTO table_region (regionecode, regione, provinciacode, provincia, cittacode, citta, sigla) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)",
              {p.region, region_names[p.region], p.number, p.name, t[code], t[name], p.sigla});
    // The town's istat code also serves as subitocode and its name as subitonome; marketplacecode
    // stays empty.
    db.Insert("INSERT INTO table_city (subitocode, subitonome, marketplacecode, istat, citta, sigla) "
              "VALUES (?, ?, '', ?, ?, ?)",
              {t[code], t[name], t[code], t[name], p.sigla});
    // One row per code: a town with "10,20" gets two rows sharing its istat value, and a town with
    // an empty field gets none.
    for (const std::string& cap : SplitCommas(t[caps]))
      db.Insert("INSERT INTO istat_cap (cap, istat) VALUES (?, ?)", {cap, t[code]});
  }
}

// Makes (with their portal codes) and the common models as names.
void WriteVehicles(Db& db, const fs::path& data) {
  Tsv cars = ReadTsv(data / "car_brands.tsv");
  // Only the code and name of the make are filled. The other columns get empty strings rather than
  // NULL, so a comparison with '' matches them.
  for (const auto& r : cars.rows)
    db.Insert("INSERT INTO converter_auto (marca, modello, allestimento, id_allestimento, marcaname, modelloname, "
              "allestimentoname, mg_marca, mg_modello, marcaaaannunci, modelloaaannunci) "
              "VALUES (?, '', '', '', ?, '', '', '', '', '', '')",
              {r[cars.Column("marca")], r[cars.Column("marcaname")]});
  Tsv bikes = ReadTsv(data / "bike_brands.tsv");
  for (const auto& r : bikes.rows)
    db.Insert("INSERT INTO converter_moto (marca, modello, marcaname, modelloname, mg_marca, mg_modello) "
              "VALUES (?, '', ?, '', '', '')",
              {r[bikes.Column("marca")], r[bikes.Column("marcaname")]});
  Tsv models = ReadTsv(data / "car_models.tsv");
  for (const auto& r : models.rows)
    db.Insert("INSERT INTO bundle (nome) VALUES (?)",
              {r[models.Column("marcaname")] + " " + r[models.Column("modelloname")]});
}

// No ids are given, so SQLite numbers the rows 1, 2, 3 in file order; reordering or inserting
// lines in these files changes the ids.
void WriteNameLists(Db& db, const fs::path& data) {
  Tsv parts = ReadTsv(data / "ricambio.tsv");
  for (const auto& r : parts.rows) db.Insert("INSERT INTO ricambio (nome) VALUES (?)", {r[parts.Column("nome")]});
  Tsv optional = ReadTsv(data / "auto_optional.tsv");
  for (const auto& r : optional.rows)
    db.Insert("INSERT INTO table_auto_optional (codice, nome) VALUES (?, ?)",
              {r[optional.Column("codice")], r[optional.Column("nome")]});
}

// The connection lives only in this function, so it is closed before main renames or removes the
// file.
void Build(const fs::path& data, const fs::path& temp) {
  Db db(temp);
  // Without a journal nothing can be rolled back; that is acceptable because a failed build
  // deletes the whole temporary file. Both settings come before BEGIN, as SQLite does not let them
  // change inside a transaction.
  db.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
  // One transaction for everything; otherwise each insert would commit on its own.
  db.Execute("BEGIN TRANSACTION;");
  db.Execute(kSchema);
  WriteGeography(db, data);
  WriteVehicles(db, data);
  WriteNameLists(db, data);
  db.Execute(kIndexes);
  db.Execute("COMMIT;");
  // VACUUM cannot run inside a transaction, so it has to follow the COMMIT.
  db.Execute("VACUUM;");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <data folder> <output file>\n", argv[0]);
    return 2;
  }
  const fs::path data = argv[1];
  const fs::path output = argv[2];
  fs::path temp = output;
  // Appends to the file name without a separator, so "out.opt" becomes "out.opt.tmp" in the same
  // folder and the rename stays within one file system.
  temp += ".tmp";
  std::error_code ec;
  // A leftover from an interrupted run would already contain the tables, and CREATE TABLE would
  // fail. A file that does not exist is no error here.
  fs::remove(temp, ec);
  try {
    Build(data, temp);
    fs::rename(temp, output);
  } catch (const std::exception& e) {
    // Uses the error_code overload so that a failed removal cannot throw and hide the original
    // error.
    fs::remove(temp, ec);
    std::fprintf(stderr, "make_converter_db: %s\n", e.what());
    return 1;
  }
  return 0;
}
