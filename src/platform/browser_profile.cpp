/*
 * Puts the Chromium switches into the environment and configures the one profile shared by the
 * browser pages. PrepareBrowserEnvironment has to run before the QApplication is built, because Qt
 * wants context sharing set by then; SetupBrowserProfile runs after it, because the profile takes
 * the application as its parent.
 */
#include "platform/browser_profile.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

std::string BrowserSwitches(const fs::path& data_folder) {
  return "--force-device-scale-factor=1 --enable-logging --log-file=" + (data_folder / "logfile.txt").string();
}

void PrepareBrowserEnvironment(const fs::path& data_folder) {
  std::error_code ec;
  fs::create_directories(data_folder, ec);
  std::string flags = BrowserSwitches(data_folder);
  // Switches already in the environment are kept in front: "--a" becomes "--a
  // --force-device-scale-factor=1 ...".
  if (const char* old = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"); old && *old) flags = std::string(old) + " " + flags;
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QWebEngineProfile* BrowserProfile() {
  // The parent is fixed by the first call, so a call before the application exists would leave the
  // profile without an owner.
  static QWebEngineProfile* profile = new QWebEngineProfile(QStringLiteral("Brivolampex"), QCoreApplication::instance());
  return profile;
}

void SetupBrowserProfile(const fs::path& data_folder, bool clear_cache) {
  QWebEngineProfile* profile = BrowserProfile();
  const fs::path cache = data_folder / "CacheStorage";
  std::error_code ec;
  fs::create_directories(cache, ec);
  profile->setHttpAcceptLanguage("it-IT");
  profile->setCachePath(QString::fromStdString(cache.string()));
  profile->setPersistentStoragePath(QString::fromStdString((cache / "Storage").string()));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  if (clear_cache) profile->clearHttpCache();
}

}  // namespace platform
