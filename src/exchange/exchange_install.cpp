// The import window's opener and the room's start-up work.
#include <QPointer>

#include "core/settings_values.h"
#include "exchange/exchange.h"
#include "exchange/form_importa_csv.h"
#include "exchange/form_importer.h"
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

bool ImporterFullRunOpen() { return !OpenImporterWindows().empty(); }

QWidget* OpenPortalImporterFullRun(const std::string& portal_tag, const std::string& deleted_id) {
  return OpenImporterFullRun(portal_tag, deleted_id);
}

QWidget* OpenPortalImporterOneAd(const std::string& portal_tag, const std::string& title, const std::string& remote_id,
                                 const std::string& local_id, bool with_photos) {
  return OpenImporterOneAd(portal_tag, title, remote_id, local_id, with_photos);
}
