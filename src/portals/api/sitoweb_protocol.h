#pragma once
// The own web site's form-post script: the ad fields, the requests of each action, the
// answers, and one client that posts to the script. No widgets.
//
// Use:
//   SitoWebAdFields ad = SitoWebBuildAdFields(*Database, "12");
//   SitoWebClient client(url, password, SitoWebTiming().PublishReadTimeoutMs);
//   SitoWebAnswer a = client.Send("newlisting", SitoWebListingFields(password, false, ad.Lines, true, json, ""));
//   if (a.Ok() && !SitoWebListingRefused(a.Body)) id = SitoWebListingId(a.Body);
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"

class SqliteDb;

// Intervals of the connector, in one place that tests shorten.
struct SitoWebTimingValues {
  int PublishReadTimeoutMs = 120000;  // publish thread: longest wait without data
  int ListReadTimeoutMs = 60000;      // verify and delete
  int ConnectTimeoutMs = 30000;
  double PauseScale = 1.0;            // the random pauses between the steps (0: none)
};
SitoWebTimingValues& SitoWebTiming();
void ResetSitoWebTiming();
// A random pause of min_ms..max_ms (inclusive) times PauseScale.
void SitoWebPause(int min_ms, int max_ms);

// The ad as the site receives it. Lines are "name=value", in the order they are sent.
struct SitoWebAdFields {
  bool Found = false;  // the ad row exists
  std::string Title;
  std::string Body;
  std::string Price;
  std::string Reference;
  std::string CategoryCode;
  std::vector<std::string> Lines;
};
// Reads the ad, its category and its detail row. A missing ad gives Found false and no lines.
SitoWebAdFields SitoWebBuildAdFields(SqliteDb& db, const std::string& ad_id);
// Every CR LF, CR and LF as the two characters backslash and n.
std::string SitoWebEscapeNewLines(std::string_view text);

// --- requests: the fields of each action, in the order they are sent -------------------------

// The imagejson value: `"images": [{"id": "a"},{"id": "b"}],`; empty without ids.
std::string SitoWebImageJson(const std::vector<std::string>& image_ids);
platform::HeaderList SitoWebNewImageFields(const std::string& password, const std::string& jpeg_base64);
// newlisting or updatelisting: pass, action, the ad lines, imagejson (when with_images), and
// for an update idannuncio.
platform::HeaderList SitoWebListingFields(const std::string& password, bool update,
                                          const std::vector<std::string>& ad_lines, bool with_images,
                                          const std::string& image_json, const std::string& listing_id);
platform::HeaderList SitoWebListFields(const std::string& password);
platform::HeaderList SitoWebDeleteFields(const std::string& password, const std::string& listing_id);

// --- answers ---------------------------------------------------------------------------------

// newimage: the answer holds `"error":"`.
bool SitoWebImageRefused(std::string_view answer);
// The image id of a newimage answer (the trimmed body); nullopt when it cannot be an id (empty,
// too long, blanks, quotes, markup or control characters).
std::optional<std::string> SitoWebImageId(std::string_view answer);
// newlisting / updatelisting: the answer holds `"errors":`.
bool SitoWebListingRefused(std::string_view answer);
// The answer holds `"id":"`.
bool SitoWebListingHasId(std::string_view answer);
// The text after `"id":"` up to the next double quote (to the end without one); "" when the
// marker is missing or the id is too long to be one.
std::string SitoWebListingId(std::string_view answer);

struct SitoWebListing {
  std::string Id;
  std::string CreatedAt;  // "yyyy-mm-dd hh:mm:ss"
};
// "2024-05-03T14:07:09.123Z" -> "2024-05-03 14:07:09": characters 1-10, a blank, 12-19.
std::string SitoWebCreatedAtText(std::string_view created_at);
// The listings of a list answer; nullopt when the answer is not a list (no "listings" array
// in a JSON object). Listings without an id or a creation time are left out.
std::optional<std::vector<SitoWebListing>> SitoWebParseListings(std::string_view answer);
// delete: the answer holds `"result":"ok"` (or is a JSON object whose result is "ok").
bool SitoWebDeleteOk(std::string_view answer);
// The text after `"message":"` up to the next double quote (to the end without one).
std::string SitoWebDeleteMessage(std::string_view answer);

// --- the client ------------------------------------------------------------------------------

// "L'indirizzo del sito deve iniziare con https://" (the password is never sent in clear).
extern const char* const kSitoWebInsecureAddressText;
// An https address, or http to this PC (127.0.0.0/8, ::1, localhost): IsHttpsOrLoopbackUrl.
bool SitoWebAddressAllowed(const std::string& url);
// The script's address: BRIVOLAMPEX_SITOWEB_URL when set, else the setting's text.
std::string SitoWebScriptUrl(const std::string& setting);

struct SitoWebAnswer {
  int Status = 0;      // HTTP status; 0 when nothing came back
  std::string Body;    // the body received ("" when the request failed)
  std::string Error;   // why the request failed; "" when an answer came with a 2xx status
  bool Ok() const { return Error.empty(); }
  // The Part's reading: the body of a request that came through, "" for a failed one.
  const std::string& Text() const { return Body; }
};

// Posts the script's actions. One client per thread; cookies in the main window's store.
class SitoWebClient {
 public:
  SitoWebClient(std::string url, std::string password, int read_timeout_ms);
  // Posts the fields; redirects are followed only to allowed addresses. Logs the action, the
  // status and the head of the answer (the password never).
  SitoWebAnswer Send(const std::string& action, const platform::HeaderList& fields);

 private:
  std::string url_;
  std::string password_;
  platform::HttpClient http_;
};

// The first characters of an answer on one line, for logs and panels, the password hidden.
std::string SitoWebAnswerHead(std::string_view answer, const std::string& password, size_t length = 200);
