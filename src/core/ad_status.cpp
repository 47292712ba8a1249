/*
 * Maps a portal's tag to the table that holds its status rows, then reads or writes one ad's
 * status there. Both directions go through StatusRowTable and stop quietly when it gives no name
 * or no database is open. Database errors are not passed on: a read answers with empty text, a
 * write with false.
 */
#include "core/ad_status.h"

#include <exception>

#include "core/database.h"
#include "core/log.h"

const std::vector<std::string>& DispatchPortalOrder() {
  static const std::vector<std::string> order = {
      "subito",      "aaannunci",   "marketplace",           "multipubblicatore", "instagram", "tessivarno",
      "autoscout24", "multigestionalemotori", "idealista",   "sitoweb",           "ebay"};
  return order;
}

std::string StatusRowTable(const std::string& tag) {
  if (tag == "subito") return "table_annunci";
  if (tag == "multipubblicatore") return {};
  const auto& order = DispatchPortalOrder();
  // The tag becomes part of the SQL text, so only listed tags yield a name: "ebay" gives
  // table_ebay_annunci, an unknown tag gives an empty string.
  for (const auto& known : order)
    if (known == tag) return "table_" + tag + "_annunci";
  return {};
}

std::string ReadPortalStatus(const std::string& tag, const std::string& ad_id) {
  const std::string table = StatusRowTable(tag);
  if (table.empty() || !Database) return {};
  const char* column = table == "table_annunci" ? "id" : "idannuncio";
  try {
    // With several rows for the ad, the one with the lowest id answers.
    return Database->Query("SELECT status FROM " + table + " WHERE " + column + " = ? ORDER BY id LIMIT 1", {ad_id})
        .Scalar();
  } catch (const std::exception&) {
    return {};
  }
}

bool WritePortalStatus(const std::string& tag, const std::string& ad_id, const std::string& status,
                       bool only_in_progress) {
  const std::string table = StatusRowTable(tag);
  if (table.empty() || !Database) return false;
  const std::string column = table == "table_annunci" ? "id" : "idannuncio";
  std::string sql = "UPDATE " + table + " SET status = ? WHERE " + column + " = ?";
  // Leaves alone a row whose status has already moved on from publishing or updating; the result
  // is still true then.
  if (only_in_progress) sql += " AND status IN (?, ?)";
  try {
    DatabaseLockGuard lock;
    if (only_in_progress)
      Database->Execute(sql, {status, ad_id, AdStatus::Publishing, AdStatus::Updating});
    else
      Database->Execute(sql, {status, ad_id});
    return true;
  } catch (const std::exception& e) {
    AddLog("Stato dell'annuncio " + ad_id + " su " + tag + " : " + e.what());
    return false;
  }
}
