#pragma once
// HTTP client over libcurl: one HttpClient per thread; a CookieJar may be shared by several.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, without a leading dot
  std::string path = "/";
  bool host_only = false;  // sent to exactly `domain`, not to its subdomains
  bool secure = false;
  bool http_only = false;
  std::int64_t expires = 0;  // seconds since 1970 (UTC); 0 = session cookie
};

enum class CookieParse {
  Ok,        // read and fit for the address
  Rejected,  // readable, but its domain does not belong to the address: ignored
  Bad,       // unreadable: no name=value pair, or an expiry date that cannot be read
};

// Reads one Set-Cookie value (an optional "Set-Cookie:" prefix is allowed) or one line of a
// Netscape cookie file, as received from url.
CookieParse ParseServerCookie(std::string_view line, std::string_view url, Cookie& cookie);
// The cookie as one Set-Cookie line: name=value, expires, path, domain, secure, httponly.
std::string ServerCookieLine(const Cookie& cookie);
// "Fri, 31 Dec 9999 23:59:59 GMT"
std::string HttpDate(std::int64_t seconds);

// A thread-safe cookie store.
class CookieJar {
 public:
  // Stores a cookie received from url; false when the line is unreadable.
  bool AddServerCookie(std::string_view line, std::string_view url);
  // Adds every line under one lock. An unreadable line empties the jar, stops and gives false.
  bool AddServerCookies(const std::vector<std::string>& lines, std::string_view url);
  // Replaces the cookie of the same name, domain and path; an expired one removes it.
  void Add(const Cookie& cookie);
  // The cookies still valid, in the order they were first stored.
  std::vector<Cookie> Cookies() const;
  // "a=1; b=2" for a request to url ("" when none applies).
  std::string CookieHeader(std::string_view url) const;
  // One Set-Cookie line, ended by CR LF, per cookie whose domain contains the text (all when
  // the text is empty): the form stored in table_cookie.
  std::string ServerCookieLines(std::string_view domain_contains = {}) const;
  void RemoveDomainContaining(std::string_view text);
  void Clear();

 private:
  void AddLocked(const Cookie& cookie);
  mutable std::mutex mutex_;
  std::vector<Cookie> cookies_;
};

struct HttpResponse {
  int status = 0;  // 0 when the request failed
  std::string status_text;
  HeaderList headers;  // of the last answer, in order
  std::string body;    // bytes; empty when the request failed
  std::string url;     // address of the last answer (after redirects)
  std::string error;   // why the request failed; empty on success
  int received_status = 0;  // status line seen before a failure, 0 when none

  bool Ok() const { return error.empty() && status != 0; }
  // First header of that name (any letter case); "" when absent.
  std::string Header(std::string_view name) const;
  std::vector<std::string> HeaderValues(std::string_view name) const;
};

// Fields and files of a multipart/form-data body, in order.
class MultipartForm {
 public:
  struct Part {
    std::string name;
    std::string value;      // field text or file bytes
    std::string file_path;  // file read at send time (empty for bytes)
    std::string file_name;  // empty for a plain field
    std::string content_type;
  };
  void AddField(const std::string& name, const std::string& value);
  // file_name defaults to the file's own name.
  void AddFile(const std::string& name, const std::string& path,
               const std::string& content_type = "application/octet-stream",
               const std::string& file_name = {});
  void AddBytes(const std::string& name, const std::string& file_name, const std::string& bytes,
                const std::string& content_type = "application/octet-stream");
  const std::vector<Part>& Parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
};

// The user agent of new clients (set once at start-up).
void SetDefaultUserAgent(const std::string& user_agent);
std::string DefaultUserAgent();
// Form encoding of one name or value: unreserved characters kept, blank as "+", others %XX.
std::string UrlEncode(std::string_view text);

// The Italian text of a transfer that failed (a CURLcode: connection failed, time-out, server
// refused, certificate not valid), with curl's own detail after it for support.
std::string TransportErrorText(int curl_code, const std::string& detail);

// Largest answer body kept by default (pages and JSON), counted after unpacking.
inline constexpr size_t kDefaultMaxAnswerBytes = 32u * 1024u * 1024u;
// For callers that download photos or files.
inline constexpr size_t kLargeMaxAnswerBytes = 64u * 1024u * 1024u;

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResponse Get(const std::string& url);
  HttpResponse Post(const std::string& url, const std::string& body,
                    const std::string& content_type = "application/x-www-form-urlencoded");
  // name=value pairs in the order given, each encoded, joined by "&".
  HttpResponse PostForm(const std::string& url, const HeaderList& fields);
  HttpResponse PostJson(const std::string& url, const std::string& json);
  HttpResponse PostMultipart(const std::string& url, const MultipartForm& form);
  HttpResponse Put(const std::string& url, const std::string& body,
                   const std::string& content_type = "application/json; charset=utf-8");
  HttpResponse Patch(const std::string& url, const std::string& body,
                     const std::string& content_type = "application/json; charset=utf-8");
  HttpResponse Delete(const std::string& url, const std::string& body = {},
                      const std::string& content_type = {});
  // Any method; a body (even empty) is sent unless the method is GET, HEAD or DELETE with no body.
  HttpResponse Request(const std::string& method, const std::string& url, const std::string& body,
                       const std::string& content_type);
  const HttpResponse& LastResponse() const { return last_; }

  // Request headers, sent with every request until changed. A "Content-Type" set here wins
  // over the content type of the call.
  void SetHeader(const std::string& name, const std::string& value);  // replaces same name
  void AddHeader(const std::string& name, const std::string& value);  // keeps others
  void RemoveHeader(const std::string& name);
  void ClearHeaders() { headers_.clear(); }
  const HeaderList& Headers() const { return headers_; }
  void SetAccept(const std::string& accept) { SetHeader("Accept", accept); }

  void SetUserAgent(const std::string& user_agent) { user_agent_ = user_agent; }
  const std::string& UserAgent() const { return user_agent_; }
  void SetFollowRedirects(bool follow) { follow_redirects_ = follow; }
  void SetMaxRedirects(int count) { max_redirects_ = count; }
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connect_timeout_ = timeout; }
  // Longest wait without any data moving; 0 = no limit.
  void SetReadTimeout(std::chrono::milliseconds timeout) { read_timeout_ = timeout; }
  // Longest time for the whole request, redirects included; 0 = no limit.
  void SetTotalTimeout(std::chrono::milliseconds timeout) { total_timeout_ = timeout; }
  // Largest answer body, unpacked; past it the request fails with an error. 0 = no limit.
  void SetMaxAnswerBytes(size_t bytes) { max_answer_bytes_ = bytes; }
  size_t MaxAnswerBytes() const { return max_answer_bytes_; }

  // Called during each transfer with the bytes sent and received so far and the announced
  // totals (0 while unknown); returning false drops the connection and fails the request.
  using ProgressHandler = std::function<bool(std::int64_t sent, std::int64_t send_total, std::int64_t received,
                                             std::int64_t receive_total)>;
  void SetProgressHandler(ProgressHandler handler) { progress_ = std::move(handler); }

  void SetCookiesEnabled(bool enabled) { cookies_enabled_ = enabled; }
  const std::shared_ptr<CookieJar>& Cookies() const { return jar_; }
  // Shares a jar with other clients (a null jar gives the client a fresh one).
  void SetCookieJar(std::shared_ptr<CookieJar> jar);

 private:
  struct Hop;
  struct Transfer;
  HttpResponse Send(Hop hop);
  bool RunHop(const Hop& hop, bool drop_authorization,
              std::chrono::steady_clock::time_point deadline, Transfer& transfer,
              std::string& error);

  void* easy_ = nullptr;   // CURL*
  void* multi_ = nullptr;  // CURLM*
  HeaderList headers_;
  std::string user_agent_;
  bool follow_redirects_ = true;
  int max_redirects_ = 15;
  std::chrono::milliseconds connect_timeout_{30000};
  std::chrono::milliseconds read_timeout_{60000};
  std::chrono::milliseconds total_timeout_{0};
  size_t max_answer_bytes_ = kDefaultMaxAnswerBytes;
  bool cookies_enabled_ = true;
  std::shared_ptr<CookieJar> jar_;
  ProgressHandler progress_;
  HttpResponse last_;
};

}  // namespace platform
