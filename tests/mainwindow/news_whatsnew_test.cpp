/*
 * Tests the windows that show web pages: the vendor's news, the web mail, and the release of
 * browser pages at the end of the program. Local servers supply the pages, and the vendor address
 * is passed through an environment variable. Loading is asynchronous, so tests pump events until
 * the expected text or address appears or a time limit runs out. The news window is kept in the
 * global Form_WhatsNew and survives closing, so each test that opens it deletes it and clears the
 * pointer.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>

#include <cstdlib>
#include <memory>
#include <string>

#include "options/form_opzioni.h"
#include "mainwindow/form_whatsnew.h"
#include "mainwindow/other_commands.h"
#include "app/program.h"
#include <QApplication>
#include <QWebEnginePage>
#include "publishing/browser_windows.h"
#include "support/browser_support.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

TEST(NewsWhatsNewTest, ShowsTheVendorPageAndClosesOnOk) {
  browser_test::BrowserTestProfile();
  TempDataFolder folder;
  ScriptedDialogs dialogs;
  FakeHttpServer vendor;
  browser_test::ShortKeepAlive(vendor.server());
  vendor.server().Get("/whatsnew.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body><h1>Versione 5</h1><p>Nuove funzioni</p></body></html>", "text/html; charset=utf-8");
  });
  vendor.Start();
  // Set before the command runs, because the news address is built from this variable.
  setenv("BRIVOLAMPEX_VENDOR_URL", vendor.base_url().c_str(), 1);
  EXPECT_EQ(WhatsNewUrl(), vendor.base_url() + "/whatsnew.php");

  TForm_WhatsNew* form = Novit1Click();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle().toStdString(), "Novità sulla nuova versione");
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  std::string source;
  EXPECT_TRUE(browser_test::PumpUntil(
      [&] {
        // The source is fetched again at each try, since early tries may see a page that has not
        // finished loading.
        source = form->Web->PageSource(500);
        return source.find("Versione 5") != std::string::npos;
      },
      10000));

  // Shown again, the same window is reused.
  EXPECT_EQ(MostraWhatsNew(WhatsNewUrl()), form);

  // The release is sent straight to the label without a press before it; the release alone closes
  // the window.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(form->Label3, &release);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(dialogs.Count(), 0u);
  unsetenv("BRIVOLAMPEX_VENDOR_URL");
  delete form;
  // Without this the next test would find a pointer to a deleted window.
  Form_WhatsNew = nullptr;
}

TEST(NewsWhatsNewTest, WebMailOnlyWithItsLinkAndOnItsPage) {
  browser_test::BrowserTestProfile();
  TempDataFolder folder;
  TestDatabases databases(folder);
  ScriptedDialogs dialogs;
  TForm_Opzioni options;
  Form_Opzioni = &options;
  FakeHttpServer mail;
  browser_test::ShortKeepAlive(mail.server());
  mail.server().Get("/webmail", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>Posta in arrivo</body></html>", "text/html");
  });
  mail.Start();

  // Counts are compared with this starting value, so browser windows left by other tests do not
  // matter.
  const int before = CountBrowserForms();
  // With no link set, the command returns null and opens no window, but it does show a message.
  EXPECT_EQ(Caselladiposta1Click(), nullptr);
  EXPECT_EQ(CountBrowserForms(), before);
  EXPECT_NE(dialogs.Texts().back().find("casella di posta"), std::string::npos);  // says why

  options.Posta_link->setText(QString::fromStdString(mail.base_url() + "/webmail"));
  TForm_LoginFacebook* form = Caselladiposta1Click();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle().toStdString(), "Gestione Posta");
  EXPECT_EQ(form->PortalTag, "posta");
  // Its design size, within the screen.
  const QRect area = form->screen()->availableGeometry();
  const QSize frame = form->frameGeometry().size() - form->size();
  // boundedTo takes the smaller value in each direction. On a free area of 1024 by 768 with no
  // frame, the expected size is 1024 by 768; on a larger screen it stays 1090 by 800.
  EXPECT_EQ(form->size(), QSize(1090, 800).boundedTo(area.size() - frame));
  EXPECT_TRUE(area.contains(form->frameGeometry()));
  EXPECT_EQ(CountBrowserForms(), before + 1);
  EXPECT_TRUE(browser_test::PumpUntil(
      [&] { return form->CurrentAddress().find("/webmail") != std::string::npos; }, 10000));
  form->close();
  // The window leaves the count some time after close, so events are pumped first. The result is
  // ignored because the next line checks the same condition.
  browser_test::PumpUntil([&] { return CountBrowserForms() == before; }, 3000);
  EXPECT_EQ(CountBrowserForms(), before);
  // The options form is a local, so the global is cleared before it goes out of scope.
  Form_Opzioni = nullptr;
}

}  // namespace

namespace {

// Novità from a server that answers with an error, or from no server at all: an Italian
// message in place of the engine's English error page.
TEST(NewsWhatsNewTest, AFailedNewsPageSaysSoInItalian) {
  browser_test::BrowserTestProfile();
  TempDataFolder folder;
  ScriptedDialogs dialogs;
  FakeHttpServer vendor;
  browser_test::ShortKeepAlive(vendor.server());
  vendor.server().Get("/whatsnew.php", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", "text/plain");
  });
  vendor.Start();
  std::string closed;
  {
    // This server is started only to obtain a real local address. It is gone at the end of the
    // block, so the second case has nothing to connect to.
    FakeHttpServer gone;
    gone.Start();
    closed = gone.base_url();
  }
  struct Case {
    const char* name;
    std::string base;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"404 answer", vendor.base_url(), "Il server ha risposto con un errore (codice 404)."},
      {"no server", closed, "Il server non è raggiungibile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("BRIVOLAMPEX_VENDOR_URL", c.base.c_str(), 1);
    TForm_WhatsNew* form = Novit1Click();
    ASSERT_NE(form, nullptr);
    std::string source;
    EXPECT_TRUE(browser_test::PumpUntil(
        [&] {
          // The window is not deleted between the cases, so the page of the previous case may
          // still be there at first; the test waits for this case's own reason.
          source = form->Web->PageSource(500);
          return source.find(c.reason) != std::string::npos;
        },
        15000))
        << source;
    EXPECT_NE(source.find("Impossibile caricare le novità."), std::string::npos) << source;
    // Neither the server's own error text nor the engine's English page may show through.
    EXPECT_EQ(source.find("not found"), std::string::npos);
    EXPECT_EQ(source.find("This site"), std::string::npos);
  }
  EXPECT_EQ(dialogs.Count(), 0u);
  unsetenv("BRIVOLAMPEX_VENDOR_URL");
  delete Form_WhatsNew;
  Form_WhatsNew = nullptr;
}

// At the end of the program every page goes before the profile it was made on.
TEST(NewsWhatsNewTest, TheEndReleasesThePagesBeforeTheirProfile) {
  browser_test::BrowserTestProfile();
  TempDataFolder folder;
  ScriptedDialogs dialogs;
  FakeHttpServer vendor;
  browser_test::ShortKeepAlive(vendor.server());
  vendor.server().Get("/whatsnew.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>Versione 6</body></html>", "text/html");
  });
  vendor.Start();
  setenv("BRIVOLAMPEX_VENDOR_URL", vendor.base_url().c_str(), 1);
  TForm_WhatsNew* form = Novit1Click();
  ASSERT_NE(form, nullptr);
  // Shows that a page exists beforehand, so the null found later really comes from the release.
  ASSERT_NE(form->Web->Page(), nullptr);
  form->close();

  // Qt WebEngine requires a page to be destroyed before its profile. Closing the window does not
  // delete it, so the page has to be released separately while the form lives on.
  ReleaseBrowserPages();

  EXPECT_EQ(form->Web->Page(), nullptr);
  int pages = 0;
  // findChildren searches all levels below each window. The application object is searched as
  // well, since a page can be owned by it instead of by a window.
  for (QWidget* window : QApplication::topLevelWidgets()) pages += window->findChildren<QWebEnginePage*>().size();
  pages += QCoreApplication::instance()->findChildren<QWebEnginePage*>().size();
  EXPECT_EQ(pages, 0);
  unsetenv("BRIVOLAMPEX_VENDOR_URL");
  delete form;
  Form_WhatsNew = nullptr;
}

}  // namespace
