// The Facebook room's entries in the publishing engine: Marketplace (with the page and
// profile posts) and Instagram.
#include "portals/facebook/facebook.h"

#include "portals/facebook/instagram.h"
#include "publishing/connector_table.h"

void InstallFacebook() {
  InstallMarketplace();
  InstallInstagram();
}
