/*
 * Translates between the editor's local list codes and the portal's codes by scanning small
 * constant tables. The public functions choose a table, for car fields through Forward or
 * Backward, and hand it to one shared search; they differ mainly in what a miss gives: the code
 * itself, an empty text, a null pointer or a default. The tables do not change after start-up, so
 * no call depends on an earlier one. The two directions are separate tables and not always mirror
 * images, so a new code usually needs an entry in both.
 */
#include "portals/vehicles/multigestionale_codes.h"

#include <initializer_list>
#include <utility>

namespace {

using Pair = std::pair<const char*, const char*>;
using Table = std::initializer_list<Pair>;

// The category look-ups return pointers into this array, which lives as long as the program, so
// callers must not free them. The type text, code and letter are each unique here, while
// "ricambio" stands in two rows and cannot identify a category.
constexpr MgmCategory kCategories[] = {
    {"2 - Auto", "2", "16777216", "16842752", "auto", "auto", 'A'},
    {"3 - Moto e Scooter", "3", "16777216", "16908288", "moto", "moto", 'M'},
    {"34 - Caravan e Camper", "34", "16777216", "16973824", "camper", "camper", 'C'},
    {"4 - Veicoli commerciali", "4", "16777216", "17039360", "vcom", "veicolocom", 'V'},
    {"5 - Accessori Auto", "5", "33554432", "33619968", "ricambi-auto", "ricambio", 'R'},
    {"36 - Accessori Moto", "36", "33554432", "33685504", "ricambi-moto", "ricambio", 'T'},
};

// Local code -> portal code, car fields.
const Table kFuel = {{"1", "B"},   {"2", "D"},   {"3", "G"},   {"4", "E"},   {"5", "S"},   {"6", "IEB"}, {"7", "M"},
                     {"8", "MHB"}, {"9", "MHD"}, {"10", "FHB"}, {"11", "FHD"}, {"12", "IPB"}, {"13", "IPD"}};
// Local 3 and 4 share one portal code, and the way back gives 3, so a 4 that was sent returns as
// 3.
const Table kGearbox = {{"1", "MAN"}, {"2", "AUTO"}, {"3", "SEMAUT"}, {"4", "SEMAUT"}};
// There are no rows for 8 and 9, so MgmCarCodeToPortal gives those two back unchanged.
const Table kBody = {{"1", "CITYCAR"}, {"2", "BER"}, {"3", "SW"},    {"4", "MON"},
                     {"5", "SUV"},     {"6", "A"},   {"7", "COUPE"}, {"10", "ALTRO"}};
// 11 is the editor's "Euro 6d-TEMP", 12 its "Euro 6d".
const Table kEmission = {{"1", "EUR1"},   {"2", "EUR1"},   {"3", "EUR2"},       {"4", "EUR3"},  {"5", "EUR4"},
                         {"6", "EUR5"},   {"7", "EUR6"},   {"8", "EUR6A"},      {"9", "EUR6B"}, {"10", "EUR6C"},
                         {"11", "EUR6DTEMP"}, {"12", "EUR6D"}, {"13", "EUR6E"}};
// Codes go out with two digits but kSeatsBack is keyed by one: local 4 is sent as "05" and read
// back from "5". "05" itself has no entry on the way back.
const Table kSeats = {{"1", "02"}, {"2", "03"}, {"3", "04"}, {"4", "05"},
                      {"5", "06"}, {"6", "07"}, {"7", "08"}, {"8", "09"}};
const Table kDoors = {{"1", "23"}, {"2", "45"}, {"3", "67"}};
// kColourBack is the exact mirror of these eight pairs, so change both together.
const Table kColour = {{"1", "40"},  {"2", "80"}, {"3", "100"}, {"4", "110"},
                       {"5", "130"}, {"6", "70"}, {"7", "140"}, {"8", "50"}};
const Table kCondition = {{"1", "16843008"}, {"2", "16844288"}, {"3", "16843264"}};

// Portal code -> local code, as a listing gives them.
const Table kFuelBack = {{"B", "1"},   {"D", "2"},   {"G", "3"},    {"E", "4"},   {"S", "5"},   {"IEB", "6"},
                         {"IED", "6"}, {"I", "6"},   {"M", "7"},    {"MHB", "8"}, {"MHD", "9"}, {"FHB", "10"},
                         {"FHD", "11"}, {"IPB", "12"}, {"IPD", "13"}, {"C", "3"}};
const Table kGearboxBack = {{"MAN", "1"}, {"AUTO", "2"}, {"SEMAUT", "3"}};
const Table kBodyBack = {{"CITYCAR", "1"}, {"BER", "2"}, {"SW", "3"},    {"MON", "4"},
                         {"SUV", "5"},     {"A", "6"},   {"COUPE", "7"}, {"ALTRO", "10"}};
// EUR1 comes back as 2 although local 1 and 2 both go out as EUR1.
const Table kEmissionBack = {{"EUR1", "2"},  {"EUR2", "3"},  {"EUR3", "4"},       {"EUR4", "5"},
                             {"EUR5", "6"},  {"EUR6", "7"},  {"EUR6A", "8"},      {"EUR6B", "9"},
                             {"EUR6C", "10"}, {"EUR6DTEMP", "11"}, {"EUR6D", "12"}, {"EUR6E", "13"}};
const Table kSeatsBack = {{"2", "1"}, {"3", "2"}, {"4", "3"}, {"5", "4"}, {"6", "5"}, {"7", "6"}, {"8", "7"}, {"9", "8"}};
const Table kDoorsBack = {{"23", "1"}, {"45", "2"}, {"67", "3"}};
const Table kColourBack = {{"40", "1"},  {"80", "2"}, {"100", "3"}, {"110", "4"},
                           {"130", "5"}, {"70", "6"}, {"140", "7"}, {"50", "8"}};
// The last entry has no counterpart in kCondition: it is understood when read and never sent by
// that table.
const Table kConditionBack = {{"16843008", "1"}, {"16844288", "2"}, {"16843264", "3"}, {"16844544", "1"}};

// Exact match, first hit wins, nullptr on a miss. The result points to a string literal, so it
// stays valid even when the table was a temporary written in the call.
const char* Find(const Table& table, std::string_view key) {
  for (const auto& [from, to] : table)
    if (key == from) return to;
  return nullptr;
}

// Condition is handled after the switch so that each path returns a table. A new enum value
// without its own case would silently use the condition codes.
const Table& Forward(MgmCarField field) {
  switch (field) {
    case MgmCarField::Fuel: return kFuel;
    case MgmCarField::Gearbox: return kGearbox;
    case MgmCarField::Body: return kBody;
    case MgmCarField::Emission: return kEmission;
    case MgmCarField::Seats: return kSeats;
    case MgmCarField::Doors: return kDoors;
    case MgmCarField::Colour: return kColour;
    case MgmCarField::Condition: break;
  }
  return kCondition;
}

const Table& Backward(MgmCarField field) {
  switch (field) {
    case MgmCarField::Fuel: return kFuelBack;
    case MgmCarField::Gearbox: return kGearboxBack;
    case MgmCarField::Body: return kBodyBack;
    case MgmCarField::Emission: return kEmissionBack;
    case MgmCarField::Seats: return kSeatsBack;
    case MgmCarField::Doors: return kDoorsBack;
    case MgmCarField::Colour: return kColourBack;
    case MgmCarField::Condition: break;
  }
  return kConditionBack;
}

// Passing an unknown code on keeps it visible to the portal: body "10" becomes "ALTRO", but "9"
// stays "9".
std::string OrSame(const Table& table, std::string_view code) {
  const char* found = Find(table, code);
  return found != nullptr ? std::string(found) : std::string(code);
}

// Builds a whole name=value line without a line end, for example
// "camper_carrozzeria_codice=CARAVAN" for "2". A miss gives no line at all, not a line with an
// empty value.
std::string LineOrEmpty(const Table& table, std::string_view code, const char* field) {
  const char* found = Find(table, code);
  return found != nullptr ? std::string(field) + "=" + found : std::string();
}

}  // namespace

const MgmCategory* MgmCategoryForType(std::string_view type_text) {
  for (const auto& c : kCategories)
    if (type_text == c.TypeText) return &c;
  return nullptr;
}

const MgmCategory* MgmCategoryForCode(std::string_view category_code) {
  for (const auto& c : kCategories)
    if (category_code == c.CategoryCode) return &c;
  return nullptr;
}

const MgmCategory* MgmCategoryForLetter(char letter) {
  for (const auto& c : kCategories)
    if (letter == c.Letter) return &c;
  return nullptr;
}

std::string MgmSlugForCategoryCode(std::string_view category_code) {
  const MgmCategory* c = MgmCategoryForCode(category_code);
  return c != nullptr ? c->Slug : "";
}

std::string MgmCarCodeToPortal(MgmCarField field, std::string_view local_code) {
  return OrSame(Forward(field), local_code);
}

// Unlike the way out, a miss gives "", so the caller can tell it from a hit. MapCar in the import
// uses this to keep the portal's own code.
std::string MgmCarCodeFromPortal(MgmCarField field, std::string_view portal_code) {
  const char* found = Find(Backward(field), portal_code);
  return found != nullptr ? found : "";
}

// MotoColumns in the import holds the reverse of these three pairs.
std::string MgmMotoConditionToPortal(std::string_view local_code) {
  return OrSame({{"1", "16908800"}, {"2", "16909056"}, {"3", "16908544"}}, local_code);
}

// 3, 7 and 8 all become ALTRO, which the import's MotoType reads back as "8 - Altro", so a 3 does
// not survive the round trip.
std::string MgmMotoBodyToPortal(std::string_view local_code) {
  return OrSame({{"1", "SUPSPORT"},
                 {"2", "ENDURO"},
                 {"3", "ALTRO"},
                 {"4", "SCOOTER"},
                 {"5", "TURISMO"},
                 {"6", "QUAD"},
                 {"7", "ALTRO"},
                 {"8", "ALTRO"}},
                local_code);
}

std::string MgmCamperBodyLine(std::string_view local_code) {
  return LineOrEmpty({{"1", "CAMPER"},
                      {"2", "CARAVAN"},
                      {"3", "MANS"},
                      {"4", "MHOME"},
                      {"5", "SINT"},
                      {"6", "RIM"},
                      {"7", "ALTROC"}},
                     local_code, "camper_carrozzeria_codice");
}

std::string MgmCamperConditionLine(std::string_view local_code) {
  return LineOrEmpty({{"1", "16974336"}, {"2", "16974592"}, {"3", "16974080"}}, local_code, "categoria_codice");
}

// There is no row for 7, which therefore gives an empty line.
std::string MgmVcomBodyLine(std::string_view local_code) {
  return LineOrEmpty({{"1", "VCOMOVER35"},
                      {"2", "TRATTAGRIC"},
                      {"3", "AGRICOLE"},
                      {"4", "EDILIZIE"},
                      {"5", "CARRELEV"},
                      {"6", "VCOMPARTS"},
                      {"8", "VCOMUNDE35"}},
                     local_code, "veicolocom_carrozzeria_codice");
}

std::string MgmVcomConditionLine(std::string_view local_code) {
  return LineOrEmpty({{"1", "17039872"}, {"3", "17039616"}}, local_code, "categoria_codice");
}

// The numbers cross over: local 30 is 25 and local 40 is 20. PartsCondition in the import is the
// reverse and must follow a change made here.
std::string MgmPartStateToPortal(std::string_view local_condition) {
  const char* found = Find({{"10", "10"}, {"20", "30"}, {"30", "25"}, {"40", "20"}, {"50", "40"}}, local_condition);
  return found != nullptr ? found : "";
}

// A category is given in each case: an unknown type gets the same one as "10".
std::string MgmCarPartCategory(std::string_view local_type) {
  const char* found = Find({{"10", "33620224"}, {"20", "33620736"}}, local_type);
  return found != nullptr ? found : "33620224";
}
