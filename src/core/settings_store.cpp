/*
 * Holds the last published value of each control in one map guarded by one mutex. Readers go
 * through Read, which locks and returns a copy; writers lock first and then change one member
 * through Slot. The mutex is not recursive, so code that holds it must not call Read.
 */
#include "core/settings_store.h"

#include <charconv>
#include <map>
#include <mutex>

namespace {

struct Value {
  std::string text;
  bool checked = false;
  int index = -1;
};

std::mutex store_mutex;
std::map<std::string, Value, std::less<>> store;

Value Read(std::string_view control) {
  std::lock_guard<std::mutex> lock(store_mutex);
  auto it = store.find(control);
  return it != store.end() ? it->second : Value{};
}

// The caller holds store_mutex for as long as it uses the reference. A new entry starts with
// Value's defaults, so setting only the text leaves checked false and index -1.
Value& Slot(std::string_view control) {
  auto it = store.find(control);
  if (it == store.end()) it = store.emplace(std::string(control), Value{}).first;
  return it->second;
}

}  // namespace

std::string SettingText(SettingKey key) { return Read(SettingControlName(key)).text; }

std::string SettingTrimmed(SettingKey key) {
  std::string text = SettingText(key);
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool SettingChecked(SettingKey key) { return Read(SettingControlName(key)).checked; }

long long SettingNumber(SettingKey key, long long fallback) {
  const std::string text = SettingTrimmed(key);
  long long value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits with an optional minus: "12" gives 12, while "12 km", "+5" and
  // an overflowing number give fallback.
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() ? value : fallback;
}

int SettingIndex(SettingKey key) { return Read(SettingControlName(key)).index; }

void SetSettingText(std::string_view control, std::string text) {
  std::lock_guard<std::mutex> lock(store_mutex);
  Slot(control).text = std::move(text);
}

void SetSettingChecked(std::string_view control, bool checked) {
  std::lock_guard<std::mutex> lock(store_mutex);
  Slot(control).checked = checked;
}

void SetSettingChecked(SettingKey key, bool checked) { SetSettingChecked(SettingControlName(key), checked); }

void SetSettingIndex(std::string_view control, int index) {
  std::lock_guard<std::mutex> lock(store_mutex);
  Slot(control).index = index;
}

void ClearSettingsStore() {
  std::lock_guard<std::mutex> lock(store_mutex);
  store.clear();
}
