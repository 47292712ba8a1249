/*
 * Tests the dispatcher that takes jobs from PublishQueue and starts them through the registered
 * connectors, and what follows when publish threads end. Tests queue jobs, call
 * DispatchPublicationQueue once per tick and read the started list, which fake start routines
 * fill. Fake threads put into RunningPublishers take up a portal's places until they are removed
 * or report their end, and the end of the last work may start the stand-by countdown. Queue,
 * running list, connector table, timing and stand-by form are global, so the fixture resets them
 * before each test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/log.h"
#include "platform/ui_thread.h"
#include "publishing/publication_marks.h"
#include "publishing/publishing.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// A publish thread of a given class that only holds its place in RunningPublishers.
class HeldThread : public platform::WorkerThread {
 public:
  explicit HeldThread(std::string name) : name_(std::move(name)) {}
  // Running threads are counted by this name, so it must match one of the connector's
  // PublishClasses to take up a place.
  std::string Name() const override { return name_; }

 protected:
  // The tests never start this thread; being in the list is enough to occupy the portal.
  void Execute() override {}

 private:
  std::string name_;
};

// A real publish thread: waits for release, then ends as every publish thread does.
class GatedThread : public platform::WorkerThread {
 public:
  explicit GatedThread(std::string name, bool throws = false) : name_(std::move(name)), throws_(throws) {}
  std::string Name() const override { return name_; }
  // Set by the test and polled by the worker, hence atomic.
  std::atomic<bool> release{false};

 protected:
  void Execute() override {
    // Holds the thread until JobPreparationDone is set, even if release is already true.
    WaitForJobPreparation(*this);
    while (!release && !Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Leaves before PublishThreadFinished, so the thread ends while still in RunningPublishers.
    if (throws_) throw std::runtime_error("rotto");
    PublishThreadFinished(this);
  }

 private:
  std::string name_;
  bool throws_;
};

// Pumps events until done() or about two seconds passed.
template <class F>
bool PumpUntil(F done) {
  for (int i = 0; i < 400 && !done(); ++i) platform::SleepPumping(5);
  // Asked once more after the last sleep, so a condition met during round 400 still counts.
  return done();
}

PublishJob Job(const std::string& tag, const std::string& ad, int delay = 0) {
  auto job = std::make_shared<TPubblicaAnnuncioPortale>();
  job->PortalTag = tag;
  job->AdId = ad;
  job->DelaySeconds = delay;
  return job;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Tests with a table of cases call this again for each case. It does not empty the started list,
  // so they clear that themselves.
  void SetUp() override {
    PublishQueue.clear();
    RunningPublishers.clear();
    UnregisterPortalConnectors();
    ResetTiming();
    // Lets publish threads pass WaitForJobPreparation at once; the test about the waiting turns it
    // off.
    JobPreparationDone = true;
    // Stops a countdown left running before the chosen action is reset.
    FormStandBy()->BtAnnullaClick();
    FormStandBy()->SetChosenAction(StandByAction::Nessuna);
    ShutdownWindowsHook = nullptr;
  }
  void TearDown() override {
    PublishQueue.clear();
    RunningPublishers.clear();
    UnregisterPortalConnectors();
    FormStandBy()->BtAnnullaClick();
    // A test may install a hook that captures its locals, so it must not stay behind.
    ShutdownWindowsHook = nullptr;
  }

  // Registers a connector whose start routine records "<tag>:<ad>" and, when hold is set,
  // puts a thread of the class into RunningPublishers.
  void Register(const std::string& tag, const std::string& thread_class, int limit = 1, bool hold = true) {
    PortalConnector c;
    c.PortalTag = tag;
    c.PublishClasses = {thread_class};
    // The limit is a function, so the dispatcher asks for it instead of storing a number.
    c.Limit = [limit] { return limit; };
    // A route is a condition and a start routine; a null condition accepts any job.
    c.Routes.push_back({nullptr, [this, thread_class, hold](PublishJob job) {
                          started.push_back(job->PortalTag + ":" + job->AdId);
                          // Without hold nothing enters the running list, so the portal never
                          // looks busy and its limit plays no part.
                          if (hold) AddRunningPublisher(std::make_shared<HeldThread>(thread_class));
                        }});
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(RegisterPortalConnector(c));
  }

  TempDataFolder folder;
  std::vector<std::string> started;
};

TEST_F(DispatcherTest, StartsPortalsInFixedOrderOnePerPortalPerTick) {
  // Connectors are registered and jobs queued in orders that differ from the expected one, so the
  // sequence can only come from the dispatcher. The limit of 5 keeps the running threads from
  // holding anything back.
  Register("ebay", "TPubblicaAnnuncioEbay", 5);
  Register("subito", "TPubblicaAnnuncioSubito", 5);
  Register("tessivarno", "TPubblicaAnnunciotessivarno", 5);
  Register("marketplace", "TPubblicaAnnuncioMarketPlace", 5);
  for (const char* ad : {"1", "2"})
    for (const char* tag : {"ebay", "tessivarno", "marketplace", "subito"}) AddToPublishQueue(Job(tag, ad));

  DispatchPublicationQueue();
  EXPECT_EQ(started, (std::vector<std::string>{"subito:1", "marketplace:1", "tessivarno:1", "ebay:1"}));
  // Eight jobs, four portals, one start each: four remain for the next tick, which begins with
  // subito again.
  EXPECT_EQ(PublishQueue.size(), 4u);

  DispatchPublicationQueue();
  EXPECT_EQ(started.size(), 8u);
  EXPECT_EQ(started[4], "subito:2");
  EXPECT_TRUE(PublishQueue.empty());
}

TEST_F(DispatcherTest, ANewPublicationOfAnAdThatHoldsThePortalsIdDoesNotStart) {
  struct Case {
    const char* held;
    bool update;
    bool updates_held_id;
    bool starts;
  };
  // A held id stops only a new publication. " ; " holds no id between its separators and counts as
  // empty, while an update, or a connector whose publication updates the held id, starts even with
  // "L1".
  for (const Case& c : {Case{"L1", false, false, false}, Case{" ; ", false, false, true}, Case{"", false, false, true},
                        Case{"L1", true, false, true}, Case{"L1", false, true, true}}) {
    // Clears the connector and queue of the previous case.
    SetUp();
    started.clear();
    PortalConnector p;
    p.PortalTag = "autoscout24";
    p.PublishClasses = {"TPubblicaAnnuncioAutoScout24"};
    p.GetListingId = [held = std::string(c.held)](const std::string&) { return held; };
    p.PublicationUpdatesHeldId = c.updates_held_id;
    p.Routes.push_back({nullptr, [this](PublishJob job) { started.push_back(job->AdId); }});
    ASSERT_TRUE(RegisterPortalConnector(p));
    PublishJob job = Job("autoscout24", "7");
    job->IsUpdate = c.update;
    AddToPublishQueue(job);
    DispatchPublicationQueue();
    EXPECT_EQ(started.size(), c.starts ? 1u : 0u) << c.held << " " << c.update;
    // The job leaves the queue either way: one that may not start is dropped, not tried again at
    // the next tick.
    EXPECT_TRUE(PublishQueue.empty());
  }
}

// A new publication whose last one was interrupted asks the portal's listing first, off the
// user-interface thread: an ad it holds is not sent, one it does not hold starts as new, and
// an answer it cannot read (or a look-up that fails) leaves the mark and asks the seller.
TEST_F(DispatcherTest, AnInterruptedPublicationAsksThePortalsListingFirst) {
  TestDatabases dbs(folder);
  ScriptedDialogs dialogs;
  struct Case {
    std::optional<InterruptedListing> found;  // none: the look-up throws
    bool starts;
    bool asks;
  };
  for (const Case& c : {Case{InterruptedListing::Adopted, false, false}, Case{InterruptedListing::NotListed, true, false},
                        Case{InterruptedListing::Unknown, false, true}, Case{std::nullopt, false, true}}) {
    SetUp();
    started.clear();
    // The dialogs object lives through all cases and keeps adding texts, so each case compares
    // with the count before it.
    const size_t questions = dialogs.Texts().size();
    // The answer must be ready before the dispatch, which asks during the call. No means the job
    // does not start.
    if (c.asks) dialogs.PushAnswer(platform::Answer::No);
    // The mark is what makes the dispatcher treat the last publication as interrupted and look the
    // ad up.
    ASSERT_TRUE(MarkPublicationUnderWay("autoscout24", "7"));
    int lookups = 0;
    bool off_ui_thread = false;
    PortalConnector p;
    p.PortalTag = "autoscout24";
    p.PublishClasses = {"TPubblicaAnnuncioAutoScout24"};
    p.AdoptInterruptedListing = [&](const std::string& ad_id) {
      ++lookups;
      off_ui_thread = !platform::IsUiThread() && ad_id == "7";
      if (!c.found) throw std::runtime_error("rotto");
      return *c.found;
    };
    p.Routes.push_back({nullptr, [this](PublishJob job) { started.push_back(job->AdId); }});
    ASSERT_TRUE(RegisterPortalConnector(p));
    AddToPublishQueue(Job("autoscout24", "7"));
    DispatchPublicationQueue();
    // Read right after the dispatch returns: the look-up runs on another thread, but the
    // dispatcher must have waited for its end.
    EXPECT_EQ(lookups, 1);
    EXPECT_TRUE(off_ui_thread);
    EXPECT_EQ(started.size(), c.starts ? 1u : 0u);
    EXPECT_EQ(dialogs.Texts().size(), questions + (c.asks ? 1u : 0u));
    // Adopted and NotListed both remove the mark; Unknown and the throwing look-up keep it, so the
    // doubt is not lost.
    EXPECT_EQ(PublicationMarked("autoscout24", "7"), c.asks);
    EXPECT_TRUE(PublishQueue.empty());
    ClearPublicationMark("autoscout24", "7");
  }
}

TEST_F(DispatcherTest, PortalLimitsAreRespected) {
  struct Case {
    int limit;
    int already_running;
    size_t expected_starts;
  };
  // With limit 2 and one thread running, one job starts and two stay queued. A limit of 5 is
  // bounded by the three jobs, and a limit of 0 still lets one job through.
  for (const Case& c : {Case{1, 0, 1}, Case{1, 1, 0}, Case{2, 0, 2}, Case{2, 1, 1}, Case{5, 0, 3}, Case{0, 0, 1}}) {
    SetUp();
    started.clear();
    Register("tessivarno", "TPubblicaAnnunciotessivarno", c.limit);
    for (int i = 0; i < c.already_running; ++i)
      RunningPublishers.push_back(std::make_shared<HeldThread>("TPubblicaAnnunciotessivarno"));
    // A thread of another class never counts against this portal.
    RunningPublishers.push_back(std::make_shared<HeldThread>("TPubblicaAnnuncioEbay"));
    for (const char* ad : {"1", "2", "3"}) AddToPublishQueue(Job("tessivarno", ad));
    // At one start per tick, four ticks are more than three jobs need, so the limit is what stops
    // the starts and not the number of ticks.
    for (int tick = 0; tick < 4; ++tick) DispatchPublicationQueue();
    EXPECT_EQ(started.size(), c.expected_starts) << "limit " << c.limit << " running " << c.already_running;
    // Jobs held back by the limit stay in the queue.
    EXPECT_EQ(PublishQueue.size(), 3 - c.expected_starts);
  }
}

TEST_F(DispatcherTest, MarketplaceAndGroupsShareOneCountAndRouteByGroup) {
  PortalConnector c;
  c.PortalTag = "marketplace";
  c.PublishClasses = {"TPubblicaAnnuncioMarketPlace", "TPubblicaAnnuncioMercatini"};
  auto has_group = [](const TPubblicaAnnuncioPortale& j) { return !j.GroupName.empty() || !j.GroupId.empty(); };
  // Job 1 has a GroupId and takes this route; job 2 has no group and goes to the route without a
  // condition.
  c.Routes.push_back({has_group, [this](PublishJob j) {
                        started.push_back("mercatini:" + j->AdId);
                        AddRunningPublisher(std::make_shared<HeldThread>("TPubblicaAnnuncioMercatini"));
                      }});
  c.Routes.push_back({nullptr, [this](PublishJob j) {
                        started.push_back("marketplace:" + j->AdId);
                        AddRunningPublisher(std::make_shared<HeldThread>("TPubblicaAnnuncioMarketPlace"));
                      }});
  // No Limit is set, and the second tick below starts nothing: such a connector has a single
  // place, shared by its two classes.
  ASSERT_TRUE(RegisterPortalConnector(c));
  auto group_job = Job("marketplace", "1");
  group_job->GroupId = "12345";
  AddToPublishQueue(group_job);
  AddToPublishQueue(Job("marketplace", "2"));

  DispatchPublicationQueue();
  DispatchPublicationQueue();
  EXPECT_EQ(started, (std::vector<std::string>{"mercatini:1"}));  // the group post holds the place

  // Stands for the end of the group post, which frees the shared place.
  RunningPublishers.clear();
  DispatchPublicationQueue();
  EXPECT_EQ(started, (std::vector<std::string>{"mercatini:1", "marketplace:2"}));
  EXPECT_EQ(CountRunningJobsByPortal().Marketplace, 1);
}

TEST_F(DispatcherTest, DelaysAreCountedDownOncePerTick) {
  // With hold off and a limit of 5 only the delays decide what starts.
  Register("idealista", "TPubblicaAnnuncioidealista", 5, false);
  auto late = Job("idealista", "late", 3);
  AddToPublishQueue(late);
  AddToPublishQueue(Job("idealista", "now", 0));

  DispatchPublicationQueue();
  EXPECT_EQ(started, (std::vector<std::string>{"idealista:now"}));  // the first ready job, not the first job
  // Every queued job counts down, even in a tick where its portal starts another one: 3 becomes 2
  // here.
  EXPECT_EQ(late->DelaySeconds, 2);
  DispatchPublicationQueue();
  EXPECT_EQ(late->DelaySeconds, 1);
  EXPECT_EQ(started.size(), 1u);
  // The countdown comes before the choice, so the tick that brings the delay from 1 to 0 also
  // starts the job.
  DispatchPublicationQueue();
  EXPECT_EQ(started, (std::vector<std::string>{"idealista:now", "idealista:late"}));
}

TEST_F(DispatcherTest, JobWithoutConnectorStaysQueuedAndIsNotStarted) {
  ClearLog();
  Register("ebay", "TPubblicaAnnuncioEbay");
  AddToPublishQueue(Job("idealista", "7"));
  // A tag with no portal behind it is treated like a known portal without a connector: the job
  // waits.
  AddToPublishQueue(Job("sconosciuto", "8"));
  AddToPublishQueue(Job("ebay", "9"));

  for (int tick = 0; tick < 3; ++tick) DispatchPublicationQueue();
  EXPECT_EQ(started, (std::vector<std::string>{"ebay:9"}));
  ASSERT_EQ(PublishQueue.size(), 2u);
  EXPECT_EQ(PublishQueue[0]->AdId, "7");
  EXPECT_EQ(PublishQueue[1]->AdId, "8");
  int notes = 0;
  for (const auto& line : LogLines())
    if (line.find("nessun modulo attivo") != std::string::npos) ++notes;
  EXPECT_EQ(notes, 2);  // once per job, not once per tick

  // Once its connector exists the waiting job goes out.
  Register("idealista", "TPubblicaAnnuncioidealista");
  DispatchPublicationQueue();
  EXPECT_EQ(started.back(), "idealista:7");
  // Only job 8 is left, since its tag still has no connector.
  EXPECT_EQ(PublishQueue.size(), 1u);
}

TEST_F(DispatcherTest, RegistrationRefusesWhatTheDispatcherCannotServe) {
  // Three reasons for refusal follow: a tag the dispatcher does not serve, no publish class to
  // count running threads by, and a route without a start routine.
  PortalConnector unknown;
  unknown.PortalTag = "posta";
  unknown.PublishClasses = {"TPubblicaAnnuncioPosta"};
  EXPECT_FALSE(RegisterPortalConnector(unknown));
  PortalConnector no_class;
  no_class.PortalTag = "ebay";
  EXPECT_FALSE(RegisterPortalConnector(no_class));
  PortalConnector no_start;
  no_start.PortalTag = "ebay";
  no_start.PublishClasses = {"TPubblicaAnnuncioEbay"};
  no_start.Routes.push_back({nullptr, nullptr});
  EXPECT_FALSE(RegisterPortalConnector(no_start));
  // A refused connector leaves no entry behind.
  EXPECT_EQ(FindPortalConnector("ebay"), nullptr);
}

TEST_F(DispatcherTest, StartRoutineFailureIsLoggedAndOtherPortalsGoOn) {
  ClearLog();
  PortalConnector c;
  c.PortalTag = "subito";
  c.PublishClasses = {"TPubblicaAnnuncioSubito"};
  // Subito comes before ebay in the fixed order, so the exception strikes before ebay's turn and
  // must not end the tick.
  c.Routes.push_back({nullptr, [](PublishJob) { throw std::runtime_error("pannello"); }});
  ASSERT_TRUE(RegisterPortalConnector(c));
  Register("ebay", "TPubblicaAnnuncioEbay");
  AddToPublishQueue(Job("subito", "1"));
  AddToPublishQueue(Job("ebay", "2"));
  DispatchPublicationQueue();
  EXPECT_EQ(started, (std::vector<std::string>{"ebay:2"}));
  bool logged = false;
  for (const auto& line : LogLines()) logged = logged || line.find("pannello") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(DispatcherTest, EndedThreadLeavesRunningListAndFreesThePortal) {
  // An action must be chosen, or the countdown checked below would not start in any case.
  FormStandBy()->SetChosenAction(StandByAction::Spegni);
  std::shared_ptr<GatedThread> thread;
  PortalConnector c;
  c.PortalTag = "multigestionalemotori";
  c.PublishClasses = {"TPubblicaAnnunciomultigestionalemotori"};
  c.Routes.push_back({nullptr, [&](PublishJob job) {
                        started.push_back(job->AdId);
                        thread = std::make_shared<GatedThread>("TPubblicaAnnunciomultigestionalemotori");
                        // Listed before it starts, so that its own PublishThreadFinished finds it
                        // in the list however soon it ends.
                        AddRunningPublisher(thread);
                        thread->Start();
                      }});
  ASSERT_TRUE(RegisterPortalConnector(c));
  AddToPublishQueue(Job("multigestionalemotori", "1"));
  AddToPublishQueue(Job("multigestionalemotori", "2"));

  DispatchPublicationQueue();
  // The first thread still runs, so job 2 has to wait.
  DispatchPublicationQueue();
  ASSERT_EQ(started, (std::vector<std::string>{"1"}));
  ASSERT_EQ(RunningPublishers.size(), 1u);

  // The start of job 2 assigns a new thread to the variable, so the first one is kept here for its
  // final wait.
  auto first = thread;
  first->release = true;
  ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }));
  EXPECT_FALSE(FormStandBy()->CountdownRunning());  // job 2 still waits

  DispatchPublicationQueue();
  ASSERT_EQ(started, (std::vector<std::string>{"1", "2"}));
  thread->release = true;
  ASSERT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }));
  EXPECT_TRUE(FormStandBy()->CountdownRunning());  // nothing queued, nothing running
  // The list no longer holds the threads, so the test itself waits for them to end.
  first->WaitFor(1000);
  thread->WaitFor(1000);
}

TEST_F(DispatcherTest, ThreadEndingByExceptionIsPrunedOnNextTick) {
  ClearLog();
  auto broken = std::make_shared<GatedThread>("TPubblicaAnnuncioAutoScout24", true);
  Register("autoscout24", "TPubblicaAnnuncioAutoScout24");
  RunningPublishers.push_back(broken);
  broken->Start();
  broken->release = true;
  // The thread has to be over before the dispatch, so that the tick meets an ended thread still in
  // the list.
  ASSERT_TRUE(broken->WaitFor(2000));
  AddToPublishQueue(Job("autoscout24", "5"));
  DispatchPublicationQueue();
  // The ended thread was removed before the limit was checked; with a limit of 1 it would
  // otherwise have blocked job 5.
  EXPECT_EQ(started, (std::vector<std::string>{"autoscout24:5"}));
  EXPECT_EQ(CountRunningJobsByPortal().AutoScout24, 1);  // only the new one
}

TEST_F(DispatcherTest, StandByStartsOnlyWhenQueueAndRunningListAreEmpty) {
  FormStandBy()->SetChosenAction(StandByAction::Iberna);
  std::vector<ExitAction> asked;
  // Records the request in place of a real shutdown.
  ShutdownWindowsHook = [&](ExitAction a) {
    asked.push_back(a);
    return true;
  };
  auto a = std::make_shared<HeldThread>("TPubblicaAnnuncioEbay");
  auto b = std::make_shared<HeldThread>("TPubblicaAnnuncioEbay");
  RunningPublishers = {a, b};
  // The other thread is still running, so no countdown starts.
  PublishThreadFinished(a.get());
  EXPECT_FALSE(FormStandBy()->CountdownRunning());

  AddToPublishQueue(Job("ebay", "1"));
  // The running list is now empty, but a queued job is enough to hold the countdown back.
  PublishThreadFinished(b.get());
  EXPECT_FALSE(FormStandBy()->CountdownRunning());

  PublishQueue.clear();
  RunningPublishers = {a};
  PublishThreadFinished(a.get(), false);  // the eBay fee check ends without the end action
  EXPECT_FALSE(FormStandBy()->CountdownRunning());

  RunningPublishers = {a};
  PublishThreadFinished(a.get());
  ASSERT_TRUE(FormStandBy()->CountdownRunning());
  // The loop below ticks the countdown by hand, so no real seconds pass. At its end the hook is
  // called once, and Iberna arrives as Hibernate.
  EXPECT_EQ(FormStandBy()->SecondsLeft(), Timing().StandBySeconds);
  while (FormStandBy()->CountdownRunning()) FormStandBy()->TimerCountdownTimer();
  EXPECT_EQ(asked, (std::vector<ExitAction>{ExitAction::Hibernate}));
}

TEST_F(DispatcherTest, StandByWithoutChosenActionDoesNothing) {
  ScriptedDialogs dialogs;
  FormStandBy()->SetChosenAction(StandByAction::Nessuna);
  StartStandBy();
  EXPECT_FALSE(FormStandBy()->CountdownRunning());
  // With an action but no shutdown service, the user is told instead of a silent success.
  FormStandBy()->SetChosenAction(StandByAction::Spegni);
  // SetUp left the shutdown hook empty, so the action gives false and shows one dialog.
  EXPECT_FALSE(FormStandBy()->EseguiAzione());
  EXPECT_EQ(dialogs.Count(), 1u);
}

TEST_F(DispatcherTest, CountersReadTheListsByClassAndTag) {
  // Pointers to members let one loop check a different counter for each class. Twelve classes
  // share eleven counters, since MarketPlace and Mercatini both count as Marketplace.
  const std::map<std::string, int RunningJobCounts::*> classes = {
      {"TPubblicaAnnuncioSubito", &RunningJobCounts::Subito},
      {"TPubblicaAnnuncioAAAnnunci", &RunningJobCounts::AAAnnunci},
      {"TPubblicaAnnuncioMarketPlace", &RunningJobCounts::Marketplace},
      {"TPubblicaAnnuncioMercatini", &RunningJobCounts::Marketplace},
      {"TPubblicaAnnuncioMultipubblicatore", &RunningJobCounts::Multipubblicatore},
      {"TPubblicaAnnuncioInstagram", &RunningJobCounts::Instagram},
      {"TPubblicaAnnunciotessivarno", &RunningJobCounts::Tessivarno},
      {"TPubblicaAnnuncioAutoScout24", &RunningJobCounts::AutoScout24},
      {"TPubblicaAnnunciomultigestionalemotori", &RunningJobCounts::MultigestionaleMotori},
      {"TPubblicaAnnuncioidealista", &RunningJobCounts::Idealista},
      {"TPubblicaAnnuncioSitoWeb", &RunningJobCounts::SitoWeb},
      {"TPubblicaAnnuncioEbay", &RunningJobCounts::Ebay}};
  for (const auto& [name, field] : classes) {
    // The null entry and the unknown class must be skipped without a crash or a count.
    RunningPublishers = {std::make_shared<HeldThread>(name), nullptr, std::make_shared<HeldThread>("Altro")};
    RunningJobCounts counts = CountRunningJobsByPortal();
    int total = counts.Subito + counts.AAAnnunci + counts.Marketplace + counts.Multipubblicatore +
                counts.Instagram + counts.Tessivarno + counts.AutoScout24 + counts.MultigestionaleMotori +
                counts.Idealista + counts.SitoWeb + counts.Ebay;
    EXPECT_EQ(counts.*field, 1) << name;
    // The sum catches a thread that is also counted for a second portal.
    EXPECT_EQ(total, 1) << name;
  }
  RunningPublishers.clear();
  // The long delay does not matter to the count: a waiting job is a queued job.
  for (const char* tag : {"subito", "subito", "aaannunci", "marketplace", "multipubblicatore", "instagram", "ebay"})
    AddToPublishQueue(Job(tag, "1", 100));
  QueuedJobCounts q = CountQueuedJobsByPortal();
  EXPECT_EQ(q.Subito, 2);
  EXPECT_EQ(q.AAAnnunci, 1);
  EXPECT_EQ(q.Marketplace, 1);
  EXPECT_EQ(q.Multipubblicatore, 1);
  EXPECT_EQ(q.Instagram, 1);
}

TEST_F(DispatcherTest, QueueThreadWaitsForSenderReadyThenDispatches) {
  Timing().SenderIntervalMs = 5;
  Register("sitoweb", "TPubblicaAnnuncioSitoWeb", 1, false);
  // The large delay serves as a probe: a single dispatch round would lower it to 999.
  auto job = Job("sitoweb", "3", 1000);
  AddToPublishQueue(job);
  SenderReady = false;
  auto sender = StartAnnunciSender();
  // About 50 ms, time for several rounds at the 5 ms interval if the sender did not wait for
  // SenderReady.
  for (int i = 0; i < 10; ++i) platform::SleepPumping(5);
  EXPECT_EQ(job->DelaySeconds, 1000);  // not a single round before the settings load

  // Set before SenderReady, so that the first round finds the job due.
  job->DelaySeconds = 0;
  SenderReady = true;
  EXPECT_TRUE(PumpUntil([this] { return !started.empty(); }));
  EXPECT_EQ(started, (std::vector<std::string>{"sitoweb:3"}));
  sender->Terminate();
  EXPECT_TRUE(sender->WaitFor(2000));
  // The fixture does not reset this flag, so the test does.
  SenderReady = false;
}

TEST_F(DispatcherTest, PublishThreadsWaitForJobPreparation) {
  JobPreparationDone = false;
  auto thread = std::make_shared<GatedThread>("TPubblicaAnnuncioEbay");
  // Released in advance, so that only the missing preparation can hold the thread.
  thread->release = true;
  RunningPublishers = {thread};
  thread->Start();
  for (int i = 0; i < 10; ++i) platform::SleepPumping(5);
  EXPECT_EQ(RunningPublishers.size(), 1u);  // still waiting for the batch
  JobPreparationDone = true;
  EXPECT_TRUE(PumpUntil([] { return RunningPublishers.empty(); }));
  thread->WaitFor(1000);
}

TEST_F(DispatcherTest, AnnullaTuttoEmptiesQueueAndEndsRunningThreads) {
  auto held = std::make_shared<HeldThread>("TPubblicaAnnuncioEbay");
  RunningPublishers = {held};
  AddToPublishQueue(Job("ebay", "1"));
  BtAnnullaTuttoClick();
  EXPECT_TRUE(PublishQueue.empty());
  // The click asks running threads to stop. This one never started, so only the request itself is
  // checked.
  EXPECT_TRUE(held->Terminated());
}

}  // namespace
