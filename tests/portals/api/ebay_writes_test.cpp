// eBay's writes against every answer eBay gives to a write: 200, 201 and 204 with and without
// a body are done; an HTML page with 200 and a JSON error are not. The account set-up reads
// (location, policy lists) decide only on an answer they recognise.
#include <QApplication>

#include <functional>

#include "ebay_test_support.h"
#include "publishing/form_upload.h"
#include "support/bad_answers.h"
#include "support/fake_portal.h"

namespace {

constexpr const char* kHtmlPage =
    "<!DOCTYPE html><html><head><title>eBay</title></head><body><h1>Servizio non disponibile</h1></body></html>";
constexpr const char* kJsonError =
    R"({"errors":[{"errorId":2004,"domain":"ACCESS","category":"REQUEST","message":"Invalid request"}]})";
constexpr const char* kOfferUnknown =
    R"({"errors":[{"errorId":25713,"domain":"API_INVENTORY","category":"REQUEST","message":"This Offer is not available."}]})";

const std::string kLocation = std::string(kEbayLocationPath) + kEbayProgramName;
const std::string kPublish = std::string(kEbayOfferPath) + "/O9/publish";
const std::string kMedia = "/commerce/media/v1_beta/image/create_image_from_file";

// eBay's API on a scripted server, answering a whole publication, update and delete.
class EbayWritesBench : public EbayBench {
 protected:
  void SetUp() override {
    EbayBench::SetUp();
    WriteCipheredOption(kEbayAccessTokenKey, "TOKEN-1");
    WriteCipheredOption(kEbayRefreshTokenKey, "REFRESH-1");
    EbayTimeoutSeconds() = 1;
    Road();
  }
  void TearDown() override {
    EbayBench::TearDown();
    EbayTimeoutSeconds() = kEbayTimeoutSeconds;
    std::vector<TForm_Upload*> panels;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* p = qobject_cast<TForm_Upload*>(w)) panels.push_back(p);
    for (TForm_Upload* p : panels) delete p;
  }
  // Every call answered as eBay does; the account set up (location and policies stored).
  void Road() {
    WriteCipheredOption(kEbayMerchantLocationKey, kEbayProgramName);
    WriteCipheredOption(kEbayFulfillmentPolicyKey, "F1");
    WriteCipheredOption(kEbayPaymentPolicyKey, "P1");
    api.Answer("GET", kEbayPrivilegePath, FakeAnswer::Json(R"({"sellingLimit":{"quantity":100}})"));
    api.Answer("POST", kEbayTokenPath, FakeAnswer::Json(R"({"error":"invalid_grant"})", 400));
    api.Answer("GET", kLocation, FakeAnswer::Json(R"({"merchantLocationKey":"BRIVOLAMPEX","name":"Ricambi"})"));
    api.Answer("GET", kEbayFulfillmentPolicyPath, FakeAnswer::Json(R"({"total":0,"fulfillmentPolicies":[]})"));
    api.Answer("GET", kEbayPaymentPolicyPath, FakeAnswer::Json(R"({"total":0})"));
    api.Answer("POST", kMedia, FakeAnswer::Json(R"({"imageUrl":"https://i.ebayimg.com/images/g/a/s-l1600.jpg"})", 201));
    api.Answer("POST", kEbayOfferPath, FakeAnswer::Json(R"({"offerId":"O9"})", 201));
    api.Answer("POST", kPublish, FakeAnswer::Json(R"({"listingId":"L9","warnings":[]})"));
    api.Answer("PUT", "/sell/inventory/v1/offer/O1", FakeAnswer(204, "", "application/json"));
    api.Answer("POST", kEbayBulkPricePath, FakeAnswer::Json(R"({"responses":[{"statusCode":200,"offerId":"O1"}]})"));
    api.Answer("POST", "/sell/inventory/v1/offer/O1/withdraw", FakeAnswer::Json(R"({"listingId":"L1"})"));
    api.Answer("DELETE", "/sell/inventory/v1/offer/O1", FakeAnswer(204, "", "application/json"));
  }
  BadAnswerContext Context(const std::string& good) const {
    BadAnswerContext c;
    c.GoodBody = good;
    c.SlowReplyMs = 1600;
    c.ContentType = "application/json";
    return c;
  }
  // A new ad, its item answered 204 as eBay does for an item it already had.
  std::string NewAd(const std::string& title) {
    const std::string ad = AddAd(title, 1);
    api.Answer("PUT", std::string(kEbayInventoryItemPath) + "/QZ-" + ad, FakeAnswer(204, "", "application/json"));
    return ad;
  }
  // An ad online with the offer O1 and the listing L1.
  std::string OnlineAd(const std::string& title) {
    const std::string ad = NewAd(title);
    api.Answer("DELETE", std::string(kEbayInventoryItemPath) + "/QZ-" + ad, FakeAnswer(204, "", "application/json"));
    Database->Execute("UPDATE table_ebay_annunci SET status = 'Attivo 01/01/2026 10.00.00', sku = ?, offer_id = "
                      "'O1', listing_id = 'L1' WHERE idannuncio = ?",
                      {"QZ-" + ad, ad});
    return ad;
  }
  void PublishAd(const std::string& ad, const std::string& mode = "PUBBLICAZIONE") {
    rows.clear();
    Publish({Item(ad)}, mode);
    RunQueue();
  }
  void DeleteAd(const std::string& ad) {
    rows.clear();
    EbayDeleteSelected(true, {Item(ad)}, nullptr);
    WaitOperations();
  }

 public:
  FakePortal api;
  ScopedEndpoint endpoint{Endpoint::EbayApi, api.Url()};
  ScopedEndpoint media{Endpoint::EbayMedia, api.Url()};
};

enum class Outcome { Done, NoId, Refused };

struct Reply {
  std::string Name;
  int Status;
  bool WithBody;  // the write's own answer body, else an empty one
  Outcome Expected;
};

// 200, 201 and 204, without and with a body, then the two refusals.
const std::vector<Reply>& Replies() {
  static const std::vector<Reply> replies = {
      {"200 empty", 200, false, Outcome::Done}, {"201 empty", 201, false, Outcome::Done},
      {"204 empty", 204, false, Outcome::Done}, {"200 with body", 200, true, Outcome::Done},
      {"201 with body", 201, true, Outcome::Done}, {"204 with body", 204, true, Outcome::Done},
      {"200 HTML page", 200, false, Outcome::Refused}, {"200 JSON error", 200, false, Outcome::Refused},
      {"400 JSON error", 400, false, Outcome::Refused},
  };
  return replies;
}

FakeAnswer AnswerOf(const Reply& reply, const std::string& body) {
  if (reply.Name == "200 HTML page") return FakeAnswer(200, kHtmlPage, "text/html; charset=utf-8");
  if (reply.Name.find("JSON error") != std::string::npos) return FakeAnswer::Json(kJsonError, reply.Status);
  return FakeAnswer(reply.Status, reply.WithBody ? body : "", "application/json");
}

struct Write {
  std::string Name;
  std::string Method;
  std::function<std::string(const std::string& ad)> Path;
  std::string Body;           // what eBay sends back with a body
  std::string RefusalText;    // the start of the message of a refused write
  std::string NoIdText;       // the start of the message of a write without the id it needs
  // Sets the account up so that the write is sent.
  std::function<void(EbayWritesBench&)> Prepare;
};

class EbayWritesTest : public EbayWritesBench {
 protected:
  // The publication of a new ad, one of its writes answered with the reply.
  void PublishWith(const Write& write, const Reply& reply) {
    Road();
    api.ClearRequests();
    if (write.Prepare) write.Prepare(*this);
    const std::string ad = NewAd("Scrittura");
    api.Answer(write.Method, write.Path(ad), AnswerOf(reply, write.Body));
    PublishAd(ad);
    auto row = EbayRow(ad);
    Outcome expected = reply.Expected;
    if (expected == Outcome::Done && !reply.WithBody && !write.NoIdText.empty()) expected = Outcome::NoId;
    if (expected == Outcome::Done) {
      EXPECT_EQ(row["status"].rfind("Attivo ", 0), 0u) << row["errore_messaggio"];
      EXPECT_EQ(row["listing_id"], "L9");
      EXPECT_EQ(RowText(ad).rfind("Attivo ", 0), 0u) << RowText(ad);
      return;
    }
    EXPECT_EQ(row["status"], "Errore pubblicazione");
    EXPECT_EQ(row["listing_id"], "");
    EXPECT_EQ(RowText(ad), "Errore pubblicazione eBay");
    const std::string& text = expected == Outcome::NoId ? write.NoIdText : write.RefusalText;
    EXPECT_EQ(row["errore_messaggio"].rfind(text, 0), 0u) << row["errore_messaggio"];
    EXPECT_EQ(api.Count("POST", kPublish), 0u);
  }
};

std::vector<Write> PublicationWrites() {
  const auto path = [](std::string p) { return [p](const std::string&) { return p; }; };
  return {
      {"location", "POST", path(kLocation), R"({"warnings":[]})", "Errore creazione indirizzo eBay. HTTP ", "",
       [](EbayWritesBench& b) {
         WriteCipheredOption(kEbayMerchantLocationKey, "");
         b.api.Answer("GET", kLocation, FakeAnswer::Json(kOfferUnknown, 404));
       }},
      {"fulfilment policy", "POST", path(kEbayFulfillmentPolicyPath),
       R"({"name":"BRIVOLAMPEX","fulfillmentPolicyId":"F7"})", "Errore durante la creazione della policy \r\nHTTP: ",
       "Policy creata, ma fulfillmentPolicyId non trovato nella risposta.",
       [](EbayWritesBench&) { WriteCipheredOption(kEbayFulfillmentPolicyKey, ""); }},
      {"payment policy", "POST", path(kEbayPaymentPolicyPath), R"({"name":"BRIVOLAMPEX","paymentPolicyId":"P7"})",
       "Errore durante la creazione della policy payment \r\nHTTP: ",
       "Policy creata, ma PolicyPaymentKey non trovato nella risposta.",
       [](EbayWritesBench&) { WriteCipheredOption(kEbayPaymentPolicyKey, ""); }},
      {"inventory item", "PUT", [](const std::string& ad) { return std::string(kEbayInventoryItemPath) + "/QZ-" + ad; },
       R"({"warnings":[]})", "Errore durante la verifica dello SKU eBay.\r\nHTTP: ", "", nullptr},
  };
}

TEST_F(EbayWritesTest, EachWriteOfAPublicationIsDoneOnEveryAnswerThatConfirmsIt) {
  for (const Write& write : PublicationWrites()) {
    for (const Reply& reply : Replies()) {
      // A 204 carries no body: the id of a new policy cannot come with it.
      if (reply.Status == 204 && reply.WithBody && !write.NoIdText.empty()) continue;
      SCOPED_TRACE(write.Name + ": " + reply.Name);
      PublishWith(write, reply);
    }
  }
}

// The update of an ad online: its offer and its price, each write answered with each reply.
TEST_F(EbayWritesTest, EachWriteOfAnUpdateIsDoneOnEveryAnswerThatConfirmsIt) {
  const std::vector<Write> writes = {
      {"offer update", "PUT", [](const std::string&) { return std::string(kEbayOfferPath) + "/O1"; },
       R"({"warnings":[]})", "Errore durante la creazione dell'offerta eBay.", "", nullptr},
      {"price and quantity", "POST", [](const std::string&) { return std::string(kEbayBulkPricePath); },
       R"({"responses":[{"statusCode":200,"sku":"QZ-1","offerId":"O1"}]})",
       "Errore durante la modifica dell'offerta eBay.", "", nullptr},
  };
  for (const Write& write : writes) {
    for (const Reply& reply : Replies()) {
      SCOPED_TRACE(write.Name + ": " + reply.Name);
      Road();
      const std::string ad = OnlineAd("Aggiornato");
      api.Answer(write.Method, write.Path(ad), AnswerOf(reply, write.Body));
      PublishAd(ad, "AGGIORNAMENTO");
      auto row = EbayRow(ad);
      // An update changes eBay only: the row keeps its state and ids either way.
      EXPECT_EQ(row["status"], "Attivo 01/01/2026 10.00.00");
      EXPECT_EQ(row["offer_id"], "O1");
      EXPECT_EQ(row["listing_id"], "L1");
      if (reply.Expected == Outcome::Done) {
        EXPECT_EQ(RowText(ad).rfind("Attivo ", 0), 0u) << RowText(ad) << row["errore_messaggio"];
      } else {
        EXPECT_EQ(RowText(ad), "Errore pubblicazione eBay");
        EXPECT_EQ(row["errore_messaggio"].rfind(write.RefusalText, 0), 0u) << row["errore_messaggio"];
      }
    }
  }
  // A price update one of whose offers eBay refused is not done.
  Road();
  const std::string ad = OnlineAd("Rifiutato");
  api.Answer("POST", kEbayBulkPricePath,
             FakeAnswer::Json(R"({"responses":[{"statusCode":400,"offerId":"O1","errors":[{"errorId":25002}]}]})"));
  PublishAd(ad, "AGGIORNAMENTO");
  EXPECT_EQ(RowText(ad), "Errore pubblicazione eBay");
}

// The three calls of a delete, each answered with each reply.
TEST_F(EbayWritesTest, EachCallOfADeleteIsDoneOnEveryAnswerThatConfirmsIt) {
  const std::vector<Write> writes = {
      {"withdraw", "POST", [](const std::string&) { return std::string(kEbayOfferPath) + "/O1/withdraw"; },
       R"({"listingId":"L1","warnings":[]})", "", "", nullptr},
      {"offer delete", "DELETE", [](const std::string&) { return std::string(kEbayOfferPath) + "/O1"; },
       R"({"warnings":[]})", "", "", nullptr},
      {"item delete", "DELETE", [](const std::string& ad) { return std::string(kEbayInventoryItemPath) + "/QZ-" + ad; },
       R"({"warnings":[]})", "", "", nullptr},
  };
  for (const Write& write : writes) {
    for (const Reply& reply : Replies()) {
      SCOPED_TRACE(write.Name + ": " + reply.Name);
      Road();
      const std::string ad = OnlineAd("Eliminato");
      api.Answer(write.Method, write.Path(ad), AnswerOf(reply, write.Body));
      DeleteAd(ad);
      auto row = EbayRow(ad);
      if (reply.Expected == Outcome::Done) {
        EXPECT_EQ(row["status"].rfind("Eliminato ", 0), 0u) << row["status"];
        EXPECT_EQ(row["offer_id"], "");
        EXPECT_EQ(row["listing_id"], "");
        EXPECT_EQ(RowText(ad).rfind("Eliminato ", 0), 0u) << RowText(ad);
      } else {
        EXPECT_EQ(row["status"].rfind("Impossibile eliminare", 0), 0u) << row["status"];
        EXPECT_EQ(row["offer_id"], "O1");
        EXPECT_EQ(row["listing_id"], "L1");
        EXPECT_EQ(row["sku"], "QZ-" + ad);
      }
    }
  }
}

// eBay says the offer of an ad online no longer exists: the row says so and loses the offer,
// and the next publish makes the ad again. An error page with 404, or a 404 with another of
// eBay's errors, proves nothing: the ad keeps its offer and the update fails.
TEST_F(EbayWritesTest, AnUpdateOfAnOfferEbayNoLongerHasEndsTheListing) {
  const struct {
    const char* Name;
    FakeAnswer Answer;
  } proves_nothing[] = {
      {"error page", FakeAnswer(404, kHtmlPage, "text/html; charset=utf-8")},
      {"another eBay error", FakeAnswer::Json(kJsonError, 404)},
      {"empty error list", FakeAnswer::Json(R"({"errors":[]})", 404)},
      {"no-offer id as text", FakeAnswer::Json(R"({"errors":[{"errorId":"25713"}]})", 404)},
  };
  for (const auto& c : proves_nothing) {
    SCOPED_TRACE(c.Name);
    const std::string kept = OnlineAd(std::string("Resta ") + c.Name);
    api.Answer("PUT", "/sell/inventory/v1/offer/O1", c.Answer);
    PublishAd(kept, "AGGIORNAMENTO");
    auto row = EbayRow(kept);
    EXPECT_EQ(row["status"], "Attivo 01/01/2026 10.00.00");
    EXPECT_EQ(row["offer_id"], "O1");
    EXPECT_EQ(row["listing_id"], "L1");
    EXPECT_EQ(row["errore_messaggio"].rfind("Errore durante la creazione dell'offerta eBay.", 0), 0u)
        << row["errore_messaggio"];
    EXPECT_EQ(RowText(kept), "Errore pubblicazione eBay");
  }

  const std::string ad = OnlineAd("Sparito");
  api.Answer("PUT", "/sell/inventory/v1/offer/O1", FakeAnswer::Json(kOfferUnknown, 404));
  PublishAd(ad, "AGGIORNAMENTO");
  auto row = EbayRow(ad);
  EXPECT_EQ(row["status"], "Errore pubblicazione");
  EXPECT_EQ(row["errore_messaggio"].rfind("Errore durante la creazione dell'offerta eBay.", 0), 0u)
      << row["errore_messaggio"];
  EXPECT_NE(row["errore_messaggio"].find("This Offer is not available."), std::string::npos);
  EXPECT_EQ(row["offer_id"], "");
  EXPECT_EQ(row["listing_id"], "");
  EXPECT_EQ(RowText(ad), "Errore pubblicazione eBay");

  // Published again: a new offer, then its listing.
  api.ClearRequests();
  PublishAd(ad);
  row = EbayRow(ad);
  EXPECT_EQ(row["status"].rfind("Attivo ", 0), 0u) << row["errore_messaggio"];
  EXPECT_EQ(row["offer_id"], "O9");
  EXPECT_EQ(row["listing_id"], "L9");
  EXPECT_EQ(api.Count("POST", kEbayOfferPath), 1u);
  EXPECT_EQ(api.Count("PUT", "/sell/inventory/v1/offer/O1"), 0u);
}

// With no policy stored, only a policy list eBay answered says that the program's policy is
// missing; the location exists only when eBay names it. Anything else fails the publication
// and makes nothing on the seller's account.
TEST_F(EbayWritesTest, AnUnrecognisedAccountReadMakesNothingOnTheAccount) {
  struct Read {
    std::string Name, Path, Good, Message;
    std::function<void()> Prepare;
  } reads[] = {
      {"fulfilment list", kEbayFulfillmentPolicyPath,
       R"({"total":1,"fulfillmentPolicies":[{"name":"Corriere","fulfillmentPolicyId":"F3"}]})",
       "Errore durante la lettura delle policy di spedizione eBay.\r\nHTTP: ",
       [] { WriteCipheredOption(kEbayFulfillmentPolicyKey, ""); }},
      {"payment list", kEbayPaymentPolicyPath,
       R"({"total":1,"paymentPolicies":[{"name":"Bonifico","paymentPolicyId":"P3"}]})",
       "Errore durante la lettura delle policy di pagamento eBay.\r\nHTTP: ",
       [] { WriteCipheredOption(kEbayPaymentPolicyKey, ""); }},
      {"location", kLocation, R"({"merchantLocationKey":"BRIVOLAMPEX","name":"Ricambi"})",
       "Errore lettura indirizzo eBay. HTTP ", nullptr},
  };
  for (const Read& read : reads) {
    for (const BadAnswer& bad : BadAnswers(Context(read.Good))) {
      SCOPED_TRACE(read.Name + ": " + bad.Name);
      Road();
      if (read.Prepare) read.Prepare();
      api.ClearRequests();
      const std::string ad = NewAd("Conto");
      api.Answer("GET", read.Path, bad.Answer);
      PublishAd(ad);
      auto row = EbayRow(ad);
      EXPECT_EQ(row["status"], "Errore pubblicazione");
      EXPECT_EQ(row["errore_messaggio"].rfind(read.Message, 0), 0u) << row["errore_messaggio"];
      EXPECT_EQ(api.Count("POST", kEbayFulfillmentPolicyPath), 0u);
      EXPECT_EQ(api.Count("POST", kEbayPaymentPolicyPath), 0u);
      EXPECT_EQ(api.Count("POST", kLocation), 0u);
      EXPECT_EQ(api.Count("PUT", std::string(kEbayInventoryItemPath) + "/QZ-" + ad), 0u);
    }
  }
  // Lists eBay answered: the program's policy is adopted when it is there, made when not.
  Road();
  WriteCipheredOption(kEbayFulfillmentPolicyKey, "");
  WriteCipheredOption(kEbayPaymentPolicyKey, "");
  api.ClearRequests();
  api.Answer("GET", kEbayFulfillmentPolicyPath,
             FakeAnswer::Json(R"({"total":2,"fulfillmentPolicies":[{"name":"Corriere","fulfillmentPolicyId":"F3"},)"
                              R"({"name":"BRIVOLAMPEX","fulfillmentPolicyId":"F4"}]})"));
  api.Answer("POST", kEbayPaymentPolicyPath, FakeAnswer::Json(R"({"name":"BRIVOLAMPEX","paymentPolicyId":"P5"})", 201));
  const std::string ad = NewAd("Conto riconosciuto");
  PublishAd(ad);
  EXPECT_EQ(EbayRow(ad)["status"].rfind("Attivo ", 0), 0u) << EbayRow(ad)["errore_messaggio"];
  EXPECT_EQ(api.Count("POST", kEbayFulfillmentPolicyPath), 0u);
  EXPECT_EQ(api.Count("POST", kEbayPaymentPolicyPath), 1u);
  EXPECT_EQ(ReadCipheredOption(kEbayFulfillmentPolicyKey), "F4");
  EXPECT_EQ(ReadCipheredOption(kEbayPaymentPolicyKey), "P5");
}

// The main list shows another portal when an eBay run ends: its rows are not eBay's.
TEST_F(EbayWritesTest, ARunEndingWhileTheListShowsAnotherPortalLeavesItsRowsAlone) {
  const std::string ad = NewAd("Altro portale");
  rows.clear();
  Publish({Item(ad)});
  EXPECT_EQ(RowText(ad), "Pubblicazione in corso...");
  CurrentPortal = "subito";
  RunQueue();
  EXPECT_EQ(EbayRow(ad)["status"].rfind("Attivo ", 0), 0u) << EbayRow(ad)["errore_messaggio"];
  EXPECT_EQ(RowText(ad), "Pubblicazione in corso...");

  const std::string online = OnlineAd("Eliminato altrove");
  rows.clear();
  EbayDeleteSelected(true, {Item(online)}, nullptr);
  WaitOperations();
  EXPECT_EQ(EbayRow(online)["status"].rfind("Eliminato ", 0), 0u);
  EXPECT_EQ(RowText(online), "");
}

}  // namespace
