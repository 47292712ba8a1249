// The Idealista property id of an ad.
#include "core/database.h"
#include "portals/api/api.h"

std::string IdealistaGetListingId(const std::string& ad_id) {
  try {
    if (!Database) return {};
    return Database->Query("SELECT adid FROM table_idealista_annunci WHERE idannuncio = ? LIMIT 1", {ad_id}).Scalar();
  } catch (const std::exception&) {
    return {};
  }
}
