#pragma once
// TForm_Schedule: the weekly schedule window and its run, a check of the entries every
// Timing().ScheduleCheckMs on the user-interface thread.
#include <QDate>
#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QTimeEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;

struct ScheduleEntry {
  std::string Giorno;
  std::string Ora;        // "hh:mm" or "hh.mm"
  std::string Pagina;
  std::string Last;       // how many ads (last N)
  std::string Gruppo;
  int DayNumber = 0;      // 1 = Monday ... 7 = Sunday
  std::string Id;
  std::string LastBool;
};

// Starts the scheduled work of every connector that offers one.
void ScheduleRunEntry(const ScheduleEntry& entry);

// Main-window effects of starting and stopping the schedule, set by the main window and the
// options dialog.
extern std::function<void(const std::string&)> ShowLabelTimerHook;    // LabelTimer text
extern std::function<void(bool)> SubitoAutoUpAllowedHook;             // Subito_AutoUp on/enabled
extern std::function<void()> SalvataggioHook;                         // TForm1.Salvataggio

class TForm_Schedule : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_Schedule(QWidget* parent = nullptr);

  QTreeWidget* ListaSchedule = nullptr;
  QCheckBox* Schedule_Autostart = nullptr;
  QSpinBox* Ritardo = nullptr;
  QPushButton* BtSchedule_Avvia = nullptr;
  QPushButton* BtSchedule_Interrompi = nullptr;
  QPushButton* BtSalva = nullptr;
  QTimer* TimerSchedule = nullptr;
  // The editing controls of a new entry.
  QComboBox* Schedule_Giorno = nullptr;   // "Lunedì" ... "Domenica"
  QTimeEdit* Schedule_Ora = nullptr;
  QSpinBox* Schedule_Pagina = nullptr;
  QSpinBox* Schedule_Last = nullptr;      // how many ads; 0: no limit
  QComboBox* Schedule_Gruppo = nullptr;   // the group of the entry; empty: every ad
  QPushButton* BtSchedule_Aggiungi = nullptr;
  QPushButton* BtSchedule_Elimina = nullptr;

  // Fills ListaSchedule from table_schedule ordered by day number; errors are swallowed.
  void caricaSchedule();
  // An empty entry and the names of table_gruppi; selects the given one.
  static void CaricaListaSuCombobox(QComboBox* combo, const std::string& group);

  // Adds the entry of the editing controls to table_schedule and reloads the list.
  void BtSchedule_AggiungiClick();
  // Deletes the selected entry.
  void BtSchedule_EliminaClick();
  void BtSchedule_AvviaClick();
  void BtSchedule_InterrompiClick();
  void BtSalvaClick();
  bool Running() const;
  // One check: runs every entry whose day and time have come and that has not run that day.
  void ScheduleCheck(const QDateTime& now);

 private:
  void SetEditing(bool enabled);
  std::vector<ScheduleEntry> entries_;
  std::map<std::string, QDate> last_run_;
};

// The schedule window created at start-up; nullptr before it exists.
TForm_Schedule* FormSchedule();
