/*
 * Sends HTTP requests through platform::HttpClient and turns failures into return values, so
 * callers need not catch standard exceptions from a transfer. IcsHttpRequest and the image upload
 * report through a body and a status, with a JSON error text as the body on failure; the GET
 * helpers use a separate error field or an empty text. SetUpClient gives each new client its
 * timeouts and no-cache headers before anything is sent. IsHttpsOrLoopbackUrl stands apart: it
 * sends nothing and only judges an address.
 */
#include "core/http_helper.h"

#include "core/endpoints.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <nlohmann/json.hpp>
#include <random>
#include <string_view>

#include "platform/http_client.h"

namespace {

constexpr const char* kEbayImagePath = "/commerce/media/v1_beta/image/create_image_from_file";

// Atomic, so it can be set while another thread starts a request; 30000 ms is 30 seconds.
std::atomic<long long> ics_get_max_wait_ms{30000};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// {"error":"<message>"}, valid JSON whatever the message holds.
std::string ErrorJson(const std::string& message) {
  // Invalid UTF-8 in the message is replaced instead of raising an exception, which matters
  // because this also runs inside catch handlers.
  return nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SetUpClient(platform::HttpClient& client, int timeout_seconds) {
  // Zero or negative timeouts become one second; the multiplication runs in long long, so large
  // values do not overflow int.
  auto timeout = std::chrono::milliseconds(std::max(timeout_seconds, 1) * 1000LL);
  client.SetConnectTimeout(timeout);
  client.SetReadTimeout(timeout);
  client.SetHeader("Cache-Control", "no-cache");
  client.SetHeader("Pragma", "no-cache");
}

// "Name: value" as one extra header; lines without a name are skipped.
void AddHeaderLine(platform::HttpClient& client, const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  std::string_view name = Trim(std::string_view(line).substr(0, colon));
  if (name.empty()) return;
  client.AddHeader(std::string(name), std::string(Trim(std::string_view(line).substr(colon + 1))));
}

std::string JoinFormLines(const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& line : lines) {
    // Trimming only decides whether the line is blank; the line itself is added as given, so
    // values must arrive already encoded.
    if (Trim(line).empty()) continue;
    if (!body.empty()) body += '&';
    body += line;
  }
  return body;
}

std::string FirstLine(const std::vector<std::string>& lines) { return lines.empty() ? std::string() : lines[0]; }

}  // namespace

void IcsHttpRequest(const std::string& url, const std::string& method,
                    const std::vector<std::string>& header_lines, int timeout_seconds,
                    const std::vector<std::string>& body_lines, std::string& body, int& status) {
  body.clear();
  status = 0;
  try {
    platform::HttpClient client;
    SetUpClient(client, timeout_seconds);
    for (const std::string& line : header_lines) AddHeaderLine(client, line);
    const std::string verb = Upper(method);
    const std::string json_type = "application/json; charset=utf-8";
    platform::HttpResponse answer;
    if (verb == "GET") {
      client.SetHeader("Connection", "Keep-Alive");
      answer = client.Get(url);
    } else if (verb == "POST") {
      answer = client.Post(url, JoinFormLines(body_lines));
    } else if (verb == "POSTJSON") {
      answer = client.Post(url, FirstLine(body_lines), json_type);
    } else if (verb == "PUT") {
      answer = client.Put(url, FirstLine(body_lines), json_type);
    } else if (verb == "DELETE") {
      answer = client.Delete(url);
    } else {
      // An unknown method sends nothing and leaves the body empty and the status 0, with no error
      // text.
      return;
    }
    if (!answer.error.empty()) {
      // The status stays 0 here, which tells a failed transfer from an HTTP error that came with
      // its own status and body.
      body = ErrorJson(answer.error);
      return;
    }
    status = answer.status;
    body = std::move(answer.body);
  } catch (const std::exception& e) {
    status = 0;
    body = ErrorJson(e.what());
  }
}

std::chrono::milliseconds IcsHttpGetMaxWait() { return std::chrono::milliseconds(ics_get_max_wait_ms.load()); }

void SetIcsHttpGetMaxWait(std::chrono::milliseconds wait) { ics_get_max_wait_ms = wait.count(); }

IcsGetAnswer IcsHttpGetAnswer(const std::string& url, int timeout_seconds) {
  IcsGetAnswer out;
  try {
    platform::HttpClient client;
    SetUpClient(client, timeout_seconds);
    // Past the wait the request is stopped, so it has ended when we return.
    client.SetTotalTimeout(IcsHttpGetMaxWait());
    client.SetMaxAnswerBytes(kIcsHttpGetMaxBytes);
    platform::HttpResponse answer = client.Get(url);
    if (!answer.error.empty()) {
      out.error = answer.error;
      return out;
    }
    out.status = answer.status;
    out.body = std::move(answer.body);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

std::string IcsHttpGet(const std::string& url, const std::string& /*unused*/, int timeout_seconds) {
  IcsGetAnswer answer = IcsHttpGetAnswer(url, timeout_seconds);
  // The status is dropped: the body of an HTTP error page is returned like any other, and a failed
  // transfer looks like an empty answer.
  return answer.error.empty() ? std::move(answer.body) : std::string();
}

std::string EbayUploadImageUrl(const std::string& environment) {
  // Only the exact text ".sandbox" selects the sandbox; other values, an empty one included,
  // select EbayMedia.
  return EndpointUrl(environment == ".sandbox" ? Endpoint::EbayMediaSandbox : Endpoint::EbayMedia) + kEbayImagePath;
}

void EbayUploadImage(const std::string& token, const std::string& jpeg, const std::string& file_name,
                     const std::string& environment, std::string& body, int& status) {
  EbayUploadImageTo(EbayUploadImageUrl(environment), token, jpeg, file_name, body, status);
}

void EbayUploadImageTo(const std::string& url, const std::string& token, const std::string& jpeg,
                       const std::string& file_name, std::string& body, int& status) {
  body.clear();
  status = 0;
  try {
    static thread_local std::mt19937 random{std::random_device{}()};
    std::string boundary =
        "----BrivolampexEbayBoundary" + std::to_string(std::uniform_int_distribution<int>(0, 999998)(random));
    // A quote or line break in the name would break the part header.
    std::string safe_name = file_name;
    std::erase_if(safe_name, [](char c) { return c == '"' || c == '\r' || c == '\n'; });

    std::string payload;
    payload += "--" + boundary + "\r\n";
    payload += "Content-Disposition: form-data; name=\"image\"; filename=\"" + safe_name + "\"\r\n";
    payload += "Content-Type: image/jpeg\r\n\r\n";
    payload += jpeg;
    // The line break before the closing boundary belongs to the delimiter, not to the image, so
    // the JPEG bytes arrive unchanged.
    payload += "\r\n--" + boundary + "--\r\n";

    platform::HttpClient client;
    SetUpClient(client, 60);
    client.SetHeader("Authorization", "Bearer " + token);
    client.SetHeader("Accept", "application/json");
    platform::HttpResponse answer = client.Post(url, payload, "multipart/form-data; boundary=" + boundary);
    if (!answer.error.empty()) {
      // Unlike IcsHttpRequest, this passes on received_status, so the status can be nonzero
      // although the body holds an error text.
      status = answer.received_status;
      body = ErrorJson(answer.error);
      return;
    }
    status = answer.status;
    body = std::move(answer.body);
  } catch (const std::exception& e) {
    body = ErrorJson(e.what());
  }
}

namespace {

std::string UrlPart(CURLU* handle, CURLUPart part) {
  char* text = nullptr;
  std::string out;
  if (curl_url_get(handle, part, &text, 0) == CURLUE_OK && text != nullptr) out = text;
  // curl_url_get allocates the text, so it must be released with curl_free, which accepts the null
  // left by an absent part.
  curl_free(text);
  return out;
}

bool LoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // Every numeric form the resolver takes (dotted, decimal, octal, hexadecimal, short).
  if (host.find_first_not_of("0123456789abcdefx.") != std::string::npos) return false;
  in_addr address{};
  if (inet_aton(host.c_str(), &address) == 0) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

bool IsHttpsOrLoopbackUrl(std::string_view url) {
  // The cast matters where char is signed: without it, bytes from 0x80 would compare as negative
  // and be refused as control characters.
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\') return false;
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "https" && scheme != "http") return false;
  // The authority: no user information, no escapes.
  const std::string_view rest = url.substr(colon + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find_first_of("@%") != std::string_view::npos) return false;

  CURLU* handle = curl_url();
  if (handle == nullptr) return false;
  bool allowed = false;
  // libcurl's reading must agree with the checks above: the same scheme, and no user, password,
  // options or zone. UrlPart returns empty text for a missing part.
  if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
      UrlPart(handle, CURLUPART_SCHEME) == scheme && UrlPart(handle, CURLUPART_USER).empty() &&
      UrlPart(handle, CURLUPART_PASSWORD).empty() && UrlPart(handle, CURLUPART_OPTIONS).empty() &&
      UrlPart(handle, CURLUPART_ZONEID).empty()) {
    std::string host = UrlPart(handle, CURLUPART_HOST);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    allowed = !host.empty() && (scheme == "https" || LoopbackHost(host));
  }
  curl_url_cleanup(handle);
  return allowed;
}
