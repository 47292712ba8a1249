#pragma once
// What the rest of the program uses of the Subito connector.
#include <string>

class QComboBox;

// Fills the Subito entry of the connector table; the start-up calls it once.
void InstallSubito();

// Adds one "<provinciacode> - <provincia>" entry per province of the region to combo.
void FillProvinceCombo(const std::string& region_code, QComboBox* combo);
// Adds one "<cittacode> - <citta>" entry per town of the region's province to combo.
void FillCityCombo(const std::string& region_code, const std::string& province_code, QComboBox* combo);
// The model and version look-up of the ad editor (TSubitoAutoBrand).
#include "portals/subito/auto_brand.h"

// The monthly publication counter, the listing cache, the delete command, the market
// analysis window and the connector's entry in the publishing engine.
#include "portals/subito/delete_selected.h"
#include "portals/subito/form_analisi.h"
#include "portals/subito/listing_cache.h"
#include "portals/subito/monthly_counters.h"
#include "portals/subito/subito_connector.h"
