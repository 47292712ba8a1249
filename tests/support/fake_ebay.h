/*
 * Each HTTP call to the local server ends in one handler, which takes the mutex, logs the call,
 * lets the first matching script answer and otherwise routes it by path against the account state.
 * Starting the fake points the three environment variables for the API, media and consent
 * addresses at the server, and ending it clears them. Tests read and write the account fields
 * directly, so they hold the mutex while calls may arrive. The helper methods lock it themselves
 * and must be called without it.
 */
#pragma once
// A fake eBay on 127.0.0.1: the OAuth token service and consent page, the Sell Account and
// Sell Inventory calls, and the media upload. It keeps a small account state, records every
// request, and can be told to answer a call with a scripted status.
#include <QByteArray>
#include <QUrl>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "support/fake_http_server.h"

struct EbayRecorded {
  std::string method;   // GET, POST, PUT, DELETE
  std::string path;
  std::string query;    // the raw query, without "?"
  std::multimap<std::string, std::string> headers;
  std::string body;
  // The lookup is case-sensitive, because the headers were copied into a plain multimap. Ask with
  // the spelling the client sent; an absent header gives an empty string.
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  // A multipart field sent without a file name adds an empty string here.
  std::vector<std::string> files;  // multipart file names
};

// name=value pairs of a form body, decoded.
inline std::map<std::string, std::string> ParseForm(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  // An empty body makes one pass with an empty pair, which is skipped; the last pair sets start to
  // size + 1 and ends the loop.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(start, end - start);
    // The pair is split at its first "=", so "code=a==" keeps "a==" as the value. A piece without
    // "=" is dropped, and a repeated name keeps its last value.
    size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      std::string value = pair.substr(eq + 1);
      // Only the value is percent-decoded. A "+" stays a "+", since QUrl does not turn it into a
      // space.
      out[pair.substr(0, eq)] = QUrl::fromPercentEncoding(QByteArray::fromStdString(value)).toStdString();
    }
    start = end + 1;
  }
  return out;
}

class FakeEbay {
 public:
  // The token service compares these values exactly: id and secret in the Basic header, the
  // redirect name in redirect_uri. A program under test has to be configured with them.
  static constexpr const char* kClientId = "Brivolampex-App-PRD-0123456789abcdef0123";
  static constexpr const char* kClientSecret = "PRD-0123456789ab-cdef-0123-4567-89ab";
  static constexpr const char* kRedirectName = "Brivolampex-Brivolam-App-PR-abcdefghijk";
  // A code with characters that need encoding.
  static constexpr const char* kAuthCode = "v^1.1#i^1#f^0#p^3#r^1#I^3#t^Ul41XzA6MA==";

  FakeEbay() {
    auto& s = http_.server();
    // An idle kept-alive connection is dropped after a second, so it does not occupy a server
    // thread for longer.
    s.set_keep_alive_timeout(1);
    // The pattern takes any path, so a call to an unknown address is recorded too and then refused
    // by Route.
    s.Get(".*", [this](const httplib::Request& q, httplib::Response& r) { Handle("GET", q, r); });
    s.Post(".*", [this](const httplib::Request& q, httplib::Response& r) { Handle("POST", q, r); });
    s.Put(".*", [this](const httplib::Request& q, httplib::Response& r) { Handle("PUT", q, r); });
    s.Delete(".*", [this](const httplib::Request& q, httplib::Response& r) { Handle("DELETE", q, r); });
    http_.Start();
    // These variables belong to the whole process and existing values are overwritten. Keep one
    // FakeEbay alive at a time: the first to end would clear the addresses for the other.
    for (const char* name : {"BRIVOLAMPEX_EBAY_API_URL", "BRIVOLAMPEX_EBAY_MEDIA_URL", "BRIVOLAMPEX_EBAY_AUTH_URL"})
      setenv(name, http_.base_url().c_str(), 1);
  }
  ~FakeEbay() {
    {
      // The flag changes under the mutex so that a held publish cannot miss it between testing the
      // flag and going to sleep. The release comes before stop, because a waiting handler still
      // occupies a server thread.
      std::lock_guard<std::mutex> lock(mutex);
      released_ = true;
    }
    released_cv_.notify_all();
    http_.server().stop();
    for (const char* name : {"BRIVOLAMPEX_EBAY_API_URL", "BRIVOLAMPEX_EBAY_MEDIA_URL", "BRIVOLAMPEX_EBAY_AUTH_URL"})
      unsetenv(name);
  }

  std::string base_url() const { return http_.base_url(); }

  // --- account state (guarded by mutex) ---
  std::mutex mutex;
  // Clearing this set makes the bearer-checked calls answer 401; the consent pages and the token
  // service do not look at it.
  std::set<std::string> valid_tokens;             // access tokens accepted
  // Handed out in exchange for the code and compared on each refresh. The fake does not change it,
  // so a test that assigns another value makes the program's stored token invalid.
  std::string refresh_token = "refresh-1";        // the refresh token that works
  bool refresh_fails = false;
  // Affects the refresh answer only; the code exchange still sends expires_in.
  bool omit_expires_in = false;
  int issued = 0;                                 // access tokens issued
  std::set<std::string> locations;
  std::vector<std::pair<std::string, std::string>> fulfillment_policies;  // (id, name)
  std::vector<std::pair<std::string, std::string>> payment_policies;
  // Filled by the test alone, as Route offers no call that creates a return policy.
  std::vector<std::pair<std::string, std::string>> return_policies;
  std::map<std::string, nlohmann::json> items;   // sku -> item
  std::map<std::string, nlohmann::json> offers;  // offer id -> offer
  // An entry here is what makes SkuOffers report the offer as PUBLISHED.
  std::map<std::string, std::string> listings;   // offer id -> listing id
  // One counter serves policies, offers and listings. Creating a fulfillment policy, a payment
  // policy, an offer and then publishing gives F1, P2, O3 and 11004.
  int next_id = 1;
  int uploads = 0;
  std::string fee = "0.35";
  // A publish makes its listing and then keeps its answer until the fake ends (a program
  // killed before it could store the listing id).
  bool hold_publish = false;

  // The next `times` calls of method + path (prefix) answer status with body.
  void Script(const std::string& method, const std::string& path_prefix, int status, const std::string& body,
              int times = 1) {
    std::lock_guard<std::mutex> lock(mutex);
    // Entries are tried from the oldest, so scripts for the same call are used up in turn: a 500
    // with times 2 followed by a 429 answers 500, 500, 429, and then the normal route.
    scripts_.push_back({method, path_prefix, status, body, times});
  }

  void ClearScripts() {
    std::lock_guard<std::mutex> lock(mutex);
    scripts_.clear();
  }

  std::vector<EbayRecorded> Requests() {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy, so a test can walk it while the server goes on recording.
    return requests_;
  }
  // The recorded requests of method whose path begins with prefix.
  std::vector<EbayRecorded> Requests(const std::string& method, const std::string& prefix) {
    std::vector<EbayRecorded> out;
    // The lock is taken inside Requests(); taking it here as well would deadlock, since the mutex
    // is not recursive.
    for (const EbayRecorded& r : Requests())
      if (r.method == method && r.path.compare(0, prefix.size(), prefix) == 0) out.push_back(r);
    return out;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex);
    requests_.clear();
  }
  // Gives a test a working access token without going through the consent and token calls.
  std::string IssueToken() {
    std::lock_guard<std::mutex> lock(mutex);
    return IssueTokenLocked();
  }
  // The refresh token stays valid, so the program's next call gets 401 and a refresh then earns it
  // a new access token.
  void ExpireTokens() {
    std::lock_guard<std::mutex> lock(mutex);
    valid_tokens.clear();
  }

 private:
  struct ScriptEntry {
    std::string method, prefix;
    int status;
    std::string body;
    // Answers left, counted down by Handle.
    int times;
  };

  // For callers that already hold the mutex. Token runs inside Handle's lock and would deadlock on
  // IssueToken.
  std::string IssueTokenLocked() {
    std::string token = "v^1.1#access-" + std::to_string(++issued);
    valid_tokens.insert(token);
    return token;
  }

  static void Reply(httplib::Response& r, int status, const nlohmann::json& body) {
    r.status = status;
    r.set_content(body.dump(), "application/json");
  }
  static void NoContent(httplib::Response& r) { r.status = 204; }
  static void NotFound(httplib::Response& r) {
    // The extra braces make "errors" an array holding one object.
    Reply(r, 404, {{"errors", {{{"errorId", 25710}, {"message", "We didn't find the entity you are requesting."}}}}});
  }

  bool Authorised(const httplib::Request& q) {
    const std::string auth = q.get_header_value("Authorization");
    // The prefix test runs first, so substr(7) is only reached when the seven characters of
    // "Bearer " are there. The caller holds the mutex.
    return auth.rfind("Bearer ", 0) == 0 && valid_tokens.count(auth.substr(7)) > 0;
  }

  void Handle(const std::string& method, const httplib::Request& q, httplib::Response& r) {
    // Held for the whole call, so requests are handled one at a time and Route, Token and the
    // other helpers can use the state without locking.
    std::unique_lock<std::mutex> lock(mutex);
    EbayRecorded rec;
    rec.method = method;
    rec.path = q.path;
    size_t qm = q.target.find('?');
    // Taken from the raw target, so the query keeps its percent-encoding.
    rec.query = qm == std::string::npos ? std::string() : q.target.substr(qm + 1);
    for (const auto& [k, v] : q.headers) rec.headers.emplace(k, v);
    rec.body = q.body;
    for (const auto& [k, f] : q.files) rec.files.push_back(f.filename);
    // Recorded before any answer is chosen, so scripted and refused calls are in the log as well.
    requests_.push_back(rec);

    // Scripts come before the token check and the routing: a scripted answer needs no valid token,
    // changes no account state and is not subject to hold_publish.
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
      if (it->method == method && q.path.compare(0, it->prefix.size(), it->prefix) == 0) {
        r.status = it->status;
        r.set_content(it->body, "application/json");
        // An entry with times 2 drops to 1 and stays, then to 0 and goes. Erasing invalidates the
        // iterator, which is why the loop is left at once.
        if (--it->times <= 0) scripts_.erase(it);
        return;
      }
    }
    Route(method, q, r);
    const std::string publish = "/publish";
    if (hold_publish && q.path.size() > publish.size() &&
        q.path.compare(q.path.size() - publish.size(), publish.size(), publish) == 0) {
      // Route has already stored the listing. Waiting gives up the mutex, so tests and other
      // requests carry on meanwhile, and the predicate keeps a spurious wake-up from ending the
      // hold.
      released_cv_.wait(lock, [this] { return released_; });
      r.status = 503;
    }
  }

  void Route(const std::string& method, const httplib::Request& q, httplib::Response& r) {
    const std::string& p = q.path;
    if (p == "/oauth2/authorize") {
      // The code must be encoded here: its "#" would otherwise start the URL's fragment and cut
      // the rest off.
      r.set_redirect("/accept?state=ok&code=" + QUrl::toPercentEncoding(kAuthCode).toStdString() + "&expires_in=299");
      return;
    }
    if (p == "/accept") {
      r.set_content("<html><body>Autorizzazione concessa</body></html>", "text/html");
      return;
    }
    if (p == "/identity/v1/oauth2/token") return Token(q, r);
    if (p == "/commerce/media/v1_beta/image/create_image_from_file") {
      if (!Authorised(q)) return Reply(r, 401, {{"errors", {{{"errorId", 1001}, {"message", "Invalid access token"}}}}});
      ++uploads;
      std::string url = "https://i.ebayimg.com/images/g/img" + std::to_string(uploads) + "/s-l1600.jpg";
      return Reply(r, 201, {{"imageUrl", url + "?small"}, {"maxDimensionImageUrl", url}});
    }
    // Everything below needs a valid bearer token; the consent pages and the token service are
    // matched above because the program has none yet.
    if (!Authorised(q))
      return Reply(r, 401, {{"errors", {{{"errorId", 1001}, {"message", "Invalid access token"}}}}});
    if (p == "/sell/account/v1/privilege")
      return Reply(r, 200, {{"sellingLimit", {{"amount", {{"currency", "EUR"}, {"value", "5000"}}}, {"quantity", 100}}}});
    const std::string loc = "/sell/inventory/v1/location/";
    if (p.rfind(loc, 0) == 0) {
      const std::string key = p.substr(loc.size());
      if (method == "GET") return locations.count(key) ? Reply(r, 200, {{"merchantLocationKey", key}}) : NotFound(r);
      if (method == "POST") {
        // Creating a key that already exists also answers 204 and leaves a single entry.
        locations.insert(key);
        return NoContent(r);
      }
      if (method == "DELETE") return locations.erase(key) ? NoContent(r) : NotFound(r);
    }
    if (p == "/sell/account/v1/fulfillment_policy") {
      if (method == "GET") return Reply(r, 200, PolicyList("fulfillmentPolicies", "fulfillmentPolicyId", fulfillment_policies));
      std::string id = "F" + std::to_string(next_id++);
      // A body without a name stores an empty one; a body that is not JSON makes parse throw.
      fulfillment_policies.emplace_back(id, nlohmann::json::parse(q.body).value("name", ""));
      return Reply(r, 201, {{"name", fulfillment_policies.back().second}, {"fulfillmentPolicyId", id}});
    }
    if (p == "/sell/account/v1/payment_policy") {
      if (method == "GET") return Reply(r, 200, PolicyList("paymentPolicies", "paymentPolicyId", payment_policies));
      std::string id = "P" + std::to_string(next_id++);
      payment_policies.emplace_back(id, nlohmann::json::parse(q.body).value("name", ""));
      return Reply(r, 201, {{"name", payment_policies.back().second}, {"paymentPolicyId", id}});
    }
    if (p == "/sell/account/v1/return_policy" && method == "GET")
      return Reply(r, 200, PolicyList("returnPolicies", "returnPolicyId", return_policies));
    const std::string inv = "/sell/inventory/v1/inventory_item";
    if (p == inv && method == "GET") return InventoryPage(q, r);
    if (p.rfind(inv + "/", 0) == 0) {
      const std::string sku = p.substr(inv.size() + 1);
      if (method == "PUT") {
        // Creates or replaces the item, with 204 in both cases.
        items[sku] = nlohmann::json::parse(q.body);
        return NoContent(r);
      }
      if (method == "DELETE") return items.erase(sku) ? NoContent(r) : NotFound(r);
    }
    // Must be matched before the offer prefix below, which would take "get_listing_fees" for an
    // offer id and answer 404.
    if (p == "/sell/inventory/v1/offer/get_listing_fees")
      return Reply(r, 200, {{"feeSummaries", {{{"marketplaceId", "EBAY_IT"}, {"fees", {{{"amount", {{"currency", "EUR"}, {"value", "0.00"}}}, {"feeType", "InsertionFee"}}, {{"amount", {{"currency", "EUR"}, {"value", fee}}}, {"feeType", "ListingFee"}}}}}}}});
    // Reports success without touching items or offers, so a test checks the new price or quantity
    // in the recorded body.
    if (p == "/sell/inventory/v1/bulk_update_price_quantity")
      return Reply(r, 200, {{"responses", {{{"statusCode", 200}}}}});
    const std::string off = "/sell/inventory/v1/offer";
    if (p == off && method == "GET") return SkuOffers(q.get_param_value("sku"), r);
    if (p == off && method == "POST") {
      std::string id = "O" + std::to_string(next_id++);
      offers[id] = nlohmann::json::parse(q.body);
      return Reply(r, 201, {{"offerId", id}});
    }
    if (p.rfind(off + "/", 0) == 0) {
      std::string rest = p.substr(off.size() + 1);
      const size_t slash = rest.find('/');
      // "O3/publish" gives id "O3" and action "publish". For plain "O3" slash is npos, so substr
      // takes the whole text and the action is empty.
      const std::string id = rest.substr(0, slash);
      const std::string action = slash == std::string::npos ? "" : rest.substr(slash + 1);
      if (!offers.count(id)) return NotFound(r);
      if (action == "publish") {
        std::string listing = "1100" + std::to_string(next_id++);
        listings[id] = listing;
        return Reply(r, 200, {{"listingId", listing}, {"warnings", nlohmann::json::array()}});
      }
      if (action == "withdraw") {
        if (!listings.count(id)) return NotFound(r);
        return Reply(r, 200, {{"listingId", listings[id]}});
      }
      if (method == "PUT") {
        offers[id] = nlohmann::json::parse(q.body);
        return NoContent(r);
      }
      if (method == "DELETE") {
        offers.erase(id);
        // The listing goes with its offer, so no listing is left under an id that no longer
        // exists.
        listings.erase(id);
        return NoContent(r);
      }
    }
    // A known path with a method it does not handle falls through to here too.
    NotFound(r);
  }

  static nlohmann::json PolicyList(const char* list, const char* id_key,
                                   const std::vector<std::pair<std::string, std::string>>& policies) {
    // Starting from array() makes an account without policies print [] instead of null.
    nlohmann::json array = nlohmann::json::array();
    for (const auto& [id, name] : policies)
      array.push_back({{"name", name}, {"marketplaceId", "EBAY_IT"}, {id_key, id}});
    return {{"total", policies.size()}, {list, array}};
  }

  // The offers of one SKU; eBay's 404 when it has none.
  void SkuOffers(const std::string& sku, httplib::Response& r) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, offer] : offers) {
      // The SKU is read from the stored offer body, so a PUT that replaces the body also decides
      // under which SKU the offer is found.
      if (offer.value("sku", "") != sku) continue;
      nlohmann::json entry = {{"offerId", id}, {"sku", sku}, {"marketplaceId", "EBAY_IT"}, {"status", "UNPUBLISHED"}};
      if (listings.count(id)) {
        entry["status"] = "PUBLISHED";
        entry["listing"] = {{"listingId", listings[id]}, {"listingStatus", "ACTIVE"}};
      }
      list.push_back(entry);
    }
    if (list.empty())
      return Reply(r, 404, {{"errors", {{{"errorId", 25713}, {"message", "This Offer is not available."}}}}});
    Reply(r, 200, {{"total", list.size()}, {"size", list.size()}, {"offers", list}});
  }

  void InventoryPage(const httplib::Request& q, httplib::Response& r) {
    // Without parameters the page is the first 25 items. The map's order by SKU keeps items from
    // moving between pages while none is added or removed.
    const int offset = q.has_param("offset") ? std::stoi(q.get_param_value("offset")) : 0;
    const int limit = q.has_param("limit") ? std::stoi(q.get_param_value("limit")) : 25;
    nlohmann::json page = {{"total", items.size()}, {"size", 0}};
    nlohmann::json list = nlohmann::json::array();
    int index = 0;
    for (const auto& [sku, item] : items) {
      if (index >= offset && index < offset + limit) list.push_back({{"sku", sku}, {"product", item.value("product", nlohmann::json::object())}});
      ++index;
    }
    page["size"] = list.size();
    page["inventoryItems"] = list;
    // With 60 items, offset 25 and limit 25 the page holds indexes 25 to 49 and next points to
    // offset 50; from there 75 is not below 60, so next is left out and the reader stops.
    if (offset + limit < static_cast<int>(items.size()))
      page["next"] = "/sell/inventory/v1/inventory_item?offset=" + std::to_string(offset + limit) + "&limit=" + std::to_string(limit);
    Reply(r, 200, page);
  }

  void Token(const httplib::Request& q, httplib::Response& r) {
    // The client is checked before the grant, so wrong credentials give 401 whatever the form
    // holds.
    const std::string basic = "Basic " + Base64EncodeString(std::string(kClientId) + ":" + kClientSecret);
    if (q.get_header_value("Authorization") != basic)
      return Reply(r, 401, {{"error", "invalid_client"}, {"error_description", "client authentication failed"}});
    auto form = ParseForm(q.body);
    // A field missing from the form reads as an empty string, which ends in one of the 400
    // answers.
    if (form["grant_type"] == "authorization_code") {
      if (form["code"] != kAuthCode || form["redirect_uri"] != kRedirectName)
        return Reply(r, 400, {{"error", "invalid_grant"}});
      nlohmann::json body = {{"access_token", IssueTokenLocked()}, {"expires_in", 7200},
                             {"refresh_token", refresh_token}, {"refresh_token_expires_in", 47304000},
                             {"token_type", "User Access Token"}};
      return Reply(r, 200, body);
    }
    if (form["grant_type"] == "refresh_token") {
      if (refresh_fails || form["refresh_token"] != refresh_token) return Reply(r, 400, {{"error", "invalid_grant"}});
      // The refresh answer carries no refresh token, so the program has to keep the one it has.
      nlohmann::json body = {{"access_token", IssueTokenLocked()}, {"token_type", "User Access Token"}};
      if (!omit_expires_in) body["expires_in"] = 7200;
      return Reply(r, 200, body);
    }
    Reply(r, 400, {{"error", "unsupported_grant_type"}});
  }

  std::condition_variable released_cv_;
  // Set once, by the destructor; after that a held publish no longer waits.
  bool released_ = false;
  FakeHttpServer http_;  // stopped first: a held publish is released before
  std::vector<EbayRecorded> requests_;
  std::deque<ScriptEntry> scripts_;
};
