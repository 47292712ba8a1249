/*
 * Checks worker threads, dialogs and the order of queued UI work by running them and looking at
 * what they leave behind. The worker tests pump events while they wait, so that calls handed to
 * the UI thread can run. Most dialog tests keep a ScriptedDialogs object in scope, which supplies
 * replies and records what was asked; one test opens the real window and presses its buttons from
 * a timer. Results come back through locals captured by reference, which must outlive the work
 * that writes to them.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "platform/ui_thread.h"
#include "platform/worker_thread.h"
#include "support/scripted_dialogs.h"

namespace {

class CountingWorker : public platform::WorkerThread {
 public:
  // Keeps a reference to the caller's counter, so that counter has to be declared before the
  // worker and outlive its loop.
  explicit CountingWorker(std::atomic<int>& steps) : steps_(steps) {}
  std::atomic<bool> ran_on_ui{false};

 protected:
  void Execute() override {
    while (!Terminated()) {
      ++steps_;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reached only once Terminated() turns true, so the flag stays false while the loop runs. The
    // lambda writes to this object, which must still exist when the UI thread gets to it.
    platform::Synchronize([this] { ran_on_ui = platform::IsUiThread(); });
  }

 private:
  std::atomic<int>& steps_;
};

class ThrowingWorker : public platform::WorkerThread {
 protected:
  // An exception nobody catches on a thread ends the whole process, so a test using this class
  // gets past its wait only if the base class handles the throw.
  void Execute() override { throw std::runtime_error("boom"); }
};

}  // namespace

TEST(WorkerThread, TerminateStopsAndSynchronizeRunsOnUiThread) {
  std::atomic<int> steps{0};
  // Waiting for three steps proves that Execute has entered its loop. Terminating at once could
  // stop the worker before it had counted anything.
  auto worker = platform::StartWorker<CountingWorker>(steps);
  while (steps < 3) platform::SleepPumping(1);
  worker->Terminate();
  // A fatal check, because ran_on_ui means something only after Execute has run to its end.
  ASSERT_TRUE(worker->WaitFor(5000));
  EXPECT_TRUE(worker->ran_on_ui);
}

TEST(WorkerThread, FreesItselfWhenNobodyHoldsIt) {
  std::atomic<int> steps{0};
  // Watches the worker without owning it, so it expires when the last shared owner lets go.
  std::weak_ptr<CountingWorker> weak;
  {
    auto worker = platform::StartWorker<CountingWorker>(steps);
    weak = worker;
    worker->Terminate();
    worker->WaitFor(5000);
  }
  // The test's own reference is gone here, but another may be dropped a little later. The loop
  // allows up to 500 rounds of 2 ms, about a second, and stops as soon as the object is freed.
  for (int i = 0; i < 500 && !weak.expired(); ++i) platform::SleepPumping(2);
  EXPECT_TRUE(weak.expired());
}

TEST(WorkerThread, ExceptionIsReportedNotFatal) {
  auto worker = platform::StartWorker<ThrowingWorker>();
  EXPECT_TRUE(worker->WaitFor(5000));
  EXPECT_TRUE(worker->Finished());
}

TEST(Dialogs, ScriptedAnswersAndRecordedTexts) {
  ScriptedDialogs dialogs;
  // Replies are used in the order they are pushed: this one answers Confirm, the typed one answers
  // InputBox.
  dialogs.PushAnswer(platform::Answer::Yes);
  platform::DialogReply typed;
  typed.value = "nuovo nome";
  dialogs.Push(typed);

  EXPECT_TRUE(platform::Confirm("Sicuro?"));
  std::string value = "vecchio";
  EXPECT_TRUE(platform::InputBox("Gruppo", "Nome del gruppo:", value));
  EXPECT_EQ(value, "nuovo nome");

  auto asked = dialogs.Asked();
  // Fatal, since the lines below index both entries.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].caption, "Conferma");
  EXPECT_EQ(asked[0].buttons, platform::Buttons::YesNo);
  // The request holds the text offered at the start, "vecchio", although the variable passed in
  // already reads "nuovo nome".
  EXPECT_EQ(asked[1].value, "vecchio");
}

TEST(Dialogs, QuestionButtonsSpeakItalian) {
  struct Case {
    platform::Buttons buttons;
    std::vector<QString> captions;
  };
  for (const Case& c : {Case{platform::Buttons::YesNo, {"Sì", "No"}},
                        Case{platform::Buttons::YesNoCancel, {"Sì", "No", "Annulla"}},
                        Case{platform::Buttons::OkCancel, {"OK", "Annulla"}}, Case{platform::Buttons::Ok, {"OK"}}}) {
    platform::DialogRequest request;
    request.caption = "Conferma";
    request.text = "Chiudere Brivolampex?";
    request.buttons = c.buttons;
    auto box = platform::BuildMessageBox(request);
    std::vector<QString> shown;
    for (QAbstractButton* button : box->buttons()) shown.push_back(button->text());
    // Button order can differ between desktop styles, so both lists are sorted and only the set of
    // captions is compared.
    std::sort(shown.begin(), shown.end());
    std::vector<QString> expected = c.captions;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
  }
}

TEST(Dialogs, CancelledInputKeepsValue) {
  ScriptedDialogs dialogs;
  platform::DialogReply cancel;
  cancel.answer = platform::Answer::Cancel;
  // Differs from the starting "keep", so a reply value copied in spite of the cancel would show
  // up.
  cancel.value = "ignored";
  dialogs.Push(cancel);
  std::string value = "keep";
  EXPECT_FALSE(platform::InputBox("c", "p", value));
  EXPECT_EQ(value, "keep");
}

TEST(Dialogs, WorkerDialogIsAnswered) {
  ScriptedDialogs dialogs;
  std::thread t([] { platform::Warning("dal thread"); });
  // The join blocks this thread without pumping events, so the scripted warning must return
  // without needing this thread's event loop.
  t.join();
  EXPECT_TRUE(dialogs.WasAsked("dal thread"));
}

TEST(NotAvailable, ShowsTheMessage) {
  ScriptedDialogs dialogs;
  platform::NotAvailable("SubitoDeleteSelected");
  EXPECT_TRUE(dialogs.WasAsked("Funzione non ancora disponibile in questa versione."));
}

namespace {

// The real window, answered by pressing its buttons.
TEST(AskWithButtons, ShowsItsOwnButtonTextsAndThePicture) {
  QImage picture(20, 20, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  QByteArray png;
  QBuffer buffer(&png);
  // QBuffer has to be open for writing before the image can be saved into it; the PNG bytes end up
  // in png.
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");

  for (const char* press : {"Continua", "Annulla"}) {
    QStringList seen;
    bool has_picture = false;
    // Set before the call below because that call does not return until the box is answered. The
    // zero timer fires once events are being processed, when the box is already up.
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr || !box->isVisible()) continue;
        has_picture = !box->iconPixmap().isNull();
        // The texts are gathered in a pass of their own, before a click can close the box.
        for (QAbstractButton* b : box->buttons()) seen << b->text();
        for (QAbstractButton* b : box->buttons())
          if (b->text() == press) b->click();
      }
    });
    const platform::Answer answer =
        platform::AskWithButtons("Conferma", "Procedere?", "Continua", "Annulla", png.toStdString());
    EXPECT_EQ(answer, std::string(press) == "Continua" ? platform::Answer::Ok : platform::Answer::Cancel);
    EXPECT_TRUE(seen.contains("Continua"));
    EXPECT_TRUE(seen.contains("Annulla"));
    EXPECT_TRUE(has_picture);
  }
}

}  // namespace

namespace {

// A widget that notes when it is painted.
class PaintRecorder : public QWidget {
 public:
  // A real size gives the widget an area to repaint.
  explicit PaintRecorder(std::vector<std::string>& order) : order_(order) { resize(40, 40); }

 protected:
  void paintEvent(QPaintEvent*) override { order_.push_back("paint"); }

 private:
  std::vector<std::string>& order_;
};

}  // namespace

TEST(UiThread, QueueAfterPaintsRunsBehindThePendingPaints) {
  std::vector<std::string> order;
  PaintRecorder widget(order);
  widget.show();
  // Showing the widget causes paints of its own. They are let through and then cleared, so that
  // only the update() below is recorded.
  platform::SleepPumping(50);
  order.clear();
  widget.update();
  // Handed over first yet expected last: the plain queued call runs, then the pending paint, then
  // this one.
  platform::QueueAfterPaints([&] { order.push_back("after"); });
  platform::Queue([&] { order.push_back("queued"); });
  for (int i = 0; i < 20 && order.size() < 3; ++i) platform::SleepPumping(10);
  EXPECT_EQ(order, (std::vector<std::string>{"queued", "paint", "after"}));
}
