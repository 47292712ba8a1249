// Idealista: the API layer, the property object and publishing, against a fake partner API.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "core/text_helpers.h"
#include "idealista_test_support.h"
#include "portals/api/idealista_json.h"
#include "publishing/form_upload.h"

namespace {

using namespace idealista_test;
using nlohmann::json;

// Adds nothing to the fixture but a suite name of its own and a base for IdealistaUpdateOrderTest.
// Each test starts from the ad that SetUp leaves in flat: filled in, listed, and not yet online.
class IdealistaPublishTest : public IdealistaFixture {};

// The builder returns the ad as name=value lines. This gives what follows "json=" (five
// characters) in the first such line, or an empty string when there is none, as for an ad refused
// because of a bad value.
std::string JsonLine(const IdealistaListing& l) {
  for (const std::string& line : l.Lines)
    if (line.rfind("json=", 0) == 0) return line.substr(5);
  return {};
}

// Cuts the id placeholder out before parsing, so the tests see the object as it stands without an
// id. json::parse throws on empty text, so call this only for a listing that has its json line.
json Property(const IdealistaListing& l) {
  std::string text = JsonLine(l);
  const size_t at = text.find(kIdealistaPropertyIdPlaceholder);
  if (at != std::string::npos) text.erase(at, std::string(kIdealistaPropertyIdPlaceholder).size());
  return json::parse(text);
}

TEST_F(IdealistaPublishTest, CutsAndEscapes) {
  // Blanks and line breaks between the marker and the digits are skipped.
  EXPECT_EQ(IdealistaIntAfterMarker("\"page\":{\"total\": \r\n 7}", "\"total\":"), 7);
  // Text that is not a number reads as 0, the same answer as for an out-of-range number, so a
  // caller cannot tell these from a real 0.
  EXPECT_EQ(IdealistaIntAfterMarker("\"total\":x", "\"total\":"), 0);
  // Out of range is none, never a wrapped-around number.
  EXPECT_EQ(IdealistaIntAfterMarker("\"total\":18446744073709551620,", "\"total\":"), 0);
  // Four hundred digits overflow any integer type, so the reader has to stop on overflow and not
  // only compare the result at the end.
  EXPECT_EQ(IdealistaIntAfterMarker("\"total\":" + std::string(400, '9'), "\"total\":"), 0);
  // 9223372036854775807 is 2^63 - 1, the largest signed 64-bit value. It must still pass, so the
  // range check may not refuse its own limit.
  EXPECT_EQ(IdealistaIntAfterMarker("\"total\":9223372036854775807}", "\"total\":"), 9223372036854775807LL);
  // CR LF, a lone CR and a lone LF each become a single \n, so a Windows line end does not turn
  // into two breaks.
  EXPECT_EQ(IdealistaJsonEscape("a\\b\"c\r\nd\re\nf"), "a\\\\b\\\"c\\nd\\ne\\nf");
  // Names match without regard to case and the first match wins: "ACTION" finds "Action=itemlist"
  // before "action=other".
  EXPECT_EQ(IdealistaActionValue({"Action=itemlist", "action=other", "json={\"a\":1}"}, "ACTION"), "itemlist");
  // Only the first equals sign splits name from value, so JSON that holds one comes through whole.
  EXPECT_EQ(IdealistaActionValue({"json={\"a\"=1}"}, "json"), "{\"a\"=1}");
  // Three parts of the address change together: the host ending from .bz to .it, the size segment
  // after /blur/ from X to WEB_DETAIL_TOP-L-L, and the extension from .webp to .jpg.
  EXPECT_EQ(IdealistaFullImageUrl("https://img3.idealista.bz/blur/X/0/id.pro.it.image.master/ab/cd/123.webp"),
            "https://img3.idealista.it/blur/WEB_DETAIL_TOP-L-L/0/id.pro.it.image.master/ab/cd/123.jpg");
  // An address without a /blur/ segment comes back unchanged, which also lets the tests serve
  // pictures from a local server.
  EXPECT_EQ(IdealistaFullImageUrl("http://127.0.0.1:9/0/id.pro.it.image.master/a.jpg"),
            "http://127.0.0.1:9/0/id.pro.it.image.master/a.jpg");
}

// Both refusals come before any traffic: neither the token script nor the API may see a request.
// The first list lacks codice, the entry that carries the feed key.
TEST_F(IdealistaPublishTest, DispatcherRefusesWithoutFeedKeyOrUnknownAction) {
  IdealistaAnswer a = IdealistaDispatchAction({"action=itemlist", "accessemail=x"});
  EXPECT_EQ(a.Text, "{\"error\":\"feedKey Idealista mancante\"}");
  // The quote inside the action name checks that the name is escaped on its way into the error
  // object. Unescaped, it would end the JSON string early.
  a = IdealistaDispatchAction({"action=bogus\"", "codice=k"});
  EXPECT_EQ(a.Text, "{\"error\":\"Azione Idealista non gestita: bogus\\\"\"}");
  EXPECT_TRUE(api.Requests().empty());
  EXPECT_TRUE(vendor.Requests().empty());
}

TEST_F(IdealistaPublishTest, TokenIsCachedAndCredentialsGoOnlyToTheApiHost) {
  photos.Answer("GET", "/pic.jpg", {200, KitJpeg(), "image/jpeg"});
  // codice becomes the feedKey header, while accessemail and accesstelefono become the token
  // script's email and cellulare fields.
  const IdealistaActionList account = {"codice=" + std::string(kFeedKey), "accessemail=a@b.c", "accesstelefono=1"};
  IdealistaActionList list = account;
  list.push_back("action=userslist");
  IdealistaDispatchAction(list);
  list = account;
  list.push_back("action=getimage");
  // The picture sits on a third server, so its address differs from both the API's and the token
  // script's.
  list.push_back("imagelink=" + photos.Url("/pic.jpg"));
  IdealistaAnswer image = IdealistaDispatchAction(list);
  EXPECT_EQ(image.Code, 200);

  ASSERT_EQ(vendor.Count("POST", "/portali/api_idealista_gettoken.php"), 1u);  // cached for the second call
  const FakeRequest token = vendor.Requests().front();
  EXPECT_EQ(token.Form("email"), "a@b.c");
  EXPECT_EQ(token.Form("cellulare"), "1");
  ASSERT_EQ(api.Requests().size(), 1u);
  EXPECT_EQ(api.Requests()[0].Header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(api.Requests()[0].Header("feedKey"), kFeedKey);
  EXPECT_EQ(api.Requests()[0].Target, "/v1/contacts?page=1&size=100");
  ASSERT_EQ(photos.Requests().size(), 1u);
  // A picture link can point to any host, so the token and the feed key must stay out of this
  // request although the same account entries were passed to the dispatcher.
  EXPECT_EQ(photos.Requests()[0].Header("Authorization"), "");
  EXPECT_EQ(photos.Requests()[0].Header("feedKey"), "");
}

// The account's e-mail and phone reach the token script as typed, whatever they hold.
TEST_F(IdealistaPublishTest, TheTokenRequestCarriesTheAccountValuesEncoded) {
  // Plus, blank and ampersand are the characters a form body gives a meaning to. Sent raw, the
  // plus would be read back as a blank, and "&ruolo=admin" would become a field of its own.
  const IdealistaActionList list = {"action=userslist", "codice=" + std::string(kFeedKey),
                                    "accessemail=mario+casa@example.test", "accesstelefono=333 12&ruolo=admin"};
  IdealistaDispatchAction(list);
  ASSERT_EQ(vendor.Count("POST", "/portali/api_idealista_gettoken.php"), 1u);
  const FakeRequest token = vendor.Requests().front();
  EXPECT_EQ(token.Form("email"), "mario+casa@example.test");
  EXPECT_EQ(token.Form("cellulare"), "333 12&ruolo=admin");
  EXPECT_FALSE(token.HasForm("ruolo"));
  // Two fields in all: a phone value split at its ampersand would show up here as a third.
  EXPECT_EQ(token.FormFields.size(), 2u);
  ASSERT_EQ(api.Requests().size(), 1u);
  EXPECT_EQ(api.Requests()[0].Header("Authorization"), std::string("Bearer ") + kToken);
}

TEST_F(IdealistaPublishTest, NoTokenGivesTheErrorObjectAndNoApiCall) {
  // The answer does carry a token, but with code 202 it is not accepted. The code is handed on as
  // httpCode in the error object.
  vendor.Answer("POST", "/portali/api_idealista_gettoken.php", {202, "{\"access_token\":\"X\"}", "application/json"});
  IdealistaAnswer a = IdealistaDispatchAction({"action=userslist", "codice=k"});
  EXPECT_EQ(a.Text, "{\"error\":\"Idealista token non ricevuto\",\"httpCode\":202}");
  EXPECT_TRUE(api.Requests().empty());
}

TEST_F(IdealistaPublishTest, PropertyListReadsEveryPage) {
  // Here total counts pages, not properties: each answer holds one property and says there are
  // three pages.
  api.AnswerSequence("GET", "/v1/properties",
                     {FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[{\"propertyId\":1}],\"page\":{\"number\":1,\"total\":3}}"),
                      FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[{\"propertyId\":2}],\"page\":{\"number\":2,\"total\":3}}"),
                      FakeAnswer::Json("{\"message\":\"successful operation\",\"properties\":[{\"propertyId\":3}],\"page\":{\"number\":3,\"total\":3}}")});
  IdealistaAnswer a = IdealistaListProperties("e", "p", kFeedKey, "active");
  // The total of 3 drives the loop: pages 1, 2 and 3 are requested and no fourth one.
  ASSERT_EQ(api.Requests().size(), 3u);
  EXPECT_EQ(api.Requests()[2].Query("page"), "3");
  EXPECT_EQ(api.Requests()[2].Query("state"), "active");
  // The last page's property has to be in the joined text, so returning the first answer alone
  // would fail.
  EXPECT_NE(a.Text.find("\"propertyId\":3"), std::string::npos);
}

TEST_F(IdealistaPublishTest, PropertyObjectOfAFlat) {
  IdealistaListing l = IdealistaBuildListingJson(*Database, flat, true);
  ASSERT_TRUE(l.Error.empty()) << l.Error;
  // The placeholder stands directly after the opening brace, ahead of "type". That is how the id
  // becomes the first key of an update, which NewPhotosAreInBeforeTheOldOnesGo checks on the body
  // sent.
  EXPECT_EQ(JsonLine(l).rfind(std::string("{") + kIdealistaPropertyIdPlaceholder + "\"type\":\"flat\"", 0), 0u);
  const json p = Property(l);
  EXPECT_EQ(p["scope"], "microsite");
  // The contact comes from the agent row inserted in SetUp, where '555' is stored as text. The
  // object must hold it as a number.
  EXPECT_EQ(p["contactId"], 555);
  EXPECT_EQ(p["address"]["streetName"], "Via Roma");
  EXPECT_EQ(p["address"]["visibility"], "full");
  // The features come from the columns SetUp fills: superficie '85' gives 85, bagni '2 - 2' gives
  // 2, classe '700 - B' gives "B", and condizioni '20 - Ottimo - ristrutturato' gives
  // "fullyReformed".
  EXPECT_EQ(p["features"]["areaConstructed"], 85);
  EXPECT_EQ(p["features"]["bathroomNumber"], 2);
  EXPECT_EQ(p["features"]["balcony"], true);
  EXPECT_EQ(p["features"]["liftAvailable"], true);
  EXPECT_EQ(p["features"]["parkingAvailable"], true);
  EXPECT_EQ(p["features"]["conservation"], "fullyReformed");
  EXPECT_EQ(p["features"]["energyCertificateRating"], "B");
  // The flat has vendesi '-1', the stored form of true, which makes it a sale. The shop in the
  // next test has '0' and becomes a rent.
  EXPECT_EQ(p["operation"]["type"], "sale");
  EXPECT_EQ(p["descriptions"][0]["language"], "it");
}

TEST_F(IdealistaPublishTest, PropertyObjectsOfOtherKinds) {
  const std::string shop = db.AddAd("8 - Uffici e Locali commerciali", "Negozio", "90000", 0).Id;
  // For kinds other than category 7 these tests insert the detail row themselves; for category 7
  // they update the one that is already there. Flags are stored as the texts '-1' for true and '0'
  // for false.
  Database->Execute(
      "INSERT INTO table_localicommerciali (idannuncio, vendesi, tipologia, superficie, cessioneattivita, tipoattivita) "
      "VALUES (?, '0', '2 - Negozio', '60', '-1', '14 - Ristorante')",
      {shop});
  const std::string office = db.AddAd("8 - Uffici e Locali commerciali", "Ufficio", "1000", 0).Id;
  Database->Execute("INSERT INTO table_localicommerciali (idannuncio, tipologia, superficie) VALUES (?, '1 - Ufficio', '')",
                    {office});
  const std::string building = db.AddAd("7 - Appartamenti", "Palazzo", "900000", 0).Id;
  // The ad stays in the flats category. It is the floor entry "Intero stabile" that turns it into
  // a building, so the kind cannot be told from the category alone.
  Database->Execute(
      "UPDATE table_appartamenti SET piano = 'Intero stabile (solo idealista)', locali = 'Più di 10', "
      "indirizzo = 'Via Po', civico = '' WHERE idannuncio = ?",
      {building});
  Database->Execute("UPDATE table_annunci SET map = '45.5,9.1' WHERE id = ?", {building});
  const std::string range = db.AddAd("7 - Appartamenti", "Forbice", "100-200", 0).Id;

  json p = Property(IdealistaBuildListingJson(*Database, shop, false));
  EXPECT_EQ(p["type"], "commercial");
  // The kind follows tipologia, not the category: '2 - Negozio' gives a commercial object of type
  // retail, while '1 - Ufficio' in the same table gives an office.
  EXPECT_EQ(p["features"]["type"], "retail");
  EXPECT_EQ(p["features"]["isATransfer"], true);
  EXPECT_EQ(p["features"]["commercialMainActivity"], "restaurant");
  EXPECT_EQ(p["operation"]["type"], "rent");
  p = Property(IdealistaBuildListingJson(*Database, office, false));
  EXPECT_EQ(p["type"], "office");
  // An empty superficie does not refuse the office: its area is sent as 11. Text that is not a
  // number does refuse an ad, as ValuesThatAreNotNumbersRefuseTheAd shows.
  EXPECT_EQ(p["features"]["areaConstructed"], 11);
  EXPECT_EQ(p["features"]["conditionedAirType"], "notAvailable");
  p = Property(IdealistaBuildListingJson(*Database, building, false));
  EXPECT_EQ(p["type"], "building");
  // The rooms entry "Più di 10" is counted as floors for a building, and "more than ten" becomes
  // 11.
  EXPECT_EQ(p["features"]["floorsBuilding"], 11);
  // The building was given an empty civico and shows only its street; the flat, with civico 12,
  // shows the full address.
  EXPECT_EQ(p["address"]["visibility"], "street");
  EXPECT_EQ(p["address"]["precision"], "moved");
  EXPECT_EQ(p["address"]["latitude"], 45.5);
  EXPECT_FALSE(p["address"].contains("longitude"));
  // A price of "100-200" must come out as one number between the two ends, both included. Building
  // it five times gives a value that varies from build to build more chances to leave the range.
  for (int i = 0; i < 5; ++i) {
    const int price = Property(IdealistaBuildListingJson(*Database, range, false))["operation"]["price"];
    EXPECT_GE(price, 100);
    EXPECT_LE(price, 200);
  }
}

TEST_F(IdealistaPublishTest, ValuesThatAreNotNumbersRefuseTheAd) {
  Database->Execute("UPDATE table_appartamenti SET superficie = '85 mq' WHERE idannuncio = ?", {flat});
  IdealistaListing l = IdealistaBuildListingJson(*Database, flat, false);
  // The error names the JSON field, not the table column, so areaConstructed is looked for
  // although the bad value sits in superficie.
  EXPECT_NE(l.Error.find("areaConstructed"), std::string::npos);
  EXPECT_TRUE(JsonLine(l).empty());
  // Not silent, so the helper scripts an Ok for the confirmation question. The refusal then has to
  // reach the list row, and no request may go out.
  Publish({flat}, false, true, false);
  EXPECT_EQ(ListStatus(flat).rfind("Errore: ", 0), 0u) << ListStatus(flat);
  EXPECT_TRUE(api.Requests().empty());
}

TEST_F(IdealistaPublishTest, RefusesUnsupportedCategoryAndMissingAgent) {
  // Each ad has its own reason to be refused: the car for its category, the flat because the
  // agents table is emptied. One refusal must not keep the other ad from getting its status.
  const std::string car = db.Ad("2").Id;
  // The car needs a list row of its own, because the queue item carries the row number and the
  // status is written there.
  AddRow(car, "car", "Pronto per la pubblicazione");
  Database->Execute("DELETE FROM table_idealista_agenti");
  Publish({car, flat}, false, true, false);
  EXPECT_TRUE(dialogs.WasAsked("Pubblicare su idealista i 2 annunci selezionati?"));
  EXPECT_EQ(ListStatus(car), "Errore: Categoria non supportata!");
  EXPECT_EQ(ListStatus(flat), "Errore: Annuncio senza Agente!");
  EXPECT_TRUE(api.Requests().empty());
}

// The id of a new property is read from the parsed answer, whatever its form and place.
TEST_F(IdealistaPublishTest, TheNewPropertyIdComesFromTheParsedAnswer) {
  // The id is a quoted string here and stands before success, unlike the number after it in the
  // plain publishing test.
  api.Answer("POST", "/v1/properties", FakeAnswer::Json("{\"propertyId\":\"4243\",\"success\":true}", 201));
  Publish({flat});
  EXPECT_EQ(Column(flat, "adid"), "4243");
  EXPECT_EQ(Column(flat, "status").rfind("Attivo ", 0), 0u) << Column(flat, "status");
}

// A confirmation laid out with blanks around its colons is a confirmation.
TEST_F(IdealistaPublishTest, APrettyPrintedConfirmationCounts) {
  // With a blank before each colon, a text search for "success":true would miss this answer and
  // report a created property as failed.
  api.Answer("POST", "/v1/properties",
             FakeAnswer::Json("{\n  \"success\" : true,\n  \"propertyId\" : 4244\n}", 201));
  Publish({flat});
  EXPECT_EQ(Column(flat, "adid"), "4244");
  EXPECT_EQ(Column(flat, "status").rfind("Attivo ", 0), 0u) << Column(flat, "status");
}

TEST_F(IdealistaPublishTest, PublishesANewPropertyWithItsPhotos) {
  api.Answer("POST", "/v1/properties", FakeAnswer::Json("{\"success\":true,\"propertyId\":4242}", 201));
  Publish({flat});
  // ASSERT stops the test here, since without the stored id the image paths checked further down
  // would mean nothing.
  ASSERT_EQ(Column(flat, "adid"), "4242");
  EXPECT_EQ(Column(flat, "status").rfind("Attivo ", 0), 0u);
  EXPECT_EQ(Column(flat, "pagina"), "1");
  EXPECT_EQ(ListStatus(flat).rfind("Attivo ", 0), 0u);

  const auto created = api.RequestsTo("POST", "/v1/properties");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].Header("Content-Type"), "application/json; charset=utf-8");
  const json body = json::parse(created[0].Body);
  // For a new property the placeholder is removed, not filled with an empty or zero id.
  EXPECT_FALSE(body.contains("propertyId"));
  EXPECT_EQ(body["type"], "flat");

  // Two kit photos uploaded, then named in one images call; nothing to remove on a new property.
  std::vector<FakeRequest> uploads;
  // The uploader path goes on with a folder that the test cannot know beforehand, so uploads are
  // picked by prefix.
  for (const FakeRequest& r : vendor.Requests())
    if (r.Path.rfind("/imageuploader/", 0) == 0) uploads.push_back(r);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].Path, uploads[1].Path);  // one folder per publication
  // The name is made of the ad id and a four-digit counter that starts at 0000, so the photos'
  // order can be read from it.
  EXPECT_EQ(uploads[0].File("images[]").filename, "MAIN_" + flat + "_IMG0000.jpg");
  EXPECT_EQ(uploads[1].File("images[]").filename, "MAIN_" + flat + "_IMG0001.jpg");
  EXPECT_EQ(uploads[0].Form("show"), "1");
  // The uploader is not the API host, so it gets neither the token nor the feed key.
  EXPECT_EQ(uploads[0].Header("Authorization"), "");
  EXPECT_EQ(uploads[0].Header("feedKey"), "");
  EXPECT_EQ(api.Count("DELETE", "/v1/properties/4242/images"), 0u);
  const auto images = api.RequestsTo("PUT", "/v1/properties/4242/images");
  ASSERT_EQ(images.size(), 1u);
  const json list = json::parse(images[0].Body);
  ASSERT_EQ(list["images"].size(), 2u);
  // The address given to the API is the plain text the uploader answered, set as vendor's default
  // in SetUp, not the address of the upload itself.
  EXPECT_EQ(list["images"][0]["url"], photos.Url("/stored/img.jpg"));
  EXPECT_EQ(list["images"][0]["label"], "unknown");
}

TEST_F(IdealistaPublishTest, PropertyIdIsKeptWhenTheImagesFailAndRiprovaSendsThem) {
  api.Answer("POST", "/v1/properties", FakeAnswer::Json("{\"success\":true,\"propertyId\":77}"));
  // Only the images call fails. The property already exists at this point, so the run ends with an
  // ad that is online without photos.
  api.Answer("PUT", "/v1/properties/77/images", FakeAnswer::Json("{\"message\":\"internal error\"}", 500));
  Publish({flat});
  // The id must be stored although the images failed. Without it, the retry would have nothing to
  // update and would create a second property.
  EXPECT_EQ(Column(flat, "adid"), "77");
  // The property is online: the row shows what the table holds, the panel what to do.
  ASSERT_EQ(Column(flat, "status").rfind("Attivo ", 0), 0u);
  EXPECT_EQ(ListStatus(flat), Column(flat, "status"));
  TForm_Upload* panel = nullptr;
  // The panel is a separate window with no pointer held by the test, so it is found among all
  // widgets by the ad it works on.
  for (QWidget* w : QApplication::allWidgets())
    if (auto* p = qobject_cast<TForm_Upload*>(w); p != nullptr && p->AdId == flat) panel = p;
  ASSERT_NE(panel, nullptr);
  EXPECT_NE(panel->Status->text().toStdString().find("premi Riprova per caricarle"), std::string::npos);
  ASSERT_TRUE(panel->RiprovaBt->isEnabled());

  // "Riprova" goes on with the photos on property 77: no second property.
  api.ClearRequests();
  // The retry starts by updating the existing property, so this path needs an answer that confirms
  // id 77.
  api.Answer("PUT", "/v1/properties/77", FakeAnswer::Json("{\"success\":true,\"propertyId\":77}"));
  // An empty list means there is nothing old to remove once the photos are attached.
  api.Answer("GET", "/v1/properties/77/images",
             FakeAnswer::Json("{\"message\":\"successful operation\",\"images\":[]}"));
  // Replaces the 500 set above, so that the second attempt can succeed.
  api.Answer("PUT", "/v1/properties/77/images", FakeAnswer::Json("{\"message\":\"successful operation\"}"));
  std::vector<int> pages;  // the seller stays on the tab they are on
  MainWindowService().ShowPage = [&](int page) { pages.push_back(page); };
  panel->RiprovaBt->click();
  // The click does not finish the work by itself. The loop hands out queued jobs until both the
  // queue and the running publishers are empty, or fails after eight seconds.
  ASSERT_TRUE(PumpUntil(
      [] {
        DispatchPublicationQueue();
        return PublishQueue.empty() && RunningPublishers.empty();
      },
      8000));
  EXPECT_EQ(api.Count("POST", "/v1/properties"), 0u);
  EXPECT_EQ(api.Count("PUT", "/v1/properties/77"), 1u);
  EXPECT_EQ(api.Count("PUT", "/v1/properties/77/images"), 1u);
  EXPECT_EQ(Column(flat, "adid"), "77");
  EXPECT_EQ(ListStatus(flat).rfind("Attivo ", 0), 0u);
  EXPECT_TRUE(pages.empty());

  // A new publication is refused: the property is online.
  api.ClearRequests();
  // An ordinary publication, not an update and not a retry. The stored active state is enough to
  // skip the ad without asking the API.
  Publish({flat}, false, true, false);
  EXPECT_EQ(ListStatus(flat), "Saltato : Annuncio già attivo!");
  EXPECT_TRUE(api.Requests().empty());
}

TEST_F(IdealistaPublishTest, RefusedCreationLeavesTheRowAlone) {
  api.Answer("POST", "/v1/properties", FakeAnswer::Json("{\"success\":false,\"message\":\"bad\"}", 400));
  Publish({flat});
  // With no id stored and the table status untouched, the ad can simply be published again. Only
  // the list row shows that this attempt failed.
  EXPECT_EQ(Column(flat, "adid"), "");
  EXPECT_EQ(Column(flat, "status"), "Pronto per la pubblicazione");
  EXPECT_EQ(ListStatus(flat), "Errore di Pubblicazione.");
}

// Uploader and API on one server, so that the order of every call is recorded.
class IdealistaUpdateOrderTest : public IdealistaPublishTest {
 protected:
  void SetUp() override {
    // The base must run first: it sets the scripts address to the vendor server and creates the
    // flat. The lines below replace that address and change that row, so the reverse order would
    // undo them.
    IdealistaPublishTest::SetUp();
    setenv("BRIVOLAMPEX_IDEALISTA_SCRIPTS_URL", api.Url().c_str(), 1);
    // The token script is now asked on this server too. Without this answer it would get the API's
    // default message, which holds no token, and nothing would be published.
    api.Answer("POST", "/portali/api_idealista_gettoken.php",
               FakeAnswer::Json(std::string("{\"access_token\":\"") + kToken + "\",\"expires_in\":3600}"));
    api.Answer("PUT", "/v1/properties/4242", FakeAnswer::Json("{\"success\":true,\"propertyId\":4242}"));
    // Makes the flat an ad that is already online as 4242, so that an update goes to the existing
    // property.
    SetPublished(flat, "4242");
  }
};

TEST_F(IdealistaUpdateOrderTest, NewPhotosAreInBeforeTheOldOnesGo) {
  int uploads = 0;
  // The upload folder is not known beforehand, so uploads are answered by the default, with the
  // address of a stored picture. Every API path the test needs gets its own answer below.
  api.SetDefault({200, photos.Url("/stored/n.jpg"), "text/plain"});
  api.Answer("GET", "/v1/properties/4242/images",
             FakeAnswer::Json("{\"message\":\"successful operation\",\"images\":[{\"imageId\":31,\"url\":\"a\"},"
                              "{\"imageId\":32,\"url\":\"b\"}]}"));
  // Removing all images in one call would succeed here, so nothing but the order check below tells
  // it apart from removing them one by one.
  api.Answer("DELETE", "/v1/properties/4242/images", FakeAnswer::Json("{\"message\":\"Successful operation\"}"));
  api.Answer("DELETE", "/v1/properties/4242/images/31", FakeAnswer::Json("{\"message\":\"Successful operation\"}"));
  api.Answer("DELETE", "/v1/properties/4242/images/32", FakeAnswer::Json("{\"message\":\"Successful operation\"}"));
  api.Answer("PUT", "/v1/properties/4242/images", FakeAnswer::Json("{\"message\":\"successful operation\"}"));
  Publish({flat}, true, true);
  std::vector<std::string> order;
  // Token requests are left out of the list, since it is only about the property, its images and
  // the uploads.
  for (const FakeRequest& r : api.Requests()) {
    if (r.Path.rfind("/imageuploader/", 0) == 0) {
      ++uploads;
      order.push_back("upload");
    } else if (r.Path != "/portali/api_idealista_gettoken.php") {
      order.push_back(r.Method + " " + r.Path);
    }
  }
  EXPECT_EQ(uploads, 2);
  // The old images go one by one, only once the new ones are attached.
  const std::vector<std::string> expected = {"PUT /v1/properties/4242", "GET /v1/properties/4242/images", "upload",
                                             "upload", "PUT /v1/properties/4242/images",
                                             "DELETE /v1/properties/4242/images/31",
                                             "DELETE /v1/properties/4242/images/32"};
  EXPECT_EQ(order, expected);
  // Plain nlohmann::json sorts its keys, which would put address first whatever was sent.
  // ordered_json keeps the order of the body, so the first key can be checked.
  const nlohmann::ordered_json body = nlohmann::ordered_json::parse(api.RequestsTo("PUT", "/v1/properties/4242")[0].Body);
  EXPECT_EQ(body.begin().key(), "propertyId");
  EXPECT_EQ(body["propertyId"], 4242);
  EXPECT_EQ(Column(flat, "adid"), "4242");
  EXPECT_EQ(ListStatus(flat).rfind("Attivo ", 0), 0u);
}

// The old images are those of the parsed list, however it is laid out.
TEST_F(IdealistaUpdateOrderTest, TheOldImagesAreReadFromTheParsedList) {
  api.SetDefault({200, photos.Url("/stored/n.jpg"), "text/plain"});
  // Blanks around the colons, an id as a string ("32") and a label ahead of the id: each of these
  // would trip a search for fixed text.
  api.Answer("GET", "/v1/properties/4242/images",
             FakeAnswer::Json("{\n  \"message\" : \"successful operation\",\n  \"images\" : [ {\n    \"imageId\" : 31,\n"
                              "    \"url\" : \"a\"\n  }, {\"label\":\"x\",\"imageId\":\"32\",\"url\":\"b\"} ]\n}"));
  for (const char* path : {"/v1/properties/4242/images/31", "/v1/properties/4242/images/32"})
    api.Answer("DELETE", path, FakeAnswer::Json("{\"message\":\"Successful operation\"}"));
  api.Answer("PUT", "/v1/properties/4242/images", FakeAnswer::Json("{\"message\":\"successful operation\"}"));
  Publish({flat}, true, true);
  EXPECT_EQ(api.Count("PUT", "/v1/properties/4242/images"), 1u);
  EXPECT_EQ(api.Count("DELETE", "/v1/properties/4242/images/31"), 1u);
  EXPECT_EQ(api.Count("DELETE", "/v1/properties/4242/images/32"), 1u);
  EXPECT_EQ(ListStatus(flat).rfind("Attivo ", 0), 0u);
}

TEST_F(IdealistaUpdateOrderTest, AFailedUploadKeepsTheOldPhotos) {
  // The property update itself still succeeds through the answer from SetUp, so only the uploads
  // fail, with an HTML page in place of an address.
  api.SetDefault({500, "<html><body>Errore</body></html>", "text/html"});
  api.Answer("GET", "/v1/properties/4242/images", FakeAnswer::Json("{\"message\":\"successful operation\",\"images\":[]}"));
  Publish({flat}, true, true);
  EXPECT_GE(api.Count("POST", "/imageuploader/"), 0u);
  EXPECT_EQ(api.Count("DELETE", "/v1/properties/4242/images"), 0u);
  EXPECT_EQ(api.Count("PUT", "/v1/properties/4242/images"), 0u);
  EXPECT_EQ(ListStatus(flat), "Errore di Pubblicazione.");
  // The table keeps the status set by SetPublished, because the property stays online with its old
  // photos. Only the list row reports the failure.
  EXPECT_EQ(Column(flat, "status"), "Attivo 01/01/2024 10.00.00");
  EXPECT_EQ(Column(flat, "adid"), "4242");
}

TEST_F(IdealistaUpdateOrderTest, UpdateWithoutPhotosLeavesTheImages) {
  // The last argument turns the photos off: the property is sent again, but neither a removal nor
  // a new image list may follow.
  Publish({flat}, true, false);
  EXPECT_EQ(api.Count("PUT", "/v1/properties/4242"), 1u);
  EXPECT_EQ(api.Count("DELETE", "/v1/properties/4242/images"), 0u);
  EXPECT_EQ(api.Count("PUT", "/v1/properties/4242/images"), 0u);
}

}  // namespace

namespace {

// "Più di 10", the editor's last rooms entry and what the import stores, is 11 for every kind.
TEST_F(IdealistaPublishTest, MoreThanTenRoomsIsElevenForEveryKind) {
  Database->Execute("UPDATE table_appartamenti SET locali = 'Più di 10' WHERE idannuncio = ?", {flat});
  const std::string villa = db.AddAd("29 - Ville singole e a schiera", "Villa", "300000", 0).Id;
  // A villa shares table_appartamenti with the flats, while holiday homes and shops have tables of
  // their own. The four ads together cover three tables and four kinds.
  Database->Execute("INSERT INTO table_appartamenti (idannuncio, locali, superficie) VALUES (?, 'Più di 10', '200')",
                    {villa});
  const std::string holiday = db.AddAd("33 - Case vacanza", "Casa al mare", "900", 0).Id;
  Database->Execute("INSERT INTO table_casevacanza (idannuncio, locali, superficie) VALUES (?, 'Più di 10', '90')",
                    {holiday});
  const std::string shop = db.AddAd("8 - Uffici e Locali commerciali", "Negozio", "90000", 0).Id;
  Database->Execute(
      "INSERT INTO table_localicommerciali (idannuncio, tipologia, locali, superficie) VALUES (?, '2 - Negozio', "
      "'Più di 10', '60')",
      {shop});
  for (const std::string& id : {flat, villa, holiday, shop}) {
    const IdealistaListing l = IdealistaBuildListingJson(*Database, id, false);
    ASSERT_TRUE(l.Error.empty()) << id << ": " << l.Error;
    EXPECT_EQ(Property(l)["features"]["rooms"], 11) << id;
  }
}

// The usable area is a whole number below the constructed one, or left out.
TEST_F(IdealistaPublishTest, UsableAreaIsNeverBelowOne) {
  // The usable area is held to the largest whole number below the built one: 80 with 90 gives 79,
  // and 80.5 with 90 gives 80. A smaller value is kept, also with a decimal comma in the built
  // area. It is left out when the built area is empty, when the usable one is empty or not a whole
  // number, and for 1 with 5, where the limit would be 0.
  struct Case {
    const char *built, *usable;
    long long expected;  // -1: no areaUsable
  } cases[] = {{"80", "90", 79}, {"80", "70", 70}, {"", "70", -1}, {"80.5", "90", 80},
               {"80,5", "70", 70}, {"80", "abc", -1}, {"80", "70.5", -1}, {"1", "5", -1}, {"80", "", -1}};
  for (const Case& c : cases) {
    Database->Execute("UPDATE table_appartamenti SET superficie = ?, mqutilizzabili = ? WHERE idannuncio = ?",
                      {c.built, c.usable, flat});
    const IdealistaListing l = IdealistaBuildListingJson(*Database, flat, false);
    const std::string label = std::string(c.built) + "/" + c.usable;
    // A bad usable area never refuses the ad, unlike a bad built area: the field is optional, so
    // it is just dropped.
    ASSERT_TRUE(l.Error.empty()) << label << ": " << l.Error;
    const json features = Property(l)["features"];
    // The fallback of -100 equals none of the expected values, so a missing field shows up as a
    // plain mismatch with its label and not as an exception.
    if (c.expected < 0) EXPECT_FALSE(features.contains("areaUsable")) << label << ": " << features.dump();
    else EXPECT_EQ(features.value("areaUsable", -100LL), c.expected) << label;
  }
}

}  // namespace
