#pragma once
// What the rest of the program uses of the Facebook and Instagram connectors.
#include <string>

// Fills the Marketplace and Instagram entries of the connector table; the start-up calls it once.
void InstallFacebook();

// True when the ad's Marketplace status begins with "Attivo " (read without the lock).
bool MarketplaceIsAdActive(const std::string& ad_id);

class QComboBox;
class QLabel;
class TForm_Status;

// The Marketplace entry alone (publish, page and profile posts, verify, delete).
void InstallMarketplace();

// Starts the page reader TSelezionaPagina: fills list with "<page name> - <page id>" and
// re-enables label when done.
void StartTSelezionaPagina(const std::string& email, const std::string& password, bool debug, QComboBox* list,
                           QLabel* label);
// TForm_ScegliGruppiMarketplace.CaricaListaGruppi, then the group list window is shown.
void TForm_ScegliGruppiMarketplace_CaricaListaGruppi();
// Deletes every Marketplace ad of the account that is online (silent = false: asks first).
void MarketplaceDeleteAll(bool silent);
// Starts TEliminaAnnunci: deletes the Marketplace ads whose ids are the CR LF lines; false
// when it could not be started.
bool StartTEliminaAnnunci(const std::string& email, const std::string& password, const std::string& ad_id_lines,
                          bool debug, int speed, TForm_Status* status_panel);
