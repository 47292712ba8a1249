/*
 * Asks for confirmation through one modal dialog that Form_Eraser creates on first use and hands
 * out again afterwards. CreaQuestionEraser clears the previous answer, sets the texts and blocks
 * in exec until a button closes the dialog; the caller then reads Confirmed. SetConfermaLook
 * switches between the normal look and the warning shown when "Continua" is pressed without the
 * tick.
 */
#include "mainwindow/form_eraser.h"
#include "platform/window_fit.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QPixmap WarningPicture(const QWidget* widget) {
  return widget->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48);
}

}  // namespace

TForm_Eraser::TForm_Eraser(QWidget* parent) : QDialog(parent) {
  setObjectName("Form_Eraser");
  setWindowTitle("Eraser");
  setModal(true);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QWidget(this);
  panel->setObjectName("Panel1");
  // A child widget does not paint its own Window colour by default; without this the blue set
  // below would not show behind the white text.
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, QColor(70, 111, 159));
  palette.setColor(QPalette::WindowText, Qt::white);
  panel->setPalette(palette);
  outer->addWidget(panel);

  Label1 = new QLabel("!! ATTENZIONE !!", panel);
  Label1->setObjectName("Label1");
  QFont big = Label1->font();
  big.setBold(true);
  big.setUnderline(true);
  big.setPointSize(18);
  Label1->setFont(big);
  Label1->setAlignment(Qt::AlignCenter);

  TestoLabel = new QLabel(panel);
  TestoLabel->setObjectName("TestoLabel");
  TestoLabel->setWordWrap(true);
  TestoLabel->setAlignment(Qt::AlignCenter);

  Conferma = new QCheckBox(QString::fromUtf8(kEraserConfirmText), panel);
  Conferma->setObjectName("Conferma");

  AvvisoLabel = new QLabel(QString::fromUtf8(kEraserTickToContinueText), panel);
  AvvisoLabel->setObjectName("AvvisoLabel");
  AvvisoLabel->setWordWrap(true);
  AvvisoLabel->setAlignment(Qt::AlignCenter);
  AvvisoLabel->setStyleSheet("color: yellow; font-weight: bold;");
  AvvisoLabel->hide();

  Bt_Si = new QPushButton("Continua", panel);
  Bt_Si->setObjectName("Bt_Si");
  Bt_Si->setStyleSheet("color: blue; font-weight: bold;");
  BtAnnulla = new QPushButton("Annulla", panel);
  BtAnnulla->setObjectName("BtAnnulla");
  BtAnnulla->setStyleSheet("color: red; font-weight: bold;");

  Image1 = new QLabel(panel);
  Image1->setObjectName("Image1");
  Image1->setPixmap(WarningPicture(this));
  Image2 = new QLabel(panel);
  Image2->setObjectName("Image2");
  Image2->setPixmap(WarningPicture(this));

  auto* grid = new QGridLayout(panel);
  grid->addWidget(Image1, 0, 0, Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(Label1, 0, 1);
  grid->addWidget(Image2, 0, 2, Qt::AlignRight | Qt::AlignTop);
  grid->addWidget(TestoLabel, 1, 0, 1, 3);
  grid->addWidget(Conferma, 2, 0, 1, 3);
  // The notice sits in row 4, under the buttons added to row 3 below, so the buttons stay above it
  // when it appears.
  grid->addWidget(AvvisoLabel, 4, 0, 1, 3);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(Bt_Si);
  buttons->addWidget(BtAnnulla);
  buttons->addStretch();
  grid->addLayout(buttons, 3, 0, 1, 3);

  // Touches Conferma and AvvisoLabel, so it must come after both are created.
  SetConfermaLook(false);
  setFixedSize(560, 290);

  connect(Bt_Si, &QPushButton::clicked, this, [this] { Bt_SiClick(); });
  connect(BtAnnulla, &QPushButton::clicked, this, [this] { BtAnnullaClick(); });
  platform::KeepWindowOnScreen(*this);
}

void TForm_Eraser::SetConfermaLook(bool warning) {
  Conferma->setText(QString::fromUtf8(warning ? kEraserMustConfirmText : kEraserConfirmText));
  Conferma->setStyleSheet(warning ? "color: yellow;" : "color: white;");
  AvvisoLabel->setVisible(warning);
  // With the focus on the box, the space bar ticks it straight away.
  if (warning) Conferma->setFocus();
}

void TForm_Eraser::CreaQuestionEraser(const std::string& caption, const std::string& text) {
  setWindowTitle(QString::fromStdString(caption));
  TestoLabel->setText(QString::fromStdString(text));
  // The dialog is reused, so the last answer and tick must be cleared before each question.
  // Closing with Esc or the title bar does not pass through BtAnnullaClick; the false set here is
  // then the answer.
  Confirmed = false;
  Conferma->setChecked(false);
  SetConfermaLook(false);
  QApplication::beep();
  exec();
}

void TForm_Eraser::Bt_SiClick() {
  // Without the tick the dialog stays open: the first press shows the warning and beeps, and after
  // ticking the box a second press gets past this test, sets Confirmed and closes.
  if (!Conferma->isChecked()) {
    SetConfermaLook(true);
    QApplication::beep();
    return;
  }
  SetConfermaLook(false);
  // Set before accept, which ends the exec call that CreaQuestionEraser is waiting in.
  Confirmed = true;
  accept();
}

void TForm_Eraser::BtAnnullaClick() {
  Confirmed = false;
  reject();
}

// The dialog is a widget, so the first call must come after QApplication exists and on the
// user-interface thread. It has no parent, and callers share the pointer without owning it.
TForm_Eraser* Form_Eraser() {
  static TForm_Eraser* dialog = nullptr;
  if (dialog == nullptr) dialog = new TForm_Eraser();
  return dialog;
}
