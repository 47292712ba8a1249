/*
 * Places one block of rows and the first non-hidden panel beneath it. Items sit in one vector
 * whose index 0 is the rows, so the constructor adds them before AddPanel can run. Size queries
 * and setGeometry share PanelOrigin, which keeps the reported size in step with the actual
 * placement.
 */
#include "editor/details_layout.h"

#include <QWidget>

#include <algorithm>

DetailsLayout::DetailsLayout(QWidget* page, QWidget* top, int origin) : QLayout(page), origin_(origin) {
  setContentsMargins(8, 4, 8, 4);
  addWidget(top);
}

DetailsLayout::~DetailsLayout() {
  // Deletes only the layout items; the widgets belong to their parent.
  for (QLayoutItem* item : items_) delete item;
}

void DetailsLayout::AddPanel(QWidget* panel) { addWidget(panel); }

void DetailsLayout::addItem(QLayoutItem* item) {
  items_.push_back(item);
  invalidate();
}

int DetailsLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* DetailsLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* DetailsLayout::takeAt(int index) {
  // Qt's removal loops call takeAt(0) until it gives null; a taken item belongs to the caller.
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

QLayoutItem* DetailsLayout::ShownPanel() const {
  for (size_t i = 1; i < items_.size(); ++i)
    if (!items_[i]->isEmpty()) return items_[i];
  return nullptr;
}

int DetailsLayout::TopHeight() const { return items_.empty() ? 0 : items_[0]->sizeHint().height(); }

QPoint DetailsLayout::PanelOrigin() const {
  // spacing() can be -1, hence the clamp. With origin 100, margin 4 and spacing 6, rows 60 high
  // leave y at 100, rows 120 high push it to 130.
  const int below_top = contentsMargins().top() + TopHeight() + std::max(spacing(), 0);
  return QPoint(origin_, std::max(origin_, below_top));
}

QSize DetailsLayout::Needed(bool minimum) const {
  const QMargins m = contentsMargins();
  int width = 0, height = m.top() + TopHeight() + m.bottom();
  if (!items_.empty()) {
    const QSize top = minimum ? items_[0]->minimumSize() : items_[0]->sizeHint();
    width = m.left() + top.width() + m.right();
  }
  if (QLayoutItem* panel = ShownPanel()) {
    const QPoint at = PanelOrigin();
    const QSize need = minimum ? panel->minimumSize() : panel->sizeHint();
    width = std::max(width, at.x() + need.width() + m.right());
    // Uses the hinted height even for the minimum, because setGeometry never makes the panel
    // shorter.
    height = at.y() + panel->sizeHint().height() + m.bottom();
  }
  return QSize(width, height);
}

QSize DetailsLayout::sizeHint() const { return Needed(false); }
QSize DetailsLayout::minimumSize() const { return Needed(true); }
Qt::Orientations DetailsLayout::expandingDirections() const { return Qt::Horizontal; }

void DetailsLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  if (items_.empty()) return;
  const QRect area = contentsRect();
  items_[0]->setGeometry(QRect(area.left(), area.top(), area.width(), TopHeight()));
  if (QLayoutItem* panel = ShownPanel()) {
    const QPoint at = PanelOrigin() + rect.topLeft();
    // QRect::right() is left + width - 1, so the 1 restores the true edge.
    const int width = std::max(area.right() + 1 - at.x(), panel->minimumSize().width());
    panel->setGeometry(QRect(at, QSize(width, panel->sizeHint().height())));
  }
}
