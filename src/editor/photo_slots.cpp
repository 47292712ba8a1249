/*
 * Finds which photo square of the editor holds a point, checking the slots upwards so that
 * overlapping squares yield the highest number.
 */
#include "editor/photo_slots.h"

#include <QWidget>

int PhotoSlotAtPoint(const QWidget* editor, int x, int y) {
  if (!editor) return 0;
  int found = 0;
  for (int slot = 1; slot <= 30; ++slot) {
    auto* image = editor->findChild<QWidget*>(QString("Foto%1").arg(slot));
    if (!image) continue;
    QPoint p = image->pos();
    if (x >= p.x() && x <= p.x() + 90 && y >= p.y() && y <= p.y() + 90) found = slot;
  }
  return found;
}
