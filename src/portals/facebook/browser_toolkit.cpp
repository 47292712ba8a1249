/*
 * Drives an embedded browser window from a worker thread: a step loads a page or runs a script,
 * then polls the page source until an expected text shows. Window work runs inside
 * platform::Synchronize, which waits, so lambdas can fill local variables by reference. Window is
 * tested on each use because the QPointer turns null once the window is destroyed. PageText is the
 * shared state: the readers fill it in lower case, the searches look in it, and click points are
 * parsed from it. For a click, run a locator, read the source, take the point, then click.
 */
#include "portals/facebook/browser_toolkit.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/random.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "platform/app_paths.h"
#include "platform/ui_thread.h"
#include "publishing/browser_windows.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"

namespace {

constexpr int kPollMs = 500;
constexpr int kLoginPasses = 90;

// The whole text must be a finite number: "12px", "nan" and an empty text are refused.
bool ReadDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != nullptr && *end == '\0' && std::isfinite(value);
}

// A coordinate of the marker: the float, else its integer part, plus offset; 0 when unreadable.
double Coordinate(const std::string& text, double offset) {
  double value = 0;
  if (ReadDouble(text, value)) return value + offset;
  // Reached when strtod stops early, for instance at the point under a locale with a decimal
  // comma: "120.5" with offset 5 then gives 125.
  const std::string whole = text.substr(0, text.find('.'));
  if (auto integer = ParseInteger(whole)) return *integer + offset;
  return 0;
}

}  // namespace

BrowserPacing& FacebookPacing() {
  // One instance for the process, handed out by reference, so a change of Scale affects every
  // later pause.
  static BrowserPacing pacing;
  return pacing;
}

void PauseMs(int ms) {
  if (ms <= 0) return;
  long long scaled = std::llround(ms * FacebookPacing().Scale);
  // A tiny Scale still sleeps: 100 ms at 0.001 rounds to 0 and is raised to 1.
  if (scaled < 1) scaled = 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

void RandomPauseMs(int low, int high, int divisor) {
  if (divisor < 1) divisor = 1;
  // The division comes after the draw and drops the remainder: 1000 with divisor 3 pauses 333 ms.
  // A quotient of 0 does not sleep at all.
  PauseMs(static_cast<int>(RandomInRange(low, high)) / divisor);
}

std::string FacebookBase() { return EndpointUrl(Endpoint::Facebook); }

std::string FacebookAddress(const std::string& path) { return EndpointUrl(Endpoint::Facebook, path); }

// Only A to Z change, whatever the locale, so the bytes of UTF-8 letters stay intact. Fragments
// compared with the result must have their ASCII letters in lower case too.
std::string LowerAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only the line ending is cut, so spaces at the end of a line stay part of the search text.
// "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string JsLiteral(const std::string& text) {
  // The quotes are part of the result, so a script must not add its own. Invalid UTF-8 is replaced
  // instead of making dump throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* const kGetOffsetDefinition =
    "function getOffset(el) {const rect = el.getBoundingClientRect();return {left: rect.left + window.scrollX,top: "
    "rect.top + window.scrollY};}";

// The marker ends at the next double quote or at the end of the text. With offset 5,
// mypos|120.5:300 followed by a quote gives x = 125.5 and y = 305. Zero doubles as the sign of an
// unreadable number, so a sum of exactly 0 is refused as well.
bool ParseClickPoint(const std::string& page_text, double offset, double& x, double& y) {
  x = 0;
  y = 0;
  const std::size_t at = page_text.find("mypos|");
  if (at == std::string::npos) return false;
  const std::size_t from = at + 6;
  const std::size_t quote = page_text.find('"', from);
  const std::string marker = page_text.substr(from, quote == std::string::npos ? std::string::npos : quote - from);
  const std::size_t colon = marker.find(':');
  if (colon == std::string::npos) return false;
  x = Coordinate(marker.substr(0, colon), offset);
  y = Coordinate(marker.substr(colon + 1), offset);
  if (x == 0 || y == 0) {
    x = 0;
    y = 0;
    return false;
  }
  return true;
}

// --- BrowserDriver ---------------------------------------------------------------------

BrowserDriver::~BrowserDriver() = default;

// Can be called repeatedly: an existing window is kept and only a browser not yet created is tried
// again. The window parent is made before the browser, which receives it as its host.
void BrowserDriver::OpenBrowserWindow() {
  const bool visible = Visible;
  platform::Synchronize([this, visible] {
    if (Window.isNull()) {
      auto* window = new TForm_LoginFacebook();
      window->PortalTag = CurrentPortal;
      AddBrowserForm(window);
      Window = window;
      if (visible) {
        window->show();
        window->CreaWindowParent();
      }
    }
    if (!Window->BrowserCreated) Window->CreaBrowser(Window->HasWindowParent ? Window->WindowParent : nullptr);
    BrowserReady = Window->BrowserCreated;
  });
}

void BrowserDriver::OpenUntilReady(int pause_ms, int retry_ms) {
  OpenBrowserWindow();
  PauseMs(pause_ms);
  while (!BrowserReady) {
    OpenBrowserWindow();
    PauseMs(retry_ms);
  }
}

void BrowserDriver::NavigateTo(const std::string& url) {
  Url = url;
  platform::Synchronize([this, url] {
    if (Window) Window->NavigateTo(url);
  });
  // Text kept from the previous page must not satisfy the next poll.
  PageText.clear();
}

bool BrowserDriver::PageLoading() {
  bool loading = false;
  platform::Synchronize([this, &loading] { loading = Window && Window->Web && Window->Web->Loading(); });
  return loading;
}

void BrowserDriver::Refresh() {
  platform::Synchronize([this] {
    if (Window) Window->AggiornaHTML();
  });
}

void BrowserDriver::ReadPageSource() {
  std::string text;
  platform::Synchronize([this, &text] {
    if (Window) text = Window->PageSourceText();
  });
  // Without a window the text is empty, so PageText is cleared rather than left stale. The
  // lower-casing runs here on the worker, outside the user-interface thread.
  PageText = LowerAscii(text);
}

bool BrowserDriver::Contains(const std::string& fragment) const {
  return PageText.find(fragment) != std::string::npos;
}

bool BrowserDriver::ContainsAny(const std::vector<std::string>& fragments) const {
  for (const auto& f : fragments)
    if (Contains(f)) return true;
  return false;
}

// Each pass asks for the source, pauses so that it can arrive, then reads it. With limit 20 that
// is up to 21 passes, about 10.5 seconds of pauses at Scale 1, and counter ends at 21 on a
// timeout. When both lists are given, either condition is enough.
bool BrowserDriver::WaitForPageText(int& counter, int limit, const std::string& wanted, const std::string& gone) {
  counter = 0;
  std::vector<std::string> wanted_lines = TextLines(wanted);
  std::vector<std::string> gone_lines = TextLines(gone);
  for (auto& line : wanted_lines) line = LowerAscii(line);
  for (auto& line : gone_lines) line = LowerAscii(line);
  while (counter <= limit && !Stopped()) {
    Refresh();
    PauseMs(kPollMs);
    ReadPageSource();
    if (ContainsAny(wanted_lines)) return true;
    // An empty gone list must not count as vanished, or a wait for wanted texts alone would end on
    // its first pass.
    if (!gone_lines.empty() && !ContainsAny(gone_lines)) return true;
    ++counter;
  }
  return false;
}

bool BrowserDriver::WaitFor(int limit, const std::string& wanted, const std::string& gone) {
  int counter = 0;
  return WaitForPageText(counter, limit, wanted, gone);
}

void BrowserDriver::RunScript(const std::string& script) {
  ScriptText = script;
  platform::Synchronize([this, script] {
    if (Window) Window->RunScript(script);
  });
}

// The definition gets its own run and pause so that the function exists in the page before the
// call names it.
void BrowserDriver::TwoRun(const std::string& definition, const std::string& call, int pause_after_definition,
                           int pause_after_call) {
  RunScript(definition);
  PauseMs(pause_after_definition);
  RunScript(call);
  PauseMs(pause_after_call);
}

bool BrowserDriver::PasteViaClipboard(const std::string& text) {
  ClipboardText = text;
  bool pasted = false;
  platform::Synchronize([this, &pasted, text] {
    if (Window) pasted = Window->PasteViaClipboard(text);
  });
  return pasted;
}

bool BrowserDriver::ClickAt() {
  const double x = ClickX;
  const double y = ClickY;
  bool sent = false;
  platform::Synchronize([this, x, y, &sent] {
    if (Window) sent = Window->Simulate_Mouse_Click(x, y);
  });
  return sent;
}

void BrowserDriver::CloseBrowserWindow() {
  platform::Synchronize([this] {
    if (Window) Window->close();
  });
  // Forgetting the window at once lets the next OpenBrowserWindow build a new one.
  Window = nullptr;
  BrowserReady = false;
}

LoginState BrowserDriver::CheckLogin(const std::string& address) {
  NavigateTo(address);
  int counter = 0;
  // The first marker starts after the apostrophe, so it matches whichever apostrophe character the
  // page uses.
  const std::vector<std::string> markers = {"s on your mind", "a cosa stai pensando", "name=\"email\""};
  while (!ContainsAny(markers) && counter < kLoginPasses && !Stopped()) {
    ReadPageSource();
    PauseMs(kPollMs);
    Refresh();
    PauseMs(kPollMs);
    ++counter;
  }
  if (!ContainsAny(markers)) return LoginState::NotLoaded;
  // The login form is tested first, so a page with both the e-mail field and a composer text
  // counts as not logged in.
  if (Contains("name=\"email\"")) return LoginState::LoginForm;
  return LoginState::LoggedIn;
}

void BrowserDriver::PreparePhotoFiles(const std::string& ad_id, const std::vector<std::string>& photos_base64) {
  PhotoFileList.clear();
  const std::filesystem::path folder = platform::DataFolder() / "TempImg";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // A photo that cannot be decoded or is empty is skipped, but the numbering follows the input: if
  // the second of three fails, the files end in IMG0000 and IMG0002.
  for (std::size_t i = 0; i < photos_base64.size(); ++i) {
    std::string bytes;
    try {
      bytes = Base64DecodeString(photos_base64[i]);
    } catch (const std::exception&) {
      continue;
    }
    if (bytes.empty()) continue;
    const std::filesystem::path file = folder / ("MAIN_" + ad_id + "_IMG000" + std::to_string(i) + ".jpg");
    WriteStringToFile(file, bytes);
    PhotoFileList.push_back(file.string());
  }
  const std::vector<std::string> list = PhotoFileList;
  platform::Synchronize([this, list] {
    if (Window) Window->SetFileDialogList(list);
  });
}

// The list itself is kept; a second call finds the files gone and skips them. Errors go to ec, so
// nothing is thrown for a file that cannot be removed.
void BrowserDriver::DeletePhotoFiles() {
  for (const auto& path : PhotoFileList) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) std::filesystem::remove(path, ec);
  }
}

void BrowserDriver::FinishPublication(const QPointer<TForm_Upload>& panel, std::vector<std::string>& photos) {
  DeletePhotoFiles();
  PauseMs(500);
  platform::Synchronize([&] {
    // The panel may already be gone. This return leaves only the lambda, so the photos are still
    // dropped and the browser window closed.
    if (!panel) return;
    panel->BtAnnulla->setEnabled(false);
    panel->StartCloseCountdown();
    panel->BtChiudi->show();
  });
  photos.clear();
  CloseBrowserWindow();
  PauseMs(1000);
}

bool BrowserDriver::OnPersonalProfile() {
  // The two composer texts are separate lines, Italian and English, and either will do. The wait's
  // own result is not needed, since PageText is searched again below.
  WaitFor(20, "a cosa stai pensando \ns on your mind");
  return ContainsAny({"a cosa stai pensando ", "s on your mind"}) || (SwitchToPersonalProfile(false) && !Stopped());
}

bool BrowserDriver::TakeClickPoint(double offset) { return ParseClickPoint(PageText, offset, ClickX, ClickY); }

// PageText is not read here: call ReadPageSource afterwards, before TakeClickPoint, or the marker
// written by the script is not seen.
void BrowserDriver::RunLocator(const std::string& definition, const std::string& call, int pause_after_get_offset,
                               int pause_after_definition, int pause_after_call) {
  RunScript(kGetOffsetDefinition);
  PauseMs(pause_after_get_offset);
  RunScript(definition);
  PauseMs(pause_after_definition);
  RunScript(call);
  PauseMs(pause_after_call);
}

// Unlike WaitForPageText, this reads before it refreshes and does not lower-case wanted, so
// callers pass lower-case texts. With empty_first false, a text already in PageText succeeds with
// 0 passes.
bool BrowserDriver::PollFor(const std::vector<std::string>& wanted, int limit, int* passes, bool empty_first) {
  if (empty_first) PageText.clear();
  int counter = 0;
  while (!ContainsAny(wanted) && counter < limit && !Stopped()) {
    ReadPageSource();
    PauseMs(kPollMs);
    Refresh();
    PauseMs(kPollMs);
    ++counter;
  }
  if (passes != nullptr) *passes = counter;
  // A stop gives false even when the text was found.
  return ContainsAny(wanted) && !Stopped();
}

// Opens the account menu, clicks the switch entry and takes the marketplace link as proof of the
// switch. The selectors keep the page's own capitals because they run on the live page, while the
// awaited texts are lower case like PageText. failure becomes "menu" or "switch", also when a stop
// ended the wait, and is left untouched on success.
bool BrowserDriver::SwitchToPersonalProfile(bool publisher_variant, std::string* failure) {
  TwoRun(
      "async function compila100(){myelements = document.querySelectorAll(\"div[aria-label='Controlli e impostazioni "
      "account'] > span > div > div\"); myelements[0].click(); }; ",
      "compila100();");
  if (publisher_variant) {
    if (!WaitFor(30, "\"passa a ")) {
      if (failure) *failure = "menu";
      return false;
    }
    TwoRun("async function compila101(){myelements = document.querySelectorAll(\"div[aria-label*='Passa a ']\"); "
           "myelements[0].click(); }; ",
           "compila101();");
    if (!WaitFor(45, "href=\"/marketplace/")) {
      if (failure) *failure = "switch";
      return false;
    }
    return true;
  }
  WaitFor(30, "aria-label=\"cambia profilo\"");
  TwoRun("async function compila101(){myelements = document.querySelectorAll(\"div[aria-label='Cambia profilo'] > "
         "div\"); myelements[0].click(); }; ",
         "compila101();");
  if (!PollFor({"href=\"/marketplace/"}, 30)) {
    if (failure) *failure = "switch";
    return false;
  }
  return true;
}
