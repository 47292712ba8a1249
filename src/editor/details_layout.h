#pragma once
// The layout of the editor's details page: the location rows across the top, and the detail
// panel that is shown below them, its top-left corner at a fixed origin (moved down only when
// the rows need more room). Its minimum size is what the shown panel needs, so that a scroll
// area around the page scrolls instead of cutting the panel.
#include <QLayout>

#include <vector>

class DetailsLayout : public QLayout {
 public:
  // origin: the panels' left and top edge in the page's coordinates.
  DetailsLayout(QWidget* page, QWidget* top, int origin);
  ~DetailsLayout() override;

  void AddPanel(QWidget* panel);
  // Where a shown panel goes.
  QPoint PanelOrigin() const;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override;
  void setGeometry(const QRect& rect) override;

 private:
  QSize Needed(bool minimum) const;
  QLayoutItem* ShownPanel() const;
  int TopHeight() const;

  std::vector<QLayoutItem*> items_;  // the top rows first, then the panels
  int origin_;
};
