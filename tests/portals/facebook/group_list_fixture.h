/*
 * Points the connector at a local server through the environment, starts each test from cleared
 * settings and a fresh registration, and undoes both afterwards. Tests change the page modes on
 * fb, queue answers on dialogs and compare the table through Stored().
 */
#pragma once
// The group list window's tests: the fake Facebook, the kit's database and scripted dialogs,
// with the Facebook connector installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/database.h"
#include "core/settings_store.h"
#include "portals/facebook/browser_toolkit.h"
#include "portals/facebook/facebook.h"
#include "portals/facebook/fake_facebook.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/connector_table.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"

class GroupListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_test::BrowserTestProfile();
    FacebookPacing().Scale = 0.05;
    setenv("BRIVOLAMPEX_FACEBOOK_URL", fb.Url().c_str(), 1);
    ClearSettingsStore();
    SetSettingChecked("Marketplace_Debug", false);
    UnregisterPortalConnectors();
    InstallFacebook();
  }
  void TearDown() override {
    // Background runs must end first, since the connectors and settings they work with are cleared
    // next.
    EXPECT_TRUE(PumpUntil([] { return RunningFacebookRuns() == 0; }, 60000));
    UnregisterPortalConnectors();
    ClearSettingsStore();
    unsetenv("BRIVOLAMPEX_FACEBOOK_URL");
    FacebookPacing().Scale = 1.0;
    PumpPending();
  }
  // Rows are sorted and joined with a bare "|", while a caption may itself hold " | ": two groups
  // read "(n/d) | a - 1|(n/d) | b - 2". No rows give an empty string.
  static std::string Stored() {
    return KitDatabase::Field(
        "SELECT GROUP_CONCAT(valore, '|') FROM (SELECT valore FROM table_opzioni WHERE opzione = "
        "'GRUPPIMARKETPLACE' ORDER BY valore)",
        {});
  }

  FakeFacebook fb;
  KitDatabase db;
  ScriptedDialogs dialogs;
};
