// The Facebook room's entries in the publishing engine: Marketplace (with the groups) and
// Instagram. Slots stay empty until their routines are built.
#include "portals/facebook/facebook.h"

#include "publishing/connector_table.h"

void InstallFacebook() {
  RegisterPortalConnector(EmptyPortalConnector("marketplace"));
  RegisterPortalConnector(EmptyPortalConnector("instagram"));
}
