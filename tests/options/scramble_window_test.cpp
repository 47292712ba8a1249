// "Ads Scramble (Expert)" opens the scramble settings window: its controls hold section
// Scramble of the settings file and the publish threads read them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "core/ini_file.h"
#include "core/settings_values.h"
#include "options/form_opzioni.h"
#include "options/settings_load_save.h"
#include "platform/not_available.h"
#include "publishing/form_scramble.h"
#include "publishing/scramble_settings.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Follows the values all the way round: settings file, window, the settings read by the publish
// threads, and file again.
TEST(ScrambleWindowTest, ButtonOpensTheWindowWithItsKeysAndItsSaveWritesThem) {
  TempDataFolder folder;
  ScriptedDialogs dialogs;
  {
    // The three counts are 4, 2 and 1, all different, so two controls bound to each other's keys
    // would be noticed. The block ends the writer's life before the file is loaded.
    IniFile ini(SettingsFilePath());
    ini.WriteBool("Scramble", "enabled", true);
    ini.WriteInteger("Scramble", "parole", 4);
    ini.WriteInteger("Scramble", "righe", 2);
    ini.WriteInteger("Scramble", "righefinali", 1);
    ini.WriteString("Scramble", "separatore", ";");
    ini.WriteBool("Scramble", "riga", false);
    ini.WriteBool("Scramble", "pixel", false);
    ASSERT_TRUE(ini.Save(SettingsFilePath()));
  }
  TForm_Scramble* window = FormScramble();  // created at start-up, before the settings load
  TForm_Opzioni d;
  // Loading the options dialog also fills the scramble window, which is why the window must exist
  // by now.
  ASSERT_TRUE(Caricamento(d, SettingsFilePath(), false));

  QTest::mouseClick(d.BtScramble, Qt::LeftButton);
  EXPECT_FALSE(dialogs.WasAsked(platform::kNotAvailableText));
  // The button has to show the window made earlier and not create another, or the loaded values
  // would be lost.
  ASSERT_EQ(FormScramble(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->ScrambleBox->isChecked());
  EXPECT_EQ(window->Scramble_parole->value(), 4);
  EXPECT_EQ(window->Scramble_righe->value(), 2);
  EXPECT_EQ(window->Scramble_righefinali->value(), 1);
  EXPECT_EQ(window->Scramble_Separatore->text(), ";");
  EXPECT_FALSE(window->Scramble_Riga->isChecked());
  EXPECT_FALSE(window->Scramble_pixel->isChecked());

  // What a publish thread copies when it starts follows the controls at once.
  window->Scramble_parole->setValue(6);
  // A click and not setChecked, so the change arrives as the user would make it.
  window->Scramble_pixel->click();
  // Typed after the text already there: ";" becomes ";|".
  QTest::keyClicks(window->Scramble_Separatore, "|");
  // Taken before the save, so these values come from the controls and not from the file.
  ScrambleSettings now = CurrentScrambleSettings();
  EXPECT_TRUE(now.ScrambleBox);
  EXPECT_EQ(now.Scramble_parole, 6);
  EXPECT_EQ(now.Scramble_righe, 2);
  EXPECT_TRUE(now.Scramble_pixel);
  EXPECT_EQ(now.Scramble_Separatore, ";|");
  EXPECT_FALSE(now.Scramble_Riga);

  QTest::mouseClick(window->BtSalva, Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  // Opened afresh, so the checks see what reached the disk.
  IniFile saved(SettingsFilePath());
  EXPECT_EQ(saved.ReadInteger("Scramble", "parole", 0), 6);
  EXPECT_EQ(saved.ReadString("Scramble", "separatore", ""), ";|");
  EXPECT_TRUE(saved.ReadBool("Scramble", "pixel", false));
  EXPECT_TRUE(saved.ReadBool("Scramble", "enabled", false));
  // The reader that works from a file must agree with the values saved from the controls.
  const ScrambleSettings from_file = ScrambleSettingsFromIni(saved);
  EXPECT_EQ(from_file.Scramble_parole, 6);
  EXPECT_EQ(from_file.Scramble_righefinali, 1);
}

}  // namespace
