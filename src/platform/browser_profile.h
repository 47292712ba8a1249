#pragma once
// Set-up of the embedded browser's profile: accept-language "it-IT", the cache folder
// CacheStorage/ and the browser log logfile.txt in the data folder, and the emptying of the
// cache asked by the "clear" argument (cookies are kept).
#include <filesystem>
#include <string>

class QWebEngineProfile;

namespace platform {

// The Chromium switches for the data folder (device scale 1, log file).
std::string BrowserSwitches(const std::filesystem::path& data_folder);
// Before the QApplication exists: the switches and the shared OpenGL contexts QtWebEngine needs.
void PrepareBrowserEnvironment(const std::filesystem::path& data_folder);
// After the QApplication exists: the default profile's language, cache folder and storage; with
// clear_cache the HTTP cache is emptied while cookies and local state stay.
void SetupBrowserProfile(const std::filesystem::path& data_folder, bool clear_cache);
// The program's persistent profile (named "Brivolampex"; the default profile of QtWebEngine
// keeps nothing on disk). Browser windows create their pages on it. Made on first use.
QWebEngineProfile* BrowserProfile();

}  // namespace platform
