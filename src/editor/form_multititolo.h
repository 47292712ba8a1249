#pragma once
// TForm_MultiTitolo: the alternative titles of one saved ad.
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QWidget>

#include <string>
#include <vector>

// The text that an edit put between the unchanged start and end of the box ("" for a deletion).
QString EnteredText(const QString& before, const QString& after);

class TForm_MultiTitolo : public QWidget {
  Q_OBJECT
 public:
  TForm_MultiTitolo(QWidget* owner, const std::string& ad_id, const std::string& base_title);
  ~TForm_MultiTitolo() override;

  const std::string& AdId() const { return ad_id_; }
  const std::string& BaseTitle() const { return base_title_; }
  // The variants of the last generation run.
  std::vector<std::string> GeneratedTitles;

  QLineEdit* Id = nullptr;
  QLineEdit* Titolo = nullptr;
  QTreeWidget* ListaTitoli = nullptr;
  QSpinBox* ParoleFisse = nullptr;
  QSpinBox* NumeroTitoli = nullptr;
  QPushButton* BtNuovo = nullptr;
  QPushButton* BtAggiungi = nullptr;
  QPushButton* BtElimina = nullptr;
  QPushButton* BtGeneraTitoli = nullptr;
  QPushButton* BtChiudi = nullptr;

  void CaricaTitoli(const std::string& ad_id);
  void BtNuovoClick();
  void BtAggiungiClick();
  void BtEliminaClick();
  void BtGeneraTitoliClick();
  void BtChiudiClick() { close(); }
  void ListaTitoliClick(QTreeWidgetItem* item);
  // The title key filter: true when the key may reach the box.
  bool TitoloKeyAllowed(int key, Qt::KeyboardModifiers modifiers, const QString& text);
  // Text put in by any other way (Shift+Insert, the context menu, a drop) follows the same rule:
  // when what entered is refused, the box gets back the text it had before.
  void TitoloEdited(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string ad_id_;
  std::string base_title_;
  QString shown_title_;
  // The texts the box has held (the latest 200), which an undo or redo may bring back.
  std::vector<QString> held_titles_;
};

// The open title windows; a window leaves the list when it closes.
extern std::vector<TForm_MultiTitolo*> OpenTitleWindows;
// Shows the ad's open title window, or creates one (owned by owner) with the titles loaded.
TForm_MultiTitolo* ShowTitleWindow(QWidget* owner, const std::string& ad_id, const std::string& base_title);
