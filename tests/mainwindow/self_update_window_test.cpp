// The self-update window offline, reached from the help menu: it says the download failed,
// Annulla works again, and closing the window leaves the program running.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "core/app_state.h"
#include "main_window_fixture.h"
#include "platform/ui_thread.h"
#include "startup/self_update.h"
#include "support/fake_http_server.h"

namespace {

class SelfUpdateWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    {
      FakeHttpServer gone;  // its port is closed once it is gone
      gone.Start();
      closed = gone.base_url();
    }
    setenv("BRIVOLAMPEX_VENDOR_URL", closed.c_str(), 1);
    SetEndProgramHandler([this] { ++ended; });
  }
  void TearDown() override {
    unsetenv("BRIVOLAMPEX_VENDOR_URL");
    SetEndProgramHandler({});
    delete FormAggiornamento();
    MainWindowTest::TearDown();
  }

  // "Aggiornamento forzato" from the menu, "Sì", and the download's end.
  TForm_Aggiornamento* FailedUpdate() {
    dialogs->PushAnswer(platform::Answer::Yes);
    auto* item = form->findChild<QAction*>("Aggiornamentoforzato1");
    EXPECT_NE(item, nullptr);
    if (item == nullptr) return nullptr;
    item->trigger();
    TForm_Aggiornamento* window = FormAggiornamento();
    const QString working = "Aggiornamento in corso....Attendere....";
    for (int waited = 0; waited < 15000 && window->TitoloLogin->text() == working; waited += 10)
      platform::SleepPumping(10);
    return window;
  }

  std::string closed;
  int ended = 0;
};

TEST_F(SelfUpdateWindowTest, AFailedDownloadSaysWhyAndTheWindowClosesWithoutQuitting) {
  TForm_Aggiornamento* window = FailedUpdate();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->BtAnnulla->isEnabled());
  EXPECT_EQ(window->LabelAvanzamento->text().toStdString(),
            "Avanzamento : Errore di aggiornamento, download non riuscito: connessione assente o server non "
            "raggiungibile.");
  EXPECT_EQ(window->TitoloLogin->text().toStdString(), "Aggiornamento non riuscito");
  const size_t asked = dialogs->Count();

  EXPECT_TRUE(window->close());

  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(dialogs->Count(), asked);  // no "Brivolampex verrà chiuso" question
}

TEST_F(SelfUpdateWindowTest, AnnullaClosesTheWindowAfterAFailedDownload) {
  TForm_Aggiornamento* window = FailedUpdate();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->isVisible());

  QTest::mouseClick(window->BtAnnulla, Qt::LeftButton);

  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(ended, 0);
}

}  // namespace
