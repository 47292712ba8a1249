/*
 * Tests the picture helpers, from plain size arithmetic up to the calls that prepare a photo and
 * its thumbnail. Many fixtures are built in memory with Qt, and some are then patched byte by byte
 * so that the header claims one thing and the data another. Results are decoded again and judged
 * by size, by single pixels and by a quantiser value that reveals the JPEG quality used. Refused
 * input must leave the caller's photo and thumbnail strings as they were. The last tests measure
 * peak memory or count scan blocks, to show that costly pictures are turned away early.
 */
#include "core/image_helpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QComboBox>
#include <QPainter>

#include <stdexcept>

#include "core/encoding.h"
#include "support/crafted_jpeg.h"
#include "support/temp_data_folder.h"

namespace {

// Fixtures are written with Qt's own codecs and read back with them, so they do not depend
// on the code under test.
std::string SaveImage(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format, quality));
  return bytes.toStdString();
}

QImage Solid(int w, int h, QColor colour) {
  // RGB32 has no alpha, so Qt saves it as a true-colour PNG without transparency, which the PNG
  // tests rely on.
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A photo-like picture: gradients and a little texture.
QImage Textured(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  // Blue stays between 96 and 159 but changes from pixel to pixel, which gives the encoder enough
  // data for the files that are cut short below.
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = qRgb((x * 255) / w, (y * 255) / h, ((x ^ y) & 0x3f) + 96);
  }
  return image;
}

std::string Jpeg(int w, int h, QColor colour = QColor(200, 30, 30), int quality = 75) {
  return SaveImage(Solid(w, h, colour), "JPG", quality);
}

QImage Load(const std::string& bytes) {
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size()));
}

QImage LoadBase64(const std::string& text) { return Load(Base64Decode(text)); }

// The first value of the first quantisation table: 6 at quality 80, 3 at 90, 2 at 95, 1 at 100.
int LumaDcQuantiser(const std::string& jpeg) {
  // After the FF DB marker come two length bytes and one table number, so the first value sits 5
  // bytes on. The standard luma table starts with 16: quality 80 scales it by 40 percent, (16 x 40
  // + 50) / 100 = 6, and quality 90 by 20 percent, which gives 3. Without a table the result is
  // -1.
  for (size_t i = 0; i + 5 < jpeg.size(); ++i)
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xDB)
      return static_cast<unsigned char>(jpeg[i + 5]);
  return -1;
}

bool HasMarker(const std::string& jpeg, unsigned char marker) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == marker)
      return true;
  return false;
}

void ExpectColourNear(QRgb actual, QColor expected, int tolerance = 12) {
  EXPECT_NEAR(qRed(actual), expected.red(), tolerance);
  EXPECT_NEAR(qGreen(actual), expected.green(), tolerance);
  EXPECT_NEAR(qBlue(actual), expected.blue(), tolerance);
}

// A JPEG whose frame header claims width x height.
std::string JpegClaiming(int width, int height) {
  std::string jpeg = Jpeg(16, 16);
  // In the frame header two length bytes and one precision byte follow the marker, then height
  // before width, high byte first. So 60000, or 0xEA60, is stored as EA 60, while the picture data
  // stays that of 16 x 16.
  const size_t sof = jpeg.find("\xFF\xC0", 0, 2);
  EXPECT_NE(sof, std::string::npos);
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// A PNG whose IHDR claims width x height, with a correct chunk checksum.
std::string PngClaiming(unsigned width, unsigned height) {
  std::string png = SaveImage(Solid(8, 8, Qt::green), "PNG");
  const size_t ihdr = png.find("IHDR");
  EXPECT_EQ(ihdr, 12u);
  auto put = [&](size_t at, unsigned value) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
  };
  put(ihdr + 4, width);
  put(ihdr + 8, height);
  // The checksum covers the 4 type bytes and the 13 data bytes, 17 in all, and stands right behind
  // them. It must be written after the sizes, or a decoder could refuse the file for its checksum
  // and not for its size.
  put(ihdr + 17, static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + ihdr), 17)));
  return png;
}

// About 1 KB that claims 16383 x 6100 and ends with its end marker.
std::string ShortCorrupt() {
  std::string jpeg = SaveImage(Textured(64, 64), "JPG", 95);
  const size_t sof = jpeg.find("\xFF\xC0", 0, 2);
  EXPECT_NE(sof, std::string::npos);
  jpeg[sof + 5] = static_cast<char>(6100 >> 8);
  jpeg[sof + 6] = static_cast<char>(6100 & 0xFF);
  jpeg[sof + 7] = static_cast<char>(16383 >> 8);
  jpeg[sof + 8] = static_cast<char>(16383 & 0xFF);
  const size_t scan = jpeg.find("\xFF\xDA", 0, 2);
  EXPECT_LT(scan + 200, jpeg.size());
  // Keeps the headers and a small piece of the scan, then adds the end marker, so the file looks
  // finished although nearly the whole claimed picture is lacking.
  return jpeg.substr(0, std::max<size_t>(scan + 200, 1000)) + "\xFF\xD9";
}

std::string Truncated() {
  std::string jpeg = SaveImage(Textured(400, 300), "JPG", 90);
  // The header survives the cut with its true size, so the damage shows up when the scan data runs
  // out.
  return jpeg.substr(0, jpeg.size() / 2);
}

}  // namespace

// The fitted side is rounded down: 2000 x 1900 in 1920 x 1080 gives 1080 x 2000 / 1900 = 1136.8,
// so 1136. A very thin picture can therefore reach 0, as 1 x 500 does with 150 / 500 = 0.3. Small
// pictures are enlarged until one side meets the box.
TEST(ImageHelpersFitInBox, KeepsRatioAndReachesTheBox) {
  struct Case {
    int sw, sh, bw, bh, w, h;
  } cases[] = {
      {45, 30, 90, 90, 90, 60},        {3840, 2160, 1920, 1080, 1920, 1080},
      {1000, 3000, 1920, 1080, 360, 1080}, {300, 100, 150, 150, 150, 50},
      {100, 100, 150, 150, 150, 150},  {4000, 1000, 1920, 1080, 1920, 480},
      {2000, 1900, 1920, 1080, 1136, 1080}, {1000, 4000, 200, 100, 25, 100},
      {1, 500, 150, 150, 0, 150},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitInBox(c.sw, c.sh, c.bw, c.bh), QSize(c.w, c.h)) << c.sw << "x" << c.sh;
  }
  EXPECT_THROW(FitInBox(0, 10, 150, 150), std::invalid_argument);
  EXPECT_THROW(FitInBox(10, 0, 150, 150), std::invalid_argument);
}

TEST(ImageHelpersBitmaps, LetterboxCentresTheFittedPictureOnTheColour) {
  QImage picture = Solid(300, 100, Qt::red);
  // 300 x 100 shrinks to 150 x 50 and starts at (150 - 50) / 2 = 50, so rows 50 to 99 are red, and
  // rows 49 and 100 are the nearest background rows.
  LetterboxBitmap(picture, 150, 150, Qt::blue);
  ASSERT_EQ(picture.size(), QSize(150, 150));
  EXPECT_EQ(picture.pixel(75, 49), qRgb(0, 0, 255));
  EXPECT_EQ(picture.pixel(75, 50), qRgb(255, 0, 0));
  EXPECT_EQ(picture.pixel(0, 99), qRgb(255, 0, 0));
  EXPECT_EQ(picture.pixel(149, 99), qRgb(255, 0, 0));
  EXPECT_EQ(picture.pixel(75, 100), qRgb(0, 0, 255));

  QImage tall = Solid(1, 500, Qt::red);  // fits as 0 x 150: only the background
  LetterboxBitmap(tall, 150, 150, Qt::white);
  EXPECT_EQ(tall.size(), QSize(150, 150));
  EXPECT_EQ(tall.pixel(75, 75), qRgb(255, 255, 255));

  QImage empty;
  LetterboxBitmap(empty, 150, 150, Qt::white);
  EXPECT_TRUE(empty.isNull());
}

TEST(ImageHelpersBitmaps, RotateTurnsByNinetyDegrees) {
  // Unequal sides and one marked corner tell the two directions apart: both results are 2 x 3, and
  // just the place of the red pixel differs.
  QImage picture = Solid(3, 2, Qt::white);
  picture.setPixel(0, 0, qRgb(255, 0, 0));

  QImage right = picture;
  RotateBitmap(right, "dx");  // clockwise: the top-left corner goes to the top right
  ASSERT_EQ(right.size(), QSize(2, 3));
  EXPECT_EQ(right.pixel(1, 0), qRgb(255, 0, 0));

  QImage left = picture;
  RotateBitmap(left, "sx");  // counter-clockwise: the top-left corner goes to the bottom left
  ASSERT_EQ(left.size(), QSize(2, 3));
  EXPECT_EQ(left.pixel(0, 2), qRgb(255, 0, 0));

  QImage same = picture;
  RotateBitmap(same, "su");
  EXPECT_EQ(same, picture);
}

TEST(ImageHelpersBitmaps, StretchResizesAndLeavesTheBitmapOnBadSizes) {
  QImage picture = Solid(40, 20, Qt::green);
  StretchBitmap(picture, 10, 30);
  EXPECT_EQ(picture.size(), QSize(10, 30));
  EXPECT_FALSE(picture.hasAlphaChannel());
  StretchBitmap(picture, 0, 30);
  EXPECT_EQ(picture.size(), QSize(10, 30));
}

TEST(ImageHelpersCodecs, ScaledDecodingGivesTheReducedSize) {
  const std::string jpeg = SaveImage(Textured(801, 600), "JPG", 90);
  EXPECT_EQ(ReadJpegSize(jpeg), QSize(801, 600));
  // Reduced sizes are rounded up: 801 / 2 = 400.5 gives 401, and 801 / 8 = 100.1 gives 101.
  struct Case {
    int denom;
    QSize size;
  } cases[] = {{1, {801, 600}}, {2, {401, 300}}, {4, {201, 150}}, {8, {101, 75}}};
  for (const Case& c : cases) {
    QImage image;
    ASSERT_TRUE(DecodeJpegImage(jpeg, image, c.denom));
    EXPECT_EQ(image.size(), c.size) << c.denom;
  }
  // The reduction must leave at least the fitted size. 3840 x 2160 halved is exactly 1920 x 1080,
  // so 2 is allowed; 3000 x 2000 halved is 1500 x 1000, smaller than 1620 x 1080, so the answer is
  // 1.
  EXPECT_EQ(JpegScaleFor(QSize(6000, 4000), QSize(150, 150)), 8);
  EXPECT_EQ(JpegScaleFor(QSize(3840, 2160), QSize(1920, 1080)), 2);
  EXPECT_EQ(JpegScaleFor(QSize(3000, 2000), QSize(1620, 1080)), 1);
}

TEST(ImageHelpersCodecs, BrokenTruncatedAndOversizedPicturesAreRefused) {
  const std::string truncated = Truncated();
  const std::string garbage = "not a picture at all";
  const std::string giant = JpegClaiming(60000, 60000);
  const std::string corrupt = ShortCorrupt();
  EXPECT_LT(corrupt.size(), 2000u);
  // Five ways to fail: cut data, no picture, an impossible size, little data for a large claim,
  // and nothing at all. The outputs start as "old" to show that a failing PrepareUploadImage does
  // not touch them.
  for (const std::string& bytes : {truncated, garbage, giant, corrupt, std::string()}) {
    QImage image;
    EXPECT_FALSE(DecodeJpegImage(bytes, image, 8));
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(MakeThumbnailBase64(bytes), "");
    EXPECT_EQ(MakeThumbnail90(bytes), "");
    EXPECT_EQ(LimitJpegSize(bytes), "");
    EXPECT_FALSE(IsUsableJpegBase64(Base64EncodeString(bytes)));
    std::string photo = "old", thumbnail = "old";
    EXPECT_FALSE(PrepareUploadImage(bytes, photo, thumbnail));
    EXPECT_EQ(photo, "old");
    EXPECT_EQ(thumbnail, "old");
  }
  // Reading the size needs just the header, so it still works for a picture that decoding refuses.
  EXPECT_EQ(ReadJpegSize(giant), QSize(60000, 60000));
}

TEST(ImageHelpersCodecs, PngWithALyingHeaderIsRefusedBeforeAllocation) {
  const std::string png = PngClaiming(60000, 60000);
  PngPicture picture;
  EXPECT_FALSE(DecodePngPicture(png, picture));
  EXPECT_THROW(PngToJpeg(png), std::runtime_error);
  std::string photo, thumbnail;
  EXPECT_FALSE(PrepareUploadImage(png, photo, thumbnail));

  const std::string truncated = SaveImage(Textured(300, 200), "PNG").substr(0, 500);
  EXPECT_FALSE(DecodePngPicture(truncated, picture));
}

TEST(ImageHelpersThumbnails, LargePhotoGivesA150SquareOnWhite) {
  QImage source(6000, 4000, QImage::Format_RGB32);
  source.fill(QColor(20, 120, 220));
  const std::string base64 = MakeThumbnailBase64(SaveImage(source, "JPG", 85));
  const std::string jpeg = Base64Decode(base64);
  const QImage thumbnail = Load(jpeg);
  ASSERT_EQ(thumbnail.size(), QSize(150, 150));
  EXPECT_EQ(LumaDcQuantiser(jpeg), 3);
  ExpectColourNear(thumbnail.pixel(75, 10), Qt::white);  // 150 x 100 from y = 25
  ExpectColourNear(thumbnail.pixel(75, 140), Qt::white);
  ExpectColourNear(thumbnail.pixel(75, 75), QColor(20, 120, 220));
  ExpectColourNear(thumbnail.pixel(2, 30), QColor(20, 120, 220));
}

TEST(ImageHelpersThumbnails, TinyPicturesStillGiveAThumbnail) {
  for (QSize size : {QSize(1, 1), QSize(1, 500), QSize(500, 1)}) {
    const QImage thumbnail = LoadBase64(MakeThumbnailBase64(Jpeg(size.width(), size.height())));
    EXPECT_EQ(thumbnail.size(), QSize(150, 150)) << size.width() << "x" << size.height();
  }
}

TEST(ImageHelpersThumbnails, Thumbnail90AndSizeLimit) {
  const QImage small = Load(MakeThumbnail90(Jpeg(45, 30)));
  EXPECT_EQ(small.size(), QSize(90, 60));

  struct Case {
    QSize source, result;
  } cases[] = {{{3840, 2160}, {1920, 1080}}, {{1000, 3000}, {360, 1080}}, {{800, 600}, {800, 600}}};
  for (const Case& c : cases) {
    // 800 x 600 lies within the limit and keeps its size, but it is still encoded again: the
    // source was saved at quality 75, whose quantiser is 8, and the result shows 6.
    const std::string limited = LimitJpegSize(Jpeg(c.source.width(), c.source.height()));
    EXPECT_EQ(Load(limited).size(), c.result);
    EXPECT_EQ(LumaDcQuantiser(limited), 6);  // quality 80
  }
}

TEST(ImageHelpersThumbnails, UsableNeedsAtLeast251By101) {
  struct Case {
    int w, h;
    bool usable;
  } cases[] = {{250, 400, false}, {251, 101, true}, {251, 100, false}, {1200, 900, true}};
  for (const Case& c : cases)
    EXPECT_EQ(IsUsableJpegBase64(Base64EncodeString(Jpeg(c.w, c.h))), c.usable) << c.w << "x" << c.h;
}

TEST(ImageHelpersUpload, LargePicturesAreDecodedAtReducedScale) {
  struct Case {
    QSize source, photo;
  } cases[] = {
      {{4000, 3000}, {2000, 1500}},
      {{3000, 20000}, {1500, 10000}},  // the width of 3000 decides
      {{2000, 20000}, {2000, 20000}},  // the height decides and lies above 16000
      {{13000, 600}, {1625, 75}},
  };
  for (const Case& c : cases) {
    std::string photo, thumbnail;
    ASSERT_TRUE(PrepareUploadImage(Jpeg(c.source.width(), c.source.height()), photo, thumbnail));
    const std::string jpeg = Base64Decode(photo);
    EXPECT_EQ(ReadJpegSize(jpeg), c.photo) << c.source.width() << "x" << c.source.height();
    // The sources have quality 75, so the value 2 proves that the photo was encoded again, even
    // where 2000 x 20000 keeps its size. For 13000 x 600 the reduction is 8: 13000 / 8 = 1625 and
    // 600 / 8 = 75.
    EXPECT_EQ(LumaDcQuantiser(jpeg), 2);  // quality 95
    const std::string small = Base64Decode(thumbnail);
    EXPECT_EQ(Load(small).size(), QSize(150, 150));
    EXPECT_EQ(LumaDcQuantiser(small), 2);
  }
}

TEST(ImageHelpersUpload, SmallPicturesKeepTheirBytesAndPngBecomesJpeg) {
  // One pixel below the width of 3000 that is reduced in the test above, so the JPEG is passed on
  // byte for byte and loses no quality.
  const std::string original = Jpeg(2999, 2999);
  std::string photo, thumbnail;
  ASSERT_TRUE(PrepareUploadImage(original, photo, thumbnail));
  EXPECT_EQ(Base64Decode(photo), original);
  EXPECT_EQ(LoadBase64(thumbnail).size(), QSize(150, 150));

  ASSERT_TRUE(PrepareUploadImage(SaveImage(Solid(640, 480, Qt::yellow), "PNG"), photo, thumbnail));
  const std::string jpeg = Base64Decode(photo);
  EXPECT_EQ(ReadJpegSize(jpeg), QSize(640, 480));
  EXPECT_EQ(LumaDcQuantiser(jpeg), 2);
}

TEST(ImageHelpersPng, BilinearResizeMixesTheFourNeighbours) {
  QImage source(2, 2, QImage::Format_RGBA8888);
  source.setPixelColor(0, 0, QColor(0, 0, 0, 0));
  source.setPixelColor(1, 0, QColor(255, 255, 255, 255));
  source.setPixelColor(0, 1, QColor(0, 0, 0, 0));
  source.setPixelColor(1, 1, QColor(255, 255, 255, 255));
  PngPicture picture{source, kPngColorRgba};
  // The step is 1/3 of a source pixel, so the last column stops at two thirds and does not reach
  // 255. Alpha is mixed like the colours and does not weight them: the pixel at x = 1 has red 255
  // / 3 = 85 and alpha 85.
  ResizePngBilinear(picture, 3, 3);
  ASSERT_EQ(picture.image.size(), QSize(3, 3));
  // x = i / (3 / 1): 0, 1/3, 2/3 of the way from the left pixel to the right one.
  const int expected[] = {0, 85, 170};
  for (int i = 0; i < 3; ++i) {
    const QColor colour = picture.image.pixelColor(i, 1);
    EXPECT_EQ(colour.red(), expected[i]);
    EXPECT_EQ(colour.alpha(), expected[i]);
  }
}

TEST(ImageHelpersPng, OnlyTrueColourPngsCanBeResized) {
  QImage palette(4, 4, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0)});
  palette.fill(1);
  PngPicture picture;
  ASSERT_TRUE(DecodePngPicture(SaveImage(palette, "PNG"), picture));
  EXPECT_EQ(picture.color_type, kPngColorPalette);
  // Caught by hand and not with EXPECT_THROW because the exact message is compared as well; FAIL
  // ends the test if nothing is thrown.
  try {
    ResizePngBilinear(picture, 8, 8);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Only COLOR_RGBALPHA and COLOR_RGB formats are supported");
  }
  ASSERT_TRUE(DecodePngPicture(SaveImage(Solid(4, 4, Qt::red), "PNG"), picture));
  EXPECT_EQ(picture.color_type, kPngColorRgb);
  EXPECT_NO_THROW(ResizePngBilinear(picture, 8, 8));
}

TEST(ImageHelpersConversions, PngAndJpegConvertBothWays) {
  QImage transparent(20, 10, QImage::Format_ARGB32);
  transparent.fill(Qt::transparent);
  // JPEG has no alpha, so transparent pixels must be blended onto white; otherwise their stored
  // black would show.
  const std::string jpeg = PngToJpeg(SaveImage(transparent, "PNG"));
  EXPECT_EQ(LumaDcQuantiser(jpeg), 3);
  ExpectColourNear(Load(jpeg).pixel(10, 5), Qt::white, 3);

  EXPECT_EQ(JpegBase64ToPngBase64(""), "");
  const std::string png = Base64Decode(JpegBase64ToPngBase64(Base64EncodeString(Jpeg(30, 20, Qt::blue))));
  ASSERT_EQ(png.substr(1, 3), "PNG");
  const QImage decoded = Load(png);
  EXPECT_EQ(decoded.size(), QSize(30, 20));
  ExpectColourNear(decoded.pixel(15, 10), Qt::blue);
  EXPECT_THROW(JpegBase64ToPngBase64(Base64EncodeString(Truncated())), std::runtime_error);
}

TEST(ImageHelpersLoadFile, FilesForTheEditor) {
  TempDataFolder folder;
  std::string photo, thumbnail;

  const std::string png_path = folder.Write("logo.Png", SaveImage(Solid(400, 300, Qt::red), "PNG"));
  LoadImageFileForAd(png_path, photo, thumbnail, true);
  std::string jpeg = Base64Decode(photo);
  EXPECT_TRUE(HasMarker(jpeg, 0xC2));  // progressive
  EXPECT_EQ(ReadJpegSize(jpeg), QSize(400, 300));
  EXPECT_EQ(LumaDcQuantiser(jpeg), 3);
  EXPECT_EQ(LoadBase64(thumbnail).size(), QSize(150, 150));

  const std::string large = Jpeg(5000, 3000);
  const std::string jpg_path = folder.Write("camera.jpg", large);
  // With the last argument false the file's own bytes are kept; with true the picture is limited
  // and encoded again: at a height of 1080 the width becomes 5000 x 1080 / 3000 = 1800.
  LoadImageFileForAd(jpg_path, photo, thumbnail, false);
  EXPECT_EQ(Base64Decode(photo), large);
  LoadImageFileForAd(jpg_path, photo, thumbnail, true);
  EXPECT_EQ(ReadJpegSize(Base64Decode(photo)), QSize(1800, 1080));
  const QImage small = LoadBase64(thumbnail);
  ASSERT_EQ(small.size(), QSize(150, 150));
  ExpectColourNear(small.pixel(75, 5), Qt::white);

  EXPECT_THROW(LoadImageFileForAd(folder.file("missing.jpg"), photo, thumbnail, true), std::runtime_error);
  const std::string broken = folder.Write("broken.jpg", Truncated());
  // Even in the mode that keeps the file's bytes, a broken picture throws, since a thumbnail has
  // to be made from it.
  EXPECT_THROW(LoadImageFileForAd(broken, photo, thumbnail, false), std::runtime_error);
}

// A 1.5 MB progressive photo of 16384 x 16000 needs 0.8 GB of coefficients at any scale: it is
// refused from its header by every entry point, before the buffers are made.
TEST(ImageHelpersMemoryCap, HugeProgressiveJpegIsRefusedBeforeItsBuffers) {
  TempDataFolder folder;
  const std::string bomb = CraftedJpeg(16384, 16000, true);
  EXPECT_LT(bomb.size(), 1000u * 1024u);
  const std::string path = folder.Write("bomb.jpg", bomb);
  // The peak is reset after the file is built, so that building it does not count. The value read
  // next is the base, and the growth checked at the end covers just the calls in between.
  ASSERT_TRUE(ResetPeakResident());
  const long before = PeakResidentMegabytes();
  EXPECT_EQ(ReadJpegSize(bomb), QSize(16384, 16000));
  EXPECT_TRUE(JpegBeyondDecodeLimits(bomb));
  QImage image;
  EXPECT_FALSE(DecodeJpegImage(bomb, image, 8));
  EXPECT_FALSE(DecodePicture(bomb, image, QSize(150, 150)));
  std::string photo = "old", thumbnail = "old";
  EXPECT_FALSE(PrepareUploadImage(bomb, photo, thumbnail));
  EXPECT_EQ(photo, "old");
  EXPECT_EQ(MakeThumbnailBase64(bomb), "");
  EXPECT_EQ(LimitJpegSize(bomb), "");
  try {
    LoadImageFileForAd(path, photo, thumbnail, true);
    ADD_FAILURE() << "the file was loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), kPictureTooLargeText);
  }
  EXPECT_EQ(photo, "old");
  // Decoded at full size the picture would need 16384 x 16000 x 4 bytes, about 1000 MB, so a
  // growth under 64 MB shows that no call got that far.
  EXPECT_LT(PeakResidentMegabytes() - before, 64);
}

// Large pictures that can be decoded within the cap still work, at the scale the program uses.
TEST(ImageHelpersMemoryCap, LargePhotosWithinTheCapAreDecodedScaled) {
  TempDataFolder folder;
  struct Case {
    const char* name;
    int width, height;
    bool progressive;
    QSize upload;  // what PrepareUploadImage keeps
    QSize full;    // DecodeJpegImage asked for full size
  } cases[] = {
      // 40 megapixels, progressive: 120 MB of coefficients.
      {"seller", 7296, 5472, true, {1824, 1368}, {7296, 5472}},
      // The same size as the refused one, but baseline: no coefficient buffers.
      {"baseline", 16384, 16000, false, {4096, 4000}, {4096, 4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpeg = CraftedJpeg(c.width, c.height, c.progressive);
    ASSERT_TRUE(ResetPeakResident());
    const long before = PeakResidentMegabytes();
    EXPECT_FALSE(JpegBeyondDecodeLimits(jpeg));
    std::string photo, thumbnail;
    ASSERT_TRUE(PrepareUploadImage(jpeg, photo, thumbnail));
    EXPECT_EQ(ReadJpegSize(Base64Decode(photo)), c.upload);
    EXPECT_EQ(LoadBase64(thumbnail).size(), QSize(150, 150));
    {
      // The inner block frees this image before the file is loaded below; 7296 x 5472 x 4 bytes is
      // about 152 MB and would otherwise add to the peak.
      QImage image;
      ASSERT_TRUE(DecodeJpegImage(jpeg, image));
      // The baseline picture comes back at a quarter, 4096 x 4000, even though full size is asked
      // for, so a caller must take the size from the result and not from the header.
      EXPECT_EQ(image.size(), c.full);
      ExpectColourNear(image.pixel(c.full.width() / 2, c.full.height() / 2), QColor(128, 128, 128), 2);
    }
    LoadImageFileForAd(folder.Write(std::string(c.name) + ".jpg", jpeg), photo, thumbnail, true);
    // For an unreadable result value_or gives a default QSize, whose height is -1, so the check
    // fails without an exception.
    EXPECT_EQ(ReadJpegSize(Base64Decode(photo)).value_or(QSize()).height(), 1080);
      EXPECT_LT(PeakResidentMegabytes() - before, 450);
  }
}

// Each scan walks every block again: a small file of very many scans is refused.
TEST(ImageHelpersMemoryCap, TooManyScansAreRefused) {
  // The limit itself still decodes, and one scan more is refused.
  struct Case {
    int scans;
    bool decodes;
  } cases[] = {{1, true}, {kMaxJpegScans, true}, {kMaxJpegScans + 1, false}, {883, false}};
  for (const Case& c : cases) {
    QImage image;
    EXPECT_EQ(DecodeJpegImage(CraftedManyScanJpeg(c.scans), image), c.decodes) << c.scans;
    EXPECT_EQ(image.isNull() ? QSize(0, 0) : image.size(), c.decodes ? QSize(8, 8) : QSize(0, 0)) << c.scans;
  }
}

// A small progressive file whose scans walk a large picture again and again is refused from
// its scan headers, by every entry point, before any coefficient is decoded.
TEST(ImageHelpersMemoryCap, ScansOverALargePictureAreRefusedPastTheWorkCap) {
  TempDataFolder folder;
  const std::string bomb = CraftedEobRunJpeg(12600, 500);
  EXPECT_LT(bomb.size(), 450u * 1024u);
  // One block covers 8 x 8 pixels: 12600 / 8 = 1575 per side, so 500 scans visit about 1.24
  // billion blocks although the file is under 450 KB.
  EXPECT_EQ(JpegScanBlocks(bomb), 500LL * 1575 * 1575);
  EXPECT_TRUE(JpegBeyondDecodeLimits(bomb));
  QImage image;
  EXPECT_FALSE(DecodeJpegImage(bomb, image, 8));
  EXPECT_FALSE(DecodePicture(bomb, image, QSize(150, 150)));
  std::string photo = "old", thumbnail = "old";
  EXPECT_FALSE(PrepareUploadImage(bomb, photo, thumbnail));
  EXPECT_EQ(photo, "old");
  EXPECT_EQ(MakeThumbnailBase64(bomb), "");
  try {
    LoadImageFileForAd(folder.Write("scans.jpg", bomb), photo, thumbnail, true);
    ADD_FAILURE() << "the file was loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), kPictureTooLargeText);
  }
  // The same form within the cap decodes.
  const std::string fine = CraftedEobRunJpeg(800, 12);
  EXPECT_EQ(JpegScanBlocks(fine), 12LL * 100 * 100);
  EXPECT_FALSE(JpegBeyondDecodeLimits(fine));
  ASSERT_TRUE(DecodeJpegImage(fine, image));
  EXPECT_EQ(image.size(), QSize(800, 800));
  ExpectColourNear(image.pixel(400, 400), QColor(128, 128, 128), 2);
}

// A PNG cannot be decoded scaled: past its pixel cap it is refused with the message.
TEST(ImageHelpersMemoryCap, OversizedPngGivesTheMessage) {
  TempDataFolder folder;
  // The header claims 56 megapixels with a right checksum. The call below passes false, so the cap
  // holds even in the mode that keeps the file's bytes.
  const std::string path = folder.Write("huge.png", PngClaiming(8000, 7000));
  std::string photo = "old", thumbnail = "old";
  try {
    LoadImageFileForAd(path, photo, thumbnail, false);
    ADD_FAILURE() << "the file was loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), kPictureTooLargeText);
  }
  QImage image;
  EXPECT_FALSE(DecodePicture(PngClaiming(8000, 7000), image));
  EXPECT_TRUE(DecodePicture(SaveImage(Solid(30, 20, Qt::green), "PNG"), image));
  EXPECT_EQ(image.size(), QSize(30, 20));
}
