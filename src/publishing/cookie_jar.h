#pragma once
// The main window's cookie store IdCookieManager1, shared by the portal threads, and the
// portal cookies saved in table_cookie. The main window's handlers of the same names call
// these.
#include <memory>
#include <string>

#include "platform/http_client.h"

class SqliteDb;

// The shared cookie store (thread-safe).
extern platform::CookieJar IdCookieManager1;
// IdCookieManager1 as a jar an HTTP client can share (HttpClient::SetCookieJar).
std::shared_ptr<platform::CookieJar> SharedCookieManager();

// TForm1.CaricaCookie: adds the saved cookie lines of the portal tag (lines holding
// tag + ".", read as received from home) to IdCookieManager1; an unreadable saved line
// drops that portal's lines only. For "multigestionale" each cookie also goes into the
// embedded browser's store.
void CaricaCookie(const std::string& tag, const std::string& home);
// TForm1.SalvaCookie: stores the lines as the saved cookies of the tag (updates the row with
// cookie "cookie" and that portale, or inserts one); an empty text forgets the session.
// Takes DatabaseLock (callers may already hold it). Errors are swallowed: false when the text
// could not be stored (the saved cookies are then those of before).
bool SalvaCookie(SqliteDb& db, const std::string& lines, const std::string& tag);
// TForm1.ClearSingleHostCookie: removes from IdCookieManager1 every cookie whose domain
// contains the text.
void ClearSingleHostCookie(const std::string& text);
