#pragma once
// "Novità sulla nuova versione": the vendor's what's-new page in the embedded browser.
#include <QWidget>

#include <string>

class QLabel;
namespace platform {
class Browser;
}

class TForm_WhatsNew : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_WhatsNew(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;   // "Modifiche apportate a Brivolampex"
  QWidget* WebHost = nullptr;
  platform::Browser* Web = nullptr;
  QLabel* Label2 = nullptr;   // "Puoi sempre richiamare ..."
  QLabel* Label3 = nullptr;   // "  OK  "

  // Shows the window and loads the page.
  void Mostra(const std::string& url);
  void Label3Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Created once (on first use or at start-up).
extern TForm_WhatsNew* Form_WhatsNew;

// The what's-new page of the vendor's web server.
std::string WhatsNewUrl();
// Shows Form_WhatsNew (created when missing) on url.
TForm_WhatsNew* MostraWhatsNew(const std::string& url);
// TForm1.Novit1Click.
TForm_WhatsNew* Novit1Click();
