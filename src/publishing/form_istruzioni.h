#pragma once
// TForm_Istruzioni: the online-manual window; callers navigate its browser Web.
#include <QWidget>
#include <string>

#include "platform/browser.h"

class TForm_Istruzioni : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Istruzioni(QWidget* parent = nullptr);
  platform::Browser* Web = nullptr;
  // Creates the browser when needed, shows the window and loads the address.
  void Naviga(const std::string& url);

 private:
  QWidget* host_ = nullptr;
};

// The start-up instance (created on first use).
TForm_Istruzioni* Form_Istruzioni();
