/*
 * Checks the commands of the publishing room: publishing, updating, deleting, sending to other
 * portals, the countdown that puts ads back on top, and the weekly schedule. Most tests register
 * connectors that only record what they receive, set CurrentPortal, run a command and compare the
 * recorded requests. Connectors, timing, settings, hooks and the current portal are shared
 * globals. The fixture resets connectors, timing and settings before each test, while a test that
 * sets hooks clears them itself. Clocks and countdowns are set by hand, so nearly all the time
 * rules are checked without waiting.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include "core/database.h"
#include "core/settings_store.h"
#include "platform/not_available.h"
#include "publishing/publishing.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UnregisterPortalConnectors();
    ResetTiming();
    ClearSettingsStore();
    CurrentPortal = "subito";
  }
  void TearDown() override {
    UnregisterPortalConnectors();
    CurrentPortal = "subito";
  }
  // Builds a connector that publishes nothing and notes each enqueue request with its tag. The tag
  // is captured by value because the closure outlives this call, and requests belongs to the
  // fixture. Slots a test needs beyond this, such as AutoSync or DeleteSelected, are filled in
  // before registering, as registration is given the finished connector.
  PortalConnector Recording(const std::string& tag) {
    PortalConnector c;
    c.PortalTag = tag;
    c.PublishClasses = {"TPubblicaAnnuncio" + tag};
    c.EnqueueAds = [this, tag](const EnqueueRequest& r) { requests.emplace_back(tag, r); };
    return c;
  }
  // Only the id is filled in; the other fields keep their defaults.
  std::vector<TMyItem> Items(std::initializer_list<const char*> ids) {
    std::vector<TMyItem> items;
    for (const char* id : ids) {
      TMyItem item;
      item.AdId = id;
      items.push_back(item);
    }
    return items;
  }
  // Kept in the order of the calls, so a test can check which portal was served first.
  std::vector<std::pair<std::string, EnqueueRequest>> requests;
};

TEST_F(CommandsTest, PublishCommandsGoToThePortalInUse) {
  ASSERT_TRUE(RegisterPortalConnector(Recording("tessivarno")));
  ASSERT_TRUE(RegisterPortalConnector(Recording("multipubblicatore")));
  CurrentPortal = "tessivarno";
  PubblicazioneImmediataClick(Items({"1", "2"}));
  Di15minuti1Click(Items({"3"}), 900);
  CurrentPortal = "multipubblicatore";
  PubblicazioneImmediataClick(Items({"4"}));
  // Both connectors stay registered throughout, so three requests for three commands show that
  // only the current portal was served each time.
  ASSERT_EQ(requests.size(), 3u);
  const EnqueueRequest& now = requests[0].second;
  EXPECT_EQ(requests[0].first, "tessivarno");
  EXPECT_EQ(now.Items.size(), 2u);
  EXPECT_EQ(now.DelaySeconds, 0);
  EXPECT_FALSE(now.Silent);
  EXPECT_FALSE(now.IsUpdate);
  EXPECT_TRUE(now.WithPhotos);
  EXPECT_EQ(requests[1].second.DelaySeconds, 900);
  // The command adds the partner list for this portal by itself; the caller passed nothing but the
  // items.
  EXPECT_EQ(requests[2].second.PartnerList, ";bakeca;repubblica;bachecacase;bancadellecase;bilocale;ricambipro;");
}

TEST_F(CommandsTest, UpdatesAlsoReachPortalsWithAutoSync) {
  // Captured by reference in the connector below, so the test can switch the sync off later
  // without registering again.
  bool ebay_sync = true;
  auto ebay = Recording("ebay");
  ebay.AutoSync = [&] { return ebay_sync; };
  auto sitoweb = Recording("sitoweb");
  sitoweb.AutoSync = [] { return false; };
  ASSERT_TRUE(RegisterPortalConnector(Recording("autoscout24")));
  ASSERT_TRUE(RegisterPortalConnector(ebay));
  ASSERT_TRUE(RegisterPortalConnector(sitoweb));
  CurrentPortal = "autoscout24";
  Aggiornadettagliefotodellannuncio1Click(Items({"5"}));
  // AutoScout24 gets the update as the current portal although it has no AutoSync; eBay follows
  // because its check returns true, and sitoweb is skipped because its check returns false.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].first, "autoscout24");
  EXPECT_EQ(requests[1].first, "ebay");
  for (const auto& [tag, r] : requests) {
    EXPECT_TRUE(r.Silent) << tag;
    EXPECT_TRUE(r.IsUpdate) << tag;
    EXPECT_TRUE(r.WithPhotos) << tag;
    EXPECT_EQ(r.DelaySeconds, 0) << tag;
  }
  EXPECT_EQ(requests[1].second.EbayMode, "AGGIORNAMENTO");
  requests.clear();
  // With the sync off only the current portal is left, and the details command differs from the
  // earlier one by leaving the photos out.
  ebay_sync = false;
  Aggiornadettagliannuncio1Click(Items({"5"}));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].second.WithPhotos);
}

TEST_F(CommandsTest, EachCommandHandsTheMultigestionaleRoutineItsArguments) {
  ASSERT_TRUE(RegisterPortalConnector(Recording("multigestionalemotori")));
  CurrentPortal = "multigestionalemotori";
  // One row per command: how to run it, then the values the connector must receive.
  struct Case {
    const char* command;
    std::function<void()> run;
    int delay;
    bool silent, update, photos, count;
  };
  // Only the two plain update commands stay out of the monthly total. The two that name this
  // portal count towards it and wait 1200 seconds, although they are silent updates as well.
  const std::vector<Case> cases = {
      {"immediate", [&] { PubblicazioneImmediataClick(Items({"1"})); }, 0, false, false, true, true},
      {"delayed", [&] { Di15minuti1Click(Items({"1"}), 3600); }, 3600, false, false, true, true},
      {"details", [&] { Aggiornadettagliannuncio1Click(Items({"1"})); }, 0, true, true, false, false},
      {"details and photos", [&] { Aggiornadettagliefotodellannuncio1Click(Items({"1"})); }, 0, true, true, true, false},
      {"update on mgm", [&] { AggiornaSuMultigestionaleMotori(Items({"1"}), false); }, 1200, true, true, false, true},
      {"update on mgm with photos", [&] { AggiornaSuMultigestionaleMotori(Items({"1"}), true); }, 1200, true, true, true,
       true},
  };
  for (const Case& c : cases) {
    // Emptied on each turn so that requests[0] belongs to the command just run.
    requests.clear();
    c.run();
    ASSERT_EQ(requests.size(), 1u) << c.command;
    const EnqueueRequest& r = requests[0].second;
    EXPECT_EQ(r.DelaySeconds, c.delay) << c.command;
    EXPECT_EQ(r.Silent, c.silent) << c.command;
    EXPECT_EQ(r.IsUpdate, c.update) << c.command;
    EXPECT_EQ(r.WithPhotos, c.photos) << c.command;
    EXPECT_EQ(r.CountInMonthlyTotal, c.count) << c.command;
  }
}

TEST_F(CommandsTest, CommandsOfAPortalWithoutConnectorSayNotAvailable) {
  ScriptedDialogs dialogs;
  CurrentPortal = "idealista";
  PubblicazioneImmediataClick(Items({"1"}));
  Verificatuttigliannunci1Click();
  EliminaAnnuncio(false, false, Items({"1"}), nullptr);
  // Each of the three commands must speak up once; a command that did nothing in silence would
  // leave the count short.
  EXPECT_EQ(dialogs.Count(), 3u);
  for (const auto& text : dialogs.Texts()) EXPECT_EQ(text, platform::kNotAvailableText);
}

TEST_F(CommandsTest, DeleteWithoutCheckedRowsWarns) {
  ScriptedDialogs dialogs;
  int deletes = 0;
  auto tessivarno = Recording("tessivarno");
  tessivarno.DeleteSelected = [&](const DeleteRequest& r) {
    ++deletes;
    EXPECT_TRUE(r.Silent);
    EXPECT_EQ(r.Items.size(), 1u);
  };
  ASSERT_TRUE(RegisterPortalConnector(tessivarno));
  CurrentPortal = "tessivarno";
  // With no items the command warns and stops before the connector, so deletes stays at 0.
  EliminaAnnuncio(false, false, {}, nullptr);
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Asked()[0].text, "Non hai selezionato nessun annuncio da eliminare!");
  EXPECT_EQ(dialogs.Asked()[0].caption, "Attenzione");
  EXPECT_EQ(deletes, 0);
  // The first argument arrives at the connector as Silent, which the lambda above checks together
  // with the single item.
  EliminaAnnuncio(true, false, Items({"3"}), nullptr);
  EXPECT_EQ(deletes, 1);
}

TEST_F(CommandsTest, SendDialogListsAvailableRowsAndHandsEachConnectorItsTickedKeys) {
  std::vector<std::pair<std::string, std::vector<std::string>>> sent;
  auto multi = Recording("multipubblicatore");
  // The third field is the availability check: a null one means the row is offered, while one
  // returning false hides it.
  multi.SendTargets = {{";bakeca;", "Bakeca", nullptr},
                       {";repubblica;", "Repubblica", [] { return false; }},
                       {";bilocale;", "Bilocale", nullptr}};
  multi.SendFromDialog = [&](const std::vector<TMyItem>& items, const std::vector<std::string>& keys) {
    EXPECT_EQ(items.size(), 2u);
    sent.emplace_back("multipubblicatore", keys);
  };
  auto tessivarno = Recording("tessivarno");
  tessivarno.SendTargets = {{";tessivarno;", "Tessivarno", nullptr}};
  tessivarno.SendFromDialog = [&](const std::vector<TMyItem>&, const std::vector<std::string>& keys) {
    sent.emplace_back("tessivarno", keys);
  };
  // This connector offers a target too, but the dialog is opened from its own portal and must not
  // offer to send the ads back there.
  auto source = Recording("autoscout24");
  source.SendTargets = {{";autoscout24;", "AutoScout24", nullptr}};
  source.SendFromDialog = [&](const std::vector<TMyItem>&, const std::vector<std::string>&) {
    sent.emplace_back("autoscout24", std::vector<std::string>{});
  };
  ASSERT_TRUE(RegisterPortalConnector(multi));
  ASSERT_TRUE(RegisterPortalConnector(tessivarno));
  ASSERT_TRUE(RegisterPortalConnector(source));

  TForm_InvioPortali dialog;
  // Three rows remain out of five targets: Bakeca, Bilocale and Tessivarno.
  dialog.SelezionaPortali("autoscout24", Items({"1", "2"}));
  ASSERT_EQ(dialog.Lista->topLevelItemCount(), 3);  // repubblica is not set up, the source is left out
  EXPECT_EQ(dialog.Lista->topLevelItem(0)->text(0).toStdString(), "Bakeca");
  dialog.Lista->topLevelItem(0)->setCheckState(0, Qt::Checked);  // bakeca
  dialog.Lista->topLevelItem(1)->setCheckState(0, Qt::Checked);  // bilocale
  dialog.BtSend->click();
  ASSERT_EQ(sent.size(), 1u);  // Tessivarno was not ticked
  EXPECT_EQ(sent[0].first, "multipubblicatore");
  // Both ticked keys belong to one connector and arrive together in a single call, in list order.
  EXPECT_EQ(sent[0].second, (std::vector<std::string>{";bakeca;", ";bilocale;"}));
}

TEST_F(CommandsTest, AutoUpCountdownRunsTheCheckAtZeroAndRestarts) {
  int checks = 0;
  AutoUpCheckHook = [&] { ++checks; };
  AutoUpIntervalSeconds = 3600;
  // Starting at 2, the first tick leaves 1 and returns false; the second reaches 0, runs the
  // check, returns true and sets the countdown back to 3600.
  AutoUpCountdown = 2;
  EXPECT_FALSE(TimerAutoUpTimer());
  EXPECT_TRUE(TimerAutoUpTimer());
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(AutoUpCountdown, 3600);

  QDateTime fixed(QDate(2024, 5, 3), QTime(14, 0, 0));
  // The clock is frozen so the returned time can be compared exactly.
  Timing().Now = [fixed] { return fixed; };
  AutoUpCountdown = 1000;
  // True puts the next run off by 900 seconds: 1000 + 900 = 1900 seconds after the frozen time.
  EXPECT_EQ(ModOraChangingEx(true), fixed.addSecs(1900));
  AutoUpCountdown = 500;
  ModOraChangingEx(false);
  EXPECT_EQ(AutoUpCountdown, 30);  // never below 30 seconds
  // The hook refers to a local counter, so it must not stay set after the test.
  AutoUpCheckHook = nullptr;
}

TEST_F(CommandsTest, AutoUpIntervalFollowsIncimaAndTheTimerAsksNothingByItself) {
  ScriptedDialogs dialogs;
  // Without a hook there is nothing to run, so a tick that reaches zero still returns false while
  // the countdown restarts.
  AutoUpCheckHook = nullptr;
  // This is the fallback of 12 hours, used when the setting names no entry. The values differ from
  // it on purpose: 3 hours is 10800 seconds and 72 hours is 259200.
  AutoUpIntervalSeconds = 43200;
  SetSettingIndex("TempoRimettiInCima", 1);  // 3 hours
  AutoUpCountdown = 1;
  EXPECT_FALSE(TimerAutoUpTimer());
  EXPECT_EQ(AutoUpCountdown, 3 * 3600);
  SetSettingIndex("TempoRimettiInCima", 8);  // 72 hours
  // A countdown already at zero must restart from the interval instead of going below zero.
  AutoUpCountdown = 0;                          // already due at start-up
  EXPECT_FALSE(TimerAutoUpTimer());
  EXPECT_EQ(AutoUpCountdown, 72 * 3600);
  SetSettingIndex("TempoRimettiInCima", -1);  // no entry: the default interval
  AutoUpCountdown = 1;
  TimerAutoUpTimer();
  EXPECT_EQ(AutoUpCountdown, 43200);
  EXPECT_EQ(dialogs.Count(), 0u);

  // The timer itself, started as the end of the start-up does.
  Timing().AutoUpTickMs = 1;
  // Two ticks of one millisecond bring the countdown to its restart value. The loop below handles
  // events until that happens and gives up after two seconds, so a timer that never fires fails
  // the check instead of hanging the test.
  AutoUpCountdown = 2;
  QObject owner;
  QTimer* timer = CreateTimerAutoUp(&owner);
  EXPECT_EQ(timer->objectName(), "TimerAutoUp");
  // The timer is handed over stopped; whoever creates it has to start it.
  EXPECT_FALSE(timer->isActive());
  timer->start();
  QElapsedTimer clock;
  clock.start();
  while (AutoUpCountdown != 43200 && clock.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(AutoUpCountdown, 43200);
  EXPECT_EQ(dialogs.Count(), 0u);
  ClearSettingsStore();
}

TEST_F(CommandsTest, ScheduleLoadsEntriesAndRunsEachOncePerDay) {
  TempDataFolder folder;
  TestDatabases databases(folder);
  Database->Execute(
      "CREATE TABLE IF NOT EXISTS table_schedule (id INTEGER PRIMARY KEY, daynumber INT, giorno, ora TIME, pagina, "
      "gruppo, last, lastbool VARCHAR(2))");
  Database->Execute("DELETE FROM table_schedule");
  const char* insert =
      "INSERT INTO table_schedule (daynumber, giorno, ora, pagina, gruppo, last, lastbool) VALUES (?, ?, ?, ?, ?, ?, ?)";
  // The quotes in the group name check that it comes through storing, listing and running
  // unchanged. Friday is inserted before Monday so that the list order can be told from the
  // insertion order.
  Database->Execute(insert, {"5", "Venerdì", "10:30", "3", "Auto \"usate\"", "20", "1"});
  Database->Execute(insert, {"1", "Lunedì", "09:00", "1", "", "0", "0"});

  std::vector<ScheduledRunRequest> runs;
  PortalConnector mgm;
  mgm.PortalTag = "multigestionalemotori";
  mgm.PublishClasses = {"TPubblicaAnnunciomultigestionalemotori"};
  mgm.ScheduledRun = [&](const ScheduledRunRequest& run) { runs.push_back(run); };
  ASSERT_TRUE(RegisterPortalConnector(mgm));
  std::string label;
  ShowLabelTimerHook = [&](const std::string& text) { label = text; };
  bool autoup_allowed = true;
  SubitoAutoUpAllowedHook = [&](bool allowed) { autoup_allowed = allowed; };

  TForm_Schedule schedule;
  schedule.caricaSchedule();
  ASSERT_EQ(schedule.ListaSchedule->topLevelItemCount(), 2);
  // Monday comes first although it was stored second, so the list follows the day of the week.
  EXPECT_EQ(schedule.ListaSchedule->topLevelItem(0)->text(0).toStdString(), "Lunedì");
  EXPECT_EQ(schedule.ListaSchedule->topLevelItem(1)->text(4).toStdString(), "Auto \"usate\"");
  EXPECT_EQ(schedule.Ritardo->value(), 15);
  EXPECT_EQ(schedule.Schedule_Autostart->text().toStdString(), "Avvia automaticamente all'apertura di Brivolampex");

  schedule.BtSchedule_Avvia->click();
  EXPECT_FALSE(schedule.BtSchedule_Avvia->isEnabled());
  EXPECT_TRUE(schedule.BtSchedule_Interrompi->isEnabled());
  EXPECT_TRUE(schedule.Running());
  EXPECT_EQ(label, "Programmazione automatica degli annunci attivata.");
  // Starting the schedule also switches off the automatic renewal on Subito through the hook.
  EXPECT_FALSE(autoup_allowed);
  // A check every ten seconds sees the same minute several times, which is why an entry has to
  // remember that it has already run that day.
  EXPECT_EQ(schedule.TimerSchedule->interval(), 10000);

  const QDate friday(2024, 5, 3);
  // One minute before the entry's time nothing may start. The Monday entry is past its hour but
  // belongs to another day.
  schedule.ScheduleCheck(QDateTime(friday, QTime(10, 29)));
  EXPECT_TRUE(runs.empty());
  schedule.ScheduleCheck(QDateTime(friday, QTime(10, 30, 5)));
  // Ten seconds later the entry is still due, yet the count stays at one because it has run on
  // this date.
  schedule.ScheduleCheck(QDateTime(friday, QTime(10, 30, 15)));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Group, "Auto \"usate\"");
  EXPECT_EQ(runs[0].LastN, 20);
  EXPECT_EQ(runs[0].Pagina, "3");
  EXPECT_EQ(runs[0].LastBool, "1");
  // The date is new, so the entry may run again. At 11:00 it is half an hour late and runs all the
  // same: it is due from its time onwards, not only in that exact minute.
  schedule.ScheduleCheck(QDateTime(friday.addDays(7), QTime(11, 0)));
  EXPECT_EQ(runs.size(), 2u);  // the next week again

  schedule.BtSchedule_Interrompi->click();
  EXPECT_TRUE(schedule.BtSchedule_Avvia->isEnabled());
  EXPECT_FALSE(schedule.TimerSchedule->isActive());
  // Both hooks write to local variables, so they are removed before those go out of scope.
  ShowLabelTimerHook = nullptr;
  SubitoAutoUpAllowedHook = nullptr;
}

}  // namespace
