/*
 * Tests how a portal's saved cookie lines travel from table_cookie into a platform::CookieJar. A
 * test stores text under a portal tag, calls LoadPortalCookies with that tag and the portal's
 * address, and then inspects the jar. The global Database reaches the table, so the row has to be
 * saved before the load.
 */
#include "core/portal_cookies.h"

#include <gtest/gtest.h>

#include "core/database.h"
#include "support/temp_data_folder.h"

namespace {

class PortalCookiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database->Execute(
        "CREATE TABLE IF NOT EXISTS table_cookie (id INTEGER PRIMARY KEY, cookie TEXT, valuelist TEXT, portale TEXT)");
  }

  void Save(const std::string& tag, const std::string& lines) {
    Database->Execute("INSERT INTO table_cookie (cookie, valuelist, portale) VALUES (?, ?, ?)", {"cookie", lines, tag});
  }

  // The result points into the vector passed in, so the tests keep a local copy of jar.Cookies()
  // alive while they use it.
  static const platform::Cookie* Find(const std::vector<platform::Cookie>& cookies, const std::string& name) {
    for (const auto& c : cookies)
      if (c.name == name) return &c;
    return nullptr;
  }

  TempDataFolder folder;
  // Built from folder, so it must stay declared after it.
  TestDatabases databases{folder, false};
  platform::CookieJar jar;
};

TEST_F(PortalCookiesTest, ExpiryYear10000IsReadAs9999AndValuesStayAsSaved) {
  // Both date spellings carry the year 10000. The count value contains the same digits: a blind
  // replacement of 10000 by 9999 would turn 100005 into 99995.
  Save("subito",
       "sid=abc; expires=Wed, 15 Mar 10000 10:00:00 GMT; path=/; domain=.subito.it\r\n"
       "dash=1; expires=Wed, 15-Mar-10000 10:00:00 GMT; path=/; domain=.subito.it\r\n"
       "count=100005; path=/; domain=.subito.it\r\n");
  LoadPortalCookies("subito", "https://www.subito.it", jar);
  std::vector<platform::Cookie> cookies = jar.Cookies();
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_NE(platform::HttpDate(Find(cookies, "sid")->expires).find(" 15 Mar 9999 10:00:00 GMT"), std::string::npos);
  EXPECT_NE(platform::HttpDate(Find(cookies, "dash")->expires).find(" 15 Mar 9999 10:00:00 GMT"), std::string::npos);
  EXPECT_EQ(Find(cookies, "count")->value, "100005");
}

TEST_F(PortalCookiesTest, OnlyTheLinesOfThePortalAreLoaded) {
  // Mixes line endings, a blank line and a last line without an ending; only the facebook.com
  // cookie is dropped.
  Save("subito",
       "sid=1; path=/; domain=.subito.it\n"
       "\n"
       "fb=2; path=/; domain=.facebook.com\r\n"
       "www=3; path=/; domain=www.subito.it");
  Save("tessivarno", "t=4; path=/; domain=.tessivarno.it");
  LoadPortalCookies("subito", "https://www.subito.it", jar);
  EXPECT_EQ(jar.CookieHeader("https://www.subito.it/"), "sid=1; www=3");
  EXPECT_EQ(jar.Cookies().size(), 2u);
}

TEST_F(PortalCookiesTest, PortalWithoutARowLeavesTheJarAsItWas) {
  jar.AddServerCookie("kept=1", "https://www.aaannunci.it/");
  Save("subito", "sid=1; domain=.subito.it");
  LoadPortalCookies("aaannunci", "https://www.aaannunci.it", jar);
  ASSERT_EQ(jar.Cookies().size(), 1u);
  EXPECT_EQ(jar.Cookies()[0].name, "kept");
}

TEST_F(PortalCookiesTest, AnUnreadableLineEmptiesTheJar) {
  jar.AddServerCookie("old=1; domain=.subito.it", "https://www.subito.it/");
  // The middle line has no name=value pair. It costs the jar not only a and b but also the cookie
  // added before the load.
  Save("subito",
       "a=1; domain=.subito.it\r\n"
       "senza valore subito.it\r\n"
       "b=2; domain=.subito.it\r\n");
  LoadPortalCookies("subito", "https://www.subito.it", jar);
  EXPECT_TRUE(jar.Cookies().empty());
}

TEST_F(PortalCookiesTest, SavedJarLoadsBack) {
  platform::CookieJar session;
  // This cookie has no domain attribute and a quote inside its value, two details the saved text
  // must carry through.
  session.AddServerCookie("PHPSESSID=x\"y; path=/; expires=Wed, 21 Oct 2037 07:28:00 GMT; httponly",
                          "https://www.tessivarno.it/user/login");
  session.AddServerCookie("lang=it; domain=.tessivarno.it; path=/", "https://www.tessivarno.it/");
  Save("tessivarno", session.ServerCookieLines("tessivarno"));

  LoadPortalCookies("tessivarno", "https://www.tessivarno.it", jar);
  EXPECT_EQ(jar.CookieHeader("https://www.tessivarno.it/shop"), session.CookieHeader("https://www.tessivarno.it/shop"));
  std::vector<platform::Cookie> cookies = jar.Cookies();
  const platform::Cookie* php = Find(cookies, "PHPSESSID");
  ASSERT_NE(php, nullptr);
  EXPECT_EQ(php->value, "x\"y");
  EXPECT_TRUE(php->http_only);
  EXPECT_EQ(platform::HttpDate(php->expires), "Wed, 21 Oct 2037 07:28:00 GMT");
}

}  // namespace
