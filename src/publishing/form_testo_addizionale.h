#pragma once
// TForm_TestoAddizionale: the per-portal extra text window. It edits the table_opzioni
// values select_<tag> (use the text, "-1"/"0"), add_<tag> (append it instead of replacing
// the description, "-1"/"0") and testo_<tag> (the text), which ApplyPortalExtraText reads.
#include <QWidget>

#include <string>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class TForm_TestoAddizionale : public QWidget {
  Q_OBJECT
 public:
  // owner: the window that creates it (the options dialog); it frees itself when closed.
  explicit TForm_TestoAddizionale(QWidget* owner = nullptr);

  QCheckBox* UsaTesto = nullptr;       // select_<tag>
  QCheckBox* AggiungiTesto = nullptr;  // add_<tag>
  QPlainTextEdit* Testo = nullptr;     // testo_<tag>
  QPushButton* BtSalva = nullptr;

  std::string PortalTag;

  // Loads the three values of the portal into the controls (missing values: off, empty).
  void CaricaTestoPortale(const std::string& tag);
  // Stores the three values in one transaction; a failure says so and keeps the window open.
  bool BtSalvaClick();
};
