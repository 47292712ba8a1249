#include "mainwindow/form1.h"

#include <QVBoxLayout>

#include "core/startup.h"

TForm1* Form1 = nullptr;

namespace {
void ShowNotice(const std::string& text) {
  if (Form1 == nullptr || Form1->PanelAvviso == nullptr) return;
  Form1->PanelAvviso->setText(QString::fromStdString(text));
  Form1->PanelAvviso->setVisible(!text.empty());
}
}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  Form1 = this;
  setObjectName("Form1");
  setWindowTitle(QString::fromStdString(AppCaption()));
  resize(1024, 700);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  PanelAvviso = new QLabel(central);
  PanelAvviso->setObjectName("PanelAvviso");
  PanelAvviso->setAlignment(Qt::AlignCenter);
  PanelAvviso->hide();
  layout->addWidget(PanelAvviso);
  layout->addStretch();
  setCentralWidget(central);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  setStatusBar(StatusBar1);
  PortableLabel = new QLabel("Portable Version", this);
  PortableLabel->setObjectName("PortableLabel");
  betalabel = new QLabel(QString::fromStdString(kRevisionText), this);
  betalabel->setObjectName("betalabel");
  StatusBar1->addPermanentWidget(PortableLabel);
  StatusBar1->addPermanentWidget(betalabel);
}

bool TForm1::FormCreate() {
  SetStartupNoticeHandler(ShowNotice);
  bool ok = CreateDataFolderAndDatabases();
  PortableLabel->setVisible(PortableMode);
  return ok;
}
