/*
 * Translates an ad's database rows into the portal's category ids and "name=value" lines.
 * TessivarnoBuildAdForm reads the ad joined to its status row, fills the basic values, then passes
 * the form and the growing lines to CategoryLines, which chooses a category from the ad's type
 * text and reads the matching detail table. Small helpers turn that row's columns into lines, and
 * several goods categories also look up a shipping row. The category starts as the local code and
 * is replaced when a rule applies. Exceptions end in the two public functions, so lines added
 * before a failure remain with the caller.
 */
#include "portals/classifieds/tessivarno_form.h"

#include <exception>
#include <optional>

#include "core/database.h"
#include "core/text_helpers.h"
#include "portals/classifieds/tessivarno_codes.h"
#include "portals/classifieds/tessivarno_status.h"

namespace {

// The editor's gearbox and rooms lists.
const std::vector<std::string>& GearboxItems() {
  // VehicleLines tests positions in this list, so moving an item changes the transmission that is
  // sent.
  static const std::vector<std::string> items = {"", "1 - Manuale", "2 - Automatico", "3 - Sequenziale", "4 - Altro"};
  return items;
}
const std::vector<std::string>& RoomItems() {
  // Positions 1 to 10 equal the room count itself and 11 is the open-ended last item;
  // PropertyLines relies on this.
  static const std::vector<std::string> items = {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "Più di 10"};
  return items;
}

// A whole number: the first non-empty item beginning with it; otherwise the item equal to it.
int ItemIndex(const std::vector<std::string>& items, const std::string& value) {
  // The lists begin with a blank item, so without this return an empty value would match an item
  // instead of giving -1.
  if (value.empty()) return -1;
  if (IsInteger(value)) {
    // Order matters because this is a prefix test: "1" stops at index 1 before "10" is reached,
    // while "10" gets index 10. In the gearbox list "2" finds "2 - Automatico". A number that
    // begins no item, such as "11" in the rooms list, falls through to the exact comparison and
    // ends as -1.
    for (size_t i = 0; i < items.size(); ++i)
      if (!items[i].empty() && items[i].rfind(value, 0) == 0) return static_cast<int>(i);
  }
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == value) return static_cast<int>(i);
  return -1;
}

// A column the table lacks reads as empty, as in Value below, so the same helpers can serve detail
// tables with different columns. Both read row 0, so the result must hold at least one row.
std::string Code(const ResultTable& row, const char* column) {
  return row.ColumnIndex(column) < 0 ? std::string() : GetItemCode(row.Field(0, column));
}
std::string Value(const ResultTable& row, const char* column) {
  return row.ColumnIndex(column) < 0 ? std::string() : row.Field(0, column);
}

// The newest detail row of the ad, or none.
std::optional<ResultTable> DetailRow(const std::string& table, const std::string& ad_id) {
  // A placeholder cannot stand for a table name, so the name is joined into the text, while the ad
  // id is bound. If an ad has several detail rows, the highest id comes first and is the one that
  // Code and Value read.
  ResultTable row = Database->Query("SELECT * FROM " + table + " WHERE idannuncio = ? ORDER BY id DESC", {ad_id});
  if (row.RowCount() == 0) return std::nullopt;
  return row;
}

// Tests one position of a string of flags. A position past the end is off and a character other
// than '0' is on: "0010" is on at 2 and off at 4.
bool Flag(const std::string& flags, size_t position) {
  return position < flags.size() && flags[position] != '0';
}

// Code 1 sends sCondition=2 alone; codes 2 and 3 both send sCondition=1 together with the extra
// new=1 line. Another or empty code adds nothing, which leaves the condition out of the form.
void VehicleCondition(const ResultTable& row, std::vector<std::string>& lines) {
  const std::string code = Code(row, "status");
  if (code == "1") {
    lines.push_back("sCondition=2");
  } else if (code == "2" || code == "3") {
    lines.push_back("new=1");
    lines.push_back("sCondition=1");
  }
}

// The caller names the column because the condition is stored under different names: condizioni,
// additional4 or, for motorcycle accessories, tipologia. Codes 20, 30 and 40 merge into one portal
// value, so "30" gives sCondition=2.
void ItemCondition(const ResultTable& row, const char* column, std::vector<std::string>& lines) {
  const std::string code = Code(row, column);
  if (code == "10") lines.push_back("sCondition=1");
  else if (code == "20" || code == "30" || code == "40") lines.push_back("sCondition=2");
  else if (code == "50") lines.push_back("sCondition=3");
}

void VehicleLines(const ResultTable& row, std::vector<std::string>& lines) {
  // Skipping empty values here lets the calls below pass a column straight through without testing
  // it first.
  const auto add = [&](const std::string& name, const std::string& value) {
    if (!value.empty()) lines.push_back(name + "=" + value);
  };
  add("make", StripLeadingZeros(Code(row, "marca")));
  add("model", StripLeadingZeros(Code(row, "modello")));
  add("year", Value(row, "anno"));
  std::string km = Code(row, "km");
  // Dots are removed so the mileage goes out as bare digits: "120.000" becomes "120000".
  std::erase(km, '.');
  add("mileage", km);
  static const std::vector<std::pair<std::string, std::string>> fuels = {
      {"1", "GASOLINE"}, {"2", "DIESEL"}, {"3", "GPL"}, {"4", "ELECTRIC"}, {"5", "OTHER"}, {"6", "HIBRID"}, {"7", "METANO"}};
  const std::string fuel = Code(row, "carburante");
  for (const auto& [code, name] : fuels)
    if (fuel == code) add("fuel", name);
  // The column may hold a bare number or the full item text; ItemIndex accepts both. Position 3,
  // the sequential gearbox, is sent as AUTO, while position 4 or no match sends no transmission.
  const int gearbox = ItemIndex(GearboxItems(), Value(row, "cambio"));
  if (gearbox == 1) add("transmission", "MANUAL");
  else if (gearbox == 2 || gearbox == 3) add("transmission", "AUTO");
  // A table is needed because the ids are not a fixed step from the codes: 1 to 7 become 8 to 14,
  // but 10 becomes 15. Codes outside it add no car_type.
  static const std::vector<std::pair<std::string, std::string>> types = {
      {"1", "8"}, {"2", "9"}, {"3", "10"}, {"4", "11"}, {"5", "12"}, {"6", "13"}, {"7", "14"}, {"10", "15"}};
  const std::string type = Code(row, "tipologia");
  for (const auto& [code, id] : types)
    if (type == code) add("car_type", id);
  const std::string seats = Code(row, "posti");
  // The stored code is one less than the number of seats sent, so "4" gives seats=5. Text that
  // does not parse as a number adds no line.
  if (const auto n = ParseInteger(seats)) add("seats", std::to_string(static_cast<long long>(*n) + 1));
  const std::string doors = Code(row, "porte");
  if (doors == "1") add("doors", "3");
  else if (doors == "2") add("doors", "5");
  else if (doors == "3") add("doors", "7");
}

// Says which groups of lines PropertyLines may add. Callers fill it by position, for example
// {true, true, false, true}, so reordering the fields would silently change what they send; {}
// keeps the defaults and turns on the four groups.
struct PropertyParts {
  bool SquareMeters = true;
  bool Rooms = true;
  bool Condition = true;
  bool Rest = true;  // floor, bathrooms, heating, parking, features
};

void PropertyLines(const ResultTable& row, PropertyParts parts, std::vector<std::string>& lines) {
  if (parts.SquareMeters) {
    const std::string surface = Value(row, "superficie");
    if (!surface.empty()) lines.push_back("squareMeters=" + surface);
  }
  if (parts.Rooms) {
    // Both "3" and the text "Più di 10" are resolved by position: the first gives numRooms=3, the
    // second is index 11 and gives numRooms=11. An empty or unknown value is -1 and adds nothing.
    const int rooms = ItemIndex(RoomItems(), Value(row, "locali"));
    if (rooms >= 1 && rooms <= 10) lines.push_back("numRooms=" + std::to_string(rooms));
    else if (rooms >= 11) lines.push_back("numRooms=11");
  }
  if (parts.Condition) {
    const std::string code = Code(row, "condizioni");
    if (code == "10") lines.push_back("condition=0");
    else if (code == "20") lines.push_back("condition=1");
    else if (code == "30") lines.push_back("condition=2");
    else if (code == "40") lines.push_back("condition=3");
  }
  // The address depends on no flag, so it is sent even for land and garages. A house number is
  // used only with a street: "Via Roma" and "12" give "address=Via Roma, 12", and a number alone
  // gives no line.
  const std::string street = Value(row, "indirizzo");
  if (!street.empty()) {
    const std::string number = Value(row, "civico");
    lines.push_back("address=" + street + (number.empty() ? std::string() : ", " + number));
  }
  if (!parts.Rest) return;
  // The first four codes share floor 0. From 5 to 12 the floor is the code minus 4, so "5" is
  // floor 1 and "12" is floor 8; codes beyond 12 add no line.
  const std::string floor = Code(row, "piano");
  if (floor == "1" || floor == "2" || floor == "3" || floor == "4") {
    lines.push_back("floorNumber=0");
  } else if (const auto n = ParseInteger(floor)) {
    if (*n >= 5 && *n <= 12) lines.push_back("floorNumber=" + std::to_string(*n - 4));
  }
  const std::string bathrooms = Code(row, "bagni");
  if (!bathrooms.empty()) lines.push_back("numBathrooms=" + bathrooms);
  const std::string heating = Code(row, "riscaldamento");
  if (!heating.empty() && heating != "3") lines.push_back("heating=true");
  const std::string parking = Code(row, "parcheggio");
  for (size_t i = 0; i < 3; ++i)
    if (Flag(parking, i)) lines.push_back("parking=true");
  // The features are one string of flags read by position, counted from 0; a shorter string simply
  // leaves the later features out.
  const std::string features = Code(row, "optional");
  if (Flag(features, 2)) lines.push_back("elevator=true");
  if (Flag(features, 3)) lines.push_back("furnished=true");
  if (Flag(features, 4)) lines.push_back("airCondition=true");
}

// The id of a tipologia code from a list; "" when none.
std::string ByCode(const std::string& code, const std::vector<std::pair<std::string, std::string>>& ids) {
  for (const auto& [key, id] : ids)
    if (code == key) return id;
  return {};
}

// Pairs with ByCode, whose empty result means no match: the target then keeps the id it had.
void SetIfGiven(std::string& target, const std::string& value) {
  if (!value.empty()) target = value;
}

// The type is compared as full text, number and name together, so renaming a type in the editor's
// list moves its ads to the last branch. form.CategoryId must already hold the local code, because
// several branches leave it alone when a detail row or a matching kind is missing.
void CategoryLines(const std::string& type, const std::string& ad_id, TessivarnoAdForm& form,
                   std::vector<std::string>& lines) {
  std::string& id = form.CategoryId;
  if (type == "2 - Auto") {
    id = "31";
    if (auto row = DetailRow("table_auto", ad_id)) {
      VehicleLines(*row, lines);
      VehicleCondition(*row, lines);
    }
  } else if (type == "3 - Moto e Scooter") {
    id = "33";
    if (auto row = DetailRow("table_moto", ad_id)) VehicleCondition(*row, lines);
  } else if (type == "22 - Nautica") {
    id = "34";
  } else if (type == "34 - Caravan e Camper" || type == "4 - Veicoli commerciali") {
    id = type == "4 - Veicoli commerciali" ? "36" : "35";
    if (auto row = DetailRow("table_generico", ad_id)) VehicleCondition(*row, lines);
  } else if (type == "5 - Accessori Auto") {
    id = "32";
    if (auto row = DetailRow("table_ricambiauto", ad_id)) ItemCondition(*row, "condizioni", lines);
  } else if (type == "36 - Accessori Moto") {
    id = "96";
    if (auto row = DetailRow("table_generico", ad_id)) ItemCondition(*row, "tipologia", lines);
  } else if (type == "7 - Appartamenti" || type == "29 - Ville singole e a schiera" ||
             type == "32 - Loft, mansarde e altro") {
    if (auto row = DetailRow("table_appartamenti", ad_id)) {
      // The stored value -1 selects type=s, where detached houses get 46 and the other two types
      // 43. Another value selects type=u, and the three types then share 44. Without a detail row
      // neither the type line nor a portal id is set.
      if (Value(*row, "vendesi") == "-1") {
        lines.push_back("type=s");
        id = type == "29 - Ville singole e a schiera" ? "46" : "43";
      } else {
        lines.push_back("type=u");
        id = "44";
      }
      PropertyLines(*row, {}, lines);
    }
  } else if (type == "8 - Uffici e Locali commerciali") {
    id = "50";
    if (auto row = DetailRow("table_localicommerciali", ad_id)) PropertyLines(*row, {}, lines);
  } else if (type == "30 - Terreni e rustici" || type == "31 - Garage e box") {
    id = type == "30 - Terreni e rustici" ? "49" : "48";
    // Keeps the surface and, as it has no flag, the address; rooms, condition and the rest are
    // left out.
    if (auto row = DetailRow("table_terrenigarage", ad_id)) PropertyLines(*row, {true, false, false, false}, lines);
  } else if (type == "33 - Case vacanza") {
    id = "47";
    if (auto row = DetailRow("table_casevacanza", ad_id)) PropertyLines(*row, {true, true, false, true}, lines);
  } else if (type == "43 - Camere/Posti letto") {
    id = "45";
    if (auto row = DetailRow("table_postiletto", ad_id)) PropertyLines(*row, {false, false, true, true}, lines);
  } else if (type == "10 - Informatica" || type == "11 - Audio/Video" || type == "12 - Telefonia" ||
             type == "20 - Sports" || type == "41 - Biciclette" || type == "21 - Collezionismo") {
    if (type == "11 - Audio/Video") id = "106";
    else if (type == "12 - Telefonia") id = "100";
    else if (type == "41 - Biciclette") id = "119";
    else if (type == "21 - Collezionismo") id = "136";
    if (auto row = DetailRow("table_generico", ad_id)) {
      const std::string kind = Code(*row, "tipologia");
      if (type == "10 - Informatica") SetIfGiven(id, ByCode(kind, {{"1", "102"}, {"2", "101"}, {"3", "103"}}));
      // An empty kind keeps the local code, while a filled but unlisted one goes to 122. Kind 5
      // shares id 119 with the bicycle type.
      if (type == "20 - Sports" && !kind.empty())
        id = kind == "1" ? "120" : kind == "5" ? "119" : kind == "7" ? "121" : "122";
      ItemCondition(*row, "additional4", lines);
    }
    TessivarnoShippingFields(ad_id, lines);
  } else if (type == "16 - Abbigliamento e Accessori") {
    if (auto row = DetailRow("table_abbigliamento", ad_id)) {
      const std::string kind = Code(*row, "tipologia");
      // Kinds 12, 5, 10 and 6 decide the id by themselves; the others are split by the per column,
      // where 1 gives 115 and anything else 116.
      if (!kind.empty()) {
        if (kind == "12") id = "123";
        else if (kind == "5" || kind == "10") id = "117";
        else if (kind == "6") id = "118";
        else id = Code(*row, "per") == "1" ? "115" : "116";
      }
      ItemCondition(*row, "condizioni", lines);
    }
    TessivarnoShippingFields(ad_id, lines);
  } else if (type == "17 - Tutto per i bambini") {
    if (auto row = DetailRow("table_bambini", ad_id)) {
      SetIfGiven(id, ByCode(Code(*row, "tipologia"), {{"1", "124"}, {"2", "125"}, {"3", "126"}}));
      ItemCondition(*row, "condizioni", lines);
    }
    TessivarnoShippingFields(ad_id, lines);
  } else if (type == "23 - Animali") {
    if (auto row = DetailRow("table_animali", ad_id)) {
      const std::string kind = Code(*row, "tipologia");
      // Unlike the sports and clothing branches, an empty kind also takes the fallback id here,
      // 113, as long as a detail row exists.
      id = kind == "1" ? "110" : kind == "2" ? "111" : kind == "4" ? "112" : "113";
    }
  } else {
    // Here the whole type text is the key, not a detail code, and four types share 137. A type
    // outside the table keeps its local code but still gets the shipping and condition lines.
    SetIfGiven(id, ByCode(type, {{"44 - Console e Videogiochi", "104"},
                                 {"40 - Fotografia", "105"},
                                 {"14 - Arredamento e casalinghi", "133"},
                                 {"37 - Elettrodomestici", "134"},
                                 {"15 - Giardino e Fai da te", "135"},
                                 {"19 - Musica e Film", "137"},
                                 {"38 - Libri e Riviste", "137"},
                                 {"39 - Strumenti Musicali", "137"},
                                 {"28 - Altri", "137"}}));
    TessivarnoShippingFields(ad_id, lines);
    if (auto row = DetailRow("table_generico", ad_id)) ItemCondition(*row, "additional4", lines);
  }
}

}  // namespace

void TessivarnoShippingFields(const std::string& ad_id, std::vector<std::string>& lines) {
  // The local catch makes shipping optional: a failed query adds nothing and CategoryLines carries
  // on, so a condition line that follows is still added. A row with an empty price still sends
  // "meta[1]=".
  try {
    ResultTable row = Database->Query("SELECT * FROM table_spedizione WHERE idannuncio = ?", {ad_id});
    if (row.RowCount() == 0) return;
    lines.push_back("item_shippable=1");
    lines.push_back("meta[1]=" + Value(row, "prezzo"));
  } catch (const std::exception&) {
  }
}

TessivarnoAdForm TessivarnoBuildAdForm(const std::string& ad_id, std::vector<std::string>& lines) {
  TessivarnoAdForm form;
  lines.clear();
  try {
    // Both tables have an id column, so the status columns are read through S_ names. If an ad has
    // several status rows, the lowest S.id is used, the opposite of DetailRow's choice.
    ResultTable ad = Database->Query(
        "SELECT A.*, S.id AS S_id, S.idannuncio AS S_idannuncio, S.adid AS S_adid FROM table_annunci A "
        "JOIN table_tessivarno_annunci S ON A.id = S.idannuncio WHERE A.id = ? ORDER BY S.id LIMIT 1",
        {ad_id});
    if (ad.RowCount() == 0) return form;
    // Set before the remaining reads, so a later database error returns Found as true with a
    // partly filled form.
    form.Found = true;
    form.Title = Value(ad, "titolo");
    form.Description = Value(ad, "testo");
    form.Price = ResolvePriceRange(Value(ad, "prezzo"));
    const std::string type = Value(ad, "type");
    // Must come before CategoryLines, which overwrites this local code only where a rule gives a
    // portal id.
    form.CategoryId = GetItemCode(type);
    form.Region = Code(ad, "regione");
    form.Area = Code(ad, "citta");
    form.Town = Code(ad, "provincia");
    form.Reference = Value(ad, "rif");
    form.Phone = Value(ad, "telefono");
    form.LastRemoteId = TessivarnoLastRemoteId(Value(ad, "S_adid"));

    lines.push_back("senderQZ=1");
    // Only a stored "0" shows the phone; an empty value or a missing column hides it.
    lines.push_back(Value(ad, "hidephone") == "0" ? "showPhone=1" : "showPhone=0");
    const std::string map = Value(ad, "map");
    if (!map.empty()) {
      lines.push_back("map=" + map);
      lines.push_back("map_hidden=0");
    } else {
      lines.push_back("map_hidden=1");
    }
    CategoryLines(type, ad_id, form, lines);
  } catch (const std::exception&) {
  }
  return form;
}
