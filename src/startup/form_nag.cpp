#include "startup/form_nag.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "core/schema.h"
#include "startup/startup.h"
#include "startup/version_check.h"
#include "publishing/window_registry.h"

TForm_Nag* Form_Nag = nullptr;
TForm_Login* Form_Login = nullptr;
std::function<void()> ShowMainWindowHook;

namespace {

const char* kLabelColour = "color: rgb(50, 77, 137);";

void SplashTextHandler(const std::string& text) { SetSplashText(text); }

}  // namespace

TForm_Nag::TForm_Nag(QWidget* owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::SplashScreen) {
  setObjectName("Form_Nag");
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(470, 250);
  setAutoFillBackground(true);
  // The stretched picture: a plain gradient in the program's colours.
  setStyleSheet("TForm_Nag { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dfe6f2); }");
  VersioneLabel = new QLabel(this);
  VersioneLabel->setObjectName("VersioneLabel");
  VersioneLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
  VersioneLabel->setStyleSheet(QString(kLabelColour) + "font-weight: bold;");
  VersioneLabel->setGeometry(250, 8, 212, 40);
  ContactLabel = new QLabel("Brivolampex - gestione annunci", this);
  ContactLabel->setObjectName("ContactLabel");
  ContactLabel->setStyleSheet(kLabelColour);
  ContactLabel->setGeometry(8, 8, 240, 20);
  Label2 = new QLabel("Caricamento applicativo", this);
  Label2->setObjectName("Label2");
  Label2->setStyleSheet(QString(kLabelColour) + "font-weight: bold;");
  Label2->setGeometry(8, 222, 454, 20);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  TimerBlend = new QTimer(this);
  TimerBlend->setObjectName("TimerBlend");
  TimerBlend->setInterval(1);
  FormCreate();
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

void TForm_Nag::FormCreate() {
  VersioneLabel->setText(QString("Versione %1\n%2").arg(kVersionText, kRevisionText));
}

void TForm_Nag::Timer1Timer() {
  Timer1->stop();
  try {
    if (ShowMainWindowHook) ShowMainWindowHook();
  } catch (...) {
  }
  StartLoadingTimer();
  close();
}

TForm_Login::TForm_Login(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName("Form_Login");
  setWindowTitle("Brivolampex");
  setFixedSize(501, 109);
  auto* layout = new QVBoxLayout(this);
  TitoloLogin = new QLabel(this);
  TitoloLogin->setObjectName("TitoloLogin");
  TitoloLogin->setStyleSheet("font-weight: bold;");
  LabelDopoLogin = new QLabel(this);
  LabelDopoLogin->setObjectName("LabelDopoLogin");
  Animazione = new QProgressBar(this);
  Animazione->setObjectName("Animazione");
  Animazione->setRange(0, 20);
  Animazione->setTextVisible(false);
  layout->addWidget(TitoloLogin);
  layout->addWidget(LabelDopoLogin);
  layout->addWidget(Animazione);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(50);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  RegisterWindow(WindowKey::WaitWindow, this);
}

void TForm_Login::Timer1Timer() { Animazione->setValue((Animazione->value() + 1) % (Animazione->maximum() + 1)); }

TForm_Nag* ShowSplash() {
  if (Form_Nag == nullptr) {
    Form_Nag = new TForm_Nag();
    QObject::connect(Form_Nag, &QObject::destroyed, [] { Form_Nag = nullptr; });
  }
  SetSplashTextHandler(SplashTextHandler);
  Form_Nag->show();
  SetSplashText("Caricamento database...attendere...");
  return Form_Nag;
}

void SetSplashText(const std::string& text) {
  if (Form_Nag == nullptr) return;
  Form_Nag->Label2->setText(QString::fromStdString(text));
  Form_Nag->Label2->repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TForm_Login* WaitWindow() {
  if (Form_Login == nullptr) Form_Login = new TForm_Login();
  return Form_Login;
}

void SetWaitWindowTexts(const std::string& title, const std::string& note) {
  TForm_Login* w = WaitWindow();
  w->Timer1->start();
  w->TitoloLogin->setText(QString::fromStdString(title));
  w->LabelDopoLogin->setText(QString::fromStdString(note));
}

void CloseWaitWindow() {
  if (Form_Login == nullptr) return;
  Form_Login->Timer1->stop();
  Form_Login->close();
}
