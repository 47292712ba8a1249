#pragma once
// "Sostituisci testo": replaces a text by another in the titles or descriptions of all ads or
// of one group.
#include <QWidget>

#include <string>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

enum class ReplaceField { Titolo, Testo };

// "[DL][n]" in from: from becomes n CR LF and to is emptied. False (nothing changed) when n is
// not a whole number of at least 0.
bool ExpandDeleteLines(std::string& from, std::string& to);
// Replaces every occurrence (case-sensitive) in the column of the ads of the group (slot 1; all
// ads when group is "" or "Tutti i gruppi"). One transaction; the caller holds DatabaseLock.
// An empty from changes nothing. Returns the rows changed; throws DbError on failure.
int ReplaceTextInAds(ReplaceField field, const std::string& from, const std::string& to, const std::string& group);

class TForm_ReplaceText : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_ReplaceText(QWidget* owner = nullptr);

  QPlainTextEdit* Parola1 = nullptr;
  QPlainTextEdit* Parola2 = nullptr;
  QComboBox* Gruppo = nullptr;
  QRadioButton* SoloTitolo = nullptr;
  QRadioButton* SoloTesto = nullptr;
  QPushButton* BtSostituisci = nullptr;

  void CaricaGruppi();
  void BtSostituisciClick();
};

// TForm1.Sostituiscitesto1Click: a new window (freed when closed) with its groups, shown.
TForm_ReplaceText* Sostituiscitesto1Click(QWidget* main_window);
