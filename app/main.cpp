// Process entry.
#include <QApplication>
#include <QTimer>

#include "mainwindow/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Brivolampex");
  TForm1 form;
  if (!form.FormCreate()) return 1;
  form.show();
  return app.exec();
}
