/*
 * Marks the checked ads of the list as favourites or clears the mark, then repaints their
 * thumbnails. GestisciPreferiti updates the rows in one transaction under the database lock and
 * collects there what each picture needs. MakeFavouriteThumbnail composes the pictures only after
 * commit and unlock, so drawing does not hold up the database and a rolled-back change is not
 * shown.
 */
#include "mainwindow/favourites.h"

#include <QFont>
#include <QPainter>
#include <QTreeWidget>

#include <vector>

#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/photo_overlays.h"
#include "mainwindow/list_thumbnails.h"
#include "platform/dialogs.h"
#include "publishing/widget_helpers.h"

namespace {

bool Checked(QCheckBox* TForm_Opzioni::*box) {
  return Form_Opzioni != nullptr && Form_Opzioni->*box != nullptr && (Form_Opzioni->*box)->isChecked();
}

// The id in the top-left corner: Tahoma 6 bold, black on a solid white background.
void DrawCornerText(QImage& bitmap, const std::string& text) {
  QPainter painter(&bitmap);
  QFont font("Tahoma");
  font.setPointSize(6);
  font.setBold(true);
  painter.setFont(font);
  const QString caption = QString::fromStdString(text);
  // The bounding rectangle is relative to the baseline, so its top is normally negative; moving it
  // to (0, 0) brings the whole caption into the picture.
  QRect box = painter.fontMetrics().boundingRect(caption);
  box.moveTopLeft(QPoint(0, 0));
  painter.fillRect(box, Qt::white);
  painter.setPen(Qt::black);
  painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, caption);
}

struct RedrawRow {
  QTreeWidgetItem* row;
  FavouriteThumbnail source;
};

}  // namespace

QImage MakeFavouriteThumbnail(const FavouriteThumbnail& source, int size, bool show_photo_number) {
  QImage photo;
  // A null image means there is no usable thumbnail; GestisciPreferiti then leaves the row's
  // picture as it is.
  if (!DecodeJpegImage(Base64Decode(source.ThumbnailBase64), photo)) return {};
  if (photo.width() != size) StretchBitmap(photo, size, size);
  QImage bitmap(size, size, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  {
    // The scope closes this painter before the overlay helpers draw, since an image can have one
    // active painter at a time. They come after the photo so that they lie on top of it.
    QPainter painter(&bitmap);
    painter.drawImage(0, 0, photo);
  }
  const OverlayImageList& icons = DefaultListImages().Icons;
  DrawCornerText(bitmap, source.AdId);
  if (source.AutoUp) DrawAutoUpOverlay(bitmap, icons, source.AutoPageUp, true);
  if (source.Favourite) DrawLeftOverlayIcon(bitmap, icons);
  DrawListPhotoBadge(bitmap, source.PhotoCount, show_photo_number);
  return bitmap;
}

bool GestisciPreferiti(QTreeWidget* lista, bool add, const ThumbnailRedraw& redraw) {
  if (lista == nullptr || !Database) return false;
  try {
    if (GetCheckedAds(lista).empty()) {
      platform::Message("Attenzione",
                        add ? "Non hai selezionato nessun annuncio da inserire tra i preferiti!"
                            : "Non hai selezionato nessun annuncio da rimuovere dai preferiti!",
                        platform::Icon::Warning);
      return false;
    }
    if (!TryDatabaseLockOnce()) return false;
    const std::string value = add ? "-1" : "0";
    const bool no_image = Checked(&TForm_Opzioni::NoImage);
    std::vector<RedrawRow> redraws;
    bool done = true;
    try {
      RunInTransaction(*Database, [&] {
        for (const TMyItem& item : GetCheckedAds(lista)) {
          Database->Execute("UPDATE table_annunci SET preferito = ? WHERE id = ?", {value, item.AdId});
          // With NoImage set just the flag is written; the thumbnail data is neither read nor
          // redrawn.
          if (no_image) continue;
          FavouriteThumbnail source;
          source.AdId = item.AdId;
          source.Favourite = add;
          source.AutoPageUp = "10";
          ResultTable ad = Database->Query("SELECT autoup, autopageup FROM table_annunci WHERE id = ?", {item.AdId});
          if (ad.RowCount() > 0) {
            source.AutoUp = BooleanFromText(ad.Field(0, "autoup")).value_or(false);
            source.AutoPageUp = ad.Field(0, "autopageup");
          }
          ResultTable thumbs = Database->Query(
              "SELECT data, idannuncio, indice FROM table_fotosmall2 WHERE idannuncio = ? "
              "ORDER BY CAST(indice AS INTEGER)",
              {item.AdId});
          // An ad without thumbnails is still updated, it just gets no new picture. Otherwise the
          // row with the lowest indice supplies the picture and the number of rows becomes
          // PhotoCount.
          if (thumbs.RowCount() == 0) continue;
          source.ThumbnailBase64 = thumbs.Field(0, "data");
          source.PhotoCount = thumbs.RowCount();
          redraws.push_back({lista->topLevelItem(item.Row), std::move(source)});
        }
      });
    } catch (const std::exception& e) {
      // Catching here rather than in the outer handler lets control reach DatabaseLock.Leave,
      // which must balance TryDatabaseLockOnce before the warning is shown.
      AddLog(std::string("Preferiti: ") + e.what());
      done = false;
    }
    DatabaseLock.Leave();
    if (!done) {
      platform::Warning("Impossibile aggiornare i preferiti: nessun annuncio è stato modificato.");
      return false;
    }
    const bool show_number = Checked(&TForm_Opzioni::ShowPhotoNumber);
    for (const RedrawRow& r : redraws) {
      QImage picture = MakeFavouriteThumbnail(r.source, ListaThumbnailSize, show_number);
      if (!picture.isNull() && r.row != nullptr && redraw) redraw(r.row, picture);
    }
    return true;
  } catch (...) {
    return false;
  }
}
