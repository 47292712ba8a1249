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
    EXPECT_EQ(entry->PublishClasses, PortalPublishClasses(tag)) << tag;
  }
  UnregisterPortalConnectors();
}

}  // namespace
