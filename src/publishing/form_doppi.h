#pragma once
// TForm_Doppi: the listings found online (AutoScout24), with the command that deletes the
// chosen ones.
#include <QWidget>

#include <functional>
#include <vector>

#include "publishing/my_item.h"

class QCheckBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Columns of ListaDoppi: title, then the sub-items price, views, date, local ad id,
// listing id, user id, present locally ("1"/"0"), local row id.
enum DoppiColumn { kDoppiTitle = 0, kDoppiPrice, kDoppiViews, kDoppiDate, kDoppiLocalAd, kDoppiListing,
                   kDoppiUser, kDoppiPresent, kDoppiRowId };

// The delete run of the AutoScout24 connector (TEliminaAnnunciAutoScout24); unset until
// that connector registers it.
extern std::function<void(const std::vector<TMyItem>& items, bool archive)> DoppiDeleteHook;

class TForm_Doppi : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Doppi(QWidget* parent = nullptr);

  QTreeWidget* ListaDoppi = nullptr;
  QCheckBox* AutoArchive = nullptr;  // "Archivia automaticamente dopo l'eliminazione"
  QPushButton* BtElimina = nullptr;
  QPushButton* BtChiudi = nullptr;

  // Adds one row: the title and the sub-items in column order; checkable.
  QTreeWidgetItem* AddRow(const std::vector<std::string>& columns);
  // The checked rows as items (remote id: listing id; local and ad id: local ad id).
  std::vector<TMyItem> ChosenItems() const;
  // Hands the checked rows to the delete run; nothing when none is checked.
  void BtEliminaClick();
};
