// The AutoScout24 listing id of an ad.
#include "core/database.h"
#include "portals/vehicles/vehicles.h"

std::string AutoScout24GetListingId(const std::string& ad_id) {
  return Database->Query("SELECT adid FROM table_autoscout24_annunci WHERE idannuncio = ? ORDER BY id LIMIT 1", {ad_id})
      .Scalar();
}
