// Idealista: import, agents, verify, deactivation, reactivation and the matching list, against a
// fake partner API.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "idealista_test_support.h"
#include "support/attack_support.h"
#include "portals/api/idealista_import.h"
#include "publishing/form_abbina.h"
#include "options/form_opzioni.h"

namespace {

using namespace idealista_test;

// Shared ground for the import, agent, verify, deactivation and matching tests: it fixes two
// settings, runs a whole import in one call and finds the newest status panel still open. The
// tests set the fake server's answers first, then start an operation and pump events until it
// reports its end, and only then read the database, the recorded requests and the dialogs.
class IdealistaOperationsTest : public IdealistaFixture {
 protected:
  // The base set-up runs first, so the two settings are written on top of what it prepared. Tests
  // that need another value write it again themselves.
  void SetUp() override {
    IdealistaFixture::SetUp();
    SetSettingText("NumeroImportazioni", "2");
    SetSettingChecked("Syncresult", true);
  }
  // Starts the import through the connector slot and pumps events until the window reports the
  // end. A timeout is only an EXPECT, since gtest's ASSERT macros need a function returning void;
  // the caller still gets the window and its own checks run on whatever arrived.
  std::shared_ptr<FakeImporterWindow> Import(bool details = false, bool photos_too = false) {
    auto window = std::make_shared<FakeImporterWindow>();
    ImportRequest request;
    request.UpdateDetails = details;
    request.DownloadPhotos = photos_too;
    request.Group = "Case";
    // The window is held both by the request and by the returned pointer, so its texts and rows
    // can be read after the run has finished.
    request.Window = window;
    CallPortalSlot("idealista", &PortalConnector::ImportStart, ConnectorSlot::ImportStart, request);
    EXPECT_TRUE(PumpUntil([&] { return window->ended.load(); }, 15000));
    return window;
  }
  // Searches from the newest panel back and skips entries whose form is already gone. It returns
  // null when none is left, so callers that poll it must test the pointer before reading a label.
  TForm_Status* LastPanel() {
    for (auto it = OpenStatusForms.rbegin(); it != OpenStatusForms.rend(); ++it)
      if (!it->isNull()) return *it;
    return nullptr;
  }
};

// One bare property object, to be wrapped in a page by each test. Several values lie past the end
// of a choice list: 12 rooms become "Più di 10" and 5 bathrooms "4 - Più di 3". Other tests swap
// parts of it by text search, so "active" must first occur as the state and the bathroom number
// must stay written as it is.
const char* const kFlatProperty =
    "{\"propertyId\":9001,\"contactId\":555,\"state\":\"active\",\"type\":\"flat\","
    "\"address\":{\"streetName\":\"Via Verdi\",\"streetNumber\":\"3\",\"postalCode\":\"\",\"country\":\"Italy\","
    "\"latitude\":45.1,\"longitude\":9.2},"
    "\"features\":{\"areaConstructed\":95,\"bathroomNumber\":5,\"rooms\":12,\"floor\":\"bj\",\"balcony\":true,"
    "\"liftAvailable\":true,\"parkingAvailable\":true,\"conservation\":\"good\",\"energyCertificateRating\":\"A+\"},"
    "\"operation\":{\"price\":250000,\"type\":\"sale\"},"
    "\"descriptions\":[{\"language\":\"it\",\"text\":\"Luminoso \\\"attico\\\"\\nCon terrazzo\"}]}";

TEST_F(IdealistaOperationsTest, ImportsAPropertyAndLeavesOutAnErrorPageAmongItsPhotos) {
  api.Answer("GET", "/v1/properties",
             FakeAnswer::Json(std::string("{\"message\":\"successful operation\",\"properties\":[") + kFlatProperty +
                              "]}"));
  // The middle answer has status 200 but carries HTML, so the status code alone cannot tell it
  // from a photo; the content has to be examined.
  photos.Answer("GET", "/a.jpg", {200, KitJpeg(400, 300, Qt::blue), "image/jpeg"});
  photos.Answer("GET", "/broken.jpg", {200, "<html><body>503 Service Unavailable</body></html>", "text/html"});
  photos.Answer("GET", "/c.jpg", {200, KitJpeg(300, 200, Qt::green), "image/jpeg"});
  // The image addresses point at the second fake server, which keeps the photo downloads countable
  // apart from the API requests.
  api.Answer("GET", "/v1/properties/9001/images",
             FakeAnswer::Json("{\"message\":\"successful operation\",\"images\":[{\"url\":\"" +
                              photos.Url("/a.jpg") + "\"},{\"url\":\"" + photos.Url("/broken.jpg") +
                              "\"},{\"url\":\"" + photos.Url("/c.jpg") + "\"}]}"));
  auto window = Import();

  // The portal row ties the remote id to the local ad id that all later queries use. Without it
  // they would compare against nothing, hence the ASSERT.
  const std::string id = KitDatabase::Field("SELECT idannuncio FROM table_idealista_annunci WHERE adid = '9001'");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(KitDatabase::Field("SELECT type FROM table_annunci WHERE id = ?", {id}), "7 - Appartamenti");
  EXPECT_EQ(KitDatabase::Field("SELECT prezzo FROM table_annunci WHERE id = ?", {id}), "250000");
  // The JSON text holds escaped quotes and a single line feed; the stored ad has plain quotes and
  // a carriage return plus line feed.
  EXPECT_EQ(KitDatabase::Field("SELECT testo FROM table_annunci WHERE id = ?", {id}),
            "Luminoso \"attico\"\r\nCon terrazzo");
  EXPECT_EQ(KitDatabase::Field("SELECT gruppo FROM table_annunci WHERE id = ?", {id}), "Case");
  // Latitude and longitude are joined with commas and a closing 1 that is not part of the answer:
  // 45.1 and 9.2 give "45.1,9.2,1".
  EXPECT_EQ(KitDatabase::Field("SELECT map FROM table_annunci WHERE id = ?", {id}), "45.1,9.2,1");
  EXPECT_EQ(Column(id, "agente"), "555");
  // rfind with position 0 tests only the beginning, so whatever follows "Attivo " may vary from
  // run to run.
  EXPECT_EQ(Column(id, "status").rfind("Attivo ", 0), 0u);
  EXPECT_EQ(KitDatabase::Field("SELECT locali FROM table_appartamenti WHERE idannuncio = ?", {id}), "Più di 10");
  EXPECT_EQ(KitDatabase::Field("SELECT piano FROM table_appartamenti WHERE idannuncio = ?", {id}), "4 - 0");
  EXPECT_EQ(KitDatabase::Field("SELECT bagni FROM table_appartamenti WHERE idannuncio = ?", {id}), "4 - Più di 3");
  EXPECT_EQ(KitDatabase::Field("SELECT classe FROM table_appartamenti WHERE idannuncio = ?", {id}), "500 - A+");
  // Both option fields are strings of 0 and 1 compared in full, so a flag written one position off
  // fails the test even if the number of ones is right.
  EXPECT_EQ(KitDatabase::Field("SELECT optional FROM table_appartamenti WHERE idannuncio = ?", {id}), "10100000");
  EXPECT_EQ(KitDatabase::Field("SELECT parcheggio FROM table_appartamenti WHERE idannuncio = ?", {id}), "01100");
  EXPECT_EQ(KitDatabase::Field("SELECT status FROM table_sitoweb_annunci WHERE idannuncio = ?", {id}),
            "Pronto per la pubblicazione");
  // One status row on every portal, as a new ad of the editor has.
  for (const char* table : {"table_ebay_annunci", "table_tessivarno_annunci", "table_sitoweb_annunci",
                            "table_autoscout24_annunci", "table_idealista_annunci",
                            "table_multigestionalemotori_annunci", "table_marketplace_annunci",
                            "table_instagram_annunci", "table_aaannunci_annunci"})
    EXPECT_EQ(KitDatabase::Field(std::string("SELECT COUNT(*) FROM ") + table + " WHERE idannuncio = ?", {id}), "1")
        << table;
  // Two real photos, numbered without a gap; the error page is not a photo.
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {id}), "2");
  // Count and maximum are needed together: had the error page used up number 2, the green photo
  // would be stored as 3 while the count stayed at 2.
  EXPECT_EQ(KitDatabase::Field("SELECT MAX(indice) FROM dbfoto.table_foto WHERE idannuncio = ?", {id}), "2");
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_fotosmall2 WHERE idannuncio = ?", {id}), "2");
  // An answer that is not an image is asked for again, five requests in total, before the photo is
  // given up. A change to the number of attempts has to be carried over here.
  EXPECT_EQ(photos.Count("GET", "/broken.jpg"), 5u);
  // A missing photo warns the seller but does not fail the import: the property still counts as
  // added below.
  EXPECT_TRUE(dialogs.WasAsked(
      "Uno o più annunci potrebbero aver avuto un problema con l'importazione delle foto, verifica che siano presenti."));
  EXPECT_NE(window->end_text.find("Aggiunti 1 annunci"), std::string::npos) << window->end_text;
  EXPECT_TRUE(window->imported_any);
}

// A number far out of range leaves its field empty; the property comes in with the rest.
TEST_F(IdealistaOperationsTest, AnOutOfRangeBathroomNumberLeavesOnlyThatFieldEmpty) {
  std::string property = kFlatProperty;
  // 18 is the length of the replaced text, quotes, colon and digit included. The 46 nines are
  // still valid JSON but do not fit a 64-bit integer, so the list parses and only the conversion
  // of this one value can fail.
  property.replace(property.find("\"bathroomNumber\":5"), 18,
                   "\"bathroomNumber\":" + std::string(46, '9'));
  api.Answer("GET", "/v1/properties",
             FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[" + property + "]}"));
  auto window = Import();
  const std::string id = KitDatabase::Field("SELECT idannuncio FROM table_idealista_annunci WHERE adid = '9001'");
  ASSERT_FALSE(id.empty()) << window->end_text;
  EXPECT_EQ(KitDatabase::Field("SELECT bagni FROM table_appartamenti WHERE idannuncio = ?", {id}), "");
  // Rooms and energy class have the same values as in the plain import, which shows that the bad
  // number does not disturb the fields around it.
  EXPECT_EQ(KitDatabase::Field("SELECT locali FROM table_appartamenti WHERE idannuncio = ?", {id}), "Più di 10");
  EXPECT_EQ(KitDatabase::Field("SELECT classe FROM table_appartamenti WHERE idannuncio = ?", {id}), "500 - A+");
  EXPECT_NE(window->end_text.find("Aggiunti 1 annunci"), std::string::npos) << window->end_text;
}

// A list of more properties than an import takes: the first ones are imported, the rest is
// left out with a message, each property is read once, and the window gets one row each.
TEST_F(IdealistaOperationsTest, AListPastTheLimitImportsTheFirstPropertiesAndSaysSo) {
  SetSettingText("NumeroImportazioni", "7");
  // The assignment goes through the reference that IdealistaTiming() returns, so it reaches the
  // run started below. With this many properties, longer pauses could use up the time limit of the
  // wait.
  IdealistaTiming().PollMs = 1;
  const size_t count = kIdealistaMaxImportedProperties + 60000;
  std::string page = "{\"message\":\"successful operation\",\"properties\":[";
  // The loop writes count objects and the next line adds one more without a comma, so the list
  // holds count + 1. With count at the limit plus 60000, the message must speak of 60001
  // properties left out.
  for (size_t i = 0; i < count; ++i) page += "{\"propertyId\":1,\"x\":0},";
  page += "{\"propertyId\":1}]}";
  // Guards the premise of the test. Each repeated object takes 23 characters, so the 60000 extra
  // ones alone make about 1.38 million.
  ASSERT_GT(page.size(), 1000000u);
  api.Answer("GET", "/v1/properties", FakeAnswer::Json(page));
  const std::string ads = KitDatabase::Field("SELECT COUNT(*) FROM table_annunci");
  // The import is started by hand here because the helper's wait of 15000 is too short a limit for
  // a list of this size.
  auto window = std::make_shared<FakeImporterWindow>();
  ImportRequest request;
  request.Window = window;
  CallPortalSlot("idealista", &PortalConnector::ImportStart, ConnectorSlot::ImportStart, request);
  ASSERT_TRUE(PumpUntil([&] { return window->ended.load(); }, 120000));
  const std::string left_out = "L'elenco di Idealista contiene troppi immobili: sono stati importati solo i primi " +
                               std::to_string(kIdealistaMaxImportedProperties) + ", gli altri " +
                               std::to_string(count + 1 - kIdealistaMaxImportedProperties) + " non sono stati letti.";
  // The notice about the left-out properties has to open the final text, not merely occur in it;
  // other results may follow.
  EXPECT_EQ(window->end_text.rfind("Status : " + left_out, 0), 0u) << window->end_text;
  EXPECT_TRUE(dialogs.WasAsked(left_out));
  {
    // The rows are shared with the running import, so they are read under the window's own mutex.
    // The inner block releases it again before the other checks.
    std::lock_guard<std::mutex> lock(window->mutex);
    EXPECT_EQ(window->rows.size(), kIdealistaMaxImportedProperties);
  }
  EXPECT_EQ(api.Count("GET", "/v1/properties"), 1u);
  // These bare objects carry no details, and no ad is created from them: the window shows a row
  // for each property taken while the ad table keeps its earlier count.
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_annunci"), ads);
  // The bound covers the whole process, so an import that kept a fully parsed tree of the huge
  // list in memory would risk going over it.
  EXPECT_LT(ResidentMegabytes(), 400);
}

// A list nested far deeper than a real one is refused as unreadable; nothing is imported.
TEST_F(IdealistaOperationsTest, ADeeplyNestedListIsRefused) {
  // The brackets are balanced and therefore correct JSON; depth is the only ground for refusing
  // them. A good property stands before them in the list, so the test also shows that the readable
  // part is not imported on its own.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  api.Answer("GET", "/v1/properties",
             FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[" + std::string(kFlatProperty) +
                              "," + deep + "]}"));
  auto window = Import();
  EXPECT_EQ(window->end_text, "Status : Errore nella lettura degli annunci da idealista (risposta non valida)");
  EXPECT_TRUE(dialogs.WasAsked("Errore nella lettura degli annunci da idealista (risposta non valida)"));
  EXPECT_TRUE(window->rows.empty());
  // The good property must not have reached the database, even though it comes first in the text.
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_annunci WHERE adid = '9001'"), "0");
  EXPECT_FALSE(window->imported_any);
}

// Needs no fixture, because the reader works on text alone: it cuts a run of JSON documents into
// one string per object that has a propertyId.
TEST(IdealistaPropertyListReader, GivesEachPropertyAsItsWholeObject) {
  // The input is three documents in a row: two pages and a bare, loosely spaced array. Property 3
  // has an escaped "propertyId" inside a string, which must not count as a key, and holds property
  // 4 as a nested object. That makes five properties in all.
  const std::string two_pages =
      R"({"message":"successful operation","properties":[{"propertyId":1,"type":"flat","x":{"y":1}},)"
      R"({"propertyId":2,"type":"land"}]} {"properties":[{"a":"\"propertyId\":9","propertyId":3,)"
      R"("sub":{"propertyId":4,"type":"room"},"tail":1}]})"
      "\n[ {\n  \"type\" : \"garage\",\n  \"propertyId\" : 5\n} ]";
  // The limit of 10 is above the five present, so nothing is cut and Total equals the number of
  // strings returned.
  const IdealistaPropertyList list = IdealistaReadPropertyList(two_pages, 10);
  ASSERT_TRUE(list.Readable);
  EXPECT_EQ(list.Total, 5u);
  ASSERT_EQ(list.Properties.size(), 5u);
  EXPECT_EQ(list.Properties[0], R"({"propertyId":1,"type":"flat","x":{"y":1}})");
  EXPECT_EQ(list.Properties[1], R"({"propertyId":2,"type":"land"})");
  // The enclosing object comes out whole, nested part and tail included, and before the nested
  // one. Ordering by closing brace would put property 4 ahead of property 3.
  EXPECT_EQ(list.Properties[2], R"({"a":"\"propertyId\":9","propertyId":3,"sub":{"propertyId":4,"type":"room"},"tail":1})");
  EXPECT_EQ(list.Properties[3], R"({"propertyId":4,"type":"room"})");
  // Property 3 has no type of its own, so its text is empty; "room" belongs to the object nested
  // in it and must not be picked up.
  const std::vector<std::pair<std::string, std::string>> read = {{"1", "flat"}, {"2", "land"}, {"3", ""},
                                                                 {"4", "room"}, {"5", "garage"}};
  for (size_t i = 0; i < read.size(); ++i) {
    // Each returned string has to parse by itself, since the callers get text and not a tree.
    const IdealistaJson property = IdealistaParse(list.Properties[i]);
    EXPECT_EQ(IdealistaPropertyId(property), read[i].first);
    EXPECT_EQ(IdealistaValueText(IdealistaMember(property, "type")), read[i].second);
  }
  // With a limit of 1 only the first string is kept, yet Total still counts all five. The
  // difference between the two gives the number of properties left out.
  const IdealistaPropertyList first = IdealistaReadPropertyList(two_pages, 1);
  EXPECT_EQ(first.Total, 5u);
  ASSERT_EQ(first.Properties.size(), 1u);
  EXPECT_EQ(first.Properties[0], list.Properties[0]);

  // Five ways to be unreadable: brackets left open after a complete property, stray text behind a
  // complete object, a string cut off, a bracket closed by the wrong kind, and balanced brackets
  // nested 65 deep.
  for (const std::string bad : {std::string(R"({"properties":[{"propertyId":1})"), std::string(R"({"a":1} x)"),
                                std::string(R"({"a":"cut)"), std::string(R"({"a":1]})"),
                                std::string(65, '[') + std::string(65, ']')}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IdealistaReadPropertyList(bad, 10).Readable);
  }
}

TEST_F(IdealistaOperationsTest, AnInactivePropertyComesWithoutPhotos) {
  std::string property = kFlatProperty;
  // The eight characters replaced are the word with its two quotes. The first match is the state,
  // which precedes every other value in the constant.
  property.replace(property.find("\"active\""), 8, "\"inactive\"");
  api.Answer("GET", "/v1/properties",
             FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[" + property + "]}"));
  Import();
  const std::string id = KitDatabase::Field("SELECT idannuncio FROM table_idealista_annunci WHERE adid = '9001'");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Column(id, "status"), "In revisione o non attivo");
  // The photo list is not even requested for an inactive property, so the empty photo table is not
  // the result of failed downloads.
  EXPECT_EQ(api.Count("GET", "/v1/properties/9001/images"), 0u);
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {id}), "0");
}

TEST_F(IdealistaOperationsTest, AFailedListIsReportedAsAnError) {
  // The body is readable JSON, so the failure has to be recognised by the 401 status, and that
  // number must reach the final text.
  api.Answer("GET", "/v1/properties", FakeAnswer::Json("{\"error\":\"unauthorized\"}", 401));
  auto window = Import();
  EXPECT_NE(window->end_text.find("Errore"), std::string::npos) << window->end_text;
  EXPECT_NE(window->end_text.find("401"), std::string::npos);
  EXPECT_FALSE(window->imported_any);
  // Only rows with a remote id are counted, because a local ad can have a portal row without being
  // linked to a property.
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_annunci WHERE adid <> ''"), "0");
}

TEST_F(IdealistaOperationsTest, AKnownPropertyWithoutSyncOptionsIsSkipped) {
  // Links the local ad to property 9001 before the import, which then finds the id already known.
  // As Import() asks for neither details nor photos by default, nothing is left to update and the
  // property is counted as skipped.
  SetPublished(flat, "9001");
  api.Answer("GET", "/v1/properties",
             FakeAnswer::Json(std::string("{\"message\":\"successful operation\",\"properties\":[") + kFlatProperty +
                              "]}"));
  auto window = Import();
  // Still one row for the remote id: a known property must not be imported as a second ad.
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_annunci WHERE adid = '9001'"), "1");
  EXPECT_EQ(api.Count("GET", "/v1/properties/9001/images"), 0u);
  EXPECT_NE(window->end_text.find("saltati 1"), std::string::npos) << window->end_text;
}

// The contacts are read from the parsed list: an id given as text is still the agent's id.
TEST_F(IdealistaOperationsTest, AgentsAreReadFromTheParsedList) {
  api.Answer("GET", "/v1/contacts",
             FakeAnswer::Json("{\"contacts\":[{\"agent\":true,\"contactId\":\"31\",\"name\":\"Elena\","
                              "\"lastName\":\"Gialli\",\"email\":\"e@x.it\",\"primaryPhoneNumber\":\"3405\"}]}"));
  const auto& manage = ConnectorEntry("idealista").Services.StartTManageUseridealista;
  // The call only starts the work, and its end is seen in refresh_enabled, which rises by one per
  // run. The first argument names the action; the fifth to ninth are contact id, first name, last
  // name, email and phone, empty here because listing needs none.
  ASSERT_TRUE(manage);
  manage("userslist", "e@x.it", "333", kFeedKey, "", "", "", "", "", false);
  ASSERT_TRUE(PumpUntil([&] { return refresh_enabled == 1; }));
  // The downloaded list replaces the stored agents: the one the fixture starts with is gone and
  // only Elena remains.
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_agenti"), "1");
  EXPECT_EQ(KitDatabase::Field("SELECT nome || ' ' || cognome || ' ' || telefono FROM table_idealista_agenti "
                               "WHERE contactid = '31'"),
            "Elena Gialli 3405");
}

TEST_F(IdealistaOperationsTest, AgentsRoundTrip) {
  // Here the answer is a bare array, while the test above wraps it in "contacts"; both shapes are
  // accepted. Dora is marked as no agent but is stored too, which gives the three rows checked
  // below.
  api.Answer("GET", "/v1/contacts",
             FakeAnswer::Json("[{\"contactId\":11,\"name\":\"Anna\",\"lastName\":\"Bianchi\",\"email\":\"a@x.it\","
                              "\"primaryPhoneNumber\":\"3401\",\"agent\":true},"
                              "{\"contactId\":12,\"name\":\"Carlo\",\"lastName\":\"Verdi\",\"email\":\"c@x.it\","
                              "\"primaryPhoneNumber\":\"3402\",\"agent\":true},"
                              "{\"contactId\":13,\"name\":\"Dora\",\"lastName\":\"Neri\",\"email\":\"d@x.it\","
                              "\"primaryPhoneNumber\":\"3403\",\"agent\":false}]"));
  const auto& manage = ConnectorEntry("idealista").Services.StartTManageUseridealista;
  ASSERT_TRUE(manage);
  manage("userslist", "e@x.it", "333", kFeedKey, "", "", "", "", "", false);
  ASSERT_TRUE(PumpUntil([&] { return refresh_enabled == 1; }));
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_agenti"), "3");
  EXPECT_EQ(KitDatabase::Field("SELECT nome FROM table_idealista_agenti WHERE contactid = '12'"), "Carlo");
  ASSERT_EQ(agent_list.size(), 3u);
  // The editor's list shows the last name before the first, so Bianchi comes first here.
  EXPECT_NE(agent_list[0].find(" - Bianchi Anna"), std::string::npos);

  // The answer carries only the new contact id; the name stored with it comes from the arguments
  // of the call.
  api.Answer("POST", "/v1/contacts", FakeAnswer::Json("{\"success\":true,\"contactId\":21}"));
  manage("newuser", "e@x.it", "333", kFeedKey, "", "Elena", "Gialli", "", "3499", false);
  ASSERT_TRUE(PumpUntil([&] { return refresh_enabled == 2; }));
  const nlohmann::ordered_json created =
      nlohmann::ordered_json::parse(api.RequestsTo("POST", "/v1/contacts").back().Body);
  // An empty email is left out of the request instead of being sent as an empty string, and the
  // phone prefix is added although the caller gave only the number.
  EXPECT_FALSE(created.contains("email"));
  EXPECT_EQ(created["primaryPhonePrefix"], "39");
  EXPECT_EQ(KitDatabase::Field("SELECT cognome FROM table_idealista_agenti WHERE contactid = '21'"), "Gialli");

  api.Answer("PUT", "/v1/contacts/12", FakeAnswer::Json("{\"success\":true}"));
  manage("updateuser", "e@x.it", "333", kFeedKey, "12", "Carlo", "Verdini", "c2@x.it", "3402", false);
  ASSERT_TRUE(PumpUntil([&] { return refresh_enabled == 3; }));
  // After an accepted change the local row takes the new last name without the list being
  // downloaded again.
  EXPECT_EQ(KitDatabase::Field("SELECT cognome FROM table_idealista_agenti WHERE contactid = '12'"), "Verdini");
  EXPECT_EQ(nlohmann::json::parse(api.RequestsTo("PUT", "/v1/contacts/12").back().Body)["email"], "c2@x.it");

  // A refused change shows the HTTP code together with the service's own message. The run still
  // counts as ended, so refresh_enabled reaches 4 on failure as well.
  api.Answer("PUT", "/v1/contacts/13", FakeAnswer::Json("{\"success\":false,\"message\":\"phone not valid\"}", 400));
  manage("updateuser", "e@x.it", "333", kFeedKey, "13", "Dora", "Neri", "", "x", false);
  ASSERT_TRUE(PumpUntil([&] { return refresh_enabled == 4; }));
  EXPECT_TRUE(dialogs.WasAsked("Si è verificato un errore : \r\nCODE : 400\r\nErrore : phone not valid"));
  // Three listed agents plus the one created make four; the refused update neither adds nor
  // removes a row.
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_agenti"), "4");
  // The lookup takes the id of the local agent row and gives back the remote contact id, 21 for
  // Elena.
  EXPECT_EQ(ConnectorEntry("idealista").Services.IdealistaGetAgentContactId(
                KitDatabase::Field("SELECT id FROM table_idealista_agenti WHERE contactid = '21'")),
            "21");
}

TEST_F(IdealistaOperationsTest, RefreshingTheAgentsOfflineOrOnABareErrorSaysWhatFailed) {
  const auto& manage = ConnectorEntry("idealista").Services.StartTManageUseridealista;
  ASSERT_TRUE(manage);
  // An empty body with status 500 has no message to quote, so the dialog must fall back on a
  // general text and still show the code.
  api.Answer("GET", "/v1/contacts", FakeAnswer{500, "", "text/html"});
  manage("userslist", "e@x.it", "333", kFeedKey, "", "", "", "", "", false);
  ASSERT_TRUE(PumpUntil([&] { return refresh_enabled == 1; }));
  EXPECT_TRUE(dialogs.WasAsked(
      "Si è verificato un errore : \r\nCODE : 500\r\nErrore : risposta non valida da Idealista, riprova più tardi."))
      << (dialogs.Texts().empty() ? std::string() : dialogs.Texts().back());

  // Offline, the way the seller gets there: "Aggiorna" on the options' Idealista page.
  setenv("BRIVOLAMPEX_IDEALISTA_API_URL", "http://127.0.0.1:1", 1);
  // Both addresses are redirected to a loopback port where no server is expected, so there is no
  // HTTP answer at all. They have to be set before the click, which starts the run that uses them.
  setenv("BRIVOLAMPEX_IDEALISTA_SCRIPTS_URL", "http://127.0.0.1:1", 1);
  TForm_Opzioni options;
  options.Idealista_codice->setText(QString::fromStdString(kFeedKey));
  QTest::mouseClick(options.Idealista_BtAggiorna, Qt::LeftButton);
  // Checked before any further event is pumped: the click itself must disable the button, so that
  // a second run cannot be started meanwhile.
  EXPECT_FALSE(options.Idealista_BtAggiorna->isEnabled());
  // The dialog's own hooks take over from here: the button comes back once the run ends.
  ASSERT_TRUE(PumpUntil([&] { return options.Idealista_BtAggiorna->isEnabled(); }));
  ASSERT_FALSE(dialogs.Texts().empty());
  EXPECT_NE(dialogs.Texts().back().find("Impossibile connettersi a Idealista"), std::string::npos)
      << dialogs.Texts().back();
  // Without an HTTP answer there is no status to report, so the text must name the failed
  // connection and not show a code of 0.
  EXPECT_EQ(dialogs.Texts().back().find("CODE : 0"), std::string::npos);
}

TEST_F(IdealistaOperationsTest, VerifyReadsEveryPageAndMapsTheStates) {
  const std::string second = db.AddAd("29 - Ville singole e a schiera", "Villa al mare", "300000").Id;
  const std::string third = db.AddAd("7 - Appartamenti", "Trilocale", "150000").Id;
  // Property 101 is on the first page, 102 on the second and 103 on neither, which covers an
  // active ad, one dropped for quality and one no longer listed.
  SetPublished(flat, "101");
  SetPublished(second, "102");
  SetPublished(third, "103");
  // Each request gets the next answer in the sequence. The first page announces a total of 2,
  // which is what must bring about the second request.
  api.AnswerSequence(
      "GET", "/v1/properties",
      {FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[{\"propertyId\":101,\"state\":"
                        "\"active\"}],\"page\":{\"number\":1,\"total\":2}}"),
       FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[{\"propertyId\":102,\"state\":"
                        "\"dropped_by_quality\"}],\"page\":{\"number\":2,\"total\":2}}")});
  VerifyRequest request;
  request.Silent = true;
  ASSERT_TRUE(CallPortalSlot("idealista", &PortalConnector::VerifyAll, ConnectorSlot::VerifyAll, request));
  // The wait is on the unlisted ad, because its absence is certain only after the last page. The
  // checks below rely on the other two having been written by then.
  ASSERT_TRUE(PumpUntil([&] { return Column(third, "status") == "In revisione o non attivo"; }, 8000));
  EXPECT_EQ(api.RequestsTo("GET", "/v1/properties").size(), 2u);
  // The second page has to keep the state filter, or it would belong to a different listing than
  // the first.
  EXPECT_EQ(api.RequestsTo("GET", "/v1/properties")[1].Query("state"), "active");
  EXPECT_EQ(Column(flat, "status").rfind("Attivo ", 0), 0u);
  // The ad was active before as well, so the prefix alone proves nothing; the text must also
  // differ from the one SetPublished wrote.
  EXPECT_NE(Column(flat, "status"), "Attivo 01/01/2024 10.00.00");
  EXPECT_EQ(Column(second, "status"), "Attivo - Dopped By Quality");
  EXPECT_EQ(Column(second, "visite"), "-");
  EXPECT_EQ(Column(third, "datapubblicazione"), "");
  // The panel's caption is polled on its own, since it may be updated after the database rows.
  ASSERT_TRUE(PumpUntil([&] {
    TForm_Status* p = LastPanel();
    return p != nullptr && p->Operazione->text() == "Operazione : Verifica tutti gli annunci (2)";
  }));
}

// A list past what an account holds, or one nested far too deep, is no list: no status changes
// and the seller is told why.
TEST_F(IdealistaOperationsTest, AVerifyOfAnOverlongOrDeepListChangesNoStatus) {
  // The list is one entry over the limit and the published property stands last. If it were merely
  // cut at the limit, 101 would seem missing and its ad would wrongly lose its active status.
  std::string overlong = "{\"message\":\"successful operation\",\"properties\":[";
  for (size_t i = 0; i < kIdealistaMaxListedProperties; ++i) overlong += "{\"propertyId\":7,\"state\":\"active\"},";
  overlong += "{\"propertyId\":101,\"state\":\"active\"}]}";
  // Property 101 stands readable before the deep part, so using only the readable beginning would
  // rewrite its status and be noticed.
  const std::string deep = "{\"message\":\"successful operation\",\"properties\":[{\"propertyId\":101,\"state\":"
                           "\"active\"}," + std::string(100000, '[') + std::string(100000, ']') + "]}";
  struct Case {
    std::string name, body, warning;
  } cases[] = {
      {"overlong", overlong,
       "L'elenco degli annunci di Idealista è troppo lungo (" + std::to_string(kIdealistaMaxListedProperties + 1) +
           " immobili): la verifica non è stata eseguita."},
      {"deep", deep, "Risposta di Idealista non valida: la verifica non è stata eseguita."},
  };
  SetPublished(flat, "101");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api.Answer("GET", "/v1/properties", FakeAnswer::Json(c.body));
    // The number of panels is taken before the start because the previous case leaves one that
    // already says "Errore". The wait accepts the text only once a new panel has been added.
    const size_t panels = OpenStatusForms.size();
    VerifyRequest request;
    request.Silent = true;
    ASSERT_TRUE(CallPortalSlot("idealista", &PortalConnector::VerifyAll, ConnectorSlot::VerifyAll, request));
    ASSERT_TRUE(PumpUntil([&] {
      TForm_Status* p = LastPanel();
      return OpenStatusForms.size() > panels && p != nullptr && p->StatusEliminazioni->text() == "Dettagli : Errore";
    }, 30000));
    EXPECT_TRUE(dialogs.WasAsked(c.warning));
    EXPECT_EQ(Column(flat, "status"), "Attivo 01/01/2024 10.00.00");
    // Status and page both keep the values from SetPublished, so a refused list leaves no trace in
    // the row.
    EXPECT_EQ(Column(flat, "pagina"), "1");
  }
  EXPECT_LT(ResidentMegabytes(), 400);
}

TEST_F(IdealistaOperationsTest, AFailedVerifyLeavesNoRowInProgress) {
  SetPublished(flat, "101");
  api.Answer("GET", "/v1/properties", FakeAnswer::Json("{\"error\":\"down\"}", 503));
  VerifyRequest request;
  request.Silent = true;
  ASSERT_TRUE(CallPortalSlot("idealista", &PortalConnector::VerifyAll, ConnectorSlot::VerifyAll, request));
  // With status 503 the run must still end: the panel shows the error, and the ad's row has to be
  // back at, or still have, its earlier values.
  ASSERT_TRUE(PumpUntil([&] {
    TForm_Status* p = LastPanel();
    return p != nullptr && p->StatusEliminazioni->text() == "Dettagli : Errore";
  }, 8000));
  EXPECT_EQ(LastPanel()->Operazione->text().toStdString(), "Operazione : Errore nella verifica degli annunci.");
  EXPECT_EQ(Column(flat, "status"), "Attivo 01/01/2024 10.00.00");
  EXPECT_EQ(Column(flat, "pagina"), "1");
}

TEST_F(IdealistaOperationsTest, DeactivatesThenStopsAtTheFirstFailureAndReactivates) {
  const std::string b = db.AddAd("7 - Appartamenti", "Secondo", "1").Id;
  const std::string c = db.AddAd("7 - Appartamenti", "Terzo", "1").Id;
  const std::string never = db.AddAd("7 - Appartamenti", "Mai pubblicato", "1").Id;
  SetPublished(flat, "201");
  SetPublished(b, "202");
  SetPublished(c, "203");
  for (const std::string& id : {b, c, never}) AddRow(id, id, "x");
  // Every row is ticked, including the ad that was never published, so the operation itself has to
  // cope with one that has no remote property.
  for (int i = 0; i < lista.topLevelItemCount(); ++i) lista.topLevelItem(i)->setCheckState(0, Qt::Checked);
  // The second of the three published ads is made to fail, which leaves one before it to succeed
  // and one after it that must not be tried.
  api.Answer("POST", "/v1/properties/202/deactivate", FakeAnswer::Json("{\"message\":\"not found\"}", 404));
  DeleteRequest request;
  request.Silent = true;
  request.Lista = &lista;
  CallPortalSlot("idealista", &PortalConnector::DeleteSelected, ConnectorSlot::DeleteSelected, request);
  ASSERT_TRUE(PumpUntil([&] {
    TForm_Status* p = LastPanel();
    return p != nullptr && p->Operazione->text() == "Operazione : Errore in eliminazione.";
  }, 8000));
  EXPECT_EQ(Column(flat, "status").rfind("Eliminato ", 0), 0u);
  EXPECT_EQ(Column(flat, "pagina"), "");
  // The remote id outlives the deactivation although the page is cleared; the reactivation further
  // down still needs it to address the property.
  EXPECT_EQ(Column(flat, "adid"), "201");
  EXPECT_EQ(Column(b, "status"), "Impossibile eliminare");
  EXPECT_EQ(Column(c, "status"), "Impossibile eliminare");
  // The third ad gets the same failure status as the second, but no request was ever sent for it:
  // the run stops at the first error and marks the rest.
  EXPECT_EQ(api.Count("POST", "/v1/properties/203/deactivate"), 0u);
  EXPECT_EQ(nlohmann::json::parse(api.RequestsTo("POST", "/v1/properties/201/deactivate")[0].Body)["propertyId"], 201);

  // The editor's reactivate button hands one item to the service.
  TMyItem item;
  // LocalId is the key of the portal row, whereas AdId is the key of the ad itself; swapping the
  // two would address the wrong record.
  item.LocalId = KitDatabase::Field("SELECT id FROM table_idealista_annunci WHERE idannuncio = ?", {flat});
  item.RemoteId = "201";
  item.AdId = flat;
  // The panel is tagged and registered before the service is called, because the service receives
  // the pointer and writes its progress there.
  auto* panel = new TForm_Status();
  panel->PortalTag = "idealista";
  AddStatusForm(panel);
  // The 1 after the list selects reactivation, as the single request to the reactivate address
  // below confirms.
  ASSERT_TRUE(ConnectorEntry("idealista").Services.StartTAttivaDisattivaAnnunciidealista(
      {item}, 1, "e@x.it", "333", "", kFeedKey, panel, false));
  ASSERT_TRUE(PumpUntil([&] { return panel->Operazione->text() == "Operazione : Riattivazione completata."; }, 8000));
  EXPECT_EQ(api.Count("POST", "/v1/properties/201/reactivate"), 1u);
  const std::string status = Column(flat, "status");
  EXPECT_EQ(status.rfind("Attivo ", 0), 0u);
  // Compares only the length, as the time changes from run to run: the form without year and
  // seconds has 18 characters.
  EXPECT_EQ(status.size(), std::string("Attivo dd/mm hh.mm").size()) << status;
  EXPECT_EQ(Column(flat, "visite"), "0");
}

TEST_F(IdealistaOperationsTest, EditorChooserListsTheAgentsAndSelectsTheAdsOne) {
  // Abate is inserted after the fixture's Rossi but sorts before him, so insertion order and
  // alphabetical order give different lists.
  Database->Execute("INSERT INTO table_idealista_agenti (contactid, nome, cognome) VALUES ('556', 'Luca', 'Abate')");
  Database->Execute("UPDATE table_idealista_annunci SET agente = '555' WHERE idannuncio = ?", {flat});
  QWidget editor;
  std::vector<std::string> filled;
  std::string chosen;
  // The service table is shared by the whole process. It is emptied first, so that only the three
  // hooks set here take part.
  EditorService() = EditorServices{};
  EditorService().FillList = [&](QWidget*, EditorList list, const std::vector<std::string>& items) {
    if (list == EditorList::IdealistaAgente) filled = items;
  };
  EditorService().SelectAgent = [&](QWidget*, const std::string& entry) { chosen = entry; };
  EditorService().AdId = [&](QWidget*) { return flat; };
  ConnectorEntry("idealista").Services.IdealistaShowAgentChooser(&editor, true);
  // The hooks refer to local variables of this test, so they are removed before those go out of
  // scope and a later call could reach them.
  EditorService() = EditorServices{};
  ASSERT_EQ(filled.size(), 2u);
  EXPECT_NE(filled[0].find(" - Abate Luca"), std::string::npos);  // ordered by last name
  // The ad stores only the contact id 555; the chooser has to turn it into that agent's list entry
  // before selecting it.
  EXPECT_NE(chosen.find(" - Rossi Mario"), std::string::npos) << chosen;
}

// The matching list of an overlong answer lists what an account can hold, each property once.
TEST_F(IdealistaOperationsTest, MatchingListOfAnOverlongAnswerIsCapped) {
  std::string page = "{\"message\":\"successful operation\",\"properties\":[";
  // All of these share one id and only the last object differs. The limit therefore has to apply
  // to the number of objects, and equal ids are not merged into one row.
  for (size_t i = 0; i < kIdealistaMaxListedProperties + 20000; ++i) page += "{\"propertyId\":7,\"x\":0},";
  page += "{\"propertyId\":8}]}";
  api.Answer("GET", "/v1/properties", FakeAnswer::Json(page));
  TForm_Abbina window;
  window.PortalKey = "idealista";
  window.Inizializza(flat, "", RowOf(flat));
  // The list fills only while events are pumped, so the row count is read after the first rows
  // have appeared.
  ASSERT_TRUE(PumpUntil([&] { return window.Lista->topLevelItemCount() > 0; }, 30000));
  EXPECT_EQ(window.Lista->topLevelItemCount(), static_cast<int>(kIdealistaMaxListedProperties));
  EXPECT_EQ(window.SubItem(0, 3), "7");
  EXPECT_LT(ResidentMegabytes(), 400);
}

TEST_F(IdealistaOperationsTest, MatchingListUsesTheActiveListOnce) {
  api.Answer("GET", "/v1/properties",
             FakeAnswer::Json(std::string("{\"message\":\"successful operation\",\"properties\":[") + kFlatProperty +
                              "]}"));
  // Each round builds and destroys its own window, so the list reused in the second round must be
  // kept outside the window.
  for (int round = 0; round < 2; ++round) {
    TForm_Abbina window;
    window.PortalKey = "idealista";
    window.Inizializza(flat, "", RowOf(flat));
    ASSERT_TRUE(PumpUntil([&] { return window.Lista->topLevelItemCount() == 1; }, 8000));
    EXPECT_EQ(window.SubItem(0, 3), "9001");
    EXPECT_EQ(window.SubItem(0, 1), "250000 €");
    EXPECT_EQ(window.Lista->topLevelItem(0)->text(0).left(8), "Luminoso");
    // The only candidate is already selected when the list appears, so the seller can confirm it
    // directly.
    EXPECT_EQ(window.Lista->currentItem(), window.Lista->topLevelItem(0));
  }
  // Two windows, one request: the second is filled from the list fetched for the first.
  EXPECT_EQ(api.Count("GET", "/v1/properties"), 1u);
}

}  // namespace

namespace {

// A contacts answer that holds no list names no contact: the agents stay and the seller is told.
// A listed, empty list does mean that the account has none.
TEST_F(IdealistaOperationsTest, AContactsAnswerWithoutAListKeepsTheAgents) {
  const auto& manage = ConnectorEntry("idealista").Services.StartTManageUseridealista;
  ASSERT_TRUE(manage);
  for (const char* body : {"{\"message\":\"successful operation\"}", "{}"}) {
    SCOPED_TRACE(body);
    // The counter goes back to zero in each round; otherwise the wait for 1 would be met, or
    // missed, because of the previous run.
    refresh_enabled = 0;
    api.Answer("GET", "/v1/contacts", FakeAnswer::Json(body));
    manage("userslist", "e@x.it", "333", kFeedKey, "", "", "", "", "", false);
    ASSERT_TRUE(PumpUntil([&] { return refresh_enabled == 1; }));
    // The one agent left is the fixture's own: status 200 without a list must not be read as an
    // empty account.
    EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_agenti"), "1");
    EXPECT_TRUE(dialogs.WasAsked("Si è verificato un errore : \r\nCODE : 200\r\nErrore : risposta senza elenco dei "
                                 "contatti."));
  }
  refresh_enabled = 0;
  // Here the list is present and empty, so the stored agent is deleted. Together with the cases
  // above this separates "no contacts" from "no list".
  api.Answer("GET", "/v1/contacts", FakeAnswer::Json("{\"contacts\":[]}"));
  manage("userslist", "e@x.it", "333", kFeedKey, "", "", "", "", "", false);
  ASSERT_TRUE(PumpUntil([&] { return refresh_enabled == 1; }));
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_idealista_agenti"), "0");
}

}  // namespace
