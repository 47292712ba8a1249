// The account pages' browser commands: the login page and the debug boxes.
#include <gtest/gtest.h>

#include <QTest>

#include "options/form_opzioni.h"
#include "publishing/browser_windows.h"
#include "publishing/connector_table.h"
#include "support/browser_support.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Clicks the account pages' buttons and checks either the browser window that opens or the message
// shown when no connector is registered. The open windows are kept in a shared list, so both the
// test and the clean-up hold BrowserFormsLock while they read it. TearDown closes what is left and
// waits for the list to empty, which lets each test count from zero.
class AccountBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override { browser_test::BrowserTestProfile(); }
  void TearDown() override {
    std::vector<TForm_LoginFacebook*> open;
    {
      std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
      // The list is copied so that the lock can be released before the windows are closed and
      // entries leave the list during the loop.
      open = OpenBrowserForms;
    }
    for (TForm_LoginFacebook* form : open) form->close();
    // Entries leave the list while events are processed, so the wait pumps them, for at most 10000
    // ms.
    browser_test::PumpUntil([] {
      std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
      return OpenBrowserForms.empty();
    }, 10000);
  }
  TempDataFolder folder;
  // Members are built in the order they are declared, so the folder exists before the databases
  // that need it.
  TestDatabases dbs{folder};
  ScriptedDialogs dialogs;
  TForm_Opzioni options;
};

TEST_F(AccountBrowserTest, ShowLoginOpensTheBrowserWindowOfThePortalAndDebugShowsItsControls) {
  QTest::mouseClick(options.BtShowLoginInstagram, Qt::LeftButton);
  TForm_LoginFacebook* form = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
    ASSERT_EQ(OpenBrowserForms.size(), 1u);
    form = OpenBrowserForms[0];
  }
  EXPECT_EQ(form->PortalTag, "instagram");
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(dialogs.Texts().empty());

  // Unchecked first, so that the next line is a real change and sends its signal whatever state
  // the box started in.
  options.Instagram_debug->setChecked(false);
  options.Instagram_debug->setChecked(true);
  for (QWidget* control : form->DebugControls()) EXPECT_FALSE(control->isHidden()) << control->objectName().toStdString();
  options.Instagram_debug->setChecked(false);
  for (QWidget* control : form->DebugControls()) EXPECT_TRUE(control->isHidden()) << control->objectName().toStdString();
}

TEST_F(AccountBrowserTest, AnAccountCommandWhoseConnectorIsNotBuiltSaysSoAndStaysEnabled) {
  UnregisterPortalConnectors();
  for (QWidget* control : std::vector<QWidget*>{options.Bt_EbayAggiornaPolicyPayment, options.Idealista_BtAggiorna}) {
    const size_t before = dialogs.Count();
    // A disabled widget ignores the click, so it is enabled first to make sure the command runs.
    control->setEnabled(true);
    QTest::mouseClick(control, Qt::LeftButton);
    // Exactly one new dialog, so the last text read below belongs to this click.
    ASSERT_EQ(dialogs.Count(), before + 1);
    EXPECT_EQ(dialogs.Texts().back(), "Funzione non ancora disponibile in questa versione.");
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
}

}  // namespace
