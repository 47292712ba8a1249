/*
 * Drives a real embedded browser against a small local HTTP server and checks page loads, scripts,
 * file choosers, cookies and the thread rule. The fixture prepares the browser profile, registers
 * the pages and then starts the server, so a test only has to create its Browser and load a page.
 * Results that arrive asynchronously, such as script effects, cookie changes and page titles, are
 * polled with PumpUntil, which keeps the event loop running. The file pages report back through
 * their title, which is how a test learns what the page received.
 */
#include "platform/browser.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <thread>

#include "support/browser_support.h"
#include "support/fake_http_server.h"
#include "support/temp_data_folder.h"

namespace {

using browser_test::PumpUntil;
using platform::Browser;

// Upper limit handed to the loads, reads and polls; a poll whose condition becomes true returns
// earlier.
constexpr int kWait = 8000;

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_test::BrowserTestProfile();
    browser_test::ShortKeepAlive(server.server());
    server.server().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><head><title>Prova</title></head><body><p id='t'>Ciao mondo</p></body></html>",
                      "text/html");
    });
    // The input covers the top left 300 by 60 pixels, so a click at (30, 30) hits it. On a change
    // the page sets its title to name and size, such as "foto_prova.jpg|1234", which the tests
    // compare.
    server.server().Get("/file", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body style='margin:0'>"
          "<input id='f' type='file' style='position:absolute;left:0;top:0;width:300px;height:60px'>"
          "<script>document.getElementById('f').addEventListener('change', function(e) {"
          "var f = e.target.files[0]; document.title = f.name + '|' + f.size; });</script>"
          "</body></html>",
          "text/html");
    });
    // HttpOnly hides this cookie from scripts, so the test has to find it through the browser's
    // cookie store and not through document.cookie.
    server.server().Get("/setcookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sessione=abc123; Path=/; HttpOnly");
      res.set_content("<html><body>ok</body></html>", "text/html");
    });
    server.Start();
  }

  FakeHttpServer server;
  TempDataFolder folder;
};

TEST_F(BrowserTest, LoadsReadsTheSourceAndRunsScripts) {
  Browser web;
  ASSERT_TRUE(web.Create(nullptr));
  ASSERT_TRUE(web.LoadAndWait(server.base_url() + "/plain", kWait));
  EXPECT_EQ(web.Url(), server.base_url() + "/plain");
  EXPECT_NE(web.PageSource(kWait).find("Ciao mondo"), std::string::npos);

  bool ok = false;
  // The script mixes page text with a computed number, 6 * 7, so "Ciao mondo!42" proves that it
  // was run inside the loaded page.
  EXPECT_EQ(web.Evaluate("document.getElementById('t').textContent + '!' + (6 * 7)", kWait, &ok).toString(),
            "Ciao mondo!42");
  EXPECT_TRUE(ok);
  // A script that changes the page is seen by the next source read.
  web.RunScript("document.getElementById('t').textContent = 'Cambiato';");
  // RunScript gives no result to wait for, so the source is read repeatedly until the change
  // shows.
  EXPECT_TRUE(PumpUntil([&] { return web.PageSource(kWait).find("Cambiato") != std::string::npos; }, kWait));
}

TEST_F(BrowserTest, FailedLoadIsReported) {
  Browser web;
  ASSERT_TRUE(web.Create(nullptr));
  // Nothing listens on port 1.
  EXPECT_FALSE(web.LoadAndWait("http://127.0.0.1:1/", kWait));
}

TEST_F(BrowserTest, FileChooserIsAnsweredWithTheGivenFile) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::red);
  const std::string path = folder.file("foto_prova.jpg");
  ASSERT_TRUE(image.save(QString::fromStdString(path), "JPEG", 90));
  // The size depends on the JPEG encoder, so it is taken from the written file and not fixed in
  // the test.
  const auto size = std::filesystem::file_size(path);

  QWidget host;
  host.resize(640, 480);
  host.show();
  // Declared after the host, the path and the counter, so the browser is destroyed before the
  // things it refers to.
  Browser web;
  ASSERT_TRUE(web.Create(&host));
  int asked = 0;
  web.Page()->FileChooserAnswer = [&] {
    ++asked;
    return std::vector<std::string>{path};
  };
  ASSERT_TRUE(web.LoadAndWait(server.base_url() + "/file", kWait));
  const std::string wanted = "foto_prova.jpg|" + std::to_string(size);
  // The render widget may need a moment before it takes input: click until the page reports.
  EXPECT_TRUE(PumpUntil(
      [&] {
        // The title is checked before clicking, so a page that has already reported gets no
        // further click.
        if (web.Page()->title().toStdString() == wanted) return true;
        // Clicks stop once the chooser has been answered; another one could open it again and
        // break the count of 1 below, while the title may still be on its way.
        if (asked == 0) web.MouseClick(30, 30);
        platform::SleepPumping(100);
        return false;
      },
      kWait));
  EXPECT_EQ(asked, 1);
}

TEST_F(BrowserTest, WithoutAHostTheHiddenViewTakesClicksAndAnswersTheFileChooser) {
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(Qt::yellow);
  const std::string path = folder.file("senza_finestra.jpg");
  ASSERT_TRUE(image.save(QString::fromStdString(path), "JPEG", 90));
  const std::string wanted = "senza_finestra.jpg|" + std::to_string(std::filesystem::file_size(path));

  Browser web;
  ASSERT_TRUE(web.Create(nullptr));
  ASSERT_NE(web.View(), nullptr);
  // The view has a window that Qt treats as shown without putting it on the screen, which is what
  // lets it take clicks without a host.
  EXPECT_TRUE(web.View()->window()->testAttribute(Qt::WA_DontShowOnScreen));
  web.Page()->FileChooserAnswer = [&] { return std::vector<std::string>{path}; };
  ASSERT_TRUE(web.LoadAndWait(server.base_url() + "/file", kWait));
  EXPECT_TRUE(PumpUntil(
      [&] {
        if (web.Page()->title().toStdString() == wanted) return true;
        // Here each click must be accepted from the first round on, and it may be repeated because
        // the answers are not counted.
        EXPECT_TRUE(web.MouseClick(30, 30));
        platform::SleepPumping(100);
        return false;
      },
      kWait));
}

TEST_F(BrowserTest, CookiesOfPagesAreVisitedSetAndDeleted) {
  Browser web;
  ASSERT_TRUE(web.Create(nullptr));
  ASSERT_TRUE(web.LoadAndWait(server.base_url() + "/setcookie", kWait));
  // Returns an empty cookie when the name is not found, so callers can compare name or value
  // without a separate check for absence.
  auto find = [](const std::string& name) {
    for (const auto& c : platform::BrowserCookies())
      if (c.name == name) return c;
    return platform::BrowserCookie{};
  };
  // The cookie store is updated asynchronously, so the cookie may appear a little after the load
  // has finished.
  ASSERT_TRUE(PumpUntil([&] { return find("sessione").value == "abc123"; }, kWait));
  EXPECT_TRUE(find("sessione").http_only);
  EXPECT_EQ(find("sessione").domain, "127.0.0.1");

  platform::BrowserCookie mine;
  mine.name = "scelta";
  mine.value = "uno due";
  mine.domain = "127.0.0.1";
  platform::SetBrowserCookie(mine, server.base_url());
  ASSERT_TRUE(PumpUntil([&] { return find("scelta").value == "uno due"; }, kWait));
  // The page sees the cookie set from outside.
  ASSERT_TRUE(web.LoadAndWait(server.base_url() + "/plain", kWait));
  // Only the name is looked for, since the value contains a space and its written form does not
  // matter here.
  EXPECT_NE(web.Evaluate("document.cookie", kWait).toString().toStdString().find("scelta="), std::string::npos);

  // The count of 1 shows that the condition picked just the server's cookie; "scelta" must
  // survive, as checked below.
  EXPECT_EQ(platform::DeleteBrowserCookiesIf([](const platform::BrowserCookie& c) { return c.name == "sessione"; }),
            1);
  EXPECT_TRUE(PumpUntil([&] { return find("sessione").name.empty(); }, kWait));
  EXPECT_EQ(find("scelta").value, "uno due");
}

TEST_F(BrowserTest, CreationOutsideTheUserInterfaceThreadIsRefused) {
  // Starts as true, so the false expected below can only come from Create. Joining the thread
  // first makes the value ready to read.
  bool created = true;
  std::thread worker([&] {
    Browser local;
    created = local.Create(nullptr);
  });
  worker.join();
  EXPECT_FALSE(created);
}

}  // namespace
