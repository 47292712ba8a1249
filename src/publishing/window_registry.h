#pragma once
// Windows created once at start-up that other rooms reach. A window registers itself with
// the named controls it offers (those that hold settings, its menu items); other rooms look
// them up here instead of searching the application's widgets by name.
#include <string>
#include <string_view>

#include <QObject>
class QWidget;

// Registers the window under its object name with every named control below it at this
// moment; a later call registers again (controls created since then).
void RegisterWindow(QWidget* window);
// nullptr when no window of that name is registered (or it was destroyed).
QWidget* RegisteredWindow(std::string_view name);
// A named control of a registered window; nullptr when none.
QObject* RegisteredControl(std::string_view window, std::string_view control);
template <class T>
T* RegisteredControlAs(std::string_view window, std::string_view control) {
  return qobject_cast<T*>(RegisteredControl(window, control));
}
