/*
 * Checks what deleting ads on the portal does to the local data: which remote ids leave the list,
 * how the status changes, and which ads are then archived, queued again or marked in a list. The
 * fixture prepares a car with two ids of which one fails to delete, a car whose only id deletes
 * cleanly, and an ad that was never published. Deletions run in the background, so a test starts
 * one, pumps events until no run is left, and only then reads the database, the queue and the
 * requests the fake site received.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <mutex>

#include "portals/vehicles/multigestionale_fixture.h"
#include "exchange/form_full_import_result.h"
#include "publishing/connector_table.h"
#include "publishing/form_status.h"

namespace {

class MgmDeleteTest : public MgmSiteTest {
 protected:
  std::string car1, car2, never;

  void SetUp() override {
    MgmSiteTest::SetUp();
    site.Answer("GET", "/app/profilo/", {200, kMgmProfilePage});
    car1 = db.Ad("2").Id;
    car2 = db.AddAd("2 - Auto", "Golf", "9000").Id;
    // Gets no portal row below and so has no remote id to delete.
    never = db.AddAd("2 - Auto", "Mai pubblicata", "1000").Id;
    SetRow(car1, "Attivo 01/01/2024 10.00.00", "111;222;");
    SetRow(car2, "Attivo 01/01/2024 10.00.00", "333;");
    site.Answer("DELETE", "/ads/111/", {200, "{\"ok\":true}"});
    // A server's error page, not the site's answer for the id: 222 may still be online.
    site.Answer("DELETE", "/ads/222/", {404, "<html><body><h1>Not Found</h1></body></html>"});
    site.Answer("DELETE", "/ads/333/", {200, "{\"ok\":true}"});
  }

  // Takes WorkerLock because the worker side changes the list of runs while the test polls it.
  static bool RunsEnded() {
    std::lock_guard<std::recursive_mutex> lock(WorkerLock);
    return MgmRunningDeleteRuns.empty();
  }
  // Passes all three ads in one run, so each test also shows that one ad's failure does not affect
  // the others.
  void Delete(bool archive, bool republish) {
    MultigestionaleMotoriDeleteSelected(true, {Item(car1), Item(car2), Item(never)}, archive, republish);
    ASSERT_TRUE(PumpUntil(RunsEnded, 20000));
  }
};

TEST_F(MgmDeleteTest, EveryIdIsDeletedAndOnlyConfirmedIdsLeaveTheList) {
  Delete(false, false);
  EXPECT_EQ(site.Count("DELETE", "/ads/111/"), 1u);
  EXPECT_EQ(site.Count("DELETE", "/ads/222/"), 5u);  // five attempts
  EXPECT_EQ(site.Count("DELETE", "/ads/333/"), 1u);
  // 222 is still online: it stays, and so does the ad's status (it is not shown as gone); the
  // list row says the deletion failed.
  EXPECT_EQ(Column(car1, "adid"), "222;");
  EXPECT_EQ(Column(car1, "status"), "Attivo 01/01/2024 10.00.00");
  EXPECT_EQ(Column(car2, "adid"), "");
  // rfind from position 0 returns 0 only when the text starts with the prefix. What follows
  // "Eliminato " is left open.
  EXPECT_EQ(Column(car2, "status").rfind("Eliminato ", 0), 0u);
  EXPECT_EQ(Column(car2, "pagina"), "0");
  // The ad never online is archived as sold at once.
  EXPECT_FALSE(KitDatabase::Field("SELECT datavendita FROM table_annunci WHERE id = ?", {never}).empty());
  // Deleting without archiving must not mark the ad as sold.
  EXPECT_TRUE(KitDatabase::Field("SELECT datavendita FROM table_annunci WHERE id = ?", {car2}).empty());
  EXPECT_TRUE(PublishQueue.empty());
}

TEST_F(MgmDeleteTest, AnyAnswerOfSuccessDeletes) {
  // A success status is enough: the body may be empty, an object of another shape or an empty
  // array.
  const FakeAnswer answers[] = {{200, ""},
                                {204, ""},
                                FakeAnswer::Json("{\"result\":\"deleted\"}"),
                                FakeAnswer::Json("{\"status\":\"OK\",\"adId\":333}"),
                                FakeAnswer::Json("[]")};
  for (const FakeAnswer& answer : answers) {
    SCOPED_TRACE(answer.Body + " " + std::to_string(answer.Status));
    // The round before emptied the id list, so it is filled again to give this one something to
    // delete.
    SetRow(car2, "Attivo 01/01/2024 10.00.00", "333;");
    // Forgets the earlier requests, so that the count below covers this round alone.
    site.ClearRequests();
    site.Answer("DELETE", "/ads/333/", answer);
    MultigestionaleMotoriDeleteSelected(true, {Item(car2)}, true, false);
    ASSERT_TRUE(PumpUntil(RunsEnded, 20000));
    EXPECT_EQ(site.Count("DELETE", "/ads/333/"), 1u);
    EXPECT_EQ(Column(car2, "adid"), "");
    EXPECT_EQ(Column(car2, "status").rfind("Eliminato ", 0), 0u);
    EXPECT_FALSE(KitDatabase::Field("SELECT datavendita FROM table_annunci WHERE id = ?", {car2}).empty());
    // Takes the sold date away again, otherwise the next round would find it set whatever its own
    // answer did.
    Database->Execute("UPDATE table_annunci SET datavendita = '' WHERE id = ?", {car2});
  }
}

// The site's own "not found" for the very id asked: that listing is gone, its id goes, and the
// ad can be published again through the dispatcher.
TEST_F(MgmDeleteTest, TheSitesNotFoundForTheIdDropsItAndTheAdCanBePublishedAgain) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    bool gone;
  };
  // A redirect ends at another address, so the "not found" there says nothing about the id that
  // was asked for.
  FakeAnswer redirect{302, ""};
  redirect.Headers.emplace("Location", "/altrove/");
  // The same answer as in the "text" case, which leaves the redirect as the only difference
  // between the two.
  site.Answer("DELETE", "/altrove/", {404, "not found"});
  // The plain text and the JSON refusal count as the site's own word about the ad. An HTML page or
  // an empty body could come from any server in between, so the id is kept.
  const Case cases[] = {
      {"text", {404, "not found"}, true},
      {"json", FakeAnswer::Json("{\"status\":\"KO\",\"msg\":\"annuncio non trovato\"}", 404), true},
      {"html page", {404, "<html><body>Not Found</body></html>"}, false},
      {"empty", {404, ""}, false},
      {"after a redirect", redirect, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the old id and status back, as an earlier case may have removed them.
    SetRow(car2, "In revisione o non attivo", "333;");
    site.Answer("DELETE", "/ads/333/", c.answer);
    MultigestionaleMotoriDeleteSelected(true, {Item(car2)}, false, false);
    ASSERT_TRUE(PumpUntil(RunsEnded, 20000));
    EXPECT_EQ(Column(car2, "adid"), c.gone ? "" : "333;");
    EXPECT_EQ(Column(car2, "status").rfind("Eliminato ", 0) == 0, c.gone) << Column(car2, "status");
  }

  // An ad the last verify did not find, holding its old id, is published again: the enqueue's
  // active check alone decides, the dispatcher does not refuse it for the id.
  UnregisterPortalConnectors();
  // The dispatcher needs the portal's connector registered before it can start a publisher for the
  // queued ad.
  InstallMultigestionaleMotori();
  // Publishing reads the form token from this page before it posts the ad.
  site.Answer("GET", "/app/annunci/nuovo/auto/", {200, "<form><input id=\"ts\" value=\"tok-1\"></form>"});
  site.Answer("POST", "/ads/", FakeAnswer::Json("{\"adId\":98765,\"code\":\"SUBITO_PUBLISHED\"}"));
  SetRow(car2, "In revisione o non attivo", "333;");
  MultigestionaleMotoriEnqueueAds({Item(car2)}, 0, true, false, false, true);
  ASSERT_EQ(PublishQueue.size(), 1u);
  DispatchPublicationQueue();
  ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }, 20000));
  EXPECT_EQ(site.Count("POST", "/ads/"), 1u);
  // The new id goes behind the old one and does not replace it. Code that takes the last id of the
  // list then works with 98765.
  EXPECT_EQ(Column(car2, "adid"), "333;98765;");
  EXPECT_EQ(Column(car2, "status").rfind("Attivo ", 0), 0u);
  UnregisterPortalConnectors();
}

TEST_F(MgmDeleteTest, RepublishQueuesOnlyTheDeletedAds) {
  Delete(false, true);
  // The first car still has an id online, and the third ad had nothing to delete, so neither is
  // published again.
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_EQ(PublishQueue.front()->AdId, car2);
  // The new publication waits 1200 seconds, which is 20 minutes, after the deletion.
  EXPECT_EQ(PublishQueue.front()->DelaySeconds, 1200);
  // The old listing is gone, so the ad has to go out as a new one instead of an update.
  EXPECT_FALSE(PublishQueue.front()->IsUpdate);
  EXPECT_TRUE(PublishQueue.front()->CountInMonthlyTotal);
}

TEST_F(MgmDeleteTest, ArchiveModeArchivesOnlyTheDeletedAds) {
  std::vector<std::string> archived;
  // The callback writes to a local vector by reference, so it may only be called while this test
  // is running.
  MainWindowService().ArchiviaComeVenduti = [&](const std::vector<std::string>& ids) { archived = ids; };
  Delete(true, false);
  EXPECT_EQ(archived, (std::vector<std::string>{car2}));
  EXPECT_FALSE(KitDatabase::Field("SELECT datavendita FROM table_annunci WHERE id = ?", {car2}).empty());
  // A car with one of its two ids still online is not archived as sold.
  EXPECT_TRUE(KitDatabase::Field("SELECT datavendita FROM table_annunci WHERE id = ?", {car1}).empty());
}

TEST_F(MgmDeleteTest, LoginPageStopsTheRunWithoutDeleting) {
  site.Answer("GET", "/app/profilo/", {200, kMgmLoginPage});
  Delete(false, true);
  EXPECT_EQ(site.Count("DELETE", "/ads/111/"), 0u);
  EXPECT_EQ(Column(car1, "adid"), "111;222;");
  // Although republishing was asked for, nothing may be queued when nothing was deleted.
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_TRUE(dialogs.WasAsked(
      "LOGIN NECESSARIO, clicca su \"Verifica tutti gli annunci\" per effettuare il primo accesso al portale."));
  // A login page stops the run but leaves the stored session in place.
  EXPECT_FALSE(StoredSession().empty());
}

TEST_F(MgmDeleteTest, ScheduledBumpTakesTheGroupsActiveCarsFarthestPageFirst) {
  Database->Execute("UPDATE table_annunci SET gruppo = 'Vetrina' WHERE id IN (?, ?)", {car1, car2});
  // Puts the second car on page 3, which makes it the one farthest back in the listing.
  Database->Execute("UPDATE table_multigestionalemotori_annunci SET pagina = '3' WHERE idannuncio = ?", {car2});
  ControllaAutoUpProgrammazioneMultigestionaleMotori(true, "Vetrina", 1);
  ASSERT_TRUE(PumpUntil(RunsEnded, 20000));
  EXPECT_EQ(site.Count("DELETE", "/ads/333/"), 1u);
  // The group has two active cars, but the run takes only the one on the farther page.
  EXPECT_EQ(site.Count("DELETE", "/ads/111/"), 0u);
  // A bump is a deletion followed by a new publication, so the deleted car must be waiting in the
  // queue.
  ASSERT_EQ(PublishQueue.size(), 1u);
  EXPECT_EQ(PublishQueue.front()->AdId, car2);
}


// The full-import result window's delete button: each row shows its own result in that window,
// through the window's service; the main list is not written with the window's row numbers.
TEST_F(MgmDeleteTest, ResultWindowRowsShowTheirOwnResult) {
  UnregisterPortalConnectors();
  InstallMultigestionaleMotori();
  std::vector<std::string> main_list_writes;
  // Collects every write to the main list. Rows of the two windows are numbered separately, so a
  // write here would mark an unrelated ad.
  MainWindowService().SetRowText = [&](int row, const std::string&, int, const std::string& text) {
    main_list_writes.push_back(std::to_string(row) + ":" + text);
    return true;
  };
  TForm_FullImportResult* result =
      ShowFullImportResult({{car1, "Panda"}, {car2, "Golf"}, {never, "Mai pubblicata"}});
  // The answer has to be ready before the click, because the confirmation is asked while the click
  // is being handled.
  dialogs.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(result->BtElimina, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil(RunsEnded, 20000));
  // Row updates may still be waiting in the event queue when the last run has ended.
  PumpPending();
  // Finds a row by the ad id in column 9 and so does not depend on the order of the rows. Returns
  // null when the id is not listed.
  auto row_of = [&](const std::string& id) -> QTreeWidgetItem* {
    for (int i = 0; i < result->ListaFullImport->topLevelItemCount(); ++i)
      if (result->ListaFullImport->topLevelItem(i)->text(9).toStdString() == id)
        return result->ListaFullImport->topLevelItem(i);
    return nullptr;
  };
  ASSERT_NE(row_of(car1), nullptr);
  // 222 answered a server's 404 page: that ad may still be online.
  EXPECT_EQ(row_of(car1)->text(0).toStdString(), "Panda (Impossibile eliminare)");
  EXPECT_EQ(row_of(car1)->text(2).toStdString(), "ERROR");
  EXPECT_EQ(row_of(car2)->text(0).toStdString(), "Golf (eliminato)");
  EXPECT_EQ(row_of(car2)->text(2).toStdString(), "DONE");
  // An ad that was never online has nothing to delete on the portal and counts as done.
  EXPECT_EQ(row_of(never)->text(2).toStdString(), "DONE");
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(main_list_writes.empty()) << main_list_writes.front();
  // The window must be usable again after the run, with the button enabled and the waiting panel
  // hidden.
  EXPECT_TRUE(result->BtElimina->isEnabled());
  EXPECT_FALSE(result->PanelAttendere->isVisible());
  delete result;
  UnregisterPortalConnectors();
}

}  // namespace
