/*
 * Drives TForm_LoginFacebook without a parent window and without showing it, against a page served
 * by FakePortal. Clicks are given as page coordinates and the page answers by changing its title,
 * which the test polls while events are pumped. The second test is about lifetime: a worker thread
 * holds the shared BrowserWindowState and still reads from it after the window has been closed and
 * deleted.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>

#include <filesystem>
#include <thread>

#include "publishing/browser_windows.h"
#include "support/browser_support.h"
#include "support/connector_kit.h"

namespace {

constexpr int kWait = 8000;

// A button at the top left and a file input below it; each reports in the title.
constexpr const char* kPage =
    "<html><body style='margin:0'>"
    "<button id='b' style='position:absolute;left:0;top:0;width:200px;height:50px'"
    " onclick=\"document.title='cliccato'\">Pubblica</button>"
    "<input id='f' type='file' style='position:absolute;left:0;top:100px;width:300px;height:60px'>"
    "<script>document.getElementById('f').addEventListener('change', function(e) {"
    "var f = e.target.files[0]; document.title = f.name + '|' + f.size; });</script>"
    "</body></html>";

class BrowserHeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_test::BrowserTestProfile();
    portal.ServePage("/annuncio.html", kPage);
  }
  std::string Photo() {
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const std::string path = folder.file("MAIN_3_IMG0000.jpg");
    EXPECT_TRUE(image.save(QString::fromStdString(path), "JPEG", 90));
    return path;
  }
  // Clicks at (x, y) until the title is the wanted one (the page may take a moment before it
  // takes input).
  static bool ClickUntilTitle(TForm_LoginFacebook& window, double x, double y, const std::string& wanted) {
    return browser_test::PumpUntil(
        [&] {
          // The title is read before clicking, so no further click is sent once the wanted title
          // is there.
          if (window.Web->Page()->title().toStdString() == wanted) return true;
          window.Simulate_Mouse_Click(x, y);
          platform::SleepPumping(100);
          return false;
        },
        kWait);
  }

  TempDataFolder folder;
  FakePortal portal;
};

TEST_F(BrowserHeadlessTest, ABrowserWithoutParentClicksAndAnswersTheFileChooser) {
  TForm_LoginFacebook window;  // never shown, debug off
  ASSERT_TRUE(window.CreaBrowser(nullptr));
  EXPECT_FALSE(window.HasWindowParent);
  ASSERT_NE(window.Web->View(), nullptr);
  EXPECT_FALSE(window.isVisible());
  ASSERT_TRUE(window.Web->LoadAndWait(portal.Url("/annuncio.html"), kWait));

  // The body has no margin and the button covers 200 by 50 pixels from the corner, so this
  // fractional point falls inside it.
  EXPECT_TRUE(ClickUntilTitle(window, 40.4, 20.6, "cliccato"));

  const std::string path = Photo();
  // The list must be set before the click, since the chooser that the click opens is answered from
  // it.
  window.SetFileDialogList({path});
  const std::string wanted = "MAIN_3_IMG0000.jpg|" + std::to_string(std::filesystem::file_size(path));
  // The file input spans y 100 to 160, so y 130 hits its middle and misses the button above.
  EXPECT_TRUE(ClickUntilTitle(window, 30, 130, wanted));
  EXPECT_TRUE(window.FileDialogAnswered);
}

TEST_F(BrowserHeadlessTest, AWorkerKeepsReadingTheStateAfterTheWindowIsGone) {
  // The window is on the heap because closing it deletes it; the QPointer turns null when that has
  // happened.
  QPointer<TForm_LoginFacebook> window = new TForm_LoginFacebook;
  ASSERT_TRUE(window->CreaBrowser(nullptr));
  ASSERT_TRUE(window->Web->LoadAndWait(portal.Url("/annuncio.html"), kWait));
  window->AggiornaHTML();
  // The page source arrives some time after AggiornaHTML, so it must be waited for before the
  // window closes.
  ASSERT_TRUE(browser_test::PumpUntil([&] { return window->PageSourceText().find("Pubblica") != std::string::npos; },
                                      kWait));
  window->SetFileDialogList({"/tmp/a.jpg"});
  // This shared pointer keeps the state alive once the window has dropped its own.
  std::shared_ptr<BrowserWindowState> state = window->State();

  window->close();
  ASSERT_TRUE(browser_test::PumpUntil([&] { return window.isNull(); }, kWait));

  std::string source;
  bool closed = false;
  // The worker touches only the state, not the window. Its two results are read after the join, so
  // they need no lock.
  std::thread worker([&] {
    source = state->PageSourceText();
    closed = state->Closed;
  });
  worker.join();
  EXPECT_NE(source.find("Pubblica"), std::string::npos);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(state->FileDialogAnswer().empty());  // the list goes with the window
}

}  // namespace
