#pragma once
// Photo variations before an upload (random scale, one changed pixel, watermark cover),
// the coloured frame, the seller's name or logo, the 1080 x 1080 square on a blurred
// background, and the small marks drawn on the main list's thumbnails.
//
// Photo operations take and return base64 JPEGs unless stated; on an error they return
// their input (MakeSquareJpeg1080: ""). They work on their own images and may run on any
// thread.
//
// Use:
//   PhotoOverlaySettings overlay;
//   overlay.Text = seller_name;
//   overlay.Mode = 4;
//   photo = ComposeAdImage(photo, overlay);
//   DrawPhotoNumber(thumbnail, count, icons, Form_Opzioni->ShowPhotoNumber->isChecked());
#include <QColor>
#include <QImage>

#include <string>
#include <string_view>
#include <vector>

// What ComposeAdImage draws; the caller fills it from the options.
struct PhotoOverlaySettings {
  std::string Text;             // seller name; "" draws "---"
  std::string FontName;         // "" means "Arial"
  int Percentage = 40;          // text width as a percentage of the picture width (1-100)
  QColor TextColour = Qt::white;
  QColor BorderColour = Qt::black;
  QColor BackgroundColour = Qt::white;
  int Mode = 0;                 // item index of NamePosition, 0-6
  bool RandomPlacement = false; // PosizioneTesto_Random
  int Repetitions = 2;          // PosizioneTesto_Random_Number, 1-5
  std::string LogoFile;         // ".png" or ".jpg"
  int Alignment = 0;            // 0 top, 1 middle, 2 bottom
  int SizeLevel = 4;            // 1-8
  int Opacity = 45;             // 0-255
};

// Scaled to a random p-15 .. p-1 percent of its width and height, quality 90.
std::string ScaleJpegBase64Random(const std::string& jpeg_base64, int percentage);
// One pixel set to white and re-encoded at quality 90; never returns its input bytes.
std::string AlterOnePixelBase64(const std::string& jpeg_base64);
// The lower-right area (75-95 % of the width, 88-95 % of the height) smeared with 2001 dots
// in colours of nearby pixels, quality 90.
std::string VaryPhotoBase64(const std::string& jpeg_base64);
// A frame of the given pen width (decimal text) and colour along the four edges, quality 90.
std::string DrawBorderOnJpegBase64(const std::string& jpeg_base64, const std::string& thickness,
                                   const QColor& colour);
// The seller's name or logo drawn by settings.Mode, quality 90.
std::string ComposeAdImage(const std::string& jpeg_base64, const PhotoOverlaySettings& settings);
// JPEG bytes of a square picture: a square one (fitted into 1080) at quality 90, any other
// one centred on its blurred enlargement at 1080 x 1080, quality 100. "" on an error.
std::string MakeSquareJpeg1080(std::string_view jpeg);

// Every pixel replaced by the integer mean of the (2r+1) x (2r+1) window around it, clipped
// at the edges; the bitmap becomes opaque (Format_RGB32).
void BoxBlur24(QImage& bitmap, int radius);
// A width x height image covered by a strongly blurred enlargement of the picture.
QImage MakeBlurredCover(const QImage& bitmap, int width, int height);
// 1080 x 1080: the blurred cover with the picture (at most 1080 x 1080) unscaled in the middle.
QImage ComposeSquareOnBlur(const QImage& bitmap);

// --- marks on the main list's thumbnails ------------------------------------------------

// The icons of one of the main window's image lists, by index.
using OverlayImageList = std::vector<QImage>;

// Icon 19 in the middle (ads with a coloured border).
void DrawCentredOverlayIcon(QImage& bitmap, const OverlayImageList& icons);
// Icon 18 at the left edge, vertically centred (favourite ads).
void DrawLeftOverlayIcon(QImage& bitmap, const OverlayImageList& icons);
// With `auto_up_enabled` (the Subito_AutoUp option): icon 12 at the top centre and the
// caption over it in Arial 6 bold black.
void DrawAutoUpOverlay(QImage& bitmap, const OverlayImageList& icons, const std::string& caption,
                       bool auto_up_enabled);
// With `show_photo_number` (the ShowPhotoNumber option): a black strip at the bottom with
// the count in white Tahoma 7 and icon 38.
void DrawPhotoNumber(QImage& bitmap, int photo_count, const OverlayImageList& icons,
                     bool show_photo_number);
// When `current_portal` (CurrentPortal) is "subito" and the flag is set: icon 0 at the top
// right with the caption over it in Arial 7 white.
void DrawPortalOverlay(QImage& bitmap, const OverlayImageList& icons, const std::string& caption,
                       bool flag, std::string_view current_portal);
