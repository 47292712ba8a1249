#pragma once
// TForm_ImportaCSVDescrizione, "Descrizione per CSV": the title and description templates of
// the tyre template feed, kept in the option table.
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TForm_ImportaCSVDescrizione : public QWidget {
  Q_OBJECT

 public:
  explicit TForm_ImportaCSVDescrizione(QWidget* parent = nullptr);

  QLineEdit* Titolo = nullptr;
  QPlainTextEdit* Descrizione = nullptr;
  QPushButton* BtSalva = nullptr;

  // Loads both templates and shows the window.
  void Open();
  void BtSalvaClick();
};

// The one template window (created on first use, hidden when closed).
TForm_ImportaCSVDescrizione* ImportTemplateWindow();
