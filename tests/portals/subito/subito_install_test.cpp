/*
 * Starts from an empty connector table, installs subito's connector and checks that its entry can
 * be found, carries the expected publish classes and has an import start.
 */
#include <gtest/gtest.h>

#include "portals/subito/subito.h"
#include "publishing/publishing.h"

namespace {

TEST(InstallSubitoTest, FillsTheEntriesOfItsPortals) {
  UnregisterPortalConnectors();
  InstallSubito();
  for (const char* tag : {"subito"}) {
    const PortalConnector* entry = FindPortalConnector(tag);
    ASSERT_NE(entry, nullptr) << tag;
    EXPECT_EQ(entry->PublishClasses, PortalPublishClasses(tag)) << tag;
  }
  EXPECT_TRUE(ConnectorEntry("subito").ImportStart);
  UnregisterPortalConnectors();
}

}  // namespace
