/*
 * Turns one ad from the local database into the text lines and the JSON that describe it to the
 * portal. The ad's category picks a detail table and a branch that fills the features, while small
 * helpers translate stored codes, flags and numbers. Bad numbers do not stop the build at once:
 * they are collected and checked at the end. The JSON is added as the last line only when the
 * category is supported, the detail row exists, an agent is known and every required number is
 * readable. It carries a placeholder that has to be replaced before the text is valid JSON.
 */
#include "portals/api/idealista_json.h"

#include <QDate>

#include <array>
#include <cmath>
#include <optional>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "core/database.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "publishing/engine_timing.h"

const char* const kIdealistaPropertyIdPlaceholder = "%%%PROPERTYID%%%";

namespace {

using Json = nlohmann::ordered_json;

// The position plus one is the entry number, so "pizzeria" at index 12 answers to 13. Inserting or
// reordering names changes what stored entries mean. The declared size must match the list:
// missing names would become null pointers, which IdealistaActivityCode would then compare as
// text.
constexpr std::array<const char*, 55> kActivities = {
    "bed_and_breakfast", "hotel", "agritourism", "other_types_of_accomodations", "bar", "cocktail_bar",
    "coffee_shop", "nightclub", "pub", "rotisserie", "sandwich_bar", "beach_bar", "pizzeria", "restaurant",
    "take_away", "other_types_of_caterings", "butcher_shop", "fruit_shop", "ice_cream_shop", "bakery",
    "pastry_shop", "supermarket", "grocery_store", "wine_shop", "other_types_of_food_shops", "tobacco_shop",
    "pharmacy", "newsstand", "dealership", "hardware_store", "florist", "herbalist_shop", "stationery",
    "cosmetics_store", "electronics_and_computer_store", "housewares_store", "clothing_store",
    "other_types_of_food_retails", "educational_center", "aesthetic_and_beauty", "hair_salon", "spa",
    "fitness_center", "gym", "real_estate_agency", "clinic", "repair_shop", "other_types_of_services",
    "laboratory", "storehouse", "other_commercial_activities", "dental_practice", "physiotherapy_clinic",
    "veterinary_clinic", "agricultural_company"};

std::string Code(const std::string& entry) { return TrimText(GetItemCode(entry)); }

// Positions count from 1, so Flag("01000", 2) is true. A string too short for the position reads
// as not set; position 0 must not be passed.
bool Flag(const std::string& flags, size_t position) { return flags.size() >= position && flags[position - 1] == '1'; }

std::string Or(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

// Collects the first number that is not one.
struct Numbers {
  // Stays empty as long as every number was readable; the builder tests it once, after all fields
  // are filled.
  std::string error;
  // The rooms entry: the editor's last entry "Più di 10" counts as 11.
  Json Rooms(const std::string& entry, const char* fallback, const char* key) {
    if (entry.find("Più di 10") != std::string::npos) return 11;
    // The fallback goes through the same check, so it must itself be a plain number.
    return Get(Or(Code(entry), fallback), key);
  }
  Json Get(const std::string& text, const char* key) {
    std::string t = TrimText(text);
    // A decimal comma becomes a point: "85,5" is read as 85.5, while "1.234,5" turns into
    // "1.234.5" and is refused.
    for (char& c : t)
      if (c == ',') c = '.';
    if (!IdealistaIsJsonNumber(t)) {
      // Later errors do not replace the first. The 0 returned below merely lets the build go on;
      // the result is dropped once the error is seen.
      if (error.empty()) error = std::string("valore non valido per ") + key + " : \"" + text + "\"";
      return 0;
    }
    // The check above accepts only valid JSON numbers, so this parse does not throw. Whole numbers
    // stay integers: "90" is sent as 90, not 90.0.
    return Json::parse(t);
  }
};

std::optional<double> AreaNumber(const std::string& text) {
  std::string t = TrimText(text);
  for (char& c : t)
    if (c == ',') c = '.';
  if (t.empty() || t[0] == '-' || !IdealistaIsJsonNumber(t)) return std::nullopt;
  return std::stod(t);
}

// With 100 built, a usable area of 80 stays 80, and 100 or 120 becomes 99. A fractional usable
// area such as 80.5 gives nothing, and neither does 1 of 1, where 0 would be left.
std::optional<long long> UsableArea(const std::string& usable_text, const std::string& built_text) {
  const std::optional<double> usable = AreaNumber(usable_text), built = AreaNumber(built_text);
  if (!usable || !built || *usable != std::floor(*usable)) return std::nullopt;
  // Rounding up before subtracting keeps the result strictly below the built area: 100 gives 99
  // and 95.5 gives 95. The 15-digit limit of the number check keeps the cast within range.
  const long long below = static_cast<long long>(std::ceil(*built)) - 1;
  const long long value = *usable < *built ? static_cast<long long>(*usable) : below;
  if (value <= 0) return std::nullopt;
  return value;
}

Json Address(const std::string& street, const std::string& number, const std::string& postal_code,
             const std::string& latitude, const std::string& longitude) {
  Json a;
  // The street name is always sent, so a missing street gets this text and the visibility below
  // tells how much is known.
  a["streetName"] = street.empty() ? "Indirizzo riservato" : street;
  if (!number.empty()) a["streetNumber"] = number;
  if (!street.empty() && !number.empty()) {
    a["visibility"] = "full";
    a["precision"] = "exact";
  } else if (!street.empty() || !number.empty()) {
    // Reached when just one of the two is present, also for a house number without a street.
    a["visibility"] = "street";
    a["precision"] = "moved";
  } else {
    a["visibility"] = "hidden";
  }
  a["postalCode"] = postal_code;
  a["country"] = "Italy";
  // A coordinate that is not a number is left out.
  if (IdealistaIsJsonNumber(TrimText(latitude))) a["latitude"] = Json::parse(TrimText(latitude));
  // Tested apart from the latitude. Unlike the other numbers, a bad coordinate does not reject the
  // listing.
  if (IdealistaIsJsonNumber(TrimText(longitude))) a["longitude"] = Json::parse(TrimText(longitude));
  return a;
}

}  // namespace

// Accepts an optional minus, 1 to 15 whole digits and an optional fraction. "-0.5" and "12" pass;
// "007", ".5", "5.", "+5" and "1e3" do not. Blanks are refused too, so callers trim first.
bool IdealistaIsJsonNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // Fifteen digits fit both a 64-bit integer and a double without loss of the whole part.
  if (i == digits || i - digits > 15) return false;
  if (text[digits] == '0' && i - digits > 1) return false;
  if (i < text.size() && text[i] == '.') {
    const size_t d = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == d) return false;
  }
  return i == text.size();
}

// A code outside the table is returned unchanged, so a value already in the portal's own wording
// passes through.
std::string IdealistaConservation(const std::string& code) {
  static const std::map<std::string, std::string> t = {
      {"10", "new_development_finished"}, {"20", "fullyReformed"}, {"30", "good"}, {"40", "toRestore"}};
  auto it = t.find(code);
  return it == t.end() ? code : it->second;
}

// Unknown codes pass through here as well. The keys are compared as text, so "0700" would not find
// "B".
std::string IdealistaEnergyClass(const std::string& code) {
  static const std::map<std::string, std::string> t = {
      {"100", "A4"}, {"200", "A3"}, {"300", "A2"}, {"400", "A1"}, {"500", "A+"}, {"600", "A"},
      {"700", "B"},  {"800", "C"},  {"900", "D"},  {"1000", "E"}, {"1100", "F"}, {"1200", "G"},
      {"1300", "in_process"}, {"1400", "exempt"}, {"1500", "unknown"}};
  auto it = t.find(code);
  return it == t.end() ? code : it->second;
}

// The match is exact, including case, and other labels are returned as they are. The builder
// compares the result with the portal's codes, so these spellings must agree with the ones tested
// there.
std::string IdealistaLandType(const std::string& label) {
  if (label == "Urbano") return "urban";
  if (label == "Edificabile") return "countrybuildable";
  if (label == "Non edificabile") return "countrynonbuildable";
  return label;
}

// By the number of the entry, so that an entry whose label was reworded still finds its
// activity; the portal's own code (written by the import) is kept.
std::string IdealistaActivityCode(std::string_view label) {
  const std::string text = TrimText(label);
  for (const char* code : kActivities)
    if (text == code) return code;
  std::optional<int> n = ParseInteger(Code(text));
  // A bare number is not enough: the text must also contain " - ". Numbers outside 1 to 55 give an
  // empty result, which makes the builder leave the activity out.
  if (!n || *n < 1 || *n > static_cast<int>(kActivities.size()) || text.find(" - ") == std::string::npos) return {};
  return kActivities[*n - 1];
}

// An empty code, an absent database or a failed query gives an empty string instead of an
// exception, and the listing is then built with an empty postal code.
std::string IdealistaPostalCodeFromIstat(const std::string& istat) {
  if (istat.empty() || !ConverterDatabase) return {};
  try {
    return ConverterDatabase->Query("SELECT cap FROM istat_cap WHERE istat = ? LIMIT 1", {istat}).Scalar();
  } catch (const std::exception&) {
    return {};
  }
}

// A category added here also needs a table and a branch in IdealistaBuildListingJson; without them
// it would be read and sent as category 8, which is the last case in both.
bool IdealistaCategorySupported(const std::string& c) {
  return c == "7" || c == "29" || c == "43" || c == "30" || c == "31" || c == "32" || c == "33" || c == "8";
}

// Callers can tell the outcomes apart: Found is false when the ad has no row, Error is set for a
// missing agent or a bad number, and an unsupported category or missing detail row returns without
// Error and without a "json=" line.
IdealistaListing IdealistaBuildListingJson(SqliteDb& db, const std::string& ad_id, bool microsite) {
  IdealistaListing out;
  ResultTable ad = db.Query("SELECT * FROM table_annunci WHERE id = ? LIMIT 1", {ad_id});
  if (ad.RowCount() == 0) return out;
  out.Found = true;
  out.Title = ad.Field(0, "titolo");
  out.Description = ad.Field(0, "testo");
  // An empty price becomes "1" before the range is resolved; whether the result is a number is
  // checked later, when the operation is built.
  out.Price = ResolvePriceRange(Or(ad.Field(0, "prezzo"), "1"));
  out.Reference = ad.Field(0, "rif");
  out.CategoryCode = Code(ad.Field(0, "type"));
  const std::string map = ad.Field(0, "map");
  std::string latitude, longitude;
  // "45.46,9.19,15" gives 45.46 and 9.19. The longitude is taken only between two commas, and text
  // without a comma leaves both empty.
  if (size_t first = map.find(','); first != std::string::npos) {
    latitude = map.substr(0, first);
    if (size_t second = map.find(',', first + 1); second != std::string::npos)
      longitude = map.substr(first + 1, second - first - 1);
  }
  out.Lines = {"email=" + AccountEmail, "telefono=" + AccountPhone, "email_idealista=",
               "codice=" + SettingTrimmed(SettingKey::Idealista_codice)};

  out.AgentContactId =
      db.Query("SELECT agente FROM table_idealista_annunci WHERE idannuncio = ? LIMIT 1", {ad_id}).Scalar();
  // An ad without its own agent takes the first one by surname. If that is empty too, the build
  // ends with an error further down.
  if (out.AgentContactId.empty())
    out.AgentContactId = db.Query("SELECT contactid FROM table_idealista_agenti ORDER BY cognome ASC LIMIT 1").Scalar();
  const std::string postal_code = IdealistaPostalCodeFromIstat(Code(ad.Field(0, "provincia")));

  const std::string& c = out.CategoryCode;
  if (!IdealistaCategorySupported(c)) return out;
  // The table name comes from these literals alone, so it can be joined into the query, while the
  // ad id stays a bound parameter.
  const char* table = (c == "7" || c == "32" || c == "29")   ? "table_appartamenti"
                      : (c == "30" || c == "31")              ? "table_terrenigarage"
                      : c == "33"                             ? "table_casevacanza"
                      : c == "43"                             ? "table_postiletto"
                                                              : "table_localicommerciali";
  ResultTable row = db.Query(std::string("SELECT * FROM ") + table + " WHERE idannuncio = ? LIMIT 1", {ad_id});
  if (row.RowCount() == 0) return out;
  // The detail tables differ in their columns; a column that is absent reads as empty, so the
  // fallbacks below apply to it.
  const auto col = [&](const char* name) { return row.ColumnIndex(name) < 0 ? std::string() : row.Field(0, name); };

  Numbers n;
  Json features;
  std::string type;
  const std::string park = Or(col("parcheggio"), "00000");
  const std::string equip = Or(col("optional"), "00000000");
  const bool parking = Flag(park, 2) || Flag(park, 3);
  const std::string area = col("superficie");
  // Without a stored condition "30" is used, which becomes "good"; without an energy class "1200"
  // is used, which becomes "G".
  const std::string conservation = IdealistaConservation(Or(Code(col("condizioni")), "30"));
  const std::string energy = IdealistaEnergyClass(Or(Code(col("classe")), "1200"));
  // A false condition leaves the key out altogether, which differs from fields such as
  // liftAvailable that are sent as true or false.
  const auto when = [&](bool condition, const char* key, Json value) {
    if (condition) features[key] = std::move(value);
  };

  if (c == "7" || c == "32") {
    // The comparison is with the full text of the entry, so rewording it in the editor would turn
    // whole buildings into flats.
    const bool building = col("piano") == "Intero stabile (solo idealista)";
    type = building ? "building" : "flat";
    features["areaConstructed"] = n.Get(Or(area, "0"), "areaConstructed");
    // Below the constructed area, else the largest whole number below it; left out when
    // either area is not a number or nothing would be left.
    if (const std::optional<long long> usable = UsableArea(col("mqutilizzabili"), area)) features["areaUsable"] = *usable;
    when(col("parcheggioincluso") == "-1", "parkingIncludedInPrice", true);
    features["conservation"] = conservation;
    if (!building) {
      features["bathroomNumber"] = n.Get(Or(Code(col("bagni")), "0"), "bathroomNumber");
      when(Flag(equip, 1), "balcony", true);
      when(Flag(equip, 5), "conditionedAir", true);
      when(Flag(equip, 8), "duplex", true);
      when(Flag(equip, 7), "isInTopFloor", true);
      features["liftAvailable"] = Flag(equip, 3);
      features["parkingAvailable"] = parking;
      features["rooms"] = n.Rooms(col("locali"), "0", "rooms");
    } else {
      when(Flag(equip, 3), "liftNumber", 1);
      when(parking, "parkingSpacesNumber", 1);
      const std::string rooms = col("locali");
      // For a whole building the rooms entry is sent as the number of floors, with 1 when it is
      // empty.
      features["floorsBuilding"] = n.Rooms(rooms, "1", "floorsBuilding");
      features["classificationChalet"] = false;
      features["classificationOther"] = true;
      features["propertyTenants"] = false;
    }
    features["energyCertificateRating"] = energy;
    when(Flag(equip, 2), "garden", true);
  } else if (c == "29") {
    type = "house";
    features["type"] = "villa";
    features["areaConstructed"] = n.Get(Or(area, "0"), "areaConstructed");
    features["bathroomNumber"] = n.Get(Or(Code(col("bagni")), "1"), "bathroomNumber");
    features["conservation"] = conservation;
    when(Flag(equip, 1), "balcony", true);
    when(Flag(equip, 5), "conditionedAir", true);
    features["energyCertificateRating"] = energy;
    when(Flag(equip, 2), "garden", true);
    when(parking, "parkingAvailable", true);
    features["rooms"] = n.Rooms(col("locali"), "1", "rooms");
  } else if (c == "30") {
    // Only an explicit "0" means a country house; an empty value counts as land.
    if (col("soloterreno") != "0") {
      type = "land";
      const std::string land = IdealistaLandType(Or(col("tipologiaterreno"), "Non edificabile"));
      features["type"] = land;
      when(land == "urban" || land == "countrybuildable", "classificationOther", true);
      features["areaPlot"] = n.Get(Or(area, "0"), "areaPlot");
      when(col("elettricitapresente") == "-1", "electricity", true);
      if (col("accessodallastrada") == "-1") {
        features["roadAccess"] = true;
        features["accessType"] = "unknown";
      } else {
        features["roadAccess"] = false;
      }
    } else {
      type = "countryhouse";
      features["type"] = "countryhouse";
      features["areaConstructed"] = n.Get(Or(area, "0"), "areaConstructed");
      features["bathroomNumber"] = n.Get(Or(Code(col("bagni")), "1"), "bathroomNumber");
      features["conservation"] = "good";
      features["energyCertificateRating"] = "unknown";
      features["rooms"] = n.Get(Or(Code(col("rooms")), "1"), "rooms");
    }
  } else if (c == "31") {
    // Here too only "0" selects the other case, so an empty value is sent as a garage.
    const bool garage = col("rooms") != "0";
    type = garage ? "garage" : "storage";
    when(garage, "garageCapacity", "unknown");
    // An empty area is left out instead of being sent as 0, but text that is not a number still
    // rejects the listing.
    if (!area.empty()) features["areaConstructed"] = n.Get(area, "areaConstructed");
  } else if (c == "33") {
    type = "flat";
    features["areaConstructed"] = n.Get(Or(area, "0"), "areaConstructed");
    features["bathroomNumber"] = n.Get(Or(Code(col("bagni")), "1"), "bathroomNumber");
    features["conservation"] = "good";
    when(Flag(equip, 1), "balcony", true);
    when(Flag(equip, 5), "conditionedAir", true);
    when(Flag(equip, 8), "duplex", true);
    features["energyCertificateRating"] = energy;
    when(Flag(equip, 7), "isInTopFloor", true);
    when(Flag(equip, 2), "garden", true);
    features["liftAvailable"] = Flag(equip, 3);
    when(parking, "parkingAvailable", true);
    features["rooms"] = n.Rooms(col("locali"), "1", "rooms");
  } else if (c == "43") {
    type = "room";
    features["type"] = "shared_flat";
    // The values for a room are fixed, apart from the bathrooms, the smoking rule and the month of
    // availability.
    features["areaConstructed"] = 20;
    features["tenantNumber"] = 4;
    features["rooms"] = 3;
    features["bathroomNumber"] = n.Get(Or(Code(col("bagni")), "1"), "bathroomNumber");
    const std::string smokers = Or(Code(col("fumatori")), "3");
    // Only code 2 forbids smoking; an empty entry falls back to 3 and so allows it.
    features["smokingAllowed"] = smokers != "2";
    features["couplesAllowed"] = true;
    features["liftAvailable"] = false;
    features["bedType"] = "single";
    features["minimalStay"] = 3;
    features["availableFrom"] = EngineNow().date().toString("yyyy-MM").toStdString();
    features["petsAllowed"] = false;
    features["occupiedNow"] = false;
  } else {  // 8
    const std::optional<int> kind = ParseInteger(Code(col("tipologia")));
    // Kinds 2 to 6 are commercial; an empty, unreadable or other kind becomes an office.
    const bool commercial = kind && *kind >= 2 && *kind <= 6;
    type = commercial ? "commercial" : "office";
    if (commercial) {
      features["type"] = *kind == 2 ? "retail" : "industrial";
      if (col("cessioneattivita") == "-1") {
        features["isATransfer"] = true;
        const std::string activity = IdealistaActivityCode(col("tipoattivita"));
        // An unrecognised activity is left out, while the transfer itself is still sent.
        if (!activity.empty()) features["commercialMainActivity"] = activity;
      }
    }
    features["areaConstructed"] = n.Get(Or(area, "11"), "areaConstructed");
    // The two types use different keys: a true or false value for commercial premises, a text for
    // offices.
    if (commercial) features["conditionedAir"] = Flag(equip, 5);
    else features["conditionedAirType"] = Flag(equip, 5) ? "cold/heat" : "notAvailable";
    features["conservation"] = conservation;
    features["energyCertificateRating"] = energy;
    if (!commercial) {
      features["liftNumber"] = Flag(equip, 3) ? 1 : 0;
      features["officeBuilding"] = false;
      if (Flag(park, 2)) {
        features["parkingSpacesNumber"] = 1;
        features["roomsSplitted"] = "unknown";
      }
    }
    features["bathroomNumber"] = n.Get(Or(Code(col("bagni")), "1"), "bathroomNumber");
    if (commercial) {
      features["location"] = Flag(equip, 7) ? "on_top_floor" : "unknown";
      features["rooms"] = n.Rooms(col("locali"), "1", "rooms");
    }
  }

  Json operation;
  operation["price"] = n.Get(out.Price, "price");
  // Categories 33 and 43 are always rentals, whatever the row says; the others are for sale only
  // when the flag is "-1".
  operation["type"] = (c != "33" && c != "43" && col("vendesi") == "-1") ? "sale" : "rent";

  Json property;
  property["type"] = type;
  if (microsite) property["scope"] = "microsite";
  property["address"] = Address(col("indirizzo"), col("civico"), postal_code, latitude, longitude);
  if (out.AgentContactId.empty()) {
    // This return comes before the number check, so a missing agent is reported even when a number
    // is bad as well.
    out.Error = "Annuncio senza Agente!";
    return out;
  }
  property["contactId"] = n.Get(out.AgentContactId, "contactId");
  property["features"] = features;
  property["operation"] = operation;
  // The inner braces hold two key and value pairs, which the library turns into one object inside
  // the array.
  property["descriptions"] = Json::array({Json{{"language", "it"}, {"text", ReplaceAll(out.Description, "\r\n", "\n")}}});
  if (!n.error.empty()) {
    out.Error = n.error;
    return out;
  }
  // Invalid UTF-8 in a title or description field would make a plain dump throw; with this handler
  // the bad bytes are replaced.
  std::string text = property.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Position 1 is just after the opening brace, giving {%%%PROPERTYID%%%"type":... A replacement
  // must be empty or a complete member ending in a comma.
  text.insert(1, kIdealistaPropertyIdPlaceholder);
  out.Lines.push_back("json=" + text);
  return out;
}
