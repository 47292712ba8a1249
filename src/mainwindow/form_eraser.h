#pragma once
// TForm_Eraser: the confirmation of destructive commands; "Continua" closes it only with the
// box Conferma ticked.
#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

inline constexpr const char* kEraserConfirmText = "Confermo di voler effettuare questa operazione.";
inline constexpr const char* kEraserMustConfirmText =
    "<-- ATTENZIONE, devi confermare di voler effettuare questa operazione!!";
inline constexpr const char* kEraserTickToContinueText =
    "Per continuare spunta la casella \"Confermo di voler effettuare questa operazione.\", poi premi Continua.";

class TForm_Eraser : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_Eraser(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLabel* TestoLabel = nullptr;
  QCheckBox* Conferma = nullptr;
  QLabel* AvvisoLabel = nullptr;  // says the box must be ticked, after "Continua" without it
  QPushButton* Bt_Si = nullptr;
  QPushButton* BtAnnulla = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Image2 = nullptr;

  // True only after "Continua" with Conferma ticked.
  bool Confirmed = false;

  // Shows the dialog modally with the caption and question; the answer is in Confirmed.
  void CreaQuestionEraser(const std::string& caption, const std::string& text);
  void Bt_SiClick();
  void BtAnnullaClick();

 private:
  void SetConfermaLook(bool warning);
};

// The one dialog, created on first use and reused.
TForm_Eraser* Form_Eraser();
