// The vehicle room's entries in the publishing engine: AutoScout24 and MultigestionaleMotori.
#include "portals/vehicles/vehicles.h"

#include "publishing/connector_table.h"

void InstallVehicles() {
  PortalConnector autoscout = EmptyPortalConnector("autoscout24");
  autoscout.Services.StartTEliminaAnnunciAutoScout24 = StartTEliminaAnnunciAutoScout24;
  RegisterPortalConnector(std::move(autoscout));
  RegisterPortalConnector(EmptyPortalConnector("multigestionalemotori"));
}
