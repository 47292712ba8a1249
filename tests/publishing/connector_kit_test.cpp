/*
 * Tests the kit that connector tests run on: a local HTTP portal that plays prepared answers and
 * records requests, a seeded ad database, the upload and operations areas, and the list of ads.
 * Each test sets up one helper, drives it through the same calls the program uses, such as
 * HttpClient, EndpointUrl or MainWindowService, and then reads back what the helper recorded. The
 * helpers redirect global program state while they live, so they are local objects whose lifetime
 * bounds the change.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "core/encoding.h"
#include "core/image_helpers.h"
#include "platform/http_client.h"
#include "publishing/publishing.h"
#include "publishing/services.h"
#include "support/connector_kit.h"

namespace {

TEST(FakePortalTest, RecordsQueryHeadersFormAndMultipartFields) {
  FakePortal portal;
  // One prepared answer serves both later posts to this path; the GET to /list has none and falls
  // to the default.
  portal.Answer("POST", "/api/ad", FakeAnswer::Json("{\"id\":\"77\"}", 201));
  platform::HttpClient client;
  client.SetHeader("X-Token", "abc");
  platform::HttpResponse get = client.Get(portal.Url("/list?page=2&q=a%20b"));
  EXPECT_EQ(get.status, 404);  // the default answer
  platform::HttpResponse form = client.PostForm(portal.Url("/api/ad"), {{"titolo", "Panda \"1.2\""}, {"prezzo", "10"}});
  EXPECT_EQ(form.status, 201);
  EXPECT_EQ(form.body, "{\"id\":\"77\"}");
  platform::MultipartForm multipart;
  multipart.AddField("action", "upload");
  multipart.AddBytes("foto1", "1.jpg", KitJpeg(8, 8), "image/jpeg");
  client.PostMultipart(portal.Url("/api/ad"), multipart);

  // Requests are kept in arrival order: 0 is the GET, 1 the form post, 2 the multipart post.
  const auto requests = portal.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Path, "/list");
  EXPECT_EQ(requests[0].Query("page"), "2");
  // The query was sent as a%20b and is read back decoded.
  EXPECT_EQ(requests[0].Query("q"), "a b");
  // Set as X-Token and read as x-token: the lookup ignores case.
  EXPECT_EQ(requests[0].Header("x-token"), "abc");
  EXPECT_EQ(requests[1].Form("titolo"), "Panda \"1.2\"");
  EXPECT_EQ(requests[1].Form("prezzo"), "10");
  // Body keeps the raw encoded form next to the parsed fields.
  EXPECT_NE(requests[1].Body.find("titolo="), std::string::npos);
  EXPECT_EQ(requests[2].Form("action"), "upload");
  EXPECT_EQ(requests[2].File("foto1").filename, "1.jpg");
  EXPECT_EQ(requests[2].File("foto1").content_type, "image/jpeg");
  // Comparing with a second call works only while KitJpeg gives the same bytes for the same size.
  EXPECT_EQ(requests[2].File("foto1").content, KitJpeg(8, 8));
  EXPECT_EQ(portal.Count("POST", "/api/ad"), 2u);
}

TEST(FakePortalTest, ASequenceAnswersOncePerCallAndRepeatsItsLast) {
  FakePortal portal;
  // Four calls meet three answers, so the last call gets "due" again. The 500 counts as one answer
  // and its body still reaches the client.
  portal.AnswerSequence("GET", "/stato", {{500, "occupato"}, {200, "uno"}, {200, "due"}});
  platform::HttpClient client;
  std::vector<std::string> bodies;
  for (int i = 0; i < 4; ++i) bodies.push_back(client.Get(portal.Url("/stato")).body);
  EXPECT_EQ(bodies, (std::vector<std::string>{"occupato", "uno", "due", "due"}));
  FakeAnswer fallback;
  fallback.Status = 503;
  fallback.Headers.emplace("Retry-After", "1");
  // /altro has no answer of its own, so the new default applies to it.
  portal.SetDefault(fallback);
  platform::HttpResponse other = client.Get(portal.Url("/altro"));
  EXPECT_EQ(other.status, 503);
  EXPECT_EQ(other.Header("Retry-After"), "1");
}

TEST(FakePortalTest, ADelayOutlastsAShortTimeoutAndADroppedAnswerFails) {
  FakePortal portal;
  // The 400 ms delay is well past the 100 ms limit set below, so the client gives up first.
  portal.Answer("GET", "/lento", FakeAnswer::Delayed(200, "tardi", 400));
  portal.Answer("GET", "/tagliato", FakeAnswer::Dropped());
  platform::HttpClient client;
  client.SetTotalTimeout(std::chrono::milliseconds(100));
  platform::HttpResponse slow = client.Get(portal.Url("/lento"));
  EXPECT_FALSE(slow.Ok());
  // Replaces the short limit, so that the next failure comes from the dropped answer and not from
  // the 100 ms timeout.
  client.SetTotalTimeout(std::chrono::milliseconds(0));
  platform::HttpResponse cut = client.Get(portal.Url("/tagliato"));
  EXPECT_FALSE(cut.Ok());
  EXPECT_TRUE(cut.body.empty());
  // The request did arrive, which shows that the answer was cut and not the connection refused.
  EXPECT_TRUE(portal.WaitForRequests("GET", "/tagliato", 1, 1000));
}

TEST(FakePortalTest, AScopedEndpointPointsTheProgramAtTheFakeAndBack) {
  const std::string before = EndpointUrl(Endpoint::Vendor);
  {
    FakePortal portal;
    // Declared after the portal, so it is destroyed first and the endpoint points back before the
    // fake goes away.
    ScopedEndpoint vendor(Endpoint::Vendor, portal.Url());
    EXPECT_EQ(EndpointUrl(Endpoint::Vendor, "/version.php"), portal.Url("/version.php"));
  }
  EXPECT_EQ(EndpointUrl(Endpoint::Vendor), before);
}

TEST(FakePortalTest, ServesLocalPages) {
  FakePortal portal;
  portal.ServePage("/pagina.html", "<html><body>ciao</body></html>");
  platform::HttpClient client;
  platform::HttpResponse page = client.Get(portal.Url("/pagina.html"));
  EXPECT_EQ(page.status, 200);
  // Searches instead of comparing, so a charset after the type would not break the test.
  EXPECT_NE(page.Header("Content-Type").find("text/html"), std::string::npos);
  EXPECT_EQ(page.body, "<html><body>ciao</body></html>");
}

TEST(KitDatabaseTest, SeedsAnAdOfEveryCategoryWithPhotosAndStatusRows) {
  KitDatabase db;
  ASSERT_EQ(db.Ads().size(), KitDatabase::Categories().size());
  // Ads are looked up by the number that opens their category: "2" finds "2 - Auto".
  const KitAd& car = db.Ad("2");
  EXPECT_EQ(car.Category, "2 - Auto");
  EXPECT_EQ(KitDatabase::Field("SELECT count(*) FROM table_auto WHERE idannuncio = ?", {car.Id}), "1");
  EXPECT_EQ(KitDatabase::Field("SELECT count(*) FROM table_appartamenti WHERE idannuncio = ?", {db.Ad("7").Id}), "1");
  ASSERT_EQ(car.Photos.size(), 2u);
  // Photos are stored as Base64 text and indice counts from 1, so row 1 matches Photos[0].
  const std::string stored =
      KitDatabase::Field("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? AND indice = 1", {car.Id});
  EXPECT_EQ(Base64DecodeString(stored), car.Photos[0]);
  QImage image;
  ASSERT_TRUE(DecodeJpegImage(car.Photos[0], image));
  EXPECT_EQ(image.width(), 320);
  for (const auto& ad : db.Ads()) {
    EXPECT_EQ(KitDatabase::Status("subito", ad.Id), AdStatus::Ready);
    for (const char* tag : {"marketplace", "tessivarno", "autoscout24", "idealista", "ebay", "aaannunci"})
      EXPECT_EQ(KitDatabase::Status(tag, ad.Id), AdStatus::Ready) << tag;
  }
  KitDatabase::SetStatus("idealista", car.Id, AdStatus::Publishing);
  EXPECT_EQ(KitDatabase::Status("idealista", car.Id), AdStatus::Publishing);
  // A status belongs to one portal and one ad; changing the car's leaves ad 3 as it was.
  EXPECT_EQ(KitDatabase::Status("idealista", db.Ad("3").Id), AdStatus::Ready);
}

TEST(EngineAreasTest, PanelsLandInTheMainWindowAreasAndWaitsAreBounded) {
  EngineAreas areas;
  EXPECT_EQ(UploadBox(), areas.UploadBox());
  EXPECT_EQ(OperationsBox(), areas.OperationsBox());
  auto* panel = new TForm_Upload(UploadBox());
  EXPECT_EQ(areas.UploadPanels().size(), 1u);
  panel->close();
  // A condition that is never met ends at the 30 ms limit with false.
  EXPECT_FALSE(PumpUntil([] { return false; }, 30));
  int ticks = 0;
  EXPECT_TRUE(PumpUntil([&] { return ++ticks == 3; }, 1000));
}

TEST(KitListTest, RowsGoToCommandsAndConnectorsWriteThemBack) {
  KitDatabase db;
  KitList list;
  const KitAd& car = db.Ad("2");
  const KitAd& flat = db.Ad("7");
  list.AddRow(car);
  // The second argument leaves the row unchecked, so only the car comes back from CheckedItems.
  list.AddRow(flat, false);
  const std::vector<TMyItem> items = list.CheckedItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].AdId, car.Id);
  EXPECT_EQ(items[0].Row, 0);
  EXPECT_EQ(MainWindowService().Lista(), list.Lista());
  // The row writer checks that the row still shows the ad.
  EXPECT_TRUE(MainWindowService().SetRowText(0, car.Id, kListStatusColumn, AdStatus::Publishing));
  // Row 1 shows the flat, so a write meant for the car is refused and the flat stays Ready.
  EXPECT_FALSE(MainWindowService().SetRowText(1, car.Id, kListStatusColumn, AdStatus::Publishing));
  EXPECT_EQ(list.Status(car.Id), AdStatus::Publishing);
  EXPECT_EQ(list.Status(flat.Id), AdStatus::Ready);

  AddToPublishQueue(std::make_shared<TPubblicaAnnuncioPortale>());
  ResetEngine();
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_EQ(CurrentPortal, "subito");
}

}  // namespace
