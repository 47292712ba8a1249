#include "publishing/form_schedule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/database.h"
#include "core/log.h"
#include "publishing/engine_timing.h"
#include "publishing/publish_queue.h"
#include "publishing/window_registry.h"

std::function<void(const std::string&)> ShowLabelTimerHook;
std::function<void(bool)> SubitoAutoUpAllowedHook;
std::function<void()> SalvataggioHook;

namespace {

QTime ReadTime(const std::string& text) {
  QString t = QString::fromStdString(text).trimmed().replace('.', ':');
  for (const char* format : {"hh:mm:ss", "h:mm:ss", "hh:mm", "h:mm"}) {
    QTime time = QTime::fromString(t, format);
    if (time.isValid()) return time;
  }
  return {};
}

int LenientInt(const std::string& text) {
  bool ok = false;
  int value = QString::fromStdString(text).trimmed().toInt(&ok);
  return ok ? value : 0;
}

}  // namespace

void ScheduleRunEntry(const ScheduleEntry& entry) {
  ScheduledRunRequest request;
  request.Group = entry.Gruppo;
  request.LastN = entry.Last.empty() ? -1 : LenientInt(entry.Last);
  request.Pagina = entry.Pagina;
  request.LastBool = entry.LastBool;
  for (const auto& tag : DispatchPortalOrder()) {
    const PortalConnector* connector = FindPortalConnector(tag);
    if (connector == nullptr || !connector->ScheduledRun) continue;
    try {
      connector->ScheduledRun(request);
    } catch (const std::exception& e) {
      AddLog("Programmazione (" + tag + ") : " + e.what());
    }
  }
}

TForm_Schedule::TForm_Schedule(QWidget* parent) : QDialog(parent) {
  setObjectName("Form_Schedule");
  setWindowTitle(QString::fromUtf8("Programmazione"));
  ListaSchedule = new QTreeWidget(this);
  ListaSchedule->setObjectName("ListaSchedule");
  ListaSchedule->setHeaderLabels({"Giorno", "Ora", "Pagina", "Ultimi", "Gruppo", "daynumber", "id", "lastbool"});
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
  BtSchedule_Interrompi->setEnabled(false);
  BtSalva = new QPushButton(QString::fromUtf8("Salva"), this);
  BtSalva->setObjectName("BtSalva");
  TimerSchedule = new QTimer(this);
  TimerSchedule->setObjectName("TimerSchedule");

  auto* delay = new QHBoxLayout;
  delay->addWidget(new QLabel(QString::fromUtf8("Ritarda la pubblicazione di minuti :"), this));
  delay->addWidget(Ritardo);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtSchedule_Avvia);
  buttons->addWidget(BtSchedule_Interrompi);
  buttons->addWidget(BtSalva);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListaSchedule);
  layout->addWidget(Schedule_Autostart);
  layout->addLayout(delay);
  layout->addLayout(buttons);

  connect(BtSchedule_Avvia, &QPushButton::clicked, this, [this] { BtSchedule_AvviaClick(); });
  connect(BtSchedule_Interrompi, &QPushButton::clicked, this, [this] { BtSchedule_InterrompiClick(); });
  connect(BtSalva, &QPushButton::clicked, this, [this] { BtSalvaClick(); });
  connect(TimerSchedule, &QTimer::timeout, this, [this] { ScheduleCheck(EngineNow()); });
  RegisterWindow(this);
}

void TForm_Schedule::caricaSchedule() {
  ListaSchedule->clear();
  if (!Database) return;
  try {
    ResultTable rows = Database->Query("SELECT * FROM table_schedule ORDER BY ABS(daynumber);");
    for (int r = 0; r < rows.RowCount(); ++r) {
      QStringList texts;
      for (const char* column : {"giorno", "ora", "pagina", "last", "gruppo", "daynumber", "id", "lastbool"})
        texts << QString::fromStdString(rows.Field(r, column));
      new QTreeWidgetItem(ListaSchedule, texts);
    }
  } catch (const std::exception&) {
    // A missing table leaves the list empty.
  }
}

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
  int index = combo->findText(QString::fromStdString(group));
  combo->setCurrentIndex(index < 0 ? 0 : index);
}

bool TForm_Schedule::Running() const { return !BtSchedule_Avvia->isEnabled(); }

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
  ListaSchedule->setEnabled(false);
  Schedule_Autostart->setEnabled(false);
  Ritardo->setEnabled(false);
  BtSchedule_Avvia->setEnabled(false);
  BtSchedule_Interrompi->setEnabled(true);
  TimerSchedule->start(Timing().ScheduleCheckMs);
  if (ShowLabelTimerHook) ShowLabelTimerHook("Programmazione automatica degli annunci attivata.");
}

void TForm_Schedule::BtSchedule_InterrompiClick() {
  TimerSchedule->stop();
  entries_.clear();
  ListaSchedule->setEnabled(true);
  Schedule_Autostart->setEnabled(true);
  Ritardo->setEnabled(true);
  BtSchedule_Avvia->setEnabled(true);
  BtSchedule_Interrompi->setEnabled(false);
  if (ShowLabelTimerHook) ShowLabelTimerHook("");
}

void TForm_Schedule::BtSalvaClick() {
  if (SalvataggioHook) SalvataggioHook();
  close();
}

void TForm_Schedule::ScheduleCheck(const QDateTime& now) {
  const QDate today = now.date();
  for (const auto& entry : entries_) {
    QTime at = ReadTime(entry.Ora);
    if (!at.isValid() || entry.DayNumber != today.dayOfWeek() || now.time() < at) continue;
    const std::string key = entry.Id + "|" + entry.Giorno + "|" + entry.Ora;
    auto it = last_run_.find(key);
    if (it != last_run_.end() && it->second == today) continue;
    last_run_[key] = today;
    ScheduleRunEntry(entry);
  }
}
