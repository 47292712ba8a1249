// What the seller sees after "Pubblica": the list row follows each job to its end status,
// even after the list was reloaded, delayed jobs wait in the queue tab with their start time,
// and a command that cannot start says why.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTreeWidget>

#include "main_window_fixture.h"
#include "core/settings_store.h"
#include "platform/ui_thread.h"
#include "portals/api/api.h"
#include "portals/api/idealista_protocol.h"
#include "portals/classifieds/classifieds.h"
#include "portals/classifieds/multipubblicatore_commands.h"
#include "portals/facebook/instagram.h"
#include "portals/api/sitoweb_protocol.h"
#include "portals/api/sitoweb_threads.h"
#include "core/ad_status.h"
#include "publishing/engine_timing.h"
#include "publishing/form_standby.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"
#include "support/fake_http_server.h"

namespace {

// Takes an ad from the publish menu through the queue to a fake web site and back to its list row.
// Menu commands fill the global PublishQueue, RunQueue dispatches the jobs, and the tests read the
// outcome from the main window by ad id. Timing settings, queue and running publishers are global,
// so each test starts and ends by resetting them.
class PublishFeedbackTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The defaults are restored first and then shortened, so values set by an earlier test can't
    // leak in.
    ResetTiming();
    Timing().CountdownTickMs = 1;
    Timing().JobPreparationPollMs = 1;
    // A high count, because the countdown tick is cut to 1 ms. Panels still present at the end are
    // deleted in TearDown.
    Timing().UploadCloseSeconds = 100000;
    ResetSitoWebTiming();
    SitoWebTiming().PauseScale = 0;
    SitoWebTiming().PublishReadTimeoutMs = 2000;
    SitoWebTiming().ConnectTimeoutMs = 1000;
    FormStandBy()->SetChosenAction(StandByAction::Nessuna);
    PublishQueue.clear();
    RunningPublishers.clear();
    JobPreparationDone = true;
    ListReloadedFlag = false;
    RegisterSitoWebConnector();
    // Runs on the server's own thread, hence the atomic counter. Only a body with
    // "action=newlisting" is counted as a listing; any other post gets "img1".
    site.server().Post("/script.php", [this](const httplib::Request& req, httplib::Response& res) {
      const bool listing = req.body.find("action=newlisting") != std::string::npos;
      if (listing) ++listings;
      // listing_status has an effect only together with a non-empty listing_answer; otherwise the
      // site reports success with id L100. Refused listings have been counted by then as well.
      if (listing && !listing_answer.empty()) {
        res.status = listing_status;
        res.set_content(listing_answer, "text/html");
        return;
      }
      res.set_content(listing ? "{\"id\":\"L100\",\"status\":\"ok\"}" : "img1", "text/html");
    });
    // The handler is registered before the server starts, and the address is read for the option
    // only once it is running.
    site.Start();
    SetOption("Sitoweb_url", site.base_url() + "/script.php");
    SetOption("sitoweb_password", "chiave");
  }
  void TearDown() override {
    // Lets running jobs finish before their shared state is cleared. The result is ignored, so
    // after 15 seconds the cleanup goes on regardless.
    PumpUntil([] { return RunningPublishers.empty(); });
    PublishQueue.clear();
    RunningPublishers.clear();
    // Deleting one widget can take others with it. A QPointer turns null when its panel is gone,
    // and deleting null does nothing, so no panel is deleted twice.
    std::vector<QPointer<TForm_Upload>> panels;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* p = qobject_cast<TForm_Upload*>(w)) panels.emplace_back(p);
    for (const auto& p : panels) delete p.data();
    // Handles events still pending after the deletions while the main window and databases of the
    // base fixture exist.
    platform::ProcessMessages();
    ResetSitoWebTiming();
    ResetTiming();
    MainWindowTest::TearDown();
  }

  // Writes the value both to the options field and to the stored setting, so code reading either
  // one sees the same. A failed ASSERT leaves only this helper, not the test that called it.
  void SetOption(const char* name, const std::string& value) {
    auto* edit = options->findChild<QLineEdit*>(name);
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(QString::fromStdString(value));
    SetSettingText(name, value);
  }

  template <class F>
  static bool PumpUntil(F done, int max_ms = 15000) {
    // Waits in steps of 5 ms while events keep being processed, which a plain sleep would block.
    // The limit counts the nominal steps, not measured time. The condition is evaluated again
    // after the loop, so one met during the last step still counts, and it must tolerate being
    // called once more after it holds.
    for (int waited = 0; waited < max_ms && !done(); waited += 5) platform::SleepPumping(5);
    return done();
  }

  // The ad is stored as ready for the own site. Add it before ShowSitePortal, whose reload brings
  // it into the list.
  std::string AddSiteAd(const std::string& title) {
    const std::string id = AddAd({{"titolo", title}, {"type", "7 - Appartamenti"}, {"prezzo", "1000"}});
    AddStatus("table_sitoweb_annunci", id, AdStatus::Ready);
    return id;
  }

  // The seller picks the own web site as the portal shown (the list reloads).
  void ShowSitePortal() {
    QAction* item = form->PortalItem("sitoweb");
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_EQ(CurrentPortal, "sitoweb");
  }

  void Check(const std::string& id) {
    // Looked up by id each time, because a reload can move the ad to another row.
    QTreeWidgetItem* row = RowOf(id);
    ASSERT_NE(row, nullptr) << id;
    row->setCheckState(0, Qt::Checked);
  }

  QAction* Command(const char* name) {
    auto* action = form->findChild<QAction*>(name);
    // ASSERT can't be used in a function that returns a value, so a missing action is reported
    // here and null is returned.
    EXPECT_NE(action, nullptr) << name;
    return action;
  }

  // Runs the queue the way the queue thread does, until every job has ended.
  void RunQueue() {
    // Each poll dispatches, so jobs that become startable later are picked up too. An empty queue
    // is not enough: a job that has left it may still be among the running publishers.
    ASSERT_TRUE(PumpUntil([] {
      DispatchPublicationQueue();
      return PublishQueue.empty() && RunningPublishers.empty();
    }));
  }

  std::string RowStatus(const std::string& id) {
    QTreeWidgetItem* row = RowOf(id);
    // The placeholder makes a vanished row readable in the failure message instead of
    // dereferencing null.
    return row == nullptr ? "<no row>" : row->text(kListStatusColumn).toStdString();
  }

  FakeHttpServer site;
  // Written on the server thread and read by the test; it shows how often the site was really
  // asked for a listing.
  std::atomic<int> listings{0};
  std::string listing_answer;
  int listing_status = 200;
};

TEST_F(PublishFeedbackTest, TheRowShowsTheEndStatusAfterThePublishMenu) {
  struct Case {
    const char* name;
    std::string answer;  // empty: the site's success answer
    int status;
    std::string row_start;
  };
  // A refusal arrives with HTTP 200 and an errors object, a server failure with 500 and plain
  // text. Both must end in the same row text.
  const std::vector<Case> cases = {
      {"published", "", 200, "Attivo "},
      {"refused", "{\"errors\":{\"titolo\":\"obbligatorio\"}}", 200, "Errore di Pubblicazione."},
      {"server error", "Internal Server Error", 500, "Errore di Pubblicazione."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listing_answer = c.answer;
    listing_status = c.status;
    // Every case adds its own ad, because those of earlier cases stay in the database with their
    // end status.
    const std::string id = AddSiteAd(std::string("Bilocale ") + c.name);
    ShowSitePortal();
    ASSERT_EQ(RowStatus(id), AdStatus::Ready);
    Check(id);
    // Queued before the trigger, since the confirmation is asked while the command runs.
    dialogs->PushAnswer(platform::Answer::Ok);  // "Continua"

    Command("PubblicazioneImmediata")->trigger();
    // Checked before RunQueue: queueing the job already changes the row, not just its dispatch.
    EXPECT_EQ(RowStatus(id), "Pubblicazione in corso...");
    RunQueue();

    // Compares the beginning only, because the text after "Attivo " is not fixed by the test.
    EXPECT_EQ(RowStatus(id).rfind(c.row_start, 0), 0u) << RowStatus(id);
  }
}

TEST_F(PublishFeedbackTest, TheListCaptionCountsTheEndStatusAtOnce) {
  const std::string id = AddSiteAd("Bilocale");
  AddSiteAd("Attico");
  ShowSitePortal();
  EXPECT_EQ(form->Lista->headerItem()->text(0).toStdString(), "Titolo (Annunci : 2 - Attivi : 0 - Altri : 2)");
  Check(id);
  dialogs->PushAnswer(platform::Answer::Ok);  // "Continua"

  Command("PubblicazioneImmediata")->trigger();
  RunQueue();

  ASSERT_EQ(RowStatus(id).rfind("Attivo ", 0), 0u) << RowStatus(id);
  // One of the two ads moved from the others to the active ones, 0 and 2 becoming 1 and 1,
  // although the test reloaded nothing after publishing.
  EXPECT_EQ(form->Lista->headerItem()->text(0).toStdString(), "Titolo (Annunci : 2 - Attivi : 1 - Altri : 1)");
}

TEST_F(PublishFeedbackTest, AReloadWhileTheJobRunsKeepsTheRowInformed) {
  const std::string first = AddSiteAd("Attico");
  const std::string second = AddSiteAd("Bilocale");
  ShowSitePortal();
  Check(second);
  dialogs->PushAnswer(platform::Answer::Ok);
  Command("PubblicazioneImmediata")->trigger();
  // The seller searches meanwhile: the ad now stands in another row.
  form->Filtra_Titolo->setText("Bilocale");
  // With the filter only the second ad remains, so the job must find its row by ad id; a
  // remembered row number or item would no longer fit.
  Load("Bilocale");
  ASSERT_EQ(ShownIds(), std::vector<std::string>{second});

  RunQueue();

  EXPECT_EQ(RowStatus(second).rfind("Attivo ", 0), 0u) << RowStatus(second);
  // Exactly one listing: the reload must not send the running job again.
  EXPECT_EQ(listings.load(), 1);
  (void)first;
}

TEST_F(PublishFeedbackTest, ADelayedJobWaitsInTheQueueTabWithItsStartTime) {
  // A frozen clock makes the start time exact: 10:00:00 plus 15 minutes gives "Alle 10:15:00".
  // ResetTiming in TearDown brings the real clock back.
  const QDateTime now(QDate(2026, 3, 9), QTime(10, 0, 0));
  Timing().Now = [now] { return now; };
  const std::string id = AddSiteAd("Trilocale con terrazzo");
  ShowSitePortal();
  Check(id);
  dialogs->PushAnswer(platform::Answer::Ok);

  Command("Di15minuti1")->trigger();

  auto* queue = form->findChild<QTreeWidget*>("ListaCoda");
  ASSERT_NE(queue, nullptr);
  // Must stop the test on failure, because the next lines dereference item 0. RunQueue is not
  // called, so the job is still waiting.
  ASSERT_EQ(queue->topLevelItemCount(), 1);
  EXPECT_EQ(queue->topLevelItem(0)->text(0).toStdString(), "Sito Web");
  EXPECT_EQ(queue->topLevelItem(0)->text(1).toStdString(), "Trilocale con terrazzo");
  EXPECT_EQ(queue->topLevelItem(0)->text(2).toStdString(), "Alle 10:15:00");
  // The queue tab holds the list of waiting jobs.
  auto* tabs = form->findChild<QTabWidget*>("Page");
  ASSERT_NE(tabs, nullptr);
  EXPECT_TRUE(tabs->widget(1)->isAncestorOf(queue));

  // Cancelling everything empties the waiting list.
  AnnullaTutto();
  EXPECT_EQ(queue->topLevelItemCount(), 0);
}

TEST_F(PublishFeedbackTest, PublishingWithAnEmptySiteAccountSaysWhy) {
  const std::string id = AddSiteAd("Monolocale");
  ShowSitePortal();
  // Overrides the address from SetUp. No answer is scripted, as the command should stop at this
  // message before asking for confirmation.
  SetOption("Sitoweb_url", "");
  Check(id);

  Command("PubblicazioneImmediata")->trigger();

  EXPECT_TRUE(dialogs->WasAsked("Inserisci tutti i dati necessari a caricare l'annuncio sul Sito Web!"))
      << ::testing::PrintToString(dialogs->Texts());
  EXPECT_TRUE(PublishQueue.empty());
  // The row keeps its ready status, so the ad can be published once the account is filled in.
  EXPECT_EQ(RowStatus(id), AdStatus::Ready);
}

TEST_F(PublishFeedbackTest, APortalWithAnEmptyAccountSaysWhyAfterThePublishMenu) {
  struct Case {
    const char* portal;
    // Each case installs its own portal here, since SetUp registers only the own web site.
    void (*install)();
    std::string text;
    const char* status_table;  // the portal's status rows; nullptr: none
  };
  const std::vector<Case> cases = {
      {"multipubblicatore", InstallClassifieds, kMultipubblicatoreMissingDataText, nullptr},
      {"instagram", InstallInstagram, "Inserisci tutti i dati necessari a caricare l'annuncio su Instagram!",
       "table_instagram_annunci"},
      {"idealista", RegisterIdealistaConnector, kIdealistaMissingDataText, "table_idealista_annunci"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.portal);
    c.install();
    const std::string id = AddSiteAd(std::string("Casa ") + c.portal);
    // AddSiteAd writes a status row just for the own site; portals with their own table need one
    // there too.
    if (c.status_table != nullptr)
      Database->Execute(std::string("INSERT INTO ") + c.status_table + " (idannuncio, status) VALUES (?, ?)",
                        {id, "Pronto per la pubblicazione"});
    QAction* item = form->PortalItem(c.portal);
    ASSERT_NE(item, nullptr);
    item->trigger();
    Check(id);
    // Dialogs from earlier cases stay recorded. With the count taken before the command,
    // Asked()[asked] is the first one this case raised, and the ASSERT_GT below guards that index.
    const size_t asked = dialogs->Count();

    Command("PubblicazioneImmediata")->trigger();

    ASSERT_GT(dialogs->Count(), asked);
    EXPECT_EQ(dialogs->Asked()[asked].text, c.text);
    EXPECT_TRUE(PublishQueue.empty());
  }
}

TEST_F(PublishFeedbackTest, IdealistaNamesWhyNoAdWasSentAfterContinua) {
  RegisterIdealistaConnector();
  // With the code filled in, the command gets past the missing-account message of the previous
  // test and reaches the check of the ad itself.
  SetOption("Idealista_codice", "feed-key");
  const std::string id = AddAd({{"titolo", "Bilocale in centro"}, {"type", "7 - Appartamenti"}, {"prezzo", "5000"}});
  AddStatus("table_idealista_annunci", id, "Pronto per la pubblicazione");
  form->PortalItem("idealista")->trigger();
  Check(id);
  dialogs->PushAnswer(platform::Answer::Ok);  // "Continua"

  Command("PubblicazioneImmediata")->trigger();

  EXPECT_TRUE(PublishQueue.empty());
  // The confirmation was given, yet the ad has no agent, so nothing is queued. The summary lists
  // the reason after "- ", and the same reason becomes the row's status.
  EXPECT_TRUE(dialogs->WasAsked("Nessun annuncio è stato inviato a idealista:\n- Errore: Annuncio senza Agente!"))
      << ::testing::PrintToString(dialogs->Texts());
  EXPECT_EQ(RowStatus(id), "Errore: Annuncio senza Agente!");
}

}  // namespace
