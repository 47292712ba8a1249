/*
 * Checks that the Idealista and the own web site lookups each read their own portal table: ad 2
 * gives I-5 from one and W-7 from the other, while ad 1, with no row, gives an empty string.
 */
#include <gtest/gtest.h>

#include "core/database.h"
#include "portals/api/api.h"
#include "support/temp_data_folder.h"

namespace {

TEST(ApiListingIds, EachPortalReadsItsOwnRowOfTheAd) {
  TempDataFolder folder;
  TestDatabases databases(folder);
  Database->Execute("INSERT INTO table_idealista_annunci (idannuncio, status, adid) VALUES ('2', 'Attivo', 'I-5')");
  Database->Execute("INSERT INTO table_sitoweb_annunci (idannuncio, status, adid) VALUES ('2', 'Attivo', 'W-7')");
  EXPECT_EQ(IdealistaGetListingId("2"), "I-5");
  EXPECT_EQ(SitoWebGetListingId("2"), "W-7");
  EXPECT_EQ(IdealistaGetListingId("1"), "");
  EXPECT_EQ(SitoWebGetListingId("1"), "");
}

}  // namespace
