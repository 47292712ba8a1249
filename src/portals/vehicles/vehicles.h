#pragma once
// What the rest of the program uses of the MultigestionaleMotori and AutoScout24 connectors.
#include <string>
#include <vector>

#include "core/lookups.h"

// Fills the AutoScout24 and MultigestionaleMotori entries of the connector table; the start-up calls it once.
void InstallVehicles();

// The adid of the ad's table_autoscout24_annunci row (read without the lock).
std::string AutoScout24GetListingId(const std::string& ad_id);

class TForm_Status;

struct PortalConnector;
// Fills the AutoScout24 entry of the connector table and the connector's links to the windows.
void InstallAutoScout24(PortalConnector& entry);
// The connector's links to the settings and the windows (part of InstallAutoScout24).
void InstallAutoScout24Services();

// The main window's search of the AutoScout24 listings found online (asks, then fills
// TForm_Doppi through TEliminatorAutoscout24).
void AutoScout24SearchOnlineListings();

// Starts TEliminaAnnunciAutoScout24 for the items (LocalId, AdId, RemoteId = listing id);
// false when it could not be started.
bool StartTEliminaAnnunciAutoScout24(const std::string& email, const std::string& password,
                                     const std::string& dealer_code, const std::vector<TMyItem>& items,
                                     TForm_Status* status_panel);
