// The eBay delete and verify runs, the policy readers and the location reset.
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>

#include <nlohmann/json.hpp>

#include "ebay_test_support.h"

namespace {

// Each test starts after Connect(), so a test about a missing token has to expire it itself.
class EbayAccountTest : public EbayBench {
 protected:
  void SetUp() override {
    EbayBench::SetUp();
    Connect();
  }
  // An ad online on eBay (in the fake and in its row).
  std::string Online(const std::string& title, bool with_offer = true) {
    const std::string ad = AddAd(title, 1);
    // The ids derive from the ad's id, so ad 7 gets QZ-7, O7 and L7 and a test can rebuild them
    // without a lookup. Without an offer, the offer and listing ids stay empty and only the
    // inventory item exists.
    const std::string sku = "QZ-" + ad;
    std::string offer = with_offer ? "O" + ad : "";
    std::string listing = with_offer ? "L" + ad : "";
    {
      // The fake's maps are changed under its mutex; the block releases it before the database is
      // touched.
      std::lock_guard<std::mutex> lock(ebay.mutex);
      ebay.items[sku] = nlohmann::json::object();
      if (with_offer) {
        ebay.offers[offer] = nlohmann::json::object();
        ebay.listings[offer] = listing;
      }
    }
    // The date in the status is fixed, so a test can compare the whole text to prove that a row
    // was not rewritten, or only the start "Attivo " when a run may renew it.
    Database->Execute("UPDATE table_ebay_annunci SET status = 'Attivo 01/01/2026 10.00.00', sku = ?, offer_id = ?, "
                      "listing_id = ? WHERE idannuncio = ?",
                      {sku, offer, listing, ad});
    return ad;
  }
};

}  // namespace

TEST_F(EbayAccountTest, DeleteCommandAsksAndSkipsLockedAndUnknownAds) {
  const std::string online = Online("Online");
  const std::string locked = Online("Bloccato");
  Database->Execute("UPDATE table_annunci SET locked = '-1' WHERE id = ?", {locked});
  const std::string never = AddAd("Mai pubblicato");
  QTreeWidget lista;
  lista.setObjectName("Lista");
  for (int i = 0; i < 3; ++i) {
    auto* row = new QTreeWidgetItem(&lista);
    row->setCheckState(0, Qt::Checked);
  }
  // The answer is queued first because the call, with false as its first argument, asks for
  // confirmation. The tests that pass true queue none.
  dialogs.PushAnswer(platform::Answer::Ok);
  EbayDeleteSelected(false, {Item(online, 0), Item(locked, 1), Item(never, 2)}, &lista);
  EXPECT_TRUE(dialogs.WasAsked("Eliminare da eBay i 3 annunci selezionati?"));
  // Checked before WaitOperations: the locked ad gets its text from the call itself, not from the
  // run that follows.
  EXPECT_EQ(RowText(locked), "Annuncio escluso dall'eliminazione.");
  WaitOperations();
  // rfind(text, 0) == 0 is a "starts with" test; the rest of the status varies from run to run.
  EXPECT_EQ(EbayRow(online)["status"].rfind("Eliminato ", 0), 0u);
  // A locked ad keeps its ids although its row was ticked and the user confirmed.
  EXPECT_EQ(EbayRow(locked)["sku"], "QZ-" + locked);
  EXPECT_EQ(EbayRow(never)["status"], "Pronto per la pubblicazione");

  // Nothing to delete: no run, and the user is told.
  const size_t asked = dialogs.Count();
  dialogs.PushAnswer(platform::Answer::Ok);
  EbayDeleteSelected(false, {Item(never, 2)}, &lista);
  EXPECT_TRUE(EbayRunningOperations().empty());
  // Two more dialogs: the confirmation, then the notice that none of the ads is published.
  EXPECT_EQ(dialogs.Count(), asked + 2);
  EXPECT_TRUE(dialogs.WasAsked("Nessuno degli annunci selezionati risulta pubblicato su eBay."));
}

TEST_F(EbayAccountTest, OnlyNotFoundCountsAsDeleted) {
  // Three ads in one run, so a failure on the last must not spoil the other two. This one has no
  // offer: its item is deleted and no offer call is sent for it.
  const std::string sku_only = Online("Solo SKU", false);
  const std::string gone = Online("Già rimosso");
  const std::string refused = Online("Rifiutato");
  {
    std::lock_guard<std::mutex> lock(ebay.mutex);
    ebay.offers.erase("O" + gone);  // eBay answers 404 for its withdraw and delete
    ebay.listings.erase("O" + gone);
    ebay.items.erase("QZ-" + gone);
  }
  // Only the offer's DELETE is scripted to fail. The 500 proves nothing about the offer, so the
  // row must keep its offer, listing and SKU ids for a later attempt.
  ebay.Script("DELETE", "/sell/inventory/v1/offer/O" + refused, 500,
              R"({"errors":[{"errorId":25001,"message":"Inventory Service internal error"}]})");
  EbayDeleteSelected(true, {Item(sku_only, 0), Item(gone, 1), Item(refused, 2)}, nullptr);
  WaitOperations();

  EXPECT_EQ(EbayRow(sku_only)["status"].rfind("Eliminato ", 0), 0u);
  EXPECT_EQ(ebay.Requests("DELETE", "/sell/inventory/v1/inventory_item/QZ-" + sku_only).size(), 1u);
  EXPECT_TRUE(ebay.Requests("POST", "/sell/inventory/v1/offer/O" + sku_only).empty());
  EXPECT_EQ(EbayRow(gone)["status"].rfind("Eliminato ", 0), 0u);
  EXPECT_EQ(EbayRow(gone)["listing_id"], "");

  auto row = EbayRow(refused);
  EXPECT_EQ(row["status"].rfind("Impossibile eliminare ", 0), 0u);
  EXPECT_EQ(row["offer_id"], "O" + refused);
  EXPECT_EQ(row["listing_id"], "L" + refused);
  EXPECT_EQ(row["sku"], "QZ-" + refused);
  EXPECT_NE(RowText(refused).find("(E:"), std::string::npos);
}

TEST_F(EbayAccountTest, DeleteWithoutTokenWarnsAndLeavesNoRowInProgress) {
  const std::string ad = Online("Senza token");
  // With the token expired and its renewal failing, the run has no way to get a usable token, so
  // it must stop before sending any DELETE.
  ebay.ExpireTokens();
  ebay.refresh_fails = true;
  EbayDeleteSelected(true, {Item(ad)}, nullptr);
  WaitOperations();
  EXPECT_TRUE(dialogs.WasAsked(
      "Prima di eliminare su eBay devi effettuare la verifica/autorizzazione eBay.\r\n\r\nApri la funzione \"Verifica "
      "annunci eBay\" e completa il login."));
  auto row = EbayRow(ad);
  // The row must end on a failure status rather than on one of a run in progress, and it keeps its
  // listing id because nothing was deleted at eBay.
  EXPECT_EQ(row["status"].rfind("Impossibile eliminare", 0), 0u);
  EXPECT_EQ(row["listing_id"], "L" + ad);
  EXPECT_TRUE(ebay.Requests("DELETE", "/").empty());
}

TEST_F(EbayAccountTest, VerifyReadsEveryPageAndDropsFeeLeftovers) {
  const std::string online = Online("Online");
  const std::string gone = AddAd("Sparito");
  // The row claims to be online, but the fake holds no item with this SKU; the verify has to find
  // the ad missing after reading the whole inventory.
  Database->Execute("UPDATE table_ebay_annunci SET status = 'Attivo 01/01/2026 10.00.00', sku = ?, listing_id = 'Lx' "
                    "WHERE idannuncio = ?",
                    {"QZ-" + gone, gone});
  const std::string ready = AddAd("Pronto");
  {
    std::lock_guard<std::mutex> lock(ebay.mutex);
    // 448 fillers, the item of the online ad and the fee leftover make 450 items. At 200 a page
    // that takes three requests, at offsets 0, 200 and 400.
    for (int i = 0; i < 448; ++i) ebay.items["X-" + std::to_string(1000 + i)] = nlohmann::json::object();
    // A leftover item that carries the id of an ad still waiting for publication: the verify must
    // delete it at eBay without taking that ad for an online one.
    ebay.items["QZ-FEE-77-" + ready] = nlohmann::json::object();
  }
  std::vector<int> list_pages;
  MainWindowService().SetListaPage = [&](int page) { list_pages.push_back(page); };
  EbayVerifyAll(true);
  WaitOperations();
  EXPECT_EQ(list_pages, std::vector<int>{1});  // the main list goes back to its first page
  auto pages = ebay.Requests("GET", "/sell/inventory/v1/inventory_item");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].query, "marketplace_id=EBAY_IT&limit=200&offset=400");
  EXPECT_EQ(EbayRow(online)["status"].rfind("Attivo ", 0), 0u);
  // The verify writes 1 in pagina for an ad found in the inventory and 0 for one that is missing.
  EXPECT_EQ(EbayRow(online)["pagina"], "1");
  EXPECT_EQ(EbayRow(gone)["status"], "In revisione o non attivo");
  EXPECT_EQ(EbayRow(gone)["pagina"], "0");
  EXPECT_EQ(EbayRow(ready)["status"], "Pronto per la pubblicazione");
  EXPECT_EQ(ebay.Requests("DELETE", "/sell/inventory/v1/inventory_item/QZ-FEE-77-" + ready).size(), 1u);
  EXPECT_EQ(reloads, 1);
}

TEST_F(EbayAccountTest, UnreadableInventoryChangesNoStatus) {
  const std::string online = Online("Online");
  // Two failures, a body that is not JSON and a JSON error. Taken for an empty inventory, either
  // would mark the online ad as no longer active.
  for (const std::string& answer : {std::string("<html>503</html>"), std::string(R"({"errors":[{"errorId":25001}]})")}) {
    ebay.Script("GET", "/sell/inventory/v1/inventory_item", 500, answer);
    EbayVerifyAll(true);
    WaitOperations();
    EXPECT_EQ(EbayRow(online)["status"], "Attivo 01/01/2026 10.00.00");
  }
  // A second page that fails aborts too.
  {
    std::lock_guard<std::mutex> lock(ebay.mutex);
    for (int i = 0; i < 250; ++i) ebay.items["X-" + std::to_string(1000 + i)] = nlohmann::json::object();
  }
  // The scripted answers are used in order: the first page is good and announces another, the
  // second fails. The first page lacks the online ad's SKU, so applying it on its own would change
  // that ad's status.
  ebay.Script("GET", "/sell/inventory/v1/inventory_item", 200, R"({"inventoryItems":[{"sku":"X-1"}],"next":"p2"})");
  ebay.Script("GET", "/sell/inventory/v1/inventory_item", 500, "{}");
  EbayVerifyAll(true);
  WaitOperations();
  EXPECT_EQ(EbayRow(online)["status"], "Attivo 01/01/2026 10.00.00");
}

TEST_F(EbayAccountTest, PolicyReadersFillTheirListInAnswerOrder) {
  {
    std::lock_guard<std::mutex> lock(ebay.mutex);
    ebay.payment_policies = {{"111", "Bonifico"}, {"222", "PayPal"}};
  }
  QComboBox payment;
  QPushButton button;
  // Disabled as it would be during a read; the reader enables it again when it ends, which is what
  // the test waits for.
  button.setEnabled(false);
  StartTGetPolicyPaymentEbay(&payment, &button);
  WaitOperations();
  // The end of the operation is not enough: events are pumped until the button is back, and only
  // then is the list read.
  ASSERT_TRUE(PumpFor([&] { return button.isEnabled(); }));
  ASSERT_EQ(payment.count(), 2);
  EXPECT_EQ(payment.itemText(0).toStdString(), "111 - Bonifico");
  EXPECT_EQ(payment.itemText(1).toStdString(), "222 - PayPal");
  EXPECT_EQ(ebay.Requests("GET", kEbayPaymentPolicyPath).at(0).query, "marketplace_id=EBAY_IT");

  // A refused answer fills nothing and gives the button back.
  QComboBox returns;
  button.setEnabled(false);
  // The 401 comes with a failing renewal, so the reader cannot recover by asking again with a new
  // token.
  ebay.Script("GET", kEbayReturnPolicyPath, 401, R"({"errors":[{"errorId":1100}]})");
  ebay.refresh_fails = true;
  StartTGetPolicyReturnEbay(&returns, &button);
  WaitOperations();
  ASSERT_TRUE(PumpFor([&] { return button.isEnabled(); }));
  EXPECT_EQ(returns.count(), 0);
}

TEST_F(EbayAccountTest, PolicyReaderWithoutTokenAsksForTheVerify) {
  ebay.ExpireTokens();
  ebay.refresh_fails = true;
  QComboBox returns;
  QPushButton button;
  button.setEnabled(false);
  StartTGetPolicyReturnEbay(&returns, &button);
  WaitOperations();
  ASSERT_TRUE(PumpFor([&] { return button.isEnabled(); }));
  EXPECT_TRUE(dialogs.WasAsked(
      "Prima di ricevere le policy di reso devi effettuare la verifica/autorizzazione eBay.\r\n\r\nApri la funzione "
      "\"Verifica annunci eBay\" e completa il login."));
}

TEST_F(EbayAccountTest, LocationReset) {
  // A location that eBay no longer knows (404) counts as removed, so the stored key is cleared as
  // after a real delete. On a 500 the key stays, since the location may still exist.
  struct Case {
    int status;  // 0: the location exists
    std::string message;
    std::string stored_after;
  } cases[] = {
      {0, "Operazione completata con successo!", ""},
      {404, "Operazione completata con successo!", ""},
      {500, "Non sono riuscito ad eliminare l'indirizzo, Potrebbe essere stato già rimosso.", "BRIVOLAMPEX"},
  };
  for (const Case& c : cases) {
    // Stored again for each case, because a successful reset empties it.
    WriteCipheredOption(kEbayMerchantLocationKey, "BRIVOLAMPEX");
    {
      std::lock_guard<std::mutex> lock(ebay.mutex);
      ebay.locations = {"BRIVOLAMPEX"};
    }
    // With status 0 nothing is scripted and the fake answers from its own locations.
    if (c.status != 0) ebay.Script("DELETE", "/sell/inventory/v1/location/", c.status, "{}");
    StartTResetLocationEbay(nullptr);
    WaitOperations();
    ASSERT_TRUE(PumpFor([&] { return dialogs.WasAsked(c.message); })) << c.status;
    EXPECT_EQ(ReadCipheredOption(kEbayMerchantLocationKey), c.stored_after);
    EXPECT_EQ(ebay.Requests("DELETE", "/sell/inventory/v1/location/BRIVOLAMPEX").size() > 0, true);
  }
}
