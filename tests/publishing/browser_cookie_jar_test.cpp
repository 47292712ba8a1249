/*
 * Checks the cookie store that the program's threads share and its round trip through the
 * database. SalvaCookie writes cookie lines as text into one table_cookie row per portal,
 * CaricaCookie adds the fitting lines of that row to IdCookieManager1, and ClearSingleHostCookie
 * removes cookies by a part of their domain. The store is global, so the fixture empties it before
 * and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/database.h"
#include "publishing/cookie_jar.h"
#include "support/temp_data_folder.h"

namespace {

class BrowserCookieJarTest : public ::testing::Test {
 protected:
  void SetUp() override { IdCookieManager1.Clear(); }
  void TearDown() override { IdCookieManager1.Clear(); }

  ResultTable Rows(const std::string& tag) {
    return Database->Query("SELECT cookie, valuelist FROM table_cookie WHERE portale = ?", {tag});
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& c : IdCookieManager1.Cookies()) names.push_back(c.name + "@" + c.domain);
    return names;
  }

  // The databases are built on this folder, so it must be declared first; it is then also
  // destroyed last.
  TempDataFolder folder;
  TestDatabases databases{folder};
};

TEST_F(BrowserCookieJarTest, SalvaCookieInsertsThenUpdatesAndEmptiesTheRow) {
  const std::string lines = "a=\"1\"; path=/; domain=.subito.it\r\nb='x'; path=/; domain=.subito.it\r\n";
  SalvaCookie(*Database, lines, "subito");
  ResultTable rows = Rows("subito");
  ASSERT_EQ(rows.RowCount(), 1);
  EXPECT_EQ(rows.Field(0, "cookie"), "cookie");
  EXPECT_EQ(rows.Field(0, "valuelist"), lines);

  SalvaCookie(*Database, "c=3; path=/; domain=.subito.it\r\n", "subito");
  rows = Rows("subito");
  ASSERT_EQ(rows.RowCount(), 1);
  EXPECT_EQ(rows.Field(0, "valuelist"), "c=3; path=/; domain=.subito.it\r\n");

  // Saving empty text keeps the row and blanks its valuelist, so the row can still be read here.
  SalvaCookie(*Database, "", "subito");
  EXPECT_EQ(Rows("subito").Field(0, "valuelist"), "");
}

TEST_F(BrowserCookieJarTest, CaricaCookieAddsOnlyThePortalsLinesAndKeepsOtherPortals) {
  SalvaCookie(*Database,
              "s1=uno; path=/; domain=.subito.it; expires=Fri, 31 Dec 10000 23:59:59 GMT\r\n"
              "x=estraneo; path=/; domain=.altro.it\r\n",
              "subito");
  SalvaCookie(*Database, "t1=due; path=/; domain=.tessivarno.it\r\n", "tessivarno");
  CaricaCookie("subito", "https://www.subito.it");
  CaricaCookie("tessivarno", "https://www.tessivarno.it");
  EXPECT_EQ(Names(), (std::vector<std::string>{"s1@subito.it", "t1@tessivarno.it"}));
  // The year 10000 is read as 9999.
  EXPECT_GT(IdCookieManager1.Cookies()[0].expires, 253370764800);

  // A broken saved line loses that portal's lines only.
  SalvaCookie(*Database, "aaannunci. senza nome\r\n", "aaannunci");
  CaricaCookie("aaannunci", "https://www.aaannunci.it");
  EXPECT_EQ(Names().size(), 2u);
}

TEST_F(BrowserCookieJarTest, ClearSingleHostCookieRemovesEveryMatchingDomain) {
  SalvaCookie(*Database,
              "a=1; path=/; domain=.subito.it\r\nb=2; path=/; domain=areariservata.subito.it\r\n", "subito");
  SalvaCookie(*Database, "t=1; path=/; domain=.tessivarno.it\r\n", "tessivarno");
  CaricaCookie("subito", "https://areariservata.subito.it");
  CaricaCookie("tessivarno", "https://www.tessivarno.it");
  ASSERT_EQ(Names().size(), 3u);
  // "subito" is only a part of both subito.it and areariservata.subito.it, so both cookies go and
  // the tessivarno one stays.
  ClearSingleHostCookie("subito");
  EXPECT_EQ(Names(), (std::vector<std::string>{"t@tessivarno.it"}));
}

TEST_F(BrowserCookieJarTest, TheSharedStoreTakesCookiesFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        platform::Cookie c;
        c.name = "c" + std::to_string(t) + "_" + std::to_string(i);
        c.value = "v";
        c.domain = "portale" + std::to_string(t) + ".it";
        IdCookieManager1.Add(c);
        // No domain contains "nessuno", so this clear searches the store while other threads add
        // to it but must remove nothing.
        if (i % 50 == 0) ClearSingleHostCookie("nessuno");
        (void)IdCookieManager1.CookieHeader("https://portale" + std::to_string(t) + ".it/");
      }
    });
  for (auto& t : threads) t.join();
  // 8 threads times 200 names gives 1600 distinct cookies, none replacing another; a lost
  // insertion would lower the count.
  EXPECT_EQ(IdCookieManager1.Cookies().size(), 1600u);
  EXPECT_EQ(SharedCookieManager().get(), &IdCookieManager1);
}

}  // namespace
