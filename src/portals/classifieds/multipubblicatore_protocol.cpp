/*
 * Turns a stored ad into the form fields the vendor's server expects, posts them and judges the
 * text that comes back. MultipubblicatoreBuildAdFields reads the ad's rows and the settings into
 * one struct whose DetailString is a chain of name=value pairs; partner addresses can be added to
 * that string and the body finished before MultipubblicatoreInsertFields copies the struct into
 * the form. MultipubblicatoreClient::Post sends a form and gives back the answer's text, which the
 * parsing functions read without touching the network. They accept both proper JSON and JSON
 * records written one after another, so several have a text search behind the parser.
 */
#include "portals/classifieds/multipubblicatore_protocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include <chrono>
#include <exception>
#include <random>
#include <thread>

#include "core/ad_helpers.h"
#include "core/database.h"
#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/json_answer.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "publishing/cookie_jar.h"

namespace {

// 16 MiB, or 16,777,216 bytes. Post compares it with the body already received; a longer one
// becomes an error and its text isn't returned.
constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// One instance for the whole process, created at the first call and handed out by reference, so a
// change made through MultipubblicatoreTiming is seen by later readers.
MultipubblicatoreTimingValues& TimingValues() {
  static MultipubblicatoreTimingValues values;
  return values;
}

// A column the table lacks reads as empty text. The category rules rely on this, because
// MultipubblicatoreAppendField then leaves the field out.
std::string Value(const ResultTable& row, const std::string& column) {
  return row.ColumnIndex(column) < 0 ? std::string() : row.Field(0, column);
}

// Changes A to Z alone, independent of the locale; accented letters keep their bytes.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// One category field: the name and its column ("" for a fixed value).
struct CategoryField {
  const char* Name;
  const char* Column;     // nullptr: the name in lower case
  // When set, it is sent as the value and Column isn't looked at.
  const char* Fixed = nullptr;
};

// Ties category codes to the table holding their extra data. Fields are sent in the order listed,
// after the rent or sale pair if there is one.
struct CategoryRule {
  std::vector<std::string> Codes;  // empty: every other code
  const char* Table;
  bool RentOrSale = false;         // AFFITTO or VENDO from vendesi, first
  std::vector<CategoryField> Fields;
};

const std::vector<CategoryRule>& CategoryRules() {
  // Shared by several rules. The "#" marks a column that needs converting instead of copying;
  // AppendCategoryFields compares the whole marker.
  static const CategoryField kDisponibile{"DISPONIBILE", "#disponibile"};
  static const std::vector<CategoryRule> rules = {
      {{"2"}, "table_auto", false,
       {{"MARCA", "marca"}, {"MODELLO", "modello"}, {"ALLESTIMENTO", "allestimento"}, {"CONDIZIONI", "status"},
        {"KM", "km"}, {"ANNO", "anno"}, {"MESE", "mese"}, {"TIPOLOGIA", "tipologia"}, {"CARBURANTE", "carburante"},
        {"CAMBIO", "cambio"}, {"PORTE", "porte"}, {"COLORE", "colore"}, {"POSTI", "posti"},
        {"CLASSEEMISSIONI", "classeemissioni"}, {"CV", "cv"}, {"KW", "kw"}}},
      {{"34"}, "table_generico", false,
       {{"TIPOLOGIA", "tipologia"}, {"CONDIZIONI", "status"}, {"KM", "additional"}, {"ANNO", "additional3"},
        {"MESE", "additional2"}}},
      {{"5"}, "table_ricambiauto", false,
       {{"CONDIZIONI", nullptr}, {"TIPOLOGIA", nullptr}, {"QUANTITA", nullptr}, {"RICAMBIO", nullptr},
        {"MODELLOAUTO", nullptr}, {"ANNO", nullptr}, {"CC", nullptr}, {"ALIMENTAZIONE", nullptr}, {"KM", nullptr},
        {"CODICEMOTORE", nullptr}, {"KW", nullptr}, {"CODICEPRODUTTORE", nullptr}}},
      {{"36"}, "table_generico", false, {{"CONDIZIONI", "additional4"}}},
      {{"22"}, "table_nautica", false, {{"TIPOLOGIA", nullptr}, {"LUNGHEZZA", nullptr}}},
      {{"4"}, "table_generico", false,
       {{"TIPOLOGIA", "tipologia"}, {"CONDIZIONI", "status"}, {"KM", "additional"}, {"MESE", "additional2"},
        {"ANNO", "additional3"}}},
      {{"3"}, "table_moto", false,
       {{"MARCA", nullptr}, {"MODELLO", nullptr}, {"ALLESTIMENTO", nullptr}, {"CONDIZIONI", "status"},
        {"KM", nullptr}, {"ANNO", nullptr}, {"MESE", nullptr}, {"TIPOLOGIA", nullptr}, {"CILINDRATA", nullptr}}},
      {{"7", "29", "32"}, "table_appartamenti", true,
       {kDisponibile, {"SUPERFICIE", nullptr}, {"LOCALI", nullptr}, {"PIANO", nullptr}, {"BAGNI", nullptr},
        {"RISCALDAMENTO", nullptr}, {"CLASSE", nullptr}, {"PARCHEGGIO", nullptr}, {"OPTIONAL", nullptr},
        {"CONDIZIONI", nullptr}, {"INDIRIZZO", nullptr}, {"CIVICO", nullptr}}},
      {{"8"}, "table_localicommerciali", true,
       {kDisponibile, {"TIPOLOGIA", nullptr}, {"SUPERFICIE", nullptr}, {"LOCALI", nullptr}, {"PIANO", nullptr},
        {"BAGNI", nullptr}, {"RISCALDAMENTO", nullptr}, {"CLASSE", nullptr}, {"PARCHEGGIO", nullptr},
        {"OPTIONAL", nullptr}, {"CONDIZIONI", nullptr}, {"INDIRIZZO", nullptr}, {"CIVICO", nullptr}}},
      {{"30", "31"}, "table_terrenigarage", true,
       {{"SUPERFICIE", nullptr}, {"INDIRIZZO", nullptr}, {"CIVICO", nullptr}}},
      {{"43"}, "table_postiletto", false,
       {{"AFFITTO", "", "1"}, kDisponibile, {"TIPOLOGIA", nullptr}, {"AFFITTASIA", nullptr}, {"FUMATORI", nullptr},
        {"PIANO", nullptr}, {"BAGNI", nullptr}, {"RISCALDAMENTO", nullptr}, {"CLASSE", nullptr},
        {"PARCHEGGIO", nullptr}, {"OPTIONAL", nullptr}, {"CONDIZIONI", nullptr}, {"INDIRIZZO", nullptr},
        {"CIVICO", nullptr}}},
      {{"33"}, "table_casevacanza", false,
       {kDisponibile, {"AFFITTO", "", "1"}, {"SUPERFICIE", nullptr}, {"LOCALI", nullptr}, {"PIANO", nullptr},
        {"BAGNI", nullptr}, {"RISCALDAMENTO", nullptr}, {"CLASSE", nullptr}, {"PARCHEGGIO", nullptr},
        {"OPTIONAL", nullptr}, {"INDIRIZZO", nullptr}, {"CIVICO", nullptr}}},
      {{"10", "11", "12", "20", "21", "41"}, "table_generico", false,
       {{"VENDO", "", "1"}, {"TIPOLOGIA", nullptr}, {"CONDIZIONI", "additional4"}}},
      {{"16"}, "table_abbigliamento", false,
       {{"VENDO", "", "1"}, {"TIPOLOGIA", nullptr}, {"DESTINAZIONE", "per"}, {"CONDIZIONI", nullptr}}},
      {{"17"}, "table_bambini", false,
       {{"VENDO", "", "1"}, {"TIPOLOGIA", nullptr}, {"FASCIADIETA", nullptr}, {"CONDIZIONI", nullptr}}},
      {{"23"}, "table_animali", false,
       {{"VENDO", "", "1"}, {"TIPOLOGIA", nullptr}, {"CERTIFICAZIONE", nullptr}, {"DATARILASCIO", nullptr},
        {"RILASCIATADA", nullptr}}},
      {{}, "table_generico", false, {{"VENDO", "", "1"}, {"CONDIZIONI", "additional4"}}},
  };
  return rules;
}

// Codes are compared whole, so "3" finds the table_moto rule and never the one for "33". An
// unknown or empty code gets the last rule, which is why the entry without codes must stay at the
// end of the list.
const CategoryRule& RuleOf(const std::string& code) {
  const auto& rules = CategoryRules();
  for (const CategoryRule& rule : rules)
    for (const std::string& c : rule.Codes)
      if (c == code) return rule;
  return rules.back();
}

// Adds the pairs that depend on the category. Without a row for the ad in the rule's table nothing
// is added, not even the fixed VENDO=1 or AFFITTO=1.
void AppendCategoryFields(std::string& detail, const std::string& ad_id, const std::string& code) {
  const CategoryRule& rule = RuleOf(code);
  // The table name comes from the constant rules and can't be a bound parameter; the ad's id is
  // bound. If an ad has several rows, the one with the highest id counts.
  ResultTable row = Database->Query(std::string("SELECT * FROM ") + rule.Table +
                                        " WHERE idannuncio = ? ORDER BY id DESC LIMIT 1",
                                    {ad_id});
  if (row.RowCount() == 0) return;
  if (rule.RentOrSale) {
    // -1 is the stored form of "yes". Any other content, an empty or absent column included, is
    // sent as AFFITTO.
    if (Value(row, "vendesi") != "-1") MultipubblicatoreAppendField(detail, "AFFITTO", "1");
    else MultipubblicatoreAppendField(detail, "VENDO", "1");
  }
  for (const CategoryField& field : rule.Fields) {
    if (field.Fixed != nullptr) {
      MultipubblicatoreAppendField(detail, field.Name, field.Fixed);
    } else if (field.Column != nullptr && std::string(field.Column) == "#disponibile") {
      // Converts the stored -1 to "1" and anything else to "0", so an empty column still passes
      // "0" on.
      MultipubblicatoreAppendField(detail, field.Name, Value(row, "disponibile") == "-1" ? "1" : "0");
    } else {
      // Without a column name the field's own name in lower case is used: CODICEMOTORE reads
      // codicemotore. Renaming such a field therefore also changes the column it reads.
      const std::string column = field.Column != nullptr ? field.Column : Lower(field.Name);
      MultipubblicatoreAppendField(detail, field.Name, Value(row, column));
    }
  }
}

}  // namespace

MultipubblicatoreTimingValues& MultipubblicatoreTiming() { return TimingValues(); }
// Puts the defaults back in the same instance, so references obtained earlier stay valid.
void ResetMultipubblicatoreTiming() { TimingValues() = MultipubblicatoreTimingValues{}; }

// Sleeps for a random time between the two limits, both included. A max_ms of 0 or less turns the
// pause off, whatever min_ms is.
void MultipubblicatorePause(int min_ms, int max_ms) {
  if (max_ms <= 0) return;
  // One generator per thread, seeded at its first pause, so threads need no lock between them.
  static thread_local std::mt19937 random{std::random_device{}()};
  // The distribution needs its lower limit not above the upper one. (500, 200) becomes 500 to 500,
  // and (-5, 10) becomes 0 to 10.
  std::uniform_int_distribution<int> pick(std::max(0, min_ms), std::max(min_ms, max_ms));
  std::this_thread::sleep_for(std::chrono::milliseconds(pick(random)));
}

MultipubblicatoreAccount ReadMultipubblicatoreAccount() {
  return {SettingText(SettingKey::Multipubblicatore_codice), SettingText(SettingKey::Subito_Email), SettingText(SettingKey::Subito_Cellulare)};
}

// Appends one pair, putting "&" before it unless the string is still empty. The value first goes
// through GetItemCode, and if that gives nothing the whole pair is dropped, so a field is left out
// rather than sent empty. The value is URL-encoded but the name isn't: names must be plain text
// without "&" or "=".
void MultipubblicatoreAppendField(std::string& detail, const std::string& name, const std::string& value) {
  const std::string code = GetItemCode(value);
  if (code.empty()) return;
  const std::string pair = name + "=" + UrlEncodeUtf8Form(code);
  detail = detail.empty() ? pair : detail + "&" + pair;
}

// Found stays false when the ad has no row. A failing query or read is logged, not thrown on, and
// the caller gets what was filled up to then; Found may already be true in that case.
MultipubblicatoreAdFields MultipubblicatoreBuildAdFields(const std::string& ad_id) {
  MultipubblicatoreAdFields f;
  try {
    ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ? LIMIT 1", {ad_id});
    if (ad.RowCount() == 0) return f;
    f.Found = true;
    f.Title = Value(ad, "titolo");
    f.Body = Value(ad, "testo");
    f.Price = ResolvePriceRange(Value(ad, "prezzo"));
    f.Reference = Value(ad, "rif");
    f.CompanyName = SettingText(SettingKey::Dettagli_Azienda);
    f.RegionCode = GetItemCode(Value(ad, "regione"));
    f.CityCode = GetItemCode(Value(ad, "citta"));
    f.ProvinceCode = GetItemCode(Value(ad, "provincia"));
    f.CategoryCode = GetItemCode(Value(ad, "type"));
    f.Phone = Value(ad, "telefono");

    // A reference into the result, so the order of the calls below is the order of the pairs in
    // DetailString.
    std::string& d = f.DetailString;
    // LAT and LNG only when both are there (latitude,longitude,rest).
    const std::string map = Value(ad, "map");
    const size_t first = map.find(',');
    // The second comma is required. "45.1,9.2,12" has commas at 4 and 8, giving latitude "45.1"
    // and longitude "9.2"; "45.1,9.2" has one comma and adds neither pair.
    const size_t second = first == std::string::npos ? std::string::npos : map.find(',', first + 1);
    if (second != std::string::npos) {
      const std::string lat = map.substr(0, first);
      const std::string lng = map.substr(first + 1, second - first - 1);
      if (!lat.empty() && !lng.empty()) {
        MultipubblicatoreAppendField(d, "LAT", lat);
        MultipubblicatoreAppendField(d, "LNG", lng);
      }
    }
    for (const auto& [name, control] : std::vector<std::pair<const char*, SettingKey>>{
             {"DETT_AZIENDA", SettingKey::Dettagli_Azienda},
             {"DETT_INDIRIZZO", SettingKey::Dettagli_Indirizzo},
             {"DETT_CIVICO", SettingKey::Dettagli_NumeroCivico},
             {"DETT_COMUNE", SettingKey::Dettagli_Comune},
             {"DETT_CAP", SettingKey::Dettagli_Cap},
             {"DETT_PIVA", SettingKey::Dettagli_PIva},
             {"DETT_ISTAT", SettingKey::Subito_Provincia},
             {"DETT_LOGO", SettingKey::Dettagli_logo},
             {"DETT_COGNOME", SettingKey::Dettagli_Cognome},
             {"DETT_NOME", SettingKey::Dettagli_Nome}})
      MultipubblicatoreAppendField(d, name, SettingText(control));
    // The ad's own number comes first and the account's is the substitute. f.Phone itself isn't
    // changed by the substitution.
    MultipubblicatoreAppendField(d, "TELEFONO", f.Phone.empty() ? SettingText(SettingKey::Subito_Cellulare) : f.Phone);
    MultipubblicatoreAppendField(d, "AZIENDA", SettingChecked(SettingKey::SubitoAzienda) ? "1" : "0");
    MultipubblicatoreAppendField(d, "RIF", f.Reference);
    // Needs CategoryCode, set above, to choose the table and the fields.
    AppendCategoryFields(d, ad_id, f.CategoryCode);
  } catch (const std::exception& e) {
    AddLog("Multipubblicatore, annuncio " + ad_id + " : " + e.what());
  }
  return f;
}

// Adds a partner's address when its setting is ticked, the address is filled in and the partner is
// named in the list. The list needs a semicolon on both sides of each name: ";bakeca;repubblica;"
// selects both, "bakeca;repubblica" neither.
void MultipubblicatoreAppendPartners(std::string& detail, const std::string& partner_list) {
  struct Partner {
    SettingKey enabled, email;
    const char* key;
    const char* field;
  };
  static const std::vector<Partner> partners = {
      {SettingKey::Abilita_Bakeca, SettingKey::Email_Bakeca, ";bakeca;", "EMAIL_BAKECA"},
      {SettingKey::Abilita_BancadelleCase, SettingKey::Email_Bancadellecase, ";bancadellecase;", "EMAIL_BANCADELLECASE"},
      {SettingKey::Abilita_bachecacase, SettingKey::Email_Bachecacase, ";bachecacase;", "EMAIL_BACHECACASE"},
      {SettingKey::Abilita_RicambiPro, SettingKey::Email_RicambiPro, ";ricambipro;", "EMAIL_RICAMBIPRO"},
      {SettingKey::Abilita_Repubblica, SettingKey::Email_Repubblica, ";repubblica;", "EMAIL_REPUBBLICA"},
      {SettingKey::Abilita_bilocale, SettingKey::Email_Bilocale, ";bilocale;", "EMAIL_BILOCALE"},
  };
  for (const auto& [enabled, email, key, field] : partners) {
    const std::string address = SettingText(email);
    if (SettingChecked(enabled) && !address.empty() && partner_list.find(key) != std::string::npos)
      MultipubblicatoreAppendField(detail, field, address);
  }
}

// Appends in a fixed order: the portal's extra text, the reference, then the signature, the last
// two each after a blank line. Works on its own copy of the body.
std::string MultipubblicatoreFinishBody(std::string body, const std::string& reference) {
  ApplyPortalExtraText("multipubblicatore", body);
  // "A12" is written as "Rif. A12", while "RIF. A12" already contains the label in some letter
  // case and stays as it is.
  if (SettingChecked(SettingKey::Rif_Annuncio) && !reference.empty())
    body += "\r\n\r\n" + (Lower(reference).find("rif.") != std::string::npos ? reference : "Rif. " + reference);
  const std::string signature = SettingText(SettingKey::Firma);
  if (!signature.empty()) body += "\r\n\r\n" + signature;
  // Runs last so that the extra text, the reference and the signature are covered too: "a@b"
  // becomes "a b".
  for (char& c : body)
    if (c == '@') c = ' ';
  return body;
}

// Takes the ad as it stands, so partners and the finished body must be in place before the call.
// The whole DetailString travels as the value of one field, codiceinterno.
platform::HeaderList MultipubblicatoreInsertFields(const MultipubblicatoreAccount& account,
                                                   const MultipubblicatoreAdFields& ad, const std::string& web_id,
                                                   const std::vector<std::string>& photos) {
  platform::HeaderList fields = {{"multicode", account.Code},
                                 {"email", account.Email},
                                 {"cellulare", account.Phone},
                                 {"regione", ad.RegionCode},
                                 {"cityid", ad.CityCode},
                                 {"istat", ad.ProvinceCode},
                                 {"categoryid", ad.CategoryCode},
                                 {"prezzo", ad.Price},
                                 {"titolo", ad.Title},
                                 {"testo", ad.Body},
                                 {"idannuncio", web_id},
                                 {"codiceinterno", ad.DetailString}};
  // Numbering starts at 1: two photos give image1 and image2, in the order of the list.
  for (size_t i = 0; i < photos.size(); ++i) fields.emplace_back("image" + std::to_string(i + 1), photos[i]);
  return fields;
}

// KO is looked for first, so an answer holding both words counts as refused. The quotes belong to
// the search: an empty answer, or an OK without quotes, is NoAnswer.
InsertVerdict JudgeInsertAnswer(const std::string& answer) {
  if (answer.find("\"KO\"") != std::string::npos) return InsertVerdict::Refused;
  if (answer.find("\"OK\"") == std::string::npos) return InsertVerdict::NoAnswer;
  return InsertVerdict::Ok;
}

// Tells a complete answer from one cut off on the way. Valid JSON passes at once; other text
// passes if its brackets balance, which admits records in a row such as {"a":1}{"b":2}.
// {"a":{"b":1} ends at depth 1 and is rejected.
bool MultipubblicatoreWholeAnswer(const std::string& answer) {
  JsonRead read;
  ReadAnswerJson(answer, &read);
  if (read == JsonRead::Ok) return true;
  if (read == JsonRead::TooDeep) return false;
  // Trailing white space is ignored. Blank text, or text not ending in a closing bracket, is
  // rejected before the count.
  const size_t last = answer.find_last_not_of(" \t\r\n");
  if (last == std::string::npos || (answer[last] != '}' && answer[last] != ']')) return false;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i <= last; ++i) {
    const char c = answer[i];
    // Brackets inside a quoted text don't count. A backslash skips the character after it, so an
    // escaped quote doesn't end the text.
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '{' || c == '[') {
      // The depth is lowered only for a closing bracket, because && evaluates it last; going below
      // zero means a bracket closed that was never opened.
      ++depth;
    } else if ((c == '}' || c == ']') && --depth < 0) {
      return false;
    }
  }
  return depth == 0 && !quoted;
}

namespace {
// Declared ahead because AnswerValue, which has to be outside the unnamed namespace, uses it
// before its definition.
std::string JsonText(const nlohmann::json& value);
}  // namespace

// Gives empty text both for an absent key and for a value that is neither text nor number, so
// callers can't tell these apart.
std::string AnswerValue(const std::string& answer, const std::string& key) {
  // A JSON object is read by its members; only a text that is not one is searched for the key.
  const nlohmann::json doc = ReadAnswerJson(answer);
  if (doc.is_object()) {
    const auto it = doc.find(key);
    return it == doc.end() ? std::string() : JsonText(*it);
  }
  // Valid JSON that isn't an object, such as an array, ends here and isn't searched as text.
  if (!doc.is_discarded()) return {};
  // This search needs the exact form "key":"value", with no space around the colon and the value
  // in quotes.
  return ExtractBetween(answer, "\"" + key + "\":\"", "\"");
}

namespace {

// 123 and "123" both give 123, so an id reads the same whether the server quotes it or not. Null,
// booleans, arrays and objects give empty text.
std::string JsonText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  if (value.is_number()) return value.dump();
  return {};
}

// False means the item isn't an object. Absent keys are no failure: the record is added with those
// members at their defaults.
bool AddRecord(const nlohmann::json& object, std::vector<MultipubblicatoreRecord>& records) {
  if (!object.is_object()) return false;
  MultipubblicatoreRecord r;
  if (auto it = object.find("ads"); it != object.end()) r.WebId = JsonText(*it);
  if (auto it = object.find("lastupdate"); it != object.end()) r.LastUpdate = JsonText(*it);
  records.push_back(r);
  return true;
}

// The text of a key inside one record's text, wherever the key stands.
std::string KeyIn(const std::string& record, const std::string& key) { return AnswerValue(record, key); }

}  // namespace

// No value means the answer couldn't be understood; an empty list means it was understood and
// holds no records, as with []. Callers should keep the two apart, since only the second says
// anything about the ads.
std::optional<std::vector<MultipubblicatoreRecord>> ParseVerifyAnswer(const std::string& answer) {
  std::vector<MultipubblicatoreRecord> records;
  JsonRead read;
  const nlohmann::json doc = ReadAnswerJson(answer, &read);
  if (read == JsonRead::TooDeep) return std::nullopt;
  if (!doc.is_discarded()) {
    const auto add_list = [&](const nlohmann::json& list) {
      // One item that isn't an object spoils the whole list, so a partly read list is never
      // returned.
      for (const auto& item : list)
        if (!AddRecord(item, records)) return false;
      return true;
    };
    if (doc.is_array()) {
      if (!add_list(doc)) return std::nullopt;
      return records;
    }
    if (doc.is_object()) {
      // Tested before the search for an array, so an object carrying either key is itself the
      // single record.
      if (doc.contains("lastupdate") || doc.contains("ads")) {
        AddRecord(doc, records);
        return records;
      }
      // The first member holding an array is taken as the list:
      // {"esito":"OK","lista":[{"ads":"7"}]} gives one record with WebId 7. nlohmann::json keeps
      // members sorted by key, so "first" is alphabetical, not the order in the text.
      for (const auto& [key, value] : doc.items())
        if (value.is_array()) {
          if (!add_list(value)) return std::nullopt;
          return records;
        }
    }
    return std::nullopt;
  }
  // Records written one after another, not as one JSON text: each {...} read by its keys.
  if (answer.find("\"lastupdate\":\"") == std::string::npos || !MultipubblicatoreWholeAnswer(answer))
    return std::nullopt;
  size_t at = 0;
  // A record runs from "{" to the nearest "}", so this reading suits flat records.
  // {"ads":"7","lastupdate":"x"}{"ads":"8","lastupdate":"y"} gives two; a piece with neither key
  // is passed over.
  while ((at = answer.find('{', at)) != std::string::npos) {
    const size_t end = answer.find('}', at);
    if (end == std::string::npos) return std::nullopt;  // a cut answer
    const std::string record = answer.substr(at, end - at + 1);
    if (record.find("\"lastupdate\":\"") != std::string::npos || record.find("\"ads\":\"") != std::string::npos)
      records.push_back({KeyIn(record, "ads"), KeyIn(record, "lastupdate")});
    at = end + 1;
  }
  if (records.empty()) return std::nullopt;
  return records;
}

// The text search also finds the confirmation in answers that aren't one JSON text, but needs it
// without spaces. The parsed check after it accepts {"confirm": "OK"} too.
bool DeleteConfirmed(const std::string& answer) {
  JsonRead read;
  const nlohmann::json doc = ReadAnswerJson(answer, &read);
  if (read == JsonRead::TooDeep) return false;
  if (answer.find("\"confirm\":\"OK\"") != std::string::npos) return true;
  // The order matters: reading an absent key from a const JSON object is undefined, so contains
  // must come before the subscript.
  return !doc.is_discarded() && doc.is_object() && doc.contains("confirm") && doc["confirm"].is_string() &&
         doc["confirm"].get<std::string>() == "OK";
}

// Prepares the start of an answer for one log line: at most length bytes, the secret replaced by
// *** and line breaks and tabs turned into spaces. An empty secret must be skipped, as find would
// match it at every position.
std::string MultipubblicatoreAnswerHead(const std::string& answer, const std::string& secret, size_t length) {
  std::string head = answer.substr(0, std::min(length, answer.size()));
  // The secret is looked for both as typed and as encoded in a form. Each search resumes after the
  // three asterisks just written, so it ends even if the secret itself consists of asterisks.
  if (!secret.empty())
    for (const std::string& form : {secret, UrlEncodeUtf8Form(secret)})
      for (size_t at = head.find(form); at != std::string::npos; at = head.find(form, at + 3))
        head.replace(at, form.size(), "***");
  for (char& c : head)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return head;
}

MultipubblicatoreClient::MultipubblicatoreClient() {
  http_.SetCookiesEnabled(true);
  // The jar comes from SharedCookieManager, not from this client, so cookies aren't tied to one
  // client's lifetime.
  http_.SetCookieJar(SharedCookieManager());
  http_.SetFollowRedirects(false);  // followed in Post, within the vendor's server only
  http_.SetAccept("text/html; */*");
  http_.SetUserAgent(GetUserAgent());
  // Both timeouts are read here once; changing the timing values later affects clients built
  // afterwards, not this one.
  http_.SetReadTimeout(std::chrono::milliseconds(MultipubblicatoreTiming().ReadTimeoutMs));
  http_.SetConnectTimeout(std::chrono::milliseconds(MultipubblicatoreTiming().ConnectTimeoutMs));
}

// Sends the form and returns the body of a 2xx answer. Any failure returns empty text with the
// reason in LastError; since a good answer can be empty as well, LastError is what tells them
// apart. The secret is used just to mask the log line.
std::string MultipubblicatoreClient::Post(const std::string& path, const platform::HeaderList& fields,
                                          const std::string& secret) {
  LastError.clear();
  // Redirects are followed only within the vendor's server: the form carries the user's code.
  const std::string base = EndpointUrl(Endpoint::Vendor);
  std::string url = EndpointUrl(Endpoint::Vendor, path);
  bool post = true;
  platform::HttpResponse response;
  // Follows at most five redirects, so six requests in all; a redirect answering the sixth is
  // reported as an error.
  for (int hop = 0;; ++hop) {
    response = post ? http_.PostForm(url, fields) : http_.Get(url);
    const int status = response.status;
    // A failed transfer or any other status leaves the loop and is judged below.
    if (!response.Ok() || (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)) break;
    std::string next = response.Header("Location");
    // A Location given as a path is completed with the server's base address.
    if (!next.empty() && next[0] == '/') next = base + next;
    // The slash after the base matters: without it a longer host name starting with the same text
    // would match. An empty Location or a path without a leading slash is refused here as well.
    if (hop >= 5 || next.rfind(base + "/", 0) != 0) {
      LastError = "reindirizzamento non seguito";
      break;
    }
    // 307 and 308 repeat the POST with its fields. After the other three the next request is a GET
    // without the form, and it stays a GET for the remaining hops.
    if (status != 307 && status != 308) post = false;
    url = next;
  }
  // The empty branch keeps the redirect error set in the loop from being overwritten by the checks
  // that follow.
  if (!LastError.empty()) {
  } else if (!response.Ok()) {
    LastError = response.error.empty() ? "nessuna risposta" : response.error;
  } else if (response.status < 200 || response.status > 299) {
    LastError = "HTTP " + std::to_string(response.status);
  } else if (response.body.size() > kMaxAnswerBytes) {
    LastError = "risposta troppo grande";
  }
  // Written for success and failure alike, with the answer's start masked by
  // MultipubblicatoreAnswerHead.
  AddLog("Multipubblicatore " + path + " : " + (LastError.empty() ? "HTTP 200" : LastError) + " : " +
         MultipubblicatoreAnswerHead(response.body, secret));
  return LastError.empty() ? response.body : std::string();
}
