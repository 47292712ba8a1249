/*
 * Talks to the Idealista partner API over HTTP and reads what it answers. IdealistaDispatchAction
 * turns a list of name=value lines into a verb, a path and a body. IdealistaApiRequest then gets a
 * bearer token through IdealistaGetToken, sends the call and hands back one IdealistaAnswer with
 * status, text and failure flags. The property list takes its own route: IdealistaListProperties
 * asks page after page, joins the texts and reads each page with a streaming parser. The token and
 * the last active list are shared by the whole process, each behind its own mutex. The rest cuts
 * values out of answers, looks up ads in the local table and updates the window.
 */
#include "portals/api/idealista_protocol.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/database.h"
#include "core/endpoints.h"
#include "core/json_answer.h"
#include "core/lookups.h"
#include "core/random.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "portals/api/idealista_json.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "core/ad_status.h"
#include "publishing/engine_timing.h"
#include "core/settings_values.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

std::string IdealistaPsxLine() { return "psx=" + VendorRelayAccessToken(); }
const char* const kIdealistaMissingDataText = "Inserisci tutti i dati necessari a caricare l'annuncio su idealista!";

namespace {

// Used twice: FromResponse cuts a single longer answer and marks it TooLarge, and
// IdealistaListProperties refuses the whole list once its joined pages would pass this size.
constexpr size_t kMaxAnswerBytes = 64u * 1024u * 1024u;  // joined property pages included

// IdealistaTiming hands out a reference to this object, so a change made there counts from the
// next request or pause on; ResetIdealistaTiming puts the defaults back.
IdealistaTimingValues timing;

// The cast to unsigned char is needed because tolower is undefined for negative values, which the
// bytes of accented UTF-8 letters are where char is signed.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// {"error":"<message>"}
std::string ErrorObject(const std::string& message) {
  // With the replace handler a message holding invalid UTF-8 still gives JSON; the default handler
  // would make dump throw.
  return nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The token all requests share and the UTC time until which it may be reused. Both fields are read
// and written only under the mutex, so a token is never paired with the expiry of another. An
// empty token means that nothing is cached.
struct TokenCache {
  std::mutex mutex;
  std::string token;
  QDateTime until;
};
// A static local is built at the first call, and the language makes that safe when several threads
// arrive together.
TokenCache& Cache() {
  static TokenCache cache;
  return cache;
}

struct ActiveList {
  std::mutex mutex;
  std::string answer;
};
ActiveList& Active() {
  static ActiveList list;
  return list;
}

// host[:port] of an address, lower-cased; "" when it has none.
std::string HostOf(const std::string& url) {
  // The result carries the scheme and a port even when the address has none: an https address
  // without a port gets 443. So the same host with its default port written out compares equal,
  // while http and https on one host do not. Callers must rule out "" first, or two unreadable
  // addresses would count as the same host.
  const QUrl parsed(QString::fromStdString(url));
  if (!parsed.isValid() || parsed.host().isEmpty()) return {};
  return Lower(parsed.scheme().toStdString()) + "://" + Lower(parsed.host().toStdString()) + ":" +
         std::to_string(parsed.port(parsed.scheme() == "https" ? 443 : 80));
}

// A timeout below one second is raised to one. The connection gets at most 30 seconds of it: 120
// gives 30 for connecting and 120 for reading, 10 gives 10 for both.
void Prepare(platform::HttpClient& client, int timeout_seconds) {
  const auto limit = std::chrono::milliseconds(std::max(timeout_seconds, 1) * 1000LL);
  client.SetConnectTimeout(std::min<std::chrono::milliseconds>(limit, std::chrono::milliseconds(30000)));
  client.SetReadTimeout(limit);
  client.SetCookiesEnabled(false);
  client.SetHeader("Cache-Control", "no-cache");
}

// How the client says that an answer passed its size cap.
constexpr const char* kTooLargeError = "Risposta del server troppo grande";

// ConnectionFailed is set for every error the client reports, including an answer it gave up for
// its size, so TooLarge and ConnectionFailed can both be true. In that case Text is an error
// object made here and not something the server sent. Without a client error, Code and Text are
// the server's own.
IdealistaAnswer FromResponse(const platform::HttpResponse& r) {
  IdealistaAnswer a;
  if (!r.error.empty()) {
    a.Code = r.received_status;
    a.Text = ErrorObject(r.error);
    a.TooLarge = r.error.rfind(kTooLargeError, 0) == 0;
    a.ConnectionFailed = true;
    return a;
  }
  a.Code = r.status;
  a.TooLarge = r.body.size() > kMaxAnswerBytes;
  a.Text = a.TooLarge ? r.body.substr(0, kMaxAnswerBytes) : r.body;
  return a;
}

// The token script's answer without the token itself.
std::string HideToken(std::string text) {
  // 14 is the length of the quoted key, so the search for the colon starts right behind it.
  // {"access_token":"abc","expires_in":3600} becomes {"access_token":"***","expires_in":3600}.
  // When the closing quote is missing, everything after the opening one is dropped, so a cut
  // answer does not show part of the token either.
  const size_t at = text.find("\"access_token\"");
  if (at == std::string::npos) return text;
  size_t open = text.find('"', text.find(':', at + 14) + 1);
  if (open == std::string::npos) return text;
  size_t close = text.find('"', open + 1);
  if (close == std::string::npos) close = text.size();
  return text.substr(0, open + 1) + "***" + text.substr(close);
}

}  // namespace

IdealistaTimingValues& IdealistaTiming() { return timing; }
void ResetIdealistaTiming() { timing = IdealistaTimingValues{}; }

// The scale is applied to the number already drawn and the product loses its fraction; a scale of
// 0 gives no sleep at all.
void IdealistaPause(int min_ms, int max_ms) {
  const int ms = static_cast<int>(RandomInRange(min_ms, max_ms + 1) * timing.PauseScale);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The name is matched without regard to case and the first matching line wins. The split is at the
// first '=', so a value may hold more of them: "json={"a":"b=c"}" gives {"a":"b=c"}. A missing
// name and an empty value both give "", which callers cannot tell apart.
std::string IdealistaActionValue(const IdealistaActionList& list, std::string_view name) {
  const std::string wanted = Lower(name);
  for (const std::string& line : list) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (Lower(std::string_view(line).substr(0, eq)) == wanted) return line.substr(eq + 1);
  }
  return {};
}

// --- cuts ----------------------------------------------------------------------------------

std::string IdealistaKeyMarker(std::string_view key) { return "\"" + std::string(key) + "\":"; }

// The marker has no blank between colon and quote, so this fits compactly written JSON only;
// parsed access goes through IdealistaJsonValue.
std::string IdealistaString(std::string_view text, std::string_view key) {
  return ExtractBetweenOrToEnd(text, IdealistaKeyMarker(key) + "\"", "\"");
}

std::string IdealistaNumber(std::string_view text, std::string_view key) {
  return ExtractBetweenOrToEnd(text, IdealistaKeyMarker(key), ",");
}

IdealistaJson IdealistaParse(std::string_view text) { return ReadAnswerJson<IdealistaJson>(text); }

namespace {

// The first value of the key under value (the depth of a read answer is capped).
const IdealistaJson* FirstValue(const IdealistaJson& value, std::string_view key) {
  // Depth first: a member's own key is compared before its value is searched. The pointer leads
  // into the given document and is valid only while that document lives unchanged.
  if (value.is_object())
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == key) return &*it;
      if (const IdealistaJson* found = FirstValue(*it, key)) return found;
    }
  if (value.is_array())
    for (const IdealistaJson& item : value)
      if (const IdealistaJson* found = FirstValue(item, key)) return found;
  return nullptr;
}

void CollectWith(const IdealistaJson& value, std::string_view key, std::vector<const IdealistaJson*>& out) {
  // A match does not end the search: the values of a matching object are searched too, so an outer
  // object comes before the ones nested in it.
  if (value.is_object() && value.contains(std::string(key))) out.push_back(&value);
  if (value.is_structured())
    for (const IdealistaJson& item : value) CollectWith(item, key, out);
}

// What one page of the property list says, read in one pass and no page built: whether it is
// whole JSON (as nlohmann::json::accept), how many objects hold a propertyId key, and its page
// count: the whole number total of its first "page" object outside the "properties" lists (0
// when that object has no total, nothing when the page has no such object). A page nested
// deeper than answers are has no properties and no count. With a list to fill, each object
// holding propertyId goes there as its own propertyId and state members (as a parse of the
// page would hold them: the last of a repeated key), until the list has max_kept.
struct ListPageFacts {
  bool Json = false;
  // Set when the page opens more than kMaxAnswerJsonDepth levels. Json can still be true then, but
  // Properties and Pages stay at their defaults.
  bool TooDeep = false;
  size_t Properties = 0;
  std::optional<long long> Pages;
};

// The parser calls these methods in document order. key() notes in member_ and next_ what the
// coming value means, and the value, Open or Close call that follows uses the notes and clears
// them. open_ holds one Frame for each object or array still open, so its size is the current
// depth.
class ListPageReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  ListPageReader(std::vector<IdealistaJson>* kept = nullptr, size_t max_kept = 0) : kept_(kept), max_kept_(max_kept) {}

  // One reader reads one page, as its counters are not reset. Entries may already have been added
  // to the kept list when the page turns out broken or too deep, so the caller has to cut the list
  // back.
  ListPageFacts Read(std::string_view page) {
    const bool json = nlohmann::json::sax_parse(page.begin(), page.end(), this);
    ListPageFacts facts;
    facts.Json = json;
    facts.TooDeep = too_deep_;
    if (!json || too_deep_) return facts;
    facts.Properties = properties_;
    facts.Pages = pages_;
    return facts;
  }

  bool null() override { return Value(nullptr); }
  bool boolean(bool b) override { return Value(b); }
  bool number_integer(number_integer_t n) override { return Total(n, n); }
  bool number_unsigned(number_unsigned_t n) override {
    // An unsigned number can be larger than long long holds, so the page count is capped at
    // 1000000 before the cast. The cap loses nothing, since the list stops at 100 pages anyway.
    // The kept value stays the full number.
    return Total(static_cast<long long>(std::min<unsigned long long>(n, 1000000)), n);
  }
  // A fraction or a string as total counts as 0, the same as no total: "total":"3" does not
  // announce three pages.
  bool number_float(number_float_t f, const string_t&) override { return Total(0, f); }
  bool string(string_t& text) override { return Total(0, text); }
  bool binary(binary_t&) override { return Value(nullptr); }
  bool start_object(std::size_t) override { return Open(true); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    Frame& frame = open_.back();
    member_ = nullptr;
    if (name == "propertyId") {
      member_ = "propertyId";
      // The counted flag makes an object with a repeated propertyId one property, not two.
      if (!frame.counted) {
        frame.counted = true;
        ++properties_;
        if (kept_ != nullptr && kept_->size() < max_kept_) {
          // An index and not a pointer, because later push_backs can move the elements of the
          // list.
          frame.slot = static_cast<long long>(kept_->size());
          kept_->push_back(IdealistaJson::object());
          // The state may stand before the propertyId, when it was not yet known that the object
          // is a property. It waited in the frame and moves into the new entry here.
          if (!frame.state.is_discarded()) (*kept_)[frame.slot]["state"] = std::move(frame.state);
        }
      }
    } else if (name == "state") {
      member_ = "state";
    }
    next_ = None;
    // Inside a "properties" list the members are still counted and kept above, but a "page" or
    // "total" found there belongs to a property and must not be taken for the page count.
    if (skip_depth_ != 0) return true;
    if (name == "properties") next_ = Skipped;
    else if (!page_found_ && name == "page") next_ = PageValue;
    else if (in_page_ && open_.size() == page_depth_ && name == "total") next_ = TotalValue;
    return true;
  }
  // Returning false makes sax_parse report a failure instead of throwing, so broken JSON ends as
  // Json = false.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum Next { None, Skipped, PageValue, TotalValue };
  struct Frame {
    bool counted = false;
    long long slot = -1;                                          // in kept_
    // Discarded means that no state has been read yet, which keeps it apart from a state that is
    // JSON null.
    IdealistaJson state = IdealistaJson(IdealistaJson::value_t::discarded);  // before propertyId
  };
  // A value of the key just read: kept when it is a member the list holds.
  void Keep(IdealistaJson value) {
    // The value goes to the kept entry when the object has one, overwriting an earlier value of
    // the same key. Without an entry only a state is remembered, in case a propertyId follows; it
    // is lost with the frame when none does or when the list is full.
    if (member_ == nullptr || open_.empty()) return;
    Frame& frame = open_.back();
    if (frame.slot >= 0) (*kept_)[frame.slot][member_] = std::move(value);
    else if (std::string_view(member_) == "state") frame.state = std::move(value);
    member_ = nullptr;
  }
  bool Value(IdealistaJson value) {
    Keep(std::move(value));
    if (next_ == PageValue) page_found_ = true;  // a page that is not an object: no count
    if (next_ == TotalValue) pages_ = 0;
    next_ = None;
    return true;
  }
  // Only the number that follows the wanted "total" key sets the page count; any other scalar
  // passes on to Value.
  bool Total(long long n, IdealistaJson value) {
    if (next_ == TotalValue) {
      Keep(std::move(value));
      pages_ = n;
      next_ = None;
      return true;
    }
    return Value(std::move(value));
  }
  bool Open(bool object) {
    // An object or array as a member's value: the member holds no single value.
    Keep(nullptr);
    // The depth is only noted and parsing goes on, so Read can still tell whether the page is
    // whole JSON.
    if (open_.size() >= static_cast<size_t>(kMaxAnswerJsonDepth)) too_deep_ = true;
    open_.push_back({});
    if (!object) open_.back().counted = true;  // an array holds no keys
    // The depths kept here are taken after the push, so they are the depth of the list or page
    // object itself. Close compares them before its pop for the same reason.
    if (next_ == Skipped) skip_depth_ = open_.size();
    if (next_ == PageValue) {
      page_found_ = true;
      if (object) {
        in_page_ = true;
        page_depth_ = open_.size();
        // A page object starts with a count of 0, which remains when it holds no total.
        pages_ = 0;
      }
    }
    if (next_ == TotalValue) pages_ = 0;
    next_ = None;
    return true;
  }
  bool Close() {
    // A skip_depth_ of 0 means outside of any "properties" list. It cannot match by accident, as
    // open_ has at least one frame when something closes.
    if (skip_depth_ == open_.size()) skip_depth_ = 0;
    if (in_page_ && page_depth_ == open_.size()) in_page_ = false;
    open_.pop_back();
    member_ = nullptr;
    next_ = None;
    return true;
  }

  // Not owned, and null when the page is only to be counted.
  std::vector<IdealistaJson>* kept_;
  size_t max_kept_;
  const char* member_ = nullptr;
  std::vector<Frame> open_;
  size_t properties_ = 0;
  bool too_deep_ = false;
  Next next_ = None;
  size_t skip_depth_ = 0;
  // page_found_ stays true after the first "page", so later ones are ignored; in_page_ is true
  // only between the opening and closing of that object.
  bool page_found_ = false, in_page_ = false;
  size_t page_depth_ = 0;
  std::optional<long long> pages_;
};

}  // namespace

// Whole numbers and booleans come back as their JSON text (12, true). Fractions, null, objects and
// arrays give "", as does a missing key; IdealistaValueText is the one that takes fractions.
std::string IdealistaJsonValue(const IdealistaJson& doc, std::string_view key) {
  const IdealistaJson* found = FirstValue(doc, key);
  if (found == nullptr) return {};
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number_integer() || found->is_number_unsigned() || found->is_boolean()) return found->dump();
  return {};
}

std::vector<const IdealistaJson*> IdealistaObjectsWith(const IdealistaJson& doc, std::string_view key) {
  std::vector<const IdealistaJson*> out;
  CollectWith(doc, key, out);
  return out;
}

const IdealistaJson* IdealistaMember(const IdealistaJson& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// The property's own member wins over the groups, and the groups are tried in the order address,
// features, operation. Null means that none of the four places has the key.
const IdealistaJson* IdealistaPropertyField(const IdealistaJson& property, std::string_view key) {
  if (const IdealistaJson* own = IdealistaMember(property, key)) return own;
  for (const char* group : {"address", "features", "operation"})
    if (const IdealistaJson* part = IdealistaMember(property, group))
      if (const IdealistaJson* found = IdealistaMember(*part, key)) return found;
  return nullptr;
}

std::string IdealistaValueText(const IdealistaJson* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number_integer() || value->is_number_unsigned() || value->is_boolean()) return value->dump();
  if (value->is_number_float()) {
    // dump writes very large or very small numbers with an exponent, such as 1e+20. Those give "",
    // while 250000.0 comes back as it is.
    const std::string text = value->dump();
    return text.find_first_of("eE") == std::string::npos ? text : std::string();
  }
  return {};
}

std::string IdealistaLeadingDigits(std::string_view text) {
  const std::string t = TrimText(text);
  // At most 20 digits are taken and the rest is ignored: " 120 mq" gives "120", "mq 120" gives "".
  size_t end = 0;
  while (end < t.size() && end < 20 && t[end] >= '0' && t[end] <= '9') ++end;
  return t.substr(0, end);
}

std::string IdealistaPropertyId(const IdealistaJson& property) {
  const IdealistaJson* id = IdealistaMember(property, "propertyId");
  if (id == nullptr || !(id->is_string() || id->is_number_integer() || id->is_number_unsigned())) return {};
  // A whole number only: "9100abc" names no property, least of all 9100.
  const std::string text = TrimText(IdealistaValueText(id));
  // The digit test also refuses a minus sign. 19 digits is the length of the largest signed 64-bit
  // number.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return text;
}

// Only a JSON number counts, so a price sent as a string gives "". The text returned is either ""
// or accepted by IdealistaIsJsonNumber.
std::string IdealistaPriceOf(const IdealistaJson& property) {
  const IdealistaJson* price = IdealistaPropertyField(property, "price");
  if (price == nullptr || !price->is_number()) return {};
  const std::string text = IdealistaValueText(price);
  return IdealistaIsJsonNumber(text) ? text : std::string();
}

std::string IdealistaItalianDescription(const IdealistaJson& property) {
  const IdealistaJson* list = IdealistaMember(property, "descriptions");
  if (list == nullptr || !list->is_array()) return {};
  // The first entry in "it" whose text is a string decides, even when that text is empty.
  for (const IdealistaJson& entry : *list) {
    const IdealistaJson* text = IdealistaMember(entry, "text");
    if (IdealistaValueText(IdealistaMember(entry, "language")) != "it" || text == nullptr || !text->is_string())
      continue;
    const std::string raw = text->get<std::string>();
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      // A carriage return before a line feed is skipped because the line feed adds both.
      // "a\r\nb\nc" becomes "a\r\nb\r\nc", with no doubled return; a carriage return on its own is
      // kept.
      if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
      if (raw[i] == '\n') out += "\r\n";
      else out += raw[i];
    }
    return out;
  }
  return {};
}

// Looks behind the first occurrence of the marker only. With the marker "total": the text "total":
// 12, gives 12. A missing marker gives 0, so callers cannot tell it from a real 0.
long long IdealistaIntAfterMarker(std::string_view text, std::string_view marker) {
  if (marker.empty()) return 0;
  size_t at = text.find(marker);
  if (at == std::string_view::npos) return 0;
  at += marker.size();
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return ParseDecimalInteger(text.substr(at, end - at)).value_or(0);
}

// Cuts the text of each property out of the joined pages in one scan, with a stack of open
// brackets in place of a parsed tree. Total counts every property, while at most max_count are cut
// out. Any break in the structure returns an empty list, as Readable is set only after the scan
// has passed. An empty answer passes as a readable list with no properties.
IdealistaPropertyList IdealistaReadPropertyList(std::string_view answer, size_t max_count) {
  IdealistaPropertyList list;
  constexpr std::string_view kKey = "\"propertyId\"";
  constexpr size_t kNone = std::string_view::npos;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  struct Open {
    bool object;
    size_t begin;     // where the object or array opens
    size_t property;  // index of the kept property this object is, or kNone
  };
  std::vector<Open> open;
  std::vector<size_t> starts, ends;  // of the kept properties: their object's first and last byte + 1
  size_t page_start = 0;
  const size_t size = answer.size();
  for (size_t i = 0; i < size; ++i) {
    const char c = answer[i];
    if (c == '"') {
      // A page has to be an object or an array, so a string outside both is refused.
      if (open.empty()) return {};
      const size_t begin = i;
      // The character behind a backslash is stepped over, so an escaped quote does not end the
      // string and brackets inside strings are never counted.
      for (++i; i < size && answer[i] != '"'; ++i)
        if (answer[i] == '\\') ++i;
      if (i >= size) return {};
      size_t after = i + 1;
      while (after < size && blank(answer[after])) ++after;
      // A key of the innermost object: the first propertyId of an object makes it a property.
      Open& holder = open.back();
      // i stands on the closing quote, so the length compared includes both quotes. A string value
      // "propertyId" has no colon behind it and does not count.
      if (holder.object && holder.property == kNone && i + 1 - begin == kKey.size() && after < size &&
          answer[after] == ':' && answer.compare(begin, kKey.size(), kKey) == 0) {
        ++list.Total;
        // Marks the object as counted but not kept. The value is above every index in starts, so
        // the closing bracket below leaves ends alone, and it differs from kNone, so a repeated
        // key is not counted again.
        holder.property = kNone - 1;
        if (starts.size() < max_count) {
          holder.property = starts.size();
          starts.push_back(holder.begin);
          ends.push_back(size);
        }
      }
    } else if (c == '{' || c == '[') {
      if (open.empty()) page_start = i;
      if (open.size() >= static_cast<size_t>(kMaxAnswerJsonDepth)) return {};
      open.push_back({c == '{', i, kNone});
    } else if (c == '}' || c == ']') {
      // Each closing bracket must fit the one opened last; "[}" ends the reading here.
      if (open.empty() || open.back().object != (c == '}')) return {};
      if (open.back().property < starts.size()) ends[open.back().property] = i + 1;
      open.pop_back();
      // Each page of the list is a whole JSON value of its own.
      if (open.empty() && !nlohmann::json::accept(answer.substr(page_start, i + 1 - page_start))) return {};
    } else if (open.empty() && !blank(c)) {
      // Between pages only blanks may stand. Stray characters inside a page get past this scan and
      // are caught by the accept call when the page closes.
      return {};
    }
  }
  if (!open.empty()) return {};
  list.Readable = true;
  for (size_t k = 0; k < starts.size(); ++k) list.Properties.push_back(answer.substr(starts[k], ends[k] - starts[k]));
  return list;
}

std::string IdealistaJsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\r') {
      // A carriage return gives one \n, and a line feed right behind it is swallowed, so a Windows
      // line break does not become two.
      out += "\\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Builds the address of the large JPEG from that of any size. The path from the "/0/id.pro..."
// marker on is kept, its extension replaced by .jpg, and everything before it becomes the
// WEB_DETAIL_TOP-L-L prefix: /blur/X/0/id.pro.it.image.master/a/b.webp ends as
// /blur/WEB_DETAIL_TOP-L-L/0/id.pro.it.image.master/a/b.jpg. An address that does not fit this
// form comes back unchanged.
std::string IdealistaFullImageUrl(const std::string& address) {
  const std::string lower = Lower(address);
  const size_t scheme = lower.find("://");
  if (scheme == std::string::npos) return address;
  // Lower-casing keeps the length, so positions found in the lower-cased copy are good for cutting
  // the original.
  const size_t slash = lower.find('/', scheme + 3);
  if (slash == std::string::npos) return address;
  std::string host = address.substr(scheme + 3, slash - scheme - 3);
  const std::string lower_host = Lower(host);
  if (lower_host.find(".idealista.") == std::string::npos) return address;
  size_t at = lower.find("/0/id.pro.it.image.master/");
  if (at == std::string::npos) at = lower.find("/0/id.pro.es.image.master/");
  if (at == std::string::npos) return address;
  std::string path = address.substr(at);
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos) path = path.substr(0, dot);
  const size_t bz = lower_host.find("idealista.bz");
  // 12 is the length of "idealista.bz"; what stands before and after it in the host is kept.
  if (bz != std::string::npos) host = host.substr(0, bz) + "idealista.it" + host.substr(bz + 12);
  return "https://" + host + "/blur/WEB_DETAIL_TOP-L-L" + path + ".jpg";
}

bool IdealistaOperationOk(std::string_view answer) {
  // A case-blind search, without a lower-cased copy of a long answer.
  constexpr std::string_view kMarker = "\"successful operation\"";
  // Only the character of the answer is lower-cased, so the marker itself must be written in lower
  // case.
  const auto same = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; };
  return std::search(answer.begin(), answer.end(), kMarker.begin(), kMarker.end(), same) != answer.end();
}

// Stricter than IdealistaOperationOk alone: the confirmation could also stand in an answer that
// was cut or came with an error status. The full JSON check is last, so it runs only when the
// cheaper tests have passed.
bool IdealistaWholeAnswerOk(const IdealistaAnswer& a) {
  return a.Code >= 200 && a.Code <= 299 && !a.ConnectionFailed && IdealistaOperationOk(a.Text) &&
         nlohmann::json::accept(a.Text);
}

std::string IdealistaCodeText(const IdealistaAnswer& a) {
  return "CODE : " + std::to_string(a.Code) + "\r\n" + a.Text + "\r\n" + a.Debug;
}

// --- requests ------------------------------------------------------------------------------

std::string IdealistaApiBaseUrl() { return EndpointUrl(Endpoint::IdealistaApi); }

// Success is a non-empty Text holding the token. On failure Text stays empty, Code is the script's
// status and Debug its answer with the token hidden, so callers must test Text and not only Code.
IdealistaAnswer IdealistaGetToken(const std::string& email, const std::string& phone) {
  IdealistaAnswer a;
  {
    // The lock covers the look at the cache and not the request below. Two threads may therefore
    // both fetch a token, and the one stored last stays cached.
    std::lock_guard<std::mutex> lock(Cache().mutex);
    if (!Cache().token.empty() && QDateTime::currentDateTimeUtc() < Cache().until) {
      a.Text = Cache().token;
      a.Code = 200;
      return a;
    }
  }
  platform::HttpClient client;
  Prepare(client, timing.TokenTimeoutSeconds);
  client.SetHeader("Accept", "application/json");
  const std::string body = "email=" + platform::UrlEncode(email) + "&cellulare=" + platform::UrlEncode(phone);
  IdealistaAnswer raw = FromResponse(
      client.Post(EndpointUrl(Endpoint::IdealistaScripts, "/portali/api_idealista_gettoken.php"), body));
  a.Code = raw.Code;
  a.Debug = HideToken(raw.Text);
  // Only a whole answer: a cut one could hold the first part of a token.
  if (raw.Code != 200 && raw.Code != 201) return a;
  const nlohmann::json answer = ReadAnswerJson(raw.Text);
  if (!answer.is_object()) return a;
  const auto token_value = answer.find("access_token");
  if (token_value == answer.end() || !token_value->is_string()) return a;
  const std::string token = Trimmed(token_value->get<std::string>());
  if (token.empty()) return a;
  // Used when expires_in is missing or cannot be read; it may come as a number or as a string.
  long long lifetime = 3600;
  if (const auto expires = answer.find("expires_in"); expires != answer.end()) {
    if (expires->is_number_integer()) lifetime = expires->get<long long>();
    else if (expires->is_string())
      if (std::optional<int> n = ParseInteger(Trimmed(expires->get<std::string>()))) lifetime = *n;
  }
  // The token is given up before it runs out: 3600 seconds are reused for 3300, 600 for 590. A
  // lifetime under 10 gives a time already past, so this call still returns the token but the next
  // one fetches a new one.
  const long long reuse = lifetime <= 600 ? lifetime - 10 : lifetime - 300;
  {
    std::lock_guard<std::mutex> lock(Cache().mutex);
    Cache().token = token;
    Cache().until = QDateTime::currentDateTimeUtc().addSecs(reuse);
  }
  a.Text = token;
  return a;
}

void IdealistaClearTokenCache() {
  std::lock_guard<std::mutex> lock(Cache().mutex);
  Cache().token.clear();
  Cache().until = QDateTime();
}

namespace {

// Drops the cached token when it is still the one given (another thread may have renewed it).
void DropCachedToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(Cache().mutex);
  if (Cache().token == token) {
    Cache().token.clear();
    Cache().until = QDateTime();
  }
}

}  // namespace

IdealistaAnswer IdealistaApiRequest(const std::string& email, const std::string& phone, const std::string& feed_key,
                                    const std::string& method, const std::string& path, const std::string& body) {
  IdealistaAnswer a;
  // A path beginning with "http" is taken as a full address, as getimage passes; anything else is
  // put behind the API's base address.
  const std::string url = path.rfind("http", 0) == 0 ? path : IdealistaApiBaseUrl() + path;
  const std::string verb = Upper(method);
  // The credentials belong to the partner API only: another host (an image address) gets
  // none, and no redirect takes them elsewhere.
  const bool own_host = !HostOf(url).empty() && HostOf(url) == HostOf(IdealistaApiBaseUrl());
  // The second round runs only after a 401 from the API's own host. A second 401 goes back to the
  // caller, and that token is dropped from the cache too.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const IdealistaAnswer token = IdealistaGetToken(email, phone);
    // Without a token nothing is sent. The httpCode in the error text is the status of the token
    // script, not of the API.
    if (token.Text.empty() || token.Code == 0 || (token.Code != 200 && token.Code != 201)) {
      a = IdealistaAnswer{};
      a.Text = "{\"error\":\"Idealista token non ricevuto\",\"httpCode\":" + std::to_string(token.Code) + "}";
      a.Debug = token.Debug;
      return a;
    }
    a = IdealistaAnswer{};
    a.Debug = body;
    platform::HttpClient client;
    Prepare(client, timing.RequestTimeoutSeconds);
    if (own_host) {
      client.SetHeader("Authorization", "Bearer " + Trimmed(token.Text));
      client.SetHeader("feedKey", Trimmed(feed_key));
      client.SetFollowRedirects(false);
    }
    client.SetHeader("Accept", "application/json");
    platform::HttpResponse r;
    // The body is used by PUT and POST only. A POST without one goes out empty but still with the
    // JSON content type.
    if (verb == "GET") r = client.Get(url);
    else if (verb == "DELETE") r = client.Delete(url);
    else if (verb == "PUT") r = client.Put(url, body);
    else if (verb == "POST" && !body.empty()) r = client.PostJson(url, body);
    else if (verb == "POST") r = client.Post(url, "", "application/json; charset=utf-8");
    else {
      a.Text = ErrorObject("metodo non gestito: " + verb);
      return a;
    }
    const IdealistaAnswer got = FromResponse(r);
    a.Text = got.Text;
    a.Code = got.Code;
    a.ConnectionFailed = got.ConnectionFailed;
    a.TooLarge = got.TooLarge;
    // A refused token is not used again: the next call gets a new one, this one once.
    if (!own_host || got.Code != 401) break;
    DropCachedToken(token.Text);
  }
  return a;
}

// Either the whole list comes back or none of it: a page that fails makes the call return an error
// without Listed. On success Text is the pages' JSON put one after the other, so it is no single
// JSON value with more than one page; IdealistaReadPropertyList takes it in that form.
IdealistaAnswer IdealistaListProperties(const std::string& email, const std::string& phone,
                                        const std::string& feed_key, const std::string& state) {
  IdealistaAnswer all;
  auto listed = std::make_shared<IdealistaListedProperties>();
  listed->Readable = true;
  long long pages = 1;
  const auto failed = [&](int n, const IdealistaAnswer& page, const std::string& why) {
    IdealistaAnswer f;
    f.Code = page.Code;
    f.ConnectionFailed = page.ConnectionFailed;
    f.TooLarge = page.TooLarge || why == "oltre il limite";
    // Text stays empty after a lost connection or an empty page, which IdealistaListFailureText
    // turns into its message about the connection.
    if (!page.ConnectionFailed && !page.Text.empty())
      f.Text = ErrorObject("Elenco degli annunci Idealista non letto per intero: pagina " + std::to_string(n) + " " +
                           why);
    f.Debug = "Pagina " + std::to_string(n) + " : " + page.Text.substr(0, 4000) + "\r\n" + page.Debug;
    return f;
  };
  for (int n = 1; n <= 100; ++n) {
    std::string path = "/v1/properties?page=" + std::to_string(n) + "&size=100";
    if (!state.empty()) path += "&state=" + state;
    const IdealistaAnswer page = IdealistaApiRequest(email, phone, feed_key, "GET", path, "");
    // A page counts only when it is a whole answer of the list: status, JSON read to its end
    // and the operation's own confirmation.
    if (page.Code != 200 && page.Code != 201) return failed(n, page, "non valida");
    // One pass over the page tells whether it is whole, its properties and its page count,
    // and keeps what the verify reads of each property.
    const size_t kept_before = listed->Properties.size();
    const ListPageFacts facts = ListPageReader(&listed->Properties, kIdealistaMaxListedProperties).Read(page.Text);
    // Takes back the entries a broken or too deep page has already added.
    if (!facts.Json || facts.TooDeep) listed->Properties.resize(kept_before);
    if (page.ConnectionFailed || !IdealistaOperationOk(page.Text) || !facts.Json)
      return failed(n, page, "non riconosciuta");
    if (all.Text.size() + page.Text.size() > kMaxAnswerBytes) return failed(n, page, "oltre il limite");
    const bool has_properties = facts.Properties > 0;
    // A page without properties before the announced last one means pages are missing.
    if (!has_properties && pages > 0 && n < pages && n > 1) return failed(n, page, "vuota");
    all.Text += page.Text;
    listed->Total += facts.Properties;
    // A page nested too deeply is still valid JSON and is joined, but its properties were not
    // counted. Readable = false tells that Total and Properties do not cover the text.
    if (facts.TooDeep) listed->Readable = false;
    all.Code = page.Code;
    all.Debug = page.Debug;
    if (!has_properties) break;
    // A count of 3 ends the loop after page 3. A count of 0 gives no last page, so the loop goes
    // on until a page has no properties. When the first page has no page object at all, the
    // starting value 1 stands and the loop ends there.
    if (facts.Pages) pages = *facts.Pages;
    if (pages > 0 && n >= pages) break;
  }
  all.Listed = std::move(listed);
  return all;
}

std::string IdealistaListFailureText(const IdealistaAnswer& answer, const std::string& what) {
  // Tested before ConnectionFailed, because an answer the client refused for its size carries both
  // flags and would otherwise be reported as a lost connection. "" means neither applies.
  if (answer.TooLarge)
    return "La risposta di Idealista è troppo grande: " + what + " non è stato letto.";
  if (answer.Text.empty() || answer.ConnectionFailed) return "Impossibile connettersi al server.";
  return {};
}

// Names and values come from IdealistaActionValue, so a missing entry reads as "". Input that
// fails a check returns with an error object in Text and no request made. The other branches only
// fill method, path and body for the one request at the end, except itemlist, which needs several.
IdealistaAnswer IdealistaDispatchAction(const IdealistaActionList& list) {
  IdealistaAnswer a;
  const std::string action = Lower(IdealistaActionValue(list, "action"));
  const std::string key = IdealistaActionValue(list, "codice");
  const std::string json = IdealistaActionValue(list, "json");
  const std::string id = IdealistaActionValue(list, "propertyid");
  const std::string email = IdealistaActionValue(list, "accessemail");
  const std::string phone = IdealistaActionValue(list, "accesstelefono");
  a.Debug = json;
  if (key.empty()) {
    a.Text = "{\"error\":\"feedKey Idealista mancante\"}";
    return a;
  }
  std::string method = "GET", path, body;
  const auto contact = [&](bool always_email) {
    nlohmann::ordered_json c;
    c["name"] = IdealistaActionValue(list, "nome");
    c["lastName"] = IdealistaActionValue(list, "cognome");
    const std::string mail = IdealistaActionValue(list, "emailidealista");
    // An update always sends the email, even an empty one; a new contact leaves the member out
    // when there is none.
    if (always_email || !mail.empty()) c["email"] = mail;
    c["primaryPhonePrefix"] = "39";
    c["primaryPhoneNumber"] = IdealistaActionValue(list, "phone");
    return c.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  // The id goes into the path and, for itemactive, unquoted into the JSON body, so nothing but
  // digits may pass.
  const bool numeric_id = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
  const auto needs_id = [&] {
    if (numeric_id) return true;
    a.Text = ErrorObject("propertyId Idealista non valido");
    return false;
  };
  if (action == "userslist") {
    path = "/v1/contacts?page=1&size=100";
  } else if (action == "getimage") {
    // This is an address and not a path of the API; IdealistaApiRequest sends the token and
    // feedKey along only when it is on the API's own host.
    path = IdealistaActionValue(list, "imagelink");
  } else if (action == "newuser") {
    method = "POST";
    path = "/v1/contacts";
    body = contact(false);
  } else if (action == "updateuser") {
    const std::string contact_id = IdealistaActionValue(list, "contactid");
    if (contact_id.empty() || !std::all_of(contact_id.begin(), contact_id.end(), ::isdigit)) {
      a.Text = ErrorObject("contactId Idealista non valido");
      return a;
    }
    method = "PUT";
    path = "/v1/contacts/" + contact_id;
    body = contact(true);
  } else if (action == "itemlist") {
    return IdealistaListProperties(email, phone, key, IdealistaActionValue(list, "status"));
  } else if (action == "imagelist" || action == "deleteimages" || action == "newimage") {
    if (!needs_id()) return a;
    path = "/v1/properties/" + id + "/images";
    // The three actions share one path and differ in the verb alone; only newimage has a body.
    method = action == "imagelist" ? "GET" : action == "deleteimages" ? "DELETE" : "PUT";
    if (action == "newimage") body = json;
  } else if (action == "deleteimage") {
    const std::string image = IdealistaActionValue(list, "imageid");
    if (!needs_id()) return a;
    if (image.empty() || !std::all_of(image.begin(), image.end(), ::isdigit)) {
      a.Text = ErrorObject("imageId Idealista non valido");
      return a;
    }
    method = "DELETE";
    path = "/v1/properties/" + id + "/images/" + image;
  } else if (action == "itemactive") {
    if (!needs_id()) return a;
    method = "POST";
    // Only "true", in any case, reactivates; every other value, a missing one included,
    // deactivates.
    path = "/v1/properties/" + id + (Lower(IdealistaActionValue(list, "active")) == "true" ? "/reactivate" : "/deactivate");
    body = "{\"propertyId\":" + id + "}";
  } else if (action == "newlisting") {
    method = "POST";
    path = "/v1/properties";
    body = json;
  } else if (action == "updatelisting") {
    if (!needs_id()) return a;
    method = "PUT";
    path = "/v1/properties/" + id;
    body = json;
  } else {
    // The object is put together by hand, so the action name has to be escaped to keep a quote in
    // it from ending the string.
    a.Text = "{\"error\":\"Azione Idealista non gestita: " + IdealistaJsonEscape(action) + "\"}";
    return a;
  }
  a = IdealistaApiRequest(email, phone, key, method, path, body);
  return a;
}

IdealistaAnswer IdealistaUploadImages(const std::string& jpeg, const std::string& file_name, long long folder) {
  // The separator line must not occur inside the image bytes; the random number makes a chance
  // match still less likely.
  const std::string boundary = "----BrivolampexIdealistaBoundary" + std::to_string(RandomInRange(0, 999999));
  std::string body;
  // Each part is a separator line, its headers, an empty line and then the value; the line break
  // after the value belongs to the next separator.
  const auto field = [&](const char* name, const char* value) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  field("show", "1");
  field("upload", "1");
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"images[]\"; filename=\"" + file_name +
          "\"\r\nContent-Type: image/jpeg\r\n\r\n";
  body += jpeg;
  // The two dashes behind the boundary mark the end of the form.
  body += "\r\n--" + boundary + "--\r\n";
  platform::HttpClient client;
  Prepare(client, timing.UploadTimeoutSeconds);
  client.SetUserAgent(platform::DefaultUserAgent());
  client.SetHeader("Accept", "application/json,text/plain,*/*");
  return FromResponse(client.Post(EndpointUrl(Endpoint::IdealistaScripts, "/imageuploader/" + std::to_string(folder)),
                                  body, "multipart/form-data; boundary=" + boundary));
}

IdealistaAnswer IdealistaGetPlain(const std::string& url, int timeout_seconds) {
  platform::HttpClient client;
  Prepare(client, timeout_seconds);
  client.SetMaxRedirects(5);
  platform::HttpResponse r = client.Get(url);
  IdealistaAnswer a = FromResponse(r);
  // FromResponse puts an error object into Text, which a caller expecting plain content could take
  // for the page. Code and the failure flags still tell what happened.
  if (!r.error.empty()) a.Text.clear();
  return a;
}

// --- the active list -------------------------------------------------------------------------

std::string IdealistaActiveListCacheGet() {
  std::lock_guard<std::mutex> lock(Active().mutex);
  // The copy is made before the lock is released, so the caller's text does not change when
  // another thread stores a new list.
  return Active().answer;
}

void IdealistaActiveListCacheSet(const std::string& answer) {
  std::lock_guard<std::mutex> lock(Active().mutex);
  Active().answer = answer;
}

// --- look-ups --------------------------------------------------------------------------------

bool IdealistaIsAdActive(const std::string& ad_id) {
  // False also stands for no database, a failed query or a row without adid, so it does not prove
  // that the ad is offline.
  try {
    if (!Database) return false;
    ResultTable r = Database->Query(
        "SELECT adid FROM table_idealista_annunci WHERE idannuncio = ? AND status LIKE ? LIMIT 1",
        {ad_id, AdStatus::LikeStart(AdStatus::ActiveStem)});
    return r.RowCount() > 0 && !r.Field(0, 0).empty();
  } catch (const std::exception&) {
    return false;
  }
}

std::string IdealistaGetListingIdQuoted(const std::string& ad_id) {
  try {
    if (!Database) return {};
    return Database->Query("SELECT adid FROM table_idealista_annunci WHERE idannuncio = ? LIMIT 1", {ad_id}).Scalar();
  } catch (const std::exception&) {
    return {};
  }
}

bool IdealistaFindAdByListingId(const std::string& property_id, std::string& ad_id) {
  ad_id.clear();
  if (property_id.empty() || !Database) return false;
  try {
    DatabaseLockGuard lock;
    // When several rows hold the same adid, the one with the lowest id wins, so repeated calls
    // agree.
    ad_id = Database->Query("SELECT idannuncio FROM table_idealista_annunci WHERE adid = ? ORDER BY id LIMIT 1",
                            {property_id})
                .Scalar();
  } catch (const std::exception&) {
    ad_id.clear();
  }
  return !ad_id.empty();
}

// Tests the Idealista code alone, not the email or phone. With silent set it only answers;
// otherwise it shows the warning and opens the account page, if the options service offers one.
bool IdealistaCheckCredentials(bool silent) {
  if (!SettingTrimmed(SettingKey::Idealista_codice).empty()) return true;
  if (!silent) {
    platform::Message("Dati mancanti", kIdealistaMissingDataText, platform::Icon::Warning);
    if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::IdealistaAccount);
  }
  return false;
}

void IdealistaSetRowStatus(int row, const std::string& ad_id, const std::string& text, bool dashes) {
  const auto& set = MainWindowService().SetRowText;
  // The row number means something only while the list that gave it is still shown, so nothing is
  // written after a reload, for another portal, for a negative row or without a window service.
  if (row < 0 || !set || ListReloadedFlag || CurrentPortal != "idealista") return;
  // The dashes go into the three columns after the status, and only when the status itself could
  // be written.
  if (!set(row, ad_id, kListStatusColumn, text) || !dashes) return;
  for (int column = kListStatusColumn + 1; column <= kListStatusColumn + 3; ++column) set(row, ad_id, column, "-");
}

std::string IdealistaActiveText() { return AdStatus::ActivePrefix + DateTimeToDisplayText(EngineNow()); }

std::string IdealistaShortDateTime() {
  // Gives for example "05/03 14.07": day and month, then the 24-hour time with a dot.
  const QDateTime now = EngineNow();
  return now.toString("dd/MM").toStdString() + " " + now.toString("hh.mm").toStdString();
}

void IdealistaShowLog(const std::string& text) {
  // The window has no parent, so WA_DeleteOnClose is what frees it, and the memo and layout go
  // with it as its children. Like all widget code, this must run on the GUI thread.
  auto* window = new QWidget(nullptr);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjectName("Form_Log");
  window->setWindowTitle("Log - Brivolampex");
  auto* memo = new QPlainTextEdit(window);
  memo->setObjectName("Memolog");
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setPlainText(QString::fromStdString(text));
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(memo);
  window->resize(640, 480);
  window->show();
}
