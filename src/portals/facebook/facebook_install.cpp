// The Facebook room's entries in the publishing engine: Marketplace (with the page and
// profile posts) and Instagram, whose slots stay empty until its routines are built.
#include "portals/facebook/facebook.h"

#include "publishing/connector_table.h"

void InstallFacebook() {
  InstallMarketplace();
  RegisterPortalConnector(EmptyPortalConnector("instagram"));
}
