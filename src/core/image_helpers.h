#pragma once
// JPEG and PNG conversion, fitting, letterboxing, rotation and the photo thumbnails.
//
// Photos travel as JPEG bytes or their base64 text. Decoding goes through libjpeg-turbo with
// DCT scaling (a large photo is never decoded at full size to make a small picture) and a
// pixel cap, so a hostile header is refused before anything is allocated. A broken or
// truncated file never aborts the process: the functions below return their failure result
// or throw std::runtime_error, as each one says.
//
// Use:
//   std::string thumb = MakeThumbnailBase64(jpeg_bytes);      // "" when not a JPEG
//   std::string photo, thumbnail;
//   if (PrepareUploadImage(received_bytes, photo, thumbnail)) ...
#include <QColor>
#include <QImage>
#include <QSize>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>


// Side of the main list's row thumbnails: 64, 96 or 128.
extern int ListaThumbnailSize;
// Held while a photo received from outside is converted (PrepareUploadImage, the importers).
extern std::mutex ImageLock;

// Largest decoded picture (width x height); a JPEG is decoded at a further reduced scale to
// stay within it, a larger PNG is refused before allocation.
inline constexpr long long kMaxImagePixels = 64'000'000;
// Largest PNG decoded (it cannot be decoded at a reduced scale).
inline constexpr long long kMaxPngPixels = 48'000'000;
// Largest JPEG header accepted for a reduced-scale decode (16384 x 16384).
inline constexpr long long kMaxJpegHeaderPixels = 16384LL * 16384LL;
// Largest whole-image coefficient buffers of a progressive or multi-scan JPEG (they are
// needed at every scale); such a file is refused from its header.
inline constexpr long long kMaxJpegCoefficientBytes = 320LL << 20;
// Largest memory of one JPEG decode: coefficient buffers and the decoded picture together.
inline constexpr long long kMaxJpegDecodeBytes = 384LL << 20;
// Largest number of scans read from one JPEG.
inline constexpr int kMaxJpegScans = 500;
// Largest work of one JPEG decode: the blocks of every scan added up (each scan walks the
// blocks of its components again). Sixteen passes over the largest coefficient buffers; a
// progressive photo takes about six.
inline constexpr long long kMaxJpegScanBlocks = 16 * (kMaxJpegCoefficientBytes / 128);
// Side of the photo thumbnails stored beside every photo.
inline constexpr int kPhotoThumbnailSide = 150;

// --- codecs ---------------------------------------------------------------------------

enum class JpegEncoderSetting {
  Normal,       // accurate DCT
  BestQuality,  // accurate DCT, optimised Huffman tables
  BestSpeed,    // fast DCT
};

// Width and height from the JPEG header; nullopt when it is not a readable JPEG header.
std::optional<QSize> ReadJpegSize(std::string_view jpeg);
// Decodes at 1/scale_denom (1, 2, 4 or 8) into an opaque image (Format_RGB32); when that
// would pass the memory caps above, at the next reduced scale that keeps within them. False
// for a broken, truncated or oversized picture (checked on its header, before the buffers
// are made); `image` is then null.
bool DecodeJpegImage(std::string_view jpeg, QImage& image, int scale_denom = 1);
// True when the bytes carry a readable JPEG header that cannot be decoded within the memory
// caps at any scale, or whose scans add up to more work than kMaxJpegScanBlocks.
bool JpegBeyondDecodeLimits(std::string_view jpeg);
// The decoder's work for the file: the blocks of the components of every scan, added up from
// the scan headers without decoding; 0 when the header cannot be read.
long long JpegScanBlocks(std::string_view jpeg);
// A picture from outside, JPEG or PNG, through the capped decoders above: a JPEG at the
// largest reduced scale that still covers `target` (when given). Format_RGB32, or
// Format_ARGB32 for a PNG with alpha. False when it is no picture or too large.
bool DecodePicture(std::string_view bytes, QImage& image, QSize target = QSize());
// The bytes of a picture file, size capped; throws std::runtime_error when it cannot be read.
std::string ReadPictureFile(const std::string& path);
// Message for a picture refused by the caps.
inline constexpr const char* kPictureTooLargeText =
    "L'immagine è troppo grande: non può essere letta senza esaurire la memoria.";
// The largest of 1/8, 1/4, 1/2, 1 at which a picture of `size` is still at least `target`.
int JpegScaleFor(QSize size, QSize target);
// JPEG bytes of the image (alpha is laid on white); "" on an error.
std::string EncodeJpegImage(const QImage& image, int quality,
                            JpegEncoderSetting setting = JpegEncoderSetting::Normal,
                            bool progressive = false, std::string_view comment = {});

// PNG colour types as the file states them.
inline constexpr int kPngColorGray = 0;
inline constexpr int kPngColorRgb = 2;
inline constexpr int kPngColorPalette = 3;
inline constexpr int kPngColorGrayAlpha = 4;
inline constexpr int kPngColorRgba = 6;

// A decoded PNG: the pixels as Format_RGB888 or Format_RGBA8888 (straight alpha) and the
// colour type of the file.
struct PngPicture {
  QImage image;
  int color_type = kPngColorRgb;
};

// False for a broken, truncated or oversized PNG.
bool DecodePngPicture(std::string_view png, PngPicture& picture);
// PNG bytes of the picture (RGB or RGBA, 8 bits per channel); "" on an error.
std::string EncodePngImage(const QImage& image);

// --- geometry and bitmaps -------------------------------------------------------------

// The size that keeps the aspect ratio and reaches the box in at least one dimension
// (small pictures grow). Throws std::invalid_argument for a zero source dimension.
QSize FitInBox(int source_width, int source_height, int box_width, int box_height);
// Replaces the bitmap by a smoothly stretched opaque copy of the given size (alpha laid on
// white); errors leave it.
void StretchBitmap(QImage& bitmap, int width, int height);
// Replaces the bitmap by one of exactly width x height filled with the colour, with the
// picture fitted and centred on it; errors leave it.
void LetterboxBitmap(QImage& bitmap, int width, int height, const QColor& background);
// Turns the bitmap by 90 degrees: "sx" counter-clockwise, "dx" clockwise.
void RotateBitmap(QImage& bitmap, const std::string& direction);
// Horizontal pixels per logical inch of the screen; 0 when there is no screen.
int GetScreenDpi();

// --- conversions ----------------------------------------------------------------------

// JPEG bytes (quality 90) of a PNG; throws std::runtime_error when it cannot be read.
std::string PngToJpeg(std::string_view png);
// Base64 PNG of a base64 JPEG; "" for an empty input; throws when it cannot be read.
std::string JpegBase64ToPngBase64(const std::string& jpeg_base64);
// Loads a file picked for an ad: photo and 150 x 150 thumbnail as base64 JPEGs. A ".png" is
// converted; with `new_resize_image` (the NewResizeImage option) a picture larger than
// 1920 x 1080 is fitted into it. Throws std::runtime_error when the file cannot be read.
void LoadImageFileForAd(const std::string& path, std::string& photo, std::string& thumbnail,
                        bool new_resize_image);
// The 150 x 150 thumbnail on white, quality 90, base64; "" on an error.
std::string MakeThumbnailBase64(std::string_view jpeg);
// The picture fitted into 90 x 90 (not padded), quality 90, JPEG bytes; "" on an error.
std::string MakeThumbnail90(std::string_view jpeg);
// The picture fitted into 1920 x 1080 when larger, re-encoded at quality 80; "" on an error.
std::string LimitJpegSize(std::string_view jpeg);
// True when the base64 JPEG decodes and is at least 251 x 101.
bool IsUsableJpegBase64(const std::string& jpeg_base64);
// Prepares a JPEG or PNG received from outside, under ImageLock: photo and thumbnail as
// base64 JPEGs. Pictures of 3000 pixels or more are decoded at a reduced scale and
// re-encoded at quality 95; smaller ones keep their bytes. False when the bytes are not a
// decodable picture; the outputs are then untouched.
bool PrepareUploadImage(std::string_view bytes, std::string& photo, std::string& thumbnail);
// Bilinear resampling to width x height of a true-colour PNG (with or without alpha);
// throws std::runtime_error("Only COLOR_RGBALPHA and COLOR_RGB formats are supported")
// for any other colour type.
void ResizePngBilinear(PngPicture& picture, int width, int height);
