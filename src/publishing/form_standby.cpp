/*
 * Counts down after the publications end and then powers off or hibernates the computer.
 * StartStandBy leads to Inizializza, which starts a repeating timer; each tick lowers
 * seconds_left_, and at zero EseguiAzione calls ShutdownWindowsHook. The run-now button goes
 * straight to EseguiAzione, and the cancel button stops the timer. The combo box holds the choice
 * throughout and is read again at each step.
 */
#include "publishing/form_standby.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/log.h"
#include "platform/not_available.h"
#include "publishing/engine_timing.h"

std::function<bool(ExitAction)> ShutdownWindowsHook;

TForm_StandBy::TForm_StandBy(QWidget* parent) : QDialog(parent) {
  setObjectName("Form_StandBy");
  setWindowTitle(QString::fromUtf8("Fine pubblicazioni"));
  AzioneFinale = new QComboBox(this);
  AzioneFinale->setObjectName("AzioneFinale");
  // The items must keep the order of StandByAction (0, 1, 2), because ChosenAction casts the index
  // directly.
  AzioneFinale->addItem(QString::fromUtf8("Nessuna azione"));
  AzioneFinale->addItem(QString::fromUtf8("Spegni il computer"));
  AzioneFinale->addItem(QString::fromUtf8("Iberna il computer"));
  LabelCountdown = new QLabel(this);
  LabelCountdown->setObjectName("LabelCountdown");
  BtAnnulla = new QPushButton(QString::fromUtf8("Annulla"), this);
  BtAnnulla->setObjectName("BtAnnulla");
  BtEsegui = new QPushButton(QString::fromUtf8("Esegui ora"), this);
  BtEsegui->setObjectName("BtEsegui");
  TimerCountdown = new QTimer(this);
  TimerCountdown->setObjectName("TimerCountdown");

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtEsegui);
  buttons->addWidget(BtAnnulla);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8("Al termine delle pubblicazioni :"), this));
  layout->addWidget(AzioneFinale);
  layout->addWidget(LabelCountdown);
  layout->addLayout(buttons);

  connect(TimerCountdown, &QTimer::timeout, this, [this] { TimerCountdownTimer(); });
  connect(BtAnnulla, &QPushButton::clicked, this, [this] { BtAnnullaClick(); });
  connect(BtEsegui, &QPushButton::clicked, this, [this] { EseguiAzione(); });
}

StandByAction TForm_StandBy::ChosenAction() const {
  // An index of -1, meaning no selection, is raised to 0 and so counts as Nessuna.
  return static_cast<StandByAction>(std::max(0, AzioneFinale->currentIndex()));
}

void TForm_StandBy::SetChosenAction(StandByAction action) { AzioneFinale->setCurrentIndex(static_cast<int>(action)); }

bool TForm_StandBy::CountdownRunning() const { return TimerCountdown->isActive(); }

void TForm_StandBy::ShowSeconds() {
  const char* what = ChosenAction() == StandByAction::Iberna ? "Ibernazione" : "Spegnimento";
  LabelCountdown->setText(QString("%1 del computer tra %2 secondi...").arg(what).arg(seconds_left_));
}

void TForm_StandBy::Inizializza() {
  // The running test keeps a second call from setting the countdown back to its full length.
  if (ChosenAction() == StandByAction::Nessuna || CountdownRunning()) return;
  seconds_left_ = Timing().StandBySeconds;
  ShowSeconds();
  TimerCountdown->start(Timing().CountdownTickMs);
  show();
  raise();
}

// With StandBySeconds at 3 the label shows 3, 2, 1, and the third tick runs the action without
// ever showing 0.
void TForm_StandBy::TimerCountdownTimer() {
  --seconds_left_;
  if (seconds_left_ > 0) {
    ShowSeconds();
    return;
  }
  TimerCountdown->stop();
  EseguiAzione();
}

// The choice in the combo box is kept, so the next Inizializza counts down again.
void TForm_StandBy::BtAnnullaClick() {
  TimerCountdown->stop();
  LabelCountdown->setText(QString::fromUtf8("Azione annullata."));
  hide();
}

bool TForm_StandBy::EseguiAzione() {
  // The run-now button can arrive in mid-countdown; without this stop the timer would go on and
  // trigger the action a second time.
  TimerCountdown->stop();
  hide();
  StandByAction action = ChosenAction();
  // The choice is read only now, so switching to "Nessuna azione" during the countdown also
  // prevents the action.
  if (action == StandByAction::Nessuna) return false;
  ExitAction exit = action == StandByAction::Iberna ? ExitAction::Hibernate : ExitAction::PowerOff;
  if (!ShutdownWindowsHook) {
    platform::NotAvailable("ShutdownWindows");
    return false;
  }
  bool ok = ShutdownWindowsHook(exit);
  if (!ok) AddLog("Azione di fine pubblicazione rifiutata dal sistema");
  return ok;
}

TForm_StandBy* FormStandBy() {
  static QPointer<TForm_StandBy> form;
  if (form.isNull()) form = new TForm_StandBy();
  return form.data();
}

void StartStandBy() { FormStandBy()->Inizializza(); }
