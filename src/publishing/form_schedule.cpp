/*
 * Edits a weekly publishing schedule and runs it while the window's timer is active. Rows live in
 * table_schedule: caricaSchedule copies them into the tree, and adding or deleting writes to the
 * database and then reloads the tree. Starting copies the tree rows into entries_, so
 * caricaSchedule has to come first, because the constructor leaves the list empty. From then on
 * each timer tick calls ScheduleCheck, which passes due entries to ScheduleRunEntry, and that
 * offers them to the portal connectors. last_run_ remembers the day each entry last ran and is
 * emptied at every start.
 */
#include "publishing/form_schedule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QFormLayout>
#include <QPointer>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/database.h"
#include "core/log.h"
#include "publishing/engine_timing.h"
#include "publishing/publish_queue.h"
#include "platform/date_fields.h"
#include "platform/dialogs.h"
#include "publishing/window_registry.h"

// These stay empty until set elsewhere, and calling an empty std::function throws, so each use
// below tests the hook first.
std::function<void(const std::string&)> ShowLabelTimerHook;
std::function<void(bool)> SubitoAutoUpAllowedHook;
std::function<void()> SalvataggioHook;

namespace {

// Dots become colons before the formats are tried, so "9.30" reads as 09:30. Text that fits no
// format gives an invalid QTime, which ScheduleCheck skips.
QTime ReadTime(const std::string& text) {
  QString t = QString::fromStdString(text).trimmed().replace('.', ':');
  for (const char* format : {"hh:mm:ss", "h:mm:ss", "hh:mm", "h:mm"}) {
    QTime time = QTime::fromString(t, format);
    if (time.isValid()) return time;
  }
  return {};
}

// Becomes null by itself when the dialog is destroyed, so FormSchedule never returns a dangling
// pointer.
QPointer<TForm_Schedule> schedule_window;

// Monday is index 0, so index + 1 equals both the stored daynumber and QDate::dayOfWeek().
const char* const kDays[] = {"Lunedì", "Martedì", "Mercoledì", "Giovedì", "Venerdì", "Sabato", "Domenica"};

// The whole trimmed text must be a number: " 12 " gives 12, while "12a", empty or overflowing text
// gives 0.
int LenientInt(const std::string& text) {
  bool ok = false;
  int value = QString::fromStdString(text).trimmed().toInt(&ok);
  return ok ? value : 0;
}

}  // namespace

// An empty Last becomes -1 while unreadable text becomes 0: "5" gives 5, "" gives -1, "x" gives 0.
void ScheduleRunEntry(const ScheduleEntry& entry) {
  ScheduledRunRequest request;
  request.Group = entry.Gruppo;
  request.LastN = entry.Last.empty() ? -1 : LenientInt(entry.Last);
  request.Pagina = entry.Pagina;
  request.LastBool = entry.LastBool;
  for (const auto& tag : DispatchPortalOrder()) {
    const PortalConnector* connector = FindPortalConnector(tag);
    if (connector == nullptr || !connector->ScheduledRun) continue;
    // The try block sits inside the loop so that one portal's exception is logged and the
    // remaining portals still get the request.
    try {
      connector->ScheduledRun(request);
    } catch (const std::exception& e) {
      AddLog("Programmazione (" + tag + ") : " + e.what());
    }
  }
}

TForm_Schedule* FormSchedule() { return schedule_window.data(); }

TForm_Schedule::TForm_Schedule(QWidget* parent) : QDialog(parent) {
  schedule_window = this;
  setObjectName("Form_Schedule");
  setWindowTitle(QString::fromUtf8("Programmazione"));
  ListaSchedule = new QTreeWidget(this);
  ListaSchedule->setObjectName("ListaSchedule");
  // The column order is a contract: caricaSchedule fills it, and the start and delete handlers
  // read it back by index.
  ListaSchedule->setHeaderLabels({"Giorno", "Ora", "Pagina", "Ultimi", "Gruppo", "daynumber", "id", "lastbool"});
  // The hidden columns still carry daynumber, id and lastbool, which the handlers need.
  for (int column = 5; column <= 7; ++column) ListaSchedule->hideColumn(column);
  ListaSchedule->setRootIsDecorated(false);
  Schedule_Autostart = new QCheckBox(QString::fromUtf8("Avvia automaticamente all'apertura di Brivolampex"), this);
  Schedule_Autostart->setObjectName("Schedule_Autostart");
  Ritardo = new QSpinBox(this);
  Ritardo->setObjectName("Ritardo");
  Ritardo->setRange(0, 1440);
  Ritardo->setValue(15);
  BtSchedule_Avvia = new QPushButton(QString::fromUtf8("Avvia Schedule"), this);
  BtSchedule_Avvia->setObjectName("BtSchedule_Avvia");
  BtSchedule_Interrompi = new QPushButton(QString::fromUtf8("Interrompi"), this);
  BtSchedule_Interrompi->setObjectName("BtSchedule_Interrompi");
  // Starts disabled because nothing runs yet; the two buttons are switched in opposite directions
  // from here on.
  BtSchedule_Interrompi->setEnabled(false);
  BtSalva = new QPushButton(QString::fromUtf8("Salva"), this);
  BtSalva->setObjectName("BtSalva");
  TimerSchedule = new QTimer(this);
  TimerSchedule->setObjectName("TimerSchedule");

  Schedule_Giorno = new QComboBox(this);
  Schedule_Giorno->setObjectName("Schedule_Giorno");
  for (const char* day : kDays) Schedule_Giorno->addItem(QString::fromUtf8(day));
  Schedule_Ora = new QTimeEdit(QTime(9, 0), this);
  Schedule_Ora->setObjectName("Schedule_Ora");
  Schedule_Ora->setDisplayFormat("HH:mm");
  platform::TypeOverClickedPart(Schedule_Ora);
  Schedule_Pagina = new QSpinBox(this);
  Schedule_Pagina->setObjectName("Schedule_Pagina");
  Schedule_Pagina->setRange(0, 1000);
  Schedule_Last = new QSpinBox(this);
  Schedule_Last->setObjectName("Schedule_Last");
  Schedule_Last->setRange(0, 100000);
  Schedule_Gruppo = new QComboBox(this);
  Schedule_Gruppo->setObjectName("Schedule_Gruppo");
  Schedule_Gruppo->setMinimumContentsLength(14);
  // Groups are read once here; one added to table_gruppi later appears only after another call.
  CaricaListaSuCombobox(Schedule_Gruppo, "");
  BtSchedule_Aggiungi = new QPushButton(QString::fromUtf8("Aggiungi"), this);
  BtSchedule_Aggiungi->setObjectName("BtSchedule_Aggiungi");
  BtSchedule_Elimina = new QPushButton(QString::fromUtf8("Elimina"), this);
  BtSchedule_Elimina->setObjectName("BtSchedule_Elimina");
  auto* editor = new QFormLayout;
  editor->addRow(QString::fromUtf8("Giorno :"), Schedule_Giorno);
  editor->addRow(QString::fromUtf8("Ora :"), Schedule_Ora);
  editor->addRow(QString::fromUtf8("Pagina :"), Schedule_Pagina);
  editor->addRow(QString::fromUtf8("Ultimi annunci (0 = tutti) :"), Schedule_Last);
  editor->addRow(QString::fromUtf8("Gruppo :"), Schedule_Gruppo);
  auto* entry_buttons = new QHBoxLayout;
  entry_buttons->addWidget(BtSchedule_Aggiungi);
  entry_buttons->addWidget(BtSchedule_Elimina);
  entry_buttons->addStretch();
  editor->addRow(entry_buttons);

  auto* delay = new QHBoxLayout;
  delay->addWidget(new QLabel(QString::fromUtf8("Ritarda la pubblicazione di minuti :"), this));
  delay->addWidget(Ritardo);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtSchedule_Avvia);
  buttons->addWidget(BtSchedule_Interrompi);
  buttons->addWidget(BtSalva);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListaSchedule);
  layout->addLayout(editor);
  layout->addWidget(Schedule_Autostart);
  layout->addLayout(delay);
  layout->addLayout(buttons);

  connect(BtSchedule_Aggiungi, &QPushButton::clicked, this, [this] { BtSchedule_AggiungiClick(); });
  connect(BtSchedule_Elimina, &QPushButton::clicked, this, [this] { BtSchedule_EliminaClick(); });
  connect(BtSchedule_Avvia, &QPushButton::clicked, this, [this] { BtSchedule_AvviaClick(); });
  connect(BtSchedule_Interrompi, &QPushButton::clicked, this, [this] { BtSchedule_InterrompiClick(); });
  connect(BtSalva, &QPushButton::clicked, this, [this] { BtSalvaClick(); });
  // The time is passed in, so one check compares all its entries with the same moment.
  connect(TimerSchedule, &QTimer::timeout, this, [this] { ScheduleCheck(EngineNow()); });
  RegisterWindow(WindowKey::Schedule, this);
  RegisterSettingControl(SettingControl::ScheduleAutostart, Schedule_Autostart);
  RegisterSettingControl(SettingControl::ScheduleRitardo, Ritardo);
}

// The list is cleared before the database is tested, so without a connection it ends up empty
// rather than stale.
void TForm_Schedule::caricaSchedule() {
  ListaSchedule->clear();
  if (!Database) return;
  try {
    ResultTable rows = Database->Query("SELECT * FROM table_schedule ORDER BY ABS(daynumber);");
    for (int r = 0; r < rows.RowCount(); ++r) {
      QStringList texts;
      // Same order as the header labels; id must land in column 6, where the delete handler looks
      // for it.
      for (const char* column : {"giorno", "ora", "pagina", "last", "gruppo", "daynumber", "id", "lastbool"})
        texts << QString::fromStdString(rows.Field(r, column));
      new QTreeWidgetItem(ListaSchedule, texts);
    }
  } catch (const std::exception&) {
    // A missing table leaves the list empty.
  }
}

// The blank item is added before the query, so index 0 exists even when the query fails.
void TForm_Schedule::CaricaListaSuCombobox(QComboBox* combo, const std::string& group) {
  if (combo == nullptr) return;
  combo->clear();
  combo->addItem(QString());
  try {
    if (Database) {
      ResultTable rows = Database->Query("SELECT nome FROM table_gruppi ORDER BY nome");
      for (int r = 0; r < rows.RowCount(); ++r) combo->addItem(QString::fromStdString(rows.Field(r, 0)));
    }
  } catch (const std::exception&) {
  }
  // findText returns -1 for a group that is no longer there, and the blank item is selected
  // instead.
  int index = combo->findText(QString::fromStdString(group));
  combo->setCurrentIndex(index < 0 ? 0 : index);
}

// A run works on the copy in entries_, so the editing controls are locked to keep list and run the
// same. BtSalva is left out and stays usable.
void TForm_Schedule::SetEditing(bool enabled) {
  // The list type is spelled out because the controls have different pointer types, from which no
  // common type can be deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{ListaSchedule, Schedule_Autostart, Ritardo, Schedule_Giorno,
                                                     Schedule_Ora, Schedule_Pagina, Schedule_Last, Schedule_Gruppo,
                                                     BtSchedule_Aggiungi, BtSchedule_Elimina})
    w->setEnabled(enabled);
}

void TForm_Schedule::BtSchedule_AggiungiClick() {
  if (!Database) return;
  const int day = Schedule_Giorno->currentIndex();
  // A combo box without a selection has index -1, which must not reach kDays.
  if (day < 0) return;
  const std::string last = std::to_string(Schedule_Last->value());
  try {
    // Held only to the end of the try block, so it is released before the error message waits for
    // the user and before the list is reloaded.
    DatabaseLockGuard lock;
    // With Wednesday (index 2), 09:05 and 5 ads, the row gets daynumber 3, giorno "Mercoledì", ora
    // "09:05", last "5" and lastbool "1". With 0 ads, lastbool is "0".
    Database->Execute(
        "INSERT INTO table_schedule (daynumber, giorno, ora, pagina, gruppo, last, lastbool) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {std::to_string(day + 1), kDays[day], Schedule_Ora->time().toString("HH:mm").toStdString(),
         std::to_string(Schedule_Pagina->value()), Schedule_Gruppo->currentText().toStdString(), last,
         Schedule_Last->value() > 0 ? "1" : "0"});
  } catch (const std::exception& e) {
    AddLog(std::string("Programmazione : ") + e.what());
    platform::Message("Attenzione", "Impossibile aggiungere la programmazione, riprova.", platform::Icon::Warning);
    return;
  }
  // Reloading instead of appending a row brings in the id held by the database, which deletion
  // needs, and the day order.
  caricaSchedule();
}

void TForm_Schedule::BtSchedule_EliminaClick() {
  QTreeWidgetItem* row = ListaSchedule->currentItem();
  if (row == nullptr) {
    platform::Message("Attenzione", "Seleziona la programmazione da eliminare.", platform::Icon::Warning);
    return;
  }
  if (!Database) return;
  try {
    DatabaseLockGuard lock;
    // Deletes by the id in hidden column 6. The reload below destroys the tree items, so row must
    // not be used after it.
    Database->Execute("DELETE FROM table_schedule WHERE id = ?", {row->text(6).toStdString()});
  } catch (const std::exception& e) {
    AddLog(std::string("Programmazione : ") + e.what());
    platform::Message("Attenzione", "Impossibile eliminare la programmazione, riprova.", platform::Icon::Warning);
    return;
  }
  caricaSchedule();
}

// There is no separate flag: the start button's enabled state is the running state, so code that
// changes that button changes this answer.
bool TForm_Schedule::Running() const { return !BtSchedule_Avvia->isEnabled(); }

// Takes a fresh copy of the rows and forgets earlier runs. An entry for today at 09:00 started at
// 10:00 is therefore due at the first tick, even if it ran before an earlier stop.
void TForm_Schedule::BtSchedule_AvviaClick() {
  entries_.clear();
  last_run_.clear();
  for (int i = 0; i < ListaSchedule->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ListaSchedule->topLevelItem(i);
    ScheduleEntry entry;
    entry.Giorno = row->text(0).toStdString();
    entry.Ora = row->text(1).toStdString();
    entry.Pagina = row->text(2).toStdString();
    entry.Last = row->text(3).toStdString();
    entry.Gruppo = row->text(4).toStdString();
    entry.DayNumber = LenientInt(row->text(5).toStdString());
    entry.Id = row->text(6).toStdString();
    entry.LastBool = row->text(7).toStdString();
    entries_.push_back(entry);
  }
  if (SubitoAutoUpAllowedHook) SubitoAutoUpAllowedHook(false);
  SetEditing(false);
  BtSchedule_Avvia->setEnabled(false);
  BtSchedule_Interrompi->setEnabled(true);
  // The first check comes one interval after the start, not at once.
  TimerSchedule->start(Timing().ScheduleCheckMs);
  if (ShowLabelTimerHook) ShowLabelTimerHook("Programmazione automatica degli annunci attivata.");
}

// Emptying entries_ means that a later ScheduleCheck finds nothing to run. last_run_ can stay,
// since the next start clears it.
void TForm_Schedule::BtSchedule_InterrompiClick() {
  TimerSchedule->stop();
  entries_.clear();
  SetEditing(true);
  BtSchedule_Avvia->setEnabled(true);
  BtSchedule_Interrompi->setEnabled(false);
  if (ShowLabelTimerHook) ShowLabelTimerHook("");
}

// The schedule rows need no saving here, because adding and deleting already wrote them to the
// database.
void TForm_Schedule::BtSalvaClick() {
  if (SalvataggioHook) SalvataggioHook();
  close();
}

// An entry is due from its time until midnight of its day. For day 3 at 14:30, a Wednesday check
// at 14:29 skips it, the first one from 14:30 runs it, and later ones that day find today's date
// in last_run_. If no check falls in that span, it waits for the next week.
void TForm_Schedule::ScheduleCheck(const QDateTime& now) {
  const QDate today = now.date();
  for (const auto& entry : entries_) {
    QTime at = ReadTime(entry.Ora);
    if (!at.isValid() || entry.DayNumber != today.dayOfWeek() || now.time() < at) continue;
    const std::string key = entry.Id + "|" + entry.Giorno + "|" + entry.Ora;
    auto it = last_run_.find(key);
    if (it != last_run_.end() && it->second == today) continue;
    // Marked before the run, so an entry counts as done for today even if its connectors fail, and
    // it is not repeated at every tick.
    last_run_[key] = today;
    ScheduleRunEntry(entry);
  }
}
