/*
 * Turns an ad's database rows into "name=value" lines, wraps them in the form fields of a script
 * action, posts them and reads what comes back. A caller builds the fields, gives them to the
 * client's Send, then passes the returned body to the answer functions, which work on plain text
 * and keep no state. Send tests the address before the password leaves, and again at a redirect.
 * Answers may be proper JSON or loose text around it, so the readers combine parsing with a search
 * for markers. The timing values are one object shared by the whole process.
 */
#include "portals/api/sitoweb_protocol.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/database.h"
#include "core/endpoints.h"
#include "core/http_helper.h"
#include "core/json_answer.h"
#include "core/log.h"
#include "core/random.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "publishing/cookie_jar.h"

const char* const kSitoWebInsecureAddressText = kSiteNeedsHttpsText;

namespace {

// Limits on what an answer may bring: a body above 32 MiB becomes an error in Send, an id above
// 256 bytes is read as no id, and after five followed redirects the sixth is not followed.
constexpr size_t kMaxAnswerBytes = 32u * 1024 * 1024;
constexpr size_t kMaxIdLength = 256;
constexpr int kMaxRedirects = 5;

// A function-local static is built on first use, so code that runs during static initialisation in
// another file already finds the default values.
SitoWebTimingValues& TimingValues() {
  static SitoWebTimingValues values;
  return values;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Changes ASCII letters only, whatever the locale, which is enough to compare address schemes.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string Line(const char* name, const std::string& value) { return std::string(name) + "=" + value; }

// The detail value as sent: the code part of a list entry.
std::string Code(const ResultTable& row, const char* column) { return GetItemCode(row.Field(0, column)); }

// When an ad has several detail rows, the one with the lowest id is used. Without a row not even
// the veicolo line is sent, so the site gets the common fields alone.
void AddCarLines(SqliteDb& db, const std::string& ad_id, std::vector<std::string>& lines) {
  ResultTable row = db.Query("SELECT * FROM table_auto WHERE idannuncio = ? ORDER BY id LIMIT 1", {ad_id});
  if (row.RowCount() == 0) return;
  lines.push_back("veicolo=auto");
  // Each name here is both the table column and the form field, so renaming a column would also
  // change what the script receives.
  for (const char* column : {"marca", "modello", "carburante", "colore", "tipologia", "porte", "classeemissioni",
                             "anno", "mese", "status", "posti", "cambio", "km", "cv", "kw"})
    lines.push_back(Line(column, Code(row, column)));
}

// Campers and commercial vehicles share table_generico and differ here only in the veicolo text.
// The table's column names say little: additional holds the km, additional2 the month and
// additional3 the year.
void AddCamperLines(SqliteDb& db, const std::string& ad_id, const char* vehicle, std::vector<std::string>& lines) {
  ResultTable row = db.Query("SELECT * FROM table_generico WHERE idannuncio = ? ORDER BY id LIMIT 1", {ad_id});
  if (row.RowCount() == 0) return;
  lines.push_back(Line("veicolo", vehicle));
  lines.push_back(Line("km", Code(row, "additional")));
  lines.push_back(Line("status", Code(row, "status")));
  lines.push_back(Line("anno", Code(row, "additional3")));
  lines.push_back(Line("mese", Code(row, "additional2")));
}

void AddBikeLines(SqliteDb& db, const std::string& ad_id, const std::string& reference,
                  std::vector<std::string>& lines) {
  ResultTable row = db.Query("SELECT * FROM table_moto WHERE idannuncio = ? ORDER BY id LIMIT 1", {ad_id});
  if (row.RowCount() == 0) return;
  lines.push_back("veicolo=moto");
  lines.push_back(Line("marca", Code(row, "marca")));
  lines.push_back(Line("modello", Code(row, "modello")));
  lines.push_back(Line("anno", Code(row, "anno")));
  lines.push_back(Line("mese", Code(row, "mese")));
  // The reference goes out a second time for a bike, since SitoWebBuildAdFields has already added
  // a rif line with the same value.
  lines.push_back(Line("rif", reference));
  lines.push_back(Line("status", Code(row, "status")));
  lines.push_back(Line("km", Code(row, "km")));
}

void AddSparePartLines(SqliteDb& db, const std::string& ad_id, std::vector<std::string>& lines) {
  // Here the highest id wins, unlike the vehicle tables. The categoria and ricambio_stato lines
  // are sent even when no detail row exists.
  ResultTable row = db.Query("SELECT * FROM table_ricambiauto WHERE idannuncio = ? ORDER BY id DESC LIMIT 1", {ad_id});
  lines.push_back("categoria=ricambi");
  // The condition sent when the row is missing or holds a code outside the accepted ones: a stored
  // "40" is sent as it is, a stored "60" or an empty value becomes "20".
  std::string condition = "20";
  if (row.RowCount() > 0) {
    const std::string kind = Code(row, "tipologia");
    // Code "10" gives ricambi and "20" gives pneumatici; with another code the field is still
    // sent, but empty.
    lines.push_back(Line("subcategoria", kind == "10" ? "ricambi" : kind == "20" ? "pneumatici" : ""));
    const std::string stored = Code(row, "condizioni");
    if (stored == "10" || stored == "20" || stored == "30" || stored == "40" || stored == "50") condition = stored;
  }
  lines.push_back(Line("ricambio_stato", condition));
}

// Other 3xx codes, such as 304, end the loop in Send and are reported there as an HTTP error.
bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Location against the address it came from (absolute, or a path on the same host).
std::string ResolveLocation(const std::string& from, const std::string& location) {
  if (StartsWith(Lower(location), "http://") || StartsWith(Lower(location), "https://")) return location;
  // A location relative to the current folder, such as "new.php", is not resolved. The empty
  // result tells Send to stop and keep the redirect itself as the answer.
  if (!StartsWith(location, "/")) return {};
  size_t scheme = from.find("://");
  if (scheme == std::string::npos) return {};
  // The search starts behind "://", otherwise it would stop at the scheme's own slashes. What
  // precedes the path's first slash is the scheme and host, to which the new path is joined; an
  // address without a path is used whole.
  size_t path = from.find('/', scheme + 3);
  return (path == std::string::npos ? from : from.substr(0, path)) + location;
}

// Names and values are both encoded, so an "&" or "=" typed in an ad's text cannot start a new
// field. The fields keep the order of the list.
std::string FormBody(const platform::HeaderList& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += platform::UrlEncode(name) + "=" + platform::UrlEncode(value);
  }
  return body;
}

}  // namespace

SitoWebTimingValues& SitoWebTiming() { return TimingValues(); }
void ResetSitoWebTiming() { TimingValues() = SitoWebTimingValues{}; }

void SitoWebPause(int min_ms, int max_ms) {
  const double scale = TimingValues().PauseScale;
  if (scale <= 0) return;
  // The upper bound is raised by one so that max_ms itself can be drawn. The scale is applied
  // after the draw and the fraction cut off: 50 to 499 with a scale of 0.5 waits between 25 and
  // 249 ms.
  const long long ms = static_cast<long long>(RandomInRange(min_ms, max_ms + 1) * scale);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// --- ad fields -------------------------------------------------------------------------------

std::string SitoWebEscapeNewLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Skipping the LF of a CR LF pair makes it count as one line break: CR LF LF gives two
      // escapes, not three.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (text[i] == '\n') {
      out += "\\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

SitoWebAdFields SitoWebBuildAdFields(SqliteDb& db, const std::string& ad_id) {
  SitoWebAdFields ad;
  try {
    // Found is set as soon as this row is read, so an ad whose detail row is missing still counts
    // as found and goes out with fewer lines.
    ResultTable row = db.Query("SELECT titolo, testo, prezzo, rif, type FROM table_annunci WHERE id = ? LIMIT 1", {ad_id});
    if (row.RowCount() == 0) return ad;
    ad.Found = true;
    ad.Title = row.Field(0, "titolo");
    ad.Body = row.Field(0, "testo");
    ad.Price = ResolvePriceRange(row.Field(0, "prezzo"));
    ad.Reference = row.Field(0, "rif");
    ad.CategoryCode = GetItemCode(row.Field(0, "type"));

    ad.Lines.push_back(Line("titolo", ad.Title));
    // Only the line that is sent has its breaks escaped; the Body member keeps the text as it is
    // stored.
    ad.Lines.push_back(Line("descrizione", SitoWebEscapeNewLines(ad.Body)));
    ad.Lines.push_back(Line("prezzo", ad.Price));
    ad.Lines.push_back(Line("rif", ad.Reference));

    const std::string& code = ad.CategoryCode;
    // The category code chooses the detail table. An ad of a category that is not listed here is
    // sent with the four common lines alone.
    if (code == "2") AddCarLines(db, ad_id, ad.Lines);
    else if (code == "34") AddCamperLines(db, ad_id, "camper", ad.Lines);
    else if (code == "4") AddCamperLines(db, ad_id, "Veicolo commerciale", ad.Lines);
    else if (code == "3") AddBikeLines(db, ad_id, ad.Reference, ad.Lines);
    else if (code == "5") AddSparePartLines(db, ad_id, ad.Lines);
  } catch (const std::exception& e) {
    AddLog("Sito Web, lettura dell'annuncio " + ad_id + " : " + e.what());
    // A fresh value is returned instead of the half-filled one, so a read error halfway looks like
    // a missing ad and its first lines are not mistaken for the whole.
    return SitoWebAdFields{};
  }
  return ad;
}

// --- requests --------------------------------------------------------------------------------

std::string SitoWebImageJson(const std::vector<std::string>& image_ids) {
  if (image_ids.empty()) return {};
  std::string json = "\"images\": [";
  for (size_t i = 0; i < image_ids.size(); ++i) {
    if (i > 0) json += ",";
    // The ids go in without escaping, so they must have passed SitoWebImageId, which turns away
    // quotes and backslashes; one of those would break the JSON text.
    json += "{\"id\": \"" + image_ids[i] + "\"}";
  }
  return json + "],";
}

platform::HeaderList SitoWebNewImageFields(const std::string& password, const std::string& jpeg_base64) {
  return {{"pass", password}, {"action", "newimage"}, {"dataimage", jpeg_base64}};
}

platform::HeaderList SitoWebListingFields(const std::string& password, bool update,
                                          const std::vector<std::string>& ad_lines, bool with_images,
                                          const std::string& image_json, const std::string& listing_id) {
  platform::HeaderList fields{{"pass", password}, {"action", update ? "updatelisting" : "newlisting"}};
  for (const std::string& line : ad_lines) {
    // The split is at the first equals sign, so a value may contain more of them: "titolo=a=b"
    // becomes the field titolo with the value "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) fields.emplace_back(line, "");
    else fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  // With images but no ids the field is sent empty; without images it is left out altogether. An
  // update that leaves the photos alone relies on that difference.
  if (with_images) fields.emplace_back("imagejson", image_json);
  // Despite its name, this field carries the id given by the site, not the ad's id in the local
  // database.
  if (update) fields.emplace_back("idannuncio", listing_id);
  return fields;
}

platform::HeaderList SitoWebListFields(const std::string& password) {
  return {{"action", "list"}, {"pass", password}};
}

platform::HeaderList SitoWebDeleteFields(const std::string& password, const std::string& listing_id) {
  return {{"pass", password}, {"action", "delete"}, {"listingID", listing_id}};
}

// --- answers ---------------------------------------------------------------------------------

bool SitoWebImageRefused(std::string_view answer) { return answer.find("\"error\":\"") != std::string_view::npos; }

// The whole trimmed body is taken as the id, so anything that cannot be one must be turned away
// here. An HTML page fails at its first "<" and a JSON object at its "{".
std::optional<std::string> SitoWebImageId(std::string_view answer) {
  std::string id = TrimText(answer);
  if (id.empty() || id.size() > kMaxIdLength) return std::nullopt;
  // Read as unsigned so that bytes above 0x7f compare as large values; where char is signed they
  // would be negative.
  for (unsigned char c : id)
    if (c <= ' ' || c >= 0x7f || c == '"' || c == '\\' || c == '<' || c == '>' || c == '{' || c == '}')
      return std::nullopt;
  return id;
}

bool SitoWebListingRefused(std::string_view answer) { return answer.find("\"errors\":") != std::string_view::npos; }

namespace {

using OrderedJson = nlohmann::ordered_json;

// The first text value of the key, depth-first in document order (the answer's depth is capped
// when it is read); nullptr when none.
const std::string* FirstText(const OrderedJson& value, const char* key) {
  if (value.is_object())
    for (auto it = value.begin(); it != value.end(); ++it) {
      // The ordered JSON type keeps the keys as the script wrote them, and that order decides the
      // result: {"a":{"id":"5"},"id":"7"} gives "5". A key whose value is a number does not match,
      // and the search goes on. The pointer refers into the parsed document, so it may be used
      // only while that document lives.
      if (it.key() == key && it->is_string()) return it->get_ptr<const std::string*>();
      if (const std::string* found = FirstText(*it, key)) return found;
    }
  if (value.is_array())
    for (const OrderedJson& item : value)
      if (const std::string* found = FirstText(item, key)) return found;
  return nullptr;
}

// The key's text: from the parsed answer when it is JSON, else by its marker.
std::string AnswerText(std::string_view answer, const char* key) {
  const OrderedJson doc = ReadAnswerJson<OrderedJson>(answer);
  if (doc.is_discarded()) return ExtractBetweenOrToEnd(answer, "\"" + std::string(key) + "\":\"", "\"");
  const std::string* found = FirstText(doc, key);
  // The text is copied out here because the document that owns it ends with this function.
  return found != nullptr ? *found : std::string();
}

}  // namespace

// Chooses between parsed JSON and marker search in the same way as AnswerText, so both look at the
// same id. True does not mean a usable id: {"id":""} passes here and SitoWebListingId then gives
// "", which the caller has to handle.
bool SitoWebListingHasId(std::string_view answer) {
  const OrderedJson doc = ReadAnswerJson<OrderedJson>(answer);
  if (doc.is_discarded()) return answer.find("\"id\":\"") != std::string_view::npos;
  return FirstText(doc, "id") != nullptr;
}

std::string SitoWebListingId(std::string_view answer) {
  std::string id = AnswerText(answer, "id");
  // Without a closing quote the marker search returns the rest of the answer, so this limit also
  // catches a long page taken for an id.
  if (id.size() > kMaxIdLength) return {};
  for (unsigned char c : id)
    if (c < ' ') return {};
  return id;
}

std::string SitoWebCreatedAtText(std::string_view created_at) {
  std::string date(created_at.substr(0, std::min<size_t>(10, created_at.size())));
  // substr throws when its start lies beyond the end, hence the length test. A bare date such as
  // "2024-05-03" therefore gives the date followed by a blank and no time.
  std::string time = created_at.size() > 11 ? std::string(created_at.substr(11, 8)) : std::string();
  return date + " " + time;
}

std::optional<std::vector<SitoWebListing>> SitoWebParseListings(std::string_view answer) {
  if (answer.find("\"listings\"") == std::string_view::npos) return std::nullopt;
  nlohmann::json doc = ReadAnswerJson(answer);
  if (doc.is_discarded()) {
    // Some scripts print notices before the JSON: take the outermost object.
    const size_t open = answer.find('{');
    const size_t close = answer.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    // The span runs from the first opening brace to the last closing one, so a notice with a brace
    // of its own makes this second attempt fail as well, and the answer is then no list.
    doc = ReadAnswerJson(answer.substr(open, close - open + 1));
  }
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto it = doc.find("listings");
  // No list and an empty list must stay apart: the verify run puts the old statuses back for
  // nullopt, but takes an empty list as the site's word that no ad is online.
  if (it == doc.end() || !it->is_array()) return std::nullopt;

  std::vector<SitoWebListing> listings;
  for (const nlohmann::json& item : *it) {
    if (!item.is_object()) continue;
    auto id = item.find("id");
    auto created = item.find("createdAt");
    if (id == item.end() || created == item.end() || !created->is_string()) continue;
    std::string id_text;
    // An id may come as text or as a whole number, so 42 and "42" give the same text. Other kinds
    // leave it empty and the listing is skipped below.
    if (id->is_string()) id_text = id->get<std::string>();
    else if (id->is_number_integer()) id_text = std::to_string(id->get<long long>());
    const std::string created_text = created->get<std::string>();
    // Nineteen characters are what "2024-05-03T14:07:09" takes up, so the date and the time are
    // both complete.
    if (id_text.empty() || id_text.size() > kMaxIdLength || created_text.size() < 19) continue;
    listings.push_back({id_text, SitoWebCreatedAtText(created_text)});
  }
  return listings;
}

bool SitoWebDeleteOk(std::string_view answer) {
  // The compact marker is tried first and counts wherever it stands. Parsing afterwards accepts
  // the same result written with blanks, as in "result": "ok", but only at the top level.
  if (answer.find("\"result\":\"ok\"") != std::string_view::npos) return true;
  nlohmann::json doc = ReadAnswerJson(answer);
  if (doc.is_discarded() || !doc.is_object()) return false;
  auto it = doc.find("result");
  return it != doc.end() && it->is_string() && it->get<std::string>() == "ok";
}

std::string SitoWebDeleteMessage(std::string_view answer) {
  return AnswerText(answer, "message");
}

// --- client ----------------------------------------------------------------------------------

bool SitoWebAddressAllowed(const std::string& url) { return IsHttpsOrLoopbackUrl(TrimText(url)); }

std::string SitoWebScriptUrl(const std::string& setting) {
  // The environment variable wins over the setting and is used untrimmed; when it is set but
  // empty, it counts as not set. The address chosen here still has to pass the test in Send.
  const char* over = std::getenv(EndpointVariable(Endpoint::SitoWeb).c_str());
  if (over != nullptr && *over != '\0') return over;
  return TrimText(setting);
}

std::string SitoWebAnswerHead(std::string_view answer, const std::string& password, size_t length) {
  std::string head(answer.substr(0, std::min(length, answer.size())));
  if (!password.empty()) {
    // The search resumes behind the three stars just written. Starting again at the same place
    // would never end for a password that is itself made of stars.
    for (size_t at = head.find(password); at != std::string::npos; at = head.find(password, at + 3))
      head.replace(at, password.size(), "***");
    // The password encoded as the form sends it.
    const std::string encoded = platform::UrlEncode(password);
    // When encoding changes nothing, the pass above has already replaced it.
    if (encoded != password)
      for (size_t at = head.find(encoded); at != std::string::npos; at = head.find(encoded, at + 3))
        head.replace(at, encoded.size(), "***");
  }
  for (char& c : head)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return head;
}

SitoWebClient::SitoWebClient(std::string url, std::string password, int read_timeout_ms)
    : url_(std::move(url)), password_(std::move(password)) {
  // Redirects are handled by Send instead of the HTTP client, because the client would go to the
  // next address before it could be tested. The address given here is not tested yet either; that
  // happens at each Send.
  http_.SetCookiesEnabled(true);
  http_.SetCookieJar(SharedCookieManager());
  http_.SetFollowRedirects(false);  // followed below, only to allowed addresses
  http_.SetAccept("text/html; */*");
  http_.SetUserAgent(GetUserAgent());
  http_.SetReadTimeout(std::chrono::milliseconds(read_timeout_ms));
  http_.SetConnectTimeout(std::chrono::milliseconds(SitoWebTiming().ConnectTimeoutMs));
}

SitoWebAnswer SitoWebClient::Send(const std::string& action, const platform::HeaderList& fields) {
  SitoWebAnswer answer;
  std::string url = url_;
  if (!SitoWebAddressAllowed(url)) {
    answer.Error = kSitoWebInsecureAddressText;
    AddLog("Sito Web " + action + " : indirizzo non protetto, richiesta non inviata");
    return answer;
  }
  const std::string body = FormBody(fields);
  // Once a redirect has turned the post into a GET it stays a GET: a 307 that follows a 302
  // repeats the GET, and the form is not sent again.
  bool post = true;
  platform::HttpResponse response;
  for (int hop = 0;; ++hop) {
    response = post ? http_.Post(url, body) : http_.Get(url);
    if (!response.Ok() || !IsRedirect(response.status)) break;
    const std::string next = ResolveLocation(url, response.Header("Location"));
    // Leaving here keeps the redirect as the final response, so a 302 without a usable Location
    // ends up as the error "HTTP 302".
    if (next.empty() || hop >= kMaxRedirects) break;
    // Tested before the next request, since a 307 or 308 would repeat the form with the password
    // in it.
    if (!SitoWebAddressAllowed(next)) {
      answer.Error = kSitoWebInsecureAddressText;
      AddLog("Sito Web " + action + " : reindirizzamento a un indirizzo non protetto, non seguito");
      return answer;
    }
    // 307 and 308 repeat the post; the others go on with a GET, without the form.
    if (response.status != 307 && response.status != 308) post = false;
    url = next;
  }

  answer.Status = response.status;
  if (!response.Ok()) {
    answer.Error = response.error.empty() ? "Nessuna risposta dal Sito Web" : response.error;
  } else if (response.body.size() > kMaxAnswerBytes) {
    answer.Error = "Risposta del Sito Web troppo grande";
  } else {
    // The body is kept for an HTTP error status too, so Error and Body can both be filled. The
    // publish job depends on this to show the script's own refusal instead of the bare status.
    answer.Body = std::move(response.body);
    if (answer.Status < 200 || answer.Status > 299) answer.Error = "HTTP " + std::to_string(answer.Status);
  }
  AddLog("Sito Web " + action + " : " + (answer.Status != 0 ? "HTTP " + std::to_string(answer.Status) : answer.Error) +
         " : " + SitoWebAnswerHead(answer.Body, password_));
  return answer;
}
