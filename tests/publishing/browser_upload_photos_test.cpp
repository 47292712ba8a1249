/*
 * Checks how CaricaImmaginiBase64SuStringList turns an ad's stored photos into the base64 list
 * used for an upload: order, limit, shuffling, size filter, rescaling, border and name. The
 * fixture stores photos with different widths, so a decoded width tells which photo stands at
 * which place. Load calls the function with fixed values for the settings that the tests don't
 * vary. Where a photo must come through unchanged, its text is compared with the stored one.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

#include "core/database.h"
#include "publishing/upload_photos.h"
#include "support/temp_data_folder.h"

namespace {

std::string JpegBase64(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 95);
  return bytes.toBase64().toStdString();
}

QImage Decode(const std::string& base64) {
  return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(base64)));
}

// Tells the format by the first bytes of the decoded data. The hex escape ends before the P, which
// is not a hex digit.
bool IsPng(const std::string& base64) {
  return QByteArray::fromBase64(QByteArray::fromStdString(base64)).startsWith("\x89PNG");
}

class BrowserUploadPhotosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Photo k is 400 + 20 k pixels wide; indice 10 must come after 3 (numeric order).
    const std::vector<std::pair<int, int>> photos = {{3, 3}, {1, 1}, {10, 4}, {2, 2}};
    // Rows go in as 3, 1, 10, 2, so neither insertion order nor text order (1, 10, 2, 3) gives the
    // expected result.
    for (auto [indice, k] : photos) {
      std::string data = JpegBase64(400 + 20 * k, 300, Qt::gray);
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, ?)",
                        {"7", data, indice, ""});
      stored[k] = data;
    }
    // A photo too small to be used.
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, ?)",
                      {"7", JpegBase64(200, 80, Qt::gray), 11, ""});
    // A second ad with a single photo 500 pixels wide, the base for the percentages in the change
    // mode test.
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, ?)",
                      {"8", JpegBase64(500, 300, Qt::gray), 1, ""});
  }

  // The settings that the tests vary. The defaults ask for all photos, in order and without
  // changes.
  struct Options {
    bool random_order = false;
    bool name_flag = false;
    int limit = 0;
    bool logo_only_main = false;
    int random_order_count = 0;
    bool usable_only = false;
    std::string change_mode;
  };
  std::vector<std::string> Load(const Options& o, const std::string& ad = "7") {
    std::vector<std::string> photos;
    EXPECT_TRUE(CaricaImmaginiBase64SuStringList(*Database, ad, "Autosalone Rossi", photos, o.random_order,
                                                 o.name_flag, o.limit, 4, false, "", 45, 4, 0, Qt::white, Qt::black,
                                                 Qt::red, 40, "", o.logo_only_main, false, o.random_order_count,
                                                 o.usable_only, o.change_mode, false, 2));
    return photos;
  }
  static std::vector<int> Widths(const std::vector<std::string>& photos) {
    std::vector<int> widths;
    for (const auto& p : photos) widths.push_back(Decode(p).width());
    return widths;
  }

  TempDataFolder folder;
  TestDatabases databases{folder};
  // Indexed by k, which runs from 1 to 4, so element 0 stays empty.
  std::string stored[5];
};

TEST_F(BrowserUploadPhotosTest, PhotosComeInIndiceOrderUpToTheLimit) {
  // Without usable_only the 200 by 80 photo is delivered too, last because its indice is 11.
  EXPECT_EQ(Widths(Load({})), (std::vector<int>{420, 440, 460, 480, 200}));
  Options limited;
  limited.limit = 2;
  // Comparing the text itself shows that with these settings the photos are passed on without
  // being encoded again.
  EXPECT_EQ(Load(limited), (std::vector<std::string>{stored[1], stored[2]}));
  Options usable;
  usable.usable_only = true;
  EXPECT_EQ(Widths(Load(usable)), (std::vector<int>{420, 440, 460, 480}));
}

TEST_F(BrowserUploadPhotosTest, RandomOrderKeepsTheMainPhotoFirst) {
  Options o;
  o.random_order = true;
  o.usable_only = true;
  // Repeated because an even shuffle of four photos would put the main one first by chance once in
  // 4 times; five rounds in a row make that 1 in 1024.
  for (int round = 0; round < 5; ++round) {
    std::vector<int> widths = Widths(Load(o));
    ASSERT_EQ(widths.size(), 4u);
    EXPECT_EQ(widths[0], 420);
    // Sorting before the comparison shows that the shuffle neither lost nor doubled a photo,
    // whatever order it gave.
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<int>{420, 440, 460, 480}));
  }
  o.random_order_count = 2;
  std::vector<int> widths = Widths(Load(o));
  // The count of 2 applies to the photos after the main one, so three come back in all.
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_EQ(widths[0], 420);
}

TEST_F(BrowserUploadPhotosTest, ChangeModesRescaleAndConvert) {
  struct Case {
    std::string mode;
    int min_percent, max_percent;
    bool png;
  };
  // Each case gives the mode, the allowed range of the new width in percent, and whether the
  // result must be PNG. Mode 1 allows 325 to 405 pixels from 500; mode 3 keeps the width at 500
  // and changes only the format.
  for (const Case& c : {Case{"1", 65, 81, false}, Case{"2", 45, 61, false}, Case{"3", 100, 100, true},
                        Case{"4", 65, 81, true}}) {
    SCOPED_TRACE(c.mode);
    Options o;
    o.change_mode = c.mode;
    o.limit = 1;
    std::vector<std::string> photos = Load(o, "8");
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(IsPng(photos[0]), c.png);
    const QImage image = Decode(photos[0]);
    ASSERT_FALSE(image.isNull());
    // Multiplying both sides keeps the comparison in whole numbers, with no rounding from a
    // division.
    EXPECT_GE(image.width() * 100, 500 * c.min_percent);
    EXPECT_LE(image.width() * 100, 500 * c.max_percent);
  }
}

TEST_F(BrowserUploadPhotosTest, BorderAndNameGoOnTheFirstPhotoOnly) {
  Database->Execute("INSERT INTO table_bordo (idannuncio, spessore, colore) VALUES (?, ?, ?)",
                    {"7", "12", "$000000FF"});
  Options o;
  o.name_flag = true;
  o.logo_only_main = true;
  o.limit = 2;
  std::vector<std::string> photos = Load(o);
  ASSERT_EQ(photos.size(), 2u);
  // A point 2 pixels from the left edge and halfway down the 300-pixel photo lies on the border,
  // away from the corners. The limits below leave room for the colour shifts of lossy encoding.
  const QColor corner = Decode(photos[0]).pixelColor(2, 150);
  EXPECT_GT(corner.red(), 200);
  EXPECT_LT(corner.green(), 60);
  EXPECT_EQ(photos[1], stored[2]);  // untouched

  o.logo_only_main = false;
  photos = Load(o);
  // With the main-only setting off, the second photo is altered as well.
  EXPECT_NE(photos[1], stored[2]);
}

TEST_F(BrowserUploadPhotosTest, AFailedFillLeavesTheListAsItWas) {
  SqliteDb empty("");
  // An entry already in the list shows whether the failing call cleared it or added to it.
  std::vector<std::string> photos = {"prima"};
  EXPECT_FALSE(CaricaImmaginiBase64SuStringList(empty, "7", "", photos, false, false, 0, 0, false, "", 0, 0, 0,
                                                Qt::white, Qt::black, Qt::red, 40, "", false, false, 0, false, "",
                                                false, 0));
  EXPECT_EQ(photos, (std::vector<std::string>{"prima"}));
}

}  // namespace
