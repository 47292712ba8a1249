/*
 * Carries ads between installations in a SQLite file of their own. ExportAdsToExchangeFile copies
 * the ads and their linked rows from the open archive into a new file; ExchangeFile::Open checks
 * such a file against the same table layouts before its ads are listed; TForm_ImportaAnnunci shows
 * them and copies the checked ones into the archive. Ads get a new id on both journeys, and the
 * linked rows are tied to it through idannuncio. The column lists and ExchangeDetailTable drive
 * both directions, so a change there alters what is written, accepted and read.
 */
#include "exchange/exchange_file.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/ad_status.h"
#include "core/database.h"
#include "core/ebay_category.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "exchange/exchange.h"
#include "exchange/exchange_server.h"
#include "exchange/import_pipeline.h"
#include "platform/dialogs.h"
#include "publishing/new_ad_rows.h"

ExchangeFileLimits ExchangeLimits;

namespace {

// Query throws this text for a value above the connection's length limit and Open compares against
// it to recognise that case, so both must use the constant.
constexpr const char* kValueTooBig = "un valore del file supera la dimensione massima consentita";

// The ad columns after id, in file order.
const std::vector<std::string>& AdColumns() {
  // Names go into the SQL as they are, and Open compares them with lower-cased names from the
  // file, so a new column must be a plain lower-case identifier. It must also be added to the
  // CREATE TABLE of the export, which spells out the columns separately; otherwise the export's
  // insert fails.
  static const std::vector<std::string> columns = {
      "titolo", "testo", "type", "prezzo", "hidephone", "vendicome", "datainserimento", "status", "skippreview",
      "link", "idsubito", "rif", "regione", "citta", "provincia", "autoup", "autopageup", "note", "preferito",
      "locked", "datavendita", "telefono", "map", "datapubblicazione", "linkimage", "pagina", "visite", "mail",
      "gruppo", "adid", "webid", "datawebid", "vat", "gruppo2", "preferiti", "ultimamodifica"};
  return columns;
}

// Columns of an imported ad that belong to its life on the portals of the other installation:
// they start empty (status: ready). The seller's own marks (locked, sold) travel with the ad.
const std::map<std::string, std::string>& FreshAdValues() {
  // ImportaAnnunci looks each ad column up here and takes the value given here instead of the
  // file's; a column that is not listed, such as locked or datavendita, is copied. The export
  // still writes the archive's own values.
  static const std::map<std::string, std::string> values = {
      {"status", AdStatus::Ready}, {"link", ""},   {"idsubito", ""}, {"datapubblicazione", ""}, {"linkimage", ""}, {"pagina", ""}, {"visite", ""}, {"mail", ""},
      {"adid", ""}, {"webid", ""},  {"datawebid", ""}};
  return values;
}

// One category table: columns names the values to copy, create is the definition used when the
// export first needs the table. Detail derives both from the same list, so they cannot drift
// apart.
struct TableLayout {
  std::string name;
  std::vector<std::string> columns;  // after id and idannuncio
  std::string create;                // column definitions after id
};

// Cuts a comma-separated list into names without the blanks around them and drops empty items:
// "marca, modello," gives marca and modello.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // For an item of blanks alone find_first_not_of returns npos, so this erases it whole; on the
    // next line npos + 1 wraps to 0 and the second erase has nothing left to do.
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// For "tipologia, per, condizioni" the create text becomes "idannuncio, tipologia, per,
// condizioni"; the export puts the id column in front of it. The columns get no type, so SQLite
// applies no conversion to the values bound to them.
TableLayout Detail(const std::string& name, const std::string& columns) {
  TableLayout t{name, Split(columns), "idannuncio"};
  for (const auto& c : t.columns) t.create += ", " + c;
  return t;
}

// These lists must cover the tables that ExchangeDetailTable can return. An archive column that is
// not listed is neither exported nor accepted in a file. A listed column that the archive lacks is
// exported empty, but the import names it in its insert and so needs it to exist.
const std::vector<TableLayout>& DetailTables() {
  static const std::vector<TableLayout> tables = {
      Detail("table_auto",
             "marca, modello, allestimento, anno, km, carburante, tipologia, cambio, classeemissioni, posti, porte, "
             "colore, mese, status, cv, kw, mg_carbrand, mg_carmodel, mg_codice, mg_optional"),
      Detail("table_moto", "marca, modello, allestimento, anno, km, cilindrata, tipologia, status, mese"),
      Detail("table_ricambiauto",
             "condizioni, tipologia, quantita, ricambio, modelloauto, anno, cc, alimentazione, km, codicemotore, kw, "
             "codiceproduttore"),
      Detail("table_appartamenti",
             "vendesi, superficie, locali, piano, bagni, riscaldamento, classe, parcheggio, optional, condizioni, "
             "disponibile, indirizzo, civico, mqutilizzabili, parcheggioincluso"),
      Detail("table_localicommerciali",
             "vendesi, tipologia, superficie, locali, piano, bagni, riscaldamento, classe, parcheggio, optional, "
             "condizioni, disponibile, indirizzo, civico, cessioneattivita, tipoattivita"),
      Detail("table_abbigliamento", "tipologia, per, condizioni"),
      Detail("table_bambini", "tipologia, fasciadieta, condizioni"),
      Detail("table_generico", "tipologia, status, categoria, additional, additional2, additional3, additional4"),
      Detail("table_nautica", "tipologia, lunghezza, anno"),
      Detail("table_animali", "tipologia, certificazione, datarilascio, rilasciatada"),
      Detail("table_terrenigarage",
             "vendesi, superficie, indirizzo, civico, soloterreno, bagni, rooms, tipologiaterreno, "
             "elettricitapresente, accessodallastrada"),
      Detail("table_casevacanza",
             "superficie, locali, piano, bagni, riscaldamento, classe, parcheggio, optional, disponibile, indirizzo, "
             "civico, affittobreve, cin"),
      Detail("table_postiletto",
             "tipologia, affittasia, fumatori, piano, bagni, riscaldamento, classe, parcheggio, optional, condizioni, "
             "disponibile, indirizzo, civico"),
  };
  return tables;
}

// The pointer leads into the static vector, which lives as long as the program, so callers may
// keep it; a null result makes them leave out the category's own row.
const TableLayout* DetailLayout(const std::string& table) {
  for (const auto& t : DetailTables())
    if (t.name == table) return &t;
  return nullptr;
}

// Every table an exchange file may hold, with all its columns (id first).
const std::map<std::string, std::vector<std::string>>& KnownTables() {
  // Built once, on the first call. The keys are lower-case, which the look-ups with lower-cased
  // names rely on. The category tables are taken from DetailTables, so one added there is accepted
  // by Open without a change here.
  static const std::map<std::string, std::vector<std::string>> tables = [] {
    std::map<std::string, std::vector<std::string>> m;
    std::vector<std::string> ad{"id"};
    ad.insert(ad.end(), AdColumns().begin(), AdColumns().end());
    m["table_annunci"] = ad;
    m["table_foto"] = {"id", "idannuncio", "data", "indice", "datasmall"};
    m["table_fotosmall2"] = {"id", "idannuncio", "data", "indice"};
    m["table_spedizione"] = {"id", "idannuncio", "tuttosubito", "dimensione", "prezzo", "corriere"};
    m["table_instagram_annunci"] = {"id", "idannuncio", "status", "datapubblicazione", "datavendita", "tag"};
    m["table_magazzino"] = {"id", "idannuncio", "reparto", "scaffale", "posto", "quantita", "codiceabarre"};
    for (const auto& t : DetailTables()) {
      std::vector<std::string> columns{"id", "idannuncio"};
      columns.insert(columns.end(), t.columns.begin(), t.columns.end());
      m[t.name] = columns;
    }
    return m;
  }();
  return tables;
}

// Changes A to Z alone, in line with SQLite, which matches table and column names without regard
// to ASCII case.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// One question mark per value: 3 gives "?, ?, ?". The number must match the columns listed in the
// same statement.
std::string Placeholders(size_t n) {
  std::string marks;
  for (size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
  return marks;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The order is kept, so the nth value meets the nth column of the insert.
SqlParams Bind(const std::vector<std::string>& values) { return SqlParams(values.begin(), values.end()); }

// The import windows now in existence, as plain pointers that own nothing: the constructor adds a
// window and the destructor removes it, so a deleted one does not linger in the list.
std::vector<TForm_ImportaAnnunci*>& ImportWindows() {
  static std::vector<TForm_ImportaAnnunci*> windows;
  return windows;
}

}  // namespace

// Several codes can share one table: 7, 29 and 32 lead to table_appartamenti. An unknown code
// gives an empty name, and export and import then handle the ad without a category row. A name
// returned here that has no layout in DetailTables would have the same quiet effect.
std::string ExchangeDetailTable(const std::string& category_code) {
  static const std::map<std::string, std::string> tables = {
      {"2", "table_auto"},          {"3", "table_moto"},         {"5", "table_ricambiauto"},
      {"7", "table_appartamenti"},  {"29", "table_appartamenti"}, {"32", "table_appartamenti"},
      {"8", "table_localicommerciali"}, {"16", "table_abbigliamento"}, {"17", "table_bambini"},
      {"4", "table_generico"},      {"10", "table_generico"},    {"11", "table_generico"},
      {"12", "table_generico"},     {"20", "table_generico"},    {"21", "table_generico"},
      {"34", "table_generico"},     {"41", "table_generico"},    {"22", "table_nautica"},
      {"23", "table_animali"},      {"30", "table_terrenigarage"}, {"31", "table_terrenigarage"},
      {"33", "table_casevacanza"},  {"43", "table_postiletto"}};
  auto it = tables.find(category_code);
  return it == tables.end() ? std::string() : it->second;
}

// ---- export ------------------------------------------------------------------------------

namespace {

// Whether path names one of the databases the program has open.
bool OpenDatabaseFile(const std::filesystem::path& path) {
  std::error_code error;
  // weakly_canonical resolves links and relative parts and also accepts a target that does not
  // exist yet, so two spellings of one file compare equal.
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  // Collects the files behind the main archive, its attached photo schema and the two separate
  // databases. A schema that is in memory or temporary has no file name and is passed over.
  std::vector<std::string> open_files;
  if (Database)
    for (const char* schema : {"main", "dbfoto"})
      if (const char* name = sqlite3_db_filename(Database->Handle(), schema); name && *name) open_files.push_back(name);
  for (const std::shared_ptr<SqliteDb>& other : {PhotoDatabase, ConverterDatabase})
    if (other && !other->Path().empty()) open_files.push_back(other->Path());
  for (const std::string& open : open_files) {
    std::error_code same_error;
    if (std::filesystem::weakly_canonical(open, same_error) == target && !same_error) return true;
  }
  return false;
}

// Takes away the rollback journal that SQLite may leave beside the database as well. Errors are
// ignored, since the files are often not there at all.
void RemoveQuietly(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  std::filesystem::remove(path.string() + "-journal", error);
}

}  // namespace

// The new file is written beside the old one and takes its place only once it is complete.
bool ExportAdsToExchangeFile(const std::string& file_name, const std::vector<TMyItem>& items) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path target(file_name);
  // A folder or special file of this name cannot be replaced, and an open database must not be:
  // the rename at the end would swap the file away beneath the running program.
  if ((fs::exists(target, error) && !fs::is_regular_file(target, error)) || OpenDatabaseFile(target)) {
    platform::Message("Attenzione", "Impossibile creare l'esportazione, il file è attualmente in uso!",
                      platform::Icon::Warning);
    return false;
  }
  if (!Database) return false;
  // In the same folder as the target, so that the final rename stays within one file system and
  // can replace the old file in one step.
  const fs::path temp = target.string() + ".scrittura";
  // Leftovers of an interrupted export would make the CREATE TABLE statements fail.
  RemoveQuietly(temp);
  bool failed = false;
  try {
    // out lives inside the try block, so it is gone before the file is removed or renamed below;
    // an open connection could hinder both.
    SqliteDb out(temp.string());
    // One transaction for the whole file: without it SQLite would commit, and sync to disk, after
    // every single insert.
    out.BeginTransaction();
    out.Execute("CREATE TABLE table_annunci (id INTEGER PRIMARY KEY, titolo, testo, type, prezzo, hidephone, "
                "vendicome, datainserimento DATETIME, status, skippreview, link, idsubito, rif, regione, citta, "
                "provincia, autoup, autopageup, note, preferito, locked, datavendita DATE, telefono, map, "
                "datapubblicazione, linkimage, pagina, visite, mail, gruppo, adid, webid, datawebid DATETIME, vat, "
                "gruppo2, preferiti, ultimamodifica DATETIME)");
    // Open demands table_annunci, table_foto and table_fotosmall2 in every file, even with no
    // rows, so they are created up front rather than on first use.
    out.Execute("CREATE TABLE table_foto (id INTEGER PRIMARY KEY, idannuncio, data, indice INT, datasmall)");
    out.Execute("CREATE TABLE table_fotosmall2 (id INTEGER PRIMARY KEY, idannuncio, data, indice INT)");
    out.Execute("CREATE TABLE table_spedizione (id INTEGER PRIMARY KEY, idannuncio, tuttosubito, dimensione, prezzo, "
                "corriere)");
    out.Execute("CREATE TABLE table_instagram_annunci (id INTEGER PRIMARY KEY, idannuncio, status, "
                "datapubblicazione, datavendita DATE, tag)");
    out.Execute("CREATE TABLE table_magazzino (id INTEGER PRIMARY KEY, idannuncio, reparto, scaffale, posto, "
                "quantita INT, codiceabarre)");
    SqliteDb& db = *Database;
    // An ad that fails does not end the loop, so the log names each ad that could not be exported,
    // but a single failure makes the export drop the whole file afterwards. An empty list still
    // gives a file, with tables and no ads.
    for (const TMyItem& item : items) {
      try {
        ResultTable ad = db.Query("SELECT * FROM table_annunci WHERE id = ?", {item.AdId});
        if (ad.RowCount() == 0) throw DbError("annuncio non trovato");
        std::vector<std::string> values;
        // Goes by column name because the archive's table may have its columns in another order or
        // lack some; a missing one is written empty, and the value list stays as long as
        // AdColumns.
        for (const auto& column : AdColumns())
          values.push_back(ad.ColumnIndex(column) >= 0 ? ad.Field(0, column) : std::string());
        out.Execute("INSERT INTO table_annunci (" + Join(AdColumns()) + ") VALUES (" +
                        Placeholders(AdColumns().size()) + ")",
                    Bind(values));
        // Read straight after the ad's insert, since the inserts below change the last row id. The
        // linked rows carry this id, not the archive's.
        const std::string new_id = std::to_string(out.LastInsertRowId());

        // The photos live in the attached schema dbfoto, the thumbnails in the main one. Reading
        // by id gives the copies new ids that rise in the same sequence, and indice is carried
        // over unchanged.
        ResultTable photos =
            db.Query("SELECT data, indice FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY id", {item.AdId});
        for (int r = 0; r < photos.RowCount(); ++r) {
          try {
            out.Execute("INSERT INTO table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                        {new_id, photos.Field(r, 0), photos.Field(r, 1)});
          } catch (const std::exception&) {
          }
        }
        ResultTable thumbs =
            db.Query("SELECT data, indice FROM table_fotosmall2 WHERE idannuncio = ? ORDER BY id", {item.AdId});
        for (int r = 0; r < thumbs.RowCount(); ++r) {
          try {
            out.Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES (?, ?, ?)",
                        {new_id, thumbs.Field(r, 0), thumbs.Field(r, 1)});
          } catch (const std::exception&) {
          }
        }

        // Of the shipping, Instagram and store rows just the first by id travels; an ad without
        // one has no such row in the file.
        ResultTable ship = db.Query(
            "SELECT tuttosubito, dimensione, prezzo, corriere FROM table_spedizione WHERE idannuncio = ? ORDER BY id "
            "LIMIT 1",
            {item.AdId});
        if (ship.RowCount() > 0)
          out.Execute("INSERT INTO table_spedizione (idannuncio, tuttosubito, dimensione, prezzo, corriere) VALUES "
                      "(?, ?, ?, ?, ?)",
                      {new_id, ship.Field(0, 0), ship.Field(0, 1), ship.Field(0, 2), ship.Field(0, 3)});
        // Of the Instagram row the tag alone is handed over; its status and dates are written
        // empty.
        ResultTable insta = db.Query(
            "SELECT tag FROM table_instagram_annunci WHERE idannuncio = ? ORDER BY id LIMIT 1", {item.AdId});
        if (insta.RowCount() > 0)
          out.Execute("INSERT INTO table_instagram_annunci (idannuncio, status, datapubblicazione, datavendita, tag) "
                      "VALUES (?, '', '', '', ?)",
                      {new_id, insta.Field(0, 0)});
        ResultTable store = db.Query(
            "SELECT reparto, scaffale, posto, quantita, codiceabarre FROM table_magazzino WHERE idannuncio = ? "
            "ORDER BY id LIMIT 1",
            {item.AdId});
        if (store.RowCount() > 0)
          out.Execute("INSERT INTO table_magazzino (idannuncio, reparto, scaffale, posto, quantita, codiceabarre) "
                      "VALUES (?, ?, ?, ?, ?, ?)",
                      {new_id, store.Field(0, 0), store.Field(0, 1), store.Field(0, 2), store.Field(0, 3),
                       store.Field(0, 4)});

        // The category code in the ad's type picks at most one detail table. It is created when
        // the first ad needs it, so a file holds just the category tables of its own ads and Open
        // does not require them.
        const std::string table = ExchangeDetailTable(GetItemCode(ad.Field(0, "type")));
        if (const TableLayout* layout = table.empty() ? nullptr : DetailLayout(table)) {
          if (!out.TableExists(table))
            out.Execute("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, " + layout->create + ")");
          // Starts with an empty string per column, so an ad whose category row is missing still
          // gets a row, with empty values.
          std::vector<std::string> detail(layout->columns.size());
          if (db.TableExists(table)) {
            // A table name cannot be bound as a parameter; this one comes from the fixed list in
            // ExchangeDetailTable, not from the ad's text.
            ResultTable source =
                db.Query("SELECT * FROM " + table + " WHERE idannuncio = ? ORDER BY id LIMIT 1", {item.AdId});
            for (size_t c = 0; c < layout->columns.size() && source.RowCount() > 0; ++c)
              if (source.ColumnIndex(layout->columns[c]) >= 0) detail[c] = source.Field(0, layout->columns[c]);
          }
          // idannuncio leads the column list of the insert, so the new id goes in front, which is
          // also why one placeholder is added.
          detail.insert(detail.begin(), new_id);
          out.Execute("INSERT INTO " + table + " (idannuncio, " + Join(layout->columns) + ") VALUES (" +
                          Placeholders(layout->columns.size() + 1) + ")",
                      Bind(detail));
        }
      } catch (const std::exception& e) {
        AppendLogLine("Esportazione annunci: annuncio " + item.AdId + " non esportato: " + e.what());
        failed = true;
      }
    }
    // A failure here, for example on a full disk, ends in the catch below, which removes the
    // temporary file and leaves the earlier export as it was.
    out.Commit();
  } catch (const std::exception& e) {
    AppendLogLine("Esportazione annunci non riuscita (" + file_name + "): " + e.what());
    RemoveQuietly(temp);
    return false;
  }
  // A file missing an ad is no complete export: the earlier file stays.
  if (failed) {
    RemoveQuietly(temp);
    return false;
  }
  // std::filesystem::rename replaces an existing target, so the earlier export needs no prior
  // removal and is there until this step succeeds.
  fs::rename(temp, target, error);
  if (error) {
    AppendLogLine("Esportazione annunci: impossibile sostituire " + file_name + ": " + error.message());
    RemoveQuietly(temp);
    return false;
  }
  return true;
}

// ---- the exchange file as read ----------------------------------------------------------

std::string ExchangeFile::Rows::Field(size_t row, const std::string& column) const {
  // Names are compared without regard to case, since a file may spell its columns in capitals and
  // still pass Open. A row out of range or an unknown column gives an empty string instead of an
  // error.
  for (size_t c = 0; c < columns.size(); ++c)
    if (Lower(columns[c]) == Lower(column)) return row < values.size() ? values[row][c] : std::string();
  return {};
}

ExchangeFile::~ExchangeFile() {
  // sqlite3_open_v2 usually hands out a handle even when it fails, so this also closes the
  // connection of an Open that threw.
  if (db_) sqlite3_close_v2(db_);
}

// Runs one statement and returns its rows as text, NULL as an empty string; the whole result is
// held in memory. Parameters are bound as text from position 1. An SQLite error in preparing or
// stepping becomes a DbError.
ExchangeFile::Rows ExchangeFile::Query(const std::string& sql, const std::vector<std::string>& params) const {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    throw DbError(sqlite3_errmsg(db_));
  // Finalizes the statement on every way out, including the throws below.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
  for (size_t i = 0; i < params.size(); ++i)
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].data(), static_cast<int>(params[i].size()),
                      SQLITE_TRANSIENT);
  Rows rows;
  const int count = sqlite3_column_count(stmt);
  for (int c = 0; c < count; ++c) rows.columns.push_back(sqlite3_column_name(stmt, c));
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < count; ++c) {
      // The text is fetched before its size, because the conversion to UTF-8 may change the byte
      // count; taking the size along keeps values with embedded zero bytes whole.
      const unsigned char* text = sqlite3_column_text(stmt, c);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "", text ? sqlite3_column_bytes(stmt, c) : 0);
    }
    rows.values.push_back(std::move(row));
  }
  // Told apart from other errors because the size check in Open turns this one into a message
  // about the value that is too long.
  if (rc == SQLITE_TOOBIG) throw DbError(kValueTooBig);
  if (rc != SQLITE_DONE) throw DbError(sqlite3_errmsg(db_));
  return rows;
}

bool ExchangeFile::HasTable(const std::string& table) const {
  // tables_ is filled by Open with lower-cased names, hence the Lower here. The import asks this
  // before it reads an optional table.
  return std::find(tables_.begin(), tables_.end(), Lower(table)) != tables_.end();
}

// Returns a file whose structure, row counts and value sizes have been checked, or null with the
// reason in why. The steps build on each other: the integrity check first, then the schema, then
// the required tables, and the sizes last, because those queries name tables and columns that the
// schema check has confirmed. On failure the unique_ptr closes the connection as it goes.
std::unique_ptr<ExchangeFile> ExchangeFile::Open(const std::string& path, std::string& why) {
  std::unique_ptr<ExchangeFile> file(new ExchangeFile);
  why.clear();
  try {
    if (sqlite3_open_v2(path.c_str(), &file->db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw DbError("il file non è un archivio leggibile");
    // These settings come before the first query, so they hold from the moment SQLite reads the
    // schema. Triggers, views, extension loading and attaching are switched off because reading an
    // exchange file needs none of them.
    sqlite3* db = file->db_;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    // A little above the photo limit, so that a photo slightly too large can still be measured by
    // the size check below; a value beyond this ends in SQLITE_TOOBIG instead.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(ExchangeLimits.max_photo_bytes + 1024));
    sqlite3_busy_timeout(db, 2000);

    Rows check;
    // sqlite3_open_v2 does not read the file's content, so a file of another kind comes to light
    // at this first query. A sound database answers with the single row "ok"; damage gives other
    // rows.
    try {
      check = file->Query("PRAGMA quick_check");
    } catch (const std::exception&) {
      throw DbError("il file è danneggiato o non è un file di esportazione");
    }
    if (check.values.size() != 1 || check.values[0].empty() || check.values[0][0] != "ok")
      throw DbError("il file è danneggiato");

    const auto& known = KnownTables();
    Rows objects = file->Query("SELECT type, name, tbl_name, sql FROM sqlite_master");
    for (const auto& object : objects.values) {
      const std::string type = Lower(object[0]);
      const std::string name = Lower(object[1]);
      if (type == "trigger") throw DbError("il file contiene dei trigger");
      if (type == "view") throw DbError("il file contiene delle viste");
      if (type == "index") {
        // Automatic indexes have no SQL of their own, so an index is judged by its table, which
        // must be a known one.
        if (!known.count(Lower(object[2]))) throw DbError("il file contiene un indice sconosciuto");
        continue;
      }
      if (type != "table") throw DbError("il file contiene un oggetto sconosciuto");
      // The whole CREATE statement is searched, so the word inside a column name would lead to
      // refusal too; none of the known tables has such a column.
      if (Lower(object[3]).find("virtual") != std::string::npos) throw DbError("il file contiene una tabella virtuale");
      // SQLite makes this table itself for AUTOINCREMENT columns. It is left out of tables_, so
      // the size checks pass over it.
      if (name == "sqlite_sequence") continue;
      auto it = known.find(name);
      if (it == known.end()) throw DbError("il file contiene la tabella sconosciuta " + object[1]);
      // table_xinfo also lists generated columns, which an exchange file never has.
      Rows info = file->Query("SELECT name, hidden FROM pragma_table_xinfo(?)", {object[1]});
      // Sets make the order of the columns irrelevant, which is why the import reads ads and
      // category rows by column name. A column too many is refused like a missing one.
      std::set<std::string> have, want;
      for (const auto& row : info.values) {
        if (row[1] != "0") throw DbError("la tabella " + object[1] + " contiene delle colonne calcolate");
        have.insert(Lower(row[0]));
      }
      for (const auto& column : it->second) want.insert(column);
      if (have != want) throw DbError("le colonne della tabella " + object[1] + " non sono quelle attese");
      file->tables_.push_back(name);
    }
    for (const char* required : {"table_annunci", "table_foto", "table_fotosmall2"})
      if (!file->HasTable(required)) throw DbError(std::string("manca la tabella ") + required);

    // Reads a single number; the text form that Query returns is turned back into an integer.
    const auto count = [&](const std::string& sql) {
      Rows r = file->Query(sql, {});
      return r.values.empty() ? 0LL : std::atoll(r.values[0][0].c_str());
    };
    if (count("SELECT count(*) FROM table_annunci") > ExchangeLimits.max_ads)
      throw DbError("il file contiene troppi annunci");
    // Goes through the accepted tables alone, so the table and column names put into the SQL are
    // those of KnownTables.
    for (const auto& table : file->tables_) {
      if (count("SELECT count(*) FROM " + table) > ExchangeLimits.max_rows_per_table)
        throw DbError("la tabella " + table + " contiene troppe righe");
      // Applies to the data column, with one limit for photos and another for thumbnails; the
      // other columns get the text limit, datasmall included.
      long long cap = table == "table_foto"         ? ExchangeLimits.max_photo_bytes
                      : table == "table_fotosmall2" ? ExchangeLimits.max_thumbnail_bytes
                                                    : ExchangeLimits.max_text_bytes;
      for (const auto& column : known.at(table)) {
        const long long limit = column == "data" ? cap : ExchangeLimits.max_text_bytes;
        bool too_long;
        try {
          // The cast to BLOB makes length count bytes: for text SQLite counts characters, so "è"
          // would count as 1 instead of 2.
          too_long = count("SELECT count(*) FROM " + table + " WHERE length(CAST(" + column + " AS BLOB)) > " +
                           std::to_string(limit)) > 0;
        } catch (const DbError& e) {
          // A value past the connection's length limit cannot even be read.
          if (std::string(e.what()) != kValueTooBig) throw;
          too_long = true;
        }
        if (too_long)
          throw DbError(column == "data" ? "una foto supera la dimensione massima consentita"
                                         : "un valore della tabella " + table + " supera la dimensione massima consentita");
      }
    }
  } catch (const std::exception& e) {
    // The refusals above arrive here as exceptions; the text goes to the caller, which puts it
    // into its message to the user.
    why = e.what();
    return nullptr;
  }
  return file;
}

// ---- the import window -------------------------------------------------------------------

std::vector<TForm_ImportaAnnunci*> OpenImportWindows() { return ImportWindows(); }

// Sets up the window with its controls but no ads; CaricaAnnunci fills the list afterwards. Since
// WA_DeleteOnClose makes Qt delete the window when it closes, it has to be created with new.
// alive_ ends with the window, and a callback that may arrive late holds a weak pointer to it.
TForm_ImportaAnnunci::TForm_ImportaAnnunci(QWidget* parent) : QWidget(parent, Qt::Window), alive_(std::make_shared<bool>(true)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Importa Annunci");
  setObjectName("Form_ImportaAnnunci");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(43, 67, 96));
  setPalette(pal);

  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("Seleziona gli annunci da importare", this);
  label->setStyleSheet("color: white;");
  layout->addWidget(label);
  auto* middle = new QHBoxLayout;
  ListaImporta = new QTreeWidget(this);
  ListaImporta->setObjectName("ListaImporta");
  ListaImporta->setColumnCount(2);
  ListaImporta->setHeaderLabels({"Annuncio", "Prezzo"});
  ListaImporta->setRootIsDecorated(false);
  ListaImporta->setAlternatingRowColors(true);
  ListaImporta->setStyleSheet("QTreeWidget { background: white; alternate-background-color: rgb(217, 236, 255); }");
  ListaImporta->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListaImporta->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListaImporta->setColumnWidth(0, 500);
  ListaImporta->setColumnWidth(1, 100);
  middle->addWidget(ListaImporta, 1);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(128, 128);
  Image1->setAlignment(Qt::AlignCenter);
  middle->addWidget(Image1);
  layout->addLayout(middle);
  auto* bottom = new QHBoxLayout;
  SelectAll = new QPushButton("Seleziona tutti", this);
  DeselectAll = new QPushButton("Deseleziona tutti", this);
  for (QPushButton* link : {SelectAll, DeselectAll}) {
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet("color: white; text-decoration: underline;");
    bottom->addWidget(link);
  }
  bottom->addStretch();
  BtEliminaDaServer = new QPushButton("Elimina questi annunci dal server", this);
  // Stays hidden until SetServerId gets an id, because without one there is no list on the server
  // to delete.
  BtEliminaDaServer->setVisible(false);
  bottom->addWidget(BtEliminaDaServer);
  BtImporta = new QPushButton("Importa annunci", this);
  bottom->addWidget(BtImporta);
  layout->addLayout(bottom);
  resize(780, 480);

  const auto check_all = [this](Qt::CheckState state) {
    for (int i = 0; i < ListaImporta->topLevelItemCount(); ++i) ListaImporta->topLevelItem(i)->setCheckState(0, state);
  };
  connect(SelectAll, &QPushButton::clicked, this, [check_all] { check_all(Qt::Checked); });
  connect(DeselectAll, &QPushButton::clicked, this, [check_all] { check_all(Qt::Unchecked); });
  // UserRole holds the ad's id inside the exchange file, stored by CaricaAnnunci; the import reads
  // the same value to find the checked ads.
  connect(ListaImporta, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row, int) {
    if (row != nullptr) CaricaImmagine(row->data(0, Qt::UserRole).toString().toStdString());
  });
  connect(BtImporta, &QPushButton::clicked, this, [this] { BtImportaClick(); });
  connect(BtEliminaDaServer, &QPushButton::clicked, this, [this] { BtEliminaDaServerClick(); });
  ImportWindows().push_back(this);
  ShowBlank();
}

TForm_ImportaAnnunci::~TForm_ImportaAnnunci() {
  *alive_ = false;
  // Also removes a temporary file when the window closes without an import.
  CloseExchangeFile();
  auto& windows = ImportWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

void TForm_ImportaAnnunci::SetServerId(const std::string& server_id) {
  ServerIdDb = server_id;
  BtEliminaDaServer->setVisible(!server_id.empty());
}

// Gives up the exchange file and may be called repeatedly: the import, the deletion from the
// server and the destructor all come here. With an empty temporary_file_ the file stays on disk
// and just the connection ends.
void TForm_ImportaAnnunci::CloseExchangeFile() {
  // Closed before the removal, because Windows can refuse to delete a file that is still open.
  ExchangeDatabase.reset();
  if (temporary_file_.empty()) return;
  std::error_code error;
  std::filesystem::remove(temporary_file_, error);
  if (error) AppendLogLine("File di importazione temporaneo non rimosso: " + temporary_file_ + ": " + error.message());
  temporary_file_.clear();
}

void TForm_ImportaAnnunci::ShowBlank() {
  QPixmap blank(64, 64);
  blank.fill(Qt::white);
  Image1->setPixmap(blank);
}

// Opens the file and lists its ads, unchecked. False comes with a message when the file is missing
// or refused, but silently when it holds no ads or they cannot be read; the opener then deletes
// the window without showing it.
bool TForm_ImportaAnnunci::CaricaAnnunci(const std::string& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) {
    platform::Message("Attenzione", "Il file specificato non esiste!", platform::Icon::Warning);
    return false;
  }
  std::string why;
  ExchangeDatabase = ExchangeFile::Open(path, why);
  if (!ExchangeDatabase) {
    platform::Message("Attenzione",
                      "Il file scelto non è un file di esportazione valido (" + why + "): nessun annuncio è stato importato.",
                      platform::Icon::Warning);
    return false;
  }
  try {
    ExchangeFile::Rows ads = ExchangeDatabase->Query("SELECT id, titolo, prezzo FROM table_annunci ORDER BY titolo ASC");
    if (ads.values.empty()) {
      CloseExchangeFile();
      return false;
    }
    // Repainting is held back while the rows are added, so a long list does not redraw for each
    // one.
    ListaImporta->setUpdatesEnabled(false);
    for (const auto& ad : ads.values) {
      auto* row = new QTreeWidgetItem(ListaImporta);
      row->setText(0, QString::fromStdString(ad[1]));
      row->setText(1, QString::fromStdString(ad[2] + " €"));
      row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
      row->setData(0, Qt::UserRole, QString::fromStdString(ad[0]));
      row->setCheckState(0, Qt::Unchecked);
    }
    ListaImporta->setUpdatesEnabled(true);
  } catch (const std::exception&) {
    CloseExchangeFile();
    return false;
  }
  return true;
}

void TForm_ImportaAnnunci::CaricaImmagine(const std::string& exchange_id) {
  QPixmap picture;
  try {
    if (ExchangeDatabase) {
      // Adding 0 makes SQLite compare indice as a number even if it was stored as text, so 10
      // comes after 9 and not before it.
      ExchangeFile::Rows thumbs = ExchangeDatabase->Query(
          "SELECT data FROM table_fotosmall2 WHERE idannuncio = ? ORDER BY indice+0 ASC LIMIT 1", {exchange_id});
      if (!thumbs.values.empty()) {
        // The stored text is Base64 and passes through the same preparation as an imported photo,
        // so a thumbnail that cannot be read shows the blank image here and is left out by the
        // import.
        const std::string jpeg = PrepareImportedPhoto(Base64Decode(thumbs.values[0][0]), false, nullptr);
        if (!jpeg.empty()) picture.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<uint>(jpeg.size()), "JPG");
      }
    }
  } catch (const std::exception&) {
    picture = QPixmap();
  }
  if (picture.isNull())
    ShowBlank();
  else
    Image1->setPixmap(picture.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Copies the checked ads into the archive, inside one transaction with a savepoint for each ad. An
// ad that fails is undone on its own and the others stay, yet the result is then false. True thus
// means that at least one ad was checked and that all checked ones went in; imported_ids_ lists
// their new archive ids. The exchange file is closed after the attempt, so a second call returns
// false.
bool TForm_ImportaAnnunci::ImportaAnnunci() {
  imported_ids_.clear();
  if (!ExchangeDatabase || !Database) return false;
  std::vector<std::string> checked;
  for (int i = 0; i < ListaImporta->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ListaImporta->topLevelItem(i);
    if (row->checkState(0) == Qt::Checked) checked.push_back(row->data(0, Qt::UserRole).toString().toStdString());
  }
  bool failed = false;
  const ExchangeFile& file = *ExchangeDatabase;
  SqliteDb& db = *Database;
  try {
    RunInTransaction(db, [&] {
      for (const std::string& source_id : checked) {
        try {
          // Without a savepoint, a statement failing halfway through would leave an ad without
          // some of its linked rows in the common transaction.
          db.Execute("SAVEPOINT exchange_ad");
          ExchangeFile::Rows ad = file.Query("SELECT * FROM table_annunci WHERE id = ?", {source_id});
          if (ad.values.empty()) throw DbError("annuncio non trovato");
          std::vector<std::string> values;
          for (const auto& column : AdColumns()) {
            auto fresh = FreshAdValues().find(column);
            values.push_back(fresh != FreshAdValues().end() ? fresh->second : ad.Field(0, column));
          }
          db.Execute("INSERT INTO table_annunci (" + Join(AdColumns()) + ") VALUES (" +
                         Placeholders(AdColumns().size()) + ")",
                     Bind(values));
          // Needed for the linked rows below and read before another insert changes it.
          const std::string id = std::to_string(db.LastInsertRowId());
          const std::string type = ad.Field(0, "type");
          const std::string code = GetItemCode(type);

          ExchangeFile::Rows photos =
              file.Query("SELECT data, indice FROM table_foto WHERE idannuncio = ? ORDER BY id", {source_id});
          // Every photo is decoded and encoded again; one that cannot be read is left out. A photo
          // row the archive refuses fails the ad: it is not kept without its photos.
          const auto readable = [](const std::string& data) {
            // Broken Base64 or an undecodable picture ends as an empty string, which the loops
            // below skip; an exception leaving this lambda would undo the whole ad.
            try {
              return PrepareImportedPhoto(Base64Decode(data), false, nullptr);
            } catch (const std::exception&) {
              return std::string();
            }
          };
          for (const auto& photo : photos.values) {
            const std::string jpeg = readable(photo[0]);
            if (jpeg.empty()) continue;
            db.Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                       {id, Base64EncodeString(jpeg), photo[1]});
          }
          ExchangeFile::Rows thumbs =
              file.Query("SELECT data, indice FROM table_fotosmall2 WHERE idannuncio = ? ORDER BY id", {source_id});
          for (const auto& thumb : thumbs.values) {
            const std::string jpeg = readable(thumb[0]);
            if (jpeg.empty()) continue;
            db.Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES (?, ?, ?)",
                       {id, Base64EncodeString(jpeg), thumb[1]});
          }

          // Tables besides the three required ones are optional in a file, and querying one that
          // is absent would throw and undo the ad.
          if (file.HasTable("table_spedizione")) {
            ExchangeFile::Rows ship = file.Query(
                "SELECT tuttosubito, dimensione, prezzo, corriere FROM table_spedizione WHERE idannuncio = ? ORDER BY "
                "id LIMIT 1",
                {source_id});
            if (!ship.values.empty())
              db.Execute("INSERT INTO table_spedizione (idannuncio, tuttosubito, dimensione, prezzo, corriere) VALUES "
                         "(?, ?, ?, ?, ?)",
                         {id, ship.values[0][0], ship.values[0][1], ship.values[0][2], ship.values[0][3]});
          }
          // The Instagram row is not copied directly as the shipping and store rows are: its tag
          // goes into the new portal rows, and stays empty when the file has none.
          std::string tag;
          if (file.HasTable("table_instagram_annunci")) {
            ExchangeFile::Rows insta = file.Query(
                "SELECT tag FROM table_instagram_annunci WHERE idannuncio = ? ORDER BY id LIMIT 1", {source_id});
            if (!insta.values.empty()) tag = insta.values[0][0];
          }
          // The portal rows are made anew from the ad's type and the tag. The status has to be
          // cleared before the rows are handed to InsertPortalStatusRows.
          std::vector<PortalStatusRow> rows = NewAdPortalRows(type, tag);
          // The Instagram row starts without a status, as the exchange file hands it over.
          SetPortalRowValues(rows, "table_instagram_annunci", {{"status", ""}});
          InsertPortalStatusRows(db, id, rows);
          if (file.HasTable("table_magazzino")) {
            ExchangeFile::Rows store = file.Query(
                "SELECT reparto, scaffale, posto, quantita, codiceabarre FROM table_magazzino WHERE idannuncio = ? "
                "ORDER BY id LIMIT 1",
                {source_id});
            if (!store.values.empty()) {
              const auto& s = store.values[0];
              db.Execute("INSERT INTO table_magazzino (idannuncio, reparto, scaffale, posto, quantita, codiceabarre) "
                         "VALUES (?, ?, ?, ?, ?, ?)",
                         {id, s[0], s[1], s[2], s[3], s[4]});
            }
          }
          // Mirrors the export: the same layout lists the columns, and an ad without a category
          // row in the file gets one with empty values.
          const std::string table = ExchangeDetailTable(code);
          if (const TableLayout* layout = table.empty() ? nullptr : DetailLayout(table)) {
            std::vector<std::string> detail(layout->columns.size());
            if (file.HasTable(table)) {
              ExchangeFile::Rows source =
                  file.Query("SELECT * FROM " + table + " WHERE idannuncio = ? ORDER BY id LIMIT 1", {source_id});
              for (size_t c = 0; c < layout->columns.size() && !source.values.empty(); ++c)
                detail[c] = source.Field(0, layout->columns[c]);
            }
            detail.insert(detail.begin(), id);
            db.Execute("INSERT INTO " + table + " (idannuncio, " + Join(layout->columns) + ") VALUES (" +
                           Placeholders(layout->columns.size() + 1) + ")",
                       Bind(detail));
          }
          db.Execute("RELEASE exchange_ad");
          // Noted after the release, so an ad that was rolled back does not appear among the
          // imported ids.
          imported_ids_.push_back(id);
        } catch (const std::exception& e) {
          AppendLogLine("Importazione annunci: annuncio " + source_id + " del file non importato: " + e.what());
          failed = true;
          try {
            // ROLLBACK TO undoes the ad's changes but leaves the savepoint open, so the RELEASE is
            // needed to remove it before the next ad sets its own. An error here, as when the
            // savepoint was never set, is swallowed so that the loop goes on.
            db.Execute("ROLLBACK TO exchange_ad");
            db.Execute("RELEASE exchange_ad");
          } catch (...) {
          }
        }
      }
    });
  } catch (const std::exception&) {
    // An exception out of RunInTransaction means that the work as a whole did not go through, so
    // ids noted on the way must not be reported.
    imported_ids_.clear();
    failed = true;
  }
  CloseExchangeFile();
  return !failed && !checked.empty();
}

void TForm_ImportaAnnunci::BtImportaClick() {
  bool any_checked = false;
  for (int i = 0; i < ListaImporta->topLevelItemCount() && !any_checked; ++i)
    any_checked = ListaImporta->topLevelItem(i)->checkState(0) == Qt::Checked;
  if (!any_checked) {
    // Nothing chosen: the window stays open for a choice.
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio da importare!", platform::Icon::Warning);
    return;
  }
  BtImporta->setEnabled(false);
  // The import runs on this thread and keeps the event loop from repainting, so the greyed button
  // is drawn at once.
  BtImporta->repaint();
  if (ImportaAnnunci())
    platform::Message("Conferma", "Importazione avvenuta con successo!", platform::Icon::Information);
  else
    platform::Message("Errore di protezione",
                      "Si è verificato un errore durante l'importazione, se il problema persiste contattare "
                      "l'amministratore del software.",
                      platform::Icon::Warning);
  BtImporta->setEnabled(true);
  // The window closes after a failed import too, because the attempt has normally used up the
  // exchange file and a second one would find none.
  close();
}

void TForm_ImportaAnnunci::BtEliminaDaServerClick() {
  if (platform::Message("Conferma", "Eliminare definitivamente questi annunci dal server?", platform::Icon::Question,
                        platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  // Prevents a second request while the first is under way; DeleteAnswer enables the button again
  // if the deletion fails.
  BtEliminaDaServer->setEnabled(false);
  // The answer may come after the window is closed and deleted. A weak pointer does not keep
  // alive_ going, so it expires with the window, and the callback returns before it touches this.
  std::weak_ptr<bool> alive = alive_;
  StartDeleteFromServer(ServerIdDb, [this, alive](const std::string& answer) {
    if (alive.expired()) return;
    DeleteAnswer(answer);
  });
}

// Anything but the exact answer "OK" counts as a failure and allows another try. On success the
// local side goes as well: the list is emptied, the import disabled and the file closed, and a
// temporary one is removed.
void TForm_ImportaAnnunci::DeleteAnswer(const std::string& answer) {
  if (answer == "OK") {
    platform::Message("Conferma", "Questa lista è stata eliminata dai nostri server.", platform::Icon::Information);
    ListaImporta->clear();
    BtImporta->setEnabled(false);
    CloseExchangeFile();
  } else {
    platform::Message("Errore di protezione", "Si è verificato un errore durante la fase di eliminazione dal server!",
                      platform::Icon::Warning);
    BtEliminaDaServer->setEnabled(true);
  }
}

// The file was downloaded for this import, so the window takes over its removal. That is set
// before loading, so that a file refused by CaricaAnnunci is deleted along with the window.
bool OpenDownloadedExchangeFile(const std::string& file_name, const std::string& server_id) {
  auto* window = new TForm_ImportaAnnunci;
  window->SetServerId(server_id);
  window->RemoveFileWhenDone(file_name);
  if (!window->CaricaAnnunci(file_name)) {
    delete window;  // removes the file
    return false;
  }
  window->show();
  return true;
}

// Same course as for a downloaded file, but without handing over the removal: the given file stays
// where it is. Once shown, the window deletes itself on closing, so the caller needs no pointer to
// it.
bool OpenExchangeFileImport(const std::string& file_name, const std::string& server_id) {
  auto* window = new TForm_ImportaAnnunci;
  window->SetServerId(server_id);
  if (!window->CaricaAnnunci(file_name)) {
    delete window;
    return false;
  }
  window->show();
  return true;
}
