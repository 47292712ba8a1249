// The embedded browser's profile set-up.
#include "platform/browser_profile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QWebEngineProfile>

TEST(BrowserProfile, LanguageCacheAndLogInTheDataFolder) {
  QTemporaryDir dir;
  const std::filesystem::path data = dir.path().toStdString();
  const std::string switches = platform::BrowserSwitches(data);
  EXPECT_NE(switches.find("--force-device-scale-factor=1"), std::string::npos);
  EXPECT_NE(switches.find("--log-file=" + (data / "logfile.txt").string()), std::string::npos);

  // The profile is shared by the whole process, so its cache path is remembered here and put back
  // at the end for the tests that follow.
  const QString old_cache = platform::BrowserProfile()->cachePath();
  platform::SetupBrowserProfile(data, false);
  QWebEngineProfile* profile = platform::BrowserProfile();
  EXPECT_FALSE(profile->isOffTheRecord());
  EXPECT_EQ(profile->httpAcceptLanguage(), "it-IT");
  // Both sides go through absolutePath, so a difference in how the same folder is written does not
  // fail the test.
  EXPECT_EQ(QDir(profile->cachePath()).absolutePath(), QDir(dir.filePath("CacheStorage")).absolutePath());
  EXPECT_EQ(profile->persistentCookiesPolicy(), QWebEngineProfile::AllowPersistentCookies);
  if (!old_cache.isEmpty()) profile->setCachePath(old_cache);
}
