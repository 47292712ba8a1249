// The verify run's interactive login in the real embedded browser, answered by local pages.
#include "support/browser_support.h"

#include <QLabel>

#include "portals/vehicles/multigestionale_fixture.h"
#include "publishing/browser_windows.h"
#include "publishing/form_status.h"

namespace {

// The field names matter: the test later reads the posted values back as "username" and
// "password".
constexpr const char* kLoginForm =
    "<html><body><form method=\"post\" action=\"/login\">"
    "<input id=\"username\" name=\"username\"><input id=\"password\" name=\"password\" type=\"password\">"
    "<button type=\"submit\">Accedi</button></form><a href=\"#\">Password dimenticata?</a></body></html>";

class MgmLoginTest : public MgmSiteTest {
 protected:
  void SetUp() override {
    browser_test::BrowserTestProfile();
    browser_test::ShortKeepAlive(site.server());
    MgmSiteTest::SetUp();
    MgmTiming().Scale = 0.02;
    MgmTiming().LoginMaxPasses = 600;
    SetSettingChecked("Multigestionale_Auto", true);
    StoreSession("");
  }
  void TearDown() override {
    // The login window goes first and pending events are run, so nothing of it is left when the
    // base class tears down.
    delete Form_loginCaptcha();
    PumpPending();
    MgmSiteTest::TearDown();
  }
};

TEST_F(MgmLoginTest, BrowserLoginStoresTheSessionCookieForTheRun) {
  const std::string car = db.Ad("2").Id;
  SetRow(car, "Attivo 01/01/2024 10.00.00", "777;");
  // The first profile request meets the login page, which makes the run open the browser; the
  // second, after the login, gets the real profile.
  site.AnswerSequence("GET", "/app/profilo/", {{200, kMgmLoginPage}, {200, kMgmProfilePage}});
  site.ServePage("/", kLoginForm);
  // The cookie arrives on the redirect itself and is HttpOnly, so page scripts cannot read it: the
  // run has to take it from the browser.
  FakeAnswer logged_in(302, "");
  logged_in.Headers.emplace("Set-Cookie", "PHPSESSID=sess42; Path=/; HttpOnly");
  logged_in.Headers.emplace("Location", "/app/dashboard/");
  site.Answer("POST", "/login", logged_in);
  site.ServePage("/app/dashboard/", "<html><body><h1>Dashboard</h1></body></html>");
  site.Answer("GET", "/ads/",
              {200, "{\"listing\":[{\"adId\":777,\"creationDate\":1700000000,\"l2Category\":16842752}]}"});

  ASSERT_TRUE(MultigestionaleMotoriVerifyAll(true, false, "", -1));
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (TForm_Status* panel : areas.StatusPanels())
          if (panel->Status->text().contains("Completata")) return true;
        return false;
      },
      60000));

  auto logins = site.RequestsTo("POST", "/login");
  // Exactly one post: the form is sent once, not again on each pass of the login wait.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].Form("username"), "dealer@example.com");
  EXPECT_EQ(logins[0].Form("password"), "segreta");
  EXPECT_NE(StoredSession().find("PHPSESSID=sess42"), std::string::npos) << StoredSession();
  auto profiles = site.RequestsTo("GET", "/app/profilo/");
  ASSERT_EQ(profiles.size(), 2u);
  // The run's own requests, not just the browser's, must carry the new cookie.
  EXPECT_NE(profiles[1].Header("Cookie").find("PHPSESSID=sess42"), std::string::npos);
  EXPECT_NE(site.RequestsTo("GET", "/ads/").at(0).Header("Cookie").find("PHPSESSID=sess42"), std::string::npos);
  EXPECT_EQ(MgmCustomerCode(), "4711");
  // The prefix alone would also fit the old status, so the next check shows that the row was
  // rewritten.
  EXPECT_EQ(Column(car, "status").rfind("Attivo ", 0), 0u);
  EXPECT_NE(Column(car, "status"), "Attivo 01/01/2024 10.00.00");
  EXPECT_FALSE(Form_loginCaptcha()->isVisible());
}

}  // namespace
