// Closing the main window with publications queued or running says how many will be dropped.
#include <gtest/gtest.h>

#include "main_window_fixture.h"
#include "platform/worker_thread.h"
#include "publishing/publish_queue.h"

namespace {

// A publish thread that only holds its place in RunningPublishers.
class HeldThread : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TPubblicaAnnuncioSubito"; }

 protected:
  void Execute() override {}
};

class CloseQuestionTest : public MainWindowTest {
 protected:
  void TearDown() override {
    PublishQueue.clear();
    RunningPublishers.clear();
    MainWindowTest::TearDown();
  }
};

TEST_F(CloseQuestionTest, TheQuestionCountsTheQueuedAndRunningPublications) {
  for (int i = 0; i < 3; ++i) PublishQueue.push_back(std::make_shared<TPubblicaAnnuncioPortale>());
  RunningPublishers.push_back(std::make_shared<HeldThread>());
  form->show();
  dialogs->PushAnswer(platform::Answer::No);

  form->close();

  EXPECT_TRUE(form->isVisible());
  ASSERT_EQ(dialogs->Count(), 1u);
  EXPECT_EQ(dialogs->Texts()[0],
            "Pubblicazioni in coda : 3\r\nPubblicazioni in corso : 1\r\n\r\nChiudendo Brivolampex verranno tutte "
            "annullate e non ripartiranno al prossimo avvio.\r\nSicuro di voler chiudere?");
  EXPECT_EQ(PublishQueue.size(), 3u);
}

}  // namespace
