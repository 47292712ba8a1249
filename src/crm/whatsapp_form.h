#pragma once
// The WhatsApp Web window with its stored quick replies.
#include <QWidget>

#include <string>

class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace platform {
class Browser;
}

// The three page scripts that type a reply into the open chat and send it; the reply goes in
// as a JSON literal with its line breaks as "\n".
std::string WhatsAppFocusScript();
std::string WhatsAppInsertTextScript(const std::string& reply);
std::string WhatsAppSendScript();
// A menu caption of a reply: its line breaks as " » ".
std::string WhatsAppMenuCaption(const std::string& reply);
// The digits of a typed phone number for the chat address, without the 39 that the fixed +39
// prefix adds ("+39 333 123 4567" gives "3331234567").
std::string WhatsAppChatNumber(const std::string& typed);

class TForm_WhatsApp : public QWidget {
  Q_OBJECT
 public:
  TForm_WhatsApp();
  ~TForm_WhatsApp() override;

  QTabWidget* PageControl = nullptr;
  QWidget* CEFWindowParent1 = nullptr;
  platform::Browser* Web = nullptr;
  QPushButton* BtTop = nullptr;
  QPushButton* BtRisposta = nullptr;  // "Risposta rapida"
  QLineEdit* IdMess = nullptr;
  QPlainTextEdit* TestoMess = nullptr;
  QPushButton* BtConferma = nullptr;
  QPushButton* BtGestisciMessaggi = nullptr;
  QPushButton* BtEliminaMessaggi = nullptr;
  QLineEdit* Prefisso = nullptr;
  QLineEdit* Numero = nullptr;
  QPushButton* BtNewNumber = nullptr;
  QMenu* PopupSelectReply = nullptr;
  QMenu* Messaggi = nullptr;
  QMenu* EliminaMessaggi = nullptr;

  // Creates the browser the first time; false when it cannot be done now.
  bool CreaBrowser();
  void GeneraListaMessaggi(QMenu* menu, const std::string& mode);
  void SendMessages(const std::string& text);

  void BtRispostaClick();
  void BtGestisciMessaggiClick();
  void BtEliminaMessaggiClick();
  void GestisciMessaggioClick(const std::string& item_name);
  void EliminaMessaggioClick(const std::string& item_name, const std::string& caption);
  void CopyMessaggioClick(const std::string& item_name);
  void BtConfermaClick();
  void BtTopClick();
  void BtNewNumberClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
extern TForm_WhatsApp* Form_WhatsApp;
TForm_WhatsApp& WhatsAppWindow();
