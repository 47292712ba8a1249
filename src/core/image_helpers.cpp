/*
 * Decodes, checks, scales and re-encodes JPEG and PNG pictures held in memory, with libjpeg and
 * libpng reading the formats and QImage carrying the pixels. A JPEG goes from its header, to a
 * plan that holds the output scale and the work within fixed caps, to rows written straight into
 * the image. The photo and thumbnail functions build on that: they read the size, pick the
 * coarsest decode that still covers the target, bring it to its final size and encode it again.
 * libjpeg failures, and the caps' own refusals, come back by longjmp to a setjmp in the function
 * that owns the codec struct, which must clean up there.
 */
#include "core/image_helpers.h"

#include "core/encoding.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTransform>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

int ListaThumbnailSize = 64;
// PrepareUploadImage holds this for its whole run. The mutex is not recursive, so a thread that
// already holds it must not call that function.
std::mutex ImageLock;

namespace {

// Memory libjpeg may use for its own buffers: the coefficient cap and its small tables. Past
// it libjpeg fails (there is no backing store), a second fence behind the header check.
constexpr long kJpegMemoryLimit = static_cast<long>(kMaxJpegCoefficientBytes + (32L << 20));
// Largest file LoadImageFileForAd reads.
constexpr std::uintmax_t kMaxImageFileBytes = 200u * 1024u * 1024u;

// Format_RGB32 is a 32-bit word, so its bytes lie as B, G, R, X on a little-endian machine and X,
// R, G, B on a big-endian one. Matching that order lets libjpeg read and write QImage rows
// directly.
constexpr J_COLOR_SPACE kQtRgb32Space =
    Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// --- libjpeg error handling: errors jump back instead of calling exit() ---

struct JpegError {
  // Must stay the first member: libjpeg keeps only this address, and JpegErrorExit casts it back
  // to the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Jumps to the setjmp of the function that owns the struct, where the value 1 marks the failure
// branch. No destructors run on the way, so the frames jumped over must hold no objects that need
// one. Also called directly when a cap is exceeded, so refusals share the same cleanup.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// A truncated or corrupt file is an error, not a picture filled with grey. Extra bytes before a
// marker leave the picture whole (many cameras write them) and stay a warning.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
  // libjpeg passes -1 for a warning about damaged data and 0 or more for trace messages, which are
  // dropped here.
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      JpegErrorExit(cinfo);
    default:
      break;
  }
}

// Replaces the default handler, which would print to stderr.
void JpegOutputMessage(j_common_ptr) {}

// jpeg_std_error fills in every handler, so the three own ones must be set after it. Callers store
// the result in cinfo.err before creating the codec struct, because creation itself can report an
// error.
jpeg_error_mgr* InstallJpegError(JpegError& error) {
  jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.emit_message = JpegEmitMessage;
  error.manager.output_message = JpegOutputMessage;
  return &error.manager;
}

// Blocks of the component with this id (after the header); 0 for an id the frame lacks.
long long ComponentBlocks(j_decompress_ptr cinfo, int id) {
  for (int i = 0; i < cinfo->num_components; ++i) {
    const jpeg_component_info& c = cinfo->comp_info[i];
    if (c.component_id == id) return static_cast<long long>(c.width_in_blocks) * c.height_in_blocks;
  }
  return 0;
}

// RST0 to RST7 may stand inside the entropy-coded data and have no length field, so they neither
// end a scan nor carry a segment to skip.
bool IsRestartMarker(unsigned char code) { return code >= 0xD0 && code <= 0xD7; }

// The blocks of every scan, from the SOS headers of the bytes. The entropy-coded data after
// each header runs, as the decoder reads it, to the first 0xFF followed by neither 0x00 nor a
// restart marker.
long long ScanBlocksOfMarkers(j_decompress_ptr cinfo, std::string_view jpeg) {
  // Plain char may be signed; without the cast a 0xFF byte would compare as -1.
  const auto at = [&](size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  long long blocks = 0;
  size_t i = 2;  // after SOI
  while (i + 3 < jpeg.size()) {
    if (at(i) != 0xFF || at(i + 1) == 0xFF) {  // stray or fill bytes
      ++i;
      continue;
    }
    const unsigned char code = at(i + 1);
    i += 2;
    if (code == 0xD9) break;  // EOI
    if (code == 0x00 || code == 0x01 || IsRestartMarker(code)) continue;  // no length
    // The big-endian length counts its own two bytes, and i still points at them, so adding it
    // lands on the next marker. Bytes 00 43 give 67: two for the length and 65 of content.
    const size_t length = static_cast<size_t>(at(i)) << 8 | at(i + 1);
    if (code == 0xDA) {
      const size_t count = at(i + 2);
      // The header lists its components as pairs of id and table selectors, hence the step of 2:
      // three components have their ids at i + 3, i + 5 and i + 7. Each counts with all its
      // blocks, even if the scan refines only a few coefficients.
      for (size_t c = 0; c < count && i + 3 + 2 * c < jpeg.size(); ++c) blocks += ComponentBlocks(cinfo, at(i + 3 + 2 * c));
      // Steps over the header, then from one 0xFF to the next. 0xFF 0x00 is a stuffed data byte.
      // The loop leaves i on the 0xFF of the next real marker, where the outer loop goes on.
      for (i += length; (i = jpeg.find('\xFF', i)) != std::string_view::npos && i + 1 < jpeg.size(); ++i)
        if (at(i + 1) != 0x00 && !IsRestartMarker(at(i + 1))) break;
      if (i == std::string_view::npos) break;
      continue;
    }
    i += length;
  }
  return blocks;
}

// Counts the decoder's work as each scan starts: a fence behind the scan headers' count.
struct JpegWork {
  jpeg_progress_mgr manager;  // first: libjpeg hands back its address
  int scan = 0;
  long long blocks = 0;
};

// Many tiny scans, or many scans over a large picture, would make a small file cost minutes.
void JpegProgress(j_common_ptr cinfo) {
  // The cast below is valid only for a decompressor; libjpeg uses the same callback type for
  // compression.
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* work = reinterpret_cast<JpegWork*>(cinfo->progress);
  // libjpeg calls this many times within a scan, so the blocks are added only when the scan number
  // changes. Starting from 0 makes the first scan count too.
  if (d->input_scan_number == work->scan) return;
  work->scan = d->input_scan_number;
  for (int i = 0; i < d->comps_in_scan; ++i)
    work->blocks += static_cast<long long>(d->cur_comp_info[i]->width_in_blocks) * d->cur_comp_info[i]->height_in_blocks;
  // Reaching a cap exactly is still allowed. The jump lands in DecodeJpegImage, which installs
  // this monitor.
  if (work->scan > kMaxJpegScans || work->blocks > kMaxJpegScanBlocks) JpegErrorExit(cinfo);
}

// Bytes of the whole-image coefficient buffers libjpeg makes for this file (after the
// header): progressive and multi-scan files need them at every output scale.
long long JpegCoefficientBytes(j_decompress_ptr cinfo) {
  // A single-scan file is decoded a few rows at a time and needs no whole-image buffer.
  if (!jpeg_has_multiple_scans(cinfo)) return 0;
  long long total = 0;
  for (int i = 0; i < cinfo->num_components; ++i) {
    const jpeg_component_info& c = cinfo->comp_info[i];
    const long long h = std::max(c.h_samp_factor, 1), v = std::max(c.v_samp_factor, 1);
    // Rounds up to a multiple of the sampling factor, as libjpeg pads its buffers. For 1920x1080
    // luma with factors 2x2, 240x135 blocks become 240x136 = 32640, and at 128 bytes a block that
    // is 4177920 bytes.
    const long long w_blocks = (c.width_in_blocks + h - 1) / h * h;
    const long long h_blocks = (c.height_in_blocks + v - 1) / v * v;
    total += w_blocks * h_blocks * static_cast<long long>(sizeof(JBLOCK));
  }
  return total;
}

// After the header: sets the output scale to 1/denom or the next reduction that keeps the
// decode within the caps. False when none does, or when the scans are too much work.
bool PlanJpegDecode(j_decompress_ptr cinfo, std::string_view jpeg, unsigned int denom) {
  // The cheap test on the stated size comes first; the walk over the scan headers, which touches
  // the whole file, comes last and only for multi-scan files.
  if (static_cast<long long>(cinfo->image_width) * cinfo->image_height > kMaxJpegHeaderPixels) return false;
  const long long coefficients = JpegCoefficientBytes(cinfo);
  if (coefficients > kMaxJpegCoefficientBytes) return false;
  if (jpeg_has_multiple_scans(cinfo) && ScanBlocksOfMarkers(cinfo, jpeg) > kMaxJpegScanBlocks) return false;
  // The picture gets what the coefficient buffers leave of the decode budget, and never more than
  // the general pixel cap at 4 bytes a pixel.
  const long long picture_limit = std::min(kMaxImagePixels * 4, kMaxJpegDecodeBytes - coefficients);
  cinfo->scale_num = 1;
  // Tries denom, then each doubling up to 8: a request for 2 may end at 4 or 8. The decoded
  // picture can therefore be smaller than asked for, and callers must use its real size.
  for (;; denom *= 2) {
    cinfo->scale_denom = denom;
    jpeg_calc_output_dimensions(cinfo);
    if (static_cast<long long>(cinfo->output_width) * cinfo->output_height * 4 <= picture_limit) return true;
    if (denom >= 8) return false;
  }
}

// Adobe CMYK/YCCK rows (4 bytes a pixel) turned into Qt RGB32 in place.
void CmykRowToRgb32(JSAMPROW row, JDIMENSION width, bool inverted) {
  auto* out = reinterpret_cast<QRgb*>(row);
  for (JDIMENSION x = 0; x < width; ++x) {
    // All four inks are read before out[x] overwrites the same four bytes, which is what makes the
    // in-place conversion work.
    int c = row[x * 4], m = row[x * 4 + 1], y = row[x * 4 + 2], k = row[x * 4 + 3];
    // Brings both conventions to 255 = no ink. Plain C 0, M 255, Y 255, K 0 becomes 255, 0, 0,
    // 255, and the products below give pure red (255, 0, 0).
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
  }
}

// An opaque copy: alpha laid on white.
QImage Opaque(const QImage& image) {
  if (!image.hasAlphaChannel()) return image;
  QImage result(image.size(), QImage::Format_RGB32);
  // A null image here means the memory ran out; it goes back as it is for the caller to test.
  if (result.isNull()) return result;
  result.fill(Qt::white);
  QPainter painter(&result);
  painter.drawImage(0, 0, image);
  return result;
}

// Alpha is blended first, because the format conversion alone would drop it and show whatever
// colour the transparent pixels hide.
QImage ToRgb32(const QImage& image) {
  QImage opaque = Opaque(image);
  if (opaque.format() == QImage::Format_RGB32) return opaque;
  return opaque.convertToFormat(QImage::Format_RGB32);
}

// Decodes at the largest reduced scale that still covers `target`.
bool DecodeJpegFor(std::string_view jpeg, QSize target, QImage& image) {
  std::optional<QSize> size = ReadJpegSize(jpeg);
  if (!size) return false;
  return DecodeJpegImage(jpeg, image, JpegScaleFor(*size, target));
}

QImage MakeLetterboxedThumbnail(const QImage& picture) {
  QImage thumbnail = picture;
  LetterboxBitmap(thumbnail, kPhotoThumbnailSide, kPhotoThumbnailSide, Qt::white);
  return thumbnail;
}

std::string UpperCase(std::string text) {
  // toupper is undefined for negative values, which a signed char gives for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// True when the PNG header reads and states more pixels than the cap.
bool PngBeyondDecodeLimits(std::string_view png) {
  png_image info;
  std::memset(&info, 0, sizeof info);
  info.version = PNG_IMAGE_VERSION;
  // Reads the header only. An unreadable file gives false, so LoadImageFileForAd can tell "too
  // large" from "not a PNG".
  const bool read = png_image_begin_read_from_memory(&info, png.data(), png.size()) != 0;
  const bool beyond = read && static_cast<long long>(info.width) * info.height > kMaxPngPixels;
  png_image_free(&info);
  return beyond;
}

std::string ReadWholeFile(const std::string& path) {
  std::error_code error;
  // The error_code form does not throw, so the caller gets the message below. The size is tested
  // before any memory is taken for it.
  std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw std::runtime_error("Impossibile leggere il file " + path);
  if (size > kMaxImageFileBytes) throw std::runtime_error("Il file " + path + " è troppo grande.");
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  // Asks for exactly the size measured above: a file that has shrunk since then fails instead of
  // returning a tail of zeros.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size)))
    throw std::runtime_error("Impossibile leggere il file " + path);
  return bytes;
}

}  // namespace

// --- codecs ---------------------------------------------------------------------------

std::optional<QSize> ReadJpegSize(std::string_view jpeg) {
  if (jpeg.empty()) return std::nullopt;
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = InstallJpegError(error);
  // setjmp gives 0 when first called and 1 when JpegErrorExit jumps back. It must be armed before
  // the struct is created; destroying after a failed creation is allowed, as libjpeg clears its
  // memory pointer first.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  // Parses only up to the first scan, so a size is no proof that the picture data is complete; a
  // file cut short later still gets one.
  jpeg_read_header(&cinfo, TRUE);
  QSize size(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
  jpeg_destroy_decompress(&cinfo);
  return size;
}

// Gives the strongest reduction that still covers the target, rounding up as libjpeg does. For
// 4000x3000 and a target of 1440x1080, 1/8 (500x375) and 1/4 (1000x750) are too small, while 1/2
// (2000x1500) covers it. A picture smaller than the target gives 1.
int JpegScaleFor(QSize size, QSize target) {
  for (int denom : {8, 4, 2}) {
    int w = (size.width() + denom - 1) / denom;
    int h = (size.height() + denom - 1) / denom;
    if (w >= target.width() && h >= target.height()) return denom;
  }
  return 1;
}

bool DecodeJpegImage(std::string_view jpeg, QImage& image, int scale_denom) {
  // Cleared at once, so that no failure leaves the caller with an earlier picture.
  image = QImage();
  if (jpeg.empty()) return false;
  const unsigned int denom =
      scale_denom == 2 || scale_denom == 4 || scale_denom == 8 ? static_cast<unsigned int>(scale_denom) : 1;
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = InstallJpegError(error);
  // From here to the end, what gets allocated belongs to libjpeg or to the caller's image. A local
  // object with a destructor must not be added below, since the jump would skip its cleanup.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    image = QImage();
    return false;
  }
  // Creation zeroes nearly the whole struct and sets the default memory limit, so the limit, the
  // progress monitor and the source can only be set after it.
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
  JpegWork work{};
  work.manager.progress_monitor = JpegProgress;
  cinfo.progress = &work.manager;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg turns YCCK into CMYK but neither of them into RGB, so these rows are converted by hand
  // below. The output space must be set after the header, which fills in its own default.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : kQtRgb32Space;
  if (!PlanJpegDecode(&cinfo, jpeg, denom)) JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
  // For a multi-scan file this call already takes in all the scans, so the work counted by
  // JpegProgress can end the decode here, before the picture is allocated.
  jpeg_start_decompress(&cinfo);
  image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                 QImage::Format_RGB32);
  if (image.isNull()) JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
  while (cinfo.output_scanline < cinfo.output_height) {
    // RGB32 and CMYK both take 4 bytes a pixel, so libjpeg can write either into the image row.
    // jpeg_read_scanlines advances output_scanline, which moves the loop on.
    JSAMPROW row = image.scanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) CmykRowToRgb32(row, cinfo.output_width, cinfo.saw_Adobe_marker);
  }
  // Reads on to the end marker, so a file that breaks off after the last row still fails, and the
  // picture already filled is discarded.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::string ReadPictureFile(const std::string& path) { return ReadWholeFile(path); }

bool JpegBeyondDecodeLimits(std::string_view jpeg) {
  if (jpeg.empty()) return false;
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = InstallJpegError(error);
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    // An unreadable header is not "too large"; callers need ReadJpegSize to catch that case.
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = kQtRgb32Space;
  // Starts at 1/8, the smallest output, so true means that no scale at all fits the caps. Nothing
  // is decoded.
  const bool beyond = !PlanJpegDecode(&cinfo, jpeg, 8);
  jpeg_destroy_decompress(&cinfo);
  return beyond;
}

// The header must be read first, because ScanBlocksOfMarkers takes the block counts from the
// component table it fills. An unreadable file gives 0.
long long JpegScanBlocks(std::string_view jpeg) {
  if (jpeg.empty()) return 0;
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = InstallJpegError(error);
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  const long long blocks = ScanBlocksOfMarkers(&cinfo, jpeg);
  jpeg_destroy_decompress(&cinfo);
  return blocks;
}

bool DecodePicture(std::string_view bytes, QImage& image, QSize target) {
  image = QImage();
  // The content decides the format. Once a JPEG header reads, a failed decode is final and PNG is
  // not tried.
  if (std::optional<QSize> size = ReadJpegSize(bytes)) {
    // Without a usable target the full size is requested. With one, the result only covers it and
    // may be larger; a PNG ignores the target.
    const int denom = target.isValid() && !target.isEmpty() ? JpegScaleFor(*size, target) : 1;
    return DecodeJpegImage(bytes, image, denom);
  }
  PngPicture png;
  if (!DecodePngPicture(bytes, png)) return false;
  image = png.image.convertToFormat(png.image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  return !image.isNull();
}

std::string EncodeJpegImage(const QImage& image, int quality, JpegEncoderSetting setting,
                            bool progressive, std::string_view comment) {
  if (image.isNull()) return {};
  // Made before the setjmp, so the jump does not skip its destructor. Transparent pixels become
  // white here.
  const QImage rgb = ToRgb32(image);
  if (rgb.isNull()) return {};
  struct Output {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
  } output;
  jpeg_compress_struct cinfo;
  JpegError error;
  cinfo.err = InstallJpegError(error);
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(output.buffer);
    return {};
  }
  jpeg_create_compress(&cinfo);
  // libjpeg allocates this buffer with malloc and leaves it to the caller, hence the free on both
  // ways out.
  jpeg_mem_dest(&cinfo, &output.buffer, &output.size);
  cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
  cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
  cinfo.input_components = 4;
  cinfo.in_color_space = kQtRgb32Space;
  // The defaults depend on the input colour space and overwrite the settings below, so this stays
  // between the two.
  jpeg_set_defaults(&cinfo);
  // TRUE keeps the quantisation values within 8 bits, as baseline decoders need; quality values
  // out of range are clamped.
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
  cinfo.dct_method = setting == JpegEncoderSetting::BestSpeed ? JDCT_IFAST : JDCT_ISLOW;
  cinfo.optimize_coding = setting == JpegEncoderSetting::BestQuality ? TRUE : FALSE;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // A marker may only be written after the start and before the first row. A segment holds at most
  // 65535 bytes including its 2 length bytes, so a longer comment is cut at 65533.
  if (!comment.empty())
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                      static_cast<unsigned int>(std::min<size_t>(comment.size(), 65533)));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Flushes the last data and sets the final buffer and size, so the copy must come after it.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(output.buffer), output.size);
  std::free(output.buffer);
  return bytes;
}

bool DecodePngPicture(std::string_view png, PngPicture& picture) {
  png_image info;
  std::memset(&info, 0, sizeof info);
  info.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&info, png.data(), png.size())) {
    png_image_free(&info);
    return false;
  }
  // Tested on the header alone, before the pixel memory is allocated.
  if (info.width == 0 || info.height == 0 ||
      static_cast<long long>(info.width) * info.height > kMaxPngPixels) {
    png_image_free(&info);
    return false;
  }
  const bool alpha = (info.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Records the kind of PNG in the file, so it must be read before info.format is overwritten with
  // the wanted output. A palette picture keeps the palette type although its pixels come out as
  // RGB or RGBA.
  int color_type;
  if (info.format & PNG_FORMAT_FLAG_COLORMAP)
    color_type = kPngColorPalette;
  else if (info.format & PNG_FORMAT_FLAG_COLOR)
    color_type = alpha ? kPngColorRgba : kPngColorRgb;
  else
    color_type = alpha ? kPngColorGrayAlpha : kPngColorGray;
  info.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  QImage image(static_cast<int>(info.width), static_cast<int>(info.height),
               alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (image.isNull()) {
    png_image_free(&info);
    return false;
  }
  // The stride is passed because QImage pads rows to 4 bytes: 5 RGB pixels take 15 bytes but the
  // row has 16.
  const bool read = png_image_finish_read(&info, nullptr, image.bits(),
                                          static_cast<png_int_32>(image.bytesPerLine()), nullptr);
  png_image_free(&info);
  if (!read) return false;
  // The caller's picture changes only once everything has succeeded.
  picture.image = std::move(image);
  picture.color_type = color_type;
  return true;
}

std::string EncodePngImage(const QImage& image) {
  if (image.isNull()) return {};
  QImage source = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGBA8888)
                                          : image.convertToFormat(QImage::Format_RGB888);
  if (source.isNull()) return {};
  png_image info;
  std::memset(&info, 0, sizeof info);
  info.version = PNG_IMAGE_VERSION;
  info.width = static_cast<png_uint_32>(source.width());
  info.height = static_cast<png_uint_32>(source.height());
  info.format = source.hasAlphaChannel() ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const auto stride = static_cast<png_int_32>(source.bytesPerLine());
  png_alloc_size_t size = 0;
  // A macro that takes the struct itself, not its address. It encodes once without a buffer to
  // learn the size; the second call below writes the bytes.
  if (!png_image_write_get_memory_size(info, size, 0, source.constBits(), stride, nullptr)) {
    png_image_free(&info);
    return {};
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&info, bytes.data(), &size, 0, source.constBits(), stride,
                                 nullptr)) {
    png_image_free(&info);
    return {};
  }
  bytes.resize(size);
  return bytes;
}

// --- geometry and bitmaps -------------------------------------------------------------

QSize FitInBox(int source_width, int source_height, int box_width, int box_height) {
  if (source_width <= 0 || source_height <= 0)
    throw std::invalid_argument("Dimensioni dell'immagine non valide");
  // 64-bit products, so that large sides cannot overflow.
  long long sw = source_width, sh = source_height, bw = box_width, bh = box_height;
  long long w, h;
  // Fits the longer side first and corrects if the other overflows. 4000x3000 in 1920x1080 gives
  // 1920x1440, then 1440x1080. Smaller pictures are enlarged: 50x25 in 90x90 gives 90x45. Division
  // rounds down, so an extreme strip can get a side of 0: 5000x10 in 90x90 gives 90x0.
  if (sw >= sh) {
    w = bw;
    h = bw * sh / sw;
    if (h > bh) {
      long long previous_w = w, previous_h = h;
      h = bh;
      w = bh * previous_w / previous_h;
    }
  } else {
    h = bh;
    w = bh * sw / sh;
    if (w > bw) {
      long long previous_w = w, previous_h = h;
      w = bw;
      h = bw * previous_h / previous_w;
    }
  }
  return QSize(static_cast<int>(w), static_cast<int>(h));
}

// Scales to exactly this size without keeping proportions, so callers pass a size from FitInBox.
// Alpha goes to white even when the size already matches. A side of 0 or a failed allocation
// leaves the bitmap as it was.
void StretchBitmap(QImage& bitmap, int width, int height) {
  if (bitmap.isNull() || width <= 0 || height <= 0) return;
  QImage opaque = Opaque(bitmap);
  QImage stretched = opaque.size() == QSize(width, height)
                         ? opaque
                         : opaque.scaled(width, height, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
  if (!stretched.isNull()) bitmap = std::move(stretched);
}

void LetterboxBitmap(QImage& bitmap, int width, int height, const QColor& background) {
  if (bitmap.isNull() || width <= 0 || height <= 0) return;
  // Fitted on both sides: the same as fitting by the longer side for the square targets.
  const QSize scaled = FitInBox(bitmap.width(), bitmap.height(), width, height);
  QImage result(width, height, QImage::Format_RGB32);
  if (result.isNull()) return;
  result.fill(background);
  // A strip fitted down to a zero side is not drawn, leaving plain background.
  if (scaled.width() > 0 && scaled.height() > 0) {
    QImage picture = bitmap.size() == scaled
                         ? bitmap
                         : bitmap.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&result);
    // Centred with whole-number halves: a 90x67 picture in 90x90 starts at y = 45 - 33 = 12, with
    // 11 rows left below.
    painter.drawImage(width / 2 - scaled.width() / 2, height / 2 - scaled.height() / 2, picture);
  }
  // The painter's block has ended by now; it must not be active on an image that is being moved
  // away.
  bitmap = std::move(result);
}

void RotateBitmap(QImage& bitmap, const std::string& direction) {
  if (bitmap.isNull()) return;
  // "sx" turns anticlockwise and "dx" clockwise, as Qt's positive angles run clockwise on screen.
  // Any other text changes nothing.
  if (direction == "sx")
    bitmap = bitmap.transformed(QTransform().rotate(-90));
  else if (direction == "dx")
    bitmap = bitmap.transformed(QTransform().rotate(90));
}


int GetScreenDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // 0 tells the caller that there is no screen to measure.
  if (screen == nullptr) return 0;
  return qRound(screen->logicalDotsPerInchX());
}

// --- conversions ----------------------------------------------------------------------

std::string PngToJpeg(std::string_view png) {
  PngPicture picture;
  if (!DecodePngPicture(png, picture)) throw std::runtime_error("Immagine PNG non valida.");
  std::string jpeg = EncodeJpegImage(picture.image, 90);
  if (jpeg.empty()) throw std::runtime_error("Conversione dell'immagine non riuscita.");
  return jpeg;
}

std::string JpegBase64ToPngBase64(const std::string& jpeg_base64) {
  if (jpeg_base64.empty()) return {};
  QImage image;
  // The decoded bytes are a temporary that lives until the call has returned, long enough for the
  // view the decoder takes.
  if (!DecodeJpegImage(Base64Decode(jpeg_base64), image))
    throw std::runtime_error("Immagine JPEG non valida.");
  std::string png = EncodePngImage(image.convertToFormat(QImage::Format_RGB888));
  if (png.empty()) throw std::runtime_error("Conversione dell'immagine non riuscita.");
  return Base64EncodeString(png);
}

void LoadImageFileForAd(const std::string& path, std::string& photo, std::string& thumbnail,
                        bool new_resize_image) {
  std::string jpeg = ReadWholeFile(path);
  // The extension alone decides on the conversion: PNG data under another extension is refused at
  // the JPEG header check below.
  if (UpperCase(std::filesystem::path(path).extension().string()) == ".PNG") {
    PngPicture picture;
    if (!DecodePngPicture(jpeg, picture))
      throw std::runtime_error(PngBeyondDecodeLimits(jpeg) ? kPictureTooLargeText : "Immagine PNG non valida.");
    jpeg = EncodeJpegImage(picture.image, 90, JpegEncoderSetting::BestQuality, true);
    if (jpeg.empty()) throw std::runtime_error("Conversione dell'immagine non riuscita.");
  }
  std::optional<QSize> size = ReadJpegSize(jpeg);
  if (!size) throw std::runtime_error("Il file non contiene un'immagine valida.");
  // Tested before decoding, so that an oversized picture gets its own message and not the one for
  // an invalid file.
  if (JpegBeyondDecodeLimits(jpeg)) throw std::runtime_error(kPictureTooLargeText);
  QImage picture;
  // Only here are the photo's pixels rescaled. Otherwise its bytes stay as they are, and a reduced
  // decode serves just the thumbnail.
  if (new_resize_image && (size->width() > 1920 || size->height() > 1080)) {
    const QSize fitted = FitInBox(size->width(), size->height(), 1920, 1080);
    if (!DecodeJpegImage(jpeg, picture, JpegScaleFor(*size, fitted)))
      throw std::runtime_error("Il file non contiene un'immagine valida.");
    // The decode offers only steps of 1/2, 1/4 and 1/8, so this brings the picture to the exact
    // fitted size.
    StretchBitmap(picture, fitted.width(), fitted.height());
    jpeg = EncodeJpegImage(picture, 90);
    if (jpeg.empty()) throw std::runtime_error("Conversione dell'immagine non riuscita.");
  } else if (!DecodeJpegFor(jpeg, QSize(kPhotoThumbnailSide, kPhotoThumbnailSide), picture)) {
    throw std::runtime_error("Il file non contiene un'immagine valida.");
  }
  std::string small = EncodeJpegImage(MakeLetterboxedThumbnail(picture), 90);
  if (small.empty()) throw std::runtime_error("Conversione dell'immagine non riuscita.");
  // Set at the very end, so an exception from the steps above leaves both outputs untouched.
  photo = Base64EncodeString(jpeg);
  thumbnail = Base64EncodeString(small);
}

std::string MakeThumbnailBase64(std::string_view jpeg) {
  QImage picture;
  // Failures give an empty string here, where LoadImageFileForAd throws.
  if (!DecodeJpegFor(jpeg, QSize(kPhotoThumbnailSide, kPhotoThumbnailSide), picture)) return {};
  std::string small = EncodeJpegImage(MakeLetterboxedThumbnail(picture), 90);
  return small.empty() ? std::string() : Base64EncodeString(small);
}

std::string MakeThumbnail90(std::string_view jpeg) {
  std::optional<QSize> size = ReadJpegSize(jpeg);
  if (!size || size->isEmpty()) return {};
  const QSize fitted = FitInBox(size->width(), size->height(), 90, 90);
  QImage picture;
  // For 1200x800 the fitted size is 90x60 and 1/8 gives 150x100, so only a small picture remains
  // to be smoothed down. The result is raw JPEG bytes, not Base64.
  if (!DecodeJpegImage(jpeg, picture, JpegScaleFor(*size, fitted))) return {};
  StretchBitmap(picture, fitted.width(), fitted.height());
  return EncodeJpegImage(picture, 90);
}

std::string LimitJpegSize(std::string_view jpeg) {
  std::optional<QSize> size = ReadJpegSize(jpeg);
  if (!size || size->isEmpty()) return {};
  QImage picture;
  if (size->width() > 1920 || size->height() > 1080) {
    const QSize fitted = FitInBox(size->width(), size->height(), 1920, 1080);
    if (!DecodeJpegImage(jpeg, picture, JpegScaleFor(*size, fitted))) return {};
    StretchBitmap(picture, fitted.width(), fitted.height());
  } else if (!DecodeJpegImage(jpeg, picture)) {
    return {};
  }
  // Encoded again at quality 80 even when the picture was already within 1920x1080.
  return EncodeJpegImage(picture, 80);
}

bool IsUsableJpegBase64(const std::string& jpeg_base64) {
  const std::string jpeg = Base64Decode(jpeg_base64);
  std::optional<QSize> size = ReadJpegSize(jpeg);
  // The picture must be more than 250 wide and more than 100 high; this is tested on the header
  // before the costlier decode.
  if (!size || size->width() < 251 || size->height() < 101) return false;
  QImage picture;  // a scaled decode still reads every byte of the file
  return DecodeJpegImage(jpeg, picture, 8);
}

bool PrepareUploadImage(std::string_view bytes, std::string& photo, std::string& thumbnail) {
  std::lock_guard<std::mutex> lock(ImageLock);
  std::string jpeg(bytes);
  // The PNG signature has these letters in bytes 2 to 4, so the content and not a file name
  // decides. If the conversion fails, the PNG bytes stay and the JPEG header check below refuses
  // them.
  if (UpperCase(jpeg.substr(0, 10)).find("PNG") != std::string::npos) {
    PngPicture png;
    if (DecodePngPicture(jpeg, png)) {
      std::string converted = EncodeJpegImage(png.image, 95);
      if (!converted.empty()) jpeg = std::move(converted);
    }
  }
  std::optional<QSize> size = ReadJpegSize(jpeg);
  if (!size || size->isEmpty()) return false;
  QImage picture;
  const int w = size->width(), h = size->height();
  // With both sides under 3000 the photo's bytes are kept, and the reduced decode is only for the
  // thumbnail. Otherwise one decoded picture serves both.
  if (w < 3000 && h < 3000) {
    if (!DecodeJpegFor(jpeg, QSize(kPhotoThumbnailSide, kPhotoThumbnailSide), picture)) return false;
  } else {
    const int side = w >= 3000 ? w : h;
    // The width decides if it is 3000 or more, else the height. 4000x3500 is halved to 2000x1750,
    // and 8000x6000 quartered to 2000x1500.
    const int denom = side <= 6000 ? 2 : side <= 12000 ? 4 : side <= 16000 ? 8 : 1;
    if (!DecodeJpegImage(jpeg, picture, denom)) return false;
    jpeg = EncodeJpegImage(picture, 95);
    if (jpeg.empty()) return false;
  }
  std::string small = EncodeJpegImage(MakeLetterboxedThumbnail(picture), 95);
  if (small.empty()) return false;
  photo = Base64EncodeString(jpeg);
  thumbnail = Base64EncodeString(small);
  return true;
}

void ResizePngBilinear(PngPicture& picture, int width, int height) {
  // Tests the type recorded from the file, so palette and grey pictures are refused even though
  // their pixels are already RGB or RGBA.
  if (picture.color_type != kPngColorRgb && picture.color_type != kPngColorRgba)
    throw std::runtime_error("Only COLOR_RGBALPHA and COLOR_RGB formats are supported");
  const bool alpha = picture.color_type == kPngColorRgba;
  const QImage source =
      picture.image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (source.isNull() || width <= 0 || height <= 0) {
    picture.image = QImage();
    return;
  }
  QImage result(width, height, source.format());
  if (result.isNull()) throw std::runtime_error("Memoria insufficiente per l'immagine.");
  const int channels = alpha ? 4 : 3;
  const int sw = source.width(), sh = source.height();
  // Target pixels per step between source pixels. From 5 to 8 pixels fx is 8 / 4 = 2, so column 3
  // reads at x = 1.5, halfway between source columns 1 and 2.
  const double fx = static_cast<double>(width) / (sw - 1);
  const double fy = static_cast<double>(height) / (sh - 1);
  for (int j = 0; j < height; ++j) {
    // A source with a single row has no step to divide by, so its one row is used throughout; the
    // same holds for a single column below.
    const double y = sh > 1 ? j / fy : 0.0;
    const int y0 = std::min(static_cast<int>(y), sh - 1);
    const int y1 = std::min(y0 + 1, sh - 1);
    const double dy = y - static_cast<int>(y);
    const uchar* row0 = source.constScanLine(y0);
    const uchar* row1 = source.constScanLine(y1);
    uchar* out = result.scanLine(j);
    for (int i = 0; i < width; ++i) {
      const double x = sw > 1 ? i / fx : 0.0;
      const int x0 = std::min(static_cast<int>(x), sw - 1);
      const int x1 = std::min(x0 + 1, sw - 1);
      const double dx = x - static_cast<int>(x);
      for (int c = 0; c < channels; ++c) {
        // The four weights add up to 1. With dx = 0.5 and dy = 0, neighbours of 100 and 200 give
        // 150.
        const double value = row0[x0 * channels + c] * (1 - dx) * (1 - dy) +
                             row0[x1 * channels + c] * dx * (1 - dy) +
                             row1[x0 * channels + c] * (1 - dx) * dy +
                             row1[x1 * channels + c] * dx * dy;
        out[i * channels + c] = static_cast<uchar>(std::clamp(std::lround(value), 0L, 255L));
      }
    }
  }
  picture.image = std::move(result);
}
