// The Facebook room's entries in the publishing engine: Marketplace (with the groups) and
// Instagram. Publishing, verify and delete are not built yet: their slots stay empty.
#include "portals/facebook/facebook.h"

#include "publishing/connector_table.h"

void InstallFacebook() {
  PortalConnector marketplace = EmptyPortalConnector("marketplace");
  marketplace.DeleteAll = MarketplaceDeleteAll;
  marketplace.Services.StartTSelezionaPagina = StartTSelezionaPagina;
  marketplace.Services.CaricaListaGruppi = TForm_ScegliGruppiMarketplace_CaricaListaGruppi;
  marketplace.Services.StartTEliminaAnnunci = StartTEliminaAnnunci;
  RegisterPortalConnector(std::move(marketplace));
  RegisterPortalConnector(EmptyPortalConnector("instagram"));
}
