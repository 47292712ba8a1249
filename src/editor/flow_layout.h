#pragma once
// A layout that places its items left to right and wraps them to the next row when the width
// runs out; its height follows the width, so a scroll area around it scrolls vertically.
#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in rect (only measures when test_only); the height used.
  int DoLayout(const QRect& rect, bool test_only) const;

  QList<QLayoutItem*> items_;
  int gap_;
};
