/*
 * Builds a ScrambleSettings value from one of two sources, the settings file or the settings
 * store. CurrentScrambleSettings chooses the source once per call and never mixes them. The result
 * is a plain copy, so later changes to either source do not reach a caller that already holds one.
 */
#include "publishing/scramble_settings.h"

#include <algorithm>

#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"

namespace {

constexpr const char* kSection = "Scramble";

// The value is clamped while still 64 bits wide, so a huge number cannot wrap in the cast. For the
// word count, 25 becomes 10 and -3 becomes 0.
int IntKey(const IniFile& ini, const char* key, int low, int high) {
  const long long value = ini.ReadInteger(kSection, key, SettingDefaultInteger(kSection, key));
  return static_cast<int>(std::clamp<long long>(value, low, high));
}

}  // namespace

// Every field is assigned, so defaults come from the settings tables and not from the struct's
// initialisers.
ScrambleSettings ScrambleSettingsFromIni(const IniFile& ini) {
  ScrambleSettings s;
  s.ScrambleBox = ini.ReadBool(kSection, "enabled", SettingDefaultBool(kSection, "enabled"));
  s.Scramble_parole = IntKey(ini, "parole", 0, 10);
  s.Scramble_righe = IntKey(ini, "righe", 0, 100000);
  s.Scramble_righefinali = IntKey(ini, "righefinali", 0, 100000);
  s.Scramble_fotoprincipale = IntKey(ini, "fotoprincipale", 0, 1000);
  s.Scramble_FotoRandom = IntKey(ini, "foto", 0, 1000);
  s.Scramble_Separatore = ini.ReadString(kSection, "separatore", SettingDefault(kSection, "separatore"));
  s.Scramble_Id = ini.ReadString(kSection, "idtest", SettingDefault(kSection, "idtest"));
  s.Scramble_Riga = ini.ReadBool(kSection, "riga", SettingDefaultBool(kSection, "riga"));
  s.Scramble_pixel = ini.ReadBool(kSection, "pixel", SettingDefaultBool(kSection, "pixel"));
  return s;
}

// An empty word count sends the call to the file even when other controls hold values.
ScrambleSettings CurrentScrambleSettings() {
  // The window publishes every control; its word count stands for all of them.
  if (SettingText(SettingKey::Scramble_parole).empty()) return ScrambleSettingsFromIni(IniFile(SettingsFilePath()));
  ScrambleSettings s;
  s.ScrambleBox = SettingChecked(SettingKey::ScrambleBox);
  // Clamped to the same 0 to 10 range as the file's value.
  s.Scramble_parole = static_cast<int>(std::clamp<long long>(SettingNumber(SettingKey::Scramble_parole, 10), 0, 10));
  s.Scramble_righe = static_cast<int>(SettingNumber(SettingKey::Scramble_righe, 300));
  s.Scramble_righefinali = static_cast<int>(SettingNumber(SettingKey::Scramble_righefinali, 0));
  s.Scramble_fotoprincipale = static_cast<int>(SettingNumber(SettingKey::Scramble_fotoprincipale, 1));
  s.Scramble_FotoRandom = static_cast<int>(SettingNumber(SettingKey::Scramble_FotoRandom, 30));
  s.Scramble_Separatore = SettingText(SettingKey::Scramble_Separatore);
  s.Scramble_Id = SettingText(SettingKey::Scramble_Id);
  s.Scramble_Riga = SettingChecked(SettingKey::Scramble_Riga);
  s.Scramble_pixel = SettingChecked(SettingKey::Scramble_pixel);
  return s;
}
