#pragma once
// The statistics window: ads ranked by the views and messages of their Subito visit periods
// in a date range, with the time online, and its printed report.
//
// Use:
//   MostraStatistiche();   // menu "Genera statistiche per gli annunci", popup "Genera statistiche annunci"
#include <QDateEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <string>

class TForm_Statistiche : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Statistiche(QWidget* parent = nullptr);
  ~TForm_Statistiche() override;

  void BtMostraClick();
  void BtStampaClick();
  void ListaColumnClick(int column);
  // Negative when a goes first, positive when b does, 0 when they compare equal.
  int ListaCompare(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const;
  // Sorts the rows by the window's sort column and direction and writes the ranks 1..n.
  void SortRows();
  // The title line of the printed report.
  std::string ReportTitle() const;

  QDateEdit* Dal = nullptr;
  QDateEdit* Al = nullptr;
  QPushButton* BtMostra = nullptr;
  QPushButton* BtStampa = nullptr;
  QTreeWidget* Lista = nullptr;

  int SortColumn = -999;  // below -998: no sorting
  int SortDirection = 1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The window created at start-up; nullptr before.
extern TForm_Statistiche* Form_Statistiche;
// Creates the window once (a top-level window named "Form_Statistiche").
TForm_Statistiche* CreateFormStatistiche(QWidget* parent = nullptr);
// TForm1.GeneraStatistiche1Click and TForm1.Generadettaglistats1Click: shows the window.
void MostraStatistiche();
