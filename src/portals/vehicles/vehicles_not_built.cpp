// Entry points of the MultigestionaleMotori and AutoScout24 connectors that are not built yet.
#include "portals/vehicles/vehicles.h"

#include "platform/not_available.h"

bool StartTEliminaAnnunciAutoScout24(const std::string&, const std::string&, const std::string&,
                                     const std::vector<TMyItem>&, TForm_Status*) {
  platform::NotAvailable("TEliminaAnnunciAutoScout24");
  return false;
}
