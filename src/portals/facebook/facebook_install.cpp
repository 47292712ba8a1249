// The Facebook room's entries in the publishing engine: Marketplace (with the page and
// profile posts) and Instagram.
#include "portals/facebook/facebook.h"

#include "portals/facebook/instagram.h"
#include "portals/facebook/queued_status.h"
#include "publishing/connector_table.h"

void InstallFacebook() {
  InstallMarketplace();
  InstallInstagram();
  // Rows a crash left "in corso" get their status back now, the others when the program quits.
  RestoreUnfinishedPublications();
  RestoreUnfinishedPublicationsAtQuit();
}
