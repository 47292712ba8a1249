/*
 * Checks how the Subito connector answers the program's commands: publishing, updating, verifying
 * and importing report that the function is not available, while deleting does its work. The
 * commands go through the general routing, which finds the connector by the current portal, so the
 * fixture registers it and sets CurrentPortal. Tests then look at the recorded dialogs, the
 * publish queue and the ad's row in the database. Registry, queue, services and current portal are
 * global, so TearDown resets them.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/lookups.h"
#include "portals/subito/delete_selected.h"
#include "portals/subito/listing_cache.h"
#include "portals/subito/subito_connector.h"
#include "publishing/command_routing.h"
#include "publishing/publish_queue.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"
#include "publishing/widget_helpers.h"
#include "publishing/services.h"

namespace {

class SubitoConnectorTest : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;
  // Read when the fixture is built, before SetUp overwrites CurrentPortal, so that TearDown can
  // restore it.
  std::string previous_portal = CurrentPortal;

  void SetUp() override {
    // Clears connectors left by other code first, so that the Subito one is the only one
    // registered.
    UnregisterPortalConnectors();
    RegisterSubitoConnector();
    CurrentPortal = "subito";
    PublishQueue.clear();
    // A callback that does nothing, so code that archives ads as sold can call it without a main
    // window.
    MainWindowService().ArchiviaComeVenduti = [](const std::vector<std::string>&) {};
  }
  void TearDown() override {
    PublishQueue.clear();
    UnregisterPortalConnectors();
    MainWindowService().ArchiviaComeVenduti = nullptr;
    CurrentPortal = previous_portal;
  }

  // Adds an unsold ad, with an empty datavendita, and returns its row id as text. An empty
  // idsubito means that the ad has no Subito id yet.
  std::string AddAd(const std::string& status, const std::string& idsubito = "") {
    Database->Execute("INSERT INTO table_annunci (titolo, type, status, idsubito, datavendita) VALUES "
                      "('Annuncio', '5 - Moto', ?, ?, '')",
                      {status, idsubito});
    return std::to_string(Database->LastInsertRowId());
  }
  std::string Status(const std::string& id) {
    return Database->Query("SELECT status FROM table_annunci WHERE id = ?", {id}).Scalar();
  }
  std::vector<TMyItem> Items(const std::string& id) {
    TMyItem item;
    item.Row = 0;
    item.AdId = id;
    return {item};
  }
  // Looks through the dialogs recorded since the test began, so it stays true once the text has
  // been shown; tests that need to know about a single call compare dialogs.Count() as well.
  bool ToldNotAvailable() const {
    for (const auto& text : dialogs.Texts())
      if (text.rfind(kSubitoNotAvailableText, 0) == 0) return true;
    return false;
  }
};

TEST_F(SubitoConnectorTest, IsRegisteredWithItsPublishClass) {
  const PortalConnector* connector = FindPortalConnector("subito");
  ASSERT_NE(connector, nullptr);
  EXPECT_EQ(connector->PublishClasses, (std::vector<std::string>{"TPubblicaAnnuncioSubito"}));
}

TEST_F(SubitoConnectorTest, PublishAndUpdateCommandsSaySoAndChangeNoStatus) {
  const std::string ready = AddAd("Pronto per la pubblicazione");
  const std::string active = AddAd("Attivo 12/03", "123");
  using Command = void (*)(const std::vector<TMyItem>&);
  // The lambda captures nothing, so it converts to the plain function pointer type and fits the
  // two-argument command into the same table.
  const Command commands[] = {PubblicazioneImmediataClick, Aggiornadettagliannuncio1Click,
                              Aggiornadettagliefotodellannuncio1Click,
                              [](const std::vector<TMyItem>& items) { Di15minuti1Click(items, 900); }};
  for (Command command : commands) {
    size_t asked = dialogs.Count();
    command(Items(ready));
    command(Items(active));
    // One dialog per call, for the ready ad and the active one alike.
    EXPECT_EQ(dialogs.Count(), asked + 2);
    EXPECT_TRUE(ToldNotAvailable());
  }
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_EQ(Status(ready), "Pronto per la pubblicazione");
  EXPECT_EQ(Status(active), "Attivo 12/03");
}

TEST_F(SubitoConnectorTest, AQueuedSubitoJobEndsAsAnErrorNeverAsSuccess) {
  const std::string publishing = AddAd("Pubblicazione in corso...");
  const std::string updating = AddAd("Aggiornamento in corso...");
  const std::string active = AddAd("Attivo 12/03", "123");
  // Two ads are in the middle of a job and one is already active. The failed job must turn the "in
  // corso" statuses into the error status, or they would look busy for good, but must leave
  // "Attivo 12/03" alone because that ad is still online.
  for (const std::string& id : {publishing, updating, active}) {
    auto job = std::make_shared<TPubblicaAnnuncioPortale>();
    job->PortalTag = "subito";
    job->AdId = id;
    AddToPublishQueue(job);
  }
  // One pass for each of the three queued jobs.
  for (int tick = 0; tick < 3; ++tick) DispatchPublicationQueue();
  EXPECT_TRUE(PublishQueue.empty());
  EXPECT_TRUE(RunningPublishers.empty());
  EXPECT_EQ(Status(publishing), "Errore di pubblicazione.");
  EXPECT_EQ(Status(updating), "Errore di pubblicazione.");
  EXPECT_EQ(Status(active), "Attivo 12/03");
}

TEST_F(SubitoConnectorTest, VerifyAllStartsNothingAndLeavesNoReaderWaiting) {
  // The cache is global: a fill left pending by another test would make the wait below last up to
  // 300 x 1 s.
  SubitoListingCache.Reset();
  Verificatuttigliannunci1Click();
  EXPECT_TRUE(ToldNotAvailable());
  // The MultigestionaleMotori verify with Subito details goes on without them.
  size_t asked = dialogs.Count();
  // With true the refusal is silent: the return value tells the caller, no dialog appears, and no
  // fill is announced that a reader could wait for.
  EXPECT_FALSE(SubitoVerifyAll(true));
  EXPECT_EQ(dialogs.Count(), asked);
  EXPECT_FALSE(SubitoListingCache.FillPending());
  EXPECT_EQ(SubitoListingCache.WaitForText(300, std::chrono::milliseconds(1000)), "");
}

TEST_F(SubitoConnectorTest, TheMainWindowsDeleteCommandReachesTheSubitoDelete) {
  const std::string never = AddAd("Pronto per la pubblicazione");
  QTreeWidget lista;
  lista.setColumnCount(12);
  auto* row = new QTreeWidgetItem(&lista);
  // The delete finds the ad through the id in this column of the checked row.
  row->setText(kListAdIdColumn, QString::fromStdString(never));
  row->setCheckState(0, Qt::Checked);
  EliminaAnnuncio(true, false, GetCheckedAds(&lista), &lista);
  EXPECT_EQ(lista.topLevelItemCount(), 0);
  // AddAd stored an empty datavendita, so a value here was written by the delete; the row leaves
  // the list but the ad's record stays in the table.
  EXPECT_FALSE(Database->Query("SELECT datavendita FROM table_annunci WHERE id = ?", {never}).Scalar().empty());
}

TEST_F(SubitoConnectorTest, TheImporterWindowIsToldAndCanStartAgain) {
  // The smallest window the importer accepts: it never asks to stop, names no single ad, and
  // records just the end status.
  struct Window : ImporterWindow {
    std::vector<std::string> ended;
    std::string PortalTag() const override { return "subito"; }
    void SetStatus(const std::string&) override {}
    int AddRow(const std::string&, const std::string&) override { return 0; }
    void SetRowState(int, const std::string&) override {}
    bool StopRequested() const override { return false; }
    std::string SyncOnlyRemoteId() const override { return {}; }
    std::string SyncOnlyAdId() const override { return {}; }
    std::string DeletedRemoteId() const override { return {}; }
    void SetImportedAny(bool) override {}
    void RunEnded(const std::string& status) override { ended.push_back(status); }
    void ReleaseWaiting() override {}
  };
  auto window = std::make_shared<Window>();

  SubitoImportStart(true, true, "subito", "", false, window, 1, false);

  EXPECT_TRUE(ToldNotAvailable());
  // Exactly one end report, already there when SubitoImportStart returns; a window that waits for
  // RunEnded would otherwise stay in its running state.
  EXPECT_EQ(window->ended, (std::vector<std::string>{std::string("Status : ") + kSubitoNotAvailableText}));
}

}  // namespace
