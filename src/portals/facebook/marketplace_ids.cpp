// Whether an ad is online on Marketplace.
#include "core/database.h"
#include "portals/facebook/facebook.h"

bool MarketplaceIsAdActive(const std::string& ad_id) {
  const std::string status =
      Database
          ->Query("SELECT status FROM table_marketplace_annunci WHERE idannuncio = ? ORDER BY id LIMIT 1", {ad_id})
          .Scalar();
  return status.compare(0, 7, "Attivo ") == 0;
}
