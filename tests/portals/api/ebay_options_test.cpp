// The eBay buttons of the options dialog, against the fake eBay.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <iterator>

#include "options/form_opzioni.h"
#include "options/settings_load_save.h"
#include "core/settings_values.h"
#include "platform/ui_thread.h"
#include "portals/api/api.h"
#include "support/fake_ebay.h"
#include "portals/api/ebay_protocol.h"
#include "portals/api/ebay_threads.h"
#include "publishing/services.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"


namespace {

// Calls the condition up to 2000 times with a SleepPumping(5) between tries, then once more for
// the result, so one that comes true during the last wait still counts. Even a condition that
// holds at once is called twice, so it must be harmless to repeat.
template <class F>
bool PumpFor(F done) {
  for (int i = 0; i < 2000 && !done(); ++i) platform::SleepPumping(5);
  return done();
}

class EbayButtonsTest : public ::testing::Test {
 protected:
  // Stores the fake's own identity and tokens before any click, so each test starts as a connected
  // account. The global Form_Opzioni is pointed at this fixture's dialog, and the old pointer is
  // kept for TearDown.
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
    // Running operations are waited for first: they may still use the dialog and the fake, which
    // are destroyed right after TearDown.
    PumpFor([] { return EbayRunningOperations().empty(); });
    Form_Opzioni = previous_;
    OptionsService() = OptionsServices{};
    UnregisterPortalConnectors();
  }
  // Members are built in this order and destroyed in reverse, so the folder exists before the
  // databases that take it and outlives the fake and the dialog.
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
    // The inner block frees the mutex before the clicks, so it is not held while the test waits
    // for the answers.
    std::lock_guard<std::mutex> lock(ebay.mutex);
    ebay.payment_policies = {{"111", "Bonifico"}};
    ebay.return_policies = {{"R1", "Reso 14 giorni"}, {"R2", "Reso 30 giorni"}};
  }
  dialog.show();
  // This stale entry shows that a reload replaces the list: appending would leave two rows, while
  // the count below must be 1.
  dialog.Ebay_policyPayment->addItem("vecchia");
  dialog.Bt_EbayAggiornaPolicyPayment->click();
  dialog.Bt_EbayAggiornaPolicyReturn->click();
  // Checked before any pumping, so the click itself must disable the button. Its return to enabled
  // is then the sign of completion that the next wait relies on.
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
  // The answer is queued before the click because the question comes up during it. With No,
  // neither the location on eBay nor the stored key may change.
  dialogs.PushAnswer(platform::Answer::No);
  dialog.BtResetIndirizzoEbay->click();
  EXPECT_TRUE(ebay.Requests("DELETE", "/").empty());
  EXPECT_EQ(ReadCipheredOption(kEbayMerchantLocationKey), "BRIVOLAMPEX");

  dialogs.PushAnswer(platform::Answer::Yes);
  dialog.BtResetIndirizzoEbay->click();
  // The deletion goes on after the click returns, so the success message marks the moment when the
  // requests and the option can be checked.
  ASSERT_TRUE(PumpFor([&] { return dialogs.WasAsked("Operazione completata con successo!"); }));
  EXPECT_EQ(ebay.Requests("DELETE", "/sell/inventory/v1/location/BRIVOLAMPEX").size(), 1u);
  EXPECT_EQ(ReadCipheredOption(kEbayMerchantLocationKey), "");
  std::lock_guard<std::mutex> lock(ebay.mutex);
  EXPECT_TRUE(ebay.locations.empty());
}

// The eBay application's identity is typed on the eBay page and saved with the dialog; the
// secret reaches the settings file scrambled, and the connector reads it back.
TEST_F(EbayButtonsTest, TheApplicationIdentityIsEnteredOnTheEbayPage) {
  // Wipes the identity stored by SetUp, so the values read back below can only have come through
  // the dialog.
  WriteEbayAppIdentity({});
  dialog.show();
  // Typed keys are added to the text a field already holds, so the fields must start empty.
  for (QLineEdit* field : {dialog.Ebay_ClientId, dialog.Ebay_ClientSecret, dialog.Ebay_RedirectName}) field->clear();
  QTest::keyClicks(dialog.Ebay_ClientId, FakeEbay::kClientId);
  QTest::keyClicks(dialog.Ebay_ClientSecret, FakeEbay::kClientSecret);
  QTest::keyClicks(dialog.Ebay_RedirectName, FakeEbay::kRedirectName);
  EXPECT_EQ(dialog.Ebay_ClientSecret->echoMode(), QLineEdit::Password);
  QTest::mouseClick(dialog.BtSalva, Qt::LeftButton);

  const EbayAppIdentity identity = ReadEbayAppIdentity();
  EXPECT_EQ(identity.ClientId, FakeEbay::kClientId);
  EXPECT_EQ(identity.ClientSecret, FakeEbay::kClientSecret);
  EXPECT_EQ(identity.RedirectName, FakeEbay::kRedirectName);
  // The raw file is searched, not the decoded option. The secret must be absent in plain form, and
  // finding the client id proves that the file was written and that the search can succeed.
  std::ifstream file(SettingsFilePath(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find(FakeEbay::kClientSecret), std::string::npos);
  EXPECT_NE(text.find(FakeEbay::kClientId), std::string::npos);

  // A second, untouched form loads the same file, so the secret must survive the whole trip
  // through saving, scrambling and loading.
  TForm_Opzioni again;
  ASSERT_TRUE(Caricamento(again, SettingsFilePath(), false));
  EXPECT_EQ(again.Ebay_ClientSecret->text().toStdString(), FakeEbay::kClientSecret);
  EXPECT_EQ(again.Ebay_RedirectName->text().toStdString(), FakeEbay::kRedirectName);
}

// Without the application a token cannot be renewed: the user is told what is missing.
TEST_F(EbayButtonsTest, AMissingApplicationIsSaidOnScreen) {
  WriteEbayAppIdentity({});
  // With a token that still works, the reload would never need the application. Expiring it forces
  // the renewal, which then stops at the missing identity before any token request is sent.
  ebay.ExpireTokens();
  dialog.show();
  QTest::mouseClick(dialog.Bt_EbayAggiornaPolicyPayment, Qt::LeftButton);
  ASSERT_TRUE(PumpFor([&] { return dialogs.WasAsked(kEbayNotConfiguredText); }));
  EXPECT_TRUE(ebay.Requests("POST", kEbayTokenPath).empty());
  // The failed path has to give the button back too, or the user could not try again after filling
  // in the identity.
  ASSERT_TRUE(PumpFor([&] { return dialog.Bt_EbayAggiornaPolicyPayment->isEnabled(); }));
}
