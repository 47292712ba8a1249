#pragma once
// Idealista's partner API as the connector uses it: the token cache, one request function,
// the action dispatcher, the paged property list, the vendor's image uploader, the answer
// cuts and the small look-ups on table_idealista_annunci. No widgets, except the list-row
// writer and the credentials check (user-interface thread).
//
//   IdealistaActionList a = {"action=itemlist", "codice=" + key, "accessemail=" + e, "accesstelefono=" + p};
//   IdealistaAnswer r = IdealistaDispatchAction(a);
//   if (IdealistaOperationOk(r.Text)) ...
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// Intervals of the connector in one place that tests shorten.
struct IdealistaTimingValues {
  int TokenTimeoutSeconds = 60;
  int RequestTimeoutSeconds = 120;
  int UploadTimeoutSeconds = 120;
  int ImageTimeoutSeconds = 20;
  int RetryPauseMs = 1000;     // between the download attempts of one photo
  double PauseScale = 1.0;     // the random pauses between the steps (0: none)
  int PollMs = 10;             // waits on the running imports
};
IdealistaTimingValues& IdealistaTiming();
void ResetIdealistaTiming();
// A random pause of min_ms..max_ms times PauseScale.
void IdealistaPause(int min_ms, int max_ms);

// The "psx=" line the vendor's relay scripts expect (the shared relay access token).
std::string IdealistaPsxLine();

// Lines "name=value".
using IdealistaActionList = std::vector<std::string>;
// The text after the first "=" of the first line whose name equals name (any case); "" when none.
std::string IdealistaActionValue(const IdealistaActionList& list, std::string_view name);

// What the pages of a property list say of each property, read while each page is checked:
// every object holding a propertyId key, as an object of only its own propertyId and state
// members, in list order (at most kIdealistaMaxListedProperties, Total counts them all).
// Readable when every page was whole JSON no deeper than answers are.
struct IdealistaListedProperties {
  bool Readable = false;
  size_t Total = 0;
  std::vector<nlohmann::ordered_json> Properties;
};

struct IdealistaAnswer {
  std::string Text;   // the answer body (or the error object)
  int Code = 0;       // HTTP status; 0 when none
  std::string Debug;  // the request's debug text
  bool ConnectionFailed = false;  // no answer at all (refused, dropped, timed out)
  bool TooLarge = false;          // refused past the size cap
  // A property list's pages as read (action itemlist only).
  std::shared_ptr<const IdealistaListedProperties> Listed = nullptr;
};
// What a failed list read says: too large, no connection, or the portal's code.
std::string IdealistaListFailureText(const IdealistaAnswer& answer, const std::string& what);

// --- answer cuts ---------------------------------------------------------------------------

// `"key":`
std::string IdealistaKeyMarker(std::string_view key);
// The cut from `"key":"` to the next double quote.
std::string IdealistaString(std::string_view text, std::string_view key);
// The cut from `"key":` to the next ",".
std::string IdealistaNumber(std::string_view text, std::string_view key);

// An answer, or one property of a list, read as JSON with its keys in document order
// (discarded when it is not JSON). Once read, its values come from here, never from a cut.
using IdealistaJson = nlohmann::ordered_json;
IdealistaJson IdealistaParse(std::string_view text);
// The first value of the key, depth-first in document order: a text as it is, a whole number
// or a boolean as written; "" when missing or not a single value.
std::string IdealistaJsonValue(const IdealistaJson& doc, std::string_view key);
// Every object holding the key, depth-first in document order.
std::vector<const IdealistaJson*> IdealistaObjectsWith(const IdealistaJson& doc, std::string_view key);
// The object's own member (nullptr when it is not an object or has no such member).
const IdealistaJson* IdealistaMember(const IdealistaJson& object, std::string_view key);
// A property's own value of the key: a member of the property, else of its address, features
// or operation object (first found in that order); never one of another nested object.
const IdealistaJson* IdealistaPropertyField(const IdealistaJson& property, std::string_view key);
// A single value as text: a text as it is, a whole number or a boolean as written, a decimal
// number in its shortest form ("" when that form needs an exponent); "" otherwise.
std::string IdealistaValueText(const IdealistaJson* value);
// The digits a trimmed text starts with, at most 20 ("123}" -> "123").
std::string IdealistaLeadingDigits(std::string_view text);
// The property's own propertyId when it is a whole number ("" otherwise).
std::string IdealistaPropertyId(const IdealistaJson& property);
// The property's price: the number of its price (as a whole or decimal number); "" when it is
// missing or not a number.
std::string IdealistaPriceOf(const IdealistaJson& property);
// The text of the property's first Italian description, its line breaks as CR LF.
std::string IdealistaItalianDescription(const IdealistaJson& property);
// The whole number after the first marker (blanks skipped); 0 when none.
long long IdealistaIntAfterMarker(std::string_view text, std::string_view marker);
// Backslash, double quote and line breaks escaped for a JSON string value.
std::string IdealistaJsonEscape(std::string_view text);
// The portal's full-size address of an image address; any other address unchanged.
std::string IdealistaFullImageUrl(const std::string& address);
// The properties of a list answer (its pages one after another): every object holding the
// key propertyId, as the whole text of that object, to be read with IdealistaParse. At most
// max_count are kept; Total counts them all. Not Readable (and empty) when the answer is not
// whole JSON pages or nests deeper than answers do.
struct IdealistaPropertyList {
  bool Readable = false;
  std::vector<std::string_view> Properties;  // views into the answer, in answer order
  size_t Total = 0;
};
IdealistaPropertyList IdealistaReadPropertyList(std::string_view answer, size_t max_count);
// The most properties a list of the account holds (100 pages of 100).
inline constexpr size_t kIdealistaMaxListedProperties = 10000;
// The lower-cased answer holds "successful operation".
bool IdealistaOperationOk(std::string_view answer);
// A 2xx answer that is whole JSON and holds "successful operation".
bool IdealistaWholeAnswerOk(const IdealistaAnswer& answer);
// "CODE : " + code + CR LF + answer + CR LF + debug.
std::string IdealistaCodeText(const IdealistaAnswer& answer);

// --- requests ------------------------------------------------------------------------------

std::string IdealistaApiBaseUrl();
// The token of the vendor's token script, cached until shortly before it expires.
IdealistaAnswer IdealistaGetToken(const std::string& email, const std::string& phone);
void IdealistaClearTokenCache();  // tests
// One partner API call. The token and the feed key go only to the API's own host. A 401 drops
// the cached token and the call is made once more with a new one.
IdealistaAnswer IdealistaApiRequest(const std::string& email, const std::string& phone, const std::string& feed_key,
                                    const std::string& method, const std::string& path, const std::string& body);
// Every page of /v1/properties joined (at most 100 pages), or a failure: a page that is not a
// whole, recognised answer (or a page missing from the count) fails the whole list, whose text
// is then an error object ("" when the server did not answer) and never reads as a success.
IdealistaAnswer IdealistaListProperties(const std::string& email, const std::string& phone,
                                        const std::string& feed_key, const std::string& state);
// The one entry point of the threads.
IdealistaAnswer IdealistaDispatchAction(const IdealistaActionList& list);
// One JPEG to the vendor's uploader; the answer is the image's public address.
IdealistaAnswer IdealistaUploadImages(const std::string& jpeg, const std::string& file_name, long long folder);
// A plain GET of a remote address (no credentials), the body capped.
IdealistaAnswer IdealistaGetPlain(const std::string& url, int timeout_seconds);

// --- the active-property list kept by verify all and the matching lister ----------------------

std::string IdealistaActiveListCacheGet();
void IdealistaActiveListCacheSet(const std::string& answer);

// --- look-ups and the list-row writer -------------------------------------------------------

bool IdealistaIsAdActive(const std::string& ad_id);
std::string IdealistaGetListingIdQuoted(const std::string& ad_id);
// Under DatabaseLock: the idannuncio of the first row whose adid is the property id.
bool IdealistaFindAdByListingId(const std::string& property_id, std::string& ad_id);
// The feed key is set; otherwise, unless silent, the missing-data warning and the options.
bool IdealistaCheckCredentials(bool silent);
extern const char* const kIdealistaMissingDataText;
// The row's status column (and "-" in the three after it) while the list shows Idealista.
void IdealistaSetRowStatus(int row, const std::string& ad_id, const std::string& text, bool dashes = false);
// "Attivo dd/mm/yyyy hh.mm.ss"; "dd/mm hh.mm" for the short form.
std::string IdealistaActiveText();
std::string IdealistaShortDateTime();
// The log window of the debug mode (TForm_Log); user-interface thread.
void IdealistaShowLog(const std::string& text);
