#pragma once
// Ads with their detail rows for the classified connectors' tests.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/database.h"

namespace classifieds_test {

using Columns = std::vector<std::pair<std::string, std::string>>;

inline void InsertRow(const std::string& table, const Columns& columns) {
  std::string names, marks;
  SqlParams values;
  for (const auto& [name, value] : columns) {
    names += (names.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ", ?";
    values.emplace_back(value);
  }
  Database->Execute("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", values);
}

// A new ad of the type with the ad-row columns, its Tessivarno status row and, when a detail
// table is named, its detail row; the ad id.
inline std::string NewAd(const std::string& type, Columns ad = {}, const std::string& detail_table = "",
                         Columns detail = {}, bool tessivarno_row = true) {
  Columns row = {{"titolo", "Titolo " + type}, {"testo", "Testo"}, {"type", type}, {"prezzo", "100"},
                 {"datavendita", ""}, {"locked", "0"}, {"webid", ""}, {"datawebid", ""}};
  for (auto& [name, value] : ad) {
    bool replaced = false;
    for (auto& [n, v] : row)
      if (n == name) v = value, replaced = true;
    if (!replaced) row.emplace_back(name, value);
  }
  InsertRow("table_annunci", row);
  const std::string id = std::to_string(Database->LastInsertRowId());
  if (tessivarno_row)
    InsertRow("table_tessivarno_annunci", {{"idannuncio", id}, {"status", "Pronto per la pubblicazione"}, {"adid", ""}});
  if (!detail_table.empty()) {
    detail.insert(detail.begin(), {"idannuncio", id});
    InsertRow(detail_table, detail);
  }
  return id;
}

inline std::string Field(const std::string& sql, const SqlParams& params = {}) {
  return Database->Query(sql, params).Scalar();
}

}  // namespace classifieds_test
