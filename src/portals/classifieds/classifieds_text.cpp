/*
 * Builds form fields, dated status texts and log entries from plain strings, keeping nothing
 * between calls.
 */
#include "portals/classifieds/classifieds_text.h"

#include "core/log.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "publishing/engine_timing.h"

platform::HeaderList FormFieldsFromLines(const std::vector<std::string>& lines) {
  platform::HeaderList fields;
  for (const std::string& line : lines) {
    // A value may itself hold equals signs, since only the first one separates: "url=x?y=1" gives
    // url and x?y=1.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) fields.emplace_back(line, "");
    else fields.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return fields;
}

std::string StampedStatus(const std::string& prefix) {
  // "dd/mm/yyyy hh.mm.ss": day and month, hour and minutes.
  const std::string now = DateTimeToDisplayText(EngineNow());
  const size_t blank = now.find(' ');
  const std::string date = now.substr(0, blank);
  const std::string time = blank == std::string::npos ? std::string() : now.substr(blank + 1);
  return prefix + date.substr(0, 5) + " " + time.substr(0, 5);
}

void LogPortalAnswer(const std::string& text) {
  // The size is counted in bytes: 9999 pass, 10000 need the setting.
  if (text.size() >= 10000 && !SettingChecked("StoreLogOversize")) return;
  AddLog(DateTimeToDisplayText(EngineNow()) + " : " + text);
}
