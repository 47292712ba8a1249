#pragma once
// TForm1.CaricaImmaginiBase64SuStringList: the photos of an ad prepared for an upload.
#include <QColor>

#include <string>
#include <vector>

class SqliteDb;

// Fills photos with the ad's photos of dbfoto.table_foto as base64 texts in indice order,
// the main photo first, at most limit of them (0 = no limit).
//  - random_order: the photos after the main one come in random order; random_order_count
//    (> 0) then takes at most that many of them.
//  - usable_only: photos that do not decode or are smaller than 251 x 101 are left out.
//  - change_mode: "1" rescale to a random 65-80 %, "2" to 45-60 %, "3" base64 PNG, "4" the
//    rescale of "1" and PNG.
//  - crypta: the lower-right variation; the ad's border (table_bordo) on the first photo;
//    name_flag: the name and logo overlay (first photo only with logo_only_main), with
//    random_position / random_position_number; single_pixel: one pixel changed per photo.
// The PNG conversion comes last, after the drawings, which work on JPEG. The whole fill is
// tried up to 4 times; on failure photos is left unchanged and false is returned.
bool CaricaImmaginiBase64SuStringList(SqliteDb& db, const std::string& ad_id, const std::string& company_name,
                                      std::vector<std::string>& photos, bool random_order, bool name_flag, int limit,
                                      int name_position, bool crypta, const std::string& logo_file,
                                      int logo_transparency, int logo_size, int logo_alignment,
                                      const QColor& name_background, const QColor& name_border,
                                      const QColor& name_text, int name_percentage, const std::string& font_name,
                                      bool logo_only_main, bool single_pixel, int random_order_count,
                                      bool usable_only, const std::string& change_mode, bool random_position,
                                      int random_position_number);
