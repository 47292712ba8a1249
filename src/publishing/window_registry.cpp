#include "publishing/window_registry.h"

#include <QPointer>
#include <QWidget>

#include <map>

namespace {

std::map<WindowKey, QPointer<QWidget>>& Windows() {
  static std::map<WindowKey, QPointer<QWidget>> windows;
  return windows;
}

std::map<SettingControl, QPointer<QObject>>& SettingControls() {
  static std::map<SettingControl, QPointer<QObject>> controls;
  return controls;
}

}  // namespace

void RegisterWindow(WindowKey key, QWidget* window) { Windows()[key] = window; }

QWidget* RegisteredWindow(WindowKey key) {
  auto it = Windows().find(key);
  return it != Windows().end() ? it->second.data() : nullptr;
}

void RegisterSettingControl(SettingControl key, QObject* control) {
  if (key != SettingControl::None) SettingControls()[key] = control;
}

QObject* SettingControlObject(SettingControl key) {
  auto it = SettingControls().find(key);
  return it != SettingControls().end() ? it->second.data() : nullptr;
}
