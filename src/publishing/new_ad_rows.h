#pragma once
// The per-portal status rows of a new ad: one row in each portal status table, as the editor
// writes them for a new ad, whatever made the ad (editor, duplicate, imports, exchange file,
// portal importers). Subito keeps its state in the ad row.
#include <string>
#include <vector>

#include "core/database.h"

struct PortalStatusRow {
  std::string table;
  ColumnValueList values;  // the columns after idannuncio, in schema order
};

// The rows of a new ad of category text `type` ("7 - Appartamenti"), each "Pronto per la
// pubblicazione"; the Instagram row carries the tag.
std::vector<PortalStatusRow> NewAdPortalRows(const std::string& type, const std::string& instagram_tag = {});

// Overwrites columns of one table's row: a portal importer's own row holds the listing it read.
void SetPortalRowValues(std::vector<PortalStatusRow>& rows, const std::string& table, const ColumnValueList& values);

// Inserts the rows for ad_id on db (the caller holds the lock and the transaction).
void InsertPortalStatusRows(SqliteDb& db, const std::string& ad_id, const std::vector<PortalStatusRow>& rows);

// One row's insert: its SQL, bound as idannuncio and then values. Made once, run for many ads.
struct PortalRowInsert {
  std::string table;
  std::string sql;
  std::vector<std::string> values;
};
std::vector<PortalRowInsert> PortalRowInserts(const std::vector<PortalStatusRow>& rows);

// The rows of a new ad inserted for ad_id.
void InsertNewAdPortalRows(SqliteDb& db, const std::string& ad_id, const std::string& type,
                           const std::string& instagram_tag = {});

// Inserts, for an existing ad, the new-ad row of every portal table that holds none for it;
// returns how many were added.
int AddMissingPortalStatusRows(SqliteDb& db, const std::string& ad_id, const std::string& type,
                               const std::string& instagram_tag = {});
