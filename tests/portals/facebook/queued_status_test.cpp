// Rows a queued Marketplace or Instagram job set to "Pubblicazione in corso..." get their old
// status back when the program quits, and at the next start after a crash.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "core/database.h"
#include "core/settings_store.h"
#include "portals/facebook/facebook.h"
#include "portals/facebook/instagram.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/connector_table.h"
#include "publishing/engine_timing.h"
#include "publishing/publish_queue.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"

namespace {

class QueuedStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSettingsStore();
    SetSettingText("Marketplace_email", "mario@example.it");
    SetSettingText("MarketPlace_password", "segreta");
    SetSettingText("Marketplace_citta", "Roma");
    SetSettingText("Instagram_email", "mario@example.it");
    UnregisterPortalConnectors();
    InstallFacebook();
    ResetTiming();
  }
  void TearDown() override {
    UnregisterPortalConnectors();
    PublishQueue.clear();
    ClearSettingsStore();
    ResetTiming();
    PumpPending();
  }

  static void Enqueue(void (*enqueue)(const EnqueueRequest&), const std::vector<const KitAd*>& ads) {
    EnqueueRequest request;
    request.Silent = true;
    for (const KitAd* ad : ads) {
      TMyItem item;
      item.AdId = ad->Id;
      request.Items.push_back(item);
    }
    enqueue(request);
  }

  KitDatabase db;
  EngineAreas areas;
  ScriptedDialogs dialogs;
};

TEST_F(QueuedStatusTest, QuittingWithJobsQueuedGivesTheRowsTheirStatusBack) {
  const KitAd& online = db.Ad("10");
  const KitAd& fresh = db.Ad("5");
  const KitAd& insta = db.Ad("7");
  KitDatabase::SetStatus("marketplace", online.Id, "Attivo 01/12/2026 10.00.00");
  KitDatabase::SetStatus("marketplace", fresh.Id, "");
  KitDatabase::SetStatus("instagram", insta.Id, "Attivo 02/12/2026 11.00.00");
  Enqueue(MarketplaceEnqueueAds, {&online, &fresh});
  Enqueue(InstagramEnqueueAds, {&insta});
  // The same ad queued twice keeps the status it had before the first job.
  Enqueue(MarketplaceEnqueueAds, {&online});
  ASSERT_EQ(PublishQueue.size(), 4u);
  EXPECT_EQ(KitDatabase::Status("marketplace", online.Id), "Pubblicazione in corso...");
  EXPECT_EQ(KitDatabase::Status("instagram", insta.Id), "Pubblicazione in corso...");
  // A row another job changed since is left as it is.
  const KitAd& other = db.Ad("3");
  KitDatabase::SetStatus("marketplace", other.Id, "Attivo 03/12/2026 12.00.00");

  QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
  QCoreApplication::exec();

  EXPECT_EQ(KitDatabase::Status("marketplace", online.Id), "Attivo 01/12/2026 10.00.00");
  EXPECT_EQ(KitDatabase::Status("marketplace", fresh.Id), "Errore di pubblicazione.");
  EXPECT_EQ(KitDatabase::Status("instagram", insta.Id), "Attivo 02/12/2026 11.00.00");
  EXPECT_EQ(KitDatabase::Status("marketplace", other.Id), "Attivo 03/12/2026 12.00.00");
  EXPECT_EQ(KitDatabase::Field("SELECT COUNT(*) FROM table_opzioni WHERE opzione LIKE 'STATOPRIMA%'", {}), "0");
}

TEST_F(QueuedStatusTest, StartAfterACrashGivesTheRowsLeftInCorsoTheirStatusBack) {
  const KitAd& online = db.Ad("10");
  const KitAd& unknown = db.Ad("5");
  const KitAd& insta = db.Ad("7");
  KitDatabase::SetStatus("marketplace", online.Id, "In revisione o non attivo");
  KitDatabase::SetStatus("instagram", insta.Id, "Pronto per la pubblicazione");
  Enqueue(MarketplaceEnqueueAds, {&online});
  Enqueue(InstagramEnqueueAds, {&insta});
  // A row left "in corso" with nothing kept (a version that kept nothing).
  KitDatabase::SetStatus("instagram", unknown.Id, "Pubblicazione in corso...");
  // The program died here: nothing ran, the queue is gone.
  PublishQueue.clear();
  UnregisterPortalConnectors();
  InstallFacebook();

  EXPECT_EQ(KitDatabase::Status("marketplace", online.Id), "In revisione o non attivo");
  EXPECT_EQ(KitDatabase::Status("instagram", insta.Id), "Pronto per la pubblicazione");
  EXPECT_EQ(KitDatabase::Status("instagram", unknown.Id), "Errore di pubblicazione.");
}

}  // namespace
