// The schema routine on real files: catalogue, seeds, fresh portal rows, migrations, repairs.
#include "core/schema.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/database.h"
#include "core/database_setup.h"
#include "core/random.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Every table with its columns in stored order; a column without a type is TEXT.
// This is the file format: rows are inserted by position.
const std::vector<std::pair<std::string, std::string>> kExpectedTables = {
    {"table_annunci",
     "id INTEGER PRIMARY KEY, titolo, testo, type, prezzo, hidephone, vendicome, datainserimento DATETIME, status, "
     "skippreview, link, idsubito, rif, regione, citta, provincia, autoup, autopageup, note, preferito, locked, "
     "datavendita DATE, telefono, map, datapubblicazione, linkimage, pagina, visite, mail, gruppo, adid, webid, "
     "datawebid DATETIME, vat, gruppo2, preferiti, ultimamodifica DATETIME"},
    {"table_auto",
     "id INTEGER PRIMARY KEY, idannuncio, marca, modello, allestimento, anno, km, carburante, tipologia, cambio, "
     "classeemissioni, posti, porte, colore, mese, status, cv, kw, mg_carbrand, mg_carmodel, mg_codice, mg_optional"},
    {"table_moto",
     "id INTEGER PRIMARY KEY, idannuncio, marca, modello, allestimento, anno, km, cilindrata, tipologia, status, mese"},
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
     "id INTEGER PRIMARY KEY, idannuncio, vendesi, tipologia, superficie, locali, piano, bagni, riscaldamento, classe, "
     "parcheggio, optional, condizioni, disponibile, indirizzo, civico, cessioneattivita, tipoattivita"},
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
    {"dbfoto.table_foto", "id INTEGER PRIMARY KEY, idannuncio, data, indice INT, datasmall"},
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
     "id INTEGER PRIMARY KEY, daynumber INT, giorno, ora TIME, pagina, gruppo, last, lastbool VARCHAR(2)"},
    {"table_gruppi", "id INTEGER PRIMARY KEY, nome"},
    {"table_raccolta", "id INTEGER PRIMARY KEY, dataimage, dataimagesmall, album, datainserimento DATETIME"},
    {"table_clienti",
     "id INTEGER PRIMARY KEY, cognome, nome, indirizzo, cap, citta, provincia, nazione, telefono, cellulare, email, "
     "banca, iban, swift, note, checktelefonate, checksms, checkemail, Gruppo, creazione DATETIME"},
    {"table_clienti_gruppi", "id INTEGER PRIMARY KEY, nome"},
    {"table_query",
     "id INTEGER PRIMARY KEY, iduser, categoria, sub1, testosub1, sub2, testosub2, sub3, testosub3, sub4, testosub4, "
     "sub5, testosub5, sub6, testosub6, datarichiesta DATETIME"},
    {"table_agenda",
     "id INTEGER PRIMARY KEY, oggetto, nota, data DATETIME, suono, avvisaprima, smarca, userid, colore"},
    {"table_whatsapp", "id INTEGER PRIMARY KEY, messaggio"},
    {"table_autoreply", "id INTEGER PRIMARY KEY, testo"},
    {"table_autoreplylog", "id INTEGER PRIMARY KEY, data DATE, iduser"},
    {"graphic_elements",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, client_id INTEGER, element_type, testo, position_x INTEGER, position_y "
     "INTEGER, size_x INTEGER, size_y INTEGER, color, image BLOB"},
    {"table_esecuzioni", "id INTEGER PRIMARY KEY, tabella, testo, colonne"},
    {"table_esecuzioni_righe",
     "id INTEGER PRIMARY KEY, esecuzione INTEGER, riga INTEGER, marcata INTEGER, status, valori"},
    {"table_pubblicazioni_in_corso", "id INTEGER PRIMARY KEY, portale, idannuncio, inizio DATETIME"},
};

struct ExpectedColumn {
  std::string name;
  std::string type = "TEXT";
  bool primary_key = false;
  // Stays false for the id columns as well: SQLite reports notnull as 0 for an INTEGER PRIMARY KEY
  // that has no NOT NULL of its own.
  bool not_null = false;
  // Holds the SQL text of the default with its quotes, for example 'EBAY_IT' including both
  // apostrophes, because dflt_value returns it in that form. Empty means the column has no
  // default.
  std::string default_value;
};

// Cuts the text at each separator and strips the spaces around the parts, so "id INTEGER PRIMARY
// KEY, titolo" cut at commas gives "id INTEGER PRIMARY KEY" and "titolo". Empty text gives an
// empty vector, not one empty part, and a separator at the very end adds no part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) {
    size_t begin = part.find_first_not_of(' ');
    size_t end = part.find_last_not_of(' ');
    // A part made only of spaces has no first character to start from; substr with npos would
    // throw, so it becomes an empty string.
    parts.push_back(begin == std::string::npos ? "" : part.substr(begin, end - begin + 1));
  }
  return parts;
}

// Turns a catalogue string into columns by reading each entry word by word: the name, then type
// words until a constraint word ends the scan. "counter INTEGER NOT NULL" gives type INTEGER with
// not_null set. Entries are cut at commas and read up to one constraint, so a type such as
// DECIMAL(10,2) or a column with both NOT NULL and DEFAULT does not fit this notation.
std::vector<ExpectedColumn> ParseColumns(const std::string& columns) {
  std::vector<ExpectedColumn> result;
  for (const std::string& entry : Split(columns, ',')) {
    std::vector<std::string> words = Split(entry, ' ');
    ExpectedColumn column;
    // Relies on each entry holding at least a name, because Split returns no words at all for an
    // empty entry.
    column.name = words[0];
    std::string type;
    for (size_t i = 1; i < words.size(); ++i) {
      if (words[i] == "PRIMARY") {
        column.primary_key = true;
        // Stopping here keeps KEY and AUTOINCREMENT out of the type. AUTOINCREMENT is compared
        // separately, at the end of ExpectTableAsCatalogue.
        break;
      }
      if (words[i] == "NOT") {
        column.not_null = true;
        break;
      }
      if (words[i] == "DEFAULT") {
        // Takes exactly one word after DEFAULT, so a default in the catalogue must be present and
        // contain no spaces.
        column.default_value = words[i + 1];
        break;
      }
      type += (type.empty() ? "" : " ") + words[i];
    }
    // Only a type that was written replaces the TEXT preset; "titolo" alone keeps TEXT, "data
    // DATETIME" does not.
    if (!type.empty()) column.type = type;
    result.push_back(column);
  }
  return result;
}

// Looks a table up by its exact catalogue name, so "table_foto" finds the main file's entry and
// "dbfoto.table_foto" the one of the photo file. An unknown name gives an empty string, which the
// new-file test uses to spot tables that the catalogue does not list.
std::string ExpectedColumnsOf(const std::string& table) {
  for (const auto& [name, columns] : kExpectedTables)
    if (name == table) return columns;
  return {};
}

// Compares a stored table with its expected column list (names, order, types, keys).
void ExpectTableAsCatalogue(const std::string& schema, const std::string& table, const std::string& columns) {
  SCOPED_TRACE(schema + "." + table);
  ResultTable info =
      Database->Query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?, ?)", {table, schema});
  std::vector<ExpectedColumn> expected = ParseColumns(columns);
  // Guards the indexing of expected below. A fatal assertion leaves only this helper, so the
  // calling test goes on with its next table.
  ASSERT_EQ(info.RowCount(), static_cast<int>(expected.size()));
  for (int i = 0; i < info.RowCount(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(info.Field(i, 0), expected[i].name);
    EXPECT_EQ(info.Field(i, 1), expected[i].type);
    EXPECT_EQ(info.Field(i, 2), expected[i].not_null ? "1" : "0");
    EXPECT_EQ(info.Field(i, 3), expected[i].default_value);
    // pk is the column's position within the primary key, counted from 1, so "1" is right for
    // these single-column keys and "0" means not part of the key.
    EXPECT_EQ(info.Field(i, 4), expected[i].primary_key ? "1" : "0");
  }
  std::string sql = Database->Query("SELECT sql FROM " + schema + ".sqlite_master WHERE name = ?", {table}).Scalar();
  EXPECT_EQ(sql.find("AUTOINCREMENT") != std::string::npos, columns.find("AUTOINCREMENT") != std::string::npos);
}

// Writes an older main file made of the given statements (no parameters).
void WriteOldFile(const TempDataFolder& folder, const std::vector<std::string>& statements,
                  const std::vector<std::pair<std::string, SqlParams>>& rows = {}) {
  // The connection is local to this function, so its lifetime ends before the caller builds
  // TestDatabases on the same folder.
  SqliteDb db(folder.file("Archive.opt"));
  // The statements run first so that the tables exist when the rows go in. Row values are bound,
  // which lets texts with quotes, such as broken signatures, be stored exactly as written.
  for (const auto& sql : statements) db.Execute(sql);
  for (const auto& [sql, params] : rows) db.Execute(sql, params);
}

// An old ad table: the current columns without vat, gruppo2, preferiti, ultimamodifica.
const char* kOldAnnunci =
    "CREATE TABLE table_annunci (id INTEGER PRIMARY KEY, titolo TEXT, testo TEXT, type TEXT, prezzo TEXT, "
    "hidephone TEXT, vendicome TEXT, datainserimento DATETIME, status TEXT, skippreview TEXT, link TEXT, "
    "idsubito TEXT, rif TEXT, regione TEXT, citta TEXT, provincia TEXT, autoup TEXT, autopageup TEXT, note TEXT, "
    "preferito TEXT, locked TEXT, datavendita DATE, telefono TEXT, map TEXT, datapubblicazione TEXT, "
    "linkimage TEXT, pagina TEXT, visite TEXT, mail TEXT, gruppo TEXT, adid TEXT, webid TEXT, datawebid DATETIME)";

// Builds an insert for WriteOldFile: OldAd(3, "2 - Auto") gives an ad with id 3 and the title
// "Annuncio 3". The id is chosen by the test so that it can predict the idannuncio values of the
// rows the schema routine adds. Columns not named here stay NULL.
std::pair<std::string, SqlParams> OldAd(int id, const std::string& type) {
  return {"INSERT INTO table_annunci (id, titolo, type, testo) VALUES (?, ?, ?, ?)",
          {id, "Annuncio " + std::to_string(id), type, "testo"}};
}

// Every object and row of both files, for before/after comparisons.
std::string Dump(bool with_main_photo_table = true) {
  std::string out;
  for (const std::string schema : {"main", "dbfoto"}) {
    // Sorting by type and name gives the text a fixed order, independent of the order in which the
    // objects were created.
    ResultTable objects =
        Database->Query("SELECT type, name, sql FROM " + schema + ".sqlite_master ORDER BY type, name");
    for (int i = 0; i < objects.RowCount(); ++i) {
      const std::string& name = objects.Field(i, 1);
      // Skips only the main file's table_foto, which comes back on a second start. The table of
      // the same name in dbfoto stays in the dump, because its photos must survive a restart
      // unchanged.
      if (!with_main_photo_table && schema == "main" && name == "table_foto") continue;
      out += schema + "|" + objects.Field(i, 0) + "|" + name + "|" + objects.Field(i, 2) + "\n";
      // Other objects, such as indexes, are fully described by their SQL; only tables have rows to
      // add.
      if (objects.Field(i, 0) != "table") continue;
      ResultTable rows = Database->Query("SELECT * FROM " + schema + "." + name + " ORDER BY rowid");
      for (int r = 0; r < rows.RowCount(); ++r) {
        // The <n> mark tells NULL from an empty string. Without it, a run that turned one into the
        // other would leave the dump unchanged.
        for (int c = 0; c < rows.ColumnCount(); ++c) out += rows.Field(r, c) + (rows.IsNull(r, c) ? "<n>|" : "|");
        out += "\n";
      }
    }
  }
  return out;
}

// Maps each ad id to one column's value, so comparing the map checks both which ads have a row and
// what it holds, regardless of row order. Several rows for one ad fold into one entry, the last
// one read, so the map alone does not reveal duplicates.
std::map<std::string, std::string> RowsByAd(const std::string& table, const std::string& column) {
  std::map<std::string, std::string> result;
  ResultTable rows = Database->Query("SELECT idannuncio, " + column + " FROM " + table);
  for (int i = 0; i < rows.RowCount(); ++i) result[rows.Field(i, 0)] = rows.Field(i, 1);
  return result;
}

}  // namespace

// Compares in both directions: the catalogue loop finds missing or altered tables, the loop over
// sqlite_master finds additional ones. The second start is needed because the main file's
// table_foto appears only then.
TEST(Schema, NewFileHasEveryCatalogueTableWithItsColumnsInOrder) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  {
    // Lives in its own block so that it is destroyed before restarted opens the same folder.
    TestDatabases databases(folder);
    for (const auto& [name, columns] : kExpectedTables) {
      if (name == "table_foto") continue;  // the main file's old photo table: checked after a restart
      // rfind with position 0 is a prefix test. The 7 is the length of "dbfoto.", so
      // "dbfoto.table_foto" is split into the database dbfoto and the table table_foto.
      bool photo = name.rfind("dbfoto.", 0) == 0;
      ExpectTableAsCatalogue(photo ? "dbfoto" : "main", photo ? name.substr(7) : name, columns);
    }
    // Nothing beyond the catalogue (sqlite_sequence belongs to the AUTOINCREMENT tables).
    ResultTable tables = Database->Query(
        "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY name");
    // An empty column list means the name is not in the catalogue, so each unexpected table fails
    // with its own name in the message.
    for (int i = 0; i < tables.RowCount(); ++i)
      EXPECT_FALSE(ExpectedColumnsOf(tables.Field(i, 0)).empty()) << tables.Field(i, 0);
    // Two catalogue entries are not in the main file at this point: dbfoto.table_foto belongs to
    // the photo file, and the main file's table_foto is created at the next start.
    EXPECT_EQ(tables.RowCount(), static_cast<int>(kExpectedTables.size()) - 2);
  }
  TestDatabases restarted(folder);
  ExpectTableAsCatalogue("main", "table_foto", ExpectedColumnsOf("table_foto"));
  // Covers both starts, since dialogs was created before either of them: neither building the file
  // nor reopening it may show a message.
  EXPECT_TRUE(dialogs.Texts().empty());
}

// Checks what a brand-new file contains besides its empty tables: the single cookie and autoreply
// rows, the signature options with empty values, and the indexes with the table each belongs to.
TEST(Schema, NewFileSeedsAndIndexes) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  // Cleared first so that the check after the start proves that this start set the flag, not an
  // earlier test in the same process.
  RicambiConversionNeeded = false;
  TestDatabases databases(folder);
  EXPECT_TRUE(RicambiConversionNeeded);

  ResultTable cookie = Database->Query("SELECT id, cookie, valuelist, portale FROM table_cookie");
  ASSERT_EQ(cookie.RowCount(), 1);
  EXPECT_EQ(cookie.Field(0, 1), "cookie");
  EXPECT_EQ(cookie.Field(0, 2), "");
  EXPECT_EQ(cookie.Field(0, 3), "");

  ResultTable autoreply = Database->Query("SELECT id, testo FROM table_autoreply");
  ASSERT_EQ(autoreply.RowCount(), 1);
  EXPECT_EQ(autoreply.Field(0, 0), "1");
  EXPECT_EQ(autoreply.Field(0, 1), "");

  // Ordered by id, which makes the order of insertion part of the check.
  ResultTable options = Database->Query("SELECT opzione, valore FROM table_opzioni ORDER BY id");
  std::vector<std::string> keys;
  for (int i = 0; i < options.RowCount(); ++i) {
    keys.push_back(options.Field(i, 0));
    EXPECT_EQ(options.Field(i, 1), "");
  }
  // firmatessivarno is expected twice. Comparing vectors rather than sets pins that repetition as
  // well as the order, so removing the second row would fail here.
  EXPECT_EQ(keys, (std::vector<std::string>{"firma", "firmamarketplace", "firmapagina", "firmainstagram",
                                            "firmatessivarno", "firmaautoscout24", "firmatessivarno",
                                            "firmaannunciautoscout24", "firmaannuncisitoweb"}));

  // Index name -> table; indiceidannuncio never appears beside table_statistiche's IndiceIdAnnuncio.
  const std::vector<std::pair<std::string, std::string>> indexes = {
      {"IndiceIdAnnuncio", "table_statistiche"},
      {"indexid", "table_annunci"},
      {"indextitolo", "table_annunci"},
      {"indexprezzo", "table_annunci"},
      {"indicerif", "table_annunci"},
      {"indexidmarketplace", "table_marketplace_annunci"},
      {"indexidannunciomarketplace", "table_marketplace_annunci"},
      {"indexidtessivarno", "table_tessivarno_annunci"},
      {"indexidannunciotessivarno", "table_tessivarno_annunci"},
      {"indexidautoscout24", "table_autoscout24_annunci"},
      {"indexidannuncioautoscout24", "table_autoscout24_annunci"},
      {"indexidannunciofotosmall2", "table_fotosmall2"},
      {"indexidfotosmall2", "table_fotosmall2"},
      {"indexididealista", "table_idealista_annunci"},
      {"indexidannuncioidealista", "table_idealista_annunci"},
      {"indexidannunciomagazzino", "table_magazzino"},
      {"indexcodiceabarre", "table_magazzino"},
      {"indexwebimages", "table_multipubblicatore_images"},
      {"indexiddelete", "table_subitodelete"},
      {"idx_datapubblicazione", "table_multigestionalemotori_annunci"},
      {"IndiceIdSpedizione", "table_spedizione"},
      {"indexidsitoweb", "table_sitoweb_annunci"},
      {"indexidannunciositoweb", "table_sitoweb_annunci"},
      {"idx_ebay_idannuncio", "table_ebay_annunci"},
      {"idx_ebay_sku", "table_ebay_annunci"},
      {"idx_ebay_listing_id", "table_ebay_annunci"},
      {"indexesecuzionirighe", "table_esecuzioni_righe"},
  };
  // The comparison with = respects upper and lower case, so an index must have exactly this
  // spelling and sit on the listed table.
  for (const auto& [index, table] : indexes)
    EXPECT_EQ(
        Database->Query("SELECT tbl_name FROM main.sqlite_master WHERE type = 'index' AND name = ?", {index}).Scalar(),
        table)
        << index;
  // SQLite treats index names as equal regardless of case within one database, so indiceidannuncio
  // and IndiceIdAnnuncio cannot exist side by side. lower() makes the count cover every spelling,
  // and it must be 1.
  EXPECT_EQ(Database
                ->Query("SELECT count(*) FROM main.sqlite_master WHERE type = 'index' AND "
                        "lower(name) = 'indiceidannuncio'")
                .Scalar(),
            "1");
  EXPECT_EQ(Database->Query("SELECT tbl_name FROM dbfoto.sqlite_master WHERE name = 'indexidannunciofoto'").Scalar(),
            "table_foto");
}

// Starts on an old file with three tables and follows the upgrade: missing columns are added and
// filled, each ad gets its portal rows, and a broken signature is emptied. The count of 3 at the
// end shows that firmamarketplace and firmainstagram were added while the existing firmapagina was
// not added a second time.
TEST(Schema, OlderFileGetsPortalRowsMigrationsAndRepairs) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  // The four ads differ in type because the portal rows depend on it; one type contains quotes, to
  // show that it is copied unchanged. The row for ad 9 in table_appartamenti has no matching ad,
  // so the back-fill must go by the rows of that table, not by the ads.
  WriteOldFile(folder,
               {kOldAnnunci,
                "CREATE TABLE table_appartamenti (id INTEGER PRIMARY KEY, idannuncio TEXT, vendesi TEXT, "
                "superficie TEXT, locali TEXT, piano TEXT, bagni TEXT, riscaldamento TEXT, classe TEXT, "
                "parcheggio TEXT, optional TEXT, condizioni TEXT, disponibile TEXT, indirizzo TEXT, civico TEXT)",
                "CREATE TABLE table_opzioni (id INTEGER PRIMARY KEY, opzione TEXT, valore TEXT)"},
               {OldAd(1, "2 - Auto"),
                OldAd(2, "7 - Appartamenti \"lusso\""),
                OldAd(3, "5 - Ricambi auto"),
                OldAd(4, "33 - Case vacanza"),
                {"INSERT INTO table_appartamenti (idannuncio, superficie) VALUES (?, ?)", {"2", "85"}},
                {"INSERT INTO table_appartamenti (idannuncio, superficie) VALUES (?, ?)", {"9", ""}},
                {"INSERT INTO table_opzioni VALUES (NULL, ?, ?)", {"firma", "res[\"id\":\"12\"] firma rotta"}},
                {"INSERT INTO table_opzioni VALUES (NULL, ?, ?)", {"firmapagina", "Saluti res[\"id"}}});
  // Building TestDatabases stands for a program start and runs the schema routine, so the old file
  // has to be complete before this line.
  TestDatabases databases(folder);

  // Migrated tables end with exactly the catalogue's columns, in order.
  for (const char* table : {"table_annunci", "table_appartamenti"})
    ExpectTableAsCatalogue("main", table, ExpectedColumnsOf(table));

  const std::map<std::string, std::string> types = {
      {"1", "2 - Auto"}, {"2", "7 - Appartamenti \"lusso\""}, {"3", "5 - Ricambi auto"}, {"4", "33 - Case vacanza"}};
  const std::string ready = "Pronto per la pubblicazione";
  // Each of the four ads must appear, whatever its type; a missing or additional ad makes the map
  // comparison fail.
  std::map<std::string, std::string> all_ready = {{"1", ready}, {"2", ready}, {"3", ready}, {"4", ready}};
  for (const char* table : {"table_tessivarno_annunci", "table_autoscout24_annunci", "table_instagram_annunci",
                            "table_multigestionalemotori_annunci", "table_sitoweb_annunci", "table_ebay_annunci"})
    EXPECT_EQ(RowsByAd(table, "status"), all_ready) << table;
  // These three tables take the ad's full type text as categoria, quotes included.
  EXPECT_EQ(RowsByAd("table_tessivarno_annunci", "categoria"), types);
  EXPECT_EQ(RowsByAd("table_autoscout24_annunci", "categoria"), types);
  EXPECT_EQ(RowsByAd("table_sitoweb_annunci", "categoria"), types);
  // Idealista: real-estate ads only.
  EXPECT_EQ(RowsByAd("table_idealista_annunci", "categoria"),
            (std::map<std::string, std::string>{{"2", types.at("2")}, {"4", types.at("4")}}));
  // The same two ads as above, 2 and 4: the car and the car parts get no row here at all, rather
  // than a row with another status.
  EXPECT_EQ(RowsByAd("table_idealista_annunci", "status"),
            (std::map<std::string, std::string>{{"2", ready}, {"4", ready}}));
  // Only the car parts ad, number 3, receives a sector number. The others still have a row, with
  // an empty settore.
  EXPECT_EQ(RowsByAd("table_ebay_annunci", "settore"),
            (std::map<std::string, std::string>{{"1", ""}, {"2", ""}, {"3", "9886"}, {"4", ""}}));
  // Reads the row of ad 3 to check the starting values: a marketplace and a condition are set,
  // while sku and visite read as empty.
  ResultTable ebay = Database->Query(
      "SELECT marketplace_id, condition_id, sku, visite FROM table_ebay_annunci WHERE idannuncio = ?", {"3"});
  EXPECT_EQ(ebay.Field(0, 0), "EBAY_IT");
  EXPECT_EQ(ebay.Field(0, 1), "1");
  EXPECT_EQ(ebay.Field(0, 2), "");
  EXPECT_EQ(ebay.Field(0, 3), "");
  // Ad 1 is a car. Unlike the portal tables above, this one leaves categoria empty and describes
  // the type through the two category numbers.
  ResultTable mgm = Database->Query(
      "SELECT categoria, category_l1, category_l2 FROM table_multigestionalemotori_annunci WHERE idannuncio = ?",
      {"1"});
  EXPECT_EQ(mgm.Field(0, 0), "");
  EXPECT_EQ(mgm.Field(0, 1), "16777216");
  EXPECT_EQ(mgm.Field(0, 2), "16842752");

  // Column back-fills.
  EXPECT_EQ(RowsByAd("table_appartamenti", "mqutilizzabili"),
            (std::map<std::string, std::string>{{"2", "85"}, {"9", ""}}));
  // This new column gets the constant 0 in both rows, while mqutilizzabili above takes over
  // superficie: 85 stays 85, and an empty value stays empty.
  EXPECT_EQ(RowsByAd("table_appartamenti", "parcheggioincluso"),
            (std::map<std::string, std::string>{{"2", "0"}, {"9", "0"}}));
  // These are the four columns that kOldAnnunci lacks, so whatever they hold was put there by the
  // upgrade.
  ResultTable ads = Database->Query("SELECT vat, preferiti, ultimamodifica, gruppo2 FROM table_annunci ORDER BY id");
  ASSERT_EQ(ads.RowCount(), 4);
  for (int i = 0; i < ads.RowCount(); ++i) {
    EXPECT_EQ(ads.Field(i, 0), "-1");
    EXPECT_EQ(ads.Field(i, 1), "-");
    // Nineteen characters is the length of a date with time in the form yyyy-mm-dd hh:mm:ss.
    // Checking the length avoids pinning the moment at which the test ran.
    EXPECT_EQ(ads.Field(i, 2).size(), 19u) << ads.Field(i, 2);
    EXPECT_EQ(ads.Field(i, 3), "");
  }

  // The broken signature is emptied, the other one is kept.
  EXPECT_EQ(Database->Query("SELECT valore FROM table_opzioni WHERE opzione = ?", {"firma"}).Scalar(), "");
  // This text contains the broken fragment too, but after "Saluti ", and only a value that begins
  // with it is emptied.
  EXPECT_EQ(Database->Query("SELECT valore FROM table_opzioni WHERE opzione = ?", {"firmapagina"}).Scalar(),
            "Saluti res[\"id");
  // Existing option table: only the missing keys of the every-start check are added.
  EXPECT_EQ(Database
                ->Query("SELECT count(*) FROM table_opzioni WHERE opzione IN (?, ?, ?)",
                        {"firmamarketplace", "firmapagina", "firmainstagram"})
                .Scalar(),
            "3");
}

// Checks that old ads get warehouse rows with consecutive barcodes, and that the first number
// depends only on the seed. The whole setup runs twice in fresh folders, and both runs must give
// the same three codes.
TEST(Schema, WarehouseBarcodesRunFromTheSeededRandomStart) {
  ScriptedDialogs dialogs;
  std::vector<std::string> first_run;
  for (int run = 0; run < 2; ++run) {
    TempDataFolder folder;
    // The ids have gaps on purpose: ad 7 must get start + 1 and ad 12 start + 2, so the code
    // advances by row and not by ad id.
    WriteOldFile(folder, {kOldAnnunci}, {OldAd(3, "2 - Auto"), OldAd(7, "2 - Auto"), OldAd(12, "2 - Auto")});
    // Must come before TestDatabases, because the starting number is drawn while the schema
    // routine runs. Seeding later would make the two runs differ.
    SeedRandom(4242);
    TestDatabases databases(folder);
    ResultTable rows = Database->Query(
        "SELECT idannuncio, reparto, scaffale, posto, quantita, codiceabarre FROM table_magazzino ORDER BY id");
    ASSERT_EQ(rows.RowCount(), 3);
    std::vector<std::string> barcodes;
    for (int i = 0; i < 3; ++i) {
      // The joined text is empty only if all three location fields are empty.
      EXPECT_EQ(rows.Field(i, 1) + rows.Field(i, 2) + rows.Field(i, 3), "");
      EXPECT_EQ(rows.Field(i, 4), "0");
      barcodes.push_back(rows.Field(i, 5));
    }
    EXPECT_EQ(rows.Field(0, 0), "3");
    EXPECT_EQ(rows.Field(2, 0), "12");
    // Fatal, because the next line reads the first character and stoll needs digits to parse.
    ASSERT_EQ(barcodes[0].size(), 10u);
    EXPECT_EQ(barcodes[0][0], '0');
    // stoll drops the leading zero, which is why the expected codes below put it back:
    // "0100000007" reads as 100000007, and the next code is "0100000008".
    long long start = std::stoll(barcodes[0]);
    EXPECT_GE(start, 100000000);
    // The range keeps the number at nine digits, so together with the leading zero a code has ten
    // characters. Even the highest start, 499999999, gives 500000001 for the third row.
    EXPECT_LT(start, 500000000);
    EXPECT_EQ(barcodes[1], "0" + std::to_string(start + 1));
    EXPECT_EQ(barcodes[2], "0" + std::to_string(start + 2));
    if (run == 0)
      first_run = barcodes;
    else
      EXPECT_EQ(barcodes, first_run);
  }
}

// Pins the condition for emptying a signature: the value must begin with res["id, whatever
// follows.
TEST(Schema, SignatureRepairEmptiesOnlyTheBrokenForm) {
  ScriptedDialogs dialogs;
  // The first two values begin with the broken form. The others each miss it by one detail: no
  // quote before id, a space in front, or quotes in ordinary text. They must come back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"res[\"id\":\"5\"]", ""},
      {"res[\"id", ""},
      {"res[id", "res[id"},
      {" res[\"id", " res[\"id"},
      {"Mario \"Auto\" Rossi", "Mario \"Auto\" Rossi"},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored);
    // A fresh folder for each case, because the repair happens at the start, on the file as it was
    // written beforehand.
    TempDataFolder folder;
    WriteOldFile(folder, {"CREATE TABLE table_opzioni (id INTEGER PRIMARY KEY, opzione TEXT, valore TEXT)"},
                 {{"INSERT INTO table_opzioni VALUES (NULL, ?, ?)", {"firma", stored}}});
    TestDatabases databases(folder);
    EXPECT_EQ(Database->Query("SELECT valore FROM table_opzioni WHERE opzione = ?", {"firma"}).Scalar(), expected);
  }
}

// The schema routine runs at every start, so it must leave a file that is already up to date
// alone. This is checked twice: by calling RunSchema on the open databases, and by closing and
// reopening them.
TEST(Schema, RunningTwiceChangesNothing) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  WriteOldFile(folder, {kOldAnnunci}, {OldAd(1, "7 - Appartamenti"), OldAd(2, "2 - Auto")});
  // Declared outside the block because it has to outlive the first TestDatabases.
  std::string after_first;
  {
    TestDatabases databases(folder);
    after_first = Dump();
    RunSchema();
    // The dump includes the generated values, such as barcodes and modification times, so drawing
    // or stamping them again would show up here, as would a second portal row for an ad.
    EXPECT_EQ(Dump(), after_first);
    // Taken again without the main file's table_foto, so that it can be compared with the state
    // after the restart, where that table exists.
    after_first = Dump(false);
  }
  // A full second start: only the main file's old photo table comes back, empty.
  TestDatabases restarted(folder);
  EXPECT_EQ(Dump(false), after_first);
  // The table that the dump left out is checked on its own: it is back, but without rows.
  EXPECT_EQ(Database->Query("SELECT count(*) FROM main.table_foto").Scalar(), "0");
}

// Fills each table that has rows per ad for two ads, deletes one ad, and checks three groups: its
// rows are gone, the other ad's rows remain, and the history tables keep both.
TEST(Schema, DeleteAdRowsClearsOneAdAndKeepsTheOthers) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases databases(folder);

  // The expected result of PerAdTables, order included. A new table with rows per ad belongs here
  // as well as in the catalogue at the top, otherwise the comparison or the row checks below fail.
  const std::vector<std::string> reference = {"table_annunci",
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
  // Fatal, because the next step drops the first element on the assumption that it is
  // table_annunci.
  ASSERT_EQ(PerAdTables(), reference);

  // table_annunci is left out because it identifies an ad by id, while the generic statements
  // below use idannuncio. It is inserted into and checked separately.
  std::vector<std::string> cleared(reference.begin() + 1, reference.end());
  // PerAdTables does not return these four, yet DeleteAdRows has to clear them too.
  for (const char* t : {"table_ricambiauto", "table_magazzino", "table_multititolo", "table_statistiche"})
    cleared.push_back(t);
  // These tables also carry an idannuncio, but their rows are a record that must outlive the ad.
  const std::vector<std::string> history = {"table_archiviomercatinifacebook", "table_subitodelete"};

  RunInTransaction(*Database, [&] {
    // Ad 42 gets the same rows as 41 and is not deleted, so a DELETE without its condition on the
    // ad would be noticed in every table.
    for (const char* id : {"41", "42"}) {
      Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (?, ?)", {id, "x"});
      for (const auto& t : cleared) Database->Execute("INSERT INTO " + t + " (idannuncio) VALUES (?)", {id});
      for (const auto& t : history) Database->Execute("INSERT INTO " + t + " (idannuncio) VALUES (?)", {id});
    }
  });
  EXPECT_THROW(DeleteAdRows("41"), DbError);  // outside a transaction nothing is deleted
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_annunci WHERE id = 41").Scalar(), "1");

  // The same call as the one that threw above; the surrounding transaction is the only difference.
  RunInTransaction(*Database, [] { DeleteAdRows("41"); });
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_annunci WHERE id = ?", {"41"}).Scalar(), "0");
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_annunci WHERE id = ?", {"42"}).Scalar(), "1");
  for (const auto& t : cleared) {
    EXPECT_EQ(Database->Query("SELECT count(*) FROM " + t + " WHERE idannuncio = ?", {"41"}).Scalar(), "0") << t;
    EXPECT_EQ(Database->Query("SELECT count(*) FROM " + t + " WHERE idannuncio = ?", {"42"}).Scalar(), "1") << t;
  }
  // Asks for 41, the deleted ad, because its history is what has to remain.
  for (const auto& t : history)
    EXPECT_EQ(Database->Query("SELECT count(*) FROM " + t + " WHERE idannuncio = ?", {"41"}).Scalar(), "1") << t;
}

// The cleanup of photos goes by the numeric value of idannuncio: rows from 10000000 upward are
// dropped at the next start, lower ones are kept.
TEST(Schema, EveryStartDropsThePhotosOfUnsavedAdsOnly) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  {
    TestDatabases databases(folder);
    // The ids sit around the limit: 9999999 is the last to stay and 10000000 the first to go.
    // 00000042 has eight characters but the value 42, so a rule based on length would wrongly drop
    // it, and abc is not a number at all. They are inserted after the first start, so only the
    // second one can remove them.
    for (const char* id : {"12", "9999999", "10000000", "48213907", "00000042", "abc"})
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES (?, ?, ?)", {id, "x", 1});
  }
  TestDatabases restarted(folder);
  ResultTable kept = Database->Query("SELECT idannuncio FROM dbfoto.table_foto ORDER BY id");
  std::vector<std::string> ids;
  for (int r = 0; r < kept.RowCount(); ++r) ids.push_back(kept.Field(r, 0));
  EXPECT_EQ(ids, (std::vector<std::string>{"12", "9999999", "00000042", "abc"}));
}

// RepairImportedTexts must cut out one exact piece of markup wherever it occurs in testo, and
// leave everything else as it is, quotes included.
TEST(Schema, TextRepairRemovesOnlyTheLeftOverFormMarkup) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases databases(folder);
  const std::string markup = "me=\"annuncio_descrizione\" rows=\"10\" class=\"form-control mandatory d-none\"";
  // In the first case the ">" after the markup stays. In the second, both occurrences go while the
  // spaces around them remain, which leaves two spaces after "Prima". The third holds only part of
  // the markup and is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {markup + ">Auto \"perfetta\"", ">Auto \"perfetta\""},
      {"Prima " + markup + " dopo " + markup, "Prima  dopo "},
      {"rows=\"10\" da solo", "rows=\"10\" da solo"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases)
    Database->Execute("INSERT INTO table_annunci (titolo, testo) VALUES (?, ?)", {"t", text});
  // Called directly because the texts were inserted after the start had already run.
  RepairImportedTexts();
  ResultTable rows = Database->Query("SELECT testo FROM table_annunci ORDER BY id");
  ASSERT_EQ(rows.RowCount(), static_cast<int>(cases.size()));
  // The ids rise with each insert, so row i of the ordered result belongs to case i.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(rows.Field(static_cast<int>(i), 0), cases[i].second);
}

// Guards the speed of the list, not its results: the index has to exist, and SQLite has to choose
// it for the count query.
TEST(Schema, TheListReadsItsCountsAndOrderFromAnIndex) {
  ScriptedDialogs dialogs;
  TempDataFolder folder;
  TestDatabases databases(folder);
  EXPECT_EQ(Database
                ->Query("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ? AND tbl_name = ?",
                        {"idx_lista_pagina", "table_annunci"})
                .Scalar(),
            "1");
  // The counts of the list do not read the ads' rows.
  ResultTable plan = Database->Query(
      "EXPLAIN QUERY PLAN SELECT COUNT(*), COALESCE(SUM(A.status LIKE 'Attivo %'), 0) FROM table_annunci A "
      "WHERE A.datavendita = ''");
  ASSERT_GT(plan.RowCount(), 0);
  // The last column of EXPLAIN QUERY PLAN is the readable description. COVERING INDEX means the
  // index alone answers the query, so it must contain both datavendita and status; a count that
  // needs another column would send SQLite back to the table rows and fail here.
  EXPECT_NE(plan.Field(0, plan.ColumnCount() - 1).find("COVERING INDEX idx_lista_pagina"), std::string::npos);
}
