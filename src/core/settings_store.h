#pragma once
// The settings as the options dialog holds them, by control name, readable from any thread.
// The options dialog keeps every named control's value here (text of an edit, a combo box or
// a number box; checked state of a check or radio box; item index of a combo box), so rooms
// that may not reach the dialog read the values without touching widgets.
//
//   std::string url = SettingText("Sitoweb_url");
//   if (SettingChecked("Subito_UsaMultigestionaleMotori")) ...
#include <string>
#include <string_view>

// The text of the control; "" when unknown.
std::string SettingText(std::string_view control);
// The text trimmed of blanks at both ends.
std::string SettingTrimmed(std::string_view control);
// The checked state of a check or radio box; false when unknown.
bool SettingChecked(std::string_view control);
// The value of a number box, or the text read as an integer; fallback when not a number.
long long SettingNumber(std::string_view control, long long fallback = 0);
// The selected item of a combo box; -1 when none or unknown.
int SettingIndex(std::string_view control);

// Writers (the options dialog; tests).
void SetSettingText(std::string_view control, std::string text);
void SetSettingChecked(std::string_view control, bool checked);
void SetSettingIndex(std::string_view control, int index);
void ClearSettingsStore();
