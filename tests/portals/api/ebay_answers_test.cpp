// eBay against answers it must not take for valid ones: the delete of an ad whose listing
// already ended, every call of a delete, and the token check that sees no answer.
#include <QApplication>
#include <QLabel>

#include <nlohmann/json.hpp>

#include "ebay_test_support.h"
#include "core/ad_status.h"
#include "publishing/publication_marks.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "support/bad_answers.h"
#include "support/fake_portal.h"

namespace {

constexpr const char* kNotPublished =
    R"({"errors":[{"errorId":25002,"domain":"API_INVENTORY","category":"REQUEST","message":"The offer is not published"}]})";
constexpr const char* kLoginText =
    "Prima di eliminare su eBay devi effettuare la verifica/autorizzazione eBay.\r\n\r\nApri la funzione \"Verifica "
    "annunci eBay\" e completa il login.";

class EbayDeleteAnswersTest : public EbayBench {
 protected:
  void SetUp() override {
    EbayBench::SetUp();
    Connect();
  }
  std::string Online(const std::string& title) {
    const std::string ad = AddAd(title, 1);
    {
      std::lock_guard<std::mutex> lock(ebay.mutex);
      ebay.items["QZ-" + ad] = nlohmann::json::object();
      ebay.offers["O" + ad] = nlohmann::json::object();
      ebay.listings["O" + ad] = "L" + ad;
    }
    Database->Execute("UPDATE table_ebay_annunci SET status = 'Attivo 01/01/2026 10.00.00', sku = ?, offer_id = ?, "
                      "listing_id = ? WHERE idannuncio = ?",
                      {"QZ-" + ad, "O" + ad, "L" + ad, ad});
    return ad;
  }
  void Delete(const std::string& ad) {
    EbayDeleteSelected(true, {Item(ad)}, nullptr);
    WaitOperations();
  }
  void ExpectDeleted(const std::string& ad) {
    auto row = EbayRow(ad);
    EXPECT_EQ(row["status"].rfind("Eliminato ", 0), 0u) << row["status"];
    EXPECT_EQ(row["sku"], "");
    EXPECT_EQ(row["offer_id"], "");
    EXPECT_EQ(row["listing_id"], "");
    std::lock_guard<std::mutex> lock(ebay.mutex);
    EXPECT_EQ(ebay.offers.count("O" + ad), 0u);
    EXPECT_EQ(ebay.items.count("QZ-" + ad), 0u);
  }
};

// An ended listing (or an offer eBay's inventory lost) is no reason to keep the ad: its offer
// and its item are deleted.
TEST_F(EbayDeleteAnswersTest, AListingThatAlreadyEndedIsDeleted) {
  const std::vector<std::pair<int, std::string>> withdraws = {
      {400, kNotPublished},
      {500, R"({"errors":[{"errorId":25001,"domain":"API_INVENTORY","message":"A system error has occurred"}]})"},
      {500, R"({"errors":[{"errorId":25999,"message":"Inventory Service internal error"}]})"},
  };
  for (const auto& [status, body] : withdraws) {
    SCOPED_TRACE(body);
    const std::string ad = Online("Scaduto");
    ebay.Script("POST", "/sell/inventory/v1/offer/O" + ad + "/withdraw", status, body);
    Delete(ad);
    ExpectDeleted(ad);
    EXPECT_EQ(ebay.Requests("DELETE", "/sell/inventory/v1/offer/O" + ad).size(), 1u);
    EXPECT_EQ(ebay.Requests("DELETE", "/sell/inventory/v1/inventory_item/QZ-" + ad).size(), 1u);
    EXPECT_EQ(RowText(ad).rfind("Eliminato ", 0), 0u) << RowText(ad);
  }
}

// The withdraw worked, the offer delete did not: the ids stay, and the next delete (whose
// withdraw eBay now answers "not published") finishes the job.
TEST_F(EbayDeleteAnswersTest, ADeleteStoppedAfterTheWithdrawIsFinishedByTheNextOne) {
  const std::string ad = Online("A metà");
  ebay.Script("DELETE", "/sell/inventory/v1/offer/O" + ad, 503, R"({"errors":[{"errorId":2003,"message":"busy"}]})");
  Delete(ad);
  auto row = EbayRow(ad);
  EXPECT_EQ(row["status"].rfind("Impossibile eliminare ", 0), 0u);
  EXPECT_EQ(row["offer_id"], "O" + ad);
  EXPECT_EQ(row["listing_id"], "L" + ad);
  EXPECT_EQ(row["sku"], "QZ-" + ad);
  EXPECT_TRUE(ebay.Requests("DELETE", "/sell/inventory/v1/inventory_item/").empty());

  ebay.Script("POST", "/sell/inventory/v1/offer/O" + ad + "/withdraw", 400, kNotPublished);
  Delete(ad);
  ExpectDeleted(ad);
}

// eBay's API on a scripted server: every call of a delete meets each bad answer in turn.
class EbayScriptedAnswersTest : public EbayBench {
 protected:
  void SetUp() override {
    EbayBench::SetUp();
    WriteCipheredOption(kEbayAccessTokenKey, "TOKEN-1");
    WriteCipheredOption(kEbayRefreshTokenKey, "REFRESH-1");
    EbayTimeoutSeconds() = 1;
    api.Answer("GET", kEbayPrivilegePath, FakeAnswer::Json(R"({"sellingLimit":{"quantity":100}})"));
    api.Answer("POST", kEbayTokenPath, FakeAnswer::Json(R"({"error":"invalid_grant"})", 400));
    ad = AddAd("Online", 1);
    Database->Execute("UPDATE table_ebay_annunci SET status = 'Attivo 01/01/2026 10.00.00', sku = ?, offer_id = "
                      "'O1', listing_id = 'L1' WHERE idannuncio = ?",
                      {"QZ-" + ad, ad});
  }
  void TearDown() override {
    EbayBench::TearDown();
    EbayTimeoutSeconds() = kEbayTimeoutSeconds;
    std::vector<TForm_Upload*> panels;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* p = qobject_cast<TForm_Upload*>(w)) panels.push_back(p);
    for (TForm_Upload* p : panels) delete p;
  }
  BadAnswerContext Context(const std::string& good) const {
    BadAnswerContext c;
    c.GoodBody = good;
    c.SlowReplyMs = 1600;
    c.ContentType = "application/json";
    return c;
  }
  // The bad answers of a write: a 2xx with an empty body is eBay's confirmation, not one of them.
  std::vector<BadAnswer> BadWriteAnswers(const std::string& good) const {
    std::vector<BadAnswer> cases = BadAnswers(Context(good));
    std::erase_if(cases, [](const BadAnswer& bad) { return bad.Name == "200 empty body"; });
    return cases;
  }
  void ExpectKept() {
    auto row = EbayRow(ad);
    EXPECT_EQ(row["sku"], "QZ-" + ad);
    EXPECT_EQ(row["offer_id"], "O1");
    EXPECT_EQ(row["listing_id"], "L1");
    EXPECT_EQ(row["status"].find("Eliminato"), std::string::npos) << row["status"];
    EXPECT_EQ(RowText(ad).find("Eliminato"), std::string::npos) << RowText(ad);
  }
  FakePortal api;
  ScopedEndpoint endpoint{Endpoint::EbayApi, api.Url()};
  std::string ad;
};

TEST_F(EbayScriptedAnswersTest, NoStepOfADeleteTakesABadAnswerForDone) {
  const std::string withdraw = "/sell/inventory/v1/offer/O1/withdraw";
  const std::string offer = "/sell/inventory/v1/offer/O1";
  const std::string item = "/sell/inventory/v1/inventory_item/QZ-" + ad;
  const FakeAnswer withdrawn = FakeAnswer::Json(R"({"listingId":"L1","warnings":[]})");
  const FakeAnswer deleted(204, "", "application/json");
  struct Step {
    std::string method, path, good;
  };
  for (const Step& step : {Step{"POST", withdraw, withdrawn.Body}, Step{"DELETE", offer, ""}, Step{"DELETE", item, ""}}) {
    for (const BadAnswer& bad : BadWriteAnswers(step.good)) {
      SCOPED_TRACE(step.method + " " + step.path + ": " + bad.Name);
      api.Answer("POST", withdraw, withdrawn);
      api.Answer("DELETE", offer, deleted);
      api.Answer("DELETE", item, deleted);
      api.Answer(step.method, step.path, bad.Answer);
      EbayDeleteSelected(true, {Item(ad)}, nullptr);
      WaitOperations();
      ExpectKept();
      EXPECT_EQ(EbayRow(ad)["status"].rfind("Impossibile eliminare", 0), 0u) << EbayRow(ad)["status"];
    }
  }
}

// A token check that gets no answer, or one it does not recognise, is no refused token: the
// user is told the connection failed, the tokens stay, and no login is asked for.
TEST_F(EbayScriptedAnswersTest, ATokenCheckWithoutAnAnswerSaysTheConnectionFailed) {
  for (const BadAnswer& bad : BadAnswers(Context(R"({"sellingLimit":{"quantity":100}})"))) {
    SCOPED_TRACE(bad.Name);
    api.ClearRequests();
    const size_t asked = dialogs.Count();
    api.Answer("GET", kEbayPrivilegePath, bad.Answer);
    EbayDeleteSelected(true, {Item(ad)}, nullptr);
    WaitOperations();
    ASSERT_GT(dialogs.Count(), asked);
    EXPECT_TRUE(dialogs.WasAsked(kEbayConnectionFailedText));
    EXPECT_EQ(dialogs.Count(), asked + 1);  // the connection text only, not the login one
    EXPECT_EQ(api.Count("POST", kEbayTokenPath), 0u);
    EXPECT_EQ(ReadCipheredOption(kEbayAccessTokenKey), "TOKEN-1");
    EXPECT_EQ(ReadCipheredOption(kEbayRefreshTokenKey), "REFRESH-1");
    ExpectKept();
    EXPECT_EQ(api.Count("DELETE", "/sell/inventory/v1/offer/O1"), 0u);
  }
  // A publication says the same, and is no error of the login.
  api.Answer("GET", kEbayPrivilegePath, FakeAnswer::Dropped());
  const std::string fresh = AddAd("Nuovo", 1);
  Publish({Item(fresh)});
  RunQueue();
  EXPECT_EQ(EbayRow(fresh)["errore_messaggio"].find("Accesso a eBay non riuscito"), std::string::npos);
  EXPECT_NE(EbayRow(fresh)["errore_messaggio"].find("Connessione a eBay non riuscita"), std::string::npos)
      << EbayRow(fresh)["errore_messaggio"];
}

TEST_F(EbayScriptedAnswersTest, ARefusedTokenAsksForTheLogin) {
  api.Answer("GET", kEbayPrivilegePath,
             FakeAnswer::Json(R"({"errors":[{"errorId":1001,"message":"Invalid access token"}]})", 401));
  EbayDeleteSelected(true, {Item(ad)}, nullptr);
  WaitOperations();
  EXPECT_TRUE(dialogs.WasAsked(kLoginText));
  EXPECT_FALSE(dialogs.WasAsked(kEbayConnectionFailedText));
  EXPECT_EQ(api.Count("POST", kEbayTokenPath), 1u);  // the renewal was tried first
  ExpectKept();
}

// The inventory read by the verify: page 2 of 3 is bad, and no status changes.
TEST_F(EbayScriptedAnswersTest, AVerifyWithABadPageChangesNoStatus) {
  const std::string other = AddAd("Altro", 1);
  Database->Execute("UPDATE table_ebay_annunci SET status = 'Attivo 01/01/2026 10.00.00', sku = ?, offer_id = 'O2', "
                    "listing_id = 'L2' WHERE idannuncio = ?",
                    {"QZ-" + other, other});
  const auto page = [](int n, const std::string& sku) {
    nlohmann::json body = {{"total", 450}, {"size", 1}, {"inventoryItems", {{{"sku", sku}}}}};
    if (n < 3) body["next"] = "offset=" + std::to_string(n * 200);
    return FakeAnswer::Json(body.dump());
  };
  const std::vector<FakeAnswer> good = {page(1, "X-1"), page(2, "QZ-" + ad), page(3, "QZ-" + other)};
  const auto target = [](int n) {
    return std::string(kEbayInventoryItemPath) + "?marketplace_id=EBAY_IT&limit=200&offset=" + std::to_string(n * 200);
  };
  for (const BadPage& bad : BadPagedAnswers(good, Context(""))) {
    SCOPED_TRACE(bad.Name);
    for (int n = 0; n < 3; ++n) api.Answer("GET", target(n), bad.Answers[n]);
    EbayVerifyAll(true);
    WaitOperations();
    EXPECT_EQ(EbayRow(ad)["status"], "Attivo 01/01/2026 10.00.00");
    EXPECT_EQ(EbayRow(other)["status"], "Attivo 01/01/2026 10.00.00");
    EXPECT_EQ(EbayRow(other)["listing_id"], "L2");
  }
  // The whole list marks both again.
  for (int n = 0; n < 3; ++n) api.Answer("GET", target(n), good[n]);
  EbayVerifyAll(true);
  WaitOperations();
  EXPECT_NE(EbayRow(ad)["status"], "Attivo 01/01/2026 10.00.00");
  EXPECT_EQ(EbayRow(other)["status"].rfind("Attivo ", 0), 0u);
}

// An update of an ad online meets each bad answer on each of its writes: the ad stays online
// with its ids, and neither its row nor its panel reads as done.
TEST_F(EbayScriptedAnswersTest, AnUpdateOnABadAnswerKeepsTheAdOnline) {
  ScopedEndpoint media(Endpoint::EbayMedia, api.Url());
  WriteCipheredOption(kEbayFulfillmentPolicyKey, "F1");
  WriteCipheredOption(kEbayPaymentPolicyKey, "P1");
  WriteCipheredOption(kEbayMerchantLocationKey, "BRIVOLAMPEX");
  api.Answer("GET", "/sell/inventory/v1/location/BRIVOLAMPEX", FakeAnswer::Json(R"({"merchantLocationKey":"BRIVOLAMPEX"})"));
  api.Answer("POST", "/commerce/media/v1_beta/image/create_image_from_file",
             FakeAnswer::Json(R"({"imageUrl":"https://i.ebayimg.com/images/g/a/s-l1600.jpg"})", 201));
  const std::string item = "/sell/inventory/v1/inventory_item/QZ-" + ad;
  const std::string offer = "/sell/inventory/v1/offer/O1";
  const std::string bulk = kEbayBulkPricePath;
  const FakeAnswer written(204, "", "application/json");
  const FakeAnswer priced = FakeAnswer::Json(R"({"responses":[{"statusCode":200,"sku":"QZ-1","offerId":"O1"}]})");
  struct Step {
    std::string method, path, good;
  };
  for (const Step& step : {Step{"PUT", item, ""}, Step{"PUT", offer, ""}, Step{"POST", bulk, priced.Body}}) {
    for (const BadAnswer& bad : BadWriteAnswers(step.good)) {
      SCOPED_TRACE(step.method + " " + step.path + ": " + bad.Name);
      api.Answer("PUT", item, written);
      api.Answer("PUT", offer, written);
      api.Answer("POST", bulk, priced);
      api.Answer(step.method, step.path, bad.Answer);
      rows.clear();
      Publish({Item(ad)}, "AGGIORNAMENTO");
      RunQueue();
      auto row = EbayRow(ad);
      EXPECT_EQ(row["status"], "Attivo 01/01/2026 10.00.00");
      EXPECT_EQ(row["listing_id"], "L1");
      EXPECT_EQ(row["offer_id"], "O1");
      EXPECT_EQ(RowText(ad), "Errore pubblicazione eBay");
    }
  }
  // The whole road: the update is done.
  api.Answer("PUT", item, written);
  api.Answer("PUT", offer, written);
  api.Answer("POST", bulk, priced);
  Publish({Item(ad)}, "AGGIORNAMENTO");
  RunQueue();
  EXPECT_EQ(RowText(ad).rfind("Attivo ", 0), 0u) << RowText(ad);
}

// The verify does not open the login window when eBay does not answer.
TEST_F(EbayScriptedAnswersTest, AVerifyWithoutAnAnswerOpensNoLogin) {
  api.Answer("GET", kEbayPrivilegePath, FakeAnswer(503, "Service Unavailable", "text/plain"));
  EbayVerifyAll(true);
  WaitOperations();
  EXPECT_TRUE(dialogs.WasAsked(kEbayConnectionFailedText));
  EXPECT_EQ(api.Count("POST", kEbayTokenPath), 0u);
  EXPECT_EQ(EbayRow(ad)["status"], "Attivo 01/01/2026 10.00.00");
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_NE(w->objectName(), "Form_LoginFacebook") << "a login window opened";
}

}  // namespace

// The ad's last publication was interrupted; eBay's offers of its SKU come back as each bad
// answer: nothing is decided, the mark stays and the seller is asked (No sends nothing). The
// whole answer then gives the row its listing, and nothing is sent either.
TEST_F(EbayScriptedAnswersTest, AnInterruptedPublicationDecidesNothingOnABadOfferAnswer) {
  const std::string other = AddAd("Interrotto", 1);
  Database->Execute("UPDATE table_ebay_annunci SET status = ? WHERE idannuncio = ?",
                    {AdStatus::PublishInterrupted, other});
  const std::string offers = "/sell/inventory/v1/offer?sku=QZ-" + other + "&marketplace_id=EBAY_IT";
  const std::string good = R"({"total":1,"size":1,"offers":[{"offerId":"O9","sku":"QZ-)" + other +
                           R"(","marketplaceId":"EBAY_IT","status":"PUBLISHED","listing":{"listingId":"L9"}}]})";
  const auto sent = [this] {
    size_t n = 0;
    for (const FakeRequest& r : api.Requests())
      if (r.Method != "GET" && r.Path.rfind("/sell/inventory/v1/", 0) == 0) ++n;
    return n;
  };
  const auto looked_up = [this, &offers] {
    size_t n = 0;
    for (const FakeRequest& r : api.Requests()) n += r.Method == "GET" && r.Target == offers;
    return n;
  };
  for (const BadAnswer& bad : BadAnswers(Context(good))) {
    SCOPED_TRACE(bad.Name);
    ASSERT_TRUE(MarkPublicationUnderWay("ebay", other));
    api.Answer("GET", offers, bad.Answer);
    const size_t asked = looked_up();
    dialogs.PushAnswer(platform::Answer::No);
    Publish({Item(other)});
    RunQueue();
    EXPECT_EQ(looked_up(), asked + 1);
    ASSERT_FALSE(dialogs.Texts().empty());
    EXPECT_EQ(dialogs.Texts().back().rfind("L'ultima pubblicazione dell'annuncio \"Interrotto\" su eBay", 0), 0u)
        << dialogs.Texts().back();
    EXPECT_TRUE(PublicationMarked("ebay", other));
    auto row = EbayRow(other);
    EXPECT_EQ(row["status"], AdStatus::PublishInterrupted);
    EXPECT_EQ(row["listing_id"], "");
    EXPECT_EQ(row["offer_id"], "");
    EXPECT_EQ(sent(), 0u);
  }
  const size_t questions = dialogs.Texts().size();
  api.Answer("GET", offers, FakeAnswer::Json(good));
  Publish({Item(other)});
  RunQueue();
  EXPECT_EQ(dialogs.Texts().size(), questions);
  EXPECT_FALSE(PublicationMarked("ebay", other));
  auto row = EbayRow(other);
  EXPECT_EQ(row["listing_id"], "L9");
  EXPECT_EQ(row["offer_id"], "O9");
  EXPECT_EQ(row["sku"], "QZ-" + other);
  EXPECT_EQ(row["status"].rfind("Attivo ", 0), 0u) << row["status"];
  EXPECT_EQ(sent(), 0u);
}

namespace {

// The location read meets each bad answer and a 404 page that is not eBay's: no location is
// created and the publication fails; only eBay's own 404 makes one.
TEST_F(EbayScriptedAnswersTest, ALocationReadOnABadAnswerCreatesNoLocation) {
  WriteCipheredOption(kEbayMerchantLocationKey, "BRIVOLAMPEX");
  const std::string location = "/sell/inventory/v1/location/BRIVOLAMPEX";
  const std::string fresh = AddAd("Nuovo", 1);
  std::vector<BadAnswer> cases = BadAnswers(Context(R"({"merchantLocationKey":"BRIVOLAMPEX"})"));
  cases.push_back({"404 page", FakeAnswer(404, "<html><body>Not Found</body></html>", "text/html")});
  cases.push_back({"404 empty", FakeAnswer(404, "", "text/plain")});
  for (const BadAnswer& bad : cases) {
    SCOPED_TRACE(bad.Name);
    api.ClearRequests();
    api.Answer("GET", location, bad.Answer);
    Publish({Item(fresh)});
    RunQueue();
    EXPECT_GE(api.Count("GET", location), 1u);
    EXPECT_EQ(api.Count("POST", location), 0u);
    EXPECT_EQ(EbayRow(fresh)["listing_id"], "");
    EXPECT_EQ(RowText(fresh), "Errore pubblicazione eBay");
  }
}

}  // namespace
