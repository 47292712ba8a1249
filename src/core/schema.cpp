/*
 * Brings the main database and the attached photo file up to the current table layout at start,
 * and deletes an ad's rows across its tables. The column lists in kCatalogue feed the CREATE TABLE
 * statements; RunSchema then runs the step functions in order, and they create what is missing,
 * write first rows for existing ads and add later columns. There is no version number: checks on
 * tables and columns decide what still has to run. The order of the steps matters, because the
 * per-ad fills read table_annunci and the signature rows need table_opzioni, both made in the
 * first step.
 */
#include "core/schema.h"

#include <functional>
#include <stdexcept>
#include <string_view>

#include "core/ad_status.h"
#include "core/database.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text_helpers.h"
#include "core/ebay_category.h"

// Becomes true in the run that has to create table_ricambiauto. Once the table exists, later
// starts leave it false.
bool RicambiConversionNeeded = false;

namespace {

// Null until SetSplashTextHandler is called; SplashText checks it, so the schema also runs without
// a splash screen.
void (*splash_text_handler)(const std::string&) = nullptr;

// Column lists in stored order; a column without a type is TEXT. The order is part of the
// file format: rows are inserted by position.
struct TableDef {
  // Matched by ColumnsOf letter for letter, so callers must use the same case as here.
  std::string_view name;
  // CreateStatement splits this text at each comma, so a type with a comma inside its brackets
  // would be cut in two; VARCHAR(2) is fine.
  std::string_view columns;
};

// A change here reaches new tables alone. For files that already have the table, a new column also
// needs a MigrateColumns call, and the positional INSERT statements below need one more question
// mark and value.
constexpr TableDef kCatalogue[] = {
    // ultimamodifica is added by the last migration step, also on a new file.
    {"table_annunci",
     "id INTEGER PRIMARY KEY, titolo, testo, type, prezzo, hidephone, vendicome, datainserimento DATETIME, status, "
     "skippreview, link, idsubito, rif, regione, citta, provincia, autoup, autopageup, note, preferito, locked, "
     "datavendita DATE, telefono, map, datapubblicazione, linkimage, pagina, visite, mail, gruppo, adid, webid, "
     "datawebid DATETIME, vat, gruppo2, preferiti"},
    {"table_auto",
     "id INTEGER PRIMARY KEY, idannuncio, marca, modello, allestimento, anno, km, carburante, tipologia, cambio, "
     "classeemissioni, posti, porte, colore, mese, status, cv, kw, mg_carbrand, mg_carmodel, mg_codice, "
     "mg_optional"},
    {"table_moto",
     "id INTEGER PRIMARY KEY, idannuncio, marca, modello, allestimento, anno, km, cilindrata, tipologia, "
     "status, mese"},
    {"table_ricambiauto",
     "id INTEGER PRIMARY KEY, idannuncio, condizioni, tipologia, quantita, ricambio, modelloauto, anno, cc, "
     "alimentazione, km, codicemotore, kw, codiceproduttore"},
    {"table_nautica", "id INTEGER PRIMARY KEY, idannuncio, tipologia, lunghezza, anno"},
    {"table_generico",
     "id INTEGER PRIMARY KEY, idannuncio, tipologia, status, categoria, additional, additional2, additional3, "
     "additional4"},
    {"table_appartamenti",
     "id INTEGER PRIMARY KEY, idannuncio, vendesi, superficie, locali, piano, bagni, riscaldamento, classe, "
     "parcheggio, optional, condizioni, disponibile, indirizzo, civico, mqutilizzabili, parcheggioincluso"},
    {"table_localicommerciali",
     "id INTEGER PRIMARY KEY, idannuncio, vendesi, tipologia, superficie, locali, piano, bagni, riscaldamento, "
     "classe, parcheggio, optional, condizioni, disponibile, indirizzo, civico, cessioneattivita, tipoattivita"},
    {"table_terrenigarage",
     "id INTEGER PRIMARY KEY, idannuncio, vendesi, superficie, indirizzo, civico, soloterreno, bagni, rooms, "
     "tipologiaterreno, elettricitapresente, accessodallastrada"},
    {"table_casevacanza",
     "id INTEGER PRIMARY KEY, idannuncio, superficie, locali, piano, bagni, riscaldamento, classe, parcheggio, "
     "optional, disponibile, indirizzo, civico, affittobreve, cin"},
    {"table_postiletto",
     "id INTEGER PRIMARY KEY, idannuncio, tipologia, affittasia, fumatori, piano, bagni, riscaldamento, classe, "
     "parcheggio, optional, condizioni, disponibile, indirizzo, civico"},
    {"table_abbigliamento", "id INTEGER PRIMARY KEY, idannuncio, tipologia, per, condizioni"},
    {"table_bambini", "id INTEGER PRIMARY KEY, idannuncio, tipologia, fasciadieta, condizioni"},
    {"table_animali", "id INTEGER PRIMARY KEY, idannuncio, tipologia, certificazione, datarilascio, rilasciatada"},
    {"table_bordo", "id INTEGER PRIMARY KEY, idannuncio, spessore, colore"},
    {"table_spedizione", "id INTEGER PRIMARY KEY, idannuncio, tuttosubito, dimensione, prezzo, corriere"},
    {"table_rent", "id INTEGER PRIMARY KEY, idannuncio, rent_price, rent_duration, rent_km, rent_acconto"},
    {"table_magazzino", "id INTEGER PRIMARY KEY, idannuncio, reparto, scaffale, posto, quantita INT, codiceabarre"},
    {"table_multititolo", "id INTEGER PRIMARY KEY, idannuncio, titolo"},
    {"table_statistiche", "id INTEGER PRIMARY KEY, idannuncio, inizio DATETIME, fine DATETIME, visite, email"},
    {"table_fotosmall2", "id INTEGER PRIMARY KEY, idannuncio, data, indice INT"},
    {"table_foto", "id INTEGER PRIMARY KEY, idannuncio, data, indice INT, datasmall"},
    {"table_marketplace_annunci",
     "id INTEGER PRIMARY KEY, idannuncio, categoria, citta, status, iderase, datapubblicazione, pagina, visite, "
     "datavendita DATE"},
    {"table_instagram_annunci", "id INTEGER PRIMARY KEY, idannuncio, status, datapubblicazione, datavendita DATE, tag"},
    {"table_aaannunci_annunci",
     "id INTEGER PRIMARY KEY, idannuncio, Regione, citta, categoria, status, ids, pagina, visite, email, deletead, "
     "datavendita DATE"},
    {"table_tessivarno_annunci",
     "id INTEGER PRIMARY KEY, idannuncio, status, categoria, adid, datapubblicazione, pagina, visite, images"},
    {"table_autoscout24_annunci",
     "id INTEGER PRIMARY KEY, idannuncio, status, categoria, adid, datapubblicazione, pagina, visite"},
    {"table_multigestionalemotori_annunci",
     "id INTEGER PRIMARY KEY, idannuncio, status, categoria, category_l1, category_l2, adid, datapubblicazione, "
     "pagina, visite, mail"},
    {"table_idealista_annunci",
     "id INTEGER PRIMARY KEY, idannuncio, status, categoria, adid, datapubblicazione, pagina, visite, agente"},
    {"table_sitoweb_annunci",
     "id INTEGER PRIMARY KEY, idannuncio, status, categoria, adid, datapubblicazione, pagina, visite"},
    {"table_ebay_annunci",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, idannuncio, status, settore, marketplace_id TEXT DEFAULT 'EBAY_IT', "
     "ebay_category_id, sku, offer_id, listing_id, condition_id, quantity, price, datapubblicazione, "
     "data_ultimo_update, errore_codice, errore_messaggio, pagina, visite"},
    {"table_multipubblicatore_images", "id INTEGER PRIMARY KEY, idannuncio, images"},
    {"table_archiviomercatinifacebook", "id INTEGER PRIMARY KEY, idannuncio, data DATETIME, gruppo, idgruppo"},
    {"table_subitodelete", "id INTEGER PRIMARY KEY, idannuncio, titolo, idsubito, adid, dataeliminazione DATETIME"},
    {"table_idealista_agenti", "id INTEGER PRIMARY KEY, contactid, nome, cognome, email, telefono"},
    {"table_ebay_config",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, account_name, marketplace_id TEXT DEFAULT 'EBAY_IT', refresh_token, "
     "access_token, token_expiration, payment_policy_id, fulfillment_policy_id, return_policy_id, "
     "merchant_location_key, sandbox TEXT DEFAULT '0'"},
    {"table_aaannunci_auto",
     "id INTEGER PRIMARY KEY, idannuncio, categoria, marca, modello, anno, km, carburante, tipologia, cambio, "
     "emissioni, cilindrata, Colore"},
    {"table_aaannunci_veicoli",
     "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia, marca, modello, carrozzeria, anno, km, carburante, "
     "cambio, emissioni, cilindrata, Colore, ore"},
    {"table_aaannunci_moto", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia, marca"},
    {"table_aaannunci_immobili", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia"},
    {"table_aaannunci_nautica", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia"},
    {"table_aaannunci_informatica", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia, marca"},
    {"table_aaannunci_elettronica", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia"},
    {"table_aaannunci_fotovideo", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia, marca"},
    {"table_aaannunci_telefonia", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia"},
    {"table_aaannunci_elettrodomestici", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia"},
    {"table_aaannunci_mobili", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia"},
    {"table_aaannunci_hobby", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia"},
    {"table_aaannunci_sport", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia, marca"},
    {"table_aaannunci_animali", "id INTEGER PRIMARY KEY, idannuncio, categoria, tipologia, razza"},
    {"table_opzioni", "id INTEGER PRIMARY KEY, opzione, valore"},
    {"table_cookie", "id INTEGER PRIMARY KEY, cookie, valuelist, portale"},
    {"table_backup", "id INTEGER PRIMARY KEY, path, datainserimento DATETIME"},
    {"table_currentcounter", "id INTEGER PRIMARY KEY, counter INTEGER NOT NULL, monthyear TEXT NOT NULL"},
    {"table_monthlycounters", "id INTEGER PRIMARY KEY, countervalue INTEGER NOT NULL, monthyear TEXT NOT NULL"},
    {"table_schedule",
     "id INTEGER PRIMARY KEY, daynumber INT, giorno, ora TIME, pagina, gruppo, last, "
     "lastbool VARCHAR(2)"},
    {"table_gruppi", "id INTEGER PRIMARY KEY, nome"},
    {"table_raccolta", "id INTEGER PRIMARY KEY, dataimage, dataimagesmall, album, datainserimento DATETIME"},
    {"table_clienti",
     "id INTEGER PRIMARY KEY, cognome, nome, indirizzo, cap, citta, provincia, nazione, telefono, cellulare, email, "
     "banca, iban, swift, note, checktelefonate, checksms, checkemail, Gruppo, creazione DATETIME"},
    {"table_clienti_gruppi", "id INTEGER PRIMARY KEY, nome"},
    {"table_query",
     "id INTEGER PRIMARY KEY, iduser, categoria, sub1, testosub1, sub2, testosub2, sub3, testosub3, sub4, "
     "testosub4, sub5, testosub5, sub6, testosub6, datarichiesta DATETIME"},
    {"table_agenda",
     "id INTEGER PRIMARY KEY, oggetto, nota, data DATETIME, suono, avvisaprima, smarca, userid, colore"},
    {"table_whatsapp", "id INTEGER PRIMARY KEY, messaggio"},
    {"table_autoreply", "id INTEGER PRIMARY KEY, testo"},
    {"table_autoreplylog", "id INTEGER PRIMARY KEY, data DATE, iduser"},
    {"graphic_elements",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, client_id INTEGER, element_type, testo, position_x INTEGER, "
     "position_y INTEGER, size_x INTEGER, size_y INTEGER, color, image BLOB"},
    // The runs that marked status rows, and the rows' old values (publishing/run_rows).
    {"table_esecuzioni", "id INTEGER PRIMARY KEY, tabella, testo, colonne"},
    {"table_esecuzioni_righe", "id INTEGER PRIMARY KEY, esecuzione INTEGER, riga INTEGER, marcata INTEGER, status, valori"},
    // The new publications under way (publishing/publication_marks).
    {"table_pubblicazioni_in_corso", "id INTEGER PRIMARY KEY, portale, idannuncio, inizio DATETIME"},
};

// Removes spaces but not tabs or line breaks. The result is a view into the caller's text, so it
// lives no longer than that text; here that is a string literal.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view ColumnsOf(std::string_view table) {
  for (const auto& def : kCatalogue)
    if (def.name == table) return def.columns;
  // A name absent from the catalogue is a programming error. Thrown during one of RunSchema's
  // steps, it is caught there, logged, and ends the remaining steps.
  throw std::logic_error("tabella sconosciuta: " + std::string(table));
}

// "CREATE TABLE <target> (...)" with the catalogue columns of table; untyped columns get TEXT.
std::string CreateStatement(std::string_view table, std::string_view target = {}) {
  // The target serves when the table is made under a qualified name: table_foto with target
  // dbfoto.table_foto takes the catalogue columns of the first and creates the second.
  std::string sql = "CREATE TABLE " + std::string(target.empty() ? table : target) + " (";
  std::string_view rest = ColumnsOf(table);
  bool first = true;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view column = Trim(rest.substr(0, comma));
    // For the last column there is no comma: substr has then taken the whole remainder, and the
    // empty view set here ends the loop.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (!first) sql += ", ";
    first = false;
    sql += column;
    // A space inside the trimmed column means it already has a type. In table_magazzino "quantita
    // INT" stays as it is, while "reparto" becomes "reparto TEXT".
    if (column.find(' ') == std::string_view::npos) sql += " TEXT";
  }
  return sql + ")";
}

// Dereferences without a check, so Database must be open. RunSchema and RepairImportedTexts return
// early when it is not; DeleteAdRows leaves that to its caller.
SqliteDb& Db() { return *Database; }

void Create(std::string_view table) { Db().Execute(CreateStatement(table)); }

// An existing table is left alone even when it lacks newer columns; bringing those in is the work
// of MigrateColumns.
void CreateIfMissing(std::string_view table) {
  if (!Db().TableExists(table)) Create(table);
}

// Creates a missing table and, in the same transaction, its indexes and rows: a table is
// never left without the rows it is created with. True when it was created.
bool CreateWithRows(std::string_view table, const std::function<void()>& fill) {
  // With the table already there, fill does not run either. The per-ad rows are therefore written
  // once, for the ads present at that moment; ads added later get no row from here.
  if (Db().TableExists(table)) return false;
  RunInTransaction(Db(), [&] {
    Create(table);
    fill();
  });
  return true;
}

// IF NOT EXISTS looks at the index name alone: when the name is taken, even by an index on another
// table, nothing is created. The column text goes into the statement unchanged, so it may hold a
// sort order ("idannuncio ASC") or several columns ("pagina, datavendita, status").
void Index(std::string_view name, std::string_view table, std::string_view column) {
  Db().Execute("CREATE INDEX IF NOT EXISTS " + std::string(name) + " ON " + std::string(table) + " (" +
               std::string(column) + ")");
}

void InsertOption(const std::string& key) { Db().Execute("INSERT INTO table_opzioni VALUES (NULL, ?, ?)", {key, ""}); }

// Decides on the code that GetItemCode derives from the type, compared as text.
// RealEstateAndWarehouse uses it to choose which ads receive a row in table_idealista_annunci.
bool IsRealEstate(const std::string& type) {
  const std::string code = GetItemCode(type);
  for (const char* c : {"7", "29", "43", "30", "31", "32", "33", "8"})
    if (code == c) return true;
  return false;
}

struct AdRow {
  std::string id;
  std::string type;
};

// The list is complete before the caller starts writing, so the inserts do not run in the middle
// of reading. The order by id also makes the numbers given out in table_magazzino rise with the ad
// id.
std::vector<AdRow> ReadAds() {
  ResultTable result = Db().Query("SELECT id, type FROM table_annunci ORDER BY id");
  std::vector<AdRow> ads;
  for (int i = 0; i < result.RowCount(); ++i) ads.push_back({result.Field(i, 0), result.Field(i, 1)});
  return ads;
}

// One fresh row per ad; a failing row is logged and skipped. values() returns the bound
// values of the ad's row, or an empty list to leave the ad out.
void InsertForEachAd(const std::string& sql, const std::function<SqlParams(const AdRow&)>& values) {
  for (const AdRow& ad : ReadAds()) {
    // Called outside the try block: an exception from values() is not skipped like a failing row
    // but leaves the loop and reaches the caller's transaction.
    SqlParams params = values(ad);
    if (params.empty()) continue;
    // When a row breaks a constraint, SQLite undoes that one statement and keeps the transaction
    // open, so the rows written before and after it remain.
    try {
      Db().Execute(sql, params);
    } catch (const std::exception& e) {
      AddLog("Riga non scritta per l'annuncio " + ad.id + ": " + e.what());
    }
  }
}

// Column migrations: each group runs only when its first column is missing, in one
// transaction, so a column is never left added without its back-fill.
enum class Fill { None, Value, Expression };
struct NewColumn {
  const char* name;
  // With None the existing rows hold NULL in the new column, because the ALTER TABLE gives no
  // default. A later SQL comparison with an empty string does not match them.
  Fill fill = Fill::None;
  const char* value = "";  // the bound value, or the SQL expression
  // Should repeat the type in kCatalogue, so that new and migrated files declare the column alike;
  // lastbool passes VARCHAR(2) for this reason.
  const char* type = "TEXT";
};

void MigrateColumns(std::string_view table, std::initializer_list<NewColumn> columns) {
  // The first column stands for the whole group, so the list must not be empty. A column appended
  // to an existing group would not reach files that already have the first one; it needs a call of
  // its own, as mg_optional has in VehiclePortals.
  if (Db().ColumnExists(table, columns.begin()->name)) return;
  const std::string t(table);
  RunInTransaction(Db(), [&] {
    for (const NewColumn& c : columns) {
      // A later column of the group that is already there is skipped together with its back-fill,
      // so the values stored in it are not overwritten.
      if (Db().ColumnExists(table, c.name)) continue;
      const std::string column = std::string("\"") + c.name + "\"";
      // SQLite appends an added column at the end of the table. The catalogue must therefore list
      // migrated columns last and in the order of their migrations, as vat, gruppo2 and preferiti
      // in table_annunci, or positional inserts would fill different columns in new and old files.
      Db().Execute("ALTER TABLE " + t + " ADD " + column + " " + c.type);
      // Value is bound as a parameter, while Expression is pasted in as SQL and so can name
      // another column: mqutilizzabili = superficie copies that value row by row. An expression
      // must come from the code, not from user input.
      if (c.fill == Fill::Value)
        Db().Execute("UPDATE " + t + " SET " + column + " = ?", {c.value});
      else if (c.fill == Fill::Expression)
        Db().Execute("UPDATE " + t + " SET " + column + " = " + c.value);
    }
  });
}

// For steps whose failure must not stop the ones after them; without it an exception would reach
// RunSchema and end the remaining steps. It catches std::exception and what derives from it; other
// thrown types pass through.
template <class Step>
void IgnoringErrors(const char* what, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    AddLog(std::string(what) + ": " + e.what());
  }
}

// Asks this connection for its attached databases. Statements with the dbfoto prefix fail when
// that name is not attached.
bool PhotoFileAttached() {
  return Db().Query("SELECT name FROM pragma_database_list WHERE name = ?", {"dbfoto"}).RowCount() > 0;
}

void SplashText(const std::string& text) {
  if (splash_text_handler) splash_text_handler(text);
}

// --- steps -----------------------------------------------------------------

void CreateMainTables() {
  CreateIfMissing("table_annunci");
  CreateIfMissing("table_bordo");

  // The photo file itself (through its own connection); with a network location the
  // attached file gets the table too, so photo reads and deletes find it.
  if (PhotoDatabase && !PhotoDatabase->TableExists("table_foto")) PhotoDatabase->Execute(CreateStatement("table_foto"));
  // An attached file has its own sqlite_master, which is why it is queried by its qualified name.
  // If both connections use the same file, the table just made above is found here and not created
  // twice. lower() is there because SQLite treats table names without regard to case.
  if (PhotoFileAttached() &&
      Db().Query("SELECT name FROM dbfoto.sqlite_master WHERE type = 'table' AND lower(name) = ?", {"table_foto"})
              .RowCount() == 0)
    Db().Execute(CreateStatement("table_foto", "dbfoto.table_foto"));

  CreateIfMissing("table_auto");
  CreateIfMissing("table_moto");
  if (!Db().TableExists("table_ricambiauto")) {
    Create("table_ricambiauto");
    // Set after Create has returned: if the creation throws, the flag keeps its old value and the
    // next start tries again.
    RicambiConversionNeeded = true;
  }
  CreateIfMissing("table_nautica");
  CreateIfMissing("table_generico");

  // The first value is the literal word that LoadPortalCookies looks for in the cookie column,
  // beside the portal tag.
  CreateWithRows("table_cookie", [] {
    Db().Execute("INSERT INTO table_cookie VALUES (NULL, ?, ?, ?)", {"cookie", "", ""});
  });

  for (const char* t : {"table_appartamenti", "table_localicommerciali", "table_terrenigarage", "table_casevacanza",
                        "table_abbigliamento", "table_bambini"})
    CreateIfMissing(t);

  // These keys are inserted when the table is created. The loop near the end of this function
  // looks after three of them in files whose table is older.
  CreateWithRows("table_opzioni", [] {
    for (const char* key :
         {"firma", "firmamarketplace", "firmapagina", "firmainstagram", "firmatessivarno", "firmaautoscout24"})
      InsertOption(key);
  });

  CreateIfMissing("table_animali");
  CreateWithRows("table_statistiche", [] { Index("IndiceIdAnnuncio", "table_statistiche", "idannuncio ASC"); });
  CreateIfMissing("table_multititolo");
  CreateIfMissing("table_marketplace_annunci");
  CreateIfMissing("table_aaannunci_annunci");
  for (const char* t :
       {"table_aaannunci_auto", "table_aaannunci_veicoli", "table_aaannunci_moto", "table_aaannunci_immobili",
        "table_aaannunci_nautica", "table_aaannunci_informatica", "table_aaannunci_elettronica",
        "table_aaannunci_fotovideo", "table_aaannunci_telefonia", "table_aaannunci_elettrodomestici",
        "table_aaannunci_mobili", "table_aaannunci_hobby", "table_aaannunci_sport", "table_aaannunci_animali"})
    CreateIfMissing(t);
  CreateIfMissing("table_schedule");
  CreateIfMissing("table_autoreplylog");
  // The id is given as 1 instead of NULL, so the single starting row has a known id and does not
  // depend on SQLite's numbering.
  CreateWithRows("table_autoreply", [] { Db().Execute("INSERT INTO table_autoreply VALUES (?, ?)", {1, ""}); });
  CreateIfMissing("table_whatsapp");

  // These indexes affect speed, not results, so a failure is logged and the tables below are still
  // created. One catch covers the group: the first failing index skips the others in it until the
  // next start.
  IgnoringErrors("Indici annunci", [] {
    Index("indexid", "table_annunci", "id");
    Index("indextitolo", "table_annunci", "titolo");
    Index("indexprezzo", "table_annunci", "prezzo");
    Index("indexidmarketplace", "table_marketplace_annunci", "id");
    Index("indexidannunciomarketplace", "table_marketplace_annunci", "idannuncio");
  });

  for (const char* t : {"table_postiletto", "table_agenda", "table_clienti", "table_clienti_gruppi", "table_query",
                        "table_gruppi", "table_raccolta"})
    CreateIfMissing(t);

  for (const char* key : {"firmamarketplace", "firmapagina", "firmainstagram"})
    IgnoringErrors("Opzione firma", [key] {
      // On a new file this finds the rows inserted a moment ago and adds nothing. In an older file
      // a missing key is added, and the value of an existing one is left as the user wrote it.
      if (Db().Query("SELECT id FROM table_opzioni WHERE opzione = ?", {key}).RowCount() == 0) InsertOption(key);
    });

  CreateIfMissing("table_spedizione");
}

void InstagramAndFirstMigrations() {
  // Each ad already in the file gets one row here. The insert is positional: NULL lets SQLite
  // choose the id, and the five values fill idannuncio, status, datapubblicazione, datavendita and
  // tag.
  CreateWithRows("table_instagram_annunci", [] {
    InsertForEachAd("INSERT INTO table_instagram_annunci VALUES (NULL, ?, ?, ?, ?, ?)",
                    [](const AdRow& ad) -> SqlParams {
                      return {ad.id, AdStatus::Ready, "", "", ""};
                    });
  });
  // On a new file the catalogue has already created this column, so the call returns at its first
  // check; the ALTER TABLE and the back-fill are for files made before it.
  MigrateColumns("table_annunci", {{"vat", Fill::Value, "-1"}});
  MigrateColumns("table_nautica", {{"anno", Fill::Value, "2023"}});
  MigrateColumns("table_annunci", {{"gruppo2"}});
  MigrateColumns("table_instagram_annunci", {{"tag"}});
  CreateIfMissing("table_archiviomercatinifacebook");

  CreateWithRows("table_tessivarno_annunci", [] {
    Index("indexidtessivarno", "table_tessivarno_annunci", "id");
    Index("indexidannunciotessivarno", "table_tessivarno_annunci", "idannuncio");
    InsertOption("firmatessivarno");
    InsertForEachAd("INSERT INTO table_tessivarno_annunci VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?)",
                    [](const AdRow& ad) -> SqlParams { return {ad.id, AdStatus::Ready, ad.type, "", "", "", "", ""}; });
  });

  // A signature broken by an old import starts with res["id: it is emptied.
  Db().Execute("UPDATE table_opzioni SET valore = ? WHERE opzione = ? AND substr(valore, 1, 7) = ?",
               {"", "firma", "res[\"id"});

  // Photos of never-saved ads (temporary ids) are removed at every start. The ids are picked
  // from the idannuncio index alone, so the start does not read every photo of the file.
  IgnoringErrors("Pulizia foto", [] {
    // The CAST is needed because idannuncio is a TEXT column: compared as text, "10000000" sorts
    // before "9999999" and would be kept. As numbers, 9999999 stays and 10000000 is deleted; a
    // text that is not a number casts to 0 and stays. When dbfoto is not attached the statement
    // fails, which is logged, and the start goes on.
    Db().Execute(
        "DELETE FROM dbfoto.table_foto WHERE idannuncio IN (SELECT DISTINCT idannuncio FROM dbfoto.table_foto "
        "WHERE CAST(idannuncio AS INTEGER) > ?)",
        {9999999});
  });

  MigrateColumns("table_annunci", {{"preferiti", Fill::Value, "-"}});
}

void VehiclePortals() {
  CreateWithRows("table_autoscout24_annunci", [] {
    Index("indexidautoscout24", "table_autoscout24_annunci", "id");
    Index("indexidannuncioautoscout24", "table_autoscout24_annunci", "idannuncio");
    InsertOption("firmaannunciautoscout24");
    InsertForEachAd("INSERT INTO table_autoscout24_annunci VALUES (NULL, ?, ?, ?, ?, ?, ?, ?)",
                    [](const AdRow& ad) -> SqlParams { return {ad.id, AdStatus::Ready, ad.type, "", "", "", ""}; });
  });
  MigrateColumns("table_auto", {{"cv"}, {"kw"}});
  Index("indicerif", "table_annunci", "rif");

  CreateWithRows("table_multigestionalemotori_annunci", [] {
    // The ten values follow the catalogue order, so the two fixed numbers land in category_l1 and
    // category_l2, the same for each ad. categoria stays empty here, unlike in the other portal
    // tables, where it takes the ad's type.
    InsertForEachAd(
        "INSERT INTO table_multigestionalemotori_annunci VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [](const AdRow& ad) -> SqlParams { return {ad.id, AdStatus::Ready, "", "16777216", "16842752", "", "", "", "", ""}; });
  });
  MigrateColumns("table_auto", {{"mg_carbrand"}, {"mg_carmodel"}, {"mg_codice"}, {"mg_optional"}});
  // Not a repetition: a file that already has mg_carbrand skips the whole group above, and this
  // separate call is what gives it mg_optional.
  MigrateColumns("table_auto", {{"mg_optional"}});

  // One name per file: only the first request can create it, none when table_statistiche's
  // IndiceIdAnnuncio exists.
  for (const char* t : {"table_multigestionalemotori_annunci", "table_autoscout24_annunci", "table_marketplace_annunci",
                        "table_tessivarno_annunci", "table_instagram_annunci"})
    Index("indiceidannuncio", t, "idannuncio");

  if (!Db().TableExists("table_currentcounter")) {
    Create("table_currentcounter");
    CreateIfMissing("table_monthlycounters");
  }
}

void Thumbnails() {
  // The presence of the new table marks the conversion as done, so the copy and the splash message
  // belong to a single start.
  if (Db().TableExists("table_fotosmall2")) return;
  SplashText("Conversione anteprime in corso, attendere...");
  RunInTransaction(Db(), [] {
    CreateThumbnailTable(Db());
    // The unqualified name reaches the main file's old photo table first, else the photo file's.
    IgnoringErrors("Conversione anteprime", [] {
      // The ids are copied too, so a thumbnail keeps the id of its photo row. The columns are
      // named because the two tables differ in order: datasmall is the last column of table_foto
      // and goes into data, the third one here. A failed copy is logged inside the transaction, so
      // the new table is kept all the same.
      Db().Execute(
          "INSERT INTO table_fotosmall2 (id, idannuncio, data, indice) "
          "SELECT id, idannuncio, datasmall, indice FROM table_foto");
    });
  });
  // Runs after the transaction, and just in the start that created table_fotosmall2, because later
  // starts return at the top of the function.
  if (Db().TableExists("table_fotosmall")) Db().Execute("DROP TABLE table_fotosmall");
}

void RealEstateAndWarehouse() {
  CreateIfMissing("table_idealista_agenti");
  CreateWithRows("table_idealista_annunci", [] {
    Index("indexididealista", "table_idealista_annunci", "id");
    Index("indexidannuncioidealista", "table_idealista_annunci", "idannuncio");
    InsertForEachAd("INSERT INTO table_idealista_annunci VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?)",
                    [](const AdRow& ad) -> SqlParams {
                      // The empty list is the signal for InsertForEachAd to pass over the ad, so
                      // ads that are not real estate have no row in this table.
                      if (!IsRealEstate(ad.type)) return {};
                      return {ad.id, AdStatus::Ready, ad.type, "", "", "", "", ""};
                    });
  });
  CreateWithRows("table_magazzino", [] {
    Index("indexidannunciomagazzino", "table_magazzino", "idannuncio");
    Index("indexcodiceabarre", "table_magazzino", "codiceabarre");
    // The first number lies between 100000000 and 499999999 and grows by one per ad; with a "0" in
    // front it makes a ten-digit code. From 123456789 the first ad gets 0123456789 and the second
    // 0123456790. The leading zero survives because codiceabarre is a TEXT column.
    long long number = RandomInRange(100000000, 500000000);
    // The counter is captured by reference so that it carries on from ad to ad. It advances even
    // when the insert then fails, which leaves a gap but no double number. Uniqueness rests on
    // this counting, since the index on codiceabarre is not a UNIQUE one.
    InsertForEachAd(
        "INSERT INTO table_magazzino VALUES (NULL, ?, ?, ?, ?, ?, ?)",
        [&number](const AdRow& ad) -> SqlParams { return {ad.id, "", "", "", "0", "0" + std::to_string(number++)}; });
  });
  MigrateColumns("table_casevacanza", {{"affittobreve"}, {"cin"}});
  MigrateColumns("table_schedule", {{"last", Fill::Value, "0"}, {"lastbool", Fill::Value, "0", "VARCHAR(2)"}});
  MigrateColumns("table_tessivarno_annunci", {{"images"}});
}

void LaterTables() {
  CreateIfMissing("graphic_elements");
  CreateWithRows("table_multipubblicatore_images",
                 [] { Index("indexwebimages", "table_multipubblicatore_images", "idannuncio"); });
  MigrateColumns("table_spedizione", {{"corriere", Fill::Value, "poste_italiane"}});
  CreateWithRows("table_subitodelete", [] { Index("indexiddelete", "table_subitodelete", "idannuncio"); });
  Index("idx_datapubblicazione", "table_multigestionalemotori_annunci", "datapubblicazione");
  Index("IndiceIdSpedizione", "table_spedizione", "idannuncio");

  CreateWithRows("table_sitoweb_annunci", [] {
    Index("indexidsitoweb", "table_sitoweb_annunci", "id");
    Index("indexidannunciositoweb", "table_sitoweb_annunci", "idannuncio");
    InsertOption("firmaannuncisitoweb");
    InsertForEachAd("INSERT INTO table_sitoweb_annunci VALUES (NULL, ?, ?, ?, ?, ?, ?, ?)",
                    [](const AdRow& ad) -> SqlParams { return {ad.id, AdStatus::Ready, ad.type, "", "", "", ""}; });
  });
  CreateWithRows("table_ebay_annunci", [] {
    // Tied to the creation of table_ebay_annunci and part of its transaction: a file that already
    // has the listings table does not come through here again.
    CreateIfMissing("table_ebay_config");
    Index("idx_ebay_idannuncio", "table_ebay_annunci", "idannuncio");
    Index("idx_ebay_sku", "table_ebay_annunci", "sku");
    Index("idx_ebay_listing_id", "table_ebay_annunci", "listing_id");
    InsertForEachAd(
        "INSERT INTO table_ebay_annunci VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [](const AdRow& ad) -> SqlParams {
          // EBAY_IT is written out because a positional insert supplies a value for each column,
          // so the DEFAULT in the catalogue does not come into play. settore takes the result of
          // EbayCategoryFromType, not the raw type that other portal tables store. The seventeen
          // values must stay in step with the question marks and the catalogue.
          return {ad.id, AdStatus::Ready, EbayCategoryFromType(ad.type), "EBAY_IT", "", "", "", "", "1", "", "", "", "", "", "",
                  "",    ""};
        });
  });
  CreateIfMissing("table_rent");
  CreateIfMissing("table_esecuzioni");
  CreateWithRows("table_esecuzioni_righe",
                 [] { Index("indexesecuzionirighe", "table_esecuzioni_righe", "esecuzione"); });
  CreateIfMissing("table_pubblicazioni_in_corso");
}

void LastMigrations() {
  MigrateColumns("table_terrenigarage", {{"soloterreno", Fill::Value, "0"},
                                         {"bagni", Fill::Value, ""},
                                         {"rooms", Fill::Value, ""},
                                         {"tipologiaterreno", Fill::Value, ""}});
  // A statement like this reads superficie as it stands at the moment of the migration; later
  // changes to superficie do not carry over to mqutilizzabili.
  MigrateColumns("table_appartamenti",
                 {{"mqutilizzabili", Fill::Expression, "superficie"}, {"parcheggioincluso", Fill::Value, "0"}});
  MigrateColumns("table_localicommerciali",
                 {{"cessioneattivita", Fill::Value, "0"}, {"tipoattivita", Fill::Value, ""}});
  // A second call for the same table, because each group is judged by its own first column: a file
  // that has soloterreno but not elettricitapresente still receives these two.
  MigrateColumns("table_terrenigarage",
                 {{"elettricitapresente", Fill::Value, "-1"}, {"accessodallastrada", Fill::Value, "-1"}});
  // The catalogue leaves this column out, so new files get it here as well and it ends up last in
  // both. It is filled by an UPDATE because SQLite does not accept datetime('now') as the default
  // of an added column. Existing ads all get the time of the migration, in UTC.
  MigrateColumns("table_annunci", {{"ultimamodifica", Fill::Expression, "datetime('now')", "DATETIME"}});
}

// True when an index of the table (in that schema) starts with the idannuncio column.
bool HasAdIdIndex(const std::string& schema, const std::string& table) {
  // Position 0 is the first column of an index. One that has idannuncio further on, such as
  // (status, idannuncio), does not count, because a search by idannuncio alone cannot seek in it.
  // The schema is passed to both functions so that a table of the same name in the other file is
  // not examined instead.
  return Db().Query("SELECT 1 FROM pragma_index_list(?, ?) AS l, pragma_index_info(l.name, ?) AS i "
                    "WHERE i.seqno = 0 AND lower(i.name) = 'idannuncio' LIMIT 1",
                    {table, schema, schema})
             .RowCount() > 0;
}

// Every start: each per-ad table gets an idannuncio index when it has none, so that a full
// delete of many ads does not scan every table once per ad. The names are our own (index
// names are unique per file without regard to case).
void AdIdIndexes() {
  std::vector<std::string> tables = PerAdTables();
  // The same four tables that DeleteAdRows clears after the PerAdTables loop; the two lists have
  // to change together, or the delete would scan a table that has no index.
  for (const char* t : {"table_ricambiauto", "table_magazzino", "table_multititolo", "table_statistiche"})
    tables.push_back(t);
  for (const std::string& qualified : tables) {
    // Here the ad is found by id, the primary key, and the table has no idannuncio column.
    if (qualified == "table_annunci") continue;
    // A name with a dot is split into schema and table: "dbfoto.table_foto" gives dbfoto and
    // table_foto. A name without one, such as "table_auto", belongs to main.
    const size_t dot = qualified.find('.');
    const std::string schema = dot == std::string::npos ? "main" : qualified.substr(0, dot);
    const std::string table = dot == std::string::npos ? qualified : qualified.substr(dot + 1);
    IgnoringErrors("Indice idannuncio", [&] {
      // These returns leave the lambda, not the function, so the loop goes on with the next table.
      if (schema == "dbfoto" && !PhotoFileAttached()) return;
      // A table can still be missing when one of RunSchema's steps has failed before creating it.
      if (schema == "main" && !Db().TableExists(table)) return;
      if (HasAdIdIndex(schema, table)) return;
      // Cuts the six characters of "table_": table_foto gives the index
      // dbfoto.idx_idannuncio_foto. In CREATE INDEX the schema goes before the index name, and the
      // table after ON must stand without it.
      const std::string suffix = table.rfind("table_", 0) == 0 ? table.substr(6) : table;
      Db().Execute("CREATE INDEX IF NOT EXISTS " + schema + ".idx_idannuncio_" + suffix + " ON " + table +
                   " (idannuncio)");
    });
  }
}

}  // namespace

// Set it before RunSchema to receive the conversion message; passing null turns the messages off
// again.
void SetSplashTextHandler(void (*handler)(const std::string&)) { splash_text_handler = handler; }

// Works on the connection it is given, not on the global one. The table must not exist yet,
// because the CREATE TABLE has no IF NOT EXISTS and would throw; Thumbnails checks this first. The
// indexes serve look-ups by ad and by thumbnail id.
void CreateThumbnailTable(SqliteDb& db) {
  db.Execute(CreateStatement("table_fotosmall2"));
  db.Execute("CREATE INDEX IF NOT EXISTS indexidannunciofotosmall2 ON table_fotosmall2 (idannuncio)");
  db.Execute("CREATE INDEX IF NOT EXISTS indexidfotosmall2 ON table_fotosmall2 (id)");
}

void RunSchema() {
  // Without an open database there is nothing to do, and the helpers below would dereference a
  // null Database.
  if (!Database) return;
  try {
    // The first exception from any of these calls skips the rest of them. What was already created
    // stays, and at the next start the existence checks pass over it.
    CreateMainTables();
    InstagramAndFirstMigrations();
    VehiclePortals();
    Thumbnails();
    RealEstateAndWarehouse();
    LaterTables();
    LastMigrations();
  } catch (const std::exception& e) {
    // The steps after the failing one run at the next start.
    AddLog(std::string("Aggiornamento del database interrotto: ") + e.what());
  }
  // Outside the try block, so the indexes are brought up to date even after an interrupted update.
  // From here on each part catches its own errors.
  AdIdIndexes();
  // The main list's counts and the order of its page are read from this index alone, not
  // from the ads' wide rows.
  IgnoringErrors("Indice lista", [] { Index("idx_lista_pagina", "table_annunci", "pagina, datavendita, status"); });
  // The unsold ads in the list's own order: a page is read from it without sorting the archive.
  IgnoringErrors("Indice ordine lista", [] {
    // A query can use this partial index if it repeats the condition datavendita = '' and sorts by
    // the same CAST expression. The CAST gives numeric order, since as text page "10" comes before
    // page "9". Ads whose datavendita is NULL are not in it. It is written out in full because
    // Index() has no place for a WHERE clause.
    Db().Execute("CREATE INDEX IF NOT EXISTS idx_lista_ordine ON table_annunci (CAST(pagina AS INTEGER)) "
                 "WHERE datavendita = ''");
  });
  // A verify or import finds each listed remote id's row: one look-up each, not one scan.
  IgnoringErrors("Indici id remoti", [] {
    Index("idx_idealista_adid", "table_idealista_annunci", "adid");
    Index("idx_autoscout24_adid", "table_autoscout24_annunci", "adid");
    Index("idx_sitoweb_adid", "table_sitoweb_annunci", "adid");
  });
}

void RepairImportedTexts() {
  if (!Database) return;
  IgnoringErrors("Pulizia testi", [] {
    // A fragment of a web form's markup that can be left inside an ad's text. It is matched
    // character by character, so the smallest difference leaves the text as it is.
    const std::string piece = "me=\"annuncio_descrizione\" rows=\"10\" class=\"form-control mandatory d-none\"";
    // Held until the end of the lambda, so the lock covers the whole update and is released even
    // when the statement throws.
    DatabaseLockGuard guard;
    // The instr condition limits the writing to the ads that contain the fragment; without it each
    // ad's row would be rewritten. A NULL text does not satisfy it and stays NULL. The fragment is
    // bound twice, for REPLACE and for instr.
    Db().Execute("UPDATE table_annunci SET testo = REPLACE(testo, ?, ?) WHERE instr(testo, ?) > 0", {piece, "", piece});
  });
}

const std::vector<std::string>& PerAdTables() {
  // Built at the first call and shared by reference afterwards. A new table with one or more rows
  // per ad belongs here, so that DeleteAdRows empties it and AdIdIndexes gives it an index. The
  // names go straight into SQL text, and the one with the dbfoto prefix needs the photo file
  // attached.
  static const std::vector<std::string> tables = {"table_annunci",
                                                  "table_multipubblicatore_images",
                                                  "table_tessivarno_annunci",
                                                  "table_idealista_annunci",
                                                  "table_autoscout24_annunci",
                                                  "table_multigestionalemotori_annunci",
                                                  "table_sitoweb_annunci",
                                                  "table_ebay_annunci",
                                                  "dbfoto.table_foto",
                                                  "table_fotosmall2",
                                                  "table_auto",
                                                  "table_moto",
                                                  "table_nautica",
                                                  "table_generico",
                                                  "table_appartamenti",
                                                  "table_terrenigarage",
                                                  "table_casevacanza",
                                                  "table_localicommerciali",
                                                  "table_abbigliamento",
                                                  "table_bambini",
                                                  "table_animali",
                                                  "table_postiletto",
                                                  "table_bordo",
                                                  "table_marketplace_annunci",
                                                  "table_aaannunci_annunci",
                                                  "table_aaannunci_animali",
                                                  "table_aaannunci_auto",
                                                  "table_aaannunci_elettrodomestici",
                                                  "table_aaannunci_elettronica",
                                                  "table_aaannunci_fotovideo",
                                                  "table_aaannunci_hobby",
                                                  "table_aaannunci_immobili",
                                                  "table_aaannunci_informatica",
                                                  "table_aaannunci_mobili",
                                                  "table_aaannunci_moto",
                                                  "table_aaannunci_nautica",
                                                  "table_aaannunci_sport",
                                                  "table_aaannunci_telefonia",
                                                  "table_aaannunci_veicoli",
                                                  "table_spedizione",
                                                  "table_instagram_annunci",
                                                  "table_rent"};
  return tables;
}

void DeleteAdRows(const std::string& ad_id) {
  SqliteDb& db = Db();
  // sqlite3_get_autocommit returns non-zero when no transaction is open. Each DELETE would then be
  // committed by itself, and an error halfway would leave an ad with part of its rows gone. The
  // caller opens the transaction and rolls it back if this function throws.
  if (sqlite3_get_autocommit(db.Handle())) throw DbError("DeleteAdRows senza transazione");
  for (const std::string& table : PerAdTables()) {
    // table_annunci holds the ad itself, under id; the other tables refer to it through
    // idannuncio.
    const char* key = table == "table_annunci" ? "id" : "idannuncio";
    db.Execute("DELETE FROM " + table + " WHERE " + key + " = ?", {ad_id});
  }
  // These four hold per-ad rows too but are not in PerAdTables, so they are cleared here, inside
  // the same transaction.
  for (const char* table : {"table_ricambiauto", "table_magazzino", "table_multititolo", "table_statistiche"})
    db.Execute(std::string("DELETE FROM ") + table + " WHERE idannuncio = ?", {ad_id});
}
