// eBay against answers nested far deeper than any real one: no reader overflows the stack,
// memory stays small, and every operation ends with its own failure text.
#include <QComboBox>
#include <QPushButton>

#include "core/log.h"
#include "ebay_test_support.h"
#include "options/form_opzioni.h"
#include "support/attack_support.h"

namespace {

constexpr size_t kLevels = 100000;

// [[[[...]]]]
std::string DeepArrays() { return std::string(kLevels, '[') + std::string(kLevels, ']'); }

// {"a":{"a":...{<inner>}...}}: what the readers look for, deep down.
std::string DeepObjects(const std::string& inner) {
  std::string text;
  // Each level costs six characters, five to open and one to close, so 100000 levels take 600000
  // plus the inner object.
  text.reserve(kLevels * 6 + inner.size());
  for (size_t i = 0; i < kLevels; ++i) text += "{\"a\":";
  text += inner;
  text.append(kLevels, '}');
  return text;
}

// Holds a value for each reader under test, so one that digs down to it returns something visible
// instead of the empty result. Its "errors" list is empty on purpose: a deep answer must count as
// an error because it cannot be read, not because it lists one.
const std::string kInner =
    R"({"access_token":"T","expires_in":"7200","listingId":"L9","offerId":"O9","fulfillmentPolicyId":"F9",)"
    R"("paymentPolicyId":"P9","returnPolicyId":"R9","name":"BRIVOLAMPEX","feeType":"ListingFee",)"
    R"("value":"0.35","errors":[],"message":"SELLING_PRIVILEGE_REQUIRED https://www.ebay.it/sh/setup"})";

struct DeepAnswer {
  std::string Name;
  std::string Body;
};
std::vector<DeepAnswer> DeepAnswers() {
  return {{"arrays", DeepArrays()}, {"objects", DeepObjects(kInner)}};
}

TEST(EbayDeepAnswers, NoReaderTakesAValueFromADeepAnswer) {
  for (const DeepAnswer& deep : DeepAnswers()) {
    SCOPED_TRACE(deep.Name);
    EXPECT_EQ(EbayAnswerText(deep.Body, "listingId"), "");
    EXPECT_EQ(EbayAnswerText(deep.Body, "access_token"), "");
    // -1 stands for "no number found", so it cannot be mistaken for a lifetime of zero seconds.
    EXPECT_EQ(EbayAnswerNumber(deep.Body, "expires_in"), -1);
    // An answer that cannot be read counts as one with errors, so a caller cannot take it for a
    // success.
    EXPECT_TRUE(EbayAnswerHasErrors(deep.Body));
    EXPECT_TRUE(EbayReadPolicies(deep.Body, "returnPolicyId").empty());
    EXPECT_EQ(EbayFindPolicyId(deep.Body, "BRIVOLAMPEX", "fulfillmentPolicyId"), "");
    EXPECT_EQ(EbayListingFee(deep.Body), "");
    EXPECT_EQ(EbaySetupAddress(deep.Body), "");
    EXPECT_FALSE(EbayReadInventoryPage(deep.Body).Readable);
    // The status alone does not decide: a 200 with an unreadable body is not a whole answer, and a
    // 400 does not pass for a listing that already ended.
    EXPECT_FALSE(EbayWholeAnswer({200, deep.Body}));
    EXPECT_FALSE(EbayWithdrawDone({400, deep.Body}));
  }
  // The same values an ordinary depth down are read.
  std::string shallow = kInner;
  // Twenty levels are still read, which shows that the empty results above come from the depth and
  // not from nesting as such. The lifetime is the text "7200" in the answer and comes back as a
  // number.
  for (int i = 0; i < 20; ++i) shallow = "{\"a\":" + shallow + "}";
  EXPECT_EQ(EbayAnswerText(shallow, "listingId"), "L9");
  EXPECT_EQ(EbayAnswerNumber(shallow, "expires_in"), 7200);
  EXPECT_EQ(EbayListingFee(shallow), "0.35");
  EXPECT_EQ(EbaySetupAddress(shallow), "https://www.ebay.it/sh/setup");
  EXPECT_EQ(EbayFindPolicyId(shallow, "BRIVOLAMPEX", "fulfillmentPolicyId"), "F9");
}

class EbayDeepOperationsTest : public EbayBench {
 protected:
  void SetUp() override {
    EbayBench::SetUp();
    Connect();
    // Logged() searches all the lines kept, so the log is emptied to leave out those of the
    // set-up.
    ClearLog();
  }
  bool Logged(const std::string& text) {
    for (const std::string& line : LogLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

// Each eBay call of a publication, a fee check and the token check meets a deep answer.
TEST_F(EbayDeepOperationsTest, EachCallOfAPublicationEndsWithItsFailureText) {
  // Each case spoils one call and names the start of the text that its failure must give. The
  // location case expects HTTP 0 although the fake sends 200: the unreadable answer is reported as
  // if none had come.
  struct Case {
    std::string method, path, mode, message_start;
  } cases[] = {
      {"GET", kEbayPrivilegePath, "PUBBLICAZIONE", kEbayConnectionFailedText},
      {"GET", kEbayLocationPath, "PUBBLICAZIONE", "Errore lettura indirizzo eBay. HTTP 0"},
      {"GET", kEbayFulfillmentPolicyPath, "PUBBLICAZIONE",
       "Errore durante la lettura delle policy di spedizione eBay."},
      {"POST", "/commerce/media/", "PUBBLICAZIONE", "E' necessario caricare almeno una foto per ebay!"},
      {"POST", std::string(kEbayOfferPath) + "/", "PUBBLICAZIONE", "Errore durante la pubblicazione ebay."},
      {"POST", kEbayListingFeesPath, "ONLYFEES", "Errore durante la richiesta delle tariffe eBay."},
  };
  for (const DeepAnswer& deep : DeepAnswers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(deep.Name + ": " + c.method + " " + c.path);
      const std::string ad = AddAd("Profondo", 1);
      ebay.Script(c.method, c.path, 200, deep.Body, 100);
      // Emptied for each case so that the publication has to read the shipping policies; a stored
      // id could let it skip the call that one of the cases spoils.
      WriteCipheredOption(kEbayFulfillmentPolicyKey, "");
      ClearLog();
      const size_t asked = dialogs.Count();
      Publish({Item(ad)}, c.mode);
      RunQueue();
      // Drops what is left of the script, so the next case meets a bad answer only on its own
      // call.
      ebay.ClearScripts();
      EXPECT_TRUE(Logged("eBay, annuncio " + ad + " : " + c.message_start));
      EXPECT_EQ(RowText(ad), "Errore pubblicazione eBay");
      // No seller set-up page opened from the answer's address.
      EXPECT_EQ(dialogs.Count(), asked);
      // A failed fee check leaves the ad ready for publication; a failed publication marks its row
      // and stores the message there as well.
      if (c.mode == "ONLYFEES") {
        EXPECT_EQ(EbayRow(ad)["status"], "Pronto per la pubblicazione");
      } else {
        EXPECT_EQ(EbayRow(ad)["status"], "Errore pubblicazione");
        EXPECT_EQ(EbayRow(ad)["listing_id"], "");
        EXPECT_EQ(EbayRow(ad)["errore_messaggio"].rfind(c.message_start, 0), 0u) << EbayRow(ad)["errore_messaggio"];
      }
    }
  }
  // Checked after all twelve runs, two bodies by six calls, so memory kept from one run to the
  // next counts too.
  EXPECT_LT(ResidentMegabytes(), 400);
}

// The options' policy buttons read a deep list: nothing is listed, the buttons come back.
TEST_F(EbayDeepOperationsTest, PolicyListsOfTheOptionsStayEmpty) {
  TForm_Opzioni* previous = Form_Opzioni;
  TForm_Opzioni dialog;
  // The global pointer must lead to this dialog while its buttons are used, and it is put back
  // before the dialog is destroyed.
  Form_Opzioni = &dialog;
  UnregisterPortalConnectors();
  InstallOptions();
  InstallEbay();
  for (const DeepAnswer& deep : DeepAnswers()) {
    SCOPED_TRACE(deep.Name);
    ebay.Script("GET", kEbayPaymentPolicyPath, 200, deep.Body);
    ebay.Script("GET", kEbayReturnPolicyPath, 200, deep.Body);
    dialog.Ebay_policyPayment->clear();
    dialog.Ebay_PolicyReturn->clear();
    dialog.Bt_EbayAggiornaPolicyPayment->click();
    dialog.Bt_EbayAggiornaPolicyReturn->click();
    // Both reads may be under way at once, so the wait ends only when no operation is left and
    // both buttons are enabled again.
    ASSERT_TRUE(PumpFor([&] {
      return EbayRunningOperations().empty() && dialog.Bt_EbayAggiornaPolicyPayment->isEnabled() &&
             dialog.Bt_EbayAggiornaPolicyReturn->isEnabled();
    }));
    EXPECT_EQ(dialog.Ebay_policyPayment->count(), 0);
    EXPECT_EQ(dialog.Ebay_PolicyReturn->count(), 0);
  }
  EXPECT_LT(ResidentMegabytes(), 400);
  Form_Opzioni = previous;
  // These services are global: they are reset so that later tests do not inherit what was
  // installed here.
  OptionsService() = OptionsServices{};
}

}  // namespace
