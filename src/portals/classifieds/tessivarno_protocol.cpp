/*
 * Keeps a logged-in HTTP session with the portal and reads photo entries from its pages. Open
 * loads the stored cookies, requests the shop page, posts the login form if an e-mail field
 * appears, and accepts the session when the logout link is present. Get and PostForm pass through
 * Body, which records the status and turns a failed answer into empty text; Open judges by both.
 * The timing values are shared by the whole process, while cookies belong to one session's jar
 * until they are written to the database.
 */
#include "portals/classifieds/tessivarno_protocol.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "core/database.h"
#include "core/endpoints.h"
#include "core/portal_cookies.h"
#include "core/settings_store.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "portals/classifieds/classifieds_shared.h"
#include "core/ad_status.h"
#include "publishing/cookie_jar.h"
#include "publishing/engine_timing.h"

namespace {

constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// One instance, built on first use and handed out by reference, so a change reaches the whole
// process. A session takes ConnectTimeoutMs when it is constructed but reads CookieSettleMs at
// each save.
TessivarnoTimingValues& TimingValues() {
  static TessivarnoTimingValues values;
  return values;
}

}  // namespace

TessivarnoTimingValues& TessivarnoTiming() { return TimingValues(); }
void ResetTessivarnoTiming() { TimingValues() = TessivarnoTimingValues{}; }

// Waits a random time within the range, both ends included. A maximum of 0 or less skips the wait;
// a minimum above the maximum raises the upper end, because the distribution needs ordered bounds:
// 500 and 200 wait exactly 500 ms.
void TessivarnoPause(int min_ms, int max_ms) {
  if (max_ms <= 0) return;
  // One generator per thread, so concurrent pauses share no random state.
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(std::max(0, min_ms), std::max(min_ms, max_ms));
  std::this_thread::sleep_for(std::chrono::milliseconds(pick(random)));
}

TessivarnoAccount ReadTessivarnoAccount() {
  return {SettingTrimmed(SettingKey::Tessivarno_Email), SettingText(SettingKey::Tessivarno_Password)};
}

std::string TessivarnoUrl(const std::string& path) { return EndpointUrl(Endpoint::Tessivarno, path); }

std::string TessivarnoDeletedText() { return StampedStatus(AdStatus::DeletedPrefix); }

TessivarnoSession::TessivarnoSession(int read_timeout_ms) : jar_(std::make_shared<platform::CookieJar>()) {
  http_.SetCookiesEnabled(true);
  // The client and this class hold the same jar, so cookies loaded or cleared through jar_ affect
  // the next request.
  http_.SetCookieJar(jar_);
  http_.SetFollowRedirects(true);
  http_.SetMaxRedirects(15);
  http_.SetAccept("text/html; */*");
  http_.SetUserAgent(GetUserAgent());
  http_.SetReadTimeout(std::chrono::milliseconds(read_timeout_ms));
  http_.SetConnectTimeout(std::chrono::milliseconds(TessivarnoTiming().ConnectTimeoutMs));
  http_.SetMaxAnswerBytes(kMaxAnswerBytes);
}

std::string TessivarnoSession::Body(const platform::HttpResponse& response) {
  // Stored before the check because the empty text returned for a failure no longer shows which
  // status caused it.
  last_status_ = response.status;
  if (!response.Ok()) return {};
  return response.body;
}

std::string TessivarnoSession::Get(const std::string& path) { return Body(http_.Get(TessivarnoUrl(path))); }

std::string TessivarnoSession::PostForm(const std::string& path, const platform::HeaderList& fields) {
  return Body(http_.PostForm(TessivarnoUrl(path), fields));
}

void TessivarnoSession::LoadCookies() {
  DatabaseLockGuard lock;
  LoadPortalCookies(kTessivarnoTag, TessivarnoUrl(), *jar_);
}

void TessivarnoSession::SaveCookies() {
  const std::string lines = jar_->ServerCookieLines(kTessivarnoTag);
  {
    // The guard is confined to this block so that the database is free during the wait below, and
    // because LoadCookies takes the guard itself.
    DatabaseLockGuard lock;
    SalvaCookie(*Database, lines, kTessivarnoTag);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(TessivarnoTiming().CookieSettleMs));
  // The jar is emptied and refilled from the database, so the session goes on with the cookies as
  // they were stored. The lines must be taken from the jar before this.
  jar_->Clear();
  LoadCookies();
}

TessivarnoLogin TessivarnoSession::Open(const TessivarnoAccount& account) {
  posted_ = false;
  LoadCookies();
  std::string page = Get(kTessivarnoShopPath);
  if (page.empty()) return TessivarnoLogin::Unreachable;
  // The e-mail field means the stored cookies did not give a logged-in page. Without it the login
  // post is skipped and the page is judged directly by the logout link.
  if (page.find("name=\"email\"") != std::string::npos) {
    const std::string token = ExtractBetweenOrToEnd(page, "name='octoken' value='", "'");
    page = PostForm(kTessivarnoIndexPath, {{"octoken", token},
                                           {"action", "login_post"},
                                           {"page", "login"},
                                           {"email", account.Email},
                                           {"password", account.Password},
                                           {"remember", "1"}});
    posted_ = true;
    // No answer to the login (time-out, dropped, empty, a server error): a connection fault,
    // not a refusal; the saved session stays.
    if (page.empty() || last_status_ >= 500) return TessivarnoLogin::Unreachable;
  }
  // Reached with a reused session as well as after a login post. Without the logout link, empty
  // text is saved in place of the cookies, so the next Open does not start from the rejected
  // session.
  if (last_status_ != 200 || page.find(TessivarnoUrl(kTessivarnoLogoutPath)) == std::string::npos) {
    DatabaseLockGuard lock;
    SalvaCookie(*Database, "", kTessivarnoTag);
    return TessivarnoLogin::Refused;
  }
  // A reused session has nothing new to store, so the save and its wait are skipped.
  if (posted_) SaveCookies();
  return TessivarnoLogin::LoggedIn;
}

std::vector<std::pair<std::string, std::string>> TessivarnoItemPhotos(std::string_view page) {
  constexpr std::string_view kId = "photoid=\"", kName = "photoname=\"";
  // The next marker at or after `from`, remembered: the search only moves forward.
  struct Next {
    std::string_view marker;
    size_t at = 0;
    bool known = false;
    size_t From(std::string_view text, size_t from) {
      // Searches again only when the remembered position lies behind `from`. A marker found to be
      // absent stays absent, which avoids rescanning the rest of the page for each photo.
      if (!known || (at != std::string_view::npos && at < from)) {
        at = text.find(marker, from);
        known = true;
      }
      return at;
    }
  };
  // The text up to the next double quote; an id or a file name is never longer than this.
  constexpr size_t kMaxValue = 1024;
  const auto value = [&](size_t marker_at, size_t marker_size) {
    const std::string_view rest = page.substr(marker_at + marker_size, kMaxValue);
    return std::string(rest.substr(0, rest.find('"')));
  };
  std::vector<std::pair<std::string, std::string>> photos;
  Next id{kId}, name{kName};
  // Pairs an id with the next name, so it relies on the id standing first in an entry. With an id
  // at 100 and its name at 130, the next search starts at 138, past the start of both markers. The
  // photo limit bounds the result.
  for (size_t offset = 0; photos.size() < kTessivarnoMaxItemPhotos;) {
    const size_t id_at = id.From(page, offset);
    if (id_at == std::string_view::npos) break;
    const size_t name_at = name.From(page, offset);
    photos.emplace_back(value(id_at, kId.size()), name_at == std::string_view::npos ? std::string()
                                                                                      : value(name_at, kName.size()));
    // Past this photo's entry (or past its id when the name is missing).
    offset = (name_at != std::string_view::npos ? name_at : id_at) + 8;
  }
  return photos;
}
