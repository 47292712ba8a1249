/*
 * Runs the login and browser windows against a local HTTP server. The tests fill and send a login
 * form, answer a file chooser, read the page source, open a group page from a timer, and carry
 * cookies from the browser through the database to the HTTP client. Browser work finishes later
 * than the call that starts it, so results are polled with PumpUntil, which keeps the event loop
 * running. The last three tests need no browser and check only the text that helper functions
 * build.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <mutex>

#include "core/database.h"
#include "core/portal_cookies.h"
#include "startup/startup.h"
#include "platform/http_client.h"
#include "publishing/browser_windows.h"
#include "publishing/cookie_jar.h"
#include "support/browser_support.h"
#include "support/fake_http_server.h"
#include "support/temp_data_folder.h"

namespace {

using browser_test::PumpUntil;

constexpr int kWait = 8000;

class BrowserWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_test::BrowserTestProfile();
    browser_test::ShortKeepAlive(server.server());
    auto& s = server.server();
    s.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><head><meta charset='utf-8'></head><body><form action='/submit' method='post'>"
          "<input name='email'><input name='pass' type='password'><button>Accedi</button></form>"
          "</body></html>",
          "text/html");
    });
    // Runs on a server thread while the test polls the same strings, hence the lock. Both fields
    // are stored under one lock, so a reader that sees the email also finds the password.
    s.Post("/submit", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      submitted_email = req.get_param_value("email");
      submitted_pass = req.get_param_value("pass");
      res.set_content("<html><body>Benvenuto</body></html>", "text/html");
    });
    s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body style='margin:0'>"
          "<input id='f' type='file' style='position:absolute;left:0;top:0;width:300px;height:60px'>"
          "<script>document.getElementById('f').addEventListener('change', function(e) {"
          "var f = e.target.files[0]; document.title = f.name + '|' + f.size; });</script>"
          "</body></html>",
          "text/html");
    });
    // Sets one cookie by an HttpOnly header, which scripts can't read, and one by script, so a
    // collection that used only document.cookie would miss the first.
    s.Get("/area", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "PHPSESSID=sess42; Path=/; HttpOnly");
      res.set_content("<html><body><script>document.cookie='scelta=blu; path=/';</script>Area</body></html>",
                      "text/html");
    });
    // Records the Cookie header as the server received it, which proves what the client really
    // sent.
    s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      seen_cookie = req.get_header_value("Cookie");
      res.set_content("ok", "text/plain");
    });
    s.Get(R"(/groups/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<html><body>Gruppo " + std::string(req.matches[1]) + "</body></html>", "text/html");
    });
    // Started only after all routes are in place.
    server.Start();
  }
  // Both the flag and the environment variable belong to the whole process and would change the
  // tests that follow.
  void TearDown() override {
    AppClosing = false;
    unsetenv("BRIVOLAMPEX_FACEBOOK_URL");
  }

  // The fake server under a name the browser and curl both send to 127.0.0.1.
  std::string PortalBase() const { return "http://www.multigestionale.localhost:" + std::to_string(server.port()); }

  FakeHttpServer server;
  TempDataFolder folder;
  // Guards the three strings below, which the server's threads write and the test reads.
  std::mutex mutex;
  std::string submitted_email, submitted_pass, seen_cookie;
};

TEST_F(BrowserWindowsTest, LoginFormIsFilledByScriptWithValuesAsTheyAre) {
  TForm_LoginFacebook window;
  window.PortalTag = "marketplace";
  window.LoginEmail = "mario.rossi@example.it";
  // Quotes, a backslash, a closing script tag, a line break and an accented letter: each could
  // break a value that was pasted raw into a script or lose its encoding.
  window.LoginPassword = "a\"b'c\\d</script>\r\nè";
  ASSERT_TRUE(window.CreaBrowser(window.CreaWindowParent()));
  EXPECT_TRUE(window.HasWindowParent);
  ASSERT_TRUE(window.Web->LoadAndWait(server.base_url() + "/login", kWait));

  window.BtCompilaLoginClick();
  EXPECT_TRUE(PumpUntil(
      [&] {
        return window.Web->Evaluate("document.querySelector(\"input[name='email']\").value", kWait).toString() ==
               "mario.rossi@example.it";
      },
      kWait));
  // A password field keeps line breaks out; everything else arrives unchanged.
  EXPECT_EQ(window.Web->Evaluate("document.querySelector(\"input[name='pass']\").value", kWait).toString(),
            QString::fromUtf8("a\"b'c\\d</script>è"));

  window.BtLoginClick();
  EXPECT_TRUE(PumpUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        // Takes the lock anew on each round, so the server's handler can get in between two polls.
        return !submitted_email.empty();
      },
      kWait));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(submitted_email, "mario.rossi@example.it");
  EXPECT_EQ(submitted_pass, "a\"b'c\\d</script>è");
}

TEST_F(BrowserWindowsTest, PageSourceArrivesAfterTheRefreshAndScriptsRunInTheMainFrame) {
  TForm_LoginFacebook window;
  ASSERT_TRUE(window.CreaBrowser(nullptr));
  EXPECT_FALSE(window.HasWindowParent);
  ASSERT_TRUE(window.Web->LoadAndWait(server.base_url() + "/login", kWait));
  EXPECT_EQ(window.CurrentAddress(), server.base_url() + "/login");
  EXPECT_EQ(window.PageSourceText(), "");  // nothing until a refresh delivers it
  // Changes the page after loading, so finding the mark in the source shows that the refresh
  // delivers the live document and not the text first received.
  window.RunScript("document.body.setAttribute('data-brivolampex', 'mypos|412.7:1033.2');");
  window.AggiornaHTML();
  EXPECT_TRUE(PumpUntil([&] { return window.PageSourceText().find("mypos|412.7:1033.2") != std::string::npos; },
                        kWait));
  EXPECT_EQ(window.Web->Evaluate("document.body.getAttribute('data-brivolampex')", kWait).toString(),
            "mypos|412.7:1033.2");
}

TEST_F(BrowserWindowsTest, FileChooserIsAnsweredWithTheWindowsListAfterAClick) {
  QImage image(80, 60, QImage::Format_RGB32);
  image.fill(Qt::blue);
  const std::string path = folder.file("MAIN_7_IMG0000.jpg");
  ASSERT_TRUE(image.save(QString::fromStdString(path), "JPEG", 90));
  // The page sets its title to name and size of the chosen file, so this matches only if the
  // browser could really open it.
  const std::string wanted = "MAIN_7_IMG0000.jpg|" + std::to_string(std::filesystem::file_size(path));

  TForm_LoginFacebook window;
  window.resize(800, 600);
  window.show();
  ASSERT_TRUE(window.CreaBrowser(window.CreaWindowParent()));
  ASSERT_TRUE(window.Web->LoadAndWait(server.base_url() + "/file", kWait));
  window.SetFileDialogList({path});
  EXPECT_FALSE(window.FileDialogAnswered);
  EXPECT_TRUE(PumpUntil(
      [&] {
        if (window.Web->Page()->title().toStdString() == wanted) return true;
        // Clicks again only until the chooser has been answered. The page may ignore early clicks,
        // but a click after the answer would open a second chooser.
        if (!window.FileDialogAnswered) window.Simulate_Mouse_Click(30.4, 29.6);
        platform::SleepPumping(100);
        return false;
      },
      kWait));
  EXPECT_TRUE(window.FileDialogAnswered);
}

TEST_F(BrowserWindowsTest, TimerApriPortaleOpensTheGroupPageOnceTheBrowserExists) {
  // Sends the marketplace start page to the local server; it must be set before the timer opens
  // the page.
  setenv("BRIVOLAMPEX_FACEBOOK_URL", server.base_url().c_str(), 1);
  TForm_LoginFacebook window;
  window.PortalTag = "marketplace";
  window.GroupId = "77";
  window.TimerApriPortale->setInterval(10);
  window.TimerApriPortale->start();
  // Long enough for several ticks of the 10 ms timer. With no browser yet, they must neither open
  // the page nor stop the timer.
  platform::SleepPumping(50);
  EXPECT_TRUE(window.TimerApriPortale->isActive());  // still waiting for the browser
  ASSERT_TRUE(window.CreaBrowser(nullptr));
  EXPECT_FALSE(window.Timer2->isActive());
  EXPECT_TRUE(PumpUntil(
      [&] {
        // Each round asks for a new refresh, since an earlier one may have caught the page before
        // it was loaded.
        window.AggiornaHTML();
        platform::SleepPumping(20);
        return window.PageSourceText().find("Gruppo 77") != std::string::npos;
      },
      kWait));
  EXPECT_EQ(window.CurrentAddress(), server.base_url() + "/groups/77");
  EXPECT_FALSE(window.TimerApriPortale->isActive());
}

TEST_F(BrowserWindowsTest, DebugControlsAreShownAndHiddenTogether) {
  TForm_LoginFacebook window;
  // Fixes the count first, so the loops below can't pass on an empty or shortened list.
  ASSERT_EQ(window.DebugControls().size(), 8);
  window.ShowDebugControls(true);
  // The window itself is never shown, so isVisible would be false for all of them; isVisibleTo
  // asks whether they would appear along with it.
  for (QWidget* w : window.DebugControls()) EXPECT_TRUE(w->isVisibleTo(&window)) << w->objectName().toStdString();
  window.BtHideConsoleClick();
  EXPECT_FALSE(window.Console->isVisibleTo(&window));
  window.ShowDebugControls(false);
  for (QWidget* w : window.DebugControls()) EXPECT_FALSE(w->isVisibleTo(&window));
}

TEST_F(BrowserWindowsTest, ClosingRemovesTheWindowFromTheListAndFreesIt) {
  QPointer<TForm_LoginFacebook> window = new TForm_LoginFacebook;
  ASSERT_TRUE(window->CreaBrowser(nullptr));
  const int before = CountBrowserForms();
  AddBrowserForm(window);
  // Adding the same window twice must count once, or closing it would leave a stale entry behind.
  AddBrowserForm(window);
  EXPECT_EQ(CountBrowserForms(), before + 1);
  window->SetFileDialogList({"/tmp/x.jpg"});
  window->close();
  EXPECT_EQ(CountBrowserForms(), before);
  EXPECT_TRUE(window->FileDialogList().empty() || window.isNull());
  EXPECT_TRUE(PumpUntil(
      [&] {
        // Qt may hold back deferred deletions while events are only pumped by hand, so they are
        // delivered explicitly here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
      },
      kWait));
}

TEST_F(BrowserWindowsTest, CookiesCollectedFromTheBrowserReachTheHttpClient) {
  TestDatabases databases(folder);
  TForm_loginCaptcha captcha;
  ASSERT_TRUE(captcha.CreaBrowser());
  ASSERT_TRUE(captcha.Web->LoadAndWait(PortalBase() + "/area", kWait));
  EXPECT_TRUE(PumpUntil(
      [&] {
        // Collecting is asynchronous: each round asks again and checks what has arrived so far.
        captcha.SetCookie();
        return captcha.CookieText().find("PHPSESSID=sess42") != std::string::npos &&
               captcha.CookieText().find("scelta=blu") != std::string::npos;
      },
      kWait));
  const std::string lines = captcha.CookieText();
  EXPECT_NE(lines.find("httponly"), std::string::npos);
  // The last line ends with a line break too, like the saved cookie lines that CaricaCookie reads.
  EXPECT_EQ(lines.substr(lines.size() - 2), "\r\n");

  SalvaCookie(*Database, lines, "multigestionale");
  EXPECT_EQ(Database->Query("SELECT valuelist FROM table_cookie WHERE cookie = ? AND portale = ?",
                            {"cookie", "multigestionale"})
                .Scalar(),
            lines);

  // First way out of the database: a separate jar filled by LoadPortalCookies, independent of the
  // shared store.
  auto jar = std::make_shared<platform::CookieJar>();
  LoadPortalCookies("multigestionale", PortalBase() + "/", *jar);
  platform::HttpClient client;
  client.SetCookieJar(jar);
  ASSERT_TRUE(client.Get(PortalBase() + "/echo").Ok());
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_NE(seen_cookie.find("PHPSESSID=sess42"), std::string::npos) << seen_cookie;
    EXPECT_NE(seen_cookie.find("scelta=blu"), std::string::npos) << seen_cookie;
    // Emptied so that the second request can't pass on the header left by the first.
    seen_cookie.clear();
  }

  // The main window's shared store gets them too.
  IdCookieManager1.Clear();
  CaricaCookie("multigestionale", PortalBase() + "/");
  platform::HttpClient shared;
  shared.SetCookieJar(SharedCookieManager());
  ASSERT_TRUE(shared.Get(PortalBase() + "/echo").Ok());
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_NE(seen_cookie.find("PHPSESSID=sess42"), std::string::npos) << seen_cookie;
  }
  IdCookieManager1.Clear();

  // The cleaning removes the portal's cookies from the browser.
  captcha.PulisciCookieMultiGestionale();
  EXPECT_FALSE(captcha.Pulizia);
  // The browser deletes its cookies after the call returns, so the test collects repeatedly until
  // nothing is left.
  EXPECT_TRUE(PumpUntil(
      [&] {
        captcha.SetCookie();
        return captcha.CookieText().empty();
      },
      kWait));
}

TEST_F(BrowserWindowsTest, LoginWindowClosesWithoutAskingOnlyWhenTheProgramCloses) {
  TForm_loginCaptcha captcha;
  captcha.show();
  AppClosing = false;
  // While the program keeps running the window refuses the close, which makes close() return
  // false, but it hides itself and sets Annullato, so it can be shown again.
  EXPECT_FALSE(captcha.close());
  EXPECT_TRUE(captcha.Annullato);
  EXPECT_FALSE(captcha.isVisible());
  captcha.show();
  // With this flag set the close is accepted, so an open login window doesn't hold up the end of
  // the program.
  AppClosing = true;
  EXPECT_TRUE(captcha.close());
}

TEST(BrowserWindowsPlain, LoginScriptCarriesValuesAsJsonLiterals) {
  // The first value would end its string and run as code if inserted raw. As a JSON literal its
  // quote becomes a backslash and a quote, and the rest stays text.
  const std::string script = LoginFormScript("x\";alert(1);//", "p", false);
  EXPECT_NE(script.find("var email=\"x\\\";alert(1);//\";"), std::string::npos) << script;
  // The third argument decides whether the script also sends the form; without it the fields are
  // only filled.
  EXPECT_EQ(script.find("requestSubmit"), std::string::npos);
  EXPECT_NE(LoginFormScript("a", "b", true).find("requestSubmit"), std::string::npos);
}

TEST(BrowserWindowsPlain, StartPagesOfThePortals) {
  // The address ends in a slash on purpose: the group page below must come out with one slash
  // before "groups", not two. Nothing is contacted, as only text is built.
  setenv("BRIVOLAMPEX_FACEBOOK_URL", "http://127.0.0.1:9/", 1);
  EXPECT_EQ(BrowserStartPage("marketplace"), "http://127.0.0.1:9/");
  EXPECT_EQ(BrowserStartPage("marketplace", "12345"), "http://127.0.0.1:9/groups/12345");
  // An unknown portal tag gives an empty address.
  EXPECT_EQ(BrowserStartPage("sconosciuto"), "");
  unsetenv("BRIVOLAMPEX_FACEBOOK_URL");
  EXPECT_EQ(BrowserStartPage("instagram"), "https://www.instagram.com/");
}

TEST(BrowserWindowsPlain, CookieLinesCarryTheirAttributes) {
  platform::BrowserCookie c;
  c.name = "PHPSESSID";
  c.value = "v1";
  c.domain = ".multigestionale.it";
  c.secure = true;
  c.http_only = true;
  c.expires = 253402300799;  // 31 Dec 9999
  EXPECT_EQ(BrowserCookieLine(c),
            "PHPSESSID=v1; path=/; domain=.multigestionale.it; secure; httponly; expires=Fri, 31 Dec 9999 "
            "23:59:59 GMT");
  c.secure = c.http_only = false;
  // Zero means that the cookie has no expiry date, so the attribute is left out instead of being
  // written as a date in 1970.
  c.expires = 0;
  EXPECT_EQ(BrowserCookieLine(c), "PHPSESSID=v1; path=/; domain=.multigestionale.it");
}

}  // namespace
