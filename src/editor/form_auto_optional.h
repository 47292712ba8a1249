#pragma once
// TForm_Auto_Optional: the checklist of a car's optional equipment (catalogue codes).
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <string>
#include <vector>

class TForm_NuovoArticolo;

// Codes of a CR LF list (one per line, empty lines skipped).
std::vector<std::string> SplitOptionalCodes(const std::string& codes);
// Every code followed by CR LF.
std::string JoinOptionalCodes(const std::vector<std::string>& codes);
// Sets the captions "Mostra optionals (n)" and "Incolla optionals (n)" of the editor.
void ShowOptionalCount(TForm_NuovoArticolo* editor, size_t count);

class TForm_Auto_Optional : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Auto_Optional(TForm_NuovoArticolo* editor);

  QPointer<TForm_NuovoArticolo> Editor;
  QLabel* LabelAuto = nullptr;
  QLineEdit* Cerca = nullptr;
  QTreeWidget* ListaOptional = nullptr;
  QPushButton* BtSalva = nullptr;

  void CaricaOptional();
  void SalvaOptional();
  void CercaChange();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The editor's codes that the catalogue has no entry for: kept as they were by a save.
  std::vector<std::string> unlisted_codes_;
};

// A new window for the editor, filled and shown.
TForm_Auto_Optional* OpenOptionalWindow(TForm_NuovoArticolo* editor);
