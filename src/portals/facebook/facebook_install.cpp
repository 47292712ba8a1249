// The Facebook room's entries in the publishing engine: Marketplace (with the groups) and
// Instagram. Slots stay empty until their routines are built.
#include "portals/facebook/facebook.h"

#include "publishing/connector_table.h"

void InstallFacebook() {
  PortalConnector marketplace = EmptyPortalConnector("marketplace");
  marketplace.IsAdActive = MarketplaceIsAdActive;
  RegisterPortalConnector(std::move(marketplace));
  RegisterPortalConnector(EmptyPortalConnector("instagram"));
}
