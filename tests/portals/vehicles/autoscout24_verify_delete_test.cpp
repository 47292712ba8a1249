/*
 * Checks how AutoScout24 verification and deletion turn relay answers into stored rows, list cells
 * and panel texts. Verification sends one list request and compares the returned ids with the
 * stored ones; deletion sends one request for each ad that has an id. Both go on after the call
 * that starts them, so the tests pump the event loop until a panel text or a dialog marks the end.
 * The common rule is that a remote id is given up only once the relay has confirmed the deletion.
 */
#include <QLabel>

#include "autoscout24_fixture.h"
#include "publishing/form_status.h"

namespace {

class AutoScout24VerifyDeleteTest : public AutoScout24Test {
 protected:
  // Accepts a null panel, so a wait on a panel that was not created fails by time-out instead of
  // crashing.
  static bool PanelSays(TForm_Status* panel, const char* text) {
    return panel != nullptr && panel->Status->text().contains(QString::fromUtf8(text));
  }
  TForm_Status* LastPanel() {
    auto panels = areas.StatusPanels();
    return panels.empty() ? nullptr : panels.back();
  }
};

// A1 is in the answer and becomes active with the listing's date. B2 is missing from it and loses
// its active status but keeps its id. The ad never published stays untouched, and the unknown ZZ
// has no local row to change.
TEST_F(AutoScout24VerifyDeleteTest, VerifyMarksListedAdsActiveAndKeepsTheOthersIds) {
  const KitAd& car = db.Ad("2");
  const KitAd& bike = db.Ad("3");
  const KitAd& ready = db.Ad("5");
  SetStatusRow(car.Id, "Attivo 01/01/2024 08.00.00", "A1");
  SetStatusRow(bike.Id, "Attivo 01/01/2024 08.00.00", "B2");
  relay.Answer("POST", kRelayPath,
               {200, "{\"listings\":[{\"id\":\"A1\",\"createdAt\":\"2024-05-03T14:07:09Z\",\"lastUpdatedAt\":\"x\"},"
                     "{\"id\":\"ZZ\",\"createdAt\":\"2024-05-04T00:00:00Z\",\"lastUpdatedAt\":\"y\"}]}"});
  SetAutoScout24ListingCache("old");
  // The visible list holds the car and the unpublished ad only. Just the first shows the progress
  // text; the bike is verified from its stored row without being visible.
  AutoScout24Services().ListStatuses = [&] {
    return std::vector<AutoScout24Host::ListRowStatus>{{0, car.Id, "Attivo 01/01/2024"},
                                                      {1, ready.Id, "Pronto per la pubblicazione"}};
  };
  int reloads = 0;
  // Counts a reload with the group as 1 and one without as 100, so the total of 1 below means
  // exactly one reload, of the right kind.
  AutoScout24Services().ReloadList = [&](bool with_group, bool) { reloads += with_group ? 1 : 100; };
  dialogs.PushAnswer(platform::Answer::Yes);
  ASSERT_TRUE(AutoScout24VerifyAll(false));
  EXPECT_TRUE(dialogs.WasAsked("Verificare tutti gli annunci in AutoScout24?"));
  EXPECT_EQ(Cell(0, kListStatusColumn), "Verifica in corso...");
  EXPECT_EQ(Cell(1, kListStatusColumn), "");
  TForm_Status* panel = LastPanel();
  ASSERT_TRUE(PumpUntil([&] { return PanelSays(panel, "Completata"); }));

  const FakeRequest r = RelayRequests().at(0);
  EXPECT_EQ(r.Form("action"), "list");
  EXPECT_EQ(r.Form("email"), "conto@example.it");
  EXPECT_EQ(r.Form("multicode"), kDealerPassword);
  EXPECT_EQ(r.Form("cellulare"), "");
  EXPECT_EQ(StatusRow(car.Id, "status").rfind("Attivo ", 0), 0u);
  // The ISO time is stored without "T" and "Z" and with the hour unchanged: 14:07:09 stays
  // 14:07:09.
  EXPECT_EQ(StatusRow(car.Id, "datapubblicazione"), "2024-05-03 14:07:09");
  EXPECT_EQ(StatusRow(car.Id, "pagina"), "1");
  EXPECT_EQ(StatusRow(car.Id, "visite"), "-");
  EXPECT_EQ(StatusRow(bike.Id, "status"), "In revisione o non attivo");
  EXPECT_EQ(StatusRow(bike.Id, "adid"), "B2");
  EXPECT_EQ(StatusRow(ready.Id, "status"), "Pronto per la pubblicazione");
  EXPECT_EQ(panel->Operazione->text().toStdString(), "Operazione : Verifica tutti gli annunci (2)");
  // The text "old" put in the cache before the run must be gone once it has ended.
  EXPECT_EQ(AutoScout24ListingText(), "");
  EXPECT_EQ(reloads, 1);
  ExpectPasswordOnlyInBodies();
}

// One unusable answer to the list request and the warning the user must see for it.
struct VerifyFailure {
  const char* name;
  FakeAnswer answer;
  const char* message;
};

// A failed verification must restore status, page and id, since the ads may well be online. With a
// limit of 400 ms the reply delayed by 2500 ms counts as no answer and shares its message with the
// empty body; unreadable text has a message of its own.
TEST_F(AutoScout24VerifyDeleteTest, FailedVerifyPutsTheRowsBack) {
  AutoScout24Times().VerifyTimeoutMs = 400;
  const KitAd& car = db.Ad("2");
  for (const VerifyFailure& c : std::vector<VerifyFailure>{
           {"garbage", {200, "<html>Service Unavailable</html>"}, "Si è verificato un errore di connessione con autoscout24."},
           {"time-out", FakeAnswer::Delayed(200, "{\"listings\":[]}", 2500), "Impossibile connettersi al server."},
           {"empty", {200, ""}, "Impossibile connettersi al server."}}) {
    SCOPED_TRACE(c.name);
    SetStatusRow(car.Id, "Attivo 01/01/2024 08.00.00", "A1");
    Database->Execute("UPDATE table_autoscout24_annunci SET pagina = '1' WHERE idannuncio = ?", {car.Id});
    relay.Answer("POST", kRelayPath, c.answer);
    // The warning marks the end of the run. Comparing with the count from before keeps a dialog of
    // the previous case from ending the wait early.
    const size_t asked = dialogs.Count();
    ASSERT_TRUE(AutoScout24VerifyAll(true));
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > asked; }));
    EXPECT_EQ(dialogs.Texts().back(), c.message);
    EXPECT_EQ(StatusRow(car.Id, "status"), "Attivo 01/01/2024 08.00.00");
    EXPECT_EQ(StatusRow(car.Id, "pagina"), "1");
    EXPECT_EQ(StatusRow(car.Id, "adid"), "A1");
    PumpPending();
  }
}

// Three ads are selected but only two have an id, so the summary says 1 of 2. The refused one
// keeps row and id so that it can be deleted later; the one answered with "204" is confirmed and
// loses its id.
TEST_F(AutoScout24VerifyDeleteTest, DeleteKeepsTheIdOfARefusedListing) {
  const KitAd& car = db.Ad("2");
  const KitAd& bike = db.Ad("3");
  const KitAd& never = db.Ad("5");
  SetStatusRow(car.Id, "Attivo 01/01/2024 08.00.00", "A1");
  SetStatusRow(bike.Id, "Attivo 01/01/2024 08.00.00", "B2");
  relay.AnswerSequence("POST", kRelayPath, {{200, "{\"message\":\"Listing locked\"}"}, {200, "204"}});
  AutoScout24DeleteSelected(true, {Item(0, car.Id), Item(1, bike.Id), Item(2, never.Id)}, true);
  TForm_Status* panel = LastPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return PanelSays(panel, "Impossibile eliminare 1 annunci su 2."); }));

  std::vector<FakeRequest> sent = RelayRequests();
  ASSERT_EQ(sent.size(), 2u);  // nothing for the ad without a listing id
  EXPECT_EQ(sent[0].Form("action"), "delete");
  EXPECT_EQ(sent[0].Form("listingID"), "A1");
  EXPECT_EQ(sent[1].Form("listingID"), "B2");
  // Still online: the row keeps its status and its id.
  EXPECT_EQ(StatusRow(car.Id, "status"), "Attivo 01/01/2024 08.00.00");
  EXPECT_EQ(StatusRow(car.Id, "adid"), "A1");
  EXPECT_EQ(StatusRow(bike.Id, "status").rfind("Eliminato ", 0), 0u);
  EXPECT_EQ(StatusRow(bike.Id, "adid"), "");
  EXPECT_EQ(Cell(0, kListStatusColumn), "Errore : Listing locked");
  // The deleted ad's cell ends up empty, while the refusal above is shown with the relay's own
  // message.
  EXPECT_EQ(Cell(1, kListStatusColumn), "");
  EXPECT_EQ(panel->StatusEliminazioni->text().toStdString(), "Dettagli : Annunci eliminati 1");
  ExpectPasswordOnlyInBodies();
}

TEST_F(AutoScout24VerifyDeleteTest, ADeleteEndingWhileAnotherPortalIsShownLeavesItsList) {
  const KitAd& car = db.Ad("2");
  SetStatusRow(car.Id, "Attivo 01/01/2024 08.00.00", "A1");
  // The delay of 300 ms leaves time to switch the list before the answer arrives.
  relay.Answer("POST", kRelayPath, FakeAnswer::Delayed(200, "{\"message\":\"Listing locked\"}", 300));
  AutoScout24DeleteSelected(true, {Item(0, car.Id)}, true);
  TForm_Status* panel = LastPanel();
  ASSERT_NE(panel, nullptr);
  // The user switches the main list to Subito while the deletion runs.
  CurrentPortal = "subito";
  SetCell(0, kListStatusColumn, "Attivo su Subito");
  ASSERT_TRUE(PumpUntil([&] { return PanelSays(panel, "Impossibile eliminare 1 annunci su 1."); }));
  // Handles what is still pending after the panel's last text, so that a late write to the list
  // would be caught by the next check.
  PumpPending();
  EXPECT_EQ(Cell(0, kListStatusColumn), "Attivo su Subito");
  EXPECT_EQ(StatusRow(car.Id, "adid"), "A1");
}

// The lock is a column of the ad itself, not of its AutoScout24 row. It stops the deletion before
// a panel is opened, even in a quiet call.
TEST_F(AutoScout24VerifyDeleteTest, LockedAdIsNotDeleted) {
  const KitAd& car = db.Ad("2");
  SetStatusRow(car.Id, "Attivo 01/01/2024 08.00.00", "A1");
  Database->Execute("UPDATE table_annunci SET locked = '-1' WHERE id = ?", {car.Id});
  AutoScout24DeleteSelected(true, {Item(0, car.Id)}, true);
  EXPECT_EQ(Cell(0, kListStatusColumn), "Annuncio escluso dall'eliminazione.");
  EXPECT_TRUE(areas.StatusPanels().empty());
  EXPECT_EQ(StatusRow(car.Id, "status"), "Attivo 01/01/2024 08.00.00");
}

}  // namespace
