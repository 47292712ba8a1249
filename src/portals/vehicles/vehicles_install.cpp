// The vehicle room's entries in the publishing engine: AutoScout24 and MultigestionaleMotori.
#include "portals/vehicles/vehicles.h"

#include "portals/vehicles/multigestionale_threads.h"
#include "publishing/connector_table.h"

void InstallVehicles() {
  PortalConnector autoscout = EmptyPortalConnector("autoscout24");
  InstallAutoScout24(autoscout);
  RegisterPortalConnector(std::move(autoscout));
  InstallMultigestionaleMotori();
}
