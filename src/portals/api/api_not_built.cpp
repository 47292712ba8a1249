// Entry points of the Idealista and own web site connectors that are not built yet.
#include "portals/api/api.h"

#include "platform/not_available.h"

void StartTManageUseridealista(const std::string&, const std::string&, const std::string&, const std::string&,
                               const std::string&, const std::string&, const std::string&, const std::string&,
                               const std::string&, TForm_Opzioni*, bool) {
  platform::NotAvailable("TManageUseridealista");
}
bool StartTEliminaAnnunciSitoWeb(const std::string&, const std::string&, const std::vector<TMyItem>&, TForm_Status*) {
  platform::NotAvailable("TEliminaAnnunciSitoWeb");
  return false;
}
