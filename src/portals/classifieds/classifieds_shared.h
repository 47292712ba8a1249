#pragma once
// What the classified connectors do alike.
#include <string>
#include <vector>

#include "core/setting_keys.h"
#include "core/photo_overlays.h"
#include "platform/http_client.h"

class QLabel;
class QTreeWidget;
class TForm_Status;

// "name=value" lines as form fields (a line without "=" is a name with an empty value).
platform::HeaderList FormFieldsFromLines(const std::vector<std::string>& lines);
// prefix + "dd/mm hh.mm" of now: "Eliminato 03/04 10.15".
std::string StampedStatus(const std::string& prefix);
// Adds "<now> : <text>" to the log; a text over 9999 characters only with StoreLogOversize.
void LogPortalAnswer(const std::string& text);

// Sets the label's text (a null label is left alone).
void SetPanelLabel(QLabel* label, const std::string& text);
// The operation panel's last texts, then its close timer.
void EndStatusPanel(TForm_Status* panel, const std::string& operation, const std::string& status,
                    const std::string& details);
// Every ticked row's Status begins with "Attivo" (true without check boxes).
bool CheckedRowsAllActive(const QTreeWidget* list);

// The photo options of a classified upload, copied from the options when a publication starts.
struct ClassifiedsPhotoSettings {
  std::string SellerName;
  bool NameFlag = false;       // Fotoname
  int NamePosition = 0;
  bool LogoOnlyMain = false;
  bool RandomOrder = false;
  bool RandomPosition = false;
  int RandomPositionNumber = 2;
  bool Crypta = false;         // the portal's own check box
  PhotoOverlaySettings Overlay;
};
// Reads them from the settings; crypta_setting names the portal's logo-hiding check box.
ClassifiedsPhotoSettings ReadClassifiedsPhotoSettings(SettingKey crypta_setting);
