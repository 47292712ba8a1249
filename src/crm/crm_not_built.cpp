// Entry points of the customers and agenda room that are not built yet.
#include "crm/crm.h"

#include "platform/not_available.h"

void ShowWhatsApp() { platform::NotAvailable("TForm_WhatsApp"); }
