// The road of a new user's start: the main window's creation step in an empty home folder,
// the version check against a local vendor server, the settings load and the start of
// ordinary work, with every call of the start-up served by the main window.
#include "support/browser_support.h"  // first: QtWebEngine's needs before the QApplication

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "startup/backup_commands.h"
#include "core/database.h"
#include "startup/form_nag.h"
#include "options/form_opzioni.h"
#include "core/ini_file.h"
#include "core/option_table.h"
#include "core/portal_cookies.h"
#include "startup/self_update.h"
#include "options/settings_load_save.h"
#include "startup/startup.h"
#include "options/startup_password.h"
#include "core/settings_values.h"
#include "startup/version_check.h"
#include "main_window_fixture.h"
#include "mainwindow/form1.h"
#include "platform/app_paths.h"
#include "platform/browser.h"
#include "platform/not_available.h"
#include "publishing/publishing.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"
#include "app/program.h"

namespace fs = std::filesystem;

namespace {

// An environment variable set for the scope and put back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied into a string before the change, because setenv and unsetenv may
    // invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // An empty old_ means the variable did not exist before, so it is removed again; setting it to
    // "" would leave a different environment behind.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

// The whole text must match; a longer message that merely contains the notice is not counted.
bool IsNotAvailableText(const std::string& text) { return text == platform::kNotAvailableText; }

class NewUserStart : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_test::BrowserTestProfile();
    ResetCoreTiming();
    // The check starts without its delay, and a version read may take at most 5 seconds, well
    // inside the 30 seconds RunRoad waits.
    CoreTiming().VersionCheckDelayMs = 0;
    CoreTiming().VersionReadTimeoutMs = 5000;
    // A request to end the program becomes a count: RunRoad stops waiting on it, and the tests
    // assert that it stayed 0.
    SetEndProgramHandler([this] { ++ended; });
    SetExitWatchdogAction([] {});
    // This is higher than the 1.18.00 the first test reads back from the settings file, so the
    // start-up has a newer version to announce.
    vendor.server().Get("/version.php", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("1.18.05", "text/html");
    });
    // The handler runs on a thread of the server while the test reads the counter on its own,
    // hence the atomic.
    vendor.server().Get("/whatsnew.php", [this](const httplib::Request&, httplib::Response& res) {
      ++whatsnew_requests;
      res.set_content("<html><body><h1>Novità</h1></body></html>", "text/html");
    });
    vendor.Start();
    // The address is read once the server has started; the optional lets the variable be set this
    // late and be put back in TearDown.
    vendor_env.emplace("BRIVOLAMPEX_VENDOR_URL", vendor.base_url());
  }

  void TearDown() override {
    // The order matters: the backup timer and the windows go first, since they may still use the
    // databases that are closed after them.
    StopAutoBackup();
    delete FormWhatsNew();
    form.reset();
    CloseDatabases();
    // These globals outlive a test within one process, so they go back to their start values here
    // or the next test would begin with this one's state.
    DatabaseFolderSetting.clear();
    PhotoDatabasePath.clear();
    PhotoMigrationNeeded = false;
    AppClosing = false;
    // The installed handler captures this, so it is dropped before the fixture is destroyed.
    SetEndProgramHandler({});
    ResetCoreTiming();
    vendor_env.reset();
    // With an error code, remove_all reports a failure instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(home.path() / ".local", ec);
  }

  // The rooms and the windows after the main window's creation step, as the program does.
  void CreateStartupWindows() {
    // The rooms are installed before the windows are created. The leading :: on the next call
    // names the free function; without it the name would resolve to this method, which takes no
    // argument.
    InstallRooms(*form);
    ::CreateStartupWindows(*form);
  }

  // From the loading timer to the end of the start-up (the automatic-bump timer running).
  void RunRoad() {
    // Calling the timer's handler directly starts the road without waiting for the interval. The
    // wait also stops when the program asks to end, so that failure shows at once and not after 30
    // seconds. A failed ASSERT leaves only this helper, which is why callers still check ended
    // themselves.
    TimerCaricamentoTimer();
    ASSERT_TRUE(browser_test::PumpUntil([&] { return form->TimerAutoUp->isActive() || ended > 0; }, 30000));
  }

  // Replies are used in the order they are pushed, so each one must be queued before its question
  // opens.
  void AnswerInput(const std::string& value) {
    platform::DialogReply reply;
    reply.answer = platform::Answer::Ok;
    reply.value = value;
    dialogs.Push(reply);
  }

  // The declaration order counts: home must exist before home_env takes its path. Destruction runs
  // the other way, so the environment is put back before the folder goes.
  TempDataFolder home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv xdg_env{"XDG_DATA_HOME", std::nullopt};
  FakeHttpServer vendor;
  std::optional<ScopedEnv> vendor_env;
  std::atomic<int> whatsnew_requests{0};
  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;
  int ended = 0;
};

}  // namespace

TEST_F(NewUserStart, EveryStepRunsAndNothingIsReportedMissing) {
  form = std::make_unique<TForm1>();
  ASSERT_TRUE(form->FormCreate());
  // With XDG_DATA_HOME unset and HOME pointing at the temporary folder, the data folder falls back
  // to .local/share below it.
  const fs::path data = home.path() / ".local" / "share" / "Brivolampex";
  for (const char* file : {"Archive.opt", "ArchiveFoto.opt", "Brivolampex.INI"})
    EXPECT_TRUE(fs::is_regular_file(data / file)) << file;
  // Every call of the start-up is served by the main window.
  EXPECT_TRUE(MainWindow.AbilitaMainForm && MainWindow.ShowUpdateNotice && MainWindow.AfterSettingsLoad &&
              MainWindow.LoadSchedule && MainWindow.FinishStartupMain && MainWindow.SalvaDimensioniFinestra &&
              MainWindow.Publications && MainWindow.ScheduleRunning && MainWindow.ShowNotice &&
              MainWindow.EnablePanel1 && MainWindow.ReloadList && MainWindow.ClearCookies && MainWindow.ClearList);

  // The rows go in after FormCreate, which has set up the databases, and before the road runs, so
  // the clean-up, the list and the group filter all have something to work on. The quotes in the
  // title check that it travels unchanged from the bound parameter to the list.
  Database->Execute(
      "INSERT INTO table_annunci (titolo, testo, type, prezzo, datainserimento, status, datavendita) "
      "VALUES (?, ?, ?, ?, ?, ?, '')",
      {"Fiat Panda \"Lounge\"", "Descrizione", "2 - Auto", "8900", "2024-05-03 14.07.09", "Pronto per la pubblicazione"});
  // Sold long ago: the clean-up of the settings load (90 days when not set) deletes it.
  Database->Execute(
      "INSERT INTO table_annunci (titolo, testo, type, prezzo, datainserimento, status, datavendita) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {"Venduto", "Descrizione", "2 - Auto", "100", "2020-01-01 10.00.00", "", "2020-02-01"});
  Database->Execute("INSERT INTO table_gruppi (nome) VALUES (?)", {"Gomme"});
  CreateStartupWindows();
  form->show();
  // A new user is asked the account's e-mail and mobile once.
  AnswerInput("mario.rossi@example.it");
  // The e-mail is asked first and the mobile second; swapping the two pushes would put each answer
  // in the wrong field.
  AnswerInput("+39 333 1234567");
  RunRoad();
  ASSERT_EQ(ended, 0);

  // Only the two account questions during a first start, never the missing-service text.
  for (const std::string& text : dialogs.Texts()) EXPECT_FALSE(IsNotAvailableText(text)) << text;
  // Two texts for two queued answers: a further question or message anywhere on the road would
  // raise the count and fail here.
  ASSERT_EQ(dialogs.Texts().size(), 2u) << ::testing::PrintToString(dialogs.Texts());
  EXPECT_EQ(dialogs.Asked()[0].kind, platform::DialogKind::InputBox);
  EXPECT_EQ(Form_Opzioni->Subito_Email->text(), "mario.rossi@example.it");
  EXPECT_EQ(Form_Opzioni->Subito_Cellulare->text(), "+39 333 1234567");
  EXPECT_TRUE(Form_Opzioni->Subito_Email->isReadOnly());
  // A new IniFile reads the file again, which shows that the answer was saved and not just put in
  // the field.
  EXPECT_EQ(IniFile(SettingsFilePath()).ReadString("Account", "email", ""), "mario.rossi@example.it");

  // The new-version notice of "1.18.05" and its blinking status text.
  EXPECT_TRUE(form->PanelUpdateBottom->isVisible());
  EXPECT_TRUE(form->TimerNuovaVersione->isActive());
  // The handler is called by hand, so the test needs no real tick. No events are processed between
  // the two calls, which makes the pair of texts exactly one alternation.
  form->TimerNuovaVersioneTimer();
  const QString first = form->StatusPanels[3]->text();
  form->TimerNuovaVersioneTimer();
  EXPECT_EQ(first, "   --== Clicca qui per aggiornare! ==--");
  EXPECT_EQ(form->StatusPanels[3]->text(), "   --== Nuova versione disponibile! ==--");

  // The list, the group filter, the monthly counter and the enabled window.
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_annunci WHERE titolo = 'Venduto'").Scalar(), "0");
  // The ad sold on 2020-02-01 passed its 90 days on 2020-05-01, so one of the two inserted rows is
  // left. The ASSERT also guards topLevelItem(0) below against a null row.
  ASSERT_EQ(form->Lista->topLevelItemCount(), 1);
  EXPECT_EQ(form->Lista->topLevelItem(0)->text(0), "Fiat Panda \"Lounge\"");
  // Two entries: the blank one that means no filter, at index 0, and the single group at index 1.
  EXPECT_EQ(form->Filtra_Gruppo->count(), 2);
  EXPECT_EQ(form->Filtra_Gruppo->itemText(1), "Gomme");
  EXPECT_EQ(form->LabelCounter->text(), "Annunci pubblicati questo mese : 0");
  EXPECT_TRUE(form->isEnabled() && form->Panel1->isEnabled() && form->Panel2->isEnabled() && form->Lista->isEnabled());
  EXPECT_FALSE(Form_Login->isVisible());
  EXPECT_TRUE(SenderReady);
  EXPECT_EQ(form->PrinterIndexAnnuncio, -1);

  // A new user has no saved version: the what's-new page opens once, from the vendor's server.
  EXPECT_TRUE(FormWhatsNew()->isVisible());
  // The window is visible before its page has been fetched, so the request is waited for with the
  // event loop running.
  EXPECT_TRUE(browser_test::PumpUntil([&] { return whatsnew_requests > 0; }, 20000));
  // The saved value is the running version and not the 1.18.05 offered by the server. The empty
  // default makes a missing key fail the comparison.
  EXPECT_EQ(IniFile(SettingsFilePath()).ReadString("Subito", "versione", ""), "1.18.00");
}

TEST_F(NewUserStart, FailedUpdatePutsBackSettingsListAndSignature) {
  vendor.server().Get("/download/SetupUpdate.exe", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
  });
  form = std::make_unique<TForm1>();
  ASSERT_TRUE(form->FormCreate());
  Database->Execute("INSERT INTO table_annunci (titolo, testo, type, prezzo, datainserimento, status, datavendita) "
                    "VALUES ('Fiat Panda', 't', '2 - Auto', '8900', '2024-05-03 14.07.09', '', '')");
  Database->Execute("INSERT INTO table_gruppi (nome) VALUES ('Gomme')");
  CreateStartupWindows();
  form->show();
  AnswerInput("mario.rossi@example.it");
  AnswerInput("+39 333 1234567");
  RunRoad();
  ASSERT_EQ(ended, 0);
  Form_Opzioni->Dettagli_Azienda->setText("Bianchi Auto");
  // These two saves fix the state the failed update must bring back: the settings from the form's
  // fields, and the signature through its own call, with only the first of its six texts filled.
  ASSERT_TRUE(Salvataggio(*Form_Opzioni, SettingsFilePath()));
  ASSERT_TRUE(SalvaFirma(SignatureTexts{"Saluti", "", "", "", "", ""}));
  // What the user changed since, and a group with no ads chosen.
  Form_Opzioni->Dettagli_Azienda->setText("Da non tenere");
  Form_Opzioni->Firma->setPlainText("Da non tenere");
  form->Filtra_Gruppo->setCurrentIndex(form->Filtra_Gruppo->findText("Gomme"));
  // The ad belongs to no group, so an empty list proves that the filter is in force; only then
  // does the single row at the end show that it was lifted.
  ASSERT_EQ(form->Lista->topLevelItemCount(), 0);

  TForm_Aggiornamento* update = FormAggiornamento();
  update->Aggiorna("/download/SetupUpdate.exe");
  // The download goes on after Aggiorna returns, so the test pumps events until it is over before
  // it reads any result.
  ASSERT_TRUE(browser_test::PumpUntil([&] { return !update->Downloading(); }, 20000));
  EXPECT_EQ(update->LabelAvanzamento->text(),
            "Avanzamento : Errore di aggiornamento, il server ha risposto con il codice 404.");
  // The fields held "Da non tenere" just before the download; finding the saved texts shows that
  // both were loaded again after the 404.
  EXPECT_EQ(Form_Opzioni->Dettagli_Azienda->text(), "Bianchi Auto");
  EXPECT_EQ(Form_Opzioni->Firma->toPlainText(), "Saluti");
  // Index 0 is the blank filter entry, so the list is back on page 1 with no group chosen and the
  // ad is shown again.
  EXPECT_EQ(form->Filtra_Gruppo->currentIndex(), 0);
  EXPECT_EQ(form->ListaPage, 1);
  EXPECT_EQ(form->Lista->topLevelItemCount(), 1);
  // The window stays open after the failure, with the error in its label. TearDown does not touch
  // it, so the test hides it itself.
  EXPECT_TRUE(update->isVisible());
  update->hide();
}

TEST_F(NewUserStart, ClosingAsksAndSavesTheWindowLayout) {
  form = std::make_unique<TForm1>();
  ASSERT_TRUE(form->FormCreate());
  // A user who cancels the account question starts all the same (and is asked next time).
  platform::DialogReply cancel;
  // One reply is enough, because cancelling the first account question also skips the second.
  cancel.answer = platform::Answer::Cancel;
  dialogs.Push(cancel);
  CreateStartupWindows();
  form->show();
  RunRoad();
  ASSERT_EQ(ended, 0);
  FormWhatsNew()->close();

  // The question is asked inside close(), so the answer has to be queued before the call.
  dialogs.PushAnswer(platform::Answer::No);
  form->close();
  EXPECT_TRUE(form->isVisible());
  // One cancelled account question plus one closing question make two; a second account question
  // would make three.
  ASSERT_EQ(dialogs.Texts().size(), 2u);
  EXPECT_EQ(dialogs.Texts().back(), "Chiudere Brivolampex?");
  EXPECT_TRUE(AccountEmail.empty());
  // A refused close must not write the layout, so the key is still absent here and its later
  // presence comes from the accepted close.
  EXPECT_FALSE(IniFile(SettingsFilePath()).ValueExists("Generale", "colonna1"));

  // The widget counts columns from 0 and the settings file from 1, so column 0 is saved as
  // colonna1. The unusual width of 333 makes a chance match with a default unlikely.
  form->Lista->setColumnWidth(0, 333);
  dialogs.PushAnswer(platform::Answer::Yes);
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(IniFile(SettingsFilePath()).ReadString("Generale", "colonna1", ""), "333");
  EXPECT_TRUE(AppClosing);
}

// ---------------------------------------------------------------------------------------

TEST(StartupBrowserCookies, DeleteBrowserCookiesRemovesEveryHostOfThePortal) {
  browser_test::BrowserTestProfile();
  // The cookie store reports its cookies once the profile has loaded a page over the network.
  FakeHttpServer server;
  browser_test::ShortKeepAlive(server.server());
  server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>ok</body></html>", "text/html");
  });
  server.Start();
  platform::Browser web;
  ASSERT_TRUE(web.Create());
  ASSERT_TRUE(web.LoadAndWait(server.base_url() + "/", 10000));
  platform::WatchBrowserCookies();
  platform::DeleteAllBrowserCookies();
  // Changes to the cookie store arrive through the event loop. Starting from an empty store is
  // what makes the count of five below exact.
  ASSERT_TRUE(browser_test::PumpUntil([] { return platform::BrowserCookies().empty(); }, 5000));
  // The first three cookies cover the ways the portal's hosts can hold one: the whole domain, the
  // bare host and the www host. "alike" lives on notsubito.it, whose name ends in the same
  // letters, so a plain text-ending match would wrongly delete it too.
  struct Set {
    const char* name;
    const char* domain;  // "" for a cookie of the origin's host only
    const char* origin;
  } cookies[] = {
      {"domain", ".subito.it", "https://www.subito.it/"},
      {"bare", "", "https://subito.it/"},
      {"www", "", "https://www.subito.it/"},
      {"other", ".facebook.com", "https://www.facebook.com/"},
      {"alike", "", "https://www.notsubito.it/"},
  };
  for (const Set& c : cookies) {
    platform::BrowserCookie cookie;
    cookie.name = c.name;
    cookie.value = "1";
    cookie.domain = c.domain;
    // An expiry one hour ahead keeps the cookies valid for the whole test.
    cookie.expires = QDateTime::currentSecsSinceEpoch() + 3600;
    platform::SetBrowserCookie(cookie, c.origin);
  }
  // All five must be stored before the deletion; otherwise a cookie missing afterwards would prove
  // nothing.
  ASSERT_TRUE(browser_test::PumpUntil([] { return platform::BrowserCookies().size() == 5; }, 5000));

  DeleteBrowserCookies("subito");
  // The names are sorted because the order in which the store lists cookies is not part of the
  // check.
  auto names = [] {
    std::vector<std::string> kept;
    for (const platform::BrowserCookie& c : platform::BrowserCookies()) kept.push_back(c.name);
    std::sort(kept.begin(), kept.end());
    return kept;
  };
  // The removal is waited for by count, from five down to two, and the next line then checks that
  // the right two are left.
  EXPECT_TRUE(browser_test::PumpUntil([&] { return names().size() == 2; }, 5000));
  EXPECT_EQ(names(), (std::vector<std::string>{"alike", "other"}));
  // The browser profile is shared with other tests, so the leftover cookies are removed.
  platform::DeleteAllBrowserCookies();
}

// ---------------------------------------------------------------------------------------

class GroupMenus : public MainWindowTest {};

TEST_F(GroupMenus, MenusMirrorTheGroupsAndAssignBothSlots) {
  // The third name holds both kinds of quote, which would break SQL put together from text and
  // must survive in menu data, questions and columns.
  for (const char* name : {"Gomme", "Cerchi", "Dell'Orto \"Sport\""})
    Database->Execute("INSERT INTO table_gruppi (nome) VALUES (?)", {name});
  const std::string id = AddAd({{"titolo", "Carburatore"}, {"type", "5 - Accessori Auto"}, {"gruppo", "Gomme"}});
  Load();
  // The pointer is kept for the whole test: it later shows that the same row is still in the list.
  QTreeWidgetItem* row = form->Lista->topLevelItem(0);
  ASSERT_NE(row, nullptr);

  form->CreaListaGruppiMenu();
  form->CreaListaGruppiMenu();  // built again, not added to
  // Groups come sorted by name, and the last item carries an empty name, which stands for removal.
  // The item numbers in the cases below index this list: 1 is Dell'Orto and 3 is the removal.
  const std::vector<std::string> expected = {"Cerchi", "Dell'Orto \"Sport\"", "Gomme", ""};
  for (QMenu* menu : {form->Aggiungiadungruppo1, form->Aggiungiadungruppo2}) {
    std::vector<std::string> carried;
    for (QAction* item : menu->actions()) carried.push_back(item->data().toString().toStdString());
    EXPECT_EQ(carried, expected);
    EXPECT_EQ(menu->actions().back()->text(), "-- Rimuovi dal gruppo --");
  }
  // Four entries: the blank one and the three groups, even though the menus were built twice.
  ASSERT_EQ(form->Filtra_Gruppo->count(), 4);
  EXPECT_EQ(form->Filtra_Gruppo->currentIndex(), 0);
  EXPECT_EQ(form->Filtra_Gruppo->itemText(0), "");
  EXPECT_EQ(form->Lista->topLevelItem(0), row) << "refilling the filter must not reload the list";

  // The menu commands work on ticked rows, so without this line there would be no ad to assign.
  row->setCheckState(0, Qt::Checked);
  struct Case {
    QMenu* menu;
    int item;
    const char* question;
    const char* column;
    const char* stored;
  } cases[] = {
      {form->Aggiungiadungruppo2, 1, "Impostare il gruppo 2 \"Dell'Orto \"Sport\"\" a tutti gli annunci selezionati?",
       "gruppo2", "Dell'Orto \"Sport\""},
      {form->Aggiungiadungruppo1, 3, "Rimuovere il gruppo da tutti gli annunci selezionati?", "gruppo", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    dialogs->PushAnswer(platform::Answer::Yes);
    c.menu->actions()[c.item]->trigger();
    EXPECT_EQ(dialogs->Texts().back(), c.question);
    // A column name cannot be a bound parameter, so it is joined into the text from the fixed
    // cases above; the id is still bound.
    EXPECT_EQ(Database->Query(std::string("SELECT ") + c.column + " FROM table_annunci WHERE id = ?", {id}).Scalar(),
              c.stored);
    // The visible row follows the database without a reload, since this is still the item fetched
    // before the first command.
    EXPECT_EQ(row->text(8).toStdString(), c.stored);
  }
  // Answering No changes nothing.
  dialogs->PushAnswer(platform::Answer::No);
  // Item 0 is Cerchi. Had the refusal been ignored, it would have replaced the Dell'Orto value
  // stored by the first case.
  form->Aggiungiadungruppo2->actions()[0]->trigger();
  EXPECT_EQ(Database->Query("SELECT gruppo2 FROM table_annunci WHERE id = ?", {id}).Scalar(), "Dell'Orto \"Sport\"");
}

// One ad the database refuses rolls the whole batch back and is said, not swallowed.
TEST_F(GroupMenus, AssignmentFailingForOneAdChangesNone) {
  Database->Execute("INSERT INTO table_gruppi (nome) VALUES ('Gomme')");
  const std::string first = AddAd({{"titolo", "Uno"}, {"type", "5 - Accessori Auto"}, {"gruppo", "Vecchio"}});
  const std::string second = AddAd({{"titolo", "Due"}, {"type", "5 - Accessori Auto"}, {"gruppo", "Vecchio"}});
  Load();
  form->CreaListaGruppiMenu();
  ASSERT_EQ(form->Lista->topLevelItemCount(), 2);
  for (int i = 0; i < 2; ++i) form->Lista->topLevelItem(i)->setCheckState(0, Qt::Checked);
  // Both ads carry the same group, so the text of one row serves as the expected value for both.
  const QString shown = form->Lista->topLevelItem(0)->text(8);
  // The trigger refuses the second ad alone, and the first would go through by itself. Finding
  // "Vecchio" on both therefore shows that they are changed in one transaction.
  Database->Execute("CREATE TEMP TRIGGER refuse_group BEFORE UPDATE ON table_annunci WHEN NEW.id = " + second +
                    " BEGIN SELECT RAISE(ABORT, 'rifiutato'); END");
  dialogs->PushAnswer(platform::Answer::Yes);
  form->Aggiungiadungruppo1->actions()[0]->trigger();
  Database->Execute("DROP TRIGGER refuse_group");
  for (const std::string& id : {first, second})
    EXPECT_EQ(Database->Query("SELECT gruppo FROM table_annunci WHERE id = ?", {id}).Scalar(), "Vecchio");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(form->Lista->topLevelItem(i)->text(8), shown);
  EXPECT_EQ(dialogs->Texts().back(), "Operazione non riuscita: nessun annuncio è stato modificato.");
  // A transaction left open by the failed batch would swallow later writes, so the rollback must
  // have ended it.
  EXPECT_FALSE(Database->InTransaction());
}
