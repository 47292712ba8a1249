#include <gtest/gtest.h>

#include "portals/vehicles/autoscout24_threads.h"
#include "portals/vehicles/vehicles.h"
#include "publishing/publishing.h"

namespace {

TEST(AutoScout24InstallTest, FillsEveryRoutineOfTheEntry) {
  UnregisterPortalConnectors();
  InstallVehicles();
  const PortalConnector* entry = FindPortalConnector("autoscout24");
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->Routes.size(), 1u);
  EXPECT_TRUE(entry->Routes[0].Start);
  EXPECT_TRUE(entry->EnqueueAds);
  EXPECT_TRUE(entry->VerifyAll);
  EXPECT_TRUE(entry->DeleteSelected);
  EXPECT_TRUE(entry->ImportStart);
  EXPECT_TRUE(entry->CheckCredentials);
  EXPECT_TRUE(entry->GetListingId);
  EXPECT_TRUE(entry->IsAdActive);
  EXPECT_TRUE(entry->CancelJob);
  EXPECT_TRUE(entry->AutoSync);
  EXPECT_TRUE(entry->Services.StartTEliminaAnnunciAutoScout24);
  ASSERT_EQ(entry->SendTargets.size(), 1u);
  EXPECT_TRUE(entry->SendFromDialog);
  EXPECT_TRUE(DoppiDeleteHook);
  UnregisterPortalConnectors();
  DoppiDeleteHook = nullptr;
  AutoScout24Services() = AutoScout24Host();
}

}  // namespace
