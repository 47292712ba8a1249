// The import of the dealer's MultigestionaleMotori ads into the inventory.
#include "portals/vehicles/multigestionale_import.h"

#include <QDateTime>
#include <QLabel>
#include <QTimeZone>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "core/database.h"
#include "core/ebay_category.h"
#include "core/encoding.h"
#include "core/json_answer.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "platform/crash_report.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/vehicles/autoscout24_threads.h"
#include "portals/vehicles/multigestionale_codes.h"
#include "portals/vehicles/multigestionale_protocol.h"
#include "core/ad_status.h"
#include "publishing/connector_table.h"
#include "publishing/engine_timing.h"
#include "publishing/form_invio_portali.h"
#include "publishing/form_log.h"
#include "publishing/my_item.h"
#include "publishing/new_ad_rows.h"
#include "publishing/services.h"

namespace {

constexpr const char* kInterrupted = "Status : Sincronizzazione interrotta dall'utente.";

std::string ListingUnreadText() {
  return "Status : Impossibile leggere l'elenco degli annunci da " + MultigestionaleMotoriSiteName() +
         ", riprova più tardi. Nessun annuncio è stato importato.";
}

// The ad's own page: its photo block and the end of the page (a login or error page, or a
// page cut short, is not).
bool IsAdPage(const std::string& page) {
  // Checks the two ends of the page: the photo block must be there, and the last closing tag must
  // be the one of html. Blanks or a comment after that tag do no harm, while a body cut at "</di"
  // fails.
  if (MgmIsLoginPage(page) || page.find("id=\"imagesUpload\"") == std::string::npos) return false;
  const size_t end = page.rfind("</");
  return end != std::string::npos && (page.compare(end, 7, "</html>") == 0 || page.compare(end, 7, "</HTML>") == 0);
}
// Counts photos that were stored, whereas kMaxAdPhotoLinks counts addresses collected. The gap
// lets later links make up for earlier ones that failed.
constexpr int kMaxPhotos = 30;
constexpr size_t kMaxAdPhotoLinks = 100;
// 200u << 20 is 209,715,200 bytes of joined listing text. Reaching it stops further page requests;
// it does not refuse what was read.
constexpr size_t kMaxListingBytes = 200u << 20;
// 8,388,608 bytes, used in two ways: a larger listing page counts as unreadable, while a larger ad
// page is cut to this size after it passed IsAdPage.
constexpr size_t kMaxPageBytes = 8u << 20;
constexpr size_t kMaxPhotoDownload = 25u << 20;
constexpr long long kMaxPages = 5000;

std::string Cut(std::string_view text, std::string_view start, std::string_view end) {
  return MultigestionaleMotoriExtractBetween(text, start, end);
}

// Left to right, without overlaps; one pass into a new text.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty search text is turned away first. The call below goes to the helper of the same name
  // outside this namespace, which returns a new text.
  if (from.empty() || text.find(from) == std::string::npos) return;
  text = ::ReplaceAll(text, from, to);
}

// A member as text: a text as it is, a number or true/false as written; "" when missing.
std::string JsonText(const nlohmann::json& value, const char* key) {
  // Booleans become "true" or "false" here, and MgmReadImportedAd compares with those words, so a
  // JSON true and the text "true" count the same.
  if (!value.is_object()) return {};
  const auto it = value.find(key);
  if (it == value.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number() || it->is_boolean()) return it->dump();
  return {};
}

// The ad's JSON object; a piece whose last members were cut off after a comma is closed first.
nlohmann::json AdObject(const std::string& text) {
  // A whole object is taken at once. Otherwise {"adId":"5","km":10, loses its last comma and gets
  // a brace, giving {"adId":"5","km":10}. What still does not read becomes an empty object, so
  // later look-ups give "" and do not fail.
  nlohmann::json value = ReadAnswerJson(text);
  if (value.is_object()) return value;
  std::string closed = TrimText(text);
  while (!closed.empty() && closed.back() == ',') closed.pop_back();
  value = ReadAnswerJson(closed + "}");
  return value.is_object() ? value : nlohmann::json::object();
}

std::string Now() { return DateTimeToDisplayText(QDateTime::currentDateTime()); }
std::string NowDb() { return DateTimeToDbText(QDateTime::currentDateTime()); }

// A wait of the import; polls never spin.
void Pause(int ms, bool poll = false) {
  // The scale can shrink a wait to nothing: 500 ms at 0.001 is 0.5, cut to 0, and is skipped. A
  // poll then still sleeps 1 ms, so a loop waiting on a counter does not use up the processor.
  const double scaled = ms * MgmTiming().Scale;
  const long long wait = static_cast<long long>(scaled);
  if (wait >= 1 || poll) std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1LL, wait)));
}

using Table = std::vector<std::pair<const char*, const char*>>;

// A miss gives the value back, so the caller can only notice it by comparing the result with the
// input, as MotoColumns does.
std::string Map(const Table& table, const std::string& value) {
  for (const auto& [from, to] : table)
    if (value == from) return to;
  return value;
}

// "EUR5" becomes "6" for the emission field, while a code the table lacks is stored as the portal
// wrote it.
std::string MapCar(MgmCarField field, const std::string& value) {
  const std::string local = MgmCarCodeFromPortal(field, value);
  return local.empty() ? value : local;
}

// For values with decimals: "85.5" becomes "85". WithoutDots below treats the dot as a thousands
// mark instead, so the two must not be swapped.
std::string BeforeDot(std::string text) {
  const size_t dot = text.find('.');
  if (dot != std::string::npos) text.resize(dot);
  return text;
}

// "120.000" becomes "120000"; each dot goes, not only the first.
std::string WithoutDots(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
  return text;
}

// "03" becomes "3" and "11" stays. A lone "0" gives an empty month.
std::string MonthRule(const std::string& month) {
  if (!month.empty() && month[0] == '0') return month.substr(1, 1);
  return month;
}

// Double quotes removed, then one trailing "}".
std::string Cleaned(std::string text) {
  // Handles values that still carry pieces of JSON: "2015"} with its quote marks becomes 2015.
  // Just one brace is removed, and only at the very end.
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  if (!text.empty() && text.back() == '}') text.pop_back();
  return text;
}

// The reverse of MgmPartStateToPortal: that function sends local 40 as 20, so 20 is read here as
// 40.
std::string PartsCondition(const std::string& value) {
  return Map({{"10", "10"}, {"20", "40"}, {"25", "30"}, {"30", "20"}, {"40", "50"}}, value);
}

// Turns a list such as [&quot;A1&quot;,&quot;B2&quot;] into "A1" and "B2", each ended by CR LF,
// the same shape as the catalogue's OptionalCodes. Empty pieces between commas give no line.
std::string OptionalLines(std::string text) {
  for (const char* drop : {"[", "]", "&quot;"}) ReplaceAll(text, drop, "");
  std::string out;
  size_t start = 0;
  // start may equal the length, after a closing comma or with an empty text. substr allows that
  // and gives an empty piece, and the missing comma then ends the loop.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) out += piece + "\r\n";
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

using Columns = std::vector<std::pair<std::string, std::string>>;

// Builds the table_auto columns for both the insert and the update, so a column added here is
// written by both paths.
Columns CarColumns(const nlohmann::json& j, const std::string& optional_text) {
  std::string brand = JsonText(j, "infocarMakeCode");
  std::string model = JsonText(j, "infocarModelCode");
  const std::string version_full = JsonText(j, "infocarVersionCode");
  // The names are looked up with the first six characters, while the whole code is kept in
  // "mg_codice". A shorter code is taken as it is.
  std::string version = version_full.substr(0, 6);
  std::string bc, mc, tc, bn, mn, tn;
  try {
    ConvertVehicleNames(brand, model, version, bc, mc, tc, bn, mn, tn);
    // Only a found brand name switches the three columns to the "code - name" form. With no name,
    // or when the look-up throws, the import goes on with brand, model and version as they stand.
    if (!bn.empty()) {
      brand = bc + " - " + bn;
      model = mc + " - " + mn;
      version = tc + " - " + tn;
    }
  } catch (const std::exception&) {
  }
  return {{"marca", brand},
          {"modello", model},
          {"allestimento", version},
          {"anno", JsonText(j, "matriculationYear")},
          {"km", WithoutDots(JsonText(j, "km"))},
          {"carburante", MapCar(MgmCarField::Fuel, JsonText(j, "fuelCode"))},
          {"tipologia", MapCar(MgmCarField::Body, JsonText(j, "bodyTypeCode"))},
          {"cambio", MapCar(MgmCarField::Gearbox, JsonText(j, "gearBoxCode"))},
          {"classeemissioni", MapCar(MgmCarField::Emission, JsonText(j, "emissionsCode"))},
          {"posti", MapCar(MgmCarField::Seats, TrimText(JsonText(j, "seats")))},
          {"porte", MapCar(MgmCarField::Doors, TrimText(JsonText(j, "doors")))},
          {"colore", MapCar(MgmCarField::Colour, TrimText(JsonText(j, "bodyColorCode")))},
          {"mese", MonthRule(JsonText(j, "matriculationMonth"))},
          {"status", MapCar(MgmCarField::Condition, TrimText(JsonText(j, "category")))},
          {"cv", BeforeDot(JsonText(j, "cv"))},
          {"kw", BeforeDot(JsonText(j, "kw"))},
          {"mg_carbrand", JsonText(j, "makeCode")},
          {"mg_carmodel", JsonText(j, "modelCode")},
          {"mg_codice", version_full},
          {"mg_optional", OptionalLines(optional_text)}};
}

// Many portal types fold into eight editor entries, so the finer type is lost: both "RALLY" and
// "TRIAL" become "2 - Cross / Enduro". An unknown type is stored as it came.
std::string MotoType(const std::string& code) {
  return Map({{"CICLO", "4 - Scooter"},    {"CHOPPER", "3 - Custom / Café racer"},
              {"DIRTBIKE", "2 - Cross / Enduro"}, {"ENDURO", "2 - Cross / Enduro"},
              {"RALLY", "2 - Cross / Enduro"},    {"SUPERMOT", "2 - Cross / Enduro"},
              {"ENDSTRAD", "2 - Cross / Enduro"}, {"TRIAL", "2 - Cross / Enduro"},
              {"GRANT", "5 - Turismo"},    {"TURISMO", "5 - Turismo"},
              {"MINIMOTO", "8 - Altro"},   {"MOTO", "8 - Altro"},
              {"SIDECAR", "8 - Altro"},    {"TRIKE", "8 - Altro"},
              {"ALTRO", "8 - Altro"},      {"RACING", "1 - Sport"},
              {"NAKED", "1 - Sport"},      {"STREETF", "1 - Sport"},
              {"SUPSPORT", "1 - Sport"},   {"MOTORINO", "4 - Scooter"},
              {"SCOOTER", "4 - Scooter"},  {"QUAD", "6 - Quad"}},
             code);
}

Columns MotoColumns(const nlohmann::json& j) {
  // A missing mileage is stored as "0" and not left empty.
  std::string km = Cleaned(JsonText(j, "km"));
  if (km.empty()) km = "0";
  std::string status = Cleaned(JsonText(j, "category"));
  const std::string mapped = Map({{"16908800", "1"}, {"16909056", "2"}, {"16908544", "3"}}, status);
  // No row maps a code to itself, so an equal result means a miss. An unknown long code such as
  // "16910000" then becomes "1", while an empty or one-character status is kept.
  if (mapped == status && status.size() >= 2) status = "1";
  else status = mapped;
  std::string month = Cleaned(JsonText(j, "matriculationMonth"));
  if (month.empty()) month = "1 - Gennaio";
  return {{"marca", JsonText(j, "infobikeMakeCode")},
          {"modello", JsonText(j, "infobikeModelCode")},
          {"allestimento", "000000"},
          {"anno", Cleaned(JsonText(j, "matriculationYear"))},
          {"km", km},
          {"cilindrata", Cleaned(JsonText(j, "cc"))},
          {"tipologia", MotoType(Cleaned(JsonText(j, "bodyTypeCode")))},
          {"status", status},
          {"mese", month}};
}

// Camper and commercial vehicle: tipologia, status, categoria, additional, additional2, additional3.
Columns GenericVehicleColumns(const nlohmann::json& j, bool camper) {
  // One column set serves both kinds because they share table_generico; "categoria" tells the rows
  // apart.
  const std::string body = JsonText(j, "bodyTypeCode");
  const std::string condition = TrimText(JsonText(j, "category"));
  std::string tipologia, status;
  if (camper) {
    tipologia = Map({{"CAMPER", "1"}, {"CARAVAN", "2"}, {"MANS", "3"}, {"MHOME", "4"}, {"SINT", "5"}, {"RIM", "6"},
                     {"ALTROC", "7"}},
                    body);
    status = Map({{"16974080", "3"}, {"16974336", "1"}, {"16974592", "2"}}, condition);
  } else {
    tipologia = Map({{"VCOMOVER35", "1"}, {"TRATTAGRIC", "2"}, {"AGRICOLE", "3"}, {"EDILIZIE", "4"},
                     {"CARRELEV", "5"}, {"VCOMPARTS", "6"}, {"VCOMUNDE35", "8"}},
                    body);
    // The mapped codes have one digit, so a longer text can only be a portal code without a row,
    // and it becomes "8". An empty type stays empty. Campers have no such fallback and keep the
    // unknown code.
    if (tipologia.size() >= 2) tipologia = "8";
    status = Map({{"17039616", "3"}, {"17039872", "1"}}, condition);
  }
  const std::string km =
WithoutDots(JsonText(j, "km"));
  // The general columns carry mileage, month and year in that order. "additional4" is left to the
  // caller: the insert adds it empty, and the update does not touch it.
  return {{"tipologia", tipologia},
          {"status", status},
          {"categoria", camper ? "CAMPER" : "VEICOLICOMMERCIALI"},
          {"additional", km},
          {"additional2", MonthRule(JsonText(j, "matriculationMonth"))},
          {"additional3", JsonText(j, "matriculationYear")}};
}

// The price decides whether a rent row exists. On update an empty price deletes the row, otherwise
// an existing row is changed or a missing one is added; on insert an empty price writes nothing.
void WriteRent(const std::string& ad_id, const MgmRentValues& r, bool update) {
  if (update && r.Price.empty()) {
    Database->Execute("DELETE FROM table_rent WHERE idannuncio = ?", {ad_id});
    return;
  }
  if (r.Price.empty()) return;
  if (update && Database->Query("SELECT id FROM table_rent WHERE idannuncio = ?", {ad_id}).RowCount() > 0) {
    Database->Execute(
        "UPDATE table_rent SET rent_price = ?, rent_duration = ?, rent_km = ?, rent_acconto = ? WHERE idannuncio = ?",
        {r.Price, r.Duration, r.Km, r.Upfront, ad_id});
    return;
  }
  InsertValues(*Database, "table_rent",
         {{"idannuncio", ad_id}, {"rent_price", r.Price}, {"rent_duration", r.Duration}, {"rent_km", r.Km},
          {"rent_acconto", r.Upfront}});
}

// Takes the columns by value, so the list passed by the caller stays as it was. Used for inserts
// only, as updates pass the ad id separately.
Columns WithAd(const std::string& ad_id, Columns columns) {
  columns.insert(columns.begin(), {"idannuncio", ad_id});
  return columns;
}

}  // namespace

// One object for the whole program, created on first use and handed out by reference, so a changed
// value counts for running imports too.
MgmImportTimes& MgmImportTiming() {
  static MgmImportTimes times;
  return times;
}

// An unknown slug becomes the category text itself. It then matches no branch of the detail
// functions, so no detail row is written.
std::string MgmCategoryFromSlug(const std::string& slug) {
  return Map({{"auto", "2 - Auto"},
              {"camper", "34 - Caravan e Camper"},
              {"vcom", "4 - Veicoli commerciali"},
              {"ricambi-auto", "5 - Accessori Auto"},
              {"ricambi-moto", "36 - Accessori Moto"},
              {"moto", "3 - Moto e Scooter"}},
             slug);
}

// These codes are the fourth column of kCategories in multigestionale_codes.cpp. The slug becomes
// a part of the ad page's address, where an unlisted code would appear unchanged.
std::string MgmSlugFromCategoryCode(const std::string& code) {
  return Map({{"16842752", "auto"},
              {"16973824", "camper"},
              {"17039360", "vcom"},
              {"33619968", "ricambi-auto"},
              {"33685504", "ricambi-moto"},
              {"16908288", "moto"}},
             code);
}

// Called inside the transaction that creates the ad. A failure in the car or motorbike branch is
// passed on and so gives up the whole ad, while the other categories log it and keep the ad.
void MgmInsertVehicleDetails(const std::string& ad_id, const std::string& category, const std::string& ad_json,
                             const std::string& page_html, const MgmRentValues& rent) {
  const nlohmann::json j = AdObject(ad_json);
  if (category == "2 - Auto") {
    // The optional equipment comes from an attribute of the page; the other car columns come from
    // the ad's JSON.
    InsertValues(*Database, "table_auto", WithAd(ad_id, CarColumns(j, Cut(page_html, "optionals=\"", "\""))));
    WriteRent(ad_id, rent, false);
  } else if (category == "3 - Moto e Scooter") {
    InsertValues(*Database, "table_moto", WithAd(ad_id, MotoColumns(j)));
  } else {
    // The other rows are best effort: the ad stays without them.
    try {
      if (category == "34 - Caravan e Camper" || category == "4 - Veicoli commerciali") {
        Columns c = GenericVehicleColumns(j, category == "34 - Caravan e Camper");
        c.emplace_back("additional4", "");
        InsertValues(*Database, "table_generico", WithAd(ad_id, c));
      } else if (category == "5 - Accessori Auto") {
        InsertValues(*Database, "table_ricambiauto",
               {{"idannuncio", ad_id}, {"condizioni", PartsCondition(TrimText(JsonText(j, "condition")))},
                {"tipologia", "10 - Ricambi per auto"}, {"quantita", "1"}, {"ricambio", ""}, {"modelloauto", ""},
                {"anno", ""}, {"cc", ""}, {"alimentazione", ""}, {"km", ""}, {"codicemotore", ""}, {"kw", ""},
                {"codiceproduttore", ""}});
      } else if (category == "36 - Accessori Moto") {
        // For these parts "additional4" holds the condition, a column which the camper and
        // commercial rows leave empty.
        InsertValues(*Database, "table_generico",
               {{"idannuncio", ad_id}, {"tipologia", ""}, {"status", ""}, {"categoria", "RICAMBIMOTO"},
                {"additional", ""}, {"additional2", ""}, {"additional3", ""},
                {"additional4", PartsCondition(TrimText(JsonText(j, "condition")))}});
      }
    } catch (const std::exception& e) {
      AddLog(std::string("MultigestionaleMotori importazione dettagli : ") + e.what());
    }
  }
}

void MgmUpdateVehicleDetails(const std::string& ad_id, const std::string& category, const std::string& ad_json,
                             const std::string& last_answer, const MgmRentValues& rent) {
  const nlohmann::json j = AdObject(ad_json);
  // Each step has its own catch, so a failed one is logged and the caller's transaction still
  // carries the others.
  auto quietly = [](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      AddLog(std::string("MultigestionaleMotori aggiornamento dettagli : ") + e.what());
    }
  };
  if (category == "2 - Auto") {
    // The rent is a separate step so that trouble with table_rent does not keep the car's columns
    // from being updated.
    quietly([&] { WriteRent(ad_id, rent, true); });
    quietly([&] { UpdateAdValues(*Database, "table_auto", CarColumns(j, Cut(last_answer, "\"optionals\":", "\"")), ad_id); });
  } else if (category == "3 - Moto e Scooter") {
    quietly([&] { UpdateAdValues(*Database, "table_moto", MotoColumns(j), ad_id); });
  } else if (category == "34 - Caravan e Camper" || category == "4 - Veicoli commerciali") {
    quietly([&] { UpdateAdValues(*Database, "table_generico", GenericVehicleColumns(j, category == "34 - Caravan e Camper"), ad_id); });
  } else if (category == "5 - Accessori Auto") {
    quietly([&] {
      UpdateAdValues(*Database, "table_ricambiauto", {{"condizioni", PartsCondition(TrimText(JsonText(j, "condition")))}}, ad_id);
    });
  } else if (category == "36 - Accessori Moto") {
    quietly([&] {
      UpdateAdValues(*Database, "table_generico", {{"additional4", PartsCondition(TrimText(JsonText(j, "condition")))}}, ad_id);
    });
  }
}

// Only reads its inputs and touches neither the database nor the network. Most values come from
// the JSON; the page gives the photo links and, in the old layout, the description. Missing
// members end as empty texts or the defaults chosen below.
MgmImportedAd MgmReadImportedAd(const std::string& ad_json, const std::string& page, bool new_layout, bool upper) {
  const nlohmann::json j = AdObject(ad_json);
  MgmImportedAd ad;
  ad.RemoteId = TrimText(JsonText(j, "adId"));
  ad.Category = MgmCategoryFromSlug(JsonText(j, "l2CategorySlug"));

  // One replacing pass only halves a run of blanks, four become two, so the loop below repeats
  // until no pair is left.
  std::string title = JsonText(j, "title");
  while (title.find("  ") != std::string::npos) ReplaceAll(title, "  ", " ");
  // Only a to z change. The bytes of accented UTF-8 letters lie outside that range and are not
  // broken apart.
  if (upper)
    for (char& c : title)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The cut comes after decoding, so it cannot fall in the middle of an entity.
  ad.Title = Utf8Left(DecodeHtmlEntities(ReplaceLatin1Escapes(title)), 1000);

  std::string text = new_layout ? JsonText(j, "description")
                                : Cut(page,
                                      "id=\"annuncio_descrizione\" name=\"annuncio_descrizione\" rows=\"10\" "
                                      "class=\"form-control mandatory d-none\">",
                                      "</textarea>");
  ReplaceAll(text, "<p>", "");
  // The description may hold a call button written as escaped HTML. It is taken out from its
  // opening tag up to the end of the marker, and the text on both sides is joined with a blank.
  const size_t button = text.find("&lt;button class");
  if (button != std::string::npos) {
    const size_t marker = text.find("\"Chiama\" &gt;");
    // The marker has 13 characters and two more after it are skipped. std::min keeps the start
    // within the text, because substr throws beyond the end. Without a marker the text from the
    // button on is dropped.
    text = text.substr(0, button) + " " + (marker == std::string::npos ? "" : text.substr(std::min(text.size(), marker + 15)));
    ReplaceAll(text, "&lt;/button&gt;", "");
  }
  // Going to LF first keeps existing CR LF pairs from being doubled: "a\r\nb\nc" ends with a CR LF
  // in both places.
  ReplaceAll(text, "\r\n", "\n");
  ReplaceAll(text, "\n", "\r\n");
  ad.Description = Utf8Left(DecodeHtmlEntities(FilterAllowedChars(HtmlToPlainText(ReplaceLatin1Escapes(text)))), 200000);

  std::string price = JsonText(j, "priceFormatted");
  // "12.500" becomes "12500". A price of "0" is then stored as no price.
  price.erase(std::remove_if(price.begin(), price.end(), [](char c) { return c == '.' || c == ','; }), price.end());
  ad.Price = price == "0" ? "" : Utf8Left(price, 50);
  ad.Phone = Utf8Left(JsonText(j, "phone"), 100);
  const std::string vat = TrimText(JsonText(j, "deductableVat"));
  // The column uses "-1" for yes and "0" for no. A missing value counts as no, and each text other
  // than "false" counts as yes.
  ad.Vat = vat.empty() || vat == "false" ? "0" : "-1";

  // The rent packages come as a text holding a JSON list; the first package counts.
  const nlohmann::json packages = ReadAnswerJson(JsonText(j, "rentalPackages"));
  // Without a package rent is a null value, for which JsonText gives "". The price is then empty,
  // which WriteRent takes as no rent.
  const nlohmann::json rent = packages.is_array() && !packages.empty() ? packages.front() : nlohmann::json();
  ad.Rent = {JsonText(rent, "price"), JsonText(rent, "duration"), JsonText(rent, "km"), JsonText(rent, "upfront_price")};

  // Unless the ad is sold online the shipping fields keep their defaults; an empty ShipType makes
  // InsertShipping write nothing.
  if (JsonText(j, "sellOnline") == "true") {
    ad.ShipType = Map({{"TUTTOSBT", "-1"}, {"AUTOMNGD", "0"}}, JsonText(j, "shippingType"));
    ad.ShipSize = Map({{"SMALL", "10"}, {"MEDIUM", "20"}, {"BIG", "30"}, {"MAXI", "40"}},
                      JsonText(j, "packageSize"));
    ad.ShipPrice = JsonText(j, "shippingPriceFormatted");
    ad.ShipCarriers = JsonText(j, "shippingCarriers");
  }

  // Limiting the search to this block keeps other pictures of the page out of the photo list.
  const std::string block = Cut(page, "id=\"imagesUpload\"", "id=\"dzTemplate\"");
  const std::string_view links(block);
  for (size_t at = links.find("src=\""); at != std::string_view::npos && ad.PhotoLinks.size() < kMaxAdPhotoLinks;
       at = links.find("src=\"", at + 5)) {
    // 5 is the length of the searched text, so the link starts right behind its opening quote.
    // Without a closing quote the rest of the block is taken.
    const size_t from = at + 5;
    const size_t quote = links.find('"', from);
    ad.PhotoLinks.emplace_back(links.substr(from, quote == std::string_view::npos ? std::string_view::npos : quote - from));
  }
  return ad;
}

namespace {

// Type "-1" gives one row for each known carrier named in the list, so carriers "POSTE" and "UPS"
// give two rows, and none if no carrier is known. The other types give a single row with size "10"
// and no carrier.
void InsertShipping(const std::string& ad_id, const MgmImportedAd& ad) {
  if (ad.ShipType.empty()) return;
  if (ad.ShipType == "-1") {
    const std::pair<const char*, const char*> carriers[] = {
        {"POSTE", "poste_italiane"}, {"UPS", "ups"}, {"INPOST", "inpost"}, {"BRT", "brt"}};
    for (const auto& [code, name] : carriers)
      if (ad.ShipCarriers.find(code) != std::string::npos)
        InsertValues(*Database, "table_spedizione", {{"idannuncio", ad_id}, {"tuttosubito", "-1"}, {"dimensione", ad.ShipSize},
                                    {"prezzo", ad.ShipPrice}, {"corriere", name}});
    return;
  }
  InsertValues(*Database, "table_spedizione", {{"idannuncio", ad_id}, {"tuttosubito", ad.ShipType}, {"dimensione", "10"},
                              {"prezzo", ad.ShipPrice}, {"corriere", ""}});
}

// Starts from the new-ad rows for this type and changes only the MultigestionaleMotori one before
// writing them together. The remote id is stored with a closing semicolon: 123 becomes "123;".
void InsertPortalRows(const std::string& id, const std::string& type, const std::string& remote_id) {
  std::vector<PortalStatusRow> rows = NewAdPortalRows(type);
  // The listing read back is live on MultigestionaleMotori.
  SetPortalRowValues(rows, "table_multigestionalemotori_annunci",
                     {{"status", AdStatus::ActivePrefix + Now()}, {"adid", remote_id + ";"},
                      {"datapubblicazione", NowDb()}, {"pagina", "1"}, {"visite", "0"}, {"mail", "0"}});
  InsertPortalStatusRows(*Database, id, rows);
}

// data goes to dbfoto.table_foto and thumbnail to table_fotosmall2. indice is written to both and
// is what pairs them.
struct Photo {
  std::string data, thumbnail, indice;
};

// rfind with position 0 can only match at the start, so this is a plain prefix test. Case counts.
bool PhotoUrl(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

// Downloads, decodes and re-encodes the ad's photos (at most 30); problem when one never came.
std::vector<Photo> DownloadPhotos(const std::vector<std::string>& links, const std::function<void(int)>& show,
                                  bool& problem) {
  // Works through the links in order and returns what could be read, so the result may be shorter
  // than the list. It does not touch the database, which lets callers run it before they open a
  // transaction.
  std::vector<Photo> photos;
  problem = false;
  show(0);
  int indice = 0, i = 0;
  for (std::string link : links) {
    // The limit is on successes: with three failed links a 33rd link may still be tried.
    if (static_cast<int>(photos.size()) >= kMaxPhotos) break;
    // Addresses of the portal's own pages may leave out the scheme or the host.
    if (link.rfind("//", 0) == 0) link = "https:" + link;
    else if (link.rfind("/", 0) == 0) link = MultigestionaleMotoriSiteRoot() + link;
    show(++i);
    bool done = false;
    for (int attempt = 0; attempt < MgmTiming().PhotoAttempts && !done; ++attempt) {
      // Counts attempts, not photos. If the first photo needs two tries it gets 2 and the next one
      // 3: numbers can have gaps, but they keep the order of the ad.
      ++indice;
      try {
        if (PhotoUrl(link)) {
          // A new client for each attempt, without the import's cookie jar, so a broken connection
          // is not carried into the next try.
          platform::HttpClient http;
          http.SetFollowRedirects(true);
          http.SetReadTimeout(std::chrono::milliseconds(MgmImportTiming().PhotoTimeoutMs));
          http.SetTotalTimeout(std::chrono::milliseconds(MgmImportTiming().PhotoTimeoutMs));
          const platform::HttpResponse r = http.Get(link);
          Photo p;
          // The cheap tests stand first; decoding is tried only on a body that is present and at
          // most 26,214,400 bytes long. A failure here counts as a failed attempt, like a network
          // error.
          if (r.Ok() && r.status < 400 && !r.body.empty() && r.body.size() <= kMaxPhotoDownload &&
              PrepareImportedPhoto(r.body, SettingChecked(SettingKey::NewResizeImage), p.data, p.thumbnail)) {
            p.indice = std::to_string(indice);
            photos.push_back(std::move(p));
            done = true;
          }
        }
      } catch (const std::exception&) {
      }
      // Also waits after the last failed attempt, before the next link is begun.
      if (!done) Pause(MgmImportTiming().PhotoRetryMs);
    }
    // One lost photo is enough to set the flag, even when the others came. The callers use it for
    // the warning list, and the photo sync also to protect the old photos.
    if (!done) problem = true;
  }
  return photos;
}

// Call it inside a transaction: each photo needs two inserts, and a stop between them would leave
// a picture without its thumbnail.
void StorePhotos(const std::string& ad_id, const std::vector<Photo>& photos) {
  for (const Photo& p : photos) {
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                      {ad_id, p.data, p.indice});
    Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES (?, ?, ?)",
                      {ad_id, p.thumbnail, p.indice});
  }
}

// Seconds since 1970 of the local clock read as if it were UTC.
std::string ListingSeconds() {
  // A local clock showing 01:00 on 1 January 1970 gives 3600 in whatever time zone the computer
  // stands, since only date and time are taken over.
  const QDateTime now = EngineNow();
  return std::to_string(QDateTime(now.date(), now.time(), Qt::UTC).toSecsSinceEpoch());
}

// Asks for the newest ads first. Apart from size, page, category and status, only the closing "_"
// value changes from call to call.
std::string ListingPath(int page_size, int page, const std::string& code, bool deleted) {
  return std::string("/ads/?getFromCookies=false&status=") + (deleted ? "deleted" : "active") +
         "&order_field=annuncio_creation_date&order_direction=desc&numresults=" + std::to_string(page_size) +
         "&page=" + std::to_string(page) + "&multi_publish=1&categoria=" + code + "&_=" + ListingSeconds();
}

// The two parts categories, "ricambi-auto" and "ricambi-moto" in MgmSlugFromCategoryCode.
// ReadListing follows their pages one by one and does not trust a page count for them.
bool PageWalkCategory(const std::string& code) { return code == "33619968" || code == "33685504"; }

// The "adId" members of the value and of everything in it, counted up to a bound.
void CountAdIds(const nlohmann::json& value, size_t& count) {
  // Stops soon after the bound is passed, since the callers only need to know that it was. Members
  // nested inside an ad count too, so the number can exceed the number of ads.
  if (count > kMaxMgmImportAds) return;
  if (value.is_object()) {
    if (value.contains("adId")) ++count;
    for (const auto& item : value) CountAdIds(item, count);
  } else if (value.is_array()) {
    for (const auto& item : value) CountAdIds(item, count);
  }
}

// The listed ads of a page already found whole (objects only, in order).
void AddListedAds(std::string_view page, std::vector<nlohmann::json>& ads, size_t& ad_ids) {
  // fetch gives an empty text for an unreadable page, and such a page adds nothing here.
  nlohmann::json value = ReadAnswerJson(page);
  if (!value.is_object() || !value.contains("listing") || !value["listing"].is_array()) return;
  for (nlohmann::json& item : value["listing"]) {
    // Once over the bound the list stays incomplete. Execute sees the same counter and refuses the
    // whole run, so the part collected is not imported.
    if (ad_ids > kMaxMgmImportAds) return;
    if (!item.is_object()) continue;
    // Counting has to come before the move below, which leaves item without its content.
    CountAdIds(item, ad_ids);
    ads.push_back(std::move(item));
  }
}

}  // namespace

// --- the single-ad import --------------------------------------------------------------------------

void TmultigestionalemotoriImportSingle::ShowRow(const std::string& state) {
  // Before AddRow has given a row there is nothing to write to. The row shows the latest title_,
  // which is why Import sets it as soon as the ad is read.
  if (row_ >= 0) ImportWindow->SetRow(row_, title_, state);
}

void TmultigestionalemotoriImportSingle::Execute() {
  try {
    row_ = ImportWindow->AddRow("Lettura...", "In corso...");
    Import();
  } catch (const std::exception& e) {
    AddLog(std::string("MultigestionaleMotori importazione : ") + e.what());
    ShowRow("Errore : " + std::string(e.what()));
  }
  // Placed after the catch so that a failed import frees its slot as well. The run waits on this
  // counter both before starting more imports and at its end.
  --Shared->Running;
}

// Reads the ad's page first and writes nothing if that fails. An ad not yet in the inventory is
// created with its photos in one transaction; for a known one, or one that appeared during the
// download, only the chosen parts are refreshed.
void TmultigestionalemotoriImportSingle::Import() {
  platform::HttpClient client;
  // The client is this import's own, but the jar is the run's, which carries the login made in
  // ReadListing.
  client.SetCookieJar(CookieJar);
  client.SetCookiesEnabled(true);
  client.SetFollowRedirects(true);
  client.SetReadTimeout(std::chrono::milliseconds(MgmTiming().PageTimeoutMs));
  client.SetConnectTimeout(std::chrono::milliseconds(30000));
  client.SetUserAgent(UserAgent);
  client.SetAccept(
      "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
      "application/signed-exchange;v=b3;q=0.7");
  const std::string slug = MgmSlugFromCategoryCode(CategoryCode);
  const std::string path =
      (NewPortalLayout ? "/app/annunci/" : "/annunci/") + slug + "/" + RemoteId + "/";
  platform::HttpResponse page = client.Get(MultigestionaleMotoriSiteRoot() + path);
  // Nothing has been written yet, so leaving here costs only this ad. The counter makes Finish
  // report the run as incomplete.
  if (!page.Ok() || page.status != 200 || !IsAdPage(page.body)) {
    AddLog("MultigestionaleMotori importazione, pagina dell'annuncio " + RemoteId + " non leggibile (HTTP " +
           std::to_string(page.status) + ") : " + (page.error.empty() ? page.body.substr(0, 500) : page.error));
    ++Shared->UnreadCount;
    ShowRow("Errore : pagina dell'annuncio non disponibile");
    return;
  }
  // Cutting must follow IsAdPage, which needs the true end of the page.
  if (page.body.size() > kMaxPageBytes) page.body.resize(kMaxPageBytes);
  const MgmImportedAd ad = MgmReadImportedAd(AdJson, page.body, NewPortalLayout, UpperCaseTitles);
  // The update path takes the optional equipment from this text. It is replaced below when the
  // further pages are fetched.
  std::string last_answer = page.body;
  title_ = ad.Title;
  ShowRow("Importazione...");
  const std::string line = ad.Title + " - " + ad.Price + " €";
  auto show_photo = [&](int i) { ShowRow("Download Immagini : " + std::to_string(i)); };
  // Several imports run at once and add to the same lists, so each push is made under the shared
  // mutex. The plain counters of Shared are changed without it.
  auto photo_problem = [&] {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    Shared->PhotoProblemLines.push_back(ad.Title + "   ->   " + ad.Price);
  };

  std::string local_id;
  if (!MultigestionaleMotoriFindAdByRemoteId(RemoteId, local_id)) {
    bool problem = false;
    // Downloading happens before the transaction, so slow photo servers do not keep the database
    // busy for the other imports.
    const std::vector<Photo> photos = DownloadPhotos(ad.PhotoLinks, show_photo, problem);
    std::string new_id;
    // The whole ad or nothing: its rows and photos go in together.
    RunInTransaction(*Database, [&] {
      // Another import may have created the ad during the download. Returning here leaves new_id
      // empty and local_id filled, and the code then goes on as for a known ad.
      if (MultigestionaleMotoriFindAdByRemoteId(RemoteId, local_id)) return;  // made meanwhile
      const std::string group = UseLowestGroup ? FindGroupWithFewestAds() : GroupName;
      const std::string now = NowDb();
      InsertValues(*Database, "table_annunci",
             {{"titolo", ad.Title},      {"testo", ad.Description}, {"type", ad.Category},   {"prezzo", ad.Price},
              {"hidephone", "0"},        {"vendicome", "-1"},       {"datainserimento", now}, {"status", AdStatus::InReviewOrInactive},
              {"skippreview", "0"},      {"link", ""},              {"idsubito", ""},         {"rif", ""},
              {"regione", Region},       {"citta", City},           {"provincia", Province},  {"autoup", "0"},
              {"autopageup", "10"},      {"note", ""},              {"preferito", "0"},       {"locked", "0"},
              {"datavendita", ""},       {"telefono", ad.Phone},    {"map", ""},              {"datapubblicazione", ""},
              {"linkimage", ""},         {"pagina", "1"},           {"visite", "0"},          {"mail", "0"},
              {"gruppo", group},         {"adid", ""},              {"webid", ""},            {"datawebid", ""},
              {"vat", ad.Vat},           {"gruppo2", ""},           {"preferiti", "-"},       {"ultimamodifica", now}});
      // Must be read right after the insert into table_annunci, because the inserts that follow
      // would change the last row id.
      new_id = std::to_string(Database->LastInsertRowId());
      InsertPortalRows(new_id, ad.Category, RemoteId);
      InsertShipping(new_id, ad);
      MgmInsertVehicleDetails(new_id, ad.Category, AdJson, page.body, ad.Rent);
      StorePhotos(new_id, photos);
    });
    // Added to the lists only after the transaction has ended, so an ad that was rolled back is
    // not reported as imported.
    if (!new_id.empty()) {
      if (problem) photo_problem();
      {
        std::lock_guard<std::mutex> lock(Shared->Mutex);
        Shared->AddedLines.push_back(Now() + "> Aggiunto : " + line);
        Shared->NewAdIds.push_back(new_id);
      }
      ++Shared->ImportedCount;
      ShowRow("Completato");
      return;
    }
  }

  // A local ad holds the remote id.
  if (TakeSubitoDetails && !local_id.empty()) {
    // An extra that may fail: errors are dropped, the ad keeps its former ids, and the refresh
    // below still takes place.
    try {
      // Two steps: this answer names the address of the published ad, and the page found there
      // holds the two ids.
      platform::HttpResponse a =
          client.Get(MultigestionaleMotoriSiteRoot() + "/ads/" + RemoteId + "/ap-urls/?_=" + ListingSeconds());
      if (a.Ok() && a.status == 200) {
        last_answer = a.body.substr(0, kMaxPageBytes);
        std::string url = Cut(a.body, "\"url\":\"", "\"");
        // In JSON text a slash may be written with a backslash before it, and that has to go
        // before the text can be used as an address.
        ReplaceAll(url, "\\/", "/");
        platform::HttpResponse b = client.Get(url);
        if (PhotoUrl(url) && b.Ok() && b.status == 200) {
          last_answer = b.body.substr(0, kMaxPageBytes);
          const std::string list_id = Cut(b.body, ":list:", "\"");
          const std::string subito_id = Cut(b.body, "id:ad:", ":");
          // The row changes only when both ids were found, so idsubito and adid always come from
          // the same page here.
          if (!list_id.empty() && !subito_id.empty()) {
            DatabaseLockGuard lock;
            Database->Execute("UPDATE table_annunci SET idsubito = ?, adid = ?, status = ? WHERE id = ?",
                              {list_id, subito_id + ";", AdStatus::ActivePrefix + Now(), local_id});
          }
        }
      }
    } catch (const std::exception&) {
    }
  }
  if (SyncDetails) {
    // Main row, shipping and details change together. The steps inside MgmUpdateVehicleDetails
    // catch their own errors, so a failure there does not undo the new price and title.
    RunInTransaction(*Database, [&] {
      Database->Execute("UPDATE table_annunci SET prezzo = ?, titolo = ?, testo = ? WHERE id = ?",
                        {ad.Price, ad.Title, ad.Description, local_id});
      // The number of shipping rows depends on the carriers, so the old ones are deleted and
      // written anew, not matched one by one.
      Database->Execute("DELETE FROM table_spedizione WHERE idannuncio = ?", {local_id});
      InsertShipping(local_id, ad);
      MgmUpdateVehicleDetails(local_id, ad.Category, AdJson, last_answer, ad.Rent);
    });
    ShowRow("Dettagli sincronizzati.");
    Pause(MgmImportTiming().StepMs);
  }
  if (SyncPhotos) {
    bool problem = false;
    const std::vector<Photo> photos = DownloadPhotos(ad.PhotoLinks, show_photo, problem);
    // The old photos go only when every new one came (an ad without photos takes what came).
    if (!photos.empty() && (!problem || !AdHasPhotos(local_id)))
      RunInTransaction(*Database, [&] {
        // Pictures and thumbnails are emptied and refilled in one transaction, so old and new
        // photos are never mixed.
        Database->Execute("DELETE FROM dbfoto.table_foto WHERE idannuncio = ?", {local_id});
        Database->Execute("DELETE FROM table_fotosmall2 WHERE idannuncio = ?", {local_id});
        StorePhotos(local_id, photos);
      });
    if (problem || (photos.empty() && !ad.PhotoLinks.empty())) photo_problem();
    ShowRow("Foto sincronizzate.");
    Pause(MgmImportTiming().StepMs);
  }
  // One line per ad, even when both details and photos were refreshed.
  if (SyncPhotos || SyncDetails) {
    {
      std::lock_guard<std::mutex> lock(Shared->Mutex);
      Shared->UpdatedLines.push_back(Now() + "> Aggiornato : " + line);
    }
    ++Shared->UpdatedCount;
    ShowRow("Aggiornato");
  } else {
    {
      std::lock_guard<std::mutex> lock(Shared->Mutex);
      Shared->SkippedLines.push_back(Now() + "> Saltato : " + line);
    }
    // The run passes over known ads itself when no refresh is wanted, so this is reached only by
    // an ad that appeared after that check.
    ++Shared->SkippedCount;
    ShowRow("Saltato");
  }
}

// --- the run ------------------------------------------------------------------------------------------

void TAnnunciMultiGestionaleMotoriImporter::ShowStatus(const std::string& text) {
  ImportWindow->SetStatus("Status : " + text);
}

void TAnnunciMultiGestionaleMotoriImporter::Interrupted() {
  // Execute reads this flag so that the status is not set a second time for the same stop.
  interrupted_ = true;
  ImportWindow->SetStatus(kInterrupted);
}

// Reads the listing of the chosen category into ads, in page order. When it returns false it has
// already told the window how the run ended, so the caller must simply leave. On success it also
// keeps the logged-in cookie jar for the single-ad imports.
bool TAnnunciMultiGestionaleMotoriImporter::ReadListing(std::vector<nlohmann::json>& ads, size_t& ad_ids) {
  MgmSession session;
  session.Client().SetConnectTimeout(std::chrono::milliseconds(60000));
  session.Apply(MgmProfile::Page);
  std::string profile;
  const MgmSessionOutcome outcome = MultigestionaleMotoriCheckSession(session, &profile);
  const std::string site = MultigestionaleMotoriSiteName();
  auto window = ImportWindow;
  // The three failures end differently: no connection and rejected credentials use RunFailed after
  // a message box, while a needed login uses RunHalted with the reason as status.
  switch (outcome) {
    case MgmSessionOutcome::NoConnection:
      platform::Synchronize([&] {
        platform::Message("Attenzione", "Non riesco a connettermi a " + site + ", verifica la connessione!",
                          platform::Icon::Warning);
      });
      // Start comes back, so the run can be tried again once the connection is there.
      window->RunFailed("Status : idle");
      return false;
    case MgmSessionOutcome::LoginRequired: {
      const std::string text =
          "Status : LOGIN NECESSARIO, clicca su \"Verifica tutti gli annunci\" per effettuare il primo accesso al "
          "portale.";
      window->RunHalted(text);
      return false;
    }
    case MgmSessionOutcome::Rejected:
      try {
        // The stored session and the rows being verified are reset under one lock. Without this,
        // ads would stay in the verifying state although their session is gone. An error here is
        // dropped so that the user still gets the message.
        DatabaseLockGuard lock;
        MgmClearStoredSession();
        RunInTransaction(*Database, [] {
          Database->Execute(
              "UPDATE table_multigestionalemotori_annunci SET status = ? WHERE status = ?",
              {AdStatus::InReviewOrInactive, AdStatus::Verifying});
        });
      } catch (const std::exception&) {
      }
      platform::Synchronize([&] {
        platform::Message("Attenzione",
                          "Sembra che i dati di accesso a " + site +
                              " non siano corretti, prova ad inserirli nuovamente.",
                          platform::Icon::Warning);
        if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::SubitoAccount);
      });
      window->RunFailed("Status : idle");
      return false;
    case MgmSessionOutcome::LoggedIn: break;
  }
  // Taken only after the check has passed, so the single-ad imports do not start without a login.
  CookieJar_ = session.Jar();
  // Raw text gathered for the listing cache, beginning with the profile page. The ads to import
  // are collected separately in ads.
  std::string listing = profile;
  const bool deleted = !DeletedRemoteId.empty();
  bool unread = false;
  // read is filled only for status 200 and a body within the limit; otherwise it keeps its initial
  // state and counts as not whole. Pass a fresh object for each page, as the loops below do, or an
  // old result would hide the failure.
  auto fetch = [&](int page, MgmListingPageRead& read) {
    // The deleted listing is asked for only outside the parts categories, whose pages are always
    // requested as active.
    std::string body = session.Get(ListingPath(PageSize, page, CategoryCode, deleted && !PageWalkCategory(CategoryCode)));
    if (session.LastStatus() == 200 && body.size() <= kMaxPageBytes) read = MgmReadListingPage(body);
    if (!read.Whole) {
      AddLog("MultigestionaleMotori importazione, elenco non leggibile (pagina " + std::to_string(page) + ", HTTP " +
             std::to_string(session.LastStatus()) + ") : " + body.substr(0, 500));
      unread = true;
      return std::string();
    }
    return body;
  };
  if (!PageWalkCategory(CategoryCode)) {
    ShowStatus("Lettura blocco " + std::to_string(PageSize));
    MgmListingPageRead first;
    const std::string page = fetch(1, first);
    AddListedAds(page, ads, ad_ids);
    listing += page;
    // The first page tells how many follow: with 3 as largest number, pages 2 and 3 are fetched.
    // An unread first page gives -1, so the loop does not run.
    const long long pages = unread ? -1 : std::min(first.LargestNumber, kMaxPages);
    // One unreadable page ends the loop and, further down, discards the whole listing, because a
    // gap would go unnoticed.
    for (long long p = 2; p <= pages && listing.size() < kMaxListingBytes && !unread; ++p) {
      ShowStatus("Lettura blocco " + std::to_string(PageSize * p));
      MgmListingPageRead read;
      const std::string next = fetch(static_cast<int>(p), read);
      AddListedAds(next, ads, ad_ids);
      listing += next;
    }
  } else {
    // A start value that stands for no previous page, so the first page can be compared like the
    // later ones.
    std::string previous = "----";
    for (int p = 1; p <= kMaxPages && listing.size() < kMaxListingBytes; ++p) {
      ShowStatus("Lettura blocco " + std::to_string(PageSize * p) + " - Cat : R");
      MgmListingPageRead read;
      std::string page = fetch(p, read);
      if (unread) {
        // Past the first page a page that is not a listing ends the walk: the pages read go on.
        if (p > 1) unread = false;
        break;
      }
      // A page starting with the same ad as the one before means that the end was passed. Leaving
      // before AddListedAds keeps its ads from being listed twice.
      if (read.FirstId == previous) break;
      previous = read.FirstId;
      AddListedAds(page, ads, ad_ids);
      // Only the cached text is stripped; the ads were taken from the complete page just above.
      listing += StripSubitoJsonBlocks(page);
      if (ImportWindow->StopRequested()) {
        Interrupted();
        break;
      }
      // Tested last, so a page without ads is still part of the cached text.
      if (!read.HasAds) break;
    }
  }
  if (unread) {
    // A listing not read whole imports nothing: the run says why.
    ads.clear();
    window->SetStatus(ListingUnreadText());
    window->RunEnded(ListingUnreadText());
    return false;
  }
  // A run for one deleted ad leaves the cached listing as it was.
  if (!deleted) SetMgmListingCache(listing);
  return true;
}

// Reads the listing, then starts one worker per ad while keeping at most MaxRunningImports going,
// and finally waits for them before Finish reports the totals. The running workers report only
// through Shared and the window.
void TAnnunciMultiGestionaleMotoriImporter::Execute() {
  std::vector<std::shared_ptr<TmultigestionalemotoriImportSingle>> started;
  auto progress = [&] {
    ShowStatus("Importazione annuncio " + std::to_string(SeenCount + 1) + ", ThChild : " +
               std::to_string(Shared->Running.load()) + " - Saltati : " + std::to_string(Shared->SkippedCount.load()) +
               ", Aggiornati : " + std::to_string(Shared->UpdatedCount.load()) +
               ", Importati : " + std::to_string(Shared->ImportedCount.load()));
  };
  try {
    Pause(MgmImportTiming().StartMs);
    std::vector<nlohmann::json> ads;
    size_t ad_ids = 0;
    if (!ReadListing(ads, ad_ids)) return;
    // More ads than allowed means that the list was cut while reading, so importing the first part
    // would look complete without being so.
    if (ad_ids > kMaxMgmImportAds) {
      const std::string text = "Status : L'elenco degli annunci da " + MultigestionaleMotoriSiteName() +
                               " contiene più di " + std::to_string(kMaxMgmImportAds) +
                               " annunci: nessun annuncio è stato importato.";
      AddLog("MultigestionaleMotori importazione : elenco troppo lungo");
      ImportWindow->SetStatus(text);
      ImportWindow->RunEnded(text);
      return;
    }
    const std::string user_agent = GetUserAgent();
    // At least 1, since with 0 the wait for a free slot would last until the user stops the run.
    const int max_running = std::clamp(MaxRunningImports, 1, 7);
    bool done = false;
    for (const nlohmann::json& ad : ads) {
      if (ImportWindow->StopRequested()) {
        if (!interrupted_) Interrupted();
        break;
      }
      if (done) break;
      const std::string remote_id = TrimText(JsonText(ad, "adId"));
      while (Shared->Running >= max_running && !ImportWindow->StopRequested()) Pause(MgmImportTiming().PollMs, true);
      // The wait for a free slot also ends on a stop request, so this is asked again before
      // another import starts.
      if (ImportWindow->StopRequested()) {
        Interrupted();
        break;
      }
      progress();
      // The filters come before the counter, so SeenCount grows only for ads that the run really
      // handles.
      if (!DeletedRemoteId.empty() && remote_id != DeletedRemoteId) continue;
      if (!SyncOnlyRemoteId.empty() && remote_id != SyncOnlyRemoteId) continue;
      if (remote_id.empty()) continue;
      ++SeenCount;
      std::string local_id;
      // The look-up spares a page request for ads already in the inventory, unless details or
      // photos are to be refreshed.
      if (MultigestionaleMotoriFindAdByRemoteId(remote_id, local_id) && !SyncDetails && !SyncPhotos) {
        ++Shared->SkippedCount;
      } else {
        auto single = std::make_shared<TmultigestionalemotoriImportSingle>();
        single->Shared = Shared;
        single->ImportWindow = ImportWindow;
        single->CookieJar = CookieJar_;
        // With the replace handler invalid UTF-8 becomes a substitute character; the default
        // handler would throw and end the loop for the remaining ads.
        single->AdJson = ad.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        single->RemoteId = remote_id;
        single->CategoryCode = CategoryCode;
        single->UserAgent = user_agent;
        single->GroupName = GroupName;
        single->UpperCaseTitles = UpperCaseTitles;
        single->Region = Region;
        single->City = City;
        single->Province = Province;
        single->NewPortalLayout = NewPortalLayout;
        single->SyncPhotos = SyncPhotos;
        single->SyncDetails = SyncDetails;
        single->UseLowestGroup = UseLowestGroup;
        single->TakeSubitoDetails = TakeSubitoDetails;
        // Raised here and not in the worker. Otherwise the loop could look at the counter before
        // the new thread had raised it and start too many. The worker lowers it at the end of its
        // Execute.
        ++Shared->Running;
        started.push_back(single);
        single->Start();
      }
      progress();
      // With a single wanted ad the loop ends on its next turn, leaving the rest of the listing
      // unread.
      if (!SyncOnlyRemoteId.empty()) done = true;
    }
  } catch (const std::exception& e) {
    AddLog(std::string("MultigestionaleMotori importazione : ") + e.what());
  }
  // The single-ad imports hold the cookie jar, the window and the lists they share with this
  // run, so an import that still hangs after the last poll cannot outlive them: the run ends
  // with the counts reached so far.
  for (int polls = 0; Shared->Running > 0 && polls < MgmImportTiming().EndPolls; ++polls)
    Pause(MgmImportTiming().EndPollMs, true);
  started.clear();
  // Reached after a caught exception and after a stop as well, so the window is told in those
  // cases too that the run is over.
  Finish();
}

void TAnnunciMultiGestionaleMotoriImporter::Finish() {
  const int unread = Shared->UnreadCount.load();
  const std::string counts = "Saltati : " + std::to_string(Shared->SkippedCount.load()) +
                             ", Aggiornati : " + std::to_string(Shared->UpdatedCount.load()) +
                             ", Importati : " + std::to_string(Shared->ImportedCount.load());
  const std::string status =
      unread > 0 ? "Status : Impossibile leggere " + std::to_string(unread) + " annunci da " +
                       MultigestionaleMotoriSiteName() + ", riprova più tardi. " + counts
                 : "Status : Sincronizzazione completata! " + counts;
  ImportWindow->SetStatus(status);
  // Copied under the lock and then used without it. Imports that are still hanging may go on
  // adding to the shared lists, and the mutex must not be held while windows are shown.
  std::vector<std::string> added, updated, skipped, problems, ids;
  {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    added = Shared->AddedLines;
    updated = Shared->UpdatedLines;
    skipped = Shared->SkippedLines;
    problems = Shared->PhotoProblemLines;
    ids = Shared->NewAdIds;
  }
  const bool show_result = ShowResult;
  // The local id counts only when the run was limited to one remote ad; otherwise nothing is
  // passed on to the other portals.
  const std::string only_ad = SyncOnlyRemoteId.empty() ? std::string() : SyncOnlyAdId;
  const bool tessivarno = TessivarnoAutoSync, autoscout = AutoScout24AutoSync;
  platform::Synchronize([=] {
    try {
      // The dialog for sending the new ads to the portals opens for 1 to 499 of them; from 500 on
      // it is left out.
      if (!ids.empty() && ids.size() < 500) {
        std::vector<TMyItem> items;
        for (const std::string& id : ids) {
          TMyItem item;
          item.AdId = id;
          items.push_back(item);
        }
        auto* dialog = new TForm_InvioPortali();
        // No pointer to the dialog is kept, so Qt has to delete it on close. This covers both the
        // unused dialog closed below and the one the user closes later.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->SelezionaPortali("multigestionalemotori", items);
        if (dialog->Lista->topLevelItemCount() == 0) {
          dialog->close();
        } else {
          dialog->LabelSelezionati->setText(
              QString::fromStdString("Annunci da inviare : " + std::to_string(items.size())));
          dialog->show();
        }
      }
      if (!only_ad.empty()) {
        // Queues the refreshed ad as a silent update without photos. Each portal takes it only if
        // its setting is on and its connector offers EnqueueAds.
        TMyItem item;
        item.AdId = only_ad;
        EnqueueRequest r;
        r.Items = {item};
        r.Silent = true;
        r.IsUpdate = true;
        r.WithPhotos = false;
        if (tessivarno && ConnectorEntry("tessivarno").EnqueueAds) ConnectorEntry("tessivarno").EnqueueAds(r);
        if (autoscout && ConnectorEntry("autoscout24").EnqueueAds) ConnectorEntry("autoscout24").EnqueueAds(r);
      }
      // The report needs the setting and at least one line in the four lists. Photo problems come
      // first, then the added, updated and skipped ads.
      if (show_result && !(added.empty() && updated.empty() && skipped.empty() && problems.empty())) {
        std::string text = "Risultato della sincronizzazione :\r\n\r\n";
        auto add = [&](const std::string& l) { text += l + "\r\n"; };
        if (!problems.empty()) {
          platform::Message("Possibile errore di download immagini",
                            "Uno o più annunci potrebbero aver avuto un problema con l'importazione delle foto, "
                            "verifica che siano presenti.",
                            platform::Icon::Warning);
          add("---------------===  ATTENZIONE  ===------------------");
          add("I seguenti annunci potrebbero aver avuto un problema a prelevare le foto, verifica che queste siano "
              "siano presenti:");
          for (const auto& l : problems) add(l);
          add("");
        }
        for (const auto& l : added) add(l);
        add("------------------------------------");
        add("");
        add("Annunci Aggiornati : " + std::to_string(updated.size()));
        for (const auto& l : updated) add(l);
        add("------------------------------------");
        add("");
        add("Annunci saltati : " + std::to_string(skipped.size()));
        for (const auto& l : skipped) add(l);
        add("------------------------------------");
        add("");
        text += "Ricarica la lista per visualizzare le eventuali modifiche effettuate.";
        ShowLogText(text);
      }
    } catch (const std::exception& e) {
      AddLog(std::string("MultigestionaleMotori importazione : ") + e.what());
    }
  });
  // Only newly created ads count here; a run that merely updated existing ones reports false.
  ImportWindow->SetImportedAny(!ids.empty());
  ImportWindow->RunEnded(status);
}

void MultigestionaleMotoriImportStart(const ImportRequest& r) {
  // Without a window the run would have nowhere to report, so the request is dropped.
  if (!r.Window) return;
  try {
    auto run = std::make_shared<TAnnunciMultiGestionaleMotoriImporter>();
    run->SyncPhotos = r.DownloadPhotos;
    run->SyncDetails = r.UpdateDetails;
    run->UseLowestGroup = r.FewestAdsGroup;
    run->CategoryCode = GetItemCode(r.Category);
    // A value in the request goes before the one held by the window. The same holds for the remote
    // id on the next line.
    run->DeletedRemoteId = r.DeletedRemoteId.empty() ? r.Window->DeletedRemoteId() : r.DeletedRemoteId;
    run->SyncOnlyRemoteId = r.RemoteId.empty() ? r.Window->SyncOnlyRemoteId() : r.RemoteId;
    run->SyncOnlyAdId = r.Window->SyncOnlyAdId();
    run->GroupName = r.Group;
    run->ImportWindow = r.Window;
    // The setting is kept within 1 to 200 ads a page, 100 when not set: a stored 500 asks for 200
    // and a 0 asks for 1.
    run->PageSize = static_cast<int>(std::clamp(SettingNumber(SettingKey::QuantiRisultati, 100), 1LL, 200LL));
    // Five parallel imports when not set, and never outside 1 to 7. Execute applies the same
    // limits to the member.
    run->MaxRunningImports = static_cast<int>(std::clamp(SettingNumber(SettingKey::NumeroImportazioni, 5), 1LL, 7LL));
    run->ShowResult = SettingChecked(SettingKey::Syncresult);
    run->UpperCaseTitles = SettingChecked(SettingKey::ImportaMaiuscolo);
    run->TakeSubitoDetails = SettingChecked(SettingKey::Subito_PrendiDettagli);
    run->NewPortalLayout = SettingChecked(SettingKey::Multigestionale_newportal);
    run->TessivarnoAutoSync = SettingChecked(SettingKey::Tessivarno_AutoSync);
    run->AutoScout24AutoSync = SettingChecked(SettingKey::Autoscout24_AutoSync);
    run->Region = SettingText(SettingKey::Subito_Regione);
    run->City = SettingText(SettingKey::Subito_Citta);
    run->Province = SettingText(SettingKey::Subito_Provincia);
    // The settings were read into the run before this call, so a change made during the import
    // does not affect it halfway.
    run->Start();
  } catch (const std::exception& e) {
    // The window says that the run did not start.
    platform::ReportCrash("MultigestionaleMotoriImportStart", e.what());
    // Passed on after being recorded, because the caller is the one who can tell the user.
    throw;
  }
}
