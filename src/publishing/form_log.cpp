/*
 * Displays log text in windows that delete themselves on close. Form_Log points to the shared one,
 * which ShowFormLog refills from LogLines each time, while ShowLogText opens a separate window on
 * every call.
 */
#include "publishing/form_log.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/log.h"

TForm_Log* Form_Log = nullptr;

TForm_Log::TForm_Log(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Form_Log");
  // Closing frees the object, so a pointer kept by a caller is no longer valid after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromUtf8("Log - Brivolampex"));
  Memolog = new QPlainTextEdit(this);
  Memolog->setObjectName("Memolog");
  Memolog->setReadOnly(true);
  Memolog->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memolog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Memolog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memolog);
  resize(700, 450);
}

TForm_Log::~TForm_Log() {
  // Windows made by ShowLogText pass here too and must not reset the pointer to the shared one.
  if (Form_Log == this) Form_Log = nullptr;
}

void TForm_Log::Clear() { Memolog->clear(); }

void TForm_Log::AddText(const std::string& text) {
  QString lines = QString::fromStdString(text);
  lines.replace("\r\n", "\n");
  Memolog->appendPlainText(lines);
}

TForm_Log* CreateFormLog() {
  if (Form_Log == nullptr) Form_Log = new TForm_Log;
  return Form_Log;
}

TForm_Log* ShowFormLog() {
  TForm_Log* window = CreateFormLog();
  // An already open window is reused, so without this its lines would appear twice.
  window->Clear();
  for (const std::string& line : LogLines()) window->AddText(line);
  window->show();
  window->raise();
  return window;
}

TForm_Log* ShowLogText(const std::string& text) {
  auto* window = new TForm_Log;
  window->setObjectName("Form_LogText");
  window->Clear();
  window->AddText(text);
  window->show();
  return window;
}
