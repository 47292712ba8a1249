#pragma once
// The favourites command: sets or clears preferito of the checked ads and redraws the rows'
// thumbnails at once.
#include <QImage>

#include <functional>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

// What the redrawn thumbnail shows.
struct FavouriteThumbnail {
  std::string ThumbnailBase64;  // the ad's first thumbnail
  std::string AdId;
  bool AutoUp = false;
  std::string AutoPageUp;
  bool Favourite = false;
  int PhotoCount = 0;
};

// The square picture of the list's thumbnail size: the thumbnail (stretched on white when
// its width differs), the ad id at the top left, the automatic-bump, favourite and photo-count
// marks. A null image when the thumbnail cannot be decoded.
QImage MakeFavouriteThumbnail(const FavouriteThumbnail& source, int size, bool show_photo_number);

// Replaces a row's picture in the main window's image list.
using ThumbnailRedraw = std::function<void(QTreeWidgetItem* row, const QImage& picture)>;

// TForm1.GestisciPreferiti: add marks ("-1"), otherwise unmarks ("0") the checked rows' ads in
// one transaction (one try of the lock; busy message). Unless NoImage is checked, each row
// whose ad has thumbnails is redrawn through redraw; rows of ads without photos keep theirs.
// False when nothing was written (busy or failed; a failure rolls back and says so).
bool GestisciPreferiti(QTreeWidget* lista, bool add, const ThumbnailRedraw& redraw);
