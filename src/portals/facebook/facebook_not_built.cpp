// Entry points of the Facebook and Instagram connectors that are not built yet.
#include "portals/facebook/facebook.h"

#include "platform/not_available.h"

void TForm_ScegliGruppiMarketplace_CaricaListaGruppi() {
  platform::NotAvailable("TForm_ScegliGruppiMarketplace.CaricaListaGruppi");
}
