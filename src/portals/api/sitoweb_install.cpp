// The own web site's entry in the publishing engine's connector table.
#include <QTreeWidget>

#include "portals/api/api.h"
#include "portals/api/sitoweb_commands.h"
#include "publishing/publish_queue.h"

void RegisterSitoWebConnector() {
  PortalConnector connector;
  connector.PortalTag = "sitoweb";
  connector.PublishClasses = {"TPubblicaAnnuncioSitoWeb"};
  connector.Limit = [] { return ReadSitoWebSettings().MaxJobs; };
  connector.Routes = {PublishRoute{{}, SitoWebStartPublishJob}};
  connector.EnqueueAds = SitoWebEnqueueAds;
  connector.VerifyAll = [](bool silent) { SitoWebVerifyAll(silent); };
  connector.DeleteSelected = [](const DeleteRequest& request) { SitoWebDeleteSelected(request.Silent, request.Lista); };
  connector.CheckCredentials = [] { SitoWebCheckCredentials(false); };
  connector.AutoSync = [] { return ReadSitoWebSettings().AutoSync; };
  RegisterPortalConnector(std::move(connector));
}
