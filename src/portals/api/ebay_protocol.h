#pragma once
// The eBay REST protocol: addresses, headers, request bodies, answer readers, the OAuth token
// life cycle and the status-table look-ups. No widgets.
//
//   std::string token = EbayEnsureToken();       // probe, then renewal; "" when none
//   EbaySession ebay(token);
//   EbayAnswer a = ebay.Get("/sell/inventory/v1/location/BRIVOLAMPEX");
//   if (a.Ok()) ...
#include <QDateTime>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/lookups.h"

inline constexpr const char* kEbayMarketplace = "EBAY_IT";
inline constexpr const char* kEbayCategoryId = "9886";
inline constexpr const char* kEbayProgramName = "BRIVOLAMPEX";  // location key and policy name
inline constexpr const char* kEbaySkuPrefix = "QZ-";
inline constexpr const char* kEbayFeeSkuPrefix = "QZ-FEE-";

// table_opzioni keys of the eBay values (kept through EncipherHex).
inline constexpr const char* kEbayAccessTokenKey = "EBAY-ACCESS-TOKEN";
inline constexpr const char* kEbayRefreshTokenKey = "EBAY-REFRESH-TOKEN";
inline constexpr const char* kEbayTokenExpirationKey = "EBAY-TOKEN-EXPIRATION";
inline constexpr const char* kEbayPaymentPolicyKey = "EBAY-PAYMENT-POLICY-ID";
inline constexpr const char* kEbayFulfillmentPolicyKey = "EBAY-FULFILLMENT-POLICY-ID";
inline constexpr const char* kEbayMerchantLocationKey = "EBAY-MERCHANT-LOCATION";
inline constexpr const char* kEbayDescriptionKey = "EBAY-DESCRIZIONE";

// REST paths.
inline constexpr const char* kEbayTokenPath = "/identity/v1/oauth2/token";
inline constexpr const char* kEbayPrivilegePath = "/sell/account/v1/privilege";
inline constexpr const char* kEbayFulfillmentPolicyPath = "/sell/account/v1/fulfillment_policy";
inline constexpr const char* kEbayPaymentPolicyPath = "/sell/account/v1/payment_policy";
inline constexpr const char* kEbayReturnPolicyPath = "/sell/account/v1/return_policy";
inline constexpr const char* kEbayLocationPath = "/sell/inventory/v1/location/";
inline constexpr const char* kEbayInventoryItemPath = "/sell/inventory/v1/inventory_item";
inline constexpr const char* kEbayOfferPath = "/sell/inventory/v1/offer";
inline constexpr const char* kEbayListingFeesPath = "/sell/inventory/v1/offer/get_listing_fees";
inline constexpr const char* kEbayBulkPricePath = "/sell/inventory/v1/bulk_update_price_quantity";
inline constexpr const char* kEbayConsentPath = "/oauth2/authorize";

// --- the application's identity ----------------------------------------------------------

// The eBay developer application: read from the settings file, section "ebay", keys
// "clientid", "clientsecret" (scrambled as the stored passwords) and "redirectname". All
// empty until the deployment fills them.
struct EbayAppIdentity {
  std::string ClientId;
  std::string ClientSecret;
  std::string RedirectName;
  bool Complete() const { return !ClientId.empty() && !ClientSecret.empty() && !RedirectName.empty(); }
};
EbayAppIdentity ReadEbayAppIdentity();
// Writes the three values into the settings file (deployment tools and tests).
void WriteEbayAppIdentity(const EbayAppIdentity& identity);

// The Sell Inventory and Sell Account scopes joined by one blank.
std::string EbayApiScopes();

// --- request conventions -----------------------------------------------------------------

bool IsHttpSuccess(int status);
// Backslashes and double quotes escaped, line breaks as "<br>", TAB as one blank.
std::string EbayJsonEscape(std::string_view text);
// The same without the JSON escapes, for values that the JSON library writes.
std::string EbayTextValue(std::string_view text);

// The header lines: read (GET, DELETE, withdraw), write (other POSTJSON, PUT), token calls.
std::vector<std::string> EbayReadHeaders(const std::string& token);
std::vector<std::string> EbayWriteHeaders(const std::string& token);
std::vector<std::string> EbayTokenHeaders(const EbayAppIdentity& identity);

// Base of the REST API + path.
std::string EbayApiUrl(const std::string& path);

struct EbayAnswer {
  int Status = 0;    // 0 when no answer came
  std::string Body;  // the answer, or the error object of the failed request
  bool Ok() const { return IsHttpSuccess(Status); }
  bool NotFound() const { return Status == 404; }
};

// Longest answer kept; a longer one counts as a failed call, as does JSON nested deeper than
// any answer of eBay (kMaxAnswerJsonDepth).
inline constexpr std::size_t kEbayMaxAnswerBytes = 8 * 1024 * 1024;
// Seconds of every eBay call.
inline constexpr int kEbayTimeoutSeconds = 60;

// --- answers ------------------------------------------------------------------------------
// A text nested deeper than kMaxAnswerJsonDepth gives no value to any reader (no marker cut
// either) and counts as carrying errors.

// The first text value of the key anywhere in the answer (JSON, or a marker cut when the
// answer is not JSON); "" when missing.
std::string EbayAnswerText(std::string_view answer, std::string_view key);
// The first numeric value of the key; nullopt-like -1 when missing or not a number.
long long EbayAnswerNumber(std::string_view answer, std::string_view key);
// True when the answer carries eBay's error list.
bool EbayAnswerHasErrors(std::string_view answer);

// The id of the first policy called name in a policy list answer; "" when none.
std::string EbayFindPolicyId(std::string_view answer, std::string_view name, std::string_view id_key);
// Every policy of a list answer as (id, name), in answer order.
std::vector<std::pair<std::string, std::string>> EbayReadPolicies(std::string_view answer, std::string_view id_key);

struct EbayInventoryPage {
  bool Readable = false;          // a page of the list: JSON with its total, without eBay's error list
  std::vector<std::string> Skus;  // in answer order, empty ones left out
  bool HasNext = false;
  long long Total = -1;           // the inventory's size as the page gives it
};
EbayInventoryPage EbayReadInventoryPage(std::string_view answer);

// The listing fee of a fee answer ("" when none).
std::string EbayListingFee(std::string_view answer);

// The first "https://" address of an answer up to the next double quote ("" when none).
std::string EbaySetupAddress(std::string_view answer);

// --- request bodies (compact JSON, keys in eBay's documented order) ----------------------

struct EbayLocation {
  std::string CompanyName, Street, StreetNumber, Town, Province, PostCode;
};
std::string EbayLocationBody(const EbayLocation& location);
std::string EbayFulfillmentPolicyBody();
std::string EbayPaymentPolicyBody();

struct EbayOfferValues {
  std::string Sku;
  std::string LocationKey;
  std::string FulfillmentPolicyId, PaymentPolicyId, ReturnPolicyId;
  std::string Description;
  std::string Price;
};
// condition: "" leaves the key out.
std::string EbayInventoryItemBody(const std::string& title, const std::string& description,
                                  const std::string& condition, const std::vector<std::string>& image_urls);
std::string EbayOfferBody(const EbayOfferValues& offer);
std::string EbayOfferUpdateBody(const EbayOfferValues& offer);
std::string EbayBulkPriceBody(const std::string& sku, const std::string& offer_id, const std::string& price);
std::string EbayFeeBody(const std::string& offer_id);
std::string EbayWithdrawBody();

// --- OAuth ---------------------------------------------------------------------------------

// True when the token works: an answer of 200-299 without eBay's errors or a token refusal.
// An empty token, a failed connection or an error status fails.
bool EbayProbeToken(const std::string& privilege_url, const std::string& token);
// Renews the access token with the stored refresh token; stores the new token and expiry.
bool EbayRefreshToken(const std::string& token_url, std::string& new_token);

// What the token step found: a working token, a token eBay refused (a login is needed), no
// recognisable answer (no connection, time-out, an error page), or no application identity.
enum class EbayTokenState { Ok, Refused, Unreachable, NotConfigured };
EbayTokenState EbayCheckToken(const std::string& privilege_url, const std::string& token);
EbayTokenState EbayRenewToken(const std::string& token_url, std::string& new_token);
struct EbayToken {
  std::string Token;  // "" unless State is Ok
  EbayTokenState State = EbayTokenState::Refused;
};
// The token step with its reason: the stored token when it works, else a renewed one.
EbayToken EbayObtainToken();
// The message of a token step that failed for another reason than a refused token ("" for
// a refused one: each operation has its own login text).
std::string EbayTokenProblemText(EbayTokenState state);
inline constexpr const char* kEbayConnectionFailedText =
    "Connessione a eBay non riuscita: eBay non ha risposto o ha dato una risposta non valida. Controlla la "
    "connessione a internet e riprova.";
inline constexpr const char* kEbayNotConfiguredText =
    "Applicazione eBay non configurata: inserisci App ID (Client ID), Client Secret e Redirect name nella pagina "
    "eBay delle opzioni.";
// Seconds of every eBay call (kEbayTimeoutSeconds unless a test shortens it).
int& EbayTimeoutSeconds();
// The token step of every operation: the stored token when the probe passes, else a renewed
// one; "" when neither works.
std::string EbayEnsureToken();
// Exchanges an authorisation code; stores the access and refresh tokens and the expiry.
bool EbayExchangeAuthCode(const std::string& code, std::string& access_token, std::string& refresh_token,
                          long long& expires_in);
// The consent page address for the application.
std::string EbayConsentAddress(const EbayAppIdentity& identity);
// The authorisation code in the query of an address ("" when it has none).
std::string EbayCodeFromRedirect(const std::string& address);
// "yyyy-mm-dd hh:MM:ss" of now plus the lifetime (7200 s when not above 0).
std::string EbayExpiryText(const QDateTime& now, long long expires_in);

// The calls of one operation with its token. A call refused for an expired token renews the
// token once and is sent again; when that renewal fails the session is lost and later calls
// are not sent.
class EbaySession {
 public:
  explicit EbaySession(std::string token) : token_(std::move(token)) {}
  const std::string& Token() const { return token_; }
  bool Lost() const { return lost_; }

  EbayAnswer Get(const std::string& path);
  EbayAnswer Delete(const std::string& path);
  // With the write headers.
  EbayAnswer PostJson(const std::string& path, const std::string& json);
  EbayAnswer Put(const std::string& path, const std::string& json);
  // POSTJSON with the read headers (the withdraw call).
  EbayAnswer PostJsonRead(const std::string& path, const std::string& json);
  // One photo to the media API.
  EbayAnswer UploadImage(const std::string& jpeg, const std::string& file_name);

 private:
  enum class Headers { Read, Write };
  EbayAnswer Send(const std::string& method, const std::string& path, const std::string& json, Headers headers);
  EbayAnswer SendOnce(const std::string& method, const std::string& path, const std::string& json,
                      Headers headers) const;
  bool RenewAfterRefusal(const EbayAnswer& answer);

  std::string token_;
  bool renewed_ = false;
  bool lost_ = false;
};

// The withdraw of an ad eBay already ended (or of an offer its inventory lost): done.
bool EbayIsTolerableDeleteError(const std::string& answer);
// A withdraw eBay confirmed: a confirmed write, 404, or a tolerable error.
bool EbayWithdrawDone(const EbayAnswer& answer);
// An offer or item delete eBay confirmed: a confirmed write, or 404.
bool EbayDeleteConfirmed(const EbayAnswer& answer);

// A write eBay confirmed: a 2xx whose body is empty or a JSON object without errors (eBay
// answers a new item with 201 and no body). HTML, other text and a JSON error are not.
bool EbayWriteConfirmed(const EbayAnswer& answer);
// A confirmed write whose responses (when listed) all carry a 2xx status.
bool EbayBulkUpdateConfirmed(const EbayAnswer& answer);
// eBay's own 404 for an entity it does not know (its error list, not an error page).
bool EbayOfferGone(const EbayAnswer& answer);
// eBay's own 404 for the location (its error list): the location does not exist. A 404 page
// that is not eBay's says nothing.
bool EbayLocationMissing(const EbayAnswer& answer);
// A location read that names its key: the location exists.
bool EbayLocationFound(const EbayAnswer& answer);
// A policy list eBay answered: a 2xx JSON object without errors holding the list or its total.
struct EbayPolicyList {
  bool Readable = false;
  std::vector<std::pair<std::string, std::string>> Policies;  // (id, name) in answer order
};
EbayPolicyList EbayReadPolicyList(const EbayAnswer& answer, std::string_view list_key, std::string_view id_key);
// A 2xx answer that is a whole JSON object without eBay's errors (offer creation, publish).
bool EbayWholeAnswer(const EbayAnswer& answer);

// The offers of one SKU (the offer list read with "?sku="), as far as eBay answered it.
struct EbaySkuOffers {
  bool Readable = false;   // a 2xx JSON object without errors holding its total and its offer list,
                           // or eBay's own 404 for a SKU without offers
  std::string OfferId;     // the SKU's offer ("" when it has none)
  std::string ListingId;   // its listing, when the offer is published
};
EbaySkuOffers EbayReadSkuOffers(const EbayAnswer& answer, std::string_view sku);

// The message every eBay operation without a token ends with.
inline constexpr const char* kEbayNoTokenText =
    "Accesso a eBay non riuscito: apri la funzione \"Verifica annunci eBay\" e completa il login.";

// --- table_ebay_annunci -------------------------------------------------------------------

std::string EbayGetOfferId(const std::string& ad_id);
std::string EbayGetListingId(const std::string& ad_id);
// True when the ad's row status begins with "Attivo" and its listing_id is set.
bool EbayIsAdActive(const std::string& ad_id);
