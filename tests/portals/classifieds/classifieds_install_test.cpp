/*
 * Checks that InstallClassifieds registers three portal connectors and fills their callbacks. Both
 * tests empty the registry first and again at the end; the opening call matters because a failed
 * ASSERT returns before the closing one.
 */
#include <gtest/gtest.h>

#include "portals/classifieds/classifieds.h"
#include "publishing/publishing.h"

namespace {

TEST(InstallClassifiedsTest, FillsTheEntriesOfItsPortals) {
  UnregisterPortalConnectors();
  InstallClassifieds();
  for (const char* tag : {"tessivarno", "aaannunci", "multipubblicatore"}) {
    const PortalConnector* entry = FindPortalConnector(tag);
    ASSERT_NE(entry, nullptr) << tag;
    // Ties the registered entry to PortalPublishClasses, so the two sources cannot drift apart for
    // a tag.
    EXPECT_EQ(entry->PublishClasses, PortalPublishClasses(tag)) << tag;
  }
  UnregisterPortalConnectors();
}

TEST(InstallClassifiedsTest, TheMultiPublisherAndTessivarnoRoutinesAreFilled) {
  UnregisterPortalConnectors();
  InstallClassifieds();
  const PortalConnector* multi = FindPortalConnector("multipubblicatore");
  ASSERT_NE(multi, nullptr);
  // Asserted, not expected, since the next line calls Limit and an empty callback must stop the
  // test first.
  ASSERT_TRUE(multi->Limit);
  EXPECT_EQ(multi->Limit(), 5);
  // The size is settled before Routes[0] is indexed.
  ASSERT_EQ(multi->Routes.size(), 1u);
  EXPECT_TRUE(multi->Routes[0].Start);
  EXPECT_TRUE(multi->EnqueueAds);
  EXPECT_TRUE(multi->VerifyAll);
  EXPECT_TRUE(multi->DeleteSelected);
  EXPECT_TRUE(multi->GetListingId);
  EXPECT_TRUE(multi->SendFromDialog);
  EXPECT_EQ(multi->SendTargets.size(), 7u);
  EXPECT_TRUE(multi->Services.StartTEliminaAnnunciMultipubblicatore);
  const PortalConnector* tessivarno = FindPortalConnector("tessivarno");
  ASSERT_NE(tessivarno, nullptr);
  ASSERT_TRUE(tessivarno->Services.TessivarnoCategoryId);
  EXPECT_EQ(tessivarno->Services.TessivarnoCategoryId("2"), "31");
  EXPECT_TRUE(tessivarno->PreviewUrl);
  EXPECT_TRUE(tessivarno->GetListingId);
  UnregisterPortalConnectors();
}

}  // namespace
