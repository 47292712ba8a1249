/*
 * Installs the portal API over an emptied connector registry and checks that each listed portal's
 * entry carries its own publish classes and that idealista's agent-list service is set.
 */
#include <gtest/gtest.h>

#include "portals/api/api.h"
#include "publishing/publishing.h"

namespace {

TEST(InstallApiTest, FillsTheEntriesOfItsPortals) {
  UnregisterPortalConnectors();
  InstallApi();
  for (const char* tag : {"idealista", "sitoweb", "ebay"}) {
    const PortalConnector* entry = FindPortalConnector(tag);
    ASSERT_NE(entry, nullptr) << tag;
    EXPECT_EQ(entry->PublishClasses, PortalPublishClasses(tag)) << tag;
  }
  EXPECT_TRUE(ConnectorEntry("idealista").Services.IdealistaFillAgentList);
  UnregisterPortalConnectors();
}

}  // namespace
