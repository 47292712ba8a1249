// The vehicle room's entries in the publishing engine: AutoScout24 and MultigestionaleMotori.
// AutoScout24's slots stay empty until its routines are built.
#include "portals/vehicles/vehicles.h"

#include "portals/vehicles/multigestionale_threads.h"
#include "publishing/connector_table.h"

void InstallVehicles() {
  PortalConnector autoscout_ = EmptyPortalConnector("autoscout24");
  autoscout_.GetListingId = AutoScout24GetListingId;
  RegisterPortalConnector(std::move(autoscout_));
  InstallMultigestionaleMotori();
}
