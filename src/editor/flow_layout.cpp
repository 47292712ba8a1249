/*
 * One pass, DoLayout, both measures and places the items, so the height reported for a width
 * matches the rows later drawn at that width. Qt asks heightForWidth first and then calls
 * setGeometry with the final rectangle. The layout owns the items handed to addItem.
 */
#include "editor/flow_layout.h"

#include <QWidget>
#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) {}

// QLayout leaves its items to the subclass; takeAt returns nullptr once the list is empty, which
// ends the loop.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
int FlowLayout::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }
QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}
Qt::Orientations FlowLayout::expandingDirections() const { return {}; }
bool FlowLayout::hasHeightForWidth() const { return true; }
int FlowLayout::heightForWidth(int width) const { return DoLayout(QRect(0, 0, width, 0), true); }

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest item: the rest wraps.
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  DoLayout(rect, false);
}

int FlowLayout::DoLayout(const QRect& rect, bool test_only) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x();
  int y = area.y();
  int row_height = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // right() is x + width - 1, hence the + 1. In a width of 100 with gap 8 and no margins, a
    // second item after one of 46 starts at 54: 46 wide still fits, 47 wraps. A row's first item
    // never wraps, however wide.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += row_height + gap_;
      row_height = 0;
    }
    if (!test_only) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + gap_;
    row_height = std::max(row_height, hint.height());
  }
  return y + row_height - rect.y() + m.bottom();
}
