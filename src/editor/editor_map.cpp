// The map page of the ad editor: the browser host, the map and search pages, and the position
// read from the page source. Every position is checked before it is kept.
#include "editor/editor_map.h"

#include <QLabel>
#include <QTimer>

#include <charconv>
#include <cmath>

#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "editor/form_nuovo_articolo.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "publishing/page_failure.h"

#include <QPointer>

namespace {

// Runs the map page of the ad editor from browser start to a stored position. BtMostraClick
// creates the host widget and the browser, then opens the map at MapPosition or at its start page.
// An address change clears MapPageText and starts TimerGetPosition; each tick asks for the page
// source and parses what an earlier answer has left in MapPageText. A pair that passes the range
// checks becomes MapPosition and stops the timer. The timers share one interval, and a failed
// browser creation is tried again through TimerRecreate.
constexpr const char* kMapWaitText = "Ricerca della posizione in corso...";

int& IntervalSetting() {
  static int interval = 1000;
  return interval;
}

// How many interval steps the map waits for its browser before giving up.
constexpr int kBrowserWaitSteps = 30;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Converts decimal commas before the range check, because IsMapCoordinate accepts a point and
// nothing else: " 45,07 " becomes "45.07".
std::string SpanValue(std::string_view page, const char* marker) {
  std::string value = ExtractBetweenOrToEnd(page, marker, "<");
  for (char& c : value)
    if (c == ',') c = '.';
  return std::string(Trim(value));
}

}  // namespace

int MapTimerInterval() { return IntervalSetting(); }
// Zero and negative values are stored as 1, since a QTimer with interval 0 would fire on every
// pass of the event loop.
void SetMapTimerInterval(int ms) { IntervalSetting() = ms > 0 ? ms : 1; }

// Checks the shape by hand before converting, so that forms a number parser might take are
// refused: "-45.07" passes, while "+45", ".5", "45." and "1e1" fail. The 24 character cap counts
// the sign and the point.
bool IsMapCoordinate(std::string_view text, double limit) {
  if (text.empty() || text.size() > 24) return false;
  size_t i = 0;
  if (text[0] == '-') i = 1;
  const size_t int_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == int_start) return false;
  if (i < text.size()) {
    if (text[i] != '.') return false;
    const size_t frac_start = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == frac_start || i != text.size()) return false;
  }
  double value = 0;
  // from_chars ignores the locale, so the point stays the decimal sign on an Italian system too.
  // The end pointer must reach the end of the text, or part of it was not converted.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  return std::fabs(value) <= limit;
}

std::optional<std::string> ReadMapPosition(std::string_view page_text) {
  const std::string latitude = SpanValue(page_text, "<span class=\"latitude\">");
  const std::string longitude = SpanValue(page_text, "<span class=\"longitude\">");
  if (!IsMapCoordinate(latitude, 90) || !IsMapCoordinate(longitude, 180)) return std::nullopt;
  // The comma can serve as separator because SpanValue has already turned decimal commas into
  // points.
  return latitude + "," + longitude;
}

// The two outputs are written before they are checked, so a caller may use them only when the
// result is true. An empty position has no comma and returns false with both untouched.
bool SplitMapPosition(const std::string& position, std::string& latitude, std::string& longitude) {
  const size_t comma = position.find(',');
  if (comma == std::string::npos) return false;
  latitude = position.substr(0, comma);
  longitude = position.substr(comma + 1);
  // Anything from a second comma on is dropped: "45.1,9.2,17" gives "45.1" and "9.2".
  const size_t further = longitude.find(',');
  if (further != std::string::npos) longitude.resize(further);
  return IsMapCoordinate(latitude, 90) && IsMapCoordinate(longitude, 180);
}

// The values go into the URL without encoding, so pass coordinates that IsMapCoordinate has
// accepted; these hold just digits, a point and a minus.
std::string MapPositionUrl(const std::string& latitude, const std::string& longitude) {
  return EndpointUrl(Endpoint::OpenStreetMap, "/?mlat=" + latitude + "&mlon=" + longitude + "&zoom=18#map=18/" +
                                                  latitude + "/" + longitude);
}

std::string MapSearchUrl(const std::string& address) {
  return EndpointUrl(Endpoint::OpenStreetMap, "/search?query=" + UrlEncode(address));
}

// --- editor handlers ---------------------------------------------------------------------------

void TForm_NuovoArticolo::CreateMapBrowser() {
  // The browser and its connections are made once. A retry comes through here again and must not
  // connect the signals a second time, or each event would be handled twice.
  if (!Web) {
    Web = new platform::Browser(this);
    connect(Web, &platform::Browser::urlChanged, this,
            [this](const QString& url) { WebAddressChange(url.toStdString()); });
    connect(Web, &platform::Browser::loadFinished, this, [this](bool) { WebLoadEnd(); });
  }
  if (Web->Create(MapBrowserHost)) {
    TimerRecreate->stop();
    // No map (offline, server down): the wait label says so instead of waiting for ever.
    QPointer<TForm_NuovoArticolo> self(this);
    ShowItalianPageOnFailure(Web, "la mappa", [self](const std::string& reason) {
      if (!self) return;
      self->TimerGetPosition->stop();
      self->ImageMaps->hide();
      self->ImageWait->setText(QString::fromStdString("Impossibile caricare la mappa. " + reason));
      self->ImageWait->show();
    });
    return;
  }
  TimerRecreate->start(MapTimerInterval());
}

void TForm_NuovoArticolo::TimerRecreateTimer() {
  TimerRecreate->stop();
  // The browser may have come up between two ticks; creating it again is then skipped.
  if (Web && Web->Created()) return;
  CreateMapBrowser();
}

void TForm_NuovoArticolo::BtMostraClick() {
  try {
    QPointer<TForm_NuovoArticolo> self(this);
    if (!MapBrowserHost) {
      MapBrowserHost = new QWidget(PanelMappa);
      MapBrowserHost->setObjectName("MapBrowserHost");
      MapBrowserHost->setGeometry(12, 44, PanelMappa->width() - 24, PanelMappa->height() - 56);
      MapBrowserHost->show();
      CreateMapBrowser();
    }
    // Waits at most 30 steps, about 30 seconds at the default 1000 ms. Messages are processed
    // meanwhile, so the form can be destroyed during a wait; self is tested before any member is
    // touched again.
    for (int step = 0; step < kBrowserWaitSteps && !(Web && Web->Created()); ++step) {
      WaitWithMessages(MapTimerInterval());
      if (!self) return;
    }
    if (!Web || !Web->Created()) return;
    ImageWait->setText(kMapWaitText);
    std::string latitude, longitude;
    if (SplitMapPosition(MapPosition, latitude, longitude)) {
      Web->Load(MapPositionUrl(latitude, longitude));
      ImageMaps->show();
      LabelAllMaps->show();
      ImageWait->hide();
    } else {
      Web->Load(EndpointUrl(Endpoint::OpenStreetMap, "/"));
      ImageMaps->hide();
      LabelAllMaps->hide();
      ImageWait->show();
      // Without a stored position the wait label stays up until TimerGetPositionTimer finds one.
      TimerGetPosition->start(MapTimerInterval());
    }
  } catch (const std::exception&) {
  }
}

void TForm_NuovoArticolo::BtCercaIndirizzoClick() {
  try {
    if (!MapBrowserHost) {
      platform::Message("Attenzione", "Devi prima cliccare sul pulsante \"Mostra la mappa\"!", platform::Icon::Warning);
      return;
    }
    if (Web && Web->Created()) {
      ImageWait->setText(kMapWaitText);
      Web->Load(MapSearchUrl(Indirizzo->text().toStdString()));
    }
  } catch (const std::exception&) {
  }
}

void TForm_NuovoArticolo::WebAddressChange(const std::string& url) {
  // A source of the page before is no answer about the new one.
  MapPageText.clear();
  // Our own page in place of a map that failed holds no position to wait for.
  if (url.rfind("data:", 0) == 0) return;
  if (url.find("whereami=") != std::string::npos) {
    ImageWait->show();
    ImageMaps->hide();
  }
  TimerGetPosition->start(MapTimerInterval());
}

namespace {
// Asks for the page source; an answer that arrives after the address changed is dropped.
void RequestMapSource(TForm_NuovoArticolo* editor) {
  if (!editor->Web || !editor->Web->Created()) return;
  const std::string asked_for = editor->Web->Url();
  editor->Web->RequestSource([editor, asked_for](const std::string& text) {
    // The address is compared again when the answer arrives, because the user may have moved on
    // since the request.
    if (editor->Web && editor->Web->Url() == asked_for) editor->WebTextResult(text);
  });
}
}  // namespace

void TForm_NuovoArticolo::WebLoadEnd() { RequestMapSource(this); }

void TForm_NuovoArticolo::WebTextResult(const std::string& text) { MapPageText = text; }

void TForm_NuovoArticolo::TimerGetPositionTimer() {
  try {
    RequestMapSource(this);
    std::optional<std::string> position = ReadMapPosition(MapPageText);
    // With no valid pair yet, the timer keeps running and the previous MapPosition is kept.
    if (!position) return;
    MapPosition = *position;
    ImageMaps->show();
    LabelAllMaps->show();
    ImageWait->hide();
    TimerGetPosition->stop();
  } catch (const std::exception&) {
  }
}
