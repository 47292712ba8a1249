// Entry points of the eBay connector that are not built yet.
#include "portals/api/api.h"

#include "platform/not_available.h"

void StartTGetPolicyPaymentEbay(QComboBox*, QPushButton*) { platform::NotAvailable("TGetPolicyPaymentEbay"); }
void StartTGetPolicyReturnEbay(QComboBox*, QPushButton*) { platform::NotAvailable("TGetPolicyReturnEbay"); }
void StartTResetLocationEbay(TForm_Opzioni*) { platform::NotAvailable("TResetLocationEbay"); }
bool StartTEliminaAnnunciEbay(const std::vector<TMyItem>&, TForm_Status*) {
  platform::NotAvailable("TEliminaAnnunciEbay");
  return false;
}
