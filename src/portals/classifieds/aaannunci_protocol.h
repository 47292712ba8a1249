#pragma once
// The AAAnnunci web site as a browser sees it: the ASP.NET login with its hidden view-state
// fields, the paged listing of the user's ads, the delete postback and the insertion form.
// Every thread has its own client; all share the main window's cookie store IdCookieManager1.
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"

inline constexpr const char* kAAAnnunciTag = "aaannunci";
inline constexpr const char* kAAAnnunciName = "AAAnnunci";
inline constexpr const char* kAAAnnunciListPath = "/listinoannunci.aspx";
inline constexpr const char* kAAAnnunciLoginPath = "/accedi.aspx";
inline constexpr const char* kAAAnnunciInsertPath = "/inserisciannuncio.aspx";
inline constexpr const char* kAAAnnunciUploadPath = "/uploadimg7.aspx?idAdvert=0&idAdvertTemp=";
// The site's log-out link: shown only to a logged-in user.
inline constexpr const char* kAAAnnunciLoggedIn = ">Esci</a>";

// Every wait of the connector, in one place tests can set.
struct AAAnnunciTimingValues {
  int VerifyReadTimeoutMs = 60000;   // verify and its page readers
  int ReadTimeoutMs = 45000;         // delete and publish
  int ConnectTimeoutMs = 30000;
  int LoginPauseMinMs = 500, LoginPauseMaxMs = 2999;     // verify, before the login
  int ReaderPauseMinMs = 100, ReaderPauseMaxMs = 649;    // between two page-reader starts
  int CycleMs = 1000;                // one reading cycle
  int MaxCycles = 180;
  int DeletePauseMinMs = 500, DeletePauseMaxMs = 999;    // dispatcher, before the login
  int SinglePauseMinMs = 100, SinglePauseMaxMs = 749;    // each single delete
  int DeleteBusyMs = 250;            // eleven singles running
  int DeletePollMs = 1000;           // waiting for the singles
  int InsertPauseMinMs = 50, InsertPauseMaxMs = 249;
  int PhotoPauseMinMs = 250, PhotoPauseMaxMs = 499;
  int PhotoSleepMs = 100;            // after each photo upload
  int FinalPauseMinMs = 150, FinalPauseMaxMs = 499;
  int BeforePostMs = 100;            // before the insertion post
};
AAAnnunciTimingValues& AAAnnunciTiming();
void ResetAAAnnunciTiming();
// Sleeps a random time from min to max ms (none when max is 0).
void AAAnnunciPause(int min_ms, int max_ms);
void AAAnnunciSleep(int ms);

// The AAAnnunci account of the options.
struct AAAnnunciAccount {
  std::string Email;     // AAAnnunci_Email
  std::string Password;  // AAAnnunci_Password
};
AAAnnunciAccount ReadAAAnnunciAccount();

// The site's address for a path.
std::string AAAnnunciUrl(const std::string& path = {});
// What the domain of the site's cookies contains: the site's host without "www.".
std::string AAAnnunciCookieDomain();

// The hidden fields of an ASP.NET form, each cut up to the next double quote.
struct AAAnnunciViewState {
  std::string ViewState, Generator, EventValidation;
};
AAAnnunciViewState AAAnnunciReadViewState(std::string_view page);

// A login answer that refuses the account. The verify run knows three refusals, the delete
// and publish runs only ">Password errata<".
bool AAAnnunciLoginRefused(std::string_view answer, bool all_markers);

enum class AAAnnunciLogin {
  LoggedIn,
  Unreachable,     // no answer to the listing probe or to the login
  BadLoginPage,    // the login page holds no view state (nothing was posted), or the
                   // login answer is neither a refusal nor a logged-in page
  Refused,
};

// One worker's client on the shared cookie store.
class AAAnnunciSession {
 public:
  explicit AAAnnunciSession(int read_timeout_ms);
  // Probes the listing; when logged out forgets the saved session, reads the login page and
  // posts the account. A good login saves the site's cookies under "aaannunci"; a refused one
  // empties them.
  AAAnnunciLogin Open(const AAAnnunciAccount& account, bool all_refusal_markers);
  // The answer's body; "" when the request failed, timed out, was cut or was not 2xx.
  std::string Get(const std::string& path);
  std::string PostForm(const std::string& path, const platform::HeaderList& fields);
  std::string PostMultipart(const std::string& path, const platform::MultipartForm& form);
  // The listing page (already logged in) or the login answer, after Open.
  const std::string& Page() const { return page_; }
  int LastStatus() const { return last_status_; }
  platform::HttpClient& Client() { return http_; }

 private:
  std::string Body(const platform::HttpResponse& response);
  platform::HttpClient http_;
  std::string page_;
  int last_status_ = 0;
};

// The listing page number shows as the pager's current page.
bool AAAnnunciIsListingPage(std::string_view page, int number);

// One ad of the listing pages.
struct AAAnnunciListedAd {
  std::string Title;         // cleaned
  std::string PortalNumber;  // "IdA="
  std::string DeleteKey;
  std::string DateCell;
  bool Complete() const { return !Title.empty() && !PortalNumber.empty() && !DeleteKey.empty() && !DateCell.empty(); }
};
// Every listed-ad block of the collected pages, in text order.
std::vector<AAAnnunciListedAd> AAAnnunciReadListing(std::string_view text);
// Double spaces folded, trailing spaces dropped, then every CR and LF deleted.
std::string AAAnnunciCleanTitle(std::string_view title);

// A whole page (up to its closing tag) that the site shows to a logged-in user.
bool AAAnnunciWholeLoggedInPage(std::string_view page);
// The text holds the ad's delete link.
bool AAAnnunciListsDeleteKey(std::string_view text, std::string_view delete_key);

// The delete postback answered with the logged-in listing and the ad's delete link is gone.
bool AAAnnunciDeleteConfirmed(int status, std::string_view answer, std::string_view delete_key);

// The hidden values of the insertion form.
struct AAAnnunciInsertPage {
  std::string TempId, AdserEnc, Stamp;
  bool Complete() const { return !TempId.empty() && !AdserEnc.empty() && !Stamp.empty(); }
};
AAAnnunciInsertPage AAAnnunciReadInsertPage(std::string_view page);
// The upload answer's result word ("success" when stored).
std::string AAAnnunciUploadResult(std::string_view answer);
// "o_" + 28 random lower-case letters and digits + ".jpg".
std::string AAAnnunciPhotoFileName();

struct AAAnnunciUploadedPhoto {
  std::string FileName;   // the generated name
  std::string ShownName;  // "IMG0001.jpg" ...
};
// The insertion post: the ad's own field lines first, then the uploader, place, text and the
// form's fixed hidden fields.
platform::HeaderList AAAnnunciInsertFields(const std::vector<std::string>& form_lines,
                                           const std::vector<AAAnnunciUploadedPhoto>& photos,
                                           const std::string& region, const std::string& city,
                                           const std::string& text, const AAAnnunciInsertPage& page);
