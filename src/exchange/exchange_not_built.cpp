// Entry points of the import, export and exchange room that are not built yet.
#include "exchange/exchange.h"

#include "platform/not_available.h"

void OpenGestionaleAutoImport() { platform::NotAvailable("OpenGestionaleAutoImport"); }
void OpenSuperGestionaleImport(const std::string&, bool) { platform::NotAvailable("OpenSuperGestionaleImport"); }
