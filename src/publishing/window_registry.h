#pragma once
// Windows created once that other rooms reach, each under its own key; and the controls of
// those windows that hold settings of the settings file, each under its key of the catalogue.
// A window registers itself when it is created; a look-up of one not created gives nullptr.
#include <QObject>

#include "core/settings_values.h"

class QWidget;

enum class WindowKey {
  Schedule,     // TForm_Schedule
  WaitWindow,   // TForm_Login, the start-up's wait window
  Logo,         // TForm_Logo
  NameColour,   // TForm_ColoreNome
  Refer,        // TForm_Refer
  SoldAds,      // TForm_Venduti
  Statistics,   // TForm_Statistiche
  Prestashop,   // TForm_Prestashop
  AgendaCloud,  // TForm_AgendaCloud
  Scramble,     // TForm_Scramble
};

void RegisterWindow(WindowKey key, QWidget* window);
// nullptr when no window is registered under the key (or it was destroyed).
QWidget* RegisteredWindow(WindowKey key);
template <class T>
T* RegisteredWindowAs(WindowKey key) {
  return qobject_cast<T*>(RegisteredWindow(key));
}

// The control that holds a catalogue entry's value in another window than the options dialog.
void RegisterSettingControl(SettingControl key, QObject* control);
// nullptr when the window that holds it is not created (or SettingControl::None).
QObject* SettingControlObject(SettingControl key);
