/*
 * Composes the square picture of a list row from its stored JPEG, or from a blank picture when
 * there is none or it cannot be decoded. The picture is first brought to its final size, then the
 * marks are painted one after another, so a later mark covers an earlier one where they meet. The
 * built-in pictures are drawn in code once and shared by the callers that pass none of their own.
 */
#include "mainwindow/list_thumbnails.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "core/encoding.h"
#include "core/image_helpers.h"

namespace {

QImage Square(int side, const QColor& fill) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(fill);
  return image;
}

// A small round badge with a letter.
QImage Badge(int side, const QColor& colour, const QString& letter) {
  QImage image(side, side, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so the corners outside the circle must be cleared first.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  // One pixel less than the side keeps the smoothed edge inside the image.
  p.drawEllipse(0, 0, side - 1, side - 1);
  if (!letter.isEmpty()) {
    QFont font("Tahoma");
    font.setPixelSize(side * 2 / 3);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, letter);
  }
  return image;
}

ListThumbnailImages MakeDefaultImages() {
  ListThumbnailImages images;
  // The 40 slots get a plain grey badge first, so indexes 0 to 39 give a picture even where no
  // special one is set below.
  images.Icons.resize(40);
  for (int i = 0; i < 40; ++i) images.Icons[i] = Badge(16, QColor(90, 90, 90), QString());
  images.Icons[0] = Badge(18, QColor(220, 40, 60), QString());  // favourite counter
  images.Icons[12] = Badge(18, QColor(30, 150, 60), "^");      // automatic bump
  images.Icons[18] = Badge(16, QColor(240, 180, 0), "*");      // favourite
  images.Icons[19] = Badge(20, QColor(120, 60, 200), "B");     // coloured border
  images.Icons[38] = Badge(12, QColor(255, 255, 255), QString());  // photo count
  images.Blank = Square(64, QColor(235, 235, 235));
  images.Stop = Badge(16, QColor(200, 0, 0), "X");
  images.NewAdv = Badge(20, QColor(0, 120, 215), "N");
  images.Warning = Badge(16, QColor(255, 140, 0), "!");
  return images;
}

template <class Fn>
void Guarded(Fn&& fn) {
  try {
    fn();
  } catch (...) {
  }
}

}  // namespace

void DrawListPhotoBadge(QImage& bitmap, int photo_count, bool show_photo_number) {
  // No badge is drawn for a count of zero or less, or on a picture under 16 pixels in width or
  // height.
  if (!show_photo_number || photo_count <= 0 || bitmap.width() < 16 || bitmap.height() < 16) return;
  const int side = std::min(bitmap.width(), bitmap.height());
  QPainter p(&bitmap);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font("Tahoma");
  // The text grows with the picture but stays at 9 pixels or more: a side of 64 gives 10, a side
  // of 48 would give 8 and is raised to 9.
  font.setPixelSize(std::max(9, side / 6));
  font.setBold(true);
  p.setFont(font);
  const QString text = QString::number(photo_count);
  const QFontMetrics metrics(font);
  const int height = metrics.height() + 2;
  const int camera = height - 4;
  const int pad = std::max(2, side / 32);
  const int width = pad + camera + pad + metrics.horizontalAdvance(text) + pad;
  // The badge keeps one pixel of distance from the left and bottom edges, and its width is capped
  // so that it stays inside the picture.
  const QRect badge(1, bitmap.height() - height - 1, std::min(width, bitmap.width() - 2), height);
  p.setPen(QPen(QColor(255, 255, 255, 200), 1));
  p.setBrush(QColor(0, 0, 0, 200));
  p.drawRoundedRect(badge, 3, 3);
  // The camera: a body with a lens.
  const QRectF body(badge.left() + pad, badge.top() + 2 + camera * 0.2, camera, camera * 0.7);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(body, 1.5, 1.5);
  p.setBrush(QColor(0, 0, 0, 220));
  p.drawEllipse(body.center(), camera * 0.2, camera * 0.2);
  p.setPen(Qt::white);
  p.drawText(QRect(int(body.right()) + pad, badge.top(), badge.right() - int(body.right()) - pad, height),
             Qt::AlignLeft | Qt::AlignVCenter, text);
}

const ListThumbnailImages& DefaultListImages() {
  // The images are built at the first call and live until the program ends. That call needs the Qt
  // application object, because the badge letters use fonts.
  static const ListThumbnailImages images = MakeDefaultImages();
  return images;
}

QImage ComposeListThumbnail(const ListThumbnailSource& source, const ListThumbnailFlags& flags,
                            const ListThumbnailImages& images) {
  // A size of zero or less falls back to 64.
  const int side = flags.Size > 0 ? flags.Size : 64;
  QImage bitmap;
  if (!source.ThumbnailBase64.empty()) {
    const std::string jpeg = Base64Decode(source.ThumbnailBase64);
    QImage decoded;
    const auto size = ReadJpegSize(jpeg);
    const int scale = size ? JpegScaleFor(*size, QSize(side, side)) : 1;
    // The bitmap is set only after a successful decode, so a damaged thumbnail ends in the same
    // blank picture as a missing one.
    if (DecodeJpegImage(jpeg, decoded, scale)) bitmap = decoded;
  }
  if (bitmap.isNull()) bitmap = images.Blank.isNull() ? Square(side, Qt::white) : images.Blank;
  // This format has no transparency, so the marks go on an opaque picture. QImage copies its
  // pixels on the first change, so the shared blank picture is not painted on.
  bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
  if (bitmap.width() != side || bitmap.height() != side) StretchBitmap(bitmap, side, side);

  // Each painter is local to its step and ends before the next step starts, since an image takes
  // one active painter at a time.
  Guarded([&] {
    QPainter p(&bitmap);
    QFont font("Tahoma");
    font.setPointSize(6);
    font.setBold(true);
    p.setFont(font);
    const QString id = QString::fromStdString(source.AdId);
    const QRect box = p.fontMetrics().boundingRect(id).translated(0, 0);
    const QRect text_rect(0, 0, box.width() + 2, p.fontMetrics().height());
    p.fillRect(text_rect, Qt::white);
    p.setPen(Qt::black);
    p.drawText(text_rect, Qt::AlignLeft | Qt::AlignTop, id);
  });
  Guarded([&] {
    if (source.AutoUp) DrawAutoUpOverlay(bitmap, images.Icons, source.AutoPageUp, flags.SubitoAutoUp);
  });
  Guarded([&] {
    if (source.Favourite) DrawLeftOverlayIcon(bitmap, images.Icons);
  });
  Guarded([&] {
    if (source.Border) DrawCentredOverlayIcon(bitmap, images.Icons);
  });
  Guarded([&] {
    // With the built-in 16 pixel picture, 24 is the centre of a 64 pixel side: (64 - 16) / 2. The
    // position does not follow the size.
    if (source.Locked && !images.Stop.isNull()) QPainter(&bitmap).drawImage(24, 24, images.Stop);
  });
  Guarded([&] {
    if (source.IsNew && !images.NewAdv.isNull())
      QPainter(&bitmap).drawImage(bitmap.width() - images.NewAdv.width(), bitmap.height() - images.NewAdv.height(),
                                  images.NewAdv);
  });
  Guarded([&] {
    DrawListPhotoBadge(bitmap, source.PhotoCount, flags.ShowPhotoNumber);
  });
  Guarded([&] {
    if (source.Active)
      DrawPortalOverlay(bitmap, images.Icons, source.Preferiti, flags.ControllaPreferiti, flags.Portal);
  });
  Guarded([&] {
    // Drawn last, so it stays on top: the built-in picture covers 12 to 27 and overlaps the locked
    // mark, which starts at 24.
    if (source.NoText && !images.Warning.isNull()) QPainter(&bitmap).drawImage(12, 12, images.Warning);
  });
  return bitmap;
}
