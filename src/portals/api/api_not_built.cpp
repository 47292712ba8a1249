// Entry points of the Idealista and eBay connectors that are not built yet.
#include "portals/api/api.h"

#include "platform/not_available.h"

void StartTGetPolicyPaymentEbay(QComboBox*, QPushButton*) { platform::NotAvailable("TGetPolicyPaymentEbay"); }
void StartTGetPolicyReturnEbay(QComboBox*, QPushButton*) { platform::NotAvailable("TGetPolicyReturnEbay"); }
void StartTResetLocationEbay(TForm_Opzioni*) { platform::NotAvailable("TResetLocationEbay"); }
void StartTManageUseridealista(const std::string&, const std::string&, const std::string&, const std::string&,
                               const std::string&, const std::string&, const std::string&, const std::string&,
                               const std::string&, TForm_Opzioni*, bool) {
  platform::NotAvailable("TManageUseridealista");
}
bool StartTEliminaAnnunciEbay(const std::vector<TMyItem>&, TForm_Status*) {
  platform::NotAvailable("TEliminaAnnunciEbay");
  return false;
}
