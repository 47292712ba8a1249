#pragma once
// The editor's commands that write other ads or reach other rooms: set for all, the spare-part
// look-ups, the vehicle tools, the AutoScout24 unlink and the Idealista reactivation.
#include <string>
#include <vector>

#include "core/lookups.h"

class TForm_NuovoArticolo;
class TForm_Status;

// Horsepower to kW: the whole number nearest to cv x 0.7355 ("150" gives "110"); "" for an
// empty text, 0 for a text that is no number.
std::string HorsepowerToKw(const std::string& cv);
// The text an "Incolla optionals" appends: CR LF twice, "ACCESSORIATA CON : ", CR LF, then each
// known name followed by CR LF (codes one per line; unknown codes skipped). Lines as "\n".
std::string OptionalsPasteText(const std::string& codes);

