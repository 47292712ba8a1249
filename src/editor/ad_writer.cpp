/*
 * Stores one edited ad as rows spread over several tables, either completely or not at all.
 * WriteAd opens the transaction and takes the path for a new or an existing ad; both then share
 * the helpers for border, shipping, warehouse and category. A new ad needs its main row first,
 * because the id generated there keys the rest. An existing ad has its old category row checked
 * before the main row is overwritten, because that check reads the stored type. Errors travel as
 * exceptions, which is what makes the transaction roll back.
 */
#include "editor/ad_writer.h"

#include <map>
#include <stdexcept>

#include "core/ad_status.h"
#include "core/database.h"
#include "core/text_helpers.h"
#include "core/ebay_category.h"
#include "core/lookups.h"
#include "publishing/connector_table.h"
#include "publishing/new_ad_rows.h"

namespace {

// Turns a missing database into a DbError, so the helpers can use the result without a null check.
SqliteDb& Db() {
  if (!Database) throw DbError("Database non aperto.");
  return *Database;
}

// Only values are bound; table and column names go into the SQL text as they are and must be fixed
// identifiers. For table_bordo this builds "(idannuncio,spessore,colore) VALUES (?,?,?)" with the
// ad id as first parameter.
void InsertRow(const std::string& table, const std::string& ad_id, const ColumnValues& values) {
  std::string sql = "INSERT INTO " + table + " (idannuncio";
  std::string marks = "?";
  SqlParams params{ad_id};
  for (const auto& [column, value] : values) {
    sql += "," + column;
    marks += ",?";
    params.emplace_back(value);
  }
  Db().Execute(sql + ") VALUES (" + marks + ")", params);
}

void UpdateRow(const std::string& table, const std::string& ad_id, const ColumnValues& values,
               const std::vector<std::string>& columns) {
  // An empty SET list would not be valid SQL.
  if (columns.empty()) return;
  std::map<std::string, std::string> by_name(values.begin(), values.end());
  std::string sql = "UPDATE " + table + " SET ";
  SqlParams params;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += ", ";
    sql += columns[i] + " = ?";
    // The values may hold more columns than are updated, but a listed column without a value makes
    // at() throw, which ends the save.
    params.emplace_back(by_name.at(columns[i]));
  }
  params.emplace_back(ad_id);
  Db().Execute(sql + " WHERE idannuncio = ?", params);
}

bool HasRow(const std::string& table, const std::string& ad_id) {
  return Db().Query("SELECT id FROM " + table + " WHERE idannuncio = ?", {ad_id}).RowCount() > 0;
}

void WriteBorder(const std::string& id, const AdSaveData& d) {
  if (!d.border) {
    Db().Execute("DELETE FROM table_bordo WHERE idannuncio = ?", {id});
  } else if (HasRow("table_bordo", id)) {
    Db().Execute("UPDATE table_bordo SET spessore = ?, colore = ? WHERE idannuncio = ?",
                 {d.border_thickness, d.border_colour, id});
  } else {
    InsertRow("table_bordo", id, {{"spessore", d.border_thickness}, {"colore", d.border_colour}});
  }
}

void InsertShipping(const std::string& id, const ShippingData& s, const std::string& carrier) {
  InsertRow("table_spedizione", id,
            {{"tuttosubito", s.tuttosubito}, {"dimensione", s.dimensione}, {"prezzo", s.prezzo}, {"corriere", carrier}});
}

// Keeps one row per checked carrier, each with the same size and price. A new ad has nothing
// stored, so it just inserts. An existing one deletes unchecked carriers and updates or inserts
// checked ones; rows of carriers not in the list stay untouched.
void WriteShipping(const std::string& id, const ShippingData& s, bool is_new) {
  if (!s.available) {
    if (!is_new) Db().Execute("DELETE FROM table_spedizione WHERE idannuncio = ?", {id});
    return;
  }
  for (const auto& [carrier, checked] : s.carriers) {
    if (is_new) {
      if (checked) InsertShipping(id, s, carrier);
      continue;
    }
    if (!checked) {
      Db().Execute("DELETE FROM table_spedizione WHERE idannuncio = ? AND corriere = ?", {id, carrier});
    } else if (Db().Query("SELECT id FROM table_spedizione WHERE idannuncio = ? AND corriere = ?", {id, carrier})
                   .RowCount() > 0) {
      Db().Execute(
          "UPDATE table_spedizione SET tuttosubito = ?, dimensione = ?, prezzo = ? WHERE idannuncio = ? AND corriere = ?",
          {s.tuttosubito, s.dimensione, s.prezzo, id, carrier});
    } else {
      InsertShipping(id, s, carrier);
    }
  }
}

// Returns the barcode as stored.
std::string WriteWarehouse(const std::string& id, const AdSaveData& d) {
  const bool update = HasRow("table_magazzino", id);
  // Padding applies when a warehouse row already exists; a first save stores the code as typed.
  // Once padded, the length is even and later saves leave it alone.
  const std::string barcode = update ? BarcodeOnUpdate(d.codiceabarre) : d.codiceabarre;
  ColumnValues values{{"reparto", d.reparto}, {"scaffale", d.scaffale}, {"posto", d.posto},
                      {"quantita", d.quantita}, {"codiceabarre", barcode}};
  if (update)
    UpdateRow("table_magazzino", id, values, {"reparto", "scaffale", "posto", "quantita", "codiceabarre"});
  else
    InsertRow("table_magazzino", id, values);
  return barcode;
}

// An existing ad whose category moved to another table (or another generico word) loses the
// old category row, and a former car its rental row.
void RemoveOldCategoryRow(const std::string& id, const AdSaveData& d) {
  ResultTable old = Db().Query("SELECT type FROM table_annunci WHERE id = ?", {id});
  if (old.RowCount() == 0) return;
  const int old_code = static_cast<int>(ReadLenientInteger(old.Field(0, 0)));
  if (old_code == d.category_code) return;
  std::string old_word;
  const std::string old_table = CategoryTableForCode(old_code, &old_word);
  // Going from 7 to 29 stays in table_appartamenti, so the row is kept and updated later. Going
  // from 10 to 11 stays in table_generico but changes INFORMATICA to AUDIO, so the row is deleted
  // and WriteCategory inserts a new one.
  if (old_table != d.category.table || old_word != d.category.generico_word)
    Db().Execute("DELETE FROM " + old_table + " WHERE idannuncio = ?", {id});
  if (old_code == 2 && d.category_code != 2) Db().Execute("DELETE FROM table_rent WHERE idannuncio = ?", {id});
}

void WriteCategory(const std::string& id, const AdSaveData& d, bool is_new) {
  const CategoryRowData& c = d.category;
  // An update touches just update_columns, while an insert writes the full set of values. The
  // insert also serves an existing ad whose old row was removed by RemoveOldCategoryRow.
  if (!is_new && HasRow(c.table, id))
    UpdateRow(c.table, id, c.values, c.update_columns);
  else
    InsertRow(c.table, id, c.values);
  if (d.category_code == 2) {
    ColumnValues rent{{"rent_price", d.rent_price}, {"rent_duration", d.rent_duration}, {"rent_km", d.rent_km},
                      {"rent_acconto", d.rent_acconto}};
    if (!d.rent) {
      if (!is_new) Db().Execute("DELETE FROM table_rent WHERE idannuncio = ?", {id});
    } else if (!is_new && HasRow("table_rent", id)) {
      UpdateRow("table_rent", id, rent, {"rent_price", "rent_duration", "rent_km", "rent_acconto"});
    } else {
      InsertRow("table_rent", id, rent);
    }
  }
  // An UPDATE creates no row, so this has to follow the step that adds the portal rows. An empty
  // contact id overwrites an earlier agent.
  if (IsRealEstateCode(d.category_code))
    Db().Execute("UPDATE table_idealista_annunci SET agente = ? WHERE idannuncio = ?",
                 {AgentContactId(d.agent_id), id});
}

std::string WriteNewAd(const AdSaveData& d, std::string& barcode) {
  std::string sql = "INSERT INTO table_annunci (";
  std::string marks;
  SqlParams params;
  for (const auto& [column, value] : d.ad_row) {
    // An empty parameter list marks the first column, the one that takes no comma before it.
    if (!params.empty()) {
      sql += ",";
      marks += ",";
    }
    sql += column;
    marks += "?";
    params.emplace_back(value);
  }
  Db().Execute(sql + ") VALUES (" + marks + ")", params);
  // Must be read straight after the insert, because the next insert into another table would
  // replace the value.
  const std::string id = std::to_string(Db().LastInsertRowId());
  InsertNewAdPortalRows(Db(), id, d.category_text, d.instagram_tag);
  WriteBorder(id, d);
  WriteShipping(id, d.shipping, true);
  barcode = WriteWarehouse(id, d);
  WriteCategory(id, d, true);
  // Photos of an unsaved ad are stored under a temporary id. Both photo tables are moved to the
  // real id inside the same transaction, so a rollback leaves them under the temporary one.
  Db().Execute("UPDATE dbfoto.table_foto SET idannuncio = ? WHERE idannuncio = ?", {id, d.temp_photo_id});
  Db().Execute("UPDATE table_fotosmall2 SET idannuncio = ? WHERE idannuncio = ?", {id, d.temp_photo_id});
  return id;
}

void WriteExistingAd(const AdSaveData& d, std::string& barcode) {
  const std::string& id = d.ad_id;
  // Has to run before the UPDATE below, which may overwrite the type it compares with.
  RemoveOldCategoryRow(id, d);
  std::map<std::string, std::string> by_name(d.ad_row.begin(), d.ad_row.end());
  std::string sql = "UPDATE table_annunci SET ";
  SqlParams params;
  for (size_t i = 0; i < d.ad_update_columns.size(); ++i) {
    if (i) sql += ", ";
    sql += d.ad_update_columns[i] + " = ?";
    params.emplace_back(by_name.at(d.ad_update_columns[i]));
  }
  params.emplace_back(id);
  Db().Execute(sql + " WHERE id = ?", params);
  // An ad deleted while its editor was open gets no rows of its own again.
  if (Db().RowsChanged() == 0) throw AdNoLongerStored();
  Db().Execute("UPDATE table_instagram_annunci SET tag = ? WHERE idannuncio = ?", {d.instagram_tag, id});
  // An ad made without some portal's row (an older import) gets it now.
  AddMissingPortalStatusRows(Db(), id, d.category_text, d.instagram_tag);
  WriteBorder(id, d);
  WriteShipping(id, d.shipping, false);
  barcode = WriteWarehouse(id, d);
  WriteCategory(id, d, false);
}

}  // namespace

std::string WriteAd(const AdSaveData& data, std::string* stored_barcode) {
  std::string id = data.ad_id;
  std::string barcode = data.codiceabarre;
  RunInTransaction(Db(), [&] {
    if (data.is_new)
      id = WriteNewAd(data, barcode);
    else
      WriteExistingAd(data, barcode);
  });
  // Reached only after the transaction has returned normally; on an exception the caller's string
  // keeps its old value.
  if (stored_barcode != nullptr) *stored_barcode = barcode;
  return id;
}

std::string BarcodeOnUpdate(const std::string& barcode) {
  // Characters, not bytes: a UTF-8 continuation byte does not start one.
  size_t characters = 0;
  for (unsigned char c : barcode)
    if ((c & 0xC0) != 0x80) ++characters;
  // "123" becomes "0123" and "1234" stays. An empty code has zero characters, which is even, so it
  // stays empty.
  return characters % 2 == 1 ? "0" + barcode : barcode;
}

std::string CategoryTableForCode(int code, std::string* generico_word) {
  std::string word;
  std::string table = "table_generico";
  switch (code) {
    case 2: table = "table_auto"; break;
    case 3: table = "table_moto"; break;
    case 22: table = "table_nautica"; break;
    case 5: table = "table_ricambiauto"; break;
    case 7: case 29: case 32: table = "table_appartamenti"; break;
    case 8: table = "table_localicommerciali"; break;
    case 30: case 31: table = "table_terrenigarage"; break;
    case 33: table = "table_casevacanza"; break;
    case 43: table = "table_postiletto"; break;
    case 16: table = "table_abbigliamento"; break;
    case 17: table = "table_bambini"; break;
    case 23: table = "table_animali"; break;
    case 34: word = "CAMPER"; break;
    case 4: word = "VEICOLICOMMERCIALI"; break;
    case 36: word = "RICAMBIMOTO"; break;
    case 10: word = "INFORMATICA"; break;
    case 11: word = "AUDIO"; break;
    case 12: word = "TELEFONIA"; break;
    case 20: word = "SPORT"; break;
    case 41: word = "BICICLETTE"; break;
    case 21: word = "COLLEZIONISMO"; break;
    // Codes without a case of their own, such as 44 or 28, share table_generico under the word
    // GENERICO.
    default: word = "GENERICO"; break;
  }
  if (table != "table_generico") word.clear();
  if (generico_word) *generico_word = word;
  return table;
}

// Lists the codes that CategoryTableForCode sends to the flat, business premises, land and garage,
// holiday home and room tables. A new real estate code has to be added in both switches.
bool IsRealEstateCode(int code) {
  switch (code) {
    case 7: case 29: case 32: case 8: case 30: case 31: case 33: case 43: return true;
    default: return false;
  }
}

// An empty agent id and a connector that offers no lookup both give an empty string, not an error.
std::string AgentContactId(const std::string& agent_id) {
  if (agent_id.empty()) return {};
  const auto& contact_id = ConnectorEntry("idealista").Services.IdealistaGetAgentContactId;
  return contact_id ? contact_id(agent_id) : std::string();
}
