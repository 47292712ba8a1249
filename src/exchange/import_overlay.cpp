/*
 * Paints coloured bars, corner circles and centred texts over an image and keeps the settings for
 * them. DrawBitmap works from the settings it is handed; loading and saving move them between an
 * OverlaySettings and one ini section. The process-wide current settings are a separate copy
 * behind a mutex: neither loading nor saving changes it, so a caller must pass loaded settings to
 * SetCurrentOverlaySettings for them to take effect.
 */
#include "exchange/import_overlay.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <mutex>

#include "core/ini_file.h"
#include "core/settings_values.h"

namespace {

// Guards current_overlay. Both accessors copy under it, so no reader sees half-written settings.
std::mutex overlay_mutex;
OverlaySettings current_overlay;

// Numbers outside 0 to 4 mean no outline. The ini reader lets -1 to 5 through, so both of its ends
// land here as NoPen.
Qt::PenStyle PenStyleOf(int style) {
  switch (style) {
    case 0: return Qt::SolidLine;
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::NoPen;
  }
}

// A filled shape over the band; with a visible outline its outermost pixels are the outline.
void Shape(QPainter& painter, const QRect& box, const QColor& fill, int style, const QColor& outline,
           bool ellipse) {
  // The fill is drawn without a pen, otherwise the painter's current pen would add an edge of its
  // own.
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  if (ellipse)
    painter.drawEllipse(box);
  else
    painter.fillRect(box, fill);
  const Qt::PenStyle pen = PenStyleOf(style);
  if (pen == Qt::NoPen) return;
  QPen outline_pen(outline);
  outline_pen.setStyle(pen);
  outline_pen.setWidth(1);
  painter.setPen(outline_pen);
  painter.setBrush(Qt::NoBrush);
  // Qt's one-pixel outline reaches one pixel beyond the rectangle's width and height. A 100 x 20
  // box is therefore outlined as 99 x 19, which keeps the right and bottom lines inside it.
  const QRect inner = box.adjusted(0, 0, -1, -1);
  if (ellipse)
    painter.drawEllipse(inner);
  else
    painter.drawRect(inner);
}

// Largest pixel height whose text fits max_width x band; 1 when none does.
int FitTextHeight(QFont& font, const QString& text, int max_width, int band) {
  // Tries n + 1 and stops at the first size that is too wide or too high, so n is the last that
  // fitted. The font is left at the size that failed; the caller must set the returned one. The
  // weight must be set before the call, because it changes the width.
  int n = 1;
  for (; n < 4000; ++n) {
    font.setPixelSize(n + 1);
    QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) > max_width || metrics.height() > band) break;
  }
  return n;
}

void Text(QPainter& painter, QFont& font, const std::string& utf8, int max_width, int band, int band_top,
          int width, const QColor& colour) {
  const QString text = QString::fromStdString(utf8);
  // Sized and measured in the bold weight it is drawn in, so it fits its band and is centred.
  font.setBold(true);
  font.setPixelSize(FitTextHeight(font, text, max_width, band));
  QFontMetrics metrics(font);
  const int tw = metrics.horizontalAdvance(text), th = metrics.height();
  painter.setFont(font);
  painter.setPen(colour);
  painter.setBackgroundMode(Qt::TransparentMode);
  // Centres by the measured size: in a width of 800 a text 300 wide starts at 250. The 8 extra
  // pixels are slack on the right, and left alignment keeps them from shifting the text.
  painter.drawText(QRect((width - tw) / 2, band_top + (band - th) / 2, tw + 8, th),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

}  // namespace

// Changes the image in place; a null image is left alone. Shapes are painted before texts, so that
// the texts lie on top. An exception does not reach the caller, and what was painted before it
// stays.
void DrawBitmap(QImage& bitmap, const OverlaySettings& s) {
  try {
    if (bitmap.isNull()) return;
    // QPainter cannot paint on every format, indexed images for one. Other formats are converted
    // to RGB32, which has no alpha channel.
    if (bitmap.format() != QImage::Format_RGB32 && bitmap.format() != QImage::Format_ARGB32)
      bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    const int w = bitmap.width(), h = bitmap.height();
    QPainter painter(&bitmap);
    // Percentages of the image height: 20 of 600 gives 120 pixels. They are worked out even when a
    // bar is off, because the text uses the same band.
    const int top = h * s.top_proportion / 100;
    const int bottom = h * s.bottom_proportion / 100;
    if (s.top_bar) Shape(painter, QRect(0, 0, w, top), s.top_colour, s.top_outline, s.top_outline_colour, false);
    if (s.bottom_bar)
      Shape(painter, QRect(0, h - bottom, w, bottom), s.bottom_colour, s.bottom_outline, s.bottom_outline_colour,
            false);
    if (s.circles) {
      // The circles are centred on the two bottom corners, so a quarter of each shows. With a
      // height of 600 and 18 percent, r is 108 and the left box starts at -108, 492.
      const int r = h * s.circle_proportion / 100;
      Shape(painter, QRect(-r, h - r, 2 * r, 2 * r), s.circle_colour, s.circle_outline, s.circle_outline_colour,
            true);
      Shape(painter, QRect(w - r, h - r, 2 * r, 2 * r), s.circle_colour, s.circle_outline, s.circle_outline_colour,
            true);
    }
    QFont font("Arial");
    // Needs its own switch and a non-empty text, but not the bar. At a width of 800 and a
    // proportion of 80 the text may be 640 pixels wide.
    if (s.top_text_on && !s.top_text.empty())
      Text(painter, font, s.top_text, (w / 100) * s.top_text_proportion, top, 0, w, s.top_text_colour);
    if (s.bottom_text_on && !s.bottom_text.empty())
      Text(painter, font, s.bottom_text, (w / 100) * s.bottom_text_proportion, bottom, h - bottom, w,
           s.bottom_text_colour);
  } catch (...) {
  }
}

OverlaySettings LoadOverlaySettings(const std::string& ini_path) {
  OverlaySettings s;
  IniFile ini(ini_path);
  const std::string sec = "CsvModImage";
  auto b = [&](const char* key, bool def) { return ini.ReadBool(sec, key, def); };
  // A value out of range gives the default, not the nearest limit: a ProporzioneTop of 150 becomes
  // 20. The check is done on the long long, before narrowing to int could alter the number.
  auto i = [&](const char* key, int def, int lo, int hi) {
    long long v = ini.ReadInteger(sec, key, def);
    return static_cast<int>(v < lo || v > hi ? def : v);
  };
  auto c = [&](const char* key, long long def) { return NumberToColor(ini.ReadInteger(sec, key, def)); };
  s.top_bar = b("Check_BarraSuperiore", false);
  s.top_colour = c("Color_BarraSuperiore", 0);
  s.top_proportion = i("ProporzioneTop", 20, 1, 100);
  s.top_outline = i("BordoSuperiore", -1, -1, 5);
  s.top_outline_colour = c("Color_BordoSuperiore", 16777215);
  s.bottom_bar = b("Check_BarraInferiore", false);
  s.bottom_colour = c("Color_BarraInferiore", 0);
  s.bottom_proportion = i("ProporzioneBottom", 10, 1, 100);
  s.bottom_outline = i("BordoInferiore", -1, -1, 5);
  s.bottom_outline_colour = c("Color_BordoInferiore", 16777215);
  s.circles = b("Check_CerchiInferiori", false);
  s.circle_colour = c("Color_Cerchi", 0);
  s.circle_proportion = i("ProporzioneCerchi", 18, 1, 100);
  s.circle_outline = i("BordoCerchi", -1, -1, 5);
  s.circle_outline_colour = c("Color_BordoCerchi", 16777215);
  s.top_text_on = b("Check_TestoSuperiore", false);
  s.top_text = ini.ReadString(sec, "TestoSuperiore", "");
  s.top_text_proportion = i("ProporzioneTestoSuperiore", 80, 1, 100);
  s.top_text_colour = c("PanelColoreTestoSuperiore", 0);
  s.bottom_text_on = b("Check_TestoInferiore", false);
  s.bottom_text = ini.ReadString(sec, "TestoInferiore", "");
  s.bottom_text_proportion = i("ProporzioneTestoInferiore", 50, 1, 100);
  s.bottom_text_colour = c("PanelColoreTestoInferiore", 0);
  return s;
}

// Section and key names must stay the same as in LoadOverlaySettings, otherwise a saved value
// reads back as its default. Ranges are not checked here; that happens on loading. The result is
// that of UpdateIniFile.
bool SaveOverlaySettings(const std::string& ini_path, const OverlaySettings& s) {
  return UpdateIniFile(ini_path, [&](IniFile& ini) {
    const std::string sec = "CsvModImage";
    auto c = [&](const char* key, const QColor& colour) { ini.WriteInteger(sec, key, ColorToNumber(colour)); };
    ini.WriteBool(sec, "Check_BarraSuperiore", s.top_bar);
    c("Color_BarraSuperiore", s.top_colour);
    ini.WriteInteger(sec, "ProporzioneTop", s.top_proportion);
    ini.WriteInteger(sec, "BordoSuperiore", s.top_outline);
    c("Color_BordoSuperiore", s.top_outline_colour);
    ini.WriteBool(sec, "Check_BarraInferiore", s.bottom_bar);
    c("Color_BarraInferiore", s.bottom_colour);
    ini.WriteInteger(sec, "ProporzioneBottom", s.bottom_proportion);
    ini.WriteInteger(sec, "BordoInferiore", s.bottom_outline);
    c("Color_BordoInferiore", s.bottom_outline_colour);
    ini.WriteBool(sec, "Check_CerchiInferiori", s.circles);
    c("Color_Cerchi", s.circle_colour);
    ini.WriteInteger(sec, "ProporzioneCerchi", s.circle_proportion);
    ini.WriteInteger(sec, "BordoCerchi", s.circle_outline);
    c("Color_BordoCerchi", s.circle_outline_colour);
    ini.WriteBool(sec, "Check_TestoSuperiore", s.top_text_on);
    ini.WriteString(sec, "TestoSuperiore", s.top_text);
    ini.WriteInteger(sec, "ProporzioneTestoSuperiore", s.top_text_proportion);
    c("PanelColoreTestoSuperiore", s.top_text_colour);
    ini.WriteBool(sec, "Check_TestoInferiore", s.bottom_text_on);
    ini.WriteString(sec, "TestoInferiore", s.bottom_text);
    ini.WriteInteger(sec, "ProporzioneTestoInferiore", s.bottom_text_proportion);
    c("PanelColoreTestoInferiore", s.bottom_text_colour);
  });
}

// Returns a copy, so the caller can draw for as long as it needs without holding the lock. Until
// the first set it holds the defaults of OverlaySettings.
OverlaySettings CurrentOverlaySettings() {
  std::lock_guard<std::mutex> lock(overlay_mutex);
  return current_overlay;
}

// Replaces all settings at once; work that already took its copy goes on with the old ones.
void SetCurrentOverlaySettings(const OverlaySettings& settings) {
  std::lock_guard<std::mutex> lock(overlay_mutex);
  current_overlay = settings;
}
