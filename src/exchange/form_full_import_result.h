#pragma once
// TForm_FullImportResult, "Annunci non trovati nel feed/CSV": the local ads a FULL IMPORT run
// no longer found in the source, all checked, and the button that takes the checked ones off
// every portal and out of the inventory.
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "publishing/services.h"

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class TForm_FullImportResult : public QWidget {
  Q_OBJECT

 public:
  explicit TForm_FullImportResult(QWidget* parent = nullptr);
  ~TForm_FullImportResult() override;

  // One row: caption (at most 1000 characters), "CSV", seven empty sub-items, the ad id.
  void AddAd(const std::string& id, const std::string& title);

  void SelectAllClick();
  void DeselectAllClick();
  void BtEliminaClick();
  void ListaFullImportColumnClick(int column);
  // -1 when the first caption is smaller (upper case), otherwise 1.
  static int ListaFullImportCompare(const QTreeWidgetItem* a, const QTreeWidgetItem* b);
  // What the delete routines call when their run has started (or nothing was left).
  std::shared_ptr<FullImportResultWindow> Service() const { return service_; }
  void DeleteRunEnded();
  // One ad's deletion result in its row: " (eliminato)" / DONE or " (Impossibile eliminare)" / ERROR.
  void ShowDeleteResult(int row, const std::string& ad_id, bool deleted);

  QLabel* SelectAll = nullptr;
  QLabel* DeselectAll = nullptr;
  QTreeWidget* ListaFullImport = nullptr;
  QPushButton* BtElimina = nullptr;
  QLabel* PanelAttendere = nullptr;
  QTimer* TimerDelete = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::shared_ptr<FullImportResultWindow> service_;
};

// Makes and shows the window for a run's missing ads (every row checked).
TForm_FullImportResult* ShowFullImportResult(const std::vector<std::pair<std::string, std::string>>& missing,
                                             QWidget* owner = nullptr);
