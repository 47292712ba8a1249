// The editor's photo slots under a point.
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "editor/photo_slots.h"

TEST(PhotoSlots, PhotoSlotAtPointIncludesEdgesAndSkipsGaps) {
  QWidget editor;
  // Ten slots to a row, 90 pixels wide and 95 apart, leave gaps of 5. Slot 30 falls in column 9,
  // row 2, at (855, 190).
  for (int slot = 1; slot <= 30; ++slot) {
    auto* image = new QLabel(&editor);
    image->setObjectName(QString("Foto%1").arg(slot));
    image->setGeometry(((slot - 1) % 10) * 95, ((slot - 1) / 10) * 95, 90, 90);
  }
  // Slot 0 means no photo there. Slot 10 starts at 855, so x = 945 is its edge and still counts,
  // while 946 does not.
  struct Case {
    int x, y, slot;
  } cases[] = {{0, 0, 1}, {90, 90, 1}, {92, 10, 0}, {95, 0, 2}, {946, 0, 0}, {945, 0, 10}, {860, 190, 30}, {10, 300, 0}};
  for (const auto& c : cases) EXPECT_EQ(PhotoSlotAtPoint(&editor, c.x, c.y), c.slot) << c.x << "," << c.y;
}
