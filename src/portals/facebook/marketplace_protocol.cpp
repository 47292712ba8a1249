/*
 * Turns a stored ad into what a Marketplace job needs, records the job's outcome, and builds the
 * JavaScript that works Facebook's forms. MarketplaceLoadAdFields reads the ad, its town and its
 * category row, and packs the category values into one text block of key entries.
 * ComposeMarketplaceJob joins those fields with the settings into body, price and city, or gives a
 * refusal. The script builders return source text that only defines a named async function, so the
 * caller has to run it by that name. Status changes go to the visible list first and then to
 * table_marketplace_annunci.
 */
#include "portals/facebook/marketplace_protocol.h"

#include <algorithm>
#include <exception>
#include <map>

#include "core/app_state.h"
#include "core/database.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "platform/ui_thread.h"
#include "portals/facebook/browser_toolkit.h"
#include "core/ad_status.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

namespace {

const char* const kCrLf = "\r\n";

std::string Lower(const std::string& text) { return LowerAscii(text); }

// Changes ASCII letters only; the bytes of accented UTF-8 letters pass through, so "citroën"
// becomes "CITROëN".
std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Looks up the code of a stored entry. An unknown code gives "", which AddMapped and AddLine take
// as a reason to write nothing.
std::string Mapped(const std::map<std::string, std::string>& map, const std::string& entry) {
  auto it = map.find(GetItemCode(entry));
  return it == map.end() ? std::string() : it->second;
}

// Every occurrence of needle removed, letter case ignored (ASCII).
std::string RemoveIgnoringCase(const std::string& text, const std::string& needle) {
  // An empty needle would be found at every position without moving forward, and the loop below
  // would never end.
  if (needle.empty()) return text;
  const std::string lower_text = Lower(text);
  const std::string lower_needle = Lower(needle);
  std::string out;
  std::size_t from = 0;
  while (true) {
    // Positions found in the lowered copy are used to cut the original, which relies on Lower
    // keeping the byte length.
    std::size_t at = lower_text.find(lower_needle, from);
    if (at == std::string::npos) break;
    out += text.substr(from, at - from);
    from = at + needle.size();
  }
  out += text.substr(from);
  return out;
}

// The first category row of the ad, or none.
bool CategoryRow(const char* table, const std::string& ad_id, ResultTable& row, bool newest = false) {
  // The table name is joined into the SQL because a placeholder can stand only for a value;
  // callers pass literals. Without newest no order is requested, so the choice among several rows
  // for one ad is left to the database.
  std::string sql = std::string("SELECT * FROM ") + table + " WHERE idannuncio = ?";
  if (newest) sql += " ORDER BY id DESC";
  row = Database->Query(sql, {ad_id});
  return row.RowCount() > 0;
}

// The brand names of the reference database; a brand it cannot give stays empty.
ResultTable BrandRow(const char* sql, const std::string& marca_entry) {
  try {
    if (ConverterDatabase) return ConverterDatabase->Query(sql, {GetItemCode(marca_entry)});
  } catch (const std::exception& e) {
    AddLog(std::string("Marketplace, marca ") + marca_entry + " : " + e.what());
  }
  // A missing reference database and a failed query both end here with no rows, so callers test
  // RowCount before reading a field.
  return {};
}

// Gives the brand in lower case, with a few names respelled. The comparisons below work on the
// lowered name, so a new exception must be written in lower case on its left side.
std::string CarBrand(const std::string& marca_entry) {
  ResultTable row = BrandRow("SELECT marcaname FROM converter_auto WHERE marca = ? LIMIT 1", marca_entry);
  if (row.RowCount() == 0) return {};
  std::string brand = Lower(row.Field(0, 0));
  if (brand == "mercedes") brand = "mercedes-benz";
  else if (brand == "citroen") brand = "citroën";
  else if (brand == "skoda") brand = "Škoda";
  // The leading star is a mark for CarBlock, which then writes "7" instead of "0" as veicolo. The
  // star also stays in the marca value.
  if (brand == "aixam" || brand == "chatanet" || brand == "ligier") brand = "*" + brand;
  return brand;
}

// Keeps the letter case of the reference table, unlike CarBrand.
std::string MotoBrand(const std::string& marca_entry) {
  ResultTable row = BrandRow("SELECT marcaname FROM converter_moto WHERE marca = ? LIMIT 1", marca_entry);
  return row.RowCount() == 0 ? std::string() : row.Field(0, 0);
}

// Derives the model from the ad title: "FIAT Panda 1.2" with brand "fiat" leaves " Panda 1.2",
// trimmed to "Panda 1.2". Without a brand the title is the model.
std::string TitleWithoutBrand(const std::string& title, const std::string& brand) {
  if (brand.empty()) return title;
  return TrimText(RemoveIgnoringCase(title, brand));
}

// A code missing from the map adds no entry at all, while a direct FieldEntry call writes its key
// even when the value is empty.
void AddMapped(std::string& block, const char* key, const std::map<std::string, std::string>& map,
               const std::string& entry) {
  const std::string value = Mapped(map, entry);
  if (!value.empty()) block += FieldEntry(key, value);
}

// Without a table_auto row the block stays empty, the foto entry included.
void CarBlock(MarketplaceAdFields& f, const std::string& ad_id) {
  ResultTable row;
  if (!CategoryRow("table_auto", ad_id, row)) return;
  const std::string brand = CarBrand(row.Field(0, "marca"));
  std::string& b = f.FieldBlock;
  b += FieldEntry("marca", brand);
  b += FieldEntry("modello", TitleWithoutBrand(f.Title, brand));
  b += FieldEntry("km", row.Field(0, "km"));
  b += FieldEntry("anno", row.Field(0, "anno"));
  b += FieldEntry("veicolo", !brand.empty() && brand[0] == '*' ? "7" : "0");
  // Several codes may share one result: tipologia 4 and 10 both become "9". Codes 8 and 9 are not
  // in the map, so they leave the key out.
  AddMapped(b, "tipologia", {{"1", "8"}, {"2", "2"}, {"3", "6"}, {"4", "9"}, {"5", "4"}, {"6", "5"}, {"7", "0"},
                             {"10", "9"}},
            row.Field(0, "tipologia"));
  AddMapped(b, "status", {{"1", "1"}, {"2", "0"}, {"3", "0"}}, row.Field(0, "status"));
  AddMapped(b, "carburante", {{"1", "2"}, {"2", "0"}, {"3", "7"}, {"4", "1"}, {"5", "7"}, {"6", "5"}, {"7", "7"}},
            row.Field(0, "carburante"));
  AddMapped(b, "cambio", {{"1", "0"}, {"2", "1"}, {"3", "1"}, {"4", "1"}}, row.Field(0, "cambio"));
  AddMapped(b, "colore", {{"1", "bianco"}, {"2", "grigio"}, {"3", "marrone"}, {"4", "nero"}, {"5", "rosso"},
                          {"6", "giallo"}, {"7", "verde"}, {"8", "blu"}},
            row.Field(0, "colore"));
  b += FieldEntry("foto", "20");
}

// Writes the condition, if there is a row, and a foto entry of 10. With nothing_without_row a
// missing row leaves the block untouched; otherwise foto is written even then.
void ConditionOnly(MarketplaceAdFields& f, const char* table, const char* column, const std::string& ad_id,
                   bool nothing_without_row) {
  ResultTable row;
  const bool found = CategoryRow(table, ad_id, row);
  if (!found && nothing_without_row) return;
  // Written without a line break, so the foto entry follows on the same line. Readers have to go
  // by the entry markers, not by lines.
  if (found) f.FieldBlock += FieldEntry("condizioni", row.Field(0, column), true);
  f.FieldBlock += FieldEntry("foto", "10");
}

// Only "-1" in vendesi counts as a sale; other values mean rent. Without a row ListingWord keeps
// its former value, but the foto entry is still added.
void HouseWord(MarketplaceAdFields& f, const char* table, const std::string& ad_id) {
  ResultTable row;
  if (CategoryRow(table, ad_id, row)) f.ListingWord = row.Field(0, "vendesi") == "-1" ? "vendite di case" : "affitti";
  f.FieldBlock += FieldEntry("foto", "20");
}

// Chooses the listing word and the block by category code. In the branches that return early the
// word is already set, so an ad without its category row ends up with a word and an empty block.
void BuildCategoryBlock(MarketplaceAdFields& f, const std::string& ad_id) {
  const std::string& code = f.CategoryCode;
  ResultTable row;
  if (code == "2") {
    f.ListingWord = "veicoli";
    CarBlock(f, ad_id);
  } else if (code == "3") {
    f.ListingWord = "veicoli";
    if (!CategoryRow("table_moto", ad_id, row)) return;
    const std::string brand = MotoBrand(row.Field(0, "marca"));
    f.FieldBlock += FieldEntry("marca", brand) + FieldEntry("modello", TitleWithoutBrand(f.Title, brand)) +
                    FieldEntry("km", row.Field(0, "km")) + FieldEntry("anno", row.Field(0, "anno")) +
                    FieldEntry("foto", "20");
  } else if (code == "5") {
    f.ListingWord = "ricambi auto";
    ConditionOnly(f, "table_ricambiauto", "condizioni", ad_id, false);
  } else if (code == "36") {
    f.ListingWord = "varie";
    ConditionOnly(f, "table_generico", "additional4", ad_id, false);
  } else if (code == "22") {
    f.ListingWord = "veicoli";
    if (!CategoryRow("table_nautica", ad_id, row)) return;
    // Tipologia 5 takes the accessory path: the flag is set, foto is 10 and no vehicle entries are
    // written. Other types get the vehicle entries and a cleared flag.
    if (GetItemCode(row.Field(0, "tipologia")) != "5") {
      f.FieldBlock += FieldEntry("anno", row.Field(0, "anno")) + FieldEntry("marca", f.Title) +
                      FieldEntry("modello", "-") + FieldEntry("foto", "20");
      f.AccessoryFlag.clear();
    } else {
      f.FieldBlock += FieldEntry("foto", "10");
      f.AccessoryFlag = "1";
    }
  } else if (code == "34" || code == "4") {
    f.ListingWord = "veicoli";
    if (!CategoryRow("table_generico", ad_id, row)) return;
    // These categories have no brand or model columns in use here, so the title stands in as marca
    // and "-" as modello; the year comes from additional3.
    f.FieldBlock += FieldEntry("anno", row.Field(0, "additional3")) + FieldEntry("marca", f.Title) +
                    FieldEntry("modello", "-") + FieldEntry("foto", "20");
  } else if (code == "7" || code == "29" || code == "32") {
    HouseWord(f, "table_appartamenti", ad_id);
  } else if (code == "8") {
    HouseWord(f, "table_localicommerciali", ad_id);
  } else if (code == "30" || code == "31") {
    HouseWord(f, "table_terrenigarage", ad_id);
  } else if (code == "43" || code == "33") {
    f.ListingWord = "affitti";
    f.FieldBlock += FieldEntry("foto", "20");
  } else if (code == "41") {
    f.ListingWord = "biciclette";
    if (CategoryRow("table_generico", ad_id, row)) {
      f.FieldBlock += FieldEntry("condizioni", row.Field(0, "additional4"), true);
      // Type 10 is the accessory case and gets the flag instead of a tipologia entry. Among the
      // others 1, 2, 3 and 9 all become "1".
      const std::string type = GetItemCode(row.Field(0, "tipologia"));
      if (type != "10") {
        AddMapped(f.FieldBlock, "tipologia",
                  {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"9", "1"}, {"4", "13"}, {"5", "15"}, {"6", "17"}, {"7", "9"},
                   {"8", "0"}},
                  type);
        f.AccessoryFlag.clear();
      } else {
        f.AccessoryFlag = "1";
      }
    }
    // Outside the row test, so foto is written even when the table_generico row is missing.
    f.FieldBlock += FieldEntry("foto", "10");
  } else if (code == "14" || code == "15") {
    f.ListingWord = code == "14" ? "arredamento" : "giardino";
    // Passing true makes these two categories write nothing without a row; the other ConditionOnly
    // calls pass false and still write foto.
    ConditionOnly(f, "table_generico", "additional4", ad_id, true);
  } else if (code == "10" || code == "12") {
    f.ListingWord = code == "10" ? "elettronica e computer" : "cellulari";
    ConditionOnly(f, "table_generico", "additional4", ad_id, false);
  } else {
    // Also reached by an empty or unknown category code; ComposeMarketplaceJob later refuses a
    // listing whose code is empty.
    f.ListingWord = "varie";
    f.FieldBlock += FieldEntry("foto", "20");
  }
}

// Skips the whole line when the value is empty, so no label stands alone. A value of "90" with
// suffix "mq" gives "Superficie : 90mq" and a line break.
void AddLine(std::string& text, const std::string& label, const std::string& value, const std::string& suffix = {}) {
  if (!value.empty()) text += label + value + suffix + kCrLf;
}

// Texts are lowered here because the scripts compare them with page text put through toLowerCase.
// No texts gives "[]".
std::string JsArray(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ",";
    out += JsLiteral(Lower(texts[i]));
  }
  return out + "]";
}

// The expression yields null when nothing matches. In the scripts built on it the first call on el
// then fails, which rejects the async function's promise before anything is clicked or typed.
std::string XPathNode(const std::string& xpath) {
  return "document.evaluate(" + JsLiteral(xpath) +
         ",document,null,XPathResult.FIRST_ORDERED_NODE_TYPE,null).singleNodeValue";
}

// The loop that finds the element; leaves it in el (null when none).
std::string FindElement(const std::string& selector, const std::vector<std::string>& texts, bool inner_html,
                        bool contains, bool last) {
  // An empty text list accepts the first element the selector gives. With last set the break is
  // left out, so el is overwritten by each match and ends as the final one.
  std::string s = "var texts=" + JsArray(texts) + ";var els=document.querySelectorAll(" + JsLiteral(selector) +
                  ");var el=null;for(var i=0;i<els.length;i++){var t=(els[i]." +
                  std::string(inner_html ? "innerHTML" : "innerText") +
                  "||'').trim().toLowerCase();if(texts.length==0||texts.some(function(w){return " +
                  std::string(contains ? "t.includes(w)" : "t===w") + ";})){el=els[i];" +
                  std::string(last ? "" : "break;") + "}}";
  return s;
}

}  // namespace

// --- loader --------------------------------------------------------------------------------

std::string FieldEntry(const std::string& key, const std::string& value, bool without_break) {
  // "km" with "100" gives "km=[[!100!]]" plus a line break. FieldValue depends on exactly these
  // markers, so the two must change together.
  return key + "=[[!" + value + "!]]" + (without_break ? "" : kCrLf);
}

std::string FieldValue(const std::string& block, const std::string& key) {
  return ExtractBetween(block, key + "=[[!", "!]]");
}

// Fails in steps: without a database, after a failed read or without the ad, the result is an
// empty struct; a failure in the town or category part keeps what was loaded before it.
MarketplaceAdFields MarketplaceLoadAdFields(const std::string& ad_id) {
  MarketplaceAdFields f;
  if (!Database) return f;
  ResultTable ad;
  try {
    ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {ad_id});
  } catch (const std::exception& e) {
    AddLog(std::string("Marketplace, lettura annuncio ") + ad_id + " : " + e.what());
    return f;
  }
  if (ad.RowCount() == 0) return f;
  f.Title = ad.Field(0, "titolo");
  f.Body = ad.Field(0, "testo");
  f.Price = ResolvePriceRange(ad.Field(0, "prezzo"));
  f.Reference = ad.Field(0, "rif");
  f.CategoryCode = GetItemCode(ad.Field(0, "type"));
  f.Phone = ad.Field(0, "telefono");
  try {
    if (ConverterDatabase) {
      // A town without a Marketplace name is known there by its own name.
      ResultTable city = ConverterDatabase->Query(
          "SELECT CASE WHEN IFNULL(marketplacecode, '') <> '' THEN marketplacecode ELSE subitonome END FROM "
          "table_city WHERE subitocode = ?",
          {GetItemCode(ad.Field(0, "provincia"))});
      if (city.RowCount() > 0) {
        std::string name = ReplaceLatin1Escapes(city.Field(0, 0));
        // Cuts a bracketed addition: "Roma (RM)" becomes "Roma " and is trimmed to "Roma". If the
        // lookup fails or finds nothing, CityCode stays empty and ComposeMarketplaceJob falls back
        // to the city from the options.
        const std::size_t paren = name.find('(');
        if (paren != std::string::npos) name = TrimText(name.substr(0, paren));
        f.CityCode = name;
      }
    }
  } catch (const std::exception&) {
  }
  try {
    // An exception midway leaves the entries already added in the block, since it is filled in
    // place.
    BuildCategoryBlock(f, ad.Field(0, "id"));
  } catch (const std::exception& e) {
    AddLog(std::string("Marketplace, dettagli annuncio ") + ad_id + " : " + e.what());
  }
  return f;
}

// Compares the full stored type, such as "2 - Auto", not just its code, so a renamed category
// would lose its details. It reads the newest category row, and after an exception returns the
// lines gathered so far.
std::string MarketplaceBuildDetailsText(const std::string& ad_id) {
  std::string text;
  try {
    ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ? LIMIT 1", {ad_id});
    if (ad.RowCount() == 0) return {};
    const std::string type = ad.Field(0, "type");
    ResultTable row;
    if (type == "2 - Auto") {
      if (!CategoryRow("table_auto", ad_id, row, true)) return {};
      AddLine(text, "Anno : ", row.Field(0, "anno"));
      AddLine(text, "Km : ", row.Field(0, "km"));
      // Code 5 has no name here, so such a car simply gets no Carburante line.
      const std::map<std::string, std::string> fuel = {{"1", "Benzina"}, {"2", "Diesel"},  {"3", "GPL"},
                                                       {"4", "Elettrica"}, {"6", "Ibrida"}, {"7", "Metano"}};
      AddLine(text, "Carburante : ", Mapped(fuel, row.Field(0, "carburante")));
      const std::map<std::string, std::string> gear = {
          {"1", "Manuale"}, {"2", "Automatico"}, {"3", "Sequenziale"}, {"4", "Altro"}};
      AddLine(text, "Cambio : ", Mapped(gear, row.Field(0, "cambio")));
      // The code only decides whether the line appears; the text shown is the complete stored
      // entry.
      if (!GetItemCode(row.Field(0, "porte")).empty()) AddLine(text, "Porte : ", row.Field(0, "porte"));
      AddLine(text, "Cavalli : ", row.Field(0, "cv"));
      AddLine(text, "kW : ", row.Field(0, "kw"));
    } else if (type == "3 - Moto e Scooter") {
      if (!CategoryRow("table_moto", ad_id, row, true)) return {};
      AddLine(text, "Anno : ", row.Field(0, "anno"));
      AddLine(text, "Km : ", row.Field(0, "km"));
      AddLine(text, "Cilindrata : ", row.Field(0, "cilindrata"), "cc");
    } else if (type == "7 - Appartamenti" || type == "29 - Ville singole e a schiera" ||
               type == "32 - Loft, mansarde e altro" || type == "8 - Uffici e Locali commerciali" ||
               type == "33 - Case vacanza") {
      const char* table = type == "8 - Uffici e Locali commerciali" ? "table_localicommerciali"
                          : type == "33 - Case vacanza"             ? "table_casevacanza"
                                                                    : "table_appartamenti";
      if (!CategoryRow(table, ad_id, row, true)) return {};
      AddLine(text, "Superficie : ", row.Field(0, "superficie"), "mq");
      AddLine(text, "Locali : ", row.Field(0, "locali"));
    } else if (type == "30 - Terreni e rustici" || type == "31 - Garage e box") {
      if (!CategoryRow("table_terrenigarage", ad_id, row, true)) return {};
      AddLine(text, "Superficie : ", row.Field(0, "superficie"), "mq");
    }
  } catch (const std::exception&) {
  }
  return text;
}

// Takes all settings at once, so ComposeMarketplaceJob can work from its arguments alone.
MarketplaceTextSettings ReadMarketplaceTextSettings() {
  MarketplaceTextSettings s;
  s.PageCustomText = SettingChecked(SettingKey::MarketPlace_PaginaDescrizionePersonalizzata);
  s.PageCustomTextValue = SettingText(SettingKey::MarketPlace_PaginaDescrizionePersonalizzataText);
  s.CustomText = SettingChecked(SettingKey::MarketPlace_DescrizionePersonalizzata);
  s.CustomTextValue = SettingText(SettingKey::MarketPlace_DescrizionePersonalizzataText);
  s.AddCustomText = SettingChecked(SettingKey::Marketplace_AggiungiTesto);
  s.Details = SettingChecked(SettingKey::MarketPlace_Dettagli);
  s.PriceInText = SettingChecked(SettingKey::MarketPlace_Prezzo);
  s.OverrideCity = SettingChecked(SettingKey::MarketPlace_OverrideCittaOpzioni);
  s.OptionsCity = SettingText(SettingKey::Marketplace_citta);
  s.Reference = SettingChecked(SettingKey::Rif_Annuncio);
  s.Signature = SettingText(SettingKey::Firma);
  return s;
}

// Builds the body in a fixed order: title and text or the custom text, then details, price,
// reference and signature. Page and profile posts have their own custom text, get no signature,
// and may lack a city or category.
MarketplaceJobText ComposeMarketplaceJob(const MarketplaceAdFields& fields, const MarketplaceTextSettings& s,
                                         bool page_mode, bool profile_mode, bool locked,
                                         const std::string& details_text) {
  MarketplaceJobText job;
  const bool post = page_mode || profile_mode;
  std::string body = fields.Title + kCrLf + fields.Body;
  if (post && s.PageCustomText) body = s.PageCustomTextValue;
  else if (!post && s.CustomText) body = s.AddCustomText ? body + kCrLf + s.CustomTextValue : s.CustomTextValue;
  if (s.Details) body += kCrLf + details_text;
  job.Price = fields.Price;
  // Has to come before the next step, which sets a missing price to "1"; otherwise an ad without a
  // price would show "€ 1" in its text.
  if (!job.Price.empty() && s.PriceInText) body += std::string(kCrLf) + "€ " + job.Price;
  if (job.Price.empty()) job.Price = "1";
  job.CityCode = fields.CityCode;
  // The override applies even when the city in the options is empty; a listing is then refused for
  // a missing city although the ad had one.
  if (s.OverrideCity || job.CityCode.empty()) job.CityCode = s.OptionsCity;
  // The first reason that applies wins: city, then category, then the lock. Posts can be refused
  // only by the lock.
  if (!post && job.CityCode.empty()) job.Refusal = AdStatus::MissingCity;
  else if (!post && fields.CategoryCode.empty()) job.Refusal = AdStatus::MissingCategory;
  else if (locked) job.Refusal = "Annuncio escluso dalla pubblicazione.";
  // A refused job returns with an empty Body, though Price and CityCode are already set.
  if (!job.Refusal.empty()) return job;
  if (s.Reference && !fields.Reference.empty()) {
    // Avoids a doubled label: "Rif. 12" is kept as it is, while "A12" becomes "Rif. A12".
    const bool has_rif = Lower(fields.Reference).find("rif.") != std::string::npos;
    body += std::string(kCrLf) + kCrLf + (has_rif ? fields.Reference : "Rif. " + fields.Reference);
  }
  if (!post && !s.Signature.empty()) body += std::string(kCrLf) + kCrLf + s.Signature;
  job.Body = body;
  return job;
}

// Ad 42 gives "[FbID42]". The closing bracket keeps the marker of ad 4 from matching inside that
// of ad 42.
std::string MarketplaceMarker(const std::string& ad_id) { return "[FbID" + ad_id + "]"; }

std::string SellingSearchPath(const std::string& ad_id) {
  return "/marketplace/you/selling?title_search=[FBId" + ad_id + "]";
}

// --- status row ----------------------------------------------------------------------------

void PortalRowText(const std::string& portal, int row, const std::string& ad_id, int sub_item,
                   const std::string& text) {
  // Drops the write when there is no row or the list has been reloaded.
  if (row < 0 || ListReloadedFlag) return;
  // The lambda captures by reference and so relies on Synchronize returning only after it has run.
  // The portal is compared inside it, at the moment of writing, so a list switched meanwhile to
  // another portal is left alone.
  platform::Synchronize([&] {
    if (CurrentPortal != portal) return;
    auto& service = MainWindowService();
    // Sub-items are counted one lower than the service's columns: sub-item 3 goes out as 4.
    if (service.SetRowText) service.SetRowText(row, ad_id, sub_item + 1, text);
  });
}

void MarketplaceRowText(int row, const std::string& ad_id, int sub_item, const std::string& text) {
  PortalRowText("marketplace", row, ad_id, sub_item, text);
}

void PortalRowClear(const std::string& portal, int row, const std::string& ad_id) {
  PortalRowText(portal, row, ad_id, 2, "");
  PortalRowText(portal, row, ad_id, 3, "");
  PortalRowText(portal, row, ad_id, 5, "-");
  PortalRowText(portal, row, ad_id, 6, "-");
}

void PortalRowStatus(const std::string& portal, int row, const std::string& ad_id, const std::string& text,
                     bool published, bool clear_row) {
  PortalRowText(portal, row, ad_id, 3, text);
  if (published) {
    PortalRowText(portal, row, ad_id, 2, DateTimeToDisplayText(CoreNow()));
    PortalRowText(portal, row, ad_id, 5, "0");
    PortalRowText(portal, row, ad_id, 6, "-");
  }
  // Runs last, so with clear_row the text and date just written are wiped from the list again.
  if (clear_row) PortalRowClear(portal, row, ad_id);
}

// Mind the order of the flags: clear_row, page_mode, published here, but published, clear_row in
// PortalRowStatus. Failures are logged and not passed on, and a list change made before one stays.
// The database part only updates, so an ad without a row in the table gains none.
void MarketplaceSetStatus(int row, const std::string& ad_id, const std::string& text, bool clear_row,
                          bool page_mode, bool published) {
  try {
    if (page_mode) {
      MarketplaceRowText(row, ad_id, 4, "Si");
      if (clear_row) PortalRowClear("marketplace", row, ad_id);
    } else {
      PortalRowStatus("marketplace", row, ad_id, text, published, clear_row);
    }
    if (!Database) return;
    // A page post ignores the text and leaves the listing's status as it was; the database changes
    // only once the post is published.
    if (page_mode) {
      if (published)
        Database->Execute(
            "UPDATE table_marketplace_annunci SET status = status, pagina = '1', visite = '0' WHERE idannuncio = ?",
            {ad_id});
    } else if (published) {
      Database->Execute(
          "UPDATE table_marketplace_annunci SET status = ?, visite = '0', datapubblicazione = ? WHERE idannuncio = ?",
          {text, DateTimeToDbText(CoreNow()), ad_id});
    } else {
      // The publication date and the visits are left as they were, so a failed or cancelled
      // attempt does not erase them.
      Database->Execute("UPDATE table_marketplace_annunci SET status = ? WHERE idannuncio = ?", {text, ad_id});
    }
  } catch (const std::exception& e) {
    AddLog("Marketplace, stato annuncio " + ad_id + " : " + e.what());
  }
}

bool MarketplaceIsAdActive(const std::string& ad_id) {
  try {
    ResultTable row =
        Database->Query("SELECT status FROM table_marketplace_annunci WHERE idannuncio = ? ORDER BY id LIMIT 1", {ad_id});
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It relies on ActiveStatusText beginning with the same prefix.
    return row.RowCount() > 0 && row.Field(0, 0).rfind(AdStatus::ActivePrefix, 0) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::string ActiveStatusText(const QDateTime& now) { return AdStatus::ActivePrefix + DateTimeToDisplayText(now); }

// 5 March at 14:07 gives "05/03 14.07" after the prefix, without the year.
std::string DeletedStatusText(const QDateTime& now) {
  return AdStatus::DeletedPrefix + now.toString("dd/MM").toStdString() + " " + now.toString("hh.mm").toStdString();
}

// --- page readers --------------------------------------------------------------------------

std::string ReadVisits(const std::string& page_text) {
  const std::size_t at = page_text.find(" clic sull");
  if (at == std::string::npos) return "0";
  // The window holds the 8 characters before the match and the first 7 of it. "<span>12 clic sull"
  // is cut to "<span>12 clic s", which yields "12". The ">" must fall inside the window, so at
  // most seven digits can be read.
  const std::size_t from = at >= 8 ? at - 8 : 0;
  const std::string visits = ExtractBetween(page_text.substr(from, 15), ">", " ");
  return visits.empty() ? "0" : visits;
}

// Cuts twice, first to the stretch between the first image tag and the next closing div, then to
// its src value. HTML entities in the address are not decoded here.
std::string FirstPictureAddress(const std::string& page_text) {
  return ExtractBetween(ExtractBetween(page_text, "<img ", "</div>"), "src=\"", "\"");
}

// Either of the two texts means the search did run and found nothing. Otherwise the number of
// passes decides: 59 gives the generic error, 60 the connection error.
std::string NoListingResult(const std::string& page_text, int passes) {
  if (page_text.find("non abbiamo trovato nessun") != std::string::npos ||
      page_text.find("null_states_messages_gray_wash") != std::string::npos)
    return AdStatus::InReviewOrInactive;
  return passes < 60 ? kMpGenericError : kMpConnectionError;
}

// --- scripts -------------------------------------------------------------------------------

std::string TypedText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a carriage return only before a line feed, so "a\r\nb" is typed with one break; a lone
    // one is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Finds the field through its visible label, which must match the span's text exactly. The label
// stands between single quotes in the XPath, so it must not contain an apostrophe.
std::string LabelInputScript(const std::string& name, const std::string& label, const std::string& text, bool replace,
                             bool text_area) {
  const std::string xpath = "//span[text()='" + label + "']/following-sibling::" +
                            std::string(text_area ? "div//textarea" : "input");
  std::string s = "async function " + name + "(){var el=" + XPathNode(xpath) +
                  ";el.scrollIntoView(false);el.focus();el.click();";
  // Works on whatever has the focus, so it has to follow the focus and click above and come before
  // the insertion.
  if (replace) s += "document.execCommand(\"selectAll\");document.execCommand(\"delete\");";
  s += "document.execCommand(\"insertText\",false," + JsLiteral(TypedText(text)) + ");};";
  return s;
}

std::string LabelSpanClickScript(const std::string& name, const std::string& label) {
  return "async function " + name + "(){var el=" + XPathNode("//span[text()='" + label + "']") +
         ";el.scrollIntoView(false);el.focus();el.click();};";
}

// The index counts from 0 in document order. Past the end there is no element, and the call on it
// rejects the function's promise.
std::string IndexClickScript(const std::string& name, const std::string& selector, int index, bool focus) {
  const std::string at = "myelements[" + std::to_string(index) + "]";
  return "async function " + name + "(){var myelements=document.querySelectorAll(" + JsLiteral(selector) + ");" +
         (focus ? at + ".focus();" : std::string()) + at + ".click();};";
}

// Clicks the first match, or each one with all set. Unlike FindElement, an empty text list matches
// nothing here, because some() on an empty array is false.
std::string TextClickScript(const std::string& name, const std::string& selector,
                            const std::vector<std::string>& texts, bool inner_html, bool contains, bool all,
                            bool focus) {
  std::string s = "async function " + name + "(){var texts=" + JsArray(texts) +
                  ";var els=document.querySelectorAll(" + JsLiteral(selector) +
                  ");for(var i=0;i<els.length;i++){var t=(els[i]." + std::string(inner_html ? "innerHTML" : "innerText") +
                  "||'').trim().toLowerCase();if(texts.some(function(w){return " +
                  std::string(contains ? "t.includes(w)" : "t===w") + ";})){" +
                  std::string(focus ? "els[i].focus();" : "") + "els[i].click();" + std::string(all ? "" : "return;") +
                  "}}};";
  return s;
}

// Clicks nothing: it leaves the element's position in aria-valuetext, for example "mypos|120:340"
// for left 120 and top 340. The page must already define getOffset. Scrolling comes first, as it
// can change the position.
std::string LocatorScript(const std::string& name, const std::string& selector, const std::vector<std::string>& texts,
                          bool inner_html, bool contains, bool last, bool not_found_mark) {
  std::string s = "async function " + name + "(){" + FindElement(selector, texts, inner_html, contains, last) +
                  "if(!el){" +
                  std::string(not_found_mark ? "document.body.setAttribute('data-brivolampex','NOTFOUND');" : "") +
                  "return;}el.scrollIntoView(false);var p=getOffset(el);var v='mypos|'+p.left+':'+p.top;"
                  "try{el.ariaValueText=v;}catch(e){}el.setAttribute('aria-valuetext',v);};";
  return s;
}

std::string GroupCondition(const std::vector<std::string>& group_names) {
  std::string condition;
  for (const std::string& stored : group_names) {
    // The stored list escapes quotes with a backslash; the literal below does it again.
    std::string name;
    // Removes the backslash only before a quote, so L\'Aquila becomes L'Aquila; other backslashes
    // stay.
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (stored[i] == '\\' && i + 1 < stored.size() && (stored[i + 1] == '"' || stored[i + 1] == '\'')) continue;
      name += stored[i];
    }
    name = TrimText(name);
    // An empty name must not get through: includes("") is true for any text, so every element
    // would match.
    if (name.empty()) continue;
    if (!condition.empty()) condition += " || ";
    condition += "el.innerText.toLowerCase().trim().includes(" + JsLiteral(Lower(name)) + ")";
  }
  // With no usable name "false" keeps the generated if statement valid and makes it click nothing.
  return condition.empty() ? "false" : condition;
}

// The condition is placed inside an if and must refer to the loop variable el, as GroupCondition
// does. It stops after 20 clicks and waits 100 ms after each one.
std::string GroupClickScript(const std::string& name, const std::string& condition) {
  return "async function " + name +
         "(){function sleep(ms){return new Promise(function(r){setTimeout(r,ms);});}var n=0;"
         "var els=document.querySelectorAll(\"span > span > span\");for(var i=0;i<els.length&&n<20;i++){var el=els[i];"
         "if(" +
         condition + "){el.click();n++;await sleep(100);}}};";
}

// Covers the same five codes as UsesVehicleForm and gives -1 for others; a new vehicle code has to
// be added to both.
int VehicleTypeOption(const std::string& code) {
  if (code == "2") return 7;
  if (code == "34") return 3;
  if (code == "4") return 6;
  if (code == "22") return 5;
  if (code == "3") return 1;
  return -1;
}

// One brand is swapped before the upper-casing: "Peda Motor" gives "TAO MOTOR".
std::string VehicleBrandText(const std::string& brand) {
  return Upper(Lower(brand) == "peda motor" ? std::string("tao motor") : brand);
}

std::string VehicleYearScript(const std::string& field_block) {
  std::string year = FieldValue(field_block, "anno");
  // An ad without a year gets the current one. The script then clicks the first option whose text
  // equals the year exactly.
  if (year.empty()) year = std::to_string(CoreNow().date().year());
  return TextClickScript("compila4", "div[role=listbox] > div > div > div > div > div > div > div", {year}, false, false,
                         false, true);
}

// An empty value or exactly "0" is replaced by "300".
std::string MotorbikeKmText(const std::string& km) { return km.empty() || km == "0" ? "300" : Upper(km); }

// The four named codes give the same words as ListingWord in BuildCategoryBlock. Others fall to
// "varie", even 14 and 15, which have words of their own there.
std::string ItemCategoryWord(const std::string& code) {
  if (code == "5") return "ricambi auto";
  if (code == "41") return "biciclette";
  if (code == "12") return "cellulari";
  if (code == "10") return "elettronica e computer";
  return "varie";
}

bool UsesVehicleForm(const std::string& code) {
  return code == "2" || code == "34" || code == "4" || code == "22" || code == "3";
}
