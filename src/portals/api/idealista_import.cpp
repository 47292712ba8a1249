/*
 * Brings the properties listed under an Idealista account into the local database as ads.
 * IdealistaImportStart copies the request and the settings into a run and starts the list thread,
 * which fetches the property list and hands each wanted entry to a worker of its own, with at most
 * Run.Concurrent of them at work. A worker turns the JSON into the ad editor's values, then
 * creates the ad or updates the one already linked to that property id, and fetches the photos
 * last. Workers share the result lists and the Running count, both guarded by Lock. The list
 * thread waits for its workers before Report reads those lists.
 */
#include "portals/api/idealista_import.h"

#include <QImage>
#include <QLabel>
#include <QTreeWidget>

#include <array>

#include <chrono>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/database.h"
#include "core/ad_status.h"
#include "core/ebay_category.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/api/idealista_json.h"
#include "portals/api/idealista_protocol.h"
#include "publishing/connector_table.h"
#include "publishing/engine_timing.h"
#include "publishing/form_invio_portali.h"
#include "publishing/new_ad_rows.h"
#include "publishing/services.h"

namespace {

// The most photos taken for one property. Addresses past it are left out without counting as a
// failure: 34 addresses with 30 good downloads still make a whole set.
constexpr int kMaxPhotos = 30;
// Tries for one image. The pause comes between tries and not after the last, so five failed tries
// make four pauses.
constexpr int kAttempts = 5;

// The ad editor's activity entries, by the portal's code.
const char* const kActivityEntries[] = {
    "1 - Bed & Breakfast", "2 - Hotel", "3 - Agriturismo", "4 - Altre strutture ricettive", "5 - Bar",
    "6 - Cocktail bar", "7 - Caffetteria", "8 - Discoteca", "9 - Pub", "10 - Rosticceria", "11 - Paninoteca",
    "12 - Bar sulla spiaggia", "13 - Pizzeria", "14 - Ristorante", "15 - Asporto",
    "16 - Altre attività di ristorazione", "17 - Macelleria", "18 - Fruttivendolo", "19 - Gelateria",
    "20 - Panificio", "21 - Pasticceria", "22 - Supermercato", "23 - Alimentari", "24 - Enoteca",
    "25 - Altre attività alimentari", "26 - Tabaccheria", "27 - Farmacia", "28 - Edicola", "29 - Concessionaria",
    "30 - Ferramenta", "31 - Fioraio", "32 - Erboristeria", "33 - Cartoleria", "34 - Negozio di cosmetici",
    "35 - Negozio di elettronica e informatica", "36 - Casalinghi", "37 - Negozio di abbigliamento",
    "38 - Altre attività commerciali", "39 - Centro educativo", "40 - Centro estetico", "41 - Parrucchiere",
    "42 - Centro benessere", "43 - Centro fitness", "44 - Palestra", "45 - Agenzia immobiliare", "46 - Clinica",
    "47 - Officina / Riparazioni", "48 - Altre attività di servizi", "49 - Laboratorio", "50 - Magazzino",
    "51 - Altre attività commerciali", "52 - Studio dentistico", "53 - Studio di fisioterapia",
    "54 - Clinica veterinaria", "55 - Azienda agricola"};

// A property's value of the key, as text.
std::string Field(const IdealistaJson& property, const char* key) {
  // The key may be missing, and the null pointer is then passed straight on, so this relies on
  // IdealistaValueText accepting null. The readers below take an empty text as "not given".
  return IdealistaValueText(IdealistaPropertyField(property, key));
}

// The member key of the property's group object (address, features, operation), as text.
std::string GroupField(const IdealistaJson& property, const char* group, const char* key) {
  // A missing group gives an empty text, the same as a missing key inside it, so callers need no
  // check for either.
  const IdealistaJson* part = IdealistaMember(property, group);
  return part == nullptr ? std::string() : IdealistaValueText(IdealistaMember(*part, key));
}

// Only the exact text "true" counts. A missing key and any other value both read as false, so a
// caller that must tell "no" from "not given" has to look for the key itself, as the detail update
// does.
bool IsTrue(const IdealistaJson& property, const char* key) { return Field(property, key) == "true"; }

// The yes/no form the ad tables store: "-1" for yes, "0" for no.
std::string TrueFlag(const IdealistaJson& property, const char* key) { return IsTrue(property, key) ? "-1" : "0"; }

// A key that is not in the table gives an empty string, so a new code from the portal leaves the
// editor's field blank instead of stopping the import.
std::string Pick(const std::map<std::string, std::string>& table, const std::string& key) {
  auto it = table.find(key);
  return it == table.end() ? std::string() : it->second;
}

// Pauses are multiplied by PauseScale and cut to whole milliseconds: 500 at a scale of 0.5 sleeps
// 250, and a scale of 0 skips the sleep.
void Wait(int ms) {
  const int scaled = static_cast<int>(ms * IdealistaTiming().PauseScale);
  if (scaled > 0) std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

std::string Now() { return DateTimeToDbText(EngineNow()); }

}  // namespace

// Fills the three places from the town's ISTAT code, each in the form "code - name". An empty
// code, no converter database or no matching row leaves the caller's strings as they were. A
// failed query is swallowed, because an ad without a place is still worth importing.
void IdealistaGeoFromIstat(const std::string& istat, std::string& region, std::string& province, std::string& town) {
  if (istat.empty() || !ConverterDatabase) return;
  try {
    ResultTable r = ConverterDatabase->Query("SELECT * FROM table_region WHERE cittacode = ? LIMIT 1", {istat});
    if (r.RowCount() == 0) return;
    region = r.Field(0, "regionecode") + " - " + r.Field(0, "regione");
    province = r.Field(0, "provinciacode") + " - " + r.Field(0, "provincia");
    town = r.Field(0, "cittacode") + " - " + r.Field(0, "citta");
  } catch (const std::exception&) {
  }
}

// Goes from postal code to ISTAT code and leaves the rest to IdealistaGeoFromIstat. LIMIT 1 takes
// a single town where several share the postal code. An empty result ends in that method's own
// check and changes nothing.
void IdealistaGeoFromPostalCode(const std::string& cap, std::string& region, std::string& province,
                                std::string& town) {
  if (cap.empty() || !ConverterDatabase) return;
  try {
    const std::string istat =
        ConverterDatabase->Query("SELECT istat FROM istat_cap WHERE cap = ? LIMIT 1", {cap}).Scalar();
    IdealistaGeoFromIstat(istat, region, province, town);
  } catch (const std::exception&) {
  }
}

// Translates one property into the texts the ad editor and its tables use, without writing
// anything. A value that is missing or unknown mostly stays empty here. Whether an empty value may
// overwrite a stored one is decided later, in the worker's detail update, which looks at the JSON
// again.
IdealistaPropertyValues IdealistaReadProperty(const IdealistaJson& p) {
  IdealistaPropertyValues v;
  v.PropertyId = IdealistaPropertyId(p);
  v.Price = IdealistaPriceOf(p);
  // Only "sale" gives "-1". Any other operation, a missing one included, reads as not for sale.
  v.ForSale = GroupField(p, "operation", "type") == "sale" ? "-1" : "0";
  v.State = TrimText(IdealistaValueText(IdealistaMember(p, "state")));
  v.Description = IdealistaItalianDescription(p);
  v.ContactId = IdealistaLeadingDigits(IdealistaValueText(IdealistaMember(p, "contactId")));
  v.Type = IdealistaValueText(IdealistaMember(p, "type"));
  // For each portal type: the ad category, the word that opens the title, and a marker that splits
  // category 30 into land and rustic building. The map is static and built once. C++ guarantees
  // that its first initialisation is done by one thread while others wait, which matters because
  // several workers call this at once.
  static const std::map<std::string, std::array<const char*, 3>> types = {
      {"commercial", {"8 - Uffici e Locali commerciali", "Locale commerciale", ""}},
      {"office", {"8 - Uffici e Locali commerciali", "Locale commerciale", ""}},
      {"flat", {"7 - Appartamenti", "Appartamento", ""}},
      {"building", {"7 - Appartamenti", "Appartamento", ""}},
      {"house", {"29 - Ville singole e a schiera", "Villa", ""}},
      {"countryhouse", {"30 - Terreni e rustici", "Terreno-rustico", "rustico"}},
      {"land", {"30 - Terreni e rustici", "Terreno-rustico", "terreno"}},
      {"garage", {"31 - Garage e box", "Garage", ""}},
      {"storage", {"31 - Garage e box", "Garage", ""}},
      {"room", {"43 - Camere/Posti letto", "Camera-Posto letto", ""}}};
  if (auto it = types.find(v.Type); it != types.end()) {
    v.CategoryLabel = it->second[0];
    v.KindWord = it->second[1];
    v.LandMarker = it->second[2];
  } else {
    // An unknown type keeps its raw name as the label. The worker takes the category code from
    // this label and skips the property if that code is not supported.
    v.CategoryLabel = v.Type;
  }
  // The type inside features says different things for different properties: here it is the kind
  // of land, and RoomType below reads the same text. A value outside the three known ones is
  // passed on unchanged.
  const std::string land = GroupField(p, "features", "type");
  v.LandType = land == "urban" ? "Urbano" : land == "countrybuildable" ? "Edificabile"
               : land == "countrynonbuildable"                       ? "Non edificabile"
                                                                     : land;
  v.OnlyLand = land == "countrynonbuildable" ? "-1" : "0";
  v.Electricity = TrueFlag(p, "electricity");
  v.RoadAccess = TrueFlag(p, "roadAccess");
  const std::string cap = Field(p, "postalCode");
  // The postal code has priority. nsiCode is looked at only when the answer has no postal code at
  // all, not when the postal code finds no town.
  if (!cap.empty()) IdealistaGeoFromPostalCode(cap, v.Region, v.Province, v.Town);
  else IdealistaGeoFromIstat(Field(p, "nsiCode"), v.Region, v.Province, v.Town);
  const IdealistaJson* lat = IdealistaPropertyField(p, "latitude");
  const IdealistaJson* lon = IdealistaPropertyField(p, "longitude");
  // Map is written only if both coordinates are JSON numbers and their text form passes the number
  // check too; otherwise it stays empty. Latitude 45.5 and longitude 9.25 give "45.5,9.25,1".
  if (lat != nullptr && lat->is_number() && lon != nullptr && lon->is_number() &&
      IdealistaIsJsonNumber(IdealistaValueText(lat)) && IdealistaIsJsonNumber(IdealistaValueText(lon)))
    v.Map = IdealistaValueText(lat) + "," + IdealistaValueText(lon) + ",1";
  v.Area = IdealistaLeadingDigits(Field(p, "areaConstructed"));
  // Falls back to the plot's area when the constructed area gives no digits, as for land without a
  // building. The detail update follows the same pair of keys when it decides whether the area is
  // known.
  if (v.Area.empty()) v.Area = IdealistaLeadingDigits(Field(p, "areaPlot"));
  const std::string rooms = TrimText(Field(p, "rooms"));
  // Two forms are kept, because the tables differ: 12 rooms give RawRooms "12" and RoomsText "Più
  // di 10", while 10 gives "10" for both. A negative number or a text that is no integer leaves
  // both empty.
  if (std::optional<int> n = ParseInteger(rooms); n && *n >= 0) {
    v.RawRooms = std::to_string(*n);
    v.RoomsText = *n > 10 ? "Più di 10" : v.RawRooms;
  }
  v.Smokers = IsTrue(p, "smokingAllowed") ? "1 - Si" : "2 - No";
  v.RoomType = land == "shared_flat" ? "1 - Singola" : "2 - In condivisione";
  // Both new-development codes, under construction and finished, end in the same editor entry. A
  // code outside the table leaves the condition empty.
  v.Condition = Pick({{"good", "30 - Buono - abitabile"},
                      {"toRestore", "40 - Da ristrutturare"},
                      {"fullyReformed", "20 - Ottimo - ristrutturato"},
                      {"new_development_in_construction", "10 - Nuova costruzione"},
                      {"new_development_finished", "10 - Nuova costruzione"}},
                     Field(p, "conservation"));
  // The number before the dash is the editor's entry, not the floor: portal floor "3" becomes "7 -
  // 3". Floors 8 and 9 share the last entry.
  v.Floor = Pick({{"bj", "4 - 0"}, {"en", "3 - Rialzato"}, {"ss", "2 - Seminterrato"}, {"st", "1 - Interrato"},
                  {"1", "5 - 1"}, {"2", "6 - 2"}, {"3", "7 - 3"}, {"4", "8 - 4"}, {"5", "9 - 5"}, {"6", "10 - 6"},
                  {"7", "11 - 7"}, {"8", "12 - Oltre il 7°"}, {"9", "12 - Oltre il 7°"}},
                 Field(p, "floor"));
  v.Street = Field(p, "streetName");
  v.Number = Field(p, "streetNumber");
  v.UsableArea = IdealistaLeadingDigits(Field(p, "areaUsable"));
  v.ParkingIncluded = TrueFlag(p, "parkingIncludedInPrice");
  const std::string activity = Field(p, "commercialMainActivity");
  // The raw code is the fallback. The loop replaces it with the editor's full entry when one
  // carries the same code, so an activity not in the table is still kept.
  v.Activity = activity;
  for (size_t i = 0; i < std::size(kActivityEntries); ++i)
    if (IdealistaActivityCode(kActivityEntries[i]) == activity) v.Activity = kActivityEntries[i];
  v.Transfer = TrueFlag(p, "isATransfer");
  const std::string baths = IdealistaLeadingDigits(Field(p, "bathroomNumber"));
  // One to three bathrooms have entries of their own and 4 to 10 share "4 - Più di 3". No digits,
  // 0 or more than 10 leave the value empty.
  if (baths == "1") v.Bathrooms = "1 - 1";
  else if (baths == "2") v.Bathrooms = "2 - 2";
  else if (baths == "3") v.Bathrooms = "3 - 3";
  else if (const std::optional<long long> n = TextToInteger(baths); n && *n >= 4 && *n <= 10)
    v.Bathrooms = "4 - Più di 3";
  const std::string heating = Field(p, "heatingType");
  if (heating.rfind("central_", 0) == 0 && (heating == "central_gas" || heating == "central_fuel_oil" || heating == "central_other"))
    v.Heating = "1 - Centralizzato";
  else if (heating == "individual_other" || heating == "individual_gas" || heating == "individual_electric" ||
           heating == "individual_air_conditioning_heat_pump" || heating == "individual_propane_butane")
    v.Heating = "2 - Autonomo";
  else if (heating == "no_heating")
    v.Heating = "3 - Assente";
  // The editor's classes are coarser in one place: "B" and "B-" both become "700 - B". An unlisted
  // rating gives an empty class, while "unknown" has an entry of its own.
  v.EnergyClass = Pick({{"A", "600 - A"}, {"A+", "500 - A+"}, {"A1", "400 - A1"}, {"A2", "300 - A2"},
                        {"A3", "200 - A3"}, {"A4", "100 - A4"}, {"B", "700 - B"}, {"B-", "700 - B"},
                        {"C", "800 - C"}, {"D", "900 - D"}, {"E", "1000 - E"}, {"F", "1100 - F"},
                        {"G", "1200 - G"}, {"exempt", "1400 - Esente"},
                        {"in_process", "1300 - In attesa di certificazione"}, {"unknown", "1500 - Non classificabile"}},
                       Field(p, "energyCertificateRating"));
  const auto has = [&](const char* key) { return IsTrue(p, key) ? '1' : '0'; };
  // Eight flags, one character each, read by position, so their order must not change. The fourth
  // is set only by the exact value for an equipped and furnished kitchen, and the sixth is fixed
  // at '0'. A flat with just a balcony and a lift gives "10100000".
  v.Equipment = {has("balcony"), has("garden"), has("liftAvailable"),
                 Field(p, "equipment") == "equipped_kitchen_and_furnished" ? '1' : '0',
                 has("conditionedAir"), '0', has("isInTopFloor"), has("duplex")};
  // Five positional flags as well: "01100" when parking is available, "00000" when it is not.
  v.Parking = std::string("0") + (IsTrue(p, "parkingAvailable") ? "11" : "00") + "00";
  // Takes the name out of "code - name" by skipping the three characters of the separator. A
  // province without a separator is used whole.
  const std::string province_name =
      v.Province.find(" - ") == std::string::npos ? v.Province : v.Province.substr(v.Province.find(" - ") + 3);
  // Built last, because it needs the kind word, the town and the province set above. The worker
  // also uses it to label the window row and the result lines.
  v.Title = v.KindWord + " a " + GetItemNameOrEmpty(v.Town) + " (" + province_name + ")";
  return v;
}

// Fetches one image and makes the stored photo and its thumbnail from it. False means that nothing
// usable came, and the caller may try again with the same two strings.
bool IdealistaDownloadImage(const std::string& address, std::string& photo, std::string& thumbnail) {
  // Both outputs are emptied first, so a failed retry cannot leave data from an earlier try
  // behind.
  photo.clear();
  thumbnail.clear();
  const IdealistaAnswer a = IdealistaGetPlain(address, IdealistaTiming().ImageTimeoutSeconds);
  // An empty body or a status outside 200 to 299 is a failed download.
  if (a.Text.empty() || a.Code < 200 || a.Code > 299) return false;
  // Only a real picture is kept (an error page is not a photo); it is decoded and re-encoded.
  std::string bytes = a.Text;
  if (SettingChecked(SettingKey::NewResizeImage)) {
    // The size limit is optional, and an empty result from it means "keep the bytes as they came"
    // and not "no image".
    const std::string limited = LimitJpegSize(bytes);
    if (!limited.empty()) bytes = limited;
  }
  // An empty photo counts as a failure even if the preparation reports success, since an empty row
  // would otherwise be stored as a picture.
  return PrepareUploadImage(bytes, photo, thumbnail) && !photo.empty();
}

// --- the list thread -----------------------------------------------------------------------------

void TidealistaAnnunciImporter::AddLine(std::vector<std::string>& list, const std::string& line) {
  // Workers append at the same time, and a vector does not allow that without a lock. The list
  // passed in has to be one of this object's own, because this is the lock that guards them.
  std::lock_guard<std::mutex> lock(Lock);
  list.push_back(line);
}

// The body of the list thread. Its exits report to the window through RunFailed or RunEnded, so a
// new early return has to do the same or the window is not told that the run is over.
void TidealistaAnnunciImporter::Execute() {
  const std::string interrupted = "Status : Sincronizzazione interrotta dall'utente.";
  try {
    Wait(1000);
    // A stop asked for during the first pause ends the run before any request is sent.
    if (Window->StopRequested()) {
      Window->RunEnded(interrupted);
      return;
    }
    const IdealistaSettings& s = Run.Account;
    // Names the account by its email, phone and feed key. Photos sends the same set with the
    // property id added, so a change to these lines belongs in both places.
    IdealistaActionList lines = {IdealistaPsxLine(), "action=itemlist", "email_idealista=", "email=" + s.Email,
                                 "telefono=" + s.Phone, "codice=" + s.FeedKey, "accessemail=" + s.Email,
                                 "accesstelefono=" + s.Phone};
    IdealistaAnswer answer = IdealistaDispatchAction(lines);
    if (!IdealistaOperationOk(answer.Text)) {
      const std::string text = IdealistaCodeText(answer);
      AddLog("Importazione Idealista : elenco non ricevuto (" + std::to_string(answer.Code) + ")");
      // A known failure has a text of its own. The general message with the numeric code is used
      // only when that text is empty.
      const std::string failure = IdealistaListFailureText(answer, "l'elenco degli annunci");
      const std::string status = !failure.empty() ? "Status : " + failure
                                                  : "Status : Errore nella lettura degli annunci da idealista (CODE : " +
                                                        std::to_string(answer.Code) + ")";
      // The dialogs go through Synchronize because this is not the UI thread. The lambda uses
      // local variables by reference, so Synchronize must not return before it has run.
      platform::Synchronize([&] {
        if (Run.Account.Debug) IdealistaShowLog(text);
        // Cuts the nine characters of "Status : ", so the dialog shows the same sentence as the
        // status line without its prefix.
        platform::Message("Attenzione", status.substr(9), platform::Icon::Warning);
      });
      Window->RunFailed(status);
      return;
    }
    const IdealistaPropertyList list = IdealistaReadPropertyList(answer.Text, kIdealistaMaxImportedProperties);
    if (!list.Readable) {
      AddLog("Importazione Idealista : elenco non leggibile");
      const std::string status = "Status : Errore nella lettura degli annunci da idealista (risposta non valida)";
      platform::Synchronize([&] { platform::Message("Attenzione", status.substr(9), platform::Icon::Warning); });
      Window->RunFailed(status);
      return;
    }
    // How many properties the list holds beyond those read: a total of 12 with 10 read leaves 2.
    // Report uses any value above 0 to avoid calling the run complete.
    LeftOut = list.Total - list.Properties.size();
    if (LeftOut > 0)
      AddLog("Importazione Idealista : elenco di " + std::to_string(list.Total) + " immobili, letti i primi " +
             std::to_string(list.Properties.size()));
    bool stopped = false;
    std::vector<std::shared_ptr<TidealistaImportSingle>> started;
    for (const std::string_view property : list.Properties) {
      if (Window->StopRequested()) {
        stopped = true;
        break;
      }
      // Waits for a free slot by polling. The lock is held only for the comparison and not during
      // the sleep, because a finishing worker needs it to lower Running.
      for (;;) {
        {
          std::lock_guard<std::mutex> lock(Lock);
          if (Running < Run.Concurrent) break;
        }
        if (Window->StopRequested()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(IdealistaTiming().PollMs));
      }
      // The polling loop ends either with a free slot or with a stop request. This second check
      // tells them apart, so no property is started after a stop.
      if (Window->StopRequested()) {
        stopped = true;
        break;
      }
      // Counts list entries reached and not properties imported. When a single property is wanted
      // and it is the 40th, the status climbs to 40 although one worker starts.
      ++Started;
      Window->SetStatus("Status : Importazione annuncio " + std::to_string(Started));
      IdealistaJson object = IdealistaParse(property);
      const std::string id = IdealistaPropertyId(object);
      // With a single property wanted, the others are passed over before a slot is taken. The
      // break after Start ends the search once it has been found.
      if (!Run.OnlyPropertyId.empty() && id != Run.OnlyPropertyId) continue;
      auto single = std::make_shared<TidealistaImportSingle>();
      single->Property = std::move(object);
      single->PropertyId = id;
      // The worker's reference keeps this object alive while the worker uses its lists and lock.
      // shared_from_this works only if the importer is itself held by a shared_ptr, which is why
      // IdealistaImportStart creates it with make_shared.
      single->Owner = std::static_pointer_cast<TidealistaAnnunciImporter>(shared_from_this());
      {
        std::lock_guard<std::mutex> lock(Lock);
        // The slot is taken here, before Start, and given back by the worker at its end. If the
        // worker raised the count itself, this loop could pass its check again too early and start
        // more than Concurrent.
        ++Running;
      }
      started.push_back(single);
      single->Start();
      if (!Run.OnlyPropertyId.empty()) break;
    }
    // Also done after a stop: workers do not look at the stop request, so those under way finish
    // their property. Report reads the result lists without the lock, which is correct only once
    // all workers have ended.
    for (auto& single : started) single->WaitFor();
    started.clear();
    if (stopped) Window->SetStatus(interrupted);
    Report();
  } catch (const std::exception& e) {
    AddLog(std::string("Importazione Idealista : ") + e.what());
    Window->RunEnded("Status : Errore : " + std::string(e.what()));
  }
}

// Turns the collected lines into the closing status, the offer to send the new ads to Idealista
// and the optional result text. It must run after the workers have been waited for.
void TidealistaAnnunciImporter::Report() {
  const int added = static_cast<int>(AddedLines.size());
  const std::string counts =
      "Aggiunti " + std::to_string(added) + " annunci, saltati " + std::to_string(SkippedLines.size());
  // A list past the limit is no complete synchronisation: the rest of it was not read.
  const std::string left_out =
      "L'elenco di Idealista contiene troppi immobili: sono stati importati solo i primi " +
      std::to_string(kIdealistaMaxImportedProperties) + ", gli altri " + std::to_string(LeftOut) +
      " non sono stati letti.";
  const std::string status =
      LeftOut > 0 ? "Status : " + left_out + " " + counts : "Status : Sincronizzazione completata! " + counts;
  // Set only if an ad was created or updated. A run that skipped everything does not count as an
  // import.
  if (added + static_cast<int>(UpdatedLines.size()) > 0) Window->SetImportedAny(true);
  platform::Synchronize([&] {
    if (LeftOut > 0) platform::Message("Attenzione", left_out, platform::Icon::Warning);
    // The send dialog is offered for 1 to 499 new ads. With 500 or more it is left out and the
    // result text alone reports them.
    if (!CreatedIds.empty() && CreatedIds.size() < 500) {
      std::vector<TMyItem> items;
      for (const std::string& id : CreatedIds) {
        TMyItem item;
        item.AdId = id;
        items.push_back(item);
      }
      auto* dialog = new TForm_InvioPortali();
      // Nothing here keeps the pointer, so the dialog must delete itself on closing. This also
      // covers the close() below, for a selection that left the dialog without rows.
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      dialog->SelezionaPortali("idealista", items);
      if (dialog->Lista->topLevelItemCount() == 0) {
        dialog->close();
      } else {
        dialog->LabelSelezionati->setText(QString::fromStdString("Annunci da inviare : " + std::to_string(items.size())));
        dialog->show();
      }
    }
    // This return leaves only the lambda. RunEnded after it is still reached, so the window is
    // told about the end even when no result is shown.
    if (!Run.ShowResult ||
        (AddedLines.empty() && UpdatedLines.empty() && SkippedLines.empty() && PhotoLines.empty()))
      return;
    std::string log = "Risultato della sincronizzazione :\r\n\r\n";
    const std::string separator = "------------------------------------";
    if (!PhotoLines.empty()) {
      platform::Message("Possibile errore di download immagini",
                        "Uno o più annunci potrebbero aver avuto un problema con l'importazione delle foto, verifica "
                        "che siano presenti.",
                        platform::Icon::Warning);
      log += "---------------===  ATTENZIONE  ===------------------\r\n";
      log += "I seguenti annunci potrebbero aver avuto un problema a prelevare le foto, verifica che queste siano "
             "presenti:\r\n";
      for (const std::string& l : PhotoLines) log += l + "\r\n";
      log += "\r\n";
    }
    for (const std::string& l : AddedLines) log += l + "\r\n";
    log += separator + "\r\n\r\nAnnunci Aggiornati : " + std::to_string(UpdatedLines.size()) + "\r\n";
    for (const std::string& l : UpdatedLines) log += l + "\r\n";
    log += separator + "\r\n\r\nAnnunci saltati : " + std::to_string(SkippedLines.size()) + "\r\n";
    for (const std::string& l : SkippedLines) log += l + "\r\n";
    log += separator + "\r\n\r\nRicarica la lista per visualizzare le eventuali modifiche effettuate.";
    IdealistaShowLog(log);
  });
  Window->RunEnded(status);
}

// --- one property ----------------------------------------------------------------------------------

void TidealistaImportSingle::State(const std::string& text) {
  // Every call writes the title along with the text, so the "Lettura..." placeholder gives way at
  // the first state after the property has been read. A negative row means there is no line to
  // write to.
  if (row_ >= 0 && Owner && Owner->Window) Owner->Window->SetRow(row_, v_.Title, text);
}

namespace {

// One column of a detail update: written only when the answer carries what it comes from.
struct KnownColumn {
  const char* Column;
  // The value is worked out even when Present is false; it is then simply not written.
  std::string Value;
  // True when the answer holds the source of this column, and for constants that are written on
  // every update.
  bool Present;
};

// Writes the present columns of one ad in a single update and leaves the others as stored. For an
// answer with a floor but no heating type, "piano" changes and "riscaldamento" keeps its old
// value.
void UpdateKnownColumns(const char* table, const std::vector<KnownColumn>& columns, const std::string& ad_id) {
  ColumnValueList values;
  for (const KnownColumn& c : columns)
    if (c.Present) values.emplace_back(c.Column, c.Value);
  // With no column present there is nothing to set, and the table is left alone.
  if (!values.empty()) UpdateAdValues(*Database, table, values, ad_id);
}

}  // namespace

// The body of one worker: reads the property, then creates the ad or updates the existing one. A
// standard exception stays inside, so one bad property does not end the others, and the slot is
// given back on that path as well.
void TidealistaImportSingle::Execute() {
  TidealistaAnnunciImporter& run = *Owner;
  const IdealistaImportSettings& s = run.Run;
  // Builds one result line with the time, the outcome and the ad's title and price. It reads v_ at
  // the moment of the call, so it makes sense only after the property has been read.
  const auto line = [&](const char* what) {
    return DateTimeToDisplayText(EngineNow()) + what + v_.Title + " - " + v_.Price + " ";
  };
  // Set on failure, so that the row with the error text is not removed with the finished ones.
  bool keep_row = false;
  try {
    row_ = run.Window->AddRow("Lettura...", "In corso...");
    v_ = IdealistaReadProperty(Property);
    const std::string code = GetItemCode(v_.CategoryLabel);
    // Without a property id the ad could not be found again at the next import, and each run would
    // add another copy. Such a property is skipped like one of an unsupported category.
    if (!IdealistaCategorySupported(code) || v_.PropertyId.empty()) {
      run.AddLine(run.SkippedLines, line("> Saltato : "));
      State("Saltato");
    } else {
      std::string ad_id;
      bool created = false;
      // Applies to new and existing ads alike: for an inactive listing with this option on, no
      // image list is requested.
      const bool skip_images = v_.State == "inactive" && s.SkipInactiveImages;
      // Active and pending listings share one status, and a listing dropped for quality has its
      // own. Everything else, an empty state included, becomes in review or inactive.
      const std::string status = (v_.State == "active" || v_.State == "pending") ? IdealistaActiveText()
                                 : v_.State == "dropped_by_quality"               ? AdStatus::ActiveDroppedByQuality
                                                                                  : AdStatus::InReviewOrInactive;
      // Taken once, so that the insertion date, the modification date and the publication date of
      // a new ad are the same.
      const std::string now = Now();
      std::string group = s.Group;
      // The look-up and the insert are one step under one lock: imports run side by side, and
      // the same property listed twice must never become two ads. The ad, its status rows and
      // its detail row are one transaction: never half an ad.
      RunInTransaction(*Database, [&] {
        // If more than one row carries this property id, the one with the lowest id is always
        // chosen, so repeated imports update the same ad.
        ad_id = Database
                    ->Query("SELECT idannuncio FROM table_idealista_annunci WHERE adid = ? ORDER BY id LIMIT 1",
                            {v_.PropertyId})
                    .Scalar();
        // Ends the transaction's work for a known property. ad_id is then set and created is still
        // false, which leads to the update branch below.
        if (!ad_id.empty()) return;
        // Asked again for each new ad and not once for the run, so that the choice can follow the
        // ads added meanwhile. The local copy leaves the run's shared settings untouched.
        if (s.FewestGroup) group = FindGroupWithFewestAds();
        Database->Execute(
            "INSERT INTO table_annunci (titolo, testo, type, prezzo, hidephone, vendicome, datainserimento, status, "
            "skippreview, link, idsubito, rif, regione, citta, provincia, autoup, autopageup, note, preferito, locked, "
            "datavendita, telefono, map, datapubblicazione, linkimage, pagina, visite, mail, gruppo, adid, webid, "
            "datawebid, vat, gruppo2, preferiti) VALUES (?, ?, ?, ?, '0', '1', ?, ?, '0', '', '', '', ?, ?, ?, '0', "
            "'10', '', '0', '0', '', '', ?, '', '', '', '', '', ?, '', '', '', '-1', '', '-')",
            {v_.Title, v_.Description, v_.CategoryLabel, v_.Price, now, AdStatus::Ready, v_.Region, v_.Province,
             v_.Town, v_.Map, group});
        // Must follow the ad's own insert directly: any insert in between would change the last
        // row id, and the detail and status rows would be tied to the wrong ad.
        ad_id = std::to_string(Database->LastInsertRowId());
        // The column is not taken for granted. Setting it in a statement of its own lets the
        // insert above work on a database without it.
        if (Database->ColumnExists("table_annunci", "ultimamodifica"))
          Database->Execute("UPDATE table_annunci SET ultimamodifica = ? WHERE id = ?", {now, ad_id});
        std::vector<PortalStatusRow> rows = NewAdPortalRows(v_.CategoryLabel);
        // The property read back is Idealista's own listing.
        SetPortalRowValues(rows, "table_idealista_annunci",
                           {{"status", status}, {"categoria", v_.CategoryLabel}, {"adid", v_.PropertyId},
                            {"datapubblicazione", now}, {"pagina", "1"}, {"agente", v_.ContactId}});
        InsertPortalStatusRows(*Database, ad_id, rows);
        // The category code picks the detail table, and each kind of ad has its own columns. The
        // detail update further down repeats this choice, so a column added here usually needs its
        // counterpart there.
        if (code == "7" || code == "29" || code == "32")
          Database->Execute(
              "INSERT INTO table_appartamenti (idannuncio, vendesi, superficie, locali, piano, bagni, riscaldamento, "
              "classe, parcheggio, optional, condizioni, disponibile, indirizzo, civico, mqutilizzabili, "
              "parcheggioincluso) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '-1', ?, ?, ?, ?)",
              {ad_id, v_.ForSale, v_.Area, v_.RoomsText, v_.Floor, v_.Bathrooms, v_.Heating, v_.EnergyClass,
               v_.Parking, v_.Equipment, v_.Condition, v_.Street, v_.Number, v_.UsableArea, v_.ParkingIncluded});
        else if (code == "8")
          Database->Execute(
              "INSERT INTO table_localicommerciali (idannuncio, vendesi, tipologia, superficie, locali, piano, bagni, "
              "riscaldamento, classe, parcheggio, optional, condizioni, disponibile, indirizzo, civico, "
              "cessioneattivita, tipoattivita) VALUES (?, ?, '2 - Negozio', ?, ?, ?, ?, ?, ?, ?, ?, ?, '-1', ?, ?, "
              "?, ?)",
              {ad_id, v_.ForSale, v_.Area, v_.RoomsText, v_.Floor, v_.Bathrooms, v_.Heating, v_.EnergyClass,
               v_.Parking, v_.Equipment, v_.Condition, v_.Street, v_.Number, v_.Transfer, v_.Activity});
        else if (code == "30" && !v_.LandMarker.empty())
          Database->Execute(
              "INSERT INTO table_terrenigarage (idannuncio, vendesi, superficie, indirizzo, civico, soloterreno, "
              "bagni, rooms, tipologiaterreno, elettricitapresente, accessodallastrada) VALUES (?, ?, ?, ?, ?, ?, ?, "
              "?, ?, ?, ?)",
              {ad_id, v_.ForSale, v_.Area, v_.Street, v_.Number, v_.LandMarker == "rustico" ? "0" : v_.OnlyLand,
               v_.LandMarker == "rustico" ? v_.Bathrooms.substr(0, 1) : v_.Bathrooms,
               v_.LandMarker == "rustico" ? v_.RawRooms : v_.RoomsText, v_.LandType, v_.Electricity,
               v_.RoadAccess});
        else if (code == "33")
          Database->Execute(
              "INSERT INTO table_casevacanza (idannuncio, superficie, locali, piano, bagni, riscaldamento, classe, "
              "parcheggio, optional, disponibile, indirizzo, civico, affittobreve, cin) VALUES (?, ?, ?, ?, ?, ?, ?, "
              "?, ?, '-1', ?, ?, '0', '')",
              {ad_id, v_.Area, v_.RoomsText, v_.Floor, v_.Bathrooms, v_.Heating, v_.EnergyClass, v_.Parking,
               v_.Equipment, v_.Street, v_.Number});
        else if (code == "43")
          Database->Execute(
              "INSERT INTO table_postiletto (idannuncio, tipologia, affittasia, fumatori, piano, bagni, riscaldamento, "
              "classe, parcheggio, optional, condizioni, disponibile, indirizzo, civico) VALUES (?, ?, "
              "'3 - Ambosessi', ?, ?, ?, ?, ?, ?, ?, ?, '-1', ?, ?)",
              {ad_id, v_.RoomType, v_.Smokers, v_.Floor, v_.Bathrooms, v_.Heating, v_.EnergyClass, v_.Parking,
               v_.Equipment, v_.Condition, v_.Street, v_.Number});
        // Set last, once every row of the ad has been written.
        created = true;
      });
      // The photos come after the transaction, so slow downloads do not hold the database, and a
      // failure among them leaves the new ad in place. The result line and the id are recorded
      // first for the same reason.
      if (created) {
        run.AddLine(run.AddedLines, line("> Aggiunto : "));
        run.AddLine(run.CreatedIds, ad_id);
        State("In corso...");
        if (!skip_images) Photos(ad_id);
        Wait(500);
        State("Completato");
      } else {
        // Refreshes the Idealista status row and the detail table. The statements here do not
        // touch table_annunci, so the title, description, price and place stay as stored.
        if (s.SyncDetails) {
          // A value the answer does not carry keeps what is stored; the flags come from the
          // features object, where a missing flag means "no".
          const IdealistaJson& p = Property;
          // Looks for the key itself and not for a usable value. A key that is present with an
          // unknown code therefore writes the empty translation over the stored one.
          const auto has = [&](const char* key) { return IdealistaPropertyField(p, key) != nullptr; };
          // Guards the yes/no columns: without the features object every flag would read as "no"
          // and wipe what is stored.
          const bool features = IdealistaMember(p, "features") != nullptr;
          const IdealistaJson* operation = IdealistaMember(p, "operation");
          const bool sale = operation != nullptr && IdealistaMember(*operation, "type") != nullptr;
          // Either key will do, matching the fallback used when Area was read.
          const bool area = has("areaConstructed") || has("areaPlot");
          const IdealistaJson* features_part = IdealistaMember(p, "features");
          // Guards the columns that come from features.type: the kind of land, land only, and the
          // room type.
          const bool land_type = features_part != nullptr && IdealistaMember(*features_part, "type") != nullptr;
          RunInTransaction(*Database, [&] {
            // Without this check an answer lacking a state would set the ad to in review or
            // inactive, because that is what an empty state turns into above.
            if (IdealistaMember(p, "state") != nullptr)
              Database->Execute("UPDATE table_idealista_annunci SET status = ? WHERE idannuncio = ?", {status, ad_id});
            if (code == "7" || code == "29" || code == "32")
              UpdateKnownColumns("table_appartamenti",
                                 {{"vendesi", v_.ForSale, sale},
                                  {"superficie", v_.Area, area},
                                  {"locali", v_.RoomsText, has("rooms")},
                                  {"piano", v_.Floor, has("floor")},
                                  {"bagni", v_.Bathrooms, has("bathroomNumber")},
                                  {"riscaldamento", v_.Heating, has("heatingType")},
                                  {"classe", v_.EnergyClass, has("energyCertificateRating")},
                                  {"parcheggio", v_.Parking, features},
                                  {"condizioni", v_.Condition, has("conservation")},
                                  {"indirizzo", v_.Street, has("streetName")},
                                  {"civico", v_.Number, has("streetNumber")},
                                  {"mqutilizzabili", v_.UsableArea, has("areaUsable")},
                                  {"parcheggioincluso", v_.ParkingIncluded, features},
                                  {"disponibile", "-1", true},
                                  {"optional", v_.Equipment, features}},
                                 ad_id);
            else if (code == "8")
              UpdateKnownColumns("table_localicommerciali",
                                 {{"vendesi", v_.ForSale, sale},
                                  {"tipologia", "2 - Negozio", true},
                                  {"superficie", v_.Area, area},
                                  {"locali", v_.RoomsText, has("rooms")},
                                  {"piano", v_.Floor, has("floor")},
                                  {"bagni", v_.Bathrooms, has("bathroomNumber")},
                                  {"riscaldamento", v_.Heating, has("heatingType")},
                                  {"classe", v_.EnergyClass, has("energyCertificateRating")},
                                  {"parcheggio", v_.Parking, features},
                                  {"condizioni", v_.Condition, has("conservation")},
                                  {"indirizzo", v_.Street, has("streetName")},
                                  {"civico", v_.Number, has("streetNumber")},
                                  {"disponibile", "-1", true},
                                  {"cessioneattivita", v_.Transfer, features},
                                  {"tipoattivita", v_.Activity, has("commercialMainActivity")},
                                  {"optional", v_.Equipment, features}},
                                 ad_id);
            else if ((code == "30" || code == "31") && v_.LandMarker == "terreno")
              UpdateKnownColumns("table_terrenigarage",
                                 {{"vendesi", v_.ForSale, sale},
                                  {"superficie", v_.Area, area},
                                  {"indirizzo", v_.Street, has("streetName")},
                                  {"civico", v_.Number, has("streetNumber")},
                                  {"soloterreno", v_.OnlyLand, land_type},
                                  {"elettricitapresente", v_.Electricity, features},
                                  {"accessodallastrada", v_.RoadAccess, features},
                                  {"tipologiaterreno", v_.LandType, land_type}},
                                 ad_id);
            else if ((code == "30" || code == "31") && v_.LandMarker == "rustico")
              UpdateKnownColumns("table_terrenigarage",
                                 {{"vendesi", v_.ForSale, sale},
                                  {"superficie", v_.Area, area},
                                  {"indirizzo", v_.Street, has("streetName")},
                                  {"civico", v_.Number, has("streetNumber")},
                                  {"soloterreno", "0", true},
                                  {"bagni", v_.Bathrooms.substr(0, 1), has("bathroomNumber")},
                                  {"rooms", v_.RawRooms, has("rooms")}},
                                 ad_id);
            else if (code == "33")
              UpdateKnownColumns("table_casevacanza",
                                 {{"superficie", v_.Area, area},
                                  {"locali", v_.RoomsText, has("rooms")},
                                  {"piano", v_.Floor, has("floor")},
                                  {"bagni", v_.Bathrooms, has("bathroomNumber")},
                                  {"riscaldamento", v_.Heating, has("heatingType")},
                                  {"classe", v_.EnergyClass, has("energyCertificateRating")},
                                  {"parcheggio", v_.Parking, features},
                                  {"indirizzo", v_.Street, has("streetName")},
                                  {"civico", v_.Number, has("streetNumber")},
                                  {"optional", v_.Equipment, features}},
                                 ad_id);
            else if (code == "43")
              UpdateKnownColumns("table_postiletto",
                                 {{"piano", v_.Floor, has("floor")},
                                  {"tipologia", v_.RoomType, land_type},
                                  {"bagni", v_.Bathrooms, has("bathroomNumber")},
                                  {"riscaldamento", v_.Heating, has("heatingType")},
                                  {"classe", v_.EnergyClass, has("energyCertificateRating")},
                                  {"parcheggio", v_.Parking, features},
                                  {"condizioni", v_.Condition, has("conservation")},
                                  {"indirizzo", v_.Street, has("streetName")},
                                  {"fumatori", v_.Smokers, features},
                                  {"civico", v_.Number, has("streetNumber")},
                                  {"disponibile", "-1", true},
                                  {"optional", v_.Equipment, features}},
                                 ad_id);
          });
          State("Dettagli sincronizzati.");
          Wait(400);
        }
        // Runs outside the detail transaction, so details already written stay even if the photos
        // cannot be fetched.
        if (s.SyncPhotos && !skip_images) {
          Photos(ad_id);
          State("Foto sincronizzate.");
          Wait(1000);
        }
        // An ad that exists already counts as updated if either option is on. With both off
        // nothing was written, and it is reported as skipped.
        if (s.SyncDetails || s.SyncPhotos) {
          run.AddLine(run.UpdatedLines, line("> Aggiornato : "));
          State("Aggiornato");
          Wait(1000);
        } else {
          run.AddLine(run.SkippedLines, line("> Saltato : "));
          State("Saltato");
          Wait(200);
        }
      }
    }
  } catch (const std::exception& e) {
    // Uses the id given by the list thread, which is there even when reading the property was what
    // failed and v_ is still empty.
    AddLog("Importazione Idealista, immobile " + PropertyId + " : " + e.what());
    // The window's row gets at most the first 200 bytes of the message; the log line above keeps
    // it whole.
    State("Errore : " + std::string(e.what()).substr(0, 200));
    keep_row = true;  // what went wrong stays in sight
  }
  // A finished property leaves the window's list.
  if (!keep_row && row_ >= 0 && run.Window) run.Window->RemoveRow(row_);
  {
    std::lock_guard<std::mutex> lock(run.Lock);
    // Gives back the slot taken by the list thread before Start. It has to be reached on every
    // path: a lost slot lowers the number of parallel imports, and with all of them lost the list
    // thread would poll until someone asks for a stop.
    --run.Running;
  }
}

// The property's photos: all downloaded first, then the ad's old photos replaced in one
// transaction, so that a failed download never leaves the ad without the photos it had.
void TidealistaImportSingle::Photos(const std::string& ad_id) {
  TidealistaAnnunciImporter& run = *Owner;
  const IdealistaSettings& s = run.Run.Account;
  IdealistaActionList lines = {IdealistaPsxLine(), "action=imagelist", "propertyid=" + v_.PropertyId,
                               "email_idealista=", "email=" + s.Email, "telefono=" + s.Phone, "codice=" + s.FeedKey,
                               "accessemail=" + s.Email, "accesstelefono=" + s.Phone};
  IdealistaAnswer answer = IdealistaDispatchAction(lines);
  // A cut list would replace the ad's photos with a part of them.
  if (!IdealistaWholeAnswerOk(answer)) {
    const std::string text = IdealistaCodeText(answer);
    if (s.Debug) platform::Synchronize([&] { IdealistaShowLog(text); });
    // Names the ad in the photo warning of the final report. The photos it already has stay as
    // they are.
    run.AddLine(run.PhotoLines, v_.Title + "   ->   " + v_.Price);
    return;
  }
  std::vector<std::string> addresses;
  // The objects found below are pointers into this document, so it has to live as long as the
  // loop.
  const IdealistaJson list = IdealistaParse(answer.Text);
  for (const IdealistaJson* image : IdealistaObjectsWith(list, "url")) {
    const IdealistaJson* url = IdealistaMember(*image, "url");
    // url is used without a null check, which relies on IdealistaObjectsWith returning only
    // objects that hold that key. An entry whose url is empty or not a string is passed over and
    // does not count as a failed download.
    if (url->is_string() && !url->get<std::string>().empty()) addresses.push_back(url->get<std::string>());
  }
  // An image list that names no image is no reason to take the ad's photos away.
  if (addresses.empty()) return;
  State("Download Immagini : 0");
  std::vector<std::pair<std::string, std::string>> photos;
  bool problem = false;
  // Everything is collected in memory, in the portal's order, before a row is touched.
  for (size_t i = 0; i < addresses.size() && i < kMaxPhotos; ++i) {
    State("Download Immagini : " + std::to_string(i + 1));
    std::string photo, thumbnail;
    bool done = false;
    for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
      // The strings start empty for each address, and the download clears them again on each try.
      done = IdealistaDownloadImage(IdealistaFullImageUrl(addresses[i]), photo, thumbnail);
      if (!done && attempt + 1 < kAttempts)
        std::this_thread::sleep_for(std::chrono::milliseconds(IdealistaTiming().RetryPauseMs));
    }
    // An image that fails all its tries marks the set as incomplete, but the rest are still
    // fetched, since an ad without photos can use them.
    if (done) photos.emplace_back(photo, thumbnail);
    else problem = true;
  }
  // An ad's photos are replaced only by a whole new set; one without photos takes what came.
  if (problem) run.AddLine(run.PhotoLines, v_.Title + "   ->   " + v_.Price);
  // With 5 addresses and 3 good downloads, an ad that has photos keeps its old ones, while an ad
  // without any goes on and gets the 3.
  if (problem && AdHasPhotos(ad_id)) return;
  // Keeps the deletes below from running when there is nothing to put in their place.
  if (photos.empty() && !addresses.empty()) return;
  RunInTransaction(*Database, [&] {
    // The full photos and the thumbnails are in two tables that belong together, so both are
    // cleared and refilled in the same transaction.
    Database->Execute("DELETE FROM dbfoto.table_foto WHERE idannuncio = ?", {ad_id});
    Database->Execute("DELETE FROM table_fotosmall2 WHERE idannuncio = ?", {ad_id});
    int number = 0;
    for (const auto& [photo, thumbnail] : photos) {
      // Numbers run from 1 without gaps over the photos that came: if the second of three failed,
      // the third is stored as 2. The same number goes into both tables and pairs a photo with its
      // thumbnail.
      ++number;
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                        {ad_id, photo, number});
      Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES (?, ?, ?)",
                        {ad_id, thumbnail, number});
    }
  });
}

// Sets up a run and starts its list thread; without a window to report to, nothing is started. All
// settings are copied before Start, so the threads share values that no longer change during the
// run.
void IdealistaImportStart(const ImportRequest& request) {
  if (!request.Window) return;
  auto run = std::make_shared<TidealistaAnnunciImporter>();
  run->Window = request.Window;
  run->Run.SyncDetails = request.UpdateDetails;
  run->Run.SyncPhotos = request.DownloadPhotos;
  run->Run.Group = request.Group;
  run->Run.FewestGroup = request.FewestAdsGroup;
  // An id in the request comes first, and otherwise the window may name one. If both are empty,
  // the whole list is imported.
  run->Run.OnlyPropertyId = request.RemoteId.empty() ? request.Window->SyncOnlyRemoteId() : request.RemoteId;
  run->Run.SkipInactiveImages = request.SkipInactiveImages;
  // Keeps the number of parallel imports between 1 and 7, with 5 when nothing is set: a stored 0
  // becomes 1 and 20 becomes 7. At 0 the list thread would wait for a slot that can never be free.
  run->Run.Concurrent = static_cast<int>(std::clamp<long long>(SettingNumber(SettingKey::NumeroImportazioni, 5), 1, 7));
  run->Run.ShowResult = SettingChecked(SettingKey::Syncresult);
  run->Run.Account = ReadIdealistaSettings();
  run->Start();
}
