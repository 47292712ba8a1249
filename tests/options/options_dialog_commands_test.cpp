// Commands of the options dialog's general pages, through their controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ciphered_options.h"
#include "core/database.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "options/form_opzioni.h"
#include "publishing/cookie_jar.h"
#include "publishing/form_schedule.h"
#include "publishing/services.h"
#include "publishing/window_registry.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

// Members are built in the order written: the databases need the folder to exist, and on the way
// out they are closed before the folder goes. The scripted dialogs answer the questions a command
// asks and keep their texts for the checks.
class OptionsCommands : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases dbs{folder};
  ScriptedDialogs dialogs;
};

// Records the caption a button shows at each of its paints.
class PaintedCaptions : public QObject {
 public:
  // Only borrows the button. Qt drops the filter by itself when this object is destroyed, so it
  // may go before the button does.
  explicit PaintedCaptions(QPushButton* button) : button_(button) { button->installEventFilter(this); }
  // One entry per paint, in order. The same caption appears again when the button is painted twice
  // with it.
  std::vector<QString> captions;

 protected:
  // The filter runs before the button handles the event, so the text read here is the one about to
  // be drawn. Returning false lets the paint go on to the button.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == button_ && event->type() == QEvent::Paint) captions.push_back(button_->text());
    return false;
  }

 private:
  QPushButton* button_;
};

// A control on a tab that is not in front is not visible, so its page has to be raised before the
// mouse is simulated on it. The search accepts a control nested at any depth, and leaves the tabs
// alone if no page holds it.
void ShowPageOf(TForm_Opzioni& d, QWidget* control) {
  for (int i = 0; i < d.PageControl1->count(); ++i)
    if (d.PageControl1->widget(i)->isAncestorOf(control)) d.PageControl1->setCurrentIndex(i);
}

}  // namespace

// The settings were written, the layout not: the message says what was not saved.
TEST_F(OptionsCommands, ALayoutThatCannotBeWrittenIsSaidAsSuchAfterTheSettingsAreSaved) {
  // Starts from 77 so that the 55 typed further down can only reach the file through the save.
  const std::string ini = folder.Write("Brivolampex.INI", "[Generale]\r\nannunciperpagina=77\r\n");
  QWidget main_window;
  QTreeWidget lista;
  std::string saved_settings;
  // The services are shared by the whole program and the hooks below capture locals of this test,
  // so the old set is copied here and put back before those locals go.
  MainWindowServices saved = MainWindowService();
  // Doubles as a probe: besides giving the dialog a window, it looks at the settings file each
  // time the dialog asks for one.
  MainWindowService().Window = [&]() -> QWidget* {
    // The settings file is written before the layout is asked for: a folder takes its place.
    const std::string now = fs::is_regular_file(ini) ? TempDataFolder::Read(ini) : std::string();
    // Calls made before the save still see 77 and change nothing. The first call that finds 55
    // keeps the text and swaps the file; after that the path is no longer a regular file, so the
    // text read is empty and the swap does not run twice.
    if (now.find("annunciperpagina=55") != std::string::npos) {
      saved_settings = now;
      fs::remove(ini);
      // A directory with the file's name makes the next write to that path fail, whatever rights
      // the user running the test has.
      fs::create_directory(ini);
    }
    return &main_window;
  };
  MainWindowService().Lista = [&] { return &lista; };
  TForm_Opzioni d;
  d.show();
  d.AnnunciPerPagina->setValue(55);
  d.Firma->setPlainText("Firma nuova");
  QTest::mouseClick(d.BtSalva, Qt::LeftButton);
  // Restored before the first ASSERT, which would leave the test at once on failure.
  MainWindowService() = saved;
  fs::remove(ini);

  // ASSERT and not EXPECT, because the next line indexes the list.
  ASSERT_EQ(dialogs.Texts().size(), 1u);
  const std::string text = dialogs.Texts()[0];
  EXPECT_EQ(text.find("non sono state salvate"), std::string::npos) << text;
  // Searching backwards from position 0 can only match at position 0, so this is a "starts with"
  // test; the message may go on after these words.
  EXPECT_EQ(text.rfind("Le impostazioni sono state salvate.\r\nImpossibile salvare le dimensioni della finestra", 0),
            0u)
      << text;
  EXPECT_NE(saved_settings.find("annunciperpagina=55"), std::string::npos);
  // The signature is saved all the same.
  EXPECT_EQ(Database->Query("SELECT valore FROM table_opzioni WHERE opzione = 'firma'").Scalar(), "Firma nuova");
}

// The information request carries the main window's cookies for the vendor's server.
TEST_F(OptionsCommands, TheInformationRequestSendsTheStoredCookies) {
  FakeHttpServer server;
  // The request handler runs on a thread of the server while the test body waits, so the cookie is
  // written and read under this lock.
  std::mutex mutex;
  std::string cookie;
  server.server().Get("/portali/getmessage.php", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      cookie = req.get_header_value("Cookie");
    }
    res.set_content("Testo", "text/html");
  });
  server.Start();
  // Points the vendor's address at the local server before the dialog exists, so the request stays
  // on this machine.
  setenv("BRIVOLAMPEX_VENDOR_URL", server.base_url().c_str(), 1);
  IdCookieManager1.Clear();
  // The cookie is stored for the server's own address. Path=/ makes it cover
  // /portali/getmessage.php; the attribute is for the jar alone, so the header expected at the end
  // is just "sessione=abc".
  ASSERT_TRUE(IdCookieManager1.AddServerCookie("sessione=abc; Path=/", server.base_url() + "/"));
  TForm_Opzioni d;
  d.show();
  d.MostraMessaggio("4");
  // Runs the event loop until the answer is in the memo, for at most 10 seconds. EXPECT lets the
  // test go on after a timeout, so the jar and the environment are still cleaned.
  EXPECT_TRUE(QTest::qWaitFor([&] { return d.Memo_Message->toPlainText() == "Testo"; }, 10000));
  IdCookieManager1.Clear();
  unsetenv("BRIVOLAMPEX_VENDOR_URL");
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(cookie, "sessione=abc");
}

// The caption counts every row as the clean-up goes.
TEST_F(OptionsCommands, TitleCleanUpCaptionMovesAtEveryRow) {
  // Five equal rows, each with a double space to clean, give the captions numbered 0 to 4 looked
  // for below.
  for (int i = 0; i < 5; ++i) Database->Execute("INSERT INTO table_annunci (titolo) VALUES ('Due  spazi')");
  TForm_Opzioni d;
  d.show();
  ShowPageOf(d, d.BtEliminaDoppioSpazio);
  // Lets the paints left over from showing the page happen before the recorder is attached.
  QApplication::processEvents();
  PaintedCaptions painted(d.BtEliminaDoppioSpazio);
  // The answer has to be waiting before the click, since the question is asked while the click is
  // being handled.
  dialogs.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(d.BtEliminaDoppioSpazio, Qt::LeftButton);
  // Changing a caption only schedules a paint, and scheduled paints are merged. All five are found
  // only if the button is really redrawn at each row, before the next caption replaces the last.
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(std::find(painted.captions.begin(), painted.captions.end(), QString("Elaborazione annuncio %1").arg(i)),
              painted.captions.end())
        << i;
  EXPECT_TRUE(dialogs.WasAsked("Operazione completata con successo!"));
}

// "Personalizza" opens the logo window for the logo position, the name window otherwise.
TEST_F(OptionsCommands, ThePersonalizeLinkOpensTheWindowOfTheChosenPosition) {
  QWidget logo, name;
  // Plain widgets take the places of the two windows, so the test can see which one the link
  // shows.
  RegisterWindow(WindowKey::Logo, &logo);
  RegisterWindow(WindowKey::NameColour, &name);
  TForm_Opzioni d;
  d.show();
  ShowPageOf(d, d.ConfiguraLogo);
  // The position list goes with the name-on-photo option, so that is switched on first.
  d.Fotoname->setChecked(true);
  // Index 3 must exist before it is selected; the text check that follows makes sure it is still
  // the logo entry if the list is reordered.
  ASSERT_GE(d.NamePosition->count(), 4);
  d.NamePosition->setCurrentIndex(3);
  ASSERT_EQ(d.NamePosition->currentText(), "Logo o immagine in trasparenza");
  QTest::mouseClick(d.ConfiguraLogo, Qt::LeftButton);
  EXPECT_TRUE(logo.isVisible());
  EXPECT_FALSE(name.isVisible());
  // Hidden again so that the second click is judged on its own: the logo window must stay closed
  // this time.
  logo.hide();
  d.NamePosition->setCurrentIndex(0);
  QTest::mouseClick(d.ConfiguraLogo, Qt::LeftButton);
  EXPECT_TRUE(name.isVisible());
  EXPECT_FALSE(logo.isVisible());
  // The registry holds pointers to locals of this test, so both entries are cleared before the
  // widgets are destroyed.
  RegisterWindow(WindowKey::Logo, nullptr);
  RegisterWindow(WindowKey::NameColour, nullptr);
}

// The remote-desktop button deletes the RustDesk configuration, or says it cannot.
TEST_F(OptionsCommands, TheRemoteDesktopButtonDeletesItsConfiguration) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the text getenv points to may change when the variable is set. From
  // here on the old pointer only tells whether the variable existed.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
  const std::string file = folder.Write("config/rustdesk/RustDesk2.toml", "id = 1");
  TForm_Opzioni d;
  d.show();
  ShowPageOf(d, d.BtClearRemoteDesktopSetting);
  // The first click finds the file and removes it; the second, with nothing left to delete, must
  // give the other message.
  QTest::mouseClick(d.BtClearRemoteDesktopSetting, Qt::LeftButton);
  EXPECT_FALSE(fs::exists(file));
  QTest::mouseClick(d.BtClearRemoteDesktopSetting, Qt::LeftButton);
  // A variable that was not set is removed again instead of being left empty. This comes before
  // the ASSERT so that a failure does not leak the temporary folder into later tests.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(dialogs.Texts().size(), 2u);
  EXPECT_EQ(dialogs.Texts()[0], "Operazione completata!");
  EXPECT_EQ(dialogs.Texts()[1], "Non riesco ad eliminare il file di configurazione (oppure non esiste)!");
}

// The message panel follows the mouse dragged on its title strip.
TEST_F(OptionsCommands, TheMessagePanelIsDraggedByItsTitle) {
  TForm_Opzioni d;
  d.show();
  d.Panel_Messaggi->move(118, 126);
  d.Panel_Messaggi->show();
  QWidget* strip = d.PanelTop_Message;
  const QPoint start(10, 5);
  // Taken before the drag: the strip moves along with the panel, so mapping the same point
  // afterwards would give another place on the screen.
  const QPoint global_start = strip->mapToGlobal(start);
  const QPoint delta(40, 25);
  // Here button is the one that caused the event and buttons are those held down after it. The
  // global position is worked out at the moment of sending, from where the strip is then.
  auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(strip->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(strip, &event);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  {
    // A move is caused by no button but reports the left one as held, which is what makes it a
    // drag. Both positions shift by (40, 25), so a panel at (118, 126) must end at (158, 151).
    QMouseEvent move(QEvent::MouseMove, QPointF(start + delta), QPointF(global_start + delta), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
  }
  EXPECT_EQ(d.Panel_Messaggi->pos(), QPoint(118, 126) + delta);
  // On release the left button is the cause and is no longer among those held.
  send(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
  // Without the button held, moving the mouse leaves the panel where it is.
  const QPoint placed = d.Panel_Messaggi->pos();
  // The pointer travels by the same distance as before, but with no button held.
  QMouseEvent move(QEvent::MouseMove, QPointF(start), QPointF(strip->mapToGlobal(start) + delta), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(strip, &move);
  EXPECT_EQ(d.Panel_Messaggi->pos(), placed);
}

// Unticking the schedule box while a schedule runs stops it, unticks its autostart and saves.
TEST_F(OptionsCommands, UntickingTheScheduleBoxStopsARunningScheduleAndSavesIt) {
  Database->Execute(
      "INSERT INTO table_schedule (giorno, ora, pagina, last, gruppo, daynumber, lastbool) "
      "VALUES ('Lunedì', '10:00', '1', '5', '', '1', '0')");
  TForm_Opzioni d;
  d.show();
  ShowPageOf(d, d.ScheduleBox);
  auto schedule = std::make_unique<TForm_Schedule>();
  // Reads the row inserted above, so that there is a schedule to start.
  schedule->caricaSchedule();
  int saves = 0;
  auto saved_hook = SalvataggioHook;
  // Set before the first click, so the single save expected at the end covers both: ticking the
  // box saves nothing and unticking it saves once.
  SalvataggioHook = [&] { ++saves; };
  // Clicks near the left edge, where the tick itself is. The centre of a check box wider than its
  // text can lie outside the part that reacts.
  QTest::mouseClick(d.ScheduleBox, Qt::LeftButton, {}, QPoint(8, d.ScheduleBox->height() / 2));
  ASSERT_TRUE(d.ScheduleBox->isChecked());
  schedule->Schedule_Autostart->setChecked(true);
  schedule->show();
  schedule->BtSchedule_Avvia->click();
  // An enabled stop button is the sign that the schedule runs; without it the second click would
  // prove nothing.
  ASSERT_TRUE(schedule->BtSchedule_Interrompi->isEnabled());

  QTest::mouseClick(d.ScheduleBox, Qt::LeftButton, {}, QPoint(8, d.ScheduleBox->height() / 2));
  // The hook counts into a local variable, so the old one is put back before the test can end.
  SalvataggioHook = saved_hook;
  EXPECT_FALSE(d.ScheduleBox->isChecked());
  EXPECT_FALSE(schedule->BtSchedule_Interrompi->isEnabled());
  EXPECT_TRUE(schedule->BtSchedule_Avvia->isEnabled());
  EXPECT_FALSE(schedule->Schedule_Autostart->isChecked());
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(schedule->isVisible());
  EXPECT_TRUE(d.Subito_AutoUp->isEnabled());
}

// The Tessivarno registration needs every field; the shop name is lowered first.
TEST_F(OptionsCommands, TheTessivarnoRegistrationAsksForEveryField) {
  TForm_Opzioni d;
  QTest::mouseDClick(d.Label91, Qt::LeftButton);  // "N.B. Puoi creare un account gratuitamente su"
  // The dialog is not shown here, and isVisible would be false for every child of it. isHidden
  // tells whether the control itself was hidden.
  EXPECT_TRUE(!d.Bt_Registrati_Tessivarno->isHidden());
  EXPECT_FALSE(d.Tessivarno_Email->isReadOnly());
  d.Tessivarno_Email->setText("a@b.it");
  d.Tessivarno_Password->setText("segreta");
  // The phone is the one field left empty, which is enough to refuse the registration.
  d.Tessivarno_telefono->setText("");
  d.Tessivarno_Venditore->setText("Mario");
  d.Tessivarno_NomeNegozio->setText("NegozioMario");
  d.Bt_Registrati_Tessivarno->click();
  // The name is lowered even though the registration is then refused.
  EXPECT_EQ(d.Tessivarno_NomeNegozio->text(), "negoziomario");
  ASSERT_EQ(dialogs.Texts().size(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], "Tutti i campi devono essere compilati!");
  // After a refusal the button must stay usable for another try.
  EXPECT_TRUE(d.Bt_Registrati_Tessivarno->isEnabled());
}

// A new Idealista agent: the fields are emptied, and name, e-mail and phone are required.
TEST_F(OptionsCommands, ANewIdealistaAgentNeedsNameEmailAndPhone) {
  TForm_Opzioni d;
  // An old name in the field shows that adding an agent really empties it.
  d.Idealista_Nome->setText("vecchio");
  d.Idealista_BtAggiungi->click();
  EXPECT_EQ(d.Idealista_ContactId->text(), "??");
  EXPECT_EQ(d.Idealista_Nome->text(), "");
  EXPECT_TRUE(d.Idealista_BtConferma->isEnabled());
  // The confirm button serves the new agent under this caption.
  EXPECT_EQ(d.Idealista_BtConferma->text(), "Aggiungi");
  d.Idealista_Nome->setText("Anna");
  d.Idealista_email->setText("anna@x.it");
  // The surname is missing as well, but the message names it as the one field that may be.
  d.Idealista_BtConferma->click();  // no phone
  ASSERT_EQ(dialogs.Texts().size(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], "I campi ad eccezione di \"cognome\" sono tutti obbligatori!");
  EXPECT_TRUE(d.Idealista_BtConferma->isEnabled());
}

// Answered No, the eBay address reset and the multi-publisher delete change nothing.
TEST_F(OptionsCommands, TheEbayResetAndTheDataExportDeleteAnsweredNoChangeNothing) {
  // Without a stored location the check after the refusal would have nothing to compare.
  ASSERT_TRUE(WriteCipheredOption("EBAY-MERCHANT-LOCATION", "magazzino"));
  TForm_Opzioni d;
  dialogs.PushAnswer(platform::Answer::No);
  d.BtResetIndirizzoEbay->click();
  EXPECT_TRUE(dialogs.WasAsked("Vuoi resettare l'indirizzo eBay salvato?\r\n\r\nAlla prossima pubblicazione "
                               "Brivolampex ricreerà la sede/magazzino eBay usando i dati aziendali attuali."));
  EXPECT_EQ(ReadCipheredOption("EBAY-MERCHANT-LOCATION"), "magazzino");
  dialogs.PushAnswer(platform::Answer::No);
  d.BtEliminaTuttoMultipubblicatore->click();
  EXPECT_TRUE(dialogs.WasAsked("Eliminare tutti i tuoi annunci dai portali presenti nella Multipubblicatore?"));
  // The two questions are the only texts: a refused command reports nothing further.
  EXPECT_EQ(dialogs.Texts().size(), 2u);
}
