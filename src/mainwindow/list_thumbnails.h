#pragma once
// The main list's row thumbnails: what a row's picture is made of (kept per row at load
// time) and the picture itself, composed when the row is first drawn.
#include <QColor>
#include <QDateTime>
#include <QImage>

#include <string>

#include "core/photo_overlays.h"

struct ListThumbnailSource {
  std::string ThumbnailBase64;  // first thumbnail of the ad; "" when it has none
  std::string AdId;
  bool AutoUp = false;
  std::string AutoPageUp;
  bool Favourite = false;
  bool Border = false;
  bool Locked = false;
  bool IsNew = false;  // ShowNewAdv and created less than a day ago
  int PhotoCount = 0;
  bool Active = false;
  std::string Preferiti;
  bool NoText = false;
};

// The pictures of the main window used on thumbnails.
struct ListThumbnailImages {
  OverlayImageList Icons;  // the overlay icons by index
  QImage Blank;            // blank64
  QImage Stop;             // ImageStop
  QImage NewAdv;           // NewAdv
  QImage Warning;          // ImageWarning
};

// The built-in pictures (drawn, no files needed).
const ListThumbnailImages& DefaultListImages();

struct ListThumbnailFlags {
  int Size = 64;                 // ListaThumbnailSize
  bool SubitoAutoUp = false;     // Subito_AutoUp
  bool ShowPhotoNumber = false;  // ShowPhotoNumber
  bool ControllaPreferiti = false;
  std::string Portal;            // CurrentPortal
};

// The photo count of a list thumbnail when show_photo_number is set: a small camera and the
// count, white on a dark rounded badge in the bottom-left corner, sized to the thumbnail so
// that it stays readable at 64 pixels.
void DrawListPhotoBadge(QImage& bitmap, int photo_count, bool show_photo_number);

// The row's picture: the thumbnail (or blank64) at Size x Size with its marks. A mark that
// fails is left out; the others are still drawn.
QImage ComposeListThumbnail(const ListThumbnailSource& source, const ListThumbnailFlags& flags,
                            const ListThumbnailImages& images = DefaultListImages());
