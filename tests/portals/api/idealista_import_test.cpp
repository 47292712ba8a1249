// The Idealista import reads each property, its id and its photo list from the parsed answer:
// the same property stores the same values however its JSON is laid out.
#include <gtest/gtest.h>

#include <map>

#include "idealista_test_support.h"
#include "portals/api/idealista_import.h"
#include "support/bad_answers.h"

namespace {

using namespace idealista_test;
using Json = nlohmann::ordered_json;

// Runs the import against a fake property list and compares the rows it leaves in the database
// with fixed expectations. A test first sets the list answer, then runs the import to its end
// through a fake window, and only then reads the tables. One sample villa and its table of
// expected columns serve as the base; the tests vary its JSON layout, its id, its photo list or
// the whole answer.
class IdealistaImportTest : public IdealistaFixture {
 protected:
  void SetUp() override {
    IdealistaFixture::SetUp();
    SetSettingText("NumeroImportazioni", "2");
    SetSettingChecked("Syncresult", false);
  }
  // The import has finished when this returns, since events are pumped until the window reports
  // its end. A timeout after 15 seconds is recorded as a failure but still returns the window, so
  // the caller's checks run as well. The single property to import is set on the window, not in
  // the request.
  std::shared_ptr<FakeImporterWindow> Import(const std::string& only = "", bool details = false, bool photos_too = false) {
    auto window = std::make_shared<FakeImporterWindow>();
    window->only = only;
    ImportRequest request;
    request.Group = "Case";
    request.UpdateDetails = details;
    request.DownloadPhotos = photos_too;
    request.Window = window;
    CallPortalSlot("idealista", &PortalConnector::ImportStart, ConnectorSlot::ImportStart, request);
    EXPECT_TRUE(PumpUntil([&] { return window->ended.load(); }, 15000));
    return window;
  }
  void List(const std::string& properties) {
    api.Answer("GET", "/v1/properties",
               FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[" + properties + "]}"));
  }
  // What the import stored for the property: the ad, its Idealista row and its detail row.
  static std::map<std::string, std::string> Stored(const std::string& property_id) {
    std::map<std::string, std::string> out;
    const std::string ad =
        KitDatabase::Field("SELECT idannuncio FROM table_idealista_annunci WHERE adid = ?", {property_id});
    // With no row for the property the map stays empty, so a comparison with the expected columns
    // fails as a whole.
    if (ad.empty()) return out;
    for (const char* c : {"titolo", "testo", "type", "prezzo", "map"})
      out[c] = KitDatabase::Field(std::string("SELECT ") + c + " FROM table_annunci WHERE id = ?", {ad});
    for (const char* c : {"agente", "categoria"}) out[c] = Column(ad, c);
    // Seven characters keep "Attivo " and cut off the date and time after it, which differ from
    // run to run.
    out["status"] = Column(ad, "status").substr(0, 7);
    for (const char* c : {"vendesi", "superficie", "locali", "piano", "bagni", "riscaldamento", "classe", "parcheggio",
                          "optional", "condizioni", "indirizzo", "civico", "mqutilizzabili", "parcheggioincluso"})
      out[c] = KitDatabase::Field(std::string("SELECT ") + c + " FROM table_appartamenti WHERE idannuncio = ?", {ad});
    return out;
  }
};

// A villa as the portal lists it, in the order and form the program writes its properties.
Json Villa() {
  // An ordered JSON object keeps its keys in the order they are assigned, so the order of these
  // lines is the order in the dumped text.
  Json p;
  p["propertyId"] = 9002;
  p["contactId"] = 555;
  p["state"] = "active";
  p["type"] = "house";
  p["address"] = {{"streetName", "Via Verdi"}, {"streetNumber", "12"}, {"postalCode", ""}, {"floor", "1"},
                  {"latitude", 45.1}, {"longitude", 9.25}};
  // The key "type" occurs here, in the property itself and in the operation, with the values
  // villa, house and sale, so its meaning depends on the object that holds it.
  p["features"] = {{"type", "villa"},          {"areaConstructed", 180},     {"bathroomNumber", 2},
                   {"rooms", 6},               {"balcony", true},            {"garden", true},
                   {"conditionedAir", true},   {"parkingAvailable", true},   {"conservation", "fullyReformed"},
                   {"areaUsable", 150},        {"parkingIncludedInPrice", true},
                   {"heatingType", "individual_gas"}, {"energyCertificateRating", "B"},
                   {"equipment", "equipped_kitchen_and_furnished"}};
  p["operation"] = {{"price", 420000}, {"type", "sale"}};
  p["descriptions"] = Json::array({{{"language", "it"}, {"text", "Villa luminosa\nCon giardino"}}});
  return p;
}

// These values belong to Villa() and must change together with it. For example, areaConstructed
// 180 is stored as superficie "180", rating B as classe "700 - B", and the line feed in the
// description as a carriage return plus line feed.
const std::map<std::string, std::string> kVillaStored = {
    {"titolo", "Villa a  ()"}, {"testo", "Villa luminosa\r\nCon giardino"}, {"type", "29 - Ville singole e a schiera"},
    {"prezzo", "420000"}, {"map", "45.1,9.25,1"}, {"agente", "555"}, {"categoria", "29 - Ville singole e a schiera"},
    {"status", "Attivo "}, {"vendesi", "-1"}, {"superficie", "180"}, {"locali", "6"}, {"piano", "5 - 1"},
    {"bagni", "2 - 2"}, {"riscaldamento", "2 - Autonomo"}, {"classe", "700 - B"}, {"parcheggio", "01100"},
    {"optional", "11011000"}, {"condizioni", "20 - Ottimo - ristrutturato"}, {"indirizzo", "Via Verdi"},
    {"civico", "12"}, {"mqutilizzabili", "150"}, {"parcheggioincluso", "-1"}};

// The same villa in other well-formed layouts stores the same values; only what it says
// differently (an escaped text) is stored differently.
TEST_F(IdealistaImportTest, APropertyStoresTheSameValuesWhateverItsLayout) {
  // The differs map holds just the columns whose value departs from kVillaStored; an empty map
  // expects the very same row.
  struct Case {
    std::string name, text;
    std::map<std::string, std::string> differs;
  };
  std::vector<Case> cases;
  cases.push_back({"as the program writes it", Villa().dump(), {}});
  cases.push_back({"pretty-printed", Villa().dump(2), {}});
  {
    // The keys in another order: the features (with their own type) before the property's type.
    Json p = Villa(), q;
    // Here the first "type" in the text is the operation's "sale" and the next the features'
    // "villa"; the property's own "house" comes last.
    for (const char* key : {"descriptions", "operation", "features", "address", "state", "type", "contactId",
                            "propertyId"})
      q[key] = p[key];
    cases.push_back({"keys in another order", q.dump(), {}});
  }
  {
    // Keys of an unrelated object before the real ones, and a nested object closing the address.
    Json p = Villa(), q;
    q["propertyId"] = p["propertyId"];
    // Each decoy differs from the real value, so a reader that takes the first key of that name is
    // caught: it would store price 1 instead of 420000, or 1 room instead of 6.
    q["stats"] = {{"price", 1}, {"state", "inactive"}, {"type", "garage"}, {"rooms", 1}, {"contactId", 9},
                  {"balcony", false}, {"conservation", "toRestore"}};
    for (auto it = p.begin(); it != p.end(); ++it)
      if (it.key() != "propertyId") q[it.key()] = it.value();
    q["address"]["geo"] = {{"zone", "nord"}};
    cases.push_back({"an object before the real keys", q.dump(), {}});
  }
  {
    Json p = Villa();
    // Ids change from number to text, street number and floor from text to number; the stored
    // columns must not show it, so civico is still "12".
    p["propertyId"] = "9002";
    p["contactId"] = "555";
    p["address"]["streetNumber"] = 12;
    p["address"]["floor"] = 1;
    cases.push_back({"numbers as texts and texts as numbers", p.dump(), {}});
  }
  {
    Json p = Villa();
    // The quote followed by a closing brace inside a text looks like the end of the object to a
    // reader that does not follow escapes.
    p["address"]["streetName"] = "Piazza \"Libertà\", lato sud";
    p["descriptions"][0]["text"] = "Villa \"Aurora\"} è luminosa\nCon giardino";
    cases.push_back({"escaped quotes and unicode escapes",
                     p.dump(-1, ' ', true),
                     {{"indirizzo", "Piazza \"Libertà\", lato sud"},
                      {"testo", "Villa \"Aurora\"} è luminosa\r\nCon giardino"}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.text);
    // Without its Idealista row the property is unknown again, so every case has to add exactly
    // one ad and cannot pass on the values of the case before.
    Database->Execute("DELETE FROM table_idealista_annunci WHERE adid = '9002'");
    List(c.text);
    auto window = Import();
    std::map<std::string, std::string> expected = kVillaStored;
    for (const auto& [column, value] : c.differs) expected[column] = value;
    EXPECT_EQ(Stored("9002"), expected);
    EXPECT_NE(window->end_text.find("Aggiunti 1 annunci"), std::string::npos) << window->end_text;
  }
}

// Importing one property finds it by the id of the parsed property, however it is written.
TEST_F(IdealistaImportTest, OnePropertyIsFoundByItsParsedId) {
  // The unwanted property comes first and has a numeric id, while the wanted one has its id as
  // text; importing the whole list or just its first entry would create a row for 9001.
  Json other = Villa();
  other["propertyId"] = 9001;
  Json wanted = Villa();
  wanted["propertyId"] = "9002";
  List(other.dump(2) + "," + wanted.dump(2));
  auto window = Import("9002");
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_annunci WHERE adid = '9001'"), "0");
  EXPECT_EQ(Stored("9002"), kVillaStored);
}

// The photo list is read from the parsed answer; a list naming no image takes no photo away.
TEST_F(IdealistaImportTest, ThePhotoListIsReadFromTheParsedAnswer) {
  // Tying the flat to 9002 makes the import treat the listed villa as this ad, and the 'OLD' row
  // below marks the photo it already has.
  SetPublished(flat, "9002");
  Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, 'OLD', 1, '')",
                    {flat});
  List(Villa().dump());
  photos.Answer("GET", "/a.jpg", {200, KitJpeg(300, 200, Qt::blue), "image/jpeg"});
  photos.Answer("GET", "/b.jpg", {200, KitJpeg(300, 200, Qt::red), "image/jpeg"});
  std::string escaped = photos.Url("/b.jpg");
  // Every slash becomes the six characters of its unicode escape, so the search resumes six places
  // further on.
  for (size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 6))
    escaped.replace(at, 1, "\\u002F");
  const std::string photos_sql = "SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?";
  const std::string old_sql = "SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ? AND data = 'OLD'";
  // An empty image list and an answer without the member are both tried; neither may remove the
  // old photo.
  for (const std::string list : {std::string("{\"message\":\"successful operation\",\"images\":[]}"),
                                 std::string("{\"message\":\"successful operation\"}")}) {
    SCOPED_TRACE(list);
    api.Answer("GET", "/v1/properties/9002/images", FakeAnswer::Json(list));
    Import("", false, true);
    EXPECT_EQ(KitDatabase::Field(old_sql, {flat}), "1");
  }
  api.Answer("GET", "/v1/properties/9002/images",
             FakeAnswer::Json("{\n  \"message\" : \"successful operation\",\n  \"images\" : [\n    {\n      \"imageId\" : "
                              "1,\n      \"url\" : \"" + photos.Url("/a.jpg") +
                              "\"\n    },\n    {\"label\" : \"unknown\", \"url\":\"" + escaped + "\"}\n  ]\n}"));
  Import("", false, true);
  // A count of 2 could also be the old photo plus one new one, so the old row is checked
  // separately.
  EXPECT_EQ(KitDatabase::Field(photos_sql, {flat}), "2");
  EXPECT_EQ(KitDatabase::Field(old_sql, {flat}), "0");
  EXPECT_EQ(photos.Count("GET", "/a.jpg"), 1u);
  EXPECT_EQ(photos.Count("GET", "/b.jpg"), 1u);
}

// A list that is not one, or lists nothing, imports nothing and changes no row.
TEST_F(IdealistaImportTest, ABadOrEmptyListChangesNoRow) {
  SetPublished(flat, "9002");
  // The slow reply of 1600 ms set below must stay longer than this one second, or it would arrive
  // in time and count as a good answer.
  IdealistaTiming().RequestTimeoutSeconds = 1;
  const std::string ads = KitDatabase::Field("SELECT COUNT(*) FROM table_annunci");
  const std::string row_sql = "SELECT status || '|' || adid || '|' || pagina FROM table_idealista_annunci WHERE idannuncio = ?";
  const std::string row = KitDatabase::Field(row_sql, {flat});
  BadAnswerContext context;
  // The body lists the very property the flat is published as, so an answer wrongly accepted would
  // alter an existing ad.
  context.GoodBody = "{\"message\":\"successful operation\",\"properties\":[" + Villa().dump() + "]}";
  context.ContentType = "application/json";
  context.SlowReplyMs = 1600;
  std::vector<BadAnswer> cases = BadAnswers(context);
  cases.push_back({"empty list", FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[]}")});
  for (const BadAnswer& bad : cases) {
    SCOPED_TRACE(bad.Name);
    api.Answer("GET", "/v1/properties", bad.Answer);
    // Details and photos are both switched on so that a wrongly accepted villa leaves traces:
    // superficie would go from 85 to 180, and its image list would be requested.
    auto window = Import("", true, true);
    EXPECT_FALSE(window->imported_any);
    EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_annunci"), ads);
    EXPECT_EQ(KitDatabase::Field(row_sql, {flat}), row);
    EXPECT_EQ(KitDatabase::Field("SELECT superficie FROM table_appartamenti WHERE idannuncio = ?", {flat}), "85");
  }
  EXPECT_EQ(api.Count("GET", "/v1/properties/9002/images"), 0u);
}

}  // namespace
