// Entry points of the portal connectors that are not built yet.
#include "platform/not_available.h"
#include "portals/api/api.h"
#include "portals/classifieds/classifieds.h"
#include "portals/facebook/facebook.h"
#include "portals/subito/subito.h"

// --- Subito --------------------------------------------------------------------------------

void FillProvinceCombo(const std::string&, QComboBox*) { platform::NotAvailable("FillProvinceCombo"); }
// The parameters have no names because the body reads none of them; the combo box keeps whatever
// items it had before the call.
void FillCityCombo(const std::string&, const std::string&, QComboBox*) { platform::NotAvailable("FillCityCombo"); }
int GetMonthlyPublications() {
  platform::NotAvailable("GetMonthlyPublications");
  // A fixed 0, needed because the function must return a value; it is not a count read from
  // anywhere, so a caller cannot tell it from a month without publications.
  return 0;
}

// --- Facebook and Instagram ----------------------------------------------------------------

void StartTSelezionaPagina(const std::string&, const std::string&, bool, QComboBox*, QLabel*) {
  // The reported name leaves out the Start prefix of the function; the other StartT functions
  // below do the same.
  platform::NotAvailable("TSelezionaPagina");
}
void TForm_ScegliGruppiMarketplace_CaricaListaGruppi() {
  // The last underscore of the function name becomes a dot in the reported name, which separates
  // the form from its method.
  platform::NotAvailable("TForm_ScegliGruppiMarketplace.CaricaListaGruppi");
}
void MarketplaceDeleteAll(bool) { platform::NotAvailable("MarketplaceDeleteAll"); }

// --- Idealista, eBay, own web site ---------------------------------------------------------

std::string ReadCipheredOption(const std::string&) {
  platform::NotAvailable("ReadCipheredOption");
  // The key is not looked up, so the result is the same empty string for each option name.
  return {};
}
// Both strings are dropped: nothing is stored, and a later ReadCipheredOption with the same key
// still returns its empty string.
void WriteCipheredOption(const std::string&, const std::string&) { platform::NotAvailable("WriteCipheredOption"); }
void StartTGetPolicyPaymentEbay(QComboBox*, QPushButton*) { platform::NotAvailable("TGetPolicyPaymentEbay"); }
void StartTGetPolicyReturnEbay(QComboBox*, QPushButton*) { platform::NotAvailable("TGetPolicyReturnEbay"); }
void StartTResetLocationEbay(TForm_Opzioni*) { platform::NotAvailable("TResetLocationEbay"); }
void IdealistaFillAgentList() { platform::NotAvailable("IdealistaFillAgentList"); }
void StartTManageUseridealista(const std::string&, const std::string&, const std::string&, const std::string&,
                               const std::string&, const std::string&, const std::string&, const std::string&,
                               const std::string&, TForm_Opzioni*, bool) {
  platform::NotAvailable("TManageUseridealista");
}

// --- Tessivarno, AAAnnunci, multi-publisher -----------------------------------------------

std::string AAAnnunciFillCities(const std::string&) {
  platform::NotAvailable("AAAnnunciFillCities");
  // The argument is not read, and no list of cities is built.
  return {};
}
void StartTtessivarno_Registrazione(const std::string&, const std::string&, const std::string&, const std::string&,
                                    const std::string&, TForm_Opzioni*) {
  platform::NotAvailable("Ttessivarno_Registrazione");
}
void StartTEliminaAnnunciMultipubblicatore(const std::string&, const std::string&, const std::string&,
                                           const std::string&, QWidget*) {
  platform::NotAvailable("TEliminaAnnunciMultipubblicatore");
}
