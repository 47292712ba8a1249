#pragma once
// TForm_Questions: the modal Continua/Annulla question of the connectors.
#include <QPixmap>
#include <string>

class TForm_Questions {
 public:
  // Asks with the buttons "Continua" and "Annulla" and the picture (warning beep) and sets
  // Risposta: 1 after "Continua", 0 otherwise. Callers reset
  // Risposta to 0 before asking and set it to 1 themselves when they ask nothing.
  void CreaQuestion(const std::string& caption, const std::string& text, const QPixmap& picture = QPixmap());
  int Risposta = 0;
};

// The start-up instance.
extern TForm_Questions Form_Questions;
