/*
 * Paints text, logos, borders, dots and small marks onto photos and thumbnails, and builds square
 * photos on a blurred backdrop. The functions that take Base64 follow one path: decode to a
 * QImage, change it, encode it again, and hand back the input text if decoding or encoding fails.
 * ComposeAdImage chooses one overlay by settings.Mode, while MakeSquareJpeg1080 works on raw JPEG
 * bytes and returns an empty string when they cannot be decoded. The thumbnail functions paint
 * directly on the bitmap they are given and do nothing when it is null.
 */
#include "core/photo_overlays.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/random.h"

namespace {

constexpr int kSquareSide = 1080;
constexpr int kMaxFontHeight = 4096;
constexpr std::uintmax_t kMaxLogoFileBytes = 50u * 1024u * 1024u;

bool DecodeBase64Jpeg(const std::string& jpeg_base64, QImage& picture) {
  return DecodeJpegImage(Base64Decode(jpeg_base64), picture);
}

// Base64 of the re-encoded picture, or `fallback` when encoding fails.
std::string EncodeOr(const QImage& picture, int quality, JpegEncoderSetting setting,
                     const std::string& fallback) {
  std::string jpeg = EncodeJpegImage(picture, quality, setting);
  return jpeg.empty() ? fallback : Base64EncodeString(jpeg);
}

// Point sizes of the list marks, as pixels on a 96 dpi screen.
int PointsToPixels(int points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

const QImage* IconAt(const OverlayImageList& icons, int index) {
  // A list that is too short and an entry without a picture give the same null result, so callers
  // need a single test. The returned pointer aims into the list and must not outlive it.
  if (index < 0 || index >= static_cast<int>(icons.size()) || icons[index].isNull()) return nullptr;
  return &icons[index];
}

int TextWidth(const QFont& font, const QString& text) {
  return QFontMetrics(font).horizontalAdvance(text);
}

// The smallest pixel height from `start` at which the text is wider than `limit`.
QFont FontWiderThan(const QString& family, const QString& text, int limit, int start) {
  QFont font(family);
  auto wider = [&](int height) {
    font.setPixelSize(height);
    return TextWidth(font, text) > limit;
  };
  // Doubling finds a height that is too wide, with low kept one above the last height that fitted.
  // From start 2 with an answer of 37, heights 2 to 32 fit and 64 does not, so the search
  // continues in 33..64.
  int low = start, high = start;
  while (high < kMaxFontHeight && !wider(high)) {
    low = high + 1;
    high = std::min(kMaxFontHeight, high * 2);
  }
  // The halving relies on text getting wider as the height grows. Here high is either a height
  // found too wide or the 4096 cap, so text that never exceeds the limit ends at the cap.
  while (low < high) {
    const int middle = (low + high) / 2;
    if (wider(middle))
      high = middle;
    else
      low = middle + 1;
  }
  // The lambda leaves the font at the last height it tried, which need not be the answer, so the
  // size has to be set again.
  font.setPixelSize(std::max(1, high));
  return font;
}

// Text with its top-left corner at (x, y).
void DrawTextAt(QPainter& painter, int x, int y, const QString& text, const QColor& colour) {
  painter.setPen(colour);
  // drawText takes the baseline, so the ascent is added to turn y into the top of the text. The
  // metrics come from the painter's current font, which must therefore be set beforehand.
  painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

// A rectangle covering x1..x2-1, y1..y2-1, outlined with the default black pen.
void DrawFilledRectangle(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& fill) {
  if (x2 - x1 < 1 || y2 - y1 < 1) return;
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(fill);
  // With a one-pixel pen, drawRect covers one pixel more than the rectangle's size, hence the
  // extra -1. For x1 = 0 and x2 = 10 the width passed is 9 and the outline ends on pixel 9.
  painter.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
  painter.setBrush(Qt::NoBrush);
}

QImage TextBitmap(const QFont& font, const QString& text, const QColor& text_colour,
                  const QColor& background) {
  QFontMetrics metrics(font);
  QImage bitmap(metrics.horizontalAdvance(text), metrics.height(), QImage::Format_RGB32);
  // Text with no width gives a null image, on which a painter cannot begin. Both callers test for
  // it before drawing.
  if (bitmap.isNull()) return bitmap;
  bitmap.fill(background);
  QPainter painter(&bitmap);
  painter.setFont(font);
  DrawTextAt(painter, 0, 0, text, text_colour);
  return bitmap;
}

void DrawTransparentText(QImage& picture, const PhotoOverlaySettings& settings,
                         const QString& family, const QString& text) {
  const int w = picture.width(), h = picture.height();
  // The integer division comes first: a width of 1080 with Percentage 50 gives 10 * 50 = 500
  // pixels.
  const int limit = (w / 100) * settings.Percentage;
  QPainter painter(&picture);
  if (!settings.RandomPlacement) {
    const QImage bitmap = TextBitmap(FontWiderThan(family, text, limit, 2), text,
                                     settings.TextColour, settings.BackgroundColour);
    if (bitmap.isNull()) return;
    // Text and background were drawn opaque into one bitmap, so this opacity of about a fifth
    // fades both evenly.
    painter.setOpacity(50 / 255.0);
    painter.drawImage((w - bitmap.width()) / 2, (h - bitmap.height()) / 2, bitmap);
    return;
  }
  const QImage bitmap = TextBitmap(FontWiderThan(family, text, limit, 1), text,
                                   settings.TextColour, settings.BackgroundColour);
  if (bitmap.isNull()) return;
  // At least one band is needed, since the height is divided by this number.
  const int bands = std::max(1, settings.Repetitions);
  const int band_height = h / bands;
  for (int k = 0; k < bands; ++k) {
    const int top = k * band_height;
    // Each copy gets its own horizontal band, which spreads the copies over the height. With h =
    // 900, three bands and a bitmap 40 high, the second copy starts between 300 and 560.
    const int y = static_cast<int>(RandomInRange(top, top + band_height - bitmap.height()));
    painter.setOpacity(static_cast<double>(RandomInRange(30, 50)) / 255.0);
    painter.drawImage((w - bitmap.width()) / 2, y, bitmap);
  }
}

void DrawEmbossedText(QImage& picture, const PhotoOverlaySettings& settings,
                      const QString& family, const QString& text) {
  const int w = picture.width(), h = picture.height();
  QFont font = FontWiderThan(family, text, (w / 100) * settings.Percentage, 2);
  // These sizes are measured before bold is switched on, just as the font search was. Mode 4
  // places its text by them, while modes 0, 5 and 6 use the bold sizes tw and th, so moving
  // setBold would shift the layout.
  const int plain_width = TextWidth(font, text);
  const int plain_height = QFontMetrics(font).height();
  font.setBold(true);
  QPainter painter(&picture);
  painter.setFont(font);
  const int tw = painter.fontMetrics().horizontalAdvance(text);
  const int th = painter.fontMetrics().height();
  switch (settings.Mode) {
    case 0:
      // The black copy goes first so that the coloured one covers it and leaves only a shadow
      // edge. Here the coloured copy sits two pixels left and two lower; in mode 2 it is two left
      // and two higher.
      DrawTextAt(painter, 15, h - th - 5, text, Qt::black);
      DrawTextAt(painter, 13, h - th - 3, text, settings.TextColour);
      break;
    case 2:
      DrawTextAt(painter, 20, 15, text, Qt::black);
      DrawTextAt(painter, 18, 13, text, settings.TextColour);
      break;
    case 4: {
      const int x = (w - plain_width) / 2;
      DrawTextAt(painter, x, h - plain_height, text, Qt::black);
      DrawTextAt(painter, x - 3, h - plain_height - 3, text, settings.TextColour);
      break;
    }
    case 5:
      DrawFilledRectangle(painter, 0, h - th, w, h, settings.BorderColour);
      // This rectangle is two pixels smaller on every side and covers the middle of the first,
      // leaving a frame in BorderColour. The text has to come last or it would be painted over.
      DrawFilledRectangle(painter, 2, h - th + 2, w - 2, h - 2, settings.BackgroundColour);
      DrawTextAt(painter, (w - tw) / 2 - 7, h - th, text, settings.TextColour);
      break;
    case 6:
      DrawFilledRectangle(painter, 0, 0, w, th, settings.BorderColour);
      DrawFilledRectangle(painter, 2, 2, w - 2, th - 2, settings.BackgroundColour);
      DrawTextAt(painter, (w - tw) / 2 - 7, 0, text, settings.TextColour);
      break;
    default:
      break;
  }
}

std::string ReadLogoFile(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // The error_code overload turns a missing file into the same runtime_error as an oversized one.
  // Checking before the string is allocated keeps a huge file out of memory; exactly 50 MiB is
  // still accepted.
  if (error || size > kMaxLogoFileBytes) throw std::runtime_error("logo file");
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  // read fails when fewer than size bytes arrive, so a file that shrank after the size check is
  // refused instead of being padded with zeros.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size)))
    throw std::runtime_error("logo file");
  return bytes;
}

PngPicture LoadLogo(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Lower-casing lets LOGO.PNG match as well. The lambda takes unsigned char because tolower is
  // undefined for negative char values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  PngPicture logo;
  if (extension == ".png") {
    if (!DecodePngPicture(ReadLogoFile(path), logo)) throw std::runtime_error("logo png");
  } else if (extension == ".jpg") {
    QImage image;
    if (!DecodeJpegImage(ReadLogoFile(path), image)) throw std::runtime_error("logo jpg");
    logo.image = image.convertToFormat(QImage::Format_RGB888);
    // Marking the picture as plain RGB makes DrawLogo add an alpha channel when it needs
    // transparency.
    logo.color_type = kPngColorRgb;
  } else {
    throw std::runtime_error("logo extension");
  }
  return logo;
}

// Throws on any failure; the picture is then left without logo.
void DrawLogo(QImage& picture, const PhotoOverlaySettings& settings) {
  // An empty name means no logo is wanted, so this returns normally instead of throwing.
  if (settings.LogoFile.empty()) return;
  // This must precede the divisor 9 - SizeLevel, which it keeps within 1..8 and so never zero.
  if (settings.SizeLevel < 1 || settings.SizeLevel > 8) throw std::runtime_error("logo level");
  PngPicture logo = LoadLogo(settings.LogoFile);
  const long long W = picture.width(), H = picture.height();
  const long long lw = logo.image.width(), lh = logo.image.height();
  const long long divisor = 9 - settings.SizeLevel;
  long long w, h;
  // The logo's longer side is taken from the picture and the other follows its proportions; a
  // square logo goes by height. For a 1200 by 900 picture, a 400 by 200 logo and level 5, the
  // divisor is 4, w is 300 and h is 200 * 300 / 400 = 150.
  if (lw > lh) {
    w = W / divisor;
    h = lh * w / lw;
  } else {
    h = H / divisor;
    w = lw * h / lh;
  }
  if (w > W) {
    h = h * W / w;
    w = W;
  }
  // Sizing by one side can push the other past the picture. With a 1000 by 400 picture, a 300 by
  // 200 logo and level 8, w is 1000 and h is 666, so this reduces them to 600 by 400.
  if (h > H) {
    w = w * H / h;
    h = H;
  }
  long long x = W / 2 - w / 2, y = 0;
  // Alignment moves the logo only vertically: 1 is the middle, 2 the bottom, and other values keep
  // it at the top.
  if (settings.Alignment == 1) y = H / 2 - h / 2;
  if (settings.Alignment == 2) y = H - h;
  x = std::max(0LL, x);
  y = std::max(0LL, y);
  const int opacity = std::clamp(settings.Opacity, 0, 255);
  // At 255 the logo keeps its own alpha values. Below that, an RGB logo is first converted to
  // RGBA, so it then passes through the next block too.
  if (opacity < 255) {
    if (logo.color_type == kPngColorRgb) {
      logo.image = logo.image.convertToFormat(QImage::Format_RGBA8888);
      logo.color_type = kPngColorRgba;
    }
    if (logo.color_type == kPngColorRgba) {
      logo.image = logo.image.convertToFormat(QImage::Format_RGBA8888);
      for (int row = 0; row < logo.image.height(); ++row) {
        // The fourth byte of each RGBA8888 pixel is its alpha. Fully transparent pixels are
        // skipped so the logo's cut-out shape survives, while the others all take the same
        // opacity, including those that were partly transparent.
        uchar* pixel = logo.image.scanLine(row);
        for (int col = 0; col < logo.image.width(); ++col)
          if (pixel[col * 4 + 3] != 0) pixel[col * 4 + 3] = static_cast<uchar>(opacity);
      }
    }
  }
  ResizePngBilinear(logo, static_cast<int>(w), static_cast<int>(h));
  if (logo.image.isNull()) return;
  QPainter painter(&picture);
  painter.drawImage(static_cast<int>(x), static_cast<int>(y), logo.image);
}

int ClampIndex(long long value, int size) {
  // std::clamp needs a lower bound no greater than the upper one, so size 0 is treated as having
  // the single index 0.
  return static_cast<int>(std::clamp<long long>(value, 0, std::max(0, size - 1)));
}

// A displacement of -6..-3 or 2..5.
int NearbyOffset() {
  // Even draws pick the negative side and odd ones the positive. Before clamping, the sampled
  // point therefore lies outside the 2 by 2 mark that starts at the undisplaced position.
  return RandomInRange(0, 10) % 2 == 0 ? static_cast<int>(RandomInRange(-6, -2))
                                       : static_cast<int>(RandomInRange(2, 6));
}

void DrawCaption(QImage& bitmap, const QRect& rect, const std::string& caption,
                 const QString& family, int points, bool bold, const QColor& colour, int flags) {
  QPainter painter(&bitmap);
  QFont font(family);
  // A pixel size keeps the caption equally tall whatever resolution the bitmap reports: 6 points
  // become 8 pixels and 7 become 9.
  font.setPixelSize(PointsToPixels(points));
  font.setBold(bold);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(rect, flags | Qt::TextSingleLine, QString::fromStdString(caption));
}

}  // namespace

std::string ScaleJpegBase64Random(const std::string& jpeg_base64, int percentage) {
  QImage picture;
  if (!DecodeBase64Jpeg(jpeg_base64, picture)) return jpeg_base64;
  // One percentage serves both sides, so the proportions hold. The lower limit of 1 matters when
  // percentage is 15 or less, where the range reaches zero or below.
  const long long percent = std::max(1LL, RandomInRange(percentage - 15, percentage));
  // Adding 50 rounds to the nearest pixel: 333 at 87 percent is 28971, and 29021 / 100 gives 290.
  const int w = std::max(1, static_cast<int>((picture.width() * percent + 50) / 100));
  const int h = std::max(1, static_cast<int>((picture.height() * percent + 50) / 100));
  StretchBitmap(picture, w, h);
  return EncodeOr(picture, 90, JpegEncoderSetting::BestSpeed, jpeg_base64);
}

std::string AlterOnePixelBase64(const std::string& jpeg_base64) {
  QImage picture;
  if (!DecodeBase64Jpeg(jpeg_base64, picture)) return jpeg_base64;
  const int w = picture.width(), h = picture.height();
  const int x = ClampIndex(RandomInRange(1, w), w);
  const int y = ClampIndex(RandomInRange(1, h), h);
  // One white pixel is set, either in row 1 at column x or in the last column at row y.
  // ClampIndex(1, h) falls back to row 0 when the picture has a single row.
  if (y < x)
    picture.setPixel(x, ClampIndex(1, h), qRgb(255, 255, 255));
  else
    picture.setPixel(w - 1, y, qRgb(255, 255, 255));
  // The comparison below is on decoded bytes, because the same bytes can be written as Base64 in
  // more than one way, for example with line breaks.
  const std::string input = Base64Decode(jpeg_base64);
  std::string jpeg = EncodeJpegImage(picture, 90);
  // A picture that re-encodes to the same bytes gets a random comment, so the file differs.
  for (int attempt = 0; attempt < 8 && jpeg == input; ++attempt)
    jpeg = EncodeJpegImage(picture, 90, JpegEncoderSetting::Normal, false,
                           std::to_string(RandomInRange(1, 1LL << 62)));
  return jpeg.empty() ? jpeg_base64 : Base64EncodeString(jpeg);
}

std::string VaryPhotoBase64(const std::string& jpeg_base64) {
  QImage picture;
  if (!DecodeBase64Jpeg(jpeg_base64, picture)) return jpeg_base64;
  const int w = picture.width(), h = picture.height();
  // The marks fall in a patch near the lower right corner. For a 1000 by 800 picture, x starts at
  // 750 and spans 200, and y starts at 704 and spans 56.
  const long long x_from = std::lround(w / 100.0 * 75), x_span = std::lround(w / 100.0 * 20);
  const long long y_from = std::lround(h / 100.0 * 88), y_span = std::lround(h / 100.0 * 7);
  QPainter painter(&picture);
  // The default pen would add a black outline around every small shape and make it larger.
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 2001; ++i) {
    const int x = static_cast<int>(RandomInRange(x_from, x_from + x_span));
    const int y = static_cast<int>(RandomInRange(y_from, y_from + y_span));
    const int dx = NearbyOffset();
    const int dy = NearbyOffset();
    // The colour is read from the picture being painted, so a later mark can pick up the colour of
    // an earlier one. Clamping keeps the sampled point inside the picture.
    const QColor colour = picture.pixelColor(ClampIndex(x + dx, w), ClampIndex(y + dy, h));
    painter.setBrush(colour);
    if (RandomInRange(0, 2) == 0)
      painter.drawRect(QRect(x, y, 2, 2));
    else
      painter.drawEllipse(QRect(x, y, 2, 2));
  }
  painter.end();
  return EncodeOr(picture, 90, JpegEncoderSetting::BestSpeed, jpeg_base64);
}

std::string DrawBorderOnJpegBase64(const std::string& jpeg_base64, const std::string& thickness,
                                   const QColor& colour) {
  bool ok = false;
  // Both decimal signs are accepted: "3,5" becomes 3.5 and is rounded to a thickness of 4 below.
  const double value = QString::fromStdString(thickness).trimmed().replace(',', '.').toDouble(&ok);
  if (!ok || value < 0 || value > 10000) return jpeg_base64;
  QImage picture;
  if (!DecodeBase64Jpeg(jpeg_base64, picture)) return jpeg_base64;
  const int t = static_cast<int>(std::lround(value));
  // A pen is centred on its line, so each line is moved inward by half the thickness. At t = 10
  // the top line runs at y = 5 and covers rows 0 to 9.
  const int half = t / 2;
  const int w = picture.width(), h = picture.height();
  QPainter painter(&picture);
  painter.setPen(QPen(colour, t, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(0, half, w, half);
  painter.drawLine(w - half, 0, w - half, h);
  painter.drawLine(w, h - half, 0, h - half);
  painter.drawLine(half, h, half, 0);
  painter.end();
  return EncodeOr(picture, 90, JpegEncoderSetting::BestSpeed, jpeg_base64);
}

std::string ComposeAdImage(const std::string& jpeg_base64, const PhotoOverlaySettings& settings) {
  QImage picture;
  if (!DecodeBase64Jpeg(jpeg_base64, picture)) return jpeg_base64;
  const QString family =
      settings.FontName.empty() ? QStringLiteral("Arial") : QString::fromStdString(settings.FontName);
  // Replacing empty text gives the font search something to measure.
  const QString text =
      settings.Text.empty() ? QStringLiteral("---") : QString::fromStdString(settings.Text);
  switch (settings.Mode) {
    case 0:
    case 2:
    case 4:
    case 5:
    case 6:
      DrawEmbossedText(picture, settings, family, text);
      break;
    case 1:
      DrawTransparentText(picture, settings, family, text);
      break;
    case 3: {
      // Painting on a copy means a logo that fails partway leaves no trace, since picture is
      // replaced only after DrawLogo returns.
      QImage with_logo = picture;
      try {
        DrawLogo(with_logo, settings);
        picture = with_logo;
      } catch (const std::exception&) {
      }
      break;
    }
    default:
      break;
  }
  // Unknown modes and failed logos reach this line as well, so the photo is encoded again even
  // when nothing was drawn on it.
  return EncodeOr(picture, 90, JpegEncoderSetting::BestSpeed, jpeg_base64);
}

std::string MakeSquareJpeg1080(std::string_view jpeg) {
  // The size is read before decoding so that a large photo can be decoded at a reduced scale.
  const std::optional<QSize> size = ReadJpegSize(jpeg);
  if (!size || size->isEmpty()) return {};
  QImage picture;
  if (size->width() > kSquareSide || size->height() > kSquareSide) {
    const QSize fitted = FitInBox(size->width(), size->height(), kSquareSide, kSquareSide);
    if (!DecodeJpegImage(jpeg, picture, JpegScaleFor(*size, fitted))) return {};
    // The decoder's scale need not match the wanted size exactly, so this step brings the picture
    // to the fitted size.
    StretchBitmap(picture, fitted.width(), fitted.height());
  } else if (!DecodeJpegImage(jpeg, picture)) {
    return {};
  }
  // A square photo needs no backdrop and keeps its size: 500 by 500 comes out as 500 by 500, not
  // 1080.
  if (picture.width() == picture.height())
    return EncodeJpegImage(picture, 90, JpegEncoderSetting::BestQuality);
  return EncodeJpegImage(ComposeSquareOnBlur(picture), 100, JpegEncoderSetting::BestQuality);
}

void BoxBlur24(QImage& bitmap, int radius) {
  if (bitmap.isNull()) return;
  QImage source = bitmap.convertToFormat(QImage::Format_RGB32);
  // Even without blurring, the caller's bitmap ends up in RGB32, as it does after a real blur.
  if (radius <= 0 || source.isNull()) {
    if (!source.isNull()) bitmap = source;
    return;
  }
  const int w = source.width(), h = source.height();
  // Horizontal window sums, then vertical sums of those; one division per pixel.
  std::vector<int> sums(static_cast<size_t>(w) * h * 3);
  // The leading entry stays zero for every row, so a window sum is one subtraction with no special
  // case at column 0. Values 10, 20, 30 give 0, 10, 30, 60, and columns 1 to 2 sum to 60 - 10 =
  // 50.
  std::vector<int> prefix(static_cast<size_t>(w + 1) * 3);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      prefix[(x + 1) * 3] = prefix[x * 3] + qRed(row[x]);
      prefix[(x + 1) * 3 + 1] = prefix[x * 3 + 1] + qGreen(row[x]);
      prefix[(x + 1) * 3 + 2] = prefix[x * 3 + 2] + qBlue(row[x]);
    }
    for (int x = 0; x < w; ++x) {
      const int from = std::max(0, x - radius), to = std::min(w - 1, x + radius) + 1;
      for (int c = 0; c < 3; ++c)
        sums[(static_cast<size_t>(y) * w + x) * 3 + c] = prefix[to * 3 + c] - prefix[from * 3 + c];
    }
  }
  QImage result(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    // Here to is the last row included, unlike in the horizontal pass, where it is one past the
    // last column.
    const int from = std::max(0, y - radius), to = std::min(h - 1, y + radius);
    auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // The window shrinks at the edges and the divisor with it, so borders do not darken. With
      // radius 1 a corner of a larger picture averages 4 pixels and an inner pixel 9.
      const int count = ((to - from + 1) * (std::min(w - 1, x + radius) - std::max(0, x - radius) + 1));
      int total[3] = {0, 0, 0};
      // This adds up to 2 * radius + 1 rows for each pixel, so the cost grows with the radius.
      for (int yy = from; yy <= to; ++yy)
        for (int c = 0; c < 3; ++c) total[c] += sums[(static_cast<size_t>(yy) * w + x) * 3 + c];
      out[x] = qRgb(total[0] / count, total[1] / count, total[2] / count);
    }
  }
  bitmap = std::move(result);
}

QImage MakeBlurredCover(const QImage& bitmap, int width, int height) {
  QImage cover(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so it is filled first; a null bitmap then gives a plain
  // black cover.
  cover.fill(Qt::black);
  if (bitmap.isNull()) return cover;
  // Blurring at a seventh of the size makes a radius of 1 reach much further once enlarged, and
  // leaves about a forty-ninth of the pixels to process.
  const int sw = std::max(1, bitmap.width() / 7), sh = std::max(1, bitmap.height() / 7);
  QImage small = bitmap.convertToFormat(QImage::Format_RGB32)
                     .scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Repeated box blurs come close to a smooth Gaussian blur, without the blocky look of a single
  // pass.
  for (int i = 0; i < 10; ++i) BoxBlur24(small, 1);
  // The larger ratio fills both sides and lets the surplus hang over. A 1400 by 700 photo shrinks
  // to 200 by 100, the ratios for a 1080 square are 5.4 and 10.8, and the 2160 by 1080 result is
  // drawn at x = -540.
  const double scale = std::max(static_cast<double>(width) / sw, static_cast<double>(height) / sh);
  const int tw = std::max(1, static_cast<int>(std::lround(sw * scale)));
  const int th = std::max(1, static_cast<int>(std::lround(sh * scale)));
  const QImage enlarged = small.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QPainter painter(&cover);
  painter.drawImage((width - tw) / 2, (height - th) / 2, enlarged);
  return cover;
}

QImage ComposeSquareOnBlur(const QImage& bitmap) {
  QImage square = MakeBlurredCover(bitmap, kSquareSide, kSquareSide);
  if (bitmap.isNull()) return square;
  QPainter painter(&square);
  // The photo is drawn at its own size, so one larger than 1080 would lose its edges;
  // MakeSquareJpeg1080 reduces it beforehand.
  painter.drawImage((kSquareSide - bitmap.width()) / 2, (kSquareSide - bitmap.height()) / 2, bitmap);
  return square;
}

// --- marks on the main list's thumbnails ------------------------------------------------

void DrawCentredOverlayIcon(QImage& bitmap, const OverlayImageList& icons) {
  const QImage* icon = IconAt(icons, 19);
  if (icon == nullptr || bitmap.isNull()) return;
  QPainter painter(&bitmap);
  painter.drawImage(bitmap.width() / 2 - icon->width() / 2, bitmap.height() / 2 - icon->height() / 2,
                    *icon);
}

void DrawLeftOverlayIcon(QImage& bitmap, const OverlayImageList& icons) {
  const QImage* icon = IconAt(icons, 18);
  if (icon == nullptr || bitmap.isNull()) return;
  QPainter painter(&bitmap);
  painter.drawImage(0, bitmap.height() / 2 - icon->height() / 2, *icon);
}

void DrawAutoUpOverlay(QImage& bitmap, const OverlayImageList& icons, const std::string& caption,
                       bool auto_up_enabled) {
  if (!auto_up_enabled || bitmap.isNull()) return;
  const QImage* icon = IconAt(icons, 12);
  const int icon_height = icon != nullptr ? icon->height() : 0;
  if (icon != nullptr) {
    // The inner block ends this painter before DrawCaption opens its own, because Qt allows one
    // active painter per image. The same holds for the blocks in DrawPhotoNumber and
    // DrawPortalOverlay.
    QPainter painter(&bitmap);
    painter.drawImage(bitmap.width() / 2 - icon->width() / 2, 0, *icon);
  }
  DrawCaption(bitmap, QRect(0, 0, bitmap.width(), icon_height), caption, QStringLiteral("Arial"), 6,
              true, Qt::black, Qt::AlignCenter);
}

void DrawPhotoNumber(QImage& bitmap, int photo_count, const OverlayImageList& icons,
                     bool show_photo_number) {
  if (!show_photo_number || bitmap.isNull()) return;
  const int w = bitmap.width(), h = bitmap.height();
  {
    QPainter painter(&bitmap);
    // Bitmaps up to 50 pixels wide get no black strip, but the number is still drawn.
    if (w - 50 > 0) painter.fillRect(QRect(0, h - 11, w - 50, 11), Qt::black);
  }
  // The text area runs from 14 to w - 35, so a width of 120 leaves 71 pixels; narrow bitmaps are
  // held at 0 instead of going negative.
  DrawCaption(bitmap, QRect(14, h - 12, std::max(0, w - 35 - 14), 12), std::to_string(photo_count),
              QStringLiteral("Tahoma"), 7, false, Qt::white, Qt::AlignLeft | Qt::AlignBottom);
  if (const QImage* icon = IconAt(icons, 38)) {
    QPainter painter(&bitmap);
    // Drawn after the number, so the icon lies on top where they meet. Its lowest two rows fall
    // below the bitmap and are cut off.
    painter.drawImage(0, h - icon->height() + 2, *icon);
  }
}

void DrawPortalOverlay(QImage& bitmap, const OverlayImageList& icons, const std::string& caption,
                       bool flag, std::string_view current_portal) {
  if (current_portal != "subito" || !flag || bitmap.isNull()) return;
  const QImage* icon = IconAt(icons, 0);
  if (icon == nullptr) return;
  // The icon and the caption share this rectangle in the top right corner, which keeps the text
  // centred on the icon whatever its size.
  const QRect rect(bitmap.width() - icon->width(), 0, icon->width(), icon->height());
  {
    QPainter painter(&bitmap);
    painter.drawImage(rect.topLeft(), *icon);
  }
  DrawCaption(bitmap, rect, caption, QStringLiteral("Arial"), 7, false, Qt::white, Qt::AlignCenter);
}
