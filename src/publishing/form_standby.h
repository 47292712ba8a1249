#pragma once
// TForm_StandBy: the end-of-batch action (power-off or hibernate after a countdown), started
// when the publication queue and the running list are both empty.
#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

#include "core/system_helpers.h"

enum class StandByAction { Nessuna = 0, Spegni = 1, Iberna = 2 };

// The end action: ShutdownWindows of the core. The start-up sets it (tests set their own);
// while unset the action only reports that it is not available.
extern std::function<bool(ExitAction)> ShutdownWindowsHook;

class TForm_StandBy : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_StandBy(QWidget* parent = nullptr);

  // The action chosen by the user (its list also lives on the window).
  QComboBox* AzioneFinale = nullptr;
  QLabel* LabelCountdown = nullptr;
  QPushButton* BtAnnulla = nullptr;
  QPushButton* BtEsegui = nullptr;
  QTimer* TimerCountdown = nullptr;

  StandByAction ChosenAction() const;
  void SetChosenAction(StandByAction action);

  // Starts the countdown of the chosen action; nothing when no action is chosen.
  void Inizializza();
  bool CountdownRunning() const;
  int SecondsLeft() const { return seconds_left_; }

  void TimerCountdownTimer();
  void BtAnnullaClick();
  // Runs the action now; false when the system refused it.
  bool EseguiAzione();

 private:
  void ShowSeconds();
  int seconds_left_ = 0;
};

// The start-up instance (created on first use).
TForm_StandBy* FormStandBy();
// TForm_StandBy.Inizializza of the start-up instance.
void StartStandBy();
