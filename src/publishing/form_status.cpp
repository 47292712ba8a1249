/*
 * Shows one panel per running operation and keeps the operations area in step with them. A panel
 * places itself in its parent's layout when built, but is counted only after AddStatusForm puts it
 * in OpenStatusForms. StartClose delays the closing, and ChiudiFormOperazioni then removes the
 * panel from the list, updates the title and hides the area once no panel is left.
 */
#include "publishing/form_status.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "publishing/engine_timing.h"
#include "publishing/main_window_areas.h"

// Does not own the panels: an entry turns null when its panel is destroyed, and DropClosedPanels
// removes it before the list is counted.
std::vector<QPointer<TForm_Status>> OpenStatusForms;

namespace {

void DropClosedPanels() {
  OpenStatusForms.erase(std::remove_if(OpenStatusForms.begin(), OpenStatusForms.end(),
                                       [](const QPointer<TForm_Status>& p) { return p.isNull(); }),
                        OpenStatusForms.end());
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);  // a portal's answer is never read as markup
  return label;
}

}  // namespace

TForm_Status::TForm_Status(QWidget* box) : QFrame(box != nullptr ? box : OperationsBox()) {
  setObjectName("Form_Status");
  setFrameShape(QFrame::StyledPanel);
  ImagePortale = MakeLabel(this, "ImagePortale", "");
  ImagePortale->setFixedSize(32, 32);
  Operazione = MakeLabel(this, "Operazione", "Operazione : Inattivo");
  Status = MakeLabel(this, "Status", "Status : Inattivo");
  StatusEliminazioni = MakeLabel(this, "StatusEliminazioni", "Dettagli : Inattivo");
  BtInterrompi = new QPushButton(QString::fromUtf8("Interrompi"), this);
  BtInterrompi->setObjectName("BtInterrompi");
  TimerClose = new QTimer(this);
  TimerClose->setObjectName("TimerClose");
  TimerClose->setSingleShot(true);

  auto* grid = new QGridLayout(this);
  grid->addWidget(ImagePortale, 0, 0, 3, 1);
  grid->addWidget(Operazione, 0, 1);
  grid->addWidget(Status, 1, 1);
  grid->addWidget(StatusEliminazioni, 2, 1);
  grid->addWidget(BtInterrompi, 0, 2, 3, 1);
  grid->setColumnStretch(1, 1);

  connect(BtInterrompi, &QPushButton::clicked, this, [this] { BtInterrompiClick(); });
  connect(TimerClose, &QTimer::timeout, this, [this] { TimerCloseTimer(); });

  if (QWidget* parent = parentWidget()) {
    auto* layout = qobject_cast<QVBoxLayout*>(parent->layout());
    // A layout is created only for a parent that has none. In a parent with another kind of layout
    // the panel is not placed.
    if (layout == nullptr && parent->layout() == nullptr) {
      layout = new QVBoxLayout(parent);
      layout->setContentsMargins(0, 0, 0, 0);
      // The stretch stays last because panels are inserted at index 0, which keeps them at the top
      // with the newest first.
      layout->addStretch();
    }
    if (layout != nullptr) layout->insertWidget(0, this);
  }
}

// Only raises the flag; the panel stays open until it is closed separately. Disabling the button
// shows that the request was taken.
void TForm_Status::BtInterrompiClick() {
  *Stop = true;
  BtInterrompi->setEnabled(false);
}

void TForm_Status::StartClose() { TimerClose->start(Timing().StatusCloseMs); }

void TForm_Status::TimerCloseTimer() { ChiudiFormOperazioni(this); }

void AddStatusForm(TForm_Status* panel) {
  if (panel == nullptr) return;
  DropClosedPanels();
  OpenStatusForms.push_back(panel);
  ShowListaOperazioni(true);
}

void ShowListaOperazioni(bool show) {
  // Destroyed panels are dropped first, so the title counts only those that still exist.
  DropClosedPanels();
  if (QLabel* title = OperationsTitle())
    title->setText(QString("Status operazioni : %1").arg(OpenStatusForms.size()));
  if (QWidget* area = OperationsPanel()) area->setVisible(show);
}

// Removal from the list is explicit because deleteLater keeps the object alive for now, so its
// QPointer is not yet null. Deletion is deferred since the call can come from the panel's own
// timer. With two panels open, the first closing leaves the title at 1 and the area visible; the
// second gives 0 and hides it.
void ChiudiFormOperazioni(TForm_Status* panel) {
  if (panel == nullptr) return;
  OpenStatusForms.erase(std::remove(OpenStatusForms.begin(), OpenStatusForms.end(), panel),
                        OpenStatusForms.end());
  panel->TimerClose->stop();
  panel->hide();
  panel->deleteLater();
  DropClosedPanels();
  ShowListaOperazioni(!OpenStatusForms.empty());
}
