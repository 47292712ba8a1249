// Entry points of the Facebook and Instagram connectors that are not built yet.
#include "portals/facebook/facebook.h"

#include "platform/not_available.h"

void StartTSelezionaPagina(const std::string&, const std::string&, bool, QComboBox*, QLabel*) {
  platform::NotAvailable("TSelezionaPagina");
}
void TForm_ScegliGruppiMarketplace_CaricaListaGruppi() {
  platform::NotAvailable("TForm_ScegliGruppiMarketplace.CaricaListaGruppi");
}
void MarketplaceDeleteAll(bool) { platform::NotAvailable("MarketplaceDeleteAll"); }
bool StartTEliminaAnnunci(const std::string&, const std::string&, const std::string&, bool, int, TForm_Status*) {
  platform::NotAvailable("TEliminaAnnunci");
  return false;
}
