/*
 * Keeps one process-wide cookie jar and moves portal cookies between it, their saved form and the
 * embedded browser. CaricaCookie adds saved cookies to the jar, SalvaCookie writes the caller's
 * lines to table_cookie without touching the jar, and ClearSingleHostCookie changes the jar only,
 * so the saved row stays.
 */
#include "publishing/cookie_jar.h"

#include "core/database.h"
#include "core/portal_cookies.h"
#include "platform/browser.h"

platform::CookieJar IdCookieManager1;

std::shared_ptr<platform::CookieJar> SharedCookieManager() {
  // The deleter does nothing because the jar is a global object: when the last shared pointer
  // goes, it must not be deleted.
  return std::shared_ptr<platform::CookieJar>(&IdCookieManager1, [](platform::CookieJar*) {});
}

void CaricaCookie(const std::string& tag, const std::string& home) {
  try {
    // Read into a jar of its own first: a bad line must not empty the shared store.
    platform::CookieJar loaded;
    LoadPortalCookies(tag, home, loaded);
    for (const platform::Cookie& cookie : loaded.Cookies()) {
      IdCookieManager1.Add(cookie);
      if (tag != "multigestionale") continue;
      platform::BrowserCookie c;
      c.name = cookie.name;
      c.value = cookie.value;
      // A host-only cookie keeps its bare domain; otherwise x.y is passed as .x.y.
      c.domain = cookie.host_only ? cookie.domain : "." + cookie.domain;
      c.path = cookie.path;
      c.secure = cookie.secure;
      c.http_only = cookie.http_only;
      c.expires = cookie.expires;
      platform::SetBrowserCookie(c, home);
    }
  } catch (...) {
  }
}

bool SalvaCookie(SqliteDb& db, const std::string& lines, const std::string& tag) {
  try {
    DatabaseLockGuard lock;
    ResultTable found = db.Query("SELECT id FROM table_cookie WHERE portale = ? LIMIT 1", {tag});
    if (found.RowCount() > 0)
      db.Execute("UPDATE table_cookie SET valuelist = ? WHERE cookie = ? AND portale = ?", {lines, "cookie", tag});
    else
      db.Execute("INSERT INTO table_cookie (id, cookie, valuelist, portale) VALUES (NULL, ?, ?, ?)",
                 {"cookie", lines, tag});
    return true;
  } catch (...) {
    return false;
  }
}

void ClearSingleHostCookie(const std::string& text) { IdCookieManager1.RemoveDomainContaining(text); }
