// The whole eBay road against the fake: consent in the embedded browser, tokens, location,
// policies, photos, inventory item, offer, publication, verify and delete.
#include "ebay_test_support.h"
#include "publishing/browser_windows.h"
#include "support/browser_support.h"

#include <nlohmann/json.hpp>

namespace {

// Adds the embedded browser to EbayBench and a header check shared by the steps of the road. The
// browser profile is prepared before the base SetUp, so it is ready before a test can open the
// consent window.
class EbayRoadTest : public EbayBench {
 protected:
  void SetUp() override {
    browser_test::BrowserTestProfile();
    EbayBench::SetUp();
  }

  // Every call to the REST API carries the token and the header set of its kind.
  void ExpectHeaders(const std::vector<EbayRecorded>& requests) {
    for (const EbayRecorded& r : requests) {
      // These paths are skipped because they carry no bearer token: the token call identifies
      // itself with the application's Basic header, and the others are pages loaded by the
      // browser.
      if (r.path == kEbayTokenPath || r.path == "/oauth2/authorize" || r.path == "/accept" || r.path == "/favicon.ico")
        continue;
      SCOPED_TRACE(r.method + " " + r.path);
      // Only the start of the token is compared, since its end changes with each token issued.
      EXPECT_EQ(r.Header("Authorization").rfind("Bearer v^1.1#access-", 0), 0u);
      EXPECT_EQ(r.Header("Accept"), "application/json");
      const bool read = r.method == "GET" || r.method == "DELETE" ||
                        r.path.find("/withdraw") != std::string::npos ||
                        r.path.find("create_image_from_file") != std::string::npos;
      // A header that was not sent reads as empty text. Withdrawals and photo uploads are POSTs,
      // yet they are grouped with the reads because they must not carry the language header.
      EXPECT_EQ(r.Header("Content-Language"), read ? "" : "it-IT");
      if (r.method == "POST" && r.path.find("create_image_from_file") == std::string::npos)
        EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
    }
  }
};

// Throws when the body is not JSON, so a malformed request fails the test instead of giving empty
// values.
nlohmann::json Body(const EbayRecorded& r) { return nlohmann::json::parse(r.body); }

}  // namespace

TEST_F(EbayRoadTest, ConsentPublishVerifyDelete) {
  // The quotes in the title have to survive the escaping; the item body is checked for them
  // further down.
  const std::string ad = AddAd("Faro \"LED\" Golf 7", 3, "30 - Usato", "120");

  // 1. The verify connects the account: consent in the browser, then the code exchange.
  dialogs.PushAnswer(platform::Answer::Yes);
  // With false the verify asks first, which is why the Yes is queued before the call. Step 3
  // passes true and queues no answer.
  EbayVerifyAll(false);
  WaitOperations();
  EXPECT_TRUE(dialogs.WasAsked("Verificare tutti gli annunci pubblicati su eBay?"));
  ASSERT_EQ(ebay.Requests("POST", kEbayTokenPath).size(), 1u);
  const auto form = ParseForm(ebay.Requests("POST", kEbayTokenPath)[0].body);
  EXPECT_EQ(form.at("grant_type"), "authorization_code");
  EXPECT_EQ(form.at("code"), FakeEbay::kAuthCode);
  EXPECT_EQ(ReadCipheredOption(kEbayRefreshTokenKey), "refresh-1");
  const std::string token = ReadCipheredOption(kEbayAccessTokenKey);
  ASSERT_FALSE(token.empty());
  auto consent = ebay.Requests("GET", "/oauth2/authorize");
  ASSERT_EQ(consent.size(), 1u);
  EXPECT_NE(consent[0].query.find("client_id=" + std::string(FakeEbay::kClientId)), std::string::npos);
  EXPECT_EQ(CountBrowserForms(), 0);  // the consent window closed
  // The account is connected but holds nothing yet, so the verify must leave an unpublished ad as
  // it was.
  EXPECT_EQ(EbayRow(ad)["status"], "Pronto per la pubblicazione");

  // 2. Publish.
  ebay.ClearRequests();
  dialogs.PushAnswer(platform::Answer::Ok);
  Publish({Item(ad)}, "PUBBLICAZIONE", false);
  EXPECT_TRUE(dialogs.WasAsked("Pubblicare sul Ebay l'annuncio selezionato?"));
  // Publish only queues the ad and marks its row, so this text has to be read before RunQueue does
  // the work.
  EXPECT_EQ(RowText(ad), "Pubblicazione in corso...");
  RunQueue();

  auto row = EbayRow(ad);
  // The status continues after "Attivo ", so only its start is compared. The row's error message
  // is printed if the publication failed.
  EXPECT_EQ(row["status"].rfind("Attivo ", 0), 0u) << row["errore_messaggio"];
  EXPECT_FALSE(row["listing_id"].empty());
  EXPECT_EQ(row["sku"], "QZ-" + ad);
  EXPECT_FALSE(row["offer_id"].empty());
  EXPECT_EQ(row["price"], "120");
  EXPECT_EQ(row["marketplace_id"], "EBAY_IT");
  EXPECT_EQ(RowText(ad), row["status"]);
  EXPECT_TRUE(EbayIsAdActive(ad));

  const auto all = ebay.Requests();
  ExpectHeaders(all);
  auto location_get = ebay.Requests("GET", "/sell/inventory/v1/location/BRIVOLAMPEX");
  // One GET looks for the location, and one POST creates it because the fake has none. The
  // fulfilment and payment policies below follow the same pattern of looking first and creating
  // once.
  ASSERT_EQ(location_get.size(), 1u);
  auto location = ebay.Requests("POST", "/sell/inventory/v1/location/BRIVOLAMPEX");
  ASSERT_EQ(location.size(), 1u);
  EXPECT_EQ(Body(location[0])["location"]["address"]["addressLine1"], "Via Roma 12");
  EXPECT_EQ(Body(location[0])["name"], "Ricambi \"Rossi\" srl");
  EXPECT_EQ(Body(location[0])["location"]["address"]["postalCode"], "55100");
  EXPECT_EQ(ReadCipheredOption(kEbayMerchantLocationKey), "BRIVOLAMPEX");
  ASSERT_EQ(ebay.Requests("GET", kEbayFulfillmentPolicyPath).size(), 1u);
  EXPECT_EQ(ebay.Requests("GET", kEbayFulfillmentPolicyPath)[0].query, "marketplace_id=EBAY_IT");
  auto fulfilment = ebay.Requests("POST", kEbayFulfillmentPolicyPath);
  ASSERT_EQ(fulfilment.size(), 1u);
  EXPECT_EQ(fulfilment[0].body, EbayFulfillmentPolicyBody());
  auto payment = ebay.Requests("POST", kEbayPaymentPolicyPath);
  ASSERT_EQ(payment.size(), 1u);
  EXPECT_EQ(payment[0].body, EbayPaymentPolicyBody());

  auto uploads = ebay.Requests("POST", "/commerce/media/v1_beta/image/create_image_from_file");
  ASSERT_EQ(uploads.size(), 3u);
  // Each photo travels in its own request, numbered from 1 in sending order: image1.jpg,
  // image2.jpg, image3.jpg. The boundary varies, so only the start of the content type is
  // compared.
  for (size_t i = 0; i < uploads.size(); ++i) {
    ASSERT_EQ(uploads[i].files.size(), 1u);
    EXPECT_EQ(uploads[i].files[0], "image" + std::to_string(i + 1) + ".jpg");
    EXPECT_EQ(uploads[i].Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  }

  auto item = ebay.Requests("PUT", "/sell/inventory/v1/inventory_item/QZ-" + ad);
  ASSERT_EQ(item.size(), 1u);
  auto item_body = Body(item[0]);
  // The ad was added with "30 - Usato", and that must reach eBay as USED_EXCELLENT.
  EXPECT_EQ(item_body["condition"], "USED_EXCELLENT");
  EXPECT_EQ(item_body["product"]["title"], "Faro \"LED\" Golf 7");
  EXPECT_EQ(item_body["product"]["description"], "Faro anteriore<br>Ottime condizioni");
  ASSERT_EQ(item_body["product"]["imageUrls"].size(), 3u);
  EXPECT_EQ(item_body["product"]["imageUrls"][0], "https://i.ebayimg.com/images/g/img1/s-l1600.jpg");
  EXPECT_EQ(item_body["availability"]["shipToLocationAvailability"]["quantity"], 1);

  auto offer = ebay.Requests("POST", "/sell/inventory/v1/offer");
  // The fake matches by the start of the path, so this list also holds the publish call. The offer
  // is created before it can be published, which makes index 0 the creation.
  ASSERT_GE(offer.size(), 2u);  // the offer and its publication
  auto offer_body = Body(offer[0]);
  EXPECT_EQ(offer_body["sku"], "QZ-" + ad);
  EXPECT_EQ(offer_body["categoryId"], "9886");
  EXPECT_EQ(offer_body["merchantLocationKey"], "BRIVOLAMPEX");
  EXPECT_EQ(offer_body["listingPolicies"]["returnPolicyId"], "R9");
  // The offer must use the policy ids kept in the options, so that they are the ones later
  // publications find there.
  EXPECT_EQ(offer_body["listingPolicies"]["fulfillmentPolicyId"], ReadCipheredOption(kEbayFulfillmentPolicyKey));
  EXPECT_EQ(offer_body["listingPolicies"]["paymentPolicyId"], ReadCipheredOption(kEbayPaymentPolicyKey));
  EXPECT_EQ(offer_body["pricingSummary"]["price"]["value"], "120");
  EXPECT_EQ(offer_body["pricingSummary"]["price"]["currency"], "EUR");
  // The path is built from the offer id saved in the row, so this also proves that the id eBay
  // returned was stored and then used.
  auto publish = ebay.Requests("POST", "/sell/inventory/v1/offer/" + row["offer_id"] + "/publish");
  ASSERT_EQ(publish.size(), 1u);
  EXPECT_EQ(publish[0].body, "{}");

  // 3. The verify sees it online.
  ebay.ClearRequests();
  EbayVerifyAll(true);
  WaitOperations();
  row = EbayRow(ad);
  EXPECT_EQ(row["status"].rfind("Attivo ", 0), 0u);
  EXPECT_EQ(row["pagina"], "1");
  EXPECT_EQ(row["visite"], "-");
  auto pages = ebay.Requests("GET", "/sell/inventory/v1/inventory_item");
  // One page is enough for a single item, so there must be no second request with a higher offset.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].query, "marketplace_id=EBAY_IT&limit=200&offset=0");
  ExpectHeaders(ebay.Requests());

  // 4. Delete.
  ebay.ClearRequests();
  // The offer is withdrawn, then the offer and the inventory item are each deleted once. The row
  // loses its SKU, offer id and listing id, so it no longer counts as active and keeps no link to
  // what was removed.
  EbayDeleteSelected(true, {Item(ad)}, nullptr);
  WaitOperations();
  row = EbayRow(ad);
  EXPECT_EQ(row["status"].rfind("Eliminato ", 0), 0u);
  EXPECT_EQ(row["sku"], "");
  EXPECT_EQ(row["offer_id"], "");
  EXPECT_EQ(row["listing_id"], "");
  EXPECT_EQ(row["pagina"], "0");
  EXPECT_EQ(RowText(ad), row["status"]);
  auto withdraw = ebay.Requests("POST", "/sell/inventory/v1/offer/");
  ASSERT_EQ(withdraw.size(), 1u);
  EXPECT_EQ(withdraw[0].body, R"({"marketplaceId":"EBAY_IT","reason":"OTHER"})");
  EXPECT_EQ(ebay.Requests("DELETE", "/sell/inventory/v1/offer/").size(), 1u);
  EXPECT_EQ(ebay.Requests("DELETE", "/sell/inventory/v1/inventory_item/QZ-" + ad).size(), 1u);
  ExpectHeaders(ebay.Requests());
  // The fake's lists are read directly here, so the test has to take their mutex itself.
  std::lock_guard<std::mutex> lock(ebay.mutex);
  EXPECT_TRUE(ebay.items.empty());
  EXPECT_TRUE(ebay.offers.empty());
}

TEST_F(EbayRoadTest, ConsentWindowClosedWithoutCodeEndsTheVerify) {
  const std::string ad = AddAd("Specchietto");
  // The scripted page never redirects, so no code can arrive. Ten address polls keep the wait for
  // it short.
  ebay.Script("GET", "/oauth2/authorize", 200, "<html>Accedi</html>");
  EbayConsentTimes().AddressPolls = 10;
  EbayVerifyAll(true);
  WaitOperations();
  // Without a code there is no exchange and no inventory read. The ad's status must stay as it
  // was, because a verify that saw nothing cannot tell whether an ad is online.
  EXPECT_TRUE(ebay.Requests("POST", kEbayTokenPath).empty());
  EXPECT_TRUE(ebay.Requests("GET", "/sell/inventory/v1/inventory_item").empty());
  EXPECT_EQ(EbayRow(ad)["status"], "Pronto per la pubblicazione");
  EXPECT_EQ(CountBrowserForms(), 0);
  EXPECT_EQ(ReadCipheredOption(kEbayAccessTokenKey), "");
}
