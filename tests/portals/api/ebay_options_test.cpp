// The eBay buttons of the options dialog, against the fake eBay.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include "options/form_opzioni.h"
#include "platform/ui_thread.h"
#include "portals/api/api.h"
#include "support/fake_ebay.h"
#include "portals/api/ebay_protocol.h"
#include "portals/api/ebay_threads.h"
#include "publishing/services.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"


namespace {

template <class F>
bool PumpFor(F done) {
  for (int i = 0; i < 2000 && !done(); ++i) platform::SleepPumping(5);
  return done();
}

class EbayButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteEbayAppIdentity({FakeEbay::kClientId, FakeEbay::kClientSecret, FakeEbay::kRedirectName});
    WriteCipheredOption(kEbayAccessTokenKey, ebay.IssueToken());
    WriteCipheredOption(kEbayRefreshTokenKey, ebay.refresh_token);
    previous_ = Form_Opzioni;
    Form_Opzioni = &dialog;
    InstallOptions();
    InstallEbay();
  }
  void TearDown() override {
    PumpFor([] { return EbayRunningOperations().empty(); });
    Form_Opzioni = previous_;
    OptionsService() = OptionsServices{};
    UnregisterPortalConnectors();
  }
  TempDataFolder folder;
  TestDatabases dbs{folder};
  FakeEbay ebay;
  ScriptedDialogs dialogs;
  TForm_Opzioni dialog;
  TForm_Opzioni* previous_ = nullptr;
};

}  // namespace

TEST_F(EbayButtonsTest, ReloadPoliciesFillsTheListsFromTheAccount) {
  {
    std::lock_guard<std::mutex> lock(ebay.mutex);
    ebay.payment_policies = {{"111", "Bonifico"}};
    ebay.return_policies = {{"R1", "Reso 14 giorni"}, {"R2", "Reso 30 giorni"}};
  }
  dialog.show();
  dialog.Ebay_policyPayment->addItem("vecchia");
  dialog.Bt_EbayAggiornaPolicyPayment->click();
  dialog.Bt_EbayAggiornaPolicyReturn->click();
  EXPECT_FALSE(dialog.Bt_EbayAggiornaPolicyReturn->isEnabled());
  ASSERT_TRUE(PumpFor([&] {
    return dialog.Bt_EbayAggiornaPolicyPayment->isEnabled() && dialog.Bt_EbayAggiornaPolicyReturn->isEnabled();
  }));
  ASSERT_EQ(dialog.Ebay_policyPayment->count(), 1);
  EXPECT_EQ(dialog.Ebay_policyPayment->itemText(0).toStdString(), "111 - Bonifico");
  ASSERT_EQ(dialog.Ebay_PolicyReturn->count(), 2);
  EXPECT_EQ(dialog.Ebay_PolicyReturn->itemText(1).toStdString(), "R2 - Reso 30 giorni");
}

TEST_F(EbayButtonsTest, ResetAddressDeletesTheLocationAfterTheQuestion) {
  WriteCipheredOption(kEbayMerchantLocationKey, "BRIVOLAMPEX");
  {
    std::lock_guard<std::mutex> lock(ebay.mutex);
    ebay.locations = {"BRIVOLAMPEX"};
  }
  dialog.show();
  dialogs.PushAnswer(platform::Answer::No);
  dialog.BtResetIndirizzoEbay->click();
  EXPECT_TRUE(ebay.Requests("DELETE", "/").empty());
  EXPECT_EQ(ReadCipheredOption(kEbayMerchantLocationKey), "BRIVOLAMPEX");

  dialogs.PushAnswer(platform::Answer::Yes);
  dialog.BtResetIndirizzoEbay->click();
  ASSERT_TRUE(PumpFor([&] { return dialogs.WasAsked("Operazione completata con successo!"); }));
  EXPECT_EQ(ebay.Requests("DELETE", "/sell/inventory/v1/location/BRIVOLAMPEX").size(), 1u);
  EXPECT_EQ(ReadCipheredOption(kEbayMerchantLocationKey), "");
  std::lock_guard<std::mutex> lock(ebay.mutex);
  EXPECT_TRUE(ebay.locations.empty());
}
