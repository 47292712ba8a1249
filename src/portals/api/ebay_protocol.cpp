/*
 * Builds the requests for eBay's REST API, reads the JSON answers into plain values and keeps the
 * OAuth tokens usable. Oversized or too deeply nested bodies are replaced by a small error object
 * with status 0, so the readers treat them like a call that got no answer. EbayObtainToken checks
 * the stored access token and renews it when eBay refuses it; an EbaySession carries one token
 * through its calls and tries at most one renewal. The confirm and read functions turn an answer's
 * status and body into a verdict. The last functions look up an ad's keys in table_ebay_annunci.
 */
#include "portals/api/ebay_protocol.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/database.h"
#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/http_helper.h"
#include "core/ini_file.h"
#include "core/json_answer.h"
#include "core/log.h"
#include "core/settings_values.h"
#include "core/text_helpers.h"
#include "portals/api/api.h"
#include "core/ad_status.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kIniSection = "ebay";

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // the bytes of accented UTF-8 letters can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Invalid UTF-8 in an ad's text is replaced by the Unicode replacement character; with the default
// handler dump would throw instead.
std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The answer as JSON; discarded when it is not JSON or nests too deep to be an answer.
Json Parse(std::string_view answer, JsonRead* read = nullptr) { return ReadAnswerJson<Json>(answer, read); }

// Every value under root, depth-first in document order, with its member name (nullptr for
// the root and array items), until visit returns true; that value, or nullptr. An explicit
// stack: the depth of an answer never reaches the call stack.
template <class Visit>
const Json* Walk(const Json& root, Visit visit) {
  if (visit(static_cast<const std::string*>(nullptr), root)) return &root;
  struct Level {
    Json::const_iterator at, end;
    bool object;
  };
  std::vector<Level> levels;
  if (root.is_structured()) levels.push_back({root.cbegin(), root.cend(), root.is_object()});
  // The innermost level is served first. For {"a":{"b":1},"c":2} the visits are the root, a, b and
  // then c.
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.at == level.end) {
      levels.pop_back();
      continue;
    }
    const std::string* key = level.object ? &level.at.key() : nullptr;
    const Json& value = *level.at;
    // Step on before the push below: push_back may reallocate levels and leave the reference level
    // dangling. key and value point into the document, so they stay valid.
    ++level.at;
    if (visit(key, value)) return &value;
    if (value.is_structured()) levels.push_back({value.cbegin(), value.cend(), value.is_object()});
  }
  return nullptr;
}

// In document order: the first value of the key that test accepts.
const Json* FindKey(const Json& root, std::string_view key, const std::function<bool(const Json&)>& test) {
  return Walk(root, [&](const std::string* name, const Json& value) {
    return name != nullptr && *name == key && test(value);
  });
}

// Every object in document order that holds the key.
void CollectObjectsWith(const Json& root, std::string_view key, std::vector<const Json*>& out) {
  const std::string name(key);
  Walk(root, [&](const std::string*, const Json& value) {
    if (value.is_object() && value.contains(name)) out.push_back(&value);
    // Returning false keeps the walk going, so matching objects nested inside a match are
    // collected too.
    return false;
  });
}

// A missing member and one that is not text both read as empty: an id sent as the number 123 gives
// "".
std::string TextOf(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The start of a text member in compact JSON: the key sku gives "sku":" with no blank after the
// colon.
std::string Marker(std::string_view key) { return "\"" + std::string(key) + "\":\""; }

// The body is searched as well as the status, so a refusal sent under another code still counts.
// Lower-casing makes the spelling of the message irrelevant.
bool TokenRefused(const EbayAnswer& answer) {
  if (answer.Status == 401) return true;
  const std::string lower = Lower(answer.Body);
  return lower.find("invalid_token") != std::string::npos || lower.find("missing access token") != std::string::npos;
}

constexpr const char* kTooDeepAnswer = R"({"error":"Risposta di eBay non valida: troppi livelli annidati"})";

// JSON nested deeper than any answer of eBay: refused as a whole.
bool TooDeep(std::string_view body) { return LooksLikeJsonContainer(body) && JsonNestedDeeperThan(body); }

EbayAnswer Request(const std::string& url, const std::string& method, const std::vector<std::string>& headers,
                   const std::vector<std::string>& body_lines) {
  EbayAnswer answer;
  IcsHttpRequest(url, method, headers, EbayTimeoutSeconds(), body_lines, answer.Body, answer.Status);
  // The size is tested before the nesting, so an oversized body is not scanned. Status 0 makes the
  // callers see an unusable answer as no answer, whatever HTTP code came with it.
  if (answer.Body.size() > kEbayMaxAnswerBytes) {
    answer.Status = 0;
    answer.Body = R"({"error":"Risposta di eBay troppo lunga"})";
  } else if (TooDeep(answer.Body)) {
    answer.Status = 0;
    answer.Body = kTooDeepAnswer;
  }
  return answer;
}

}  // namespace

// --- identity ------------------------------------------------------------------------------

EbayAppIdentity ReadEbayAppIdentity() {
  EbayAppIdentity identity;
  try {
    IniFile ini(SettingsFilePath());
    identity.ClientId = TrimText(ini.ReadString(kIniSection, "clientid"));
    const std::string secret = TrimText(ini.ReadString(kIniSection, "clientsecret"));
    // The secret is stored enciphered with the same key that WriteEbayAppIdentity uses; an empty
    // one is left alone, not deciphered.
    if (!secret.empty()) identity.ClientSecret = DecipherHex(secret, kSettingsPasswordKey);
    identity.RedirectName = TrimText(ini.ReadString(kIniSection, "redirectname"));
  } catch (const std::exception&) {
    // A failure halfway drops the fields already read, so a partly read identity never gets out.
    return {};
  }
  return identity;
}

void WriteEbayAppIdentity(const EbayAppIdentity& identity) {
  IniFile ini(SettingsFilePath());
  ini.WriteString(kIniSection, "clientid", identity.ClientId);
  // An empty secret is stored as empty text, which ReadEbayAppIdentity reads back without
  // deciphering.
  ini.WriteString(kIniSection, "clientsecret",
                  identity.ClientSecret.empty() ? std::string() : EncipherHex(identity.ClientSecret, kSettingsPasswordKey));
  ini.WriteString(kIniSection, "redirectname", identity.RedirectName);
  ini.Save();
}

// The blank separates two scopes. The consent address and the token renewal both use this list,
// and OAuth does not let a renewal ask for more than the login granted.
std::string EbayApiScopes() {
  return "https://api.ebay.com/oauth/api_scope/sell.inventory https://api.ebay.com/oauth/api_scope/sell.account";
}

// --- conventions ---------------------------------------------------------------------------

bool IsHttpSuccess(int status) { return status >= 200 && status <= 299; }

std::string EbayTextValue(std::string_view text) {
  // The pair goes first; replacing single characters first would turn one Windows line end into
  // two breaks. "a\r\nb" becomes "a<br>b".
  std::string out = ReplaceAll(std::string(text), "\r\n", "<br>");
  out = ReplaceAll(std::move(out), "\r", "<br>");
  out = ReplaceAll(std::move(out), "\n", "<br>");
  std::replace(out.begin(), out.end(), '\t', ' ');
  return out;
}

std::string EbayJsonEscape(std::string_view text) {
  // Backslashes are doubled before quotes are escaped, or the backslash added for a quote would
  // itself be doubled. Text for the Json body builders goes through EbayTextValue instead, because
  // dump does this escaping already.
  std::string out = ReplaceAll(std::string(text), "\\", "\\\\");
  out = ReplaceAll(std::move(out), "\"", "\\\"");
  return EbayTextValue(out);
}

std::vector<std::string> EbayReadHeaders(const std::string& token) {
  return {"Authorization: Bearer " + token, "Accept: application/json"};
}

// Unlike the read headers these carry Content-Language, which eBay's inventory writes use as the
// language of the texts sent.
std::vector<std::string> EbayWriteHeaders(const std::string& token) {
  return {"Authorization: Bearer " + token, "Content-Language: it-IT", "Accept: application/json"};
}

std::vector<std::string> EbayTokenHeaders(const EbayAppIdentity& identity) {
  // HTTP Basic form: id and secret joined by a colon, then Base64. "id:secret" would be sent as
  // aWQ6c2VjcmV0.
  return {"Authorization: Basic " + Base64EncodeString(identity.ClientId + ":" + identity.ClientSecret),
          "Content-Type: application/x-www-form-urlencoded", "Accept: application/json"};
}

std::string EbayApiUrl(const std::string& path) { return EndpointUrl(Endpoint::EbayApi, path); }

// --- answers -------------------------------------------------------------------------------

std::string EbayAnswerText(std::string_view answer, std::string_view key) {
  JsonRead read;
  const Json json = Parse(answer, &read);
  // Tested apart from other parse failures: the text search below would otherwise still take a
  // value out of an answer that is refused as a whole.
  if (read == JsonRead::TooDeep) return {};
  // Text that does not parse, such as a cut-off answer, can still hold a complete member:
  // "sku":"A1" gives A1. In parsed JSON the key is found at any depth, skipping values that are
  // not text.
  if (json.is_discarded()) return ExtractBetween(answer, Marker(key), "\"");
  const Json* found = FindKey(json, key, [](const Json& v) { return v.is_string(); });
  return found != nullptr ? found->get<std::string>() : std::string();
}

long long EbayAnswerNumber(std::string_view answer, std::string_view key) {
  const Json json = Parse(answer);
  if (json.is_discarded()) return -1;
  // Takes a whole number or a number written as text, so 7200 and "7200" give the same result. An
  // absent key, an unreadable text and an answer that is not JSON all give -1.
  const Json* found = FindKey(json, key, [](const Json& v) { return v.is_number_integer() || v.is_string(); });
  if (found == nullptr) return -1;
  if (found->is_number_integer()) return found->get<long long>();
  return TextToInteger(TrimText(found->get<std::string>())).value_or(-1);
}

bool EbayAnswerHasErrors(std::string_view answer) {
  JsonRead read;
  const Json json = Parse(answer, &read);
  // An answer that cannot be examined counts as one with errors.
  if (read == JsonRead::TooDeep) return true;
  if (json.is_discarded()) return answer.find("\"errors\":") != std::string_view::npos;
  // Only a top-level list counts, and an empty one is no error. contains must come first, since
  // operator[] on a const object requires the key to exist.
  return json.is_object() && json.contains("errors") && !json["errors"].empty();
}

std::string EbayFindPolicyId(std::string_view answer, std::string_view name, std::string_view id_key) {
  // The name must match exactly, letter case included; with duplicate names the first in document
  // order wins.
  for (const auto& [id, policy_name] : EbayReadPolicies(answer, id_key))
    if (policy_name == name) return id;
  return {};
}

std::vector<std::pair<std::string, std::string>> EbayReadPolicies(std::string_view answer, std::string_view id_key) {
  std::vector<std::pair<std::string, std::string>> out;
  const Json json = Parse(answer);
  if (json.is_discarded()) return out;
  std::vector<const Json*> objects;
  CollectObjectsWith(json, id_key, objects);
  for (const Json* object : objects) {
    // Objects at any depth are considered. One whose id is empty or not text is dropped, while a
    // policy without a name is kept with an empty name.
    const std::string id = TextOf(*object, std::string(id_key).c_str());
    if (!id.empty()) out.emplace_back(id, TextOf(*object, "name"));
  }
  return out;
}

EbayInventoryPage EbayReadInventoryPage(std::string_view answer) {
  EbayInventoryPage page;
  const Json json = Parse(answer);
  if (json.is_discarded() || !json.is_object() || EbayAnswerHasErrors(answer)) return page;
  // A page of the list says how long the list is; another object is not a page.
  auto total = json.find("total");
  if (total == json.end() || !total->is_number_integer()) return page;
  page.Total = total->get<long long>();
  page.Readable = true;
  // The list may be absent: the page then stays readable with no SKUs, which differs from a page
  // that could not be read.
  auto items = json.find("inventoryItems");
  if (items != json.end() && items->is_array())
    for (const Json& item : *items)
      if (item.is_object()) {
        // Items without a text sku are skipped, so Skus can be shorter than the list eBay sent.
        std::string sku = TextOf(item, "sku");
        if (!sku.empty()) page.Skus.push_back(std::move(sku));
      }
  // Only the presence of a next address is passed on, not the address itself.
  page.HasNext = !TextOf(json, "next").empty();
  return page;
}

std::string EbayListingFee(std::string_view answer) {
  const Json json = Parse(answer);
  if (json.is_discarded()) return {};
  std::vector<const Json*> fees;
  CollectObjectsWith(json, "feeType", fees);
  for (const Json* fee : fees) {
    if (TextOf(*fee, "feeType") != "ListingFee") continue;
    auto amount = fee->find("amount");
    // The amount is normally an object: {"feeType":"ListingFee","amount":{"value":"0.35"}} gives
    // "0.35". Without such an object the fee's own value is taken. The first ListingFee decides,
    // even when its value is empty.
    if (amount != fee->end() && amount->is_object()) return TextOf(*amount, "value");
    return TextOf(*fee, "value");
  }
  return {};
}

std::string EbaySetupAddress(std::string_view answer) {
  auto cut = [](std::string_view text) -> std::string {
    const size_t start = text.find("https://");
    if (start == std::string_view::npos) return {};
    const size_t end = text.find_first_of("\" \t\r\n", start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  };
  JsonRead read;
  const Json json = Parse(answer, &read);
  if (read == JsonRead::TooDeep) return {};
  // An answer that is not JSON is searched as plain text; the quote in the stop set ends the
  // address there.
  if (json.is_discarded()) return cut(answer);
  std::string found;
  Walk(json, [&](const std::string*, const Json& value) {
    // The walk ends at the first text value holding an address; texts without one leave found
    // empty and the search goes on.
    if (value.is_string()) found = cut(value.get<std::string>());
    return !found.empty();
  });
  return found;
}

// --- bodies --------------------------------------------------------------------------------

std::string EbayLocationBody(const EbayLocation& l) {
  Json address;
  // Street and number share one line: "Via Roma" and "12" give "Via Roma 12".
  address["addressLine1"] = EbayTextValue(l.Street + " " + l.StreetNumber);
  address["city"] = EbayTextValue(l.Town);
  address["stateOrProvince"] = EbayTextValue(l.Province);
  address["postalCode"] = EbayTextValue(l.PostCode);
  address["country"] = "IT";
  Json body;
  body["location"]["address"] = address;
  body["name"] = EbayTextValue(l.CompanyName);
  body["merchantLocationStatus"] = "ENABLED";
  body["locationTypes"] = Json::array({"WAREHOUSE"});
  return Dump(body);
}

std::string EbayFulfillmentPolicyBody() {
  Json service;
  service["shippingCarrierCode"] = "Other";
  service["shippingServiceCode"] = "IT_ExpressCourier";
  service["shippingCost"]["currency"] = "EUR";
  // Amounts are sent as text, not as JSON numbers; "0" makes the domestic shipping free for the
  // buyer.
  service["shippingCost"]["value"] = "0";
  Json option;
  option["optionType"] = "DOMESTIC";
  option["costType"] = "FLAT_RATE";
  option["shippingServices"] = Json::array({service});
  Json body;
  body["name"] = kEbayProgramName;
  body["marketplaceId"] = kEbayMarketplace;
  // The inner braces, a name followed by a value, become an object, and Json::array wraps it in a
  // list, giving [{"name":"ALL_EXCLUDING_MOTORS_VEHICLES"}].
  body["categoryTypes"] = Json::array({Json{{"name", "ALL_EXCLUDING_MOTORS_VEHICLES"}}});
  body["handlingTime"]["unit"] = "DAY";
  body["handlingTime"]["value"] = 2;
  body["shippingOptions"] = Json::array({option});
  return Dump(body);
}

std::string EbayPaymentPolicyBody() {
  Json body;
  body["name"] = kEbayProgramName;
  body["marketplaceId"] = kEbayMarketplace;
  body["categoryTypes"] = Json::array({Json{{"name", "ALL_EXCLUDING_MOTORS_VEHICLES"}}});
  body["immediatePay"] = false;
  return Dump(body);
}

std::string EbayInventoryItemBody(const std::string& title, const std::string& description,
                                  const std::string& condition, const std::vector<std::string>& image_urls) {
  Json body;
  // One piece in all, given wholly to the fixed-price format (0 + 1 = 1). The offer bodies send
  // FIXED_PRICE with a quantity of 1, so these numbers have to change together.
  body["availability"]["shipToLocationAvailability"]["quantity"] = 1;
  body["availability"]["allocationByFormat"]["auction"] = 0;
  body["availability"]["allocationByFormat"]["fixedPrice"] = 1;
  // The member is left out when there is no condition, since an empty text is not one of eBay's
  // condition values.
  if (!condition.empty()) body["condition"] = EbayTextValue(condition);
  body["product"]["title"] = EbayTextValue(title);
  body["product"]["description"] = EbayTextValue(description);
  // Created as an array up front, so an ad without pictures sends [] and not null.
  Json images = Json::array();
  for (const std::string& url : image_urls) images.push_back(EbayTextValue(url));
  body["product"]["imageUrls"] = images;
  return Dump(body);
}

namespace {

// Shared by the create and update bodies, so both name the same three policies.
Json Policies(const EbayOfferValues& o) {
  Json policies;
  policies["fulfillmentPolicyId"] = EbayTextValue(o.FulfillmentPolicyId);
  policies["paymentPolicyId"] = EbayTextValue(o.PaymentPolicyId);
  policies["returnPolicyId"] = EbayTextValue(o.ReturnPolicyId);
  return policies;
}

// The price goes out as the text received, apart from line breaks and tabs; it is neither parsed
// nor formatted, so the caller must pass it in the form eBay accepts.
Json Pricing(const std::string& price) {
  Json pricing;
  pricing["price"]["value"] = EbayTextValue(price);
  pricing["price"]["currency"] = "EUR";
  return pricing;
}

}  // namespace

std::string EbayOfferBody(const EbayOfferValues& o) {
  Json body;
  body["sku"] = EbayTextValue(o.Sku);
  body["marketplaceId"] = kEbayMarketplace;
  body["format"] = "FIXED_PRICE";
  body["availableQuantity"] = 1;
  body["categoryId"] = kEbayCategoryId;
  body["merchantLocationKey"] = EbayTextValue(o.LocationKey);
  body["listingPolicies"] = Policies(o);
  body["listingDescription"] = EbayTextValue(o.Description);
  body["pricingSummary"] = Pricing(o.Price);
  return Dump(body);
}

// Carries the values of EbayOfferBody without the sku. eBay's offer update replaces the whole
// offer, so a field dropped here is lost from the offer and not kept as it was.
std::string EbayOfferUpdateBody(const EbayOfferValues& o) {
  Json body;
  body["marketplaceId"] = kEbayMarketplace;
  body["format"] = "FIXED_PRICE";
  body["availableQuantity"] = 1;
  body["categoryId"] = kEbayCategoryId;
  body["listingPolicies"] = Policies(o);
  body["merchantLocationKey"] = EbayTextValue(o.LocationKey);
  body["listingDescription"] = EbayTextValue(o.Description);
  body["pricingSummary"] = Pricing(o.Price);
  return Dump(body);
}

// One request with one offer. The quantity is stated twice, for the SKU and for the offer, and
// both must stay equal. EbayBulkUpdateConfirmed reads the answer, where each offer has its own
// status.
std::string EbayBulkPriceBody(const std::string& sku, const std::string& offer_id, const std::string& price) {
  Json offer;
  offer["offerId"] = EbayTextValue(offer_id);
  offer["availableQuantity"] = 1;
  offer["price"]["value"] = EbayTextValue(price);
  offer["price"]["currency"] = "EUR";
  Json request;
  request["sku"] = EbayTextValue(sku);
  request["shipToLocationAvailability"]["quantity"] = 1;
  request["offers"] = Json::array({offer});
  Json body;
  body["requests"] = Json::array({request});
  return Dump(body);
}

std::string EbayFeeBody(const std::string& offer_id) {
  Json body;
  body["offers"] = Json::array({Json{{"offerId", EbayTextValue(offer_id)}}});
  return Dump(body);
}

std::string EbayWithdrawBody() {
  Json body;
  body["marketplaceId"] = kEbayMarketplace;
  body["reason"] = "OTHER";
  return Dump(body);
}

// --- OAuth ---------------------------------------------------------------------------------

int& EbayTimeoutSeconds() {
  // One value shared by the whole program. The function returns a reference, so a caller can
  // change the timeout, and Request reads it anew for each call.
  static int seconds = kEbayTimeoutSeconds;
  return seconds;
}

namespace {

// A 2xx answer that is a whole JSON object.
bool WholeJson(const EbayAnswer& answer) {
  if (!answer.Ok()) return false;
  const Json json = Parse(answer.Body);
  // A failed parse gives a discarded value, which is not an object either, so this one test covers
  // both broken JSON and JSON of another kind.
  return json.is_object();
}

}  // namespace

EbayTokenState EbayCheckToken(const std::string& privilege_url, const std::string& token) {
  // With no token stored the result is Refused without a network call, which sends EbayObtainToken
  // straight to the renewal.
  if (token.empty()) return EbayTokenState::Refused;
  // The page is limited to one entry because only eBay's acceptance of the token matters here, not
  // the data.
  const EbayAnswer answer = Request(privilege_url + "?limit=1", "GET", EbayReadHeaders(token), {});
  if (answer.Status == 0) return EbayTokenState::Unreachable;
  // 403 counts as a refusal here, though TokenRefused alone does not take it for one; the caller
  // then tries a renewal.
  if (TokenRefused(answer) || answer.Status == 403) return EbayTokenState::Refused;
  // A server error such as 500, or an HTML page sent with 200, says nothing about the token, so
  // the token is not given up.
  if (!WholeJson(answer)) return EbayTokenState::Unreachable;
  const Json json = Parse(answer.Body);
  if (json.contains("error")) return EbayTokenState::Unreachable;
  // eBay's error list in a 2xx answer refuses the token.
  const bool errors = FindKey(json, "errors", [](const Json&) { return true; }) != nullptr ||
                      FindKey(json, "errorId", [](const Json&) { return true; }) != nullptr;
  return errors ? EbayTokenState::Refused : EbayTokenState::Ok;
}

bool EbayProbeToken(const std::string& privilege_url, const std::string& token) {
  return EbayCheckToken(privilege_url, token) == EbayTokenState::Ok;
}

std::string EbayExpiryText(const QDateTime& now, long long expires_in) {
  // A missing or unreadable lifetime arrives as -1 and counts as 7200 seconds. At 10:00, a
  // lifetime of 3600 gives 11:00 and -1 gives 12:00.
  return DateTimeToDbText(now.addSecs(expires_in > 0 ? expires_in : 7200));
}

EbayTokenState EbayRenewToken(const std::string& token_url, std::string& new_token) {
  new_token.clear();
  try {
    const std::string refresh = ReadCipheredOption(kEbayRefreshTokenKey);
    // Without a refresh token only a new login helps, and that is what Refused stands for.
    if (refresh.empty()) return EbayTokenState::Refused;
    const EbayAppIdentity identity = ReadEbayAppIdentity();
    if (!identity.Complete()) {
      AddLog("eBay: applicazione non configurata (clientid, clientsecret, redirectname)");
      return EbayTokenState::NotConfigured;
    }
    const EbayAnswer answer =
        Request(token_url, "POST", EbayTokenHeaders(identity),
                {"grant_type=refresh_token", "refresh_token=" + UrlEncode(refresh), "scope=" + UrlEncode(EbayApiScopes())});
    if (!answer.Ok()) {
      AddLog("eBay: rinnovo del token non riuscito (HTTP " + std::to_string(answer.Status) + ")");
      // Only eBay's own OAuth refusal asks for a new login.
      const Json json = Parse(answer.Body);
      // A 400 with {"error":"invalid_grant"} is a refusal. A 400 with an HTML page, or a 500 with
      // any body, is treated as a passing failure and asks for no login.
      const bool refused = (answer.Status == 400 || answer.Status == 401) && json.is_object() &&
                           (json.contains("error") || json.contains("errors"));
      return refused ? EbayTokenState::Refused : EbayTokenState::Unreachable;
    }
    if (!WholeJson(answer)) return EbayTokenState::Unreachable;
    const std::string token = EbayAnswerText(answer.Body, "access_token");
    if (token.empty()) return EbayTokenState::Refused;
    const long long lifetime = EbayAnswerNumber(answer.Body, "expires_in");
    // Only the access token and its expiry are replaced; the stored refresh token stays in use for
    // the next renewal. Nothing is written before the new token has been read.
    WriteCipheredOption(kEbayAccessTokenKey, token);
    WriteCipheredOption(kEbayTokenExpirationKey, EbayExpiryText(QDateTime::currentDateTime(), lifetime));
    new_token = token;
    return EbayTokenState::Ok;
  } catch (const std::exception&) {
    new_token.clear();
    return EbayTokenState::Unreachable;
  }
}

bool EbayRefreshToken(const std::string& token_url, std::string& new_token) {
  return EbayRenewToken(token_url, new_token) == EbayTokenState::Ok;
}

EbayToken EbayObtainToken() {
  EbayToken result;
  const std::string token = ReadCipheredOption(kEbayAccessTokenKey);
  // The token is tested with a real call; the stored expiry time is not consulted here.
  result.State = EbayCheckToken(EbayApiUrl(kEbayPrivilegePath), token);
  if (result.State == EbayTokenState::Ok) {
    result.Token = token;
    return result;
  }
  // No answer is not a refusal: the token stays, and no login is asked for.
  if (result.State == EbayTokenState::Unreachable) return result;
  // Neither a renewal nor a login works without the application's identity.
  if (!ReadEbayAppIdentity().Complete()) {
    result.State = EbayTokenState::NotConfigured;
    return result;
  }
  std::string renewed;
  result.State = EbayRenewToken(EbayApiUrl(kEbayTokenPath), renewed);
  // Token is filled only together with the state Ok, so an empty Token means that no call can be
  // made.
  if (result.State == EbayTokenState::Ok) result.Token = renewed;
  return result;
}

// The reason for a failure is lost here; a caller that needs it for EbayTokenProblemText must use
// EbayObtainToken.
std::string EbayEnsureToken() { return EbayObtainToken().Token; }

std::string EbayTokenProblemText(EbayTokenState state) {
  if (state == EbayTokenState::Unreachable) return kEbayConnectionFailedText;
  if (state == EbayTokenState::NotConfigured) return kEbayNotConfiguredText;
  // Ok and Refused have no text of their own, so the caller must handle a refusal itself.
  return {};
}

bool EbayExchangeAuthCode(const std::string& code, std::string& access_token, std::string& refresh_token,
                          long long& expires_in) {
  // The outputs are cleared before the first check, so a false return leaves no earlier tokens in
  // the caller's variables.
  access_token.clear();
  refresh_token.clear();
  expires_in = 0;
  try {
    if (code.empty()) return false;
    const EbayAppIdentity identity = ReadEbayAppIdentity();
    if (!identity.Complete()) {
      AddLog("eBay: applicazione non configurata (clientid, clientsecret, redirectname)");
      return false;
    }
    // OAuth requires the redirect_uri to equal the one in the consent address; both come from
    // RedirectName, so changing it between the login and this call makes the exchange fail.
    const EbayAnswer answer = Request(EbayApiUrl(kEbayTokenPath), "POST", EbayTokenHeaders(identity),
                                      {"grant_type=authorization_code", "code=" + UrlEncode(code),
                                       "redirect_uri=" + UrlEncode(identity.RedirectName)});
    if (!WholeJson(answer)) {
      AddLog("eBay: scambio del codice di autorizzazione non riuscito (HTTP " + std::to_string(answer.Status) + ")");
      return false;
    }
    const std::string access = EbayAnswerText(answer.Body, "access_token");
    const std::string refresh = EbayAnswerText(answer.Body, "refresh_token");
    // Both tokens are required, because without the refresh token the login could not be renewed.
    // Returning before the writes keeps the stored tokens as they were.
    if (access.empty() || refresh.empty()) return false;
    const long long lifetime = EbayAnswerNumber(answer.Body, "expires_in");
    WriteCipheredOption(kEbayAccessTokenKey, access);
    WriteCipheredOption(kEbayRefreshTokenKey, refresh);
    WriteCipheredOption(kEbayTokenExpirationKey, EbayExpiryText(QDateTime::currentDateTime(), lifetime));
    access_token = access;
    refresh_token = refresh;
    // The same 7200-second fallback as in EbayExpiryText, so the caller's value agrees with the
    // stored expiry.
    expires_in = lifetime > 0 ? lifetime : 7200;
    return true;
  } catch (const std::exception&) {
    access_token.clear();
    refresh_token.clear();
    return false;
  }
}

std::string EbayConsentAddress(const EbayAppIdentity& identity) {
  // prompt=login makes eBay show its sign-in even when the browser still has a session, so the
  // user can choose the account.
  return EndpointUrl(Endpoint::EbayAuth, kEbayConsentPath) + "?client_id=" + UrlEncode(identity.ClientId) +
         "&redirect_uri=" + UrlEncode(identity.RedirectName) + "&response_type=code&prompt=login&scope=" +
         UrlEncode(EbayApiScopes());
}

std::string EbayCodeFromRedirect(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  if (!url.isValid() || !url.hasQuery()) return {};
  // The consent page itself is not the answer.
  if (url.path() == kEbayConsentPath) return {};
  const QUrlQuery query(url);
  if (!query.hasQueryItem("code")) return {};
  // The code must be fully decoded, because EbayExchangeAuthCode encodes it again: a %23 left as
  // it is would be sent as %2523.
  return query.queryItemValue("code", QUrl::FullyDecoded).toStdString();
}

// --- session -------------------------------------------------------------------------------

namespace {

// Status 0 with an error object, the same shape Request gives to unusable answers, so callers need
// no special case for a lost session.
EbayAnswer LostAnswer() { return {0, Dump(Json{{"error", kEbayNoTokenText}})}; }

}  // namespace

EbayAnswer EbaySession::SendOnce(const std::string& method, const std::string& path, const std::string& json,
                                 Headers headers) const {
  const auto lines = headers == Headers::Read ? EbayReadHeaders(token_) : EbayWriteHeaders(token_);
  std::vector<std::string> body;
  // Empty text adds no body line at all, which is the case for Get and Delete.
  if (!json.empty()) body.push_back(json);
  return Request(EbayApiUrl(path), method, lines, body);
}

bool EbaySession::RenewAfterRefusal(const EbayAnswer& answer) {
  if (!TokenRefused(answer) || renewed_) return false;
  // Set before the attempt, so a failed renewal is not repeated at every later call of the
  // session.
  renewed_ = true;
  std::string token;
  const EbayTokenState state = EbayRenewToken(EbayApiUrl(kEbayTokenPath), token);
  if (state != EbayTokenState::Ok) {
    // A renewal that got no answer leaves the refusal as the call's own answer.
    if (state != EbayTokenState::Unreachable) lost_ = true;
    return false;
  }
  token_ = token;
  return true;
}

EbayAnswer EbaySession::Send(const std::string& method, const std::string& path, const std::string& json,
                             Headers headers) {
  if (lost_) return LostAnswer();
  EbayAnswer answer = SendOnce(method, path, json, headers);
  // The same call is repeated once with the new token. If it is refused again, renewed_ prevents
  // another round and that refusal goes back to the caller.
  if (RenewAfterRefusal(answer)) answer = SendOnce(method, path, json, headers);
  return answer;
}

EbayAnswer EbaySession::Get(const std::string& path) { return Send("GET", path, {}, Headers::Read); }
EbayAnswer EbaySession::Delete(const std::string& path) { return Send("DELETE", path, {}, Headers::Read); }
EbayAnswer EbaySession::PostJson(const std::string& path, const std::string& json) {
  return Send("POSTJSON", path, json, Headers::Write);
}
EbayAnswer EbaySession::Put(const std::string& path, const std::string& json) {
  return Send("PUT", path, json, Headers::Write);
}
// Sends a JSON body with the read headers, so without Content-Language.
EbayAnswer EbaySession::PostJsonRead(const std::string& path, const std::string& json) {
  return Send("POSTJSON", path, json, Headers::Read);
}

EbayAnswer EbaySession::UploadImage(const std::string& jpeg, const std::string& file_name) {
  // token_ is read when the lambda runs, so the second attempt uses the renewed token. The upload
  // does not pass through Request, hence the size and nesting limits are applied again here.
  auto once = [&] {
    EbayAnswer answer;
    EbayUploadImage(token_, jpeg, file_name, "", answer.Body, answer.Status);
    if (answer.Body.size() > kEbayMaxAnswerBytes) answer = {0, R"({"error":"Risposta di eBay troppo lunga"})"};
    else if (TooDeep(answer.Body)) answer = {0, kTooDeepAnswer};
    return answer;
  };
  if (lost_) return LostAnswer();
  EbayAnswer answer = once();
  if (RenewAfterRefusal(answer)) answer = once();
  return answer;
}

// --- delete answers --------------------------------------------------------------------------

bool EbayIsTolerableDeleteError(const std::string& answer) {
  if (answer.find("\"errorId\":25002") != std::string::npos || answer.find("\"errorId\":25001") != std::string::npos ||
      answer.find("Inventory Service internal error") != std::string::npos)
    return true;
  // Parsing finds spellings that the text search misses, such as "errorId": 25002 with a blank
  // after the colon.
  const Json json = Parse(answer);
  if (!json.is_object() || !json.contains("errors") || !json["errors"].is_array()) return false;
  for (const Json& error : json["errors"])
    if (error.is_object() && error.contains("errorId") && error["errorId"].is_number_integer()) {
      const long long id = error["errorId"].get<long long>();
      if (id == 25001 || id == 25002) return true;
    }
  return false;
}

namespace {

// eBay's error list, or another service's error object.
bool CarriesError(const Json& json) {
  // A failed parse ends up here too, so anything that is not a JSON object counts as an error.
  if (!json.is_object()) return true;
  if (json.contains("error")) return true;
  auto errors = json.find("errors");
  // Only an empty array is harmless; null or an object under errors still counts as an error.
  return errors != json.end() && !(errors->is_array() && errors->empty());
}

}  // namespace

// Done means that the offer is no longer on sale: a 404, a confirmed 2xx, or an eBay error that
// EbayIsTolerableDeleteError accepts, for example a 400 with errorId 25002.
bool EbayWithdrawDone(const EbayAnswer& answer) {
  if (answer.NotFound()) return true;
  if (answer.Ok()) return EbayWriteConfirmed(answer);
  // eBay's own error object, not an error page that happens to name the code.
  return answer.Status >= 400 && Parse(answer.Body).is_object() && EbayIsTolerableDeleteError(answer.Body);
}

// A 404 is a success here, so deleting something already gone can be repeated without being
// reported as a failure.
bool EbayDeleteConfirmed(const EbayAnswer& answer) { return answer.NotFound() || EbayWriteConfirmed(answer); }

bool EbayWriteConfirmed(const EbayAnswer& answer) {
  if (!answer.Ok()) return false;
  // An empty body with a 2xx status, as in a 204, is a full confirmation; a body that is present
  // must be a JSON object without errors.
  if (TrimText(answer.Body).empty()) return true;
  return !CarriesError(Parse(answer.Body));
}

bool EbayBulkUpdateConfirmed(const EbayAnswer& answer) {
  if (!EbayWriteConfirmed(answer)) return false;
  if (TrimText(answer.Body).empty()) return true;
  const Json json = Parse(answer.Body);
  auto responses = json.find("responses");
  // A body without the list has already passed EbayWriteConfirmed and is accepted on that alone.
  if (responses == json.end()) return true;
  if (!responses->is_array()) return false;
  // Each offer of the request has its own status.
  for (const Json& r : *responses) {
    if (!r.is_object() || CarriesError(r)) return false;
    auto status = r.find("statusCode");
    // The 2xx of the whole call is not enough: entries with 200 and 400 make the update
    // unconfirmed. An entry without a statusCode is judged by its errors alone.
    if (status != r.end() && !(status->is_number_integer() && IsHttpSuccess(status->get<int>()))) return false;
  }
  return true;
}

bool EbayOfferGone(const EbayAnswer& answer) {
  // A bare 404, such as a proxy's page, does not prove that the offer is gone; a non-empty error
  // list in JSON is required too.
  if (!answer.NotFound()) return false;
  const Json json = Parse(answer.Body);
  if (!json.is_object()) return false;
  auto errors = json.find("errors");
  return errors != json.end() && errors->is_array() && !errors->empty();
}

bool EbayLocationMissing(const EbayAnswer& answer) { return EbayOfferGone(answer); }

// Not the opposite of EbayLocationMissing: after a 500 or a lost connection both are false, so the
// caller must handle that third case.
bool EbayLocationFound(const EbayAnswer& answer) {
  if (!answer.Ok()) return false;
  const Json json = Parse(answer.Body);
  if (CarriesError(json)) return false;
  auto key = json.find("merchantLocationKey");
  return key != json.end() && key->is_string() && !key->get<std::string>().empty();
}

EbayPolicyList EbayReadPolicyList(const EbayAnswer& answer, std::string_view list_key, std::string_view id_key) {
  EbayPolicyList list;
  if (!answer.Ok()) return list;
  const Json json = Parse(answer.Body);
  if (CarriesError(json)) return list;
  auto policies = json.find(std::string(list_key));
  auto total = json.find("total");
  const bool has_list = policies != json.end() && policies->is_array();
  // eBay leaves the list out of an account without policies, never the total.
  if (!has_list && !(total != json.end() && total->is_number_integer())) return list;
  // {"total":0} is readable and empty, while {} is not readable. The difference lets a caller tell
  // an account without policies from an answer that says nothing.
  list.Readable = true;
  if (!has_list) return list;
  for (const Json& policy : *policies) {
    if (!policy.is_object()) continue;
    const std::string id = TextOf(policy, std::string(id_key).c_str());
    if (!id.empty()) list.Policies.emplace_back(id, TextOf(policy, "name"));
  }
  return list;
}

namespace {

// eBay's own error ids in a 404: the SKU has no offer, or eBay does not know the entity.
bool EbaySaysNoOffer(const EbayAnswer& answer) {
  // This check also guarantees that errors is a non-empty array, on which the loop below relies.
  if (!EbayOfferGone(answer)) return false;
  const Json json = Parse(answer.Body);
  for (const Json& error : json["errors"]) {
    if (!error.is_object()) continue;
    auto id = error.find("errorId");
    if (id != error.end() && id->is_number_integer() && (id->get<long long>() == 25713 || id->get<long long>() == 25710))
      return true;
  }
  return false;
}

}  // namespace

EbaySkuOffers EbayReadSkuOffers(const EbayAnswer& answer, std::string_view sku) {
  EbaySkuOffers found;
  if (answer.NotFound()) {
    // Readable with no OfferId means that eBay said the SKU has no offer. Any other 404 leaves the
    // result unreadable.
    found.Readable = EbaySaysNoOffer(answer);
    return found;
  }
  if (!answer.Ok()) return found;
  const Json json = Parse(answer.Body);
  if (CarriesError(json)) return found;
  auto total = json.find("total");
  auto offers = json.find("offers");
  // Only a listed offer list tells: a total without its list says nothing of the offers.
  if (total == json.end() || !total->is_number_integer() || total->get<long long>() < 0) return found;
  if (offers == json.end() || !offers->is_array()) return found;
  for (const Json& offer : *offers) {
    // Offers of another SKU and offers without an id are ignored, but they still count in listed
    // below.
    if (!offer.is_object() || TextOf(offer, "sku") != sku || TextOf(offer, "offerId").empty()) continue;
    found.OfferId = TextOf(offer, "offerId");
    auto listing = offer.find("listing");
    if (TextOf(offer, "status") == "PUBLISHED" && listing != offer.end() && listing->is_object())
      found.ListingId = TextOf(*listing, "listingId");
    // A published offer ends the search. With A unpublished and B published the result is B and
    // its listing; with both unpublished the last one read stays in OfferId.
    if (!found.ListingId.empty()) break;
  }
  // Offers listed but none read, or more counted than listed without a listing among them:
  // the seller is asked.
  const size_t listed = offers->size();
  // A negative total was turned away above, so the conversion keeps the value.
  const auto counted = static_cast<unsigned long long>(total->get<long long>());
  // With total 3 and one unpublished offer listed, a published one may be among the other two, so
  // the result is unreadable. If the listed one is published it is enough. Total 0 with an empty
  // list is readable and means no offer.
  if (found.ListingId.empty() && ((found.OfferId.empty() && (listed > 0 || counted > 0)) || counted > listed))
    return EbaySkuOffers{};
  found.Readable = true;
  return found;
}

// Stricter than EbayWriteConfirmed: an empty body does not pass, since the caller expects data in
// it.
bool EbayWholeAnswer(const EbayAnswer& answer) { return WholeJson(answer) && !EbayAnswerHasErrors(answer.Body); }

// --- table_ebay_annunci --------------------------------------------------------------------

namespace {

ResultTable AdRow(const std::string& ad_id) {
  if (!Database) return {};
  try {
    // If an ad has several rows, the one with the lowest id is used, the same row that
    // EbayGetAdKeys reads.
    return Database->Query("SELECT * FROM table_ebay_annunci WHERE idannuncio = ? ORDER BY id LIMIT 1", {ad_id});
  } catch (const std::exception&) {
    // A failed query looks like an ad without a row, so an empty id from the getters below does
    // not prove that the ad was never published.
    return {};
  }
}

std::string AdField(const std::string& ad_id, const char* column) {
  ResultTable row = AdRow(ad_id);
  return row.RowCount() == 0 ? std::string() : row.Field(0, column);
}

}  // namespace

std::string EbayGetOfferId(const std::string& ad_id) { return AdField(ad_id, "offer_id"); }
std::string EbayGetListingId(const std::string& ad_id) { return AdField(ad_id, "listing_id"); }

bool EbayIsAdActive(const std::string& ad_id) {
  if (!Database) return false;
  try {
    // The status must begin with the active stem and the listing id must be filled. Any row of the
    // ad may satisfy this, not just the one AdRow picks.
    ResultTable row = Database->Query(
        "SELECT listing_id FROM table_ebay_annunci WHERE idannuncio = ? AND status LIKE ? AND listing_id <> '' "
        "LIMIT 1",
        {ad_id, AdStatus::LikeStart(AdStatus::ActiveStem)});
    return row.RowCount() > 0;
  } catch (const std::exception&) {
    // A failed query reports the ad as not active.
    return false;
  }
}
