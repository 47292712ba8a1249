#pragma once
// Portal cookies saved in table_cookie, loaded into an HTTP client's cookie jar.
#include <string>

#include "platform/http_client.h"

// Adds to the jar the saved cookie lines of the portal tag that belong to its domain (lines
// holding tag + "."), each read as a Set-Cookie header received from url. An expiry year
// 10000 is read as 9999. An unreadable line empties the jar and ends the loading.
void LoadPortalCookies(const std::string& tag, const std::string& url, platform::CookieJar& jar);

// Deletes from the embedded browser's cookie store every cookie whose host has
// "." + host_word + "." in it.
void DeleteBrowserCookies(const std::string& host_word);
