// The import photo frame and its editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "core/database.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/settings_values.h"
#include "exchange/form_modifica_immagine_csv.h"
#include "exchange/import_overlay.h"
#include "exchange/import_pipeline.h"
#include "support/temp_data_folder.h"

namespace {

// Middle grey differs clearly from the red, blue and white used below, so each painted pixel can
// be told from the background.
QImage Grey(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(128, 128, 128));
  return image;
}

// The mask removes the alpha byte, which is 0xFF for RGB32 pictures; the colours below are written
// without it.
QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
constexpr QRgb kGrey = 0x808080, kRed = 0xFF0000, kBlue = 0x0000FF;

TEST(ImportOverlay, DefaultSettingsLeaveThePhotoAlone) {
  QImage image = Grey(300, 200);
  DrawBitmap(image, OverlaySettings{});
  EXPECT_EQ(image, Grey(300, 200));
}

TEST(ImportOverlay, BarsCoverTheirBandExactly) {
  OverlaySettings s;
  s.top_bar = true;
  s.top_colour = Qt::red;
  s.bottom_bar = true;
  s.bottom_colour = Qt::red;
  s.bottom_outline = 5;  // "Invisibile"
  QImage image = Grey(1000, 600);
  DrawBitmap(image, s);
  EXPECT_EQ(At(image, 0, 0), kRed);
  EXPECT_EQ(At(image, 999, 119), kRed);
  // The default top band is 20% of the height, 120 of 600 rows, so row 119 is its last. The bottom
  // band is 10% and starts at row 540. Both sides of each edge are checked, so a shift by one row
  // fails.
  EXPECT_EQ(At(image, 999, 120), kGrey);
  EXPECT_EQ(At(image, 500, 539), kGrey);
  EXPECT_EQ(At(image, 0, 540), kRed);
  EXPECT_EQ(At(image, 999, 599), kRed);

  s.top_outline = 0;  // "Continua"
  s.top_outline_colour = Qt::blue;
  // Starts from a new picture, because the frame is painted into the image itself and the first
  // one already has its bars.
  image = Grey(1000, 600);
  DrawBitmap(image, s);
  EXPECT_EQ(At(image, 0, 0), kBlue);
  EXPECT_EQ(At(image, 999, 60), kBlue);
  // The outline lies inside the band: its lower line still covers row 119, row 120 stays grey, and
  // the middle of the band keeps the bar colour.
  EXPECT_EQ(At(image, 500, 119), kBlue);
  EXPECT_EQ(At(image, 500, 60), kRed);
  EXPECT_EQ(At(image, 500, 120), kGrey);
}

TEST(ImportOverlay, CirclesTakeTheirRadiusFromTheHeight) {
  OverlaySettings s;
  s.circles = true;
  s.circle_colour = Qt::red;
  // Four times as wide as high, so a radius taken from the width would stand out. The edge must
  // fall between 85 and 95 pixels from the corner, about 18% of 500.
  QImage image = Grey(2000, 500);
  DrawBitmap(image, s);
  EXPECT_EQ(At(image, 0, 499), kRed);
  EXPECT_EQ(At(image, 85, 499), kRed);
  EXPECT_EQ(At(image, 95, 499), kGrey);
  EXPECT_EQ(At(image, 1999 - 85, 499), kRed);
  // 94 pixels above the bottom row, so the circle has the same limit upwards as sideways.
  EXPECT_EQ(At(image, 0, 405), kGrey);
  EXPECT_EQ(At(image, 1000, 499), kGrey);
}

TEST(ImportOverlay, TopTextIsCentredInTheTopBandEvenWithoutTheBar) {
  OverlaySettings s;
  s.top_text_on = true;
  s.top_text = "USATO GARANTITO";
  s.top_text_colour = Qt::red;
  QImage image = Grey(1000, 600);
  DrawBitmap(image, s);
  // The starting values are turned round, so the first differing pixel sets all four limits. If
  // nothing is painted, right stays -1 and the assertion below stops the test.
  int left = 1000, right = -1, top = 600, bottom = -1;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 1000; ++x)
      if (At(image, x, y) != kGrey) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0);
  EXPECT_LT(bottom, 120);  // inside the 120-pixel band
  EXPECT_LE(right - left, 800 + 20);
  // The tolerance is wide because the exact shape of the letters depends on the fonts installed.
  EXPECT_NEAR((left + right) / 2.0, 500, 25);
  EXPECT_GT(right - left, 300);  // grown to the band, not left tiny

  QImage narrow = Grey(90, 60);  // no room for text: height 1
  DrawBitmap(narrow, s);
  SUCCEED();
}

TEST(ImportOverlay, SettingsRoundTripAndEditorCopiesThemForImports) {
  TempDataFolder folder;
  TestDatabases databases(folder);
  OverlaySettings s;
  s.top_bar = true;
  s.top_colour = QColor(1, 2, 3);
  s.top_proportion = 33;
  s.bottom_outline = 2;
  s.top_text = "Offerta";
  SaveOverlaySettings(SettingsFilePath(), s);
  OverlaySettings back = LoadOverlaySettings(SettingsFilePath());
  EXPECT_TRUE(back.top_bar);
  EXPECT_EQ(back.top_colour, QColor(1, 2, 3));
  EXPECT_EQ(back.top_proportion, 33);
  EXPECT_EQ(back.bottom_outline, 2);
  EXPECT_EQ(back.top_text, "Offerta");
  // A field that was not set must come back from the file with its default.
  EXPECT_EQ(back.bottom_proportion, 10);

  TForm_ModificaImmagineCSV editor;
  editor.CaricaImpostazioni();
  EXPECT_EQ(editor.ProporzioneTop->value(), 33);
  // Loading alone already publishes the settings that imports use, before the user changes
  // anything.
  EXPECT_EQ(CurrentOverlaySettings().top_proportion, 33);
  editor.ProporzioneTop->setValue(40);  // every change redraws and copies
  EXPECT_EQ(CurrentOverlaySettings().top_proportion, 40);

  // The test button: an unknown ad changes nothing; an ad without photos shows the white frame.
  editor.IdTest->setText("999");
  editor.BtTest->click();
  EXPECT_TRUE(editor.Preview.isNull());
  Database->Execute("INSERT INTO table_annunci (titolo) VALUES ('senza foto')");
  // The databases are new, so the first ad inserted gets id 1 and the next one id 2.
  editor.IdTest->setText("1");
  editor.BtTest->click();
  EXPECT_EQ(editor.Preview.size(), QSize(620, 413));
  // The proportion is now 40, so the bar covers about 165 of 413 rows: row 10 lies inside it and
  // row 300 below it.
  EXPECT_EQ(At(editor.Preview, 300, 10), 0x010203u);  // the top bar on the white picture
  EXPECT_EQ(At(editor.Preview, 300, 300), 0xFFFFFFu);

  Database->Execute("INSERT INTO table_annunci (titolo) VALUES ('con foto')");
  // Photos are stored as Base64 text, so the test has to write them in that form.
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES ('2', ?, '1')",
                    {Base64EncodeString(EncodeJpegImage(Grey(3000, 2000), 80))});
  editor.IdTest->setText("2");
  editor.BtTest->click();
  // The loaded picture keeps its full size and only the preview is reduced: 3000 by 2000 scaled to
  // a width of 620 gives a height of 413.
  EXPECT_EQ(editor.TestPicture.size(), QSize(3000, 2000));
  EXPECT_EQ(editor.Preview.size(), QSize(620, 413));
  editor.BtRestore->click();
  // Restoring drops the edited frame, so the bar colour is gone from the preview while the same ad
  // is still shown.
  EXPECT_NE(At(editor.Preview, 300, 10), 0x010203u);
}

TEST(ImportOverlay, PhotoPreparationPaintsTheCopiedFrame) {
  OverlaySettings s;
  s.bottom_bar = true;
  s.bottom_colour = Qt::blue;
  const std::string jpeg = PrepareImportedPhoto(EncodeJpegImage(Grey(200, 100), 95), false, &s);
  QImage decoded;
  ASSERT_TRUE(DecodeJpegImage(jpeg, decoded));
  // Row 97 lies in the bottom band, which covers rows 90 to 99 of 100, and row 10 is outside it.
  // JPEG changes colours slightly, so the checks below use ranges and not exact values.
  const QColor bottom = decoded.pixelColor(100, 97), top = decoded.pixelColor(100, 10);
  EXPECT_GT(bottom.blue(), 200);
  EXPECT_LT(bottom.red(), 60);
  EXPECT_NEAR(top.red(), 128, 10);
}

}  // namespace
