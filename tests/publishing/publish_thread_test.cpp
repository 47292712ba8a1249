/*
 * Runs PublishThreadBase on real worker threads with small scripted portals and checks the end
 * each run takes: done, cancelled, failed or thrown. Thread and panel are tied together by the
 * panel's Flags, and the thread stays in RunningPublishers until it ends. The test thread also
 * owns the widgets, so it pumps events while it waits. The scripts write down what they did, and
 * the tests read that after the thread has finished.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "publishing/engine_timing.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"
#include "publishing/publish_thread.h"
#include "platform/ui_thread.h"
#include "support/connector_kit.h"

namespace {

// A portal whose steps are a script: what it did is kept in Events.
class ScriptedPublisher : public PublishThreadBase {
 public:
  // ThrowsOther throws an int, which a handler for std::exception does not catch, so the base
  // needs a second handler for it.
  enum class Ending { Done, Throws, ThrowsOther };
  Ending Ends = Ending::Done;
  std::vector<std::string> Events;

 protected:
  void Run() override {
    // After a refusal Run just leaves and records nothing, so a cancelled job shows only the
    // events of the hooks called around it.
    if (!Begin("Primo passo")) return;
    Events.push_back("run:" + StatusText);
    if (Ends == Ending::Throws) throw std::runtime_error("rete assente");
    if (Ends == Ending::ThrowsOther) throw 7;
    Step(100, "Operazione completata!");
    Events.push_back("done");
  }
  void Crashed(const std::string& what) override { Events.push_back("crashed:" + what); }
  void CancelledEnd() override { Events.push_back("cancelled"); }
  void BeforeFinish() override { Events.push_back("finish"); }
};

// Fails half-way with the portal's answer in its status line.
class FailingPublisher : public ScriptedPublisher {
 public:
  std::string Answer;
  bool CanRetry = false;
  bool AutoRetry = false;

 protected:
  void Run() override {
    if (!Begin("Primo passo")) return;
    Step(50, "Invio annuncio in corso...");
    // Run is on the worker thread, and Qt widgets may only be touched from the GUI thread, so the
    // panel is changed inside Synchronize.
    platform::Synchronize([&] { ShowFailedPanel("Status : Errore : " + Answer, CanRetry, AutoRetry); });
  }
};

// Takes its countdown seconds itself and cancels its panel at the second one; keeps whether a
// cancel came in or after the countdown.
class CountdownPublisher : public ScriptedPublisher {
 public:
  int Pauses = 0;
  bool CancelledInCountdown = false;

 protected:
  // Replaces the real pause, so each call stands for one second without any waiting. The cancel is
  // set from inside the countdown, which makes its moment exact: no click has to hit the right
  // second.
  void CountdownPause() override {
    if (++Pauses == 2) PanelFlags->Cancelled = true;
  }
  void CancelledEnd() override {
    // Copied while the cancel is being handled, so the test can check the value after the thread
    // has ended.
    CancelledInCountdown = InCountdown;
    Events.push_back("cancelled");
  }
};

// Compares addresses. The caller still holds the thread, so its address cannot have been reused by
// another one.
bool IsRunning(const platform::WorkerThread* thread) {
  return std::any_of(RunningPublishers.begin(), RunningPublishers.end(),
                     [&](const PublishThread& running) { return running.get() == thread; });
}

class PublishThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    // With ticks of 1 ms, a wait of 5 seconds takes only about 5 ms.
    Timing().CountdownTickMs = 1;
    Timing().JobPreparationPollMs = 1;
  }
  void TearDown() override { ResetEngine(); }

  // Starts the thread on a panel as the start routines do, and waits for its end.
  template <class Publisher = ScriptedPublisher>
  std::shared_ptr<Publisher> RunOnPanel(ScriptedPublisher::Ending ends, bool cancel_first = false,
                                        int wait_seconds = 1) {
    auto thread = std::make_shared<Publisher>();
    thread->Ends = ends;
    thread->AdId = "12";
    thread->WaitSeconds = wait_seconds;
    // This panel has no parent, so each test deletes it when it is done.
    panel_ = new TForm_Upload();
    panel_->show();
    thread->Panel = panel_;
    thread->PanelFlags = panel_->Flags;
    // Set before Start, so the thread cannot get past its cancel check first.
    if (cancel_first) panel_->Flags->Cancelled = true;
    AddRunningPublisher(thread);
    thread->Start();
    // Blocking here would hang a thread that waits for the GUI thread to do its panel work, so
    // events are pumped until it ends.
    EXPECT_TRUE(PumpUntil([&] { return thread->Finished(); }));
    // Delivers what the thread left posted for the panel, so that the checks see its final state.
    PumpPending();
    return thread;
  }
  QPointer<TForm_Upload> panel_;
};

TEST_F(PublishThreadTest, AFinishedRunLeavesTheRunningListAndCountsTheCloseDown) {
  auto thread = RunOnPanel(ScriptedPublisher::Ending::Done, false, 3);
  EXPECT_EQ(thread->Events, (std::vector<std::string>{"run:Primo passo", "done", "finish"}));
  EXPECT_FALSE(IsRunning(thread.get()));
  // The countdown works on WaitSeconds itself: it started at 3 and stops at 1.
  EXPECT_EQ(thread->WaitSeconds, 1);  // the countdown ran down
  ASSERT_FALSE(panel_.isNull());
  EXPECT_EQ(panel_->Avanzamento->value(), 100);
  EXPECT_FALSE(panel_->BtAnnulla->isEnabled());
  EXPECT_TRUE(panel_->BtChiudi->isVisible());
  // A finished panel closes by itself later; here the close countdown must have begun but not run
  // out.
  EXPECT_GT(panel_->CloseSecondsLeft(), 0);
  delete panel_.data();
}

TEST_F(PublishThreadTest, AnExceptionTakesThePortalsErrorEndAndTheThreadStillEnds) {
  struct Case {
    ScriptedPublisher::Ending ends;
    std::string crashed;
  };
  // An exception passes on its own text. The thrown int has none, so the base supplies the fixed
  // words.
  for (const Case& c : {Case{ScriptedPublisher::Ending::Throws, "crashed:rete assente"},
                        Case{ScriptedPublisher::Ending::ThrowsOther, "crashed:errore imprevisto"}}) {
    auto thread = RunOnPanel(c.ends);
    // There is no "done", since the throw comes before the last step, but the finish hook still
    // runs after the crash hook.
    EXPECT_EQ(thread->Events, (std::vector<std::string>{"run:Primo passo", c.crashed, "finish"})) << c.crashed;
    EXPECT_FALSE(IsRunning(thread.get()));
    delete panel_.data();
  }
}

TEST_F(PublishThreadTest, ACancelledPanelStopsBeforeTheFirstStep) {
  auto thread = RunOnPanel(ScriptedPublisher::Ending::Done, true, 5);
  EXPECT_EQ(thread->Events, (std::vector<std::string>{"cancelled", "finish"}));
  // The seconds are untouched, so the cancel was seen before the countdown took anything off.
  EXPECT_EQ(thread->WaitSeconds, 5);
  EXPECT_FALSE(IsRunning(thread.get()));
  delete panel_.data();
}

TEST_F(PublishThreadTest, TheCountdownTakesThePortalsPauseAndTellsACancelInItFromOneBefore) {
  struct Case {
    bool cancel_first;
    int pauses;
    bool in_countdown;
  };
  // The first case cancels in its second pause of a possible five. The second is cancelled before
  // the start, so it never pauses and must not count as a cancel in the countdown.
  for (const Case& c : {Case{false, 2, true}, Case{true, 0, false}}) {
    auto thread = RunOnPanel<CountdownPublisher>(ScriptedPublisher::Ending::Done, c.cancel_first, 5);
    EXPECT_EQ(thread->Events, (std::vector<std::string>{"cancelled", "finish"})) << c.cancel_first;
    EXPECT_EQ(thread->Pauses, c.pauses) << c.cancel_first;
    EXPECT_EQ(thread->CancelledInCountdown, c.in_countdown) << c.cancel_first;
    EXPECT_FALSE(IsRunning(thread.get()));
    delete panel_.data();
  }
}

// A failed job's panel: the answer in plain words, the gauge ended, nothing left to cancel
// (unless an automatic retry waits, which Annulla then stops).
TEST_F(PublishThreadTest, AFailedJobShowsAPlainReasonEndsItsGaugeAndHasNothingToCancel) {
  struct Case {
    const char* name;
    std::string answer;
    std::string shown;
  };
  // Each answer pairs with the one line the user may see. A whole page is replaced by a fixed
  // sentence, even when it sits inside a JSON message, so server paths do not show. JSON gives up
  // its error or message text, also from a nested list. A fragment loses its tags, its entity
  // becomes & and its line break a space, while angle brackets in ordinary text stay.
  const Case cases[] = {
      {"html error page",
       "<html><head><title>500 Internal Server Error</title></head><body><h1>Errore</h1><p>/var/www/site/"
       "annunci.php line 12</p></body></html>",
       "Status : Errore : il portale ha risposto con una pagina di errore."},
      {"json error", R"({"error":"Servizio temporaneamente non disponibile"})",
       "Status : Errore : Servizio temporaneamente non disponibile"},
      {"json nested message", R"({"errors":[{"errorId":25002,"message":"Offerta non trovata"}]})",
       "Status : Errore : Offerta non trovata"},
      {"json without text", R"({"code":17})", "Status : Errore : il portale ha risposto in un formato non riconosciuto."},
      {"plain text", "Annuncio rifiutato <da controllare>", "Status : Errore : Annuncio rifiutato <da controllare>"},
      {"markup fragment", "<p>Titolo &amp; foto\n mancanti</p><br>", "Status : Errore : Titolo & foto mancanti"},
      {"json with a page", R"({"message":"<html><body>/srv/app.php</body></html>"})",
       "Status : Errore : il portale ha risposto con una pagina di errore."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built here and not through RunOnPanel, because Answer has to be set before the thread
    // starts.
    auto thread = std::make_shared<FailingPublisher>();
    thread->Answer = c.answer;
    thread->AdId = "12";
    panel_ = new TForm_Upload();
    panel_->show();
    thread->Panel = panel_;
    thread->PanelFlags = panel_->Flags;
    AddRunningPublisher(thread);
    thread->Start();
    ASSERT_TRUE(PumpUntil([&] { return thread->Finished(); }));
    PumpPending();
    ASSERT_FALSE(panel_.isNull());
    EXPECT_EQ(panel_->Status->text().toStdString(), c.shown);
    EXPECT_EQ(panel_->Status->textFormat(), Qt::PlainText);
    // The job stopped at 50, yet the gauge is moved to its end; its text, not its length, tells
    // the failure from a success.
    EXPECT_EQ(panel_->Avanzamento->value(), panel_->Avanzamento->maximum());
    EXPECT_EQ(panel_->Avanzamento->text().toStdString(), "Non riuscita");
    EXPECT_FALSE(panel_->BtAnnulla->isEnabled());
    EXPECT_TRUE(panel_->BtChiudi->isVisible());
    delete panel_.data();
  }

  // With the automatic retry armed, Annulla stops it; then it is off again.
  auto thread = std::make_shared<FailingPublisher>();
  thread->Answer = R"({"error":"Servizio temporaneamente non disponibile"})";
  thread->CanRetry = thread->AutoRetry = true;
  thread->AdId = "13";
  panel_ = new TForm_Upload();
  panel_->show();
  thread->Panel = panel_;
  thread->PanelFlags = panel_->Flags;
  AddRunningPublisher(thread);
  thread->Start();
  ASSERT_TRUE(PumpUntil([&] { return thread->Finished(); }));
  PumpPending();
  ASSERT_FALSE(panel_.isNull());
  ASSERT_TRUE(panel_->TimerRetry->isActive());
  EXPECT_EQ(panel_->Avanzamento->text().toStdString(), "Non riuscita");
  // The job is over, but the waiting retry can still be stopped, so the button stays usable until
  // it has been pressed.
  ASSERT_TRUE(panel_->BtAnnulla->isEnabled());
  panel_->BtAnnulla->click();
  EXPECT_FALSE(panel_->TimerRetry->isActive());
  EXPECT_FALSE(panel_->BtAnnulla->isEnabled());
  delete panel_.data();
}

}  // namespace
