/*
 * Imports vehicle ads from two XML feeds by plain text search, without an XML parser.
 * RunVehicleFeed cuts the text into items and gives each one a thread, at most five at a time. A
 * thread reads the fields, looks up a car's version in the catalogue, checks whether the ad is
 * stored, downloads the photos with the database free, and writes ad and photos in one
 * transaction. The threads share one VehicleRun, whose mutex guards the report and the counters,
 * while the database has its own lock. A stored ad is skipped, except that SuperGestionale updates
 * one whose modification text differs.
 */
#include "exchange/vehicle_feeds.h"

#include <QDateTime>

#include <cmath>
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/ad_status.h"
#include "core/database.h"
#include "core/encoding.h"
#include "core/http_helper.h"
#include "core/image_helpers.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "platform/http_client.h"
#include "publishing/new_ad_rows.h"

namespace {

// The leading blank keeps out longer attribute names that end in id. SplitVehicleItems also relies
// on the quote standing at offset 4.
constexpr const char* kIdMarker = " id=\"";
// An item ends at this tag, not at the closing tag of the vehicle, so only elements that stand
// before it are read.
constexpr const char* kItemEnd = "</last_modified>";
// Runs with this many vehicles or more keep no line for each ad; the list of failed photos stops
// at the same number.
constexpr int kReportLimit = 500;
constexpr int kMaxVehicleThreads = 5;
constexpr int kMaxPhotos = 30;
constexpr int kPhotoAttempts = 5;
constexpr const char* kCrLf = "\r\n";
// Identifies the program to the SuperGestionale service.
constexpr const char* kDefaultPassKey = "5b1f0c9e7a3d48e2b6c4f1a09d8e7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a291807";

// One pass that does not search its own output. from must not be empty, or the position would
// never move on.
std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

std::string Element(std::string_view item, const std::string& name) {
  return ExtractBetweenOrToEnd(item, "<" + name + ">", "</" + name + ">");
}

// Only the bare opening tag counts; one with attributes, or an empty element closed in itself, is
// not seen.
bool HasElement(std::string_view item, const std::string& name) {
  return item.find("<" + name + ">") != std::string_view::npos;
}

// Every entry's text of a repeated element inside a block.
std::vector<std::string> Entries(std::string_view block, const std::string& name) {
  std::vector<std::string> out;
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  size_t pos = 0;
  for (size_t start; (start = block.find(open, pos)) != std::string_view::npos;) {
    start += open.size();
    size_t end = block.find(close, start);
    // An entry that is never closed ends the list; the entries before it are kept.
    if (end == std::string_view::npos) break;
    out.emplace_back(block.substr(start, end - start));
    pos = end + close.size();
  }
  return out;
}

std::string Chars(std::string_view text, size_t from, size_t count) {
  // substr throws when the start lies beyond the end, so short dates are caught here; a count that
  // is too large is simply cut.
  if (from >= text.size()) return {};
  return std::string(text.substr(from, count));
}

// "12500.00" gives "12500"; without a dot the whole text stays.
std::string CutAtDot(std::string_view price) { return std::string(price.substr(0, price.find('.'))); }

std::string Now() { return DateTimeToDbText(QDateTime::currentDateTime()); }

// Two blanks become one, three or four become two. One pass is enough for the gap that an empty
// model leaves between make and version in a title.
std::string OneBlankPass(std::string text) { return Replace(text, "  ", " "); }

}  // namespace

// The match is exact, letter case included; a word not listed, or an empty one, gives "5 - Altro".
// The table is built once and only read afterwards, so the vehicle threads can share it.
std::string GestionaleAutoFuel(std::string_view w) {
  static const std::map<std::string, std::string, std::less<>> m = {
      {"Benzina", "1 - Benzina"}, {"Diesel", "2 - Diesel"},          {"Benzina/GPL", "3 - Gpl"},
      {"Elettrica", "4 - Elettrica"}, {"Elettrica/Benzina", "6 - Ibrida"}, {"Benzina/Metano", "7 - Metano"}};
  auto it = m.find(w);
  return it == m.end() ? "5 - Altro" : it->second;
}

// The accented entry is written as UTF-8 bytes, so it matches only when the feed text is in UTF-8.
std::string GestionaleAutoBody(std::string_view w) {
  static const std::map<std::string, std::string, std::less<>> m = {
      {"2/3-Porte", "1 - Utilitaria"}, {"4/5-Porte", "2 - Berlina"},   {"Station Wagon", "3 - Station Wagon"},
      {"Monovolume", "4 - Monovolume"}, {"Fuoristrada", "5 - Fuoristrada/SUV"}, {"Cabrio", "6 - Cabrio"},
      {"Coup\xC3\xA8", "7 - Coup\xC3\xA8"}};
  auto it = m.find(w);
  return it == m.end() ? "10 - Altro" : it->second;
}

std::string GestionaleAutoGearbox(std::string_view w) {
  if (w == "Manuale") return "1 - Manuale";
  if (w == "Automatico") return "2 - Automatico";
  if (w == "Sequenziale") return "3 - Sequenziale";
  return "4 - Altro";
}

// The code is one above the Euro number: "Euro 6" leaves the digit 6 and gives "7 - Euro 6". No
// digit, more than one, or a digit outside 1 to 6 gives an empty text.
std::string GestionaleAutoEmissionClass(std::string_view w) {
  const std::string d = KeepDigits(w);
  if (d.size() == 1 && d[0] >= '1' && d[0] <= '6') return std::to_string(d[0] - '0' + 1) + " - Euro " + d;
  return {};
}

// The code is the number of seats less one up to 9 seats; 10 shares the code of 9, and other
// values give an empty text.
std::string GestionaleAutoSeats(std::string_view w) {
  static const std::map<std::string, std::string, std::less<>> m = {
      {"2", "1 - Posti 2"}, {"3", "2 - Posti 3"}, {"4", "3 - Posti 4"}, {"5", "4 - Posti 5"},
      {"6", "5 - Posti 6"}, {"7", "6 - Posti 7"}, {"8", "7 - Posti 8"}, {"9", "8 - Pi\xC3\xB9 di 8"},
      {"10", "8 - Pi\xC3\xB9 di 8"}};
  auto it = m.find(w);
  return it == m.end() ? std::string() : it->second;
}

std::string GestionaleAutoDoors(std::string_view w) {
  if (w == "2" || w == "3") return "1 - Porte 2/3";
  if (w == "4" || w == "5") return "2 - Porte 4/5";
  if (w == "6" || w == "7") return "3 - Porte 6/7";
  return {};
}

// A missing word counts as used; an unknown one gives an empty text.
std::string GestionaleAutoCondition(std::string_view w) {
  if (w == "usato" || w.empty()) return "1 - Usato";
  if (w == "nuovo") return "3 - Nuovo";
  return {};
}

std::string GestionaleAutoColour(std::string_view w) {
  // The place in this list is the code, so the order must not change: "Nero" is fourth and gives
  // "4 - Nero".
  static const char* colours[] = {"Bianco", "Grigio", "Marrone", "Nero", "Rosso", "Giallo", "Verde", "Blu"};
  for (int i = 0; i < 8; ++i)
    if (w == colours[i]) return std::to_string(i + 1) + " - " + colours[i];
  return {};
}

// Anything but a whole number from 1 to 12 gives an empty text; 3 gives "3 - Marzo".
std::string MonthNumberToLabel(std::string_view number) {
  static const char* months[] = {"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
                                 "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};
  if (!IsInteger(number)) return {};
  const long long n = ParseInteger(number).value_or(0);
  if (n < 1 || n > 12) return {};
  return std::to_string(n) + " - " + months[n - 1];
}

std::string KeepDigits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string KwToCvText(std::string_view kw) {
  if (kw.empty() || !IsInteger(kw)) return {};
  const auto n = ParseInteger(kw);
  if (!n) return {};
  // 85 kW times 1.35962 is 115.57, which is rounded to 116.
  return std::to_string(static_cast<long long>(std::nearbyint(static_cast<double>(*n) * 1.35962)));
}

// The limit itself counts as heavy: 3500 goes to the first class. A weight that is missing or not
// a whole number falls into the lighter one.
std::string CommercialWeightClass(std::string_view weight) {
  if (IsInteger(weight) && ParseInteger(weight).value_or(0) >= 3500) return "1 - Veicoli Industriali oltre i 35q";
  return "8 - Veicoli Commerciali fino a 35q";
}

// Counts markers in the raw text, so a vehicle cut off at the end can be counted here although
// SplitVehicleItems drops it. For GestionaleAuto the total is the number of id attributes, not the
// sum of the three kinds, and root is not looked for.
VehicleFeedCounts CountVehicleFeed(VehicleFeed feed, std::string_view text) {
  VehicleFeedCounts c;
  if (feed == VehicleFeed::GestionaleAuto) {
    c.items = CountOccurrences(kIdMarker, text);
    c.cars = CountOccurrences("<car id=\"", text);
    c.motorbikes = CountOccurrences("<motorbike id=\"", text);
    c.commercial = CountOccurrences("<industrial_vehicle id=\"", text);
  } else {
    c.root = text.find("<brivolampex") != std::string_view::npos;
    c.items = CountOccurrences("<vehicle id=\"", text);
    c.cars = CountOccurrences("<category>2 - Auto</category>", text);
    c.motorbikes = CountOccurrences("<category>3 - Moto e Scooter</category>", text);
    c.commercial = CountOccurrences("<category>4 - Veicoli commerciali</category>", text);
  }
  return c;
}

std::string VehicleFeedCountText(const VehicleFeedCounts& c) {
  return "Sono stati trovati " + std::to_string(c.items) +
         " articoli in questo link, clicca su \"Avvia\" per iniziare l'importazione\r\n(" + std::to_string(c.cars) +
         " Auto, " + std::to_string(c.commercial) + " Veicoli commerciali, " + std::to_string(c.motorbikes) +
         " Moto)";
}

namespace {

// Where the text after the last whole vehicle shows the feed was cut, or "".
std::string FeedCut(VehicleFeed feed, std::string_view tail, std::string_view whole, size_t items) {
  // With 12 whole vehicles read, the message names the 13th.
  const std::string next = "il testo termina a met\xC3\xA0 del veicolo " + std::to_string(items + 1);
  // An id left in the tail belongs to a vehicle whose end marker never came.
  if (tail.find(kIdMarker) != std::string_view::npos) return next;
  if (feed == VehicleFeed::GestionaleAuto) {
    // The cut may also fall inside a start tag, before the id.
    for (const char* start : {"<car", "<motorbike", "<industrial_vehicle"})
      if (tail.find(start) != std::string_view::npos) return next;
    return {};
  }
  // Only a text that opened the root element is expected to close it.
  if (whole.find("<brivolampex") != std::string_view::npos && tail.find("</brivolampex>") == std::string_view::npos)
    return "il testo termina prima della chiusura del feed";
  return {};
}

}  // namespace

// Returns the text and the id of each whole vehicle, in feed order. An item begins at the opening
// quote of its id, so the element name in front is lost; ReadVehicleItem therefore tells the kind
// of vehicle from the elements inside.
std::vector<std::pair<std::string, std::string>> SplitVehicleItems(VehicleFeed feed, std::string_view text,
                                                                   std::string* cut) {
  std::vector<std::pair<std::string, std::string>> items;
  const std::string_view end_marker = kItemEnd;
  size_t pos = 0;
  if (cut) cut->clear();
  while (true) {
    const size_t marker = text.find(kIdMarker, pos);
    if (marker == std::string_view::npos) break;
    // The search starts at the marker, which ties the id to the first end tag behind it; another
    // id in between stays part of the same item.
    const size_t end = text.find(end_marker, marker);
    if (end == std::string_view::npos) break;  // a cut-off tail makes no ad
    const size_t quote = marker + 4;
    // SuperGestionale items keep the end tag, so that last_modified is closed when it is read;
    // SkipStored compares that value.
    const size_t stop = feed == VehicleFeed::SuperGestionale ? end + end_marker.size() : end;
    const std::string_view item = text.substr(quote, stop - quote);
    // Position 0 is the opening quote, so the search starts at 1. With the id A12 the closing
    // quote is at 4, and the id is the three characters from 1. Without a closing quote the id is
    // empty.
    const size_t id_end = item.find('"', 1);
    items.emplace_back(std::string(item), std::string(item.substr(1, id_end == std::string_view::npos ? 0 : id_end - 1)));
    pos = end + end_marker.size();
  }
  if (cut) *cut = FeedCut(feed, text.substr(std::min(pos, text.size())), text, items.size());
  return items;
}

// Works on its arguments alone and touches no database or run state, so it needs no lock. The
// make, model and version fields are left for Catalogue to fill.
VehicleItem ReadVehicleItem(VehicleFeed feed, std::string_view item, const std::string& id) {
  VehicleItem v;
  v.id = id;
  // SkipStored looks up stored ads by this reference, so a change of its form would make them look
  // new.
  v.rif = "Rif." + id;
  v.last_modified = Element(item, "last_modified");
  // Month and year are taken by position: "03/2019" has the month at 0 and the year at 3. A date
  // that is too short leaves the year empty.
  const std::string date = Element(item, "registration_date");
  v.year = Chars(date, 3, 4);
  v.month = MonthNumberToLabel(Chars(date, 0, 2));
  v.price = CutAtDot(Element(item, "customers_price"));
  v.km = Element(item, "km");
  v.kw = Element(item, "kwatt");
  v.cc = Element(item, "cc");
  v.weight = Element(item, "weight");
  // Entries without a big link do not count towards the limit of 30, and the order of the feed is
  // kept.
  for (const std::string& image : Entries(Element(item, "images"), "image")) {
    if (static_cast<int>(v.photo_links.size()) >= kMaxPhotos) break;
    const std::string big = TrimText(Element(image, "big"));
    if (!big.empty()) v.photo_links.push_back(big);
  }
  if (feed == VehicleFeed::GestionaleAuto) {
    // This code marks a car and is asked for first; without it, vehicle_class marks a commercial
    // vehicle, and the rest are motorbikes.
    if (HasElement(item, "infocar_code")) {
      v.kind = VehicleKind::Car;
      // Only the first six characters are used for the search in the catalogue.
      v.version_code = Chars(Element(item, "infocar_code"), 0, 6);
    } else {
      v.kind = HasElement(item, "vehicle_class") ? VehicleKind::Commercial : VehicleKind::Motorbike;
    }
    v.title = OneBlankPass(TrimText(Element(item, "make") + " " + Element(item, "model") + " " + Element(item, "version")));
    // Standard options come first and extras after them, one on each line, whatever their order in
    // the feed.
    std::string options;
    const std::string block = Element(item, "options");
    for (const std::string& o : Entries(block, "standard_option")) options += o + kCrLf;
    for (const std::string& o : Entries(block, "extra")) options += o + kCrLf;
    const std::string description = TrimText(FilterAllowedChars(Element(item, "additional_informations")));
    v.text = v.title + kCrLf + kCrLf + description + kCrLf + kCrLf + "Optional addizionali:" + kCrLf + options;
    v.fuel = GestionaleAutoFuel(Element(item, "fuel"));
    v.body = GestionaleAutoBody(Element(item, "body"));
    v.gearbox = GestionaleAutoGearbox(Element(item, "gearbox"));
    v.emission = GestionaleAutoEmissionClass(Element(item, "emission_class"));
    v.seats = GestionaleAutoSeats(Element(item, "seats"));
    v.doors = GestionaleAutoDoors(Element(item, "doors"));
    v.condition = GestionaleAutoCondition(Element(item, "usage"));
    v.colour = GestionaleAutoColour(Element(Element(item, "exterior"), "color"));
    // Horsepower is worked out from the kilowatts here; the other feed brings its own cv.
    v.cv = KwToCvText(v.kw);
  } else {
    // id_marca decides for a car before the category is looked at. Any category other than the two
    // named below becomes a camper.
    if (HasElement(item, "id_marca")) {
      v.kind = VehicleKind::Car;
    } else {
      const std::string category = Element(item, "category");
      v.kind = category == "3 - Moto e Scooter"         ? VehicleKind::Motorbike
               : category == "4 - Veicoli commerciali" ? VehicleKind::Commercial
                                                        : VehicleKind::Camper;
    }
    v.version_code = Element(item, "id_allestimento");
    v.title = DecodeBasicHtmlEntities(OneBlankPass(TrimText(Element(item, "subject"))));
    v.text = DecodeBasicHtmlEntities(TrimText(FilterAllowedChars(Element(item, "description"))));
    // These values are taken as they come, while emission class, seats, doors and colour below go
    // through GetItemCode.
    v.fuel = Element(item, "fuel");
    v.body = Element(item, "body");
    v.gearbox = Element(item, "gearbox");
    v.condition = Element(item, "usage");
    v.cv = Element(item, "cv");
    v.emission = GetItemCode(Element(item, "emission_class"));
    v.seats = GetItemCode(Element(item, "seats"));
    v.doors = GetItemCode(Element(item, "doors"));
    v.colour = GetItemCode(Element(item, "colore"));
  }
  return v;
}

// A link that already has a question mark gets the key as a further parameter, any other link as
// its first.
std::string SuperGestionaleFeedUrl(const std::string& link, const std::string& pass_key) {
  return link + (link.find('?') == std::string::npos ? "?" : "&") + "passkey=" + pass_key;
}

std::string SuperGestionalePassKey() {
  std::string key;
  // Trouble with the settings file and an empty key both lead to the built-in one, so the result
  // is not empty.
  try {
    key = TrimText(IniFile(SettingsFilePath()).ReadString("Supergestionale", "passkey", kDefaultPassKey));
  } catch (const std::exception&) {
  }
  return key.empty() ? kDefaultPassKey : key;
}

namespace {

// These texts are stored as the type of the ad and are also handed to InsertNewAdPortalRows.
const char* TypeOf(VehicleKind kind) {
  switch (kind) {
    case VehicleKind::Car: return "2 - Auto";
    case VehicleKind::Motorbike: return "3 - Moto e Scooter";
    case VehicleKind::Commercial: return "4 - Veicoli commerciali";
    case VehicleKind::Camper: return "34 - Caravan e Camper";
  }
  return "";
}

struct Photo {
  std::string data, thumbnail, indice;  // base64 photo and thumbnail, attempt number
};

// The run's shared state: counters, report lists and the running vehicles, under its own lock.
// Every vehicle thread is joined before the run returns, so none outlives it.
class VehicleRun {
 public:
  // inputs and env are kept as references and must outlive the run. total is fixed before the
  // first thread starts, so it is read without the lock.
  VehicleRun(VehicleFeed feed, const ImportInputs& inputs, const ImportEnvironment& env, int total)
      : feed_(feed), inputs_(inputs), env_(env), total_(total) {}

  void Vehicle(int row, const std::string& item_text, const std::string& id);
  ImportReport report;
  // Guards report and done, and in RunVehicleFeed also the count of running threads. It is not
  // recursive: Line takes it itself, so its caller must not hold it.
  std::mutex mutex;
  int done = 0;

 private:
  // Called from the vehicle threads, so the row callback must be able to run on several of them at
  // once.
  void Row(int row, const std::string& caption, const std::string& status) {
    if (env_.row) env_.row(row, caption, status);
  }
  void Catalogue(VehicleItem& v);
  std::string Insert(const VehicleItem& v);
  void UpdateAd(const std::string& id, const VehicleItem& v);
  std::vector<Photo> FetchPhotos(const VehicleItem& v, int row, bool& all_fetched);
  void StorePhotos(const std::string& id, const std::vector<Photo>& photos, bool replace);
  bool SkipStored(int row, const VehicleItem& v, std::string& ad_id, bool& updated);
  bool Store(std::string& ad_id, bool updated, const VehicleItem& v, const std::vector<Photo>& photos,
             bool store_photos);
  void Line(std::vector<std::string>& list, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    if (total_ < kReportLimit) list.push_back(line);
  }

  VehicleFeed feed_;
  const ImportInputs& inputs_;
  const ImportEnvironment& env_;
  int total_;
};

// Fills make, model and version of a car. Without a code, a catalogue or a match, or after an
// error, the import goes on with what the ad has.
void VehicleRun::Catalogue(VehicleItem& v) {
  if (v.kind != VehicleKind::Car || v.version_code.empty() || !ConverterDatabase) return;
  try {
    const bool gestionale = feed_ == VehicleFeed::GestionaleAuto;
    // GestionaleAuto codes are looked up as allestimento, those of SuperGestionale as
    // id_allestimento; this is why the version below takes its code from two places.
    ResultTable row = ConverterDatabase->Query(gestionale ? "SELECT * FROM converter_auto WHERE allestimento = ? LIMIT 1"
                                                          : "SELECT * FROM converter_auto WHERE id_allestimento = ? LIMIT 1",
                                               {v.version_code});
    if (row.RowCount() == 0) return;
    v.make = row.Field(0, "marca") + " - " + row.Field(0, "marcaname");
    v.model = row.Field(0, "modello") + " - " + row.Field(0, "modelloname");
    v.version = (gestionale ? v.version_code : row.Field(0, "allestimento")) + " - " + row.Field(0, "allestimentoname");
  } catch (const std::exception&) {
  }
}

// Under DatabaseLock, inside a transaction.
std::string VehicleRun::Insert(const VehicleItem& v) {
  SqliteDb& db = *env_.db;
  const std::string now = Now();
  const std::string type = TypeOf(v.kind);
  const std::string& seller_region = inputs_.seller.region;
  // For SuperGestionale the feed's modification text is stored, since a later run compares it with
  // the feed; GestionaleAuto gets the time of the import.
  db.Execute("INSERT INTO table_annunci (id, titolo, testo, type, prezzo, hidephone, vendicome, datainserimento, "
             "status, skippreview, link, idsubito, rif, regione, citta, provincia, autoup, autopageup, note, preferito, "
             "locked, datavendita, telefono, map, datapubblicazione, linkimage, pagina, visite, mail, gruppo, adid, "
             "webid, datawebid, vat, gruppo2, preferiti, ultimamodifica) VALUES (NULL, ?, ?, ?, ?, '0', '0', ?, ?, "
             "'0', '', '', ?, ?, ?, ?, '0', '10', '', '0', '0', '', '', '', '', '', '', '', '', '', '', '', '', '-1', "
             "'', '-', ?)",
             {v.title, v.text, type, v.price, now, AdStatus::Ready, v.rif, seller_region, inputs_.seller.city,
              inputs_.seller.province, feed_ == VehicleFeed::SuperGestionale ? v.last_modified : now});
  // Must be read before any further insert, because the next one would change the value.
  const std::string id = std::to_string(db.LastInsertRowId());
  InsertNewAdPortalRows(db, id, type);
  // The details go into a table chosen by kind; a camper has none and keeps only the ad and what
  // InsertNewAdPortalRows adds.
  switch (v.kind) {
    case VehicleKind::Car:
      db.Execute("INSERT INTO table_auto (id, idannuncio, marca, modello, allestimento, anno, km, carburante, "
                 "tipologia, cambio, classeemissioni, posti, porte, colore, mese, status, cv, kw, mg_carbrand, "
                 "mg_carmodel, mg_codice, mg_optional) VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                 "'', '', '', '')",
                 {id, v.make, v.model, v.version, v.year, v.km, v.fuel, v.body, v.gearbox, v.emission, v.seats,
                  v.doors, v.colour, v.month, v.condition, v.cv, v.kw});
      break;
    case VehicleKind::Motorbike:
      db.Execute("INSERT INTO table_moto (id, idannuncio, marca, modello, allestimento, anno, km, cilindrata, "
                 "tipologia, status, mese) VALUES (NULL, ?, '', '', '', ?, ?, ?, '', ?, ?)",
                 {id, v.year, v.km, v.cc, v.condition, v.month});
      break;
    case VehicleKind::Commercial:
      // Km, month and year go into additional, additional2 and additional3; UpdateAd must keep the
      // same places.
      db.Execute("INSERT INTO table_generico (id, idannuncio, tipologia, status, categoria, additional, additional2, "
                 "additional3, additional4) VALUES (NULL, ?, ?, ?, 'VEICOLICOMMERCIALI', ?, ?, ?, '')",
                 {id, CommercialWeightClass(v.weight), v.condition, v.km, v.month, v.year});
      break;
    case VehicleKind::Camper:
      break;
  }
  return id;
}

// Under DatabaseLock, inside a transaction; the portal rows and the mg_ details stay.
void VehicleRun::UpdateAd(const std::string& id, const VehicleItem& v) {
  // Reached only for SuperGestionale, as SkipStored marks no other ad as changed. Status,
  // reference and insertion date are left alone. The new modification text makes later runs skip
  // the ad until the feed changes again.
  SqliteDb& db = *env_.db;
  db.Execute("UPDATE table_annunci SET titolo = ?, testo = ?, type = ?, prezzo = ?, regione = ?, citta = ?, "
             "provincia = ?, ultimamodifica = ? WHERE id = ?",
             {v.title, v.text, TypeOf(v.kind), v.price, inputs_.seller.region, inputs_.seller.city,
              inputs_.seller.province, v.last_modified, id});
  switch (v.kind) {
    case VehicleKind::Car:
      db.Execute("UPDATE table_auto SET marca = ?, modello = ?, allestimento = ?, anno = ?, km = ?, carburante = ?, "
                 "tipologia = ?, cambio = ?, classeemissioni = ?, posti = ?, porte = ?, mese = ?, status = ?, cv = ?, "
                 "kw = ?, colore = ? WHERE idannuncio = ?",
                 {v.make, v.model, v.version, v.year, v.km, v.fuel, v.body, v.gearbox, v.emission, v.seats, v.doors,
                  v.month, v.condition, v.cv, v.kw, v.colour, id});
      break;
    case VehicleKind::Motorbike:
      db.Execute("UPDATE table_moto SET anno = ?, km = ?, cilindrata = ?, status = ?, mese = ? WHERE idannuncio = ?",
                 {v.year, v.km, v.cc, v.condition, v.month, id});
      break;
    case VehicleKind::Commercial:
      db.Execute("UPDATE table_generico SET additional = ?, additional2 = ?, additional3 = ?, tipologia = ?, "
                 "status = ? WHERE idannuncio = ?",
                 {v.km, v.month, v.year, CommercialWeightClass(v.weight), v.condition, id});
      break;
    case VehicleKind::Camper:
      break;
  }
}

// Outside DatabaseLock: every photo fetched and prepared, each with its attempt number.
std::vector<Photo> VehicleRun::FetchPhotos(const VehicleItem& v, int row,
                                                                         bool& all_fetched) {
  std::vector<Photo> photos;
  all_fetched = true;
  platform::HttpClient client;
  client.SetAccept("text/html; */*");
  client.SetReadTimeout(std::chrono::milliseconds(20000));
  client.SetUserAgent(GetUserAgent());
  client.SetMaxAnswerBytes(30u * 1024 * 1024);
  // Counts the tries over all photos, failed ones included, and becomes the stored indice. If the
  // first photo needs two tries and the second one, they get 2 and 3: numbers may be missing, but
  // the order holds.
  int attempt = 0;
  for (size_t k = 0; k < v.photo_links.size(); ++k) {
    Row(row, v.title, "Download immagine " + std::to_string(k + 1) + "/" + std::to_string(v.photo_links.size()));
    bool fetched = false;
    for (int tries = 0; tries < kPhotoAttempts && !fetched; ++tries) {
      ++attempt;
      platform::HttpResponse answer = client.Get(v.photo_links[k]);
      // A photo that does not exist is given up at once. Other failures, a picture that cannot be
      // prepared among them, are tried again, up to five tries for each photo.
      if (answer.status == 404) break;
      if (!answer.Ok() || answer.status != 200 || answer.body.empty()) continue;
      const std::string jpeg = PrepareImportedPhoto(answer.body, inputs_.resize, nullptr);
      if (jpeg.empty()) continue;
      // Encoded here, so that the database hold is short.
      photos.push_back({Base64EncodeString(jpeg), MakeThumbnailBase64(jpeg), std::to_string(attempt)});
      fetched = true;
    }
    if (!fetched) {
      // A lost photo does not stop the ad, but it tells Vehicle not to replace the photos of a
      // stored one.
      all_fetched = false;
      std::lock_guard<std::mutex> lock(mutex);
      if (report.photo_problems.size() < kReportLimit) report.photo_problems.push_back(v.title + " - " + v.photo_links[k]);
    }
  }
  return photos;
}

// Inside the caller's transaction.
void VehicleRun::StorePhotos(const std::string& id, const std::vector<Photo>& photos, bool replace) {
  SqliteDb& db = *env_.db;
  if (replace) {
    // Photo and thumbnail lie in two tables under the same indice, so both tables are emptied
    // together.
    db.Execute("DELETE FROM dbfoto.table_foto WHERE idannuncio = ?", {id});
    db.Execute("DELETE FROM table_fotosmall2 WHERE idannuncio = ?", {id});
  }
  for (const Photo& photo : photos) {
    db.Execute("INSERT INTO dbfoto.table_foto (id, idannuncio, data, indice, datasmall) VALUES (NULL, ?, ?, ?, '')",
               {id, photo.data, photo.indice});
    db.Execute("INSERT INTO table_fotosmall2 (id, idannuncio, data, indice) VALUES (NULL, ?, ?, ?)",
               {id, photo.thumbnail, photo.indice});
  }
}

// Under DatabaseLock: true when an ad with this reference is stored and unchanged (the skip is
// counted and listed); a changed one sets ad_id and updated.
bool VehicleRun::SkipStored(int row, const VehicleItem& v, std::string& ad_id, bool& updated) {
  // NOCASE ignores letter case for A to Z only.
  ResultTable found = env_.db->Query(
      "SELECT rif, id, titolo, ultimamodifica FROM table_annunci WHERE rif = ? COLLATE NOCASE LIMIT 1", {v.rif});
  if (found.RowCount() == 0) return false;
  const bool super = feed_ == VehicleFeed::SuperGestionale;
  // The texts are compared for being different, not for which is later. An item without
  // last_modified counts as unchanged, and so does any stored GestionaleAuto ad.
  const bool changed = super && !v.last_modified.empty() && v.last_modified != found.Field(0, "ultimamodifica");
  if (!changed) {
    // Stands before the lock below, because Line takes the same mutex.
    Line(report.skipped_lines, ImportLogLine("Annuncio Saltato", found.Field(0, "titolo"), ""));
    std::lock_guard<std::mutex> lock(mutex);
    ++report.skipped;
    // The row callback runs here with the run's mutex and the database lock held, so it must be
    // brief and must not wait for another vehicle.
    Row(row, found.Field(0, "titolo"), "Saltato");
    return true;
  }
  // The caller gets false here just as for a new ad; updated tells the two apart.
  ad_id = found.Field(0, "id");
  updated = true;
  return false;
}

// The ad and its photos in one transaction; false, with nothing written, when it failed.
bool VehicleRun::Store(std::string& ad_id, bool updated, const VehicleItem& v, const std::vector<Photo>& photos,
                       bool store_photos) {
  SqliteDb& db = *env_.db;
  try {
    db.BeginTransaction();
    if (updated)
      UpdateAd(ad_id, v);
    else
      ad_id = Insert(v);
    if (store_photos) StorePhotos(ad_id, photos, updated);
    db.Commit();
    return true;
  } catch (const std::exception& e) {
    // The rollback may fail as well; its error is dropped so that the first one is the one
    // reported.
    try {
      db.Rollback();
    } catch (...) {
    }
    AppendLogLine("Importazione veicoli: " + v.rif + " non salvato: " + e.what());
    std::lock_guard<std::mutex> lock(mutex);
    // The old value is tested, so the reason kept is that of the first failure, while every
    // failure is counted.
    if (report.not_saved++ == 0) report.not_saved_reason = e.what();
    return false;
  }
}

// Takes the database lock twice, for the check and for the write, and leaves it free during the
// downloads so that slow photos do not hold up the other vehicles.
void VehicleRun::Vehicle(int row, const std::string& item_text, const std::string& id) {
  Row(row, "Lettura...", "In corso...");
  VehicleItem v = ReadVehicleItem(feed_, item_text, id);
  Catalogue(v);
  Row(row, v.title, "Verifica...");
  std::string ad_id;
  bool updated = false;
  {
    DatabaseLockGuard guard;
    // An unchanged ad ends here, before any photo is fetched.
    if (SkipStored(row, v, ad_id, updated)) return;
  }
  Row(row, v.title, "Download dettagli");
  bool all_fetched = true;
  const auto photos = FetchPhotos(v, row, all_fetched);
  {
    // The match is taken again in the hold of the write: the same vehicle is never added twice.
    DatabaseLockGuard guard;
    // Another thread may have stored the same reference during the downloads. An ad already marked
    // for update has its ad_id and is not checked again.
    if (!updated && SkipStored(row, v, ad_id, updated)) return;
    // An updated ad keeps its photos unless every new one arrived.
    const bool store_photos = !updated || (all_fetched && !v.photo_links.empty());
    if (!Store(ad_id, updated, v, photos, store_photos)) {
      Row(row, v.title, "Errore");
      return;
    }
  }
  // An update goes into the same list as new ads but does not raise added, so the end text does
  // not count it.
  if (updated) {
    Line(report.added_lines, ImportLogLine("Aggiornato", v.title, v.price));
  } else {
    Line(report.added_lines, ImportLogLine("Aggiunto", v.title, v.price));
    std::lock_guard<std::mutex> lock(mutex);
    ++report.added;
  }
  Row(row, v.title, updated ? "Aggiornato!" : "Inserito!");
}

// One run at a time per feed: an unattended run and a manual one never write the same vehicles together.
std::mutex& FeedRunMutex(VehicleFeed feed) {
  // With one mutex for each feed, a second run of the same feed waits for the first to end, while
  // the two feeds can run side by side.
  static std::mutex gestionale, super;
  return feed == VehicleFeed::GestionaleAuto ? gestionale : super;
}

}  // namespace

ImportReport RunVehicleFeed(VehicleFeed feed, const std::string& source, const ImportInputs& inputs,
                            const ImportEnvironment& env) {
  std::lock_guard<std::mutex> one_run(FeedRunMutex(feed));
  std::string text = source;
  // A model tag directly followed by a line break is renamed, so that the lookup of model passes
  // it over and finds one whose text starts on the same line.
  if (feed == VehicleFeed::GestionaleAuto)
    text = Replace(Replace(text, "<model>\r\n", "<fakemodel>\r\n"), "<model>\n", "<fakemodel>\n");
  std::string cut;
  const auto items = SplitVehicleItems(feed, text, &cut);
  // Counts a cut-off vehicle as well, so total can be higher than the number of items, and
  // progress then ends below it.
  const int total = CountOccurrences(kIdMarker, text);
  VehicleRun run(feed, inputs, env, total);
  // Without a stop flag the run cannot be interrupted.
  auto stopped = [&] { return env.stop && env.stop->load(); };

  std::deque<std::thread> threads;
  std::condition_variable slot_free;
  // Guarded by run.mutex, whereas started is touched by this thread alone.
  int running = 0;
  int started = 0;
  for (const auto& [item_text, id] : items) {
    {
      std::unique_lock<std::mutex> lock(run.mutex);
      // Waits at most 10 ms at a time, so that the loop below notices a stop even when no vehicle
      // ends. The predicate makes it return at once when a place is free.
      slot_free.wait_for(lock, std::chrono::milliseconds(10), [&] { return running < kMaxVehicleThreads; });
      while (running >= kMaxVehicleThreads && !stopped())
        slot_free.wait_for(lock, std::chrono::milliseconds(10), [&] { return running < kMaxVehicleThreads; });
    }
    // No new vehicle starts after a stop; those already running are finished and joined below.
    if (stopped()) break;
    ++started;
    if (env.status) env.status("Importazione annuncio " + std::to_string(started) + " di " + std::to_string(total));
    {
      std::lock_guard<std::mutex> lock(run.mutex);
      // Raised before the thread exists; if the thread did it itself, the loop could start more
      // than five before the count caught up.
      ++running;
    }
    const int row = started;
    // row, item_text and id are copied because the loop moves on while the thread works. The rest
    // is captured by reference and must live until the joins below.
    threads.emplace_back([&, row, item_text = item_text, id = id] {
      // An exception that left the thread function would end the whole program.
      try {
        run.Vehicle(row, item_text, id);
      } catch (const std::exception& e) {
        AppendLogLine("Importazione veicoli: elemento " + id + " non importato: " + e.what());
      }
      // Called after a skip or a logged failure too, so the row does not stay open.
      if (env.row_done) env.row_done(row);
      int done;
      {
        std::lock_guard<std::mutex> lock(run.mutex);
        --running;
        // Copied under the lock because progress is reported after its release. Two threads may
        // therefore report out of order, 4 before 3.
        done = ++run.done;
      }
      slot_free.notify_all();
      if (env.progress) env.progress(done, total);
    });
    // Ended threads are joined as the run goes, so at most a handful are kept.
    while (threads.size() > static_cast<size_t>(kMaxVehicleThreads) * 2) {
      // The oldest thread is joined first, even if later ones have already ended, so one slow
      // vehicle can delay new starts once eleven threads are held.
      threads.front().join();
      threads.pop_front();
    }
  }
  for (std::thread& t : threads) t.join();  // nothing the threads share is freed before this
  // The threads have all ended, so the report is moved without the lock.
  ImportReport report = std::move(run.report);
  // Read anew, so a stop set after the last vehicle was started is still reported.
  report.stopped = stopped();
  const std::string counts =
      std::to_string(report.added) + " annunci inseriti, " + std::to_string(report.skipped) + " annunci saltati";
  // A cut feed is still imported up to the cut; the reason goes into the report, the log and the
  // end text, with a wording of its own when the user also stopped the run.
  if (!cut.empty()) {
    report.incomplete = true;
    report.incomplete_reason = cut;
    AppendLogLine("Importazione veicoli: feed incompleto: " + cut);
    report.end_text = report.stopped ? "Interrotto dall'utente, " + counts + ". Feed incompleto: " + cut + "."
                                     : "Feed incompleto: " + cut + ". Importati solo gli articoli completi precedenti: " +
                                           counts;
    AddNotSavedToEndText(report);
    return report;
  }
  report.end_text = std::string(report.stopped ? "Interrotto dall'utente, " : "Operazione completata, ") + counts;
  AddNotSavedToEndText(report);
  return report;
}
