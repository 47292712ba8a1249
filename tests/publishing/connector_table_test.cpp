/*
 * Tests the table that maps a portal tag to its connector, and the calls that go through it. A
 * connector starts as an empty entry, gets some slots filled with lambdas and is registered; the
 * program then reaches the slots through CallPortalSlot or through click handlers that act on
 * CurrentPortal. A missing slot or connector leads to a notice and an empty result. The table and
 * CurrentPortal are global, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include "core/settings_store.h"
#include "platform/not_available.h"
#include "publishing/publishing.h"
#include "support/scripted_dialogs.h"

namespace {

class ConnectorTableTest : public ::testing::Test {
 protected:
  void SetUp() override { UnregisterPortalConnectors(); }
  // Slots registered below capture locals of their test by reference, so no entry may outlive the
  // test that made it.
  void TearDown() override {
    UnregisterPortalConnectors();
    CurrentPortal = "subito";
  }
};

TEST_F(ConnectorTableTest, SlotNamesAreTheRoutinesNames) {
  struct Case {
    const char* tag;
    ConnectorSlot slot;
    const char* name;
  };
  // The name is not always the portal's prefix plus the slot: GetListingId gives
  // SitoWebGetListingId, but also TessivarnoGetAdId and, with no prefix, ReadAdWebId.
  const Case cases[] = {
      {"tessivarno", ConnectorSlot::VerifyAll, "TessivarnoVerifyAll"},
      {"multigestionalemotori", ConnectorSlot::Republish, "MultigestionaleMotoriRepublish"},
      {"marketplace", ConnectorSlot::DeleteAll, "MarketplaceDeleteAll"},
      {"autoscout24", ConnectorSlot::CheckCredentials, "AutoScout24CheckCredentials"},
      {"idealista", ConnectorSlot::ImportStart, "IdealistaImportStart"},
      {"sitoweb", ConnectorSlot::GetListingId, "SitoWebGetListingId"},
      {"tessivarno", ConnectorSlot::GetListingId, "TessivarnoGetAdId"},
      {"multipubblicatore", ConnectorSlot::GetListingId, "ReadAdWebId"},
      {"multigestionalemotori", ConnectorSlot::GetListingId, "MultigestionaleMotoriGetAdId"},
      {"ebay", ConnectorSlot::StartPublishJob, "EbayStartPublishJob"},
      {"tessivarno", ConnectorSlot::PreviewUrl, "TessivarnoPreviewUrl"},
  };
  for (const Case& c : cases) EXPECT_EQ(SlotName(c.tag, c.slot), c.name) << c.tag;
}

TEST_F(ConnectorTableTest, AnEmptyEntryCarriesThePortalsPublishClasses) {
  PortalConnector marketplace = EmptyPortalConnector("marketplace");
  EXPECT_EQ(marketplace.PublishClasses,
            (std::vector<std::string>{"TPubblicaAnnuncioMarketPlace", "TPubblicaAnnuncioMercatini"}));
  EXPECT_TRUE(RegisterPortalConnector(marketplace));
  for (const auto& tag : DispatchPortalOrder()) EXPECT_TRUE(RegisterPortalConnector(EmptyPortalConnector(tag))) << tag;
  // An entry can be built for an unknown tag, but registration turns it away.
  EXPECT_FALSE(RegisterPortalConnector(EmptyPortalConnector("nessuno")));
}

TEST_F(ConnectorTableTest, AFilledSlotIsCalledAndAnEmptyOneSaysNotAvailable) {
  ScriptedDialogs dialogs;
  PortalConnector sitoweb = EmptyPortalConnector("sitoweb");
  sitoweb.GetListingId = [](const std::string& id) { return "L" + id; };
  ASSERT_TRUE(RegisterPortalConnector(sitoweb));
  // The filled slot turns "7" into "L7", and no dialog appears.
  EXPECT_EQ(CallPortalSlot("sitoweb", &PortalConnector::GetListingId, ConnectorSlot::GetListingId, std::string("7")),
            "L7");
  EXPECT_EQ(dialogs.Count(), 0u);

  // Registered without the slot, and not registered at all: the notice and an empty result.
  EXPECT_FALSE(CallPortalSlot("sitoweb", &PortalConnector::IsAdActive, ConnectorSlot::IsAdActive, std::string("7")));
  EXPECT_EQ(CallService("aaannunci", &ConnectorServices::AAAnnunciFillCities, "AAAnnunciFillCities",
                        std::string("1 - Abruzzo")),
            "");
  // One notice for each of the two failed calls.
  ASSERT_EQ(dialogs.Count(), 2u);
  for (const auto& text : dialogs.Texts()) EXPECT_EQ(text, platform::kNotAvailableText);
}

TEST_F(ConnectorTableTest, VerifyAllHandsTheGroupAndGivesTheResult) {
  VerifyRequest seen;
  PortalConnector mgm = EmptyPortalConnector("multigestionalemotori");
  mgm.VerifyAll = [&](const VerifyRequest& request) {
    seen = request;
    return true;
  };
  ASSERT_TRUE(RegisterPortalConnector(mgm));
  CurrentPortal = "multigestionalemotori";
  EXPECT_TRUE(Verificatuttigliannunci1Click("Auto usate"));
  // A run started by a click is neither silent nor scheduled, and carries -1 as LastN.
  EXPECT_FALSE(seen.Silent);
  EXPECT_FALSE(seen.Scheduled);
  EXPECT_EQ(seen.Group, "Auto usate");
  EXPECT_EQ(seen.LastN, -1);

  ScriptedDialogs dialogs;
  // No connector is registered for ebay here, so the click gives false and shows the notice.
  CurrentPortal = "ebay";
  EXPECT_FALSE(Verificatuttigliannunci1Click());
  EXPECT_TRUE(dialogs.WasAsked(platform::kNotAvailableText));
}

TEST_F(ConnectorTableTest, VerifyAllWithSubitoDetailsStartsSubitosRunToo) {
  std::vector<std::string> runs;
  for (const char* tag : {"multigestionalemotori", "subito"}) {
    PortalConnector c = EmptyPortalConnector(tag);
    // The tag is captured by value because the loop variable changes, the list by reference so
    // both slots write to it.
    c.VerifyAll = [&runs, tag](const VerifyRequest& r) {
      runs.push_back(std::string(tag) + (r.Silent ? ":silent" : ":asked"));
      // Subito's slot returns false, yet the click below gives true: the result comes from the
      // current portal's run, not from the extra one.
      return std::string(tag) == "multigestionalemotori";
    };
    ASSERT_TRUE(RegisterPortalConnector(c));
  }
  CurrentPortal = "multigestionalemotori";
  // Old content, so that the check for an empty cache after the run means something.
  SubitoListingCache.Fill("vecchio elenco");
  SetSettingChecked("Subito_PrendiDettagli", true);
  EXPECT_TRUE(Verificatuttigliannunci1Click());
  EXPECT_EQ(runs, (std::vector<std::string>{"multigestionalemotori:asked", "subito:silent"}));
  EXPECT_TRUE(SubitoListingCache.Empty());

  runs.clear();
  SetSettingChecked("Subito_PrendiDettagli", false);
  EXPECT_TRUE(Verificatuttigliannunci1Click());
  EXPECT_EQ(runs, std::vector<std::string>{"multigestionalemotori:asked"});
  // The fixture does not reset the settings, so the test clears what it wrote.
  ClearSettingsStore();
}

TEST_F(ConnectorTableTest, ASlotMayReplaceItsOwnEntryWhileItRuns) {
  int calls = 0;
  PortalConnector ebay = EmptyPortalConnector("ebay");
  ebay.CheckCredentials = [&calls] {
    ++calls;
    // Replaces the entry whose slot is running. The caller must hold its own copy of the function,
    // or this lambda and its captured reference would be destroyed in the middle of the call; the
    // second increment uses that reference afterwards.
    RegisterPortalConnector(EmptyPortalConnector("ebay"));
    ++calls;
  };
  ASSERT_TRUE(RegisterPortalConnector(ebay));
  CurrentPortal = "ebay";
  CheckCredentialsClick();
  EXPECT_EQ(calls, 2);
}

}  // namespace
