#pragma once
// The sold archive "Lista degli articoli venduti": sold ads by period or by name, their
// count and amount, and the commands that put them back, edit or delete them for good.
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

// Columns of ListaVenduti (caption, then the sub-items).
inline constexpr int kVendutiAdIdColumn = 5;     // sub-item 4, hidden
inline constexpr int kVendutiPositionColumn = 6;  // sub-item 5, hidden

// The price text as an amount: rounded to the nearest whole number (halves to even); 0 for
// a text that is not a number or a price out of range.
long long SoldPriceAmount(const std::string& price);
// The sum of the amounts: wide enough that no count of rows can overflow it.
using SoldTotal = __int128;
std::string SoldTotalText(SoldTotal total);

class TForm_Venduti : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_Venduti(QWidget* parent = nullptr);

  // Fills the list: with a text, the sold ads whose title or rif contains it; otherwise the
  // ads sold between the two dates (both included). Pictures follow page by page.
  void CaricaLista(const std::string& search, const QDate& first, const QDate& last);
  void BtCercaClick();
  void Rimettiinlistalannuncioselezionato1Click();
  void Modificalannuncioselezionato1Click();
  void Eliminalannunciodefinitivamente1Click();
  void FormCreate();

  // Draws the pictures of every row still waiting (the timer does it page by page).
  void LoadPendingPictures();
  std::string TotalText() const { return SoldTotalText(total_); }

  // Reloads the main list on page 1 after ads are put back; by default TForm1.CaricaLista
  // with the main window's search text and group filter.
  std::function<void()> MainListReload;

  QLineEdit* FiltraNome = nullptr;
  QDateEdit* Dal = nullptr;
  QDateEdit* Al = nullptr;
  QPushButton* BtCerca = nullptr;
  QTreeWidget* ListaVenduti = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Rimettiinlistalannuncioselezionato1 = nullptr;
  QAction* Modificalannuncioselezionato1 = nullptr;
  QAction* Eliminalannunciodefinitivamente1 = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* BtChiudi = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The selected rows, last to first.
  std::vector<QTreeWidgetItem*> SelectedRowsFromLast() const;
  void LoadPicturePage();
  // Takes the rows out of the list and of the pictures still to draw.
  void RemoveRows(const std::vector<QTreeWidgetItem*>& rows);

  SoldTotal total_ = 0;
  int generation_ = 0;
  size_t next_picture_ = 0;  // index into pending_
  std::vector<QTreeWidgetItem*> pending_;
  bool no_image_ = false;
};

// The window, created once and reused.
TForm_Venduti* Form_Venduti();
