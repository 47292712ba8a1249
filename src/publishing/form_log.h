#pragma once
// TForm_Log: the log window "Log - Brivolampex" with the read-only memo Memolog. Any number
// may be open (no owner); each frees itself when closed. Form_Log is the start-up instance
// ("Mostra Log"); other callers open a window of their own with ShowLogText.
#include <QWidget>

#include <string>

class QPlainTextEdit;

class TForm_Log : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Log(QWidget* owner = nullptr);
  ~TForm_Log() override;

  QPlainTextEdit* Memolog = nullptr;  // read-only, both scroll bars, no wrapping

  void Clear();
  // Appends the text (its lines) at the end.
  void AddText(const std::string& text);
};

// The start-up instance; nullptr once it was closed (and freed) or before it was made.
extern TForm_Log* Form_Log;
// Makes Form_Log when there is none (hidden) and gives it.
TForm_Log* CreateFormLog();
// "Mostra Log": Form_Log (made again when it was closed) with the program's log lines, shown.
TForm_Log* ShowFormLog();
// A new log window with the text, shown; it frees itself when closed.
TForm_Log* ShowLogText(const std::string& text);
