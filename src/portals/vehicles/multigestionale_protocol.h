#pragma once
// What every MultigestionaleMotori worker shares: the site and its paths, the HTTP client
// with its header profiles and the stored session, the session check, the customer code,
// the connector's cut rule, the ad form lines, the listing reader and the bookkeeping of
// table_multigestionalemotori_annunci. No widgets here.
#include <QDateTime>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"

// --- waits --------------------------------------------------------------------------------

// Every wait of the connector's workers is multiplied by Scale (tests set it near 0); the
// polls are bounded by the counts below.
struct MgmTimingValues {
  double Scale = 1.0;
  int LoginMaxPasses = 1800;      // login window passes before the bad-login end
  int SessionCookiePolls = 120;   // polls (1 s) for PHPSESSID after the browser login
  int SubitoDetailsPolls = 300;   // polls (1 s) for the Subito listing
  int EraserWaitPolls = 120;      // the delete run's wait (1 s steps) for its erasers
  int PhotoAttempts = 5;
  int PageTimeoutMs = 60000;      // read time-out of the page requests
  int DeleteTimeoutMs = 200000;   // read time-out of one DELETE
};
MgmTimingValues& MgmTiming();
// Sleeps ms x Scale (worker threads).
void MgmSleep(int ms);
// A random whole number from low up to, not including, high.
int MgmRandom(int low, int high);

// --- site ---------------------------------------------------------------------------------

inline constexpr const char* kMgmPortalTag = "multigestionalemotori";
inline constexpr const char* kMgmCookieTag = "multigestionale";

// The site root without a trailing "/" (BRIVOLAMPEX_MULTIGESTIONALE_URL overrides it).
std::string MultigestionaleMotoriSiteRoot();
// The site's domain as messages show it (the host without "www.").
std::string MultigestionaleMotoriSiteName();

// The connector's cut: the text after the first start marker up to the next end marker, the
// whole rest when the end marker is missing or empty, "" when the start marker is missing.
std::string MultigestionaleMotoriExtractBetween(std::string_view text, std::string_view start,
                                                std::string_view end);

// The dealer's customer code, process-wide: set once from a profile page, read by all.
std::string MgmCustomerCode();
// Sets it from the page when it is still empty (the trimmed cut after `user-api">` up to "-").
void MgmReadCustomerCode(const std::string& profile_page);
void MgmResetCustomerCode();

// The joined listing of the last verify run, for the matching window.
std::string MgmListingCacheText();
void SetMgmListingCache(std::string text);

// --- the HTTP session -----------------------------------------------------------------------

enum class MgmProfile { Page, Upload, Form };

// One worker's client and cookie jar, with the stored session loaded.
class MgmSession {
 public:
  MgmSession();
  platform::HttpClient& Client() { return client_; }
  const std::shared_ptr<platform::CookieJar>& Jar() const { return client_.Cookies(); }

  // Empties the jar and loads the stored session into it (under DatabaseLock).
  void LoadStoredCookies();
  // The header profiles; slug names the new-ad page sent as "refer".
  void Apply(MgmProfile profile, const std::string& slug = {});

  // GET of root + path; the body, "" when the request failed. LastStatus() is the answer's.
  std::string Get(const std::string& path);
  int LastStatus() const { return client_.LastResponse().status; }

 private:
  platform::HttpClient client_;
};

enum class MgmSessionOutcome { LoggedIn, NoConnection, LoginRequired, Rejected };

// GET "/app/profilo/" with the page profile: no answer gives NoConnection, a login or
// verification page LoginRequired, another status than 200 Rejected (only with
// test_status); any other page that is not the profile page NoConnection. The page goes into *page when given; the customer code is read from it.
MgmSessionOutcome MultigestionaleMotoriCheckSession(MgmSession& session, std::string* page = nullptr,
                                                    bool test_status = true);
// True when the page is the site's login or verification-code page.
bool MgmIsLoginPage(std::string_view page);
// True when the page is the dealer area's whole profile page (its user-api marker, then
// the end of the page).
bool MgmIsProfilePage(std::string_view page);
// True when the answer is a whole listing page: a JSON object with its "listing" array.
bool MgmIsListingPage(std::string_view page);
// True when a DELETE answer confirms the deletion: status 200 or 204 with an empty body or
// JSON that is not an error.
bool MgmDeleteConfirmed(int status, std::string_view body);
// True when a DELETE answer says that the portal has no ad of that id: status 404 from the
// very address asked (no redirect) with the site's own text or JSON, not an HTML page.
bool MgmDeleteAnsweredNotFound(int status, std::string_view body, std::string_view answer_url,
                               std::string_view asked_url);
// True when a photo upload answer accepts the photo: status 200 and JSON that is not an error.
bool MgmUploadAccepted(int status, std::string_view body);

// The stored session is dropped (under DatabaseLock); statuses stay as they are.
void MgmClearStoredSession();
// The publisher's rejected session: the stored session is dropped and every row still at
// "Verifica in corso..." becomes "In revisione o non attivo" (one transaction). Errors are logged.
void MgmRejectStoredSession();

// --- remote ids -------------------------------------------------------------------------------

// The ids of an adid list "111;222;" in order (empty pieces dropped).
std::vector<std::string> MgmRemoteIds(std::string_view adid_list);
// True when the list holds the id as a whole ";"-separated piece.
bool MgmListHoldsId(std::string_view adid_list, std::string_view remote_id);
// The list without every piece equal to the id, each remaining id followed by ";".
std::string MgmListWithoutId(std::string_view adid_list, std::string_view remote_id);
// The last id of a list: one trailing ";" dropped, then the text after the last ";"
// (at most 100 characters).
std::string MgmLastRemoteId(std::string_view adid_list);
// SQL condition (one bound parameter, the id) that holds when adid has the id as a piece.
inline constexpr const char* kMgmAdidHoldsId = "instr(';' || ifnull(adid, ''), ';' || ? || ';') > 0";

// --- status table ---------------------------------------------------------------------------

// The list row writer: the text into the column of the ad's row of the main list, only while
// the list shows this portal and was not reloaded since the operation began.
void MgmShowInRow(int list_row, const std::string& ad_id, int column, const std::string& text);
// Main-list columns (sub-item n is column n + 1).
inline constexpr int kMgmDateColumn = 3;
inline constexpr int kMgmStatusColumn = 4;
inline constexpr int kMgmPageColumn = 5;
inline constexpr int kMgmViewsColumn = 6;
inline constexpr int kMgmMailColumn = 7;
inline constexpr int kMgmPriceColumn = 2;

// Records a remote id (appended to adid) with the status, or with "DELETE" clears the ids;
// an empty id only shows the status in the list row. Database errors are swallowed.
void MultigestionaleMotoriSetRemoteId(int list_row, const std::string& ad_id, const std::string& status,
                                      bool reset_counters, const std::string& remote_id);
// A new publication or an update the portal accepted: the id appended to adid and the status,
// and for a new ad pagina "1", visite and mail "0" and datapubblicazione now, in one
// transaction under DatabaseLock. False, with why, when it could not be stored (the row
// missing included): nothing is written then.
bool MgmStorePublication(const std::string& ad_id, const std::string& remote_id, const std::string& status,
                         bool new_ad, const std::string& published_at, std::string& why);
// The first remote id of the ad; "" when none.
std::string MultigestionaleMotoriGetAdId(const std::string& ad_id);
// Whether a local ad holds the remote id (as a whole piece), and its id.
bool MultigestionaleMotoriFindAdByRemoteId(const std::string& remote_id, std::string& ad_id);
// True when the ad's row is "Attivo..." with remote ids.
bool MultigestionaleMotoriIsAdActive(const std::string& ad_id);

// --- the ad form ------------------------------------------------------------------------------

struct MgmAdFields {
  bool Found = false;
  std::string VatDeductible = "0";
  std::string Title, Body, Price, CategoryCode, Reference, AdPhone, RemoteId;
  std::vector<std::string> Lines;  // the category and shipping lines
  std::string ReadError;           // why the ad could not be read whole ("" when it was)
};

// Reads the ad and its rows into the form fields (Found false when the ad does not exist).
MgmAdFields MultigestionaleMotoriBuildAdFields(const std::string& ad_id);
// Appends the shipping lines of the ad; a read that fails throws.
void MultigestionaleMotoriAddShippingParams(const std::string& ad_id, std::vector<std::string>& lines);

// What the ad form post needs besides the ad's fields.
struct MgmFormInput {
  bool IsUpdate = false;
  std::string Images;  // "" sends no images line
  std::string CustomerCode, Token, RemoteId, Phone, VatDeductible, Title, Body, Price;
  std::vector<std::string> FieldLines;
};
// The lines of the post to "/ads/", in order, each "name=value".
std::vector<std::string> MgmBuildFormLines(const MgmFormInput& input);
// "name=value" lines as pairs (split at the first "=").
platform::HeaderList MgmLinesToFields(const std::vector<std::string>& lines);

// The form token of a new-ad or edit page ("" when absent).
std::string MgmFormToken(const std::string& page);
// The existing images of an edit page, joined with ",".
std::string MgmExistingImages(const std::string& page, bool new_portal_layout);
// True when the post answer reports a publication: a JSON object whose "code" begins with
// SUBITO and whose "adId" is an id.
bool MgmPublishSucceeded(const std::string& answer);
// True when the post answer is the site's refusal: a JSON object with "status":"KO" (the
// portal made no listing).
bool MgmPublishRefused(const std::string& answer);
// That id as text ("" when the answer reports no publication).
std::string MgmAnswerAdId(const std::string& answer);
// The refusal shown to the user.
std::string MgmRefusalText(const std::string& answer);

// --- the listing ------------------------------------------------------------------------------

struct MgmListedAd {
  std::string RemoteId;
  std::string ExternalId;
  std::string CreationDate;  // stored form
  bool NeedsSubitoAddress = false;  // campers and commercial vehicles
};

// The path of one listing page.
std::string MgmListingPath(int page_size, int page, const std::string& category_code, const QDateTime& now);
// Most ads one verify takes from the listing; a longer listing is not read.
inline constexpr size_t kMaxMgmListedAds = 20000;
// One listing page read from its JSON.
struct MgmListingPageRead {
  bool Whole = false;   // a JSON object with its "listing" array
  bool HasAds = false;  // the array opens with an object
  std::string FirstId;  // the first ad's id ("" when none)
  long long LargestNumber = -1;  // the pager's largest "number" (-1 when none)
  // The ads in order; ads without an id or a creation date (a whole number, or a text holding
  // one) are left out. It stops after kMaxMgmListedAds + 1 ads.
  std::vector<MgmListedAd> Ads;
};
MgmListingPageRead MgmReadListingPage(std::string_view page);
// The number of the ad's copy on Subito from its address answer ("" when none).
std::string MgmSubitoNumberFromAddresses(std::string_view answer);
