/*
 * Pins down where CurrentScrambleSettings gets its values: built-in defaults without a file, the
 * [Scramble] section once the INI file exists, and the settings store once entries are published
 * there. The store is shared by the whole process, so both tests empty it first; an entry left
 * over from elsewhere would be read in place of the defaults or the file.
 */
#include <gtest/gtest.h>

#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "publishing/scramble_settings.h"
#include "support/temp_data_folder.h"

namespace {

TEST(ScrambleSettingsTest, ReadFromTheFileWithItsDefaults) {
  TempDataFolder folder;
  ClearSettingsStore();
  ScrambleSettings defaults = CurrentScrambleSettings();  // no file yet
  EXPECT_FALSE(defaults.ScrambleBox);
  EXPECT_EQ(defaults.Scramble_parole, 10);
  EXPECT_EQ(defaults.Scramble_righe, 300);
  EXPECT_EQ(defaults.Scramble_righefinali, 0);
  EXPECT_EQ(defaults.Scramble_Separatore, ",");
  EXPECT_TRUE(defaults.Scramble_Riga);
  EXPECT_TRUE(defaults.Scramble_pixel);

  // parole=25 is above the range and comes back as 10, which is the upper limit and also the
  // default. The section has no pixel key, so that field stays true.
  folder.Write("Brivolampex.INI",
               "[Scramble]\r\nenabled=1\r\nparole=25\r\nrighe=2\r\nrighefinali=abc\r\nseparatore=;\r\nriga=0\r\n");
  ScrambleSettings s = CurrentScrambleSettings();
  EXPECT_TRUE(s.ScrambleBox);
  EXPECT_EQ(s.Scramble_parole, 10);  // 0..10
  EXPECT_EQ(s.Scramble_righe, 2);
  EXPECT_EQ(s.Scramble_righefinali, 0);  // not a number: the default
  EXPECT_EQ(s.Scramble_Separatore, ";");
  EXPECT_FALSE(s.Scramble_Riga);
  EXPECT_TRUE(s.Scramble_pixel);
}

TEST(ScrambleSettingsTest, TheWindowsControlsWinOnceTheyArePublished) {
  TempDataFolder folder;
  ClearSettingsStore();
  SetSettingText("Scramble_parole", "3");
  SetSettingText("Scramble_righe", "1");
  SetSettingText("Scramble_righefinali", "1");
  SetSettingText("Scramble_Separatore", "|");
  SetSettingChecked("ScrambleBox", true);
  SetSettingChecked("Scramble_Riga", false);
  ScrambleSettings s = CurrentScrambleSettings();
  EXPECT_TRUE(s.ScrambleBox);
  EXPECT_EQ(s.Scramble_parole, 3);
  EXPECT_EQ(s.Scramble_righe, 1);
  EXPECT_EQ(s.Scramble_righefinali, 1);
  EXPECT_EQ(s.Scramble_Separatore, "|");
  EXPECT_FALSE(s.Scramble_Riga);
  // Keeps these entries from reaching tests that run later in the process.
  ClearSettingsStore();
}

}  // namespace
