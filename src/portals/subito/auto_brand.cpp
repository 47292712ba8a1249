/*
 * Fetches the Subito list of models or versions that fits the chosen car or bike brand and hands
 * it to the editor. Execute builds the path, sends the request with the stored portal cookies,
 * turns the answer into "id - value" lines and passes them to ShowResult, which does the interface
 * work through Synchronize. Failures end there too, so the panel is enabled again, and received_
 * tells ShowResult whether the list was usable. The path, the target list and the versions flag
 * are each derived from the same four brand and model fields and have to agree.
 */
#include "portals/subito/auto_brand.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStringList>
#include <atomic>
#include <optional>

#include "core/database.h"
#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/portal_cookies.h"
#include "core/system_helpers.h"
#include "platform/http_client.h"
#include "platform/ui_thread.h"
#include "publishing/services.h"

namespace {

// Milliseconds, atomic because the setter and a running lookup may be on different threads; a new
// value applies to requests set up afterwards.
std::atomic<long long> timeout_ms{20000};

// Reads exactly four hex digits in either case, so "00e8" gives 232; too little text or another
// character gives nullopt.
std::optional<unsigned> ReadHex4(std::string_view text, size_t pos) {
  if (pos + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= c - '0';
    else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
    else return std::nullopt;
  }
  return value;
}

// The JSON string text from pos up to its closing (unescaped) quote, escapes decoded; pos moves
// behind the quote. nullopt when the text ends first.
std::optional<std::string> ReadJsonString(std::string_view text, size_t& pos) {
  std::string out;
  size_t i = pos;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      pos = i + 1;
      return out;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    char e = text[i + 1];
    i += 2;
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        std::optional<unsigned> code = ReadHex4(text, i);
        if (!code) return std::nullopt;
        i += 4;
        unsigned value = *code;
        if (value >= 0xD800 && value < 0xDC00 && i + 6 <= text.size() && text[i] == '\\' && text[i + 1] == 'u') {
          std::optional<unsigned> low = ReadHex4(text, i + 2);
          if (low && *low >= 0xDC00 && *low < 0xE000) {
            value = 0x10000 + ((value - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          }
        }
        if (value >= 0xD800 && value < 0xE000) value = 0xFFFD;  // a lone surrogate
        AppendUtf8(out, value);
        break;
      }
      default: out += e; break;  // \" \\ \/
    }
  }
  return std::nullopt;
}

}  // namespace

std::chrono::milliseconds SubitoAutoBrandTimeout() { return std::chrono::milliseconds(timeout_ms.load()); }
void SetSubitoAutoBrandTimeout(std::chrono::milliseconds timeout) { timeout_ms = timeout.count(); }

// A car brand takes precedence over a bike brand. A brand alone asks for its models, brand and
// model together ask for the versions, and no brand gives an empty path, which Execute treats as
// nothing to fetch.
std::string SubitoAutoBrandPath(const std::string& car_brand, const std::string& car_model,
                                const std::string& bike_brand, const std::string& bike_model) {
  if (!car_brand.empty()) {
    if (car_model.empty()) return "/templates/api/carmodels.js?v=5&carbrand=" + UrlEncode(car_brand);
    return "/templates/api/carversions.js?v=5&carbrand=" + UrlEncode(car_brand) + "&carmodel=" + UrlEncode(car_model);
  }
  if (!bike_brand.empty()) {
    if (bike_model.empty()) return "/templates/api/bikemodels.js?v=5&bikebrand=" + UrlEncode(bike_brand);
    return "/templates/api/bikeversions.js?v=5&bikebrand=" + UrlEncode(bike_brand) + "&bikemodel=" +
           UrlEncode(bike_model);
  }
  return {};
}

// Follows the same order of tests as SubitoAutoBrandPath, so the answer lands in the matching
// list: a car brand without a model requests carmodels and fills AutoModello. Change both
// together.
std::optional<EditorList> SubitoAutoBrandList(const std::string& car_brand, const std::string& car_model,
                                              const std::string& bike_brand, const std::string& bike_model) {
  if (!car_brand.empty()) return car_model.empty() ? EditorList::AutoModello : EditorList::AutoAllestimento;
  if (!bike_brand.empty()) return bike_model.empty() ? EditorList::MotoModello : EditorList::MotoAllestimento;
  return std::nullopt;
}

// Scans for the exact key texts instead of parsing the whole JSON, so an id must come before its
// value and no space may follow the colon. An entry with "id":"12" and "value":"Punto" becomes "12
// - Punto". A truncated entry ends the scan, and the pairs read before it are kept. A versions
// list starts with an empty line.
std::vector<std::string> ParseSubitoTemplateList(std::string_view answer, bool versions) {
  static constexpr std::string_view kId = "\"id\":\"";
  static constexpr std::string_view kValue = "\"value\":\"";
  std::vector<std::string> lines;
  if (versions) lines.emplace_back();
  size_t offset = 0;
  while (offset < answer.size()) {
    size_t at = answer.find(kId, offset);
    if (at == std::string_view::npos) break;
    size_t pos = at + kId.size();
    std::optional<std::string> id = ReadJsonString(answer, pos);
    if (!id) break;
    at = answer.find(kValue, pos);
    if (at == std::string_view::npos) break;
    pos = at + kValue.size();
    std::optional<std::string> value = ReadJsonString(answer, pos);
    if (!value) break;
    lines.push_back(*id + " - " + *value);
    // Continuing behind the closing quote of the value keeps key-like text inside a decoded string
    // from being matched.
    offset = pos;
  }
  return lines;
}

void TSubitoAutoBrand::Execute() {
  // True when the model belonging to the brand in use is set; a bike model is ignored while a car
  // brand is present.
  const bool versions = CarBrand.empty() ? !BikeModel.empty() : !CarModel.empty();
  std::vector<std::string> lines;
  if (versions) lines.emplace_back();
  received_ = false;
  try {
    const std::string path = SubitoAutoBrandPath(CarBrand, CarModel, BikeBrand, BikeModel);
    if (path.empty()) {
      // No brand means no request, but ShowResult still has to run to enable the panel and hide
      // the wait panel.
      ShowResult({});
      return;
    }
    const std::string url = EndpointUrl(Endpoint::SubitoTemplates, path);
    platform::HttpClient http;
    http.SetUserAgent(GetUserAgent());
    http.SetConnectTimeout(SubitoAutoBrandTimeout());
    http.SetTotalTimeout(SubitoAutoBrandTimeout());
    {
      // The block limits the database lock to loading the cookies, so it is not held during the
      // network request.
      DatabaseLockGuard lock;
      LoadPortalCookies("subito", url, *http.Cookies());
    }
    platform::HttpResponse answer = http.Get(url);
    if (answer.Ok() && answer.status == 200) {
      lines = ParseSubitoTemplateList(answer.body, versions);
      // The empty first line of a versions list does not count as data, so that list needs at
      // least two lines and a model list one.
      received_ = lines.size() > (versions ? 1u : 0u);
      if (!received_) AddLog("Elenco modelli Subito illeggibile");
    } else
      AddLog("Elenco modelli Subito non ricevuto: " + (answer.error.empty() ? std::to_string(answer.status) : answer.error));
  } catch (const std::exception& e) {
    AddLog(std::string("Elenco modelli Subito: ") + e.what());
  }
  ShowResult(lines);
}

void TSubitoAutoBrand::ShowResult(const std::vector<std::string>& lines) {
  const std::optional<EditorList> list = SubitoAutoBrandList(CarBrand, CarModel, BikeBrand, BikeModel);
  // The lambda uses lines and list by reference, so both must stay alive until it has run. Fill,
  // when set, takes the lines in place of the editor and also suppresses the typing fallback
  // below.
  platform::Synchronize([&] {
    if (Fill)
      Fill(lines);
    else if (Editor && list && EditorService().FillList)
      EditorService().FillList(Editor, *list, lines);
    if (Panel) Panel->setEnabled(true);
    if (WaitPanel) WaitPanel->hide();
    // Without the portal's list the model is typed by hand, and the user is told why.
    if (!received_ && !Fill && Editor && list) {
      if (EditorService().AllowTyping) EditorService().AllowTyping(Editor, *list);
      if (EditorService().ShowLookupProblem)
        EditorService().ShowLookupProblem(
            Editor, "Impossibile ricevere l'elenco da Subito (servizio non raggiungibile): scrivi il valore a mano.");
    }
  });
}
