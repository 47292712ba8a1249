#include "publishing/window_registry.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <mutex>

namespace {

struct Entry {
  QPointer<QWidget> window;
  std::map<std::string, QPointer<QObject>, std::less<>> controls;
};

std::map<std::string, Entry, std::less<>>& Windows() {
  static std::map<std::string, Entry, std::less<>> windows;
  return windows;
}

}  // namespace

void RegisterWindow(QWidget* window) {
  if (window == nullptr || window->objectName().isEmpty()) return;
  Entry entry;
  entry.window = window;
  for (QObject* child : window->findChildren<QObject*>()) {
    const std::string name = child->objectName().toStdString();
    if (!name.empty() && !entry.controls.count(name)) entry.controls.emplace(name, child);
  }
  Windows()[window->objectName().toStdString()] = std::move(entry);
}

QWidget* RegisteredWindow(std::string_view name) {
  auto it = Windows().find(name);
  return it != Windows().end() ? it->second.window.data() : nullptr;
}

QObject* RegisteredControl(std::string_view window, std::string_view control) {
  auto it = Windows().find(window);
  if (it == Windows().end() || it->second.window.isNull()) return nullptr;
  auto c = it->second.controls.find(control);
  return c != it->second.controls.end() ? c->second.data() : nullptr;
}
