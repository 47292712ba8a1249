// What the settings load and the options dialog ask of the main window and the schedule
// window: the portal in use, the schedule's own settings, the menu items, the cookie buttons.
#include <QTest>

#include "core/ini_file.h"
#include "core/settings_values.h"
#include "mainwindow/main_window_fixture.h"
#include "options/settings_load_save.h"
#include "platform/not_available.h"
#include "publishing/cookie_jar.h"
#include "publishing/form_schedule.h"
#include "support/local_faults.h"

namespace {

class SettingsCallsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    IdCookieManager1.Clear();
  }
  void TearDown() override {
    IdCookieManager1.Clear();
    MainWindowTest::TearDown();
  }
  static std::string StoredCookies(const std::string& tag) {
    return Database->Query("SELECT valuelist FROM table_cookie WHERE portale = ?", {tag}).Scalar();
  }
  static std::vector<std::string> CookieDomains() {
    std::vector<std::string> domains;
    for (const auto& c : IdCookieManager1.Cookies()) domains.push_back(c.domain);
    return domains;
  }
};

TEST_F(SettingsCallsTest, TheLoadSetsThePortalInUseAndTheScheduleWindowAndTheSaveWritesThemBack) {
  {
    IniFile ini(SettingsFilePath());
    ini.WriteString("Subito", "versione", "1.18.00");
    ini.WriteBool("Portale", "subito", false);
    ini.WriteBool("Portale", "marketplace", true);
    ini.WriteBool("Subito", "schedule", true);
    ini.WriteBool("Subito", "scheduleautostart", true);
    ini.WriteInteger("Subito", "scheduleritardo", 25);
    ini.WriteBool("Subito", "esperto", false);
    ASSERT_TRUE(ini.Save(SettingsFilePath()));
  }
  TForm_Schedule schedule;
  ASSERT_TRUE(Caricamento(*options, SettingsFilePath(), false));
  EXPECT_FALSE(dialogs->WasAsked(platform::kNotAvailableText));
  ASSERT_NE(form->PortalItem("marketplace"), nullptr);
  EXPECT_TRUE(form->PortalItem("marketplace")->isChecked());
  EXPECT_FALSE(form->PortalItem("subito")->isChecked());
  EXPECT_EQ(form->CheckedPortal(), "marketplace");
  EXPECT_TRUE(form->Pubblicasulprofilopersonale1->isVisible()) << "the menus follow the portal";
  EXPECT_TRUE(schedule.Schedule_Autostart->isChecked());
  EXPECT_EQ(schedule.Ritardo->value(), 25);
  EXPECT_FALSE(form->BtPubblicazioneMultiportale->isVisible());

  // The user picks another portal and changes the delay; the save writes both.
  form->PortalItem("ebay")->trigger();
  schedule.Ritardo->setValue(40);
  ASSERT_TRUE(Salvataggio(*options, SettingsFilePath()));
  IniFile saved(SettingsFilePath());
  EXPECT_TRUE(saved.ReadBool("Portale", "ebay", false));
  EXPECT_FALSE(saved.ReadBool("Portale", "marketplace", true));
  EXPECT_EQ(saved.ReadInteger("Subito", "scheduleritardo", 0), 40);
  EXPECT_TRUE(saved.ReadBool("Subito", "scheduleautostart", false));

  // Switching the schedule off in the options hides its menu item and its automatic start.
  ASSERT_TRUE(options->ScheduleBox->isChecked());
  options->ScheduleBox->click();
  EXPECT_FALSE(form->Programmazione1->isVisible());
  EXPECT_FALSE(schedule.Schedule_Autostart->isChecked());
}

TEST_F(SettingsCallsTest, TheCookieButtonsClearTheMainWindowsStore) {
  SalvaCookie(*Database, "a=1; path=/; domain=.aaannunci.it\r\n", "aaannunci");
  SalvaCookie(*Database, "s=1; path=/; domain=.subito.it\r\n", "subito");
  CaricaCookie("aaannunci", "https://www.aaannunci.it");
  CaricaCookie("subito", "https://www.subito.it");
  ASSERT_EQ(CookieDomains().size(), 2u);

  QTest::mouseClick(options->BtClearCookie_AAAnnunci, Qt::LeftButton);
  EXPECT_TRUE(dialogs->WasAsked("Operazione completata con successo!"));
  EXPECT_EQ(StoredCookies("aaannunci"), "");
  EXPECT_NE(StoredCookies("subito"), "");
  EXPECT_EQ(CookieDomains(), (std::vector<std::string>{"subito.it"}));

  QTest::mouseClick(options->BtClearAllCookies, Qt::LeftButton);
  EXPECT_TRUE(CookieDomains().empty());
  EXPECT_FALSE(dialogs->WasAsked(platform::kNotAvailableText));
}

TEST_F(SettingsCallsTest, ACookieClearTheDatabaseRefusesSaysSoAndKeepsTheSession) {
  const struct {
    QPushButton* TForm_Opzioni::*button;
    std::string tag;
  } buttons[] = {{&TForm_Opzioni::BtClearCookie_AAAnnunci, "aaannunci"}, {&TForm_Opzioni::BitBtn1, "tessivarno"}};
  for (const auto& b : buttons) {
    for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
      SCOPED_TRACE(b.tag + ": " + fault.Name);
      IdCookieManager1.Clear();
      const std::string lines = "a=1; path=/; domain=." + b.tag + ".it\r\n";
      ASSERT_TRUE(SalvaCookie(*Database, lines, b.tag));
      CaricaCookie(b.tag, "https://www." + b.tag + ".it");
      const size_t asked = dialogs->Count();
      {
        LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_cookie"});
        QTest::mouseClick(options.get()->*b.button, Qt::LeftButton);
      }
      ASSERT_EQ(dialogs->Count(), asked + 1);
      const std::string answer = dialogs->Texts().back();
      if (fault.Fault == LocalFault::LockBusy) {
        EXPECT_EQ(answer, "Operazione completata con successo!");
        EXPECT_EQ(StoredCookies(b.tag), "");
        EXPECT_TRUE(CookieDomains().empty());
        continue;
      }
      EXPECT_EQ(answer, "Impossibile cancellare i cookie salvati (" + b.tag +
                                        "): l'archivio non ha accettato la modifica e i cookie sono rimasti.");
      EXPECT_EQ(StoredCookies(b.tag), lines);
      EXPECT_EQ(CookieDomains(), (std::vector<std::string>{b.tag + ".it"}));
    }
  }
}

}  // namespace
