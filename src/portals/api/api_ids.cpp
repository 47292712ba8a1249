// The own web site's listing id and the eBay keys of an ad.
#include "core/database.h"
#include "portals/api/api.h"

std::string SitoWebGetListingId(const std::string& ad_id) {
  return Database->Query("SELECT adid FROM table_sitoweb_annunci WHERE idannuncio = ? ORDER BY id LIMIT 1", {ad_id})
      .Scalar();
}

EbayAdKeys EbayGetAdKeys(const std::string& ad_id) {
  ResultTable row = Database->Query(
      "SELECT sku, offer_id, listing_id FROM table_ebay_annunci WHERE idannuncio = ? ORDER BY id LIMIT 1", {ad_id});
  if (row.RowCount() == 0) return {};
  return {row.Field(0, 0), row.Field(0, 1), row.Field(0, 2)};
}
