/*
 * Sends HTTP requests through libcurl and keeps cookies between them. The request methods build a
 * Hop and pass it to Send, which runs it with RunHop, stores the cookies of the answer and repeats
 * for each redirect it follows. RunHop drives one transfer on the client's curl handles, while the
 * callbacks fill a Transfer and move its activity clock for the read timeout. CookieJar locks its
 * own list, so one jar can serve several clients; a client itself has no lock and handles one
 * request at a time. Failures come back as text in the response's error.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace platform {

namespace {

// Expiry times are capped here, which keeps the year that HttpDate prints at four digits.
constexpr std::int64_t kLastExpiry = 253402300799;  // 9999-12-31 23:59:59 UTC

// Clients may be built on several threads at once, and curl's global set-up must be run one time
// before its handles are made.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast is needed because tolower is undefined for a negative char, as bytes above 127 can
  // be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  // The sizes are compared first, since std::equal would read past the end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string path;
};

// Fills the parts with scheme and host in lower case, so later comparisons can be exact, and "/"
// for a missing path. False when the address cannot be read or has no host.
bool SplitUrl(std::string_view url, UrlParts& parts) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return false;
  // With flags 0 curl does not supply a missing scheme, so an address without one is refused.
  bool ok = curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
  auto get = [&](CURLUPart what, std::string& out) {
    char* text = nullptr;
    if (curl_url_get(handle, what, &text, 0) == CURLUE_OK && text != nullptr) out = text;
    curl_free(text);
  };
  if (ok) {
    get(CURLUPART_SCHEME, parts.scheme);
    get(CURLUPART_HOST, parts.host);
    get(CURLUPART_PATH, parts.path);
    parts.scheme = Lower(parts.scheme);
    parts.host = Lower(parts.host);
    if (parts.path.empty()) parts.path = "/";
    ok = !parts.host.empty();
  }
  curl_url_cleanup(handle);
  return ok;
}

bool DomainMatch(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool PathMatch(const std::string& request_path, const std::string& cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // The request path is longer than the cookie path by now, so the index is in range. "/shop"
  // covers "/shop/cart", with '/' at 5, but not "/shopping", with 'p' there.
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

// The folder of the request path, used when a cookie names no path: "/a/b" gives "/a", "/a" gives
// "/".
std::string DefaultPath(const std::string& request_path) {
  if (request_path.empty() || request_path[0] != '/') return "/";
  size_t slash = request_path.rfind('/');
  return slash == 0 ? "/" : request_path.substr(0, slash);
}

// Expiry 0 marks a session cookie and never counts as expired. The parsers therefore use 1 for a
// time that is already over.
bool Expired(const Cookie& cookie, std::int64_t now) {
  return cookie.expires != 0 && cookie.expires <= now;
}

bool ReadInteger(std::string_view text, std::int64_t& value) {
  text = Trim(text);
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // At most 15 digits are taken, so neither the value nor the sum of the current time and a
  // max-age can overflow 64 bits.
  if (text.empty() || text.size() > 15) return false;
  value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  return true;
}

// Gives at least one segment, even for an empty text, and keeps empty ones: "a;;b" gives "a", ""
// and "b". The segments are views, so the text must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    segments.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return segments;
}

// Domain of a cookie against the address it came from.
CookieParse FitDomain(std::string_view domain_attribute, const UrlParts& url, Cookie& cookie) {
  std::string domain = Lower(Trim(domain_attribute));
  while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
  // Without a domain the cookie belongs to the exact host that sent it, not to the hosts below it.
  if (domain.empty()) {
    cookie.domain = url.host;
    cookie.host_only = true;
    return CookieParse::Ok;
  }
  if (!DomainMatch(url.host, domain)) return CookieParse::Rejected;
  // A name without a dot, such as "test", would cover all the hosts under it. It is accepted only
  // when it is the host itself, as with "localhost".
  if (domain.find('.') == std::string::npos && domain != url.host) return CookieParse::Rejected;
  cookie.domain = domain;
  cookie.host_only = false;
  return CookieParse::Ok;
}

// domain, subdomains flag, path, secure, expiry, name, value (tab separated).
CookieParse ParseNetscapeLine(std::string_view line, const UrlParts& url, Cookie& cookie) {
  std::vector<std::string_view> fields = Split(line, '\t');
  if (fields.size() != 7) return CookieParse::Bad;
  std::string_view domain = fields[0];
  if (StartsWithText(domain, "#HttpOnly_")) {
    cookie.http_only = true;
    // Takes off the 10 characters of "#HttpOnly_", leaving the domain.
    domain.remove_prefix(10);
  }
  std::int64_t expires = 0;
  if (!ReadInteger(fields[4], expires) || Trim(fields[5]).empty()) return CookieParse::Bad;
  cookie.name = std::string(Trim(fields[5]));
  cookie.value = std::string(fields[6]);
  cookie.path = fields[2].empty() || fields[2][0] != '/' ? "/" : std::string(fields[2]);
  cookie.secure = SameText(fields[3], "TRUE");
  // A negative expiry becomes 1, a time long past, while 0 stays a session cookie.
  cookie.expires = expires < 0 ? 1 : std::min(expires, kLastExpiry);
  CookieParse fit = FitDomain(domain, url, cookie);
  // FitDomain has just cleared host_only for a named domain. A subdomains flag other than TRUE
  // sets it again when that domain is the host itself.
  if (fit == CookieParse::Ok && !SameText(fields[1], "TRUE") && cookie.domain == url.host)
    cookie.host_only = true;
  return fit;
}

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// ---- cookies ----

CookieParse ParseServerCookie(std::string_view line, std::string_view url, Cookie& cookie) {
  // Starts from defaults, so nothing is left over from an earlier use of the caller's cookie.
  cookie = Cookie{};
  line = Trim(line);
  if (StartsWithText(line, "Set-Cookie:")) line = Trim(line.substr(11));
  UrlParts parts;
  // An unreadable address gives Rejected, not Bad: the line is not to blame, and AddServerCookies
  // empties the jar on Bad.
  if (!SplitUrl(url, parts)) return CookieParse::Rejected;
  // Tabs without any semicolon mark the tab-separated form; all other lines are read as Set-Cookie
  // text.
  if (line.find('\t') != std::string_view::npos && line.find(';') == std::string_view::npos)
    return ParseNetscapeLine(line, parts, cookie);

  std::vector<std::string_view> segments = Split(line, ';');
  std::string_view pair = segments[0];
  size_t equal = pair.find('=');
  // A name is required, but an empty value is fine. The cut is at the first '=', so "a=b=c" is
  // named "a" and holds "b=c".
  if (equal == std::string_view::npos || Trim(pair.substr(0, equal)).empty()) return CookieParse::Bad;
  cookie.name = std::string(Trim(pair.substr(0, equal)));
  cookie.value = std::string(Trim(pair.substr(equal + 1)));

  std::string_view domain;
  std::string path;
  bool has_max_age = false;
  std::int64_t max_age = 0;
  for (size_t i = 1; i < segments.size(); ++i) {
    std::string_view attribute = Trim(segments[i]);
    size_t eq = attribute.find('=');
    // For an attribute without '=', such as "secure", eq is npos and substr takes the whole text
    // as the key.
    std::string key = Lower(Trim(attribute.substr(0, eq)));
    std::string_view value = eq == std::string_view::npos ? std::string_view() : Trim(attribute.substr(eq + 1));
    if (key == "expires") {
      time_t when = curl_getdate(std::string(value).c_str(), nullptr);
      if (when == -1) return CookieParse::Bad;
      // A date at or before 1970 becomes 1, since 0 would turn the expired cookie into a session
      // cookie.
      cookie.expires = when <= 0 ? 1 : std::min<std::int64_t>(when, kLastExpiry);
    } else if (key == "max-age") {
      // An unreadable max-age is passed over, while an unreadable expires date makes the whole
      // line Bad.
      has_max_age = ReadInteger(value, max_age) || has_max_age;
    } else if (key == "domain") {
      domain = value;
    } else if (key == "path") {
      path = std::string(value);
    } else if (key == "secure") {
      cookie.secure = true;
    } else if (key == "httponly") {
      cookie.http_only = true;
    }
  }
  // Applied after the loop, so max-age wins over expires in whichever order they come. A max-age
  // of 0 gives expiry 1, which makes the jar delete the cookie.
  if (has_max_age) cookie.expires = max_age <= 0 ? 1 : std::min(Now() + max_age, kLastExpiry);
  cookie.path = path.empty() || path[0] != '/' ? DefaultPath(parts.path) : path;
  return FitDomain(domain, parts, cookie);
}

// Uses the English name tables above because strftime would follow the locale. For 0 the result is
// "Thu, 01 Jan 1970 00:00:00 GMT".
std::string HttpDate(std::int64_t seconds) {
  time_t when = static_cast<time_t>(std::clamp<std::int64_t>(seconds, 0, kLastExpiry));
  std::tm tm{};
  // gmtime_r fills the local tm; gmtime would share one buffer among threads.
  gmtime_r(&when, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// A session cookie is written without expires. The leading dot marks a cookie that the hosts below
// the domain get too.
std::string ServerCookieLine(const Cookie& cookie) {
  std::string line = cookie.name + "=" + cookie.value;
  if (cookie.expires != 0) line += "; expires=" + HttpDate(cookie.expires);
  line += "; path=" + cookie.path;
  line += "; domain=" + (cookie.host_only ? cookie.domain : "." + cookie.domain);
  if (cookie.secure) line += "; secure";
  if (cookie.http_only) line += "; httponly";
  return line;
}

// The caller holds mutex_, which cannot be locked twice. Name, domain and path together identify a
// cookie: an expired one removes its match, which is how servers delete cookies, and a newer one
// overwrites it without changing its place.
void CookieJar::AddLocked(const Cookie& cookie) {
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  if (Expired(cookie, Now())) {
    if (same != cookies_.end()) cookies_.erase(same);
  } else if (same != cookies_.end()) {
    *same = cookie;
  } else {
    cookies_.push_back(cookie);
  }
}

void CookieJar::Add(const Cookie& cookie) {
  std::lock_guard<std::mutex> lock(mutex_);
  AddLocked(cookie);
}

// False only for a Bad line. A Rejected cookie leaves the jar as it was and still gives true.
bool CookieJar::AddServerCookie(std::string_view line, std::string_view url) {
  Cookie cookie;
  CookieParse result = ParseServerCookie(line, url, cookie);
  if (result == CookieParse::Ok) Add(cookie);
  return result != CookieParse::Bad;
}

// Holds the lock for the whole list, so other threads do not see half of it. A Bad line stops the
// work and empties the jar, including cookies held before the call.
bool CookieJar::AddServerCookies(const std::vector<std::string>& lines, std::string_view url) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& line : lines) {
    Cookie cookie;
    CookieParse result = ParseServerCookie(line, url, cookie);
    if (result == CookieParse::Bad) {
      cookies_.clear();
      return false;
    }
    if (result == CookieParse::Ok) AddLocked(cookie);
  }
  return true;
}

// Expired cookies are left out of the copy but stay in the jar.
std::vector<Cookie> CookieJar::Cookies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Cookie> valid;
  std::int64_t now = Now();
  for (const Cookie& c : cookies_)
    if (!Expired(c, now)) valid.push_back(c);
  return valid;
}

std::string CookieJar::CookieHeader(std::string_view url) const {
  UrlParts parts;
  if (!SplitUrl(url, parts)) return {};
  std::vector<Cookie> matching;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::int64_t now = Now();
    for (const Cookie& c : cookies_) {
      if (Expired(c, now)) continue;
      // A host-only cookie needs the exact host; the others also go to hosts below their domain.
      if (c.host_only ? parts.host != c.domain : !DomainMatch(parts.host, c.domain)) continue;
      if (!PathMatch(parts.path, c.path)) continue;
      if (c.secure && parts.scheme != "https") continue;
      matching.push_back(c);
    }
  }
  // Longer paths go first, so "/shop" comes before "/". The stable sort keeps the jar's order
  // among paths of equal length.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const Cookie& a, const Cookie& b) { return a.path.size() > b.path.size(); });
  std::string header;
  for (const Cookie& c : matching) {
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

// Goes through Cookies(), which takes and releases the lock itself, so the lock must not be held
// here. An empty text selects every unexpired cookie.
std::string CookieJar::ServerCookieLines(std::string_view domain_contains) const {
  std::string lines;
  for (const Cookie& c : Cookies())
    if (c.domain.find(Lower(domain_contains)) != std::string::npos) lines += ServerCookieLine(c) + "\r\n";
  return lines;
}

void CookieJar::RemoveDomainContaining(std::string_view text) {
  std::string needle = Lower(text);
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty text is found in every domain and so empties the jar.
  std::erase_if(cookies_, [&](const Cookie& c) { return c.domain.find(needle) != std::string::npos; });
}

void CookieJar::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  cookies_.clear();
}

// ---- responses and forms ----

std::string HttpResponse::Header(std::string_view name) const {
  // The first header of that name wins. A missing header and an empty one both give an empty text.
  for (const auto& [key, value] : headers)
    if (SameText(key, name)) return value;
  return {};
}

// Needed for headers that may repeat, such as Set-Cookie, where each value is a cookie of its own.
std::vector<std::string> HttpResponse::HeaderValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers)
    if (SameText(key, name)) values.push_back(value);
  return values;
}

void MultipartForm::AddField(const std::string& name, const std::string& value) {
  parts_.push_back(Part{name, value, {}, {}, {}});
}

// Just the path is stored; RunHop hands it to curl when sending, so the file must still be there
// then. Without a file_name the last part of the path is shown: "/tmp/a.pdf" gives "a.pdf".
void MultipartForm::AddFile(const std::string& name, const std::string& path,
                            const std::string& content_type, const std::string& file_name) {
  std::string shown = file_name.empty() ? std::filesystem::path(path).filename().string() : file_name;
  parts_.push_back(Part{name, {}, path, shown, content_type});
}

// The empty path makes RunHop send the bytes from memory, while the file name makes the part look
// like an uploaded file.
void MultipartForm::AddBytes(const std::string& name, const std::string& file_name,
                             const std::string& bytes, const std::string& content_type) {
  parts_.push_back(Part{name, bytes, {}, file_name, content_type});
}

namespace {
std::mutex user_agent_mutex;
std::string default_user_agent;
}  // namespace

// Reaches only clients built afterwards, as the constructor copies the text.
void SetDefaultUserAgent(const std::string& user_agent) {
  std::lock_guard<std::mutex> lock(user_agent_mutex);
  default_user_agent = user_agent;
}

std::string DefaultUserAgent() {
  std::lock_guard<std::mutex> lock(user_agent_mutex);
  return default_user_agent;
}

// Encodes for form bodies, where a space is '+': "a b&c" gives "a+b%26c". Other characters go byte
// by byte, so a UTF-8 "é" becomes "%C3%A9".
std::string UrlEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// ---- client ----

struct HttpClient::Hop {
  std::string method;  // upper case
  std::string url;
  // Kept apart from body because a POST with an empty body still has to be sent as one with a
  // body.
  bool has_body = false;
  std::string body;
  std::string content_type;
  // Not owned: points to the caller's form, which stays alive because Send returns only when the
  // request is over.
  const MultipartForm* form = nullptr;
};

// What one hop collects. The callbacks write into it through pointers, so it must outlive the
// transfer, and each hop gets a new one.
struct HttpClient::Transfer {
  std::string body;
  HeaderList headers;
  std::string status_text;
  std::chrono::steady_clock::time_point last_activity;
  curl_off_t sent = 0;
  curl_off_t received = 0;
  // These two flags record why a callback stopped the transfer, since curl's own code would not
  // tell.
  bool too_large = false;
  bool aborted = false;
  char error[CURL_ERROR_SIZE] = {};
};

namespace {

using Clock = std::chrono::steady_clock;

struct BodySink {
  std::string* body;
  Clock::time_point* last_activity;
  size_t limit;
  bool* too_large;
};

// Gets the body as curl unpacks it, so the cap counts unpacked bytes.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t n = size * count;
  // Written as a subtraction so the sum cannot overflow. With a limit of 100 and 90 bytes held, a
  // block of 20 is over the 10 left and stops the transfer. A limit of 0 means no cap.
  if (sink->limit > 0 && (sink->body->size() > sink->limit || n > sink->limit - sink->body->size())) {
    *sink->too_large = true;
    return 0;  // stops the transfer
  }
  sink->body->append(data, n);
  *sink->last_activity = Clock::now();
  return n;
}

struct HeaderSink {
  HeaderList* headers;
  std::string* status_text;
  Clock::time_point* last_activity;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<HeaderSink*>(user);
  *sink->last_activity = Clock::now();
  // Each header line arrives with its line end, which Trim removes. The blank line that closes the
  // headers has no colon and adds nothing.
  std::string_view line = Trim(std::string_view(data, size * count));
  if (line.starts_with("HTTP/")) {  // a new answer (after 100 Continue, say)
    sink->headers->clear();
    std::vector<std::string_view> words = Split(line, ' ');
    // Finds where the reason text starts: for "HTTP/1.1 404 Not Found" it is 8 + 3 + 2 = 13.
    // Without a reason it is the end of the line, giving an empty text.
    size_t text_start = words.size() > 2 ? words[0].size() + words[1].size() + 2 : line.size();
    *sink->status_text = std::string(Trim(line.substr(std::min(text_start, line.size()))));
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    sink->headers->emplace_back(std::string(Trim(line.substr(0, colon))),
                                std::string(Trim(line.substr(colon + 1))));
  }
  return size * count;
}

struct ProgressSink {
  Clock::time_point* last_activity;
  curl_off_t* sent;
  curl_off_t* received;
  const HttpClient::ProgressHandler* handler;
  bool* aborted;
};

int OnProgress(void* user, curl_off_t receive_total, curl_off_t received, curl_off_t send_total, curl_off_t sent) {
  auto* sink = static_cast<ProgressSink*>(user);
  // curl calls this while nothing moves too, so the clock advances just when a count has changed;
  // otherwise the read timeout could never run out.
  if (received != *sink->received || sent != *sink->sent) {
    *sink->received = received;
    *sink->sent = sent;
    *sink->last_activity = Clock::now();
  }
  // The handler gets the sent counts first, the reverse of curl's order. A false from it cancels
  // the request.
  if (*sink->handler && !(*sink->handler)(sent, send_total, received, receive_total)) {
    *sink->aborted = true;
    return 1;  // curl drops the connection
  }
  return 0;
}

bool HasHeader(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return SameText(h.first, name); });
}

// Other 3xx answers, such as 304, are handed to the caller as they are.
bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string HostOf(const std::string& url) {
  UrlParts parts;
  return SplitUrl(url, parts) ? parts.host : std::string();
}

struct SlistGuard {
  curl_slist* list = nullptr;
  ~SlistGuard() { curl_slist_free_all(list); }
  void Add(const std::string& line) {
    // On failure curl returns null and leaves the old list intact, so the old pointer is kept for
    // the guard to free.
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  }
};

struct MimeGuard {
  curl_mime* mime = nullptr;
  ~MimeGuard() { curl_mime_free(mime); }
};

}  // namespace

// A handle that could not be made stays null, and Send reports that as an error.
HttpClient::HttpClient() : user_agent_(DefaultUserAgent()), jar_(std::make_shared<CookieJar>()) {
  InitCurlOnce();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
  if (easy_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(easy_));
  if (multi_ != nullptr) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// Replaces all headers of that name, whatever their case; AddHeader alone would send the name
// twice.
void HttpClient::SetHeader(const std::string& name, const std::string& value) {
  RemoveHeader(name);
  AddHeader(name, value);
}

void HttpClient::AddHeader(const std::string& name, const std::string& value) {
  headers_.emplace_back(name, value);
}

void HttpClient::RemoveHeader(const std::string& name) {
  std::erase_if(headers_, [&](const auto& h) { return SameText(h.first, name); });
}

void HttpClient::SetCookieJar(std::shared_ptr<CookieJar> jar) {
  // A null jar is replaced by a new empty one, so jar_ can be used without a test.
  jar_ = jar ? std::move(jar) : std::make_shared<CookieJar>();
}

HttpResponse HttpClient::Get(const std::string& url) { return Send(Hop{"GET", url, false, {}, {}, nullptr}); }

HttpResponse HttpClient::Post(const std::string& url, const std::string& body, const std::string& content_type) {
  return Send(Hop{"POST", url, true, body, content_type, nullptr});
}

HttpResponse HttpClient::PostForm(const std::string& url, const HeaderList& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += UrlEncode(name) + "=" + UrlEncode(value);
  }
  return Post(url, body, "application/x-www-form-urlencoded");
}

HttpResponse HttpClient::PostJson(const std::string& url, const std::string& json) {
  return Post(url, json, "application/json; charset=utf-8");
}

HttpResponse HttpClient::PostMultipart(const std::string& url, const MultipartForm& form) {
  return Send(Hop{"POST", url, true, {}, {}, &form});
}

HttpResponse HttpClient::Put(const std::string& url, const std::string& body, const std::string& content_type) {
  return Send(Hop{"PUT", url, true, body, content_type, nullptr});
}

HttpResponse HttpClient::Patch(const std::string& url, const std::string& body, const std::string& content_type) {
  return Send(Hop{"PATCH", url, true, body, content_type, nullptr});
}

HttpResponse HttpClient::Delete(const std::string& url, const std::string& body, const std::string& content_type) {
  // An empty body makes this a plain DELETE without content headers.
  return Send(Hop{"DELETE", url, !body.empty(), body, content_type, nullptr});
}

HttpResponse HttpClient::Request(const std::string& method, const std::string& url, const std::string& body,
                                 const std::string& content_type) {
  std::string verb = method;
  // RunHop and the test below compare with upper-case names, so "head" would otherwise miss its
  // special treatment.
  for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A body given for GET or HEAD is dropped.
  bool has_body = !(verb == "GET" || verb == "HEAD" || (verb == "DELETE" && body.empty()));
  return Send(Hop{verb, url, has_body, has_body ? body : std::string(), content_type, nullptr});
}

// Groups curl's codes into a few messages for the user; a code not listed gets the general one.
// The detail, if there is one, follows in brackets.
std::string TransportErrorText(int curl_code, const std::string& detail) {
  const char* text = "Comunicazione con il server non riuscita";
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      text = "Connessione al server non riuscita";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      text = "Il server non ha risposto in tempo (timeout)";
      break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SSL_CONNECT_ERROR:
      text = "Il server ha rifiutato o interrotto la connessione";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      text = "Il certificato di sicurezza del server non è valido";
      break;
    default:
      break;
  }
  return detail.empty() ? text : std::string(text) + " (dettaglio: " + detail + ")";
}

// Runs one request to its end without following redirects. True when error stayed empty; the
// answer is then in transfer.
bool HttpClient::RunHop(const Hop& hop, bool drop_authorization, Clock::time_point deadline,
                        Transfer& transfer, std::string& error) {
  CURL* easy = static_cast<CURL*>(easy_);
  CURLM* multi = static_cast<CURLM*>(multi_);
  // Clears the options of the previous hop, which still point to data that no longer exists. Open
  // connections are kept for reuse.
  curl_easy_reset(easy);

  curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
  // Keeps a request from reaching other schemes that curl supports, such as file.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Send follows redirects itself, so that cookies, method and Authorization are decided anew for
  // each address.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // An empty text turns proxies off, including those named in environment variables.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // Stops curl from using signals for timeouts, which do not go together with several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  // With 2 the name in the certificate must match the host.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty text offers all the compressions this curl supports and makes it unpack the answer.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
  if (connect_timeout_.count() > 0)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_.count()));
  if (!user_agent_.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent_.c_str());

  // The sinks are locals that curl keeps pointers to, so the handle must leave the multi handle
  // before this method returns.
  BodySink body_sink{&transfer.body, &transfer.last_activity, max_answer_bytes_, &transfer.too_large};
  HeaderSink header_sink{&transfer.headers, &transfer.status_text, &transfer.last_activity};
  ProgressSink progress_sink{&transfer.last_activity, &transfer.sent, &transfer.received, &progress_,
                             &transfer.aborted};
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body_sink);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &header_sink);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &progress_sink);
  // Without this curl never calls OnProgress, and neither the byte counts nor the cancelling would
  // work.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

  SlistGuard headers;
  bool custom_type = HasHeader(headers_, "Content-Type");
  for (const auto& [name, value] : headers_) {
    if (drop_authorization && SameText(name, "Authorization")) continue;
    if (hop.form != nullptr && SameText(name, "Content-Type")) continue;  // curl adds the boundary
    // A line break inside a header would start another header in the request, so such an entry is
    // left out.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      continue;
    // curl takes "Name:" as an order to remove the header; "Name;" is its way to send one with no
    // value.
    headers.Add(name + (value.empty() ? ";" : ": " + value));
  }
  // Removes the Expect header that curl adds for larger bodies, which would hold the body back
  // until the server agrees.
  headers.Add("Expect:");
  // With no type given, "Content-Type:" suppresses the form type that curl would add by itself. A
  // type set through the client's own headers takes precedence.
  if (hop.has_body && hop.form == nullptr && !custom_type)
    headers.Add(hop.content_type.empty() ? "Content-Type:" : "Content-Type: " + hop.content_type);
  if (cookies_enabled_) {
    std::string cookie = jar_->CookieHeader(hop.url);
    if (!cookie.empty()) headers.Add("Cookie: " + cookie);
  }
  // curl does not copy the list, so the guard has to live until the transfer ends.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

  MimeGuard mime;
  if (hop.form != nullptr) {
    mime.mime = curl_mime_init(easy);
    for (const MultipartForm::Part& part : hop.form->Parts()) {
      curl_mimepart* mime_part = curl_mime_addpart(mime.mime);
      curl_mime_name(mime_part, part.name.c_str());
      if (!part.file_path.empty()) {
        if (curl_mime_filedata(mime_part, part.file_path.c_str()) != CURLE_OK) {
          error = "File non leggibile: " + part.file_path;
          // The handle is not in the multi handle yet, so leaving here needs no removal.
          return false;
        }
      } else {
        curl_mime_data(mime_part, part.value.data(), part.value.size());
      }
      // Has to come after curl_mime_filedata, which sets the name from the path and would
      // overwrite this one.
      if (!part.file_name.empty()) curl_mime_filename(mime_part, part.file_name.c_str());
      if (!part.content_type.empty()) curl_mime_type(mime_part, part.content_type.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime.mime);
    if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.has_body) {
    // The explicit size lets a body contain zero bytes. curl reads it straight from hop.body,
    // which must stay unchanged during the transfer.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, hop.body.data());
    if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.method == "HEAD") {
    // Tells curl not to wait for a body; changing just the method name to HEAD would leave it
    // waiting for one.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (hop.method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  // The read timeout counts from here until the first data moves.
  transfer.last_activity = Clock::now();
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    error = "Impossibile avviare la richiesta HTTP";
    return false;
  }
  bool has_deadline = total_timeout_.count() > 0;
  int running = 1;
  while (error.empty()) {
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK) {
      error = curl_multi_strerror(code);
      break;
    }
    // Tested before the timeouts, so a transfer that has just finished is not reported as late.
    if (running == 0) break;
    Clock::time_point now = Clock::now();
    auto wait = std::chrono::milliseconds(100);
    if (read_timeout_.count() > 0) {
      Clock::time_point idle_end = transfer.last_activity + read_timeout_;
      if (now >= idle_end) {
        error = "Timeout di lettura: nessun dato dal server per " + std::to_string(read_timeout_.count()) + " ms";
        break;
      }
      // Shortens the wait to the time left: 30 ms before the limit it is 30, not 100. Rounding up
      // keeps a rest below one millisecond from becoming 0 and spinning the loop.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(idle_end - now));
    }
    if (has_deadline) {
      // The deadline comes from Send and covers all the hops together, while the read timeout
      // starts again with each hop.
      if (now >= deadline) {
        error = "Timeout: la richiesta non si è conclusa entro " + std::to_string(total_timeout_.count()) + " ms";
        break;
      }
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 1)), nullptr);
  }
  if (error.empty()) {
    int queued = 0;
    CURLcode result = CURLE_OK;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued))
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    // The flags are looked at before curl's result, which for these two cases is just a general
    // error about a callback.
    if (transfer.too_large)
      error = "Risposta del server troppo grande (oltre " + std::to_string(max_answer_bytes_) + " byte)";
    else if (transfer.aborted)
      error = "Richiesta interrotta";
    else if (result != CURLE_OK)
      error = TransportErrorText(result, transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(result));
  }
  // Done after a timeout too: it drops the unfinished transfer and lets the next hop add the same
  // handle again.
  curl_multi_remove_handle(multi, easy);
  return error.empty();
}

// Runs the request and its redirects and always gives a response; exceptions derived from
// std::exception become its error text. The last response is also kept in last_.
HttpResponse HttpClient::Send(Hop hop) {
  HttpResponse response;
  try {
    if (easy_ == nullptr || multi_ == nullptr) throw std::runtime_error("libcurl non disponibile");
    Clock::time_point deadline = Clock::now() + total_timeout_;
    std::string first_host = HostOf(hop.url);
    bool drop_authorization = false;
    for (int redirects = 0;; ++redirects) {
      Transfer transfer;
      std::string error;
      bool done = RunHop(hop, drop_authorization, deadline, transfer, error);
      CURL* easy = static_cast<CURL*>(easy_);
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      char* effective = nullptr;
      curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
      // Forgets the answer of the previous hop, so that a failure now does not carry its headers
      // or body.
      response = HttpResponse{};
      response.url = effective != nullptr ? effective : hop.url;
      if (!done) {
        response.error = error.empty() ? "Richiesta HTTP non riuscita" : error;
        // A status may have come before the failure, for example when the body broke off. It goes
        // here, while status stays at its default.
        response.received_status = static_cast<int>(status);
        break;
      }
      response.status = static_cast<int>(status);
      response.status_text = std::move(transfer.status_text);
      response.headers = std::move(transfer.headers);
      response.body = std::move(transfer.body);
      // Stored before the redirect is followed, so the next hop already sends them. Lines are
      // added one by one, so a Bad one is skipped without emptying the jar.
      if (cookies_enabled_)
        for (const std::string& line : response.HeaderValues("Set-Cookie")) jar_->AddServerCookie(line, hop.url);

      char* location = nullptr;
      // curl gives the target as a full address, even when the Location header was relative.
      curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
      if (!follow_redirects_ || !IsRedirect(status) || location == nullptr) break;
      // With a maximum of 5, five redirects are followed and a sixth one gives the error.
      if (redirects >= max_redirects_) {
        response.error = "Troppi reindirizzamenti";
        response.received_status = response.status;
        response.status = 0;
        response.body.clear();
        break;
      }
      // Copied because the text belongs to the curl handle, which the next RunHop resets.
      std::string next = location;
      if (!StartsWithText(next, "http://") && !StartsWithText(next, "https://")) break;
      // A 303 turns everything but HEAD into GET, and 301 or 302 do so for POST. With 307 and 308
      // the method and body are sent again unchanged.
      if ((status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST")) {
        hop.method = "GET";
        hop.has_body = false;
        hop.body.clear();
        hop.form = nullptr;
      }
      hop.url = next;
      // Once another host has been visited the Authorization header stays off, even if a later
      // redirect leads back to the first host.
      if (HostOf(next) != first_host) drop_authorization = true;
    }
  } catch (const std::exception& e) {
    response = HttpResponse{};
    response.url = hop.url;
    response.error = e.what();
  }
  last_ = response;
  return response;
}

}  // namespace platform
