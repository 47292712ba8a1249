/*
 * Shows a web address in a window with an embedded browser; Form_Istruzioni gives a shared
 * instance, and Naviga brings it forward and loads the page.
 */
#include "publishing/form_istruzioni.h"

#include <QPointer>
#include <QVBoxLayout>

TForm_Istruzioni::TForm_Istruzioni(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_Istruzioni");
  setWindowTitle(QString::fromUtf8("Istruzioni"));
  resize(1024, 768);
  host_ = new QWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(host_);
  Web = new platform::Browser(this);
  Web->setObjectName("Web");
}

void TForm_Istruzioni::Naviga(const std::string& url) {
  show();
  raise();
  if (Web->Create(host_)) Web->Load(url);
}

TForm_Istruzioni* Form_Istruzioni() {
  // QPointer turns null if the window is destroyed, and the next call then makes a new one.
  static QPointer<TForm_Istruzioni> form;
  if (!form) form = new TForm_Istruzioni;
  return form;
}
