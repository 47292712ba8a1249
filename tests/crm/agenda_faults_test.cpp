// The agenda's commands against the table of local faults: a delete, a "read" mark or a postpone
// that could not be written says so, shows no success and keeps the note as it was; cloud
// settings that could not be saved say where and stay in their window.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

#include "core/ini_file.h"
#include "core/settings_values.h"
#include "crm/agenda_data.h"
#include "crm/agenda_forms.h"
#include "crm/crm.h"
#include "crm_test_support.h"
#include "support/local_faults.h"

namespace {

constexpr const char* kDeleteAsk = "Eliminare definitivamente questa nota?";
constexpr const char* kBusy = "Database occupato, riprova tra qualche secondo.";

QDateTime At(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }

std::string AddDueNote() {
  AgendaNote n;
  n.oggetto = "Chiamare Rossi";
  n.nota = "per il preventivo";
  n.data = "2024-03-05 15.00.00";
  n.suono = "0";
  n.avvisaprima = "0";
  n.colore = "clBlack";
  return WriteNote(*Database, "??", n);
}

std::string Agenda() {
  ResultTable t = Database->Query("SELECT * FROM table_agenda ORDER BY id");
  std::string rows;
  for (int r = 0; r < t.RowCount(); ++r) {
    for (int c = 0; c < t.ColumnCount(); ++c) rows += t.Field(r, c) + "|";
    rows += "\n";
  }
  return rows;
}

int VisibleAlerts() {
  int n = 0;
  for (auto& w : OpenAgendaAlerts) n += w && w->isVisible();
  return n;
}

struct Command {
  const char* name;
  // Clicks the command's control for the note; the reminder of the note is open.
  std::function<void(ScriptedDialogs&, const std::string& id)> click;
  std::vector<std::string> failed;  // the dialogs of a failed write
  std::vector<std::string> busy;    // the dialogs while another writer holds the database
  bool busy_writes;                 // the command waits for the other writer and then writes
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"elimina la nota",
       [](ScriptedDialogs& dialogs, const std::string& id) {
         AgendaWindow().OpenNote(id);
         ASSERT_EQ(AgendaWindow().OpenNoteEditors.size(), 1u);
         dialogs.PushAnswer(platform::Answer::Yes);
         QTest::mouseClick(AgendaWindow().OpenNoteEditors[0]->BtDelete, Qt::LeftButton);
       },
       {kDeleteAsk, "Si è verificato un errore durante l'eliminazione della nota!"},
       {kDeleteAsk, kBusy},
       false},
      {"segna come già letta",
       [](ScriptedDialogs&, const std::string&) {
         QTest::mouseClick(OpenAgendaAlerts[0]->BtChecked, Qt::LeftButton);
       },
       {"Si è verificato un errore: la nota non è stata segnata come già letta."},
       {},
       true},
      {"posponi 5 minuti",
       [](ScriptedDialogs& dialogs, const std::string&) {
         dialogs.PushAnswer(platform::Answer::Yes);
         QTest::mouseClick(OpenAgendaAlerts[0]->BtPost5, Qt::LeftButton);
       },
       {"Posporre di 5 minuti questa nota in agenda?", "Si è verificato un errore: la nota non è stata posposta."},
       {"Posporre di 5 minuti questa nota in agenda?"},
       true},
  };
  return commands;
}

class AgendaFaults : public CrmTest {
 protected:
  AgendaFaults() { CrmTiming() = AgendaTiming(); }
  ~AgendaFaults() override {
    CloseAll();
    CrmTiming() = AgendaTiming();
  }
  static void CloseAll() {
    for (auto& w : std::vector<QPointer<TForm_AlertAgenda>>(OpenAgendaAlerts))
      if (w) delete w.data();
    OpenAgendaAlerts.clear();
    delete Form_Agenda;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

}  // namespace

TEST_F(AgendaFaults, AFailedNoteWriteSaysSoAndKeepsTheNote) {
  CrmTiming().Now = At("2024-03-05 15:10:00");
  for (const Command& command : Commands()) {
    for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
      SCOPED_TRACE(std::string(command.name) + ": " + fault.Name);
      Database->Execute("DELETE FROM table_agenda");
      const std::string id = AddDueNote();
      AgendaWindow().CheckAlert();
      ASSERT_EQ(VisibleAlerts(), 1);
      const std::string before = Agenda();
      ScriptedDialogs dialogs;
      {
        LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_agenda"});
        command.click(dialogs, id);
      }
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (fault.Fault == LocalFault::LockBusy) {
        EXPECT_EQ(dialogs.Texts(), command.busy);
        if (command.busy_writes) EXPECT_NE(Agenda(), before);
        else EXPECT_EQ(Agenda(), before);
      } else {
        EXPECT_EQ(dialogs.Texts(), command.failed);
        EXPECT_EQ(Agenda(), before);
      }
      const bool kept = fault.Fault != LocalFault::LockBusy || !command.busy_writes;
      if (kept && !command.busy_writes) {
        // The editor stays open for another try, and so does the note's reminder.
        ASSERT_EQ(AgendaWindow().OpenNoteEditors.size(), 1u);
        EXPECT_TRUE(AgendaWindow().OpenNoteEditors[0]->isVisible());
        EXPECT_EQ(VisibleAlerts(), 1);
      }
      if (kept) {
        // The unanswered note comes back at the next check.
        for (auto& w : std::vector<QPointer<TForm_AlertAgenda>>(OpenAgendaAlerts))
          if (w) delete w.data();
        AgendaWindow().CheckAlert();
        EXPECT_EQ(VisibleAlerts(), 1);
      }
      CloseAll();
    }
  }
}

TEST_F(AgendaFaults, CloudSettingsNotSavedSayWhereAndKeepTheKeyInTheWindow) {
  // The settings file's place is fixed: a folder can take it, or the disk can be full.
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::FileIsFolder, LocalFault::DiskFull})) {
    SCOPED_TRACE(fault.Name);
    {
      IniFile ini(SettingsFilePath());
      ini.WriteString("Agenda", "utente", "vecchio");
      ini.WriteString("Agenda", "key", std::string(300, 'k'));
      ini.WriteString("Altro", "riempitivo", std::string(600, 'x'));  // a file past the size limit
      ASSERT_TRUE(ini.Save(SettingsFilePath()));
    }
    const std::string before = TempDataFolder::Read(SettingsFilePath());
    ScriptedDialogs dialogs;
    TForm_AgendaCloud& cloud = AgendaCloudWindow();
    cloud.show();
    cloud.Cloud_User->clear();
    QTest::keyClicks(cloud.Cloud_User, "mario");
    cloud.Cloud_Key->clear();  // a new key is made without a question
    QTest::mouseClick(cloud.Label4, Qt::LeftButton);
    const QString key = cloud.Cloud_Key->toPlainText();
    ASSERT_GE(key.size(), 256);
    {
      LocalFaultGuard guard(fault.Fault, {.file = SettingsFilePath()});
      QTest::mouseClick(cloud.BtSalva, Qt::LeftButton);
    }
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Impossibile salvare le impostazioni del cloud nel file:\r\n" + SettingsFilePath() +
                                                        "\r\nLa chiave non è stata memorizzata."});
    EXPECT_TRUE(cloud.isVisible());
    EXPECT_EQ(cloud.Cloud_Key->toPlainText(), key);
    if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(SettingsFilePath()), before);

    // The fault gone, the same click stores the new key and closes the window.
    QTest::mouseClick(cloud.BtSalva, Qt::LeftButton);
    EXPECT_EQ(dialogs.Count(), 1u);
    EXPECT_FALSE(cloud.isVisible());
    IniFile ini(SettingsFilePath());
    EXPECT_EQ(ini.ReadString("Agenda", "utente"), "mario");
    EXPECT_EQ(ini.ReadString("Agenda", "key"), key.toStdString());
  }
}

TEST_F(AgendaFaults, ANoteColourNotKeptAsTheDefaultIsToldAfterTheNoteIsSaved) {
  // A folder takes the settings file's place (a full disk would stop the note itself first).
  CrmTiming().Now = At("2024-03-06 09:00:00");
  ShowAgenda();
  TForm_Agenda& a = AgendaWindow();
  QTest::mouseClick(a.AddDay[2], Qt::LeftButton);  // today
  TForm_AddAgenda* editor = a.findChild<TForm_AddAgenda*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor->Oggetto, "Richiamare");
  QTest::mouseClick(editor->PanelColore, Qt::LeftButton);
  QTest::mouseClick(editor->ColorGrid->findChild<QPushButton*>("Colore8"), Qt::LeftButton);  // red
  {
    LocalFaultGuard guard(LocalFault::FileIsFolder, {.file = SettingsFilePath()});
    QTest::mouseClick(editor->BtSalva, Qt::LeftButton);
  }
  EXPECT_EQ(dialogs_.Texts(), (std::vector<std::string>{
                                  "Operazione completata!\r\nNota aggiunta con successo in agenda.",
                                  "La nota è stata salvata, ma non è stato possibile memorizzare il colore come "
                                  "predefinito nel file:\r\n" + SettingsFilePath()}));
  ResultTable t = Database->Query("SELECT oggetto, colore FROM table_agenda");
  ASSERT_EQ(t.RowCount(), 1);
  EXPECT_EQ(t.Field(0, 0), "Richiamare");
  EXPECT_EQ(t.Field(0, 1), "clRed");
}
