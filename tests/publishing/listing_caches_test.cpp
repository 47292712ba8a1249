/*
 * Fills one portal's listing cache, announces a fill on another, and checks that the remaining
 * ones notice neither.
 */
#include <gtest/gtest.h>

#include "publishing/listing_cache.h"

namespace {

TEST(ListingCachesTest, EachPortalHasItsOwnCacheEmptyAtStart) {
  TListingCache* caches[] = {&SubitoListingCache, &MgmListingCache, &AutoScout24ListingCache,
                             &IdealistaActiveListCache};
  for (TListingCache* cache : caches) {
    // The caches are global objects, so an earlier test may have left something in them.
    cache->Reset();
    EXPECT_TRUE(cache->Empty());
  }
  MgmListingCache.Fill("{\"ads\":[1]}");
  IdealistaActiveListCache.ExpectFill();
  EXPECT_EQ(MgmListingCache.Text(), "{\"ads\":[1]}");
  EXPECT_TRUE(SubitoListingCache.Empty());
  EXPECT_TRUE(AutoScout24ListingCache.Empty());
  EXPECT_TRUE(IdealistaActiveListCache.FillPending());
  EXPECT_FALSE(MgmListingCache.FillPending());
  // A reader of a cache nobody fills returns at once.
  EXPECT_EQ(AutoScout24ListingCache.WaitForText(1000, std::chrono::milliseconds(1000)), "");
  // Drops the text and the pending fill, which would otherwise reach later tests.
  for (TListingCache* cache : caches) cache->Reset();
}

}  // namespace
