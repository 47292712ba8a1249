// The publishing room's commands whose local write fails: each says so in Italian, shows no
// success, and what was stored before is still there.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tuple>

#include "core/ad_status.h"
#include "core/database.h"
#include "publishing/form_abbina.h"
#include "publishing/publication_marks.h"
#include "publishing/publishing.h"
#include "publishing/services.h"
#include "support/connector_kit.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// The tests compare whole dialog texts with these, so a change of wording in the window must be
// made here too.
const char* const kNoRow = "Questo annuncio non ha una scheda per Idealista: salvalo di nuovo e riprova.";
const char* const kNotSaved = "Impossibile salvare l'abbinamento, riprova.";
const char* const kBusy = "Database occupato, riprova tra qualche secondo.";

struct AbbinaFaultCase {
  std::string Name;
  std::string Message;
  // Puts the fault in place for the click; the returned guard ends it.
  std::function<std::unique_ptr<LocalFaultGuard>()> Arrange;
};

// Limits the fault to the Idealista table of the database open at the time of the call, so it must
// run after the test databases are set up.
std::unique_ptr<LocalFaultGuard> Fault(LocalFault fault) {
  return std::make_unique<LocalFaultGuard>(fault,
                                           LocalFaultPlace{.db = Database.get(), .table = "table_idealista_annunci"});
}

// The cases are built before the test opens its databases, which is why each one carries a
// function to run later instead of a ready guard.
std::vector<AbbinaFaultCase> AbbinaFaultCases() {
  std::vector<AbbinaFaultCase> cases;
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    // A locked database is reported as busy, since trying again can help; the other write faults
    // share the general message.
    const std::string message = fault.Fault == LocalFault::LockBusy ? kBusy : kNotSaved;
    // The fault is copied into the closure, because the loop variable is gone by the time Arrange
    // runs.
    cases.push_back({fault.Name, message, [f = fault.Fault] { return Fault(f); }});
  }
  cases.push_back({"ad's row deleted meanwhile", kNoRow, [] {
                     // Nothing refuses the write in this case: the UPDATE simply has no row to
                     // hit. The empty guard fits the common return type and has nothing to end.
                     Database->Execute("DELETE FROM table_idealista_annunci WHERE idannuncio = ?", {"15"});
                     return std::unique_ptr<LocalFaultGuard>();
                   }});
  return cases;
}

// Joins the four columns into one text so a single comparison covers the whole pairing. A fresh
// row reads "|Pronto per la pubblicazione||", and a missing one "(none)".
std::string StoredRow(const std::string& ad_id) {
  ResultTable row = Database->Query(
      "SELECT adid, status, datapubblicazione, pagina FROM table_idealista_annunci WHERE idannuncio = ?", {ad_id});
  if (row.RowCount() == 0) return "(none)";
  return row.Field(0, "adid") + "|" + row.Field(0, "status") + "|" + row.Field(0, "datapubblicazione") + "|" +
         row.Field(0, "pagina");
}

TEST(CommandWriteFaultsTest, AbbinaOnIdealistaThatCannotStoreThePairingSaysSoAndStaysOpen) {
  for (const AbbinaFaultCase& fault : AbbinaFaultCases()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    TestDatabases databases{folder};
    ScriptedDialogs dialogs;
    // Ad 16 is never paired; it is there to show that a failed command leaves its neighbour's row
    // untouched.
    for (const char* ad : {"15", "16"})
      Database->Execute(
          "INSERT INTO table_idealista_annunci (idannuncio, status, adid, pagina, datapubblicazione) "
          "VALUES (?, ?, ?, ?, ?)",
          {ad, "Pronto per la pubblicazione", "", "", ""});
    const std::string before_other = StoredRow("16");
    // The loader puts a single candidate in the list, so the test can select it without any portal
    // being contacted.
    RegisterAbbinaConnector("idealista", {[](TForm_Abbina* w, const std::string&) {
                                            new QTreeWidgetItem(w->Lista, {"Trilocale", "05/03/2024 14.07.09",
                                                                           "120000 €", "", "98765"});
                                          },
                                          nullptr});
    TForm_Abbina window;
    window.PortalKey = "idealista";
    bool paired = false;
    window.OnPaired = [&](const std::string&, int) { paired = true; };
    window.Inizializza("15", "", 3);
    ASSERT_TRUE(window.isVisible());
    window.Lista->setCurrentItem(window.Lista->topLevelItem(0));
    const std::string before = StoredRow("15");
    {
      std::unique_ptr<LocalFaultGuard> guard = fault.Arrange();
      // Read after the fault is in place, because the deleted row case changes the stored state
      // itself. There the value is "(none)", so the click must not create the row anew either.
      const std::string expected_after = StoredRow("15");
      QTest::mouseClick(window.BtAbbina, Qt::LeftButton);
      EXPECT_EQ(StoredRow("15"), expected_after);
    }
    EXPECT_TRUE(dialogs.WasAsked(fault.Message)) << testing::PrintToString(dialogs.Texts());
    // One message per failed click: a second dialog, for instance one reporting success, would
    // break this.
    EXPECT_EQ(dialogs.Count(), 1u);
    EXPECT_FALSE(paired);
    EXPECT_TRUE(window.isVisible());
    // The deleted row case is left out because its row was removed on purpose after the first
    // reading.
    if (fault.Message != kNoRow) EXPECT_EQ(StoredRow("15"), before);
    EXPECT_EQ(StoredRow("16"), before_other);
    UnregisterAbbinaConnectors();
  }
}

// Queues a waiting job whose stored status is already Publishing. The list row is set before
// queueing, and -1 means the job has no row on screen.
PublishJob QueueJob(const std::string& tag, const std::string& ad_id, int list_row) {
  auto job = std::make_shared<TPubblicaAnnuncioPortale>();
  job->PortalTag = tag;
  job->AdId = ad_id;
  job->ListRow = list_row;
  job->DelaySeconds = 600;
  KitDatabase::SetStatus(tag, ad_id, AdStatus::Publishing);
  AddToPublishQueue(job);
  return job;
}

TEST(CommandWriteFaultsTest, AnnullaTuttoSaysWhenTheDroppedJobsStatusesCouldNotBeStored) {
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    // The loop runs all faults inside one test, so the globals are reset by hand on each turn
    // instead of by a fixture.
    UnregisterPortalConnectors();
    PublishQueue.clear();
    KitDatabase db;
    ScriptedDialogs dialogs;
    std::vector<std::tuple<int, std::string, std::string>> rows_shown;
    MainWindowService().SetRowText = [&](int row, const std::string& ad, int, const std::string& text) {
      rows_shown.emplace_back(row, ad, text);
      return true;
    };
    CurrentPortal = "autoscout24";
    ListReloadedFlag = false;
    const std::string car = db.Ad("2").Id;
    const std::string flat = db.Ad("7").Id;
    QueueJob("autoscout24", car, 3);
    QueueJob("autoscout24", flat, 4);
    // Another portal's table takes its status as usual.
    QueueJob("sitoweb", car, -1);
    {
      // The guard ends with this block, so the fault covers the cancel alone and the checks below
      // read a database that works again.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = StatusRowTable("autoscout24")});
      BtAnnullaTuttoClick();
    }
    // The jobs leave the queue even when their statuses cannot be stored; the failure concerns the
    // rows, not the cancelling.
    EXPECT_TRUE(PublishQueue.empty());
    // A full disk refuses every table's write, a trigger only its own table's.
    const bool all_refused = fault.Fault == LocalFault::DiskFull;
    EXPECT_EQ(KitDatabase::Status("sitoweb", car), all_refused ? AdStatus::Publishing : AdStatus::PublishError);
    if (fault.Fault == LocalFault::LockBusy) {
      // The lock is only waited for: the statuses are stored.
      EXPECT_EQ(dialogs.Count(), 0u);
      EXPECT_EQ(KitDatabase::Status("autoscout24", car), AdStatus::PublishError);
      // The two rows are those of the autoscout24 jobs; the sitoweb job has no row and belongs to
      // a portal that is not shown.
      EXPECT_EQ(rows_shown.size(), 2u);
    } else {
      // The number counts refused writes. With a full disk all three jobs fail, giving 3;
      // otherwise the sitoweb row is stored and only the two autoscout24 ones fail, giving 2.
      EXPECT_TRUE(dialogs.WasAsked("Le pubblicazioni in coda sono state annullate, ma non è stato possibile salvare "
                                   "lo stato di " + std::string(all_refused ? "3" : "2") +
                                   " annunci, che risultano ancora in corso."))
          << testing::PrintToString(dialogs.Texts());
      EXPECT_EQ(dialogs.Count(), 1u);
      EXPECT_EQ(KitDatabase::Status("autoscout24", car), AdStatus::Publishing);
      EXPECT_EQ(KitDatabase::Status("autoscout24", flat), AdStatus::Publishing);
      // The list does not show an error status that was not stored.
      EXPECT_TRUE(rows_shown.empty()) << rows_shown.size();
    }
    MainWindowService().SetRowText = nullptr;
    CurrentPortal = "subito";
    PublishQueue.clear();
    UnregisterPortalConnectors();
  }
}

// The seller answers No to publishing again an ad whose last publication was interrupted.
TEST(CommandWriteFaultsTest, RefusingToRepublishAnInterruptedAdSaysWhenItsStatusCouldNotBeStored) {
  const std::string question =
      "L'ultima pubblicazione dell'annuncio \"Golf\" su AutoScout24 è stata interrotta: l'annuncio potrebbe essere "
      "già online.\r\n\r\nPubblicarlo di nuovo?";
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    UnregisterPortalConnectors();
    PublishQueue.clear();
    RunningPublishers.clear();
    JobPreparationDone = true;
    KitDatabase db;
    ScriptedDialogs dialogs;
    // The answer has to be waiting before the dispatch, which asks its question during the call.
    dialogs.PushAnswer(platform::Answer::No);
    std::vector<std::string> rows_shown;
    MainWindowService().SetRowText = [&](int, const std::string&, int, const std::string& text) {
      rows_shown.push_back(text);
      return true;
    };
    CurrentPortal = "autoscout24";
    ListReloadedFlag = false;
    int started = 0;
    PortalConnector connector = EmptyPortalConnector("autoscout24");
    // Counts publications that really start; after a No the count must stay at zero.
    connector.Routes.push_back({nullptr, [&](PublishJob) { ++started; }});
    ASSERT_TRUE(RegisterPortalConnector(connector));
    const std::string car = db.Ad("2").Id;
    // Leaves a publication marked as under way while none is running, which is how an interrupted
    // one looks to the dispatcher and what leads to the question.
    ASSERT_TRUE(MarkPublicationUnderWay("autoscout24", car));
    PublishJob job = QueueJob("autoscout24", car, 3);
    // QueueJob sets a 600 second wait; zero makes the job due at the single dispatch below. The
    // job is shared with the queue, so changes made after queueing still count.
    job->DelaySeconds = 0;
    job->Title = "Golf";
    {
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = StatusRowTable("autoscout24")});
      DispatchPublicationQueue();
    }
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(PublishQueue.empty());
    // Refusing does not settle whether the ad went online, so the mark stays, whether or not the
    // status could be stored.
    EXPECT_TRUE(PublicationMarked("autoscout24", car));
    // Stops here when no dialog was shown, as the next line reads the first text.
    ASSERT_GE(dialogs.Count(), 1u);
    EXPECT_EQ(dialogs.Texts()[0], question);
    // A lock is waited out, so the question is the only dialog and the interrupted status reaches
    // both the table and the list.
    if (fault.Fault == LocalFault::LockBusy) {
      EXPECT_EQ(dialogs.Count(), 1u);
      EXPECT_EQ(KitDatabase::Status("autoscout24", car), AdStatus::PublishInterrupted);
      EXPECT_EQ(rows_shown, std::vector<std::string>{AdStatus::PublishInterrupted});
    } else {
      // Comparing the full list also fixes the order: first the question, then the message about
      // the status that could not be stored.
      EXPECT_EQ(dialogs.Texts(),
                (std::vector<std::string>{question, "Impossibile salvare lo stato dell'annuncio \"Golf\" su "
                                                    "AutoScout24, che risulta ancora in corso."}));
      EXPECT_EQ(KitDatabase::Status("autoscout24", car), AdStatus::Publishing);
      EXPECT_TRUE(rows_shown.empty());
    }
    // The mark outlives the refusal, so it is removed by hand before the next fault runs.
    ClearPublicationMark("autoscout24", car);
    MainWindowService().SetRowText = nullptr;
    CurrentPortal = "subito";
    PublishQueue.clear();
    UnregisterPortalConnectors();
  }
}

}  // namespace
