// The bump countdown's up/down control, the change-mode menu group and the list commands
// that the options dialog's boxes show or hide.
#include <QLineEdit>
#include <QMenuBar>

#include "core/option_table.h"
#include "core/settings_values.h"
#include "mainwindow/form1.h"
#include "mainwindow/article_commands.h"
#include "platform/dialogs.h"
#include "platform/window_fit.h"
#include "publishing/auto_up.h"
#include "publishing/engine_timing.h"
#include "publishing/form_invio_portali.h"
#include "publishing/publishing.h"

// ---------------------------------------------------------------------------------------
// TUpDownMoment

TUpDownMoment::TUpDownMoment(QWidget* parent) : QAbstractSpinBox(parent) {
  // Only the text field is read-only, so a moment cannot be typed. Making the whole spin box
  // read-only would by default disable the arrows too.
  lineEdit()->setReadOnly(true);
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setToolTip(QString::fromUtf8("Prossimo controllo del \"rimetti in cima\": ogni freccia sposta di 15 minuti"));
  setMinimumWidth(150);
}

// Keeps no value of its own: it emits one Changing per step and leaves the new text to the
// listener. stepBy(-3) emits Changing(false) three times, and stepBy(0) emits nothing.
void TUpDownMoment::stepBy(int steps) {
  for (int i = 0; i < (steps < 0 ? -steps : steps); ++i) emit Changing(steps > 0);
}

void TUpDownMoment::ShowMoment(const QDateTime& moment) {
  lineEdit()->setText(moment.toString("dd/MM/yyyy hh.mm"));
}

// ---------------------------------------------------------------------------------------

void TForm1::BuildExpertItems() {
  // The bump countdown: hidden until the automatic bump is switched on.
  ModOra->hide();
  connect(ModOra, &TUpDownMoment::Changing, this, [this](bool up) { ModOraChangingEx(up); });
  TimerSalvaTimeUp = new QTimer(this);
  TimerSalvaTimeUp->setObjectName("TimerSalvaTimeUp");
  // Single shot, and restarted by each arrow click, so a run of clicks ends in one write to the
  // settings file.
  TimerSalvaTimeUp->setSingleShot(true);
  connect(TimerSalvaTimeUp, &QTimer::timeout, this, [this] { TimerSalvaTimeUpTimer(); });

  // The change mode of the multi-publisher's photos: one item ticked, or none.
  QMenu* tools = nullptr;
  // The menu is found by its exact caption, so renaming it elsewhere would make this code add a
  // second "Strumenti".
  for (QAction* action : menuBar()->actions())
    if (action->menu() != nullptr && action->text() == "Strumenti") tools = action->menu();
  if (tools == nullptr) tools = menuBar()->addMenu("Strumenti");
  MenuModalitaCambio = tools->addMenu(QString::fromUtf8("Modalità di cambio foto (Multipubblicatore)"));
  MenuModalitaCambio->setObjectName("MenuModalitaCambio");
  ChangeModeGroup = new QActionGroup(this);
  // ExclusiveOptional lets the user untick the ticked item, which plain exclusivity would not;
  // ChangeMode then returns an empty string.
  ChangeModeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  // The first field is a reference to the form's own pointer, so the loop below fills the members
  // that ChangeMode reads later.
  const struct {
    QAction*& item;
    const char* name;
    const char* caption;
  } modes[] = {{Modalitdicambioleggera1, "Modalitdicambioleggera1", "Modalità di cambio leggera"},
               {ModalitdicambioMedia1, "ModalitdicambioMedia1", "Modalità di cambio media"},
               {Modalitdicambioforte1, "Modalitdicambioforte1", "Modalità di cambio forte"},
               {Modalitdicambioestrema1, "Modalitdicambioestrema1", "Modalità di cambio estrema"}};
  for (const auto& mode : modes) {
    mode.item = MenuModalitaCambio->addAction(QString::fromUtf8(mode.caption));
    mode.item->setObjectName(mode.name);
    mode.item->setCheckable(true);
    ChangeModeGroup->addAction(mode.item);
  }

  // List commands that follow the options dialog's boxes, hidden at design.
  Selezionagliannunci1 = new QAction("(Adesso seleziona gli annunci)", PopupLista);
  Selezionagliannunci1->setObjectName("Selezionagliannunci1");
  Selezionagliannunci1->setEnabled(false);  // a hint, not a command
  Selezionagliannunci1->setVisible(false);
  // insertAction puts the new entry before the given one, so the popup must already hold
  // PubblicazioneImmediata at this point.
  PopupLista->insertAction(PubblicazioneImmediata, Selezionagliannunci1);
  BtPubblicazioneMultiportale = new QAction("4 - Pubblicazione multiportale", PopupLista);
  BtPubblicazioneMultiportale->setObjectName("BtPubblicazioneMultiportale");
  BtPubblicazioneMultiportale->setVisible(false);
  // A submenu is found in its parent menu through its menuAction, which serves here as the
  // insertion point.
  PopupLista->insertAction(MenuPubblicazioneRitardata->menuAction(), BtPubblicazioneMultiportale);
  connect(BtPubblicazioneMultiportale, &QAction::triggered, this,
          [this] { RunCommand([this] { BtPubblicazioneMultiportaleClick(); }); });
}

// The free function moves the countdown and returns the new moment, which is shown at once; saving
// waits until no arrow has been clicked for SalvaTimeUpMs.
void TForm1::ModOraChangingEx(bool up) {
  ModOra->ShowMoment(::ModOraChangingEx(up));
  TimerSalvaTimeUp->start(Timing().SalvaTimeUpMs);
}

void TForm1::TimerSalvaTimeUpTimer() { SalvataggioAutoUp(); }

void TForm1::SalvataggioAutoUp() {
  // Stays false both when the save reports failure and when it throws, so either case reaches the
  // warning.
  bool saved = false;
  try {
    saved = ::SalvataggioAutoUp(SettingsFilePath(), AutoUpCountdown, EngineNow());
  } catch (...) {
  }
  if (!saved)
    platform::Warning("Impossibile salvare il momento del prossimo \"rimetti in cima\" nel file:\r\n" +
                      SettingsFilePath() + "\r\n\r\nAl prossimo avvio resterà quello salvato in precedenza.");
}

// Returns "1" for light up to "4" for extreme, or an empty string with nothing ticked. The items
// must exist, so BuildExpertItems has to run first.
std::string TForm1::ChangeMode() const {
  if (Modalitdicambioleggera1->isChecked()) return "1";
  if (ModalitdicambioMedia1->isChecked()) return "2";
  if (Modalitdicambioforte1->isChecked()) return "3";
  if (Modalitdicambioestrema1->isChecked()) return "4";
  return {};
}

void TForm1::BtPubblicazioneMultiportaleClick() {
  const std::vector<TMyItem> items = CheckedItems();
  if (items.empty()) {
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio da pubblicare!", platform::Icon::Warning);
    return;
  }
  auto* dialog = new TForm_InvioPortali(this);
  // Makes it a window of its own although it has a parent; the form still owns it, and
  // WA_DeleteOnClose frees it when closed.
  dialog->setWindowFlag(Qt::Window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Filled before it is shown, so that with no portal ready the dialog is closed unseen and only
  // the message appears.
  dialog->SelezionaPortali("", items);
  if (dialog->Lista->topLevelItemCount() == 0) {
    dialog->close();
    platform::Message("Attenzione",
                      "Nessun portale è pronto per la pubblicazione multiportale: configura gli account e attiva la "
                      "sincronizzazione automatica in Opzioni > Impostazioni Account.",
                      platform::Icon::Warning);
    return;
  }
  platform::KeepWindowOnScreen(*dialog);
  dialog->show();
  dialog->raise();
}
