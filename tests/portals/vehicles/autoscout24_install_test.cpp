/*
 * Runs InstallVehicles() on an emptied connector table, then checks that the "autoscout24" entry
 * carries its callbacks and that the relay settings hand out the shared access token. Both tests
 * touch process-wide state: the connector table, DoppiDeleteHook and the object behind
 * AutoScout24Services(). Each therefore clears the table before installing and resets all three at
 * its end.
 */
#include <gtest/gtest.h>

#include "core/ini_file.h"
#include "core/settings_values.h"
#include "portals/vehicles/autoscout24_threads.h"
#include "portals/vehicles/vehicles.h"
#include "publishing/publishing.h"
#include "support/temp_data_folder.h"

namespace {

TEST(AutoScout24InstallTest, FillsEveryRoutineOfTheEntry) {
  UnregisterPortalConnectors();
  InstallVehicles();
  const PortalConnector* entry = FindPortalConnector("autoscout24");
  // The checks below dereference entry and index Routes[0], so a null entry or a wrong route count
  // has to end the test here.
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

// The relay takes the vendor's one access token, the one every relay script of the vendor
// (Idealista's included) sends; a token in the settings file replaces it for all of them.
TEST(AutoScout24InstallTest, RelayTokenIsTheVendorsSharedSetting) {
  TempDataFolder folder;
  UnregisterPortalConnectors();
  InstallVehicles();
  ASSERT_TRUE(AutoScout24Services().Settings);
  EXPECT_EQ(AutoScout24Services().Settings().AccessToken, "Kq8Zt3Az2Hb0Xh3Ja9Fn3");
  EXPECT_EQ(VendorRelayAccessToken(), "Kq8Zt3Az2Hb0Xh3Ja9Fn3");
  IniFile ini(SettingsFilePath());
  ini.WriteString("Generale", "psx", "Zz9Wm8El1Bl7Mu2Rd5Cd5");
  ASSERT_TRUE(ini.Save());
  // Nothing is reinstalled after Save(), so the token has to be looked up at call time, not
  // captured by InstallVehicles().
  EXPECT_EQ(AutoScout24Services().Settings().AccessToken, "Zz9Wm8El1Bl7Mu2Rd5Cd5");
  EXPECT_EQ(VendorRelayAccessToken(), "Zz9Wm8El1Bl7Mu2Rd5Cd5");
  UnregisterPortalConnectors();
  DoppiDeleteHook = nullptr;
  AutoScout24Services() = AutoScout24Host();
}

}  // namespace
