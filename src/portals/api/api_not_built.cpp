// Entry points of the Idealista connector that are not built yet.
#include "portals/api/api.h"

#include "platform/not_available.h"

void StartTManageUseridealista(const std::string&, const std::string&, const std::string&, const std::string&,
                               const std::string&, const std::string&, const std::string&, const std::string&,
                               const std::string&, TForm_Opzioni*, bool) {
  platform::NotAvailable("TManageUseridealista");
}
