// The eBay commands and threads against the fake, with stored tokens.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "ebay_test_support.h"
#include "core/ad_status.h"
#include "publishing/publication_marks.h"
#include "publishing/form_upload.h"
#include "support/local_faults.h"
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Starts each test with an access token the fake has issued, so a token request appears only when
// a test expires the token or scripts a 401.
class EbayThreadsTest : public EbayBench {
 protected:
  void SetUp() override {
    EbayBench::SetUp();
    Connect();
  }
};

// Throws on a body that is not JSON, which fails the test that asked for it.
nlohmann::json Body(const EbayRecorded& r) { return nlohmann::json::parse(r.body); }

}  // namespace

// The increase is a percentage and the result loses its decimals: 999.99 plus 10% is 1099.989 and
// gives 1099. Shipping is added after it, so 1000 becomes 1100 and then 1115. With an increase of
// 0 the text comes back untouched, even with shipping on, and so does a price that is not a
// number. A number too large for the sum gives no value, but only when there is an increase to
// apply: 1e30 passes unchanged with 0.
TEST(EbayPrice, IncreaseAndShipping) {
  struct Case {
    std::string price;
    long long increase;
    bool shipping;
    long long shipping_price;
    std::optional<std::string> expected;
  } cases[] = {
      {"99999999999999999999", 10, false, 0, std::nullopt}, {"1e30", 10, true, 5, std::nullopt},
      {"1e30", 0, false, 0, "1e30"},
      {"1000", 10, false, 0, "1100"}, {"999.99", 10, false, 0, "1099"}, {"1000", 10, true, 15, "1115"},
      {"999.99", 0, true, 15, "999.99"}, {"50", 0, true, 0, "50"},      {"abc", 10, true, 5, "abc"},
      {"80", 0, false, 15, "80"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EbayAdjustPrice(c.price, c.increase, c.shipping, c.shipping_price), c.expected) << c.price;
}

TEST_F(EbayThreadsTest, ConditionFromTheNewestDetailRow) {
  const std::string used = AddAd("A", 1, "10 - Nuovo");
  // A second detail row for the same ad. The first says new and this one says used, so
  // USED_EXCELLENT shows that the later row wins.
  Database->Execute("INSERT INTO table_ricambiauto (idannuncio, condizioni) VALUES (?, '30 - Usato')", {used});
  EXPECT_EQ(EbayConditionOf(used), "USED_EXCELLENT");
  // No detail row at all falls back to USED_GOOD.
  EXPECT_EQ(EbayConditionOf(AddAd("B", 1, "")), "USED_GOOD");
  EXPECT_EQ(EbayConditionOf(AddAd("C", 1, "50 - Da riparare")), "FOR_PARTS_OR_NOT_WORKING");
  TPubblicaAnnuncioPortale job;
  job.AdId = AddAd("D", 1, "10 - Nuovo");
  EbayBuildAdFields(job);
  // The category is the number before the dash in the ad's type, "5 - Accessori Auto".
  EXPECT_EQ(job.CategoryCode, "5");
  ASSERT_EQ(job.ExtraParams.size(), 1u);
  // The condition travels as a piece of raw JSON with its trailing comma, ready to be placed
  // before other members.
  EXPECT_EQ(job.ExtraParams[0], "\"ricambio_stato\":\"NEW\",");
}

TEST_F(EbayThreadsTest, EnqueueSkipsActiveLockedAndUnpublished) {
  const std::string online = AddAd("Online");
  // Makes the ad look published: an active status together with a listing id, an offer id and a
  // SKU.
  Database->Execute("UPDATE table_ebay_annunci SET status = 'Attivo 01/01/2026 10.00.00', listing_id = 'L1', "
                    "sku = ?, offer_id = 'O1' WHERE idannuncio = ?",
                    {"QZ-" + online, online});
  const std::string fresh = AddAd("Nuovo");
  const std::string locked = AddAd("Bloccato");
  Database->Execute("UPDATE table_annunci SET locked = '-1' WHERE id = ?", {locked});

  dialogs.PushAnswer(platform::Answer::Ok);
  Publish({Item(online, 0), Item(fresh, 1), Item(locked, 2)}, "PUBBLICAZIONE", false);
  // The question counts the whole selection, 3, because it is asked before the active and locked
  // ads are dropped.
  EXPECT_TRUE(dialogs.WasAsked("Pubblicare sul Ebay i 3 annunci selezionati?"));
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_EQ(PublishQueue[0]->AdId, fresh);
  EXPECT_EQ(RowText(online), "Saltato : Annuncio già attivo!");
  EXPECT_EQ(RowText(locked), "Annuncio escluso dalla pubblicazione.");
  EXPECT_EQ(RowText(fresh), "Pubblicazione in corso...");
  // Nothing has dispatched the job, so it is removed by hand. The checks below need an empty
  // queue.
  PublishQueue.clear();

  // A silent update of an ad never published makes no job and writes no row.
  rows.clear();
  Publish({Item(fresh)}, "AGGIORNAMENTO", true);
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_EQ(RowText(fresh), "");

  // Missing company details stop before any job.
  SetSettingText("Dettagli_Cap", " ");
  // Only the postcode is blank, and a single space counts as blank, yet the message lists all the
  // required fields. No answer is scripted for the publish question, since the command stops
  // before it.
  Publish({Item(fresh)}, "PUBBLICAZIONE", false);
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_TRUE(dialogs.WasAsked(
      "Per utilizzare eBay devi prima compilare i dati aziendali.\r\n\r\nCampi obbligatori:\r\n- Azienda\r\n- "
      "Indirizzo\r\n- Numero civico\r\n- Comune\r\n- CAP\r\n- Provincia"));
}

TEST_F(EbayThreadsTest, APriceOutOfRangeSkipsTheAdWithItsReason) {
  SetSettingText("Ebay_IncPrice", "10");
  const std::string huge = AddAd("Enorme");
  // With an increase of 10 this price is one that EbayAdjustPrice refuses, as in the table of the
  // price test. The other ad goes from 100 to 110 and is still queued, so one bad price does not
  // stop the rest.
  Database->Execute("UPDATE table_annunci SET prezzo = '1e30' WHERE id = ?", {huge});
  const std::string fine = AddAd("Giusto");
  Database->Execute("UPDATE table_annunci SET prezzo = '100' WHERE id = ?", {fine});
  dialogs.PushAnswer(platform::Answer::Ok);
  Publish({Item(huge, 0), Item(fine, 1)}, "PUBBLICAZIONE", false);
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_EQ(PublishQueue[0]->AdId, fine);
  EXPECT_EQ(PublishQueue[0]->Price, "110");
  EXPECT_EQ(RowText(huge), "Saltato : prezzo non valido");
  PublishQueue.clear();
  SetSettingText("Ebay_IncPrice", "0");
}

TEST_F(EbayThreadsTest, FeeCheckLeavesNoTrace) {
  const std::string first = AddAd("Primo");
  const std::string second = AddAd("Secondo");
  dialogs.PushAnswer(platform::Answer::Ok);
  // Three ads are selected, but a fee check queues only the first. The second gets no job and no
  // row text.
  Publish({Item(first, 0), Item(second, 1), Item(AddAd("Terzo"), 2)}, "ONLYFEES", false);
  EXPECT_TRUE(dialogs.WasAsked("Verificare le tariffe dell'annuncio selezionato?"));
  ASSERT_EQ(PublishQueue.size(), 1u);
  RunQueue();
  EXPECT_EQ(RowText(first), "Tariffa : 0.35 €");
  EXPECT_EQ(RowText(second), "");
  auto items = ebay.Requests("PUT", "/sell/inventory/v1/inventory_item/");
  ASSERT_EQ(items.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test. The SKU of a fee
  // check has its own prefix and cannot collide with the ad's normal "QZ-" and id.
  EXPECT_EQ(items[0].path.rfind("/sell/inventory/v1/inventory_item/QZ-FEE-", 0), 0u);
  EXPECT_EQ(ebay.Requests("POST", "/commerce/media/").size(), 1u);  // one photo only
  auto fees = ebay.Requests("POST", kEbayListingFeesPath);
  ASSERT_EQ(fees.size(), 1u);
  // The fees are asked for an offer, so the job has to create an item and an offer first. The
  // checks below show that both are gone from the fake afterwards and that the ad's row never
  // learned of them.
  EXPECT_FALSE(Body(fees[0])["offers"][0]["offerId"].get<std::string>().empty());
  EXPECT_EQ(EbayRow(first)["status"], "Pronto per la pubblicazione");
  EXPECT_EQ(EbayRow(first)["offer_id"], "");
  std::lock_guard<std::mutex> lock(ebay.mutex);
  EXPECT_TRUE(ebay.items.empty());
  EXPECT_TRUE(ebay.offers.empty());
}

TEST_F(EbayThreadsTest, ExistingOfferIsUpdatedThenPublished) {
  // Thirty photos, to go past the limit of 24 checked below.
  const std::string ad = AddAd("Ritento", 30);
  {
    // The block gives the fake's lock back before the job starts sending requests.
    std::lock_guard<std::mutex> lock(ebay.mutex);
    ebay.offers["O77"] = nlohmann::json::object();
    // A shipping policy that already bears the program's name, so the job should adopt F55 instead
    // of creating one.
    ebay.fulfillment_policies.emplace_back("F55", "BRIVOLAMPEX");
  }
  Database->Execute("UPDATE table_ebay_annunci SET status = 'Errore pubblicazione', offer_id = 'O77', sku = ? "
                    "WHERE idannuncio = ?",
                    {"QZ-" + ad, ad});
  // The setting holds the id and the label together. Only "P1", the part before the dash, is sent
  // as the policy id.
  SetSettingText("Ebay_policyPayment", "P1 - Bonifico");
  Publish({Item(ad)});
  RunQueue();
  auto row = EbayRow(ad);
  EXPECT_EQ(row["status"].rfind("Attivo ", 0), 0u) << row["errore_messaggio"];
  EXPECT_EQ(row["offer_id"], "O77");
  EXPECT_EQ(ebay.Requests("PUT", "/sell/inventory/v1/offer/O77").size(), 1u);
  auto bulk = ebay.Requests("POST", kEbayBulkPricePath);
  // An offer that exists gets its price through the bulk call as well as the offer update, and is
  // then published.
  ASSERT_EQ(bulk.size(), 1u);
  EXPECT_EQ(Body(bulk[0])["requests"][0]["offers"][0]["offerId"], "O77");
  EXPECT_EQ(ebay.Requests("POST", "/sell/inventory/v1/offer/O77/publish").size(), 1u);
  // The policy of the program found by name; no policy created; the chosen payment policy.
  EXPECT_TRUE(ebay.Requests("POST", kEbayFulfillmentPolicyPath).empty());
  EXPECT_TRUE(ebay.Requests("POST", kEbayPaymentPolicyPath).empty());
  EXPECT_EQ(ReadCipheredOption(kEbayFulfillmentPolicyKey), "F55");
  // At most 24 photos; no condition for an offer that exists.
  auto item = Body(ebay.Requests("PUT", "/sell/inventory/v1/inventory_item/").at(0));
  EXPECT_EQ(item["product"]["imageUrls"].size(), 24u);
  EXPECT_FALSE(item.contains("condition"));
  EXPECT_EQ(Body(ebay.Requests("PUT", "/sell/inventory/v1/offer/O77")[0])["listingPolicies"]["paymentPolicyId"], "P1");
}

TEST_F(EbayThreadsTest, PaymentPolicyOfTheProgramIsCreatedOnce) {
  const std::string first = AddAd("Primo");
  const std::string second = AddAd("Secondo");
  Publish({Item(first, 0)});
  RunQueue();
  // The second job finds the policies stored by the first, so the counts below stay at one.
  Publish({Item(second, 1)});
  RunQueue();
  EXPECT_EQ(ebay.Requests("POST", kEbayPaymentPolicyPath).size(), 1u);
  EXPECT_EQ(ebay.Requests("POST", kEbayFulfillmentPolicyPath).size(), 1u);
  const std::string stored = ReadCipheredOption(kEbayPaymentPolicyKey);
  std::vector<EbayRecorded> offers;
  // Requests matches by the start of the path, so it also returns the publish calls under /offer/.
  // The exact comparison keeps just the creations.
  for (const EbayRecorded& r : ebay.Requests("POST", "/sell/inventory/v1/offer"))
    if (r.path == "/sell/inventory/v1/offer") offers.push_back(r);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(Body(offers[1])["listingPolicies"]["paymentPolicyId"], stored);
  // Found by its name when the stored id is gone.
  WriteCipheredOption(kEbayPaymentPolicyKey, "");
  // The stored id is now empty. The job reads the policy list, finds the program's policy by name
  // and stores the same id again, so the number of creations does not change.
  Publish({Item(AddAd("Terzo"), 2)});
  RunQueue();
  EXPECT_EQ(ebay.Requests("POST", kEbayPaymentPolicyPath).size(), 1u);
  EXPECT_EQ(ReadCipheredOption(kEbayPaymentPolicyKey), stored);
}

TEST_F(EbayThreadsTest, CancelledBeforeTheStartSendsNothing) {
  const std::string ad = AddAd("Annullato");
  Publish({Item(ad)});
  // Holds the started job before its first request, which leaves time to press Cancel.
  JobPreparationDone = false;
  // RunQueue would not do here: it waits for the running publishers to end, and this one is being
  // held.
  ASSERT_TRUE(PumpFor([] {
    DispatchPublicationQueue();
    return PublishQueue.empty();
  }));
  ASSERT_EQ(RunningPublishers.size(), 1u);
  // This shared pointer keeps the thread object alive after it leaves RunningPublishers, so its
  // panel can still be read at the end of the test.
  auto thread = std::dynamic_pointer_cast<TPubblicaAnnuncioEbay>(RunningPublishers[0]);
  ASSERT_TRUE(thread && !thread->Panel.isNull());
  thread->Panel->BtAnnulla->click();
  // Released only after the click, so the job finds the cancellation as soon as it goes on.
  JobPreparationDone = true;
  ASSERT_TRUE(PumpFor([] { return RunningPublishers.empty(); }));
  // Called without arguments it returns every recorded request, so not even an account read was
  // sent.
  EXPECT_TRUE(ebay.Requests().empty());
  EXPECT_EQ(EbayRow(ad)["status"], "Pronto per la pubblicazione");
  EXPECT_EQ(thread->Panel->Status->text().toStdString(), "Status : Annullato.");
}

TEST_F(EbayThreadsTest, UpdateChangesEbayOnly) {
  const std::string ad = AddAd("Aggiorna");
  {
    std::lock_guard<std::mutex> lock(ebay.mutex);
    // The fake must know the offer for the update to reach it.
    ebay.offers["O5"] = nlohmann::json::object();
  }
  Database->Execute("UPDATE table_ebay_annunci SET status = 'Attivo 01/01/2026 10.00.00', offer_id = 'O5', "
                    "listing_id = 'L5', sku = ? WHERE idannuncio = ?",
                    {"QZ-" + ad, ad});
  // Changes the price after the ad went online. The bulk call must carry 200, while the row keeps
  // its status, including the old date.
  Database->Execute("UPDATE table_annunci SET prezzo = '200' WHERE id = ?", {ad});
  Publish({Item(ad)}, "AGGIORNAMENTO", true);
  RunQueue();
  EXPECT_EQ(Body(ebay.Requests("POST", kEbayBulkPricePath).at(0))["requests"][0]["offers"][0]["price"]["value"], "200");
  EXPECT_TRUE(ebay.Requests("POST", "/sell/inventory/v1/offer/O5/publish").empty());
  EXPECT_EQ(EbayRow(ad)["status"], "Attivo 01/01/2026 10.00.00");
  EXPECT_EQ(RowText(ad).rfind("Attivo ", 0), 0u);
}

TEST_F(EbayThreadsTest, ExpiredTokenMidJobIsRenewedOnce) {
  const std::string ad = AddAd("Scaduto");
  // Without a count the scripted answer is used once. The first PUT gets the 401, the job renews
  // the token, and the repeated PUT reaches the fake's normal answer: two PUTs and one token
  // request.
  ebay.Script("PUT", "/sell/inventory/v1/inventory_item/", 401,
              R"({"errors":[{"errorId":1001,"message":"Invalid access token"}]})");
  Publish({Item(ad)});
  RunQueue();
  EXPECT_EQ(EbayRow(ad)["status"].rfind("Attivo ", 0), 0u) << EbayRow(ad)["errore_messaggio"];
  EXPECT_EQ(ebay.Requests("PUT", "/sell/inventory/v1/inventory_item/").size(), 2u);
  EXPECT_EQ(ebay.Requests("POST", kEbayTokenPath).size(), 1u);
}

TEST_F(EbayThreadsTest, FailedRenewalEndsWithTheErrorStatus) {
  const std::string ad = AddAd("Rifiutato");
  ebay.refresh_fails = true;
  // Scripted 100 times, so that no repeat could succeed by running past the script.
  ebay.Script("PUT", "/sell/inventory/v1/inventory_item/", 401,
              R"({"errors":[{"errorId":1001,"message":"Invalid access token"}]})", 100);
  Publish({Item(ad)});
  RunQueue();
  auto row = EbayRow(ad);
  EXPECT_EQ(row["status"], "Errore pubblicazione");
  EXPECT_NE(row["errore_messaggio"].find("HTTP: 401"), std::string::npos);
  EXPECT_EQ(RowText(ad), "Errore pubblicazione eBay");
  EXPECT_EQ(ebay.Requests("POST", kEbayTokenPath).size(), 1u);
  // The path "/" matches any PUT. One request means that the item is not sent again when the
  // renewal fails, and the offer step is never reached.
  EXPECT_EQ(ebay.Requests("PUT", "/").size(), 1u);
  EXPECT_TRUE(ebay.Requests("POST", "/sell/inventory/v1/offer").empty());
}

TEST_F(EbayThreadsTest, JobWithoutTokenWritesTheErrorStatus) {
  const std::string ad = AddAd("Senza token");
  // The stored access token no longer works and cannot be renewed, so the job ends before its
  // first inventory read.
  ebay.ExpireTokens();
  ebay.refresh_fails = true;
  Publish({Item(ad)});
  RunQueue();
  auto row = EbayRow(ad);
  EXPECT_EQ(row["status"], "Errore pubblicazione");
  EXPECT_EQ(row["errore_messaggio"], kEbayNoTokenText);
  EXPECT_TRUE(ebay.Requests("GET", "/sell/inventory/").empty());
}

// The cases follow the order of a publication: location read, location creation, photo upload,
// item, offer. Each one fails a single step, and the stored message must name that step. Failed
// photo uploads are reported as having no photo, without the HTTP status.
TEST_F(EbayThreadsTest, FailuresEndTheJobWithTheirMessage) {
  struct Case {
    std::string method, path;
    int status;
    std::string message_start;
  } cases[] = {
      {"GET", "/sell/inventory/v1/location/", 500, "Errore lettura indirizzo eBay. HTTP 500"},
      {"POST", "/sell/inventory/v1/location/", 400, "Errore creazione indirizzo eBay. HTTP 400"},
      {"POST", "/commerce/media/", 500, "E' necessario caricare almeno una foto per ebay!"},
      {"PUT", "/sell/inventory/v1/inventory_item/", 400, "Errore durante la verifica dello SKU eBay.\r\nHTTP: 400"},
      {"POST", "/sell/inventory/v1/offer", 400, "Errore durante la creazione dell'offerta eBay."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const std::string ad = AddAd("Errore " + c.path);
    // Ten repetitions cover an ad's three photos and any repeated call.
    ebay.Script(c.method, c.path, c.status, R"({"errors":[{"errorId":25001}]})", 10);
    Publish({Item(ad)});
    RunQueue();
    auto row = EbayRow(ad);
    EXPECT_EQ(row["status"], "Errore pubblicazione");
    EXPECT_EQ(row["errore_messaggio"].rfind(c.message_start, 0), 0u) << row["errore_messaggio"];
    // Unused repetitions would otherwise answer the next case, whose earlier steps must succeed.
    ebay.ClearScripts();
  }
}

// The ad's last publication was interrupted and eBay holds no offer of its SKU: the mark goes
// and the ad is published as new, without asking.
TEST_F(EbayThreadsTest, AnInterruptedPublicationEbayDoesNotHoldIsPublishedAsNew) {
  const std::string ad = AddAd("Interrotto", 1);
  // The interrupted state has two parts, the status in the ad's row and the separate publication
  // mark. Both are set here.
  Database->Execute("UPDATE table_ebay_annunci SET status = ? WHERE idannuncio = ?",
                    {AdStatus::PublishInterrupted, ad});
  ASSERT_TRUE(MarkPublicationUnderWay("ebay", ad));
  Publish({Item(ad)});
  RunQueue();
  EXPECT_TRUE(dialogs.Texts().empty());
  // The one lookup by SKU that decides whether an offer is already there.
  EXPECT_EQ(ebay.Requests("GET", "/sell/inventory/v1/offer").size(), 1u);
  EXPECT_EQ(ebay.Requests("POST", "/sell/inventory/v1/offer").size(), 2u);  // the offer and its publish
  auto row = EbayRow(ad);
  EXPECT_EQ(row["status"].rfind("Attivo ", 0), 0u) << row["errore_messaggio"];
  EXPECT_FALSE(row["listing_id"].empty());
  EXPECT_FALSE(PublicationMarked("ebay", ad));
}

// The offer was made but the program ended before storing it: the publication goes on with
// that offer (no second offer), and publishes it.
TEST_F(EbayThreadsTest, AnInterruptedPublicationGoesOnWithTheOfferEbayHolds) {
  const std::string ad = AddAd("Offerta", 1);
  {
    std::lock_guard<std::mutex> lock(ebay.mutex);
    // The offer is known to the fake by its SKU alone and the ad's row has no offer id, so the job
    // can find it only through the lookup.
    ebay.offers["O88"] = {{"sku", "QZ-" + ad}};
  }
  Database->Execute("UPDATE table_ebay_annunci SET status = ? WHERE idannuncio = ?",
                    {AdStatus::PublishInterrupted, ad});
  ASSERT_TRUE(MarkPublicationUnderWay("ebay", ad));
  Publish({Item(ad)});
  RunQueue();
  EXPECT_TRUE(dialogs.Texts().empty());
  // The path also matches the publish call, so a count of one means publish alone. Creating a
  // second offer would make it two.
  EXPECT_EQ(ebay.Requests("POST", "/sell/inventory/v1/offer").size(), 1u);
  EXPECT_EQ(ebay.Requests("POST", "/sell/inventory/v1/offer/O88/publish").size(), 1u);
  auto row = EbayRow(ad);
  EXPECT_EQ(row["offer_id"], "O88");
  EXPECT_EQ(row["status"].rfind("Attivo ", 0), 0u) << row["errore_messaggio"];
  EXPECT_FALSE(PublicationMarked("ebay", ad));
}

// The enqueue shows the queue page while it makes the jobs and the ad list again after, with
// the notice and the lock taken and given back.
TEST_F(EbayThreadsTest, EnqueueShowsTheQueuePageAndComesBack) {
  const std::string ad = AddAd("Pagina");
  std::vector<int> pages;
  std::vector<std::string> notices;
  // Turns false if the notice is ever cleared while the queue is still empty, that is, before the
  // jobs were made.
  bool prepared_while_queued = true;
  MainWindowService().ShowPage = [&](int page) { pages.push_back(page); };
  MainWindowService().ShowNotice = [&](const std::string& text) {
    notices.push_back(text);
    if (text.empty()) prepared_while_queued = prepared_while_queued && !PublishQueue.empty();
  };
  dialogs.PushAnswer(platform::Answer::Ok);
  Publish({Item(ad)}, "PUBBLICAZIONE", false);
  // Page 1 is the queue and page 0 the ad list, in this order and once each.
  EXPECT_EQ(pages, (std::vector<int>{1, 0}));
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), "Creazione degli annunci in corso.... [n/d]");
  EXPECT_EQ(notices.back(), "");
  EXPECT_TRUE(prepared_while_queued);
  // The flag must be true again at the end, since a job started while it is false waits, as the
  // cancellation test shows.
  EXPECT_TRUE(JobPreparationDone);
  PublishQueue.clear();
}

// An interrupted publication is taken as not listed only on a listed, empty offer list or on
// eBay's own error for a SKU without offers; any other answer asks the seller, and "No" sends
// nothing.
TEST_F(EbayThreadsTest, OnlyEbaysOwnNoOfferAnswerPublishesAnInterruptedAdWithoutAsking) {
  // The answers that ask are those that contradict themselves or do not come from the offer
  // lookup. For example, a total of 2 with an empty list leaves two offers unexplained, and a
  // total of 0 without a list is not enough either. With 404 the error id decides: 25713 means no
  // offer, 2004 does not.
  struct Case {
    std::string name;
    int status;
    std::string body;
    bool asks;
  } cases[] = {
      {"total without its list", 200, R"({"total":1})", true},
      {"total zero without its list", 200, R"({"total":0})", true},
      {"listed but another SKU", 200, R"({"total":1,"offers":[{"offerId":"O5","sku":"QZ-other"}]})", true},
      {"more counted than listed", 200, R"({"total":2,"offers":[]})", true},
      {"a 404 with another eBay error", 404, R"({"errors":[{"errorId":2004,"message":"Resource not found"}]})", true},
      {"a 404 page", 404, "<html><body>Not Found</body></html>", true},
      {"a listed, empty list", 200, R"({"total":0,"size":0,"offers":[]})", false},
      {"eBay's no-offer error", 404, R"({"errors":[{"errorId":25713,"message":"This Offer is not available."}]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ad = AddAd("Interrotto " + c.name, 1);
    Database->Execute("UPDATE table_ebay_annunci SET status = ? WHERE idannuncio = ?",
                      {AdStatus::PublishInterrupted, ad});
    ASSERT_TRUE(MarkPublicationUnderWay("ebay", ad));
    ebay.Script("GET", "/sell/inventory/v1/offer", c.status, c.body);
    // Dialogs and requests add up over the cases, so each case compares with the counts taken
    // before it.
    const size_t asked = dialogs.Count();
    const size_t publishes = ebay.Requests("POST", "/sell/inventory/v1/offer").size();
    // Pushed only when a question is expected, so that no unused answer is left for a later case.
    if (c.asks) dialogs.PushAnswer(platform::Answer::No);
    Publish({Item(ad)});
    RunQueue();
    ebay.ClearScripts();
    if (c.asks) {
      EXPECT_EQ(dialogs.Count(), asked + 1);
      EXPECT_EQ(ebay.Requests("POST", "/sell/inventory/v1/offer").size(), publishes);
      // After "No" the mark stays, because it is still unknown whether the ad is online.
      EXPECT_TRUE(PublicationMarked("ebay", ad));
      EXPECT_EQ(EbayRow(ad)["listing_id"], "");
    } else {
      EXPECT_EQ(dialogs.Count(), asked);
      EXPECT_EQ(EbayRow(ad)["status"].rfind("Attivo ", 0), 0u) << EbayRow(ad)["errore_messaggio"];
      EXPECT_FALSE(PublicationMarked("ebay", ad));
    }
  }
}

// The location read: only eBay's own 404 means the location is missing; a 404 page fails the
// job and creates nothing.
TEST_F(EbayThreadsTest, ALocationReadOnA404PageCreatesNoLocation) {
  const std::string ad = AddAd("Luogo", 1);
  // Used once, so the second run below gets the fake's own answer for a missing location.
  ebay.Script("GET", "/sell/inventory/v1/location/", 404, "<html><body>Not Found</body></html>");
  Publish({Item(ad)});
  RunQueue();
  EXPECT_TRUE(ebay.Requests("POST", "/sell/inventory/v1/location/").empty());
  EXPECT_EQ(EbayRow(ad)["status"], "Errore pubblicazione");
  EXPECT_EQ(EbayRow(ad)["listing_id"], "");

  // The same ad in its error status can be published again without any reset. This time the
  // location is created and the job goes through.
  Publish({Item(ad)});
  RunQueue();
  EXPECT_EQ(ebay.Requests("POST", "/sell/inventory/v1/location/").size(), 1u);  // eBay's own 404: made once
  EXPECT_EQ(EbayRow(ad)["status"].rfind("Attivo ", 0), 0u) << EbayRow(ad)["errore_messaggio"];
}

// eBay published the listing but its id cannot be stored: no success, no Riprova, the row says
// it may be online, the mark stays. eBay's own error list lets it go.
TEST_F(EbayThreadsTest, AListingWhoseIdCannotBeStoredIsNeverShownAsDone) {
  const std::string ad = AddAd("Non salvato", 1);
  {
    // Refuses only the writes that would put a listing id in the ad's row, so the steps before
    // publishing can still store their data. The block ends the fault before the row is checked
    // and repaired.
    LocalFaultGuard guard(LocalFault::WriteRefused,
                          {.db = Database.get(), .table = "table_ebay_annunci", .when = "NEW.listing_id <> ''"});
    Publish({Item(ad)});
    RunQueue();
  }
  TForm_Upload* panel = nullptr;
  // The job has ended, so its panel is searched among the application's widgets. The title is
  // compared too, because panels close late and one left by another test could have the same ad
  // id.
  for (QWidget* w : QApplication::allWidgets())
    if (auto* p = qobject_cast<TForm_Upload*>(w);
        p != nullptr && p->AdId == ad && p->windowTitle().contains("Non salvato"))
      panel = p;
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Status->text().toStdString().rfind("Status : Annuncio pubblicato su eBay (id ", 0), 0u)
      << panel->Status->text().toStdString();
  // Retry is disabled because a second run could list the same article twice.
  EXPECT_FALSE(panel->RiprovaBt->isEnabled());
  EXPECT_EQ(panel->Avanzamento->format().toStdString(), "Non riuscita");
  EXPECT_EQ(RowText(ad), "Pubblicato ma non salvato: potrebbe essere già online");
  EXPECT_EQ(EbayRow(ad)["listing_id"], "");
  // The row has no listing id, so the mark is the only record kept that the ad may be online.
  EXPECT_TRUE(PublicationMarked("ebay", ad));

  // Takes the ad back to a state never published. With the mark, offer or SKU still there, the
  // next run would follow the path of an interrupted or existing offer.
  ClearPublicationMark("ebay", ad);
  Database->Execute("UPDATE table_ebay_annunci SET status = 'Pronto per la pubblicazione', offer_id = '', sku = '' "
                    "WHERE idannuncio = ?",
                    {ad});
  // The final slash makes the script match the publish call but not the creation of the offer. The
  // job therefore reaches the last step and is refused there.
  ebay.Script("POST", "/sell/inventory/v1/offer/", 400,
              R"({"errors":[{"errorId":25007,"message":"Shipping policy missing"}]})");
  Publish({Item(ad)});
  RunQueue();
  // A refusal with eBay's error list proves that nothing was listed, so the mark can go.
  EXPECT_FALSE(PublicationMarked("ebay", ad));
}
