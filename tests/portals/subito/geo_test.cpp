/*
 * Checks how FillProvinceCombo and FillCityCombo turn rows of table_region into "code - name"
 * items of a combo box. The fixture builds a small table_region in the converter database, with
 * rows out of order and repeated provinces, so sorting, de-duplication and the region filter all
 * show in the result.
 */
#include <gtest/gtest.h>

#include <QComboBox>

#include "core/database.h"
#include "portals/subito/subito.h"
#include "support/temp_data_folder.h"

namespace {

QStringList Items(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

class SubitoGeoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConverterDatabase->Execute(
        "CREATE TABLE table_region (id INTEGER PRIMARY KEY, regionecode INTEGER, regione TEXT, "
        "provinciacode INTEGER, provincia TEXT, cittacode TEXT, citta TEXT)");
    // Milano comes up three times to test that a province is listed once. Code 2 is Brescia in
    // region 4 but Firenze in region 9, so a province code means something only together with its
    // region.
    const char* rows[][6] = {
        {"4", "Lombardia", "10", "Pavia", "018110", "Pavia"},
        {"4", "Lombardia", "8", "Milano", "015146", "Milano"},
        {"4", "Lombardia", "2", "Brescia", "017029", "Brescia"},
        {"4", "Lombardia", "8", "Milano", "015002", "Abbiategrasso"},
        {"4", "Lombardia", "8", "Milano", "015059", "Cassano d'Adda"},
        {"9", "Toscana", "2", "Firenze", "048017", "Firenze"},
    };
    for (const auto& r : rows)
      ConverterDatabase->Execute(
          "INSERT INTO table_region (regionecode, regione, provinciacode, provincia, cittacode, citta) "
          "VALUES (?, ?, ?, ?, ?, ?)",
          {r[0], r[1], r[2], r[3], r[4], r[5]});
  }

  TempDataFolder folder;
  TestDatabases databases{folder, false};
};

TEST_F(SubitoGeoTest, ProvincesOnceEachInCodeOrderAfterTheExistingItems) {
  QComboBox box;
  box.addItem("già presente");
  FillProvinceCombo("4", &box);
  // The order is numeric: as text, "10 - Pavia" would come before "2 - Brescia".
  EXPECT_EQ(Items(box), QStringList({"già presente", "2 - Brescia", "8 - Milano", "10 - Pavia"}));
}

TEST_F(SubitoGeoTest, TownsOfOneProvinceByName) {
  QComboBox box;
  int changes = 0;
  // Connected before the fill, because the first item added to an empty QComboBox normally moves
  // the index from -1 to 0 and fires this signal.
  QObject::connect(&box, &QComboBox::currentIndexChanged, [&changes] { ++changes; });
  FillCityCombo("4", "8", &box);
  EXPECT_EQ(changes, 0);  // filling is not a choice: the change handler stays quiet
  EXPECT_EQ(Items(box),
            QStringList({"015002 - Abbiategrasso", "015059 - Cassano d'Adda", "015146 - Milano"}));
}

TEST_F(SubitoGeoTest, UnknownOrHostileCodesAddNothing) {
  // The codes with quotes must be compared as plain values; pasted into the SQL text, their OR
  // would match rows. The last pair has a known region, 9, but a province code that exists only
  // under region 4.
  const char* codes[][2] = {{"", ""}, {"21", "1"}, {"4\" OR 1=1 --", "8"}, {"4", "8\" OR \"1\"=\"1"}, {"9", "8"}};
  for (const auto& c : codes) {
    QComboBox towns;
    FillCityCombo(c[0], c[1], &towns);
    EXPECT_EQ(towns.count(), 0) << c[0] << " / " << c[1];
  }
  for (const char* region : {"", "21", "4\" OR 1=1 --", "4 OR 1=1"}) {
    QComboBox provinces;
    FillProvinceCombo(region, &provinces);
    EXPECT_EQ(provinces.count(), 0) << region;
  }
}

TEST_F(SubitoGeoTest, MissingTableIsSwallowed) {
  // With the table gone the queries fail, yet the callers must see no exception and keep the items
  // they had.
  ConverterDatabase->Execute("DROP TABLE table_region");
  QComboBox box;
  box.addItem("resta");
  EXPECT_NO_THROW(FillProvinceCombo("4", &box));
  EXPECT_NO_THROW(FillCityCombo("4", "8", &box));
  EXPECT_EQ(Items(box), QStringList({"resta"}));
}

}  // namespace
