/*
 * Drives a TForm_Analisi window against a local fake HTTP server and checks that the window stays
 * usable whatever the model look-up brings back. Inizializza fills the fields and starts the
 * look-up, so the tests pump the Qt event loop until PanelRicerca is enabled. The server's handler
 * runs on another thread, and the state it shares with the test is guarded by one mutex. The
 * service address and the look-up time-out are process-wide, so TearDown clears the one and
 * restores the other.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/database.h"
#include "portals/subito/auto_brand.h"
#include "portals/subito/form_analisi.h"
#include "portals/subito/subito_connector.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

template <class Fn>
bool PumpUntil(Fn done) {
  // Gives up after 5 seconds so that a hanging look-up fails the test instead of blocking the run.
  // done() is asked once more at the end, so a change made by the last event pass still counts.
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

class FormAnalisiTest : public ::testing::Test {
 protected:
  enum class Answer { Models, Garbage, Never };

  void SetUp() override {
    server.server().Get("/templates/api/carmodels.js", [this](const httplib::Request& req, httplib::Response& res) {
      // mode is copied in a scope of its own because the Never branch locks the same mutex again,
      // and a thread must not lock a std::mutex it already holds.
      Answer answer;
      {
        std::lock_guard<std::mutex> lock(mutex);
        brand = req.get_param_value("carbrand");
        answer = mode;
      }
      if (answer == Answer::Never) {
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for lets go of the mutex while it waits, so TearDown can set open. The 3 second
        // limit is far longer than the 200 ms time-out set by the tests that use Never, so the
        // look-up gives up first.
        released.wait_for(lock, std::chrono::seconds(3), [this] { return open; });
        return;
      }
      // The explicit length of 20 keeps the bytes after the embedded zeros; built from the pointer
      // alone, the string would end at the first zero.
      if (answer == Answer::Garbage)
        res.set_content(std::string("\x1f\x8b\x00garbage \"id\":\"7\0\xff", 20), "application/javascript");
      else
        res.set_content(R"([{"id":"000001","value":"Panda"},{"id":"000002","value":"Punto"}])",
                        "application/javascript");
    });
    server.Start();
    setenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL", server.base_url().c_str(), 1);
    saved_timeout = SubitoAutoBrandTimeout();
    Database->Execute("INSERT INTO table_annunci (titolo, prezzo, datavendita) VALUES ('Fiat Panda', '4500', '')");
    Database->Execute("INSERT INTO table_cookie (portale, cookie) VALUES ('subito', 'a=1')");
  }
  void TearDown() override {
    {
      // Set under the mutex so that a handler between its check of open and its wait cannot miss
      // the wake-up.
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    released.notify_all();
    unsetenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL");
    SetSubitoAutoBrandTimeout(saved_timeout);
  }

  void SetMode(Answer answer) {
    std::lock_guard<std::mutex> lock(mutex);
    mode = answer;
  }

  static void Initialise(TForm_Analisi& form) {
    form.Inizializza("2", "000008", "000001 - Panda", "2015", "1 - Benzina", "1", "8 - Lombardia", "015 - Milano",
                     "015146 - Milano", "Fiat Panda 1.2", "8 - Lombardia", "015 - Milano", "015146 - Milano", "85000",
                     "1 - Manuale", "4500");
  }

  // What is stored stays as it was.
  void ExpectStoredDataKept() {
    EXPECT_EQ(Database->Query("SELECT titolo || '|' || prezzo FROM table_annunci").Scalar(), "Fiat Panda|4500");
    EXPECT_EQ(Database->Query("SELECT cookie FROM table_cookie WHERE portale = 'subito'").Scalar(), "a=1");
  }

  // The window is usable: fields editable, the analysis button answers plainly.
  void ExpectUsable(TForm_Analisi& form) {
    EXPECT_TRUE(form.PanelRicerca->isEnabled());
    EXPECT_TRUE(form.Auto_Modello->isEnabled());
    EXPECT_FALSE(form.PanelAttendere->isVisible());
    // The count taken before the click proves that this click raised exactly one dialog, and the
    // ASSERT keeps back() off an empty list. rfind(text, 0) == 0 means "starts with", so the
    // dialog may say more after the fixed text.
    size_t asked = dialogs.Count();
    form.BtAnalizza->click();
    ASSERT_EQ(dialogs.Count(), asked + 1);
    EXPECT_EQ(dialogs.Texts().back().rfind(kSubitoNotAvailableText, 0), 0u);
  }

  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;
  // Used by the server's handlers: they outlive the server.
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  Answer mode = Answer::Models;
  std::string brand;
  std::chrono::milliseconds saved_timeout{};
  FakeHttpServer server;
};

TEST_F(FormAnalisiTest, InizializzaFillsTheCarAndLoadsTheModelsOfItsMake) {
  TForm_Analisi form;
  Initialise(form);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.LabelTitolo->text(), " Annuncio : Fiat Panda 1.2");
  EXPECT_EQ(form.Anno->text(), "2015");
  EXPECT_EQ(form.Alimentazione->text(), "1 - Benzina");
  EXPECT_EQ(form.Km->text(), "85000");
  EXPECT_EQ(form.Marca->text(), "000008");
  // The label shows the names without their codes: "8 - Lombardia" becomes "Lombardia".
  EXPECT_EQ(form.LabelLocalita->text(), "Lombardia, Milano, Milano");
  EXPECT_EQ(form.Regione->text(), "8 - Lombardia");
  EXPECT_EQ(form.Citta->text(), "015 - Milano");
  EXPECT_EQ(form.Provincia->text(), "015146 - Milano");

  ASSERT_TRUE(PumpUntil([&] { return form.PanelRicerca->isEnabled(); }));
  EXPECT_EQ(Items(form.Auto_Modello), QStringList({"000001 - Panda", "000002 - Punto"}));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(brand, "000008");
  }
  ExpectUsable(form);
  ExpectStoredDataKept();
}

TEST_F(FormAnalisiTest, AGarbageAnswerGivesAnEmptyModelListAndAUsableWindow) {
  SetMode(Answer::Garbage);
  TForm_Analisi form;
  Initialise(form);
  ASSERT_TRUE(PumpUntil([&] { return form.PanelRicerca->isEnabled(); }));
  EXPECT_EQ(form.Auto_Modello->count(), 0);
  ExpectUsable(form);
  ExpectStoredDataKept();
}

TEST_F(FormAnalisiTest, AnAnswerThatNeverComesFreesTheWindowAfterTheTimeout) {
  SetMode(Answer::Never);
  SetSubitoAutoBrandTimeout(std::chrono::milliseconds(200));
  TForm_Analisi form;
  Initialise(form);
  // Checked before the test pumps any events: the waiting state must already be in place when
  // Inizializza returns.
  EXPECT_FALSE(form.PanelRicerca->isEnabled());
  EXPECT_TRUE(form.PanelAttendere->isVisible());
  ASSERT_TRUE(PumpUntil([&] { return form.PanelRicerca->isEnabled(); }));
  EXPECT_EQ(form.Auto_Modello->count(), 0);
  ExpectUsable(form);
  ExpectStoredDataKept();
}

TEST_F(FormAnalisiTest, ClosingTheWindowWhileTheModelsLoadIsSafe) {
  SetMode(Answer::Never);
  SetSubitoAutoBrandTimeout(std::chrono::milliseconds(200));
  // Made with new because closing deletes it, which a window on the stack would not survive. The
  // QPointer turns null at the deletion and so serves as the signal.
  QPointer<TForm_Analisi> form = new TForm_Analisi;
  Initialise(*form);
  form->close();  // frees itself
  ASSERT_TRUE(PumpUntil([&] { return form.isNull(); }));
  // The look-up ends after its time-out without a window to fill.
  QElapsedTimer timer;
  // 400 ms is twice the look-up's time-out, so its late end is handled while the event loop still
  // runs and the window is gone.
  timer.start();
  while (timer.elapsed() < 400) QApplication::processEvents(QEventLoop::AllEvents, 20);
  ExpectStoredDataKept();
}

TEST_F(FormAnalisiTest, ShownWithoutInizializzaItIsTheFreeAnalysisWindow) {
  TForm_Analisi form;
  form.show();
  EXPECT_EQ(form.LabelTitolo->text(), " Annuncio : ");
  EXPECT_TRUE(form.Marca->text().isEmpty());
  EXPECT_TRUE(form.PanelRicerca->isEnabled());
  EXPECT_FALSE(form.PanelAttendere->isVisible());
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(brand.empty());  // nothing asked of the template service
  }
  form.BtAnalizza->click();
  EXPECT_EQ(dialogs.Texts().back().rfind(kSubitoNotAvailableText, 0), 0u);
}

}  // namespace
