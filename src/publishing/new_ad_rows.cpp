/*
 * Builds the status rows a new ad needs in the portal tables and writes them. NewAdPortalRows
 * makes the default rows in memory, and SetPortalRowValues can then replace single columns. The
 * rows reach the database directly through InsertPortalStatusRows, or as reusable SQL made by
 * PortalRowInserts. Filling the gaps of an existing ad starts from the same defaults. No function
 * here opens a transaction itself, so the caller decides what is written as a unit.
 */
#include "publishing/new_ad_rows.h"

#include "core/ad_status.h"
#include "core/ebay_category.h"
#include "core/text_helpers.h"
#include "publishing/connector_table.h"

namespace {

std::string TessivarnoCategory(const std::string& code) {
  // The Tessivarno connector's map; "" while no connector offers it.
  const auto& category_id = ConnectorEntry("tessivarno").Services.TessivarnoCategoryId;
  return category_id ? category_id(code) : std::string();
}

}  // namespace

// The entries leave out idannuncio, which the inserting functions put first. Table and column
// names go into the SQL as they stand, so each has to match the schema. Defaults differ by table:
// pagina starts as "0" in some and as "" in others.
std::vector<PortalStatusRow> NewAdPortalRows(const std::string& type, const std::string& instagram_tag) {
  const std::string code = GetItemCode(type);
  const std::string ready = AdStatus::Ready;
  return {
      {"table_ebay_annunci",
       {{"status", ready}, {"settore", EbayCategoryFromType(type)}, {"marketplace_id", "EBAY_IT"},
        {"ebay_category_id", ""}, {"sku", ""}, {"offer_id", ""}, {"listing_id", ""}, {"condition_id", "1"},
        {"quantity", ""}, {"price", ""}, {"datapubblicazione", ""}, {"data_ultimo_update", ""},
        {"errore_codice", ""}, {"errore_messaggio", ""}, {"pagina", ""}, {"visite", ""}}},
      {"table_tessivarno_annunci",
       {{"status", ready}, {"categoria", TessivarnoCategory(code)}, {"adid", ""}, {"datapubblicazione", ""},
        {"pagina", "0"}, {"visite", ""}, {"images", ""}}},
      {"table_sitoweb_annunci",
       {{"status", ready}, {"categoria", code}, {"adid", ""}, {"datapubblicazione", ""}, {"pagina", ""},
        {"visite", ""}}},
      {"table_autoscout24_annunci",
       {{"status", ready}, {"categoria", code}, {"adid", ""}, {"datapubblicazione", ""}, {"pagina", "0"},
        {"visite", ""}}},
      {"table_idealista_annunci",
       {{"status", ready}, {"categoria", code}, {"adid", ""}, {"datapubblicazione", ""}, {"pagina", "0"},
        {"visite", ""}, {"agente", ""}}},
      {"table_multigestionalemotori_annunci",
       {{"status", ready}, {"categoria", ""}, {"category_l1", "16777216"}, {"category_l2", "16842752"},
        {"adid", ""}, {"datapubblicazione", ""}, {"pagina", ""}, {"visite", ""}, {"mail", ""}}},
      {"table_marketplace_annunci",
       {{"categoria", ""}, {"citta", ""}, {"status", ready}, {"iderase", ""}, {"datapubblicazione", ""},
        {"pagina", "0"}, {"visite", "0"}, {"datavendita", ""}}},
      {"table_instagram_annunci",
       {{"status", ready}, {"datapubblicazione", ""}, {"datavendita", ""}, {"tag", instagram_tag}}},
      {"table_aaannunci_annunci",
       {{"Regione", ""}, {"citta", ""}, {"categoria", ""}, {"status", ready}, {"ids", ""}, {"pagina", "0"},
        {"visite", "0"}, {"email", "0"}, {"deletead", ""}, {"datavendita", ""}}},
  };
}

// Replaces values only: a table or column that is not among the rows is passed over silently, so a
// misspelt name has no effect. When values names a column twice, the later value stays.
void SetPortalRowValues(std::vector<PortalStatusRow>& rows, const std::string& table, const ColumnValueList& values) {
  for (PortalStatusRow& row : rows) {
    if (row.table != table) continue;
    for (const auto& [column, value] : values)
      for (auto& [name, held] : row.values)
        if (name == column) held = value;
  }
}

// Keeps columns, marks and values in the same order. A row of table t with columns a and b gives
// "INSERT INTO t (idannuncio,a,b) VALUES (?,?,?)".
std::vector<PortalRowInsert> PortalRowInserts(const std::vector<PortalStatusRow>& rows) {
  std::vector<PortalRowInsert> inserts;
  inserts.reserve(rows.size());
  for (const PortalStatusRow& row : rows) {
    PortalRowInsert insert{row.table, "INSERT INTO " + row.table + " (idannuncio", {}};
    // This first mark is for idannuncio, which is not in insert.values; whoever runs the statement
    // binds the ad id ahead of them.
    std::string marks = "?";
    for (const auto& [column, value] : row.values) {
      insert.sql += "," + column;
      marks += ",?";
      insert.values.push_back(value);
    }
    insert.sql += ") VALUES (" + marks + ")";
    inserts.push_back(std::move(insert));
  }
  return inserts;
}

// Does not look for rows the ad already has; AddMissingPortalStatusRows does that before it calls
// here.
void InsertPortalStatusRows(SqliteDb& db, const std::string& ad_id, const std::vector<PortalStatusRow>& rows) {
  for (const PortalStatusRow& row : rows) {
    ColumnValueList values{{"idannuncio", ad_id}};
    values.insert(values.end(), row.values.begin(), row.values.end());
    InsertValues(db, row.table, values);
  }
}

void InsertNewAdPortalRows(SqliteDb& db, const std::string& ad_id, const std::string& type,
                           const std::string& instagram_tag) {
  InsertPortalStatusRows(db, ad_id, NewAdPortalRows(type, instagram_tag));
}

// Asks each table in turn and keeps the default row where the ad has none. Existing rows stay
// untouched whatever they hold, and a second call straight after the first finds nothing to add
// and returns 0.
int AddMissingPortalStatusRows(SqliteDb& db, const std::string& ad_id, const std::string& type,
                               const std::string& instagram_tag) {
  std::vector<PortalStatusRow> missing;
  // The vector is a temporary that lives until the loop ends, so its rows can be moved out instead
  // of copied.
  for (PortalStatusRow& row : NewAdPortalRows(type, instagram_tag))
    if (db.Query("SELECT id FROM " + row.table + " WHERE idannuncio = ? LIMIT 1", {ad_id}).RowCount() == 0)
      missing.push_back(std::move(row));
  InsertPortalStatusRows(db, ad_id, missing);
  return static_cast<int>(missing.size());
}
