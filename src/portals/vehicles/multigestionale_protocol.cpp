/*
 * Turns a local ad into the site's form lines and reads the site's answers back into local ids,
 * dates and outcomes. MgmSession carries the stored cookies and one header profile at a time, and
 * MultigestionaleMotoriCheckSession decides whether a run may start and keeps the customer code.
 * MultigestionaleMotoriBuildAdFields collects category lines, MgmBuildFormLines puts them in order
 * with the common fields, and MgmLinesToFields splits them into pairs. Remote ids live in one text
 * column as a list closed by semicolons, so every writer appends "id;". Failures mostly come back
 * as empty texts, false or a reason, not as exceptions.
 */
#include "portals/vehicles/multigestionale_protocol.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/database.h"
#include "core/endpoints.h"
#include "core/json_answer.h"
#include "core/log.h"
#include "core/portal_cookies.h"
#include "core/random.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "platform/ui_thread.h"
#include "portals/vehicles/multigestionale_codes.h"
#include "core/ad_status.h"
#include "publishing/cookie_jar.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"
#include "publishing/listing_cache.h"

namespace {

// Guards the customer code below. As a function-local static it is built on first use, which C++
// makes thread-safe, so it does not depend on the start-up order of other files.
std::mutex& SharedMutex() {
  static std::mutex mutex;
  return mutex;
}
// Returns a reference to the one shared text, so touch it only while SharedMutex is held. The
// three public functions that use it take that lock themselves and must not be called with it
// already held, since a std::mutex cannot be locked twice by one thread.
std::string& CustomerCodeText() {
  static std::string text;
  return text;
}

constexpr const char* kSecChUa = "\"Chromium\";v=\"148\", \"Google Chrome\";v=\"148\", \"Not/A)Brand\";v=\"99\"";
constexpr const char* kPageAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,application/"
    "signed-exchange;v=b3;q=0.9";
constexpr const char* kFormAccept = "application/json, text/javascript, */*; q=0.01";

// Every header a profile may add besides Accept, Accept-Language and Content-Type.
constexpr const char* kCustomHeaders[] = {"sec-ch-ua",       "sec-ch-ua-mobile", "sec-ch-ua-platform",
                                          "Sec-Fetch-Dest",  "Sec-Fetch-Mode",   "Sec-Fetch-Site",
                                          "Sec-Fetch-User",  "upgrade-insecure-requests",
                                          "origin",          "refer",            "x-requested-with"};

// The first row of a query on Database; an empty table when there is none.
ResultTable LastRow(const char* table, const std::string& ad_id) {
  // The highest id wins when an ad has several detail rows. The table name is joined into the SQL
  // because only values can be bound, so callers must pass fixed names, as those below do; the ad
  // id goes through the placeholder.
  return Database->Query(std::string("SELECT * FROM ") + table + " WHERE idannuncio = ? ORDER BY id DESC LIMIT 1",
                         {ad_id});
}

// Gives "" for an empty table or an unknown column, so the line builders can read a missing row
// without testing for it first. Code passes the field through GetItemCode, while Raw below returns
// the stored text unchanged.
std::string Code(const ResultTable& row, const char* column) {
  if (row.RowCount() == 0 || row.ColumnIndex(column) < 0) return "";
  return GetItemCode(row.Field(0, column));
}
std::string Raw(const ResultTable& row, const char* column) {
  if (row.RowCount() == 0 || row.ColumnIndex(column) < 0) return "";
  return row.Field(0, column);
}

// The form wants two digits: "" becomes "01", "3" becomes "03" and "12" stays. The result is also
// glued into the codes of CarLines, where a one-digit month would shorten the whole code.
std::string PaddedMonth(const std::string& code) {
  if (code.empty()) return "01";
  if (code.size() == 1) return "0" + code;
  return code;
}

// Drops thousands separators, so "120.000" becomes "120000". It removes every dot, so it suits
// whole numbers only.
std::string WithoutDots(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '.') out += c;
  return out;
}

void Add(std::vector<std::string>& lines, std::initializer_list<const char*> items) {
  for (const char* item : items) lines.emplace_back(item);
}

// converter_auto's row of the three codes (an empty table when there is none or no table).
ResultTable ConverterCar(const std::string& brand, const std::string& model, const std::string& version) {
  // A missing converter database or a failed query gives an empty table. The car is then still
  // built, with empty portal codes where its own row has none, instead of the whole form being
  // refused.
  if (!ConverterDatabase) return {};
  try {
    return ConverterDatabase->Query(
        "SELECT * FROM converter_auto WHERE marca = ? AND modello = ? AND allestimento = ? LIMIT 1",
        {brand, model, version});
  } catch (const std::exception&) {
    return {};
  }
}

// Fixed lines come first, then the values of the ad's newest table_auto row. A name may appear
// twice, as annuncio_pacchetti_noleggio does: empty among the fixed lines and filled again for a
// rental. MgmLinesToFields keeps both in this order.
void CarLines(const std::string& ad_id, std::vector<std::string>& lines) {
  Add(lines, {"category_l1=16777216", "category_l2=16842752", "category_slug=auto", "field_prefix=auto",
              "annuncio_ecoincentivi=0"});
  Add(lines, {"auto_esterni_danni=", "auto_stato_pneumatici=", "auto_use_infocar=1", "auto_infocar_model=",
              "auto_targa=", "auto_tipo_vernice=0", "auto_colore_interni=0", "auto_tipo_interni=0",
              "auto_precedenti_proprietari=0", "auto_mese_ultima_revisione=0", "auto_anno_ultima_revisione=0",
              "auto_interni_volante=0", "auto_interni_moquette=0", "auto_interni_pannelli=0", "auto_interni_cielo=0",
              "auto_interni_cappelliera=0", "auto_esterni_grandinata=0", "auto_esterni_parabrezza=0",
              "annuncio_pacchetti_noleggio=", "annuncio_prezzo_rivenditori=", "annuncio_prezzo_listino=",
              "auto_garanzia=", "auto_cert_codice=", "annuncio_offerta_nr=", "annuncio_sottotitolo=",
              "auto_cilindri=", "auto_marce=", "auto_trasmissione_codice=", "auto_peso=", "auto_emissioni_co2=",
              "auto_consumo_urbano=", "auto_consumo_extraurbano=", "auto_consumo_combinato="});
  ResultTable car = LastRow("table_auto", ad_id);
  // Without a detail row only the fixed lines above are sent, and the fallbacks further down are
  // not applied.
  if (car.RowCount() == 0) return;
  const std::string year = Raw(car, "anno");
  const std::string month = PaddedMonth(Code(car, "mese"));
  const std::string brand = Code(car, "marca"), model = Code(car, "modello"), version = Code(car, "allestimento");
  if (!year.empty()) lines.push_back("auto_anno_immatricolazione=" + year);
  lines.push_back("auto_mese_immatricolazione=" + month);
  if (!brand.empty()) {
    lines.push_back("auto_marca_codice_infocar=" + brand);
    lines.push_back("marca_codice_infocar=" + brand);
  }
  if (!model.empty()) {
    lines.push_back("auto_modello_codice_infocar=" + model);
    lines.push_back("modello_codice_infocar=" + model);
  }
  // The three parts are joined without separators: version 1234, year 2019 and month 3 give
  // 1234201903. This is why the month must already be padded here.
  if (!version.empty()) lines.push_back("codice_infocar=" + version + year + month);

  // A brand saved with the ad goes before the converter's. The converted model is taken only
  // together with the converted brand, so a brand saved with the ad is never paired with a model
  // that the converter chose for another one.
  std::string portal_brand = Raw(car, "mg_carbrand"), converted_model;
  ResultTable converted = ConverterCar(brand, model, version);
  if (portal_brand.empty()) {
    portal_brand = Code(converted, "mg_marca");
    converted_model = Code(converted, "mg_modello");
  }
  lines.push_back("auto_marca_codice=" + portal_brand);
  std::string portal_model = Raw(car, "mg_carmodel");
  if (portal_model.empty()) portal_model = converted_model;
  lines.push_back("auto_modello_codice=" + portal_model);

  // One option per text line, with Windows or Unix line ends. "ABS\r\nESP\n" gives optional[]=ABS
  // and optional[]=ESP: the carriage return is cut, and the empty piece after the last line end is
  // skipped.
  const std::string optional = Raw(car, "mg_optional");
  if (!optional.empty()) {
    size_t start = 0;
    while (start <= optional.size()) {
      size_t end = optional.find('\n', start);
      std::string line = optional.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back("optional[]=" + line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  const std::string mg_code = Raw(car, "mg_codice");
  // A code saved with the ad is sent as it is; otherwise it is built like codice_infocar above,
  // from version, year and month.
  lines.push_back("auto_codice_infocar=" + (mg_code.empty() ? version + year + month : mg_code));
  if (converted.RowCount() > 0) {
    lines.push_back("auto_allestimento=" + Raw(converted, "allestimentoname"));
    lines.push_back("allestimento=" + Raw(converted, "allestimentoname"));
  }
  const std::string km = WithoutDots(Code(car, "km"));
  if (!km.empty()) lines.push_back("auto_km=" + km);

  struct Coded {
    const char* column;
    MgmCarField field;
    const char* name;
    const char* fallback;
  };
  // Each row pairs a local column with its code table, the form name and the value sent when the
  // column is empty. A filled column goes through MgmCarCodeToPortal, so the fallbacks are already
  // portal codes and must not be converted again.
  const Coded coded[] = {{"carburante", MgmCarField::Fuel, "auto_carburante_codice", "B"},
                         {"cambio", MgmCarField::Gearbox, "auto_cambio_codice", "1"},
                         {"tipologia", MgmCarField::Body, "auto_carrozzeria_codice", "BER"},
                         {"classeemissioni", MgmCarField::Emission, "auto_ce_codice", "EUR5"},
                         {"posti", MgmCarField::Seats, "auto_posti", "05"},
                         {"porte", MgmCarField::Doors, "auto_porte", "45"},
                         {"colore", MgmCarField::Colour, "auto_colore_carrozzeria", "110"}};
  for (const Coded& c : coded) {
    const std::string code = Code(car, c.column);
    lines.push_back(std::string(c.name) + "=" + (code.empty() ? c.fallback : MgmCarCodeToPortal(c.field, code)));
  }

  ResultTable rent = LastRow("table_rent", ad_id);
  const std::string price = Raw(rent, "rent_price"), duration = Raw(rent, "rent_duration"),
                    rent_km = Raw(rent, "rent_km"), upfront = Raw(rent, "rent_acconto");
  // The ad counts as a rental only when all four values are filled; with one missing it gets the
  // category of its condition instead. Both branches write categoria_codice, so exactly one such
  // line is added here.
  if (!price.empty() && !duration.empty() && !rent_km.empty() && !upfront.empty()) {
    // The ordered type keeps the members in the order they are set below; the plain json type
    // would sort them by name. The package is sent as an array with one element.
    nlohmann::ordered_json package;
    package["id"] = 1;
    package["price"] = price;
    package["duration"] = duration;
    package["km"] = rent_km;
    package["upfront_price"] = upfront;
    lines.push_back("annuncio_pacchetti_noleggio=" + nlohmann::ordered_json::array({package}).dump());
    lines.push_back("categoria_codice=16844544");
  } else {
    const std::string status = Code(car, "status");
    lines.push_back("categoria_codice=" +
                    (status.empty() ? std::string("16843008") : MgmCarCodeToPortal(MgmCarField::Condition, status)));
  }

  // Empty horsepower sends an empty auto_kw_cv and ends the function, so any line added after this
  // block would be missed by such cars.
  const std::string cv = TrimText(Raw(car, "cv"));
  if (cv.empty()) {
    lines.push_back("auto_kw_cv=");
    return;
  }
  std::string kw = TrimText(Raw(car, "kw"));
  if (kw.empty()) {
    // Missing kilowatts are worked out from horsepower and rounded to the nearest whole number:
    // 100 gives 73.55, sent as 74, so the pair reads 100_74. Horsepower that is not a number
    // counts as 0.
    const long long horse = ParseInteger(cv).value_or(0);
    kw = std::to_string(static_cast<long long>(std::nearbyint(static_cast<double>(horse) * 0.7355)));
  }
  // A zero on either side sends none of the three lines. This also covers horsepower text that
  // could not be read, because the kilowatts derived from it are then 0.
  if (cv != "0" && kw != "0") {
    lines.push_back("auto_kw_cv=" + cv + "_" + kw);
    lines.push_back("auto_cv=" + cv);
    lines.push_back("auto_kw=" + kw);
  }
}

// Works like CarLines but on table_moto, with the portal brand and model coming from the converter
// alone. When there is no brand, no converter database or no match, both code lines are still
// sent, with empty values.
void MotoLines(const std::string& ad_id, std::vector<std::string>& lines) {
  Add(lines, {"category_l1=16777216", "category_l2=16908288", "category_slug=moto", "field_prefix=moto",
              "annuncio_ecoincentivi=0"});
  ResultTable moto = LastRow("table_moto", ad_id);
  if (moto.RowCount() == 0) return;
  const std::string brand = Code(moto, "marca"), model = Code(moto, "modello");
  std::string portal_brand, portal_model;
  if (!brand.empty() && ConverterDatabase) {
    try {
      ResultTable c = ConverterDatabase->Query("SELECT * FROM converter_moto WHERE marca = ? AND modello = ? LIMIT 1",
                                               {brand, model});
      portal_brand = Code(c, "mg_marca");
      portal_model = Code(c, "mg_modello");
    } catch (const std::exception&) {
    }
  }
  lines.push_back("moto_marca_codice=" + portal_brand);
  lines.push_back("moto_modello_codice=" + portal_model);
  const std::string year = Raw(moto, "anno");
  if (!year.empty()) lines.push_back("moto_anno_immatricolazione=" + year);
  lines.push_back("moto_mese_immatricolazione=" + PaddedMonth(Code(moto, "mese")));
  const std::string status = Code(moto, "status");
  lines.push_back("categoria_codice=" + (status.empty() ? std::string("16908800") : MgmMotoConditionToPortal(status)));
  lines.push_back("moto_carburante_codice=B");
  const std::string body = Code(moto, "tipologia");
  lines.push_back("moto_carrozzeria_codice=" + (body.empty() ? std::string("ALTRO") : MgmMotoBodyToPortal(body)));
  const std::string km = WithoutDots(Code(moto, "km"));
  if (!km.empty()) lines.push_back("moto_km=" + km);
  const std::string cc = Raw(moto, "cilindrata");
  if (!cc.empty()) lines.push_back("moto_cc=" + cc);
}

// Campers and commercial vehicles share table_generico and differ in fixed lines, code tables and
// name prefix. The generic columns have set roles here: additional holds the kilometres,
// additional2 the month and additional3 the year.
void GenericVehicleLines(const std::string& ad_id, bool camper, std::vector<std::string>& lines) {
  if (camper)
    Add(lines, {"category_l1=16777216", "category_l2=16973824", "category_slug=camper", "field_prefix=camper",
                "annuncio_ecoincentivi=0", "annuncio_tel_display=1", "veicolocom_marca_codice=MG2342"});
  else
    Add(lines, {"category_l1=16777216", "category_l2=17039360", "category_slug=vcom", "field_prefix=veicolocom",
                "annuncio_ecoincentivi=0", "annuncio_tel_display=1", "veicolocom_marca_codice=MG2343"});
  ResultTable row = LastRow("table_generico", ad_id);
  if (row.RowCount() == 0) return;
  // The body and condition helpers return a complete "name=value" line, not just a code, so it is
  // added as it stands and an empty result adds nothing.
  const std::string body = camper ? MgmCamperBodyLine(Code(row, "tipologia")) : MgmVcomBodyLine(Code(row, "tipologia"));
  if (!body.empty()) lines.push_back(body);
  const std::string condition =
      camper ? MgmCamperConditionLine(Code(row, "status")) : MgmVcomConditionLine(Code(row, "status"));
  if (!condition.empty()) lines.push_back(condition);
  const std::string prefix = camper ? "camper" : "veicolocom";
  const std::string km = Code(row, "additional");
  if (!km.empty()) lines.push_back(prefix + "_km=" + km);
  lines.push_back(prefix + "_mese_immatricolazione=" + PaddedMonth(Code(row, "additional2")));
  const std::string year = Code(row, "additional3");
  if (!year.empty()) lines.push_back(prefix + "_anno_immatricolazione=" + year);
}

// There is no early return for a missing detail row: Code then gives "", the state falls back to
// 20 and the category is whatever MgmCarPartCategory gives for an empty type.
void CarPartLines(const std::string& ad_id, std::vector<std::string>& lines) {
  Add(lines, {"forced_category=16842752", "category_l1=33554432", "category_l2=33619968",
              "forced_category_slug=ricambi-auto", "category_slug=ricambi-auto", "field_prefix=ricambio",
              "annuncio_ecoincentivi=0", "annuncio_tel_display=1"});
  ResultTable row = LastRow("table_ricambiauto", ad_id);
  std::string state = MgmPartStateToPortal(Code(row, "condizioni"));
  if (state.empty()) state = "20";
  lines.push_back("ricambio_stato=" + state);
  lines.push_back("categoria_codice=" + MgmCarPartCategory(Code(row, "tipologia")));
  lines.push_back("ricambio_mese_produzione=01");
}

// Differs from the car parts in its source: the condition sits in additional4 of table_generico,
// and the category is one fixed code whatever the part is.
void MotoPartLines(const std::string& ad_id, std::vector<std::string>& lines) {
  Add(lines, {"forced_category=16908288", "category_l1=33554432", "category_l2=33685504",
              "forced_category_slug=ricambi-moto", "category_slug=ricambi-moto", "field_prefix=ricambio",
              "annuncio_ecoincentivi=0", "annuncio_tel_display=1"});
  ResultTable row = LastRow("table_generico", ad_id);
  std::string state = MgmPartStateToPortal(Code(row, "additional4"));
  if (state.empty()) state = "20";
  lines.push_back("ricambio_stato=" + state);
  Add(lines, {"categoria_codice=33687808", "ricambio_mese_produzione=01"});
}

std::string NowListingSeconds(const QDateTime& now) { return std::to_string(now.toSecsSinceEpoch()); }

}  // namespace

// --- waits ------------------------------------------------------------------------------------

MgmTimingValues& MgmTiming() {
  // One set of values for the whole process. A change through the returned reference reaches later
  // waits, while a session that already exists keeps the page timeout it read in its constructor.
  static MgmTimingValues timing;
  return timing;
}

// The scale shortens or stretches every wait that comes through here. With a scale of 0.01 a wait
// of 500 ms becomes 5 ms and one of 50 ms is skipped, because less than a whole millisecond does
// not sleep.
void MgmSleep(int ms) {
  const double scaled = ms * MgmTiming().Scale;
  if (scaled >= 1) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(scaled)));
}

int MgmRandom(int low, int high) { return static_cast<int>(RandomInRange(low, high)); }

// --- site -------------------------------------------------------------------------------------

std::string MultigestionaleMotoriSiteRoot() { return EndpointUrl(Endpoint::MultigestionaleMotori); }

std::string MultigestionaleMotoriSiteName() {
  std::string host = QUrl(QString::fromStdString(MultigestionaleMotoriSiteRoot())).host().toStdString();
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  return host;
}

// Cuts at the first start mark and the first end mark after it: "a[b]c" with "[" and "]" gives
// "b". A missing start gives "", but a missing end gives all the remaining text, so callers that
// need a closed value must check for that themselves.
std::string MultigestionaleMotoriExtractBetween(std::string_view text, std::string_view start, std::string_view end) {
  if (start.empty()) return "";
  const size_t at = text.find(start);
  if (at == std::string_view::npos) return "";
  std::string_view rest = text.substr(at + start.size());
  if (end.empty()) return std::string(rest);
  const size_t stop = rest.find(end);
  return std::string(stop == std::string_view::npos ? rest : rest.substr(0, stop));
}

std::string MgmCustomerCode() {
  std::lock_guard<std::mutex> lock(SharedMutex());
  return CustomerCodeText();
}

// The first code found is kept and later pages do not replace it. Another account therefore needs
// MgmResetCustomerCode first, or its ads would carry the earlier code. The code is the text from
// the marker up to the first dash: 12345-abc gives 12345.
void MgmReadCustomerCode(const std::string& profile_page) {
  std::lock_guard<std::mutex> lock(SharedMutex());
  if (!CustomerCodeText().empty()) return;
  CustomerCodeText() = TrimText(MultigestionaleMotoriExtractBetween(profile_page, "user-api\">", "-"));
}

void MgmResetCustomerCode() {
  std::lock_guard<std::mutex> lock(SharedMutex());
  CustomerCodeText().clear();
}

std::string MgmListingCacheText() { return MgmListingCache.Text(); }

// An empty text resets the cache instead of filling it, so having no listing is not stored as if
// it were a listing that was read.
void SetMgmListingCache(std::string text) {
  if (text.empty())
    MgmListingCache.Reset();
  else
    MgmListingCache.Fill(std::move(text));
}

// --- session ----------------------------------------------------------------------------------

MgmSession::MgmSession() {
  client_.SetCookiesEnabled(true);
  client_.SetFollowRedirects(true);
  client_.SetReadTimeout(std::chrono::milliseconds(MgmTiming().PageTimeoutMs));
  client_.SetUserAgent(GetUserAgent());
  LoadStoredCookies();
}

// The jar is emptied first so that it holds just the stored cookies; without this, calling it on a
// used session would mix the old login with the new one. The guard covers the database read.
void MgmSession::LoadStoredCookies() {
  Jar()->Clear();
  DatabaseLockGuard lock;
  LoadPortalCookies(kMgmCookieTag, MultigestionaleMotoriSiteRoot() + "/", *Jar());
}

// Sets the headers of the next requests and must be called again whenever the kind of request
// changes, since they stay on the client. The slug only matters for Upload and the form profile,
// where it builds the ad page address; Page ignores it.
void MgmSession::Apply(MgmProfile profile, const std::string& slug) {
  if (profile == MgmProfile::Page) {
    client_.SetHeader("Accept", kPageAccept);
    client_.SetHeader("Accept-Language", "it-IT,it;q=0.9");
    client_.RemoveHeader("Content-Type");
    for (const auto& [name, value] : platform::HeaderList{{"sec-ch-ua", kSecChUa},
                                                          {"sec-ch-ua-mobile", "?0"},
                                                          {"sec-ch-ua-platform", "\"Windows\""},
                                                          {"Sec-Fetch-Dest", "document"},
                                                          {"Sec-Fetch-Mode", "navigate"},
                                                          {"Sec-Fetch-Site", "same-site"},
                                                          {"Sec-Fetch-User", "?1"},
                                                          {"upgrade-insecure-requests", "1"}})
      client_.SetHeader(name, value);
    return;
  }
  // Clears what the previous profile left. Upload, for example, sets no sec-ch-ua of its own, so
  // after a page request the old value would otherwise still go out with the file.
  for (const char* name : kCustomHeaders) client_.RemoveHeader(name);
  const std::string root = MultigestionaleMotoriSiteRoot();
  const std::string refer = root + "/app/annunci/nuovo/" + slug + "/";
  if (profile == MgmProfile::Upload) {
    client_.SetHeader("Accept", "application/json");
    // The multipart body brings its own content type with the boundary.
    client_.RemoveHeader("Content-Type");
    for (const auto& [name, value] : platform::HeaderList{{"origin", root},
                                                          {"refer", refer},
                                                          {"sec-ch-ua-mobile", "?0"},
                                                          {"sec-ch-ua-platform", "\"Windows\""},
                                                          {"sec-fetch-dest", "empty"},
                                                          {"sec-fetch-mode", "cors"},
                                                          {"sec-fetch-site", "same-origin"},
                                                          {"x-requested-with", "XMLHttpRequest"}})
      client_.AddHeader(name, value);
    return;
  }
  client_.SetHeader("Accept", kFormAccept);
  client_.SetHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
  for (const auto& [name, value] : platform::HeaderList{{"origin", root},
                                                        {"sec-ch-ua", kSecChUa},
                                                        {"sec-ch-ua-mobile", "?0"},
                                                        {"sec-ch-ua-platform", "\"Windows\""},
                                                        {"sec-fetch-dest", "empty"},
                                                        {"sec-fetch-mode", "cors"},
                                                        {"sec-fetch-site", "same-origin"},
                                                        {"x-requested-with", "XMLHttpRequest"}})
    client_.AddHeader(name, value);
}

// Returns "" both for an exception and for an answer that is not Ok, so callers test one thing.
// The path must start with a slash, because the site root is joined in front of it as it is.
std::string MgmSession::Get(const std::string& path) {
  try {
    platform::HttpResponse answer = client_.Get(MultigestionaleMotoriSiteRoot() + path);
    return answer.Ok() ? answer.body : std::string();
  } catch (const std::exception&) {
    return "";
  }
}

bool MgmIsLoginPage(std::string_view page) {
  return page.find(">Password dimenticata?<") != std::string_view::npos ||
         page.find("inviato un codice di verifica") != std::string_view::npos;
}

// Loads the profile page and sorts the answer, in this order: empty, login page, bad status,
// unknown page. The login test comes before the others so that an expired session is reported as
// LoginRequired and not as a connection problem. The page is handed to the caller even when the
// check fails.
MgmSessionOutcome MultigestionaleMotoriCheckSession(MgmSession& session, std::string* page, bool test_status) {
  session.Apply(MgmProfile::Page);
  std::string answer = session.Get("/app/profilo/");
  if (page != nullptr) *page = answer;
  if (answer.empty()) return MgmSessionOutcome::NoConnection;
  MgmReadCustomerCode(answer);
  if (MgmIsLoginPage(answer)) return MgmSessionOutcome::LoginRequired;
  if (test_status && session.LastStatus() != 200) return MgmSessionOutcome::Rejected;
  // Only the dealer area's own page opens the run; an error page is no session.
  if (session.LastStatus() != 200 || !MgmIsProfilePage(answer)) {
    AddLog("MultigestionaleMotori, pagina del profilo non riconosciuta (HTTP " +
           std::to_string(session.LastStatus()) + ") : " + answer.substr(0, 500));
    return MgmSessionOutcome::NoConnection;
  }
  return MgmSessionOutcome::LoggedIn;
}

bool MgmIsProfilePage(std::string_view page) {
  // The marker, and the page's end: a page cut short is no answer.
  if (page.find("user-api\">") == std::string_view::npos || MgmIsLoginPage(page)) return false;
  // The last closing tag of the page must be the html one, in any letter case. A page ending in
  // "</HTML>" and a line end passes, while one cut after "</div>" fails even though the marker was
  // found.
  const size_t end = page.rfind("</");
  if (end == std::string_view::npos) return false;
  std::string tail(page.substr(end));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail.rfind("</html>", 0) == 0;
}

namespace {

// The answer as a JSON object; null when it is not one (an HTML page, a cut body).
nlohmann::json JsonObject(std::string_view text) {
  // Callers test the result with is_object, which is false for the null returned here, so a broken
  // answer and an answer of another JSON type take the same path.
  nlohmann::json value = ReadAnswerJson(text);
  if (value.is_discarded() || !value.is_object()) return nullptr;
  return value;
}

}  // namespace

namespace {

// Checks in one pass, without building the document, that a page is one whole JSON object
// whose "listing" member is an array.
struct ListingPageCheck {
  // Objects and arrays share one depth count: the root object is 1 and its direct members open at
  // 2. For {"listing":[]} the key sets listing_key at depth 1 and the array then opens at 2, which
  // sets listing. In {"a":{"listing":[]}} the key comes at depth 2 and does not count.
  int depth = 0;
  bool object = false, listing = false, listing_key = false;

  // Any value uses up the key before it, so listing_key is true only for the value right after
  // "listing". Returning true tells the parser to go on; false, as in parse_error, ends the check
  // as failed.
  bool Value() {
    listing_key = false;
    return true;
  }
  bool null() { return Value(); }
  bool boolean(bool) { return Value(); }
  bool number_integer(nlohmann::json::number_integer_t) { return Value(); }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return Value(); }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return Value(); }
  bool string(std::string&) { return Value(); }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (++depth == 1) object = true;
    return Value();
  }
  bool end_object() {
    --depth;
    return true;
  }
  bool start_array(std::size_t) {
    // The flag must be tested before Value() clears it. A "listing" holding a text, an object or
    // null never reaches this line with the flag set, so such a page is refused.
    if (++depth == 2 && listing_key) listing = true;
    return Value();
  }
  bool end_array() {
    --depth;
    return true;
  }
  bool key(std::string& name) {
    listing_key = depth == 1 && name == "listing";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

bool MgmIsListingPage(std::string_view page) {
  ListingPageCheck check;
  // sax_parse also fails on text after the closing brace, so a page cut short or followed by
  // something else is not accepted. The two flags then rule out valid JSON of another shape, such
  // as a bare array.
  return nlohmann::json::sax_parse(page.begin(), page.end(), &check) && check.object && check.listing;
}

namespace {

// Tells whether one member reports a failure, either as a JSON false or as one of four words in
// any letter case, with spaces around it ignored. A missing member, a number or any other text
// does not count as failure.
bool IsFalseText(const nlohmann::json& value, const char* name) {
  if (!value.contains(name)) return false;
  const nlohmann::json& member = value[name];
  if (member.is_boolean()) return !member.get<bool>();
  if (!member.is_string()) return false;
  std::string text = TrimText(member.get<std::string>());
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text == "ko" || text == "error" || text == "errore" || text == "false";
}

// A JSON answer that says the request failed: an "error" or "errors" member, "ok" or "success"
// false, a "status" or "esito" of KO or error.
bool IsJsonError(const nlohmann::json& value) {
  // A bare null or false is a failure, while another bare value or an array is not. For objects,
  // an error member holding null, false, "" or an empty array means that there was no error, so
  // {"error":"","ok":true} passes.
  if (value.is_null() || (value.is_boolean() && !value.get<bool>())) return true;
  if (!value.is_object()) return false;
  for (const char* name : {"error", "errors"})
    if (value.contains(name) && !value[name].is_null() && value[name] != false && value[name] != "" &&
        !(value[name].is_array() && value[name].empty()))
      return true;
  for (const char* name : {"ok", "success", "status", "esito"})
    if (IsFalseText(value, name)) return true;
  return false;
}

// The text of an id member: a positive whole number, or a text that is not blank or "0".
std::string IdText(const nlohmann::json& id) {
  if (id.is_number_unsigned()) return id.get<unsigned long long>() > 0 ? std::to_string(id.get<unsigned long long>()) : "";
  if (id.is_number_integer()) return id.get<long long>() > 0 ? std::to_string(id.get<long long>()) : "";
  if (!id.is_string()) return "";
  const std::string text = TrimText(id.get<std::string>());
  // A semicolon separates the ids in the stored list, so an id containing one would later be read
  // back as two. It is refused here together with "0".
  return text == "0" || text.find(';') != std::string::npos ? "" : text;
}

}  // namespace

// A blank body with 200 or 204 counts as confirmed. Any other body must be JSON that reports no
// error, so an HTML page delivered with status 200, such as a login form, does not pass for a
// deletion.
bool MgmDeleteConfirmed(int status, std::string_view body) {
  if (status != 200 && status != 204) return false;
  if (TrimText(std::string(body)).empty()) return true;
  const nlohmann::json value = ReadAnswerJson(body);
  return !value.is_discarded() && !IsJsonError(value);
}

// A 404 counts only if it came from the address that was asked, not after a redirect, and with a
// plain body. A blank body or one containing "<", as an HTML error page does, proves nothing about
// the ad. An empty answer address is taken as no redirect.
bool MgmDeleteAnsweredNotFound(int status, std::string_view body, std::string_view answer_url,
                               std::string_view asked_url) {
  if (status != 404 || (!answer_url.empty() && answer_url != asked_url)) return false;
  const std::string text = TrimText(std::string(body));
  return !text.empty() && text.find('<') == std::string::npos;
}

// Stricter than the delete check: only 200 is accepted, and there is no shortcut for a blank body.
bool MgmUploadAccepted(int status, std::string_view body) {
  if (status != 200) return false;
  const nlohmann::json value = ReadAnswerJson(body);
  return !value.is_discarded() && !IsJsonError(value);
}

void MgmClearStoredSession() {
  if (!Database) return;
  SalvaCookie(*Database, "", kMgmCookieTag);
}

// Forgets the login and moves ads still marked as being verified to the "in review or inactive"
// status, so the interrupted check does not leave them waiting. One guard covers both steps. A
// failed update is logged, and the cookies stay cleared.
void MgmRejectStoredSession() {
  if (!Database) return;
  DatabaseLockGuard lock;
  MgmClearStoredSession();
  try {
    RunInTransaction(*Database, [] {
      Database->Execute("UPDATE table_multigestionalemotori_annunci SET status = ? WHERE status = ?",
                        {AdStatus::InReviewOrInactive, AdStatus::Verifying});
    });
  } catch (const std::exception& e) {
    AddLog(std::string("MultigestionaleMotori, stato delle verifiche non ripristinato : ") + e.what());
  }
}

// --- remote ids -------------------------------------------------------------------------------

std::vector<std::string> MgmRemoteIds(std::string_view adid_list) {
  // Empty pieces are skipped, so "12;;34;" gives 12 and 34, and a list without its last semicolon
  // reads the same.
  std::vector<std::string> ids;
  size_t start = 0;
  while (start < adid_list.size()) {
    size_t end = adid_list.find(';', start);
    if (end == std::string_view::npos) end = adid_list.size();
    if (end > start) ids.emplace_back(adid_list.substr(start, end - start));
    start = end + 1;
  }
  return ids;
}

// Compares whole ids, so 12 is not found in "123;" as a plain text search would find it. An empty
// id is never held.
bool MgmListHoldsId(std::string_view adid_list, std::string_view remote_id) {
  if (remote_id.empty()) return false;
  for (const auto& id : MgmRemoteIds(adid_list))
    if (id == remote_id) return true;
  return false;
}

// Rebuilds the list in its stored form, each id closed by a semicolon: "1;2;3;" without 2 gives
// "1;3;". New ids can therefore still be appended directly, and removing the only id gives "".
std::string MgmListWithoutId(std::string_view adid_list, std::string_view remote_id) {
  std::string out;
  for (const auto& id : MgmRemoteIds(adid_list))
    if (id != remote_id) out += id + ";";
  return out;
}

// New ids are appended, so the last one is the most recent: "111;222;" gives 222. An empty list
// gives "", and the result is limited to 100 characters.
std::string MgmLastRemoteId(std::string_view adid_list) {
  std::string_view list = adid_list;
  if (!list.empty() && list.back() == ';') list.remove_suffix(1);
  const size_t at = list.rfind(';');
  std::string_view last = at == std::string_view::npos ? list : list.substr(at + 1);
  return std::string(last.substr(0, 100));
}

// --- status table -----------------------------------------------------------------------------

void MgmShowInRow(int list_row, const std::string& ad_id, int column, const std::string& text) {
  if (list_row < 0) return;
  platform::Synchronize([&] {
    // Checked inside the synchronized call, next to the write: the user may have switched portal
    // or reloaded the list since the job began, and the row number would then belong to another
    // ad.
    if (CurrentPortal != kMgmPortalTag || ListReloadedFlag) return;
    if (MainWindowService().SetRowText) MainWindowService().SetRowText(list_row, ad_id, column, text);
  });
}

// The remote id selects what is stored: "" writes nothing, "DELETE" empties the id list and leaves
// the stored status alone, and anything else is appended with the new status. The visible row gets
// the status in all cases, even after a failed write, which is only logged.
void MultigestionaleMotoriSetRemoteId(int list_row, const std::string& ad_id, const std::string& status,
                                      bool reset_counters, const std::string& remote_id) {
  try {
    if (!remote_id.empty()) {
      DatabaseLockGuard lock;
      if (remote_id == "DELETE")
        Database->Execute("UPDATE table_multigestionalemotori_annunci SET adid = '' WHERE idannuncio = ?", {ad_id});
      else
        Database->Execute(
            "UPDATE table_multigestionalemotori_annunci SET adid = ifnull(adid, '') || ?, status = ? WHERE "
            "idannuncio = ?",
            {remote_id + ";", status, ad_id});
    }
  } catch (const std::exception& e) {
    AddLog("MultigestionaleMotori, annuncio " + ad_id + " : " + e.what());
  }
  MgmShowInRow(list_row, ad_id, kMgmStatusColumn, status);
  if (reset_counters)
    for (int column : {kMgmPageColumn, kMgmViewsColumn, kMgmMailColumn}) MgmShowInRow(list_row, ad_id, column, "-");
}

// Saves the new id and status, and for a new ad the start counters too, in one transaction. The ad
// is already online at this point, so on failure the log line keeps its remote id and the reason
// goes back to the caller through why.
bool MgmStorePublication(const std::string& ad_id, const std::string& remote_id, const std::string& status,
                         bool new_ad, const std::string& published_at, std::string& why) {
  try {
    RunInTransaction(*Database, [&] {
      if (new_ad)
        Database->Execute(
            "UPDATE table_multigestionalemotori_annunci SET pagina = '1', visite = '0', mail = '0', "
            "datapubblicazione = ? WHERE idannuncio = ?",
            {published_at, ad_id});
      Database->Execute(
          "UPDATE table_multigestionalemotori_annunci SET adid = ifnull(adid, '') || ?, status = ? WHERE "
          "idannuncio = ?",
          {remote_id + ";", status, ad_id});
      // An UPDATE that matches no row is not an SQL error. Without this check a missing status row
      // would be reported as saved and the remote id would be lost.
      if (Database->RowsChanged() == 0) throw std::runtime_error("riga dello stato dell'annuncio mancante");
    });
    return true;
  } catch (const std::exception& e) {
    why = e.what();
    AddLog("MultigestionaleMotori, annuncio " + ad_id + " pubblicato con id " + remote_id + " ma non salvato : " +
           why);
    return false;
  }
}

// Returns the first id of the list, while the form's RemoteId is the last one. Having no row, no
// id or a failed query all give "".
std::string MultigestionaleMotoriGetAdId(const std::string& ad_id) {
  try {
    ResultTable row = Database->Query(
        "SELECT adid FROM table_multigestionalemotori_annunci WHERE idannuncio = ? LIMIT 1", {ad_id});
    if (row.RowCount() == 0) return "";
    std::vector<std::string> ids = MgmRemoteIds(row.Field(0, "adid"));
    return ids.empty() ? "" : ids.front();
  } catch (const std::exception&) {
    return "";
  }
}

// The output is cleared first, so after false it never holds an ad from an earlier call. False
// covers an empty id, no match and a failed query alike.
bool MultigestionaleMotoriFindAdByRemoteId(const std::string& remote_id, std::string& ad_id) {
  ad_id.clear();
  if (remote_id.empty()) return false;
  try {
    DatabaseLockGuard lock;
    ResultTable row = Database->Query(
        std::string("SELECT idannuncio FROM table_multigestionalemotori_annunci WHERE ") + kMgmAdidHoldsId + " LIMIT 1",
        {remote_id});
    if (row.RowCount() == 0) return false;
    ad_id = row.Field(0, "idannuncio");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Needs both an active status and a stored id. An ad marked active whose id list is empty counts
// as not online, and so does one whose row cannot be read.
bool MultigestionaleMotoriIsAdActive(const std::string& ad_id) {
  try {
    ResultTable row = Database->Query(
        "SELECT adid FROM table_multigestionalemotori_annunci WHERE idannuncio = ? AND status LIKE ? LIMIT 1",
        {ad_id, AdStatus::LikeStart(AdStatus::ActiveStem)});
    return row.RowCount() > 0 && !row.Field(0, "adid").empty();
  } catch (const std::exception&) {
    return false;
  }
}

// --- the ad form ------------------------------------------------------------------------------

MgmAdFields MultigestionaleMotoriBuildAdFields(const std::string& ad_id) {
  MgmAdFields f;
  try {
    // The LEFT JOIN keeps ads that have no status row yet, which then get an empty RemoteId. With
    // several status rows the newest one is used. No result at all means the ad does not exist,
    // and Found stays false.
    ResultTable ad = Database->Query(
        "SELECT A.*, S.adid AS S_adid, S.idannuncio AS S_idannuncio FROM table_annunci A LEFT JOIN "
        "table_multigestionalemotori_annunci S ON A.id = S.idannuncio WHERE A.id = ? ORDER BY S.id DESC LIMIT 1",
        {ad_id});
    if (ad.RowCount() == 0) return f;
    f.Found = true;
    f.VatDeductible = ad.Field(0, "vat") != "0" ? "1" : "0";
    f.Title = ad.Field(0, "titolo");
    f.Body = ad.Field(0, "testo");
    f.Price = ResolvePriceRange(ad.Field(0, "prezzo"));
    const std::string type = ad.Field(0, "type");
    f.CategoryCode = GetItemCode(type);
    f.Reference = ad.Field(0, "rif");
    f.AdPhone = ad.Field(0, "telefono");
    f.RemoteId = ad.IsNull(0, ad.ColumnIndex("S_idannuncio")) ? "" : MgmLastRemoteId(ad.Field(0, "S_adid"));
    // The whole type text is compared, number and name together, so renaming a category in the
    // local list would silently drop its vehicle lines. Other types get no category lines, only
    // the shipping ones.
    if (type == "2 - Auto") CarLines(ad_id, f.Lines);
    else if (type == "3 - Moto e Scooter") MotoLines(ad_id, f.Lines);
    else if (type == "34 - Caravan e Camper") GenericVehicleLines(ad_id, true, f.Lines);
    else if (type == "4 - Veicoli commerciali") GenericVehicleLines(ad_id, false, f.Lines);
    else if (type == "5 - Accessori Auto") CarPartLines(ad_id, f.Lines);
    else if (type == "36 - Accessori Moto") MotoPartLines(ad_id, f.Lines);
    // Kept inside the try because this function does not catch its own query errors: a failed
    // shipping read must also set ReadError, or the ad could go out without its shipping choice.
    MultigestionaleMotoriAddShippingParams(ad_id, f.Lines);
  } catch (const std::exception& e) {
    // A form built from part of the ad is not sent: the caller refuses it.
    f.ReadError = e.what();
    AddLog("MultigestionaleMotori, campi annuncio " + ad_id + " : " + e.what());
  }
  return f;
}

// The ad may have several rows, one per carrier. The first row alone decides the kind of shipping,
// the size and the price; without rows no shipping line is sent.
void MultigestionaleMotoriAddShippingParams(const std::string& ad_id, std::vector<std::string>& lines) {
  ResultTable rows = Database->Query("SELECT * FROM table_spedizione WHERE idannuncio = ? ORDER BY id", {ad_id});
  if (rows.RowCount() == 0) return;
  if (rows.Field(0, "tuttosubito") != "0") {
    Add(lines, {"annuncio_vendita_online=1", "st_codice=TUTTOSBT", "annuncio_spedizione_costo=0"});
    const std::string size = rows.Field(0, "dimensione");
    if (size == "10") lines.emplace_back("dp_codice=SMALL");
    else if (size == "20") lines.emplace_back("dp_codice=MEDIUM");
    else if (size == "30") lines.emplace_back("dp_codice=BIG");
    else if (size == "40") lines.emplace_back("dp_codice=MAXI");
    // Every row adds its own carrier line under the same repeated name. An unknown carrier adds
    // nothing, just as an unknown size above does.
    for (int r = 0; r < rows.RowCount(); ++r) {
      const std::string carrier = rows.Field(r, "corriere");
      if (carrier == "poste_italiane") lines.emplace_back("corriere_codice[]=POSTE");
      else if (carrier == "inpost") lines.emplace_back("corriere_codice[]=INPOST");
      else if (carrier == "bartolini") lines.emplace_back("corriere_codice[]=BRT");
      else if (carrier == "ups") lines.emplace_back("corriere_codice[]=UPS");
    }
  } else {
    Add(lines, {"annuncio_vendita_online=1", "st_codice=AUTOMNGD"});
    lines.push_back("annuncio_spedizione_costo=" + rows.Field(0, "prezzo"));
  }
}

// Puts the lines together in a fixed order, with the category lines between the identification and
// the common texts. An update carries the remote id; for a new ad the same line is sent empty, not
// left out. The images line is the only one omitted when it has no value.
std::vector<std::string> MgmBuildFormLines(const MgmFormInput& in) {
  std::vector<std::string> lines;
  if (!in.Images.empty()) lines.push_back("images=" + in.Images);
  lines.push_back("customer_code=" + in.CustomerCode);
  lines.push_back("ts=" + in.Token);
  lines.push_back("annuncio_id=" + (in.IsUpdate ? in.RemoteId : std::string()));
  lines.push_back("annuncio_tel_type=" + (in.IsUpdate ? in.Phone : std::string()));
  for (const auto& line : in.FieldLines) lines.push_back(line);
  lines.push_back("annuncio_tel=" + in.Phone);
  lines.push_back("annuncio_prezzo_regime_iva=" + in.VatDeductible);
  lines.push_back("annuncio_titolo=" + in.Title);
  std::string body;
  for (size_t i = 0; i < in.Body.size(); ++i) {
    // Only the pair \r\n becomes a <br>, so "a\r\nb" is sent as "a<br>b"; a lone \r or \n is
    // copied unchanged. The extra step over i skips the second character of the pair.
    if (in.Body.compare(i, 2, "\r\n") == 0) {
      body += "<br>";
      ++i;
    } else {
      body += in.Body[i];
    }
  }
  lines.push_back("annuncio_descrizione=" + body);
  lines.push_back("annuncio_prezzo=" + in.Price);
  return lines;
}

platform::HeaderList MgmLinesToFields(const std::vector<std::string>& lines) {
  platform::HeaderList fields;
  for (const auto& line : lines) {
    // Splits at the first equals sign only, so a title or description may contain more of them:
    // "annuncio_titolo=a=b" gives the value "a=b". Repeated names such as optional[] stay separate
    // fields in their order.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) fields.emplace_back(line, "");
    else fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return fields;
}

std::string MgmFormToken(const std::string& page) { return ExtractBetween(page, "id=\"ts\" value=\"", "\""); }

// Collects the pictures the edit page already shows, joined by commas in page order. The end mark
// of the block depends on the layout, so the flag must match the page that was loaded. Encoded
// slashes are turned back into plain ones, and a src without both quotes ends the search.
std::string MgmExistingImages(const std::string& page, bool new_portal_layout) {
  const std::string block = ExtractBetween(page, "<div id=\"imagesUpload\"",
                                           new_portal_layout ? ">Sfoglia</button>" : "class=\"label\">Aggiungi</div>");
  std::string images;
  size_t at = 0;
  while ((at = block.find("src=", at)) != std::string::npos) {
    at += 4;
    const size_t open = block.find('"', at);
    if (open == std::string::npos) break;
    const size_t close = block.find('"', open + 1);
    if (close == std::string::npos) break;
    const std::string value = ReplaceAll(std::string_view(block).substr(open + 1, close - open - 1), "&#x2F;", "/");
    if (!images.empty()) images += ",";
    images += value;
    at = close + 1;
  }
  return images;
}

// Success is judged by the id alone: an answer without a usable adId is not a success, because the
// ad could not be found again later.
bool MgmPublishSucceeded(const std::string& answer) { return !MgmAnswerAdId(answer).empty(); }

std::string MgmAnswerAdId(const std::string& answer) {
  // The whole answer must be the site's JSON: a cut body could hold half an id.
  const nlohmann::json value = JsonObject(answer);
  if (!value.is_object() || !value.contains("code") || !value["code"].is_string()) return "";
  // The code must begin with SUBITO, and whatever follows is ignored.
  // {"code":"SUBITO_X","adId":55} gives 55; with another code the id is not used even if it is
  // present.
  if (value["code"].get<std::string>().rfind("SUBITO", 0) != 0 || !value.contains("adId")) return "";
  return IdText(value["adId"]);
}

// True only for a readable object whose status is exactly KO. A broken or unknown answer is
// neither success nor refusal, so false here does not mean that the ad was published.
bool MgmPublishRefused(const std::string& answer) {
  const nlohmann::json value = JsonObject(answer);
  return value.is_object() && value.contains("status") && value["status"] == "KO";
}

std::string MgmRefusalText(const std::string& answer) {
  // A refusal object: its members after "status":"KO", as the site wrote them.
  std::string text;
  // The ordered type keeps the members as the site sent them. The plain type sorts them by name,
  // and "after status" would then pick other members.
  const nlohmann::ordered_json value = ReadAnswerJson<nlohmann::ordered_json>(answer);
  if (value.is_object() && value.contains("status") && value["status"] == "KO") {
    bool after_status = false;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (after_status) {
        if (!text.empty()) text += ",";
        // Without the replace handler, dump throws on bytes that are not valid UTF-8, and a long
        // or damaged message would hide the refusal itself.
        constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
        text += nlohmann::json(it.key()).dump(-1, ' ', false, kReplace) + ":" + it.value().dump(-1, ' ', false, kReplace);
      }
      // Set after the member was handled, so status itself is left out:
      // {"status":"KO","message":"x"} gives "message":"x". If nothing follows status, the start of
      // the raw answer is returned instead.
      after_status = after_status || it.key() == "status";
    }
  }
  return text.empty() ? "Ris:" + answer.substr(0, 2000) : text.substr(0, 2000);
}

// --- the listing ------------------------------------------------------------------------------

std::string MgmListingPath(int page_size, int page, const std::string& category_code, const QDateTime& now) {
  // The fixed order by title lets the numbered pages continue one another while the listing does
  // not change. The last parameter is the current time, so the address differs from one second to
  // the next.
  return "/ads/?getFromCookies=false&status=active&order_field=annuncio_titolo&order_direction=asc&numresults=" +
         std::to_string(page_size) + "&page=" + std::to_string(page) + "&multi_publish=0&categoria=" + category_code +
         "&_=" + NowListingSeconds(now);
}

namespace {

// The creation date as seconds: a whole number, or a text holding one.
std::optional<long long> DateSeconds(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_string()) {
    const std::optional<int> seconds = ParseInteger(TrimText(value.get<std::string>()));
    if (seconds) return *seconds;
  }
  return std::nullopt;
}

// Accepts the code as a number or as a text, since a category may come in either form. Both
// 16973824 and " 16973824 " match.
bool IsCode(const nlohmann::json& value, long long code) {
  if (value.is_number_integer()) return value.get<long long>() == code;
  return value.is_string() && TrimText(value.get<std::string>()) == std::to_string(code);
}

// The largest whole "number" member anywhere in the value.
void LargestNumber(const nlohmann::json& value, long long& largest) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "number" && it.value().is_number_integer())
        largest = std::max(largest, it.value().get<long long>());
      // Goes down into every member, whatever its name, so the depth at which the page numbers sit
      // does not matter: {"pages":[{"number":1},{"number":7}]} gives 7.
      LargestNumber(it.value(), largest);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) LargestNumber(item, largest);
  }
}

}  // namespace

// Whole tells a page that was read from a broken one, so an empty listing gives Whole true and
// HasAds false, while an error page leaves both unset. An item without a usable id or date is
// skipped and does not spoil the page.
MgmListingPageRead MgmReadListingPage(std::string_view page) {
  MgmListingPageRead read;
  const nlohmann::json value = JsonObject(page);
  if (!value.is_object() || !value.contains("listing") || !value["listing"].is_array()) return read;
  read.Whole = true;
  const nlohmann::json& listing = value["listing"];
  read.HasAds = !listing.empty() && listing.front().is_object();
  if (read.HasAds && listing.front().contains("adId")) read.FirstId = IdText(listing.front()["adId"]);
  LargestNumber(value, read.LargestNumber);
  for (const nlohmann::json& item : listing) {
    // Tested before adding, so the list can reach one ad more than the limit. That extra ad is the
    // sign that the limit was passed.
    if (read.Ads.size() > kMaxMgmListedAds) break;
    if (!item.is_object() || !item.contains("adId") || !item.contains("creationDate")) continue;
    MgmListedAd ad;
    ad.RemoteId = IdText(item["adId"]);
    const std::optional<long long> seconds = DateSeconds(item["creationDate"]);
    if (ad.RemoteId.empty() || !seconds) continue;
    ad.CreationDate = DateTimeToDbText(QDateTime::fromSecsSinceEpoch(*seconds));
    if (item.contains("externalId") && item["externalId"].is_string())
      ad.ExternalId = item["externalId"].get<std::string>();
    // The two codes are the category_l2 values that GenericVehicleLines sends for campers and
    // commercial vehicles.
    if (item.contains("l2Category"))
      ad.NeedsSubitoAddress = IsCode(item["l2Category"], 16973824) || IsCode(item["l2Category"], 17039360);
    read.Ads.push_back(std::move(ad));
  }
  return read;
}

std::string MgmSubitoNumberFromAddresses(std::string_view answer) {
  // Searches the raw JSON text, where slashes are written with a backslash, so the answer must be
  // passed in undecoded. The number runs up to the next dot: an address ending in 123456.htm gives
  // 123456. No match gives "".
  return ExtractBetween(answer, "https:\\/\\/www.subito.it\\/vi\\/", ".");
}
