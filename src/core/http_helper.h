#pragma once
// One blocking HTTP request and its answer in a single call.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// True when a secret may be sent to the address: https to any host, or http to this PC only
// (127.0.0.0/8, ::1, localhost). The address is judged as the HTTP client reads it; user
// information, a backslash, a blank, an escaped host name or any other doubt refuses it.
bool IsHttpsOrLoopbackUrl(std::string_view url);
// The refusal of an own web-site address that is neither https nor this PC.
inline constexpr const char* kSiteNeedsHttpsText = "L'indirizzo del sito deve iniziare con https://";

// One request: method "GET", "POST" (non-blank body lines joined by "&"), "POSTJSON" and "PUT"
// (the first body line, as JSON), "DELETE"; any letter case. Header lines are "Name: value".
// The status is the answer's code (error answers keep their body); on a failure it is 0 and
// the body is {"error":"<message>"}. An unknown method sends nothing: empty body, status 0.
void IcsHttpRequest(const std::string& url, const std::string& method,
                    const std::vector<std::string>& header_lines, int timeout_seconds,
                    const std::vector<std::string>& body_lines, std::string& body, int& status);

// The body of one GET with the given time-out; "" on a failure or when no answer came within
// IcsHttpGetMaxWait (30 s). The request has ended when the call returns.
std::string IcsHttpGet(const std::string& url, const std::string& unused, int timeout_seconds);
// The same GET with its status: error says why no answer came (empty when one did); callers
// that must tell an error page from a file check status.
struct IcsGetAnswer {
  std::string body;
  int status = 0;
  std::string error;
  bool Success() const { return error.empty() && status >= 200 && status < 300; }
};
IcsGetAnswer IcsHttpGetAnswer(const std::string& url, int timeout_seconds);
// Largest answer IcsHttpGet keeps (its callers fetch photos and whole import feeds).
inline constexpr size_t kIcsHttpGetMaxBytes = 256u * 1024u * 1024u;
std::chrono::milliseconds IcsHttpGetMaxWait();
void SetIcsHttpGetMaxWait(std::chrono::milliseconds wait);  // for tests

// Uploads one JPEG to eBay's media API (the sandbox host when environment is ".sandbox").
// The body is the API's JSON answer; on a failure the status reached so far and the error JSON.
void EbayUploadImage(const std::string& token, const std::string& jpeg, const std::string& file_name,
                     const std::string& environment, std::string& body, int& status);
// The same upload to a full address.
void EbayUploadImageTo(const std::string& url, const std::string& token, const std::string& jpeg,
                       const std::string& file_name, std::string& body, int& status);
// "https://<media host>/commerce/media/v1_beta/image/create_image_from_file"
std::string EbayUploadImageUrl(const std::string& environment);
