// Entry points of the customers and agenda room that are not built yet.
#include "crm/crm.h"

#include "platform/not_available.h"

void ShowClienti() { platform::NotAvailable("TForm_Clienti"); }
void ShowAgenda() { platform::NotAvailable("TForm_Agenda"); }
void ShowWhatsApp() { platform::NotAvailable("TForm_WhatsApp"); }
void ShowMatchingRequests(const std::string&) { platform::NotAvailable("TForm_Query.MatchingFromADS"); }
void StartCheckAgenda() {}
void InstallCrm() {}
