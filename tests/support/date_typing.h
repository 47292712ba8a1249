#pragma once
// Typing into a date or time field as a user does: a click with the mouse inside the field's
// first section, then the keys, sent to whatever has the keyboard focus.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

// Shows the field's window, makes it active, clicks inside the first section (once or more) and types.
inline void ClickAndType(QAbstractSpinBox* field, const char* keys, int clicks = 1) {
  QWidget* window = field->window();
  window->show();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto* line = field->findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  // The first point whose cursor lands between the first and second character.
  QPoint inside(-1, line->height() / 2);
  for (int x = 0; x < line->width() && inside.x() < 0; ++x)
    if (line->cursorPositionAt(QPoint(x, inside.y())) == 1) inside.setX(x);
  ASSERT_GE(inside.x(), 0);
  for (int i = 0; i < clicks; ++i) QTest::mouseClick(line, Qt::LeftButton, {}, inside);
  ASSERT_TRUE(field->hasFocus());
  QTest::keyClicks(QApplication::focusWidget(), keys);
}

// Gives the field the keyboard by Tab, as from the field before it, and types.
inline void TabAndType(QAbstractSpinBox* field, const char* keys) {
  QWidget* window = field->window();
  window->show();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  field->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(field->hasFocus());
  QTest::keyClicks(QApplication::focusWidget(), keys);
}
