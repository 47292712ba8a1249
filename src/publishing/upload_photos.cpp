#include "publishing/upload_photos.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "core/database.h"
#include "core/image_helpers.h"
#include "core/photo_overlays.h"
#include "core/settings_values.h"

namespace {

constexpr int kAttempts = 4;

struct Border {
  bool present = false;
  std::string thickness;
  QColor colour;
};

Border ReadBorder(SqliteDb& db, const std::string& ad_id) {
  Border border;
  ResultTable rows = db.Query("SELECT spessore, colore FROM table_bordo WHERE idannuncio = ? LIMIT 1", {ad_id});
  if (rows.RowCount() == 0) return border;
  std::optional<QColor> colour = TextToColor(rows.Field(0, 1));
  if (!colour || rows.Field(0, 0).empty()) return border;
  border.present = true;
  border.thickness = rows.Field(0, 0);
  border.colour = *colour;
  return border;
}

std::vector<std::string> StoredPhotos(SqliteDb& db, const std::string& ad_id) {
  ResultTable rows =
      db.Query("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY CAST(indice AS INTEGER)", {ad_id});
  std::vector<std::string> photos;
  for (int i = 0; i < rows.RowCount(); ++i) photos.push_back(rows.Field(i, 0));
  return photos;
}

}  // namespace

bool CaricaImmaginiBase64SuStringList(SqliteDb& db, const std::string& ad_id, const std::string& company_name,
                                      std::vector<std::string>& photos, bool random_order, bool name_flag, int limit,
                                      int name_position, bool crypta, const std::string& logo_file,
                                      int logo_transparency, int logo_size, int logo_alignment,
                                      const QColor& name_background, const QColor& name_border,
                                      const QColor& name_text, int name_percentage, const std::string& font_name,
                                      bool logo_only_main, bool single_pixel, int random_order_count,
                                      bool usable_only, const std::string& change_mode, bool random_position,
                                      int random_position_number) {
  PhotoOverlaySettings overlay;
  overlay.Text = company_name;
  overlay.FontName = font_name;
  overlay.Percentage = name_percentage;
  overlay.TextColour = name_text;
  overlay.BorderColour = name_border;
  overlay.BackgroundColour = name_background;
  overlay.Mode = name_position;
  overlay.RandomPlacement = random_position;
  overlay.Repetitions = random_position_number;
  overlay.LogoFile = logo_file;
  overlay.Alignment = logo_alignment;
  overlay.SizeLevel = logo_size;
  overlay.Opacity = logo_transparency;

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    try {
      std::vector<std::string> stored = StoredPhotos(db, ad_id);
      if (usable_only)
        std::erase_if(stored, [](const std::string& photo) { return !IsUsableJpegBase64(photo); });
      if (random_order && stored.size() > 1) {
        static thread_local std::mt19937 random{std::random_device{}()};
        std::shuffle(stored.begin() + 1, stored.end(), random);
        if (random_order_count > 0 && stored.size() > static_cast<size_t>(random_order_count) + 1)
          stored.resize(static_cast<size_t>(random_order_count) + 1);
      }
      if (limit > 0 && stored.size() > static_cast<size_t>(limit)) stored.resize(static_cast<size_t>(limit));
      const Border border = ReadBorder(db, ad_id);

      std::vector<std::string> result;
      for (size_t i = 0; i < stored.size(); ++i) {
        std::string photo = stored[i];
        if (change_mode == "1" || change_mode == "4") photo = ScaleJpegBase64Random(photo, 81);
        if (change_mode == "2") photo = ScaleJpegBase64Random(photo, 61);
        if (crypta) photo = VaryPhotoBase64(photo);
        if (i == 0 && border.present) photo = DrawBorderOnJpegBase64(photo, border.thickness, border.colour);
        if (name_flag && (i == 0 || !logo_only_main)) photo = ComposeAdImage(photo, overlay);
        if (single_pixel) photo = AlterOnePixelBase64(photo);
        if (change_mode == "3" || change_mode == "4") photo = JpegBase64ToPngBase64(photo);
        result.push_back(std::move(photo));
      }
      photos = std::move(result);
      return true;
    } catch (...) {
    }
  }
  return false;
}
