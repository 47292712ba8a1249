#pragma once
// The Tessivarno web site as a browser sees it: the cookie session (saved in table_cookie
// under "tessivarno"), its paths and the markers read from its pages.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_client.h"

inline constexpr const char* kTessivarnoTag = "tessivarno";
inline constexpr const char* kTessivarnoShopPath = "/shop";
inline constexpr const char* kTessivarnoIndexPath = "/index.php";
inline constexpr const char* kTessivarnoLogoutPath = "/user/logout";
inline constexpr const char* kTessivarnoListPath = "/api_user.php?page=list";
inline constexpr const char* kTessivarnoDeletePath = "/api_user.php?page=delete_all_selected";

// Every wait of the connector, in one place tests can set.
struct TessivarnoTimingValues {
  int ReadTimeoutMs = 200000;        // login, publish and delete
  int VerifyReadTimeoutMs = 60000;   // the item list
  int ConnectTimeoutMs = 30000;
  int DeletePauseMinMs = 500, DeletePauseMaxMs = 1500;
  int VerifyPauseMinMs = 500, VerifyPauseMaxMs = 3000;
  int CookieSettleMs = 500;          // after saving a fresh session
  int EndPauseMs = 1000;             // verify: before the end step
};
TessivarnoTimingValues& TessivarnoTiming();
void ResetTessivarnoTiming();
// Sleeps a random time from min to max ms (none when both are 0).
void TessivarnoPause(int min_ms, int max_ms);

// The Tessivarno account of the options.
struct TessivarnoAccount {
  std::string Email;     // Tessivarno_Email
  std::string Password;  // Tessivarno_Password
};
TessivarnoAccount ReadTessivarnoAccount();

enum class TessivarnoLogin { LoggedIn, Unreachable, Refused };

// One worker's logged-in client: its own cookie jar, loaded from and saved to table_cookie
// under DatabaseLock.
class TessivarnoSession {
 public:
  explicit TessivarnoSession(int read_timeout_ms);
  // Loads the saved cookies, reads the shop page and logs in when it shows the login form.
  // A refused login forgets the saved session; a login post without an answer is
  // Unreachable and keeps it. Posted tells whether a login was sent.
  TessivarnoLogin Open(const TessivarnoAccount& account);
  // The answer's body; "" when the request failed, timed out or was cut.
  std::string Get(const std::string& path);
  std::string PostForm(const std::string& path, const platform::HeaderList& fields);
  int LastStatus() const { return last_status_; }
  bool Posted() const { return posted_; }
  platform::HttpClient& Client() { return http_; }

 private:
  std::string Body(const platform::HttpResponse& response);
  void SaveCookies();
  void LoadCookies();

  platform::HttpClient http_;
  std::shared_ptr<platform::CookieJar> jar_;
  int last_status_ = 0;
  bool posted_ = false;
};

// Tessivarno's site address for a path.
std::string TessivarnoUrl(const std::string& path = {});
// "Eliminato dd/mm hh.mm" for now.
std::string TessivarnoDeletedText();

// The photos an item's edit page lists (photoid, photoname), read in one pass; at most
// kTessivarnoMaxItemPhotos of them.
inline constexpr std::size_t kTessivarnoMaxItemPhotos = 100;
std::vector<std::pair<std::string, std::string>> TessivarnoItemPhotos(std::string_view page);
