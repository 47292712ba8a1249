#include "publishing/form_questions.h"

#include <QApplication>

#include "platform/dialogs.h"

TForm_Questions Form_Questions;

void TForm_Questions::CreaQuestion(const std::string& caption, const std::string& text, const QPixmap&) {
  Risposta = 0;
  QApplication::beep();
  // OK stands for "Continua", Cancel for "Annulla".
  if (platform::Message(caption, text, platform::Icon::Warning, platform::Buttons::OkCancel) ==
      platform::Answer::Ok)
    Risposta = 1;
}
