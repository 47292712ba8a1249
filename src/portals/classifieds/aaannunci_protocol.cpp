/*
 * Speaks the portal's web protocol: it builds requests, keeps the login session and reads values
 * out of HTML by exact text markers. A session sends requests through one HTTP client with the
 * shared cookie jar, and Body reduces each answer to its text or an empty string on failure. Open
 * must report LoggedIn before pages that need the account are requested; it reuses the saved
 * session if the portal still accepts it. The free functions keep no state and interpret pages
 * passed to them, while the timing values are one object shared by the whole process.
 */
#include "portals/classifieds/aaannunci_protocol.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/database.h"
#include "core/endpoints.h"
#include "core/random.h"
#include "core/settings_store.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "portals/classifieds/classifieds_shared.h"
#include "publishing/cookie_jar.h"
#include "publishing/engine_timing.h"

namespace {

// Caps an answer at 16 MiB, 16,777,216 bytes.
constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;
constexpr std::string_view kBlockMarker = "<table class=\"tabAdList2\">";

// The static is built on first use. A reset assigns into the same object, so references handed out
// earlier stay valid and see the default values.
AAAnnunciTimingValues& TimingValues() {
  static AAAnnunciTimingValues values;
  return values;
}

// The text after the marker up to the next double quote.
std::string QuotedAfter(std::string_view page, std::string_view marker) {
  return ExtractBetween(page, marker, "\"");
}

}  // namespace

AAAnnunciTimingValues& AAAnnunciTiming() { return TimingValues(); }
void ResetAAAnnunciTiming() { TimingValues() = AAAnnunciTimingValues{}; }

// A maximum of zero or less means no pause. A negative minimum becomes 0, and a maximum below the
// minimum is raised to it: 200 and 500 ask RandomInRange for 200 to 501, while 500 and 200 ask for
// 500 to 501.
void AAAnnunciPause(int min_ms, int max_ms) {
  if (max_ms <= 0) return;
  const int low = std::max(0, min_ms);
  AAAnnunciSleep(static_cast<int>(RandomInRange(low, std::max(low, max_ms) + 1)));
}

void AAAnnunciSleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

AAAnnunciAccount ReadAAAnnunciAccount() {
  // The password is passed on untrimmed, because spaces at its ends may be part of it.
  return {SettingTrimmed(SettingKey::AAAnnunci_Email), SettingText(SettingKey::AAAnnunci_Password)};
}

std::string AAAnnunciUrl(const std::string& path) { return EndpointUrl(Endpoint::AAAnnunci, path); }

std::string AAAnnunciCookieDomain() {
  std::string host = QUrl(QString::fromStdString(AAAnnunciUrl())).host().toLower().toStdString();
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  return host.empty() ? std::string(kAAAnnunciTag) : host;
}

// The markers need id and value side by side in exactly this order and spelling. Open relies on a
// missing view state coming back empty to recognise a page that is not the login form.
AAAnnunciViewState AAAnnunciReadViewState(std::string_view page) {
  return {QuotedAfter(page, "id=\"__VIEWSTATE\" value=\""), QuotedAfter(page, "id=\"__VIEWSTATEGENERATOR\" value=\""),
          QuotedAfter(page, "id=\"__EVENTVALIDATION\" value=\"")};
}

// The wrong-password text is enough by itself. The other two texts count as a refusal only when
// the caller asks for all markers.
bool AAAnnunciLoginRefused(std::string_view answer, bool all_markers) {
  if (answer.find(">Password errata<") != std::string_view::npos) return true;
  if (!all_markers) return false;
  return answer.find("class=\"sErrLog\">L'email inserita non") != std::string_view::npos ||
         answer.find(" - Accedi al tuo account") != std::string_view::npos;
}

AAAnnunciSession::AAAnnunciSession(int read_timeout_ms) {
  http_.SetCookiesEnabled(true);
  // The jar is shared, so cookies from a login here are also seen by other sessions that use it.
  http_.SetCookieJar(SharedCookieManager());
  http_.SetFollowRedirects(true);
  http_.SetAccept("text/html; */*");
  http_.SetUserAgent(GetUserAgent());
  http_.SetReadTimeout(std::chrono::milliseconds(read_timeout_ms));
  // The timeout is read once, at construction; a later change of the timing values does not reach
  // this session.
  http_.SetConnectTimeout(std::chrono::milliseconds(AAAnnunciTiming().ConnectTimeoutMs));
  http_.SetMaxAnswerBytes(kMaxAnswerBytes);
}

std::string AAAnnunciSession::Body(const platform::HttpResponse& response) {
  // The status is stored before the test, so it can still be read after a failure. The empty
  // result does not tell a transport error from a bad status or a successful answer without a
  // body.
  last_status_ = response.status;
  if (!response.Ok() || response.status < 200 || response.status > 299) return {};
  return response.body;
}

std::string AAAnnunciSession::Get(const std::string& path) { return Body(http_.Get(AAAnnunciUrl(path))); }

std::string AAAnnunciSession::PostForm(const std::string& path, const platform::HeaderList& fields) {
  return Body(http_.PostForm(AAAnnunciUrl(path), fields));
}

std::string AAAnnunciSession::PostMultipart(const std::string& path, const platform::MultipartForm& form) {
  return Body(http_.PostMultipart(AAAnnunciUrl(path), form));
}

// Tries the listing page with the cookies at hand first and logs in only if that page lacks the
// logged-in marker. The latest answer stays in page_, so after LoggedIn it is either the listing
// or the page that followed the login.
AAAnnunciLogin AAAnnunciSession::Open(const AAAnnunciAccount& account, bool all_refusal_markers) {
  page_ = Get(kAAAnnunciListPath);
  if (page_.empty()) return AAAnnunciLogin::Unreachable;
  if (page_.find(kAAAnnunciLoggedIn) != std::string::npos) return AAAnnunciLogin::LoggedIn;

  // Logged out: the saved session is stale.
  SalvaCookie(*Database, "", kAAAnnunciTag);
  // The jar is cleared as well as the stored copy; otherwise the login page would be requested
  // with the stale cookies.
  ClearSingleHostCookie(AAAnnunciCookieDomain());
  page_ = Get(kAAAnnunciLoginPath);
  if (page_.empty()) return AAAnnunciLogin::Unreachable;
  const AAAnnunciViewState form = AAAnnunciReadViewState(page_);
  // Without the form's view state this is not the login page: the account is not sent.
  if (form.ViewState.empty()) return AAAnnunciLogin::BadLoginPage;
  // The three hidden values must come from the form just fetched, because an ASP.NET page expects
  // its own state to be posted back.
  page_ = PostForm(kAAAnnunciLoginPath, {{"__VIEWSTATE", form.ViewState},
                                          {"__VIEWSTATEGENERATOR", form.Generator},
                                          {"__EVENTVALIDATION", form.EventValidation},
                                          {"email", account.Email},
                                          {"password", account.Password},
                                          {"chbPermLogin", "true"},
                                          {"btnLogin", "Accedi"}});
  if (page_.empty()) return AAAnnunciLogin::Unreachable;
  // Tested before the logged-in check, so a wrong password is reported as Refused and not as a bad
  // login page.
  if (AAAnnunciLoginRefused(page_, all_refusal_markers)) {
    SalvaCookie(*Database, "", kAAAnnunciTag);
    return AAAnnunciLogin::Refused;
  }
  // Only a page shown to a logged-in user is a session worth keeping.
  if (!AAAnnunciWholeLoggedInPage(page_)) return AAAnnunciLogin::BadLoginPage;
  SalvaCookie(*Database, IdCookieManager1.ServerCookieLines(AAAnnunciCookieDomain()), kAAAnnunciTag);
  return AAAnnunciLogin::LoggedIn;
}

bool AAAnnunciIsListingPage(std::string_view page, int number) {
  // The closing quote is part of the search text, so page 2 does not match the link of page 21.
  const std::string current = "pagina=" + std::to_string(number) + "\" class=\"aActionAcc\"";
  return page.find(current) != std::string_view::npos;
}

// Runs of spaces shrink to one and trailing spaces go, so "Casa  al mare " becomes "Casa al mare".
// Line breaks are removed without putting a space in their place.
std::string AAAnnunciCleanTitle(std::string_view title) {
  std::string text;
  text.reserve(title.size());
  for (const char c : title)
    if (c != ' ' || text.empty() || text.back() != ' ') text += c;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

std::vector<AAAnnunciListedAd> AAAnnunciReadListing(std::string_view text) {
  std::vector<AAAnnunciListedAd> ads;
  // One pass: a block runs from its marker to its "</table>", and never past the next block's
  // marker; a block with no "</table>" behind it is empty.
  size_t close = 0;
  bool close_known = false;
  for (size_t at = text.find(kBlockMarker); at != std::string_view::npos;) {
    const size_t start = at + kBlockMarker.size();
    // The search resumes 20 characters on, inside the 26-character marker, so it cannot find the
    // same marker again.
    const size_t next = text.find(kBlockMarker, at + 20);
    // The last "</table>" found is reused while it still lies at or after the block's start. A
    // failed search is remembered too, so a long page without closing tags is not scanned again
    // for each block.
    if (!close_known || (close != std::string_view::npos && close < start)) {
      close = text.find("</table>", start);
      close_known = true;
    }
    // With markers at 100 and 500 and the first "</table>" at 700, the first block stops at 500
    // and the second runs from 526 to 700. For the last block next is npos, the largest value, so
    // close wins.
    const size_t end = close == std::string_view::npos ? close : std::min(close, next);
    const std::string_view block = end == std::string_view::npos ? std::string_view() : text.substr(start, end - start);
    AAAnnunciListedAd ad;
    ad.Title = AAAnnunciCleanTitle(ExtractBetween(block, "class=\"aAdTit4\">", "</a>"));
    ad.PortalNumber = ExtractBetween(block, "IdA=", "&");
    ad.DeleteKey = ExtractBetween(block, "javascript:deleteAd(&#39;", "&#39;");
    ad.DateCell = ExtractBetween(ExtractBetween(block, "class=\"tcDate2\">", "</td>"), "<div>", "</div>");
    // An entry is added for each marker, even when its block is empty, so callers must be ready
    // for empty fields.
    ads.push_back(std::move(ad));
    at = next;
  }
  return ads;
}

bool AAAnnunciWholeLoggedInPage(std::string_view page) {
  // The closing tag shows that the page arrived to its end; a page cut short could lack an ad
  // merely because its part is missing.
  return page.find(kAAAnnunciLoggedIn) != std::string_view::npos && page.find("</html>") != std::string_view::npos;
}

bool AAAnnunciListsDeleteKey(std::string_view text, std::string_view delete_key) {
  // The escaped apostrophe after the key ends the match, so a key that is just the beginning of a
  // longer one is not found.
  const std::string link = "javascript:deleteAd(&#39;" + std::string(delete_key) + "&#39;";
  return text.find(link) != std::string_view::npos;
}

// Success is inferred from the key being gone, which means something only on a complete logged-in
// page, as a login page would lack the key too. An empty key proves nothing and gives false.
bool AAAnnunciDeleteConfirmed(int status, std::string_view answer, std::string_view delete_key) {
  if (status < 200 || status > 299 || delete_key.empty()) return false;
  if (!AAAnnunciWholeLoggedInPage(answer)) return false;
  return !AAAnnunciListsDeleteKey(answer, delete_key);
}

AAAnnunciInsertPage AAAnnunciReadInsertPage(std::string_view page) {
  return {QuotedAfter(page, "name=\"hidIdAdvertTemp\" value=\""), QuotedAfter(page, "name=\"hidIdAdserEnc\" value=\""),
          QuotedAfter(page, "name=\"hidStamp\" value=\"")};
}

std::string AAAnnunciUploadResult(std::string_view answer) { return QuotedAfter(answer, "result\" : \""); }

std::string AAAnnunciPhotoFileName() {
  return "o_" + QString::fromStdString(RandomString(28, true)).toLower().toStdString() + ".jpg";
}

platform::HeaderList AAAnnunciInsertFields(const std::vector<std::string>& form_lines,
                                           const std::vector<AAAnnunciUploadedPhoto>& photos,
                                           const std::string& region, const std::string& city,
                                           const std::string& text, const AAAnnunciInsertPage& page) {
  // The ad's own form lines come first and the fields below are appended; a name already present
  // is not replaced.
  platform::HeaderList fields = FormFieldsFromLines(form_lines);
  for (size_t i = 0; i < photos.size(); ++i) {
    // Photo numbers start at 0 while uploader_count is the total: two photos use numbers 0 and 1
    // with a count of 2.
    const std::string n = std::to_string(i);
    fields.emplace_back("uploader_" + n + "_tmpname", photos[i].FileName);
    fields.emplace_back("uploader_" + n + "_name", photos[i].ShownName);
    fields.emplace_back("uploader_0_status", "done");
  }
  fields.emplace_back("uploader_count", std::to_string(photos.size()));
  fields.emplace_back("selRegion", region);
  fields.emplace_back("selCity", city);
  std::string content = text;
  // The eight-character line-break mark becomes two characters, and the search goes on just after
  // them.
  for (size_t at = content.find("{<1310>}"); at != std::string::npos; at = content.find("{<1310>}", at + 2))
    content.replace(at, 8, "\r\n");
  fields.emplace_back("taContent", content);
  fields.emplace_back("hidFormSubmited", "true");
  fields.emplace_back("hidIdAdvert", "0");
  fields.emplace_back("hidIdAdvertTemp", page.TempId);
  fields.emplace_back("hidIdAdserEnc", page.AdserEnc);
  fields.emplace_back("hidIdCategoryOld", "0");
  fields.emplace_back("hidIdSubCategoryOld", "0");
  // The two loops give hidIdFilter1Old to hidIdFilter8Old the value 0 and hidFilterData3Old to
  // hidFilterData6Old the value -1. These are constants, taken neither from the page nor from the
  // ad.
  for (int i = 1; i <= 8; ++i) fields.emplace_back("hidIdFilter" + std::to_string(i) + "Old", "0");
  for (int i = 3; i <= 6; ++i) fields.emplace_back("hidFilterData" + std::to_string(i) + "Old", "-1");
  for (const char* name : {"hidIdRegionOld", "hidIdCityOld", "hidAdTypeOld"}) fields.emplace_back(name, "0");
  fields.emplace_back("hidAdTitleOld", "");
  for (const char* name : {"hidAdTitleHashOld", "hidContentHashOld", "hidContentSpecialHashOld", "hidSeoTitleHashOld",
                           "hidPriceHashOld"})
    fields.emplace_back(name, "0");
  fields.emplace_back("hidTrustapOld", "False");
  fields.emplace_back("hidIsImgAddedToGallery", "False");
  fields.emplace_back("hidIdPictureLastUpld", "0");
  fields.emplace_back("hidCounterSaveAd", "0");
  fields.emplace_back("vat", "");
  fields.emplace_back("hidStamp", page.Stamp);
  return fields;
}

