/*
 * Checks what cancelling the whole publish queue does to the stored ad statuses, to the connectors
 * and to the list on screen. Each test queues jobs through one fixture helper, which also stores
 * the publishing status, then runs the cancel command and reads the statuses back. The queue, the
 * connectors, the current portal and the main window hooks are globals, so the fixture and the
 * tests have to reset them. The first test goes through the button handler, the others call
 * AnnullaTutto directly.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "publishing/publishing.h"
#include "publishing/services.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"

namespace {

class CancelAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UnregisterPortalConnectors();
    PublishQueue.clear();
  }
  void TearDown() override {
    PublishQueue.clear();
    UnregisterPortalConnectors();
  }
  // Stores the publishing status before queueing, so the cancel finds a row that still says the ad
  // is in corso. The 600 second default keeps the job waiting, and the returned pointer lets a
  // test set fields such as ListRow after queueing.
  PublishJob Queue(const std::string& tag, const std::string& ad_id, int delay = 600) {
    auto job = std::make_shared<TPubblicaAnnuncioPortale>();
    job->PortalTag = tag;
    job->AdId = ad_id;
    job->DelaySeconds = delay;
    KitDatabase::SetStatus(tag, ad_id, AdStatus::Publishing);
    AddToPublishQueue(job);
    return job;
  }
  KitDatabase db;
  ScriptedDialogs dialogs;
};

TEST_F(CancelAllTest, EveryDroppedJobEndsWithItsPortalsStatusNeverInCorso) {
  // A connector that takes its dropped jobs back writes its own cancelled status.
  std::vector<std::string> handed_back;
  PortalConnector idealista = EmptyPortalConnector("idealista");
  idealista.CancelJob = [&](PublishJob job) {
    handed_back.push_back(job->AdId);
    KitDatabase::SetStatus("idealista", job->AdId, AdStatus::Cancelled);
  };
  ASSERT_TRUE(RegisterPortalConnector(idealista));
  // An entry without the slot, and a portal without any entry.
  ASSERT_TRUE(RegisterPortalConnector(EmptyPortalConnector("autoscout24")));

  const std::string car = db.Ad("2").Id;
  const std::string flat = db.Ad("7").Id;
  Queue("idealista", flat);
  Queue("autoscout24", car);
  Queue("subito", car);
  Queue("tessivarno", flat);
  auto update = Queue("ebay", car);
  // Queue has just stored Publishing; overwriting it makes this job an update under way, which
  // must end in the same error status as a first publication.
  KitDatabase::SetStatus("ebay", car, AdStatus::Updating);

  BtAnnullaTuttoClick();

  EXPECT_TRUE(PublishQueue.empty());
  // Only the job whose connector fills the CancelJob slot is handed back, and just once.
  EXPECT_EQ(handed_back, std::vector<std::string>{flat});
  EXPECT_EQ(KitDatabase::Status("idealista", flat), AdStatus::Cancelled);
  EXPECT_EQ(KitDatabase::Status("autoscout24", car), AdStatus::PublishError);
  EXPECT_EQ(KitDatabase::Status("subito", car), AdStatus::PublishError);
  EXPECT_EQ(KitDatabase::Status("tessivarno", flat), AdStatus::PublishError);
  EXPECT_EQ(KitDatabase::Status("ebay", car), AdStatus::PublishError);
  // Ads that were not queued keep their rows.
  EXPECT_EQ(KitDatabase::Status("autoscout24", flat), AdStatus::Ready);
  EXPECT_EQ(KitDatabase::Status("subito", flat), AdStatus::Ready);
}

TEST_F(CancelAllTest, TheListRowOfADroppedJobShowsTheErrorToo) {
  std::vector<std::tuple<int, std::string, int, std::string>> written;
  MainWindowService().SetRowText = [&](int row, const std::string& ad, int column, const std::string& text) {
    written.emplace_back(row, ad, column, text);
    return true;
  };
  const std::string car = db.Ad("2").Id;
  const std::string flat = db.Ad("7").Id;
  CurrentPortal = "autoscout24";
  Queue("autoscout24", car)->ListRow = 3;
  Queue("autoscout24", flat)->ListRow = -1;  // a background job has no row
  Queue("idealista", flat)->ListRow = 5;     // another portal's status is not shown
  ListReloadedFlag = false;
  AnnullaTutto();
  ASSERT_EQ(written.size(), 1u);
  // Of the three jobs only the first qualifies: it has a row, 3, and its portal is the one on
  // screen.
  EXPECT_EQ(written[0], std::make_tuple(3, car, static_cast<int>(kListStatusColumn), std::string(AdStatus::PublishError)));
  MainWindowService().SetRowText = nullptr;
  CurrentPortal = "subito";
}

TEST_F(CancelAllTest, ARowNoLongerInCorsoIsLeftAlone) {
  const std::string car = db.Ad("2").Id;
  Queue("sitoweb", car);
  // The row changes after the job was queued, so the cancel has to look at the stored status and
  // replace it only while it still says in corso.
  KitDatabase::SetStatus("sitoweb", car, "Attivo 01/02/2024 10.00.00");
  PortalConnector failing = EmptyPortalConnector("marketplace");
  failing.CancelJob = [](PublishJob) { throw std::runtime_error("guasto"); };
  ASSERT_TRUE(RegisterPortalConnector(failing));
  const std::string bike = db.Ad("3").Id;
  Queue("marketplace", bike);

  AnnullaTutto();

  EXPECT_EQ(KitDatabase::Status("sitoweb", car), "Attivo 01/02/2024 10.00.00");
  // A connector that fails to take its job back still leaves no row in corso.
  EXPECT_EQ(KitDatabase::Status("marketplace", bike), AdStatus::PublishError);
}

}  // namespace
