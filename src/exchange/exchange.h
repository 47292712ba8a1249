#pragma once
// What the rest of the program uses of the importers, the exports and the exchange file.
#include <string>
#include <vector>

#include "publishing/my_item.h"

class QWidget;

// The import window on its last profile (TForm_ImportaCSV).
void OpenImportaCSV();
// The import window in the GestionaleAuto profile with only the feed-link controls.
void OpenGestionaleAutoImport();
// The import window in the SuperGestionale profile; unattended: starts at once and closes itself.
void OpenSuperGestionaleImport(const std::string& link_feed, bool unattended);
// Writes the checked ads of the main list into a new exchange file; true on success.
bool ExportAdsToExchangeFile(const std::string& file_name, const std::vector<TMyItem>& items);
// Opens the import window on an exchange file; false when the file holds no ad.
bool OpenExchangeFileImport(const std::string& file_name, const std::string& server_id);
// TForm_ImportaEsportaServer: upload of an exchange file, download for a user code.
void EsportaSuWeb(const std::vector<TMyItem>& items, QWidget* main_window);
void ImportaDaWeb(QWidget* main_window);
// True while the settings' profiloimport names an import profile ("Importa CSV" is offered).
bool ImportProfileConfigured();
// The "Esporta CSV" flavour of the settings (section "Generale", key CsvExportFlavour):
// "generale" for the eBay draft export, "gomme" for the tyre-and-rim exports (any letter
// case); empty or another value keeps the menu hidden.
enum class CsvExportFlavour { None, General, TyresAndRims };
CsvExportFlavour CsvExportFlavourSetting();
// The eBay draft-listings CSV and the tyre-shop CSV variants.
void ExportEbayDraftCsv(const std::vector<TMyItem>& items, const std::string& postal_code,
                        const std::string& price_increase, bool check_texts);
void TyreExportShopCsv(const std::vector<TMyItem>& items);
void TyreExportEbayDraftCsv(const std::vector<TMyItem>& items);

// The portal importer window (TForm_Importer) in its opening modes; the main window's
// commands make their own checks and refusals first. True while a full run's window is open
// (OpenImporterWindows is not empty).
bool ImporterFullRunOpen();
QWidget* OpenPortalImporterFullRun(const std::string& portal_tag, const std::string& deleted_id = {});
QWidget* OpenPortalImporterOneAd(const std::string& portal_tag, const std::string& title,
                                 const std::string& remote_id, const std::string& local_id, bool with_photos);

// The web-shop page reader's window (TForm_Prestashop), created once.
void ShowPrestashopImporter();

// Registers the room's services in the publishing engine (importer windows).
void InstallExchange();
