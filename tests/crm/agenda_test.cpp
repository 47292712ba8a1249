/*
 * Drives the agenda through its real windows: week view, note editor, reminders, postponing, alert
 * sound and the cloud copy. A test typically writes rows into table_agenda, fixes the clock in
 * CrmTiming().Now, calls ShowAgenda, CheckAlert or StartCheckAgenda, then reads the windows, the
 * dialogs recorded in dialogs_ and the table itself. The clock has to be set before the call that
 * looks at it, and an answer has to be pushed before the click that raises its question.
 * OpenAgendaAlerts, Form_Agenda, the timing and the cloud settings window live outside the
 * fixture, so whatever a test leaves in them must be put back.
 */
#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <atomic>
#include <mutex>
#include <optional>

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>

#include "core/log.h"
#include "platform/app_paths.h"

#include "core/ini_file.h"
#include "core/encoding.h"
#include "core/settings_values.h"
#include "crm/agenda_data.h"
#include "crm/agenda_forms.h"
#include "crm/crm.h"
#include "crm/customers_forms.h"
#include "crm_test_support.h"
#include "publishing/main_window_areas.h"
#include "support/bad_answers.h"
#include "support/date_typing.h"
#include "support/fake_http_server.h"
#include "support/fake_portal.h"

namespace {

// Goes through WriteNote rather than a plain INSERT, so the rows have the same form as the ones
// the program writes. The defaults give a silent note with no advance notice: a lead of "0"
// minutes, and sound "0" where "-1" turns it on.
std::string AddNote(const std::string& oggetto, const std::string& data, const std::string& lead = "0",
                    const std::string& suono = "0", const std::string& nota = "", const std::string& userid = "") {
  AgendaNote n;
  n.oggetto = oggetto;
  n.nota = nota;
  n.data = data;
  n.suono = suono;
  n.avvisaprima = lead;
  n.userid = userid;
  n.colore = "clBlack";
  return WriteNote(*Database, "??", n);
}

// The clock text has colons in its time while the stored notes have dots, as in "15.00.00". A text
// that does not fit the format gives an invalid QDateTime, not an error.
QDateTime At(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss"); }

// Walks a copy of the list, so the loop holds even if a window's destructor changes
// OpenAgendaAlerts. The QPointer test skips windows that are already gone, and the final clear
// drops the null entries they leave.
void CloseAlerts() {
  for (auto& w : std::vector<QPointer<TForm_AlertAgenda>>(OpenAgendaAlerts))
    if (w) delete w.data();
  OpenAgendaAlerts.clear();
}

// Adds 1 for a window that still exists and is visible, 0 otherwise. The pointer is tested first
// because OpenAgendaAlerts can hold entries whose window was deleted.
int VisibleAlerts() {
  int n = 0;
  for (auto& w : OpenAgendaAlerts) n += w && w->isVisible();
  return n;
}

}  // namespace

class AgendaTest : public CrmTest {
 protected:
  // Starts each test from the default clock and intervals, whatever an earlier test set.
  AgendaTest() { CrmTiming() = AgendaTiming(); }
  // Runs before the CrmTest destructor, so the reminders and the agenda form are gone before the
  // base class takes down its own part. Deleting Form_Agenda does nothing when it is null, which
  // covers tests that open no agenda.
  ~AgendaTest() override {
    CloseAlerts();
    CrmTiming() = AgendaTiming();
    SetAlertSoundHook(nullptr);
    delete Form_Agenda;
  }
};

// The label covers the seven days from the given Monday. 30 December 2024 runs to 5 January 2025,
// so both years are written; 30 September runs to 6 October, so the year appears once; 4 March
// stays within its month. For the bands, 08:00:00 already belongs to band 2 while one second
// earlier is band 1, and the last second of the day has band 0 to itself rather than following
// 20:00 in band 8.
TEST(AgendaWeek, MonthLabelsAndBands) {
  EXPECT_EQ(AgendaMonthLabel(QDate(2024, 12, 30)), "Dicembre 2024, Gennaio 2025");
  EXPECT_EQ(AgendaMonthLabel(QDate(2024, 9, 30)), "Settembre, Ottobre 2024");
  EXPECT_EQ(AgendaMonthLabel(QDate(2024, 3, 4)), "Marzo 2024");
  EXPECT_EQ(AgendaBand(QTime(7, 59, 59)), 1);
  EXPECT_EQ(AgendaBand(QTime(8, 0, 0)), 2);
  EXPECT_EQ(AgendaBand(QTime(11, 59, 0)), 3);
  EXPECT_EQ(AgendaBand(QTime(20, 0, 0)), 8);
  EXPECT_EQ(AgendaBand(QTime(23, 59, 59)), 0);
}

// The five notes between 10.00 and 11.59 share one cell and are added out of order, so the
// expected captions also prove the sorting. The note at 23.59.59 falls in another band of the same
// day and must not be counted with them.
TEST_F(AgendaTest, FullCellShowsMoreAndListsEveryNote) {
  for (const char* t : {"10.50.00", "10.10.00", "11.59.00", "10.00.00", "11.00.00"})
    AddNote(std::string("Nota ") + t, std::string("2024-03-05 ") + t);
  AddNote("Notte", "2024-03-05 23.59.59");
  AddNote("Suono", "2024-03-06 09.00.00", "0", "-1");
  // Monday 4 March, so the week drawn is 4 to 10 March and holds both the Tuesday and the
  // Wednesday notes.
  CrmTiming().Now = At("2024-03-04 09:00:00");
  ShowAgenda();
  TForm_Agenda& a = AgendaWindow();
  EXPECT_EQ(a.Meselabel->text().toStdString(), "Marzo 2024");
  EXPECT_EQ(a.DayLabels[1]->text().toStdString(), "Martedì 5");
  // Four labels for five notes: the first three notes and the "...Altro" label that stands for the
  // rest.
  ASSERT_EQ(a.AgendaCountCellNotes("05/03/2024", 3), 4);
  std::vector<std::string> captions;
  AgendaClickLabel* more = nullptr;
  for (const TGiorni& c : a.AgendaCells)
    if (c.day == "05/03/2024") {
      captions.push_back(c.label->text().toStdString());
      if (c.more) more = c.label;
    }
  EXPECT_EQ(captions, (std::vector<std::string>{"10:00 - Nota 10.00.00", "10:10 - Nota 10.10.00",
                                                "10:50 - Nota 10.50.00", "...Altro"}));
  for (const TGiorni& c : a.AgendaCells)
    if (c.day == "06/03/2024") {
      ASSERT_NE(c.bell, nullptr);
      // Wednesday is column 2 counting from zero: 54 + 130 * 2 = 314, and 14 more pixels leave
      // room for the bell, so the label starts at 328.
      EXPECT_EQ(c.label->x(), 54 + 130 * 2 + 14);
    }
  ASSERT_NE(more, nullptr);
  QTest::mouseClick(more, Qt::LeftButton);
  // The panel lists the whole cell, the three notes already drawn included. Its rows write the
  // time with a dot, the cell captions with a colon.
  ASSERT_EQ(a.ListaNote->topLevelItemCount(), 5);
  EXPECT_EQ(a.ListaNote->topLevelItem(0)->text(0).toStdString(), "10.00 - Nota 10.00.00");
  EXPECT_EQ(a.ListaNote->topLevelItem(4)->text(0).toStdString(), "11.59 - Nota 11.59.00");
  EXPECT_EQ(a.DataLabel->text().toStdString(), "Martedì 05/03/2024");
  QTest::mouseClick(a.BtWeekFow, Qt::LeftButton);
  // No note falls in the following week, so an empty list shows that the labels of the week before
  // were removed and not merely hidden.
  EXPECT_TRUE(a.AgendaCells.empty());
}

// Five long subjects in one cell give three shortened captions and an "...Altro" label. The second
// note has a sound, so the narrower label beside a bell is covered too.
TEST_F(AgendaTest, LongCaptionsEndInAnEllipsisAndTheNotesPanelMovesWithTheMouse) {
  const std::string long_subject = "Appuntamento con il signor Bartolomeo Rossi per la Fiat Panda";
  AddNote(long_subject, "2024-03-05 10.00.00");
  AddNote(long_subject + " bis", "2024-03-05 10.05.00", "0", "-1");
  for (const char* t : {"10.10.00", "10.20.00", "10.30.00"}) AddNote(long_subject + " " + t, std::string("2024-03-05 ") + t);
  CrmTiming().Now = At("2024-03-04 09:00:00");
  ShowAgenda();
  TForm_Agenda& a = AgendaWindow();
  AgendaClickLabel* more = nullptr;
  int drawn = 0;
  for (const TGiorni& c : a.AgendaCells) {
    // The "...Altro" label is never shortened: it must be at least as wide as its own text, and
    // the checks on the ellipsis below do not apply to it.
    if (c.more) {
      more = c.label;
      EXPECT_GE(c.label->width(), c.label->fontMetrics().horizontalAdvance(c.label->text()));
      continue;
    }
    ++drawn;
    // The first line of the tooltip holds the full caption, which gives the text to compare the
    // shortened label with.
    const QString caption = c.label->toolTip().section("\r\n", 0, 0);
    EXPECT_TRUE(caption.contains(QString::fromStdString(long_subject)));
    // The text shown fits its label and says that it goes on.
    EXPECT_TRUE(c.label->text().endsWith(QChar(0x2026))) << c.label->text().toStdString();
    // Without its last character, the ellipsis, the shown text must be an exact beginning of the
    // full caption.
    EXPECT_TRUE(caption.startsWith(c.label->text().chopped(1)));
    EXPECT_LE(c.label->fontMetrics().horizontalAdvance(c.label->text()), c.label->width());
    // A bell takes 14 pixels from the label, hence 123 - 14 = 109.
    EXPECT_LE(c.label->width(), c.bell ? 109 : 123);
    EXPECT_GE(c.label->height(), c.label->fontMetrics().height());
  }
  EXPECT_EQ(drawn, 3);
  ASSERT_NE(more, nullptr);
  QTest::mouseClick(more, Qt::LeftButton);
  ASSERT_TRUE(a.PanelNote->isVisible());
  ASSERT_EQ(a.ListaNote->topLevelItemCount(), 5);
  // Over the grid, not docked in the window's layout, every row whole.
  EXPECT_EQ(a.layout()->indexOf(a.PanelNote), -1);
  for (int i = 0; i < a.ListaNote->topLevelItemCount(); ++i)
    EXPECT_GE(a.ListaNote->columnWidth(0),
              a.ListaNote->fontMetrics().horizontalAdvance(a.ListaNote->topLevelItem(i)->text(0)));
  // With the check above it, this bounds the column on both sides: wide enough for the longest
  // row, yet no wider than the visible part of the list, so nothing needs sideways scrolling.
  EXPECT_LE(a.ListaNote->columnWidth(0), a.ListaNote->viewport()->width());
  EXPECT_LE(a.PanelNote->geometry().right(), a.width());
  // Pressed and dragged, it follows the mouse and stays where it was left.
  const QPoint start = a.PanelNote->pos();
  // The point inside the panel where the mouse takes hold. The panel has to move by the distance
  // from this point, not jump so that its corner lands under the mouse.
  const QPoint grip(10, 5);
  QTest::mousePress(a.PanelNote, Qt::LeftButton, {}, grip);
  QTest::mouseMove(a.PanelNote, grip + QPoint(-120, 60));
  // Positions are relative to the panel, which has moved by now, so this point lies a further
  // (-120, 60) away on the screen. The next check therefore also shows that the release itself
  // does not move the panel again.
  QTest::mouseRelease(a.PanelNote, Qt::LeftButton, {}, grip + QPoint(-120, 60));
  EXPECT_EQ(a.PanelNote->pos(), start + QPoint(-120, 60));
  QTest::mouseClick(a.ImageClose, Qt::LeftButton);
  EXPECT_FALSE(a.PanelNote->isVisible());
  QTest::mouseClick(more, Qt::LeftButton);
  // Closing and reopening must not put the panel back where it first appeared.
  EXPECT_EQ(a.PanelNote->pos(), start + QPoint(-120, 60));
}

// Follows one note through the editor: the question for a past day, the refused empty subject, the
// choice of a customer from the drop-down list, the saved row, and then a second edit that
// replaces the customer with free text.
TEST_F(AgendaTest, NoteEditorAddsEditsAndLinksACustomer) {
  const std::string customer = AddCustomer("Rossi", "Mario", "+393331234567", "", "Roma");
  CrmTiming().Now = At("2024-03-06 09:00:00");
  ShowAgenda();
  TForm_Agenda& a = AgendaWindow();
  // Refusing the question must leave no editor behind; otherwise the findChild further down could
  // return the one for Monday.
  dialogs_.PushAnswer(platform::Answer::No);
  QTest::mouseClick(a.AddDay[0], Qt::LeftButton);  // Monday, yesterday
  EXPECT_TRUE(dialogs_.WasAsked(
      "Sembra che tu stia inserendo una nota in agenda anteriore alla data odierna, sicuro di voler continuare?"));
  // The count is taken before the click, because WasAsked would still find the question asked for
  // Monday.
  const size_t asked = dialogs_.Count();
  QTest::mouseClick(a.AddDay[2], Qt::LeftButton);  // today: no question
  EXPECT_EQ(dialogs_.Count(), asked);
  TForm_AddAgenda* editor = a.findChild<TForm_AddAgenda*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Ora->time(), QTime(12, 0));
  // Saving is refused while the subject is empty, and the editor stays open: the typing that
  // follows goes into the same window.
  QTest::mouseClick(editor->BtSalva, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.WasAsked("L'oggetto della nota è obbligatorio!"));
  QTest::keyClicks(editor->Oggetto, "Appuntamento \"auto\"");
  editor->Ora->setTime(QTime(9, 5));
  // The digits come from the middle of the stored number +393331234567, so the search has to match
  // inside the number and not only at its start.
  QTest::keyClicks(editor->Utente, "3331");
  ASSERT_FALSE(editor->ListaDrop->isHidden());
  ASSERT_EQ(editor->ListaDrop->topLevelItemCount(), 1);
  // Down takes the keyboard from the field into the list and Return picks the row, so the second
  // key is sent to ListaDrop and not to the field.
  QTest::keyClick(editor->Utente, Qt::Key_Down);
  QTest::keyClick(editor->ListaDrop, Qt::Key_Return);
  EXPECT_EQ(editor->Utente->text().toStdString(), "Rossi Mario - Roma");
  QTest::mouseClick(editor->BtSalva, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.WasAsked("Operazione completata!\r\nNota aggiunta con successo in agenda."));
  ResultTable t = Database->Query("SELECT id, oggetto, data, suono, avvisaprima, userid FROM table_agenda");
  ASSERT_EQ(t.RowCount(), 1);
  EXPECT_EQ(t.Field(0, 1), "Appuntamento \"auto\"");
  EXPECT_EQ(t.Field(0, 2), "2024-03-06 09.05.00");
  // Sound on and a lead of 15 minutes were not touched in the test: they are the values a new
  // editor starts with.
  EXPECT_EQ(t.Field(0, 3), "-1");
  EXPECT_EQ(t.Field(0, 4), "15");
  // The row keeps the customer's id, not the text shown in the field. Reopening the note has to
  // turn that id back into "Rossi Mario - Roma".
  EXPECT_EQ(t.Field(0, 5), customer);
  ASSERT_EQ(a.AgendaCells.size(), 1u);

  // Clicking the label twice gives one editor; free text for the customer is kept.
  QTest::mouseClick(a.AgendaCells[0].label, Qt::LeftButton);
  // The second click has to reuse the window opened by the first, so that two editors never hold
  // different versions of one note.
  QTest::mouseClick(a.AgendaCells[0].label, Qt::LeftButton);
  ASSERT_EQ(a.OpenNoteEditors.size(), 1u);
  TForm_AddAgenda* open = a.OpenNoteEditors[0];
  EXPECT_EQ(open->Utente->text().toStdString(), "Rossi Mario - Roma");
  open->Utente->clear();
  QTest::keyClicks(open->Utente, "Signora del piano");
  QTest::mouseClick(open->BtSalva, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.WasAsked("Operazione completata!\r\nNota modificata con successo in agenda."));
  // userid holds either a customer's id or whatever was typed, so text that matches no customer is
  // stored as it is.
  EXPECT_EQ(Database->Query("SELECT userid FROM table_agenda").Scalar(), "Signora del piano");
}

// The colour is written under its name, "clRed" for (255, 0, 0), the same form that the colore
// column of a note uses.
TEST_F(AgendaTest, ChosenColourBecomesTheDefaultInTheSettingsFile) {
  TForm_AddAgenda::SalvaColoreNota(QColor(255, 0, 0));
  IniFile ini(SettingsFilePath());
  EXPECT_EQ(ini.ReadString("Note", "colore"), "clRed");
}

TEST_F(AgendaTest, ReminderComesBackAfterARestartUntilItIsAnswered) {
  const std::string id = AddNote("Chiamare", "2024-03-05 15.00.00", "15", "0", "Testo", "");
  AddNote("Altra", "2024-03-05 18.00.00", "0");
  // The note at 15.00 with a lead of 15 minutes falls due at 14:45:00. The check at exactly that
  // second must show nothing and the one a second later must show the reminder.
  CrmTiming().Now = At("2024-03-05 14:45:00");
  AgendaWindow().CheckAlert();
  EXPECT_EQ(VisibleAlerts(), 0);  // due strictly after 14:45:00
  CrmTiming().Now = At("2024-03-05 14:45:01");
  StartCheckAgenda();
  ASSERT_EQ(VisibleAlerts(), 1);
  TForm_AlertAgenda* alert = OpenAgendaAlerts[0];
  EXPECT_EQ(alert->NoteId, id);
  EXPECT_EQ(alert->GiornoLabel->text().toStdString(), "Giorno : 05/03/2024");
  EXPECT_EQ(alert->OraLabel->text().toStdString(), "Ora : 15.00");
  EXPECT_TRUE(alert->ClienteLabel->isHidden());
  EXPECT_TRUE(AgendaWindow().CheckAgenda->isActive());
  AgendaWindow().CheckAlert();
  EXPECT_EQ(VisibleAlerts(), 1);  // never two windows for one note

  // The program ends with the reminder unanswered: at the next start it is shown again.
  for (int start = 0; start < 2; ++start) {
    // Stands in for a restart: every window is destroyed and only the database carries over, so
    // whether a reminder comes back depends on the row alone. Two rounds show that being displayed
    // does not count as being answered.
    CloseAlerts();
    delete Form_Agenda;
    StartCheckAgenda();
    ASSERT_EQ(VisibleAlerts(), 1) << start;
    EXPECT_EQ(OpenAgendaAlerts[0]->NoteId, id);
  }
  // Marked as read, it stays away, after a restart too.
  QTest::mouseClick(OpenAgendaAlerts[0]->BtChecked, Qt::LeftButton);
  EXPECT_EQ(VisibleAlerts(), 0);
  CloseAlerts();
  delete Form_Agenda;
  StartCheckAgenda();
  EXPECT_EQ(VisibleAlerts(), 0);
  // The other note still comes when due.
  CrmTiming().Now = At("2024-03-05 18:00:01");
  AgendaWindow().CheckAlert();
  ASSERT_EQ(VisibleAlerts(), 1);
  // The new window must belong to the 18.00 note; the one marked as read would also be due at this
  // hour.
  EXPECT_NE(OpenAgendaAlerts.back()->NoteId, id);
}

// Postponing at 15:10 by five minutes leaves two rows: the original, now answered, and a copy for
// 15.15. After the restart the first check runs at 15:10, when the original would be due if it
// were still open, so zero windows proves that it was closed.
TEST_F(AgendaTest, PostponedReminderComesBackOnlyAsItsCopy) {
  const std::string id = AddNote("Chiamare", "2024-03-05 15.00.00", "0");
  CrmTiming().Now = At("2024-03-05 15:10:00");
  AgendaWindow().CheckAlert();
  ASSERT_EQ(VisibleAlerts(), 1);
  dialogs_.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(OpenAgendaAlerts[0]->BtPost5, Qt::LeftButton);
  CloseAlerts();
  delete Form_Agenda;
  StartCheckAgenda();
  EXPECT_EQ(VisibleAlerts(), 0);  // the copy is due after 15:15
  CrmTiming().Now = At("2024-03-05 15:15:01");
  // Runs the start twice, because the unanswered copy has to return after each one, and each time
  // with an id other than the original's.
  for (int start = 0; start < 2; ++start) {
    CloseAlerts();
    delete Form_Agenda;
    StartCheckAgenda();
    ASSERT_EQ(VisibleAlerts(), 1) << start;
    EXPECT_NE(OpenAgendaAlerts[0]->NoteId, id);
  }
}

// A reminder that falls due while the panel is shown is only held back, not lost: the same note
// appears at the first check after the panel is hidden.
TEST_F(AgendaTest, NoReminderWhileTheOperationsAreaIsShown) {
  QWidget main;
  // The parent window is never shown, so the panel is not on the screen either. It still counts as
  // shown until hide() is called on it, and the check has to go by that.
  auto* panel = new QWidget(&main);
  panel->setObjectName("PanelOperazioni");
  SetOperationsArea(nullptr, panel, nullptr);
  // Declared after the main widget and so destroyed before it, also when an assertion ends the
  // test early. The operations area therefore never keeps a pointer to a deleted panel.
  struct Unset {
    ~Unset() { SetOperationsArea(nullptr, nullptr, nullptr); }
  } unset;
  AddNote("Chiamare", "2024-03-05 15.00.00");
  CrmTiming().Now = At("2024-03-05 16:00:00");
  AgendaWindow().CheckAlert();
  EXPECT_EQ(VisibleAlerts(), 0);
  panel->hide();
  AgendaWindow().CheckAlert();
  EXPECT_EQ(VisibleAlerts(), 1);
}

// With the original at 15.00 and a lead of 15, thirty minutes give 15.30 with the lead kept, since
// 15:15 is still ahead of 15:10. Five minutes count from the clock instead, 15:10 + 5 = 15.15 with
// lead 0, because 15:05 less 15 would be 14:50, already past. The last case does the same an hour
// later: 16:00 + 5 = 16.05.
TEST_F(AgendaTest, PostponeMakesAnOpenCopy) {
  struct Case {
    const char* now;
    int minutes;
    const char* data;
    const char* lead;
  } cases[] = {
      {"2024-03-05 15:10:00", 30, "2024-03-05 15.30.00", "15"},
      {"2024-03-05 15:10:00", 5, "2024-03-05 15.15.00", "0"},
      {"2024-03-05 16:00:00", 5, "2024-03-05 16.05.00", "0"},
  };
  for (const Case& c : cases) {
    // Each case needs an empty table, since the checks below expect exactly the original and its
    // copy.
    Database->Execute("DELETE FROM table_agenda");
    const std::string id = AddNote("Chiamare", "2024-03-05 15.00.00", "15");
    CrmTiming().Now = At(c.now);
    AgendaWindow().CheckAlert();
    ASSERT_EQ(VisibleAlerts(), 1) << c.minutes;
    TForm_AlertAgenda* alert = OpenAgendaAlerts.back();
    dialogs_.PushAnswer(platform::Answer::Yes);
    // BitBtn2 postpones by thirty minutes and BtPost5 by five.
    QPushButton* button = c.minutes == 30 ? alert->BitBtn2 : alert->BtPost5;
    QTest::mouseClick(button, Qt::LeftButton);
    ResultTable t = Database->Query("SELECT id, data, avvisaprima, smarca FROM table_agenda ORDER BY id");
    ASSERT_EQ(t.RowCount(), 2);
    // Ordered by id, row 0 is the original, marked as answered with "-1", and row 1 is the copy,
    // left open with "0".
    EXPECT_EQ(t.Field(0, 3), "-1");
    EXPECT_EQ(t.Field(1, 1), c.data) << c.minutes;
    EXPECT_EQ(t.Field(1, 2), c.lead);
    EXPECT_EQ(t.Field(1, 3), "0");
    // The next case expects exactly one visible reminder, so windows of this one must not remain.
    CloseAlerts();
  }
}

TEST_F(AgendaTest, SoundRepeatsEightTimesThenTheWindowComesBack) {
  std::atomic<int> sounds{0};
  // The hook takes the place of the player, so the test counts sounds without an audio device or a
  // sound file.
  SetAlertSoundHook([&] { ++sounds; });
  // Intervals of a few milliseconds let all the repeats pass well within the two seconds the test
  // is ready to wait.
  CrmTiming().SoundMs = 5;
  CrmTiming().NoTopMs = 1;
  AddNote("Suona", "2024-03-05 15.00.00", "0", "-1");
  CrmTiming().Now = At("2024-03-05 15:00:01");
  AgendaWindow().CheckAlert();
  ASSERT_EQ(VisibleAlerts(), 1);
  TForm_AlertAgenda* alert = OpenAgendaAlerts[0];
  // The first sound comes with the reminder itself, before the test waits for any timer.
  EXPECT_EQ(sounds.load(), 1);
  // Waiting for nine ticks and then finding eight sounds proves that the repeats stop; waiting for
  // the eighth alone would not show whether another one follows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return alert->SoundTicks >= 9; }, 2000));
  EXPECT_EQ(sounds.load(), 8);
  EXPECT_TRUE(alert->StayOnTop());
  QTest::mouseClick(alert->BtChecked, Qt::LeftButton);
  EXPECT_EQ(Database->Query("SELECT smarca FROM table_agenda").Scalar(), "-1");
}

// The editor and the reminder are separate windows on the same note. Once the row is deleted the
// reminder has to go too, or its buttons would act on a note that no longer exists.
TEST_F(AgendaTest, DeletingANoteClosesItsReminder) {
  const std::string id = AddNote("Chiamare", "2024-03-05 15.00.00");
  CrmTiming().Now = At("2024-03-05 16:00:00");
  AgendaWindow().CheckAlert();
  ASSERT_EQ(VisibleAlerts(), 1);
  AgendaWindow().OpenNote(id);
  ASSERT_EQ(AgendaWindow().OpenNoteEditors.size(), 1u);
  dialogs_.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(AgendaWindow().OpenNoteEditors[0]->BtDelete, Qt::LeftButton);
  // Deferred deletions wait for an event loop, which the test does not run here, so they are
  // carried out by hand before the windows are counted.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(VisibleAlerts(), 0);
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_agenda").Scalar(), "0");
}

// ---- the cloud copy -------------------------------------------------------------------------------

namespace {

// The vendor's agenda script: one stored copy per user and key.
struct FakeAgendaScript {
  // Answers the three operations of the script, export, import and info, on a local server.
  // Keeping the copies by user and key lets an import return just what the same account exported.
  FakeAgendaScript() {
    server.server().Post("/agenda.php", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on a thread of the HTTP server while the test runs on its own, so the
      // shared fields are guarded.
      std::lock_guard<std::mutex> lock(mutex);
      if (fail) {
        res.status = 500;
        return;
      }
      // Holds the fields of the latest request only, so a test has to read them before it triggers
      // another command.
      last_fields.clear();
      for (const auto& [k, v] : req.params) last_fields[k] = v;
      const std::string op = req.get_param_value("op");
      const std::string who = req.get_param_value("utente") + "|" + req.get_param_value("chiave");
      if (op == "export") {
        stored[who] = req.get_param_value("dati");
        res.set_content("OK", "text/html");
      } else if (op == "import") {
        // The stored copy ends in a line break, so the added END stands on a line of its own. For
        // an account with nothing stored the answer is END alone, which reads as a valid empty
        // agenda.
        res.set_content(import_answer ? *import_answer : stored[who] + "END", "text/html");
      } else if (op == "info") {
        res.set_content("{\"esito\": \"OK\", \"utente\": \"" + req.get_param_value("utente") +
                            "\", \"lastupdate\": \"2024-03-05 14.07.09\"}",
                        "text/html");
      }
    });
    server.Start();
    // Set after Start, when the address of the server is known, and before the test triggers any
    // cloud command, so that the commands reach this server.
    setenv("BRIVOLAMPEX_VENDOR_URL", server.base_url().c_str(), 1);
  }
  FakeHttpServer server;
  std::mutex mutex;
  bool fail = false;
  std::optional<std::string> import_answer;  // instead of the stored copy
  // Keyed by user, a bar and the key; an export replaces the earlier copy of the same account.
  std::map<std::string, std::string> stored;
  std::map<std::string, std::string> last_fields;
};

// Compares the whole text, so a menu entry must be given letter for letter. Returns null when none
// matches.
QAction* MenuAction(QMenu* menu, const char* text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

}  // namespace

TEST_F(AgendaTest, CloudCopyRoundTripsThroughTheScript) {
  FakeAgendaScript fake;
  // The address from this setting has to arrive in the email field of the request, which is
  // checked after the export.
  SetSettingText("Subito_Email", "mario@example.com");
  TForm_AgendaCloud& cloud = AgendaCloudWindow();
  cloud.Cloud_User->clear();
  cloud.Cloud_Key->clear();
  TForm_Agenda& a = AgendaWindow();
  // Without an account the command shows the settings window and sends nothing, as the empty store
  // confirms.
  MenuAction(a.MenuCloud, "Esporta agenda su cloud")->trigger();
  EXPECT_TRUE(dialogs_.WasAsked("Non hai ancora impostato i valori per importare ed esportare l'agenda su cloud!"));
  EXPECT_TRUE(cloud.isVisible());
  EXPECT_TRUE(fake.stored.empty());

  // The key must be long enough.
  cloud.Cloud_User->setText("mario");
  // One character short of the minimum of 256, so it has to be refused.
  cloud.Cloud_Key->setPlainText(QString(255, 'k'));
  QTest::mouseClick(cloud.BtSalva, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.WasAsked("La chiave deve contenere almeno 256 caratteri!\r\nPuoi generarne una automaticamente "
                                "cliccando sulla scritta \"Genera una nuova chiave\""));
  dialogs_.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(cloud.Label4, Qt::LeftButton);  // asks first: the key is not empty
  EXPECT_EQ(cloud.Cloud_Key->toPlainText().size(), 512);
  QTest::mouseClick(cloud.BtSalva, Qt::LeftButton);
  EXPECT_FALSE(cloud.isVisible());
  EXPECT_EQ(IniFile(SettingsFilePath()).ReadString("Agenda", "utente"), "mario");

  // The texts contain ";;" and line breaks, the very marks that separate fields and notes in the
  // copy. They survive only because each field is ciphered to hexadecimal before the parts are
  // joined.
  const std::string first = AddNote("Prova ;; due", "2024-03-05 15.00.00", "15", "-1", "riga 1\r\nriga 2;;", "7");
  const std::string second = AddNote("Città è", "2024-03-06 09.30.00");
  const ResultTable before = Database->Query("SELECT * FROM table_agenda ORDER BY id");
  dialogs_.PushAnswer(platform::Answer::Yes);
  MenuAction(a.MenuCloud, "Esporta agenda su cloud")->trigger();
  EXPECT_TRUE(dialogs_.WasAsked("Agenda esportata correttamente su cloud!"));
  EXPECT_EQ(fake.last_fields["email"], "mario@example.com");
  EXPECT_EQ(fake.last_fields["op"], "export");
  // Every field travels ciphered with the agenda key.
  const std::string dati = fake.last_fields["dati"];
  EXPECT_EQ(dati.find("Prova"), std::string::npos);
  // The id is the first field of a note, and hexadecimal digits cannot contain a semicolon, so the
  // text up to the first ";;" is exactly the ciphered id.
  EXPECT_EQ(dati.substr(0, dati.find(";;")), EncipherHex(first, AgendaCipherKey()));
  // The cipher works with a key of 15 characters, although the key in the window has 512.
  EXPECT_EQ(AgendaCipherKey().size(), 15u);

  // Another installation: the local notes are replaced by the copy, ids included.
  Database->Execute("DELETE FROM table_agenda");
  // A note that exists only here must disappear on import: the copy replaces the agenda and is not
  // merged into it.
  AddNote("Locale", "2024-01-01 10.00.00");
  dialogs_.PushAnswer(platform::Answer::Yes);
  MenuAction(a.MenuCloud, "Importa agenda dal cloud")->trigger();
  EXPECT_TRUE(dialogs_.WasAsked("Agenda importata correttamente dal cloud!"));
  const ResultTable after = Database->Query("SELECT * FROM table_agenda ORDER BY id");
  // Must stop the test on a difference, since the loop below uses the row numbers of one table to
  // read the other.
  ASSERT_EQ(after.RowCount(), before.RowCount());
  for (int r = 0; r < after.RowCount(); ++r)
    for (int c = 0; c < after.ColumnCount(); ++c) EXPECT_EQ(after.Field(r, c), before.Field(r, c));
  (void)second;

  MenuAction(a.MenuSync, "Informazioni ultima sincronizzazione")->trigger();
  EXPECT_TRUE(dialogs_.WasAsked(
      "L'ultima sincronizzazione sul cloud è stata effettuata da mario in data 05/03/2024 14.07.09"));

  // A failing script keeps every local note.
  fake.fail = true;
  dialogs_.PushAnswer(platform::Answer::Yes);
  MenuAction(a.MenuCloud, "Importa agenda dal cloud")->trigger();
  EXPECT_TRUE(dialogs_.WasAsked("Si è verificato un errore durante l'importazione dell'agenda dal Cloud!"));
  // The two imported notes are still there, so a refused import must not have emptied the table
  // before it knew the answer.
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_agenda").Scalar(), "2");
  MenuAction(a.MenuSync, "Informazioni ultima sincronizzazione")->trigger();
  EXPECT_TRUE(dialogs_.WasAsked("Si è verificato un errore nella richietsa di informazioni al Cloud!"));
  // The fixture does not reset the settings window, so the test empties it or the next one would
  // start with an account already filled in.
  cloud.Cloud_User->clear();
  cloud.Cloud_Key->clear();
  cloud.hide();
}

// An answer counts only if it closes with an END line and every line before it splits into nine
// decodable fields. END alone is a valid agenda without notes, so the result has to tell "empty"
// apart from "refused".
TEST(AgendaTransfer, GarbageAnswerIsRefused) {
  EXPECT_FALSE(ParseAgendaTransferText("<html>errore</html>\r\nEND", "k").has_value());
  EXPECT_FALSE(ParseAgendaTransferText("41;;42;;\r\n", "k").has_value());
  auto none = ParseAgendaTransferText("END", "k");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  std::string line;
  // Builds one complete note of nine fields, each ciphered and closed by ";;". The first is its id
  // and therefore a number.
  for (int f = 0; f < 9; ++f) line += EncipherHex(f == 0 ? "5" : "x", "k") + ";;";
  for (const std::string& whole : {line + "\r\nEND", line + "\r\nEND\r\n", line + "\nEND\n"}) {
    auto notes = ParseAgendaTransferText(whole, "k");
    ASSERT_TRUE(notes.has_value()) << whole;
    EXPECT_EQ(notes->size(), 1u);
  }
  // In turn: no end line, no line break either, an end line cut short, and a last field that lost
  // its ";;" and one hexadecimal digit while END is in place. The last one shows that END alone
  // does not make an answer complete.
  for (const std::string& cut : {line + "\r\n", line, line + "\r\nEN", line.substr(0, line.size() - 3) + "\r\nEND"})
    EXPECT_FALSE(ParseAgendaTransferText(cut, "k").has_value()) << cut;
}

namespace {

// Fills the fields without saving them, which is enough for the commands in these tests. The key
// of 300 characters is above the minimum of 256.
void SetCloudAccount() {
  TForm_AgendaCloud& cloud = AgendaCloudWindow();
  cloud.Cloud_User->setText("mario");
  cloud.Cloud_Key->setPlainText(QString(300, 'k'));
}

// Counterpart of SetCloudAccount, to be called at the end of a test because the window outlives
// the fixture.
void ClearCloudAccount() {
  TForm_AgendaCloud& cloud = AgendaCloudWindow();
  cloud.Cloud_User->clear();
  cloud.Cloud_Key->clear();
  cloud.hide();
}

// A copy of the whole table as text, ordered by id, so that two states can be compared with a
// single ==, ids and marks included.
std::vector<std::vector<std::string>> AllNotes() {
  const ResultTable t = Database->Query("SELECT * FROM table_agenda ORDER BY id");
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < t.RowCount(); ++r) {
    rows.emplace_back();
    for (int c = 0; c < t.ColumnCount(); ++c) rows.back().push_back(t.Field(r, c));
  }
  return rows;
}

// Searches every line the log holds, older ones too. A test that needs to know whether something
// was written just now has to call ClearLog first.
bool Logged(const std::string& part) {
  for (const std::string& line : LogLines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST_F(AgendaTest, CloudCopyKeepsEveryCharacter) {
  FakeAgendaScript fake;
  SetCloudAccount();
  // Characters of two, three and four UTF-8 bytes, several of which do not exist in Windows-1252,
  // so a copy passed through that code page would lose them.
  AddNote("Chiamare \xF0\x9F\x93\x9E Ivan \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "2024-03-05 15.00.00", "15", "-1",
          "Richiamare \xE2\x82\xAC 20 \xE2\x80\x94 \xE4\xB8\xAD\xE6\x96\x87\r\nseconda riga", "Signor \xC5\x81uk\xC3\xA1\xC5\xA1");
  AddNote("Citt\xC3\xA0 \xC3\xA8", "2024-03-06 09.30.00");
  const auto before = AllNotes();
  TForm_Agenda& a = AgendaWindow();
  dialogs_.PushAnswer(platform::Answer::Yes);
  MenuAction(a.MenuCloud, "Esporta agenda su cloud")->trigger();
  ASSERT_TRUE(dialogs_.WasAsked("Agenda esportata correttamente su cloud!"));
  Database->Execute("DELETE FROM table_agenda");
  dialogs_.PushAnswer(platform::Answer::Yes);
  MenuAction(a.MenuCloud, "Importa agenda dal cloud")->trigger();
  ASSERT_TRUE(dialogs_.WasAsked("Agenda importata correttamente dal cloud!"));
  EXPECT_EQ(AllNotes(), before);

  // A copy stored in Windows-1252 by an older version reads back as well.
  std::string old_copy;
  // In Windows-1252 the bytes E0, E8 and 80 are à, è and the euro sign, and here they do not form
  // valid UTF-8. The import has to recognise that and store C3 A0, C3 A8 and E2 82 AC.
  for (const char* field : {"41", "Citt\xE0 \xE8 \x80", "", "2024-03-07 10.00.00", "0", "0", "0", "", "clBlack"})
    old_copy += EncipherHex(field, AgendaCipherKey()) + ";;";
  fake.import_answer = old_copy + "\r\nEND";
  dialogs_.PushAnswer(platform::Answer::Yes);
  MenuAction(a.MenuCloud, "Importa agenda dal cloud")->trigger();
  const auto after = AllNotes();
  // One row only: the old copy took the place of the two notes imported just before.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0][0], "41");
  EXPECT_EQ(after[0][1], "Citt\xC3\xA0 \xC3\xA8 \xE2\x82\xAC");
  ClearCloudAccount();
}

// Builds its broken answers from a genuine export, then requires after each one that the two local
// notes are untouched and that the last dialog is the error.
TEST_F(AgendaTest, CutCloudAnswerKeepsTheLocalNotes) {
  FakeAgendaScript fake;
  SetCloudAccount();
  AddNote("Uno", "2024-03-05 10.00.00");
  AddNote("Due", "2024-03-05 11.00.00");
  AddNote("Tre", "2024-03-05 12.00.00", "0", "0", "una nota abbastanza lunga");
  TForm_Agenda& a = AgendaWindow();
  dialogs_.PushAnswer(platform::Answer::Yes);
  MenuAction(a.MenuCloud, "Esporta agenda su cloud")->trigger();
  ASSERT_TRUE(dialogs_.WasAsked("Agenda esportata correttamente su cloud!"));
  const std::string whole = fake.stored.begin()->second;
  // Every note ends in a line break, the last one included. The search for the third note relies
  // on it.
  ASSERT_EQ(whole.substr(whole.size() - 2), "\r\n");
  // The final line break starts at size - 2, so a search from size - 3 backwards finds the one
  // that closes the second note. Adding 2 steps over it to the first character of the third.
  const size_t third = whole.rfind("\r\n", whole.size() - 3) + 2;

  Database->Execute("DELETE FROM table_agenda");
  AddNote("Locale 1", "2024-01-01 10.00.00");
  AddNote("Locale 2", "2024-01-02 10.00.00");
  const auto local = AllNotes();
  const std::string cuts[] = {
      whole.substr(0, third + (whole.size() - third) / 2),              // inside note 3
      whole,                                                            // no end line
      whole + "EN",                                                     // end line cut
      whole.substr(0, third + (whole.size() - third) / 2) + "\r\nEND",  // note 3 cut, then the end
      whole.substr(0, third + 20) + "\r\nEND",                          // cut inside a field
      "",
  };
  for (const std::string& cut : cuts) {
    SCOPED_TRACE(cut.size());
    fake.import_answer = cut;
    const size_t asked = dialogs_.Count();
    dialogs_.PushAnswer(platform::Answer::Yes);
    MenuAction(a.MenuCloud, "Importa agenda dal cloud")->trigger();
    // Exactly two dialogs, the question and the error, so no success message can have appeared
    // between them.
    ASSERT_EQ(dialogs_.Count(), asked + 2);
    EXPECT_EQ(dialogs_.Texts().back(), "Si è verificato un errore durante l'importazione dell'agenda dal Cloud!");
    EXPECT_EQ(AllNotes(), local);
  }
  // The whole answer replaces them, its end line with or without a line break after it.
  for (const char* end : {"END", "END\r\n", "END\n"}) {
    SCOPED_TRACE(end);
    // Each round starts again from one local note; otherwise the three notes of the previous round
    // would already satisfy the count.
    Database->Execute("DELETE FROM table_agenda");
    AddNote("Locale 1", "2024-01-01 10.00.00");
    fake.import_answer = whole + end;
    dialogs_.PushAnswer(platform::Answer::Yes);
    MenuAction(a.MenuCloud, "Importa agenda dal cloud")->trigger();
    EXPECT_EQ(dialogs_.Texts().back(), "Agenda importata correttamente dal cloud!");
    EXPECT_EQ(AllNotes().size(), 3u);
  }
  ClearCloudAccount();
}

// Each cloud read against the table of bad answers: no local note changes, no success text.
TEST_F(AgendaTest, CloudReadsOfBadAnswersChangeNothingAndSayNoSuccess) {
  FakePortal portal;
  ScopedEndpoint vendor(Endpoint::Vendor, portal.Url());
  const int read_timeout = CrmTiming().CloudReadTimeoutMs;
  // A read that gets no answer gives up after one second, which keeps the run over the whole table
  // of bad answers short.
  CrmTiming().CloudReadTimeoutMs = 1000;
  SetCloudAccount();
  AddNote("Locale 1", "2024-01-01 10.00.00");
  AddNote("Locale 2", "2024-01-02 10.00.00");
  const auto local = AllNotes();
  // A well-formed copy with a single note, id 41. If a damaged version of it were accepted, the
  // local notes would be replaced and the comparison with local would fail.
  std::string copy;
  for (int f = 0; f < 9; ++f) copy += EncipherHex(f == 0 ? "41" : "x", AgendaCipherKey()) + ";;";
  copy += "\r\nEND";
  struct Read {
    QMenu* menu;
    const char* item;
    // The answer that would make the command succeed, from which the bad variants for this command
    // are made.
    std::string good;
    const char* success;  // the start of the success text
    bool asks;            // a question comes first
  };
  TForm_Agenda& a = AgendaWindow();
  const Read reads[] = {
      {a.MenuCloud, "Importa agenda dal cloud", copy, "Agenda importata correttamente dal cloud!", true},
      {a.MenuCloud, "Esporta agenda su cloud", "OK", "Agenda esportata correttamente su cloud!", true},
      {a.MenuSync, "Informazioni ultima sincronizzazione",
       "{\"esito\": \"OK\", \"utente\": \"mario\", \"lastupdate\": \"2024-03-05 14.07.09\"}",
       "L'ultima sincronizzazione sul cloud", false},
  };
  for (const Read& read : reads) {
    for (const BadAnswer& bad : BadAnswers(BadAnswerContext{"", read.good, 2500})) {
      SCOPED_TRACE(std::string(read.item) + ": " + bad.Name);
      // Replaces the answer for the address before each command, so every round meets only its own
      // bad answer.
      portal.Answer("POST", "/agenda.php", bad.Answer);
      const size_t asked = dialogs_.Count();
      if (read.asks) dialogs_.PushAnswer(platform::Answer::Yes);
      QAction* action = MenuAction(read.menu, read.item);
      ASSERT_NE(action, nullptr);
      action->trigger();
      ASSERT_GT(dialogs_.Count(), asked);
      // rfind with position 0 returns 0 only when the text begins with the success phrase.
      // Comparing the beginning is needed because the information message goes on with a user and
      // a date.
      EXPECT_NE(dialogs_.Texts().back().rfind(read.success, 0), 0u);
      EXPECT_EQ(AllNotes(), local);
    }
  }
  CrmTiming().CloudReadTimeoutMs = read_timeout;
  ClearCloudAccount();
}

// The two damaged notes fail at different points. A broken time leaves no moment to place the
// note, so it is missing from both the reminders and the week. A broken lead only prevents the
// reminder: the note is still drawn at 09:00.
TEST_F(AgendaTest, UnreadableNoteIsSkippedByRemindersAndTheWeekView) {
  AddNote("Data rotta", "2024-03-05 08.6x.00");
  AddNote("Preavviso rotto", "2024-03-05 09.00.00", "dieci");
  const std::string good = AddNote("Chiamare", "2024-03-05 15.00.00", "15");
  CrmTiming().Now = At("2024-03-05 16:00:00");
  StartCheckAgenda();
  ASSERT_EQ(VisibleAlerts(), 1);
  EXPECT_EQ(OpenAgendaAlerts[0]->NoteId, good);
  // Each part writes its own message for a note it leaves out, "saltata" for the reminders and
  // "non disegnata" for the week view.
  EXPECT_TRUE(Logged("saltata"));
  ShowAgenda();
  std::vector<std::string> captions;
  for (const TGiorni& c : AgendaWindow().AgendaCells) captions.push_back(c.label->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"09:00 - Preavviso rotto", "15:00 - Chiamare"}));
  EXPECT_TRUE(Logged("non disegnata"));
}

TEST_F(AgendaTest, ReminderPlaysTheAlertSoundThroughTheMediaPlayer) {
  // The sound shipped beside the program.
  SetAlertSoundFolder(platform::ExecutableFolder().parent_path());
  ASSERT_TRUE(std::filesystem::exists(platform::ExecutableFolder().parent_path() / "alert.wav"));
  // Lines from earlier work would spoil the check below, which also needs to know when the message
  // about the audio device is absent.
  ClearLog();
  AddNote("Suona", "2024-03-05 15.00.00", "0", "-1");
  CrmTiming().Now = At("2024-03-05 15:00:01");
  StartCheckAgenda();
  ASSERT_EQ(VisibleAlerts(), 1);
  TForm_Agenda& a = AgendaWindow();
  ASSERT_NE(a.MediaPlayer, nullptr);
  EXPECT_TRUE(a.MediaPlayer->source().toLocalFile().endsWith("/alert.wav"));
  // Played to the end (on a machine without a device, to Qt's null output).
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.MediaPlayer->mediaStatus() == QMediaPlayer::EndOfMedia; }, 10000))
      << a.MediaPlayer->errorString().toStdString();
  EXPECT_EQ(a.MediaPlayer->error(), QMediaPlayer::NoError);
  // The message must appear exactly when the machine has no audio output, so the test holds on
  // machines with and without one.
  EXPECT_EQ(Logged("nessun dispositivo audio"), QMediaDevices::audioOutputs().isEmpty());
  CloseAlerts();

  // Without the file: no sound, the reminder all the same.
  SetAlertSoundFolder(folder_.path());
  // The form owns up to this point a player that has already loaded the file. A new form is needed
  // to show that none is created when the file is missing.
  delete Form_Agenda;
  Database->Execute("DELETE FROM table_agenda");
  AddNote("Senza file", "2024-03-05 15.00.00", "0", "-1");
  StartCheckAgenda();
  EXPECT_EQ(VisibleAlerts(), 1);
  EXPECT_EQ(AgendaWindow().MediaPlayer, nullptr);
  // The folder is a global setting that the fixture does not restore, so it is emptied here.
  SetAlertSoundFolder({});
}

// The "+" a user takes for a day's own is the one nearest to the written name of the day.
TEST_F(AgendaTest, PlusBesideEachDayNameMakesANoteOnThatDay) {
  // The week runs from 28 October to 3 November, so the last days also check the step into the
  // next month.
  CrmTiming().Now = At("2024-10-28 09:00:00");  // Monday 28
  ShowAgenda();
  TForm_Agenda& a = AgendaWindow();
  ASSERT_EQ(a.DayLabels[1]->text().toStdString(), "Martedì 29");
  for (int d = 0; d < 7; ++d) {
    QLabel* name = a.DayLabels[d];
    // Measures the text and not the label, because a label can be wider than the words in it and
    // the user judges by what is written.
    const QRect written(name->mapTo(a.Griglia, QPoint(0, 0)),
                        QSize(name->fontMetrics().horizontalAdvance(name->text()), name->height()));
    QPushButton* nearest = nullptr;
    int best = 1 << 30;
    for (QPushButton* plus : a.AddDay) {
      const QRect box(plus->mapTo(a.Griglia, QPoint(0, 0)), plus->size());
      // Horizontal distance between the two boxes, 0 when they overlap. With the name from 100 to
      // 160 and a button from 170 to 185 it is max(0, 170 - 160, 100 - 185) = 10.
      const int gap = std::max({0, box.left() - written.right(), written.left() - box.right()});
      // Only a smaller gap replaces the current choice, so of two buttons equally near the first
      // one in AddDay is kept.
      if (gap < best) best = gap, nearest = plus;
    }
    ASSERT_NE(nearest, nullptr);
    QTest::mouseClick(nearest, Qt::LeftButton);
    TForm_AddAgenda* editor = nullptr;
    for (TForm_AddAgenda* e : a.findChildren<TForm_AddAgenda*>())
      if (e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr) << name->text().toStdString();
    EXPECT_EQ(editor->Data->date(), QDate(2024, 10, 28).addDays(d)) << name->text().toStdString();
    // Removes the editor so that the next round can find only the one its own click opened.
    delete editor;
  }
}

// The note's date and time take typed digits after a click inside them, as a plain field
// reached by Tab does; the typed moment is the one saved.
TEST_F(AgendaTest, NoteDateAndTimeTakeTypedDigitsAfterAClick) {
  // A plain field is tried first. If the keys did not reach even this one, the fault would lie in
  // the way the test types and not in the editor's fields.
  QTimeEdit plain;
  plain.setDisplayFormat("HH.mm.ss");
  plain.setTime(QTime(12, 0));
  TabAndType(&plain, "0852");
  ASSERT_EQ(plain.time(), QTime(8, 52));  // the keys reach a field

  CrmTiming().Now = At("2024-10-28 09:00:00");
  ShowAgenda();
  TForm_Agenda& a = AgendaWindow();
  QTest::mouseClick(a.AddDay[0], Qt::LeftButton);
  TForm_AddAgenda* editor = nullptr;
  for (TForm_AddAgenda* e : a.findChildren<TForm_AddAgenda*>())
    if (e->isVisible()) editor = e;
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor->Oggetto, "Richiamare il cliente");
  ClickAndType(editor->Ora, "0852");
  EXPECT_EQ(editor->Ora->time(), QTime(8, 52));
  // Day, month and year are typed in one go without separators, so each completed part has to pass
  // the keyboard on to the next.
  ClickAndType(editor->Data, "03112024");
  EXPECT_EQ(editor->Data->date(), QDate(2024, 11, 3));
  ClickAndType(editor->Ora, "0952", 2);  // a second click on the chosen part keeps it chosen
  EXPECT_EQ(editor->Ora->time(), QTime(9, 52));
  ClickAndType(editor->Ora, "0852");
  QTest::mouseClick(editor->BtSalva, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.WasAsked("Operazione completata!\r\nNota aggiunta con successo in agenda."));
  // The row has to hold the last values typed, 3 November and 08.52, with the seconds that nobody
  // typed left at 00.
  EXPECT_EQ(Database->Query("SELECT data FROM table_agenda").Scalar(), "2024-11-03 08.52.00");
  delete editor;
}

// Types half a word, lets two reminders appear, then types the other half. If a reminder took the
// keyboard even once, the field would not end up with "Reggio".
TEST_F(AgendaTest, AReminderThatPopsUpLeavesTheKeyboardToTheSeller) {
  // An empty hook keeps the reminder with a sound silent, while its sound timer can still be
  // driven.
  SetAlertSoundHook([] {});
  const std::string customer = AddCustomer("Rossi", "Mario", "333 1234567");
  ClientiWindow().ModificaCliente(customer, nullptr);
  TForm_ClientiAdd* card = ClientiWindow().FindCard(customer);
  ASSERT_NE(card, nullptr);
  // The date lies after every clock value used below, so this note opens an editor but never
  // raises a reminder of its own.
  AgendaWindow().OpenNote(AddNote("Primo", "2024-03-09 09.00.00"));
  ASSERT_FALSE(AgendaWindow().OpenNoteEditors.empty());
  TForm_AddAgenda* editor = AgendaWindow().OpenNoteEditors.back();
  struct Case {
    const char* name;
    QWidget* window;
    QWidget* field;
  };
  const Case cases[] = {{"customer card", card, card->Edit_Citta}, {"note editor", editor, editor->Nota}};
  // Gives each case its own minute: the notes fall at 15.00.00 and 15.00.30 with the clock at
  // 15:00:59, then at 15.01.00 and 15.01.30 with the clock at 15:01:59.
  int minute = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.window->show();
    c.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window));
    c.field->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "Reg");
    // Two reminders fall due while the seller types, one with its sound.
    AddNote("Chiamare", "2024-03-05 15.0" + std::to_string(minute) + ".00", "0", "-1");
    AddNote("Richiamare", "2024-03-05 15.0" + std::to_string(minute) + ".30", "0", "0");
    CrmTiming().Now = At(("2024-03-05 15:0" + std::to_string(minute) + ":59").c_str());
    ++minute;
    // The reminders of the first case stay open during the second, so the check looks for two more
    // and not for two in all.
    const int before = VisibleAlerts();
    AgendaWindow().CheckAlert();
    QApplication::processEvents();
    EXPECT_EQ(VisibleAlerts(), before + 2);
    for (auto& w : OpenAgendaAlerts)
      EXPECT_EQ(w->frameGeometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    // The window system may hand the activation back a moment later. The outcome of the wait is
    // not used, since the comparison that follows reports a failure.
    QTest::qWaitFor([&] { return QApplication::activeWindow() == c.window; });
    EXPECT_EQ(QApplication::activeWindow(), c.window);
    EXPECT_EQ(QApplication::focusWidget(), c.field);
    // The reminder's own timers show it again: the keyboard stays where it is.
    for (auto& w : OpenAgendaAlerts) {
      // The timer handlers are called directly instead of waiting for them. With SoundTicks at 7
      // the next tick is the eighth, the point at which the sounds have run out and the window
      // comes to the front again.
      w->TimerNoTopTimer();
      w->SoundTicks = 7;
      w->TimerSoundTimer();
    }
    QApplication::processEvents();
    QTest::qWaitFor([&] { return QApplication::activeWindow() == c.window; });
    QTest::keyClicks(QApplication::focusWidget(), "gio");
    EXPECT_EQ(QApplication::focusWidget(), c.field);
  }
  EXPECT_EQ(editor->Nota->toPlainText().toStdString(), "Reggio");
  EXPECT_EQ(card->Edit_Citta->text().toStdString(), "Reggio");
  // A click toggles the box, so it is clicked only when it is not ticked yet.
  if (!card->CheckPrivacy->isChecked()) card->CheckPrivacy->click();
  QTest::mouseClick(card->BtSalvataggio, Qt::LeftButton);
  // Reads the city back from the table, which shows that the typed word was not only displayed but
  // also saved with the card.
  EXPECT_EQ(Database->Query("SELECT citta FROM table_clienti WHERE id = ?", {customer}).Scalar(), "Reggio");
}

// An empty agenda and one that cannot be read have to give different messages. In both cases
// nothing may be sent, because an export replaces the copy stored in the cloud.
TEST_F(AgendaTest, AnExportWithNothingToSendSaysSoAndSendsNothing) {
  FakeAgendaScript fake;
  SetCloudAccount();
  TForm_Agenda& a = AgendaWindow();
  struct Case {
    const char* name;
    // Brings the database into the state of the case. The cases run in order on the same table:
    // first empty, then moved to another name so that reading it fails.
    std::function<void()> arrange;
    const char* said;
  };
  const Case cases[] = {
      {"empty agenda", [] {}, "L'agenda è vuota: nulla è stato esportato sul cloud."},
      {"agenda not readable", [] { Database->Execute("ALTER TABLE table_agenda RENAME TO table_agenda_altrove"); },
       "Impossibile leggere l'agenda: nulla è stato esportato sul cloud."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    dialogs_.PushAnswer(platform::Answer::Yes);
    const size_t asked = dialogs_.Count();
    MenuAction(a.MenuCloud, "Esporta agenda su cloud")->trigger();
    // The question is still asked first, so each case shows two dialogs, and the second gives the
    // reason why nothing was exported.
    ASSERT_EQ(dialogs_.Count(), asked + 2);
    EXPECT_EQ(dialogs_.Texts().back(), c.said);
    EXPECT_TRUE(fake.stored.empty());
  }
  // Gives the table its name back, so that whatever runs after the loop finds it again.
  Database->Execute("ALTER TABLE table_agenda_altrove RENAME TO table_agenda");
  ClearCloudAccount();
}
