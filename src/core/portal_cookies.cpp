#include "core/portal_cookies.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "platform/browser.h"

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Position of "expires=" in any letter case, npos when absent.
size_t FindExpires(const std::string& line) {
  static constexpr std::string_view kKey = "expires=";
  for (size_t i = 0; i + kKey.size() <= line.size(); ++i) {
    size_t k = 0;
    while (k < kKey.size() && std::tolower(static_cast<unsigned char>(line[i + k])) == kKey[k]) ++k;
    if (k == kKey.size()) return i;
  }
  return std::string::npos;
}

// The client cannot read the year 10000: only the expiry date is rewritten, the value and the
// other attributes stay as saved.
std::string FixExpiryYear(std::string line) {
  size_t start = FindExpires(line);
  if (start == std::string::npos) return line;
  size_t end = line.find(';', start);
  if (end == std::string::npos) end = line.size();
  for (size_t at = line.find("10000", start); at != std::string::npos && at + 5 <= end;
       at = line.find("10000", at)) {
    line.replace(at, 5, "9999");
    --end;
  }
  return line;
}

}  // namespace

void LoadPortalCookies(const std::string& tag, const std::string& url, platform::CookieJar& jar) {
  if (tag.empty() || !Database) return;
  std::string saved;
  try {
    ResultTable row = Database->Query(
        "SELECT valuelist FROM table_cookie WHERE cookie = ? AND portale = ? LIMIT 1", {"cookie", tag});
    if (row.RowCount() == 0) return;
    saved = row.Field(0, 0);
  } catch (const DbError&) {
    return;
  }
  std::vector<std::string> kept;
  for (const std::string& line : SplitLines(saved)) {
    std::string fixed = FixExpiryYear(line);
    if (fixed.find(tag + ".") != std::string::npos) kept.push_back(fixed);
  }
  jar.AddServerCookies(kept, url);
}

static bool HostHasWord(const std::string& domain, const std::string& host_word) {
  if (host_word.empty()) return false;
  // A cookie of the bare domain ("subito.it") belongs to the portal as much as ".subito.it".
  const std::string host = (domain.empty() || domain.front() != '.') ? "." + domain : domain;
  return host.find("." + host_word + ".") != std::string::npos;
}

void DeleteBrowserCookies(const std::string& host_word) {
  try {
    // The store reports its cookies asynchronously: ask for them all before choosing.
    platform::VisitBrowserCookies([](const platform::BrowserCookie&) {});
    platform::DeleteBrowserCookiesIf(
        [&](const platform::BrowserCookie& cookie) { return HostHasWord(cookie.domain, host_word); });
  } catch (...) {
  }
}
