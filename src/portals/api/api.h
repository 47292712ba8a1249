#pragma once
// What the rest of the program uses of the Idealista, eBay and own-web-site connectors.
#include <string>
#include <vector>

#include "core/ciphered_options.h"
#include "core/ebay_category.h"
#include "core/lookups.h"
#include "publishing/connector_table.h"

// Fills the Idealista, own web site and eBay entries of the connector table; the start-up calls it once.
void InstallApi();

// The adid of the ad's table_sitoweb_annunci row, and its eBay keys (read without the lock).
std::string SitoWebGetListingId(const std::string& ad_id);
EbayAdKeys EbayGetAdKeys(const std::string& ad_id);

class QComboBox;
class QPushButton;
class TForm_Opzioni;
class TForm_Status;

// Start the policy readers: fill list with "<policy id> - <name>", re-enable button.
void StartTGetPolicyPaymentEbay(QComboBox* list, QPushButton* button);
void StartTGetPolicyReturnEbay(QComboBox* list, QPushButton* button);
// Starts TResetLocationEbay: deletes the program's eBay inventory location.
void StartTResetLocationEbay(TForm_Opzioni* dialog);
// Fills the dialog's Idealista agent list from table_idealista_agenti.
void IdealistaFillAgentList();
// The adid of the ad's table_idealista_annunci row; "" when none.
std::string IdealistaGetListingId(const std::string& ad_id);
// Idealista's entry in the connector table (portals/api/idealista_install.cpp).
void RegisterIdealistaConnector();
// The eBay entry of the connector table (InstallApi fills it).
void InstallEbay();
// Start the delete runs TEliminaAnnunciSitoWeb and TEliminaAnnunciEbay for the items; false
// when the run could not be started.
bool StartTEliminaAnnunciSitoWeb(const std::string& url, const std::string& password,
                                 const std::vector<TMyItem>& items, TForm_Status* status_panel);
bool StartTEliminaAnnunciEbay(const std::vector<TMyItem>& items, TForm_Status* status_panel);
// Registers the own web site's connector ("sitoweb") in the publishing engine.
void RegisterSitoWebConnector();
