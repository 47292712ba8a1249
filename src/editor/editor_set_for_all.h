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

// --- services of the vehicle and API connectors, until those rooms export them -------------

// Starts the catalogue thread TRecuperaDatiAuto for the editor; false when it did not start.
bool MultigestionaleMotoriFetchVehicleData(const std::string& brand_code, const std::string& model_code,
                                           const std::string& trim_code, TForm_NuovoArticolo* editor,
                                           const std::string& fuel_code, const std::string& month_code,
                                           const std::string& year);
// The adid of the ad's table_idealista_annunci row; "" when none.
std::string IdealistaGetListingId(const std::string& ad_id);
// Starts TAttivaDisattivaAnnunciidealista (mode 1 = reactivate); false when it did not start.
bool StartTAttivaDisattivaAnnunciidealista(const std::vector<TMyItem>& items, int mode,
                                           const std::string& account_email, const std::string& account_phone,
                                           const std::string& extra, const std::string& feed_key,
                                           TForm_Status* panel, bool debug);
