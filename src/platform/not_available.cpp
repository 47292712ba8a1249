/*
 * Writes the requested name to the log, then shows one fixed notice, so only the log tells which
 * function was asked for.
 */
#include "platform/not_available.h"

#include "platform/crash_report.h"
#include "platform/dialogs.h"

namespace platform {

const char* const kNotAvailableText = "Funzione non ancora disponibile in questa versione.";

void NotAvailable(const std::string& name) {
  LogLine("Funzione non disponibile: " + name);
  Message("Attenzione", kNotAvailableText, Icon::Information, Buttons::Ok);
}

}  // namespace platform
