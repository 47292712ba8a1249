#pragma once
// What the rest of the program uses of the Subito connector.
#include <string>

class QComboBox;

// Adds one "<provinciacode> - <provincia>" entry per province of the region to combo.
void FillProvinceCombo(const std::string& region_code, QComboBox* combo);
// Adds one "<cittacode> - <citta>" entry per town of the region's province to combo.
void FillCityCombo(const std::string& region_code, const std::string& province_code, QComboBox* combo);
// This month's publication count.
int GetMonthlyPublications();
