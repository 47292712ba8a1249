// The API room's entries in the publishing engine: Idealista, the own web site and eBay.
#include "portals/api/api.h"

#include "publishing/connector_table.h"

void InstallApi() {
  PortalConnector idealista = EmptyPortalConnector("idealista");
  idealista.Services.IdealistaFillAgentList = IdealistaFillAgentList;
  idealista.Services.StartTManageUseridealista = StartTManageUseridealista;
  RegisterPortalConnector(std::move(idealista));

  PortalConnector sitoweb = EmptyPortalConnector("sitoweb");
  sitoweb.Services.StartTEliminaAnnunciSitoWeb = StartTEliminaAnnunciSitoWeb;
  RegisterPortalConnector(std::move(sitoweb));

  InstallEbay();
}
