// The vehicle room's entries in the publishing engine: AutoScout24 and MultigestionaleMotori.
// Slots stay empty until their routines are built.
#include "portals/vehicles/vehicles.h"

#include "publishing/connector_table.h"

void InstallVehicles() {
  PortalConnector autoscout = EmptyPortalConnector("autoscout24");
  InstallAutoScout24(autoscout);
  RegisterPortalConnector(std::move(autoscout));
  RegisterPortalConnector(EmptyPortalConnector("multigestionalemotori"));
}
