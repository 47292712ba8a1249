// The vehicle room's entries in the publishing engine: AutoScout24 and MultigestionaleMotori.
// Slots stay empty until their routines are built.
#include "portals/vehicles/vehicles.h"

#include "publishing/connector_table.h"

void InstallVehicles() {
  PortalConnector autoscout_ = EmptyPortalConnector("autoscout24");
  autoscout_.GetListingId = AutoScout24GetListingId;
  RegisterPortalConnector(std::move(autoscout_));
  RegisterPortalConnector(EmptyPortalConnector("multigestionalemotori"));
}
