// The vehicle room's entries in the publishing engine: AutoScout24 and MultigestionaleMotori.
// Slots stay empty until their routines are built.
#include "portals/vehicles/vehicles.h"

#include "publishing/connector_table.h"

void InstallVehicles() {
  RegisterPortalConnector(EmptyPortalConnector("autoscout24"));
  RegisterPortalConnector(EmptyPortalConnector("multigestionalemotori"));
}
