// The profile's cookie store. QtWebEngine only reports cookies as they come and go, so a
// mirror of the store is kept from its signals; the store is asked once to report the
// cookies it already holds.
#include <QDateTime>
#include <QNetworkCookie>
#include <QObject>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/browser.h"
#include "platform/browser_profile.h"
#include "platform/ui_thread.h"

namespace platform {

namespace {

// An empty path becomes "/", and a session cookie gets expires 0, the value ToNetworkCookie turns
// back into a cookie with no date.
BrowserCookie FromNetworkCookie(const QNetworkCookie& c) {
  BrowserCookie cookie;
  cookie.name = c.name().toStdString();
  cookie.value = c.value().toStdString();
  cookie.domain = c.domain().toStdString();
  cookie.path = c.path().isEmpty() ? std::string("/") : c.path().toStdString();
  cookie.secure = c.isSecure();
  cookie.http_only = c.isHttpOnly();
  cookie.expires = c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch();
  return cookie;
}

QNetworkCookie ToNetworkCookie(const BrowserCookie& cookie) {
  QNetworkCookie c(QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value));
  c.setDomain(QString::fromStdString(cookie.domain));
  c.setPath(QString::fromStdString(cookie.path.empty() ? std::string("/") : cookie.path));
  c.setSecure(cookie.secure);
  c.setHttpOnly(cookie.http_only);
  // Skipped for 0: a QNetworkCookie without an expiration date is a session cookie, while a date
  // of 0 seconds would be one in 1970, long expired.
  if (cookie.expires != 0) c.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expires, Qt::UTC));
  return c;
}

// The mirror: changed on the user-interface thread by the store's signals, read from any.
class CookieMirror : public QObject {
 public:
  // The signals are connected before loadAllCookies asks for the stored cookies, so none of those
  // reports can arrive unheard.
  CookieMirror() {
    QWebEngineCookieStore* store = BrowserProfile()->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& c) { Added(c); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& c) { Removed(c); });
    store->loadAllCookies();
  }

  // Gives a copy made under the lock, so a caller can walk it while the store's signals go on
  // changing the mirror.
  std::vector<QNetworkCookie> Cookies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cookies_;
  }

 private:
  void Added(const QNetworkCookie& c) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The same identifier means equal name, domain and path. The old entry is overwritten where it
    // stands, so a repeated report from loadAllCookies neither doubles a cookie nor changes the
    // order.
    for (QNetworkCookie& old : cookies_)
      if (old.hasSameIdentifier(c)) {
        old = c;
        return;
      }
    cookies_.push_back(c);
  }
  void Removed(const QNetworkCookie& c) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it)
      if (it->hasSameIdentifier(c)) {
        cookies_.erase(it);
        return;
      }
  }

  std::mutex mutex_;
  std::vector<QNetworkCookie> cookies_;
};

std::atomic<CookieMirror*> mirror{nullptr};

// Made on the user-interface thread on first use; null while there is no application.
CookieMirror* Mirror() {
  // Two threads can both find the pointer null here. The second test, run on the user-interface
  // thread, lets just one of them make the mirror, and the object then belongs to the thread where
  // the signals are handled.
  if (mirror == nullptr && QCoreApplication::instance() != nullptr)
    Synchronize([] {
      if (mirror == nullptr) mirror = new CookieMirror;
    });
  return mirror;
}

std::vector<QNetworkCookie> MirrorCookies() {
  CookieMirror* m = Mirror();
  return m ? m->Cookies() : std::vector<QNetworkCookie>{};
}

}  // namespace

void WatchBrowserCookies() { Mirror(); }

std::vector<BrowserCookie> BrowserCookies() {
  std::vector<BrowserCookie> result;
  for (const QNetworkCookie& c : MirrorCookies()) result.push_back(FromNetworkCookie(c));
  return result;
}

void VisitBrowserCookies(const std::function<void(const BrowserCookie&)>& visit, int settle_ms) {
  if (Mirror() == nullptr) return;
  // On another thread, or with settle_ms 0 or less, no new report is asked for and the visit uses
  // the mirror as it stands.
  if (settle_ms > 0 && IsUiThread()) {
    BrowserProfile()->cookieStore()->loadAllCookies();
    SleepPumping(settle_ms);
  }
  for (const QNetworkCookie& c : MirrorCookies()) visit(FromNetworkCookie(c));
}

void SetBrowserCookie(const BrowserCookie& cookie, const std::string& url) {
  if (Mirror() == nullptr) return;
  const QNetworkCookie c = ToNetworkCookie(cookie);
  // The mirror is not touched here; it changes when the store reports the cookie through
  // cookieAdded.
  Synchronize([&] { BrowserProfile()->cookieStore()->setCookie(c, QUrl(QString::fromStdString(url))); });
}

// Walks a copy of the mirror, so removals reported meanwhile do not disturb the loop. The test
// runs on the calling thread, just the deletion goes to the user-interface thread.
int DeleteBrowserCookiesIf(const std::function<bool(const BrowserCookie&)>& test) {
  int count = 0;
  for (const QNetworkCookie& c : MirrorCookies()) {
    if (!test(FromNetworkCookie(c))) continue;
    Synchronize([&] { BrowserProfile()->cookieStore()->deleteCookie(c); });
    ++count;
  }
  return count;
}

void DeleteAllBrowserCookies() {
  if (Mirror() == nullptr) return;
  Synchronize([] { BrowserProfile()->cookieStore()->deleteAllCookies(); });
}

}  // namespace platform
