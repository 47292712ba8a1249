#pragma once
// A page of ours that cannot be shown (no connection, server down, an error answer such as
// 404) gets an Italian message in its place instead of the engine's own error page.
#include <functional>
#include <string>

namespace platform {
class Browser;
}

// Watches the browser's page (call after Create; again after a re-creation does no harm):
// on a failed load the page shows "Impossibile caricare <what>." and the reason. on_failure,
// when given, gets the reason text as well.
void ShowItalianPageOnFailure(platform::Browser* browser, const std::string& what,
                              std::function<void(const std::string& reason)> on_failure = {});
// The reason text of a failed load: the HTTP status of an error answer, else the connection.
std::string FailedLoadReason(bool http_error, int code);
