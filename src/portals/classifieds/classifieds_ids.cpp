// The remote ids of the Tessivarno and multi-publisher ads.
#include "core/database.h"
#include "portals/classifieds/classifieds.h"

std::string TessivarnoGetAdId(const std::string& ad_id) {
  return Database->Query("SELECT adid FROM table_tessivarno_annunci WHERE idannuncio = ? ORDER BY id LIMIT 1", {ad_id})
      .Scalar();
}

std::string ReadAdWebId(const std::string& ad_id) {
  return Database->Query("SELECT webid FROM table_annunci WHERE id = ? LIMIT 1", {ad_id}).Scalar();
}
