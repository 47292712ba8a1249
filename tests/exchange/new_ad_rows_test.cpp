// Every ad an import makes gets one status row on every portal, the own web site's included,
// as the editor gives a new ad.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "core/database.h"
#include "core/text_helpers.h"
#include "exchange/import_profiles.h"
#include "exchange/vehicle_feeds.h"
#include "support/fake_http_server.h"
#include "support/temp_data_folder.h"

namespace {

// Imports one fixture for each listed profile and counts the rows that every new ad has in the
// portal tables. The fixture class supplies a photo server without handlers and an environment
// whose fetch functions return nothing, so ads are made while their photos cannot be had. A single
// test walks through the profiles on one database, emptying the ads and portal tables before each.
std::string Fixture(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path here = fs::path(__FILE__).parent_path() / "data" / name;
  if (here.is_absolute() && fs::exists(here)) return TempDataFolder::Read(here.string());
  for (fs::path dir = fs::current_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "tests/exchange/data" / name))
      return TempDataFolder::Read((dir / "tests/exchange/data" / name).string());
    // A root path is its own parent; without this check the climb would never end.
    if (dir == dir.parent_path()) break;
  }
  ADD_FAILURE() << "fixture not found: " << name;
  return {};
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Continues after the inserted text, so the replacement is not searched again.
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

// Used both to empty the tables and to check them, so a new portal has to be added here to be
// covered.
const char* const kPortalTables[] = {
    "table_ebay_annunci",       "table_tessivarno_annunci",
    "table_sitoweb_annunci",    "table_autoscout24_annunci",
    "table_idealista_annunci",  "table_multigestionalemotori_annunci",
    "table_marketplace_annunci", "table_instagram_annunci",
    "table_aaannunci_annunci"};

class NewAdRows : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};
  FakeHttpServer photos;  // answers 404 to every photo
  ImportInputs inputs;

  NewAdRows() {
    photos.Start();
    inputs.seller = {"3331", "Mario", "Lazio", "RM", "Roma"};
  }
  ImportEnvironment Env() {
    ImportEnvironment env;
    env.stop = std::make_shared<std::atomic<bool>>(false);
    // No value means no body was fetched, and the status rows must be there all the same.
    env.http_fetch = env.ics_fetch = env.file_fetch = [](const std::string&) -> std::optional<std::string> {
      return std::nullopt;
    };
    return env;
  }
  std::string Feed(const std::string& fixture) {
    const std::string base = photos.base_url();
    // The fixtures mark the server's address in three ways: with escaped slashes, with plain
    // slashes and as the bare word PHOTO.
    return Replace(Replace(Replace(Fixture(fixture), "http:\\/\\/HOST", base), "http://HOST", base), "PHOTO", base);
  }
};

TEST_F(NewAdRows, EveryProfileGivesEachNewAdARowOnEveryPortal) {
  const std::pair<const char*, const char*> cases[] = {
      {kProfileProdottoXml, "prodotti.xml"},       {kProfileRealEstateAtom, "annunci.atom"},
      {kProfileSemicolonCsv, "semicolon.csv"},     {kProfileCommaCsv, "comma.csv"},
      {kProfileJsonFeed, "annunci.json"},          {kProfileGenericCsv, "articoli.csv"},
      {kProfileTyresJson, "gomme.json"},           {kProfileGestionaleAuto, "gestionaleauto.xml"},
      {kProfileSuperGestionale, "supergestionale.xml"}};
  for (const auto& [profile, fixture] : cases) {
    SCOPED_TRACE(profile);
    Database->Execute("DELETE FROM table_annunci");
    // Emptied together with the ads: if an id is used again, a row left by the previous profile
    // would count for the new ad.
    for (const char* table : kPortalTables) Database->Execute(std::string("DELETE FROM ") + table);
    ImportReport report = RunImportProfile(profile, Feed(fixture), inputs, Env());
    // Without any ad the loop below would check nothing and still pass.
    ASSERT_GT(report.added, 0) << report.end_text;
    ResultTable ads = Database->Query("SELECT id, type FROM table_annunci");
    // The table was emptied first, so its row count has to equal the number reported as added.
    ASSERT_EQ(ads.RowCount(), report.added);
    for (int r = 0; r < ads.RowCount(); ++r) {
      const std::string id = ads.Field(r, "id");
      for (const char* table : kPortalTables)
        EXPECT_EQ(Database->Query(std::string("SELECT COUNT(*) FROM ") + table + " WHERE idannuncio = ?", {id})
                      .Scalar(),
                  "1")
            << table << " " << id;
      ResultTable site = Database->Query("SELECT status, categoria FROM table_sitoweb_annunci WHERE idannuncio = ?", {id});
      ASSERT_EQ(site.RowCount(), 1);
      EXPECT_EQ(site.Field(0, "status"), "Pronto per la pubblicazione");
      // The category comes from the ad's own type, so it is worked out for each ad and not fixed
      // per profile.
      EXPECT_EQ(site.Field(0, "categoria"), GetItemCode(ads.Field(r, "type")));
    }
  }
}

}  // namespace
