/*
 * Asks a question with two buttons and leaves the result in Risposta.
 */
#include "publishing/form_questions.h"

#include <QApplication>
#include <QBuffer>

#include "platform/dialogs.h"

TForm_Questions Form_Questions;

namespace {

std::string PngBytes(const QPixmap& picture) {
  // No picture gives empty bytes instead of an attempt to encode a null pixmap.
  if (picture.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return bytes.toStdString();
}

}  // namespace

void TForm_Questions::CreaQuestion(const std::string& caption, const std::string& text, const QPixmap& picture) {
  // Reset first, so an earlier 1 cannot outlive a refusal.
  Risposta = 0;
  QApplication::beep();
  if (platform::AskWithButtons(caption, text, "Continua", "Annulla", PngBytes(picture)) == platform::Answer::Ok)
    Risposta = 1;
}
