// Entry points of the Tessivarno and AAAnnunci connectors that are not built yet.
#include "portals/classifieds/classifieds.h"

#include "platform/not_available.h"

std::string AAAnnunciFillCities(const std::string&) {
  platform::NotAvailable("AAAnnunciFillCities");
  return {};
}
void StartTtessivarno_Registrazione(const std::string&, const std::string&, const std::string&, const std::string&,
                                    const std::string&, TForm_Opzioni*) {
  platform::NotAvailable("Ttessivarno_Registrazione");
}
