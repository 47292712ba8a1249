/*
 * Checks the layer that builds eBay's requests, reads its answers and keeps the access token
 * alive. The plain tests pass strings straight to the escape, body, answer and redirect functions
 * and need no server. The fixture tests run token and session calls against a fake eBay, with the
 * application identity stored beforehand. There the state travels through the ciphered options: a
 * test seeds a token, makes the call, then compares the options with the requests the fake
 * recorded. Scripted answers replace the fake's usual ones where a refusal or an incomplete answer
 * is needed.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include "core/database.h"
#include "core/text_helpers.h"
#include "support/fake_ebay.h"
#include "portals/api/api.h"
#include "portals/api/ebay_protocol.h"
#include "support/temp_data_folder.h"

namespace {

// Stores only the application identity. Tokens are left to each test, because which of them exist
// at the start is what decides between a probe, a renewal and a failure.
class EbayProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteEbayAppIdentity({FakeEbay::kClientId, FakeEbay::kClientSecret, FakeEbay::kRedirectName});
  }
  TempDataFolder folder;
  TestDatabases dbs{folder};
  FakeEbay ebay;
};

// Builds the HTTP Basic value the token calls must carry: the id and the secret joined by a colon,
// then Base64 encoded.
std::string Expected(const std::string& client_id, const std::string& secret) {
  return "Basic " + Base64EncodeString(client_id + ":" + secret);
}

}  // namespace

TEST(EbayText, EscapeAndLineBreaks) {
  // A CR LF pair becomes one <br>, not two, and a tab becomes a space. So quote, backslash, CR,
  // LF, tab comes out as an escaped quote, an escaped backslash, one <br> and a space. The next
  // check shows that a lone CR or a lone LF also gives one <br> each.
  EXPECT_EQ(EbayJsonEscape("\"\\\r\n\t"), "\\\"\\\\<br> ");
  EXPECT_EQ(EbayJsonEscape("a\rb\nc"), "a<br>b<br>c");
  // EbayTextValue makes the same line break and tab changes but leaves quotes alone. Its result is
  // therefore not yet fit to be pasted into JSON text.
  EXPECT_EQ(EbayTextValue("riga 1\r\nriga \"2\"\t"), "riga 1<br>riga \"2\" ");
}

TEST(EbayText, CategoryFromType) {
  // The number at the start of the type decides, with or without the label after it. Types 2 and
  // 99 give empty text, not a default category.
  EXPECT_EQ(EbayCategoryFromType("5 - Accessori Auto"), "9886");
  EXPECT_EQ(EbayCategoryFromType("5"), "9886");
  EXPECT_EQ(EbayCategoryFromType("2 - Auto"), "");
  EXPECT_EQ(EbayCategoryFromType("99"), "");
}

TEST(EbayBodies, CompactJsonInEbaysKeyOrder) {
  // The quote in the payment policy id and the line break in the description show that ids and
  // texts are both escaped. No category is given here, yet both offer bodies carry 9886.
  EbayOfferValues offer{"QZ-7", "BRIVOLAMPEX", "F1", "P\"2", "R3", "Testo\r\nriga", "120"};
  struct Case {
    std::string body, expected;
  } cases[] = {
      {EbayLocationBody({"Rossi \"Ricambi\"", "Via Roma", "3", "Lucca", "LU", "55100"}),
       R"({"location":{"address":{"addressLine1":"Via Roma 3","city":"Lucca","stateOrProvince":"LU","postalCode":"55100","country":"IT"}},"name":"Rossi \"Ricambi\"","merchantLocationStatus":"ENABLED","locationTypes":["WAREHOUSE"]})"},
      {EbayFulfillmentPolicyBody(),
       R"({"name":"BRIVOLAMPEX","marketplaceId":"EBAY_IT","categoryTypes":[{"name":"ALL_EXCLUDING_MOTORS_VEHICLES"}],"handlingTime":{"unit":"DAY","value":2},"shippingOptions":[{"optionType":"DOMESTIC","costType":"FLAT_RATE","shippingServices":[{"shippingCarrierCode":"Other","shippingServiceCode":"IT_ExpressCourier","shippingCost":{"currency":"EUR","value":"0"}}]}]})"},
      {EbayPaymentPolicyBody(),
       R"({"name":"BRIVOLAMPEX","marketplaceId":"EBAY_IT","categoryTypes":[{"name":"ALL_EXCLUDING_MOTORS_VEHICLES"}],"immediatePay":false})"},
      {EbayInventoryItemBody("Faro", "Nuovo\nfaro", "USED_GOOD", {"u1", "u2"}),
       R"({"availability":{"shipToLocationAvailability":{"quantity":1},"allocationByFormat":{"auction":0,"fixedPrice":1}},"condition":"USED_GOOD","product":{"title":"Faro","description":"Nuovo<br>faro","imageUrls":["u1","u2"]}})"},
      {EbayInventoryItemBody("Faro", "x", "", {}),
       R"({"availability":{"shipToLocationAvailability":{"quantity":1},"allocationByFormat":{"auction":0,"fixedPrice":1}},"product":{"title":"Faro","description":"x","imageUrls":[]}})"},
      {EbayOfferBody(offer),
       R"({"sku":"QZ-7","marketplaceId":"EBAY_IT","format":"FIXED_PRICE","availableQuantity":1,"categoryId":"9886","merchantLocationKey":"BRIVOLAMPEX","listingPolicies":{"fulfillmentPolicyId":"F1","paymentPolicyId":"P\"2","returnPolicyId":"R3"},"listingDescription":"Testo<br>riga","pricingSummary":{"price":{"value":"120","currency":"EUR"}}})"},
      {EbayOfferUpdateBody(offer),
       R"({"marketplaceId":"EBAY_IT","format":"FIXED_PRICE","availableQuantity":1,"categoryId":"9886","listingPolicies":{"fulfillmentPolicyId":"F1","paymentPolicyId":"P\"2","returnPolicyId":"R3"},"merchantLocationKey":"BRIVOLAMPEX","listingDescription":"Testo<br>riga","pricingSummary":{"price":{"value":"120","currency":"EUR"}}})"},
      {EbayBulkPriceBody("QZ-7", "O1", "99.5"),
       R"({"requests":[{"sku":"QZ-7","shipToLocationAvailability":{"quantity":1},"offers":[{"offerId":"O1","availableQuantity":1,"price":{"value":"99.5","currency":"EUR"}}]}]})"},
      {EbayFeeBody("O1"), R"({"offers":[{"offerId":"O1"}]})"},
      {EbayWithdrawBody(), R"({"marketplaceId":"EBAY_IT","reason":"OTHER"})"},
  };
  // Whole strings are compared, so key order and spacing count as well. The parse then confirms
  // that the expected text is itself valid JSON; with exceptions turned off, a bad body is
  // reported as discarded instead of throwing.
  for (const Case& c : cases) {
    EXPECT_EQ(c.body, c.expected);
    EXPECT_FALSE(nlohmann::json::parse(c.body, nullptr, false).is_discarded());
  }
}

TEST(EbayAnswers, PoliciesInventoryAndFees) {
  const std::string policies =
      R"({"total":2,"paymentPolicies":[{"name":"Bonifico","paymentPolicyId":"111"},{"paymentPolicyId":"222","name":"PayPal"}]})";
  // The two entries hold their keys in opposite order, so id and name must be found by key and not
  // by position.
  auto list = EbayReadPolicies(policies, "paymentPolicyId");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (std::pair<std::string, std::string>{"111", "Bonifico"}));
  EXPECT_EQ(list[1], (std::pair<std::string, std::string>{"222", "PayPal"}));
  EXPECT_EQ(EbayFindPolicyId(policies, "PayPal", "paymentPolicyId"), "222");
  // A policy name that is not in the list gives empty text, which tells a caller that no such
  // policy exists yet.
  EXPECT_EQ(EbayFindPolicyId(policies, "BRIVOLAMPEX", "paymentPolicyId"), "");

  auto page = EbayReadInventoryPage(
      R"({"total":3,"inventoryItems":[{"sku":"QZ-1"},{"sku":""},{"sku":"QZ-FEE-5-2"}],"next":"x"})");
  // Three items come in and two SKUs come out, because the empty one is dropped. The "next" member
  // is what sets HasNext.
  EXPECT_TRUE(page.Readable);
  EXPECT_EQ(page.Skus, (std::vector<std::string>{"QZ-1", "QZ-FEE-5-2"}));
  EXPECT_TRUE(page.HasNext);
  // A failed read must not look like an account with no items. Empty text, HTML and error bodies
  // are all unreadable, and so is the fourth case, which has items but lacks the total that the
  // readable page above carries.
  for (const char* bad : {"", "<html>Service unavailable</html>", R"({"errors":[{"errorId":2001}]})",
                          R"({"inventoryItems":[{"sku":"QZ-1"}]})", R"({"error":"unauthorized"})"})
    EXPECT_FALSE(EbayReadInventoryPage(bad).Readable) << bad;

  // InsertionFee comes first with 0.00, so taking the first amount would be wrong. The entry is
  // chosen by its feeType, which here follows the amount it belongs to, and the result is 0.35.
  EXPECT_EQ(EbayListingFee(R"({"feeSummaries":[{"fees":[{"amount":{"value":"0.00"},"feeType":"InsertionFee"},)"
                           R"({"amount":{"currency":"EUR","value":"0.35"},"feeType":"ListingFee"}]}]})"),
            "0.35");
  // The key is found inside a nested object, and the next check finds it even in text that is not
  // JSON. A number that cannot be read gives -1, so it cannot be mistaken for a lifetime of zero.
  EXPECT_EQ(EbayAnswerText(R"({"a":{"listingId":"110"}})", "listingId"), "110");
  EXPECT_EQ(EbayAnswerText(R"(not json "listingId":"12" x)", "listingId"), "12");
  EXPECT_EQ(EbayAnswerNumber(R"({"expires_in":"abc"})", "expires_in"), -1);
  // JSON may write a slash as \/, and the address must come out with plain slashes to be usable.
  EXPECT_EQ(EbaySetupAddress(R"({"errors":[{"message":"https:\/\/www.ebay.it\/sh\/setup"}]})"),
            "https://www.ebay.it/sh/setup");
}

TEST(EbayConsent, CodeIsReadFromTheRedirectQuery) {
  // The code is encoded as in a real redirect, since a raw "#" would start the URL fragment and
  // cut the query short. The reader has to decode it back to the same text.
  const std::string code = QUrl::toPercentEncoding(FakeEbay::kAuthCode).toStdString();
  EXPECT_EQ(EbayCodeFromRedirect("https://accept.example/ok?code=" + code + "&expires_in=299"), FakeEbay::kAuthCode);
  // The code as the last parameter is still the code.
  EXPECT_EQ(EbayCodeFromRedirect("https://accept.example/ok?state=1&code=abc"), "abc");
  // "barcode=" ends in "code=", so a plain text search would return abc here. The parameter name
  // has to match as a whole.
  EXPECT_EQ(EbayCodeFromRedirect("https://accept.example/ok?state=1&barcode=abc"), "");
  EXPECT_EQ(EbayCodeFromRedirect("https://accept.example/ok"), "");
  // This is still the consent page, not the redirect, so its code parameter must be ignored.
  EXPECT_EQ(EbayCodeFromRedirect("https://auth.ebay.com/oauth2/authorize?client_id=x&code=y"), "");
}

TEST_F(EbayProtocolTest, ConsentAddressCarriesTheApplicationAndScopes) {
  const std::string address = EbayConsentAddress(ReadEbayAppIdentity());
  const QUrlQuery query{QUrl(QString::fromStdString(address))};
  // rfind with position 0 is a test for a prefix. The address begins with the fake's own base, so
  // the consent page is served by the fake too.
  EXPECT_EQ(address.rfind(ebay.base_url() + "/oauth2/authorize?client_id=", 0), 0u);
  EXPECT_EQ(query.queryItemValue("client_id").toStdString(), FakeEbay::kClientId);
  EXPECT_EQ(query.queryItemValue("redirect_uri").toStdString(), FakeEbay::kRedirectName);
  EXPECT_EQ(query.queryItemValue("response_type").toStdString(), "code");
  EXPECT_EQ(query.queryItemValue("prompt").toStdString(), "login");
  // Full decoding undoes every percent sequence, while the default form may leave some in place,
  // so the scopes can be compared as plain text.
  EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded).toStdString(), EbayApiScopes());
}

TEST_F(EbayProtocolTest, ProbeFailsOnRefusalsAndOnNoConnection) {
  const std::string token = ebay.IssueToken();
  const std::string url = EbayApiUrl(kEbayPrivilegePath);
  EXPECT_TRUE(EbayProbeToken(url, token));
  EXPECT_FALSE(EbayProbeToken(url, ""));
  EXPECT_FALSE(EbayProbeToken(url, "other"));  // 401 with eBay's errors
  // The status is 200 here and in the next script, yet the probe must fail: it judges the body as
  // well as the status.
  ebay.Script("GET", kEbayPrivilegePath, 200, R"({"message":"INVALID_TOKEN supplied"})");
  EXPECT_FALSE(EbayProbeToken(url, token));
  ebay.Script("GET", kEbayPrivilegePath, 200, R"({"errorId":1001})");
  EXPECT_FALSE(EbayProbeToken(url, token));
  // Nothing listens there.
  EXPECT_FALSE(EbayProbeToken("http://127.0.0.1:1/sell/account/v1/privilege", token));
  auto probes = ebay.Requests("GET", kEbayPrivilegePath);
  ASSERT_FALSE(probes.empty());
  // The first recorded probe is the one made with the issued token, so its header can be compared
  // with that token.
  EXPECT_EQ(probes[0].query, "limit=1");
  EXPECT_EQ(probes[0].Header("Authorization"), "Bearer " + token);
  EXPECT_EQ(probes[0].Header("Accept"), "application/json");
}

TEST_F(EbayProtocolTest, CodeExchangeStoresTokensAndRefreshRenewsTheAccessToken) {
  // These three are filled by the exchange, which also stores both tokens in the options; the
  // checks below compare the two results.
  std::string access, refresh;
  long long lifetime = 0;
  ASSERT_TRUE(EbayExchangeAuthCode(FakeEbay::kAuthCode, access, refresh, lifetime));
  EXPECT_EQ(ReadCipheredOption(kEbayAccessTokenKey), access);
  EXPECT_EQ(ReadCipheredOption(kEbayRefreshTokenKey), "refresh-1");
  // Requests come back in the order they were received: index 0 is the exchange and index 1,
  // further down, the renewal.
  auto exchange = ebay.Requests("POST", kEbayTokenPath).at(0);
  EXPECT_EQ(exchange.Header("Authorization"), Expected(FakeEbay::kClientId, FakeEbay::kClientSecret));
  EXPECT_EQ(exchange.Header("Content-Type"), "application/x-www-form-urlencoded");
  // Values are encoded: the code's "#" and "^" do not break the form.
  EXPECT_EQ(exchange.body.find('#'), std::string::npos);
  auto form = ParseForm(exchange.body);
  EXPECT_EQ(form["grant_type"], "authorization_code");
  EXPECT_EQ(form["redirect_uri"], FakeEbay::kRedirectName);

  // Renewal without expires_in: two hours ahead.
  ebay.omit_expires_in = true;
  const QDateTime before = QDateTime::currentDateTime();
  std::string renewed;
  ASSERT_TRUE(EbayRefreshToken(EbayApiUrl(kEbayTokenPath), renewed));
  EXPECT_NE(renewed, access);
  EXPECT_EQ(ReadCipheredOption(kEbayAccessTokenKey), renewed);
  const QDateTime expiry = DbTextToDateTime(ReadCipheredOption(kEbayTokenExpirationKey));
  // The default lifetime is 7200 seconds. The lower bound gives away one second for fractions lost
  // in the stored text, and the upper one leaves ten seconds for the call itself.
  EXPECT_GE(before.secsTo(expiry), 7199);
  EXPECT_LE(before.secsTo(expiry), 7210);
  auto renewal = ParseForm(ebay.Requests("POST", kEbayTokenPath).at(1).body);
  EXPECT_EQ(renewal["grant_type"], "refresh_token");
  EXPECT_EQ(renewal["refresh_token"], "refresh-1");
  EXPECT_EQ(renewal["scope"], EbayApiScopes());
}

TEST_F(EbayProtocolTest, IncompleteTokenAnswersStoreNothing) {
  // Known old values are seeded so that a partial write would show up.
  WriteCipheredOption(kEbayRefreshTokenKey, "refresh-1");
  WriteCipheredOption(kEbayAccessTokenKey, "old");
  // This answer lacks the access token and the next one lacks the refresh token. Each call must
  // check that its answer is complete before it writes: storing "a2" first and failing afterwards
  // would replace "old".
  ebay.Script("POST", kEbayTokenPath, 200, R"({"refresh_token":"r2","expires_in":7200})");
  std::string renewed;
  EXPECT_FALSE(EbayRefreshToken(EbayApiUrl(kEbayTokenPath), renewed));
  EXPECT_EQ(ReadCipheredOption(kEbayAccessTokenKey), "old");

  ebay.Script("POST", kEbayTokenPath, 200, R"({"access_token":"a2","expires_in":7200})");
  std::string access, refresh;
  long long lifetime = 0;
  EXPECT_FALSE(EbayExchangeAuthCode(FakeEbay::kAuthCode, access, refresh, lifetime));
  EXPECT_EQ(ReadCipheredOption(kEbayAccessTokenKey), "old");
  EXPECT_EQ(ReadCipheredOption(kEbayRefreshTokenKey), "refresh-1");
  // An application without its identity sends nothing.
  WriteEbayAppIdentity({});
  // The earlier calls are dropped from the record, so the empty list below speaks for the last
  // call alone.
  ebay.ClearRequests();
  EXPECT_FALSE(EbayRefreshToken(EbayApiUrl(kEbayTokenPath), renewed));
  EXPECT_TRUE(ebay.Requests().empty());
}

TEST_F(EbayProtocolTest, ExpiredTokenIsRenewedOnceAndTheCallSentAgain) {
  WriteCipheredOption(kEbayRefreshTokenKey, "refresh-1");
  // The fake never issued "expired", so the first GET is refused with 401. The session renews with
  // the stored refresh token and repeats the GET, which gives two GETs and one token request. The
  // 404 only means that this location does not exist.
  EbaySession session("expired");
  EbayAnswer answer = session.Get("/sell/inventory/v1/location/BRIVOLAMPEX");
  EXPECT_EQ(answer.Status, 404);  // the second try got through
  EXPECT_FALSE(session.Lost());
  // The new token must be both in the session and in the options, or the next session would start
  // from the refused one.
  EXPECT_EQ(session.Token(), ReadCipheredOption(kEbayAccessTokenKey));
  EXPECT_EQ(ebay.Requests("GET", "/sell/inventory/v1/location/").size(), 2u);
  EXPECT_EQ(ebay.Requests("POST", kEbayTokenPath).size(), 1u);
}

TEST_F(EbayProtocolTest, FailedRenewalLosesTheSessionWithoutLooping) {
  WriteCipheredOption(kEbayRefreshTokenKey, "refresh-1");
  ebay.refresh_fails = true;
  EbaySession session("expired");
  // When the renewal fails, the caller gets the 401 of its own call, and the session is marked as
  // lost.
  EXPECT_EQ(session.Get("/sell/inventory/v1/location/BRIVOLAMPEX").Status, 401);
  EXPECT_TRUE(session.Lost());
  // A lost session sends nothing more. The answer is made locally, with status 0 and a JSON error,
  // so callers can read it like one from eBay. Hence no PUT is recorded and the token requests
  // stay at one.
  const EbayAnswer later = session.Put("/sell/inventory/v1/inventory_item/QZ-1", "{}");
  EXPECT_EQ(later.Status, 0);
  EXPECT_EQ(nlohmann::json::parse(later.Body, nullptr, false).value("error", ""), kEbayNoTokenText);
  EXPECT_EQ(ebay.Requests("POST", kEbayTokenPath).size(), 1u);
  EXPECT_EQ(ebay.Requests("GET", "/sell/inventory/v1/location/").size(), 1u);
  EXPECT_TRUE(ebay.Requests("PUT", "/").empty());
  EXPECT_EQ(EbayEnsureToken(), "");
}

TEST_F(EbayProtocolTest, EnsureTokenProbesThenRenews) {
  WriteCipheredOption(kEbayRefreshTokenKey, "refresh-1");
  const std::string working = ebay.IssueToken();
  WriteCipheredOption(kEbayAccessTokenKey, working);
  // A stored token that passes the probe is returned unchanged, with no token request. Only after
  // ExpireTokens does the probe fail and lead to one renewal.
  EXPECT_EQ(EbayEnsureToken(), working);
  EXPECT_TRUE(ebay.Requests("POST", kEbayTokenPath).empty());
  ebay.ExpireTokens();
  const std::string renewed = EbayEnsureToken();
  EXPECT_FALSE(renewed.empty());
  EXPECT_NE(renewed, working);
  EXPECT_EQ(ebay.Requests("POST", kEbayTokenPath).size(), 1u);
}

TEST_F(EbayProtocolTest, ActiveNeedsAListingId) {
  // Both ads have an "Attivo" status and an offer id, and differ only in the listing id. Ad 1
  // therefore does not count as active, whatever its status text says.
  Database->Execute(
      "INSERT INTO table_ebay_annunci (idannuncio, status, sku, offer_id, listing_id) VALUES "
      "('1', 'Attivo 01/02/2026 10.00.00', 'QZ-1', 'O1', ''), ('2', 'Attivo 01/02/2026 10.00.00', 'QZ-2', 'O2', 'L2')");
  EXPECT_FALSE(EbayIsAdActive("1"));
  EXPECT_TRUE(EbayIsAdActive("2"));
  EXPECT_EQ(EbayGetOfferId("2"), "O2");
  EXPECT_EQ(EbayGetListingId("2"), "L2");
  EbayAdKeys keys = EbayGetAdKeys("2");
  EXPECT_EQ(keys.Sku, "QZ-2");
  EXPECT_EQ(keys.ListingId, "L2");
  // An unknown ad gives empty text, not an error.
  EXPECT_EQ(EbayGetOfferId("9"), "");
}
