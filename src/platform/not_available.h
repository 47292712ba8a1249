#pragma once
// Entry points of rooms that are not built yet call this and do nothing else.
#include <string>

namespace platform {

extern const char* const kNotAvailableText;  // "Funzione non ancora disponibile in questa versione."
// Logs the name and shows kNotAvailableText.
void NotAvailable(const std::string& name);

}  // namespace platform
