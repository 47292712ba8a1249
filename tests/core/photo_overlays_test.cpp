/*
 * Checks photo changes and overlays on pictures made in the test, so the expected colours are
 * known. Most tests encode a picture as base64 JPEG, pass it to the function, decode the result
 * and sample pixels with a tolerance, because JPEG does not keep colours exactly. The thumbnail
 * marks are drawn straight on a QImage and compared exactly. Where nothing can be predicted but
 * the size, such as random placement or tiny pictures, the tests check just that.
 */
#include "core/photo_overlays.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <set>

#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/random.h"
#include "support/temp_data_folder.h"

namespace {

// The buffer writes into bytes, and quality -1 selects Qt's default. A failed save is recorded by
// EXPECT_TRUE but does not stop the test, so the result may then be empty.
std::string SaveImage(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format, quality));
  return bytes.toStdString();
}

QImage Solid(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

std::string Base64Jpeg(const QImage& image, int quality = 90) {
  return Base64EncodeString(SaveImage(image, "JPG", quality));
}

// Bytes that cannot be decoded give a null image of size 0 x 0, which the size checks of the
// callers catch.
QImage Load(const std::string& bytes) {
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size()));
}

QImage LoadBase64(const std::string& text) { return Load(Base64Decode(text)); }

// Finds the first quantisation table, marker FF DB. Two length bytes and one byte for precision
// and table number follow, so the first value is at i + 5; -1 means no table. It serves as a gauge
// of the JPEG quality: libjpeg's standard table gives (16 * 20 + 50) / 100 = 3 at quality 90, and
// a smaller value means finer quality.
int LumaDcQuantiser(const std::string& jpeg) {
  for (size_t i = 0; i + 5 < jpeg.size(); ++i)
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xDB)
      return static_cast<unsigned char>(jpeg[i + 5]);
  return -1;
}

void ExpectColourNear(QRgb actual, QColor expected, int tolerance = 14) {
  EXPECT_NEAR(qRed(actual), expected.red(), tolerance);
  EXPECT_NEAR(qGreen(actual), expected.green(), tolerance);
  EXPECT_NEAR(qBlue(actual), expected.blue(), tolerance);
}

// The largest difference among the three channels, so a change in one channel is not averaged
// away.
int Difference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

const QColor kGrey(128, 128, 128);

// 40 icons of 16 x 16, icon i filled with a colour of its own.
OverlayImageList Icons() {
  OverlayImageList icons;
  for (int i = 0; i < 40; ++i) icons.push_back(Solid(16, 16, QColor(i * 6, 255 - i * 6, 100)));
  return icons;
}

// Must use the same formula as Icons(), or the exact pixel comparisons fail. Icon 19 is (114, 141,
// 100).
QRgb IconColour(int i) { return QColor(i * 6, 255 - i * 6, 100).rgb(); }

}  // namespace

TEST(PhotoOverlaysVariation, RandomScaleStaysBelowThePercentage) {
  // A fixed seed makes the 200 draws repeatable, so the smallest and largest scale can be checked
  // exactly.
  SeedRandom(7);
  const std::string photo = Base64Jpeg(Solid(200, 100, kGrey));
  std::set<int> percentages;
  for (int i = 0; i < 200; ++i) {
    const QImage scaled = LoadBase64(ScaleJpegBase64Random(photo, 80));
    ASSERT_EQ(scaled.width(), 2 * scaled.height());
    // The photo is 100 pixels high, so the scaled height is the percentage itself. The set is
    // sorted: its first value must be 65 and its last 79, as the 80 passed in is not reached.
    percentages.insert(scaled.height());
  }
  EXPECT_EQ(*percentages.begin(), 65);
  EXPECT_EQ(*percentages.rbegin(), 79);
}

TEST(PhotoOverlaysVariation, OnePixelChangeNeverReturnsTheInput) {
  // A white picture from our own encoder re-encodes to the very same bytes.
  const std::string white = Base64EncodeString(EncodeJpegImage(Solid(64, 48, Qt::white), 90));
  // Precondition of the loop below: re-encoding alone gives back the same text, so a different
  // result there must come from a changed pixel.
  ASSERT_EQ(Base64EncodeString(EncodeJpegImage(LoadBase64(white), 90)), white);
  for (int i = 0; i < 5; ++i) {
    const std::string varied = AlterOnePixelBase64(white);
    EXPECT_NE(varied, white);
    EXPECT_EQ(LoadBase64(varied).size(), QSize(64, 48));
  }
  // With a side of one pixel there is hardly any room to pick a position, yet the size must be
  // kept.
  for (QSize size : {QSize(1, 1), QSize(1, 500), QSize(500, 1)}) {
    const std::string tiny = Base64Jpeg(Solid(size.width(), size.height(), kGrey));
    EXPECT_EQ(LoadBase64(AlterOnePixelBase64(tiny)).size(), size);
  }
  EXPECT_EQ(AlterOnePixelBase64("garbage"), "garbage");
}

TEST(PhotoOverlaysVariation, WatermarkCoverChangesOnlyTheLowerRightArea) {
  // Stripes four pixels wide, black and white, make anything drawn over them show up as a large
  // difference.
  QImage stripes(400, 400, QImage::Format_RGB32);
  for (int x = 0; x < 400; ++x)
    for (int y = 0; y < 400; ++y) stripes.setPixel(x, y, (x / 4) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  const std::string photo = Base64Jpeg(stripes, 100);
  const QImage before = LoadBase64(photo);
  const QImage after = LoadBase64(VaryPhotoBase64(photo));
  ASSERT_EQ(after.size(), before.size());
  int changed_inside = 0, changed_outside = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) {
      // The dots lie from 75 % to 95 % of the width and 88 % to 95 % of the height (+2 px).
      const bool inside = x >= 300 && x < 382 && y >= 352 && y < 382;
      // The inner area widened by 8 pixels, since JPEG spreads a change to its neighbours. Changes
      // between the two areas are counted neither as inside nor as outside.
      const bool near = x >= 292 && x < 390 && y >= 344 && y < 390;
      // The threshold of 100 ignores the small differences that encoding again causes over the
      // whole picture.
      if (Difference(before.pixel(x, y), after.pixel(x, y)) > 100) {
        if (inside) ++changed_inside;
        else if (!near) ++changed_outside;
      }
    }
  EXPECT_GT(changed_inside, 500);
  EXPECT_EQ(changed_outside, 0);

  for (QSize size : {QSize(1, 1), QSize(1, 500), QSize(3, 3)}) {
    const std::string tiny = Base64Jpeg(Solid(size.width(), size.height(), kGrey));
    EXPECT_EQ(LoadBase64(VaryPhotoBase64(tiny)).size(), size);
  }
  EXPECT_EQ(VaryPhotoBase64("not a jpeg"), "not a jpeg");
}

TEST(PhotoOverlaysBorder, FrameAlongTheFourEdges) {
  const std::string photo = Base64Jpeg(Solid(200, 100, Qt::white));
  const std::string framed = DrawBorderOnJpegBase64(photo, "10", Qt::red);
  const std::string jpeg = Base64Decode(framed);
  EXPECT_EQ(LumaDcQuantiser(jpeg), 3);
  const QImage image = Load(jpeg);
  ASSERT_EQ(image.size(), QSize(200, 100));
  // Points from 2 to 7 pixels inside the edges must be red, and points 14 or more away must still
  // be white. The wide tolerance allows for the colour that JPEG smears across the sharp edge.
  for (QPoint p : {QPoint(100, 2), QPoint(100, 7), QPoint(3, 50), QPoint(196, 50), QPoint(100, 96)})
    ExpectColourNear(image.pixel(p), Qt::red, 40);
  for (QPoint p : {QPoint(100, 50), QPoint(100, 14), QPoint(14, 50), QPoint(185, 50)})
    ExpectColourNear(image.pixel(p), Qt::white, 40);

  // A width that is not a number leaves the photo as it was, without encoding it again.
  EXPECT_EQ(DrawBorderOnJpegBase64(photo, "spesso", Qt::red), photo);
  EXPECT_EQ(DrawBorderOnJpegBase64("xyz", "3", Qt::red), "xyz");
}

TEST(PhotoOverlaysCompose, UndecodableInputIsReturnedUnchanged) {
  PhotoOverlaySettings settings;
  for (int mode = 0; mode <= 6; ++mode) {
    settings.Mode = mode;
    EXPECT_EQ(ComposeAdImage("questo non è un jpeg", settings), "questo non è un jpeg");
  }
}

TEST(PhotoOverlaysCompose, FramedBandsAtTheBottomAndTop) {
  const std::string photo = Base64Jpeg(Solid(400, 300, kGrey));
  PhotoOverlaySettings settings;
  settings.Text = "Auto Rossi";
  settings.TextColour = Qt::yellow;
  settings.BorderColour = Qt::green;
  settings.BackgroundColour = Qt::blue;

  // Mode 5 puts the band at the bottom and mode 6 at the top. The samples lie 8 pixels from the
  // left and right sides, where the background is not hidden by the text, and one more checks that
  // the photo outside the band is untouched.
  settings.Mode = 5;
  QImage image = LoadBase64(ComposeAdImage(photo, settings));
  ASSERT_EQ(image.size(), QSize(400, 300));
  ExpectColourNear(image.pixel(200, 100), kGrey);
  ExpectColourNear(image.pixel(8, 290), Qt::blue, 40);
  ExpectColourNear(image.pixel(392, 290), Qt::blue, 40);

  settings.Mode = 6;
  image = LoadBase64(ComposeAdImage(photo, settings));
  ExpectColourNear(image.pixel(200, 200), kGrey);
  ExpectColourNear(image.pixel(8, 8), Qt::blue, 40);
  ExpectColourNear(image.pixel(392, 8), Qt::blue, 40);
}

TEST(PhotoOverlaysCompose, EmbossedTextModesDrawTheTextColourOnlyWhereTheyShould) {
  const std::string photo = Base64Jpeg(Solid(400, 300, kGrey));
  PhotoOverlaySettings settings;
  settings.Text = "MMMMMMMM";
  settings.TextColour = Qt::red;
  struct Case {
    int mode;
    QRect area;  // where the text lies
  } cases[] = {{0, QRect(0, 220, 240, 80)}, {2, QRect(0, 0, 240, 80)}, {4, QRect(100, 220, 220, 80)}};
  for (const Case& c : cases) {
    settings.Mode = c.mode;
    const QImage image = LoadBase64(ComposeAdImage(photo, settings));
    int red_inside = 0, red_outside = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) {
        const QRgb p = image.pixel(x, y);
        // Strong red with little green picks out the text colour and leaves out the grey photo.
        // The conditional chooses which of the two counters is incremented.
        if (qRed(p) > 200 && qGreen(p) < 80) (c.area.contains(x, y) ? red_inside : red_outside)++;
      }
    EXPECT_GT(red_inside, 100) << c.mode;
    EXPECT_EQ(red_outside, 0) << c.mode;
  }
}

TEST(PhotoOverlaysCompose, TransparentTextBoxInTheMiddle) {
  const std::string photo = Base64Jpeg(Solid(400, 300, kGrey));
  PhotoOverlaySettings settings;
  settings.Mode = 1;
  settings.Text = "";  // "---"
  settings.BackgroundColour = Qt::white;
  settings.TextColour = Qt::black;
  const QImage image = LoadBase64(ComposeAdImage(photo, settings));
  // 128 + (255 - 128) * 50 / 255 = 153 on the box's background, above the dashes.
  ExpectColourNear(image.pixel(200, 300 / 2 - 8), QColor(153, 153, 153), 6);
  ExpectColourNear(image.pixel(200, 10), kGrey, 4);
  ExpectColourNear(image.pixel(5, 150), kGrey, 4);

  settings.RandomPlacement = true;
  settings.Repetitions = 3;
  // The places are random, so no pixel can be predicted; the size is all that is checked.
  EXPECT_EQ(LoadBase64(ComposeAdImage(photo, settings)).size(), QSize(400, 300));
}

TEST(PhotoOverlaysCompose, LogoModeDrawsTheLogoWithItsOpacity) {
  TempDataFolder folder;
  const std::string photo = Base64Jpeg(Solid(400, 300, kGrey));
  PhotoOverlaySettings settings;
  settings.Mode = 3;
  settings.SizeLevel = 8;  // divisor 1: 400 x 200
  settings.Alignment = 2;  // bottom: y = 100
  // The upper-case extension must be accepted too. The logo is twice as wide as high, so at 400
  // pixels wide it is 200 high and covers y = 100 to 299.
  settings.LogoFile = folder.Write("logo.PNG", SaveImage(Solid(100, 50, Qt::red), "PNG"));

  settings.Opacity = 255;
  QImage image = LoadBase64(ComposeAdImage(photo, settings));
  ExpectColourNear(image.pixel(200, 200), Qt::red);
  ExpectColourNear(image.pixel(200, 90), kGrey);

  settings.Opacity = 128;
  image = LoadBase64(ComposeAdImage(photo, settings));
  // Half opacity mixes logo and grey: red is 128 + 127 * 128 / 255, about 191, and green and blue
  // are 128 - 128 * 128 / 255, about 64.
  ExpectColourNear(image.pixel(200, 200), QColor(191, 64, 64));

  settings.Alignment = 0;
  settings.SizeLevel = 4;  // divisor 5: 80 x 40 at the top centre
  settings.Opacity = 255;
  settings.LogoFile = folder.Write("logo.jpg", SaveImage(Solid(100, 50, Qt::blue), "JPG", 95));
  // The 80 x 40 logo covers x = 160 to 239 and y = 0 to 39, so the samples at x = 150 and y = 60
  // lie just outside it.
  image = LoadBase64(ComposeAdImage(photo, settings));
  ExpectColourNear(image.pixel(200, 20), Qt::blue);
  ExpectColourNear(image.pixel(200, 60), kGrey);
  ExpectColourNear(image.pixel(150, 20), kGrey);
}

TEST(PhotoOverlaysCompose, LogoFailuresLeaveThePictureWithoutLogo) {
  TempDataFolder folder;
  const std::string photo = Base64Jpeg(Solid(400, 300, kGrey));
  QImage palette(10, 10, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(255, 0, 0)});
  palette.fill(0);
  PhotoOverlaySettings base;
  base.Mode = 3;
  base.SizeLevel = 8;
  base.LogoFile = folder.Write("logo.png", SaveImage(Solid(100, 100, Qt::red), "PNG"));

  // Copies of a working setup that differ in one setting: no path, an extension that is not
  // accepted although the bytes are PNG, a palette picture, a size level out of range, and a file
  // that does not exist.
  std::vector<PhotoOverlaySettings> failing(5, base);
  failing[0].LogoFile = "";
  failing[1].LogoFile = folder.Write("logo.gif", SaveImage(Solid(10, 10, Qt::red), "PNG"));
  failing[2].LogoFile = folder.Write("palette.png", SaveImage(palette, "PNG"));
  failing[3].SizeLevel = 9;
  failing[4].LogoFile = folder.file("missing.png");
  for (const PhotoOverlaySettings& settings : failing) {
    const std::string result = ComposeAdImage(photo, settings);
    EXPECT_NE(result, photo);  // re-encoded
    const QImage image = LoadBase64(result);
    ASSERT_EQ(image.size(), QSize(400, 300));
    // The logo of the working setup would cover the middle of the picture, so grey there proves it
    // was not drawn.
    ExpectColourNear(image.pixel(200, 150), kGrey);
  }
}

TEST(PhotoOverlaysSquare, SquareAndBlurredBackground) {
  const std::string square = MakeSquareJpeg1080(SaveImage(Solid(1080, 1080, kGrey), "JPG", 90));
  EXPECT_EQ(Load(square).size(), QSize(1080, 1080));
  EXPECT_EQ(LumaDcQuantiser(square), 3);

  // Blue above and red below. Fitted to 1080 wide the picture is 540 high, and both it and its
  // enlarged background change colour at y = 540, so the samples show that neither is flipped or
  // shifted.
  QImage wide(2000, 1000, QImage::Format_RGB32);
  wide.fill(Qt::red);
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 2000; ++x) wide.setPixel(x, y, qRgb(0, 0, 255));
  const std::string jpeg = MakeSquareJpeg1080(SaveImage(wide, "JPG", 90));
  // A smaller quantiser than the 3 of the square photo, so the composed picture is encoded at a
  // finer quality.
  EXPECT_EQ(LumaDcQuantiser(jpeg), 1);
  const QImage image = Load(jpeg);
  ASSERT_EQ(image.size(), QSize(1080, 1080));
  // The picture is the band from y = 270 to 809; above and below its blurred enlargement.
  ExpectColourNear(image.pixel(540, 280), Qt::blue, 20);
  ExpectColourNear(image.pixel(540, 800), Qt::red, 20);
  ExpectColourNear(image.pixel(540, 100), Qt::blue, 40);
  ExpectColourNear(image.pixel(540, 1000), Qt::red, 40);

  const std::string tall = MakeSquareJpeg1080(SaveImage(Solid(1, 500, kGrey), "JPG"));
  EXPECT_EQ(Load(tall).size(), QSize(1080, 1080));
  // Here a broken input gives an empty text, unlike ComposeAdImage, which returns what it was
  // given.
  EXPECT_EQ(MakeSquareJpeg1080("broken"), "");
}

// The sum is divided by the pixels really inside the picture, not by the full window. One white
// pixel seen from the centre is 255 / 9 = 28, from a corner 255 / 4 = 63 and from an edge 255 / 6
// = 42.
TEST(PhotoOverlaysSquare, BoxBlurTakesTheClippedWindowMean) {
  QImage image = Solid(3, 3, Qt::black);
  image.setPixel(1, 1, qRgb(255, 255, 255));
  BoxBlur24(image, 1);
  EXPECT_EQ(qRed(image.pixel(1, 1)), 255 / 9);
  EXPECT_EQ(qRed(image.pixel(0, 0)), 255 / 4);
  EXPECT_EQ(qRed(image.pixel(1, 0)), 255 / 6);
  EXPECT_EQ(image.format(), QImage::Format_RGB32);

  EXPECT_EQ(MakeBlurredCover(Solid(1, 1, Qt::red), 50, 30).size(), QSize(50, 30));
  EXPECT_EQ(ComposeSquareOnBlur(Solid(1, 500, Qt::red)).size(), QSize(1080, 1080));
}

TEST(PhotoOverlaysMarks, IconsAtTheirPlaces) {
  const OverlayImageList icons = Icons();
  QImage thumbnail = Solid(64, 64, Qt::white);
  DrawCentredOverlayIcon(thumbnail, icons);
  // Centred means (64 - 16) / 2 = 24, so the icon covers 24 to 39 both ways, and 23 is still
  // white.
  EXPECT_EQ(thumbnail.pixel(24, 24), IconColour(19));
  EXPECT_EQ(thumbnail.pixel(39, 39), IconColour(19));
  EXPECT_EQ(thumbnail.pixel(23, 23), qRgb(255, 255, 255));

  DrawLeftOverlayIcon(thumbnail, icons);
  EXPECT_EQ(thumbnail.pixel(0, 24), IconColour(18));
  EXPECT_EQ(thumbnail.pixel(15, 39), IconColour(18));

  // A picture smaller than the icons and an empty icon list must both be harmless; reaching the
  // size check is the point here.
  QImage tiny = Solid(1, 1, Qt::white);
  DrawCentredOverlayIcon(tiny, icons);
  DrawLeftOverlayIcon(tiny, OverlayImageList());
  DrawPhotoNumber(tiny, 3, icons, true);
  DrawAutoUpOverlay(tiny, icons, "p.2", true);
  DrawPortalOverlay(tiny, icons, "5", true, "subito");
  EXPECT_EQ(tiny.size(), QSize(1, 1));
}

TEST(PhotoOverlaysMarks, MarksFollowTheirOptions) {
  const OverlayImageList icons = Icons();
  const QImage blank = Solid(128, 128, Qt::white);

  QImage thumbnail = blank;
  // None of these calls may draw: three have their option switched off, and the "facebook" one is
  // switched on but has no mark.
  DrawAutoUpOverlay(thumbnail, icons, "p.3", false);
  DrawPhotoNumber(thumbnail, 5, icons, false);
  DrawPortalOverlay(thumbnail, icons, "7", true, "facebook");
  DrawPortalOverlay(thumbnail, icons, "7", false, "subito");
  EXPECT_EQ(thumbnail, blank);

  DrawAutoUpOverlay(thumbnail, icons, "p.3", true);
  // The icon is centred at the top: (128 - 16) / 2 = 56 is its first column, so 55 stays white.
  EXPECT_EQ(thumbnail.pixel(56, 0), IconColour(12));
  EXPECT_EQ(thumbnail.pixel(55, 0), qRgb(255, 255, 255));

  DrawPortalOverlay(thumbnail, icons, "7", true, "subito");
  // This mark sits against the right edge, from x = 112 to 127, which leaves 111 white.
  EXPECT_EQ(thumbnail.pixel(127, 15), IconColour(0));
  EXPECT_EQ(thumbnail.pixel(111, 15), qRgb(255, 255, 255));

  DrawPhotoNumber(thumbnail, 888, icons, true);
  EXPECT_EQ(thumbnail.pixel(70, 126), qRgb(0, 0, 0));      // strip to width - 50
  EXPECT_EQ(thumbnail.pixel(80, 126), qRgb(255, 255, 255));
  EXPECT_EQ(thumbnail.pixel(5, 115), IconColour(38));      // icon 38 at height - 16 + 2
  int white_text = 0;  // the count, white on the black strip
  // Starts at x = 16, right of the icon: icon 38 has a red value of 228 and would otherwise be
  // counted as white text.
  for (int x = 16; x < 60; ++x)
    for (int y = 117; y < 128; ++y)
      if (qRed(thumbnail.pixel(x, y)) > 150) ++white_text;
  EXPECT_GT(white_text, 3);
}
