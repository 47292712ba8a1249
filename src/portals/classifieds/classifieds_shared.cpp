/*
 * Supplies the small conversions and widget updates that the classified connectors share: form
 * lines, dated statuses, log entries, panel texts, a check of the ticked rows and the photo
 * options. The functions keep no state of their own; settings and the clock are read at each call.
 * EndStatusPanel works through SetPanelLabel, so a missing label does not stop the panel from
 * closing.
 */
#include "portals/classifieds/classifieds_shared.h"

#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <QTreeWidget>

#include "core/ad_helpers.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "core/ad_status.h"
#include "publishing/engine_timing.h"
#include "publishing/form_status.h"
#include "publishing/overlay_windows.h"

platform::HeaderList FormFieldsFromLines(const std::vector<std::string>& lines) {
  platform::HeaderList fields;
  for (const std::string& line : lines) {
    // Cut at the first equals sign only: "a=b=c" becomes the name a with the value b=c. The order
    // of the lines and repeated names are kept.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) fields.emplace_back(line, "");
    else fields.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return fields;
}

std::string StampedStatus(const std::string& prefix) {
  // "dd/mm/yyyy hh.mm.ss": day and month, hour and minutes.
  const std::string now = DateTimeToDisplayText(EngineNow());
  // With "03/04/2025 10.15.30" the date part gives "03/04" and the time part "10.15". Without a
  // blank the whole text counts as the date and the time stays empty.
  const size_t blank = now.find(' ');
  const std::string date = now.substr(0, blank);
  const std::string time = blank == std::string::npos ? std::string() : now.substr(blank + 1);
  return prefix + date.substr(0, 5) + " " + time.substr(0, 5);
}

void LogPortalAnswer(const std::string& text) {
  if (text.size() >= 10000 && !SettingChecked(SettingKey::StoreLogOversize)) return;
  AddLog(DateTimeToDisplayText(EngineNow()) + " : " + text);
}

void SetPanelLabel(QLabel* label, const std::string& text) {
  if (label != nullptr) label->setText(QString::fromStdString(text));
}

void EndStatusPanel(TForm_Status* panel, const std::string& operation, const std::string& status,
                    const std::string& details) {
  if (panel == nullptr) return;
  // The texts go in before the close timer starts, so the result is readable while the panel
  // waits.
  SetPanelLabel(panel->Operazione, operation);
  SetPanelLabel(panel->Status, status);
  SetPanelLabel(panel->StatusEliminazioni, details);
  panel->StartClose();
}

// Stops at the first ticked row with another status. A null list, a list with nothing ticked and a
// caught exception all give true.
bool CheckedRowsAllActive(const QTreeWidget* list) {
  try {
    if (list == nullptr) return true;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      const QTreeWidgetItem* item = list->topLevelItem(row);
      if (item->checkState(0) != Qt::Checked) continue;
      if (!item->text(kListStatusColumn).startsWith(AdStatus::ActiveStem)) return false;
    }
    return true;
  } catch (...) {
    return true;
  }
}

ClassifiedsPhotoSettings ReadClassifiedsPhotoSettings(SettingKey crypta_setting) {
  ClassifiedsPhotoSettings p;
  p.SellerName = GetSellerName(SettingText(SettingKey::NomePersonalizzato), SettingText(SettingKey::Subito_Nome));
  p.NameFlag = SettingChecked(SettingKey::Fotoname);
  // A negative index is raised to 0, the first position.
  p.NamePosition = std::max(0, SettingIndex(SettingKey::NamePosition));
  p.LogoOnlyMain = SettingChecked(SettingKey::LogoOnlyMain);
  p.RandomPosition = SettingChecked(SettingKey::PosizioneTesto_Random);
  p.RandomPositionNumber = static_cast<int>(SettingNumber(SettingKey::PosizioneTesto_Random_Number, 2));
  p.Crypta = SettingChecked(crypta_setting);
  p.Overlay.Text = p.SellerName;
  ReadOverlayWindows(p.Overlay);
  return p;
}
