#pragma once
// The frame an importer paints on downloaded photos: bars at the top and bottom, two circles
// cut by the bottom corners and a bold text centred in each bar's band.
#include <QColor>
#include <QImage>

#include <string>

struct OverlaySettings {
  bool top_bar = false;
  int top_proportion = 20;
  int top_outline = -1;
  QColor top_colour = Qt::black;
  QColor top_outline_colour = Qt::white;

  bool bottom_bar = false;
  int bottom_proportion = 10;
  int bottom_outline = -1;
  QColor bottom_colour = Qt::black;
  QColor bottom_outline_colour = Qt::white;

  bool circles = false;
  int circle_proportion = 18;
  int circle_outline = -1;
  QColor circle_colour = Qt::black;
  QColor circle_outline_colour = Qt::white;

  bool top_text_on = false;
  std::string top_text;
  int top_text_proportion = 80;
  QColor top_text_colour = Qt::black;

  bool bottom_text_on = false;
  std::string bottom_text;
  int bottom_text_proportion = 50;
  QColor bottom_text_colour = Qt::black;
};

// Paints the frame on the image in place; a failure leaves what was drawn so far.
void DrawBitmap(QImage& bitmap, const OverlaySettings& settings);

// Reads and writes the section CsvModImage of the settings file (colours as 0x00BBGGRR); false
// when the file could not be written.
OverlaySettings LoadOverlaySettings(const std::string& ini_path);
bool SaveOverlaySettings(const std::string& ini_path, const OverlaySettings& settings);

// What imports paint: the copy AssegnaValori last made (read under a lock, copied at the
// start of a run).
OverlaySettings CurrentOverlaySettings();
void SetCurrentOverlaySettings(const OverlaySettings& settings);
