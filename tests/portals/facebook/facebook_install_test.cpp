/*
 * Checks that InstallFacebook, called after the registry is cleared, registers "marketplace" and
 * "instagram" with PublishClasses equal to PortalPublishClasses, then clears the registry again.
 */
#include <gtest/gtest.h>

#include "portals/facebook/facebook.h"
#include "publishing/publishing.h"

namespace {

TEST(InstallFacebookTest, FillsTheEntriesOfItsPortals) {
  UnregisterPortalConnectors();
  InstallFacebook();
  for (const char* tag : {"marketplace", "instagram"}) {
    const PortalConnector* entry = FindPortalConnector(tag);
    ASSERT_NE(entry, nullptr) << tag;
    EXPECT_EQ(entry->PublishClasses, PortalPublishClasses(tag)) << tag;
  }
  UnregisterPortalConnectors();
}

}  // namespace
