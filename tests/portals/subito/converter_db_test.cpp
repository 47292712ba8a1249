// The reference database MultiConverter.opt as the build makes it from data/.
#include <gtest/gtest.h>

#include <QComboBox>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/database.h"
#include "platform/app_paths.h"
#include "portals/subito/subito.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

// The test programs live in <build>/tests, the database and the tool in <build>.
fs::path BuildFolder() { return platform::ExecutableFolder().parent_path(); }

// Points the global ConverterDatabase at the built file for the length of a test, so that queries
// here and the combo-filling functions read the same data. TearDown puts the earlier database
// back.
class ConverterDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path file = BuildFolder() / "MultiConverter.opt";
    ASSERT_TRUE(fs::exists(file)) << file << " missing: build the converter_db target";
    saved = ConverterDatabase;
    ConverterDatabase = std::make_shared<SqliteDb>(file.string());
  }
  void TearDown() override { ConverterDatabase = saved; }

  // Returns the single value as text, which is why counts are compared with strings such as
  // "7904".
  std::string One(const std::string& sql, const SqlParams& params = {}) {
    return ConverterDatabase->Query(sql, params).Scalar();
  }

  std::shared_ptr<SqliteDb> saved;
};

TEST_F(ConverterDbTest, TablesHaveTheColumnsTheirReadersUse) {
  const std::map<std::string, std::vector<std::string>> tables = {
      {"table_region", {"regionecode", "regione", "provinciacode", "provincia", "cittacode", "citta"}},
      {"table_city", {"subitocode", "subitonome", "marketplacecode"}},
      {"istat_cap", {"cap", "istat"}},
      {"converter_auto",
       {"marca", "modello", "allestimento", "id_allestimento", "marcaname", "modelloname", "allestimentoname",
        "mg_marca", "mg_modello", "marcaaaannunci", "modelloaaannunci"}},
      {"converter_moto", {"marca", "modello", "marcaname", "modelloname", "mg_marca", "mg_modello"}},
      {"ricambio", {"id", "nome"}},
      {"bundle", {"id", "nome"}},
      {"table_auto_optional", {"codice", "nome"}},
  };
  for (const auto& [table, columns] : tables) {
    // A missing table stops the test, while missing columns are reported one by one with their
    // table's name.
    ASSERT_TRUE(ConverterDatabase->TableExists(table)) << table;
    for (const auto& column : columns) EXPECT_TRUE(ConverterDatabase->ColumnExists(table, column)) << table << "." << column;
  }
}

TEST_F(ConverterDbTest, EveryMunicipalityOnceInEveryGeographicTable) {
  // The total and the distinct count being equal proves that no town code is repeated in
  // table_region. For istat_cap only distinct town codes are counted, so a town may have several
  // postal codes there.
  EXPECT_EQ(One("SELECT COUNT(*) FROM table_region"), "7904");
  EXPECT_EQ(One("SELECT COUNT(DISTINCT cittacode) FROM table_region"), "7904");
  EXPECT_EQ(One("SELECT COUNT(*) FROM table_city"), "7904");
  EXPECT_EQ(One("SELECT COUNT(DISTINCT istat) FROM istat_cap"), "7904");
  EXPECT_EQ(One("SELECT COUNT(DISTINCT regionecode) FROM table_region"), "20");
  // Codes must keep their leading zeros: Torino is 001272, and stored as a number it would shrink
  // to the four characters 1272.
  EXPECT_EQ(One("SELECT COUNT(*) FROM table_region WHERE length(cittacode) <> 6"), "0");
}

TEST_F(ConverterDbTest, KnownTownsCarryTheirCodes) {
  struct Town {
    const char *istat, *name, *region, *region_name, *province_name, *cap;
  };
  // The region number is not the start of the town code: Torino is 001272 in region 2, Aosta
  // 007003 in region 1.
  const Town towns[] = {
      {"015146", "Milano", "4", "Lombardia", "Milano", "20121"},
      {"058091", "Roma", "11", "Lazio", "Roma", "00118"},
      {"001272", "Torino", "2", "Piemonte", "Torino", "10121"},
      {"007003", "Aosta", "1", "Valle d'Aosta", "Aosta", "11100"},
      {"082053", "Palermo", "20", "Sicilia", "Palermo", "90121"},
      {"092009", "Cagliari", "19", "Sardegna", "Cagliari", "09121"},
  };
  for (const auto& t : towns) {
    ResultTable r = ConverterDatabase->Query("SELECT * FROM table_region WHERE cittacode = ? LIMIT 1", {t.istat});
    // Must be fatal, because the checks below read row 0. Given the LIMIT it shows that the town
    // is present, not that it is unique.
    ASSERT_EQ(r.RowCount(), 1) << t.istat;
    EXPECT_EQ(r.Field(0, "citta"), t.name);
    EXPECT_EQ(r.Field(0, "regionecode"), t.region) << t.name;
    EXPECT_EQ(r.Field(0, "regione"), t.region_name);
    EXPECT_EQ(r.Field(0, "provincia"), t.province_name);
    // Goes from postal code to town, the reverse of the query above. Roma's 00118 also depends on
    // its zeros being kept.
    EXPECT_EQ(One("SELECT istat FROM istat_cap WHERE cap = ? LIMIT 1", {t.cap}), t.istat) << t.cap;
    EXPECT_EQ(One("SELECT subitonome FROM table_city WHERE subitocode = ?", {t.istat}), t.name);
  }
}

TEST_F(ConverterDbTest, LocationBoxesFromTheShippedFile) {
  QComboBox provinces;
  FillProvinceCombo("4", &provinces);
  ASSERT_EQ(provinces.count(), 12);
  EXPECT_EQ(provinces.itemText(0), "1 - Bergamo");
  // Provinces are numbered from 1 within their region, so index 7 carries number 8. That number,
  // together with region 4, is what the town box below is filled from.
  EXPECT_EQ(provinces.itemText(7), "8 - Milano");
  EXPECT_EQ(provinces.itemText(11), "12 - Varese");

  QComboBox towns;
  FillCityCombo("4", "8", &towns);
  EXPECT_EQ(towns.count(), 133);
  // findText gives -1 when the text is absent, so 0 or more means the town is listed.
  EXPECT_GE(towns.findText("015146 - Milano"), 0);

  // Covers the 20 region codes counted above, so that no choice of region leaves the province box
  // empty.
  for (int region = 1; region <= 20; ++region) {
    QComboBox box;
    FillProvinceCombo(std::to_string(region), &box);
    EXPECT_GT(box.count(), 0) << region;
  }
}

TEST_F(ConverterDbTest, VehicleMakesAndNameLists) {
  EXPECT_EQ(One("SELECT marcaname FROM converter_auto WHERE marca = ?", {"000083"}), "ALFA ROMEO");
  EXPECT_EQ(One("SELECT COUNT(*) FROM converter_auto WHERE marca = ?", {"000101"}), "1");
  EXPECT_EQ(One("SELECT marcaname FROM converter_moto WHERE marca = ?", {"000016"}), "Aprilia");
  // LIKE ignores case for ASCII letters in SQLite, so the spelling of the names in capitals or not
  // does not matter.
  EXPECT_NE(One("SELECT COUNT(*) FROM ricambio WHERE nome LIKE ?", {"%alternatore%"}), "0");
  EXPECT_NE(One("SELECT COUNT(*) FROM bundle WHERE nome LIKE ?", {"%panda%"}), "0");
}

TEST(MakeConverterDb, BrokenDataLeavesTheOldFileAlone) {
  const fs::path tool = BuildFolder() / "tools" / "make_converter_db";
  // Without this check a missing tool would also make the command fail, and the test would pass
  // for the wrong reason.
  ASSERT_TRUE(fs::exists(tool)) << tool;
  TempDataFolder folder;
  // The data folder holds this one small file and nothing else, which is not enough to build the
  // database.
  folder.Write("data/regions.tsv", "regionecode\tregione\tistat\n1\tValle d'Aosta\n");
  // The word "old" marks the earlier output, so any rewriting by the failed run shows up when it
  // is read back.
  const std::string output = folder.Write("out.opt", "old");
  const std::string command =
      "'" + tool.string() + "' '" + folder.file("data") + "' '" + output + "' 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(TempDataFolder::Read(output), "old");
  // A failed run must not leave its temporary file beside the output either.
  EXPECT_FALSE(fs::exists(output + ".tmp"));
}

}  // namespace
