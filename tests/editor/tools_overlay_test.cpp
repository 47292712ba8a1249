/*
 * Exercises the two settings windows for what is drawn over ad photos: a logo and coloured text.
 * Values go from the widgets through BtSalvaClick into the settings file, which the tests read
 * back with a fresh IniFile. A chosen logo goes through SetLogoFile or a queued dialog reply and
 * ends as Logo.png in the data folder, the path the window then shows. The test buttons open a
 * viewer through a replaceable opener, so the tests can count viewers without the real one.
 */
#include <QPainter>
#include <QTest>

#include "core/photo_overlays.h"

#include "core/ini_file.h"
#include "core/settings_values.h"
#include "editor/form_colore_nome.h"
#include "editor/form_logo.h"
#include "platform/app_paths.h"
#include "tools_test_support.h"

class OverlayTest : public ToolsTest {
 protected:
  // An opener set by a test captures that test's locals by reference, so it must not outlive the
  // test.
  ~OverlayTest() override { SetAdPhotosOpener(nullptr); }
  TForm_Logo logo;
  TForm_ColoreNome colours;
};

TEST_F(OverlayTest, PreviewFitsTheBox) {
  // The smaller ratio sets the scale: 251/1000 = 0.251 against 163/500 = 0.326, so the height is
  // 500 * 0.251 = 125.5, cut to 125. A picture smaller than the box is not enlarged. For 200 x 800
  // the height decides: 200 * 163/800 = 40.75, cut to 40.
  EXPECT_EQ(LogoPreviewSize(1000, 500, 251, 163), QSize(251, 125));
  EXPECT_EQ(LogoPreviewSize(100, 100, 251, 163), QSize(100, 100));
  EXPECT_EQ(LogoPreviewSize(200, 800, 251, 163), QSize(40, 163));

  QImage picture(1000, 500, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  const std::string png = folder.file("scelto.png");
  ASSERT_TRUE(picture.save(QString::fromStdString(png)));
  ASSERT_TRUE(logo.SetLogoFile(png));
  // The window shows the copy in the data folder, not the file that was picked.
  EXPECT_EQ(logo.PathLogo->text().toStdString(), (platform::DataFolder() / "Logo.png").string());
  EXPECT_EQ(logo.Logo->pixmap().size(), QSize(251, 125));
}

TEST_F(OverlayTest, MissingSectionsGiveDefaultsAndSaveWritesKeys) {
  IniFile empty;
  logo.LoadSettings(empty);
  EXPECT_EQ(logo.Trasparenza->value(), 50);
  EXPECT_EQ(logo.Dimensione->value(), 7);
  EXPECT_EQ(logo.Allineamento->currentText().toStdString(), "Allinea al centro");
  // Transparency and alignment are moved off their defaults while the size is left alone, so the
  // save must write the untouched 7 as well.
  logo.Trasparenza->setValue(120);
  logo.Allineamento->setCurrentIndex(2);
  ASSERT_TRUE(logo.BtSalvaClick());
  // Read back with 0 as the fallback, which differs from the three expected values, so a key that
  // was not written fails the test.
  IniFile ini(SettingsFilePath());
  EXPECT_EQ(ini.ReadInteger("Logo", "alphalogo", 0), 120);
  EXPECT_EQ(ini.ReadInteger("Logo", "sizelogo", 0), 7);
  EXPECT_EQ(ini.ReadInteger("Logo", "allineamento", 0), 2);
}

TEST_F(OverlayTest, UnknownFontSelectsTheFirstAndSaveWritesColours) {
  colours.CaricaFont("Nessun Font Simile");
  ASSERT_GT(colours.ComboFont->count(), 0);
  EXPECT_EQ(colours.ComboFont->currentIndex(), 0);
  colours.ColoreSfondo->setColor(QColor(1, 2, 3));
  colours.Percentuale->setValue(35);
  ASSERT_TRUE(colours.BtSalvaClick());
  IniFile ini(SettingsFilePath());
  // The colour is written as hexadecimal with blue first and red last: red 1, green 2, blue 3 give
  // 00 03 02 01.
  EXPECT_EQ(ini.ReadString("Colori", "sfondo", ""), "$00030201");
  EXPECT_EQ(ini.ReadString("Colori", "percentuale", ""), "35");
  EXPECT_EQ(ini.ReadString("Colori", "fontname", ""), colours.ComboFont->currentText().toStdString());
}

TEST_F(OverlayTest, SecondTestLeavesOnlyOneViewer) {
  AddAd("Uno");
  // QPointer turns null when its widget is destroyed, which is how the test sees that the first
  // viewer has gone.
  std::vector<QPointer<QWidget>> opened;
  SetAdPhotosOpener([&](const std::string&, const std::string&) {
    auto* w = new QWidget;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    opened.emplace_back(w);
    return w;
  });
  logo.BtTestClick();
  logo.BtTestClick();
  // A widget closed with WA_DeleteOnClose is destroyed by a deferred delete, so the pending events
  // must run before the pointers are checked.
  Flush();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[0].isNull());
  EXPECT_FALSE(opened[1].isNull());
  delete opened[1].data();
  // The logo test draws only unsold ads.
  Database->Execute("UPDATE table_annunci SET datavendita = '2024-01-01'");
  QTest::mouseClick(logo.BtTest, Qt::LeftButton);
  EXPECT_EQ(opened.size(), 2u);
  // A test with no ad to show says so.
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Non c'è nessun annuncio in vendita su cui mostrare il test."});
  // The ad is still marked as sold, yet the colours test opens a viewer for it, unlike the logo
  // test.
  colours.BtTestClick();
  EXPECT_EQ(opened.size(), 3u);
  delete opened[2].data();
  Database->Execute("DELETE FROM table_annunci");
  QTest::mouseClick(colours.BtTest, Qt::LeftButton);
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_EQ(dialogs.Texts().back(), "Non c'è nessun annuncio su cui mostrare il test.");
}

// The dialog offers BMP files: a chosen BMP logo is previewed and drawn on the photos.
TEST_F(OverlayTest, ABmpLogoIsPreviewedAndDrawn) {
  QImage picture(1000, 500, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const std::string bmp = folder.file("marchio.bmp");
  ASSERT_TRUE(picture.save(QString::fromStdString(bmp), "BMP"));
  platform::DialogReply pick;
  pick.answer = platform::Answer::Ok;
  pick.files = {bmp};
  // The reply is queued before the click, because the click handler asks for the file before it
  // returns.
  dialogs.Push(pick);
  QTest::mouseClick(logo.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(logo.PathLogo->text().toStdString(), (platform::DataFolder() / "Logo.png").string());
  EXPECT_EQ(logo.Logo->pixmap().size(), QSize(251, 125));

  PhotoOverlaySettings overlay;
  overlay.Mode = 3;
  overlay.LogoFile = logo.PathLogo->text().toStdString();
  overlay.Opacity = 255;
  overlay.SizeLevel = 8;
  overlay.Alignment = 1;
  QImage photo;
  // The photo goes in as base64 JPEG and comes back the same way, so the result is decoded before
  // its pixels are read.
  ASSERT_TRUE(DecodeJpegImage(Base64Decode(ComposeAdImage(Base64EncodeString(Jpeg(400, 300, Qt::white)), overlay)),
                              photo));
  // The point (200, 150) is the centre of the 400 x 300 photo. JPEG shifts colours slightly, hence
  // bounds and not exact values. White also has a high red, so it is the low green that proves the
  // logo was drawn there.
  const QColor middle = photo.pixelColor(200, 150);
  EXPECT_GT(middle.red(), 200);
  EXPECT_LT(middle.green(), 60);

  // A file that is no BMP is refused and the logo stays.
  const std::string broken = folder.Write("rotto.bmp", "BM questo non è un bitmap");
  pick.files = {broken};
  dialogs.Push(pick);
  QTest::mouseClick(logo.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(dialogs.Texts().back(),
            "Il file scelto non contiene un'immagine BMP leggibile: il logo non è stato cambiato.");
  EXPECT_EQ(logo.PathLogo->text().toStdString(), (platform::DataFolder() / "Logo.png").string());
  EXPECT_EQ(logo.Logo->pixmap().size(), QSize(251, 125));
}

// A BMP logo kept in the settings by an older version is drawn from its PNG copy.
TEST_F(OverlayTest, ABmpLogoOfTheSettingsIsTakenAsItsPngCopy) {
  QImage picture(100, 50, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  const std::string bmp = (platform::DataFolder() / "Logo.bmp").string();
  ASSERT_TRUE(picture.save(QString::fromStdString(bmp), "BMP"));
  IniFile ini;
  ini.WriteString("Logo", "pathlogo", bmp);
  logo.LoadSettings(ini);
  logo.LoadLogo();
  EXPECT_EQ(logo.PathLogo->text().toStdString(), (platform::DataFolder() / "Logo.png").string());
  // 100 x 50 lies within the preview box, so the size is unchanged.
  EXPECT_EQ(logo.Logo->pixmap().size(), QSize(100, 50));
}

// A logo the photos could not be drawn with is refused when chosen, and the logo stays.
TEST_F(OverlayTest, ALogoThatCannotBeDrawnIsRefusedWhenChosen) {
  QImage picture(100, 100, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  const std::string good = folder.file("buono.png");
  ASSERT_TRUE(picture.save(QString::fromStdString(good)));
  ASSERT_TRUE(logo.SetLogoFile(good));
  const std::string kept = logo.PathLogo->text().toStdString();
  // The first three files have an accepted extension but cannot be read, and share one message.
  // The GIF is refused for its format, with a message of its own.
  const struct {
    const char* name;
    std::string file;
    const char* message;
  } cases[] = {
      {"png rotto", folder.Write("rotto.png", "non è un png"),
       "Il file scelto non contiene un'immagine leggibile: il logo non è stato cambiato."},
      {"jpg rotto", folder.Write("rotto.jpg", "non è un jpeg"),
       "Il file scelto non contiene un'immagine leggibile: il logo non è stato cambiato."},
      {"file mancante", folder.file("manca.png"),
       "Il file scelto non contiene un'immagine leggibile: il logo non è stato cambiato."},
      {"altro formato", folder.Write("logo.gif", "GIF89a"),
       "Il logo deve essere un'immagine BMP, PNG o JPG: il logo non è stato cambiato."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DialogReply pick;
    pick.answer = platform::Answer::Ok;
    pick.files = {c.file};
    dialogs.Push(pick);
    QTest::mouseClick(logo.BitBtn1, Qt::LeftButton);
    // back() on an empty vector is undefined, so a missing message has to end the test here.
    ASSERT_FALSE(dialogs.Texts().empty());
    EXPECT_EQ(dialogs.Texts().back(), c.message);
    EXPECT_EQ(logo.PathLogo->text().toStdString(), kept);
    EXPECT_EQ(logo.Logo->pixmap().size(), QSize(100, 100));
  }
  // The window could look unchanged while the stored file had been overwritten, so the file itself
  // is loaded too.
  QImage copy;
  ASSERT_TRUE(copy.load(QString::fromStdString(kept)));
  EXPECT_EQ(copy.size(), QSize(100, 100));
}
