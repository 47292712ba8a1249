/*
 * Checks that InstallVehicles registers a connector for two vehicle portals, each with the publish
 * classes that PortalPublishClasses gives for the same tag.
 */
#include <gtest/gtest.h>

#include "portals/vehicles/vehicles.h"
#include "publishing/publishing.h"

namespace {

TEST(InstallVehiclesTest, FillsTheEntriesOfItsPortals) {
  UnregisterPortalConnectors();
  InstallVehicles();
  for (const char* tag : {"autoscout24", "multigestionalemotori"}) {
    const PortalConnector* entry = FindPortalConnector(tag);
    ASSERT_NE(entry, nullptr) << tag;
    EXPECT_EQ(entry->PublishClasses, PortalPublishClasses(tag)) << tag;
  }
  UnregisterPortalConnectors();
}

}  // namespace
