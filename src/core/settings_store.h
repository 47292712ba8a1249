#pragma once
// The settings as the options dialog holds them, by control name, readable from any thread.
// The options dialog keeps every named control's value here (text of an edit, a combo box or
// a number box; checked state of a check or radio box; item index of a combo box), so rooms
// that may not reach the dialog read the values without touching widgets. Readers take a
// declared key (core/setting_keys.h).
//
//   std::string url = SettingText(SettingKey::Sitoweb_url);
//   if (SettingChecked(SettingKey::Subito_UsaMultigestionaleMotori)) ...
#include <string>
#include <string_view>

#include "core/setting_keys.h"

// The text of the control; "" when unknown.
std::string SettingText(SettingKey key);
// The text trimmed of blanks at both ends.
std::string SettingTrimmed(SettingKey key);
// The checked state of a check or radio box; false when unknown.
bool SettingChecked(SettingKey key);
// The value of a number box, or the text read as an integer; fallback when not a number.
long long SettingNumber(SettingKey key, long long fallback = 0);
// The selected item of a combo box; -1 when none or unknown.
int SettingIndex(SettingKey key);

// Writers, by the publishing control's name (the options dialog and the windows that publish
// their controls; tests).
void SetSettingText(std::string_view control, std::string text);
void SetSettingChecked(std::string_view control, bool checked);
void SetSettingIndex(std::string_view control, int index);
// A room that changes a setting itself writes it by its key.
void SetSettingChecked(SettingKey key, bool checked);
void ClearSettingsStore();
