// The import window's opener and the room's start-up work.
#include <QPointer>

#include "core/settings_values.h"
#include "exchange/exchange.h"
#include "exchange/form_importa_csv.h"
#include "exchange/import_overlay.h"

void OpenImportaCSV() {
  auto* window = new TForm_ImportaCSV();
  window->CaricaImpostazioni();
  window->AbilitaPulsantiCSV();
  window->show();
}

void InstallExchange() {
  // Imports paint the saved frame even when its editor was never opened.
  SetCurrentOverlaySettings(LoadOverlaySettings(SettingsFilePath()));
}
