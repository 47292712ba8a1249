#pragma once
// The main window.
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);

  // The main window's creation step: data folder, first-run copy, log, reference file,
  // databases and schema. False when the program must end.
  bool FormCreate();

  QLabel* PanelAvviso = nullptr;
  QLabel* PortableLabel = nullptr;
  QLabel* betalabel = nullptr;
  QStatusBar* StatusBar1 = nullptr;
};

extern TForm1* Form1;
