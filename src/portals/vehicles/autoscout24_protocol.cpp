/*
 * Builds what the connector sends to its relay server, sends it and reads what comes back. An ad
 * is turned into a list of form fields, with the vehicle as a JSON text holding placeholders for
 * the relay; PostRelay posts such fields and returns either a body or an error text. The readers
 * then decide whether a body is a whole answer of the expected kind before any value is taken from
 * it, and the reverse tables turn the portal's codes into the local item texts. Timeouts and
 * pauses come from one shared timing object.
 */
#include "portals/vehicles/autoscout24_protocol.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "core/database.h"
#include "core/log.h"
#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/http_helper.h"
#include "core/json_answer.h"
#include "core/json_list_reader.h"
#include "core/random.h"
#include "core/text_helpers.h"
#include "core/ad_status.h"

namespace {

using platform::HeaderList;
using ordered_json = nlohmann::ordered_json;

// Read by PostRelay and the pauses from several threads without a lock, so change or reset it only
// while no connector thread is running.
AutoScout24Timing g_times;

// Valid UTF-8 without control characters other than line feed and tab.
std::string CleanJsonText(std::string_view text) {
  // The round trip through QString replaces broken UTF-8 sequences with the replacement character.
  std::string valid = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    const auto u = static_cast<unsigned char>(c);
    // This also removes the byte 0x01. The markers of AddPlaceholders and AddTail begin with it,
    // so a cleaned text can never look like one of them.
    if (u < 0x20 && c != '\n' && c != '\t') continue;
    out += c;
  }
  return out;
}

// The ad text with every kind of line break as one line feed.
std::string UnifyLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the line feed of a pair, so "a\r\nb\rc" becomes "a\nb\nc": one line feed for a pair
      // and one for a lone carriage return.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Accepts an optional sign and digits only, after trimming. Empty text, a lone sign or any other
// character gives no value instead of 0, so callers can tell a missing number from a zero.
std::optional<long long> WholeNumber(std::string_view text) {
  std::string t = TrimText(text);
  if (t.empty()) return std::nullopt;
  bool negative = false;
  size_t i = 0;
  if (t[0] == '-' || t[0] == '+') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return std::nullopt;
  long long value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    // Checked before the next digit is added, so the value never goes far beyond ten million
    // million and the multiplication cannot overflow.
    if (value > 1'000'000'000'000LL) return std::nullopt;
    value = value * 10 + (t[i] - '0');
  }
  return negative ? -value : value;
}

// A price or mileage as the portal takes it: a whole number, thousand points allowed.
std::optional<long long> AmountNumber(std::string_view text) {
  std::string t = TrimText(text);
  std::string digits;
  for (char c : t)
    if (c != '.') digits += c;
  // Points are taken as thousand separators, so "12.500" gives 12500. A comma makes this first
  // attempt fail and leads to the second one.
  if (auto n = WholeNumber(digits)) return n;
  // "12500,00" / "12500.50": the whole part.
  const size_t comma = t.find(',');
  // The part after the comma is cut, not rounded: "1.250,90" gives 1250.
  if (comma != std::string::npos) {
    std::string whole;
    for (char c : t.substr(0, comma))
      if (c != '.') whole += c;
    return WholeNumber(whole);
  }
  return std::nullopt;
}

// Local item code to the portal's body number. As24CarBodyToLocal leads each of these numbers back
// to the same code, for example "2" to 6 and 6 to "2 - Berlina"; keep the two in step.
const std::map<std::string, int>& CarBodyTable() {
  static const std::map<std::string, int> t = {{"1", 1}, {"2", 6},  {"3", 5}, {"4", 12},
                                               {"5", 4}, {"6", 2},  {"7", 3}, {"10", 7}};
  return t;
}
// The way back through As24MotoBodyToLocal is not exact: codes "3", "6" and "10" all return as "10
// - Altro".
const std::map<std::string, int>& MotoBodyTable() {
  static const std::map<std::string, int> t = {{"1", 101}, {"2", 106}, {"3", 116}, {"4", 112}, {"5", 122},
                                               {"6", 118}, {"7", 110}, {"10", 116}, {"8", 7}};
  return t;
}

void AddDescription(ordered_json& j, const std::string& description) {
  // Line breaks are unified first. CleanJsonText drops carriage returns, so in the other order a
  // text with lone carriage returns would lose its line breaks.
  j["description"] = CleanJsonText(UnifyLineBreaks(description));
}

void AddRegistration(ordered_json& j, const std::string& year, const std::string& month) {
  // Builds year and month as the portal's date: "2019" with month code "3" gives "2019-03". A
  // missing month becomes January.
  std::string m = GetItemCode(month);
  if (m.empty()) m = "01";
  if (m.size() == 1) m = "0" + m;
  j["firstRegistrationDate"] = CleanJsonText(year) + "-" + CleanJsonText(m);
}

void AddPlaceholders(ordered_json& j) {
  // The two markers are exchanged for bare placeholders in Finish. The model version instead keeps
  // its quotes and is filled inside the JSON string.
  j["make"] = "\x01MAKE";
  j["model"] = "\x01MODEL";
  j["modelVersion"] = "%%%NAMEMODEL%%%";
}

void AddReference(ordered_json& j, const std::string& reference) {
  if (!reference.empty()) j["offerReferenceId"] = CleanJsonText(reference);
}

void AddOfferType(ordered_json& j, const std::string& condition) {
  const std::string c = GetItemCode(condition);
  // The opposite of As24ConditionToLocal. Codes other than "2" and "3", the empty one included,
  // are sent as used.
  j["offerType"] = c == "2" ? "S" : c == "3" ? "N" : "U";
}

void AddPrices(ordered_json& j, const std::string& price) {
  auto p = AmountNumber(price);
  // A price that cannot be read leaves the whole member out, so no price of 0 is sent.
  if (!p) return;
  j["prices"] = {{"public", {{"price", *p}, {"currency", "EUR"}}}, {"dealer", {{"price", *p}, {"currency", "EUR"}}}};
}

void AddMileage(ordered_json& j, const std::string& km) {
  if (auto n = AmountNumber(km)) j["mileage"] = *n;
}

void AddTail(ordered_json& j) {
  // The member needs another one after it: Finish looks for it together with the comma that
  // follows. "condition" supplies that comma, so this line must not become the last of the object.
  j["\x01IMAGES"] = nullptr;
  j["condition"] = ordered_json::object();
  j["publication"] = {{"status", "Active"}, {"channels", ordered_json::array({{{"id", "AS24"}}})}};
}

// Left to right, without overlaps; one pass into a new text.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty search text would match at every position without moving forward, and the loop would
  // not end.
  if (from.empty()) return;
  size_t hit = text.find(from);
  if (hit == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (; hit != std::string::npos; hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// The dump with the relay's placeholders: a "%" of the ad's own texts is written as an escape,
// so no text of the ad can read as a placeholder.
std::string Finish(const ordered_json& j) {
  // Invalid UTF-8 is replaced during the dump instead of raising an exception. Everything stays on
  // one line without blanks, which the exact marker texts below depend on.
  std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  ReplaceAll(text, "%", "\\u0025");
  ReplaceAll(text, "\\u0025\\u0025\\u0025NAMEMODEL\\u0025\\u0025\\u0025", "%%%NAMEMODEL%%%");
  ReplaceAll(text, "\\u0025\\u0025\\u0025CustomerID\\u0025\\u0025\\u0025", "%%%CustomerID%%%");
  // The quotes belong to the match, so the placeholder stands bare in the text and the value put
  // in its place must be complete JSON.
  ReplaceAll(text, "\"\\u0001MAKE\"", "%%%MAKE%%%");
  ReplaceAll(text, "\"\\u0001MODEL\"", "%%%MODEL%%%");
  // Key, null and comma all go, so the replacement has to bring its own member and its own
  // trailing comma, as AutoScout24ImageList does.
  ReplaceAll(text, "\"\\u0001IMAGES\":null,", "%%%IMAGES%%%");
  return text;
}

// Runs one step of a document or list on its own: an exception ends that step and the rest goes
// on. Use it only for values that may be missing, since nothing is logged.
template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

bool Contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

std::string Upper(std::string_view text) { return QString::fromUtf8(text.data(), text.size()).toUpper().toStdString(); }

// The table's text for a trimmed value, or "" for a value it does not know, so unknown portal
// codes end as empty fields and not as errors.
std::string MapValue(const std::map<std::string, std::string>& table, std::string_view value) {
  auto it = table.find(std::string(TrimText(value)));
  return it == table.end() ? std::string() : it->second;
}

}  // namespace

// --- timing ---------------------------------------------------------------------------------

AutoScout24Timing& AutoScout24Times() { return g_times; }
void ResetAutoScout24Times() { g_times = AutoScout24Timing(); }

void AutoScout24Pause(int ms) {
  // The scale stretches or shortens all pauses together; with a scale of 0 none of them sleeps.
  const long long scaled = static_cast<long long>(ms * g_times.PauseScale);
  if (scaled > 0) std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

void AutoScout24RandomPause(int low, int high) { AutoScout24Pause(static_cast<int>(RandomInRange(low, high))); }

// --- requests -----------------------------------------------------------------------------

std::string AutoScout24RelayUrl() { return EndpointUrl(Endpoint::AutoScout24Relay, "/portali/api_autoscout24.php"); }

bool IsSafeRelayUrl(std::string_view url) { return IsHttpsOrLoopbackUrl(url); }

// Sends one form to the relay and does not throw for failures of the client. On failure the body
// is empty and error holds the reason, so callers can test the body alone. Status stays 0 or as
// received, for those who want to tell the cases apart.
RelayAnswer PostRelay(RelayCaller caller, const std::string& access_token, const HeaderList& fields,
                      const std::shared_ptr<platform::CookieJar>& jar) {
  RelayAnswer answer;
  const std::string url = AutoScout24RelayUrl();
  // Checked before the fields are put together, so with an unsuitable address nothing leaves the
  // program.
  if (!IsSafeRelayUrl(url)) {
    answer.error = "Indirizzo del server non sicuro: richiesta non inviata.";
    return answer;
  }
  HeaderList all;
  all.reserve(fields.size() + 1);
  // The token goes first under its own name; the field builders never include it.
  all.emplace_back("psx", access_token);
  all.insert(all.end(), fields.begin(), fields.end());
  try {
    platform::HttpClient http;
    // The post carries the access token and the dealer's password: it goes to the relay alone.
    http.SetFollowRedirects(false);
    http.SetCookiesEnabled(true);
    if (jar) http.SetCookieJar(jar);
    // The verify timeout is the default, and the cases below replace it where a caller needs
    // another.
    int timeout = g_times.VerifyTimeoutMs;
    switch (caller) {
      case RelayCaller::Publish:
        http.SetAccept("text/html; */*");
        timeout = g_times.PublishTimeoutMs;
        break;
      case RelayCaller::Verify:
        http.SetAccept("text/html; */*");
        break;
      case RelayCaller::ImportList:
        http.SetAccept("application/json");
        http.SetHeader("Accept-Charset", "utf-8");
        timeout = g_times.ImportListTimeoutMs;
        break;
      case RelayCaller::ImportSingle:
        http.SetAccept(
            "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
            "application/signed-exchange;v=b3;q=0.7");
        http.SetHeader("Accept-Charset", "utf-8");
        timeout = g_times.ImportSingleTimeoutMs;
        break;
    }
    http.SetReadTimeout(std::chrono::milliseconds(timeout));
    http.SetTotalTimeout(std::chrono::milliseconds(timeout));
    // Connecting gets at most 30 seconds of the total: a timeout of 120000 ms leaves 30000 here,
    // one of 5000 leaves 5000.
    http.SetConnectTimeout(std::chrono::milliseconds(std::min(timeout, 30000)));
    platform::HttpResponse r = http.PostForm(url, all);
    answer.status = r.status;
    if (!r.Ok()) {
      answer.error = r.error.empty() ? "Nessuna risposta dal server." : r.error;
      return answer;
    }
    // An error status carries no answer of the relay, whatever its page says.
    if (r.status < 200 || r.status > 299) {
      answer.error = "Risposta HTTP " + std::to_string(r.status) + " dal server.";
      return answer;
    }
    if (r.body.size() > kMaxRelayAnswerBytes) {
      answer.error = "Risposta del server troppo grande.";
      return answer;
    }
    answer.body = std::move(r.body);
  } catch (const std::exception& e) {
    // A body already taken over must not remain beside an error, since callers read a filled body
    // as success.
    answer.body.clear();
    answer.error = e.what();
  }
  return answer;
}

HeaderList AutoScout24AccountFields(const AutoScout24Settings& s) {
  // Order and number matter: NewImageFields takes the first four fields of an ad as the account.
  return {{"email", s.SubitoEmail}, {"emailautoscout24", s.Email}, {"sellid", s.DealerCode}, {"pass", s.Password}};
}

// Splits at the first equals sign only, so "titolo=a=b" keeps "a=b" as its value. A line without
// one becomes a name with an empty value.
HeaderList FieldsFromLines(const std::vector<std::string>& lines) {
  HeaderList fields;
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) fields.emplace_back(line, "");
    else fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return fields;
}

// The counterpart of FieldsFromLines. The pair restores the same fields as long as no name
// contains an equals sign; values may.
std::vector<std::string> LinesFromFields(const HeaderList& fields) {
  std::vector<std::string> lines;
  for (const auto& [name, value] : fields) lines.push_back(name + "=" + value);
  return lines;
}

HeaderList NewImageFields(const HeaderList& relay_fields, const std::string& photo_base64) {
  HeaderList f{{"action", "newimage"}};
  // Copies just the account part of the ad's fields. The title, the vehicle and its JSON text are
  // not repeated with each photo.
  for (size_t i = 0; i < relay_fields.size() && i < 4; ++i) f.push_back(relay_fields[i]);
  f.emplace_back("dataimage", photo_base64);
  return f;
}

HeaderList ListingFields(bool update, const HeaderList& relay_fields, bool photos_sent,
                         const std::vector<std::string>& image_ids, const std::string& listing_id) {
  // Puts the action before the ad's own fields and the optional ones after them. For an update the
  // listing id is sent as idannuncio, which here means the portal's id and not the local ad's.
  HeaderList f{{"action", update ? "updatelisting" : "newlisting"}};
  f.insert(f.end(), relay_fields.begin(), relay_fields.end());
  // A missing imagejson and an empty one are different messages: the field is left out when no
  // photos were sent, and sent empty when they were but gave no ids.
  if (photos_sent) f.emplace_back("imagejson", AutoScout24ImageList(image_ids));
  if (update) f.emplace_back("idannuncio", listing_id);
  return f;
}

HeaderList VerifyListFields(const AutoScout24Settings& s) {
  // Verify, delete and the list with names send the Subito address as email; the two import
  // requests send the AutoScout24 address under that same name. Keep this apart when merging these
  // builders.
  return {{"action", "list"}, {"email", s.SubitoEmail}, {"sellid", s.DealerCode}, {"pass", s.Password},
          {"cellulare", ""},  {"multicode", s.Password}};
}

HeaderList ImportListFields(const AutoScout24Settings& s) {
  return {{"email", s.Email}, {"sellid", s.DealerCode}, {"pass", s.Password}, {"action", "list"}};
}

HeaderList DeleteFields(const AutoScout24Settings& s, const std::string& listing_id) {
  return {{"email", s.SubitoEmail}, {"sellid", s.DealerCode}, {"pass", s.Password}, {"action", "delete"},
          {"listingID", listing_id}};
}

HeaderList GetListingFields(const AutoScout24Settings& s, const std::string& listing_id) {
  return {{"email", s.Email}, {"sellid", s.DealerCode}, {"pass", s.Password}, {"action", "getlisting"},
          {"idlisting", listing_id}};
}

HeaderList ListWithNameFields(const AutoScout24Settings& s) {
  return {{"action", "listwithname"}, {"email", s.SubitoEmail}, {"sellid", s.DealerCode}, {"pass", s.Password},
          {"cellulare", ""},          {"multicode", s.Password}};
}

std::string AutoScout24ImageList(const std::vector<std::string>& image_ids) {
  // Without ids the result is empty, not an empty array.
  if (image_ids.empty()) return {};
  ordered_json list = ordered_json::array();
  for (const std::string& id : image_ids) list.push_back({{"id", CleanJsonText(id)}});
  // A piece of JSON and not a document: two ids give "images": [{"id":"a"},{"id":"b"}], with the
  // comma at the end, to fit the place Finish leaves before the next member.
  return "\"images\": " + list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ",";
}

// --- relay lists -----------------------------------------------------------------------------

namespace {

// A relay list read in one pass (core/json_list_reader.h), at most kMaxRelayListings long.
class RelayListReader {
 public:
  using ValueKind = JsonListValueKind;
  using Value = JsonListValue;
  using Listing = JsonListItem;

  // The names of the members to pick out of each listing; the others are not looked up afterwards.
  explicit RelayListReader(std::vector<std::string> wanted) : wanted_(std::move(wanted)) {}

  // Listings() is meaningful only after this returned Ok. A list beyond the limit is reported as a
  // status of its own, which the importer turns into a separate message.
  RelayListStatus Read(std::string_view body) { return ReadJsonList(body, wanted_, kMaxRelayListings, listings_); }
  const std::vector<Listing>& Listings() const { return listings_; }

 private:
  std::vector<std::string> wanted_;
  std::vector<Listing> listings_;
};

}  // namespace

// --- answers --------------------------------------------------------------------------------

std::string RelayValue(std::string_view text, std::string_view key, std::string_view end) {
  // Searches the text without parsing it. Only the compact spelling with no blank after the colon
  // is found, and escapes in the value stay as they are.
  const std::string start = "\"" + std::string(key) + "\":\"";
  return ExtractBetweenOrToEnd(text, start, end);
}

// Sorts the answer to a photo upload into error, empty or id. On Ok the id is the trimmed body
// itself.
NewImageResult ReadNewImageAnswer(const std::string& body) {
  if (Contains(body, "\"error\":\"")) return NewImageResult::Error;
  const std::string id = TrimText(body);
  if (id.empty()) return NewImageResult::Empty;
  // An image id is one short token: a page or a JSON object in its place is an error.
  if (id.size() > 200 || id.find_first_of("<>{}[]\" \t\r\n") != std::string::npos) return NewImageResult::Error;
  return NewImageResult::Ok;
}

namespace {

// Reads in one pass, without building the document, whether an answer is one whole JSON object
// and the text of one of its top-level members (unset when it is missing or no text).
class TopLevelText {
 public:
  explicit TopLevelText(std::string_view key) : key_(key) {}

  bool Read(std::string_view body) {
    // The parse succeeds only when the text ends with the document, so a body cut off in the
    // middle is refused. The second condition turns away arrays and single values.
    return nlohmann::json::sax_parse(body.begin(), body.end(), this) && object_;
  }
  const std::optional<std::string>& Text() const { return text_; }

  bool null() { return Scalar(nullptr); }
  bool boolean(bool) { return Scalar(nullptr); }
  bool number_integer(nlohmann::json::number_integer_t) { return Scalar(nullptr); }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return Scalar(nullptr); }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return Scalar(nullptr); }
  bool string(std::string& value) { return Scalar(&value); }
  // Does not occur in JSON text; false would end the parse.
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_array() { return Close(); }
  bool key(std::string& name) {
    // Only members of the outermost object count. In {"a":{"id":"x"},"id":"y"} the inner id is met
    // at depth 2 and passed over, and the result is "y".
    wanted_ = depth_ == 1 && name == key_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool Open(bool is_object) {
    // The first opening bracket is the outermost one and decides whether the answer is an object.
    if (depth_ == 0) object_ = is_object;
    // When a name is repeated the last one counts, so an object or array under the wanted name
    // removes a text found earlier.
    if (wanted_ && depth_ == 1) text_.reset();  // the member is no text
    wanted_ = false;
    // Returning false stops the parser, which turns nesting deeper than the limit into a failed
    // read.
    return ++depth_ <= kMaxAnswerJsonDepth;
  }
  bool Close() {
    --depth_;
    return true;
  }
  // Receives every simple value; a null pointer stands for one that is not text. So {"id":5}
  // leaves the result unset, just like a missing id.
  bool Scalar(const std::string* value) {
    if (wanted_ && depth_ == 1) {
      if (value != nullptr) text_ = *value;
      else text_.reset();
    }
    wanted_ = false;
    return true;
  }

  std::string key_;
  int depth_ = 0;
  bool object_ = false, wanted_ = false;
  std::optional<std::string> text_;
};

}  // namespace

// Reads the answer to a new or updated listing. The id is cleared first, so it is filled only
// together with Ok.
ListingResult ReadListingAnswer(const std::string& body, std::string& listing_id) {
  listing_id.clear();
  // Looked for anywhere in the text and before the parse, so an answer that names errors is
  // reported as such even if it also holds an id or is not whole.
  if (Contains(body, "\"errors\":")) return ListingResult::Errors;
  // Only the relay's whole JSON answer counts: a cut body could hold half an id.
  TopLevelText id("id");
  if (!id.Read(body) || !id.Text()) return ListingResult::NoId;
  listing_id = *id.Text();
  return ListingResult::Ok;
}

bool IsImportListAnswer(std::string_view body) {
  std::vector<RemoteListing> listings;
  return ReadImportList(body, listings) == RelayListStatus::Ok;
}

// To be checked before ParseGetListing. Any text in categoria is enough here; a category the
// import cannot use is a read listing, which the importer then skips rather than counting it as
// unread.
bool IsGetListingAnswer(std::string_view body) {
  TopLevelText category("categoria");
  return category.Read(body) && category.Text().has_value();
}


std::string CreatedAtToDbText(std::string_view created_at) {
  if (created_at.size() < 19) return {};
  // Takes the date from positions 0 to 9 and the time from 11 to 18, so
  // "YYYY-MM-DDThh:mm:ss+02:00" becomes "YYYY-MM-DD hh:mm:ss". Fractions and the zone are dropped
  // without converting the time.
  return std::string(created_at.substr(0, 10)) + " " + std::string(created_at.substr(11, 8));
}

namespace {

// The listings of a relay list with a text "id" each; the creation time as sent or in the stored form.
RelayListStatus ReadListingIds(std::string_view body, bool stored_dates, std::vector<RemoteListing>& listings) {
  listings.clear();
  RelayListReader reader({"id", "createdAt"});
  const RelayListStatus status = reader.Read(body);
  if (status != RelayListStatus::Ok) return status;
  for (const RelayListReader::Listing& l : reader.Listings()) {
    const RelayListReader::Value* id = l.Find("id");
    // One listing without a text id makes the whole list unusable. A partial list would let
    // listings that are online look as if they were gone.
    if (id == nullptr || id->Kind != RelayListReader::ValueKind::Text) {
      listings.clear();
      return RelayListStatus::NotRecognised;
    }
    RemoteListing out;
    out.Id = id->Text;
    const RelayListReader::Value* created = l.Find("createdAt");
    // A missing creation time is no error and leaves the field empty.
    if (created != nullptr && created->Kind == RelayListReader::ValueKind::Text)
      out.CreatedAt = stored_dates ? CreatedAtToDbText(created->Text) : created->Text;
    listings.push_back(std::move(out));
  }
  return RelayListStatus::Ok;
}

}  // namespace

RelayListStatus ReadImportList(std::string_view body, std::vector<RemoteListing>& listings) {
  return ReadListingIds(body, true, listings);
}

RelayListStatus ReadVerifyList(std::string_view body, std::vector<RemoteListing>& listings) {
  // Cleared here as well, because the check below can return before ReadListingIds does it.
  listings.clear();
  // The verify answer is an object, never a bare array.
  const size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || body[first] != '{') return RelayListStatus::NotRecognised;
  return ReadListingIds(body, false, listings);
}

bool IsVerifyListAnswer(std::string_view body) {
  std::vector<RemoteListing> listings;
  return ReadVerifyList(body, listings) == RelayListStatus::Ok;
}

std::vector<RemoteListing> ParseVerifyList(std::string_view body) {
  std::vector<RemoteListing> listings;
  // The status is dropped, so an empty result can mean an empty list or an unreadable answer. Use
  // ReadVerifyList where that difference matters.
  ReadVerifyList(body, listings);
  return listings;
}

std::vector<RemoteListing> ParseImportList(std::string_view body) {
  std::vector<RemoteListing> listings;
  ReadImportList(body, listings);
  return listings;
}

namespace {

// A member's text or whole number; "" when missing or of another kind.
std::string RelayMember(const nlohmann::ordered_json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // The relay may send a value as text or as a number: 12500 and "12500" both give "12500".
  // Fractions, booleans and null give an empty text.
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

// Valid UTF-8 of a parsed text.
std::string RelayText(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// Every "link" text, in document order, up to the cap.
void CollectLinks(const nlohmann::ordered_json& value, std::vector<std::string>& links) {
  // Walks the whole document, because the links sit at no fixed place. The cap is checked on entry
  // and again in the loop over members, so the recursion stops soon after it is reached.
  if (links.size() >= kMaxPhotoLinks) return;
  if (value.is_array()) {
    for (const auto& item : value) CollectLinks(item, links);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end() && links.size() < kMaxPhotoLinks; ++it) {
      // A "link" that is not text is searched like any other member and may hold links further
      // down.
      if (it.key() == "link" && it->is_string()) links.push_back(it->get<std::string>());
      else CollectLinks(*it, links);
    }
  }
}

}  // namespace

ImportedListing ParseGetListing(std::string_view body) {
  ImportedListing l;
  const nlohmann::ordered_json doc = ReadAnswerJson<nlohmann::ordered_json>(body);
  // Anything but an object gives an empty listing, without an error.
  if (!doc.is_object()) return l;
  auto value = [&](const char* key) { return RelayMember(doc, key); };
  l.Title = RelayText(value("titolo"));
  l.Price = value("prezzo");
  l.Category = value("categoria");
  // Returns with title, price and category only. That is enough for the importer's skip line, and
  // it never uses the rest of such a listing.
  if (l.Category != "C" && l.Category != "B") return l;
  const bool car = l.Category == "C";
  l.LocalType = car ? "2 - Auto" : "3 - Moto e Scooter";
  l.Description = RelayText(value("descrizione"));
  // Two steps: all pairs are first reduced to a line feed, then each line feed becomes a pair.
  // Done in one step, an existing "\r\n" would turn into "\r\r\n".
  ReplaceAll(l.Description, "\r\n", "\n");
  ReplaceAll(l.Description, "\n", "\r\n");
  l.Tipologia = car ? As24CarBodyToLocal(value("tipologia")) : As24MotoBodyToLocal(value("tipologia"));
  l.Anno = value("anno");
  l.Mese = value("mese");
  // The local month has no leading zero: "03" becomes "3", while "10" and "12" stay.
  if (!l.Mese.empty() && l.Mese[0] == '0') l.Mese = l.Mese.substr(1, 1);
  l.Marca = RelayText(value("marca"));
  l.Modello = RelayText(value("modello"));
  l.Allestimento = RelayText(value("allestimento"));
  l.Km = value("km");
  l.Kw = value("kw");
  l.Status = As24ConditionToLocal(value("status"));
  if (car) {
    l.Porte = As24DoorsToLocal(value("porte"));
    l.Carburante = As24FuelToLocal(value("carburante"));
    l.Posti = As24SeatsToLocal(value("posti"));
    l.Cambio = As24TransmissionToLocal(value("cambio"));
    l.Colore = As24ColourToLocal(value("colore"));
    l.Emissioni = As24EmissionToLocal(value("emissioni"));
  } else {
    l.Cc = value("cc");
  }
  CollectLinks(doc, l.PhotoLinks);
  return l;
}

std::string RemoteOnlyListingLine::Line() const {
  // The position decides the meaning, so fields that ReadListWithName leaves empty, such as Views
  // and UserId, still take their place between the separators.
  return Name + ";!!;" + Price + ";!!;" + Date + ";!!;" + Views + ";!!;" + Empty + ";!!;" + ListingId + ";!!;" + UserId;
}

// Reads the list for the matching window. The count covers every listing, while lines receives
// only those with a name, so count can be larger than the number of lines.
RelayListStatus ReadListWithName(std::string_view body, std::vector<RemoteOnlyListingLine>& lines, int& count) {
  lines.clear();
  count = 0;
  RelayListReader reader({"id", "model", "descrizione", "prezzo", "data"});
  const RelayListStatus status = reader.Read(body);
  if (status != RelayListStatus::Ok) return status;
  using Kind = RelayListReader::ValueKind;
  for (const RelayListReader::Listing& l : reader.Listings()) {
    const RelayListReader::Value* id = l.Find("id");
    // Numbers are accepted as ids here, unlike in ReadListingIds. A listing with neither kind
    // discards everything read so far.
    if (id == nullptr || (id->Kind != Kind::Text && id->Kind != Kind::Number)) {
      lines.clear();
      count = 0;
      return RelayListStatus::NotRecognised;
    }
    ++count;
    // The listing is counted before this block, so a failure while cleaning its name loses its
    // line but not its place in the count.
    Try([&] {
      auto text = [&](const char* key, bool numbers) {
        const RelayListReader::Value* v = l.Find(key);
        if (v == nullptr || !(v->Kind == Kind::Text || (numbers && v->Kind == Kind::Number))) return std::string();
        return v->Text;
      };
      RemoteOnlyListingLine line;
      std::string name = text("model", false);
      // The description stands in when the model is missing or is not text.
      if (name.empty()) name = text("descrizione", false);
      if (!name.empty()) {
        name = RemoveDoubleSpaces(name);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        std::string clean;
        for (char c : name)
          if (c != '\n' && c != '\r') clean += c;
        // Real line breaks are gone by now; these two remove the ones written out as a backslash
        // and a letter.
        ReplaceAll(clean, "\\r", "");
        ReplaceAll(clean, "\\n", "");
        // The form with a blank goes first, so "Golf ..." becomes "Golf" with no blank left at its
        // end.
        ReplaceAll(clean, " ...", "");
        ReplaceAll(clean, "...", "");
        ReplaceAll(clean, "\\/", "/");
        name = ReplaceLatin1Escapes(clean);
      }
      line.Name = name;
      line.ListingId = id->Text;
      std::string digits;
      for (char c : text("prezzo", true))
        if (c != '.') digits += c;
      line.Price = TrimText(digits);
      line.Date = text("data", false);
      if (!line.Name.empty()) lines.push_back(std::move(line));
    });
  }
  return RelayListStatus::Ok;
}

int ParseListWithName(std::string_view body, std::vector<RemoteOnlyListingLine>& lines) {
  int count = 0;
  // The status is dropped: 0 stands for an unreadable answer as well as for an empty list.
  ReadListWithName(body, lines, count);
  return count;
}

bool ReadDeleteAnswer(const std::string& body, std::string& reason) {
  reason.clear();
  // The relay puts the code into the body, and the body must be exactly this text. With anything
  // else the listing counts as not deleted, and the reason is the answer's message.
  if (body == "204") return true;
  reason = RelayValue(body, "message");
  return false;
}

// --- listing document -------------------------------------------------------------------------

std::vector<int> AutoScout24EquipmentIds(std::string_view text) {
  // The phrases are compared as written, capitals included, and each one found adds its id in the
  // order of the table. Longer phrases contain shorter ones: "CLIMATIZZATORE AUTOMATICO, 2 ZONE"
  // gives 241, 30 and 5.
  static const std::vector<std::pair<const char*, int>> kTable = {
      {"ABS", 1}, {"AUTORADIO", 10}, {"PACCHETTO SPORTIVO", 112}, {"START/STOP AUTOMATICO", 113},
      {"VOLANTE MULTIFUNZIONE", 114}, {"LUCI DIURNE", 115}, {"SOSPENSIONI SPORTIVE", 116}, {"SEDILI SPORTIVI", 117},
      {"FARI DIREZIONALI", 118}, {"SKI BAG", 119}, {"SERVOSTERZO", 12}, {"SPECCHIETTI LATERALI ELETTRICI", 121},
      {"BLUETOOTH", 122}, {"HEAD-UP DISPLAY", 123}, {"VIVAVOCE", 124}, {"ISOFIX", 125},
      {"SENSORE DI LUMINOSITà", 126}, {"SENSORE DI PIOGGIA", 127},
      {"SENSORI DI PARCHEGGIO ASSISTITO ANTERIORI", 128}, {"SENSORI DI PARCHEGGIO ASSISTITO POSTERIORI", 129},
      {"ALZACRISTALLI ELETTRICI", 13}, {"TELECAMERA PER PARCHEGGIO ASSISTITO", 130},
      {"SISTEMA DI PARCHEGGIO AUTOMATICO", 131}, {"CD", 132}, {"ADAPTIVE CRUISE CONTROL", 133}, {"BRACCIOLO", 134},
      {"PARABREZZA RISCALDATO", 135}, {"VOLANTE RISCALDATO", 136}, {"HILL HOLDER", 137},
      {"AUTORADIO DIGITALE", 138}, {"PORTELLONE POSTERIORE ELETTRICO", 139}, {"FARI LED", 140},
      {"LUCI DIURNE LED", 141}, {"VOLANTE IN PELLE", 142}, {"SUPPORTO LOMBARE", 143},
      {"SOSPENSIONI PNEUMATICHE", 144}, {"SEDILI MASSAGGIANTI", 145},
      {"SISTEMA DI RICONOSCIMENTO DELLA STANCHEZZA", 146}, {"SISTEMA DI VISIONE NOTTURNA", 147},
      {"FRENATA D'EMERGENZA ASSISTITA", 148}, {"SISTEMA DI CHIAMATA D'EMERGENZA", 149}, {"CERCHI IN LEGA", 15},
      {"SISTEMA DI CONTROLLO PRESSIONE PNEUMATICI", 150}, {"LEVE AL VOLANTE", 151}, {"PORTA SCORREVOLE", 152},
      {"CHIUSURA CENTRALIZZATA SENZA CHIAVE", 153}, {"SEDILI VENTILATI", 154}, {"SOUND SYSTEM", 155},
      {"CONTROLLO VOCALE", 156}, {"CONTROLLO ELETTRONICO DELLA CORSIA", 157}, {"BLIND SPOT MONITOR", 158},
      {"TOUCH SCREEN", 159}, {"REGOLAZIONE ELETTRICA SEDILI", 16}, {"FUNZIONE TV", 160}, {"USB", 161},
      {"RICONOSCIMENTO DEI SEGNALI STRADALI", 162}, {"CHIUSURA CENTRALIZZATA", 17}, {"CONVERSIONE BIODIESEL", 170},
      {"ABILITATA PER E10", 173}, {"TENDALINO", 174}, {"ANTIFURTO", 18}, {"360° CAMERA", 187},
      {"ASSISTENTE ABBAGLIANTI", 189}, {"FENDINEBBIA", 19}, {"SISTEMA LAVAFARI", 190}, {"AIRBAG CONDUCENTE", 2},
      {"GANCIO TRAINO", 20}, {"SEDILE POSTERIORE SDOPPIATO", 21}, {"PNEUMATICI ESTIVI", 210},
      {"PNEUMATICI QUATTRO STAGIONI", 211}, {"CERCHIONI IN ACCIAIO", 212}, {"FARI AL LASER", 213},
      {"FARI DI PROFONDITà ANTIABBAGLIAMENTO", 214}, {"RUOTA DI RISERVA", 215}, {"RUOTINO", 216},
      {"KIT ANTIPANNE", 217}, {"KIT FUMATORI", 218}, {"LUCE D'AMBIENTE", 219}, {"HOTSPOT WI-FI", 220},
      {"APPLE CARPLAY", 221}, {"ANDROID AUTO", 222}, {"CARICA PER SMARTPHONE A INDUZIONE", 223},
      {"SCHERMO MULTIFUNZIONE INTERAMENTE DIGITALE", 224},
      {"SPECCHIETTO RETROVISORE CON FUNZIONE ANTIABBAGLIAMENTO", 225}, {"DIVISORI PER BAGAGLIAIO", 226},
      {"LIMITATORE DI VELOCITà", 227}, {"STREAMING MUSICALE INTEGRATO", 228},
      {"SEDILE PASSEGGERO RIBALTABILE", 229}, {"SISTEMA DI NAVIGAZIONE", 23}, {"FARI BI-XENO", 230},
      {"PACCHETTO INVERNALE", 231}, {"SISTEMA DI AVVISO DI DISTANZA", 232},
      {"REGOLAZIONE ELETTRICA DEL SEDILE POSTERIORE", 233}, {"RANGE EXTENDER", 237}, {"SPOILER", 238},
      {"FARI FULL-LED", 239}, {"FRENO DI STAZIONAMENTO ELETTRICO", 240}, {"CLIMATIZZATORE AUTOMATICO, 2 ZONE", 241},
      {"CLIMATIZZATORE AUTOMATICO, 3 ZONE", 242}, {"CLIMATIZZATORE AUTOMATICO, 4 ZONE", 243},
      {"PORTA SCORREVOLE A SINISTRA", 244}, {"PORTA SCORREVOLE A DESTRA", 245}, {"PNEUMATICI DA NEVE", 25},
      {"IMMOBILIZZATORE ELETTRONICO", 26}, {"PORTAPACCHI", 27}, {"VEICOLO ELABORATO", 28},
      {"MARMITTA CATALITICA", 29}, {"AIRBAG PASSEGGERO", 3}, {"CLIMATIZZATORE AUTOMATICO", 30},
      {"CONTROLLO AUTOMATICO TRAZIONE", 31}, {"AIRBAG LATERALI", 32}, {"SEDILI RISCALDATI", 34},
      {"ADATTO A PORTATORI DI HANDICAP", 36}, {"CRUISE CONTROL", 38}, {"FARI XENON", 39},
      {"TETTUCCIO APRIBILE", 4}, {"COMPUTER DI BORDO", 41}, {"ESP", 42}, {"MP3", 43}, {"DEFLETTORI", 44},
      {"AIRBAG POSTERIORE", 45}, {"AIRBAG TESTA", 46}, {"CHIUSURA CENTRALIZZATA TELECOMANDATA", 47},
      {"GUIDA A DESTRA", 48}, {"CLIMATIZZATORE", 5}, {"TETTO PANORAMICO", 50}, {"RISCALDAMENTO AUSILIARIO", 52},
      {"VETRI OSCURATI", 54}};
  std::vector<int> ids;
  for (const auto& [name, id] : kTable)
    if (Contains(text, name)) ids.push_back(id);
  return ids;
}

// Builds the listing document of a car. Members appear in the order in which they are added, and
// most are written by a step of their own, so an unknown code leaves out one member instead of
// spoiling the listing.
std::string AutoScout24BuildCarJson(const CarJsonInput& in) {
  ordered_json j = ordered_json::object();
  // Needed in three places: the plug-in flag, the fuel category and the primary fuel type.
  const std::string fuel = GetItemCode(in.fuel);
  Try([&] {
    if (fuel == "6") j["isPluginHybrid"] = true;
  });
  j["availability"] = {{"availabilityType", 1}};
  Try([&] {
    static const std::map<std::string, std::pair<int, const char*>> colours = {
        {"1", {14, "Bianco"}}, {"2", {6, "Grigio"}}, {"3", {3, "Marrone"}}, {"4", {11, "Nero"}},
        {"5", {10, "Rosso"}},  {"6", {5, "Giallo"}}, {"7", {7, "Verde"}},   {"8", {2, "Blu/Azzurro"}}};
    // An unknown or empty colour adds neither of the two members; they always go together.
    auto it = colours.find(GetItemCode(in.colour));
    if (it != colours.end()) {
      j["bodyColor"] = it->second.first;
      j["bodyColorName"] = it->second.second;
    }
  });
  Try([&] {
    auto it = CarBodyTable().find(GetItemCode(in.body_type));
    // Always sent: a code missing from the table becomes 7, the number that "10" has in it.
    j["bodyType"] = it == CarBodyTable().end() ? 7 : it->second;
  });
  j["countryVersion"] = "IT";
  Try([&] { AddDescription(j, in.description); });
  Try([&] {
    const std::string d = GetItemCode(in.doors);
    // The highest door number of each local range is sent: code "1", doors 2/3, gives 3.
    // As24DoorsToLocal maps 3, 5 and 7 back to the same codes.
    if (d == "1") j["doorCount"] = 3;
    else if (d == "2") j["doorCount"] = 5;
    else if (d == "3") j["doorCount"] = 7;
  });
  Try([&] {
    std::vector<int> ids = AutoScout24EquipmentIds(in.description);
    if (!ids.empty()) j["equipment"] = ids;
  });
  Try([&] {
    // The local codes run one ahead of the Euro class: "3" is Euro 2 and is sent as "2". Codes "1"
    // and "2" both give "1".
    static const std::map<std::string, const char*> emissions = {{"1", "1"}, {"2", "1"}, {"3", "2"}, {"4", "3"},
                                                                 {"5", "4"}, {"6", "5"}, {"7", "6"}};
    auto it = emissions.find(GetItemCode(in.emission));
    if (it != emissions.end()) j["euEmissionStandard"] = it->second;
  });
  j["externalCustomerId"] = "%%%CustomerID%%%";
  Try([&] { AddRegistration(j, in.year, in.month); });
  // For each local fuel code the category sign and the number of the primary fuel type, used by
  // two separate steps below.
  static const std::map<std::string, std::pair<const char*, int>> fuels = {
      {"1", {"B", 5}}, {"2", {"D", 7}}, {"3", {"L", 9}}, {"4", {"E", 12}},
      {"5", {"0", 5}}, {"6", {"2", 5}}, {"7", {"C", 10}}};
  Try([&] {
    auto it = fuels.find(fuel);
    if (it != fuels.end()) j["fuelCategory"] = it->second.first;
  });
  Try([&] {
    // Compared in capitals, so the phrase is found however the ad writes it.
    if (Contains(Upper(in.description), "NON FUMATORI")) j["isNonSmoking"] = true;
  });
  AddPlaceholders(j);
  Try([&] {
    // Power in kW is preferred. Only when it is no whole number is cv converted: 100 becomes 73.55
    // and is sent as 74. With neither, the member is left out.
    if (auto kw = WholeNumber(in.kw)) {
      j["power"] = *kw;
    } else if (auto cv = WholeNumber(in.cv)) {
      j["power"] = static_cast<long long>(std::nearbyint(static_cast<double>(*cv) * 0.7355));
    }
  });
  Try([&] { AddReference(j, in.reference); });
  Try([&] { AddOfferType(j, in.condition); });
  Try([&] {
    if (Contains(Upper(in.description), "UNICO PROPRIETARIO")) j["previousOwnerCount"] = 0;
  });
  Try([&] { AddPrices(j, in.price); });
  Try([&] {
    auto it = fuels.find(fuel);
    // An unknown fuel is sent as 5. The hybrid code "6" is sent as 5 too, with 12, the type the
    // table gives to electric cars, as an additional one.
    j["primaryFuelType"] = it == fuels.end() ? 5 : it->second.second;
    if (fuel == "6") j["additionalFuelTypes"] = {12};
  });
  Try([&] {
    auto seats = WholeNumber(GetItemCode(in.seats));
    // The local codes start at two seats, so code "4" is sent as 5 seats. Codes outside 1 to 8
    // leave the member out.
    if (seats && *seats >= 1 && *seats <= 8) j["seatCount"] = *seats + 1;
  });
  Try([&] {
    static const std::map<std::string, const char*> gears = {{"1", "M"}, {"2", "A"}, {"3", "S"}, {"4", "M"}};
    auto it = gears.find(GetItemCode(in.transmission));
    if (it != gears.end()) j["transmission"] = it->second;
  });
  j["vehicleType"] = "C";
  Try([&] { AddMileage(j, in.mileage); });
  // Comes after all other members, and Finish must follow it to replace the images marker.
  AddTail(j);
  return Finish(j);
}

// The shorter document of a motorcycle, built in the same way as the car's. Fuel type 5 is fixed,
// and colour, doors, seats, gears and power are not sent.
std::string AutoScout24BuildMotoJson(const MotoJsonInput& in) {
  ordered_json j = ordered_json::object();
  j["availability"] = {{"availabilityType", 1}};
  Try([&] {
    auto it = MotoBodyTable().find(GetItemCode(in.body_type));
    j["bodyType"] = it == MotoBodyTable().end() ? 7 : it->second;
  });
  j["countryVersion"] = "IT";
  Try([&] { AddDescription(j, in.description); });
  j["externalCustomerId"] = "%%%CustomerID%%%";
  Try([&] { AddRegistration(j, in.year, in.month); });
  AddPlaceholders(j);
  Try([&] { AddReference(j, in.reference); });
  Try([&] { AddOfferType(j, in.condition); });
  Try([&] { AddPrices(j, in.price); });
  j["primaryFuelType"] = 5;
  j["vehicleType"] = "B";
  Try([&] { AddMileage(j, in.mileage); });
  AddTail(j);
  return Finish(j);
}

// Collects everything needed to send one ad. It returns false when there is no database or no such
// ad, or when reading fails; out may then be partly filled and must not be used. It also returns
// true for an ad that is no car or motorcycle or lacks its vehicle row: RelayFields then has no
// json field.
bool AutoScout24BuildAdFields(const std::string& ad_id, const AutoScout24Settings& settings,
                              AutoScout24AdFields& out) {
  out = AutoScout24AdFields();
  try {
    if (!Database) return false;
    ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {ad_id});
    if (ad.RowCount() == 0) return false;
    const std::string testo = ad.Field(0, "testo");
    out.Title = ad.Field(0, "titolo");
    out.Body = UnifyLineBreaks(testo);
    out.Price = ResolvePriceRange(ad.Field(0, "prezzo"));
    out.Reference = ad.Field(0, "rif");
    out.CategoryCode = GetItemCode(ad.Field(0, "type"));
    // Must stay the first entries of RelayFields, because NewImageFields takes the account from
    // there by position.
    out.RelayFields = AutoScout24AccountFields(settings);
    out.RelayFields.emplace_back("titolo", out.Title);
    if (out.CategoryCode == "2") {
      ResultTable car = Database->Query("SELECT * FROM table_auto WHERE idannuncio = ?", {ad_id});
      if (car.RowCount() > 0) {
        auto f = [&](const char* c) { return car.Field(0, c); };
        out.RelayFields.emplace_back("veicolo", "auto");
        out.RelayFields.emplace_back("marca", GetItemCode(f("marca")));
        out.RelayFields.emplace_back("modello", GetItemCode(f("modello")));
        // Filled by position, so the values have to follow the order of the members in
        // CarJsonInput. All are texts, and the compiler would not notice two that were exchanged.
        CarJsonInput in{f("carburante"), f("colore"), f("tipologia"), out.Body, f("porte"), f("classeemissioni"),
                        f("anno"), f("mese"), out.Reference, f("status"), out.Price, f("posti"), f("cambio"),
                        f("km"), f("cv"), f("kw")};
        out.RelayFields.emplace_back("json", AutoScout24BuildCarJson(in));
      }
    } else if (out.CategoryCode == "3") {
      ResultTable moto = Database->Query("SELECT * FROM table_moto WHERE idannuncio = ?", {ad_id});
      if (moto.RowCount() > 0) {
        auto f = [&](const char* c) { return moto.Field(0, c); };
        out.RelayFields.emplace_back("veicolo", "moto");
        out.RelayFields.emplace_back("marca", GetItemCode(f("marca")));
        out.RelayFields.emplace_back("modello", GetItemCode(f("modello")));
        MotoJsonInput in{f("tipologia"), out.Body, f("anno"), f("mese"), out.Reference, f("status"), out.Price,
                         f("km")};
        out.RelayFields.emplace_back("json", AutoScout24BuildMotoJson(in));
      }
    }
  } catch (const std::exception& e) {
    // A listing built from part of the ad is not sent.
    AddLog("AutoScout24, campi annuncio " + ad_id + " : " + e.what());
    return false;
  }
  return true;
}

// --- table_autoscout24_annunci --------------------------------------------------------------

bool AutoScout24IsPublished(const std::string& ad_id) {
  // Published means both an active status and a stored listing id. A failed query counts as not
  // published.
  try {
    ResultTable r = Database->Query(
        "SELECT adid FROM table_autoscout24_annunci WHERE idannuncio = ? AND status LIKE ? LIMIT 1",
        {ad_id, AdStatus::LikeStart(AdStatus::ActiveStem)});
    return r.RowCount() > 0 && !r.Field(0, 0).empty();
  } catch (...) {
    return false;
  }
}

std::string AutoScout24GetListingId(const std::string& ad_id) {
  try {
    return Database->Query("SELECT adid FROM table_autoscout24_annunci WHERE idannuncio = ? LIMIT 1", {ad_id}).Scalar();
  } catch (...) {
    return {};
  }
}

std::string AutoScout24GetListingIdQuoted(const std::string& ad_id) { return AutoScout24GetListingId(ad_id); }

bool AutoScout24FindAdByListingId(const std::string& listing_id, std::string& ad_id) {
  std::string row_id;
  return AutoScout24FindByListingId(listing_id, row_id, ad_id);
}

// Finds the local ad of a listing. With several rows for one listing the oldest, that is the
// lowest id, is taken each time. Both outputs are empty when the result is false.
bool AutoScout24FindByListingId(const std::string& listing_id, std::string& row_id, std::string& ad_id) {
  row_id.clear();
  ad_id.clear();
  // An empty id would match any row that has no listing yet and so return some unrelated ad.
  if (listing_id.empty()) return false;
  try {
    ResultTable r = Database->Query(
        "SELECT id, idannuncio FROM table_autoscout24_annunci WHERE adid = ? ORDER BY id LIMIT 1", {listing_id});
    if (r.RowCount() == 0) return false;
    row_id = r.Field(0, 0);
    ad_id = r.Field(0, 1);
    return true;
  } catch (...) {
    return false;
  }
}

// --- reverse tables -------------------------------------------------------------------------

std::string As24CarBodyToLocal(std::string_view v) {
  // Body numbers to local items, the way back from CarBodyTable. Numbers 7 and 13 are both "10 -
  // Altro".
  static const std::map<std::string, std::string> t = {{"1", "1 - Utilitaria"}, {"2", "6 - Cabrio"}, {"3", "7 - Coupè"},
                          {"4", "5 - Fuoristrada/SUV"}, {"5", "3 - Station Wagon"}, {"6", "2 - Berlina"},
                          {"7", "10 - Altro"}, {"12", "4 - Monovolume"}, {"13", "10 - Altro"}};
  return MapValue(t, v);
}

std::string As24MotoBodyToLocal(std::string_view v) {
  // Several portal numbers share one local item, so the map is filled group by group, once, at the
  // first call.
  static const std::map<std::string, std::string> t = [] {
    std::map<std::string, std::string> m;
    for (const char* k : {"101", "102", "114", "115", "119", "120", "121"}) m[k] = "1 - Sport";
    for (const char* k : {"104", "105", "106", "108"}) m[k] = "2 - Cross / Enduro";
    for (const char* k : {"109", "113"}) m[k] = "8 - Altro";
    m["110"] = "7 - Epoca";
    m["112"] = "4 - Scooter";
    m["122"] = "5 - Turismo";
    for (const char* k : {"103", "111", "116", "117", "118"}) m[k] = "10 - Altro";
    return m;
  }();
  return MapValue(t, v);
}

std::string As24DoorsToLocal(std::string_view v) {
  // The portal gives the exact number of doors, the local item a range: 4 and 5 both become "2 -
  // Porte 4/5".
  static const std::map<std::string, std::string> t = {{"1", "1 - Porte 2/3"}, {"2", "1 - Porte 2/3"}, {"3", "1 - Porte 2/3"},
                          {"4", "2 - Porte 4/5"}, {"5", "2 - Porte 4/5"}, {"6", "3 - Porte 6/7"},
                          {"7", "3 - Porte 6/7"}};
  return MapValue(t, v);
}

std::string As24SeatsToLocal(std::string_view v) {
  auto n = WholeNumber(v);
  if (!n) return {};
  // 1 and 2 share the smallest item, and 9 gives "8 - Più di 8". Zero, negative numbers and text
  // without a number give "".
  switch (*n) {
    case 1:
    case 2: return "1 - Posti 2";
    case 3: return "2 - Posti 3";
    case 4: return "3 - Posti 4";
    case 5: return "4 - Posti 5";
    case 6: return "5 - Posti 6";
    case 7: return "6 - Posti 7";
    default: return *n > 7 ? "8 - Più di 8" : "";
  }
}

std::string As24FuelToLocal(std::string_view v) {
  // Both hybrid codes, "2" and "3", become the one local hybrid item. The letters must be
  // capitals.
  static const std::map<std::string, std::string> t = {{"B", "1 - Benzina"}, {"D", "2 - Diesel"}, {"L", "3 - Gpl"}, {"E", "4 - Elettrica"},
                          {"2", "6 - Ibrida"}, {"3", "6 - Ibrida"}, {"C", "7 - Metano"}, {"H", "5 - Altro"},
                          {"M", "5 - Altro"}, {"O", "5 - Altro"}, {"T", "5 - Altro"}};
  return MapValue(t, v);
}

std::string As24TransmissionToLocal(std::string_view v) {
  static const std::map<std::string, std::string> t = {{"M", "1 - Manuale"}, {"A", "2 - Automatico"}, {"S", "3 - Sequenziale"}};
  return MapValue(t, v);
}

std::string As24ColourToLocal(std::string_view v) {
  // 6 and 12 are both shown as grey, so publishing such an ad again always sends 6.
  static const std::map<std::string, std::string> t = {{"14", "1 - Bianco"}, {"6", "2 - Grigio"}, {"12", "2 - Grigio"}, {"3", "3 - Marrone"},
                          {"11", "4 - Nero"}, {"10", "5 - Rosso"}, {"5", "6 - Giallo"}, {"7", "7 - Verde"},
                          {"2", "8 - Blu"}};
  return MapValue(t, v);
}

std::string As24ConditionToLocal(std::string_view v) {
  const std::string t = TrimText(v);
  if (t == "S") return "2 - Km0";
  if (t == "N") return "3 - Nuovo";
  // Unlike the other reverse tables this one has a default: an empty or unknown condition counts
  // as used.
  return "1 - Usato";
}

std::string As24EmissionToLocal(std::string_view v) {
  // The local number is one higher than the Euro class, matching the table in
  // AutoScout24BuildCarJson. Codes 6 to 10 all end in "7 - Euro 6", so the finer distinction is
  // lost when the ad is sent again.
  static const std::map<std::string, std::string> t = {{"1", "2 - Euro 1"}, {"2", "3 - Euro 2"}, {"3", "4 - Euro 3"}, {"4", "5 - Euro 4"},
                          {"5", "6 - Euro 5"}, {"6", "7 - Euro 6"}, {"7", "7 - Euro 6"}, {"8", "7 - Euro 6"},
                          {"9", "7 - Euro 6"}, {"10", "7 - Euro 6"}};
  return MapValue(t, v);
}
