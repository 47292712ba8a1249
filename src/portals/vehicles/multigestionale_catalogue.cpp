// The catalogue look-up of the ad editor's "Recupera dati".
#include "portals/vehicles/multigestionale_catalogue.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_answer.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/vehicles/multigestionale_protocol.h"
#include "publishing/services.h"

namespace {

// A whole catalogue answer: the version list (a JSON array) or a version's data (a JSON object
// with at least one of the fields read from it). A login page, an error object or a cut body is not.
bool IsCatalogueAnswer(const std::string& text, bool version_data) {
  JsonRead read = JsonRead::NotJson;
  const nlohmann::json doc = ReadAnswerJson<nlohmann::json>(text, &read);
  if (read != JsonRead::Ok) return false;
  // Only the kind is checked for a version list, so an empty array passes here and is refused
  // later by Run as a version not found.
  if (!version_data) return doc.is_array();
  if (!doc.is_object()) return false;
  // One known member is enough and its value is not looked at: an answer holding just "numpor"
  // passes, and MgmReadCatalogueData copes with the members that are missing.
  for (const char* key : {"potkwx", "potcvx", "numpor", "numpos", "tipcar", "optionals"})
    if (doc.contains(key)) return true;
  return false;
}


// 8u << 20 is 8,388,608 bytes. The post step in Run turns a larger body into an empty text, which
// then fails IsCatalogueAnswer instead of being parsed.
constexpr size_t kMaxAnswerBytes = 8u << 20;
// Optional-equipment codes read of one answer, and the longest code taken.
constexpr size_t kMaxOptionalCodes = 2000;
constexpr size_t kMaxOptionalCodeBytes = 100;

std::string Cut(std::string_view text, std::string_view start, std::string_view end) {
  return MultigestionaleMotoriExtractBetween(text, start, end);
}

// Cuts without rounding: "85.9" gives "85", a text without a dot comes back whole, and ".5" gives
// "".
std::string BeforeDot(std::string text) {
  const size_t dot = text.find('.');
  if (dot != std::string::npos) text.resize(dot);
  return text;
}

// The text or number of an object's member ("" when missing or of another kind).
std::string MemberText(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  // A fraction keeps its written form through dump, so 85.0 becomes "85.0" and the caller drops
  // the tail with BeforeDot. True, false, null, lists and objects end in the empty text below.
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  if (it->is_number()) return it->dump();
  return {};
}

// The first row whose key list holds exactly this value wins: "5" against {"4", "5"} gives "2 -
// Porte 4/5". A miss is nullopt and not "", because an unset item leaves what the editor already
// shows.
std::optional<std::string> Pick(const std::vector<std::pair<std::vector<std::string>, std::string>>& table,
                                const std::string& value) {
  for (const auto& [keys, item] : table)
    for (const std::string& key : keys)
      if (key == value) return item;
  return std::nullopt;
}

}  // namespace

// Scans the list in order and stops at the first match. full_code is written only on success, so
// on false the caller's text is untouched.
bool MgmFindCatalogueVersion(const std::string& versions, const std::string& version_code, std::string& full_code) {
  const nlohmann::json list = ReadAnswerJson(versions);
  if (!list.is_array()) return false;
  // The order of the tests below matters: operator[] on a const JSON object needs the key to
  // exist, so contains must come first, and get<std::string> would throw on another kind.
  for (const nlohmann::json& entry : list) {
    // Only a text code matches; the start date is this very entry's.
    if (!entry.is_object() || !entry.contains("codall") || !entry["codall"].is_string() ||
        entry["codall"].get<std::string>() != version_code)
      continue;
    // With version code "123456" and "iniimm" "200501" the result is "123456200501". An entry
    // without "iniimm" gives the bare version code.
    full_code = version_code + MemberText(entry, "iniimm");
    return true;
  }
  return false;
}

// Each item is read by itself, so an unknown door or body code does not stop the others. An answer
// that is not an object gives a struct with its items unset and a count of 0.
MgmCatalogueData MgmReadCatalogueData(const std::string& answer) {
  MgmCatalogueData d;
  const nlohmann::json data = ReadAnswerJson(answer);
  if (!data.is_object()) return d;
  // A power is a whole number; anything else is left out, the other items go on.
  const std::string kw = BeforeDot(MemberText(data, "potkwx"));
  d.Kw = kw.empty() || ParseInteger(kw) ? kw : std::string();
  // The text is rebuilt from the parsed number: 110.0 is cut to "110" and stored as "110". When no
  // integer can be read the item stays unset.
  if (auto cv = ParseInteger(BeforeDot(MemberText(data, "potcvx")))) d.Cv = std::to_string(*cv);
  d.Doors = Pick({{{"2", "3"}, "1 - Porte 2/3"}, {{"4", "5"}, "2 - Porte 4/5"}, {{"6", "7"}, "3 - Porte 6/7"}},
                 MemberText(data, "numpor"));
  std::string seats = MemberText(data, "numpos");
  if (!seats.empty()) {
    // The table has no leading zeros, so one is removed: "05" becomes "5" and gives "4 - Posti 5".
    // "10" starts with 1 and stays whole, falling in the last row, and "0" becomes empty and
    // matches nothing.
    if (seats[0] == '0') seats.erase(0, 1);
    d.Seats = Pick({{{"2"}, "1 - Posti 2"},
                    {{"3"}, "2 - Posti 3"},
                    {{"4"}, "3 - Posti 4"},
                    {{"5"}, "4 - Posti 5"},
                    {{"6"}, "5 - Posti 6"},
                    {{"7"}, "6 - Posti 7"},
                    {{"8"}, "7 - Posti 8"},
                    {{"9", "10"}, "8 - Più di 8"}},
                   seats);
  }
  // Several portal codes share one editor entry, for example "B2V" and "BER" both give "2 -
  // Berlina". The match is exact after trimming, and a code not listed leaves the item unset.
  d.Body = Pick({{{"CITYCAR"}, "1 - Utilitaria"},
                 {{"BER", "B2V", "B3V"}, "2 - Berlina"},
                 {{"SW"}, "3 - Station Wagon"},
                 {{"MON", "MPW"}, "4 - Monovolume"},
                 {{"SUV", "S"}, "5 - Fuoristrada/SUV"},
                 {{"A"}, "6 - Cabrio"},
                 {{"COUPE", "C2V", "C3V"}, "7 - Coupè"},
                 {{"ALTRO"}, "10 - Altro"}},
                TrimText(MemberText(data, "tipcar")));
  // A code counts once; only a whole line equal to it is a repeat.
  std::set<std::string, std::less<>> seen;
  // A missing or null "optionals" is normal and simply leaves the code list empty.
  const auto optionals = data.find("optionals");
  if (optionals != data.end() && optionals->is_array())
    for (const nlohmann::json& optional : *optionals) {
      if (!optional.is_object() || !optional.contains("codqrn") || !optional["codqrn"].is_string()) continue;
      const std::string code = optional["codqrn"].get<std::string>();
      // An overlong code is skipped whole and not shortened, since a shortened one would be a
      // different code.
      if (code.empty() || code.size() > kMaxOptionalCodeBytes || seen.count(code) > 0) continue;
      // This comes after the repeat test, so repeats of known codes never trigger the limit. Only
      // the 2001st different code does, and the break makes the log line appear once.
      if (seen.size() >= kMaxOptionalCodes) {
        AddLog("MultigestionaleMotori recupera dati : più di " + std::to_string(kMaxOptionalCodes) +
               " optionals, gli altri non sono stati letti.");
        break;
      }
      // The set and the text grow together, which is why the size of the set can serve as
      // OptionalCount after the loop.
      seen.emplace(code);
      d.OptionalCodes.append(code).append("\r\n");
    }
  d.OptionalCount = static_cast<int>(seen.size());
  return d;
}

// The lambda takes text by reference, so this relies on Synchronize returning only after the
// message was shown.
void TRecuperaDatiAuto::Warn(const std::string& text) {
  platform::Synchronize([&] { platform::Message("Attenzione", text, platform::Icon::Warning); });
}

// Runs from the worker thread, so the widget is touched only inside Synchronize. The lambda owns
// copies of the data and of the QPointer, which turns null when the editor is destroyed; that is
// why the test sits inside the lambda and not before it.
void TRecuperaDatiAuto::Fill(const MgmCatalogueData& d) {
  QPointer<QWidget> editor = Editor;
  platform::Synchronize([editor, d] {
    if (editor.isNull()) return;  // closed meanwhile
    EditorServices& e = EditorService();
    if (!e.FillCatalogueData) return;
    e.FillCatalogueData(editor, CatalogueFields{d.Kw, d.Cv, d.Doors, d.Seats, d.Body, d.OptionalCodes});
    if (e.EnableRecuperaDati) e.EnableRecuperaDati(editor, true);
  });
}

void TRecuperaDatiAuto::Execute() {
  try {
    Run();
  } catch (const std::exception& e) {
    AddLog(std::string("MultigestionaleMotori recupera dati : ") + e.what());
  }
}

// Four requests in a fixed order: the profile page proves the login, the new-ad form gives the
// token, the versions answer gives the full code, and the version answer gives the data. The
// editor is filled only after the last one was accepted, so a failure on the way changes no field.
void TRecuperaDatiAuto::Run() {
  MgmSession session;
  session.Apply(MgmProfile::Page);
  ResponseText = session.Get("/app/profilo/");
  if (ResponseText.empty()) {
    Warn("Impossibile connettersi a " + MultigestionaleMotoriSiteName());
    return;
  }
  // Tested before the status, so a login page only asks the user to log in, whatever status it
  // came with. The stored session is cleared only for other pages whose status is not 200.
  if (MgmIsLoginPage(ResponseText)) {
    Warn("E' necessario effettuare il login, devi prima cliccare su \"Verifica tutti gli annunci\" per poter "
         "procedere.");
    return;
  }
  if (session.LastStatus() != 200) {
    MgmClearStoredSession();
    Warn("Dati di accesso Multigestionale errati! (#3)");
    platform::Synchronize([] {
      if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::SubitoAccount);
    });
    return;
  }
  // This run's own copy of the customer code.
  const std::string customer = TrimText(Cut(ResponseText, "user-api\">", "-"));
  platform::HttpClient& client = session.Client();
  client.SetHeader("Accept", "application/json, text/javascript, */*; q=0.01");
  client.SetHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
  // The form is fetched only for its "ts" value, which both posts below send back.
  const std::string form = session.Get("/app/annunci/nuovo/auto/");
  const std::string token = Cut(form, "id=\"ts\" value=\"", "\"");
  // The category values are those of the "2 - Auto" row in multigestionale_codes.cpp, and
  // "categoria_codice" is that file's code for local condition 1. The model is not sent yet.
  platform::HeaderList fields = {{"customer_code", customer},
                                 {"ts", token},
                                 {"category_l1", "16777216"},
                                 {"category_l2", "16842752"},
                                 {"category_slug", "auto"},
                                 {"categoria_codice", "16843008"},
                                 {"auto_marca_codice_infocar", BrandCode},
                                 {"auto_use_infocar", "1"},
                                 {"auto_anno_immatricolazione", RegistrationYear},
                                 {"auto_mese_immatricolazione", RegistrationMonth},
                                 {"auto_carburante_codice", FuelCode}};
  const std::string root = MultigestionaleMotoriSiteRoot();
  // The answer's body; "" for anything but a whole answer of status 200.
  auto post = [&](const std::string& path) {
    // Failures become an empty text here, so they end in Refuse, which gives the button back. An
    // exception leaving this lambda would reach Execute, which only writes to the log.
    try {
      platform::HttpResponse answer = client.PostForm(root + path, fields);
      if (answer.status != 200 || answer.body.size() > kMaxAnswerBytes) return std::string();
      return answer.body;
    } catch (const std::exception&) {
      return std::string();
    }
  };
  ResponseText = post("/ads/data/versions/");
  if (!IsCatalogueAnswer(ResponseText, false))
    return Refuse("Impossibile leggere il catalogo di Multigestionale: nessun dato è stato modificato.");
  std::string full_code;
  // Nothing is overwritten with data of another version.
  if (!MgmFindCatalogueVersion(ResponseText, VersionCode, full_code))
    return Refuse("Versione non trovata nel catalogo di Multigestionale: nessun dato è stato modificato.");
  // The lambda holds fields by reference, so these two additions are part of the second post
  // without further work.
  fields.emplace_back("auto_modello_codice_infocar", ModelCode);
  fields.emplace_back("auto_codice_infocar", full_code);
  ResponseText = post("/ads/data/version/");
  if (!IsCatalogueAnswer(ResponseText, true))
    return Refuse("Impossibile leggere il catalogo di Multigestionale: nessun dato è stato modificato.");
  Fill(MgmReadCatalogueData(ResponseText));
}

// Called on the worker thread. The problem is shown through the editor's own callback when there
// is one, otherwise in a message box, and nothing is shown when the editor has been closed.
void TRecuperaDatiAuto::Refuse(const std::string& text) {
  QPointer<QWidget> editor = Editor;
  platform::Synchronize([editor, text] {
    if (editor.isNull()) return;
    EditorServices& e = EditorService();
    if (e.ShowLookupProblem) e.ShowLookupProblem(editor, text);
    else platform::Message("Attenzione", text, platform::Icon::Warning);
    if (e.EnableRecuperaDati) e.EnableRecuperaDati(editor, true);
  });
}

bool MultigestionaleMotoriFetchVehicleData(const std::string& brand_code, const std::string& model_code,
                                           const std::string& version_code, QWidget* editor,
                                           const std::string& fuel_code, const std::string& month_code,
                                           const std::string& year) {
  try {
    // The members are filled before Start, because Run reads them on the worker thread without a
    // lock.
    auto run = std::make_shared<TRecuperaDatiAuto>();
    run->BrandCode = brand_code;
    run->ModelCode = model_code;
    run->VersionCode = version_code;
    run->Editor = editor;
    run->RegistrationYear = year;
    // One digit gets a leading zero, "3" becomes "03", while "11" and an empty month pass
    // unchanged.
    run->RegistrationMonth = month_code.size() == 1 ? "0" + month_code : month_code;
    const std::pair<const char*, const char*> fuels[] = {{"1", "B"}, {"2", "D"}, {"3", "G"},  {"4", "E"},
                                                         {"5", "S"}, {"6", "IEB"}, {"7", "M"}};
    // The local code is the fallback: "6" is replaced by "IEB" below, while a code outside the
    // table is sent as it is.
    run->FuelCode = fuel_code;
    for (const auto& [local, portal] : fuels)
      if (fuel_code == local) run->FuelCode = portal;
    run->Start();
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("MultigestionaleMotori recupera dati : ") + e.what());
    return false;
  }
}
