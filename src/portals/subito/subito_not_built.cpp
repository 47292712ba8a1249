// Entry points of the Subito connector that are not built yet.
#include "portals/subito/subito.h"

#include "platform/not_available.h"

void FillProvinceCombo(const std::string&, QComboBox*) { platform::NotAvailable("FillProvinceCombo"); }
void FillCityCombo(const std::string&, const std::string&, QComboBox*) { platform::NotAvailable("FillCityCombo"); }
int GetMonthlyPublications() {
  platform::NotAvailable("GetMonthlyPublications");
  return 0;
}
